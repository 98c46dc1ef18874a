// What a file download and a file upload share: one transfer on a media connection of
// its own, opened after the device accepted a create request and released with a
// release request; a start depict; a 2000 ms keep-alive timer that counts the ticks
// since the device's last keep-alive; and the fixed pool of 8 per client.
//
// A connect takes a slot with a fresh ticket; the handle's record keeps it, so that a
// handle whose transfer the client's stop released (and whose slot a later transfer may
// hold) never reaches the object again.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "commandclient.h"
#include "mediaclient.h"
#include "mediadepictdefine.h"
#include "template/ttimer.h"

namespace ZEP_NWCommunicationEngine {

class CFileTransfer : public IMediaSessionReceiveAction {
public:
    static constexpr uint32_t kKeepAlivePeriodMs = 2000;
    enum eOperation : uint32_t {
        eOperationStart = 1,
        eOperationKeepAlive = 10,
    };

    CFileTransfer();
    virtual ~CFileTransfer();
    CFileTransfer(const CFileTransfer&) = delete;
    CFileTransfer& operator=(const CFileTransfer&) = delete;

    // The start depict {1, 0}: 0, or 1 ("Failed") when it was sent already or the
    // transfer is not connected.
    uint32_t Start(IMediaClient* pMediaClient);
    // The release when a media client is stored; always 0.
    uint32_t Release();
    // The release: the keep-alive stops, the release request goes to the device and the
    // media connection stops. Its code is the kind's own.
    virtual uint32_t Disconnect(IMediaClient* pMediaClient) = 0;

    uint32_t KeepAliveStart();
    uint32_t KeepAliveStop();
    // The timer's task: counts the tick, sends a keep-alive and reports a loss.
    virtual uint32_t RunTask() = 0;

    uint32_t SessionDisconnect(IMediaSession* pSession) override;

    void SetHandle(uint32_t dwHandle) { m_dwHandle.store(dwHandle); }
    uint32_t GetHandle() const { return m_dwHandle.load(); }
    void SetCommandClient(CCommandClient* pCommand) { m_pCommand = pCommand; }
    void SetMediaSession(IMediaSession* pSession) { m_pMediaSession.store(pSession); }
    IMediaSession* GetMediaSession() const { return m_pMediaSession.load(); }
    void SetMediaClientIndex(uint32_t dwIndex) { m_dwMediaClientIndex = dwIndex; }
    uint32_t GetMediaClientIndex() const { return m_dwMediaClientIndex; }
    void SetPoolIndex(uint32_t dwIndex) { m_dwPoolIndex = dwIndex; }
    uint32_t GetPoolIndex() const { return m_dwPoolIndex; }
    uint32_t GetMediaFlag() const { return m_dwMediaFlag.load(); }
    uint32_t GetMissed() const { return m_dwMissed.load(); }
    bool HasMediaClient() const { return m_pMediaClient.load() != nullptr; }

    // Whether the calling thread runs inside a callback of this transfer (its receive or
    // keep-alive thread): a release from there would wait for itself.
    bool IsOwnThread() const;

protected:
    // The release request and its answer: 0, or the kind's code.
    virtual uint32_t SendRelease() = 0;
    // After the device accepted the create with its flag: the media connection of the
    // depict type and the keep-alive. 0; 1 when either fails, after the media connection
    // was stopped again and the device told with the release that nothing comes of it.
    uint32_t OpenMedia(IMediaClient* pMediaClient, const char* pszAddress, uint32_t dwPort, uint32_t dwFlag,
                       uint32_t dwDepictType);
    // Sends {operation, value} without data on the media session: 0, or the session's code.
    uint32_t SendOperation(uint32_t dwOperation, uint32_t dwValue);
    // After a successful media start: stores the media client, allows the start.
    void Connected(IMediaClient* pMediaClient);
    // The steps every release shares after its own exchange: the media client stops and
    // the fields go back to idle.
    void Disconnected(IMediaClient* pMediaClient);
    // Marks the calling thread as inside this transfer's callback for its lifetime.
    class CCallbackScope {
    public:
        explicit CCallbackScope(const CFileTransfer* transfer);
        ~CCallbackScope();
        CCallbackScope(const CCallbackScope&) = delete;
        CCallbackScope& operator=(const CCallbackScope&) = delete;

    private:
        const CFileTransfer* m_pSaved;
    };

    std::atomic<uint32_t> m_dwMediaFlag;
    std::atomic<uint32_t> m_dwHandle;
    CCommandClient* m_pCommand;
    std::atomic<IMediaSession*> m_pMediaSession;
    uint32_t m_dwMediaClientIndex;
    uint32_t m_dwPoolIndex;
    std::atomic<uint32_t> m_dwMissed;
    std::atomic<uint32_t> m_dwStartAllowed;
    std::atomic<IMediaClient*> m_pMediaClient;
    std::atomic<uint32_t> m_dwKeepAliveRunning;
    ZEP_System::TTimer<CFileTransfer> m_KeepAlive;
    std::mutex m_KeepAliveLock; // start and stop of the timer
};

// A host callback and its user data, changed and read as one pair.
template <class TCallback>
class TCallbackPair {
public:
    // The user data first, then the callback; a null callback is ignored.
    void Set(TCallback pCallback, void* pUser)
    {
        if (pCallback == nullptr)
            return;
        std::lock_guard<std::mutex> guard(m_Lock);
        m_pUser = pUser;
        m_pCallback = pCallback;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_pCallback = nullptr;
        m_pUser = nullptr;
    }
    // Whether a callback is set; the pair as it is now.
    bool Get(TCallback* pCallback, void** pUser)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        *pCallback = m_pCallback;
        *pUser = m_pUser;
        return m_pCallback != nullptr;
    }

private:
    std::mutex m_Lock;
    TCallback m_pCallback = nullptr;
    void* m_pUser = nullptr;
};

// The local file of a transfer: a descriptor used and closed under its lock.
class CTransferFile {
public:
    CTransferFile() : m_iFile(-1) {}
    ~CTransferFile() { Close(); }
    CTransferFile(const CTransferFile&) = delete;
    CTransferFile& operator=(const CTransferFile&) = delete;

    void Set(int fd);
    void Close();
    bool IsOpen();
    // Runs use(descriptor or -1) under the lock.
    template <class TUse>
    auto With(TUse use) -> decltype(use(0))
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return use(m_iFile);
    }

private:
    std::mutex m_Lock;
    int m_iFile;
};

// The fixed pool of N transfers of one kind; taking and giving back slots goes under the
// pool's lock, so that two connects on one client never take the same one.
//
// Every slot carries a ticket, counted up whenever the slot is taken and when its close
// begins; the handle of a transfer records the ticket it was made with. A release marks
// the slot closing under the lock first (BeginClose), so that of two releases of one
// transfer (the host's, a logout's, a re-login's, the library stop's, the destroyer's)
// only one sends the release request and stops the media connection; the other finds the
// slot closing or serving a later transfer and leaves the transfer alone (it may wait for
// the release in progress to end). No lock is held while a transfer is released, since
// that joins threads whose callbacks may release others.
template <class T, uint32_t N>
class TFileTransferPool {
public:
    enum : uint32_t { eSlotFree = 1, eSlotUsed = 2, eSlotClosing = 3, SLOT_COUNT = N };

    TFileTransferPool()
    {
        for (uint32_t i = 0; i < N; ++i) {
            m_adwState[i] = eSlotFree;
            m_adwTicket[i] = i << 24;
            m_aObject[i].SetPoolIndex(i);
        }
    }
    TFileTransferPool(const TFileTransferPool&) = delete;
    TFileTransferPool& operator=(const TFileTransferPool&) = delete;

    // The first free slot, marked in use with a fresh ticket: 0, its index and ticket; 1
    // when all are in use.
    uint32_t Create(uint32_t* pdwIndex, uint32_t* pdwTicket)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (uint32_t i = 0; i < N; ++i) {
            if (m_adwState[i] != eSlotFree)
                continue;
            m_adwState[i] = eSlotUsed;
            m_aObject[i].SetPoolIndex(i);
            *pdwIndex = i;
            *pdwTicket = ++m_adwTicket[i];
            return 0;
        }
        return 1;
    }
    T* Get(uint32_t dwIndex) { return dwIndex < N ? &m_aObject[dwIndex] : nullptr; }
    // Whether the slot is in use by the transfer of this ticket.
    bool IsCurrent(uint32_t dwIndex, uint32_t dwTicket)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return dwIndex < N && m_adwState[dwIndex] == eSlotUsed && m_adwTicket[dwIndex] == dwTicket;
    }
    // The first half of a release: the slot of the transfer with this ticket is held
    // back (no Create takes it, no handle reaches it) until EndClose. 1 when the slot is
    // free, closing, or serves a later transfer.
    uint32_t BeginClose(uint32_t dwIndex, uint32_t dwTicket)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (dwIndex >= N || m_adwState[dwIndex] != eSlotUsed || m_adwTicket[dwIndex] != dwTicket)
            return 1;
        m_adwState[dwIndex] = eSlotClosing;
        ++m_adwTicket[dwIndex];
        return 0;
    }
    // Whether the release of the transfer with this ticket is in progress.
    bool IsClosing(uint32_t dwIndex, uint32_t dwTicket)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return dwIndex < N && m_adwState[dwIndex] == eSlotClosing && m_adwTicket[dwIndex] == dwTicket + 1;
    }
    // Waits until the release of the transfer with this ticket has ended.
    void WaitClosed(uint32_t dwIndex, uint32_t dwTicket)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Closed.wait(lock, [&] {
            return dwIndex >= N || m_adwState[dwIndex] != eSlotClosing || m_adwTicket[dwIndex] != dwTicket + 1;
        });
    }
    void EndClose(uint32_t dwIndex)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (dwIndex < N && m_adwState[dwIndex] == eSlotClosing) {
            m_adwState[dwIndex] = eSlotFree;
            m_Closed.notify_all();
        }
    }
    // The object's release, then the slot is free: 0, or 1 when the slot does not hold
    // the transfer of this ticket (nothing is touched then).
    uint32_t Destroy(uint32_t dwIndex, uint32_t dwTicket)
    {
        if (BeginClose(dwIndex, dwTicket) != 0)
            return 1;
        m_aObject[dwIndex].Release();
        EndClose(dwIndex);
        return 0;
    }
    // Every slot in use released and freed (the client's stop). A slot another thread
    // is releasing is waited for, so that the client's media connections stop only
    // after every release that uses them has ended.
    void DestroyAll()
    {
        for (uint32_t i = 0; i < N; ++i) {
            {
                std::unique_lock<std::mutex> lock(m_Lock);
                m_Closed.wait(lock, [&] { return m_adwState[i] != eSlotClosing; });
                if (m_adwState[i] != eSlotUsed)
                    continue;
                m_adwState[i] = eSlotClosing;
                ++m_adwTicket[i];
            }
            m_aObject[i].Release();
            EndClose(i);
        }
    }
    uint32_t CountUsed()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        uint32_t count = 0;
        for (uint32_t i = 0; i < N; ++i)
            count += m_adwState[i] != eSlotFree ? 1 : 0;
        return count;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Closed; // a slot left the closing state
    uint32_t m_adwState[N];
    uint32_t m_adwTicket[N];
    T m_aObject[N];
};

} // namespace ZEP_NWCommunicationEngine
