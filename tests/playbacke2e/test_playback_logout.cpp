// Ending a login or the library while a paused playback holds a frame at its gate: both
// return promptly and destroy the playback on the device, and the freed slot serves a
// new login's playback only once the old stream is gone.
#include "playbacke2e/playbacke2e_support.h"

namespace pbe2e {
namespace {

class PlaybackLogout : public PlaybackFixture {
protected:
    // A started playback, paused with one sent frame held at the gate.
    void PausedWithHeldFrame(uint32_t* handle, std::string* flag)
    {
        ASSERT_TRUE(m_Emulator.Ok("playback frames rate=0 size=64 count=5"));
        ASSERT_EQ(Create(handle, 1, 0x71, flag), 0u);
        ASSERT_EQ(Kestrion_StreamMediaControl(*handle, 1), 0u);
        ASSERT_TRUE(WaitFor([] { return Frames().Size() >= 5; }, 3000));
        ASSERT_EQ(Kestrion_StreamMediaControl(*handle, 2), 0u);
        ASSERT_EQ(m_Emulator.Control("playback send mediaflag=" + *flag + " count=3"), "OK playbacks=1 frames=3");
        ASSERT_FALSE(WaitLine("PBSEND ", {"mediaflag=" + *flag + " ", "event=done frames=3 "}).empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(Frames().Size(), 5u) << "the sent frames wait at the gate";
    }
};

TEST_F(PlaybackLogout, LogoutWithAHeldFrameReturnsAndDestroys)
{
    uint32_t handle = 0;
    std::string flag;
    ASSERT_NO_FATAL_FAILURE(PausedWithHeldFrame(&handle, &flag));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Kestrion_UserLogout(m_dwLogin), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    // The destroy opens the gate so that the held frame's thread can leave; once the
    // logout returned no callback comes any more.
    const size_t atReturn = Frames().Size();
    EXPECT_FALSE(WaitLine("PLAYBACK ", {" op=destroy ", "mediaflag=" + flag + " "}, 2000).empty())
        << "the playback is destroyed on the device";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Frames().Size(), atReturn) << "no callback after the logout returned";
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 3u) << "the handle is gone";

    // A new login's playback takes a slot and plays.
    Frames().Clear();
    uint32_t login = 0;
    ASSERT_EQ(Login(&login), 0u);
    ASSERT_TRUE(m_Emulator.Ok("playback frames rate=0 size=64 count=10"));
    uint32_t fresh = 0;
    std::string freshFlag;
    ASSERT_EQ(Create(&fresh, 1, 0x72, &freshFlag, login), 0u);
    ASSERT_EQ(Kestrion_StreamMediaControl(fresh, 1), 0u);
    ASSERT_TRUE(WaitFor([] { return Frames().Size() >= 10; }, 3000)) << Frames().Size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<PlayFrame> frames = Frames().All();
    ASSERT_EQ(frames.size(), 10u);
    for (uint32_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].handle, fresh);
        EXPECT_EQ(frames[i].userData, 0x72u);
        EXPECT_EQ(frames[i].flags[1], i + 1) << "only the new playback's frames";
    }
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(fresh), 0u);
}

TEST_F(PlaybackLogout, StopWithAHeldFrameReturnsAndDestroys)
{
    uint32_t handle = 0;
    std::string flag;
    ASSERT_NO_FATAL_FAILURE(PausedWithHeldFrame(&handle, &flag));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Kestrion_Stop(), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    const size_t atReturn = Frames().Size();
    EXPECT_FALSE(WaitLine("PLAYBACK ", {" op=destroy ", "mediaflag=" + flag + " "}, 2000).empty())
        << "the playback is destroyed on the device";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Frames().Size(), atReturn) << "no callback after the stop returned";
}

} // namespace
} // namespace pbe2e
