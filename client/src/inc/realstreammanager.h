// Each client's pool of 64 live streams. Slot i holds stream i for the manager's whole
// life; a slot is free (1) or in use (2). Also the link through which a stream sees its
// client (IStreamClient over the client's own interface).
#pragma once
#include <cstdint>

#include "mutex.h"
#include "template/tlazyslots.h"
#include "realstream.h"
#include "streambase.h"

namespace ZEP_ApplicationLayer {

// Lock order of the stream pools (live, remote desktop, talk-back, playback), taken only
// in this order, never the other way round:
//   1. the library's start and stop lock (Kestrion_Start, Kestrion_Stop);
//   2. a stream's operation lock: connect, start, stop, disconnect and recovery of that
//      stream; the disconnect waits for the stream's receive thread while holding it;
//   3. a pool lock (the manager's own): held only to hand out or free a slot, never
//      while a stream is connected or disconnected nor while any thread is joined;
//   4. the handle table, the destroyer's and the reconnect scheduler's queues (leaves).
// A receive thread takes no operation lock: whatever a host callback asks of a stream
// (disconnect, and start or stop of a live stream) is handed to the destroyer thread as
// a job that names the stream fully (streamjob.h), or refused at once (logout and stop
// from a callback: 1); so no receive thread waits for a lock whose holder waits for it.

class IClient;

// What a stream needs of its client, answered by the client itself. The link lives as
// long as the client, so a stream may keep it across its media connection's life.
class CClientStreamLink : public IStreamClient {
public:
    explicit CClientStreamLink(IClient* pClient) : m_pClient(pClient) {}

    uint32_t GetCommandSession(ZEP_NWCommunicationEngine::ICommandSession** ppSession) override;
    uint32_t GetMediaAddress(tagStreamMediaAddress* pAddress) override;
    uint32_t CreateMediaClient(uint32_t* pdwIndex) override;
    uint32_t DestroyMediaClient(uint32_t dwIndex) override;
    ZEP_NWCommunicationEngine::IMediaClient* MediaClient(uint32_t dwIndex) override;
    uint32_t AddDataFlow(uint32_t dwUnused1, uint32_t dwUnused2, uint32_t dwBytes) override;
    uint32_t AddHistoryDataFlow(uint32_t dwUnused1, uint32_t dwUnused2, uint32_t dwBytes) override;

    IClient* GetClient() const { return m_pClient; }

private:
    IClient* m_pClient;
};

class IRealStreamManager {
public:
    virtual uint32_t Initialize() = 0;
    virtual uint32_t Destroy(IStreamClient* pClient) = 0;
    virtual uint32_t CreateStream(uint32_t* pdwIndex) = 0;
    virtual uint32_t DestroyStream(uint32_t dwIndex) = 0;
    virtual uint32_t CheckStream(uint32_t dwIndex) = 0;
    virtual uint32_t Stream(uint32_t dwIndex, IRealStream** ppStream) = 0;

protected:
    virtual ~IRealStreamManager() = default;
};

class CRealStreamManager : public IRealStreamManager {
public:
    enum : uint32_t { STREAM_COUNT = 64, SLOT_FREE = 1, SLOT_USED = 2 };

    CRealStreamManager();
    ~CRealStreamManager() override;
    CRealStreamManager(const CRealStreamManager&) = delete;
    CRealStreamManager& operator=(const CRealStreamManager&) = delete;

    uint32_t Initialize() override;
    // Disconnects (with the destroy request) and frees every slot in use; 0.
    uint32_t Destroy(IStreamClient* pClient) override;
    // The first free slot, its stream reset; 1 when all 64 are in use.
    uint32_t CreateStream(uint32_t* pdwIndex) override;
    uint32_t DestroyStream(uint32_t dwIndex) override;
    uint32_t CheckStream(uint32_t dwIndex) override;
    uint32_t Stream(uint32_t dwIndex, IRealStream** ppStream) override;

    // The keep-alive and the reconnect scheduler every stream of the pool works with; the
    // global object's unless a test sets others first.
    void SetServices(CRealStreamKeepAlive* pKeepAlive, IReconnect* pReconnect);
    CRealStream* ConcreteStream(uint32_t dwIndex) { return dwIndex < STREAM_COUNT ? &m_aStream[dwIndex] : nullptr; }

private:
    ZEP_System::CMutex m_Lock;
    uint8_t m_bLockCreated;
    // A stream is made when its slot is first used, and kept.
    ZEP_CommonKit::TLazySlots<CRealStream, STREAM_COUNT> m_aStream;
    std::atomic<uint32_t> m_adwState[STREAM_COUNT];
    CRealStreamKeepAlive* m_pKeepAlive;
    IReconnect* m_pReconnect;
    // Set while Destroy runs (under the lock): no stream is handed out meanwhile, so none
    // is made behind the disconnects and then dropped with its slot.
    bool m_bClosing = false;
};

} // namespace ZEP_ApplicationLayer
