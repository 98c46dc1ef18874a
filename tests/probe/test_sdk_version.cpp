// The protocol version probe: the five-byte binary probe and its answers (whole, in
// pieces, wrong, none), the command-protocol probe against the emulated device, the
// argument checks and the time-out rule.
#include <gtest/gtest.h>

#include "attributeproxy.h"
#include "deviceprobe.h"
#include "emulator/emulatorclient.h"
#include "kestrion.h"
#include "probe/probe_support.h"

namespace {

using probe_test::ClosedPort;
using probe_test::NowMs;
using probe_test::ScriptedDevice;

const std::string kRequest("\x00\x00\x01\x00\x00", 5);
const std::string kAnswer("\x01\x00\x02\x00", 4);

struct BinaryCase {
    const char* name;
    std::vector<std::string> pieces;
    uint32_t gapMs;
    bool closeAfter;
    uint32_t result;
    uint32_t version;
    size_t connections; // 1: the binary probe settled it; 2: the command probe followed
};

void PrintTo(const BinaryCase& c, std::ostream* os)
{
    *os << c.name;
}

class SdkVersionBinary : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(SdkVersionBinary, AnswerDecidesVersion)
{
    const BinaryCase& c = GetParam();
    uint32_t version = 77;
    uint32_t result = 0;
    {
        ScriptedDevice device(c.pieces, c.gapMs, c.closeAfter);
        ASSERT_NE(device.Port(), 0);
        result = Kestrion_GetSDKVersion("127.0.0.1", device.Port(), 300, &version);
        // A second connection, had there been one, shows up within this pause.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::vector<std::string> received = device.WaitReceived(c.connections, 3000);
        ASSERT_GE(received.size(), 1u);
        EXPECT_EQ(received[0], kRequest) << "the probe sends exactly the five bytes and nothing else";
        EXPECT_EQ(received.size(), c.connections);
        if (c.connections == 2) {
            // The command probe: a framed packet with the magic word up front.
            ASSERT_GE(received[1].size(), 4u);
            EXPECT_EQ(received[1].substr(0, 4), std::string("\x05\x01\x11\x54", 4));
        }
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(version, c.version);
}

const std::string kTrailer(96, '\x7f');

INSTANTIATE_TEST_SUITE_P(
    Answers, SdkVersionBinary,
    ::testing::Values(BinaryCase{"Whole", {kAnswer}, 0, false, 0, 1, 1},
                      BinaryCase{"WithTrailer", {kAnswer + kTrailer}, 0, false, 0, 1, 1},
                      BinaryCase{"InThreePieces", {kAnswer.substr(0, 1), kAnswer.substr(1, 2), kAnswer.substr(3)},
                                 40, false, 0, 1, 1},
                      BinaryCase{"ThenClosed", {kAnswer}, 0, true, 0, 1, 1},
                      BinaryCase{"WrongValue", {std::string("\x01\x00\x03\x00", 4)}, 0, false, 1, 0, 2},
                      BinaryCase{"NoAnswerFlag", {std::string("\x00\x00\x02\x00", 4)}, 0, false, 1, 0, 2},
                      BinaryCase{"CutShort", {kAnswer.substr(0, 2)}, 0, true, 1, 0, 2},
                      BinaryCase{"Silent", {}, 0, false, 1, 0, 2}),
    [](const ::testing::TestParamInfo<BinaryCase>& info) { return std::string(info.param.name); });

TEST(SdkVersion, ProbeAnsweringDeviceGivesVersionOne)
{
    kst_emu::Emulator emu;
    ASSERT_TRUE(emu.Start({"--probe-v1"})) << emu.LastError();
    uint32_t version = 77;
    EXPECT_EQ(Kestrion_GetSDKVersion("127.0.0.1", emu.CommandPort(), 2000, &version), 0u);
    EXPECT_EQ(version, 1u);
    const std::string probe = emu.WaitForLine("PROBE", 2000);
    EXPECT_NE(probe.find("answered=1"), std::string::npos) << probe;
    EXPECT_FALSE(emu.WaitForLine("CLOSE", 2000).empty());
    // One connection, and nothing but the five bytes on it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(emu.LogLines("CONNECT").size(), 1u);
    EXPECT_TRUE(emu.Received().empty());
    EXPECT_TRUE(emu.LogLines("REFUSE").empty());
}

TEST(SdkVersion, CommandDeviceGivesVersionTwo)
{
    kst_emu::Emulator emu;
    ASSERT_TRUE(emu.Start()) << emu.LastError();
    uint32_t version = 77;
    const int64_t start = NowMs();
    EXPECT_EQ(Kestrion_GetSDKVersion("127.0.0.1", emu.CommandPort(), 400, &version), 0u);
    const int64_t elapsed = NowMs() - start;
    EXPECT_EQ(version, 2u);
    // The five bytes are a piece of a header the device never completes: the probe waits
    // its time-out for an answer before it speaks the command protocol.
    EXPECT_GE(elapsed, 350);
    kst_emu::PacketRecord request;
    ASSERT_TRUE(emu.WaitForPacket(26, 2000, &request));
    // Both connections are closed again.
    EXPECT_FALSE(emu.WaitForLine(
                        [](const std::string& line) { return line.rfind("CLOSE", 0) == 0 && line.find("conn=2") != std::string::npos; },
                        2000)
                     .empty());
    EXPECT_TRUE(emu.Received().size() == 1) << "only the login-flag request is a packet";
}

TEST(SdkVersion, SilentCommandDeviceFails)
{
    kst_emu::Emulator emu;
    ASSERT_TRUE(emu.Start()) << emu.LastError();
    ASSERT_TRUE(emu.Ok("silence on"));
    uint32_t version = 77;
    EXPECT_EQ(Kestrion_GetSDKVersion("127.0.0.1", emu.CommandPort(), 300, &version), 1u);
    EXPECT_EQ(version, 0u);
    EXPECT_TRUE(emu.WaitForPacket(26, 2000));
}

TEST(SdkVersion, ConnectFailureAndArguments)
{
    uint32_t version = 77;
    // No listener: the facade's connect code, and the command probe is not tried.
    EXPECT_EQ(Kestrion_GetSDKVersion("127.0.0.1", ClosedPort(), 300, &version), 14u);
    EXPECT_EQ(version, 0u);

    struct Bad {
        const char* address;
        uint32_t port;
        bool withVersion;
    };
    for (const Bad& bad : {Bad{nullptr, 5000, true}, Bad{"127.0.0.1", 65536, true},
                           Bad{"127.0.0.1", 0xFFFFFFFFu, true}, Bad{"127.0.0.1", 5000, false}}) {
        version = 77;
        EXPECT_EQ(Kestrion_GetSDKVersion(bad.address, bad.port, 300, bad.withVersion ? &version : nullptr), 4u)
            << (bad.address ? bad.address : "(null)") << " " << bad.port;
        EXPECT_EQ(version, 77u) << "the version is left untouched";
    }
}

TEST(SdkVersion, TimeOutRule)
{
    ZEP_Attribute::CAttributeProxy& attributes = ZEP_Attribute::GetAttributeProxy();
    uint32_t saved = 0;
    ASSERT_EQ(attributes.Get(1, &saved), 0u);
    struct Case {
        uint32_t given;
        uint32_t connect;
        uint32_t used;
    };
    for (const Case& c : {Case{0, 0, 10000}, Case{0, 700, 700}, Case{250, 0, 250}, Case{250, 9000, 250}}) {
        ASSERT_EQ(attributes.Set(1, c.connect), 0u);
        EXPECT_EQ(ZEP_ApplicationLayer::CDeviceProbe::VersionTimeout(c.given), c.used)
            << c.given << " with attribute 1 at " << c.connect;
    }
    attributes.Set(1, saved);
}

} // namespace
