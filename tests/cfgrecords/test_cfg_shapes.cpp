// The shapes every record is built from: chains, members-only records, kept
// fields, arrays, number and text conversions, and the special texts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "cfgrecords/cfg_support.h"
#include "kit/kit_support.h"

using namespace cfg_test;
using namespace ZEP_CmdPacket;

namespace {

std::string Doc(const std::string& inner) { return "<Command ID=\"15\">" + inner + "</Command>"; }

// The element text of an encoding, without the declaration line.
std::string Element(IPacketBase& record)
{
    const std::string text = EncodeRecord(record);
    const size_t line = text.find('\n');
    return line == std::string::npos ? std::string() : text.substr(line + 1);
}

// ----- stand-in records for the shapes no record of this family uses --------

struct tagKeepBody {
    int32_t m_bValid = 0;
    int32_t First = 7;
    int32_t Second = 8;
};

// Keeping shape: a decode resets nothing.
class CKeepRecord : public TCfgRecord<CKeepRecord, tagKeepBody> {
    KST_CFG_RECORD(CKeepRecord)
    {
        static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagKeepBody, First, CFG_CHAIN),
                                             KST_CFG_ATTR(tagKeepBody, Second, CFG_CHAIN)};
        static constexpr CfgRecordDesc kDesc =
            MakeCfgDesc("CKeepRecord::Serialize", kSteps).Fixed("Keep").Reset(CFG_RESET_NONE);
        return kDesc;
    }
};

struct tagScratchBody {
    int32_t m_bValid = 0;
    tagWorkModeBody Mode;  // the flat copy of the member's body
    int32_t After = 0;     // read on its own after the chain
};

// Scratch shape: the member is read into the object, its body copied into the
// record's own body only when the whole chain was read, and back before an encode.
class CScratchRecord : public TCfgRecord<CScratchRecord, tagScratchBody> {
    KST_CFG_RECORD(CScratchRecord)
    {
        using C = CScratchRecord;
        static constexpr CfgStep kSteps[] = {
            KST_CFG_MEMBER_UNCOPIED(C, m_Mode, "Mode", CFG_CHAIN),
            KST_CFG_ATTR(tagScratchBody, After, CFG_OPTIONAL),
        };
        static constexpr CfgCopy kCopies[] = {
            {[](IPacketBase& self) -> void* { return &static_cast<C&>(self).m_Mode.m_Body; },
             offsetof(tagScratchBody, Mode), sizeof(tagWorkModeBody)}};
        static constexpr CfgRecordDesc kDesc =
            MakeCfgDesc("CScratchRecord::Serialize", kSteps).Fixed("Scratch").Copies(kCopies);
        return kDesc;
    }

public:
    CPacketWorkMode m_Mode;
};

} // namespace

TEST(CfgShapes, AMissingAttributeEndsTheChainAndTheRestKeepTheirDefaults)
{
    struct Row {
        const char* document;
        int32_t enable, state, valid;
        const char* protocol;
        uint16_t port;
    } rows[] = {
        {"<DDNS_0 DdnsEnable=\"1\" DdnsState=\"2\" ProtocolName=\"p\" UserName=\"u\" UserPassword=\"w\" DomainName=\"d\" "
         "RegisterPort=\"80\" AutoRegIntervals=\"9\" />",
         1, 2, 1, "p", 80},
        {"<DDNS_0 DdnsEnable=\"1\" ProtocolName=\"p\" UserName=\"u\" />", 1, 0, 0, "", 0},
        {"<DDNS_0 DdnsState=\"2\" ProtocolName=\"p\" />", 0, 0, 0, "", 0},
        {"<DDNS_0 DdnsEnable=\"1\" DdnsState=\"2\" ProtocolName=\"p\" UserName=\"u\" UserPassword=\"w\" DomainName=\"d\" "
         "RegisterPort=\"80\" />",
         1, 2, 0, "p", 80},
    };
    for (const Row& row : rows) {
        CPacketDDNS ddns;
        ddns.SetCaption("DDNS_0");
        ddns.m_Body.AutoRegIntervals = 55; // a decode starts from the defaults
        EXPECT_EQ(DecodeRecord(Doc(row.document), ddns), 0u);
        EXPECT_EQ(ddns.m_Body.DdnsEnable, row.enable) << row.document;
        EXPECT_EQ(ddns.m_Body.DdnsState, row.state) << row.document;
        EXPECT_EQ(ddns.m_Body.m_bValid, row.valid) << row.document;
        EXPECT_STREQ(ddns.m_Body.ProtocolName, row.protocol) << row.document;
        EXPECT_EQ(ddns.m_Body.RegisterPort, row.port) << row.document;
        EXPECT_EQ(ddns.m_Body.AutoRegIntervals, row.valid == 1 ? 9 : 0) << row.document;
        // An invalid record is written back as its empty element.
        if (row.valid == 0) {
            EXPECT_EQ(Element(ddns), "<DDNS_0 />\n");
        }
    }
}

TEST(CfgShapes, ItemsAfterTheChainAreReadWhateverTheChainGave)
{
    // DDNSCfg without its first attribute: -1 kept, the accounts still read.
    CPacketDDNSCfg cfg;
    ASSERT_EQ(DecodeRecord(Doc("<DDNSCfg Enable=\"1\"><DDNS><DDNS_4 DdnsEnable=\"1\" DdnsState=\"1\" ProtocolName=\"a\" "
                               "UserName=\"b\" UserPassword=\"c\" DomainName=\"d\" RegisterPort=\"1\" "
                               "AutoRegIntervals=\"1\" /></DDNS></DDNSCfg>"),
                           cfg),
              0u);
    EXPECT_EQ(cfg.m_Body.DdnsProtocolCount, -1);
    EXPECT_EQ(cfg.m_Body.m_bValid, 0);
    EXPECT_EQ(cfg.DDNS[4].m_Body.m_bValid, 1);
    EXPECT_STREQ(cfg.DDNS[4].m_Body.DomainName, "d");

    // ChromaSec: the two sharpness values stand outside the chain.
    CPacketChromaSec sec;
    sec.SetCaption("ChromaSec_0");
    ASSERT_EQ(DecodeRecord(Doc("<ChromaSec_0 TimeSegEnable=\"1\" StartTime=\"2\" StopTime=\"3\" Brightness=\"4\" "
                               "Contrast=\"5\" Saturation=\"6\" Hue=\"7\" />"),
                           sec),
              0u);
    EXPECT_EQ(sec.m_Body.m_bValid, 1);
    EXPECT_EQ(sec.m_Body.HSharpness, 0);
    ASSERT_EQ(DecodeRecord(Doc("<ChromaSec_0 TimeSegEnable=\"1\" StartTime=\"2\" StopTime=\"3\" Brightness=\"4\" "
                               "Contrast=\"5\" Saturation=\"6\" HSharpness=\"8\" VSharpness=\"9\" />"),
                           sec),
              0u);
    EXPECT_EQ(sec.m_Body.m_bValid, 0);
    EXPECT_EQ(sec.m_Body.Hue, 0);
    EXPECT_EQ(sec.m_Body.HSharpness, 8);
    EXPECT_EQ(sec.m_Body.VSharpness, 9);

    // VILost without "Enable": its members are read, nothing is written back.
    CPacketVILost lost;
    lost.SetCaption("VILost_0");
    ASSERT_EQ(DecodeRecord(Doc("<VILost_0><HandleException HandleType=\"1\" RecordChannelMask=\"2\" "
                               "SnapshotChannelMask=\"3\" AlarmOutChannelMask=\"4\" ptza=\"a\" ptzid=\"b\" "
                               "MonitorMask=\"5\" /><VILostTime SetType=\"1\" State=\"1\" /></VILost_0>"),
                           lost),
              0u);
    EXPECT_EQ(lost.m_Body.m_bValid, 0);
    EXPECT_EQ(lost.HandleException.m_Body.m_bValid, 1);
    EXPECT_EQ(lost.VILostTime.m_Body.m_bValid, 1);
    EXPECT_EQ(Element(lost), "<VILost_0 />\n");
}

TEST(CfgShapes, MembersOnlyIsValidWithAnyMemberAndKeepsTheAbsentOnes)
{
    auto net = std::make_unique<CPacketNetCfg>();
    net->PPPoECfg.m_Body.PPPoEEnable = 9;
    net->Eth0.m_Body.m_bValid = 1;
    net->Eth0.m_Body.http = 81;
    ASSERT_EQ(DecodeRecord(Doc("<NetCfg><UPNPConfig /></NetCfg>"), *net), 0u);
    EXPECT_EQ(net->m_Body.m_bValid, 1);
    EXPECT_EQ(net->PPPoECfg.m_Body.PPPoEEnable, 9);
    EXPECT_EQ(net->Eth0.m_Body.http, 81);
    const std::string text = Element(*net);
    size_t at = 0;
    for (const char* name : {"<Eth0", "<NetEML_1", "<PPPoEIF", "<PPPoECfg", "<DDNSCfg", "<WIFINetEth",
                             "<WIFIAccessPointCFG", "<WIFIConnect", "<WIFIDHCPState", "<WIFIDNSCfg", "<WIFIStatus",
                             "<WIFIDHCPCfg", "<UPNPConfig"}) {
        const size_t found = text.find(name, at);
        ASSERT_NE(found, std::string::npos) << name;
        at = found + 1;
    }
    // Nothing present: not valid, nothing written.
    ASSERT_EQ(DecodeRecord(Doc("<NetCfg><Other /></NetCfg>"), *net), 0u);
    EXPECT_EQ(net->m_Body.m_bValid, 0);
    EXPECT_EQ(Element(*net), "<NetCfg />\n");

    // The recording schedule with only its stream list.
    auto schedule = std::make_unique<CPacketRecordSchedule>();
    schedule->RecordCtlState.CtlState[3] = 33;
    schedule->RecordTime[2].m_Body.State = 22;
    ASSERT_EQ(DecodeRecord(Doc("<RecordSchedule><RecordStream><Stream Stream_0=\"5\" /></RecordStream></RecordSchedule>"),
                           *schedule),
              0u);
    EXPECT_EQ(schedule->m_Body.m_bValid, 1);
    EXPECT_EQ(schedule->RecordStream.Stream[0], 5u);
    EXPECT_EQ(schedule->RecordCtlState.CtlState[3], 33u);
    EXPECT_EQ(schedule->RecordTime[2].m_Body.State, 22);
    // Valid with an invalid member: the member's element is there, empty.
    EXPECT_NE(Element(*schedule).find("<RecordCtlState />"), std::string::npos);
}

TEST(CfgShapes, FieldsADecodeKeeps)
{
    CPacketHandleException handle;
    strcpy(handle.m_Body.ptza, "old-a");
    strcpy(handle.m_Body.ptzid, "old-b");
    ASSERT_EQ(DecodeRecord(Doc("<HandleException HandleType=\"1\" RecordChannelMask=\"2\" SnapshotChannelMask=\"3\" "
                               "AlarmOutChannelMask=\"4\" MonitorMask=\"5\" />"),
                           handle),
              0u);
    EXPECT_EQ(handle.m_Body.m_bValid, 0);
    EXPECT_EQ(handle.m_Body.AlarmOutChannelMask, 4);
    EXPECT_STREQ(handle.m_Body.ptza, "old-a");
    EXPECT_STREQ(handle.m_Body.ptzid, "old-b");
    EXPECT_EQ(handle.m_Body.MonitorMask, -1);

    CPacketMosaic mosaic;
    mosaic.SetCaption("Mosaic_0");
    mosaic.m_Body.vw = 11;
    mosaic.m_Body.wh = 12;
    ASSERT_EQ(DecodeRecord(Doc("<Mosaic_0 EnableMosaic=\"1\" wh=\"3\"><MosaicInfo><MosaicInfo_2 Enable=\"1\" "
                               "HideAreaTopLeftX=\"1\" HideAreaTopLeftY=\"2\" HideAreaBottomRightX=\"3\" "
                               "HideAreaBottomRightY=\"4\" /></MosaicInfo></Mosaic_0>"),
                           mosaic),
              0u);
    EXPECT_EQ(mosaic.m_Body.m_bValid, 0);
    EXPECT_EQ(mosaic.m_Body.EnableMosaic, 1);
    EXPECT_EQ(mosaic.m_Body.vw, 11u);
    EXPECT_EQ(mosaic.m_Body.wh, 12u);
    EXPECT_EQ(mosaic.MosaicInfo[2].m_Body.HideAreaBottomRightY, 4);

    // Resolution maps and channel capabilities keep the numbers they do not find.
    CPacketResolutionFrameMap map;
    map.SetCaption("M_ResFra");
    map.m_Body.Res = 77;
    ASSERT_EQ(DecodeRecord(Doc("<M_ResFra MaxFra=\"25\" />"), map), 0u);
    EXPECT_EQ(map.m_Body.m_bValid, 1);
    EXPECT_EQ(map.m_Body.MaxFra, 25);
    EXPECT_EQ(map.m_Body.Res, 77u);

    auto channel = std::make_unique<CPacketCompressChannelResolutionFrameRate>();
    channel->SetCaption("ResFraCh_4");
    channel->m_Body.M_ResCnt = 6;
    ASSERT_EQ(DecodeRecord(Doc("<ResFraCh_4 CorridorMode=\"2\" />"), *channel), 0u);
    EXPECT_EQ(channel->m_Body.m_bValid, 0);
    EXPECT_EQ(channel->m_Body.CorridorMode, 2);
    EXPECT_EQ(channel->m_Body.M_ResCnt, 6);
    ASSERT_EQ(DecodeRecord(Doc("<ResFraCh_4 CorridorMode=\"3\"><M_Res /></ResFraCh_4>"), *channel), 0u);
    EXPECT_EQ(channel->m_Body.m_bValid, 1);

    // NetCfgEx reads its attributes on their own, keeping what is missing.
    CPacketNetCfgEx ex;
    EXPECT_EQ(ex.m_Body.SupportProtocolMask, 0u);
    EXPECT_EQ(ex.m_Body.ProtocolMask, 0u);
    ex.m_Body.CardSel = 4;
    ASSERT_EQ(DecodeRecord(Doc("<NetCfgEx IsSupportWifi=\"1\" APPDownloadURL=\"u\" />"), ex), 0u);
    EXPECT_EQ(ex.m_Body.m_bValid, 0);
    EXPECT_EQ(ex.m_Body.IsSupportWifi, 1u);
    EXPECT_EQ(ex.m_Body.CardSel, 4u);
    EXPECT_STREQ(ex.m_Body.APPDownloadURL, "u");
    EXPECT_EQ(Element(ex), "<NetCfgEx />\n");
}

TEST(CfgShapes, KeepingAndScratchShapes)
{
    CKeepRecord keep;
    ASSERT_EQ(DecodeRecord(Doc("<Keep First=\"1\" Second=\"2\" />"), keep), 0u);
    EXPECT_EQ(keep.m_Body.m_bValid, 1);
    ASSERT_EQ(DecodeRecord(Doc("<Keep First=\"3\" />"), keep), 0u);
    EXPECT_EQ(keep.m_Body.m_bValid, 1); // kept from before
    EXPECT_EQ(keep.m_Body.First, 3);
    EXPECT_EQ(keep.m_Body.Second, 2);
    EXPECT_EQ(Element(keep), "<Keep First=\"3\" Second=\"2\" />\n");

    CScratchRecord scratch;
    ASSERT_EQ(DecodeRecord(Doc("<Scratch After=\"4\"><Mode WorkMode=\"6\" /></Scratch>"), scratch), 0u);
    EXPECT_EQ(scratch.m_Body.m_bValid, 1);
    EXPECT_EQ(scratch.m_Body.Mode.m_bValid, 1);
    EXPECT_EQ(scratch.m_Body.Mode.WorkMode, 6);
    EXPECT_EQ(scratch.m_Body.After, 4);
    // The body is what travels: an encode writes the body's copy, not the member's.
    scratch.m_Body.Mode.WorkMode = 8;
    EXPECT_EQ(Element(scratch), "<Scratch After=\"4\">\n    <Mode WorkMode=\"8\" />\n</Scratch>\n");
    // A chain that is not whole copies nothing.
    ASSERT_EQ(DecodeRecord(Doc("<Scratch After=\"5\" />"), scratch), 0u);
    EXPECT_EQ(scratch.m_Body.m_bValid, 0);
    EXPECT_EQ(scratch.m_Body.Mode.WorkMode, 0);
    EXPECT_EQ(scratch.m_Body.After, 5);
    // Assignment copies the body, never the scratch member.
    CScratchRecord other;
    other = scratch;
    EXPECT_EQ(other.m_Mode.m_Body.WorkMode, 0);
}

TEST(CfgShapes, ArraysWithOnlySomeItems)
{
    auto vga = std::make_unique<CPacketVGANetCfg>();
    for (int i = 0; i < 32; ++i)
        vga->VGANet[i].m_Body.Quotiety = 100 + i;
    const char* item = "BitrateType=\"1\" Quotiety=\"2\" Resolution=\"3\" StreamType=\"4\" VideoBitrate=\"5\" "
                       "VideoFrameRate=\"6\"";
    ASSERT_EQ(DecodeRecord(Doc(std::string("<VGANetCfg><VGANet><VGANet_0 ") + item + " /><VGANet_5 " + item +
                               " /></VGANet></VGANetCfg>"),
                           *vga),
              0u);
    EXPECT_EQ(vga->m_Body.m_bValid, 1);
    for (int i = 0; i < 32; ++i) {
        const bool read = i == 0 || i == 5;
        EXPECT_EQ(vga->VGANet[i].m_Body.Quotiety, read ? 2 : 100 + i) << i;
        EXPECT_EQ(vga->VGANet.IsValid(i), read) << i;
    }
    // All 32 items are written, the invalid ones empty.
    const std::string text = Element(*vga);
    for (int i = 0; i < 32; ++i)
        EXPECT_NE(text.find("<VGANet_" + std::to_string(i) + (i == 0 || i == 5 ? " " : " />")), std::string::npos) << i;

    // Value arrays: only the attributes present are read.
    CPacketRecordCtlState ctl;
    for (int i = 0; i < 32; ++i)
        ctl.CtlState[i] = 50 + i;
    ASSERT_EQ(DecodeRecord(Doc("<RecordCtlState><CtlState CtlState_0=\"1\" CtlState_31=\"2\" /></RecordCtlState>"), ctl),
              0u);
    EXPECT_EQ(ctl.m_Body.m_bValid, 1);
    EXPECT_EQ(ctl.CtlState[0], 1u);
    EXPECT_EQ(ctl.CtlState[31], 2u);
    for (int i = 1; i < 31; ++i) {
        EXPECT_EQ(ctl.CtlState[i], 50u + i);
        EXPECT_FALSE(ctl.CtlState.IsValid(i));
    }
}

TEST(CfgShapes, NumbersSaturateAndKeepTheirWidth)
{
    struct Row {
        const char* text;
        int32_t asInt;
        uint32_t asU32;
        uint16_t asU16;
        uint8_t asU8;
    } rows[] = {
        {"4294967295", 2147483647, 2147483647u, 0xFFFF, 0xFF},
        {"-1", -1, 0xFFFFFFFFu, 0xFFFF, 0xFF},
        {"300", 300, 300u, 300, 44},
        {"70000", 70000, 70000u, 4464, 0x70},
        {"12abc", 12, 12u, 12, 12},
        {"-2147483648", INT32_MIN, 0x80000000u, 0, 0},
        {"-99999999999", INT32_MIN, 0x80000000u, 0, 0},
        {"  +7", 7, 7u, 7, 7},
        {"abc", 0, 0u, 0, 0},
    };
    for (const Row& row : rows) {
        // Enumeration, u32, u8 and int fields of the first wired card, u16 of a name value.
        CPacketQKEth0Net eth;
        const std::string t = std::string("\"") + row.text + "\"";
        const std::string document =
            Doc("<Eth0 type=" + t + " dhcp=" + t + " tutk_enable=" + t + " ombra_status=" + t + " />");
        ASSERT_EQ(DecodeRecord(document, eth), 0u);
        EXPECT_EQ(static_cast<int32_t>(eth.m_Body.type), row.asInt) << row.text;
        EXPECT_EQ(eth.m_Body.dhcp, row.asU32) << row.text;
        auto alias = std::make_unique<CPacketAliasName_1>();
        alias->SetCaption("ChName_1_0");
        ASSERT_EQ(DecodeRecord(Doc("<ChName_1_0 Name0=" + t + " />"), *alias), 0u);
        EXPECT_EQ(alias->m_Body.Name[0], row.asU16) << row.text;
        EXPECT_EQ(eth.m_Body.tutk_enable, row.asU8) << row.text;
        EXPECT_EQ(eth.m_Body.ombra_status, row.asInt) << row.text;
    }
    // u32 values from 2^31 up are written as negative numbers and read back.
    CPacketHCResMode mode;
    mode.m_Body.m_bValid = 1;
    mode.m_Body.ChannelMask = 2147483648u;
    const std::string text = Element(mode);
    EXPECT_EQ(text, "<HCResMode Mode=\"0\" ChannelMask=\"-2147483648\" />\n");
    CPacketHCResMode back;
    ASSERT_EQ(DecodeRecord(Doc(text), back), 0u);
    EXPECT_EQ(back.m_Body.ChannelMask, 2147483648u);
    CPacketOSDCfg osd;
    osd.SetCaption("OSDCfg_0");
    osd.m_Body.m_bValid = 1;
    osd.m_Body.vw = 4294967295u;
    EXPECT_EQ(Element(osd), "<OSDCfg_0 ShowOsd=\"0\" vh=\"0\" vw=\"-1\" TimeTopLeftX=\"0\" TimeTopLeftY=\"0\" "
                            "NameTopLeftX=\"0\" NameTopLeftY=\"0\" />\n");
}

TEST(CfgShapes, TextsAreCutToTheirFieldsAndWrittenBounded)
{
    struct Row {
        size_t length;
        size_t kept;
    } rows[] = {{0, 0}, {63, 63}, {64, 63}, {70, 63}, {5000, 63}};
    for (const Row& row : rows) {
        CPacketPPPoECfg pppoe;
        const std::string user(row.length, 'u');
        ASSERT_EQ(DecodeRecord(Doc("<PPPoECfg PPPoEEnable=\"1\" PPPoEPassword=\"p\" PPPoEUser=\"" + user + "\" />"),
                               pppoe),
                  0u);
        EXPECT_EQ(pppoe.m_Body.m_bValid, 1);
        EXPECT_EQ(strlen(pppoe.m_Body.PPPoEUser), row.kept) << row.length;
    }
    // A field filled to its last byte, as a host structure may hand it over.
    CPacketPPPoEIF link;
    link.m_Body.m_bValid = 1;
    memset(link.m_Body.PPPoEIP, '1', sizeof(link.m_Body.PPPoEIP));
    memset(link.m_Body.PPPoESubnetMask, '2', sizeof(link.m_Body.PPPoESubnetMask));
    EXPECT_EQ(Element(link), "<PPPoEIF PPPoEState=\"0\" PPPoEIP=\"1111111111111111\" "
                             "PPPoESubnetMask=\"2222222222222222\" PPPoEGateway=\"\" />\n");
    // Names, font names and PTZ names.
    auto alias = std::make_unique<CPacketAliasName>();
    alias->SetCaption("ChName_0");
    ASSERT_EQ(DecodeRecord(Doc("<ChName_0 Name=\"" + std::string(40, 'n') +
                               "\" CharSet=\"0\" Width=\"0\" Height=\"0\" Lattice=\"\" />"),
                           *alias),
              0u);
    EXPECT_EQ(strlen(alias->m_Body.Name), 20u);
    CPacketPTZPro pro;
    pro.SetCaption("PTZProtocol_0");
    ASSERT_EQ(DecodeRecord(Doc("<PTZProtocol_0 PTZName=\"" + std::string(60, 'z') + "\" />"), pro), 0u);
    EXPECT_EQ(strlen(pro.m_Body.PTZName), 47u);
}

TEST(CfgShapes, ScheduleText)
{
    CPacketTimeSchedule schedule;
    schedule.SetCaption("RecordTime_0");
    std::string digits(336, '0');
    for (size_t i = 0; i < digits.size(); ++i)
        digits[i] = static_cast<char>('0' + i % 10);
    ASSERT_EQ(DecodeRecord(Doc("<RecordTime_0 SetType=\"" + digits + "\" State=\"300\" />"), schedule), 0u);
    EXPECT_EQ(schedule.m_Body.m_bValid, 1);
    EXPECT_EQ(schedule.m_Body.State, 44);
    EXPECT_EQ(schedule.m_Body.Slot[1][0], 48 % 10);
    EXPECT_EQ(Element(schedule), "<RecordTime_0 SetType=\"" + digits + "\" State=\"44\" />\n");
    schedule.m_Body.Slot[0][0] = 10;
    EXPECT_EQ(Element(schedule).substr(0, 24), "<RecordTime_0 SetType=\":");

    // Without "State": not valid, yet the slots are converted.
    ASSERT_EQ(DecodeRecord(Doc("<RecordTime_0 SetType=\"" + digits + "\" />"), schedule), 0u);
    EXPECT_EQ(schedule.m_Body.m_bValid, 0);
    EXPECT_EQ(schedule.m_Body.Slot[6][47], 335 % 10);
    EXPECT_EQ(Element(schedule), "<RecordTime_0 />\n");

    // A short text: the slots it does not reach are 0, not 0 - '0'.
    ASSERT_EQ(DecodeRecord(Doc("<RecordTime_0 SetType=\"12\" State=\"1\" />"), schedule), 0u);
    EXPECT_EQ(schedule.m_Body.m_bValid, 1);
    EXPECT_EQ(schedule.m_Body.Slot[0][0], 1);
    EXPECT_EQ(schedule.m_Body.Slot[0][1], 2);
    for (int i = 2; i < 336; ++i)
        ASSERT_EQ(schedule.m_Body.Slot[i / 48][i % 48], 0) << i;
    // A present character that is no digit still gives its code minus '0'.
    ASSERT_EQ(DecodeRecord(Doc("<RecordTime_0 SetType=\"A \" State=\"1\" />"), schedule), 0u);
    EXPECT_EQ(schedule.m_Body.Slot[0][0], static_cast<uint8_t>('A' - '0'));
    EXPECT_EQ(schedule.m_Body.Slot[0][1], static_cast<uint8_t>(' ' - '0'));
    // Missing altogether: every slot 0.
    ASSERT_EQ(DecodeRecord(Doc("<RecordTime_0 State=\"1\" />"), schedule), 0u);
    EXPECT_EQ(schedule.m_Body.m_bValid, 0);
    EXPECT_EQ(schedule.m_Body.Slot[0][0], 0);
}

TEST(CfgShapes, MotionGridBitOrder)
{
    struct Row {
        int row, column;
        int group;
        const char* text;
    } rows[] = {{0, 0, 0, "00000001"}, {0, 31, 0, "80000000"}, {0, 32, 1, "00000001"}, {1, 32, 3, "00000001"},
                {63, 63, 127, "80000000"}};
    for (const Row& r : rows) {
        auto motion = std::make_unique<CPacketMotion>();
        motion->SetCaption("Motion_0");
        motion->m_Body.m_bValid = 1;
        motion->m_Body.Grid[r.row * 64 + r.column] = 1;
        const std::string text = Element(*motion);
        const size_t at = text.find("MotionScope=\"");
        ASSERT_NE(at, std::string::npos);
        const std::string scope = text.substr(at + 13, 1024);
        for (int g = 0; g < 128; ++g)
            EXPECT_EQ(scope.substr(g * 8, 8), g == r.group ? r.text : "00000000") << r.row << "," << r.column;
    }
    // Lower case reads and comes back in upper case; a short text clears the rest.
    std::string scope(1024, '0');
    scope.replace(0, 8, "abcdef01");
    auto motion = std::make_unique<CPacketMotion>();
    motion->SetCaption("Motion_0");
    const std::string head = "<Motion_0 Enable=\"1\" Senstive=\"2\" XScope=\"3\" YScope=\"4\" XMaxScope=\"5\" "
                             "YMaxScope=\"6\" MotionScope=\"";
    ASSERT_EQ(DecodeRecord(Doc(head + scope + "\" />"), *motion), 0u);
    EXPECT_EQ(motion->m_Body.m_bValid, 1);
    EXPECT_EQ(motion->m_Body.Grid[0], 1);  // bit 0 of 0xABCDEF01
    EXPECT_EQ(motion->m_Body.Grid[31], 1); // bit 31
    EXPECT_EQ(motion->m_Body.Grid[1], 0);
    scope.replace(0, 8, "ABCDEF01");
    EXPECT_NE(Element(*motion).find(scope), std::string::npos);
    ASSERT_EQ(DecodeRecord(Doc(head + "FFFFFFFFFF\" />"), *motion), 0u);
    for (int cell = 0; cell < 4096; ++cell)
        ASSERT_EQ(motion->m_Body.Grid[cell], cell < 40 ? 1 : 0) << cell;
    // Without "Senstive": not valid, numbers -1, members read, grid cleared.
    ASSERT_EQ(DecodeRecord(Doc("<Motion_0 Enable=\"1\" XScope=\"3\"><MotionTime SetType=\"1\" State=\"1\" "
                               "/></Motion_0>"),
                           *motion),
              0u);
    EXPECT_EQ(motion->m_Body.m_bValid, 0);
    EXPECT_EQ(motion->m_Body.Enable, 1);
    EXPECT_EQ(motion->m_Body.XScope, -1);
    EXPECT_EQ(motion->MotionTime.m_Body.m_bValid, 1);
    for (int cell = 0; cell < 4096; ++cell)
        ASSERT_EQ(motion->m_Body.Grid[cell], 0) << cell;
    // Assignment copies every number into the same field.
    auto other = std::make_unique<CPacketMotion>();
    motion->m_Body.XScope = 11;
    motion->m_Body.YScope = 12;
    motion->m_Body.XMaxScope = 13;
    motion->m_Body.YMaxScope = 14;
    *other = *motion;
    EXPECT_EQ(other->m_Body.XScope, 11);
    EXPECT_EQ(other->m_Body.YScope, 12);
    EXPECT_EQ(other->m_Body.XMaxScope, 13);
    EXPECT_EQ(other->m_Body.YMaxScope, 14);
}

TEST(CfgShapes, LatticeLengthsPairsAndCuts)
{
    kit_test::LogCapture log;
    struct Row {
        int width, height;
        size_t characters;
        size_t cutLines;
    } rows[] = {
        {12, 16, 64, 0},  {0, 16, 0, 0},  {16, 0, 0, 0},      {-20, 16, 0, 0},
        {64, 96, 1440, 1}, {2147483647, 2147483647, 1440, 1}, {-2147483647 - 1, 1, 0, 0},
        {2147483647, -2147483647 - 1, 0, 0},
    };
    for (const Row& row : rows) {
        log.Clear();
        auto alias = std::make_unique<CPacketAliasName>();
        alias->SetCaption("ChName_0");
        alias->m_Body.m_bValid = 1;
        alias->m_Body.Width = row.width;
        alias->m_Body.Height = row.height;
        const std::string text = Element(*alias);
        const size_t at = text.find("Lattice=\"");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(text.find('"', at + 9) - (at + 9), row.characters) << row.width << "x" << row.height;
        EXPECT_EQ(log.Count({"CPacketAliasName::Serialize Write i>=DVR_MAX_LATTICE_BUFSIZE"}), row.cutLines);
    }
    // Pairs: "1G" reads as 1; "abc" with n = 2 gives AB and 0C.
    auto alias = std::make_unique<CPacketAliasName_1>();
    alias->SetCaption("ChName_1_0");
    ASSERT_EQ(DecodeRecord(Doc("<ChName_1_0 CharSet=\"0\" Width=\"8\" Height=\"2\" Lattice=\"1G\" />"), *alias), 0u);
    EXPECT_EQ(alias->m_Body.Lattice[0], 1);
    EXPECT_EQ(alias->m_Body.Lattice[1], 0);
    ASSERT_EQ(DecodeRecord(Doc("<ChName_1_0 CharSet=\"0\" Width=\"8\" Height=\"2\" Lattice=\"abc\" />"), *alias), 0u);
    EXPECT_EQ(alias->m_Body.Lattice[0], 0xAB);
    EXPECT_EQ(alias->m_Body.Lattice[1], 0x0C);
    // A huge Width and Height read a whole text once and stop at 720 with one line.
    log.Clear();
    const std::string full(1440, 'f');
    ASSERT_EQ(DecodeRecord(Doc("<ChName_1_0 CharSet=\"0\" Width=\"2147483647\" Height=\"2147483647\" Lattice=\"" + full +
                               "\" />"),
                           *alias),
              0u);
    EXPECT_EQ(alias->m_Body.m_bValid, 1);
    EXPECT_EQ(alias->m_Body.Lattice[719], 0xFF);
    EXPECT_EQ(log.Count({"CPacketAliasName_1::Serialize Read i>=DVR_MAX_LATTICE_BUFSIZE"}), 1u);
    // A chain that is not whole leaves the lattice cleared.
    ASSERT_EQ(DecodeRecord(Doc("<ChName_1_0 CharSet=\"0\" Width=\"8\" Lattice=\"ff\" />"), *alias), 0u);
    EXPECT_EQ(alias->m_Body.m_bValid, 0);
    EXPECT_EQ(alias->m_Body.Lattice[0], 0);
    EXPECT_EQ(alias->m_Body.Height, -1);
}

TEST(CfgShapes, UPnPReserveWordsStartFromZeroAtEveryDecode)
{
    const std::string attributes =
        "Enable=\"1\" WanAddress=\"w\" LocalHttp=\"1\" ExportHttp=\"1\" HttpState=\"1\" LocalMobile=\"1\" "
        "ExportMobile=\"1\" MobileState=\"1\" LocalCommand=\"1\" ExportCommand=\"1\" CommandState=\"1\" "
        "LocalMedia=\"1\" ExportMedia=\"1\" MediaState=\"1\"";
    CPacketUPNPCfg upnp;
    ASSERT_EQ(DecodeRecord(Doc("<UPNPConfig " + attributes + "><Reserve Reserve_0=\"5\" Reserve_3=\"77\" /></UPNPConfig>"),
                           upnp),
              0u);
    EXPECT_EQ(upnp.m_Body.m_bValid, 1);
    EXPECT_EQ(upnp.m_Body.Reserve[3], 77u);
    ASSERT_EQ(DecodeRecord(Doc("<UPNPConfig " + attributes + "><Reserve Reserve_0=\"6\" /></UPNPConfig>"), upnp), 0u);
    EXPECT_EQ(upnp.m_Body.m_bValid, 1);
    EXPECT_EQ(upnp.m_Body.Reserve[0], 6u);
    EXPECT_EQ(upnp.m_Body.Reserve[3], 0u); // not the 77 of the earlier document
    // Without the element "Reserve" the record is not valid.
    ASSERT_EQ(DecodeRecord(Doc("<UPNPConfig " + attributes + " />"), upnp), 0u);
    EXPECT_EQ(upnp.m_Body.m_bValid, 0);
    // Encode writes the body's words through the staging array.
    upnp.m_Body.m_bValid = 1;
    upnp.m_Body.Reserve[7] = 0xFFFFFFFFu;
    EXPECT_NE(Element(upnp).find("Reserve_6=\"0\" Reserve_7=\"-1\""), std::string::npos);
    // Assignment copies the body, not the staging array.
    CPacketUPNPCfg other;
    other = upnp;
    EXPECT_EQ(other.m_Body.Reserve[7], 0xFFFFFFFFu);
    EXPECT_EQ(other.m_Staging[7], 0u);
}

TEST(CfgShapes, DeepDocumentsNeverReachARecord)
{
    std::string deep;
    for (int i = 0; i < 70; ++i)
        deep += "<D>";
    for (int i = 0; i < 70; ++i)
        deep += "</D>";
    CPacketWorkMode mode;
    mode.SetCaption("WorkMode");
    mode.m_Body.WorkMode = 3;
    EXPECT_NE(DecodeRecord("<Command><WorkMode WorkMode=\"5\">" + deep + "</WorkMode></Command>", mode), 0u);
    EXPECT_EQ(mode.m_Body.WorkMode, 3);
}
