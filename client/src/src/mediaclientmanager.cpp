// The media client manager.
#include "mediaclientmanager.h"

#include "trace.h"

namespace ZEP_NWCommunicationEngine {

CMediaClientManager::CMediaClientManager() {}

CMediaClientManager::~CMediaClientManager() {}

uint32_t CMediaClientManager::Initialize()
{
    // A second call only warns here; the result of Open decides.
    if (m_Slots.IsInitialized())
        KST_WARNING();
    if (m_Slots.Open() != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// Closes the whole slot table, whereas the overload with an index gives back a single slot.
uint32_t CMediaClientManager::Destroy()
{
    if (!m_Slots.IsInitialized()) {
        KST_FAILED();
        return 1;
    }
    m_Slots.Close();
    return 0;
}

uint32_t CMediaClientManager::Create(uint32_t* pdwIndex)
{
    if (!m_Slots.IsInitialized() || pdwIndex == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(m_Slots.GetLock());
    // Tested again under the lock, because the table may have been closed between the first test
    // and the guard.
    if (!m_Slots.IsInitialized() || m_Slots.Take(pdwIndex) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// Gives back the slot number only; this method does not call Stop on the client in that slot.
uint32_t CMediaClientManager::Destroy(uint32_t dwIndex)
{
    if (!m_Slots.IsInitialized()) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(m_Slots.GetLock());
    if (m_Slots.Release(dwIndex) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// Gives null only for an index out of range; a slot nobody has taken still yields its client. The
// lock is dropped on return, so it does not cover the caller's use of the pointer.
CMediaClient* CMediaClientManager::operator[](uint32_t dwIndex)
{
    if (!m_Slots.IsInitialized())
        KST_WARNING();
    if (dwIndex >= MEDIA_CLIENT_COUNT)
        return nullptr;
    // Without a created lock there is nothing to guard with, so the address is returned directly.
    if (!m_Slots.IsLockCreated())
        return &m_aClient[dwIndex];
    ZEP_System::CGuard guard(m_Slots.GetLock());
    return &m_aClient[dwIndex];
}

// Gives 0 for an idle slot only; 1 means either a used slot or a table not initialized.
uint32_t CMediaClientManager::CheckResourceIdle(uint32_t dwIndex)
{
    if (!m_Slots.IsInitialized()) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(m_Slots.GetLock());
    return m_Slots.IsUsed(dwIndex) ? 1 : 0;
}

uint32_t CMediaClientManager::GetClientNumber(uint32_t* pdwCount)
{
    if (!m_Slots.IsInitialized() || pdwCount == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(m_Slots.GetLock());
    *pdwCount = m_Slots.UsedCount();
    return 0;
}

// Unlike operator[], this refuses an uninitialized table, and its signed index lets a negative
// value be rejected before it reaches the array.
uint32_t CMediaClientManager::Client(int32_t iIndex, CMediaClient** ppClient)
{
    if (iIndex < 0 || iIndex >= static_cast<int32_t>(MEDIA_CLIENT_COUNT) || ppClient == nullptr) {
        KST_FAILED();
        return 1;
    }
    if (!m_Slots.IsInitialized()) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(m_Slots.GetLock());
    *ppClient = &m_aClient[iIndex];
    return 0;
}

CMediaClientManager* CMediaClientManager::GetManager(uint32_t dwUnused)
{
    (void)dwUnused;
    return this;
}

} // namespace ZEP_NWCommunicationEngine
