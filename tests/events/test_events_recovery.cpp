// The library's own events through the exports: a device that stops its heartbeats is
// reported (2), the re-established login is reported (4), and every subscription is
// sent again, plain with the union of all bits and the extended channel with its mask.
#include "events/events_support.h"

using namespace events_test;

namespace {

class EventRecovery : public EventFixture {
protected:
    std::vector<std::string> BeforeLogin() override { return {"heartbeat off"}; }
};

TEST_F(EventRecovery, SilentHeartbeatsGiveTwoThenFourAndEverySubscriptionAgain)
{
    const auto loggedIn = std::chrono::steady_clock::now();
    ASSERT_EQ(Kestrion_SubscribeEvent(m_dwLogin, 0x6, &OnPlain, 0x26), 0u);
    ASSERT_EQ(Kestrion_SubscribeEventEx(m_dwLogin, 0x10, &OnExtended, 0x10), 0u);
    ASSERT_FALSE(WaitLine("EVCHANBIND ", {"result=bound"}).empty());
    ASSERT_TRUE(m_Emulator.WaitForPacket(68, 1000));
    ASSERT_TRUE(m_Emulator.WaitForPacket(271, 1000));

    // The watch looks every 18 s and gives a login one whole pass of grace.
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().CountType(2) > 0; }, 40000));
    EXPECT_LE(std::chrono::steady_clock::now() - loggedIn, std::chrono::seconds(38));
    ASSERT_TRUE(m_Emulator.Ok("heartbeat 2000"));
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().CountType(4) > 0; }, 15000));
    std::vector<Seen> seen = Recorder::Get().All();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, 2u);
    EXPECT_EQ(seen[0].kind, 'p');
    EXPECT_EQ(seen[0].user, 0x26u);
    EXPECT_EQ(seen[0].p1 + seen[0].p2 + seen[0].p3, 0u);
    EXPECT_EQ(seen[1].type, 4u);
    EXPECT_EQ(seen[1].login, m_dwLogin);

    kst_emu::PacketRecord replay, channel;
    ASSERT_TRUE(m_Emulator.WaitForPacket(68, 3000, &replay));
    EXPECT_EQ(replay.Attr("EventType"), "22") << "plain and extended bits together";
    ASSERT_TRUE(m_Emulator.WaitForPacket(271, 3000, &channel));
    EXPECT_EQ(channel.Attr("EventType"), "16");
    ASSERT_TRUE(WaitFor([&] { return m_Emulator.LogLines("EVCHANBIND ").size() >= 2; }, 3000));
    ASSERT_TRUE(WaitFor([&] { return m_Emulator.Control("event list") == "OK count=1"; }, 3000));
    ASSERT_TRUE(m_Emulator.Ok("event depict type=0x10 size=16"));
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().CountType(0x10) == 1; }, 3000));
    EXPECT_EQ(Kestrion_UserLogout(m_dwLogin), 0u);
}

} // namespace
