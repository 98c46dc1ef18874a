// What the three record searches (recordings, device log, files) share: the leading
// fields of a search object with the exchanges of its life (open, fetch one record with
// the busy retry, close), and the fixed pool of search objects a client holds per kind.
//
// A search lives on the device from its Create request to its Release; every Next names
// it by the query index of the Create reply. The object keeps that index and the
// client's command session. Its lock serialises the exchanges of one search, so a
// client's stop that empties the pool waits for a Next in progress.
//
// Every slot carries a ticket, counted up whenever the slot is taken or given back;
// the handle of a search records the ticket it was made with, so that a handle that
// outlived its search (a client's stop empties the pools) never reaches the slot's
// next search.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "commandsession.h"
#include "streambase.h"
#include "utility.h"
#include "template/tlazyslots.h"

namespace ZEP_ApplicationLayer {

// "CmdReply" of a device that is busy: the Next is asked again after a pause.
constexpr uint32_t kQueryBusy = 2;
constexpr uint32_t kQueryBusyPauseMs = 200;
// A time text of a condition field: at most 14 characters and a terminator.
constexpr size_t kQueryTimeField = 15;

// Whether a condition's time text has no terminator within its field.
inline bool QueryTimeTooLong(const char (&text)[kQueryTimeField])
{
    return strnlen(text, kQueryTimeField) >= kQueryTimeField;
}

// Copies a reply's text into the host's field up to and including its terminator; the
// host's bytes after it stay as they were.
template <size_t N, size_t M>
void CopyQueryText(char (&out)[N], const char (&field)[M])
{
    const size_t n = strnlen(field, (N < M ? N : M) - 1);
    std::memcpy(out, field, n);
    out[n] = '\0';
}

class CRecordQueryBase {
public:
    CRecordQueryBase() = default;
    CRecordQueryBase(const CRecordQueryBase&) = delete;
    CRecordQueryBase& operator=(const CRecordQueryBase&) = delete;

    void SetLoginHandle(uint32_t dwHandle) { m_dwLoginHandle.store(dwHandle); }
    uint32_t GetLoginHandle() const { return m_dwLoginHandle.load(); }
    void SetSlotIndex(uint32_t dwIndex) { m_dwSlotIndex.store(dwIndex); }
    uint32_t GetSlotIndex() const { return m_dwSlotIndex.load(); }
    void SetSession(ZEP_NWCommunicationEngine::ICommandSession* pSession)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_pSession = pSession;
    }
    bool IsConnected() const { return m_dwConnected.load() != 0; }
    uint32_t GetQueryIndex() const { return m_dwQueryIndex.load(); }
    // The slot's ticket (the pool counts it).
    uint32_t GetTicket() const { return m_dwTicket.load(); }
    void SetTicket(uint32_t dwTicket) { m_dwTicket.store(dwTicket); }

protected:
    // Keeps the host's condition for the next open.
    template <class TCondition>
    void StoreCondition(TCondition& kept, const TCondition* pCondition)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        std::memcpy(&kept, pCondition, sizeof kept);
    }

    // Before an open: 1 (logged) when a search is open already or a condition's time
    // text fills its field; else 0.
    uint32_t CheckOpen(const tagStreamLogSite& site, const char (&start)[kQueryTimeField],
                       const char (&stop)[kQueryTimeField]) const
    {
        if (m_dwConnected.load() != 0 || QueryTimeTooLong(start) || QueryTimeTooLong(stop)) {
            StreamSiteFailed(site, __LINE__);
            return 1;
        }
        return 0;
    }

    // Opens the search with a Create request: 1 when one is open already, 19 when the
    // exchange fails, 20 when the device refuses; else the query index is kept and 0.
    template <class TRequest, class TReply>
    uint32_t OpenLocked(const tagStreamLogSite& site, TRequest& request, TReply& reply)
    {
        if (m_dwConnected.load() != 0) {
            StreamSiteFailed(site, __LINE__);
            return 1;
        }
        if (m_pSession == nullptr || m_pSession->Call(&request, &reply) != 0) {
            StreamSiteFailed(site, __LINE__);
            return 19;
        }
        if (reply.m_dwCmdReply != 0) {
            StreamSiteFailed(site, __LINE__);
            return 20;
        }
        m_dwQueryIndex.store(reply.m_dwQueryIndex);
        m_dwConnected.store(1);
        return 0;
    }

    // Fetches one record: the Next request, sent again every 200 ms while the device
    // answers busy, dwRetries times at most. The last answer decides: a record is kept
    // (fill), busy still gives 2 (logged when bLogExhausted), any other non-zero
    // "CmdReply" is logged and returned unchanged. 1 when no search is open, 19 when an
    // exchange fails.
    // Fetch into the host's record (fill(reply, record)): 1, logged, for a null record.
    template <class TRequest, class TReply, class TRecord, class TFill>
    uint32_t FetchRecord(const tagStreamLogSite& site, TRecord* pRecord, uint32_t dwRetries, bool bLogExhausted,
                         TFill fill)
    {
        if (pRecord == nullptr) {
            StreamSiteFailed(site, __LINE__);
            return 1;
        }
        return Fetch<TRequest, TReply>(site, dwRetries, bLogExhausted,
                                       [pRecord, &fill](const TReply& reply) { fill(reply, *pRecord); });
    }

    template <class TRequest, class TReply, class TFill>
    uint32_t Fetch(const tagStreamLogSite& site, uint32_t dwRetries, bool bLogExhausted, TFill fill)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_dwConnected.load() == 0 || m_pSession == nullptr) {
            StreamSiteFailed(site, __LINE__);
            return 1;
        }
        TRequest request;
        request.m_dwQueryIndex = m_dwQueryIndex.load();
        TReply reply;
        if (m_pSession->Call(&request, &reply) != 0) {
            StreamSiteFailed(site, __LINE__);
            return 19;
        }
        for (uint32_t dwRetry = 0; reply.m_dwCmdReply == kQueryBusy && dwRetry < dwRetries; ++dwRetry) {
            ZEP_System::CUtility::Sleep(kQueryBusyPauseMs);
            if (m_dwConnected.load() == 0) {
                // The client's stop ended the search meanwhile.
                StreamSiteFailed(site, __LINE__);
                return 19;
            }
            reply = TReply();
            if (m_pSession->Call(&request, &reply) != 0) {
                StreamSiteFailed(site, __LINE__);
                return 19;
            }
        }
        if (reply.m_dwCmdReply == kQueryBusy) {
            if (bLogExhausted)
                StreamSiteFailed(site, __LINE__);
            return kQueryBusy;
        }
        if (reply.m_dwCmdReply != 0) {
            StreamSiteFailed(site, __LINE__);
            return reply.m_dwCmdReply;
        }
        fill(reply);
        return 0;
    }

    // Closes the search with a Release request; the object is idle afterwards whatever
    // the exchange gives. 1 when no search is open; dwNoReply when the exchange fails
    // (logged); 20 when the device refuses (not logged); else 0.
    template <class TRequest, class TReply>
    uint32_t Close(const tagStreamLogSite& site, uint32_t dwNoReply)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_dwConnected.load() == 0) {
            StreamSiteFailed(site, __LINE__);
            return 1;
        }
        m_dwConnected.store(0);
        TRequest request;
        request.m_dwQueryIndex = m_dwQueryIndex.load();
        TReply reply;
        if (m_pSession == nullptr || m_pSession->Call(&request, &reply) != 0) {
            StreamSiteFailed(site, __LINE__);
            return dwNoReply;
        }
        return reply.m_dwCmdReply == 0 ? 0 : 20;
    }

    // Back to idle. A search still open on the device is released first when bRelease
    // is set (its answer not examined): false when that exchange failed.
    // The mark is cleared before the lock is taken, so that a Next riding out a busy
    // device gives up at its next retry instead of holding the stop.
    template <class TRequest, class TReply>
    bool ResetWith(bool bRelease)
    {
        bool bOpen = m_dwConnected.exchange(0) != 0;
        std::lock_guard<std::mutex> guard(m_Lock);
        bOpen = m_dwConnected.exchange(0) != 0 || bOpen;
        if (!bOpen || !bRelease || m_pSession == nullptr)
            return true;
        TRequest request;
        request.m_dwQueryIndex = m_dwQueryIndex.load();
        TReply reply;
        return m_pSession->Call(&request, &reply) == 0;
    }

    std::mutex m_Lock; // the exchanges of this search, one at a time
    std::atomic<uint32_t> m_dwConnected{0};
    std::atomic<uint32_t> m_dwLoginHandle{0};
    std::atomic<uint32_t> m_dwSlotIndex{0};
    std::atomic<uint32_t> m_dwQueryIndex{0};
    ZEP_NWCommunicationEngine::ICommandSession* m_pSession = nullptr; // not owned; under m_Lock
    std::atomic<uint32_t> m_dwTicket{0};
};

// The fixed pool of N search objects of one kind, each made at its slot's first use; T
// provides Reset(bool bRelease).
// Taking and giving back slots goes under the pool's lock.
template <class T, uint32_t N>
class TQueryPool {
public:
    enum : uint32_t { eSlotFree = 1, eSlotUsed = 2, eSlotClosing = 3 };
    static constexpr uint32_t kCapacity = N;

    TQueryPool() : m_aObject([](T& object, uint32_t i) { object.SetTicket(i << 24); })
    {
        for (uint32_t i = 0; i < N; ++i)
            m_adwState[i] = eSlotFree;
    }
    TQueryPool(const TQueryPool&) = delete;
    TQueryPool& operator=(const TQueryPool&) = delete;

    // Takes the lowest free slot with a fresh ticket: 0, its index and ticket; 1 when
    // every slot is in use.
    uint32_t Create(uint32_t* pdwIndex, uint32_t* pdwTicket)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (uint32_t i = 0; i < N; ++i) {
            if (m_adwState[i] != eSlotFree)
                continue;
            m_adwState[i] = eSlotUsed;
            NextTicket(i);
            *pdwIndex = i;
            *pdwTicket = m_aObject[i].GetTicket();
            return 0;
        }
        return 1;
    }

    // The object of a slot; null for an index of N or more.
    T* Get(uint32_t dwIndex) { return dwIndex < N ? &m_aObject[dwIndex] : nullptr; }

    // Gives back the slot of the search with this ticket: 1 for an index of N or more, or
    // a slot that is not in use by that search (a client's stop has ended it, and the
    // slot may serve a later one).
    uint32_t Destroy(uint32_t dwIndex, uint32_t dwTicket)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (dwIndex >= N || m_adwState[dwIndex] != eSlotUsed || m_aObject[dwIndex].GetTicket() != dwTicket)
            return 1;
        m_adwState[dwIndex] = eSlotFree;
        NextTicket(dwIndex);
        return 0;
    }

    // The first half of a close: the slot of the search with this ticket is held back
    // (no Create takes it, no handle reaches it) until EndClose. 1 when the slot is
    // free, closing, or serves a later search.
    uint32_t BeginClose(uint32_t dwIndex, uint32_t dwTicket)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (dwIndex >= N || m_adwState[dwIndex] != eSlotUsed || m_aObject[dwIndex].GetTicket() != dwTicket)
            return 1;
        m_adwState[dwIndex] = eSlotClosing;
        NextTicket(dwIndex);
        return 0;
    }
    void EndClose(uint32_t dwIndex)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (dwIndex < N && m_adwState[dwIndex] == eSlotClosing)
            m_adwState[dwIndex] = eSlotFree;
    }

    // Gives every slot in use back, each object reset to idle; with bRelease the searches
    // still open are released on the device until one such exchange fails.
    void DestroyAll(bool bRelease)
    {
        for (uint32_t i = 0; i < N; ++i) {
            {
                std::lock_guard<std::mutex> guard(m_Lock);
                if (m_adwState[i] != eSlotUsed)
                    continue;
                m_adwState[i] = eSlotClosing;
                NextTicket(i);
            }
            if (!m_aObject[i].Reset(bRelease))
                bRelease = false;
            EndClose(i);
        }
    }

    uint32_t UsedCount()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        uint32_t dwCount = 0;
        for (uint32_t i = 0; i < N; ++i)
            dwCount += m_adwState[i] != eSlotFree ? 1 : 0;
        return dwCount;
    }

private:
    void NextTicket(uint32_t i) { m_aObject[i].SetTicket(m_aObject[i].GetTicket() + 1); }

    std::mutex m_Lock;
    uint32_t m_adwState[N];
    // A search object is made when its slot is first used, and kept.
    ZEP_CommonKit::TLazySlots<T, N> m_aObject;
};

} // namespace ZEP_ApplicationLayer
