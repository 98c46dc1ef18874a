// The device forces the user of a login out, seen from both ends: the host's callback
// runs with the login handle and its word, the device gets its answer with the serial of
// its own packet, the login keeps working until the connection drops, and after the drop
// the library does not log in again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "client.h"
#include "clientmanager.h"
#include "deleteuserforcedestroy.h"
#include "emulator/emulatorclient.h"
#include "globalobject.h"
#include "kestrion.h"

namespace {

std::atomic<uint32_t> g_calls{0};
std::atomic<uint32_t> g_handle{0xFFFFFFFFu};
std::atomic<uint32_t> g_word{0};

void OnDeleteUserForce(uint32_t handle, uint32_t word)
{
    g_handle = handle;
    g_word = word;
    ++g_calls;
}

bool WaitFor(const std::function<bool()>& done, uint32_t timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A host that logs out from inside the callback: the logout would wait for the very
// receive thread the callback runs on, so it fails at once instead of hanging.
std::atomic<uint32_t> g_logoutInside{0xFFFFFFFFu};
void LogoutFromCallback(uint32_t handle, uint32_t)
{
    g_logoutInside = Kestrion_UserLogout(handle);
    ++g_calls;
}

class ForcedLogout : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls = 0;
        g_handle = 0xFFFFFFFFu;
        g_word = 0;
        ASSERT_TRUE(m_emu.Start({"--user", "operator:s3cret-pass", "--heartbeat", "0"})) << m_emu.LastError();
        ASSERT_EQ(Kestrion_Start(), 0u);
    }
    void TearDown() override { Kestrion_Stop(); }

    uint32_t Login()
    {
        KestrionLoginInfo info;
        std::memset(&info, 0, sizeof info);
        std::snprintf(info.address, sizeof info.address, "127.0.0.1");
        info.port = m_emu.CommandPort();
        std::snprintf(info.user, sizeof info.user, "operator");
        std::snprintf(info.password, sizeof info.password, "s3cret-pass");
        uint32_t handle = 0xFFFFFFFFu;
        EXPECT_EQ(Kestrion_UserLogin(&handle, &info), 0u);
        return handle;
    }

    // The serial of the device's 173 and of the library's 174: equal, and both present.
    void ExpectAnswerWithDeviceSerial()
    {
        kst_emu::PacketRecord answer;
        ASSERT_TRUE(m_emu.WaitForPacket(174, 3000, &answer)) << "the device's packet is answered";
        EXPECT_EQ(answer.element, "DeleteUserForceReply");
        EXPECT_EQ(answer.Attr("Reserver", "absent"), "0");
        uint32_t sentSerial = 0;
        bool sent = false;
        for (const std::string& line : m_emu.LogLines("SEND")) {
            kst_emu::PacketRecord record;
            if (kst_emu::ParsePacketLine(line, &record) && record.id == 173) {
                sentSerial = record.serial;
                sent = true;
            }
        }
        ASSERT_TRUE(sent);
        EXPECT_EQ(answer.serial, sentSerial);
        EXPECT_NE(answer.serial, 0u);
    }

    // After the drop: the reconnect timer runs every 500 ms; over 2.5 s no connection
    // comes back and no login is sent again.
    void ExpectNoReconnection()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_EQ(m_emu.LogLines("CONNECT").size(), 1u);
        size_t logins = 0;
        for (const kst_emu::PacketRecord& record : m_emu.Received())
            logins += record.id == 24 ? 1 : 0;
        EXPECT_EQ(logins, 1u);
        EXPECT_TRUE(m_emu.LogLines("RELOGIN").empty());
    }

    kst_emu::Emulator m_emu;
};

TEST_F(ForcedLogout, CallbackAnswerThenNoReconnection)
{
    ASSERT_EQ(Kestrion_DeleteUserForceCB(&OnDeleteUserForce, 0x5EED), 0u);
    const uint32_t handle = Login();
    ASSERT_LT(handle, 512u);

    ASSERT_TRUE(m_emu.Ok("forcedelete close=never"));
    ASSERT_TRUE(WaitFor([] { return g_calls.load() == 1; }, 3000));
    EXPECT_EQ(g_handle.load(), handle);
    EXPECT_EQ(g_word.load(), 0x5EEDu);
    ExpectAnswerWithDeviceSerial();

    // Until the connection drops the login keeps working: a heartbeat notice is answered.
    ASSERT_TRUE(m_emu.Ok("heartbeat now"));
    EXPECT_TRUE(m_emu.WaitForPacket(79, 3000)) << "the forced-out login still answers";

    ASSERT_TRUE(m_emu.Ok("close"));
    ExpectNoReconnection();
    EXPECT_EQ(g_calls.load(), 1u);
    // The client ended idle; the logout still frees the handle.
    EXPECT_EQ(Kestrion_UserLogout(handle), 0u);
}

// Without a registered callback the packet is still answered and the login still ends
// for good at the drop.
TEST_F(ForcedLogout, WithoutCallbackStillAnsweredAndEnded)
{
    const uint32_t handle = Login();
    ASSERT_LT(handle, 512u);
    ASSERT_TRUE(m_emu.Ok("forcedelete close=100"));
    ExpectAnswerWithDeviceSerial();
    ASSERT_FALSE(m_emu.WaitForLine("CLOSE", 3000).empty());
    ExpectNoReconnection();
    EXPECT_EQ(Kestrion_UserLogout(handle), 0u);
}

TEST_F(ForcedLogout, LogoutInsideCallbackFailsFast)
{
    g_logoutInside = 0xFFFFFFFFu;
    ASSERT_EQ(Kestrion_DeleteUserForceCB(&LogoutFromCallback, 0), 0u);
    const uint32_t handle = Login();
    ASSERT_LT(handle, 512u);
    ASSERT_TRUE(m_emu.Ok("forcedelete close=never"));
    ASSERT_TRUE(WaitFor([] { return g_calls.load() == 1; }, 5000)) << "the callback returned";
    EXPECT_EQ(g_logoutInside.load(), 1u);
    ExpectAnswerWithDeviceSerial();
    // Outside the callback the logout works.
    EXPECT_EQ(Kestrion_UserLogout(handle), 0u);
    EXPECT_TRUE(m_emu.WaitForPacket(28, 3000));
}

// The destroyer's job of type 11 stops an online client (its connection closes and is
// not made again) and refuses one that is not online.
TEST_F(ForcedLogout, DestroyJobStopsOnlineClientOnly)
{
    const uint32_t handle = Login();
    ASSERT_LT(handle, 512u);
    ZEP_NWDeviceRegister::CDeleteUserForceDestroy destroy;
    ZEP_ApplicationLayer::tagDestroyParameter job{};
    job.m_adwWord[0] = ZEP_ApplicationLayer::eDestroyDeleteUserForce;
    job.m_adwWord[3] = handle;
    EXPECT_EQ(destroy.Destroy(&job), 0u);
    ZEP_ApplicationLayer::CClientLease client;
    ASSERT_EQ(GetGlobalObject().GetClientManager().Client(static_cast<int32_t>(handle), &client), 0u);
    EXPECT_NE(client->CheckOnline(), 0u);
    EXPECT_FALSE(m_emu.WaitForLine("CLOSE", 3000).empty());
    EXPECT_EQ(destroy.Destroy(&job), 1u) << "a client that is not online is not stopped again";
    ExpectNoReconnection();
    EXPECT_EQ(Kestrion_UserLogout(handle), 0u);
}

} // namespace
