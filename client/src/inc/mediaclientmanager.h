// The fixed pool of 128 media clients of one logged-in client; a media client is made
// when its slot is first used.
#pragma once
#include <atomic>
#include <cstdint>

#include "mediaclient.h"
#include "template/tlazyslots.h"
#include "template/tlockedslots.h"

namespace ZEP_NWCommunicationEngine {

// Every operation answers 0 or 1 unless said otherwise. The slots follow the borrower:
// Create before the media client's Start, the media client's Stop before Destroy
// (index). The manager never starts or stops a media client itself.
class CMediaClientManager {
public:
    enum : uint32_t { MEDIA_CLIENT_COUNT = 128 };

    CMediaClientManager();
    virtual ~CMediaClientManager();
    CMediaClientManager(const CMediaClientManager&) = delete;
    CMediaClientManager& operator=(const CMediaClientManager&) = delete;

    uint32_t Initialize();
    uint32_t Destroy();
    // The lowest free slot, marked in use; 1 ("Failed") when all 128 are in use.
    uint32_t Create(uint32_t* pdwIndex);
    uint32_t Destroy(uint32_t dwIndex);
    // The media client of a slot (null for an index of 128 or above), made at the slot's
    // first use and kept, so the pointer stays valid for the manager's life.
    CMediaClient* operator[](uint32_t dwIndex);
    // 1 when the slot is in use, 0 when it is free or out of range; 1 ("Failed") as
    // well when the manager is not initialised.
    uint32_t CheckResourceIdle(uint32_t dwIndex);
    uint32_t GetClientNumber(uint32_t* pdwCount);
    uint32_t Client(int32_t iIndex, CMediaClient** ppClient);

    // Ignores its argument and answers the manager itself.
    virtual CMediaClientManager* GetManager(uint32_t dwUnused);

private:
    ZEP_CommonKit::TLockedSlots<MEDIA_CLIENT_COUNT> m_Slots;
    ZEP_CommonKit::TLazySlots<CMediaClient, MEDIA_CLIENT_COUNT> m_aClient;
};

} // namespace ZEP_NWCommunicationEngine
