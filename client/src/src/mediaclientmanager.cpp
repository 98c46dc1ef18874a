// The media client manager.
#include "mediaclientmanager.h"

#include "trace.h"

namespace ZEP_NWCommunicationEngine {

CMediaClientManager::CMediaClientManager() : m_byInitialized(0), m_bLockCreated(false)
{
    MarkAllFree();
}

CMediaClientManager::~CMediaClientManager()
{
    if (m_bLockCreated)
        m_Lock.destroy();
}

void CMediaClientManager::MarkAllFree()
{
    for (uint32_t i = 0; i < MEDIA_CLIENT_COUNT; ++i)
        m_adwState[i] = SLOT_FREE;
}

uint32_t CMediaClientManager::Initialize()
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

uint32_t CMediaClientManager::Destroy()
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

uint32_t CMediaClientManager::Create(uint32_t* pdwIndex)
{
    if (m_byInitialized.load() == 0 || pdwIndex == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    if (m_byInitialized.load() == 0) {
        KST_FAILED();
        return 1;
    }
    for (uint32_t i = 0; i < MEDIA_CLIENT_COUNT; ++i) {
        if (m_adwState[i] != SLOT_FREE)
            continue;
        m_adwState[i] = SLOT_USED;
        *pdwIndex = i;
        return 0;
    }
    KST_FAILED();
    return 1;
}

uint32_t CMediaClientManager::Destroy(uint32_t dwIndex)
{
    if (m_byInitialized.load() == 0) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    if (dwIndex >= MEDIA_CLIENT_COUNT || m_adwState[dwIndex] != SLOT_USED) {
        KST_FAILED();
        return 1;
    }
    m_adwState[dwIndex] = SLOT_FREE;
    return 0;
}

CMediaClient* CMediaClientManager::operator[](uint32_t dwIndex)
{
    if (m_byInitialized.load() == 0)
        KST_WARNING();
    if (dwIndex >= MEDIA_CLIENT_COUNT)
        return nullptr;
    if (!m_bLockCreated)
        return &m_aClient[dwIndex];
    ZEP_System::CGuard guard(&m_Lock);
    return &m_aClient[dwIndex];
}

uint32_t CMediaClientManager::CheckResourceIdle(uint32_t dwIndex)
{
    if (m_byInitialized.load() == 0) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    if (dwIndex >= MEDIA_CLIENT_COUNT)
        return 0;
    return m_adwState[dwIndex] == SLOT_USED ? 1 : 0;
}

uint32_t CMediaClientManager::GetClientNumber(uint32_t* pdwCount)
{
    if (m_byInitialized.load() == 0 || pdwCount == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    uint32_t dwCount = 0;
    for (uint32_t i = 0; i < MEDIA_CLIENT_COUNT; ++i)
        dwCount += m_adwState[i] == SLOT_USED ? 1 : 0;
    *pdwCount = dwCount;
    return 0;
}

uint32_t CMediaClientManager::Client(int32_t iIndex, CMediaClient** ppClient)
{
    if (iIndex < 0 || iIndex >= static_cast<int32_t>(MEDIA_CLIENT_COUNT) || ppClient == nullptr) {
        KST_FAILED();
        return 1;
    }
    if (m_byInitialized.load() == 0) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    *ppClient = &m_aClient[iIndex];
    return 0;
}

CMediaClientManager* CMediaClientManager::GetManager(uint32_t dwUnused)
{
    (void)dwUnused;
    return this;
}

} // namespace ZEP_NWCommunicationEngine
