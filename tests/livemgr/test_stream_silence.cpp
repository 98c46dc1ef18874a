// A live stream whose device stops sending while the media socket stays open: the
// keep-alive finds it silent and has it rebuilt; a host callback that does not return
// keeps it from being declared lost.
#include "kit/kit_support.h"
#include "livemgr/livetests_support.h"

namespace livetests {
namespace {

using client_test::WaitFor;
using Clock = std::chrono::steady_clock;

std::atomic<int64_t> g_LastFrameMs{0};

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

uint32_t OnTimedFrame(uint32_t handle, KestrionRealFrameInfo* info, uint32_t userData)
{
    g_LastFrameMs = NowMs();
    Seen().Add(handle, info, userData);
    return 0;
}

class StreamSilence : public DeviceStreamFixture {
protected:
    size_t Creates()
    {
        size_t n = 0;
        for (const std::string& line : m_Emulator.LogLines("STREAM "))
            n += line.find("op=create ") != std::string::npos ? 1 : 0;
        return n;
    }
};

TEST_F(StreamSilence, MutedStreamIsRebuiltByTheKeepAliveUnderTheSameHandle)
{
    ASSERT_TRUE(m_Emulator.Ok("stream frames rate=20 size=64"));
    uint32_t handle = 0;
    KestrionRealStreamPara para{};
    para.channel = 1;
    para.mode = 1;
    para.type = 1;
    ASSERT_EQ(Kestrion_RealStreamConnect(&handle, m_dwLogin, &para), 0u);
    ASSERT_EQ(Kestrion_StreamMediaCB(handle, &OnTimedFrame, 0x3A), 0u);
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    ASSERT_TRUE(WaitFor([] { return Seen().Size() >= 5; }, 3000));
    const std::string before = StreamLine();
    ASSERT_FALSE(before.empty());

    ASSERT_EQ(m_Emulator.Control("stream mute on"), "OK streams=1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t lastFrame = g_LastFrameMs.load();
    Seen().Clear();
    ASSERT_EQ(Creates(), 1u);

    // Nothing happens for 25 s; by 31 s a new create has come.
    bool frameWhileSilent = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (Creates() >= 2)
                return true;
            frameWhileSilent = frameWhileSilent || Seen().Size() > 0;
            return false;
        },
        33000))
        << "the silent stream is rebuilt";
    const int64_t rebuiltAfter = NowMs() - lastFrame;
    EXPECT_GE(rebuiltAfter, 25000);
    EXPECT_LE(rebuiltAfter, 31000);
    EXPECT_FALSE(frameWhileSilent) << "nothing arrived while the device was silent";

    // The rebuilt stream is started on a new media connection and frames flow again
    // (the muted session is the old one; unmuting it as well does no harm).
    m_Emulator.Control("stream mute off");
    ASSERT_TRUE(WaitFor([] { return Seen().Size() >= 5; }, 5000)) << "frames flow again";
    for (const SeenFrame& frame : Seen().All()) {
        EXPECT_EQ(frame.handle, handle);
        EXPECT_EQ(frame.userData, 0x3Au);
        EXPECT_TRUE(frame.dataOk);
    }
    size_t starts = 0;
    for (const std::string& line : m_Emulator.LogLines("STREAM "))
        starts += line.find("op=start ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(starts, 2u) << "started again because it was started";
    EXPECT_EQ(Kestrion_RealStreamDisconnect(handle), 0u);
}

// A frame callback that does not return for longer than the keep-alive waits.
std::atomic<bool> g_Hold{false};
std::atomic<bool> g_Holding{false};

uint32_t OnHoldingFrame(uint32_t handle, KestrionRealFrameInfo* info, uint32_t userData)
{
    Seen().Add(handle, info, userData);
    if (g_Hold.exchange(false)) {
        g_Holding = true;
        // Bounded: released by the test, at the latest after 40 s.
        for (int i = 0; i < 400 && g_Holding.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_Holding = false;
    }
    return 0;
}

TEST_F(StreamSilence, StreamBlockedInItsCallbackIsReportedNotRebuilt)
{
    kit_test::LogCapture capture;
    ASSERT_TRUE(m_Emulator.Ok("stream frames rate=5 size=32"));
    uint32_t handle = 0;
    KestrionRealStreamPara para{};
    para.channel = 3;
    para.mode = 1;
    para.type = 1;
    ASSERT_EQ(Kestrion_RealStreamConnect(&handle, m_dwLogin, &para), 0u);
    ASSERT_EQ(Kestrion_StreamMediaCB(handle, &OnHoldingFrame, 0x2B), 0u);
    g_Hold = true;
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    ASSERT_TRUE(WaitFor([] { return g_Holding.load(); }, 3000));

    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "[Brannock] The stream:%d channel:3 userdata:%d death, but application dispose stream no return.\n",
                  static_cast<int>(handle), 0x2B);
    const bool reported = WaitFor(
        [&] {
            for (const std::string& line : capture.Lines())
                if (line == expected)
                    return true;
            return false;
        },
        33000);
    EXPECT_TRUE(reported) << "expected: " << expected;
    EXPECT_EQ(Creates(), 1u) << "a stream in its host callback is not rebuilt";
    EXPECT_TRUE(m_Emulator.LogLines("MCLOSE").empty());

    g_Holding = false;
    Seen().Clear();
    ASSERT_TRUE(WaitFor([] { return Seen().Size() >= 3; }, 5000)) << "frames flow once the callback returns";
    for (const SeenFrame& frame : Seen().All()) {
        EXPECT_EQ(frame.handle, handle);
        EXPECT_TRUE(frame.dataOk);
    }
    EXPECT_EQ(Creates(), 1u);
    EXPECT_EQ(Kestrion_RealStreamDisconnect(handle), 0u);
}

} // namespace
} // namespace livetests
