// The host forms of the encoding, front-device and preview areas against their
// records, through the rows of the translation: documents decoded and copied out,
// host blocks copied in and encoded, bounded texts, 16-bit indexes, and bytes no
// row names left alone; and the rows' own work on whole requests and replies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kestrion.h"

#include "cfginfopacketchannel.h"
#include "cfginfopacketfront.h"
#include "cfginfopacketpreview.h"
#include "cfginfotranslation.h"
#include "cfgpacketdefine.h"
#include "cfgrecords/cfg_support.h"
#include "kit/kit_support.h"

using namespace cfg_test;
using namespace ZEP_CmdPacket;

namespace {

// The inner text goes in as it is, with nothing escaped, so a caller must pass well-formed XML.
// The second DecodeRecord argument of each test then picks the record that reads it.
std::string Doc(const std::string& inner) { return "<Command ID=\"15\">" + inner + "</Command>"; }

// A host block the caller filled with a canary byte, as the zero-filled buffer
// of a get would be, only recognisable.
template <typename T>
std::unique_ptr<T> Canary()
{
    // Plain new leaves a block without initialisers unset, and the memset then covers padding and
    // reserved bytes too. T must therefore be a plain struct. A valid word the copy forgets would
    // read 0xA5A5A5A5, which neither 0 nor 1 can be mistaken for.
    std::unique_ptr<T> block(new T);
    memset(block.get(), 0xA5, sizeof(T));
    return block;
}

// Hands out a view of the block for the copy calls. The unique_ptr keeps the ownership, so the
// pointer must not be used after the block is gone.
template <typename T>
uint8_t* Bytes(const std::unique_ptr<T>& block)
{
    return reinterpret_cast<uint8_t*>(block.get());
}

// Answers true for n of 0, so a check through sizeof needs a field that really has bytes.
bool AllCanary(const void* p, size_t n)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != 0xA5)
            return false;
    return true;
}

// Drops the first line and keeps the rest, including the last newline, which is why the expected
// texts end in "\n". Without any newline find gives npos, npos + 1 wraps to 0, and the whole text
// comes back.
std::string Rtrim(const std::string& text) { return text.substr(text.find('\n') + 1); }

// The host form of a row, and its copy in one direction.
const CfgHostForm& Form(bool get, uint32_t id, uint32_t selector)
{
    // The get flag is part of the key: the same area has different ids for its two directions,
    // such as 400 to get the front devices and 401 to set them.
    const CfgRow* row = CfgFindRow(get, id, selector);
    // Static because the function returns a reference; a local fallback would be gone before the
    // caller used it.
    static const CfgHostForm none{"none", 0, nullptr, nullptr, 0};
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function returning a
    // reference cannot do. The test is marked failed and goes on with the fallback form.
    EXPECT_NE(row, nullptr) << id << "/" << selector;
    // The row is tested again before its form is read, since the expectation above does not stop
    // the function when the row is null.
    EXPECT_NE(row == nullptr ? nullptr : row->form, nullptr) << id << "/" << selector;
    return row != nullptr && row->form != nullptr ? *row->form : none;
}

// Record to host: the row of the get is looked up, and the last argument, true, makes the host
// block the target. No size is passed, so the block must be of the type that belongs to this id
// and selector.
void ToHost(uint32_t id, uint32_t selector, IPacketBase& record, uint8_t* host)
{
    CfgCopyForm(Form(true, id, selector), record, host, true);
}

// Host to record, through the row of the set. The copy takes one pointer type for both directions,
// so const is cast away here; with false as the last argument the host block is the source.
void FromHost(uint32_t id, uint32_t selector, const uint8_t* host, IPacketBase& record)
{
    CfgCopyForm(Form(false, id, selector), record, const_cast<uint8_t*>(host), false);
}

} // namespace

TEST(CfgPictureHost, FrontDeviceTextsAreBoundedBothWaysAndReservedBytesStay)
{
    auto list = std::make_unique<CPacketFrontDeviceList>();
    // The document appends an "x" to this name and so sends 32 characters, one more than the host
    // text can hold beside its NUL. The "x" is what must be cut off.
    const std::string name31(31, 'n');
    ASSERT_EQ(DecodeRecord(Doc("<FrontDevList><FrontDevChannel><FrontDevChannel_3 DevName=\"" + name31 + "x\" User=\"u\" "
                               "Password=\"p\" IP=\"1.2.3.4\" Mac=\"00:11:22:33:44:55\" DevType=\"1\" "
                               "ProtocolType=\"-1\" FrontDevChan=\"3\" DevPort=\"80\" Action=\"5\" DevUID=\"uid\" />"
                               "</FrontDevChannel></FrontDevList>"),
                           *list),
              0u);
    auto host = Canary<KestrionCfgFrontDeviceList>();
    ToHost(400, 0xFFFFFFFF, *list, Bytes(host));
    const KestrionCfgFrontDevice& device = host->device[3];
    EXPECT_EQ(host->valid, 1u);
    EXPECT_EQ(device.valid, 1u);
    EXPECT_EQ(std::string(device.devName), name31); // 31 characters and a NUL
    EXPECT_EQ(device.user[1], '\0');
    EXPECT_EQ(device.user[31], '\0'); // the rest of the field NULs, not the canary
    // The document says "-1"; the unsigned host field shows the same 32 bits, 0xFFFFFFFF.
    EXPECT_EQ(device.protocolType, 0xFFFFFFFFu);
    EXPECT_STREQ(device.devUID, "uid");
    // No row names the reserved bytes, so the canary must still be there after the copy. A copy of
    // the item as one piece would overwrite it.
    EXPECT_TRUE(AllCanary(device.reserved1, sizeof(device.reserved1)));
    EXPECT_TRUE(AllCanary(device.reserved2, sizeof(device.reserved2)));
    // Item 4 is not in the document. Had the copy skipped it, the valid word would still be the
    // canary and not 0.
    EXPECT_EQ(host->device[4].valid, 0u); // every item is copied

    // A host text followed by junk after its NUL: the record takes the text and NULs.
    memcpy(host->device[3].devName, "cam01\0junkjunkjunk", 18);
    memset(host->device[3].mac, 'm', sizeof(host->device[3].mac)); // filled to its end, no NUL
    // The record still holds the long name from the decode, so this also shows that a shorter text
    // replaces a longer one completely.
    FromHost(401, 0xFFFFFFFF, Bytes(host), *list);
    const tagFrontDeviceInfoBody& body = list->FrontDevChannel[3].m_Body;
    EXPECT_STREQ(body.DevName, "cam01");
    // The 18 bytes written above are "cam01", a NUL and 12 characters of junk; behind them the
    // host field still has letters "n" from the get. From index 5 on none of that may reach the
    // record.
    for (size_t i = 5; i < sizeof(body.DevName); ++i)
        EXPECT_EQ(body.DevName[i], '\0') << i;
    // The length is given because the field is full and has no NUL to stop at. The expected 18
    // letters also pin the size of the record's field.
    EXPECT_EQ(std::string(body.Mac, sizeof(body.Mac)), std::string(18, 'm'));
    const std::string text = EncodeRecord(*list);
    EXPECT_NE(text.find("DevName=\"cam01\""), std::string::npos);
    EXPECT_EQ(text.find("junk"), std::string::npos);
}

TEST(CfgPictureHost, FrontDeviceStatesAndTheNetworkSettings)
{
    auto states = std::make_unique<CPacketFrontDeviceStateList>();
    // Item 31 is the last one, and -3 shows that the sign survives the way through the document
    // and the copy.
    ASSERT_EQ(DecodeRecord(Doc("<FrontDevStateList><FrontDevState><FrontDevState_31 DevState=\"-3\" /></FrontDevState>"
                               "</FrontDevStateList>"),
                           *states),
              0u);
    auto host = Canary<KestrionCfgFrontDeviceStateList>();
    ToHost(404, 0xFFFFFFFF, *states, Bytes(host));
    EXPECT_EQ(host->device[31].valid, 1u);
    EXPECT_EQ(host->device[31].devState, -3);
    // Runs over the whole array, as the copy writes the items that the document lacks as well.
    for (const KestrionCfgFrontDeviceState& state : host->device)
        EXPECT_TRUE(AllCanary(state.reserved, sizeof(state.reserved)));

    // Set 403: the network settings; with the valid word 0 the element is empty.
    KestrionCfgFrontDeviceNetwork network;
    // Zeroing leaves the valid word at 0 and puts a NUL behind each text that strcpy does not fill
    // to the end.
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
    // The texts and the port are already set here, so the empty element that follows can only come
    // from the valid word.
    FromHost(403, 0xFFFFFFFF, reinterpret_cast<const uint8_t*>(&network), *record);
    EXPECT_EQ(Rtrim(EncodeRecord(*record)), "<FrontDevNetInfo />\n");
    // Nothing but the valid word changes before the second copy, so the attributes compared below
    // were in the block the first time as well.
    network.valid = 1;
    FromHost(403, 0xFFFFFFFF, reinterpret_cast<const uint8_t*>(&network), *record);
    // An exact comparison: it fixes the order of the attributes too, not just their values.
    EXPECT_EQ(Rtrim(EncodeRecord(*record)),
              "<FrontDevNetInfo User=\"admin\" Password=\"secret\" IP=\"192.168.1.9\" Netmask=\"255.255.255.0\" "
              "Gateway=\"192.168.1.1\" Mac=\"aa:bb:cc:dd:ee:ff\" UUid=\"U-1\" DevPort=\"37777\" />\n");
}

TEST(CfgPictureHost, PreviewIndexesTravelAsTheirLow16BitsAndStepsAsBlocks)
{
    auto cruise = std::make_unique<CPacketPreviewList>();
    // Both indexes are chosen to overflow 16 bits. The step sits at place 63, and its channel list
    // names the places 0 and 63, so that both ends of the arrays are covered.
    ASSERT_EQ(DecodeRecord(Doc("<PreviewCruise begin_index=\"70000\" monitor_index=\"-1\"><list><list_63 bEnable=\"1\" "
                               "scrtype=\"2\" duration=\"3\" Page=\"4\" MonitorIndex=\"5\"><ch ch_0=\"6\" ch_63=\"7\" />"
                               "</list_63></list></PreviewCruise>"),
                           *cruise),
              0u);
    auto host = Canary<KestrionCfgPreviewCruise>();
    ToHost(500, 0xFFFFFFFF, *cruise, Bytes(host));
    EXPECT_EQ(host->valid, 1u);
    // 70000 - 65536 = 4464, the low 16 bits of what the document sent.
    EXPECT_EQ(host->beginIndex, 4464u);
    // -1 has all bits set; its low 16 bits are 65535, and the upper half of the host word must be
    // zero, not the sign repeated.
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
    // Step 0 was not in the document and came back with valid 0. It has to be made valid by hand,
    // or its channel numbers would not be written.
    host->step[0].valid = 1;
    host->step[0].channel[1] = 41;
    FromHost(501, 0xFFFFFFFF, Bytes(host), *cruise);
    EXPECT_EQ(cruise->m_Body.begin_index, 65535u);
    const std::string text = EncodeRecord(*cruise);
    EXPECT_NE(text.find("<PreviewCruise begin_index=\"65535\" monitor_index=\"2\">"), std::string::npos);
    EXPECT_NE(text.find("ch_1=\"41\""), std::string::npos);
}

TEST(CfgPictureHost, OneControlBlockServesBothPreviewCommands)
{
    // The three words are the valid word, the channel and the monitor index, as the values 7 and 2
    // in the expected element show.
    const KestrionCfgPreviewControl control = {1, 7, 2};
    auto record = std::make_unique<CPacketControlPreview>();
    FromHost(502, 0xFFFFFFFF, reinterpret_cast<const uint8_t*>(&control), *record);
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
    // Command 504 carries two different host blocks: selector 0x1 gives the capabilities, 0x2 the
    // list further down. The block type has to follow the selector.
    ToHost(504, 0x1, *caps, Bytes(host));
    const KestrionCfgMonitorCap& monitor = host->monitor[15];
    EXPECT_EQ(monitor.valid, 1u);
    EXPECT_STREQ(monitor.type, "HDMI");
    // "HDMI" ends at index 4; a NUL at index 15 shows that the rest of the field was filled as
    // well and holds no canary.
    EXPECT_EQ(monitor.type[15], '\0');
    EXPECT_STREQ(monitor.desc, "main");
    EXPECT_EQ(monitor.resolution[31].valid, 1u);
    EXPECT_STREQ(monitor.resolution[31].desc, "3840x2160");
    // Monitor 0 is not in the document, yet its valid word is written as 0 over the canary.
    EXPECT_EQ(host->monitor[0].valid, 0u);

    // The list both ways: a set of what a get gave writes the same element.
    auto list = std::make_unique<CPacketMonitorResolutionList>();
    ASSERT_EQ(DecodeRecord(Doc("<ResolutionList><Resolution><Resolution_2 desc=\"1280x720\" /></Resolution>"
                               "</ResolutionList>"),
                           *list),
              0u);
    auto block = Canary<KestrionCfgMonitorResolutionList>();
    ToHost(504, 0x2, *list, Bytes(block));
    EXPECT_STREQ(block->resolution[2].desc, "1280x720");
    // A fresh record, so that whatever it encodes came out of the host block and not from the
    // earlier decode.
    auto again = std::make_unique<CPacketMonitorResolutionList>();
    FromHost(505, 0x2, Bytes(block), *again);
    // Comparing the two encodings covers the items the document lacked too, which must come out
    // empty on both sides.
    EXPECT_EQ(EncodeRecord(*again), EncodeRecord(*list));
}

TEST(CfgPictureHost, CapabilityTablesFillEveryItemAndLeaveReservedBytes)
{
    auto inputs = std::make_unique<CPacketVideoInputCfg>();
    ASSERT_EQ(DecodeRecord(Doc("<VICfg><VIInfo><VIInfo_1 Res=\"5\" Frame=\"30\" /></VIInfo></VICfg>"), *inputs), 0u);
    auto input = Canary<KestrionCfgVideoInput>();
    // The capability tables share id 107 and are told apart by the selector alone: 0x100 here,
    // 0x800 and 0x80 below.
    ToHost(107, 0x100, *inputs, Bytes(input));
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
    ToHost(107, 0x800, *table, Bytes(frames));
    // The first 1 is the valid word; then come the four attribute values in the order of the
    // document.
    const KestrionCfgResolutionAndFrame expected = {1, 1, 2, 3, 4};
    // Compares the item as raw bytes, which works because it is five plain words. A reserved or
    // padding byte in it would still hold the canary and make this fail.
    EXPECT_EQ(memcmp(&frames->item[511], &expected, sizeof(expected)), 0);
    EXPECT_EQ(frames->item[100].valid, 0u);

    auto bitrates = std::make_unique<CPacketVXResolutionAndBitrateCapTable>();
    ASSERT_EQ(DecodeRecord(Doc("<ResAndBitrateTable><ResAndBitrate><ResAndBitrate_31 Res=\"9\"><BitrateInfo>"
                               "<BitrateInfo_15 BasicBitrate=\"1\" MaxBitrate=\"2\" MaxFrame=\"3\" /></BitrateInfo>"
                               "</ResAndBitrate_31></ResAndBitrate></ResAndBitrateTable>"),
                           *bitrates),
              0u);
    auto rates = Canary<KestrionCfgResolutionAndBitrateTable>();
    ToHost(107, 0x80, *bitrates, Bytes(rates));
    EXPECT_EQ(rates->item[31].res, 9);
    EXPECT_EQ(rates->item[31].bitrate[15].maxFrame, 3);
    // Bitrate 14 is absent inside an item that is itself valid, so inner arrays too have the valid
    // words of absent items set to 0.
    EXPECT_EQ(rates->item[31].bitrate[14].valid, 0u);
}

// ----- whole requests and replies through the translation ------------------------------

namespace {

// The set request's document for a host block.
std::string SetDocument(uint32_t id, uint32_t selector, const void* host, uint32_t length)
{
    CPacketSetCfg request;
    request.m_CfgInfo.MainCommand = id;
    request.m_CfgInfo.AssistCommand = selector;
    request.m_CfgInfo.ConfigLen = length;
    memcpy(request.m_CfgInfo.m_acConfig, host, length);
    request.m_CfgInfo.MarkUsed(length);
    return EncodeRecord(request);
}

// The element NAME of a document, as a reply would carry it.
std::string ElementOf(const std::string& document, const std::string& name)
{
    // Matches the start of a name, so an element whose name merely begins with NAME would be taken
    // if it came first. The callers pass names for which that does not happen.
    const size_t from = document.find("<" + name);
    size_t to = document.find("</" + name + ">", from);
    // With a closing tag the end lies behind "</", the name and ">", hence size + 3: 12 characters
    // for "ctrl_prev". Without one the element closes itself, and the end is 2 behind the next
    // "/>".
    to = to == std::string::npos ? document.find("/>", from) + 2 : to + name.size() + 3;
    // A name that was not found is settled only here: the searches above then started at npos and
    // their result means nothing, so it must not be used.
    return from == std::string::npos ? std::string() : document.substr(from, to - from);
}

// A get reply holding the records, decoded; the reply's buffer holds the host block.
std::unique_ptr<CPacketGetCfgReply> GetReply(uint32_t id, uint32_t selector, const std::string& records)
{
    auto reply = std::make_unique<CPacketGetCfgReply>();
    // The selector is written as a signed number, so 0xFFFFFFFF travels as "-1". ConfigLen is 0
    // because the host block is not in the document; the decode builds it from the records.
    const std::string document = "<Command ID=\"15\"><GetCfgReply Version=\"1\" CmdReply=\"0\" ConfigLen=\"0\">"
                                 "<CfgInfo MainCommand=\"" + std::to_string(id) + "\" AssistCommand=\"" +
                                 std::to_string(static_cast<int32_t>(selector)) + "\"/>" + records +
                                 "</GetCfgReply></Command>";
    // Not fatal, because the function has to return the reply. After a failure the caller goes on
    // with whatever the decode left.
    EXPECT_EQ(DecodeRecord(document, *reply), 0u);
    return reply;
}

// The counterpart of AllCanary for blocks inside a reply, where an untouched byte is 0 and not
// 0xA5.
bool AllZero(const void* p, size_t n)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

} // namespace

TEST(CfgPictureTranslation, TheEncodingConfigurationRoundTripsWithItsResolutionWords)
{
    auto host = std::make_unique<KestrionCfgCompress>();
    // The final check compares the block byte for byte with a reply's buffer, so bytes that are
    // not set below must be 0 on this side too.
    memset(host.get(), 0, sizeof(KestrionCfgCompress));
    host->valid = 1;
    for (int c = 0; c < 32; ++c) {
        KestrionCfgCompressChannel& ch = host->channel[c];
        ch.valid = 1;
        // Each channel gets its own number, once positive and once negative, so swapped channels,
        // swapped fields or a lost sign would show.
        ch.delayRecordTime = c;
        ch.preRecordTime = -c;
        ch.capabilityValid = 1;
        ch.streamFormatCap = 100 + c;
        // The top bit is set, so the document shows a negative number. For channel 31 the word is
        // 0x8000001F, which reads as -2147483648 + 31 = -2147483617.
        ch.resolutionCap[0] = 0x80000000u + c;
        ch.resolutionCap[1] = 7;
        ch.auxValid = c % 2; // even channels send their auxiliary stream empty
        ch.auxEnable = ch.auxValid;
        // 3 on odd channels, 0 on even ones. An auxiliary stream sent empty comes back as zeros,
        // so any other value on an even channel would be lost on the way and break the comparison.
        ch.auxVideoResolution = ch.auxVideoFrameRate = ch.auxVideoBitrate = 3 * ch.auxValid;
        KestrionCfgCompressInfo* streams[] = {&ch.normal, &ch.event, &ch.hdsub};
        for (int i = 0; i < 3; ++i) {
            // The third and fourth values depend on the stream and the fifth on the channel, so no
            // two of the 96 stream blocks are equal and a mix-up cannot go unseen.
            const KestrionCfgCompressInfo info = {1, 25, 4096 + i, i, c, 1, 0};
            *streams[i] = info;
        }
    }
    const std::string request = SetDocument(108, 0xFFFFFFFF, host.get(), sizeof(KestrionCfgCompress));
    EXPECT_NE(request.find("ResolutionCap_0=\"-2147483617\""), std::string::npos); // channel 31
    // The element written by set 108 is put unchanged into a reply to get 107, so the two rows
    // must agree on its names and its layout.
    auto reply = GetReply(107, 0xFFFFFFFF, ElementOf(request, "CompressCfg"));
    EXPECT_EQ(memcmp(reply->m_CfgInfo.m_acConfig, host.get(), sizeof(KestrionCfgCompress)), 0);
}

TEST(CfgPictureTranslation, TheFrameRateTableKeepsItsReservedTailAndCopiesNestedMaps)
{
    auto reply = GetReply(107, 0x8,
                          "<ResFraCfg><ResFraCh><ResFraCh_31 M_ResCnt=\"1\" CorridorMode=\"2\" CodecMask=\"3\" "
                          "ShelterCheck=\"4\"><M_Res><M_Res_7><M_ResFra Res=\"-1\" MaxFra=\"30\" />"
                          "<S_StrCnt S_StrCnt_0=\"5\" S_StrCnt_1=\"6\" /><S_StrTp><S_StrTp_1><S_ResFra>"
                          "<S_ResFra_7 Res=\"8\" MaxFra=\"15\" /></S_ResFra></S_StrTp_1></S_StrTp></M_Res_7>"
                          "</M_Res></ResFraCh_31></ResFraCh></ResFraCfg>");
    // The reply's buffer is plain bytes; which struct they form follows from id 107 with selector
    // 0x8.
    const KestrionCfgResolutionFrame* host = reinterpret_cast<const KestrionCfgResolutionFrame*>(reply->m_CfgInfo.m_acConfig);
    const KestrionCfgResolutionFrameChannel& channel = host->channel[31];
    EXPECT_EQ(host->valid, 1u);
    EXPECT_EQ(channel.corridorMode, 2);
    EXPECT_EQ(channel.shelterCheck, 4);
    // Zero and not the canary is expected here, since this block lies in the reply's own buffer.
    EXPECT_TRUE(AllZero(channel.reserved, sizeof(channel.reserved)));
    const KestrionCfgMainResolution& main = channel.mainResolution[7];
    EXPECT_EQ(main.valid, 1u);
    EXPECT_EQ(main.main.res, 0xFFFFFFFFu);
    EXPECT_EQ(main.main.maxFra, 30);
    EXPECT_EQ(main.subStreamCount[1], 6);
    // The first index comes from S_StrTp_1 and the second from S_ResFra_7 inside it.
    EXPECT_EQ(main.subStream[1][7].res, 8u);
    EXPECT_EQ(main.subStream[1][7].maxFra, 15);
}

TEST(CfgPictureTranslation, SetRowsOfTheSetOnlyAndGetOnlySelectors)
{
    // Must exist before the request is encoded, since the log entry is made during that call.
    kit_test::LogCapture log;
    // The capability tables are read only: a set names no record, logs and sends "ConfigLen" only.
    const uint32_t zeros[4] = {1, 1, 1, 1};
    const std::string table = SetDocument(108, 0x40, zeros, sizeof(zeros));
    EXPECT_EQ(table.find("ResAndFrameTable"), std::string::npos);
    EXPECT_EQ(log.Count({"Failed", "CfgStructToPacket"}), 1u);

    // The two preview controls differ only in their id.
    const KestrionCfgPreviewControl control = {1, 7, 2};
    const std::string a = SetDocument(502, 0xFFFFFFFF, &control, sizeof(control));
    const std::string b = SetDocument(503, 0xFFFFFFFF, &control, sizeof(control));
    // Checked against the literal first: ElementOf gives an empty string for an absent element,
    // and the comparison of the two documents alone would accept two empty strings.
    EXPECT_EQ(ElementOf(a, "ctrl_prev"), "<ctrl_prev channel=\"7\" MonitorIndex=\"2\" />");
    EXPECT_EQ(ElementOf(a, "ctrl_prev"), ElementOf(b, "ctrl_prev"));

    // A network block whose valid word is 0 sends its element empty.
    KestrionCfgFrontDeviceNetwork network;
    memset(&network, 0, sizeof(network));
    // Some content despite the valid word of 0, to show that the password is not sent.
    strcpy(network.password, "secret");
    EXPECT_EQ(ElementOf(SetDocument(403, 0xFFFFFFFF, &network, sizeof(network)), "FrontDevNetInfo"),
              "<FrontDevNetInfo />");
}

TEST(CfgPictureTranslation, EveryGetOfThePreviewCruiseSaysSoAndResolutionsHaveNoWholeSelector)
{
    kit_test::LogCapture log;
    // Selector 0x4 is not the one the cruise is copied under elsewhere. begin_index is 1, so a
    // block of zeros afterwards means that nothing was copied, although the entry was logged.
    auto reply = GetReply(500, 0x4, "<PreviewCruise begin_index=\"1\"><list /></PreviewCruise>");
    EXPECT_EQ(log.Count({"KESTRION_SET_PREVIEW_LIST received"}), 1u);
    EXPECT_TRUE(AllZero(reply->m_CfgInfo.m_acConfig, sizeof(KestrionCfgPreviewCruise)));
    // Drops the cruise's entry, so that the check for an empty log below speaks of the resolutions
    // alone.
    log.Clear();
    // For the cruise 0xFFFFFFFF is the selector that copies; for the resolutions it matches
    // nothing, and the reply passes silently with its block left at zero.
    auto whole = GetReply(504, 0xFFFFFFFF, "<ResolutionList><Resolution /></ResolutionList>");
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(AllZero(whole->m_CfgInfo.m_acConfig, sizeof(KestrionCfgMonitorResolutionList)));
    // The same records under selector 0x2 do give a valid block, so the zeros above come from the
    // selector and not from the empty list.
    auto list = GetReply(504, 0x2, "<ResolutionList><Resolution /></ResolutionList>");
    EXPECT_EQ(reinterpret_cast<const KestrionCfgMonitorResolutionList*>(list->m_CfgInfo.m_acConfig)->valid, 1u);
}
