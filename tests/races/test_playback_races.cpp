// A playback's own frame callback changes its callback and pauses it while the host logs
// the login out: the logout destroys the playback under its operation lock and waits for
// the callback's thread, so the calls from the callback must not wait for that lock.
#include "playbacke2e/playbacke2e_support.h"
#include "races/watched.h"

namespace pbe2e {
namespace {

TEST_F(PlaybackFixture, CallbackAndPauseFromTheOwnCallbackDuringLogout)
{
    ASSERT_TRUE(m_Emulator.Ok("playback frames rate=0 size=64 count=1"));
    uint32_t handle = 0;
    std::string flag;
    ASSERT_EQ(Create(&handle, 1, 0x31, &flag), 0u);
    std::atomic<bool> inside{false};
    std::atomic<uint32_t> setCallback{0xFFFF};
    std::atomic<uint32_t> pause{0xFFFF};
    {
        std::lock_guard<std::mutex> guard(FrameActionLock());
        FrameAction() = [&](uint32_t own, const KestrionHistoryFrameInfo*) {
            if (inside.exchange(true))
                return;
            // Goes on once the logout is destroying the playback on the device: from
            // then on it holds the playback's operation lock.
            WaitLine("PLAYBACK ", {" op=destroy ", "mediaflag=" + flag + " "}, 5000);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            setCallback.store(Kestrion_HistoryStreamCB(own, &OnFrame, 0x32));
            pause.store(Kestrion_StreamMediaControl(own, 2));
        };
    }
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }, 3000));
    const uint32_t login = m_dwLogin;
    EXPECT_EQ(racetest::Watched("logout", [login] { return Kestrion_UserLogout(login); }), 0u);
    ASSERT_TRUE(WaitFor([&] { return pause.load() != 0xFFFF; }, 3000));
    EXPECT_EQ(setCallback.load(), 1u) << "refused: the playback is being destroyed";
    EXPECT_EQ(pause.load(), 1u) << "refused: the playback is being destroyed";
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 3u) << "the handle is gone";
}

} // namespace
} // namespace pbe2e
