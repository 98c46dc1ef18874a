// What is particular to each family: write orders unlike body orders, the time
// record's own name, the wireless and PTZ records, the first wired card's groups
// and the host blocks.
#include <gtest/gtest.h>

#include <algorithm>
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

// Puts the inner text into a Command reply, the same wrapping that MakeGolden and AsReply use.
// DecodeRecord must therefore find the record's element below the root, not as the root.
std::string Doc(const std::string& inner) { return "<Command ID=\"15\">" + inner + "</Command>"; }

// Encodes the record and cuts off the declaration by dropping everything up to the first line
// break. The printer's closing line break stays, which is why the expected texts below end in
// "\n". A failed encode yields an empty text with no line break, so the result is empty too.
std::string Element(IPacketBase& record)
{
    const std::string text = EncodeRecord(record);
    const size_t line = text.find('\n');
    return line == std::string::npos ? std::string() : text.substr(line + 1);
}

// The attribute names of the first element of an encoding, in order.
std::vector<std::string> AttributeOrder(IPacketBase& record)
{
    // Parsing the printed text back gives the order really written, because TinyXML keeps
    // attributes in document order. Only the root's own attributes are collected, so names on
    // child elements never appear. After a failed encode there is no root and the list is empty.
    TiXmlDocument document;
    document.Parse(EncodeRecord(record).c_str());
    std::vector<std::string> names;
    if (const TiXmlElement* root = document.RootElement())
        for (const TiXmlAttribute* a = root->FirstAttribute(); a != nullptr; a = a->Next())
            names.emplace_back(a->Name());
    return names;
}

// Gives a function that builds the record only when a table row is run, so each row starts from a
// fresh one. The lambda keeps the caption as a bare pointer, so the text must outlive it; string
// literals do. With no caption the record keeps its default element name.
template <class T>
std::function<std::vector<std::string>()> Valid(const char* caption = nullptr)
{
    return [caption] {
        auto record = std::make_unique<T>();
        if (caption != nullptr)
            record->SetCaption(caption);
        // Without the flag the encoder prints a bare element with no attributes, and the order
        // list would be empty.
        record->m_Body.m_bValid = 1;
        return AttributeOrder(*record);
    };
}

} // namespace

// Each row holds the full attribute list of a valid but otherwise default record. The comparison
// is of whole vectors, so a missing, extra or swapped name fails, and values that are 0 or empty
// must still be written.
TEST(CfgFamilies, WriteOrders)
{
    struct Row {
        const char* what;
        std::function<std::vector<std::string>()> order;
        std::vector<std::string> expected;
    } rows[] = {
        {"HandleException", Valid<CPacketHandleException>(),
         {"HandleType", "RecordChannelMask", "SnapshotChannelMask", "AlarmOutChannelMask", "MonitorMask", "ptza",
          "ptzid"}},
        {"OSDCfg", Valid<CPacketOSDCfg>("OSDCfg_0"),
         {"ShowOsd", "vh", "vw", "TimeTopLeftX", "TimeTopLeftY", "NameTopLeftX", "NameTopLeftY"}},
        {"PPPoECfg", Valid<CPacketPPPoECfg>(), {"PPPoEEnable", "PPPoEPassword", "PPPoEUser"}},
        {"CompressInfo", Valid<CPacketCompressInfo>("normal"),
         {"BitrateType", "Quotiety", "Resolution", "StreamType", "VideoBitrate", "VideoFrameRate"}},
        {"AuxCompressInfo", Valid<CPacketAuxCompressInfo>(), {"Enalbe", "VideoBitrate", "VideoResolution", "VideoFrameRate"}},
        {"WIFIAccessPoint", Valid<CPacketWIFIAccessPoint>("WIFIAccessPoint_0"),
         {"Authentication", "EncrypType", "WirelessMode", "Signal", "MacAddress", "SSID"}},
        {"FTPCfg", Valid<CPacketFTPCfg>(), {"Enable", "FtpState", "FTPIP", "FtpPort", "FTPName", "FTPPassWord"}},
        {"NetEML_1", Valid<CPacketNetEML_1>(),
         {"EmlEnable", "Auto_from", "Protocol", "SmtpAuth", "WithPic", "SmtpTLS", "Timeout", "Tls_certcheck",
          "Tls_force_sslv3", "Tls_min_dh_prime_bits", "Tls_priorities", "Tls_starttls", "SenderEmail", "rm1", "rm2",
          "rm3", "rm4", "rm5", "SenderPassword", "SmtpServer", "SmtpPort"}},
        {"Eth0 main group", Valid<CPacketQKEth0Net>(),
         {"type", "dhcp", "ip", "sub", "gw", "mac", "autodns", "pri_dns", "sec_dns", "http", "cmd", "media", "mobile",
          "auto_detect", "dhcp_status", "rtp_port", "tutk_uid", "tutk_enable", "tutk_status", "ombra_uid",
          "ombra_enable", "ombra_status", "autogenip_enable", "push_num"}},
        {"Motion", Valid<CPacketMotion>("Motion_0"),
         {"Enable", "Senstive", "XScope", "YScope", "XMaxScope", "YMaxScope", "MotionScope"}},
        {"PtzElcSony", Valid<CPacketPtzElcSony>(),
         {"DigitZoom", "LowLum", "BackLight", "AutoShutter", "WhiteBalance", "RedGain", "BlueGain", "Acutance",
          "ExpMode", "ShutterSpeed", "IrisSpeed", "WideDyn", "Filter3D", "Mirror", "Reverse", "InputFrequency",
          "LongRestrict", "NorthSet"}},
        {"qkptz", Valid<CPacketQKPTZBasic>(), {"enable", "addr", "band", "proto", "watch", "delay", "ptztype", "ptzid"}},
        {"NetNMS", Valid<CPacketNetCMS>(), {"Enable", "ManageHostAddress", "ManageHostPort", "AutoRegIntervals"}},
        {"ResFraCh", Valid<CPacketCompressChannelResolutionFrameRate>("ResFraCh_0"),
         {"M_ResCnt", "CorridorMode", "CodecMask", "ShelterCheck"}},
    };
    for (Row& row : rows)
        EXPECT_EQ(row.order(), row.expected) << row.what;

    // The name values come before the chain of the 16-bit name record.
    auto alias = std::make_unique<CPacketAliasName_1>();
    // The caption becomes the element name in the printed text.
    alias->SetCaption("ChName_1_0");
    alias->m_Body.m_bValid = 1;
    std::vector<std::string> expected;
    // Name0 to Name20 come first, then the four names below, 25 in all. They are all looked for on
    // the root, so the last four must be written on the alias element itself and not on a child.
    for (int i = 0; i < 21; ++i)
        expected.push_back("Name" + std::to_string(i));
    for (const char* name : {"CharSet", "Width", "Height", "Lattice"})
        expected.emplace_back(name);
    EXPECT_EQ(AttributeOrder(*alias), expected);
}

// Reading is a chain: the first attribute that is missing ends it, later fields stay 0 even if the
// document has them, and m_bValid stays 0. DecodeRecord still returns 0, because its result only
// tells whether the element was found.
TEST(CfgFamilies, DecodeOrdersUnlikeWriteOrders)
{
    // NetEML_1 reads "WithPic" third: without it the chain stops after "Auto_from".
    CPacketNetEML_1 eml;
    ASSERT_EQ(DecodeRecord(Doc("<NetEML_1 EmlEnable=\"1\" Auto_from=\"2\" Protocol=\"3\" SmtpAuth=\"4\" />"), eml), 0u);
    EXPECT_EQ(eml.m_Body.m_bValid, 0);
    EXPECT_EQ(eml.m_Body.Auto_from, 2);
    // Protocol and SmtpAuth are present as 3 and 4, yet remain 0 because the read order asks for
    // "WithPic" before them. When written, "Protocol" is third and "WithPic" fifth.
    EXPECT_EQ(eml.m_Body.Protocol, 0);
    EXPECT_EQ(eml.m_Body.SmtpAuth, 0);
    // HandleException reads "MonitorMask" last.
    CPacketHandleException handle;
    ASSERT_EQ(DecodeRecord(Doc("<HandleException HandleType=\"1\" RecordChannelMask=\"2\" SnapshotChannelMask=\"3\" "
                               "AlarmOutChannelMask=\"4\" ptza=\"a\" ptzid=\"b\" />"),
                           handle),
              0u);
    EXPECT_EQ(handle.m_Body.m_bValid, 0);
    // "MonitorMask" is written fifth, before ptza and ptzid. Since it is read last, its absence
    // costs only the valid flag and ptzid still arrives.
    EXPECT_STREQ(handle.m_Body.ptzid, "b");
    // A CompressInfo without "Resolution": the first two read, the rest 0.
    CPacketCompressInfo info;
    info.SetCaption("normal");
    // A leftover value that the decode has to clear; the final check for 0 would prove nothing
    // about the reset if the field began at 0.
    info.m_Body.VideoFrameRate = 9;
    ASSERT_EQ(DecodeRecord(Doc("<normal BitrateType=\"1\" Quotiety=\"2\" StreamType=\"4\" VideoBitrate=\"5\" "
                               "VideoFrameRate=\"6\" />"),
                           info),
              0u);
    EXPECT_EQ(info.m_Body.m_bValid, 0);
    EXPECT_EQ(info.m_Body.BitrateType, 1);
    EXPECT_EQ(info.m_Body.Quotiety, 2);
    EXPECT_EQ(info.m_Body.StreamType, 0);
    EXPECT_EQ(info.m_Body.VideoFrameRate, 0);
}

TEST(CfgFamilies, TimeRecordKeepsItsOwnName)
{
    CPacketTime time;
    // "Day" is missing, so Year and Month are taken and Hour stays 0 although the document says 5.
    ASSERT_EQ(DecodeRecord(Doc("<SySTime Year=\"2026\" Month=\"12\" Hour=\"5\" />"), time), 0u);
    EXPECT_EQ(time.m_Body.Year, 2026);
    EXPECT_EQ(time.m_Body.Month, 12);
    EXPECT_EQ(time.m_Body.Day, 0);
    EXPECT_EQ(time.m_Body.Hour, 0);
    // A caption longer than 31 characters is cut, not refused: of 40 letters the first 31 remain.
    const std::string forty(40, 't');
    time.SetCaption(forty.c_str());
    const char* caption = nullptr;
    ASSERT_EQ(time.GetCaption(&caption), 0u);
    EXPECT_EQ(std::string(caption), forty.substr(0, 31));
    CPacketTime other;
    other.SetCaption("LoginTime");
    // Assignment copies the body but leaves the target's caption alone. Here the year 2026 moves
    // over while "LoginTime" stays, and the next decode relies on that, since the caption decides
    // which element is looked up.
    other = time;
    ASSERT_EQ(other.GetCaption(&caption), 0u);
    EXPECT_STREQ(caption, "LoginTime");
    EXPECT_EQ(other.m_Body.Year, 2026);
    // Values are taken as the device gives them.
    ASSERT_EQ(DecodeRecord(Doc("<LoginTime Year=\"-5\" Month=\"99\" Day=\"1\" Hour=\"1\" Minute=\"1\" Second=\"61\" />"),
                           other),
              0u);
    EXPECT_EQ(Element(other), "<LoginTime Year=\"-5\" Month=\"99\" Day=\"1\" Hour=\"1\" Minute=\"1\" Second=\"61\" />\n");
}

TEST(CfgFamilies, WirelessRecords)
{
    CPacketWIFIAccessPointCfg points;
    // A marker in an item the document does not mention. It must survive, because decoding the
    // list touches only items whose elements are present, here 0 to 2.
    points.WIFIAccessPoint[7].m_Body.Signal = 70;
    std::string items;
    for (int i = 0; i < 3; ++i)
        items += "<WIFIAccessPoint_" + std::to_string(i) +
                 " Authentication=\"1\" EncrypType=\"2\" WirelessMode=\"3\" Signal=\"4\" MacAddress=\"m\" SSID=\"s\" />";
    ASSERT_EQ(DecodeRecord(Doc("<WIFIAccessPointCFG><WIFIAccessPoint>" + items + "</WIFIAccessPoint></WIFIAccessPointCFG>"),
                           points),
              0u);
    EXPECT_EQ(points.m_Body.m_bValid, 1);
    EXPECT_EQ(points.WIFIAccessPoint[2].m_Body.Signal, 4);
    EXPECT_EQ(points.WIFIAccessPoint[7].m_Body.Signal, 70);
    const std::string text = Element(points);
    // Items that were never filled are still written, as bare elements, so the list keeps its
    // fixed length whatever the document held.
    EXPECT_NE(text.find("<WIFIAccessPoint_9 />"), std::string::npos);

    CPacketWIFIKeyCfg keys;
    // "DefKeyID" is missing, which makes the parent invalid, but child elements are decoded
    // regardless and Key1 gets its text.
    ASSERT_EQ(DecodeRecord(Doc("<WIFIKeyCfg><Key1 Key=\"k1\" /></WIFIKeyCfg>"), keys), 0u);
    EXPECT_EQ(keys.m_Body.m_bValid, 0);
    EXPECT_STREQ(keys.Key1.m_Body.Key, "k1");
    // An invalid parent hides its children when written: Key1 holds "k1" but does not appear.
    // Setting the parent's flag by hand below brings all the children out, the unread ones bare.
    EXPECT_EQ(Element(keys), "<WIFIKeyCfg />\n");
    keys.m_Body.m_bValid = 1;
    EXPECT_EQ(Element(keys), "<WIFIKeyCfg DefKeyID=\"0\">\n    <Key1 Key=\"k1\" />\n    <Key2 />\n    <Key3 />\n"
                             "    <Key4 />\n    <Key />\n</WIFIKeyCfg>\n");

    CPacketWIFIConnect connect;
    ASSERT_EQ(DecodeRecord(Doc("<WIFIConnect Connect=\"1\" SSID=\"s\" MacAddress=\"m\" AuthMode=\"5\" EncrypType=\"6\">"
                               "<WIFIKeyCfg DefKeyID=\"2\" /></WIFIConnect>"),
                           connect),
              0u);
    EXPECT_EQ(connect.m_Body.m_bValid, 0);
    EXPECT_STREQ(connect.m_Body.SSID, "s");
    EXPECT_STREQ(connect.m_Body.MacAddress, "m");
    // The document gives AuthMode as 5, but the chain has already ended after MacAddress, so it
    // stays 0. The nested key record does not depend on that chain and still reads its DefKeyID.
    EXPECT_EQ(connect.m_Body.AuthMode, 0);
    EXPECT_EQ(connect.WIFIKeyCfg.m_Body.DefKeyID, 2);
}

TEST(CfgFamilies, FirstWiredCardGroups)
{
    // The attributes of Eth0 fall into groups with their own valid flags: main, second card and
    // route. This text leaves out "mobile", and a break in one group must not stop the reading of
    // the others.
    const std::string main = "type=\"1\" dhcp=\"1\" ip=\"1\" sub=\"1\" gw=\"1\" mac=\"m\" autodns=\"1\" pri_dns=\"1\" "
                             "sec_dns=\"1\" http=\"80\" cmd=\"1\" media=\"1\" auto_detect=\"1\" dhcp_status=\"1\" "
                             "rtp_port=\"1\"";
    const std::string second = "sec_dhcp=\"2\" sec_dhcp_status=\"3\" sec_ip=\"4\" sec_gw=\"5\" sec_subnet=\"6\" "
                               "sec_mac=\"n\"";
    CPacketQKEth0Net eth;
    // Without "mobile", the last of the main group: that flag only stays 0.
    ASSERT_EQ(DecodeRecord(Doc("<Eth0 " + main + " tutk_uid=\"t\" " + second + " default_route=\"r\" />"), eth), 0u);
    EXPECT_EQ(eth.m_Body.m_bValid, 0);
    EXPECT_EQ(eth.m_Body.rtp_port, 1);
    EXPECT_STREQ(eth.m_Body.tutk_uid, "t");
    EXPECT_EQ(eth.m_Body.m_bSecValid, 1);
    EXPECT_EQ(eth.m_Body.m_bRouteValid, 1);
    // The main flag governs the whole element. The second card and the route are both valid here,
    // yet nothing of them is written while m_bValid is 0.
    EXPECT_EQ(Element(eth), "<Eth0 />\n");
    // Main group and route, no "sec_ip": the second card is not written.
    ASSERT_EQ(DecodeRecord(Doc("<Eth0 " + main + " mobile=\"9\" sec_dhcp=\"2\" sec_dhcp_status=\"3\" sec_gw=\"5\" "
                               "default_route=\"r\" />"),
                           eth),
              0u);
    EXPECT_EQ(eth.m_Body.m_bValid, 1);
    EXPECT_EQ(eth.m_Body.m_bSecValid, 0);
    EXPECT_EQ(eth.m_Body.m_bRouteValid, 1);
    // The second card's chain breaks at "sec_ip": the two fields before it are read, while sec_gw
    // stays 0 despite the 5 in the document. sec_mac held "n" from the decode before, so its empty
    // text shows that each decode first resets the body.
    EXPECT_EQ(eth.m_Body.sec_dhcp, 2u);
    EXPECT_EQ(eth.m_Body.sec_dhcp_status, 3u);
    EXPECT_EQ(eth.m_Body.sec_gw, 0u);
    EXPECT_STREQ(eth.m_Body.sec_mac, "");
    std::vector<std::string> order = AttributeOrder(eth);
    // 24 names of the main group, as listed in WriteOrders, plus "default_route", which follows
    // them directly because the second card's group is left out.
    EXPECT_EQ(order.size(), 25u);
    EXPECT_EQ(order.back(), "default_route");
    for (const char* name : {"sec_dhcp", "sec_dhcp_status", "sec_ip", "sec_gw", "sec_subnet", "sec_mac"})
        EXPECT_EQ(std::count(order.begin(), order.end(), name), 0) << name; // no attribute of the second card
    // The decode reset clears the reserved bytes too.
    memset(eth.m_Body.Reserved6, 0x5A, sizeof(eth.m_Body.Reserved6));
    // An element without attributes is still found, so the result is 0, but the body is reset
    // first. That clears the 0x5A filling and also the port 80 read earlier into http.
    ASSERT_EQ(DecodeRecord(Doc("<Eth0 />"), eth), 0u);
    EXPECT_EQ(eth.m_Body.Reserved6[91], 0);
    EXPECT_EQ(eth.m_Body.http, 0);
}

TEST(CfgFamilies, PtzLineSaysWhatItWasGiven)
{
    // The capture has to exist before the encode, since the line is logged while the record is
    // written. The line must come exactly once, and for an invalid record too, with the band value
    // as it stands in the body.
    kit_test::LogCapture log;
    CPacketQKPTZBasic ptz;
    ptz.m_Body.band = 9600;
    EXPECT_EQ(Element(ptz), "<qkptz />\n");
    EXPECT_EQ(log.Count({"ptz cfg valid = 0 and bandrate = 9600"}), 1u);
}

TEST(CfgFamilies, PtzAndDecoderRecords)
{
    auto list = std::make_unique<CPacketPTZProCfg>();
    // Fills every slot so that untouched ones can be told from those the document overwrites:
    // after three items are read, slot 2 holds "c" and slot 3 still "old".
    for (int i = 0; i < 64; ++i)
        strcpy(list->PTZProtocol[i].m_Body.PTZName, "old");
    ASSERT_EQ(DecodeRecord(Doc("<PTZProCfg PtzCount=\"3\"><PTZProtocol><PTZProtocol_0 PTZName=\"a\" /><PTZProtocol_1 "
                               "PTZName=\"b\" /><PTZProtocol_2 PTZName=\"c\" /></PTZProtocol></PTZProCfg>"),
                           *list),
              0u);
    EXPECT_EQ(list->m_Body.m_bValid, 1);
    EXPECT_STREQ(list->PTZProtocol[2].m_Body.PTZName, "c");
    EXPECT_STREQ(list->PTZProtocol[3].m_Body.PTZName, "old");
    const std::string text = Element(*list);
    // PtzCount is 3, but it does not limit the output: the items are written up to the last slot,
    // 63.
    EXPECT_NE(text.find("<PTZProtocol_63"), std::string::npos);
    ASSERT_EQ(DecodeRecord(Doc("<PTZProCfg><PTZProtocol><PTZProtocol_9 PTZName=\"z\" /></PTZProtocol></PTZProCfg>"),
                           *list),
              0u);
    EXPECT_EQ(list->m_Body.m_bValid, 0);
    EXPECT_EQ(list->m_Body.PtzCount, 0);
    // Items are matched by the number in their element name, not by position. PTZProtocol_9 is the
    // only child and lands in slot 9, even though the missing PtzCount leaves the list itself
    // invalid.
    EXPECT_STREQ(list->PTZProtocol[9].m_Body.PTZName, "z");

    CPacketDecoderChannel decoder;
    decoder.SetCaption("Decoder_0");
    ASSERT_EQ(DecodeRecord(Doc("<Decoder_0><qkptz enable=\"1\" /></Decoder_0>"), decoder), 0u);
    // Unlike the chained records, this one is valid as soon as its element is found. A missing
    // PTZName just becomes an empty text, and that empty attribute is written out again.
    EXPECT_EQ(decoder.m_Body.m_bValid, 1);
    EXPECT_STREQ(decoder.m_Body.PTZName, "");
    EXPECT_EQ(decoder.qkptz.m_Body.m_bValid, 0);
    EXPECT_EQ(Element(decoder), "<Decoder_0 PTZName=\"\">\n    <qkptz />\n</Decoder_0>\n");

    CPacketPtzElcSony sony;
    // Each value equals the attribute's place in the order, and the eighth, "Acutance", is left
    // out. Reading therefore ends at BlueGain with 7, and ExpMode and NorthSet stay 0 although 9
    // and 18 are given.
    ASSERT_EQ(DecodeRecord(Doc("<PtzElcSony DigitZoom=\"1\" LowLum=\"2\" BackLight=\"3\" AutoShutter=\"4\" "
                               "WhiteBalance=\"5\" RedGain=\"6\" BlueGain=\"7\" ExpMode=\"9\" NorthSet=\"18\" />"),
                           sony),
              0u);
    EXPECT_EQ(sony.m_Body.m_bValid, 0);
    EXPECT_EQ(sony.m_Body.BlueGain, 7);
    EXPECT_EQ(sony.m_Body.ExpMode, 0);
    EXPECT_EQ(sony.m_Body.NorthSet, 0);

    auto cfg = std::make_unique<CPacketDecoderCfg>();
    // Two markers in members that the document lacks. Decoding the parent must not reset them;
    // only PtzElc, which is present but empty, is decoded and ends up invalid.
    strcpy(cfg->Decoder[4].m_Body.PTZName, "kept");
    cfg->PtzReplenish_1.Content1[1].m_Body.Demist = 3;
    ASSERT_EQ(DecodeRecord(Doc("<DecoderCfg><PtzElc /></DecoderCfg>"), *cfg), 0u);
    EXPECT_EQ(cfg->m_Body.m_bValid, 1);
    EXPECT_EQ(cfg->PtzElc.m_Body.m_bValid, 0);
    EXPECT_STREQ(cfg->Decoder[4].m_Body.PTZName, "kept");
    EXPECT_EQ(cfg->PtzReplenish_1.Content1[1].m_Body.Demist, 3);
}

TEST(CfgFamilies, EncodingRecords)
{
    auto channel = std::make_unique<CPacketCompressChannel>();
    channel->SetCaption("CompressChannel_0");
    ASSERT_EQ(DecodeRecord(Doc("<CompressChannel_0 DelayRecordTime=\"1\"><AuxCompressInfo Enalbe=\"1\" "
                               "VideoBitrate=\"2\" VideoResolution=\"3\" VideoFrameRate=\"4\" /></CompressChannel_0>"),
                           *channel),
              0u);
    // One attribute is not enough for the channel's own chain, so it is invalid and later prints
    // bare, but the nested AuxCompressInfo is complete and valid by itself.
    EXPECT_EQ(channel->m_Body.m_bValid, 0);
    EXPECT_EQ(channel->AuxCompressInfo.m_Body.m_bValid, 1);
    EXPECT_EQ(channel->AuxCompressInfo.m_Body.Enalbe, 1);
    EXPECT_EQ(Element(*channel), "<CompressChannel_0 />\n");

    auto pic = std::make_unique<CPacketPicCfg>();
    pic->OSDCfg[3].m_Body.ShowOsd = 4;
    ASSERT_EQ(DecodeRecord(Doc("<PicCfg><Motion /></PicCfg>"), *pic), 0u);
    EXPECT_EQ(pic->m_Body.m_bValid, 1);
    EXPECT_EQ(pic->OSDCfg[3].m_Body.ShowOsd, 4);

    // A sub-stream type always writes its eight items, invalid ones empty.
    CPacketSubStreamType type;
    type.SetCaption("S_StrTp_0");
    std::string expected = "<S_StrTp_0>\n    <S_ResFra>\n";
    for (int i = 0; i < 8; ++i)
        expected += "        <S_ResFra_" + std::to_string(i) + " />\n";
    expected += "    </S_ResFra>\n</S_StrTp_0>\n";
    EXPECT_EQ(Element(type), expected);
}

TEST(CfgFamilies, HostBlocksOfARecordAndItsMember)
{
    uint8_t block[CPacketAliasName_1::BLOCK_SIZE];
    // The step of 3 is odd, so no byte value repeats within 256 places and a copy from a wrong
    // offset shows up.
    for (size_t i = 0; i < sizeof(block); ++i)
        block[i] = static_cast<uint8_t>(i * 3 + 1);
    auto alias = std::make_unique<CPacketAliasName_1>();
    alias->CopyBlockFrom(block);
    EXPECT_EQ(memcmp(&alias->m_Body, block, 780), 0);
    // The block is the record's 780 body bytes followed directly by the 44 of its member FontInfo.
    // A change in either size shifts this layout.
    EXPECT_EQ(memcmp(&alias->FontInfo.m_Body, block + 780, 44), 0);
    // Starting from zeros makes a byte that CopyBlockTo skips differ from the pattern, except
    // where the pattern itself is 0, as at index 85 (85 * 3 + 1 = 256).
    uint8_t back[CPacketAliasName_1::BLOCK_SIZE] = {};
    alias->CopyBlockTo(back);
    EXPECT_EQ(memcmp(back, block, sizeof(block)), 0);

    uint8_t line[CPacketDecoderChannel::BLOCK_SIZE];
    for (size_t i = 0; i < sizeof(line); ++i)
        line[i] = static_cast<uint8_t>(i * 5 + 2);
    CPacketDecoderChannel decoder;
    decoder.CopyBlockFrom(line);
    // Here the member starts after 52 bytes and takes 292. The bytes are arbitrary and must come
    // back unchanged, so neither copy may tidy up flags or end texts.
    EXPECT_EQ(memcmp(&decoder.qkptz.m_Body, line + 52, 292), 0);
    uint8_t lineBack[CPacketDecoderChannel::BLOCK_SIZE] = {};
    decoder.CopyBlockTo(lineBack);
    EXPECT_EQ(memcmp(lineBack, line, sizeof(line)), 0);
}

TEST(CfgFamilies, AssignmentCopiesMembersThroughTheirOwnAssignment)
{
    auto source = std::make_unique<CPacketRecordSchedule>();
    source->m_Body.m_bValid = 1;
    // The offsets 100 and 200 keep the three members apart, so a value copied into the wrong
    // member or index is noticed.
    for (int i = 0; i < 32; ++i) {
        source->RecordTime[i].m_Body.Slot[0][i] = static_cast<uint8_t>(i);
        source->RecordCtlState.CtlState[i] = 100u + i;
        source->RecordStream.Stream[i] = 200u + i;
    }
    auto target = std::make_unique<CPacketRecordSchedule>();
    *target = *source;
    EXPECT_EQ(target->m_Body.m_bValid, 1);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(target->RecordTime[i].m_Body.Slot[0][i], i);
        EXPECT_EQ(target->RecordCtlState.CtlState[i], 100u + i);
        EXPECT_EQ(target->RecordStream.Stream[i], 200u + i);
    }
    // Members with their own names keep them; arrays keep their captions.
    const char* caption = nullptr;
    ASSERT_EQ(target->RecordTime.GetCaption(&caption), 0u);
    EXPECT_STREQ(caption, "RecordTime");
}
