// The reachability probe: a listener is reachable and sees a connection that brings
// nothing, a closed port is not, the arguments and the started state are checked, and a
// time-out below 100 ms gives way to the connect time-out.
#include <gtest/gtest.h>

#include "emulator/emulatorclient.h"
#include "kestrion.h"
#include "probe/probe_support.h"

namespace {

using probe_test::ClosedPort;
using probe_test::NowMs;

class DeviceOnline : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Kestrion_GetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, &m_savedConnect), 0u);
        ASSERT_EQ(Kestrion_Start(), 0u);
    }
    void TearDown() override
    {
        Kestrion_Stop();
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, m_savedConnect);
    }

    uint32_t m_savedConnect = 0;
};

TEST_F(DeviceOnline, ListenerIsReachableAndGetsNothing)
{
    kst_emu::Emulator emu;
    ASSERT_TRUE(emu.Start()) << emu.LastError();
    EXPECT_EQ(Kestrion_DeviceIsOnline("127.0.0.1", emu.CommandPort(), 1000), 0u);
    // The connection is closed at once and nothing was sent on it.
    EXPECT_FALSE(emu.WaitForLine("CLOSE", 2000).empty());
    EXPECT_NE(emu.LogLines("CLOSE")[0].find("reason=eof"), std::string::npos);
    EXPECT_TRUE(emu.Received().empty());
    EXPECT_TRUE(emu.LogLines("REFUSE").empty());
}

TEST_F(DeviceOnline, ClosedPortIsNotReachable)
{
    EXPECT_EQ(Kestrion_DeviceIsOnline("127.0.0.1", ClosedPort(), 1000), 1u);
}

TEST_F(DeviceOnline, BadArguments)
{
    struct Bad {
        const char* address;
        uint32_t port;
    };
    for (const Bad& bad : {Bad{nullptr, 5000}, Bad{"", 5000}, Bad{"127.0.0.1", 0}, Bad{"127.0.0.1", 65536}})
        EXPECT_EQ(Kestrion_DeviceIsOnline(bad.address, bad.port, 1000), 4u)
            << (bad.address ? bad.address : "(null)") << " " << bad.port;
}

// A connect that hangs (the device's backlog is full) lasts as long as the time-out in
// force: the given one from 100 ms on, the connect time-out below that.
TEST_F(DeviceOnline, ShortTimeOutGivesWayToConnectTimeOut)
{
    kst_emu::Emulator emu;
    ASSERT_TRUE(emu.Start({"--blackhole"})) << emu.LastError();
    ASSERT_NE(emu.BlackholePort(), 0);

    ASSERT_EQ(Kestrion_SetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, 600), 0u);
    int64_t start = NowMs();
    EXPECT_EQ(Kestrion_DeviceIsOnline("127.0.0.1", emu.BlackholePort(), 50), 1u);
    EXPECT_GE(NowMs() - start, 550) << "50 ms is replaced by attribute 1";

    ASSERT_EQ(Kestrion_SetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, 8000), 0u);
    start = NowMs();
    EXPECT_EQ(Kestrion_DeviceIsOnline("127.0.0.1", emu.BlackholePort(), 100), 1u);
    const int64_t elapsed = NowMs() - start;
    EXPECT_GE(elapsed, 90);
    EXPECT_LT(elapsed, 5000) << "100 ms is used as given";
}

TEST(DeviceOnlineStopped, NeedsTheStartedLibrary)
{
    EXPECT_EQ(Kestrion_DeviceIsOnline("127.0.0.1", 5000, 1000), 2u);
}

TEST(DeviceForceReconnect, DoesNothingStartedOrNot)
{
    for (uint32_t handle : {0u, 511u, 512u, 0xFFFFFFFFu})
        EXPECT_EQ(Kestrion_DeviceForceReconnect(handle), 0u);
    ASSERT_EQ(Kestrion_Start(), 0u);
    for (uint32_t handle : {0u, 0xFFFFFFFFu})
        EXPECT_EQ(Kestrion_DeviceForceReconnect(handle), 0u);
    EXPECT_EQ(Kestrion_Stop(), 0u);
}

} // namespace
