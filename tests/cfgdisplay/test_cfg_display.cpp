// The source devices (get 139, set 140) and display outputs (get 143, set 144)
// through the exports and the emulated device: documents written by hand come
// back as they went through the host forms, each list alone is a record of its
// own, a source device's password never reaches a log, and the bytes of an entry
// that no record field names are left alone.
#include <memory>
#include <string>

#include "cfginfopacketfront.h"
#include "cfginfotranslation.h"
#include "cfgrecords/cfg_support.h"
#include "config/config_support.h"

namespace config_test {
namespace {

class CfgDisplay : public ConfigFixture {};

std::string Compact(const TiXmlElement* e)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    e->Accept(&printer);
    return printer.Str();
}

// A document re-printed by TinyXML, for comparing with what the device keeps.
std::string Normal(const std::string& xml)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    EXPECT_FALSE(doc.Error()) << xml;
    return doc.RootElement() == nullptr ? std::string() : Compact(doc.RootElement());
}

std::string N(int64_t v) { return std::to_string(v); }

// The VGA list with every item, written out in the record's order.
std::string VgaList(int seed)
{
    std::string xml = "<VGAParaCfg VGACount=\"" + N(3 + seed) + "\"><VGAPara>";
    for (int i = 0; i < 8; ++i)
        xml += "<VGAPara_" + N(i) + " Resolution=\"" + N(seed * 10 + i) + "\" ResolutionCap=\"" + N(-i - seed) +
               "\" DeviceIndex=\"" + N(i == 7 ? -1 : i) + "\" />";
    return xml + "</VGAPara></VGAParaCfg>";
}

std::string TvList(int seed)
{
    std::string xml = "<VOOutCfg TVCount=\"" + N(seed) + "\"><VOOut>";
    for (int i = 0; i < 8; ++i)
        xml += "<VOOut_" + N(i) + " VideoFormat=\"" + N(seed + i) + "\" Leftffset=\"" + N(-i) + "\" Rightffset=\"" +
               N(i * 2) + "\" Topffset=\"" + N(i * 3) + "\" Bottomffset=\"" + N(-i * 4) + "\" ResolutionCap=\"" +
               N(100 + i) + "\" DeviceIndex=\"" + N(i + seed) + "\" />";
    return xml + "</VOOut></VOOutCfg>";
}

std::string SourceList(const std::string& password)
{
    std::string xml = "<SourceDevInfoCfg><SourceDevInfo>";
    for (int i = 0; i < 16; ++i)
        xml += "<SourceDevInfo_" + N(i) + " Enable=\"" + N(i % 2) + "\" VideoInNumber=\"" + N(i + 1) +
               "\"><UserLoginInfo ServerIP=\"10.0.0." + N(i) + "\" CommandPort=\"" + N(5000 + i) + "\" UName=\"user" +
               N(i) + "\" UPass=\"" + password + N(i) + "\" /></SourceDevInfo_" + N(i) + ">";
    return xml + "</SourceDevInfo></SourceDevInfoCfg>";
}

TEST_F(CfgDisplay, DocumentsWrittenByHandComeBackAsTheyWentThroughTheHostForms)
{
    struct Case {
        uint32_t selector;
        uint32_t getId;
        std::string xml;
        uint32_t size;
    };
    const Case kCases[] = {
        {0xFFFFFFFF, 143, "<DispDevCfg>" + VgaList(1) + TvList(2) + "</DispDevCfg>", sizeof(KestrionCfgDisplayOutputs)},
        {0x1, 143, VgaList(4), sizeof(KestrionCfgVgaOutputList)},
        {0x2, 143, TvList(5), sizeof(KestrionCfgTvOutputList)},
        {0xFFFFFFFF, 139, SourceList("s3cret&<"), sizeof(KestrionCfgSourceDeviceList)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(N(c.getId) + "/" + N(c.selector));
        // The text as a control line: the one entity the password holds, escaped.
        std::string line = c.xml;
        for (size_t at = line.find("&<"); at != std::string::npos; at = line.find("&<"))
            line.replace(at, 2, "&amp;&lt;");
        ASSERT_TRUE(Device("config put " + N(c.getId) + " " + N(c.selector) + " len=" + N(c.size) + " " + line));
        std::vector<uint8_t> host;
        ASSERT_EQ(GetV2(m_dwLogin, c.getId, c.selector, &host, c.size), 0u);
        uint32_t valid = 0;
        std::memcpy(&valid, host.data(), 4);
        EXPECT_EQ(valid, 1u);
        ASSERT_TRUE(Device("config clear"));
        ASSERT_EQ(SetV2(m_dwLogin, c.getId + 1, c.selector, host.data(), c.size), 0u);
        std::vector<std::unique_ptr<TiXmlDocument>> stored = Stored(c.getId, c.selector);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(Compact(stored[0]->RootElement()), Normal(line));
    }
}

TEST_F(CfgDisplay, TheHostFormsPutEveryFieldWhereTheLayoutSays)
{
    ASSERT_TRUE(Device("config put 143 4294967295 len=404 <DispDevCfg>" + VgaList(1) + TvList(2) + "</DispDevCfg>"));
    KestrionCfgDisplayOutputs outputs;
    std::vector<uint8_t> host;
    ASSERT_EQ(GetV2(m_dwLogin, 143, 0xFFFFFFFF, &host, sizeof outputs), 0u);
    std::memcpy(&outputs, host.data(), sizeof outputs);
    EXPECT_EQ(outputs.vga.valid, 1u);
    EXPECT_EQ(outputs.vga.vgaCount, 4);
    EXPECT_EQ(outputs.vga.output[7].valid, 1u); // every item, whatever the count says
    EXPECT_EQ(outputs.vga.output[7].resolution, 17);
    EXPECT_EQ(outputs.vga.output[7].resolutionCap, -8);
    EXPECT_EQ(outputs.vga.output[7].deviceIndex, 0xFFFFFFFFu);
    const KestrionCfgTvOutput& tv = outputs.tv.output[3];
    EXPECT_EQ(outputs.tv.tvCount, 2);
    EXPECT_EQ(tv.valid, 1u);
    EXPECT_EQ(tv.videoFormat, 5);
    EXPECT_EQ(tv.leftOffset, -3);
    EXPECT_EQ(tv.rightOffset, 6);
    EXPECT_EQ(tv.topOffset, 9);
    EXPECT_EQ(tv.bottomOffset, -12);
    EXPECT_EQ(tv.resolutionCap, 103);
    EXPECT_EQ(tv.deviceIndex, 5u);

    ASSERT_TRUE(Device("config put 139 4294967295 len=5828 " + SourceList("pw")));
    KestrionCfgSourceDeviceList sources;
    ASSERT_EQ(GetV2(m_dwLogin, 139, 0xFFFFFFFF, &host, sizeof sources), 0u);
    std::memcpy(&sources, host.data(), sizeof sources);
    const KestrionCfgSourceDevice& d = sources.device[15];
    EXPECT_EQ(sources.valid, 1u);
    EXPECT_EQ(d.valid, 1u);
    EXPECT_EQ(d.enable, 1);
    EXPECT_EQ(d.login.valid, 1u);
    EXPECT_STREQ(d.login.serverIP, "10.0.0.15");
    EXPECT_EQ(d.login.commandPort, 5015u);
    EXPECT_STREQ(d.login.userName, "user15");
    EXPECT_STREQ(d.login.password, "pw15");
    EXPECT_EQ(d.videoInNumber, 16u);
}

TEST_F(CfgDisplay, EachListAloneIsARecordOfItsOwnNotTheMemberOfBoth)
{
    // The device holds one VGA list inside "DispDevCfg" and another under selector 1.
    ASSERT_TRUE(Device("config put 143 4294967295 len=404 <DispDevCfg>" + VgaList(1) + TvList(2) + "</DispDevCfg>"));
    ASSERT_TRUE(Device("config put 143 1 len=136 " + VgaList(6)));
    std::vector<uint8_t> whole, alone;
    ASSERT_EQ(GetV2(m_dwLogin, 143, 0xFFFFFFFF, &whole, sizeof(KestrionCfgDisplayOutputs)), 0u);
    ASSERT_EQ(GetV2(m_dwLogin, 143, 0x1, &alone, sizeof(KestrionCfgVgaOutputList)), 0u);
    EXPECT_NE(std::memcmp(whole.data() + offsetof(KestrionCfgDisplayOutputs, vga), alone.data(), alone.size()), 0);

    // Set 144/1 from what get 143/1 filled sends only "VGAParaCfg", that list.
    ASSERT_TRUE(Device("config clear"));
    ASSERT_EQ(SetV2(m_dwLogin, 144, 0x1, alone.data(), static_cast<uint32_t>(alone.size())), 0u);
    std::vector<std::unique_ptr<TiXmlDocument>> stored = Stored(143, 0x1);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(Compact(stored[0]->RootElement()), Normal(VgaList(6)));
    EXPECT_EQ(m_Emulator.Control("config dump 143 4294967295").compare(0, 3, "ERR"), 0);

    // A reply without the element: each selector hands back its own record's values.
    ASSERT_TRUE(Device("config put 143 1 len=136 <Other />"));
    ASSERT_TRUE(Device("config put 143 4294967295 len=404 <Other />"));
    std::vector<uint8_t> wholeAgain, aloneAgain;
    ASSERT_EQ(GetV2(m_dwLogin, 143, 0x1, &aloneAgain, sizeof(KestrionCfgVgaOutputList)), 0u);
    ASSERT_EQ(GetV2(m_dwLogin, 143, 0xFFFFFFFF, &wholeAgain, sizeof(KestrionCfgDisplayOutputs)), 0u);
    EXPECT_EQ(aloneAgain, alone);
    EXPECT_EQ(wholeAgain, whole);
}

TEST_F(CfgDisplay, ASourceDevicePasswordNeverReachesALog)
{
    const std::string marker = "Mk7-src-pw";
    KestrionCfgSourceDeviceList list;
    std::memset(&list, 0, sizeof list);
    list.valid = 1;
    for (int i = 0; i < 16; ++i) {
        KestrionCfgSourceDevice& d = list.device[i];
        d.valid = 1;
        d.login.valid = 1;
        std::snprintf(d.login.serverIP, sizeof d.login.serverIP, "192.168.7.%d", i);
        std::snprintf(d.login.userName, sizeof d.login.userName, "admin");
        std::snprintf(d.login.password, sizeof d.login.password, "%s%d", marker.c_str(), i);
    }
    ASSERT_EQ(SetV2(m_dwLogin, 140, 0xFFFFFFFF, &list, sizeof list), 0u);
    std::vector<uint8_t> back;
    ASSERT_EQ(GetV2(m_dwLogin, 139, 0xFFFFFFFF, &back, sizeof list), 0u);
    KestrionCfgSourceDeviceList got;
    std::memcpy(&got, back.data(), sizeof got);
    EXPECT_EQ(std::string(got.device[9].login.password), marker + "9") << "the password travels";
    // A reply the library refuses to read is logged, without its content either.
    ASSERT_TRUE(Device("config script get rename=UName:UNameX count=1"));
    ASSERT_EQ(GetV2(m_dwLogin, 139, 0xFFFFFFFF, &back, sizeof list), 0u);
    EXPECT_EQ(LibraryLog::Get().Count(marker), 0u) << "no source-device password is logged";
    for (const std::string& line : m_Emulator.LogLines(""))
        EXPECT_EQ(line.find(marker), std::string::npos) << line;
}

} // namespace
} // namespace config_test

// ----- the host forms against the records, with a canary the get frame would clear -------

namespace {

using namespace ZEP_CmdPacket;

TEST(CfgDisplayForms, AnEntrysLastBytesStayAndTheLoginBlockIsCarriedWhole)
{
    auto record = std::make_unique<CPacketSourceDevInfoCfg>();
    ASSERT_EQ(cfg_test::DecodeRecord("<Command ID=\"15\">" + config_test::SourceList("pw") + "</Command>", *record), 0u);
    const CfgRow* get = CfgFindRow(true, 139, 0xFFFFFFFF);
    const CfgRow* set = CfgFindRow(false, 140, 0xFFFFFFFF);
    ASSERT_TRUE(get != nullptr && set != nullptr && get->form == set->form && get->form != nullptr);
    EXPECT_EQ(get->form->size, 5828u);

    std::unique_ptr<KestrionCfgSourceDeviceList> host(new KestrionCfgSourceDeviceList);
    std::memset(host.get(), 0xA5, sizeof *host);
    CfgCopyForm(*get->form, *record, reinterpret_cast<uint8_t*>(host.get()), true);
    for (const KestrionCfgSourceDevice& d : host->device) {
        EXPECT_EQ(d.valid, 1u);
        for (uint8_t b : d.reserved)
            ASSERT_EQ(b, 0xA5) << "the entry's last 12 bytes are not the library's";
        for (uint8_t b : d.login.reserved)
            ASSERT_EQ(b, 0u) << "the login block's own reserved bytes, as the record holds them";
        // The texts are copied whole: the record's NULs after the text, not the canary.
        EXPECT_EQ(d.login.password[sizeof d.login.password - 1], '\0');
        EXPECT_EQ(d.login.serverIP[sizeof d.login.serverIP - 1], '\0');
    }

    // A set carries the login block as it is, reserved bytes and all; the document
    // still holds only the four attributes.
    std::memset(host->device[2].login.reserved, 0x5A, sizeof host->device[2].login.reserved);
    host->device[2].login.reserved[11] = 0x01;
    CfgCopyForm(*set->form, *record, reinterpret_cast<uint8_t*>(host.get()), false);
    const tagUserLoginInfoBody& login = record->SourceDevInfo[2].UserLoginInfo.m_Body;
    EXPECT_EQ(login.Reserved[0], 0x5A);
    EXPECT_EQ(login.Reserved[11], 0x01);
    EXPECT_STREQ(login.UPass, "pw2");
    const std::string text = cfg_test::EncodeRecord(*record);
    EXPECT_NE(text.find("<UserLoginInfo ServerIP=\"10.0.0.2\" CommandPort=\"5002\" UName=\"user2\" UPass=\"pw2\" />"),
              std::string::npos);
}

} // namespace
