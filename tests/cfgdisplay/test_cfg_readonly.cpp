// The read-only rows and the write-only rows through the exports and the emulated
// device: each read-only fixture decodes byte for byte into the layout the host
// tables give (expected bytes written out here from those tables, field by field),
// the write-only rows give the documents written out here, and a reply larger than
// the command session takes fails cleanly without touching the host's block.
#include <functional>
#include <memory>
#include <string>

#include "config/config_support.h"

namespace config_test {
namespace {

class CfgReadOnly : public ConfigFixture {};

// The fixtures' numbers: -(1000000000 + n), n the field's offset in the host block.
int32_t Wide(uint32_t at) { return static_cast<int32_t>(-(1000000000LL + at)); }

struct Bytes {
    explicit Bytes(uint32_t size) : b(size, 0) {}
    void Put(uint32_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
    void One(uint32_t at) { Put(at, 1); }
    void Wide(uint32_t at) { Put(at, config_test::Wide(at)); }
    void Self(uint32_t at) { Put(at, static_cast<int32_t>(at)); }
    void Text(uint32_t at, const std::string& text) { std::memcpy(b.data() + at, text.data(), text.size()); }
    std::vector<uint8_t> b;
};

std::string Padded(const std::string& head, size_t length, char fill)
{
    std::string text = head;
    text.resize(length, fill);
    return text;
}

// 107/0x8: channel c at 4 + 1992c; main resolution m at 8 + 216m in it; sub-stream
// map r of type t at 24 + 96t + 12r in that; bytes 1748-1991 of a channel reserved.
// Below the channels the fixture's numbers are the offsets themselves (narrower, so
// that the whole table fits one command document).
std::vector<uint8_t> FrameRateTable()
{
    Bytes x(63748);
    x.One(0);
    for (uint32_t c = 0; c < 32; ++c) {
        const uint32_t ch = 4 + 1992 * c;
        x.One(ch);
        x.Wide(ch + 4);
        for (uint32_t m = 0; m < 8; ++m) {
            const uint32_t mr = ch + 8 + 216 * m;
            x.One(mr);
            x.One(mr + 4);
            for (uint32_t w = 8; w < 24; w += 4)
                x.Self(mr + w); // Res, MaxFra, S_StrCnt_0, S_StrCnt_1
            for (uint32_t t = 0; t < 2; ++t)
                for (uint32_t r = 0; r < 8; ++r) {
                    const uint32_t map = mr + 24 + 96 * t + 12 * r;
                    x.One(map);
                    x.Self(map + 4);
                    x.Self(map + 8);
                }
        }
        x.Wide(ch + 1736);
        x.Wide(ch + 1740);
        x.Wide(ch + 1744);
    }
    return x.b;
}

// 107/0x40 (32 items) and 0x800 (512): item i at 4 + 20i, its valid word and four numbers.
std::vector<uint8_t> FrameTable(uint32_t items)
{
    Bytes x(4 + 20 * items);
    x.One(0);
    for (uint32_t i = 0; i < items; ++i) {
        x.One(4 + 20 * i);
        for (uint32_t w = 4; w < 20; w += 4)
            x.Wide(4 + 20 * i + w);
    }
    return x.b;
}

// 107/0x80: item i at 4 + 264i, "Res" at 4, bitrate b at 8 + 16b with three numbers.
std::vector<uint8_t> BitrateTable()
{
    Bytes x(8452);
    x.One(0);
    for (uint32_t i = 0; i < 32; ++i) {
        const uint32_t at = 4 + 264 * i;
        x.One(at);
        x.Wide(at + 4);
        for (uint32_t b = 0; b < 16; ++b) {
            x.One(at + 8 + 16 * b);
            for (uint32_t w = 4; w < 16; w += 4)
                x.Wide(at + 8 + 16 * b + w);
        }
    }
    return x.b;
}

// 107/0x100: item i at 4 + 44i, "Res" and "Frame"; bytes 12-43 of an item stay 0.
std::vector<uint8_t> VideoInputs()
{
    Bytes x(1412);
    x.One(0);
    for (uint32_t i = 0; i < 32; ++i) {
        x.One(4 + 44 * i);
        x.Wide(4 + 44 * i + 4);
        x.Wide(4 + 44 * i + 8);
    }
    return x.b;
}

// 109/0x4: the valid word, then the six numbers of each date, no valid word of their own.
std::vector<uint8_t> RecordTimes()
{
    Bytes x(52);
    const int32_t kWords[13] = {1, 2025, 1, 2, 3, 4, 5, 2026, 12, 28, 23, 59, 58};
    for (uint32_t i = 0; i < 13; ++i)
        x.Put(4 * i, kWords[i]);
    return x.b;
}

// 504/0x1: monitor m at 4 + 692m: "type" at 4 (16), "desc" at 20 (32), resolution r
// at 52 + 20r with its "desc" (16); every text at its longest and NUL-ended.
std::vector<uint8_t> MonitorCaps()
{
    Bytes x(11076);
    x.One(0);
    for (uint32_t m = 0; m < 16; ++m) {
        const uint32_t at = 4 + 692 * m;
        x.One(at);
        x.Text(at + 4, Padded("T" + std::to_string(m), 15, 't'));
        x.Text(at + 20, Padded("D" + std::to_string(m), 31, 'd'));
        for (uint32_t r = 0; r < 32; ++r) {
            x.One(at + 52 + 20 * r);
            x.Text(at + 52 + 20 * r + 4, Padded(std::to_string(m) + "x" + std::to_string(r), 15, 'r'));
        }
    }
    return x.b;
}

TEST_F(CfgReadOnly, EveryFixtureDecodesByteForByte)
{
    struct Case {
        const char* fixture;
        uint32_t id, selector;
        std::function<std::vector<uint8_t>()> expected;
    };
    const Case kCases[] = {
        {"107/0x8", 107, 0x8, FrameRateTable},
        {"107/0x40", 107, 0x40, [] { return FrameTable(32); }},
        {"107/0x80", 107, 0x80, BitrateTable},
        {"107/0x100", 107, 0x100, VideoInputs},
        {"107/0x800", 107, 0x800, [] { return FrameTable(512); }},
        {"109/0x4", 109, 0x4, RecordTimes},
        {"504/0x1", 504, 0x1, MonitorCaps},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fixture);
        const std::vector<uint8_t> want = c.expected();
        ASSERT_TRUE(Device(std::string("config fixture ") + c.fixture));
        std::vector<uint8_t> got;
        uint32_t configLen = 0;
        ASSERT_EQ(GetV2(m_dwLogin, c.id, c.selector, &got, static_cast<uint32_t>(want.size()), &configLen), 0u);
        EXPECT_EQ(configLen, want.size());
        for (size_t i = 0; i < want.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "byte " << i;
    }
    EXPECT_TRUE(m_Emulator.LogLines("REFUSE").empty());
}

TEST_F(CfgReadOnly, TheFullFrameRateTableFitsTheCommandDocumentAndALargerReplyFailsCleanly)
{
    ASSERT_TRUE(Device("config fixture 107/0x8"));
    std::vector<uint8_t> got;
    ASSERT_EQ(GetV2(m_dwLogin, 107, 0x8, &got, 63748), 0u);
    // The reply's length as the device sent it: within the session's 524,252 bytes.
    size_t largest = 0;
    for (const std::string& line : m_Emulator.LogLines("SEND ")) {
        const size_t at = line.find(" length=");
        if (at != std::string::npos)
            largest = std::max<size_t>(largest, std::stoul(line.substr(at + 8)));
    }
    EXPECT_GT(largest, 400000u) << "the fixture is the full-size table";
    EXPECT_LT(largest, 524252u);

    // Wider values push the same document past the limit: the get fails with 1 (the
    // connection drops) and the host's block is not written.
    ASSERT_TRUE(Device("config script get count=1 oversize=CodecMask:4000"));
    BlockV2 block(107, 0x8, 63748, 63748);
    EXPECT_EQ(Kestrion_GetConfigV2(m_dwLogin, block.Head()), 1u);
    EXPECT_TRUE(block.DataIs(0xA5));
    EXPECT_TRUE(block.CanaryIntact());
}

TEST_F(CfgReadOnly, BytesNoFieldNamesStayAsTheCallerClearedThem)
{
    // 107/0x100: bytes 12-43 of each input; 404: bytes 8-71 of each state.
    ASSERT_TRUE(Device("config fixture 107/0x100"));
    std::vector<uint8_t> inputs;
    ASSERT_EQ(GetV2(m_dwLogin, 107, 0x100, &inputs, 1412), 0u);
    for (uint32_t i = 0; i < 32; ++i)
        for (uint32_t b = 12; b < 44; ++b)
            ASSERT_EQ(inputs[4 + 44 * i + b], 0u) << i << " " << b;

    std::string states = "<FrontDevStateList><FrontDevState>";
    for (int i = 0; i < 32; ++i)
        states += "<FrontDevState_" + std::to_string(i) + " DevState=\"-" + std::to_string(i + 1) + "\" />";
    states += "</FrontDevState></FrontDevStateList>";
    ASSERT_TRUE(Device("config put 404 4294967295 len=2308 " + states));
    std::vector<uint8_t> got;
    ASSERT_EQ(GetV2(m_dwLogin, 404, 0xFFFFFFFF, &got, 2308), 0u);
    for (uint32_t i = 0; i < 32; ++i) {
        int32_t state = 0;
        std::memcpy(&state, got.data() + 4 + 72 * i + 4, 4);
        EXPECT_EQ(state, -static_cast<int32_t>(i) - 1);
        for (uint32_t b = 8; b < 72; ++b)
            ASSERT_EQ(got[4 + 72 * i + b], 0u) << i << " " << b;
    }
}

std::string Compact(const TiXmlElement* e)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    e->Accept(&printer);
    return printer.Str();
}

TEST_F(CfgReadOnly, TheWriteOnlyRowsSendTheDocumentsWrittenOutHere)
{
    // 403: one front device's network settings, each text up to its first NUL.
    std::vector<uint8_t> net(204, 0);
    const uint32_t one = 1, port = 0x80000001u;
    std::memcpy(net.data(), &one, 4);
    std::memcpy(net.data() + 4, "admin\0junk", 10);
    std::memcpy(net.data() + 36, "Mk7-front-pw", 12);
    std::memcpy(net.data() + 68, "192.168.1.9", 11);
    std::memcpy(net.data() + 84, "255.255.255.0", 13);
    std::memcpy(net.data() + 100, "192.168.1.1", 11);
    std::memcpy(net.data() + 116, "aa:bb:cc:dd:ee:ff", 17);
    std::memset(net.data() + 136, 'u', 63);
    std::memcpy(net.data() + 200, &port, 4);
    ASSERT_EQ(SetV2(m_dwLogin, 403, 0xFFFFFFFF, net.data(), 204), 0u);
    std::vector<std::unique_ptr<TiXmlDocument>> stored = Stored(403, 0xFFFFFFFF);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(Compact(stored[0]->RootElement()),
              "<FrontDevNetInfo User=\"admin\" Password=\"Mk7-front-pw\" IP=\"192.168.1.9\" Netmask=\"255.255.255.0\" "
              "Gateway=\"192.168.1.1\" Mac=\"aa:bb:cc:dd:ee:ff\" UUid=\"" +
                  std::string(63, 'u') + "\" DevPort=\"-2147483647\" />");
    EXPECT_EQ(LibraryLog::Get().Count("Mk7-front-pw"), 0u) << "no front-device password is logged";

    // 502 and 503: one block, one document; only the id differs. The device keeps
    // them apart and answers no read from them.
    const uint32_t control[3] = {1, 7, 2};
    for (uint32_t id : {502u, 503u}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(SetV2(m_dwLogin, id, 0xFFFFFFFF, control, sizeof control), 0u);
        std::vector<std::unique_ptr<TiXmlDocument>> doc = Stored(id, 0xFFFFFFFF);
        ASSERT_EQ(doc.size(), 1u);
        EXPECT_EQ(Compact(doc[0]->RootElement()), "<ctrl_prev channel=\"7\" MonitorIndex=\"2\" />");
        const std::vector<std::string> lines = m_Emulator.LogLines("CONFIG ");
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(" set id=" + std::to_string(id) + " "), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find("capture=1"), std::string::npos) << lines.back();
    }
    EXPECT_EQ(m_Emulator.Control("config dump 501 4294967295").compare(0, 3, "ERR"), 0);
}

} // namespace
} // namespace config_test
