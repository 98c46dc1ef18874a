// The configuration translation on documents alone (no device): the id table's
// logs for unknown ids and selectors, the set request's document, the get reply
// read into the host offsets of the network forms, valid words, the missing buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "cfginfopacket.h"
#include "cfginfotranslation.h"
#include "cfgrecords/cfg_support.h"
#include "config/config_tables.h"
#include "kestrion.h"
#include "trace.h"

namespace {

using ZEP_CmdPacket::CPacketCfgInfo;
using ZEP_CmdPacket::CPacketGetCfgReply;
using ZEP_CmdPacket::CPacketSetCfg;

class Lines {
public:
    static Lines& Get()
    {
        static Lines lines;
        return lines;
    }
    static void Hook(const char* line)
    {
        std::lock_guard<std::mutex> guard(Get().m_Lock);
        Get().m_Lines.emplace_back(line);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        std::vector<std::string> out;
        out.swap(m_Lines);
        return out;
    }

private:
    std::mutex m_Lock;
    std::vector<std::string> m_Lines;
};

class Translation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZEP_System::SetDebugOutputHook(&Lines::Hook);
        Lines::Get().Take();
    }
    void TearDown() override { ZEP_System::SetDebugOutputHook(nullptr); }

    // The set request's document for a host block.
    static std::string Set(uint32_t dwMain, uint32_t dwAssist, const void* pHost, uint32_t dwLength)
    {
        CPacketSetCfg request;
        request.m_CfgInfo.MainCommand = dwMain;
        request.m_CfgInfo.AssistCommand = dwAssist;
        request.m_CfgInfo.ConfigLen = dwLength;
        std::memcpy(request.m_CfgInfo.m_acConfig, pHost, dwLength);
        request.m_CfgInfo.MarkUsed(dwLength);
        return cfg_test::EncodeRecord(request);
    }
    // A get reply of the records' text, decoded; the reply holds the host buffer.
    static void Get(uint32_t dwMain, uint32_t dwAssist, const std::string& records, CPacketGetCfgReply* pReply,
                    const char* configLen = "77")
    {
        std::string doc = "<Command ID=\"15\"><GetCfgReply Version=\"1\" CmdReply=\"0\"";
        if (configLen != nullptr)
            doc += std::string(" ConfigLen=\"") + configLen + "\"";
        doc += "><CfgInfo MainCommand=\"" + std::to_string(static_cast<int32_t>(dwMain)) + "\" AssistCommand=\"" +
               std::to_string(static_cast<int32_t>(dwAssist)) + "\"/>" + records + "</GetCfgReply></Command>";
        ASSERT_EQ(cfg_test::DecodeRecord(doc, *pReply), 0u);
    }
    static bool AllZero(const char* p, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            if (p[i] != 0)
                return false;
        return true;
    }
    // The child elements of the set request, after "CfgInfo".
    static std::vector<std::string> RecordsOf(const std::string& doc)
    {
        TiXmlDocument xml;
        xml.Parse(doc.c_str());
        std::vector<std::string> names;
        if (xml.RootElement() == nullptr)
            return names;
        for (TiXmlElement* c = xml.RootElement()->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
            names.push_back(c->Value());
        return names;
    }
};

struct UnknownCase {
    bool get;
    uint32_t id;
    uint32_t selector;
    const char* log; // a piece of the one expected line; "" none
};

// Ids and selectors that do nothing, with what they log (and only that).
const UnknownCase kUnknown[] = {
    {true, 101, 0x5, "ZEP_CmdPacket::CCfgInfoTranslation::CfgPacketToStruct"},
    {false, 102, 0x5, "ZEP_CmdPacket::CCfgInfoTranslation::CfgStructToPacket"},
    {true, 0x10065, 0x3, "CfgPacketToStruct"},
    {false, 110, 0x4, "CfgStructToPacket"},
    {false, 108, 0x8, "CfgStructToPacket"},
    {true, 130 - 1, 0x40, "CfgPacketToStruct"},
    {true, 161, 0x1, "CfgPacketToStruct"},
    {false, 302, 0x1, "CfgStructToPacket"},
    {true, 147, 7, "Unprocessed IPC Configure assist command [7]\n"},
    {true, 149, 6, "Unprocessed IPC Configure assist command [6]\n"},
    {true, 151, 1, "Unprocessed IPC Configure assist command [1]\n"},
    {false, 156, 3, "Unprocessed IPC Configure assist command [3]\n"},
    {false, 148, 9, "Unprocess isp assist command [9]\n"},
    {false, 150, 7, "Unprocess isp assist command [7]\n"},
    {false, 152, 2, "Unprocess isp ex assist command [2]\n"},
    {true, 131, 0x2, ""},
    {true, 133, 0x5, ""},
    {false, 134, 0xFFFFFFFF, ""},
    {true, 135, 0x10, ""},
    {false, 136, 0x1, ""},
    {true, 504, 0xFFFFFFFF, ""},
    {true, 999, 0xFFFFFFFF, ""},
    {false, 162, 0xFFFFFFFF, ""},
    {true, 102, 0xFFFFFFFF, ""}, // the set id read as a get id is no id of the table
    {false, 102, 0x8000, ""},
    {false, 102, 0x80, ""},
    {true, 101, 0x400, ""},
};

TEST_F(Translation, UnknownIdsAndSelectorsTouchNothingAndLogAsTheTableSays)
{
    for (const UnknownCase& c : kUnknown) {
        SCOPED_TRACE(std::to_string(c.get) + " " + std::to_string(c.id) + " " + std::to_string(c.selector));
        if (c.get) {
            CPacketGetCfgReply reply;
            Get(c.id, c.selector, "<NetCfg/><DHCPCfg DhcpEnable=\"1\"/>", &reply);
            EXPECT_TRUE(AllZero(reply.m_CfgInfo.m_acConfig, CPacketCfgInfo::CONFIG_BUFFER_SIZE));
            EXPECT_EQ(reply.m_CfgInfo.ConfigLen, 77u); // read for every id but 200
        } else {
            std::vector<uint8_t> host(64, 1);
            const std::string doc = Set(c.id, c.selector, host.data(), static_cast<uint32_t>(host.size()));
            EXPECT_EQ(RecordsOf(doc), std::vector<std::string>{"CfgInfo"});
            EXPECT_NE(doc.find("<SetCfg ConfigLen=\"64\" Version=\"-1\">"), std::string::npos) << doc;
        }
        const std::vector<std::string> lines = Lines::Get().Take();
        if (*c.log == '\0') {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(c.log), std::string::npos) << lines[0];
            if (std::strstr(c.log, "Unprocess") == nullptr) {
                EXPECT_NE(lines[0].find(" Failed.\n"), std::string::npos) << lines[0];
            }
        }
    }
}

TEST_F(Translation, EverySeededRowEncodesAndDecodesBackByteForByte)
{
    // Without a device: the set request's record, carried in a get reply, gives the
    // seeded block back (carried bytes, which no document holds, as 0).
    for (const config_test::Row& row : config_test::Rows()) {
        if (row.setId == 0 || row.getId == 0)
            continue;
        SCOPED_TRACE(row.element);
        const config_test::Form* form = config_test::FindForm(row.form);
        ASSERT_NE(form, nullptr);
        std::vector<uint8_t> host(form->size, 0), expect(form->size, 0);
        config_test::Seeder seeder(host.data(), expect.data(), row.selector + 3);
        config_test::Walk(row.form, 0, row.element, seeder);
        const std::string doc = Set(row.setId, row.selector, host.data(), form->size);
        TiXmlDocument xml;
        xml.Parse(doc.c_str());
        ASSERT_NE(xml.RootElement(), nullptr);
        std::string records;
        for (TiXmlElement* c = xml.RootElement()->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
            if (std::string(c->Value()) == "CfgInfo")
                continue;
            TiXmlPrinter printer;
            printer.SetStreamPrinting();
            c->Accept(&printer);
            records += printer.Str();
        }
        CPacketGetCfgReply reply;
        Get(row.getId, row.selector, records, &reply);
        EXPECT_EQ(std::memcmp(reply.m_CfgInfo.m_acConfig, expect.data(), form->size), 0);
        EXPECT_TRUE(AllZero(reply.m_CfgInfo.m_acConfig + form->size, 4096));
    }
    // Nothing is logged but the line every get of the preview cruise writes, the
    // advanced camera's line per channel and the PTZ line of every decoder written.
    for (const std::string& line : Lines::Get().Take())
        EXPECT_TRUE(line == "KESTRION_SET_PREVIEW_LIST received\n" || line.compare(0, 3, "ch ") == 0 ||
                    line.compare(0, 16, "ptz cfg valid = ") == 0)
            << line;
}

TEST_F(Translation, ThePreviewListReadLogsWhateverTheSelector)
{
    for (uint32_t selector : {0xFFFFFFFFu, 0x2u}) {
        CPacketGetCfgReply reply;
        Get(500, selector, "", &reply);
        const std::vector<std::string> lines = Lines::Get().Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "KESTRION_SET_PREVIEW_LIST received\n");
    }
}

TEST_F(Translation, TheApplicationFeatureReadTakesNoConfigLen)
{
    CPacketGetCfgReply reply;
    reply.m_CfgInfo.ConfigLen = 0;
    Get(200, 0x5, "", &reply);
    EXPECT_EQ(reply.m_CfgInfo.ConfigLen, 0u);
    // With no text to decode the block's read reports its failure, once.
    const std::vector<std::string> lines = Lines::Get().Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Failed"), std::string::npos) << lines[0];
    // Any other id reads it, also without a record; a missing one leaves it as it was.
    CPacketGetCfgReply other;
    Get(0x7777, 1, "", &other, nullptr);
    EXPECT_EQ(other.m_CfgInfo.ConfigLen, 0u);
    EXPECT_TRUE(Lines::Get().Take().empty());
}

TEST_F(Translation, ASetWritesTheSubRecordUnderItsCaptionThenConfigLen)
{
    KestrionCfgDns dns;
    std::memset(&dns, 0, sizeof dns);
    dns.valid = 1;
    std::strcpy(dns.primary, "10.0.0.1");
    std::strcpy(dns.secondary, "8.8.8.8");
    const std::string doc = Set(102, 0x20, &dns, sizeof dns);
    EXPECT_EQ(RecordsOf(doc), (std::vector<std::string>{"CfgInfo", "DNSCfg"}));
    EXPECT_NE(doc.find("<SetCfg ConfigLen=\"36\" Version=\"-1\">"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<CfgInfo MainCommand=\"102\" AssistCommand=\"32\" />"), std::string::npos) << doc;
    EXPECT_NE(doc.find("<DNSCfg PrimaryDNS=\"10.0.0.1\" SecondaryDNS=\"8.8.8.8\" />"), std::string::npos) << doc;
    // The wireless twin is the same form under another caption.
    const std::string wifi = Set(102, 0x4000, &dns, sizeof dns);
    EXPECT_EQ(RecordsOf(wifi), (std::vector<std::string>{"CfgInfo", "WIFIDNSCfg"}));
    // Valid word 0: the element stays empty.
    dns.valid = 0;
    const std::string off = Set(102, 0x20, &dns, sizeof dns);
    EXPECT_NE(off.find("<DNSCfg />"), std::string::npos) << off;
    EXPECT_TRUE(Lines::Get().Take().empty());
}

TEST_F(Translation, TheWholeRecordEncodesItsMembersOnlyWhenItsWordIsOne)
{
    KestrionCfgNetwork net;
    std::memset(&net, 0, sizeof net);
    const std::string off = Set(102, 0xFFFFFFFF, &net, sizeof net);
    EXPECT_NE(off.find("<NetCfg />"), std::string::npos) << off;
    net.valid = 1;
    const std::string on = Set(102, 0xFFFFFFFF, &net, sizeof net);
    for (const char* empty : {"<Eth0 />", "<NetEML_1 />", "<PPPoEIF />", "<PPPoECfg />", "<DDNSCfg />",
                              "<WIFINetEth />", "<WIFIAccessPointCFG />", "<WIFIConnect />", "<WIFIDHCPState />",
                              "<WIFIDNSCfg />", "<WIFIStatus />", "<WIFIDHCPCfg />", "<UPNPConfig />"})
        EXPECT_NE(on.find(empty), std::string::npos) << empty << "\n" << on;
    EXPECT_EQ(on.find("DhcpEnable"), std::string::npos);
}

TEST_F(Translation, AWholeReadFillsEveryMemberAtItsHostOffset)
{
    CPacketGetCfgReply reply;
    const std::string records =
        "<NetCfg>"
        "<Eth0 type=\"1\" dhcp=\"1\" ip=\"-1062731519\" sub=\"-256\" gw=\"3\" mac=\"00:11:22:33:44:55\" autodns=\"0\" "
        "pri_dns=\"4\" sec_dns=\"5\" http=\"80\" cmd=\"5000\" media=\"6000\" mobile=\"7000\" auto_detect=\"1\" "
        "dhcp_status=\"2\" rtp_port=\"554\" default_route=\"eth0\"/>"
        "<WIFIDNSCfg PrimaryDNS=\"1.1.1.1\" SecondaryDNS=\"9.9.9.9\"/>"
        "<DDNSCfg DdnsProtocolCount=\"2\" Enable=\"1\"><DDNS><DDNS_3 DdnsEnable=\"1\" DdnsState=\"2\" "
        "ProtocolName=\"dyn\" UserName=\"u\" UserPassword=\"p\" DomainName=\"d.example\" RegisterPort=\"8080\" "
        "AutoRegIntervals=\"60\"/></DDNS></DDNSCfg>"
        "<WIFIConnect Connect=\"1\" SSID=\"home\" MacAddress=\"m\" NetworkType=\"2\" AuthMode=\"3\" EncrypType=\"4\">"
        "<WIFIKeyCfg DefKeyID=\"2\"><Key2 Key=\"secret-two\"/><Key Key=\"fifth\"/></WIFIKeyCfg></WIFIConnect>"
        "</NetCfg>";
    Get(101, 0xFFFFFFFF, records, &reply);
    KestrionCfgNetwork net;
    std::memcpy(&net, reply.m_CfgInfo.m_acConfig, sizeof net);
    EXPECT_EQ(net.valid, 1u);
    EXPECT_EQ(net.eth0.valid, 1u);
    EXPECT_EQ(net.eth0.ip, 0xC0A80101u);
    EXPECT_EQ(net.eth0.subnet, 0xFFFFFF00u);
    EXPECT_EQ(net.eth0.mobilePort, 7000u);
    EXPECT_EQ(net.eth0.rtpPort, 554u);
    EXPECT_STREQ(net.eth0.mac, "00:11:22:33:44:55");
    EXPECT_EQ(net.eth0.secValid, 0u);
    EXPECT_EQ(net.eth0.routeValid, 1u);
    EXPECT_STREQ(net.eth0.defaultRoute, "eth0");
    EXPECT_EQ(net.wifiDns.valid, 1u);
    EXPECT_STREQ(net.wifiDns.primary, "1.1.1.1");
    EXPECT_EQ(net.ddns.valid, 1u);
    EXPECT_EQ(net.ddns.protocolCount, 2);
    EXPECT_EQ(net.ddns.enable, 1);
    EXPECT_EQ(net.ddns.entries[3].valid, 1u);
    EXPECT_EQ(net.ddns.entries[3].registerPort, 8080u);
    EXPECT_STREQ(net.ddns.entries[3].domainName, "d.example");
    EXPECT_EQ(net.ddns.entries[2].valid, 0u);
    EXPECT_EQ(net.wifiConnect.valid, 1u);
    EXPECT_EQ(net.wifiConnect.authMode, 3);
    EXPECT_EQ(net.wifiConnect.keyValid, 1u);
    EXPECT_EQ(net.wifiConnect.defKeyId, 2);
    EXPECT_STREQ(net.wifiConnect.keys[1].key, "secret-two");
    EXPECT_EQ(net.wifiConnect.keys[1].valid, 1u);
    EXPECT_STREQ(net.wifiConnect.keys[4].key, "fifth");
    EXPECT_EQ(net.wifiConnect.keys[0].valid, 0u);
    EXPECT_EQ(net.wifiEth.valid, 0u);
    EXPECT_EQ(net.mail.valid, 0u);
    // Nothing past the form.
    EXPECT_TRUE(AllZero(reply.m_CfgInfo.m_acConfig + sizeof net, CPacketCfgInfo::CONFIG_BUFFER_SIZE - sizeof net));
}

TEST_F(Translation, AccessPointsReadAllTenBlocksWhateverTheReplyHolds)
{
    CPacketGetCfgReply reply;
    Get(101, 0x8000,
        "<WIFIAccessPointCFG><WIFIAccessPoint><WIFIAccessPoint_9 SSID=\"last\" MacAddress=\"m\" Signal=\"-50\" "
        "Authentication=\"1\" EncrypType=\"2\" WirelessMode=\"3\"/><WIFIAccessPoint_10 SSID=\"extra\" "
        "MacAddress=\"m\" Signal=\"1\" Authentication=\"1\" EncrypType=\"1\" WirelessMode=\"1\"/>"
        "</WIFIAccessPoint></WIFIAccessPointCFG>",
        &reply);
    KestrionCfgWifiAccessPoints aps;
    std::memcpy(&aps, reply.m_CfgInfo.m_acConfig, sizeof aps);
    EXPECT_EQ(aps.valid, 1u);
    EXPECT_EQ(aps.points[9].valid, 1u);
    EXPECT_STREQ(aps.points[9].ssid, "last");
    EXPECT_EQ(aps.points[9].signal, -50);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(aps.points[i].valid, 0u) << i;
    EXPECT_TRUE(AllZero(reply.m_CfgInfo.m_acConfig + sizeof aps, 4096)); // the extra item lands nowhere
}

TEST_F(Translation, AMissingBufferFailsBothDirectionsWithTheirLines)
{
    ZEP_CmdPacket::CCfgInfoTranslation translation;
    CPacketCfgInfo body;
    delete[] body.m_acConfig;
    body.m_acConfig = nullptr;
    ZEP_SerializeObject::CSerializeXML archive;
    std::vector<char> text(64, 0);
    std::strcpy(text.data(), "<GetCfgReply/>");
    ASSERT_EQ(archive.Initialize(ZEP_SerializeObject::CSerializeXML::MODE_DECODE, text.data(), 64), 0u);
    EXPECT_EQ(translation.CfgPacketToStruct(archive, body), 1u);
    archive.Clean();
    std::vector<char> out(4096, 0);
    ASSERT_EQ(archive.Initialize(ZEP_SerializeObject::CSerializeXML::MODE_ENCODE, out.data(), 4096), 0u);
    EXPECT_EQ(translation.CfgStructToPacket(archive, body), 1u);
    archive.Clean();
    const std::vector<std::string> lines = Lines::Get().Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "CCfgInfoTranslation::CfgPacketToStruct m_acConfig is NULL\n");
    EXPECT_EQ(lines[1], "CCfgInfoTranslation::CfgStructToPacket m_acConfig is NULL\n");
}

TEST_F(Translation, WithoutALoginTheWholeRecordStartsFreshInEveryCall)
{
    // A document decoded by itself has no login: its static record is made for the call,
    // so a reply without "NetCfg" never shows what an earlier one held.
    CPacketGetCfgReply first;
    Get(101, 0xFFFFFFFF, "<NetCfg><WIFIStatus Enable=\"1\"/></NetCfg>", &first);
    KestrionCfgNetwork net;
    std::memcpy(&net, first.m_CfgInfo.m_acConfig, sizeof net);
    EXPECT_EQ(net.wifiStatus.enable, 1);
    CPacketGetCfgReply second;
    Get(101, 0xFFFFFFFF, "", &second);
    std::memcpy(&net, second.m_CfgInfo.m_acConfig, sizeof net);
    EXPECT_EQ(net.valid, 0u);
    EXPECT_EQ(net.wifiStatus.valid, 0u);
    EXPECT_EQ(net.wifiStatus.enable, 0);
    EXPECT_EQ(net.ddns.protocolCount, -1); // the record's default
}

TEST_F(Translation, ALoginKeepsARecordOnlyFromAnAcceptedReadAndNeverAcrossAStop)
{
    using ZEP_CmdPacket::CCfgLoginRecords;
    using ZEP_CmdPacket::CCfgReplyRecord;
    CCfgLoginRecords store;
    const uint16_t net = ZEP_CmdPacket::CFG_STATIC_NET_CFG;
    ASSERT_TRUE(CCfgLoginRecords::Kept(net));
    auto copyOf = [&](uint16_t index) {
        std::lock_guard<std::mutex> guard(store.Lock());
        return store.Copy(index);
    };
    std::unique_ptr<CCfgReplyRecord> copy = copyOf(net);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(store.Count(), 0u); // a read's copy is not kept by itself
    store.Release();              // the login stops before its reply is accepted
    store.Adopt(*copy);
    EXPECT_EQ(store.Count(), 0u);
    copy = copyOf(net);
    store.Adopt(*copy);
    EXPECT_EQ(store.Count(), 1u);

    // Areas that no set writes, and the feature block whose set carries all of it,
    // are made for each call.
    const uint16_t kPerCall[] = {ZEP_CmdPacket::CFG_STATIC_RES_FRAME_CAP_TABLE, ZEP_CmdPacket::CFG_STATIC_TIME,
                                 ZEP_CmdPacket::CFG_STATIC_APP_FEATURE_CFG, ZEP_CmdPacket::CFG_STATIC_DEVICE_CUSTOM};
    for (uint16_t index : kPerCall) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(CCfgLoginRecords::Kept(index));
        std::lock_guard<std::mutex> guard(store.Lock());
        EXPECT_EQ(store.Get(index), nullptr);
        EXPECT_EQ(store.Copy(index), nullptr);
    }
    EXPECT_EQ(store.Count(), 1u);
}

TEST_F(Translation, ABodysBufferStartsZeroAlsoWhenItsMemoryServedAnotherBody)
{
    // Bodies reuse the buffers of earlier ones: what an earlier body held never shows.
    for (int round = 0; round < 40; ++round) {
        std::unique_ptr<CPacketCfgInfo> a(new CPacketCfgInfo());
        std::unique_ptr<CPacketCfgInfo> b(new CPacketCfgInfo());
        ASSERT_NE(a->m_acConfig, nullptr);
        ASSERT_TRUE(AllZero(a->m_acConfig, CPacketCfgInfo::CONFIG_BUFFER_SIZE));
        ASSERT_TRUE(AllZero(b->m_acConfig, CPacketCfgInfo::CONFIG_BUFFER_SIZE));
        std::memset(a->m_acConfig, 0x5A, CPacketCfgInfo::CONFIG_BUFFER_SIZE);
        a->MarkUsed(CPacketCfgInfo::CONFIG_BUFFER_SIZE);
        std::memset(b->m_acConfig + CPacketCfgInfo::CONFIG_BUFFER_SIZE - 16, 0x33, 16);
        b->MarkUsed(CPacketCfgInfo::CONFIG_BUFFER_SIZE);
        // A body that wrote a little marks only that: its buffer is still whole zero
        // for the next body.
        std::unique_ptr<CPacketCfgInfo> c(new CPacketCfgInfo());
        ASSERT_TRUE(AllZero(c->m_acConfig, CPacketCfgInfo::CONFIG_BUFFER_SIZE));
        std::memset(c->m_acConfig + 100, 0x77, 16);
        c->MarkUsed(116);
        c->MarkUsed(8); // a shorter mark keeps the longer one
        EXPECT_EQ(c->Used(), 116u);
    }
}

TEST_F(Translation, TheEmptyRecordReadsAndWritesNothing)
{
    ZEP_CmdPacket::CPacketEmtpy empty;
    EXPECT_NE(cfg_test::EncodeRecord(empty).find("<Empty />"), std::string::npos);
    const char* name = nullptr;
    EXPECT_EQ(empty.GetCaption(&name), 0u);
    EXPECT_STREQ(name, "Empty");
    EXPECT_EQ(cfg_test::DecodeRecord("<Command><Empty a=\"1\"/></Command>", empty), 0u);
    EXPECT_TRUE(Lines::Get().Take().empty());
}

} // namespace
