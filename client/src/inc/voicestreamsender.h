// The talk-back sender: a queue of the host's audio blocks and a thread of its own that
// writes each block, in arrival order, as one media packet with its depict on the
// stream's media connection. The host's Send only copies the block into the ring and its
// depict into the depict queue; it never waits on the network.
//
// The n-th depict of the queue belongs to the n-th part of the ring: both are appended
// together under the sender's lock and removed together by the thread, which sends
// every block queued when it looks (up to a batch) with as few writes as the media
// session can, each block still its own media packet. Nothing but the
// thread removes queued blocks while it runs (a refused block leaves the queue as it
// was; a stop empties it only after the thread has ended), so the block in flight stays
// intact while it is sent without the lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>

#include "annulusbuffer.h"
#include "mediadepictdefine.h"
#include "mediasession.h"
#include "mutex.h"
#include "signal.h"
#include "template/tthread.h"

namespace ZEP_ApplicationLayer {

struct tagVoiceData;

class CVoiceStreamSender {
public:
    enum : uint32_t {
        RING_SIZE = 24576,
        BATCH_SIZE = 64, // the most blocks the thread sends in one go
        STATE_NEVER = 0,
        STATE_STARTED = 4,
        STATE_STOPPED = 5,
    };

    CVoiceStreamSender();
    virtual ~CVoiceStreamSender();
    CVoiceStreamSender(const CVoiceStreamSender&) = delete;
    CVoiceStreamSender& operator=(const CVoiceStreamSender&) = delete;

    // Creates the ring, the wake signal and the thread; 0, or 1 when one of them cannot
    // be created (nothing is left behind) or the sender runs already.
    uint32_t Start(ZEP_NWCommunicationEngine::IMediaSession* pSession);
    // Ends the thread, then frees the ring and drops every queued block; 0, or 1 when
    // stopped already.
    uint32_t Stop();
    // Queues a copy of the depict and of the block's bytes; 0, or 1 when the block is not
    // queued (no block, sender not running, no session, length 0, or more bytes than the
    // ring has free). A refused block changes nothing of what is queued.
    uint32_t Send(const ZEP_NWRealStream::CMediaPacketVoiceStreamDepict* pDepict, const tagVoiceData* pBlock);
    // The thread's body: sends queued blocks until the sender is stopped; 0.
    uint32_t RunTask();
    void Reset();

    uint32_t GetState() const { return m_dwState.load(); }
    // The number of blocks queued and not yet sent.
    uint32_t GetQueued();

private:
    std::atomic<uint8_t> m_bRunning;
    std::atomic<ZEP_NWCommunicationEngine::IMediaSession*> m_pSession;
    ZEP_CommonKit::CAnnulusBuffer m_Ring;
    std::deque<ZEP_NWRealStream::CMediaPacketVoiceStreamDepict> m_Depicts; // under m_Lock
    ZEP_System::TThread<CVoiceStreamSender> m_Thread;
    ZEP_System::CSignal m_Wake;
    // Made with the sender and kept for its life, so that a Send racing a Stop never
    // takes a destroyed lock; the ring and the signal change only under it.
    ZEP_System::CMutex m_Lock;
    uint8_t m_bLockCreated;
    uint8_t m_bWakeCreated; // under m_Lock
    std::atomic<uint32_t> m_dwState;
};

} // namespace ZEP_ApplicationLayer
