// What a file download and a file upload share: one transfer on a media connection of
// its own, opened after the device accepted a create request and released with a
// release request; a start depict; a 2000 ms keep-alive timer that counts the ticks
// since the device's last keep-alive; and the fixed pool of 8 per client.
//
// A connect gives the object a fresh serial; the handle's record keeps it, so that a
// handle whose transfer the client's stop released (and whose slot a later transfer may
// hold) never reaches the object again.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "commandclient.h"
#include "mediaclient.h"
#include "mediadepictdefine.h"
#include "template/tlazyslots.h"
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
    uint32_t GetSerial() const { return m_dwSerial.load(); }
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
    std::atomic<uint32_t> m_dwSerial;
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

// The fixed pool of N transfers of one kind, each made at its slot's first use; taking
// and freeing a slot are locked, so that two connects on one client never take the same
// one.
template <class T, uint32_t N>
class TFileTransferPool {
public:
    enum : uint32_t { eSlotFree = 1, eSlotUsed = 2, SLOT_COUNT = N };

    TFileTransferPool() : m_aObject([](T& object, uint32_t i) { object.SetPoolIndex(i); })
    {
        for (uint32_t i = 0; i < N; ++i)
            m_adwState[i] = eSlotFree;
    }

    // The first free slot, marked in use: 0 and its index, 1 when all are in use.
    uint32_t Create(uint32_t* pdwIndex)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        for (uint32_t i = 0; i < N; ++i) {
            if (m_adwState[i] != eSlotFree)
                continue;
            m_adwState[i] = eSlotUsed;
            m_aObject[i].SetPoolIndex(i);
            *pdwIndex = i;
            return 0;
        }
        return 1;
    }
    T* Get(uint32_t dwIndex) { return dwIndex < N ? &m_aObject[dwIndex] : nullptr; }
    bool IsUsed(uint32_t dwIndex)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return dwIndex < N && m_adwState[dwIndex] == eSlotUsed;
    }
    // The object's release, then the slot is free: 0, or 1 for an index of N or more or
    // a free slot.
    uint32_t Destroy(uint32_t dwIndex)
    {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            if (dwIndex >= N || m_adwState[dwIndex] != eSlotUsed)
                return 1;
        }
        m_aObject[dwIndex].Release();
        std::lock_guard<std::mutex> guard(m_Lock);
        m_adwState[dwIndex] = eSlotFree;
        return 0;
    }
    // Every slot in use released and freed (the client's stop).
    void DestroyAll()
    {
        for (uint32_t i = 0; i < N; ++i)
            Destroy(i);
    }
    uint32_t CountUsed()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        uint32_t count = 0;
        for (uint32_t i = 0; i < N; ++i)
            count += m_adwState[i] == eSlotUsed ? 1 : 0;
        return count;
    }

private:
    std::mutex m_Lock;
    uint32_t m_adwState[N];
    // A transfer is made when its slot is first used, and kept.
    ZEP_CommonKit::TLazySlots<T, N> m_aObject;
};

} // namespace ZEP_NWCommunicationEngine
