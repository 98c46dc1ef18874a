// A device that falls silent (no heartbeat notices, no answers) is reported to the
// host (event 2) and re-established (event 4, with the subscription sent again) once it
// speaks again.
#include "client/client_support.h"

using namespace client_test;

namespace {

class ClientSilence : public LoginFixture {};

} // namespace

TEST_F(ClientSilence, SilentDeviceIsReportedAndReestablishedWhenItSpeaksAgain)
{
    ASSERT_TRUE(m_Emulator.Ok("heartbeat off"));
    uint32_t handle = 77;
    ASSERT_EQ(Login(&handle), 0u);
    const auto loggedIn = std::chrono::steady_clock::now();
    SubscribeLossEvents(handle);
    ASSERT_TRUE(m_Emulator.Ok("silence on"));
    // The watch looks every 18 s; a login gets one whole pass of grace, so the loss comes
    // 18 to 36 s after the login.
    ASSERT_TRUE(WaitFor([] { return EventRecorder::Get().Count(2) > 0; }, 45000));
    EXPECT_GE(std::chrono::steady_clock::now() - loggedIn, std::chrono::seconds(17));
    std::vector<EventRecorder::Event> events = EventRecorder::Get().Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].handle, handle);
    EXPECT_EQ(events[0].user, 0x22u);
    ZEP_ApplicationLayer::CClient* client = ClientOf(handle);
    ASSERT_NE(client, nullptr);
    // The loss is reported just before the client is marked lost (on the watch's thread).
    EXPECT_TRUE(WaitFor([client] { return client->CheckOnline() == 1u; }, 2000));
    // While the device stays silent every re-login times out and the login stays lost.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(EventRecorder::Get().Count(4), 0u);
    EXPECT_EQ(client->GetStatus(), 7u);
    ASSERT_TRUE(m_Emulator.Ok("heartbeat 2000"));
    ASSERT_TRUE(m_Emulator.Ok("reply 68 69 CmdReply=0"));
    ASSERT_TRUE(m_Emulator.Ok("silence off"));
    ASSERT_TRUE(WaitFor([] { return EventRecorder::Get().Count(4) > 0; }, 10000));
    EXPECT_EQ(client->CheckOnline(), 0u);
    EXPECT_EQ(EventRecorder::Get().Count(4), 1u);
    EXPECT_EQ(EventRecorder::Get().Events().back().user, 0x44u);
    EXPECT_EQ(EventRecorder::Get().Events().back().handle, handle);
    // The subscription is sent again with the mask the host still wants.
    kst_emu::PacketRecord subscribe;
    ASSERT_TRUE(m_Emulator.WaitForPacket(68, 3000, &subscribe));
    EXPECT_EQ(subscribe.Attr("EventType"), "6");
    EXPECT_TRUE(GetGlobalObject().GetHeartBeatCheck().IsWatched(handle));
    EXPECT_EQ(Kestrion_UserLogout(handle), 0u);
    EXPECT_EQ(ClientCount(), 0u);
}
