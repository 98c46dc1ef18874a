// The pool of 64 playback streams: slots handed out and given back, the stop of every
// playback of a client (with and without keeping the created ones), and the loss
// notice job of the destroyer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "destroyer.h"
#include "historystreamdestroy.h"
#include "historystreammanager.h"
#include "playback/playbackfixture.h"

namespace {

using namespace playbacktest;
using mediatest::Bytes;
using mediatest::LogCapture;
using ZEP_StreamPacket::CHistoryStream;
using ZEP_StreamPacket::CHistoryStreamManager;

TEST(HistoryStreamManager, Slots)
{
    // This test has no fixture, so it holds the log capture itself for the counts below.
    LogCapture log;
    CHistoryStreamManager manager;
    EXPECT_EQ(manager.Initialize(), 0u);
    uint32_t index = 99;
    // Slots are handed out from the lowest number up, so an empty pool gives 0 to 63 in order.
    for (uint32_t i = 0; i < 64; ++i) {
        ASSERT_EQ(manager.Create(&index), 0u);
        EXPECT_EQ(index, i);
    }
    EXPECT_EQ(manager.Create(&index), 1u) << "the 65th";
    // Two slots are freed to show which one is chosen: 5, the lowest, and not 9, which was freed
    // last.
    ASSERT_EQ(manager.Destroy(5), 0u);
    ASSERT_EQ(manager.Destroy(9), 0u);
    ASSERT_EQ(manager.Create(&index), 0u);
    EXPECT_EQ(index, 5u) << "the first free slot";
    // Slot 9 is still free at this point, so giving it back a second time is an error.
    EXPECT_EQ(manager.Destroy(9), 1u) << "a free slot";
    // 64 is the first index outside the pool, and 0xFFFFFFFF is the value of an unset index.
    EXPECT_EQ(manager.Destroy(64), 1u);
    EXPECT_EQ(manager.Destroy(0xFFFFFFFFu), 1u);
    EXPECT_EQ(manager.Create(nullptr), 1u);

    CHistoryStream* stream = nullptr;
    ASSERT_EQ(manager.HistoryStream(9, &stream), 0u) << "a free slot's stream is reachable too";
    // Two lookups of one slot give the same object, so the streams stay in place for as long as
    // the pool exists.
    CHistoryStream* again = nullptr;
    manager.HistoryStream(9, &again);
    EXPECT_EQ(stream, again);
    LogCapture::Clear();
    EXPECT_EQ(manager.HistoryStream(64, &stream), 1u);
    EXPECT_EQ(LogCapture::Count({"CHistoryStreamManager::HistoryStream nResource error : 64\n"}), 1u);
    EXPECT_EQ(manager.DestroyAll(0), 0u);
    ASSERT_EQ(manager.Create(&index), 0u);
    EXPECT_EQ(index, 0u) << "every slot is free after DestroyAll";
    EXPECT_EQ(manager.UnInitialize(), 0u);
}

// A start that took its slot runs on outside the pool's lock (requests to the device, the
// handle): DestroyAll waits for it, hands out no slot meanwhile, and then finds the slot
// kept (a start that succeeded) or already freed (one that failed).
TEST(HistoryStreamManager, DestroyAllWaitsForAStartUnderWay)
{
    // The value goes to Started as its second argument: 1 reports a start that succeeded, 0 one
    // that failed.
    for (const uint8_t keep : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE(keep != 0 ? "the start succeeds" : "the start fails");
        CHistoryStreamManager manager;
        ASSERT_EQ(manager.Initialize(), 0u);
        uint32_t index = 99;
        // Unlike Create, this marks the slot as having a start under way, and the mark lasts until
        // Started is called for it.
        ASSERT_EQ(manager.CreateStarting(&index), 0u);
        EXPECT_EQ(index, 0u);
        std::atomic<bool> done{false};
        // DestroyAll blocks until the start has ended, so it needs a thread of its own while this
        // one ends the start.
        std::thread stopper([&] {
            manager.DestroyAll(0);
            done = true;
        });
        // Gives the other thread time to enter DestroyAll. The two checks that follow mean
        // something only once the stop has begun.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(done.load()) << "the start under way finishes first";
        uint32_t other = 99;
        // 63 slots are still free, so the refusal can only come from the stop in progress.
        EXPECT_EQ(manager.Create(&other), 1u) << "no slot is handed out while the pool is stopped";
        manager.Started(index, keep);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The flag is polled up to a deadline, because a join would hang together with a
        // DestroyAll that does not return.
        while (!done.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(done.load()) << "DestroyAll returns once the start has ended";
        stopper.join();
        // Both ways end the same: with 1 DestroyAll frees the slot, with 0 Started has done so
        // already. A further destroy is refused in either case.
        EXPECT_EQ(manager.Destroy(index), 1u) << "the slot is free";
        ASSERT_EQ(manager.Create(&other), 0u);
        EXPECT_EQ(other, index);
    }
}

// Adds a pool to the playback fixture. Its streams reach the scripted client and device through
// the services set here.
class HistoryStreamManagerTest : public PlaybackFixture {
protected:
    void SetUp() override
    {
        PlaybackFixture::SetUp();
        manager.SetServices(&lookup, &destroyer);
        ASSERT_EQ(manager.Initialize(), 0u);
    }
    void TearDown() override
    {
        // Open streams still send their destroy requests, so the pool is emptied while the base
        // fixture is in place.
        manager.DestroyAll(0);
        PlaybackFixture::TearDown();
    }
    // Slot 0 holds a created stream with a frame waiting at its gate, slot 1 an unused one.
    CHistoryStream* OpenWithHeldFrame()
    {
        uint32_t index = 9;
        EXPECT_EQ(manager.Create(&index), 0u);
        EXPECT_EQ(index, 0u);
        // Takes slot 1, whose stream is never created on the device. The tests use it to tell
        // created streams from slots that are merely taken.
        EXPECT_EQ(manager.Create(&index), 0u);
        CHistoryStream* stream = nullptr;
        manager.HistoryStream(0, &stream);
        EXPECT_EQ(Create(*stream), 0u);
        stream->SetCallback(kHandle, &OnFrame, kUserData);
        PlaybackDepict frame;
        EXPECT_TRUE(Send(frame, Bytes(12, 7)));
        // Leaves the frame time to reach the gate. No start was sent, so it stays there until a
        // test releases it.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return stream;
    }
    CHistoryStreamManager manager;
};

TEST_F(HistoryStreamManagerTest, DestroyAllStopsTheOpenPlaybacks)
{
    CHistoryStream* stream = OpenWithHeldFrame();
    // The create request is removed from the record, so what is compared later comes from the stop
    // alone.
    device.ClearRequests();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(manager.DestroyAll(0), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    // One destroy request for two taken slots: the unused stream in slot 1 has nothing to end on
    // the device.
    EXPECT_EQ(device.Ids(), (std::vector<std::string>{"126"}));
    EXPECT_EQ(stream->GetLifeState(), CHistoryStream::LIFE_DESTROYED);
    EXPECT_TRUE(media.port.WaitClosed(2000));
    EXPECT_EQ(client->InUse(), 0u);
    uint32_t index = 9;
    ASSERT_EQ(manager.Create(&index), 0u);
    EXPECT_EQ(index, 0u) << "both slots are free again";
}

// The library's stop: the client can no longer be looked up, and the playback is
// stopped through the client it was created with.
TEST_F(HistoryStreamManagerTest, DestroyAllWhenTheClientIsNoLongerFound)
{
    CHistoryStream* stream = OpenWithHeldFrame();
    device.ClearRequests();
    // A control call answers a failed lookup with 18 and sends nothing. DestroyAll must still
    // reach the device, or the playback would go on running there.
    lookup.fail = true;
    EXPECT_EQ(manager.DestroyAll(0), 0u);
    EXPECT_EQ(device.Ids(), (std::vector<std::string>{"126"}));
    EXPECT_EQ(stream->GetLifeState(), CHistoryStream::LIFE_DESTROYED);
    EXPECT_EQ(client->InUse(), 0u);
}

TEST_F(HistoryStreamManagerTest, DestroyAllKeepingStreams)
{
    CHistoryStream* stream = OpenWithHeldFrame();
    device.ClearRequests();
    // With 1, a created stream is left alone, and not a single request is sent.
    EXPECT_EQ(manager.DestroyAll(1), 0u);
    EXPECT_TRUE(device.Requests().empty());
    EXPECT_EQ(stream->GetLifeState(), CHistoryStream::LIFE_CREATED) << "the created stream runs on";
    uint32_t index = 9;
    ASSERT_EQ(manager.Create(&index), 0u);
    EXPECT_EQ(index, 1u) << "the unused slot was freed, the created one kept";
    // The destroy of slot 0 is accepted, but its stream is still created. The next Create
    // therefore passes over 0, finds 1 taken a moment ago and returns 2.
    EXPECT_EQ(manager.Destroy(0), 0u);
    ASSERT_EQ(manager.Create(&index), 0u);
    EXPECT_EQ(index, 2u) << "no slot is handed out while its stream still runs";
    // The start opens the gate, and the frame held since the stream was opened arrives: the kept
    // stream was not disturbed.
    ASSERT_EQ(stream->HistoryStreamControl(1, 0), 0u);
    ASSERT_TRUE(WaitFor([] { return Frames().Size() == 1; }, 3000)) << "nothing was lost meanwhile";
}

TEST(HistoryStreamDestroy, Job)
{
    LogCapture log;
    ZEP_ApplicationLayer::CHistoryStreamDestroy destroy;
    ZEP_ApplicationLayer::tagDestroyParameter job{};
    // Word 0 is the job type. This class handles type 4 and refuses others.
    job.m_adwWord[0] = 2;
    EXPECT_EQ(destroy.Destroy(&job), 1u);
    EXPECT_EQ(LogCapture::Count({"CHistoryStreamDestroy::Destroy eType error : 2\n"}), 1u);
    EXPECT_EQ(destroy.Destroy(nullptr), 1u);

    // A login that is gone raises nothing.
    LogCapture::Clear();
    // The words are laid out as in the loss notice a stream queues: type 4, stream 5 and user
    // number 7.
    const uint32_t words[8] = {4, 0, 0, 5, 7, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        job.m_adwWord[i] = words[i];
    EXPECT_EQ(destroy.Destroy(&job), 1u);
    EXPECT_EQ(LogCapture::Count({"CHistoryStreamDestroy::Destroy Begin dwHistoryStream = 5\n"}), 1u);
    EXPECT_EQ(LogCapture::Count({"CHistoryStreamDestroy::Destroy p_cClient is NULL\n"}), 1u);
    // Without a client the job stops early, so the closing log line must be missing.
    EXPECT_EQ(LogCapture::Count({"CHistoryStreamDestroy::Destroy End"}), 0u);

    // The destroyer hands type 4 to it.
    LogCapture::Clear();
    ZEP_ApplicationLayer::CDestroyer destroyer;
    ASSERT_EQ(destroyer.Start(), 0u);
    // The job is handed over directly, and the log is checked right after the call without a wait,
    // so HandleNotify does the work before it returns.
    destroyer.HandleNotify(&job);
    EXPECT_EQ(LogCapture::Count({"CHistoryStreamDestroy::Destroy p_cClient is NULL\n"}), 1u);
    destroyer.Stop();
}

} // namespace
