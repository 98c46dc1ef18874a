// A seek the device answers busy for ever gives up after 41 tries, about 20.5 s.
#include "playbacke2e/playbacke2e_support.h"

namespace pbe2e {
namespace {

class PlaybackSeekBusy : public PlaybackFixture {};

TEST_F(PlaybackSeekBusy, FortyOneBusyRepliesGiveNine)
{
    uint32_t handle = 0;
    std::string flag;
    ASSERT_EQ(Create(&handle, 1, 0x81, &flag), 0u);
    // With count=0 the busy answer does not run out during the test, so the seek can end only by
    // using up its own tries.
    ASSERT_TRUE(m_Emulator.Ok("playback busy 128 count=0"));
    KestrionHistoryTime to = Time(2019, 3, 5, 10, 40, 0);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Kestrion_HistoryStreamPosition(handle, 2, &to), 9u);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    // 41 tries in 20.5 s come to 500 ms a try. At that pace 37 tries (18.5 s) fall below the
    // window and 53 tries (26.5 s) above it.
    EXPECT_GE(took.count(), 19000) << "about 20.5 s";
    EXPECT_LE(took.count(), 26000) << "about 20.5 s";
    const std::vector<std::string> seeks = OpLines("seek", flag);
    EXPECT_EQ(seeks.size(), 41u);
    for (const std::string& line : seeks)
        EXPECT_NE(line.find(" cmdreply=2 refused=busy "), std::string::npos) << line;
    // The busy answer is lifted first, so the destroy meets a device that answers normally again.
    ASSERT_TRUE(m_Emulator.Ok("playback busy 128 off"));
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 0u);
}

} // namespace
} // namespace pbe2e
