#include "voicestreamsender.h"

#include "trace.h"
#include "voicestream.h"

using ZEP_NWCommunicationEngine::IMediaPacketBase;
using ZEP_NWCommunicationEngine::IMediaSession;
using ZEP_NWCommunicationEngine::tagMediaData;
using ZEP_NWRealStream::CMediaPacketVoiceStreamDepict;

namespace ZEP_ApplicationLayer {

namespace {

constexpr uint32_t kForever = 0xFFFFFFFFu;

} // namespace

CVoiceStreamSender::CVoiceStreamSender() : m_bRunning(0), m_pSession(nullptr), m_bLockCreated(0), m_bWakeCreated(0),
                                           m_dwState(STATE_NEVER)
{
    if (m_Lock.create() == 0)
        m_bLockCreated = 1;
    Reset();
}

CVoiceStreamSender::~CVoiceStreamSender()
{
    if (m_dwState.load() == STATE_STARTED)
        Stop();
    Reset();
    if (m_bLockCreated != 0)
        m_Lock.destroy();
}

void CVoiceStreamSender::Reset()
{
    m_bRunning.store(0);
    m_pSession.store(nullptr);
    m_dwState.store(STATE_NEVER);
}

uint32_t CVoiceStreamSender::GetQueued()
{
    if (m_bLockCreated == 0)
        return 0;
    ZEP_System::CGuard guard(&m_Lock);
    return static_cast<uint32_t>(m_Depicts.size());
}

uint32_t CVoiceStreamSender::Start(IMediaSession* pSession)
{
    if (m_dwState.load() == STATE_STARTED) {
        KST_FAILED();
        return 1;
    }
    m_pSession.store(pSession);
    if (m_Ring.Initialize(RING_SIZE) != 0) {
        KST_FAILED();
        return 1;
    }
    if (m_bLockCreated == 0) {
        if (m_Lock.create() != 0) {
            KST_FAILED();
            m_Ring.Destroy();
            return 1;
        }
        m_bLockCreated = 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    m_Depicts.clear();
    if (m_Wake.create() != 0) {
        KST_FAILED();
        m_Ring.Destroy();
        return 1;
    }
    m_bWakeCreated = 1;
    m_bRunning.store(1);
    if (m_Thread.Start(this) != 0) {
        KST_FAILED();
        m_bRunning.store(0);
        m_Ring.Destroy();
        m_Wake.destroy();
        m_bWakeCreated = 0;
        return 1;
    }
    m_dwState.store(STATE_STARTED);
    return 0;
}

uint32_t CVoiceStreamSender::Stop()
{
    const uint32_t dwState = m_dwState.exchange(STATE_STOPPED);
    if (dwState == STATE_STOPPED) {
        ZEP_System::Trace("CVoiceStreamSender Stop Already\n");
        return 1;
    }
    m_bRunning.store(0);
    if (dwState == STATE_NEVER)
        return 0; // nothing was made
    {
        ZEP_System::CGuard guard(&m_Lock);
        if (m_bWakeCreated != 0)
            m_Wake.signal();
    }
    // Returns when the thread has left RunTask and ended.
    m_Thread.Stop();

    ZEP_System::CGuard guard(&m_Lock);
    m_Ring.Destroy();
    if (m_bWakeCreated != 0) {
        m_Wake.destroy();
        m_bWakeCreated = 0;
    }
    m_Depicts.clear();
    m_pSession.store(nullptr);
    return 0;
}

uint32_t CVoiceStreamSender::Send(const CMediaPacketVoiceStreamDepict* pDepict, const tagVoiceData* pBlock)
{
    if (pDepict == nullptr || pBlock == nullptr) {
        KST_FAILED();
        return 1;
    }
    if (m_bRunning.load() == 0 || m_dwState.load() == STATE_STOPPED)
        return 1;
    if (m_pSession.load() == nullptr) {
        KST_FAILED();
        return 1;
    }
    // A block larger than the free bytes cannot fit: refused without the lock, which a
    // host retrying at once would otherwise keep from the sender thread. The free count
    // only grows meanwhile, as the thread sends; the push below decides all the rest.
    uint32_t dwFree = 0;
    m_Ring.GetFreeSize(&dwFree);
    if (pBlock->pData != nullptr && pBlock->dwLength > dwFree) {
        KST_FAILED();
        return 1;
    }
    uint32_t dwPushed = 1;
    {
        ZEP_System::CGuard guard(&m_Lock);
        // Asked again under the lock: a stop may have freed the ring meanwhile.
        if (m_bRunning.load() == 0 || m_dwState.load() != STATE_STARTED)
            return 1;
        // A null pointer, an empty block or one larger than the free room is refused;
        // the blocks queued before it stay queued.
        dwPushed = m_Ring.Push(pBlock->pData, pBlock->dwLength, 0);
        if (dwPushed == 0) {
            m_Depicts.push_back(*pDepict);
            // The thread goes back to its wait only once it has found the queue empty,
            // so only the first block of an empty queue needs to wake it.
            if (m_Depicts.size() == 1 && m_bWakeCreated != 0)
                m_Wake.signal();
        }
    }
    if (dwPushed != 0) {
        KST_FAILED(); // logged outside the lock, which the sender thread waits for
        return 1;
    }
    return 0;
}

uint32_t CVoiceStreamSender::RunTask()
{
    IMediaPacketBase* apDepicts[BATCH_SIZE];
    tagMediaData astData[BATCH_SIZE];
    while (m_bRunning.load() != 0) {
        m_Wake.wait(kForever);
        while (m_bRunning.load() != 0 && m_pSession.load() != nullptr) {
            // Every block queued now, up to a batch, goes out in one go. The blocks and
            // their depicts stay in the ring and the queue while they are sent: only this
            // thread removes them, and the host's pushes move neither the ring's parts
            // nor the queue's elements.
            uint32_t dwCount = 0;
            {
                ZEP_System::CGuard guard(&m_Lock);
                const size_t queued = m_Depicts.size();
                while (dwCount < BATCH_SIZE && dwCount < queued) {
                    uint8_t* pAddress = nullptr;
                    uint32_t dwLength = 0;
                    uint32_t dwExtra = 0;
                    if (m_Ring.Part(dwCount, &pAddress, &dwLength, &dwExtra) != 0 || pAddress == nullptr) {
                        KST_FAILED(); // the queue and the ring disagree
                        break;
                    }
                    apDepicts[dwCount] = &m_Depicts[dwCount];
                    astData[dwCount] = tagMediaData{pAddress + dwExtra, dwLength};
                    ++dwCount;
                }
            }
            if (dwCount == 0)
                break; // empty, or at odds: wait for the next block or the stop
            IMediaSession* pSession = m_pSession.load();
            if (pSession != nullptr)
                pSession->SendEach(apDepicts, astData, dwCount); // a failed send drops its blocks all the same

            ZEP_System::CGuard guard(&m_Lock);
            for (uint32_t i = 0; i < dwCount; ++i) {
                if (m_Depicts.empty())
                    KST_FAILED();
                else
                    m_Depicts.pop_front();
                m_Ring.Pop();
            }
        }
    }
    return 0;
}

} // namespace ZEP_ApplicationLayer
