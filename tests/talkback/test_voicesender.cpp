// The talk-back sender alone, over a media session that records what it is given: order
// and content of the blocks, the ring's bound, refused blocks that leave the queue as it
// was, a send that fails, and the stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "media/mediapeer.h"
#include "voicestream.h"
#include "voicestreamsender.h"

namespace {

using mediatest::Bytes;
using mediatest::LogCapture;
using ZEP_ApplicationLayer::CVoiceStreamSender;
using ZEP_ApplicationLayer::tagVoiceData;
using ZEP_NWRealStream::CMediaPacketVoiceStreamDepict;

// One block as the session saw it. The channel and frame type stay 0 when the depict is of another
// class, and the data is a copy because the sender gives the room of a sent block back to its
// ring.
struct Sent {
    uint32_t channel = 0;
    uint32_t frameType = 0;
    Bytes data;
};

// A media session whose single send records the depict and the data, can hold the
// sender thread inside the send until opened, and can fail.
class RecordingSession : public ZEP_NWCommunicationEngine::IMediaSession {
public:
    uint32_t ReceiveConnect(ZEP_System::ITransferSession*) override { return 0; }
    uint32_t Receive(ZEP_System::ITransferSession*, uint8_t*, uint32_t) override { return 0; }
    uint32_t ReceiveDisconnect(ZEP_System::ITransferSession*) override { return 0; }
    uint32_t Start(ZEP_System::ITransferSession*) override { return 0; }
    uint32_t Stop() override { return 0; }
    uint32_t SetUserData(uint32_t) override { return 0; }
    uint32_t GetUserData(uint32_t*) override { return 0; }
    uint32_t SetReceiveAction(uint32_t, ZEP_NWCommunicationEngine::IMediaSessionReceiveAction*) override { return 0; }
    // This and the other overloads that record nothing return failure. A sender that used one of
    // them would leave sent_ short, and WaitSent() would time out.
    uint32_t Send() override { return 1; }
    uint32_t Send(ZEP_NWCommunicationEngine::IMediaPacketBase*, ZEP_NWCommunicationEngine::tagMediaData*,
                  uint32_t) override
    {
        return 1;
    }
    uint32_t Send(uint32_t, uint32_t) override { return 1; }
    uint32_t Insert(ZEP_NWCommunicationEngine::IMediaPacketBase*, ZEP_NWCommunicationEngine::tagMediaData*) override
    {
        return 1;
    }
    uint32_t Send(ZEP_NWCommunicationEngine::IMediaPacketBase* pDepict,
                  ZEP_NWCommunicationEngine::tagMediaData* pData) override
    {
        std::unique_lock<std::mutex> guard(lock_);
        // Raised before the wait and announced at once, so that WaitInside() can tell a test that
        // the sender thread is now held with a block in flight.
        inside_ = true;
        changed_.notify_all();
        // Waiting releases lock_, which lets Open(), Inside() and the other accessors run while
        // the sender thread is held. After five seconds the send goes on even if nobody opened the
        // session, so a failing test cannot hang here for good.
        changed_.wait_for(guard, std::chrono::seconds(5), [this] { return open_; });
        Sent sent;
        auto* depict = dynamic_cast<CMediaPacketVoiceStreamDepict*>(pDepict);
        if (depict != nullptr) {
            sent.channel = depict->m_dwChannel;
            sent.frameType = depict->m_dwFrameType;
        }
        if (pData != nullptr && pData->pData != nullptr)
            sent.data.assign(pData->pData, pData->pData + pData->dwLength);
        // The block is recorded before the result is chosen, so a send that reports failure still
        // counts for WaitSent() and appears in All().
        sent_.push_back(sent);
        inside_ = false;
        changed_.notify_all();
        return fail_ ? 1 : 0;
    }

    // The sender hands every block it finds queued to one call; the single sends above
    // see them one by one.
    uint32_t SendEach(ZEP_NWCommunicationEngine::IMediaPacketBase* const* ppDepicts,
                      ZEP_NWCommunicationEngine::tagMediaData* pData, uint32_t dwCount) override
    {
        {
            // The inner scope must end before the base call below. That call comes back into the
            // single Send(), which takes the same lock_, and a std::mutex locked twice by one
            // thread would deadlock.
            std::lock_guard<std::mutex> guard(lock_);
            // The size is noted before the first block of the batch goes out, so Batches() already
            // includes a batch that is still held.
            batches_.push_back(dwCount);
        }
        return IMediaSession::SendEach(ppDepicts, pData, dwCount);
    }
    std::vector<uint32_t> Batches()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return batches_;
    }

    void Hold()
    {
        // Takes effect at the next wait inside Send(). Call it before queueing the block that is
        // to be caught, or the block may be through already.
        std::lock_guard<std::mutex> guard(lock_);
        open_ = false;
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void Fail(bool fail)
    {
        std::lock_guard<std::mutex> guard(lock_);
        fail_ = fail;
    }
    bool WaitInside()
    {
        // Reliable only after Hold(). Without it inside_ can rise and fall again before this
        // thread wakes, and the wait would miss it.
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(5), [this] { return inside_; });
    }
    bool WaitSent(size_t count)
    {
        std::unique_lock<std::mutex> guard(lock_);
        // The count runs over the whole life of the session, not from the previous call. The test
        // for inside_ keeps the wait from ending while another send is under way.
        return changed_.wait_for(guard, std::chrono::seconds(5), [&] { return sent_.size() >= count && !inside_; });
    }
    std::vector<Sent> All()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return sent_;
    }
    bool Inside()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return inside_;
    }

private:
    // Guards all the members below, which the sender thread writes and the test thread reads.
    // Every change that a wait depends on, apart from closing the session, is followed by a notify
    // on changed_.
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = true;
    bool inside_ = false;
    bool fail_ = false;
    std::vector<Sent> sent_;
    std::vector<uint32_t> batches_;
};

class VoiceSender : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Opening comes first because Stop() waits for the block in flight. A test that failed
        // while holding the session would otherwise stall here until the five seconds in Send()
        // run out.
        session.Open();
        // Only a running sender is stopped, since a second Stop() returns 1 and logs a line.
        if (sender.GetState() == CVoiceStreamSender::STATE_STARTED)
            sender.Stop();
    }
    uint32_t Queue(Bytes& bytes, uint32_t channel = 0)
    {
        // The depict and the block descriptor live only for this call, while the sending happens
        // later on another thread. The channel the session records must therefore come from what
        // the sender kept for itself.
        CMediaPacketVoiceStreamDepict depict;
        depict.m_dwChannel = channel;
        tagVoiceData block{bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size())};
        return sender.Send(&depict, &block);
    }
    // The session records a block before the sender thread takes it off the ring, so
    // the room of a sent block comes back a moment after the session has seen it.
    bool WaitQueued(uint32_t count)
    {
        // The ring offers nothing to wait on here, so the count is polled every millisecond for at
        // most five seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (sender.GetQueued() != count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Members are destroyed in reverse order, so the sender goes before the session it sends to.
    // Keep the session declared first.
    LogCapture log;
    RecordingSession session;
    CVoiceStreamSender sender;
};

TEST_F(VoiceSender, BlocksGoOutInOrderEachWithItsOwnDepict)
{
    ASSERT_EQ(sender.Start(&session), 0u);
    EXPECT_EQ(sender.GetState(), CVoiceStreamSender::STATE_STARTED);
    std::vector<Bytes> blocks;
    for (uint32_t i = 0; i < 10; ++i)
        blocks.push_back(mediatest::Pattern(1000, i));
    // Each block has its own channel (100 to 109) and its own pattern, so a depict paired with the
    // wrong block fails even when the order of the data is right.
    for (uint32_t i = 0; i < 10; ++i)
        ASSERT_EQ(Queue(blocks[i], 100 + i), 0u) << i;
    ASSERT_TRUE(session.WaitSent(10));
    ASSERT_TRUE(WaitQueued(0));
    const std::vector<Sent> sent = session.All();
    ASSERT_EQ(sent.size(), 10u);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(sent[i].channel, 100 + i) << i;
        EXPECT_EQ(sent[i].data, blocks[i]) << i;
    }
}

TEST_F(VoiceSender, BlocksQueuedDuringASendGoOutTogetherInOrder)
{
    ASSERT_EQ(sender.Start(&session), 0u);
    // The session is held before anything is queued. The first block is then caught alone in a
    // call of one, and the other four pile up behind it.
    session.Hold();
    std::vector<Bytes> blocks;
    for (uint32_t i = 0; i < 5; ++i)
        blocks.push_back(mediatest::Pattern(300 + i, i));
    ASSERT_EQ(Queue(blocks[0], 10), 0u);
    ASSERT_TRUE(session.WaitInside());
    for (uint32_t i = 1; i < 5; ++i)
        ASSERT_EQ(Queue(blocks[i], 10 + i), 0u) << i;
    EXPECT_EQ(sender.GetQueued(), 5u) << "the block in flight stays queued";
    session.Open();
    ASSERT_TRUE(session.WaitSent(5));
    ASSERT_TRUE(WaitQueued(0));
    // The first call took only block 0, as nothing else was queued then. The next call found the
    // remaining four and took them together.
    EXPECT_EQ(session.Batches(), (std::vector<uint32_t>{1, 4}));
    const std::vector<Sent> sent = session.All();
    ASSERT_EQ(sent.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sent[i].channel, 10 + i) << i;
        EXPECT_EQ(sent[i].data, blocks[i]) << i;
    }

    // More blocks than one batch: each goes out once, in order.
    session.Hold();
    // Queued alone and caught in flight, this block forms the third batch of size 1. It keeps the
    // thread busy while all the small blocks are queued, which makes the sizes of the batches
    // after it predictable.
    Bytes first = mediatest::Pattern(10, 99);
    ASSERT_EQ(Queue(first, 1), 0u);
    ASSERT_TRUE(session.WaitInside());
    // Six more than one batch can hold, so the queue must be split into one full batch and a rest
    // of 6.
    const uint32_t many = CVoiceStreamSender::BATCH_SIZE + 6;
    std::vector<Bytes> small;
    for (uint32_t i = 0; i < many; ++i)
        small.push_back(mediatest::Pattern(20, i));
    for (uint32_t i = 0; i < many; ++i)
        ASSERT_EQ(Queue(small[i], 1000 + i), 0u) << i;
    session.Open();
    // The session's total is 6 before the small blocks: five from the first half and the single
    // one queued above. The small blocks thus start at index 6 in All().
    ASSERT_TRUE(session.WaitSent(6 + many));
    ASSERT_TRUE(WaitQueued(0));
    const std::vector<uint32_t> batches = session.Batches();
    // Two batches come from the first half and three from this one: the single block, the full
    // batch and the rest.
    ASSERT_EQ(batches.size(), 5u);
    EXPECT_EQ(batches[2], 1u);
    EXPECT_EQ(batches[3], static_cast<uint32_t>(CVoiceStreamSender::BATCH_SIZE));
    EXPECT_EQ(batches[4], 6u);
    const std::vector<Sent> all = session.All();
    ASSERT_EQ(all.size(), 6u + many);
    for (uint32_t i = 0; i < many; ++i) {
        EXPECT_EQ(all[6 + i].channel, 1000 + i) << i;
        EXPECT_EQ(all[6 + i].data, small[i]) << i;
    }
}

TEST_F(VoiceSender, TheRingBoundsABlockAndARefusalKeepsTheQueue)
{
    ASSERT_EQ(sender.Start(&session), 0u);
    // The largest block fits an empty ring.
    session.Hold();
    // Exactly the ring's size, the upper limit of what is accepted. It leaves no free byte, so the
    // single byte queued next must be refused until this block has been sent.
    Bytes largest = mediatest::Pattern(CVoiceStreamSender::RING_SIZE, 1);
    ASSERT_EQ(Queue(largest, 1), 0u);
    ASSERT_TRUE(session.WaitInside()) << "the thread sends the block";
    Bytes one = mediatest::Pattern(1, 2);
    EXPECT_EQ(Queue(one), 1u) << "the block in flight still fills the ring";
    session.Open();
    ASSERT_TRUE(session.WaitSent(1));
    // WaitSent() alone is not enough before the next Queue(), because the session sees the block
    // before the ring has its room back.
    ASSERT_TRUE(WaitQueued(0)) << "the sent block gives its room back";
    EXPECT_EQ(session.All()[0].data, largest);

    // With one block in flight and one queued, refused blocks change nothing.
    session.Hold();
    Bytes a = mediatest::Pattern(1000, 3);
    Bytes b = mediatest::Pattern(1000, 4);
    ASSERT_EQ(Queue(a, 3), 0u);
    ASSERT_TRUE(session.WaitInside());
    ASSERT_EQ(Queue(b, 4), 0u);
    // Starts the log afresh, so that the count of five below covers just the refusals that follow.
    LogCapture::Clear();
    // One byte over the ring's size can never fit, whatever is queued.
    Bytes tooLarge = mediatest::Pattern(CVoiceStreamSender::RING_SIZE + 1, 5);
    EXPECT_EQ(Queue(tooLarge), 1u);
    Bytes empty;
    EXPECT_EQ(Queue(empty), 1u);
    CMediaPacketVoiceStreamDepict depict;
    uint8_t byte = 7;
    // A valid pointer with length 0, unlike the empty vector above, which gives a null pointer
    // too. Both forms have to be refused.
    tagVoiceData zeroLength{&byte, 0};
    EXPECT_EQ(sender.Send(&depict, &zeroLength), 1u);
    EXPECT_EQ(sender.Send(nullptr, &zeroLength), 1u);
    EXPECT_EQ(sender.Send(&depict, nullptr), 1u);
    // One line for each refusal: too large, empty, zero length, no depict and no block.
    EXPECT_EQ(LogCapture::Count({"voicestreamsender", "CVoiceStreamSender::Send", "Failed"}), 5u);
    EXPECT_EQ(sender.GetQueued(), 2u) << "the queued blocks stay";
    session.Open();
    // The total of three is the largest block from the first part, then a and b. Had a refused
    // block got into the queue, it would appear here or disturb the contents.
    ASSERT_TRUE(session.WaitSent(3));
    const std::vector<Sent> sent = session.All();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].data, a);
    EXPECT_EQ(sent[1].channel, 3u);
    EXPECT_EQ(sent[2].data, b);
    EXPECT_EQ(sent[2].channel, 4u);
}

TEST_F(VoiceSender, AFailedSendStillRemovesTheBlock)
{
    ASSERT_EQ(sender.Start(&session), 0u);
    // Set before anything is queued, so both sends report failure. The second one shows that the
    // thread goes on after the first failure.
    session.Fail(true);
    Bytes a = mediatest::Pattern(500, 1);
    Bytes b = mediatest::Pattern(700, 2);
    ASSERT_EQ(Queue(a), 0u);
    ASSERT_EQ(Queue(b), 0u);
    ASSERT_TRUE(session.WaitSent(2));
    ASSERT_TRUE(WaitQueued(0));
    // The ring has all its room again.
    Bytes largest = mediatest::Pattern(CVoiceStreamSender::RING_SIZE, 3);
    session.Fail(false);
    EXPECT_EQ(Queue(largest), 0u);
    ASSERT_TRUE(session.WaitSent(3));
    EXPECT_EQ(session.All()[2].data, largest);
}

TEST_F(VoiceSender, SendOutsideStartAndStopTwice)
{
    Bytes a = mediatest::Pattern(10, 1);
    EXPECT_EQ(Queue(a), 1u) << "before the start";
    // A sender that is not running refuses quietly, whereas a running one logs each bad block.
    // Audio arriving around a start or stop thus does not fill the log.
    EXPECT_EQ(LogCapture::Count({"Failed"}), 0u) << "refused without a log line";

    ASSERT_EQ(sender.Start(&session), 0u);
    EXPECT_EQ(sender.Start(&session), 1u) << "started already";
    EXPECT_EQ(sender.Stop(), 0u);
    EXPECT_EQ(sender.GetState(), CVoiceStreamSender::STATE_STOPPED);
    LogCapture::Clear();
    EXPECT_EQ(Queue(a), 1u) << "after the stop";
    EXPECT_EQ(LogCapture::Count({"Failed"}), 0u);
    // A repeated stop does no harm but is reported, both by the result 1 and by its own log line.
    EXPECT_EQ(sender.Stop(), 1u);
    EXPECT_EQ(LogCapture::Count({"CVoiceStreamSender Stop Already"}), 1u);

    // A stopped sender starts again.
    ASSERT_EQ(sender.Start(&session), 0u);
    ASSERT_EQ(Queue(a), 0u);
    // One is the session's whole total: the blocks refused before the start and after the stop
    // never reached it.
    ASSERT_TRUE(session.WaitSent(1));
    EXPECT_EQ(sender.Stop(), 0u);
}

TEST_F(VoiceSender, StopWithQueuedBlocksEndsTheThreadAndDropsThem)
{
    // Counted before Start(), so the baseline does not include the sender thread and the count
    // must come back to it after the stop.
    const int threadsBefore = mediatest::ThreadCount();
    ASSERT_EQ(sender.Start(&session), 0u);
    session.Hold();
    Bytes a = mediatest::Pattern(100, 1);
    Bytes b = mediatest::Pattern(100, 2);
    Bytes c = mediatest::Pattern(100, 3);
    ASSERT_EQ(Queue(a), 0u);
    ASSERT_TRUE(session.WaitInside());
    ASSERT_EQ(Queue(b), 0u);
    ASSERT_EQ(Queue(c), 0u);
    std::atomic<bool> stopped{false};
    // Starts at a value other than the expected 0, so the check below passes only if the result of
    // Stop() was really stored.
    std::atomic<uint32_t> result{99};
    // Stop() blocks while the session holds the send, and only this test opens the session. Called
    // on the test's own thread, it would wait until the send timed out.
    std::thread stopper([&] {
        result.store(sender.Stop());
        stopped.store(true);
    });
    // Gives a stop that does not wait the time to return and be noticed. The pause must stay well
    // below the five seconds after which the held send goes on by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped.load()) << "the stop waits for the block in flight";
    // Opening the session lets block a finish. The thread must then see the stop before it takes b
    // and c, which is why only one block is recorded.
    session.Open();
    stopper.join();
    EXPECT_EQ(result.load(), 0u);
    EXPECT_FALSE(session.Inside());
    EXPECT_TRUE(mediatest::WaitThreadCount(threadsBefore, 2000)) << "the sender thread has ended";
    const std::vector<Sent> sent = session.All();
    ASSERT_EQ(sent.size(), 1u) << "the queued blocks are not sent";
    EXPECT_EQ(sent[0].data, a);
    EXPECT_EQ(sender.GetQueued(), 0u);
}

} // namespace
