// A playback's controls against the device: start, the frames in order with their
// time, the position read, speed, pause with the frames held at the gate, seek with
// its busy retries and the dropped frames of the old position, destroy in its forms,
// and the controls of a playback whose login is offline.
#include "playbacke2e/playbacke2e_support.h"

namespace pbe2e {
namespace {

// Drives a playback through the library's exports while m_Emulator scripts the device, then
// compares what both ends saw. The library's end is the frames that OnFrame stored in Frames();
// the device's end is its log lines and packet records. The calls name a playback by its handle
// and the device's lines by its MediaFlag, so Create hands back both. Frames and log lines arrive
// on their own time, so the tests wait for a count or a line before they read. Frames() is one
// static object that SetUp clears, so the expected counts start from zero in each test.
class PlaybackControl : public PlaybackFixture {};

// Seconds since midnight of a frame time (Y, M, 0, D, h, m, s, 0).
uint32_t SecondsOf(const uint16_t* t) { return t[4] * 3600u + t[5] * 60u + t[6]; }

TEST_F(PlaybackControl, StartDeliversFramesInOrderAndPositionReadsTheLast)
{
    const uint32_t count = 500;
    // With a step of one second, frame i carries 10:00:00 plus i seconds. The last one, i = 499,
    // reads 10:08:19, so the run also crosses minute boundaries.
    ASSERT_TRUE(m_Emulator.Ok("playback frames rate=0 size=64 count=" + std::to_string(count) +
                              " time=2019,3,5,10,0,0 step=1"));
    uint32_t handle = 0;
    std::string flag;
    // Channel 2 and user data 0x77 differ from each other and from zero, so a swapped or lost
    // value shows up in the frame checks below.
    ASSERT_EQ(Create(&handle, 2, 0x77, &flag), 0u);
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    const std::string start = WaitLine("PLAYBACK ", {" op=ctl ", "mediaflag=" + flag + " "});
    EXPECT_NE(start.find(" Operation=1 Speed=0 cmdreply=0 "), std::string::npos) << start;
    ASSERT_TRUE(WaitFor([&] { return Frames().Size() >= count; }, 8000)) << Frames().Size();

    const std::vector<PlayFrame> frames = Frames().All();
    // The wait ends at count or more, so this exact check catches surplus frames. It also has to
    // stop the test, because the loop indexes by count and the position check uses frames.back().
    ASSERT_EQ(frames.size(), count);
    for (uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const PlayFrame& f = frames[i];
        // The device numbers its frames from 1 while i starts at 0. The assert stops at the first
        // gap, since each later frame would then be off as well.
        ASSERT_EQ(f.flags[1], i + 1) << "in the device's order, none lost";
        EXPECT_EQ(f.flags[0], 0u);
        EXPECT_EQ(f.handle, handle);
        EXPECT_EQ(f.userData, 0x77u);
        EXPECT_EQ(f.channel, 2u);
        EXPECT_EQ(f.length, 64u);
        // The bytes were compared inside the callback, as PlayFrame keeps no copy of them. Frame
        // number 2, for example, must start with (2 * 131 + 0) & 0xFF = 6.
        EXPECT_TRUE(f.dataOk);
        EXPECT_EQ(f.time[0], 2019);
        EXPECT_EQ(f.time[1], 3);
        EXPECT_EQ(f.time[2], 0);
        EXPECT_EQ(f.time[3], 5);
        EXPECT_EQ(f.time[7], 0);
        EXPECT_EQ(SecondsOf(f.time), 10u * 3600u + i) << f.time[4] << ":" << f.time[5] << ":" << f.time[6];
    }

    const size_t before = RecvCount();
    KestrionHistoryTime at;
    // Filled with 0xFF so that a field the call leaves unwritten cannot match the frame's time by
    // chance.
    std::memset(&at, 0xFF, sizeof at);
    ASSERT_EQ(Kestrion_HistoryStreamPosition(handle, 1, &at), 0u);
    // The frame time holds a zero at index 2, so the day is at index 3 and the indices below skip
    // from 1 to 3.
    const uint16_t* last = frames.back().time;
    EXPECT_EQ(at.year, last[0]);
    EXPECT_EQ(at.month, last[1]);
    EXPECT_EQ(at.day, last[3]);
    EXPECT_EQ(at.hour, last[4]);
    EXPECT_EQ(at.minute, last[5]);
    EXPECT_EQ(at.second, last[6]);
    // Gives a request time to reach the device; comparing the counts at once could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(RecvCount(), before) << "reading the position sends nothing";

    ASSERT_EQ(Kestrion_HistoryStreamSetSpeed(handle, 4), 0u);
    EXPECT_FALSE(WaitLine("PLAYBACK ", {" op=ctl ", "mediaflag=" + flag + " ", " Operation=3 Speed=4 cmdreply=0 "})
                     .empty());
    // Control 3 and SetSpeed both travel as Operation=3. The Speed value in the searched piece
    // keeps this wait from being met by the line of the call before, which had Speed=4.
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 3), 0u);
    EXPECT_FALSE(WaitLine("PLAYBACK ", {" op=ctl ", "mediaflag=" + flag + " ", " Operation=3 Speed=0 cmdreply=0 "})
                     .empty());
    kst_emu::PacketRecord ctl;
    // The log line is the device's own rendering, so the order of the attributes is checked on the
    // packet record instead.
    ASSERT_TRUE(m_Emulator.WaitForPacket(130, 1000, &ctl));
    ASSERT_EQ(ctl.attrs.size(), 3u) << ctl.line;
    EXPECT_EQ(ctl.attrs[0].first, "Operation");
    EXPECT_EQ(ctl.attrs[1].first, "MediaFlag");
    EXPECT_EQ(ctl.attrs[2].first, "Speed");
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 0u);
}

TEST_F(PlaybackControl, PauseHoldsFramesAndResumeDeliversThemFirst)
{
    ASSERT_TRUE(m_Emulator.Ok("playback frames rate=0 size=100 count=10"));
    uint32_t handle = 0;
    std::string flag;
    ASSERT_EQ(Create(&handle, 1, 0x21, &flag), 0u);
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    ASSERT_TRUE(WaitFor([&] { return Frames().Size() >= 10; }, 3000));

    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 2), 0u);
    // The pause must have reached the device before more frames are requested, so that the next
    // five belong to the paused state.
    EXPECT_FALSE(
        WaitLine("PLAYBACK ", {" op=ctl ", "mediaflag=" + flag + " ", " Operation=2 ", " cmdreply=0 "}).empty());
    ASSERT_EQ(m_Emulator.Control("playback send mediaflag=" + flag + " count=5"), "OK playbacks=1 frames=5");
    // The device has finished sending all five here. A count that stays at 10 therefore means the
    // library holds them, not that they are still to be sent.
    ASSERT_FALSE(WaitLine("PBSEND ", {"mediaflag=" + flag + " ", "event=done frames=5 "}).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Frames().Size(), 10u) << "no callback while paused";

    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    // 25 is the 10 frames of the first start, the 5 sent during the pause and 10 more that the
    // device sends because resuming is the same control 1 as starting.
    ASSERT_TRUE(WaitFor([&] { return Frames().Size() >= 25; }, 3000)) << Frames().Size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<PlayFrame> frames = Frames().All();
    ASSERT_EQ(frames.size(), 25u);
    for (uint32_t i = 0; i < frames.size(); ++i) {
        // The numbering runs on across the pause: 1 to 10 came before it, 11 to 15 were held and
        // 16 to 25 follow the resume.
        EXPECT_EQ(frames[i].flags[1], i + 1) << "the held frames first, then the new ones";
        EXPECT_TRUE(frames[i].dataOk) << i;
    }
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 0u);
}

TEST_F(PlaybackControl, SeekRetriesWhileBusyAndDropsTheOldPosition)
{
    // With the flow off, starting brings no frames by itself. The test then decides how many are
    // sent and with which stream flag.
    ASSERT_TRUE(m_Emulator.Ok("playback frames flow=off size=32"));
    uint32_t handle = 0;
    std::string flag;
    ASSERT_EQ(Create(&handle, 1, 0x31, &flag), 0u);
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    // The next two seek requests (128) are answered busy with cmdreply=2, so the third is the
    // first that can succeed.
    ASSERT_TRUE(m_Emulator.Ok("playback busy 128 count=2"));

    KestrionHistoryTime to = Time(2019, 3, 5, 10, 40, 0);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Kestrion_HistoryStreamPosition(handle, 2, &to), 0u);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(took, std::chrono::milliseconds(3000));

    // The seek returned 0 only after its last reply, so the device's lines are complete and can be
    // read without waiting.
    const std::vector<std::string> seeks = OpLines("seek", flag);
    ASSERT_EQ(seeks.size(), 3u);
    const char* replies[] = {" cmdreply=2 ", " cmdreply=2 ", " cmdreply=0 "};
    for (size_t i = 0; i < seeks.size(); ++i) {
        // A retry repeats the request unchanged: StreamFlag stays 1 in all three and does not
        // advance with each attempt.
        EXPECT_NE(seeks[i].find(" Operation=2 StreamFlag=1 PosTime=2019,3,5,10,40,0 "), std::string::npos)
            << seeks[i];
        EXPECT_NE(seeks[i].find(replies[i]), std::string::npos) << seeks[i];
        if (i > 0) {
            const long gap = std::stol(kst_emu::LogField(seeks[i], "at")) -
                             std::stol(kst_emu::LogField(seeks[i - 1], "at"));
            EXPECT_GE(gap, 400) << "about 500 ms apart";
            EXPECT_LE(gap, 1000) << "about 500 ms apart";
        }
    }
    kst_emu::PacketRecord seek;
    ASSERT_TRUE(m_Emulator.WaitForPacket(128, 1000, &seek));
    ASSERT_EQ(seek.attrs.size(), 3u) << seek.line;
    EXPECT_EQ(seek.attrs[0].first, "Operation");
    EXPECT_EQ(seek.attrs[1].first, "MediaFlag");
    EXPECT_EQ(seek.attrs[2].first, "StreamFlag");
    // The three attributes do not include the target time; the packet has one child element
    // besides them.
    EXPECT_EQ(seek.children, 1u);

    // Frames of the old position (flag 0) are dropped, those of the new one kept.
    ASSERT_EQ(m_Emulator.Control("playback send mediaflag=" + flag + " count=20 flag=0"),
              "OK playbacks=1 frames=20");
    ASSERT_EQ(m_Emulator.Control("playback send mediaflag=" + flag + " count=100 flag=1"),
              "OK playbacks=1 frames=100");
    ASSERT_TRUE(WaitFor([&] { return Frames().Size() >= 100; }, 5000)) << Frames().Size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<PlayFrame> frames = Frames().All();
    ASSERT_EQ(frames.size(), 100u);
    for (uint32_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].flags[0], 1u);
        // The 20 dropped frames used up numbers 1 to 20, so the kept ones run from 21 to 120.
        EXPECT_EQ(frames[i].flags[1], 21 + i);
    }
    // One line is logged per dropped frame. Count compares whole lines, so the spelling and the
    // newline must match the library's text exactly.
    EXPECT_EQ(LibraryLog::Get().Count("Corvane Stream Flag is Invalid HistoryFalg = 1 0\n"), 20u);
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 0u);
}

TEST_F(PlaybackControl, DestroySendsTheRequestThenClosesTheMedia)
{
    ASSERT_TRUE(m_Emulator.Ok("playback frames rate=100 size=64"));
    uint32_t handle = 0;
    std::string flag;
    ASSERT_EQ(Create(&handle, 1, 0x41, &flag), 0u);
    // The device's MCLOSE line names the connection and not the MediaFlag, so the connection is
    // looked up while the playback still exists.
    const std::string mconn = MconnOf(flag);
    ASSERT_FALSE(mconn.empty());
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    ASSERT_TRUE(WaitFor([&] { return Frames().Size() >= 3; }, 3000));

    EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 0u);
    ASSERT_FALSE(WaitLine("MCLOSE ", {"mconn=" + mconn + " "}).empty()) << "the media connection is closed";
    // The log is copied only after the close was seen, so both lines to be ordered are in it. A
    // missing close would give -1 and fail the comparison below.
    const std::vector<std::string> log = m_Emulator.Log();
    const int64_t destroy = IndexOf(log, "PLAYBACK ", {" op=destroy ", "mediaflag=" + flag + " "});
    const int64_t close = IndexOf(log, "MCLOSE ", {"mconn=" + mconn + " "});
    ASSERT_GE(destroy, 0);
    // The device prints the version as an unsigned number; the packet itself carries -1, as
    // checked further down.
    EXPECT_NE(log[static_cast<size_t>(destroy)].find(" Version=4294967295 "), std::string::npos);
    EXPECT_LT(destroy, close) << "the request, then the media close";
    kst_emu::PacketRecord request;
    ASSERT_TRUE(m_Emulator.WaitForPacket(126, 1000, &request));
    ASSERT_EQ(request.attrs.size(), 2u) << request.line;
    EXPECT_EQ(request.attrs[0].first, "Version");
    EXPECT_EQ(request.attrs[0].second, "-1");
    EXPECT_EQ(request.attrs[1].first, "MediaFlag");
    EXPECT_EQ(request.attrs[1].second, flag);
    EXPECT_EQ(m_Emulator.Control("playback list"), "OK count=0");
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 3u) << "the handle is gone";

    // An error header for the destroy still ends the playback on our side.
    ASSERT_TRUE(m_Emulator.Ok("error 126"));
    ASSERT_EQ(Create(&handle, 1, 0x42, &flag), 0u);
    const std::string mconn2 = MconnOf(flag);
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 0u);
    ASSERT_TRUE(m_Emulator.WaitForPacket(126, 2000));
    EXPECT_FALSE(WaitLine("MCLOSE ", {"mconn=" + mconn2 + " "}).empty());
}

TEST_F(PlaybackControl, DestroyOfNoPlaybackHandle)
{
    // This value is refused as a parameter with 4, while a handle that exists but is no playback
    // gives 3.
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(0xFFFFFFFF), 4u);
    KestrionRealStreamPara para{};
    para.channel = 1;
    para.mode = 1;
    para.type = 1;
    uint32_t live = 0;
    ASSERT_EQ(Kestrion_RealStreamConnect(&live, m_dwLogin, &para), 0u);
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(live), 3u);
    // rfind with position 0 is a prefix test, so whatever follows the count in the reply does not
    // matter.
    EXPECT_EQ(m_Emulator.Control("stream list").rfind("OK count=1", 0), 0u) << "the live stream lives on";
    EXPECT_EQ(Kestrion_RealStreamDisconnect(live), 0u);
}

TEST_F(PlaybackControl, DestroyFromItsOwnFrameCallbackCompletes)
{
    ASSERT_TRUE(m_Emulator.Ok("playback frames rate=100 size=64"));
    uint32_t handle = 0;
    std::string flag;
    ASSERT_EQ(Create(&handle, 1, 0x51, &flag), 0u);
    // Starts at a value that is neither success nor one of the error codes checked here, so the
    // wait can tell when the destroy has returned.
    std::atomic<uint32_t> result{0xDEAD};
    std::atomic<int> calls{0};
    {
        std::lock_guard<std::mutex> guard(FrameActionLock());
        FrameAction() = [&](uint32_t h, const KestrionHistoryFrameInfo*) {
            // fetch_add returns the old value, so the destroy runs on the third frame and only
            // then, even if more frames still arrive.
            if (calls.fetch_add(1) == 2)
                result = Kestrion_HistoryStreamDestroy(h);
        };
    }
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    ASSERT_TRUE(WaitFor([&] { return result.load() != 0xDEAD; }, 3000));
    EXPECT_EQ(result.load(), 0u);
    EXPECT_FALSE(WaitLine("PLAYBACK ", {" op=destroy ", "mediaflag=" + flag + " "}).empty())
        << "the destroy is finished after the callback returned";
    // The destroy returned inside the callback before its work was complete, so the device's list
    // and the handle are polled rather than checked once.
    EXPECT_TRUE(WaitFor([&] { return m_Emulator.Control("playback list") == "OK count=0"; }, 3000));
    EXPECT_TRUE(WaitFor([&] { return Kestrion_HistoryStreamDestroy(handle) == 3u; }, 3000)) << "the handle is gone";
    {
        // The action captures this test's locals by reference. It is removed here, before they go
        // out of scope, as TearDown runs only after that.
        std::lock_guard<std::mutex> guard(FrameActionLock());
        FrameAction() = nullptr;
    }
}

TEST_F(PlaybackControl, ControlOfAnOfflineLoginSendsNothing)
{
    uint32_t handle = 0;
    ASSERT_EQ(Create(&handle, 1, 0x61), 0u);
    ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(m_dwLogin);
    ASSERT_NE(client, nullptr);
    m_Emulator.Kill();
    // The controls are refused only once the client knows that it is offline, so the test waits
    // for that state before it calls them.
    ASSERT_TRUE(WaitFor([&] { return client->CheckOnline() == 1; }, 5000)) << "the loss is noticed";
    EXPECT_EQ(Kestrion_StreamMediaControl(handle, 1), 1u);
    EXPECT_EQ(Kestrion_StreamMediaControl(handle, 2), 1u);
    EXPECT_EQ(Kestrion_StreamMediaControl(handle, 3), 1u);
}

} // namespace
} // namespace pbe2e
