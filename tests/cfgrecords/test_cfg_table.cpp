// One table of every configuration record class of the first half, and what
// every one of them must do alike.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cfgrecords/cfg_support.h"
#include "kit/kit_support.h"

using namespace cfg_test;
using namespace ZEP_CmdPacket;

namespace {

struct RecordCase {
    const char* cls;
    const char* element; // fixed element name; nullptr: named by its container
    uint32_t bodySize;   // nominal flat body
    bool flagged;
    std::function<std::unique_ptr<IPacketBase>()> make;
    std::function<std::pair<uint8_t*, size_t>(IPacketBase&)> body;
    std::function<void(IPacketBase&, const IPacketBase&)> assign;
};

template <class T>
RecordCase Case(const char* cls, const char* element, uint32_t bodySize, bool flagged = true)
{
    return RecordCase{cls,
                      element,
                      bodySize,
                      flagged,
                      [] { return std::unique_ptr<IPacketBase>(new T()); },
                      [](IPacketBase& r) {
                          T& t = static_cast<T&>(r);
                          return std::make_pair(reinterpret_cast<uint8_t*>(&t.m_Body), sizeof(t.m_Body));
                      },
                      [](IPacketBase& d, const IPacketBase& s) { static_cast<T&>(d) = static_cast<const T&>(s); }};
}

const std::vector<RecordCase>& Cases()
{
    static const std::vector<RecordCase> cases = {
        Case<CPacketTimeSchedule>("CPacketTimeSchedule", nullptr, 344),
        Case<CPacketWorkMode>("CPacketWorkMode", nullptr, 8),
        Case<CPacketTime>("CPacketTime", "SySTime", 24, false),
        Case<CPacketRecordCtlState>("CPacketRecordCtlState", "RecordCtlState", 4),
        Case<CPacketRecordStream>("CPacketRecordStream", "RecordStream", 4),
        Case<CPacketRecordSchedule>("CPacketRecordSchedule", "RecordSchedule", 4),
        Case<CPacketDDNS>("CPacketDDNS", nullptr, 532),
        Case<CPacketDDNSCfg>("CPacketDDNSCfg", "DDNSCfg", 12),
        Case<CPacketPPPoECfg>("CPacketPPPoECfg", "PPPoECfg", 136),
        Case<CPacketPPPoEIF>("CPacketPPPoEIF", "PPPoEIF", 56),
        Case<CPacketDHCPCfg>("CPacketDHCPCfg", nullptr, 8),
        Case<CPacketDHCPState>("CPacketDHCPState", nullptr, 8),
        Case<CPacketDNSCfg>("CPacketDNSCfg", nullptr, 36),
        Case<CPacketNetEth>("CPacketNetEth", nullptr, 72),
        Case<CPacketUPNPCfg>("CPacketUPNPCfg", "UPNPConfig", 104),
        Case<CPacketFTPCfg>("CPacketFTPCfg", "FTPConfig", 416),
        Case<CPacketWIFIAccessPoint>("CPacketWIFIAccessPoint", nullptr, 168),
        Case<CPacketWIFIAccessPointCfg>("CPacketWIFIAccessPointCfg", "WIFIAccessPointCFG", 4),
        Case<CPacketWIFIKey>("CPacketWIFIKey", nullptr, 136),
        Case<CPacketWIFIKeyCfg>("CPacketWIFIKeyCfg", "WIFIKeyCfg", 8),
        Case<CPacketWIFIConnect>("CPacketWIFIConnect", "WIFIConnect", 168),
        Case<CPacketWIFIStatus>("CPacketWIFIStatus", "WIFIStatus", 8),
        Case<CPacketQKEth0Net>("CPacketQKEth0Net", "Eth0", 328),
        Case<CPacketQKPTZBasic>("CPacketQKPTZBasic", "qkptz", 292),
        Case<CPacketNetEML_1>("CPacketNetEML_1", "NetEML_1", 1912),
        Case<CPacketNetEML_1Ex>("CPacketNetEML_1Ex", "NetEML_1Ex", 4),
        Case<CPacketNetCfgEx>("CPacketNetCfgEx", "NetCfgEx", 284),
        Case<CPacketNetCMS>("CPacketNetCMS", "NetNMS", 272),
        Case<CPacketNetCMSStatus>("CPacketNetCMSStatus", "NetNMSStatus", 8),
        Case<CPacketNetCMSForProtocol>("CPacketNetCMSForProtocol", "NetCMSForProtocol", 8),
        Case<CPacketNetAMS>("CPacketNetAMS", "NetAMS", 268),
        Case<CPacketNetManager>("CPacketNetManager", "NetManager", 4),
        Case<CPacketNetCfg>("CPacketNetCfg", "NetCfg", 4),
        Case<CPacketChromaSec>("CPacketChromaSec", nullptr, 32),
        Case<CPacketChroma>("CPacketChroma", nullptr, 4),
        Case<CPacketHandleException>("CPacketHandleException", "HandleException", 88),
        Case<CPacketVILost>("CPacketVILost", nullptr, 8),
        Case<CPacketMosaicInfo>("CPacketMosaicInfo", nullptr, 24),
        Case<CPacketMosaic>("CPacketMosaic", nullptr, 16),
        Case<CPacketOSDCfg>("CPacketOSDCfg", nullptr, 32),
        Case<CPacketMotion>("CPacketMotion", nullptr, 4124),
        Case<CPacketFontInfo>("CPacketFontInfo", "FontInfo", 44),
        Case<CPacketAliasName>("CPacketAliasName", nullptr, 760),
        Case<CPacketAliasName_1>("CPacketAliasName_1", nullptr, 780),
        Case<CPacketPicCfg>("CPacketPicCfg", "PicCfg", 4),
        Case<CPacketCompressInfo>("CPacketCompressInfo", nullptr, 28),
        Case<CPacketAuxCompressInfo>("CPacketAuxCompressInfo", "AuxCompressInfo", 20),
        Case<CPacketCompressCapability>("CPacketCompressCapability", "CompressCapability", 8),
        Case<CPacketCompressChannel>("CPacketCompressChannel", nullptr, 12),
        Case<CPacketHCResMode>("CPacketHCResMode", "HCResMode", 12),
        Case<CPacketVGANetCfg>("CPacketVGANetCfg", "VGANetCfg", 4),
        Case<CPacketCompressCfg>("CPacketCompressCfg", "CompressCfg", 4),
        Case<CPacketResolutionFrameMap>("CPacketResolutionFrameMap", nullptr, 12),
        Case<CPacketSubStreamType>("CPacketSubStreamType", nullptr, 1, false),
        Case<CPacketEveryMainResolution>("CPacketEveryMainResolution", nullptr, 4),
        Case<CPacketCompressChannelResolutionFrameRate>("CPacketCompressChannelResolutionFrameRate", nullptr, 20),
        Case<CPacketCompressCfgResolutionFrameRate>("CPacketCompressCfgResolutionFrameRate", "ResFraCfg", 4),
        Case<CPacketPTZPro>("CPacketPTZPro", nullptr, 52),
        Case<CPacketPTZProCfg>("CPacketPTZProCfg", "PTZProCfg", 8),
        Case<CPacketDecoderChannel>("CPacketDecoderChannel", nullptr, 52),
        Case<CPacketPtzElcSony>("CPacketPtzElcSony", "PtzElcSony", 76),
        Case<CPacketPtzElcChannel>("CPacketPtzElcChannel", nullptr, 4),
        Case<CPacketPtzTemperatureDevice>("CPacketPtzTemperatureDevice", nullptr, 20),
        Case<CPacketPtzElcTemperature>("CPacketPtzElcTemperature", nullptr, 4),
        Case<CPacketPtzElc>("CPacketPtzElc", "PtzElc", 4),
        Case<CPacketPtzReplenishContent_1>("CPacketPtzReplenishContent_1", nullptr, 20),
        Case<CPacketPtzReplenish_1>("CPacketPtzReplenish_1", "PtzReplenish_1", 4),
        Case<CPacketDecoderCfg>("CPacketDecoderCfg", "DecoderCfg", 4),
    };
    return cases;
}

const char* kCaption = "Probe_3";

std::string ElementName(const RecordCase& c) { return c.element != nullptr ? c.element : kCaption; }

// What a fresh record of the two unflagged classes writes: everything.
std::string FreshUnflagged(const RecordCase& c)
{
    TiXmlElement* e = Child(nullptr, ElementName(c));
    if (std::string(c.cls) == "CPacketTime") {
        for (const char* name : {"Year", "Month", "Day", "Hour", "Minute", "Second"})
            e->SetAttribute(name, 0);
    } else {
        TiXmlElement* items = Child(e, "S_ResFra");
        for (int i = 0; i < 8; ++i)
            Child(items, Item("S_ResFra", i));
    }
    return PrintDocument(e);
}

} // namespace

TEST(CfgTable, EveryClassOfTheFamilyIsListed)
{
    EXPECT_EQ(Cases().size(), 68u);
}

TEST(CfgTable, BodySizes)
{
    for (const RecordCase& c : Cases()) {
        auto record = c.make();
        EXPECT_EQ(c.body(*record).second, c.bodySize) << c.cls;
    }
}

TEST(CfgTable, FreshRecordEncodesItsEmptyElement)
{
    for (const RecordCase& c : Cases()) {
        auto record = c.make();
        if (c.element == nullptr)
            record->SetCaption(kCaption);
        const std::string expected =
            c.flagged ? PrintDocument(Child(nullptr, ElementName(c))) : FreshUnflagged(c);
        EXPECT_EQ(EncodeRecord(*record), expected) << c.cls;
    }
}

TEST(CfgTable, WithoutANameNothingIsReadOrWritten)
{
    for (const RecordCase& c : Cases()) {
        if (c.element != nullptr)
            continue;
        auto record = c.make();
        EXPECT_EQ(EncodeRecord(*record).find('<', 1), std::string::npos) << c.cls; // the declaration only
        const std::string document = "<Command><Probe_3 /></Command>";
        EXPECT_EQ(DecodeRecord(document, *record), 1u) << c.cls;
    }
}

TEST(CfgTable, GetSizeGivesZeroAndLeavesItsOutput)
{
    for (const RecordCase& c : Cases()) {
        auto record = c.make();
        uint32_t size = 0xDEADBEEF;
        EXPECT_EQ(record->GetSize(&size), 0u) << c.cls;
        EXPECT_EQ(size, 0xDEADBEEFu) << c.cls;
    }
}

TEST(CfgTable, SerializeGivesZeroInEveryModeAndABadModeLogsOneLine)
{
    for (const RecordCase& c : Cases()) {
        auto record = c.make();
        if (c.element == nullptr)
            record->SetCaption(kCaption);
        const std::string document = "<Command><" + ElementName(c) + " /></Command>";
        EXPECT_EQ(DecodeRecord(document, *record), 0u) << c.cls;
        EXPECT_FALSE(EncodeRecord(*record).empty()) << c.cls;

        kit_test::LogCapture log;
        CSerializeXML idle; // neither decoding nor encoding
        EXPECT_EQ(record->Serialize(idle), 0u) << c.cls;
        const std::string name = std::string("ZEP_CmdPacket::") + c.cls + "::Serialize";
        const size_t expected = std::string(c.cls) == "CPacketFontInfo" ? 0u : 1u;
        EXPECT_EQ(log.Count({"Failed", name.c_str(), "client/src/src/cfginfopacket"}), expected) << c.cls;
        EXPECT_EQ(log.Lines().size(), expected) << c.cls;
    }
}

TEST(CfgTable, AssignmentAndCopyToCopyTheBodyNotTheCaption)
{
    for (const RecordCase& c : Cases()) {
        auto source = c.make();
        auto target = c.make();
        auto copied = c.make();
        auto [bytes, size] = c.body(*source);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        source->SetCaption("Source");
        target->SetCaption("Target");
        copied->SetCaption("Copied");
        c.assign(*target, *source);
        EXPECT_EQ(memcmp(c.body(*target).first, bytes, size), 0) << c.cls;
        EXPECT_EQ(source->CopyTo(copied.get()), 0u) << c.cls;
        EXPECT_EQ(memcmp(c.body(*copied).first, bytes, size), 0) << c.cls;
        // The time record takes the caption as its own name; a fixed name stays.
        const bool fixed = c.element != nullptr && std::string(c.cls) != "CPacketTime";
        const char* caption = nullptr;
        ASSERT_EQ(target->GetCaption(&caption), 0u);
        EXPECT_STREQ(caption, fixed ? c.element : "Target") << c.cls;
        ASSERT_EQ(copied->GetCaption(&caption), 0u);
        EXPECT_STREQ(caption, fixed ? c.element : "Copied") << c.cls;
    }
}

TEST(CfgTable, CopyToAnotherClassIsRefused)
{
    kit_test::LogCapture log;
    CPacketWorkMode mode;
    CPacketDHCPCfg dhcp;
    mode.m_Body.WorkMode = 5;
    EXPECT_EQ(mode.CopyTo(&dhcp), 1u);
    EXPECT_EQ(dhcp.m_Body.DhcpEnable, 0);
    EXPECT_EQ(mode.CopyTo(nullptr), 1u);
    EXPECT_EQ(log.Count({"Failed"}), 2u);
}

TEST(CfgTable, AFixedNameWinsOverTheCaptionOfItsContainer)
{
    for (const RecordCase& c : Cases()) {
        if (c.element == nullptr || std::string(c.cls) == "CPacketTime")
            continue;
        auto record = c.make();
        record->SetCaption("qkEth0");
        const char* caption = nullptr;
        ASSERT_EQ(record->GetCaption(&caption), 0u);
        EXPECT_STREQ(caption, c.element) << c.cls;
    }
    // Inside "NetCfg" the wired card is "Eth0", the container's caption is "qkEth0".
    auto net = std::make_unique<CPacketNetCfg>();
    net->m_Body.m_bValid = 1;
    const std::string text = EncodeRecord(*net);
    EXPECT_NE(text.find("<Eth0 />"), std::string::npos);
    EXPECT_EQ(text.find("qkEth0"), std::string::npos);
}
