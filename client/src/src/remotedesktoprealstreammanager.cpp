/*
 * Manages a client's remote desktop stream as a pool with a single slot, whose only valid index is
 * 0. CreateStream claims the slot and supplies the stream's services, Stream hands out the
 * pointer, and DestroyStream frees the slot. Changes to the slot state are made under the lock,
 * while CheckStream reads it without locking.
 */
#include "remotedesktoprealstreammanager.h"

#include "globalobject.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

CRemoteDesktopRealStreamManager::CRemoteDesktopRealStreamManager()
    : m_bLockCreated(0), m_dwState(SLOT_FREE), m_pKeepAlive(nullptr), m_pReconnect(nullptr)
{
    Initialize();
}

CRemoteDesktopRealStreamManager::~CRemoteDesktopRealStreamManager()
{
    if (m_bLockCreated != 0) {
        {
            // The inner scope releases the lock before it is destroyed.
            ZEP_System::CGuard guard(&m_Lock);
            m_dwState.store(SLOT_FREE);
        }
        m_Lock.destroy();
    }
}

uint32_t CRemoteDesktopRealStreamManager::Initialize()
{
    // The lock is created once, so a repeated call only marks the slot free. If creation fails the
    // flag stays 0 and the destructor leaves the lock alone.
    if (m_bLockCreated == 0) {
        if (m_Lock.create() != 0) {
            KST_FAILED();
            return 1;
        }
        m_bLockCreated = 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    m_dwState.store(SLOT_FREE);
    return 0;
}

uint32_t CRemoteDesktopRealStreamManager::Destroy(IStreamClient* pClient)
{
    // The disconnect runs outside the pool lock: it waits for the stream's receive
    // thread, whose frame callback may be inside an export that takes this lock.
    {
        ZEP_System::CGuard guard(&m_Lock);
        // Keeps CreateStream from claiming the slot while the lock is released for the disconnect.
        m_bClosing = true;
    }
    if (m_dwState.load() == SLOT_USED && m_Stream.Disconnect(pClient, 1) != 0)
        KST_FAILED();
    ZEP_System::CGuard guard(&m_Lock);
    m_dwState.store(SLOT_FREE);
    m_bClosing = false;
    return 0;
}

void CRemoteDesktopRealStreamManager::SetServices(CRemoteDesktopKeepAlive* pKeepAlive, IReconnect* pReconnect)
{
    m_pKeepAlive = pKeepAlive;
    m_pReconnect = pReconnect;
}

uint32_t CRemoteDesktopRealStreamManager::CreateStream(uint32_t* pdwIndex)
{
    if (pdwIndex == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    if (m_dwState.load() != SLOT_FREE || m_bClosing) {
        KST_FAILED();
        return 1;
    }
    // The services count only as a pair: if either is null, both come from the global object.
    if (m_pKeepAlive == nullptr || m_pReconnect == nullptr) {
        CZEP_GlobalObject& global = GetGlobalObject();
        m_Stream.SetServices(&global.GetRemoteDesktopKeepAlive(), &global.GetReconnect());
    } else {
        m_Stream.SetServices(m_pKeepAlive, m_pReconnect);
    }
    m_dwState.store(SLOT_USED);
    *pdwIndex = 0;
    return 0;
}

// Only frees the slot and does not disconnect the stream. The same stream object serves the next
// CreateStream, so state left in it carries over.
uint32_t CRemoteDesktopRealStreamManager::DestroyStream(uint32_t dwIndex)
{
    ZEP_System::CGuard guard(&m_Lock);
    if (dwIndex != 0 || m_dwState.load() != SLOT_USED) {
        KST_FAILED();
        return 1;
    }
    m_dwState.store(SLOT_FREE);
    return 0;
}

uint32_t CRemoteDesktopRealStreamManager::CheckStream(uint32_t dwIndex)
{
    return (dwIndex == 0 && m_dwState.load() == SLOT_USED) ? 0 : 1;
}

// The pointer refers to a member of this manager, so the caller must not delete it or use it after
// the manager is gone.
uint32_t CRemoteDesktopRealStreamManager::Stream(uint32_t dwIndex, IRemoteDesktopRealStream** ppStream)
{
    if (ppStream == nullptr || CheckStream(dwIndex) != 0)
        return 1;
    *ppStream = &m_Stream;
    return 0;
}

} // namespace ZEP_ApplicationLayer
