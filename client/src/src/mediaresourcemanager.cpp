// The media resource manager.
#include "globalobject.h"
#include "mediaresourcemanager.h"

#include <cstring>

#include "trace.h"

namespace ZEP_ApplicationLayer {

CMediaResourceManager::CMediaResourceManager()
{
    // The generation counters start at 0 and CreateMedia increments before it returns, so the
    // first use of a slot has generation 1.
    std::memset(m_aRecord, 0, sizeof m_aRecord);
    std::memset(m_adwGeneration, 0, sizeof m_adwGeneration);
}

CMediaResourceManager::~CMediaResourceManager() {}

uint32_t CMediaResourceManager::Initialize()
{
    if (m_Slots.IsInitialized())
        KST_WARNING();
    // Opening the slot table is what makes the manager usable: the other methods test
    // IsInitialized and refuse to work before this succeeds.
    if (m_Slots.Open() != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CMediaResourceManager::Destroy()
{
    if (!m_Slots.IsInitialized()) {
        KST_FAILED();
        return 1;
    }
    m_Slots.Close();
    return 0;
}

uint32_t CMediaResourceManager::CreateMedia(uint32_t* pdwHandle, const tagMediaResource* pRecord)
{
    // Tested before locking, because the lock itself is obtained from the slot table.
    if (!m_Slots.IsInitialized() || pdwHandle == nullptr || pRecord == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(m_Slots.GetLock());
    uint32_t dwIndex = 0;
    // The table is tested again under the lock, since it may have been closed between the first
    // test and here.
    if (!m_Slots.IsInitialized() || m_Slots.Take(&dwIndex) != 0) {
        KST_FAILED();
        return 1;
    }
    std::memcpy(&m_aRecord[dwIndex], pRecord, sizeof(tagMediaResource));
    // Handles are slot indexes and get reused, so the counter tells one use from the next: slot 3
    // created, destroyed and created again has the same handle but generation 2.
    ++m_adwGeneration[dwIndex];
    *pdwHandle = dwIndex;
    return 0;
}

uint32_t CMediaResourceManager::DestroyMedia(uint32_t dwHandle)
{
    if (!m_Slots.IsInitialized()) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(m_Slots.GetLock());
    // Just the slot is released. The record bytes and the generation stay in place, so IsUsed, not
    // the record's content, decides whether a handle is valid.
    if (m_Slots.Release(dwHandle) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// Under the lock: the record of a handle in use.
uint32_t CMediaResourceManager::Lookup(int32_t iHandle, tagMediaResource** ppRecord)
{
    if (!m_Slots.IsUsed(static_cast<uint32_t>(iHandle)))
        return 1;
    *ppRecord = &m_aRecord[iHandle];
    return 0;
}

uint32_t CMediaResourceManager::GetMediaResource(int32_t iHandle, tagMediaResource* pRecord)
{
    // The handle is signed here, so both ends are checked before it can serve as an array index.
    if (iHandle < 0 || iHandle >= static_cast<int32_t>(MEDIA_RESOURCE_COUNT)) {
        KST_FAILED();
        return 1;
    }
    if (!m_Slots.IsInitialized() || pRecord == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(m_Slots.GetLock());
    tagMediaResource* pFound = nullptr;
    if (Lookup(iHandle, &pFound) != 0) {
        KST_FAILED();
        return 1;
    }
    // The copy is made under the lock, so the caller gets one consistent record.
    std::memcpy(pRecord, pFound, sizeof(tagMediaResource));
    return 0;
}

uint32_t CMediaResourceManager::GetMediaResource(int32_t iHandle, tagMediaResource** ppRecord)
{
    if (iHandle < 0 || iHandle >= static_cast<int32_t>(MEDIA_RESOURCE_COUNT)) {
        KST_FAILED();
        return 1;
    }
    if (!m_Slots.IsInitialized() || ppRecord == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(m_Slots.GetLock());
    // Lookup writes the pointer only when it succeeds, so on failure the caller's variable is
    // unchanged.
    if (Lookup(iHandle, ppRecord) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CMediaResourceManager::DestroyClientMedia(uint32_t dwLoginHandle, uint32_t* pdwCount)
{
    if (!m_Slots.IsInitialized()) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(m_Slots.GetLock());
    uint32_t dwCount = 0;
    for (uint32_t i = 0; i < MEDIA_RESOURCE_COUNT; ++i) {
        // IsUsed must come first: a released slot keeps its old record, whose login handle could
        // still match and be counted again.
        if (!m_Slots.IsUsed(i) || m_aRecord[i].dwLoginHandle != dwLoginHandle)
            continue;
        m_Slots.Release(i);
        ++dwCount;
    }
    // The count is optional, and finding no record of this login is still a success with a count
    // of 0.
    if (pdwCount != nullptr)
        *pdwCount = dwCount;
    return 0;
}

uint32_t CMediaResourceManager::GetGeneration(uint32_t dwHandle, uint32_t* pdwGeneration, tagMediaResource* pRecord)
{
    // Failures here return 1 without a log entry, unlike in the methods above.
    if (dwHandle >= MEDIA_RESOURCE_COUNT || pdwGeneration == nullptr || !m_Slots.IsInitialized())
        return 1;
    ZEP_System::CGuard guard(m_Slots.GetLock());
    if (!m_Slots.IsUsed(dwHandle))
        return 1;
    *pdwGeneration = m_adwGeneration[dwHandle];
    // Generation and record are read under one lock, so both describe the same use of the slot.
    if (pRecord != nullptr)
        std::memcpy(pRecord, &m_aRecord[dwHandle], sizeof(tagMediaResource));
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
