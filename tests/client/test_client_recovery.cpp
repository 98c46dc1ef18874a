// A lost login comes back by itself: a device killed and started again on its port
// gets the login back without the host doing anything, and a logout while the login is
// lost leaves nothing queued.
#include "client/client_support.h"

#include <sys/types.h>
#include <unistd.h>

using namespace client_test;

namespace {

class ClientRecovery : public LoginFixture {};

} // namespace

TEST_F(ClientRecovery, KilledDeviceRestartedOnItsPortGetsTheLoginBack)
{
    uint32_t handle = 77;
    ASSERT_EQ(Login(&handle), 0u);
    SubscribeLossEvents(handle);
    ZEP_ApplicationLayer::CClient* owner = ClientOf(handle);
    ASSERT_NE(owner, nullptr);
    uint32_t media = 99;
    ASSERT_EQ(owner->CreateMediaClient(&media), 0u);
    EXPECT_EQ(media, 0u);
    const uint16_t port = m_Emulator.CommandPort();
    m_Emulator.Kill();
    ZEP_ApplicationLayer::CClient* client = ClientOf(handle);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(WaitFor([&] { return client->GetStatus() == 7u; }, 5000));
    // Connection attempts fail for a while; the entry stays queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(client->GetStatus(), 7u);
    ASSERT_TRUE(m_Emulator.Start({"--user", std::string(kUser) + ":" + kPassword, "--port", std::to_string(port)}))
        << m_Emulator.LastError();
    ASSERT_TRUE(WaitFor([] { return EventRecorder::Get().Count(4) > 0; }, 10000));
    EXPECT_EQ(client->CheckOnline(), 0u);
    EXPECT_TRUE(m_Emulator.WaitForPacket(24, 2000));
    EXPECT_EQ(EventRecorder::Get().Count(2), 0u); // a dropped connection is no silence
    EXPECT_EQ(client->GetReconnectID(), 0u);
    // The media connections live through the recovery (the streams recover on their own).
    ASSERT_EQ(client->CreateMediaClient(&media), 0u);
    EXPECT_EQ(media, 1u);
    // The login works as before.
    ASSERT_TRUE(m_Emulator.Ok("heartbeat now"));
    EXPECT_TRUE(m_Emulator.WaitForPacket(79, 3000));
    EXPECT_EQ(Kestrion_UserLogout(handle), 0u);
    EXPECT_TRUE(m_Emulator.WaitForPacket(28, 2000));
}

TEST_F(ClientRecovery, LogoutDuringRecoveryLeavesNothingQueued)
{
    uint32_t handle = 77;
    ASSERT_EQ(Login(&handle), 0u);
    ZEP_ApplicationLayer::CClient* client = ClientOf(handle);
    ASSERT_NE(client, nullptr);
    m_Emulator.Kill();
    ASSERT_TRUE(WaitFor([&] { return client->GetStatus() == 7u; }, 5000));
    EXPECT_EQ(Kestrion_UserLogout(handle), 0u);
    EXPECT_EQ(client->GetStatus(), 1u);
    EXPECT_EQ(client->GetReconnectID(), 0u);
    uint32_t queued = 99;
    auto& reconnect = static_cast<ZEP_ApplicationLayer::CReconnect&>(GetGlobalObject().GetReconnect());
    ASSERT_TRUE(WaitFor([&] { return reconnect.GetQueueLength(&queued) == 0 && queued == 0; }, 3000));
    EXPECT_EQ(ClientCount(), 0u);
}
