// The media resource manager.
#include "globalobject.h"
#include "mediaresourcemanager.h"

#include <cstring>

#include "trace.h"

namespace ZEP_ApplicationLayer {

CMediaResourceManager::CMediaResourceManager() : m_byInitialized(0), m_bLockCreated(false)
{
    std::memset(m_aRecord, 0, sizeof m_aRecord);
    MarkAllFree();
}

CMediaResourceManager::~CMediaResourceManager()
{
    if (m_bLockCreated)
        m_Lock.destroy();
}

void CMediaResourceManager::MarkAllFree()
{
    for (uint32_t i = 0; i < MEDIA_RESOURCE_COUNT; ++i)
        m_adwState[i] = SLOT_FREE;
}

uint32_t CMediaResourceManager::Initialize()
{
    if (m_byInitialized.load() != 0)
        KST_WARNING();
    if (!m_bLockCreated) {
        if (m_Lock.create() != 0) {
            KST_FAILED();
            return 1;
        }
        m_bLockCreated = true;
    }
    {
        ZEP_System::CGuard guard(&m_Lock);
        MarkAllFree();
    }
    m_byInitialized.store(1);
    return 0;
}

uint32_t CMediaResourceManager::Destroy()
{
    if (m_byInitialized.load() == 0) {
        KST_FAILED();
        return 1;
    }
    m_byInitialized.store(0);
    ZEP_System::CGuard guard(&m_Lock);
    MarkAllFree();
    return 0;
}

uint32_t CMediaResourceManager::CreateMedia(uint32_t* pdwHandle, const tagMediaResource* pRecord)
{
    if (m_byInitialized.load() == 0 || pdwHandle == nullptr || pRecord == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    if (m_byInitialized.load() == 0) {
        KST_FAILED();
        return 1;
    }
    for (uint32_t i = 0; i < MEDIA_RESOURCE_COUNT; ++i) {
        if (m_adwState[i] != SLOT_FREE)
            continue;
        m_adwState[i] = SLOT_USED;
        std::memcpy(&m_aRecord[i], pRecord, sizeof(tagMediaResource));
        *pdwHandle = i;
        return 0;
    }
    KST_FAILED();
    return 1;
}

uint32_t CMediaResourceManager::DestroyMedia(uint32_t dwHandle)
{
    if (m_byInitialized.load() == 0) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    if (dwHandle >= MEDIA_RESOURCE_COUNT || m_adwState[dwHandle] != SLOT_USED) {
        KST_FAILED();
        return 1;
    }
    m_adwState[dwHandle] = SLOT_FREE;
    return 0;
}

// Under the lock: the record of a handle in use.
uint32_t CMediaResourceManager::Lookup(int32_t iHandle, tagMediaResource** ppRecord)
{
    if (m_adwState[iHandle] != SLOT_USED)
        return 1;
    *ppRecord = &m_aRecord[iHandle];
    return 0;
}

uint32_t CMediaResourceManager::GetMediaResource(int32_t iHandle, tagMediaResource* pRecord)
{
    if (iHandle < 0 || iHandle >= static_cast<int32_t>(MEDIA_RESOURCE_COUNT)) {
        KST_FAILED();
        return 1;
    }
    if (m_byInitialized.load() == 0 || pRecord == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    tagMediaResource* pFound = nullptr;
    if (Lookup(iHandle, &pFound) != 0) {
        KST_FAILED();
        return 1;
    }
    std::memcpy(pRecord, pFound, sizeof(tagMediaResource));
    return 0;
}

uint32_t CMediaResourceManager::GetMediaResource(int32_t iHandle, tagMediaResource** ppRecord)
{
    if (iHandle < 0 || iHandle >= static_cast<int32_t>(MEDIA_RESOURCE_COUNT)) {
        KST_FAILED();
        return 1;
    }
    if (m_byInitialized.load() == 0 || ppRecord == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    if (Lookup(iHandle, ppRecord) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CMediaResourceManager::DestroyClientMedia(uint32_t dwLoginHandle, uint32_t* pdwCount)
{
    if (m_byInitialized.load() == 0) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    uint32_t dwCount = 0;
    for (uint32_t i = 0; i < MEDIA_RESOURCE_COUNT; ++i) {
        if (m_adwState[i] != SLOT_USED || m_aRecord[i].dwLoginHandle != dwLoginHandle)
            continue;
        m_adwState[i] = SLOT_FREE;
        ++dwCount;
    }
    if (pdwCount != nullptr)
        *pdwCount = dwCount;
    return 0;
}

CMediaResourceManager* CMediaResourceManager::GetResourceManager(uint32_t dwUnused)
{
    (void)dwUnused;
    return this;
}

CMediaResourceManager& GetMediaResourceManager()
{
    return GetGlobalObject().GetMediaResourceManager();
}

} // namespace ZEP_ApplicationLayer
