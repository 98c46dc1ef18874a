// The host structures of the encoding, front-device and preview areas against
// their records: documents decoded and copied out, host blocks copied in and
// encoded, bounded texts, 16-bit indexes, and bytes no row names left alone.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kestrion.h"

#include "cfginfohostforms.h"
#include "cfgrecords/cfg_support.h"

using namespace cfg_test;
using namespace ZEP_CmdPacket;

namespace {

std::string Doc(const std::string& inner) { return "<Command ID=\"15\">" + inner + "</Command>"; }

// A host block the caller filled with a canary byte, as the zero-filled buffer
// of a get would be, only recognisable.
template <typename T>
std::unique_ptr<T> Canary()
{
    std::unique_ptr<T> block(new T);
    memset(block.get(), 0xA5, sizeof(T));
    return block;
}

template <typename T>
uint8_t* Bytes(const std::unique_ptr<T>& block)
{
    return reinterpret_cast<uint8_t*>(block.get());
}

bool AllCanary(const void* p, size_t n)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != 0xA5)
            return false;
    return true;
}

std::string Rtrim(const std::string& text) { return text.substr(text.find('\n') + 1); }

} // namespace

TEST(CfgPictureHost, FrontDeviceTextsAreBoundedBothWaysAndReservedBytesStay)
{
    auto list = std::make_unique<CPacketFrontDeviceList>();
    const std::string name31(31, 'n');
    ASSERT_EQ(DecodeRecord(Doc("<FrontDevList><FrontDevChannel><FrontDevChannel_3 DevName=\"" + name31 + "x\" User=\"u\" "
                               "Password=\"p\" IP=\"1.2.3.4\" Mac=\"00:11:22:33:44:55\" DevType=\"1\" "
                               "ProtocolType=\"-1\" FrontDevChan=\"3\" DevPort=\"80\" Action=\"5\" DevUID=\"uid\" />"
                               "</FrontDevChannel></FrontDevList>"),
                           *list),
              0u);
    auto host = Canary<KestrionCfgFrontDeviceList>();
    CfgFrontDeviceListHost(ECfgPlainWay::TO_HOST, *list, Bytes(host));
    const KestrionCfgFrontDevice& device = host->device[3];
    EXPECT_EQ(host->valid, 1u);
    EXPECT_EQ(device.valid, 1u);
    EXPECT_EQ(std::string(device.devName), name31); // 31 characters and a NUL
    EXPECT_EQ(device.user[1], '\0');
    EXPECT_EQ(device.user[31], '\0'); // the rest of the field NULs, not the canary
    EXPECT_EQ(device.protocolType, 0xFFFFFFFFu);
    EXPECT_STREQ(device.devUID, "uid");
    EXPECT_TRUE(AllCanary(device.reserved1, sizeof(device.reserved1)));
    EXPECT_TRUE(AllCanary(device.reserved2, sizeof(device.reserved2)));
    EXPECT_EQ(host->device[4].valid, 0u); // every item is copied

    // A host text followed by junk after its NUL: the record takes the text and NULs.
    memcpy(host->device[3].devName, "cam01\0junkjunkjunk", 18);
    memset(host->device[3].mac, 'm', sizeof(host->device[3].mac)); // filled to its end, no NUL
    CfgFrontDeviceListHost(ECfgPlainWay::FROM_HOST, *list, Bytes(host));
    const tagFrontDeviceInfoBody& body = list->FrontDevChannel[3].m_Body;
    EXPECT_STREQ(body.DevName, "cam01");
    for (size_t i = 5; i < sizeof(body.DevName); ++i)
        EXPECT_EQ(body.DevName[i], '\0') << i;
    EXPECT_EQ(std::string(body.Mac, sizeof(body.Mac)), std::string(18, 'm'));
    const std::string text = EncodeRecord(*list);
    EXPECT_NE(text.find("DevName=\"cam01\""), std::string::npos);
    EXPECT_EQ(text.find("junk"), std::string::npos);
}

TEST(CfgPictureHost, FrontDeviceStatesAndTheNetworkSettings)
{
    auto states = std::make_unique<CPacketFrontDeviceStateList>();
    ASSERT_EQ(DecodeRecord(Doc("<FrontDevStateList><FrontDevState><FrontDevState_31 DevState=\"-3\" /></FrontDevState>"
                               "</FrontDevStateList>"),
                           *states),
              0u);
    auto host = Canary<KestrionCfgFrontDeviceStateList>();
    CfgFrontDeviceStateListHost(ECfgPlainWay::TO_HOST, *states, Bytes(host));
    EXPECT_EQ(host->device[31].valid, 1u);
    EXPECT_EQ(host->device[31].devState, -3);
    for (const KestrionCfgFrontDeviceState& state : host->device)
        EXPECT_TRUE(AllCanary(state.reserved, sizeof(state.reserved)));

    // Set 403: the network settings; with the valid word 0 the element is empty.
    KestrionCfgFrontDeviceNetwork network;
    memset(&network, 0, sizeof(network));
    strcpy(network.user, "admin");
    strcpy(network.password, "secret");
    strcpy(network.ip, "192.168.1.9");
    strcpy(network.netmask, "255.255.255.0");
    strcpy(network.gateway, "192.168.1.1");
    strcpy(network.mac, "aa:bb:cc:dd:ee:ff");
    strcpy(network.uuid, "U-1");
    network.devPort = 37777;
    auto record = std::make_unique<CPacketFrontDeviceNetwork>();
    CfgFrontDeviceNetworkFromHost(reinterpret_cast<const uint8_t*>(&network), *record);
    EXPECT_EQ(Rtrim(EncodeRecord(*record)), "<FrontDevNetInfo />\n");
    network.valid = 1;
    CfgFrontDeviceNetworkFromHost(reinterpret_cast<const uint8_t*>(&network), *record);
    EXPECT_EQ(Rtrim(EncodeRecord(*record)),
              "<FrontDevNetInfo User=\"admin\" Password=\"secret\" IP=\"192.168.1.9\" Netmask=\"255.255.255.0\" "
              "Gateway=\"192.168.1.1\" Mac=\"aa:bb:cc:dd:ee:ff\" UUid=\"U-1\" DevPort=\"37777\" />\n");
}

TEST(CfgPictureHost, PreviewIndexesTravelAsTheirLow16BitsAndStepsAsBlocks)
{
    auto cruise = std::make_unique<CPacketPreviewList>();
    ASSERT_EQ(DecodeRecord(Doc("<PreviewCruise begin_index=\"70000\" monitor_index=\"-1\"><list><list_63 bEnable=\"1\" "
                               "scrtype=\"2\" duration=\"3\" Page=\"4\" MonitorIndex=\"5\"><ch ch_0=\"6\" ch_63=\"7\" />"
                               "</list_63></list></PreviewCruise>"),
                           *cruise),
              0u);
    auto host = Canary<KestrionCfgPreviewCruise>();
    CfgPreviewListHost(ECfgPlainWay::TO_HOST, *cruise, Bytes(host));
    EXPECT_EQ(host->valid, 1u);
    EXPECT_EQ(host->beginIndex, 4464u);
    EXPECT_EQ(host->monitorIndex, 0xFFFFu);
    const KestrionCfgPreviewStep& step = host->step[63];
    EXPECT_EQ(step.valid, 1u);
    EXPECT_EQ(step.page, 4);
    EXPECT_EQ(step.duration, 3);
    EXPECT_EQ(step.channel[0], 6);
    EXPECT_EQ(step.channel[63], 7);

    // Set: 65535 is sent as it is, zero-extended; the steps' numbers are written.
    host->beginIndex = 65535;
    host->monitorIndex = 2;
    host->step[0].valid = 1;
    host->step[0].channel[1] = 41;
    CfgPreviewListHost(ECfgPlainWay::FROM_HOST, *cruise, Bytes(host));
    EXPECT_EQ(cruise->m_Body.begin_index, 65535u);
    const std::string text = EncodeRecord(*cruise);
    EXPECT_NE(text.find("<PreviewCruise begin_index=\"65535\" monitor_index=\"2\">"), std::string::npos);
    EXPECT_NE(text.find("ch_1=\"41\""), std::string::npos);
}

TEST(CfgPictureHost, OneControlBlockServesBothPreviewCommands)
{
    const KestrionCfgPreviewControl control = {1, 7, 2};
    auto record = std::make_unique<CPacketControlPreview>();
    CfgControlPreviewFromHost(reinterpret_cast<const uint8_t*>(&control), *record);
    EXPECT_EQ(Rtrim(EncodeRecord(*record)), "<ctrl_prev channel=\"7\" MonitorIndex=\"2\" />\n");
}

TEST(CfgPictureHost, MonitorResolutionsCopyDescriptionsWholeAndMonitorTextsBounded)
{
    auto caps = std::make_unique<CPacketMonitorResolutionCapList>();
    ASSERT_EQ(DecodeRecord(Doc("<MonitorResolutionCap><Monitor><Monitor_15 type=\"HDMI\" desc=\"main\"><MonitorResolution>"
                               "<MonitorResolution_31 desc=\"3840x2160\" /></MonitorResolution></Monitor_15></Monitor>"
                               "</MonitorResolutionCap>"),
                           *caps),
              0u);
    auto host = Canary<KestrionCfgMonitorResolutionCap>();
    CfgMonitorResolutionCapListToHost(*caps, Bytes(host));
    const KestrionCfgMonitorCap& monitor = host->monitor[15];
    EXPECT_EQ(monitor.valid, 1u);
    EXPECT_STREQ(monitor.type, "HDMI");
    EXPECT_EQ(monitor.type[15], '\0');
    EXPECT_STREQ(monitor.desc, "main");
    EXPECT_EQ(monitor.resolution[31].valid, 1u);
    EXPECT_STREQ(monitor.resolution[31].desc, "3840x2160");
    EXPECT_EQ(host->monitor[0].valid, 0u);

    // The list both ways: a set of what a get gave writes the same element.
    auto list = std::make_unique<CPacketMonitorResolutionList>();
    ASSERT_EQ(DecodeRecord(Doc("<ResolutionList><Resolution><Resolution_2 desc=\"1280x720\" /></Resolution>"
                               "</ResolutionList>"),
                           *list),
              0u);
    auto block = Canary<KestrionCfgMonitorResolutionList>();
    CfgMonitorResolutionListHost(ECfgPlainWay::TO_HOST, *list, Bytes(block));
    EXPECT_STREQ(block->resolution[2].desc, "1280x720");
    auto again = std::make_unique<CPacketMonitorResolutionList>();
    CfgMonitorResolutionListHost(ECfgPlainWay::FROM_HOST, *again, Bytes(block));
    EXPECT_EQ(EncodeRecord(*again), EncodeRecord(*list));
}

TEST(CfgPictureHost, TheEncodingConfigurationRoundTripsThroughItsHostForm)
{
    auto record = std::make_unique<CPacketCompressCfg>();
    auto host = Canary<KestrionCfgCompress>();
    host->valid = 1;
    for (int c = 0; c < 32; ++c) {
        KestrionCfgCompressChannel& ch = host->channel[c];
        ch.valid = 1;
        ch.delayRecordTime = c;
        ch.preRecordTime = -c;
        ch.capabilityValid = 1;
        ch.streamFormatCap = 100 + c;
        ch.resolutionCap[0] = 0x80000000u + c;
        ch.resolutionCap[1] = 7;
        ch.auxValid = c % 2;
        ch.auxEnable = 1;
        ch.auxVideoResolution = 2;
        ch.auxVideoFrameRate = 3;
        ch.auxVideoBitrate = 4;
        KestrionCfgCompressInfo* streams[] = {&ch.normal, &ch.event, &ch.hdsub};
        for (int s = 0; s < 3; ++s) {
            const KestrionCfgCompressInfo info = {1, 25, 4096 + s, s, c, 1, 0};
            *streams[s] = info;
        }
    }
    CfgCompressHost(ECfgPlainWay::FROM_HOST, *record, Bytes(host));
    const std::string text = EncodeRecord(*record);
    EXPECT_NE(text.find("ResolutionCap_0=\"-2147483617\""), std::string::npos); // channel 31

    auto decoded = std::make_unique<CPacketCompressCfg>();
    ASSERT_EQ(DecodeRecord(Doc(Rtrim(text)), *decoded), 0u);
    auto back = Canary<KestrionCfgCompress>();
    CfgCompressHost(ECfgPlainWay::TO_HOST, *decoded, Bytes(back));
    // Odd channels only carry their auxiliary stream; even ones write it empty and read back zeros.
    for (int c = 0; c < 32; c += 2) {
        host->channel[c].auxEnable = host->channel[c].auxVideoResolution = 0;
        host->channel[c].auxVideoFrameRate = host->channel[c].auxVideoBitrate = 0;
    }
    EXPECT_EQ(memcmp(host.get(), back.get(), sizeof(KestrionCfgCompress)), 0);
}

TEST(CfgPictureHost, CapabilityTablesFillEveryItemAndLeaveReservedBytes)
{
    auto inputs = std::make_unique<CPacketVideoInputCfg>();
    ASSERT_EQ(DecodeRecord(Doc("<VICfg><VIInfo><VIInfo_1 Res=\"5\" Frame=\"30\" /></VIInfo></VICfg>"), *inputs), 0u);
    auto input = Canary<KestrionCfgVideoInput>();
    CfgVideoInputToHost(*inputs, Bytes(input));
    EXPECT_EQ(input->valid, 1u);
    EXPECT_EQ(input->item[1].frame, 30);
    EXPECT_EQ(input->item[0].valid, 0u);
    for (const KestrionCfgVideoInputInfo& item : input->item)
        EXPECT_TRUE(AllCanary(item.reserved, sizeof(item.reserved)));

    auto table = std::make_unique<CPacketVXResolutionAndFrameCapTableEx>();
    ASSERT_EQ(DecodeRecord(Doc("<ResAndFrameTableEx><ResAndFrame><ResAndFrame_511 MainStreamRes=\"1\" MainMaxFrame=\"2\" "
                               "AuxStreamRes=\"3\" AuxMaxFrame=\"4\" /></ResAndFrame></ResAndFrameTableEx>"),
                           *table),
              0u);
    auto frames = Canary<KestrionCfgResolutionAndFrameTableEx>();
    CfgResolutionAndFrameTableExToHost(*table, Bytes(frames));
    const KestrionCfgResolutionAndFrame expected = {1, 1, 2, 3, 4};
    EXPECT_EQ(memcmp(&frames->item[511], &expected, sizeof(expected)), 0);
    EXPECT_EQ(frames->item[100].valid, 0u);

    auto bitrates = std::make_unique<CPacketVXResolutionAndBitrateCapTable>();
    ASSERT_EQ(DecodeRecord(Doc("<ResAndBitrateTable><ResAndBitrate><ResAndBitrate_31 Res=\"9\"><BitrateInfo>"
                               "<BitrateInfo_15 BasicBitrate=\"1\" MaxBitrate=\"2\" MaxFrame=\"3\" /></BitrateInfo>"
                               "</ResAndBitrate_31></ResAndBitrate></ResAndBitrateTable>"),
                           *bitrates),
              0u);
    auto rates = Canary<KestrionCfgResolutionAndBitrateTable>();
    CfgResolutionAndBitrateTableToHost(*bitrates, Bytes(rates));
    EXPECT_EQ(rates->item[31].res, 9);
    EXPECT_EQ(rates->item[31].bitrate[15].maxFrame, 3);
    EXPECT_EQ(rates->item[31].bitrate[14].valid, 0u);
}

TEST(CfgPictureHost, TheFrameRateTableKeepsItsReservedTailAndCopiesNestedMaps)
{
    auto table = std::make_unique<CPacketCompressCfgResolutionFrameRate>();
    ASSERT_EQ(DecodeRecord(Doc("<ResFraCfg><ResFraCh><ResFraCh_31 M_ResCnt=\"1\" CorridorMode=\"2\" CodecMask=\"3\" "
                               "ShelterCheck=\"4\"><M_Res><M_Res_7><M_ResFra Res=\"-1\" MaxFra=\"30\" />"
                               "<S_StrCnt S_StrCnt_0=\"5\" S_StrCnt_1=\"6\" /><S_StrTp><S_StrTp_1><S_ResFra>"
                               "<S_ResFra_7 Res=\"8\" MaxFra=\"15\" /></S_ResFra></S_StrTp_1></S_StrTp></M_Res_7>"
                               "</M_Res></ResFraCh_31></ResFraCh></ResFraCfg>"),
                           *table),
              0u);
    auto host = Canary<KestrionCfgResolutionFrame>();
    CfgResolutionFrameToHost(*table, Bytes(host));
    const KestrionCfgResolutionFrameChannel& channel = host->channel[31];
    EXPECT_EQ(channel.corridorMode, 2);
    EXPECT_EQ(channel.shelterCheck, 4);
    EXPECT_TRUE(AllCanary(channel.reserved, sizeof(channel.reserved)));
    const KestrionCfgMainResolution& main = channel.mainResolution[7];
    EXPECT_EQ(main.main.res, 0xFFFFFFFFu);
    EXPECT_EQ(main.main.maxFra, 30);
    EXPECT_EQ(main.subStreamCount[1], 6);
    EXPECT_EQ(main.subStream[1][7].res, 8u);
    EXPECT_EQ(main.subStream[1][7].maxFra, 15);
}
