/*
 * Gives streams a narrow view of their client and hands out stream objects from a fixed array of
 * slots. Each slot is free or used; CreateStream claims one, Stream turns its index into a
 * pointer, and DestroyStream gives it back. Slot changes after construction are made under m_Lock,
 * while lookups only read the atomic state. Destroy disconnects all used slots, with m_bClosing
 * keeping new ones out meanwhile.
 */
#include "realstreammanager.h"

#include <cstring>

#include "client.h"
#include "globalobject.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

// ---- the client seen by its streams ---------------------------------------------------------

uint32_t CClientStreamLink::GetCommandSession(ZEP_NWCommunicationEngine::ICommandSession** ppSession)
{
    // The command client is checked as well as the client itself, since the session is fetched
    // through it.
    if (ppSession == nullptr || m_pClient == nullptr || m_pClient->GetCommandClient() == nullptr)
        return 1;
    return m_pClient->GetCommandClient()->GetSession(ppSession);
}

uint32_t CClientStreamLink::GetMediaAddress(tagStreamMediaAddress* pAddress)
{
    if (pAddress == nullptr || m_pClient == nullptr)
        return 1;
    tagClientAddress address;
    if (m_pClient->GetAddress(&address) != 0)
        return 1;
    // The copy fills the whole destination field and its last byte is then forced to zero, so an
    // address that takes up the full field loses its final character but still ends properly.
    std::memcpy(pAddress->szAddress, address.szAddress, sizeof(pAddress->szAddress));
    pAddress->szAddress[sizeof(pAddress->szAddress) - 1] = '\0';
    pAddress->dwTCPPort = address.dwTCPPort;
    pAddress->dwRTPPort = address.dwRTPPort;
    return 0;
}

uint32_t CClientStreamLink::CreateMediaClient(uint32_t* pdwIndex)
{
    return m_pClient == nullptr ? 1 : m_pClient->CreateMediaClient(pdwIndex);
}

uint32_t CClientStreamLink::DestroyMediaClient(uint32_t dwIndex)
{
    return m_pClient == nullptr ? 1 : m_pClient->DestroyMediaClient(dwIndex);
}

ZEP_NWCommunicationEngine::IMediaClient* CClientStreamLink::MediaClient(uint32_t dwIndex)
{
    return m_pClient == nullptr ? nullptr : m_pClient->MediaClient(dwIndex);
}

uint32_t CClientStreamLink::AddDataFlow(uint32_t dwUnused1, uint32_t dwUnused2, uint32_t dwBytes)
{
    return m_pClient == nullptr ? 1 : m_pClient->AddDataFlow(dwUnused1, dwUnused2, dwBytes);
}

uint32_t CClientStreamLink::AddHistoryDataFlow(uint32_t dwUnused1, uint32_t dwUnused2, uint32_t dwBytes)
{
    return m_pClient == nullptr ? 1 : m_pClient->AddHistoryDataFlow(dwUnused1, dwUnused2, dwBytes);
}

// ---- the pool --------------------------------------------------------------------------------

CRealStreamManager::CRealStreamManager() : m_bLockCreated(0), m_pKeepAlive(nullptr), m_pReconnect(nullptr)
{
    // Done before Initialize because that returns early when the lock can't be created, which
    // would leave the states unset.
    for (uint32_t i = 0; i < STREAM_COUNT; ++i)
        m_adwState[i].store(SLOT_FREE);
    Initialize();
}

CRealStreamManager::~CRealStreamManager()
{
    if (m_bLockCreated != 0) {
        {
            // The inner block makes the guard let go of the lock before the lock itself is
            // destroyed.
            ZEP_System::CGuard guard(&m_Lock);
            for (uint32_t i = 0; i < STREAM_COUNT; ++i)
                m_adwState[i].store(SLOT_FREE);
        }
        m_Lock.destroy();
    }
}

// A repeated call keeps the existing lock but marks every slot free again, without disconnecting
// any stream.
uint32_t CRealStreamManager::Initialize()
{
    if (m_bLockCreated == 0) {
        if (m_Lock.create() != 0) {
            KST_FAILED();
            return 1;
        }
        m_bLockCreated = 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    for (uint32_t i = 0; i < STREAM_COUNT; ++i)
        m_adwState[i].store(SLOT_FREE);
    return 0;
}

// Empties the pool and leaves it usable: m_bClosing is cleared at the end, so CreateStream works
// again afterwards.
uint32_t CRealStreamManager::Destroy(IStreamClient* pClient)
{
    // The disconnects run outside the pool lock: each waits for its stream's receive
    // thread, whose frame callback may be inside an export that takes this lock.
    {
        ZEP_System::CGuard guard(&m_Lock);
        m_bClosing = true;
    }
    for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
        if (m_adwState[i].load() != SLOT_USED)
            continue;
        if (m_aStream[i].Disconnect(pClient, 1) != 0)
            KST_FAILED();
        // The slot is freed even when its disconnect failed; that failure is only logged.
        ZEP_System::CGuard guard(&m_Lock);
        m_adwState[i].store(SLOT_FREE);
    }
    ZEP_System::CGuard guard(&m_Lock);
    for (uint32_t i = 0; i < STREAM_COUNT; ++i)
        m_adwState[i].store(SLOT_FREE);
    m_bClosing = false;
    return 0;
}

// The services reach a stream when CreateStream claims its slot, so a change here does not affect
// streams already in use.
void CRealStreamManager::SetServices(CRealStreamKeepAlive* pKeepAlive, IReconnect* pReconnect)
{
    m_pKeepAlive = pKeepAlive;
    m_pReconnect = pReconnect;
}

// Claims the lowest free slot. Fails with 1 while the pool is closing or when every slot is used.
uint32_t CRealStreamManager::CreateStream(uint32_t* pdwIndex)
{
    if (pdwIndex == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    if (m_bClosing) {
        KST_FAILED();
        return 1;
    }
    for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
        if (m_adwState[i].load() != SLOT_FREE)
            continue;
        // The stream is reset and given its services before the slot becomes SLOT_USED, because
        // CheckStream and Stream look at that state without the lock.
        m_aStream[i].Reset();
        // Both services are needed: if either is missing, both are taken from the global object.
        if (m_pKeepAlive == nullptr || m_pReconnect == nullptr) {
            CZEP_GlobalObject& global = GetGlobalObject();
            m_aStream[i].SetServices(&global.GetRealStreamKeepAlive(), &global.GetReconnect());
        } else {
            m_aStream[i].SetServices(m_pKeepAlive, m_pReconnect);
        }
        m_adwState[i].store(SLOT_USED);
        *pdwIndex = i;
        return 0;
    }
    KST_FAILED();
    return 1;
}

// Only frees the slot; it does not disconnect the stream. The object stays in the array and is
// reset when the slot is next claimed.
uint32_t CRealStreamManager::DestroyStream(uint32_t dwIndex)
{
    ZEP_System::CGuard guard(&m_Lock);
    if (dwIndex >= STREAM_COUNT || m_adwState[dwIndex].load() != SLOT_USED) {
        KST_FAILED();
        return 1;
    }
    m_adwState[dwIndex].store(SLOT_FREE);
    return 0;
}

uint32_t CRealStreamManager::CheckStream(uint32_t dwIndex)
{
    if (dwIndex >= STREAM_COUNT || m_adwState[dwIndex].load() != SLOT_USED)
        return 1;
    return 0;
}

// The pointer leads into the pool's own array, so the caller must not delete it.
uint32_t CRealStreamManager::Stream(uint32_t dwIndex, IRealStream** ppStream)
{
    if (ppStream == nullptr || CheckStream(dwIndex) != 0)
        return 1;
    *ppStream = &m_aStream[dwIndex];
    return 0;
}

} // namespace ZEP_ApplicationLayer
