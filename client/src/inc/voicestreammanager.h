// Each client's pool of two talk-back streams. Slot i holds stream i for the manager's
// whole life; a slot is free (1) or in use (2). Taking and freeing slots is serialised
// by the manager's lock (the first free slot from 0 upwards is taken); the streams'
// own operations never run under it.
#pragma once
#include <atomic>
#include <cstdint>

#include "mutex.h"
#include "reconnect.h"
#include "streambase.h"
#include "voicestream.h"

namespace ZEP_ApplicationLayer {

class IVoiceStreamManager {
public:
    virtual uint32_t Initialize() = 0;
    virtual uint32_t Destroy(IStreamClient* pClient) = 0;
    virtual uint32_t CreateStream(uint32_t* pdwIndex) = 0;
    virtual uint32_t DestroyStream(uint32_t dwIndex) = 0;
    virtual uint32_t IsIdle(uint32_t dwIndex) = 0;
    virtual uint32_t Stream(uint32_t dwIndex, CVoiceStream** ppStream) = 0;
    virtual uint32_t Broadcast(ZEP_NWRealStream::CMediaPacketVoiceStreamDepict* pDepict, tagVoiceData* pBlock) = 0;

protected:
    virtual ~IVoiceStreamManager() = default;
};

class CVoiceStreamManager : public IVoiceStreamManager {
public:
    enum : uint32_t { STREAM_COUNT = 2, SLOT_FREE = 1, SLOT_USED = 2 };

    CVoiceStreamManager();
    ~CVoiceStreamManager() override;
    CVoiceStreamManager(const CVoiceStreamManager&) = delete;
    CVoiceStreamManager& operator=(const CVoiceStreamManager&) = delete;

    // Every slot free; 0.
    uint32_t Initialize() override;
    // Disconnects (with the remove flag) every stream in use and frees every slot; 0.
    uint32_t Destroy(IStreamClient* pClient) override;
    // The first free slot, its stream back to idle; 1 when both are in use.
    uint32_t CreateStream(uint32_t* pdwIndex) override;
    uint32_t DestroyStream(uint32_t dwIndex) override;
    // 1 when the slot is free, else 0.
    uint32_t IsIdle(uint32_t dwIndex) override;
    uint32_t Stream(uint32_t dwIndex, CVoiceStream** ppStream) override;
    // The block to every started stream in use; 0.
    uint32_t Broadcast(ZEP_NWRealStream::CMediaPacketVoiceStreamDepict* pDepict, tagVoiceData* pBlock) override;

    // The reconnect scheduler the streams of the pool queue with; the global object's
    // unless a test sets another before the first CreateStream.
    void SetServices(IReconnect* pReconnect) { m_pReconnect = pReconnect; }

private:
    ZEP_System::CMutex m_Lock;
    uint8_t m_bLockCreated;
    CVoiceStream m_aStream[STREAM_COUNT];
    std::atomic<uint32_t> m_adwState[STREAM_COUNT];
    IReconnect* m_pReconnect;
    // Set while Destroy runs (under the lock): no stream is handed out meanwhile, so none
    // is made behind the disconnects and then dropped with its slot.
    bool m_bClosing = false;
};

} // namespace ZEP_ApplicationLayer
