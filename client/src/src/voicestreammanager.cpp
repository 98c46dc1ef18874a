/*
 * Holds a fixed array of streams and hands them out by index. A slot is taken by CreateStream,
 * looked up by Stream and given back by DestroyStream. Slot states change under the lock but are
 * atomic, so lookups and Broadcast read them without it. Freeing a slot does not disconnect its
 * stream; callers do that first, and Destroy does it for all used slots.
 */
#include "voicestreammanager.h"

#include "globalobject.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

CVoiceStreamManager::CVoiceStreamManager() : m_bLockCreated(0), m_pReconnect(nullptr)
{
    for (uint32_t i = 0; i < STREAM_COUNT; ++i)
        m_adwState[i].store(SLOT_FREE);
    if (m_Lock.create() == 0)
        m_bLockCreated = 1;
    else
        KST_FAILED();
    Initialize();
}

CVoiceStreamManager::~CVoiceStreamManager()
{
    for (uint32_t i = 0; i < STREAM_COUNT; ++i)
        m_adwState[i].store(SLOT_FREE);
    if (m_bLockCreated != 0)
        m_Lock.destroy();
}

uint32_t CVoiceStreamManager::Initialize()
{
    ZEP_System::CGuard guard(&m_Lock);
    for (uint32_t i = 0; i < STREAM_COUNT; ++i)
        m_adwState[i].store(SLOT_FREE);
    return 0;
}

uint32_t CVoiceStreamManager::Destroy(IStreamClient* pClient)
{
    // The disconnects run outside the lock: a full disconnect waits for a recovery that
    // runs now, and a recovery looks its stream up here.
    {
        // While this is set CreateStream refuses, so no slot the loop has already passed can fill
        // up again.
        ZEP_System::CGuard guard(&m_Lock);
        m_bClosing = true;
    }
    for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
        if (m_adwState[i].load() != SLOT_USED)
            continue;
        if (m_aStream[i].Disconnect(pClient, 1) != 0)
            KST_FAILED();
        ZEP_System::CGuard guard(&m_Lock);
        m_adwState[i].store(SLOT_FREE);
    }
    Initialize();
    ZEP_System::CGuard guard(&m_Lock);
    m_bClosing = false;
    return 0;
}

uint32_t CVoiceStreamManager::CreateStream(uint32_t* pdwIndex)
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
        // A new talk-back in the slot keeps nothing of the one before (its callback
        // above all).
        m_aStream[i].Reset();
        m_aStream[i].SetServices(m_pReconnect != nullptr ? m_pReconnect : &GetGlobalObject().GetReconnect());
        // Marked used last, so a lookup without the lock does not find a stream that is still
        // being reset.
        m_adwState[i].store(SLOT_USED);
        *pdwIndex = i;
        return 0;
    }
    KST_FAILED();
    return 1;
}

uint32_t CVoiceStreamManager::DestroyStream(uint32_t dwIndex)
{
    // The stream object stays in the array as it is; the next CreateStream that takes the slot
    // resets it.
    ZEP_System::CGuard guard(&m_Lock);
    if (dwIndex >= STREAM_COUNT || m_adwState[dwIndex].load() != SLOT_USED) {
        KST_FAILED();
        return 1;
    }
    m_adwState[dwIndex].store(SLOT_FREE);
    return 0;
}

uint32_t CVoiceStreamManager::IsIdle(uint32_t dwIndex)
{
    // Gives 0 for a used slot and 1 for a free one or an index out of range.
    return dwIndex < STREAM_COUNT && m_adwState[dwIndex].load() == SLOT_USED ? 0 : 1;
}

uint32_t CVoiceStreamManager::Stream(uint32_t dwIndex, CVoiceStream** ppStream)
{
    if (ppStream == nullptr || dwIndex >= STREAM_COUNT || m_adwState[dwIndex].load() != SLOT_USED) {
        KST_FAILED();
        return 1;
    }
    *ppStream = &m_aStream[dwIndex];
    return 0;
}

uint32_t CVoiceStreamManager::Broadcast(ZEP_NWRealStream::CMediaPacketVoiceStreamDepict* pDepict,
                                        tagVoiceData* pBlock)
{
    // Each started stream puts its own channel into the shared depict. A failed send does not keep
    // the block from the others and does not change the result.
    for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
        if (m_adwState[i].load() == SLOT_USED && m_aStream[i].CheckStarted() == 0)
            m_aStream[i].Send(pDepict, pBlock);
    }
    return 0;
}

} // namespace ZEP_ApplicationLayer
