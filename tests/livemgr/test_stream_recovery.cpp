// Recovery of a live and of a remote-desktop stream after the device closes its media
// connection: the stream comes back by itself under the same handle and callbacks.
#include "livemgr/livemgr_support.h"
#include "realstreamrecover.h"
#include "remotedesktoprealstreamrecover.h"

namespace livemgr_test {
namespace {

// Closes the media connection under live and desktop streams and watches the scheduler rebuild
// them, using the emulator's request counts and the frames that reach the callback. Each test
// first waits until the stream is up, then triggers the close, then counts creates and starts. The
// later tests cover recovery that must end: after a disconnect, for an entry that is not the
// stream's own, and for a handle that has been handed out again.
class StreamRecovery : public StreamFixture {};

TEST_F(StreamRecovery, StartedLiveStreamComesBackAfterMediaKill)
{
    uint32_t handle = 0;
    ASSERT_EQ(Connect(&handle), 0u);
    ASSERT_EQ(Kestrion_StreamMediaCB(handle, &OnFrame, 0x77), 0u);
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    ASSERT_TRUE(WaitCount(138, 1, 2000));
    ASSERT_TRUE(SendFrames(2, 100));
    ASSERT_TRUE(client_test::WaitFor([] { return Frames().Size() >= 2; }, 2000));

    ASSERT_TRUE(m_Emulator.Ok("media close"));
    // Within 2 s: a new create, a new media connection and a new start; no destroy.
    EXPECT_TRUE(WaitCount(136, 2, 2000));
    EXPECT_TRUE(WaitCount(138, 2, 2000));
    EXPECT_TRUE(client_test::WaitFor([&] { return m_Emulator.LogLines("MEDIAFLAG").size() >= 2; }, 2000));
    EXPECT_EQ(Count(142), 0u);

    // Drops the frames seen before the close, so that the wait below can be met only by frames of
    // the rebuilt stream.
    Frames().Clear();
    ASSERT_TRUE(SendFrames(2, 100, 1, 3));
    ASSERT_TRUE(client_test::WaitFor([] { return Frames().Size() >= 2; }, 2000));
    EXPECT_EQ(Frames().All().front().handle, handle);
    EXPECT_EQ(Frames().All().front().userData, 0x77u);
}

TEST_F(StreamRecovery, StoppedLiveStreamComesBackConnectedOnly)
{
    uint32_t handle = 0;
    ASSERT_EQ(Connect(&handle), 0u);
    // The media connection must be up before it is closed, or there would be nothing to recover
    // from.
    ASSERT_TRUE(client_test::WaitFor([&] { return m_Emulator.LogLines("MEDIAFLAG").size() >= 1; }, 2000));
    ASSERT_TRUE(m_Emulator.Ok("media close"));
    EXPECT_TRUE(WaitCount(136, 2, 2000));
    // A request that must not come cannot be waited for, so a stray start gets 300 ms to show up
    // before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Count(138), 0u);
}

TEST_F(StreamRecovery, DisconnectCancelsQueuedRecovery)
{
    uint32_t handle = 0;
    ASSERT_EQ(Connect(&handle), 0u);
    ASSERT_TRUE(client_test::WaitFor([&] { return m_Emulator.LogLines("MEDIAFLAG").size() >= 1; }, 2000));
    // Every new create is refused, so the recovery keeps failing until the host lets go.
    ASSERT_TRUE(m_Emulator.Ok("reply 136 137 Result=5 MediaSession=1"));
    // Closed only after the refusal is in place; the other way round, the first recovery could
    // succeed and leave nothing queued to cancel.
    ASSERT_TRUE(m_Emulator.Ok("media close"));
    // The first create came from Connect, so the second proves that recovery has begun before the
    // host disconnects.
    ASSERT_TRUE(WaitCount(136, 2, 2000));
    EXPECT_EQ(Kestrion_RealStreamDisconnect(handle), 0u);
    // Read after the disconnect has returned. An attempt already under way may still add one
    // create, which is why the check below allows creates + 1.
    const size_t creates = Count(136);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_LE(Count(136), creates + 1) << "a disconnected stream is not recovered any more";
    // Starts at 99 so that a call which leaves the value unwritten cannot pass for an empty queue.
    uint32_t queued = 99;
    ASSERT_EQ(static_cast<ZEP_ApplicationLayer::CReconnect&>(GetGlobalObject().GetReconnect()).GetQueueLength(&queued),
              0u);
    EXPECT_EQ(queued, 0u);
}

TEST_F(StreamRecovery, DesktopComesBackWithOneStartRequest)
{
    uint32_t handle = 0;
    ASSERT_EQ(ConnectDesktop(&handle), 0u);
    ASSERT_EQ(Kestrion_RemoteDesktopMediaCB(handle, &OnFrame, 0x99), 0u);
    // The test itself asks for no start; the request is expected from the connect alone, and again
    // from the recovery's connect.
    ASSERT_TRUE(WaitCount(267, 1, 2000));
    ASSERT_TRUE(m_Emulator.Ok("media close"));
    EXPECT_TRUE(WaitCount(261, 2, 2000));
    EXPECT_TRUE(WaitCount(267, 2, 2000));
    // Time for a surplus start to arrive; without it the exact count of 2 could be checked too
    // early.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Count(267), 2u) << "one start per connect";
    ASSERT_TRUE(SendFrames(1, 50));
    ASSERT_TRUE(client_test::WaitFor([] { return Frames().Size() >= 1; }, 2000));
    EXPECT_EQ(Frames().All().front().handle, handle);
    EXPECT_EQ(Frames().All().front().userData, 0x99u);
}

TEST_F(StreamRecovery, EntriesThatNoLongerOwnTheirStreamAreDropped)
{
    uint32_t live = 0;
    uint32_t desktop = 0;
    ASSERT_EQ(Connect(&live), 0u);
    ASSERT_EQ(ConnectDesktop(&desktop), 0u);
    // Creates of both kinds are added up, so a recovery that rebuilt the wrong kind of stream
    // would show as well.
    const size_t creates = Count(136) + Count(261);
    struct Case {
        const char* what;
        ZEP_ApplicationLayer::IRecover* recover;
        uint32_t handle;
        uint32_t expected; // 0 drops the entry, 1 keeps it
    };
    // Handle 400 has no record and yields 1. A handle of the other kind, or one whose stream did
    // not queue this entry, yields 0.
    const Case cases[] = {
        {"live: handle without record", &ZEP_ApplicationLayer::GetRealStreamRecover(), 400, 1},
        {"live: remote-desktop handle", &ZEP_ApplicationLayer::GetRealStreamRecover(), desktop, 0},
        {"live: not the stream's entry", &ZEP_ApplicationLayer::GetRealStreamRecover(), live, 0},
        {"desktop: handle without record", &ZEP_ApplicationLayer::GetRemoteDesktopRealStreamRecover(), 400, 1},
        {"desktop: live handle", &ZEP_ApplicationLayer::GetRemoteDesktopRealStreamRecover(), live, 0},
        {"desktop: not the stream's entry", &ZEP_ApplicationLayer::GetRemoteDesktopRealStreamRecover(), desktop, 0},
    };
    for (const Case& c : cases) {
        ZEP_ApplicationLayer::tagReconnectParameter parameter{};
        parameter.m_eType = ZEP_ApplicationLayer::eReconnectRealStream;
        // The entry is made up here and was never queued by a stream, so it is not the stream's
        // own even where handle and kind match.
        parameter.m_dwID = 4242;
        parameter.m_dwIndex = c.handle;
        parameter.m_adwUserData[0] = 1;
        EXPECT_EQ(c.recover->Recover(&parameter), c.expected) << c.what;
    }
    EXPECT_EQ(Count(136) + Count(261), creates) << "no stream was touched";
}

// A stream queued for recovery whose handle is released and handed out again (same login
// and slot): the queued entry names the handle's earlier use and is dropped, so the
// scheduler stops re-creating the stream.
TEST_F(StreamRecovery, QueuedEntryOfAHandleHandedOutAgainIsDropped)
{
    uint32_t handle = 0;
    ASSERT_EQ(Connect(&handle), 0u);
    ASSERT_TRUE(client_test::WaitFor([&] { return m_Emulator.LogLines("MEDIAFLAG").size() >= 1; }, 2000));
    ASSERT_TRUE(m_Emulator.Ok("reply 136 137 Result=5 MediaSession=1"));
    ASSERT_TRUE(m_Emulator.Ok("media close"));
    // One create from Connect and two refused ones from recovery: the entry is being retried, not
    // just tried once.
    ASSERT_TRUE(WaitCount(136, 3, 3000)) << "the recovery keeps trying";

    auto& resources = GetGlobalObject().GetMediaResourceManager();
    // The record is copied out before the handle is destroyed and handed back to CreateMedia. The
    // new use therefore has the same number, login and slot, and only the use itself differs from
    // the one the queued entry names.
    ZEP_ApplicationLayer::tagMediaResource record{};
    ASSERT_EQ(resources.GetMediaResource(static_cast<int32_t>(handle), &record), 0u);
    ASSERT_EQ(resources.DestroyMedia(handle), 0u);
    uint32_t again = 0xFFFFFFFFu;
    ASSERT_EQ(resources.CreateMedia(&again, &record), 0u);
    // The rest of the test depends on this: with another number, the entry would merely point at a
    // handle without a record.
    ASSERT_EQ(again, handle) << "the lowest free handle is handed out again";

    const size_t creates = Count(136);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LE(Count(136), creates + 1) << "at most a walk already under way";
    uint32_t queued = 99;
    ASSERT_EQ(static_cast<ZEP_ApplicationLayer::CReconnect&>(GetGlobalObject().GetReconnect()).GetQueueLength(&queued),
              0u);
    EXPECT_EQ(queued, 0u) << "the entry left the queue";
    // The handle has a valid record again, so the stream is released through it in the usual way.
    EXPECT_EQ(Kestrion_RealStreamDisconnect(handle), 0u);
}

} // namespace
} // namespace livemgr_test
