// Each client's pool of 64 playback streams. Slot i holds stream i from the slot's first
// use for the manager's whole life; a slot is free (1) or in use (2).
#pragma once
#include <cstdint>

#include "historystream.h"
#include "mutex.h"
#include "template/tlazyslots.h"

namespace ZEP_StreamPacket {

class IHistoryStreamManager {
public:
    virtual uint32_t Initialize() = 0;
    virtual uint32_t UnInitialize() = 0;
    virtual uint32_t Create(uint32_t* pdwIndex) = 0;
    virtual uint32_t DestroyAll(uint8_t bKeepStreams) = 0;
    virtual uint32_t Destroy(uint32_t dwIndex) = 0;
    virtual uint32_t HistoryStream(uint32_t dwIndex, CHistoryStream** ppStream) = 0;

protected:
    ~IHistoryStreamManager() = default;
};

class CHistoryStreamManager : public IHistoryStreamManager {
public:
    enum : uint32_t { STREAM_COUNT = 64, SLOT_FREE = 1, SLOT_USED = 2 };

    CHistoryStreamManager();
    virtual ~CHistoryStreamManager();
    CHistoryStreamManager(const CHistoryStreamManager&) = delete;
    CHistoryStreamManager& operator=(const CHistoryStreamManager&) = delete;

    // The lock is made with the manager and kept for its life (a lookup that races a
    // logout always finds a working lock): Initialize makes it only if that failed.
    uint32_t Initialize() override;
    uint32_t UnInitialize() override;
    // The first free slot, searched from 0 upwards, whose stream does not run any more;
    // 1 when there is none.
    uint32_t Create(uint32_t* pdwIndex) override;
    // Create for a playback that starts now: the slot is also marked as starting, and
    // DestroyAll waits for it until Started gives the mark back (the start's lookups,
    // requests and handle happen between the two, outside any lock of the pool).
    uint32_t CreateStarting(uint32_t* pdwIndex);
    // Ends the start of a slot marked by CreateStarting; a start that failed (bKeep 0)
    // frees the slot in the same step.
    void Started(uint32_t dwIndex, uint8_t bKeep);
    // A start under way (CreateStarting) finishes first. With bKeepStreams 0 every
    // created stream is destroyed (its receive thread leaves
    // the gate) and then every slot is freed. With bKeepStreams 1 (a recovery that keeps
    // its streams) the created streams keep their slots and run on; the others are freed.
    // Not under the lock: a destroy waits for the device. 0.
    uint32_t DestroyAll(uint8_t bKeepStreams) override;
    // 1 for an index outside 0..63 or a free slot; else the slot is free; 0.
    uint32_t Destroy(uint32_t dwIndex) override;
    // The slot's stream, in use or not (made now when the slot was never used); 1 for an
    // index outside 0..63.
    uint32_t HistoryStream(uint32_t dwIndex, CHistoryStream** ppStream) override;

    // Where every stream of the pool finds its client and queues its loss notice (tests);
    // null for the global ones. Streams made later get them too.
    void SetServices(IHistoryClientLookup* pLookup, ZEP_ApplicationLayer::IDestroyer* pDestroyer);

private:
    ZEP_CommonKit::TLazySlots<CHistoryStream, STREAM_COUNT> m_aStream;
    uint32_t m_adwState[STREAM_COUNT];
    bool m_abStarting[STREAM_COUNT]; // under the lock
    ZEP_System::CMutex m_Lock;
    bool m_bLockCreated;
    // Set while DestroyAll runs (under the lock): no slot is handed out meanwhile, so no
    // create runs on a client whose media connections are being stopped.
    bool m_bClosing = false;
};

} // namespace ZEP_StreamPacket
