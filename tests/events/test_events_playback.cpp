// A playback whose media connection closes reaches the host's subscription of bit 6 as
// event 0x40 with the playback's handle.
#include "events/events_support.h"
#include "playbacke2e/playbacke2e_support.h"

namespace {

using events_test::OnPlain;
using events_test::Recorder;
using events_test::Seen;

// The recorder is shared by all tests of the program, so it is cleared on both sides of each test
// to keep events from leaking in or out.
class PlaybackEvent : public pbe2e::PlaybackFixture {
protected:
    void SetUp() override
    {
        pbe2e::PlaybackFixture::SetUp();
        Recorder::Get().Clear();
    }
    void TearDown() override
    {
        Recorder::Get().Clear();
        pbe2e::PlaybackFixture::TearDown();
    }
};

// The two user values differ on purpose: 0xB2 from creating the playback comes back as p3, while
// 0x66 from the subscription comes back as user.
TEST_F(PlaybackEvent, AClosedPlaybackConnectionReachesBitSixWithItsHandle)
{
    ASSERT_EQ(Kestrion_SubscribeEvent(m_dwLogin, 0x40, &OnPlain, 0x66), 0u);
    uint32_t handle = 0;
    std::string flag;
    ASSERT_EQ(Create(&handle, 2, 0xB2, &flag), 0u);
    // The flag selects the connection to cut, and the reply confirms that exactly one playback
    // matched.
    ASSERT_EQ(m_Emulator.Control("playback kill mediaflag=" + flag), "OK playbacks=1");
    ASSERT_TRUE(pbe2e::WaitFor([] { return Recorder::Get().Size() == 1; }, 3000));
    const Seen seen = Recorder::Get().All()[0];
    EXPECT_EQ(seen.login, m_dwLogin);
    EXPECT_EQ(seen.type, 0x40u);
    EXPECT_EQ(seen.p1, 0u);
    EXPECT_EQ(seen.p2, handle);
    EXPECT_EQ(seen.p3, 0xB2u);
    EXPECT_EQ(seen.user, 0x66u);
    // The closed connection does not release the handle; the host still destroys it.
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 0u);
}

} // namespace
