// The live stream exports: their checks and codes, frames reaching the host callbacks,
// the stream's life from connect to disconnect, and the control export.
#include "livemgr/livemgr_support.h"

namespace livemgr_test {
namespace {

// Checks the live stream exports from the host's side: first the codes of a library that was not
// started, then refused arguments, frame delivery, handle reuse and logout. A stream goes through
// connect, callback registration, start, stop and disconnect, and the tests follow the matching
// requests 136, 138, 140 and 142 at the emulator. Failed connects are held to two rules: the
// caller's handle variable stays as it was, and the slot becomes free again.
TEST(LiveExportsStopped, CodesBeforeStart)
{
    uint32_t handle = 77;
    KestrionRealStreamPara para{1, 1, 1, {0, 0, 0}};
    // The two link ID exports give 31 even here, while the stream exports below report the stopped
    // library with 2.
    EXPECT_EQ(Kestrion_SetStreamMediaLinkID(0, 0), 31u);
    EXPECT_EQ(Kestrion_QueryStreamMediaLinkID(0, nullptr, nullptr), 31u);
    EXPECT_EQ(Kestrion_RealStreamConnect(&handle, 0, &para), 2u);
    EXPECT_EQ(Kestrion_RealStreamDisconnect(0), 2u);
    EXPECT_EQ(Kestrion_StreamMediaCB(0, &OnFrame, 0), 2u);
    EXPECT_EQ(Kestrion_StreamMediaControl(0, 1), 2u);
    EXPECT_EQ(handle, 77u);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class LiveExports : public StreamFixture {};

TEST_F(LiveExports, ConnectArgumentChecksSendNothing)
{
    struct Case {
        const char* what;
        // 0 stands for the login made by SetUp, whose handle is not known when the table is
        // written; other values are passed on as they are.
        uint32_t login;
        bool nullOut;
        bool nullPara;
        uint32_t mode, type;
        // Values outside the accepted modes and types give 4. Mode 2 is a known mode that is not
        // supported, hence 31 instead.
        uint32_t expected;
    };
    const Case cases[] = {
        {"no login handle", 0xFFFFFFFFu, false, false, 1, 1, 3},
        {"login without client", 300, false, false, 1, 1, 3},
        {"null out", 0, true, false, 1, 1, 4},
        {"null parameters", 0, false, true, 1, 1, 4},
        {"mode 0", 0, false, false, 0, 1, 4},
        {"mode 3", 0, false, false, 3, 1, 4},
        {"mode -1", 0, false, false, 0xFFFFFFFFu, 1, 4},
        {"type 0", 0, false, false, 1, 0, 4},
        {"type 6", 0, false, false, 1, 6, 4},
        {"mode 2 (RTP)", 0, false, false, 2, 1, 31},
    };
    for (const Case& c : cases) {
        uint32_t handle = 0xABCD;
        KestrionRealStreamPara para{1, c.mode, c.type, {0, 0, 0}};
        const uint32_t login = c.login == 0 ? m_dwLogin : c.login;
        EXPECT_EQ(Kestrion_RealStreamConnect(c.nullOut ? nullptr : &handle, login, c.nullPara ? nullptr : &para),
                  c.expected)
            << c.what;
        // The marker must be unchanged, also where its address was not passed.
        EXPECT_EQ(handle, 0xABCDu) << c.what;
    }
    // Counted after the loop, so it covers the whole table: the checks run before a create request
    // goes to the device.
    EXPECT_EQ(Count(136), 0u);
}

TEST_F(LiveExports, FramesReachBothCallbacksUntilDisconnect)
{
    uint32_t handle = 0xFFFF;
    ASSERT_EQ(Connect(&handle, 1), 0u);
    ASSERT_TRUE(WaitCount(136, 1, 2000));
    EXPECT_EQ(Count(138), 0u) << "a connect does not start the stream";
    // Both callbacks are set before the start, so the first frame cannot slip past them. The
    // different user data, 0x51 and 0x52, shows that each one gets its own value back.
    ASSERT_EQ(Kestrion_StreamMediaCB(handle, &OnFrame, 0x51), 0u);
    ASSERT_EQ(Kestrion_StreamMediaRawCB(handle, &OnRaw, 0x52), 0u);
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    ASSERT_TRUE(WaitCount(138, 1, 2000));

    ASSERT_TRUE(SendFrames(5, 300, 1, 1));
    ASSERT_TRUE(client_test::WaitFor([] { return Frames().Size() >= 5 && RawFrames().Size() >= 5; }, 3000))
        << Frames().Size() << " frames (type " << (Frames().Size() ? Frames().All()[0].frameType : 99) << "), " << RawFrames().Size() << " raw; " << m_Emulator.LogLines("MEDIA").size();
    const std::vector<Frame> frames = Frames().All();
    for (size_t f = 0; f < frames.size(); ++f) {
        EXPECT_EQ(frames[f].handle, handle);
        EXPECT_EQ(frames[f].userData, 0x51u);
        EXPECT_EQ(frames[f].channel, 1u);
        ASSERT_EQ(frames[f].bytes.size(), 300u);
        // The sequence is f + 1 because the numbering starts at 1, which also checks the order of
        // the frames. With 300 bytes the pattern passes 255 and wraps inside a frame.
        for (size_t i = 0; i < 300; ++i)
            ASSERT_EQ(frames[f].bytes[i], EmulatorByte(static_cast<uint32_t>(f + 1), i)) << f << " " << i;
    }
    EXPECT_EQ(RawFrames().All().front().userData, 0x52u);

    // Stop, start, then disconnect: the destroy request goes out and the handle is gone.
    EXPECT_EQ(Kestrion_StreamMediaControl(handle, 2), 0u);
    EXPECT_TRUE(WaitCount(140, 1, 2000));
    EXPECT_EQ(Kestrion_RealStreamDisconnect(handle), 0u);
    EXPECT_TRUE(WaitCount(142, 1, 2000));
    // The same dead handle gives three different codes: 3 from the disconnect, 1 from the callback
    // export and 4 from the control export.
    EXPECT_EQ(Kestrion_RealStreamDisconnect(handle), 3u);
    EXPECT_EQ(Kestrion_StreamMediaCB(handle, &OnFrame, 0), 1u);
    EXPECT_EQ(Kestrion_StreamMediaControl(handle, 1), 4u);
}

TEST_F(LiveExports, ControlChecks)
{
    uint32_t handle = 0;
    ASSERT_EQ(Connect(&handle), 0u);
    struct Case {
        uint32_t handle, operation, expected;
    };
    // A live handle is refused with 4 for the operations 0, 3 and 4. The unused handles, handle +
    // 1 and 511, also give 4; only 0xFFFFFFFF gives 3.
    const Case cases[] = {
        {0xFFFFFFFFu, 1, 3}, {handle, 0, 4}, {handle, 4, 4}, {handle, 3, 4}, {handle + 1, 1, 4}, {511, 2, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Kestrion_StreamMediaControl(c.handle, c.operation), c.expected) << c.handle << "/" << c.operation;
    // No start request went out, although two of the refused calls asked for operation 1.
    EXPECT_EQ(Count(138), 0u);
    EXPECT_EQ(Kestrion_StreamMediaCB(0xFFFFFFFFu, &OnFrame, 0), 3u);
    EXPECT_EQ(Kestrion_StreamMediaCB(handle, nullptr, 0), 4u);
    EXPECT_EQ(Kestrion_StreamMediaRawCB(handle, nullptr, 0), 4u);
    EXPECT_EQ(Kestrion_RealStreamDisconnect(0xFFFFFFFFu), 3u);
}

TEST_F(LiveExports, RefusedCreateLeavesNothingBehind)
{
    uint32_t first = 0;
    ASSERT_EQ(Connect(&first), 0u);
    ASSERT_TRUE(m_Emulator.Ok("reply 136 137 Result=5 MediaSession=1 count=1"));
    uint32_t refused = 0xABCD;
    // The device's Result 5 reaches the host as 17, and the marker in refused stays untouched.
    EXPECT_EQ(Connect(&refused), 17u);
    EXPECT_EQ(refused, 0xABCDu);
    // 1234 is kSession, so the rule is the one SetUp installed.
    ASSERT_TRUE(m_Emulator.Ok("reply 136 137 Result=0 MediaSession=1234"));
    uint32_t next = 0;
    ASSERT_EQ(Connect(&next), 0u);
    EXPECT_EQ(next, first + 1) << "the refused connect's handle is free again";
    EXPECT_EQ(client_test::ClientOf(m_dwLogin)->GetRealStreamManager()->CheckStream(1), 0u);
    EXPECT_EQ(client_test::ClientOf(m_dwLogin)->GetRealStreamManager()->CheckStream(2), 1u);
}

TEST_F(LiveExports, PoolHoldsSixtyFourStreams)
{
    std::vector<uint32_t> handles;
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t handle = 0;
        // A different channel for each of the 64 streams.
        ASSERT_EQ(Connect(&handle, i + 1), 0u) << i;
        handles.push_back(handle);
    }
    uint32_t extra = 0xABCD;
    // The 65th connect finds the pool full and gets 8.
    EXPECT_EQ(Connect(&extra), 8u);
    EXPECT_EQ(extra, 0xABCDu);
    EXPECT_EQ(Kestrion_RealStreamDisconnect(handles[10]), 0u);
    uint32_t again = 0;
    EXPECT_EQ(Connect(&again), 0u);
    // Only one slot is free at this point, so the new stream must receive exactly that handle.
    EXPECT_EQ(again, handles[10]);
}

TEST_F(LiveExports, ReusedHandleStartsWithoutCallbacks)
{
    uint32_t handle = 0;
    ASSERT_EQ(Connect(&handle), 0u);
    ASSERT_EQ(Kestrion_StreamMediaCB(handle, &OnFrame, 1), 0u);
    ASSERT_EQ(Kestrion_RealStreamDisconnect(handle), 0u);
    uint32_t reused = 0;
    ASSERT_EQ(Connect(&reused), 0u);
    // An ASSERT, because with another handle the rest would say nothing about callbacks left over
    // from the former owner.
    ASSERT_EQ(reused, handle);
    ASSERT_EQ(Kestrion_StreamMediaControl(reused, 1), 0u);
    ASSERT_TRUE(WaitCount(138, 1, 2000));
    ASSERT_TRUE(SendFrames(3, 64));
    // That nothing arrives cannot be waited for as a condition, so the frames get a fixed 300 ms
    // in which they could have shown up.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Frames().Size(), 0u);
    // The same stream does deliver once the new owner registers.
    ASSERT_EQ(Kestrion_StreamMediaCB(reused, &OnFrame, 2), 0u);
    // Sequence 4 carries on after the three frames sent before. Exactly one frame is expected, so
    // those three must not be kept and delivered late.
    ASSERT_TRUE(SendFrames(1, 64, 1, 4));
    EXPECT_TRUE(client_test::WaitFor([] { return Frames().Size() == 1; }, 2000));
}

TEST_F(LiveExports, DisconnectAfterLogoutIsQuiet)
{
    uint32_t handle = 0;
    ASSERT_EQ(Connect(&handle), 0u);
    // The host does not disconnect the stream first; the logout has to do it.
    ASSERT_EQ(Kestrion_UserLogout(m_dwLogin), 0u);
    EXPECT_TRUE(WaitCount(142, 1, 2000)) << "the logout closes the stream towards the device";
    // The logout released the handle with the login.
    EXPECT_EQ(Kestrion_RealStreamDisconnect(handle), 3u);
}

} // namespace
} // namespace livemgr_test
