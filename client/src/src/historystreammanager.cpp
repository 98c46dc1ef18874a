#include "historystreammanager.h"

#include <chrono>
#include <thread>

#include "trace.h"

namespace ZEP_StreamPacket {

CHistoryStreamManager::CHistoryStreamManager() : m_bLockCreated(false)
{
    for (uint32_t& state : m_adwState)
        state = SLOT_FREE;
    for (bool& starting : m_abStarting)
        starting = false;
    m_bLockCreated = m_Lock.create() == 0;
}

CHistoryStreamManager::~CHistoryStreamManager()
{
    m_Lock.destroy();
}

uint32_t CHistoryStreamManager::Initialize()
{
    if (m_bLockCreated)
        return 0;
    if (m_Lock.create() != 0)
        return 1;
    m_bLockCreated = true;
    return 0;
}

uint32_t CHistoryStreamManager::UnInitialize()
{
    return 0;
}

void CHistoryStreamManager::SetServices(IHistoryClientLookup* pLookup, ZEP_ApplicationLayer::IDestroyer* pDestroyer)
{
    m_aStream.ChangeSetUp([pLookup, pDestroyer](CHistoryStream& stream, uint32_t) {
        stream.SetServices(pLookup, pDestroyer);
    });
}

uint32_t CHistoryStreamManager::Create(uint32_t* pdwIndex)
{
    if (pdwIndex == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    if (m_bClosing)
        return 1;
    for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
        // A stream whose destroy failed still runs: its slot is not handed out again.
        if (m_adwState[i] != SLOT_FREE)
            continue;
        const CHistoryStream* made = m_aStream.Peek(i);
        if (made == nullptr || made->GetLifeState() != CHistoryStream::LIFE_CREATED) {
            (void)m_aStream[i]; // the slot's stream is there before the slot is handed out
            m_adwState[i] = SLOT_USED;
            *pdwIndex = i;
            return 0;
        }
    }
    return 1;
}

uint32_t CHistoryStreamManager::CreateStarting(uint32_t* pdwIndex)
{
    ZEP_System::CGuard guard(&m_Lock);
    if (Create(pdwIndex) != 0)
        return 1;
    m_abStarting[*pdwIndex] = true;
    return 0;
}

void CHistoryStreamManager::Started(uint32_t dwIndex, uint8_t bKeep)
{
    if (dwIndex >= STREAM_COUNT)
        return;
    ZEP_System::CGuard guard(&m_Lock);
    m_abStarting[dwIndex] = false;
    if (bKeep == 0)
        m_adwState[dwIndex] = SLOT_FREE;
}

uint32_t CHistoryStreamManager::DestroyAll(uint8_t bKeepStreams)
{
    {
        ZEP_System::CGuard guard(&m_Lock);
        m_bClosing = true;
    }
    for (uint32_t i = 0; i < STREAM_COUNT; ++i) {
        // A slot never used has no stream (Create makes it before it hands the slot out).
        CHistoryStream* made = m_aStream.Peek(i);
        if (made == nullptr) {
            Destroy(i);
            continue;
        }
        CHistoryStream& stream = *made;
        // A create that runs now finishes first: otherwise its slot and media connection
        // would be freed under it and handed to the next create while it still starts.
        // A start marked from the moment it took its slot is waited for whole; the
        // operation lock covers a create made through Create alone.
        bool bUsed = false;
        for (;;) {
            bool bStarting = false;
            {
                ZEP_System::CGuard guard(&m_Lock);
                bUsed = m_adwState[i] == SLOT_USED;
                bStarting = m_abStarting[i];
            }
            if (!bStarting)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (bUsed && stream.GetLifeState() != CHistoryStream::LIFE_CREATED)
            stream.AwaitOperation();
        if (stream.GetLifeState() == CHistoryStream::LIFE_CREATED) {
            if (bKeepStreams != 0)
                continue;
            // When the client can no longer be looked up (the library stops it), the
            // stream is destroyed through the client it was created with.
            if (stream.HistoryStreamDestroy() != 0 && stream.GetLifeState() == CHistoryStream::LIFE_CREATED &&
                stream.DestroyWithOwnClient() != 0)
                KST_FAILED();
        }
        Destroy(i);
    }
    ZEP_System::CGuard guard(&m_Lock);
    m_bClosing = false;
    return 0;
}

uint32_t CHistoryStreamManager::Destroy(uint32_t dwIndex)
{
    if (dwIndex >= STREAM_COUNT)
        return 1;
    ZEP_System::CGuard guard(&m_Lock);
    if (m_adwState[dwIndex] == SLOT_FREE)
        return 1;
    m_adwState[dwIndex] = SLOT_FREE;
    return 0;
}

uint32_t CHistoryStreamManager::HistoryStream(uint32_t dwIndex, CHistoryStream** ppStream)
{
    if (dwIndex >= STREAM_COUNT) {
        ZEP_System::Trace("CHistoryStreamManager::HistoryStream nResource error : %d\n", static_cast<int32_t>(dwIndex));
        return 1;
    }
    if (ppStream == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    *ppStream = &m_aStream[dwIndex];
    return 0;
}

} // namespace ZEP_StreamPacket
