// Whole device documents decode into the records and encode back unchanged, and
// the bodies hold the values the writer put in.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "cfginfopacketdevice.h"
#include "cfgrecords/cfg_golden.h"
#include "kit/kit_support.h"

using namespace cfg_test;
using namespace ZEP_CmdPacket;

namespace {

// Whether two texts are the same; a difference is told by its position only, so
// that no document (passwords included) reaches the test's output.
inline ::testing::AssertionResult SameText(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << "texts of " << actual.size() << " and " << expected.size()
                                         << " bytes differ from offset " << at;
}

template <class TRecord>
std::unique_ptr<TRecord> RoundTrip(TiXmlElement* element)
{
    const Golden golden = MakeGolden(element);
    auto record = std::make_unique<TRecord>();
    EXPECT_EQ(DecodeRecord(golden.document, *record), 0u);
    const std::string encoded = EncodeRecord(*record);
    EXPECT_TRUE(SameText(encoded, golden.encoded));
    // A second record decoded from the re-encoding is the same again.
    auto again = std::make_unique<TRecord>();
    EXPECT_EQ(DecodeRecord(AsReply(encoded), *again), 0u);
    EXPECT_TRUE(SameText(EncodeRecord(*again), golden.encoded));

    return record;
}

void ExpectSchedule(const CPacketTimeSchedule& schedule, int seed)
{
    const std::string text = ScheduleText(seed);
    EXPECT_EQ(schedule.m_Body.m_bValid, 1);
    EXPECT_EQ(schedule.m_Body.State, Num(seed, "State"));
    for (int i = 0; i < 336; ++i)
        ASSERT_EQ(schedule.m_Body.Slot[i / 48][i % 48], text[i] - '0') << i;
}

void ExpectHandleException(const CPacketHandleException& h, int seed)
{
    EXPECT_EQ(h.m_Body.m_bValid, 1);
    EXPECT_EQ(h.m_Body.HandleType, static_cast<uint32_t>(Num(seed, "HandleType")));
    EXPECT_EQ(h.m_Body.MonitorMask, Num(seed, "MonitorMask"));
    EXPECT_STREQ(h.m_Body.ptza, Text(seed, "ptza", 32).c_str());
    EXPECT_STREQ(h.m_Body.ptzid, Text(seed, "ptzid", 32).c_str());
}

} // namespace

TEST(CfgGolden, PicCfgOf32ChannelsWithGridsAndLattices)
{
    kit_test::LogCapture log;
    auto pic = RoundTrip<CPacketPicCfg>(WritePicCfg());
    EXPECT_EQ(pic->m_Body.m_bValid, 1);
    EXPECT_EQ(pic->WorkMode.m_Body.WorkMode, Num(7, "WorkMode"));
    for (int ch = 0; ch < kChannels; ++ch) {
        SCOPED_TRACE(ch);
        const tagOSDCfgBody& osd = pic->OSDCfg[ch].m_Body;
        EXPECT_EQ(osd.m_bValid, 1);
        EXPECT_EQ(osd.vh, static_cast<uint32_t>(Num(Seed(ch, 1), "vh")));
        EXPECT_EQ(osd.vw, static_cast<uint32_t>(Num(Seed(ch, 1), "vw")));
        EXPECT_EQ(osd.NameTopLeftY, Num(Seed(ch, 1), "NameTopLeftY"));

        int width = 0, height = 0;
        LatticeSize(ch, &width, &height);
        const int64_t bytes = std::min<int64_t>(LatticeBytes(width, height), 720);
        for (const auto* name : {&pic->ChName[ch].m_Body.Lattice, &pic->ChName_1[ch].m_Body.Lattice})
            for (int i = 0; i < 720; ++i)
                ASSERT_EQ((*name)[i], i < bytes ? LatticeByte(ch, i) : 0) << i;
        const tagAliasNameBody& alias = pic->ChName[ch].m_Body;
        EXPECT_EQ(alias.m_bValid, 1);
        EXPECT_STREQ(alias.Name, Text(Seed(ch, 2), "Name", 21).c_str());
        EXPECT_EQ(alias.Width, width);
        EXPECT_EQ(alias.Height, height);
        EXPECT_EQ(pic->ChName[ch].FontInfo.m_Body.FontSize, Num(Seed(ch, 2), "FontSize"));
        const tagAliasName_1Body& alias1 = pic->ChName_1[ch].m_Body;
        EXPECT_EQ(alias1.m_bValid, 1);
        for (int i = 0; i < 21; ++i)
            EXPECT_EQ(alias1.Name[i], 20000 + ch * 100 + i);
        EXPECT_STREQ(pic->ChName_1[ch].FontInfo.m_Body.FontName, Text(Seed(ch, 7), "FontName", 32).c_str());

        EXPECT_EQ(pic->Chroma[ch].m_Body.m_bValid, 1);
        for (int s = 0; s < 24; ++s) {
            const tagChromaSecBody& sec = pic->Chroma[ch].ChromaSec[s].m_Body;
            EXPECT_EQ(sec.m_bValid, 1);
            EXPECT_EQ(sec.Brightness, Num(Seed(ch, 3, s), "Brightness"));
            EXPECT_EQ(sec.VSharpness, Num(Seed(ch, 3, s), "VSharpness"));
        }
        EXPECT_EQ(pic->VILost[ch].m_Body.Enable, Num(Seed(ch, 4), "Enable"));
        ExpectHandleException(pic->VILost[ch].HandleException, Seed(ch, 4, 1));
        ExpectSchedule(pic->VILost[ch].VILostTime, Seed(ch, 4, 2));

        const tagMotionBody& motion = pic->Motion[ch].m_Body;
        EXPECT_EQ(motion.m_bValid, 1);
        EXPECT_EQ(motion.Senstive, Num(Seed(ch, 5), "Senstive"));
        EXPECT_EQ(motion.YMaxScope, Num(Seed(ch, 5), "YMaxScope"));
        for (int cell = 0; cell < 4096; ++cell)
            ASSERT_EQ(motion.Grid[cell], MotionCell(ch, cell / 64, cell % 64) ? 1 : 0) << cell;
        ExpectHandleException(pic->Motion[ch].HandleException, Seed(ch, 5, 1));
        ExpectSchedule(pic->Motion[ch].MotionTime, Seed(ch, 5, 2));

        const tagMosaicBody& mosaic = pic->Mosaic[ch].m_Body;
        EXPECT_EQ(mosaic.m_bValid, 1);
        EXPECT_EQ(mosaic.wh, static_cast<uint32_t>(Num(Seed(ch, 6), "wh")));
        EXPECT_EQ(pic->Mosaic[ch].MosaicInfo[7].m_Body.HideAreaBottomRightY,
                  Num(Seed(ch, 6, 7), "HideAreaBottomRightY"));
    }
    // n = 768 is cut at 720 in both directions, one line each way (twice: two
    // decodes and two encodes of each of the two name records of channel 2).
    EXPECT_EQ(log.Count({"CPacketAliasName::Serialize Read i>=DVR_MAX_LATTICE_BUFSIZE"}), 2u);
    EXPECT_EQ(log.Count({"CPacketAliasName::Serialize Write i>=DVR_MAX_LATTICE_BUFSIZE"}), 2u);
    EXPECT_EQ(log.Count({"CPacketAliasName_1::Serialize Read i>=DVR_MAX_LATTICE_BUFSIZE"}), 2u);
    EXPECT_EQ(log.Count({"CPacketAliasName_1::Serialize Write i>=DVR_MAX_LATTICE_BUFSIZE"}), 2u);
}

TEST(CfgGolden, NetCfgWithAllThreeEth0Groups)
{
    auto net = RoundTrip<CPacketNetCfg>(WriteNetCfg());
    const int s = 3;
    EXPECT_EQ(net->m_Body.m_bValid, 1);
    const tagQKEth0NetBody& eth = net->Eth0.m_Body;
    EXPECT_EQ(eth.m_bValid, 1);
    EXPECT_EQ(eth.m_bSecValid, 1);
    EXPECT_EQ(eth.m_bRouteValid, 1);
    EXPECT_EQ(eth.mobile, Num(s, "mobile"));
    EXPECT_EQ(eth.rtp_port, Num(s, "rtp_port"));
    EXPECT_EQ(eth.autogenip_enable, Num(s, "autogenip_enable"));
    EXPECT_STREQ(eth.push_num, Text(s, "push_num", 8).c_str());
    EXPECT_STREQ(eth.sec_mac, Text(s, "sec_mac", 18).c_str());
    EXPECT_STREQ(eth.default_route, Text(s, "default_route", 8).c_str());

    const tagNetEML_1Body& eml = net->NetEML_1.m_Body;
    EXPECT_EQ(eml.m_bValid, 1);
    EXPECT_EQ(eml.WithPic, Num(s, "WithPic"));
    EXPECT_EQ(eml.SmtpPort, Num(s, "SmtpPort"));
    EXPECT_TRUE(Text(s, "SenderPassword", 64) == eml.SenderPassword); // secrets are compared, never printed
    EXPECT_STREQ(eml.rm5, Text(s, "rm5", 256).c_str());

    EXPECT_STREQ(net->PPPoECfg.m_Body.PPPoEUser, Text(s, "PPPoEUser", 64).c_str());
    EXPECT_STREQ(net->PPPoEIF.m_Body.PPPoEGateway, Text(s, "PPPoEGateway", 16).c_str());
    EXPECT_EQ(net->DDNSCfg.m_Body.DdnsProtocolCount, Num(s, "DdnsProtocolCount"));
    for (int i = 0; i < 32; ++i) {
        const tagDDNSBody& ddns = net->DDNSCfg.DDNS[i].m_Body;
        EXPECT_EQ(ddns.m_bValid, i % 3 == 2 ? 0 : 1) << i;
        if (ddns.m_bValid == 1) {
            EXPECT_EQ(ddns.RegisterPort, Num(Seed(i, 1), "RegisterPort"));
            EXPECT_STREQ(ddns.DomainName, Text(Seed(i, 1), "DomainName", 256).c_str());
        }
    }
    EXPECT_STREQ(net->WIFINetEth.m_Body.MacAddress, Text(s, "MacAddress", 18).c_str());
    EXPECT_EQ(net->WIFIAccessPointCFG.m_Body.m_bValid, 1);
    EXPECT_STREQ(net->WIFIAccessPointCFG.WIFIAccessPoint[9].m_Body.SSID, Text(Seed(9, 2), "SSID", 128).c_str());
    EXPECT_EQ(net->WIFIConnect.m_Body.EncrypType, Num(s, "EncrypType"));
    EXPECT_EQ(net->WIFIConnect.WIFIKeyCfg.m_Body.DefKeyID, Num(s, "DefKeyID"));
    EXPECT_TRUE(Text(s, "Key3", 128) == net->WIFIConnect.WIFIKeyCfg.Key3.m_Body.Key);
    EXPECT_EQ(net->WIFIDHCPState.m_Body.DhcpState, Num(s, "DhcpState"));
    EXPECT_STREQ(net->WIFIDNSCfg.m_Body.SecondaryDNS, Text(s, "SecondaryDNS", 16).c_str());
    EXPECT_EQ(net->WIFIStatus.m_Body.Enable, Num(s, "Enable"));
    EXPECT_EQ(net->WIFIDHCPCfg.m_Body.DhcpEnable, Num(s, "DhcpEnable"));
    const tagUPNPCfgBody& upnp = net->UPNPConfig.m_Body;
    EXPECT_EQ(upnp.m_bValid, 1);
    EXPECT_EQ(upnp.MediaState, Num(s, "MediaState"));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(upnp.Reserve[i], static_cast<uint32_t>(-1 - i));
}

TEST(CfgGolden, CompressCfg)
{
    auto cfg = RoundTrip<CPacketCompressCfg>(WriteCompressCfg());
    EXPECT_EQ(cfg->m_Body.m_bValid, 1);
    EXPECT_EQ(cfg->WorkMode.m_Body.WorkMode, Num(9, "WorkMode"));
    for (int ch = 0; ch < kChannels; ++ch) {
        const CPacketCompressChannel& channel = cfg->CompressChannel[ch];
        EXPECT_EQ(channel.m_Body.PreRecordTime, Num(Seed(ch), "PreRecordTime"));
        EXPECT_EQ(channel.CompressCapability.ResolutionCap[1], static_cast<uint32_t>(-2 - ch));
        EXPECT_EQ(channel.AuxCompressInfo.m_Body.Enalbe, Num(Seed(ch, 2), "Enalbe"));
        EXPECT_EQ(channel.normal.m_Body.VideoFrameRate, Num(Seed(ch, 3), "VideoFrameRate"));
        EXPECT_EQ(channel.hdsub.m_Body.BitrateType, Num(Seed(ch, 5), "BitrateType"));
        EXPECT_EQ(cfg->VGANetCfg.VGANet[ch].m_Body.Quotiety, Num(Seed(ch, 6), "Quotiety"));
    }
}

TEST(CfgGolden, ResFraCfg)
{
    auto cfg = RoundTrip<CPacketCompressCfgResolutionFrameRate>(WriteResFraCfg());
    EXPECT_EQ(cfg->m_Body.m_bValid, 1);
    for (int ch = 0; ch < kChannels; ++ch) {
        const CPacketCompressChannelResolutionFrameRate& channel = cfg->ResFraCh[ch];
        EXPECT_EQ(channel.m_Body.m_bValid, 1);
        EXPECT_EQ(channel.m_Body.ShelterCheck, Num(Seed(ch), "ShelterCheck"));
        for (int m = 0; m < 8; ++m) {
            const CPacketEveryMainResolution& main = channel.M_Res[m];
            EXPECT_EQ(main.M_ResFra.m_Body.Res, static_cast<uint32_t>(Num(Seed(ch, m), "Res")));
            EXPECT_EQ(main.S_StrCnt[1], Num(Seed(ch, m), "S_StrCnt_1"));
            for (int r = 0; r < 8; ++r) {
                const tagResolutionFrameMapBody& sub = main.S_StrTp[1].S_ResFra[r].m_Body;
                EXPECT_EQ(sub.m_bValid, r <= m ? 1 : 0);
                if (r <= m) {
                    EXPECT_EQ(sub.MaxFra, Num(Seed(ch, m, 8 + r), "MaxFra"));
                }
            }
        }
    }
}

TEST(CfgGolden, DecoderCfgWith32PtzLines)
{
    kit_test::LogCapture log;
    auto cfg = RoundTrip<CPacketDecoderCfg>(WriteDecoderCfg());
    EXPECT_EQ(cfg->m_Body.m_bValid, 1);
    for (int ch = 0; ch < kChannels; ++ch) {
        const CPacketDecoderChannel& decoder = cfg->Decoder[ch];
        EXPECT_EQ(decoder.m_Body.m_bValid, 1);
        EXPECT_STREQ(decoder.m_Body.PTZName, Text(Seed(ch), "PTZName", 48).c_str());
        EXPECT_EQ(decoder.qkptz.m_Body.m_bValid, 1);
        EXPECT_EQ(decoder.qkptz.m_Body.ptztype, Num(Seed(ch, 1), "ptztype"));
        EXPECT_EQ(cfg->PtzElc.PtzElcCh[ch].PtzElcSony.m_Body.NorthSet, Num(Seed(ch, 2), "NorthSet"));
        EXPECT_EQ(cfg->PtzElc.PtzElcTemperature[ch].TemperatureDevice[15].m_Body.CloseThreshold,
                  Num(Seed(ch, 3, 15), "CloseThreshold"));
        EXPECT_EQ(cfg->PtzReplenish_1.Content1[ch].m_Body.Demist, Num(Seed(ch, 4), "Demist"));
    }
    // Every encode of a PTZ line says what it was given.
    const std::vector<std::string> lines = log.Lines();
    const std::string line = "ptz cfg valid = 1 and bandrate = " + std::to_string(Num(Seed(0, 1), "band")) + "\n";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 2);
    EXPECT_EQ(log.Count({"ptz cfg valid = "}), 2u * kChannels);
}

TEST(CfgGolden, PTZProCfg)
{
    auto cfg = RoundTrip<CPacketPTZProCfg>(WritePTZProCfg());
    EXPECT_EQ(cfg->m_Body.m_bValid, 1);
    EXPECT_EQ(cfg->m_Body.PtzCount, 5);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(cfg->PTZProtocol[i].m_Body.m_bValid, i < 40 ? 1 : 0);
        EXPECT_STREQ(cfg->PTZProtocol[i].m_Body.PTZName, i < 40 ? Text(Seed(i), "PTZName", 48).c_str() : "");
    }
}

TEST(CfgGolden, RecordSchedule)
{
    auto cfg = RoundTrip<CPacketRecordSchedule>(WriteRecordSchedule());
    EXPECT_EQ(cfg->m_Body.m_bValid, 1);
    for (int i = 0; i < 32; ++i) {
        ExpectSchedule(cfg->RecordTime[i], Seed(i));
        EXPECT_EQ(cfg->RecordCtlState.CtlState[i], i % 2 == 0 ? static_cast<uint32_t>(Num(i, "CtlState"))
                                                               : static_cast<uint32_t>(-i));
        EXPECT_EQ(cfg->RecordStream.Stream[i], static_cast<uint32_t>(Num(i, "Stream")));
    }
}

// The record's element one level further down (inside the reply's body element).
TEST(CfgGolden, RecordFoundOneLevelDown)
{
    TiXmlElement* command = Child(nullptr, "Command");
    TiXmlElement* reply = Child(command, "GetCfgReply");
    reply->LinkEndChild(WriteRecordSchedule());
    const std::string document = PrintDocument(command);
    auto cfg = std::make_unique<CPacketRecordSchedule>();
    EXPECT_EQ(DecodeRecord(document, *cfg), 0u);
    EXPECT_EQ(cfg->RecordStream.Stream[31], static_cast<uint32_t>(Num(31, "Stream")));
    // Two levels down is out of reach.
    TiXmlElement* deeper = Child(nullptr, "Command");
    Child(Child(deeper, "A"), "B")->LinkEndChild(WriteRecordSchedule());
    auto other = std::make_unique<CPacketRecordSchedule>();
    EXPECT_EQ(DecodeRecord(PrintDocument(deeper), *other), 1u);
    EXPECT_EQ(other->m_Body.m_bValid, 0);
}

// Float attributes travel as "%f" text with a decimal point, whatever locale the host
// has set (this binary runs again under locales with a decimal comma).
TEST(CfgGolden, ThresholdRatiosAsDecimalPointText)
{
    TiXmlElement* threshold = Child(nullptr, "Threshold");
    threshold->SetAttribute("CPUUseRatio", "0.500000");
    threshold->SetAttribute("MemoryUseRatio", "0.250000");
    threshold->SetAttribute("DiskSpaceRatio", "1234567.500000");
    threshold->SetAttribute("DiskSpaceBalance", "7");
    auto cfg = RoundTrip<CPacketThreshold>(threshold);
    EXPECT_EQ(cfg->m_Body.m_bValid, 1);
    EXPECT_FLOAT_EQ(cfg->m_Body.CPUUseRatio, 0.5f);
    EXPECT_FLOAT_EQ(cfg->m_Body.MemoryUseRatio, 0.25f);
    EXPECT_FLOAT_EQ(cfg->m_Body.DiskSpaceRatio, 1234567.5f);
}
