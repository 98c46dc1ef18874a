// The image area's host forms on documents alone (no device): the bytes each part
// writes and the reserved ones it leaves, the recorder's day-and-night write that
// switches every channel on, the second name of the recorder's whole record, and
// the exact line of every selector the image ids lack.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "cfginfopacket.h"
#include "cfginfotranslation.h"
#include "cfgimage/cfg_image_support.h"
#include "cfgrecords/cfg_support.h"
#include "kestrion.h"

using namespace ZEP_CmdPacket;
using namespace cfg_image_test;

namespace {

// Checks how image settings cross between XML records and the host's structs. Reads go through a
// table row: the row makes a record, the document is decoded into it, and the row's form copies
// the result into a block prefilled with the canary, so an untouched byte can be told from a
// written zero. Writes fill a host struct, turn it into record text and inspect the elements. The
// last test feeds selectors without an entry and expects at most a log line. The scheme holds only
// while no expected byte equals 0xA5.
constexpr uint8_t kCanary = 0xA5;

// The record a get row decodes, from a document, copied out by the row's form into
// a block the caller filled with the canary.
std::vector<uint8_t> GetThroughRow(uint32_t id, uint32_t selector, const std::string& element, size_t room)
{
    std::vector<uint8_t> host(room, kCanary);
    // The true argument picks the get side of the table. EXPECT_NE does not stop the function, so
    // the test below has to return before the row is dereferenced; the caller then compares a
    // block that is still all canary.
    const CfgRow* row = CfgFindRow(true, id, selector);
    EXPECT_NE(row, nullptr) << id << "/" << selector;
    if (row == nullptr || row->make == nullptr || row->form == nullptr) {
        ADD_FAILURE() << "no local row " << id << "/" << selector;
        return host;
    }
    // The record from make is owned here and freed through IPacketBase on return.
    std::unique_ptr<IPacketBase> record(row->make());
    // A result other than 0 is reported but does not stop the copy, so one bad document can also
    // show up as wrong bytes in the caller.
    EXPECT_EQ(cfg_test::DecodeRecord("<Command ID=\"15\">" + element + "</Command>", *record), 0u);
    // The call gets no length, so room must be at least the size of the host struct the form
    // fills.
    CfgCopyForm(*row->form, *record, host.data(), true);
    return host;
}

TEST(CfgImageHost, EachCameraPartWritesItsOwnBytesAndLeavesTheRestAsTheCallerClearedIt)
{
    // -1: a byte the get must not touch.
    struct Case {
        uint32_t selector;
        const char* element;
        std::vector<int> bytes;
    };
    // Each list opens with the valid word, 1 as four little-endian bytes. Exposure shows the wider
    // fields: iris_type takes byte 4, bytes 5 to 7 stay untouched, exposure_time -2 becomes FE FF
    // FF FF, and gain 300 is 0x012C, stored as 2C 01 00 00.
    const Case kCases[] = {
        {1,
         "<IPC_Color auto_bright=\"1\" bright=\"2\" contrast=\"3\" saturation=\"4\" chroma=\"5\" sharpness=\"255\"/>",
         {1, 0, 0, 0, 1, 2, 3, 4, 5, 255, -1, -1}},
        {2,
         "<IPC_Exposure iris_type=\"7\" exposure_time=\"-2\" gain=\"300\"/>",
         {1, 0, 0, 0, 7, -1, -1, -1, 0xFE, 0xFF, 0xFF, 0xFF, 0x2C, 0x01, 0, 0}},
        {3, "<IPC_WhiteBalance mode=\"9\" red_gain=\"8\" blue_gain=\"7\"/>", {1, 0, 0, 0, 9, 8, 7, -1}},
        {4,
         "<IPC_DayNight mode=\"1\" start_hour=\"6\" start_min=\"30\" start_sec=\"15\" stop_hour=\"18\" "
         "stop_min=\"45\" stop_sec=\"59\"/>",
         {1, 0, 0, 0, 1, 6, 30, 15, 18, 45, 59, -1}},
        {5, "<ipc_basic anti_flick=\"1\" tddenoise=\"2\" backlight=\"3\" wdr=\"4\" mirror_mode=\"5\"/>",
         {1, 0, 0, 0, 1, 2, 3, 4, 5, -1, -1, -1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.element);
        const std::vector<uint8_t> host = GetThroughRow(147, c.selector, c.element, 64);
        for (size_t i = 0; i < host.size(); ++i) {
            // Past the end of a list the wanted value is -1 as well, so the remainder of the
            // 64-byte block must keep the canary and a part that writes too far is caught.
            const int want = i < c.bytes.size() ? c.bytes[i] : -1;
            EXPECT_EQ(host[i], want < 0 ? kCanary : want) << "byte " << i;
        }
    }
}

TEST(CfgImageHost, ARecorderPartCopiesEveryChannelWhateverTheDocumentHolds)
{
    // Channels 0 and 31 in the document, channel 5 without "bright": each item's
    // own valid word, and all 32 entries written.
    const std::string element =
        "<Nvr_Color><IpcColorChannel>"
        "<IpcColorChannel_0 auto_bright=\"1\" bright=\"2\" contrast=\"3\" saturation=\"4\" chroma=\"5\" "
        "sharpness=\"6\"/>"
        "<IpcColorChannel_5 auto_bright=\"7\"/>"
        "<IpcColorChannel_31 auto_bright=\"9\" bright=\"10\" contrast=\"11\" saturation=\"12\" chroma=\"13\" "
        "sharpness=\"14\"/>"
        "</IpcColorChannel></Nvr_Color>";
    // The 16 extra bytes lie behind the struct and are not part of the memcpy; the last loop reads
    // them in the vector to catch a copy that runs past channel 31.
    const std::vector<uint8_t> bytes = GetThroughRow(149, 1, element, sizeof(KestrionCfgRecorderColor) + 16);
    KestrionCfgRecorderColor host;
    std::memcpy(&host, bytes.data(), sizeof host);
    EXPECT_EQ(host.valid, 1u);
    EXPECT_EQ(host.channel[0].valid, 1u);
    EXPECT_EQ(host.channel[0].sharpness, 6);
    // An incomplete item keeps valid at 0, yet what was decoded still reaches the host: 7 for
    // autoBright and 0 for the missing bright. A zero here can therefore mean absent, and only
    // valid tells.
    EXPECT_EQ(host.channel[5].valid, 0u);
    EXPECT_EQ(host.channel[5].autoBright, 7);
    EXPECT_EQ(host.channel[5].bright, 0);
    EXPECT_EQ(host.channel[31].valid, 1u);
    EXPECT_EQ(host.channel[31].chroma, 13);
    // Channel 30 has no element at all. Its zeros were written by the copy, since a skipped entry
    // would still read 0xA5 in each byte.
    EXPECT_EQ(host.channel[30].valid, 0u);
    EXPECT_EQ(host.channel[30].bright, 0);
    for (uint32_t c = 0; c < 32; ++c) {
        // The reserved bytes survive in each of the 32 entries although the fields around them are
        // written, so a channel cannot be copied as one block.
        EXPECT_EQ(host.channel[c].reserved[0], kCanary) << c;
        EXPECT_EQ(host.channel[c].reserved[1], kCanary) << c;
    }
    for (size_t i = sizeof host; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], kCanary) << "byte " << i;
}

// The day-and-night values of channel c.
KestrionCfgImageDayNight DayNightOf(uint32_t c, uint32_t valid)
{
    KestrionCfgImageDayNight part;
    // Clears the bytes that no assignment below names as well, so none of them is indeterminate
    // when the struct is copied.
    std::memset(&part, 0, sizeof part);
    part.valid = valid;
    // The values depend on c so that a channel sent in another's place shows. Channel 7 gets mode
    // 1, start 7, 8, 9 and stop 19, 52, 207.
    part.mode = static_cast<uint8_t>(c % 3);
    part.startHour = static_cast<uint8_t>(c % 24);
    part.startMin = static_cast<uint8_t>(c + 1);
    part.startSec = static_cast<uint8_t>(c + 2);
    part.stopHour = static_cast<uint8_t>((c + 12) % 24);
    part.stopMin = static_cast<uint8_t>(59 - c);
    // Not a real second on purpose of the check: 200 to 231 fits an unsigned byte, but a range
    // limit would change it, and a signed byte would print channel 0 as -56.
    part.stopSec = static_cast<uint8_t>(200 + c);
    return part;
}

TEST(CfgImageHost, WritingTheRecordersDayAndNightSwitchesTheRecordAndEveryChannelOn)
{
    // Every valid word 0: the part still goes out whole, all 32 channels filled.
    KestrionCfgRecorderDayNight host;
    std::memset(&host, 0, sizeof host);
    for (uint32_t c = 0; c < 32; ++c)
        host.channel[c] = DayNightOf(c, c == 7 ? 1 : 0);
    const std::vector<std::string> records = SetRecords(150, 4, &host, sizeof host);
    ASSERT_EQ(records.size(), 1u);
    TiXmlDocument doc;
    doc.Parse(records[0].c_str());
    // A document that did not parse or lacks the array gives null here, and the ASSERT then ends
    // the test before Value() is called on the root.
    const TiXmlElement* array = doc.RootElement() == nullptr ? nullptr
                                                             : doc.RootElement()->FirstChildElement("IpcDayNightChannel");
    ASSERT_NE(array, nullptr) << records[0];
    EXPECT_STREQ(doc.RootElement()->Value(), "Nvr_DayNight");
    uint32_t items = 0;
    for (const TiXmlElement* item = array->FirstChildElement(); item != nullptr; item = item->NextSiblingElement()) {
        // c is the item's position, so the name check also fixes the order; together with the
        // final count it rules out gaps.
        const uint32_t c = items++;
        SCOPED_TRACE(c);
        EXPECT_EQ(std::string(item->Value()), "IpcDayNightChannel_" + std::to_string(c));
        EXPECT_EQ(AttributeNames(item), "mode start_hour start_min start_sec stop_hour stop_min stop_sec");
        // The 0 for valid has no effect here, as only value fields are compared. The host held 1
        // for channel 7 alone, and the output must not show that difference.
        const KestrionCfgImageDayNight want = DayNightOf(c, 0);
        EXPECT_EQ(Attr(item, "mode"), std::to_string(want.mode));
        EXPECT_EQ(Attr(item, "start_min"), std::to_string(want.startMin));
        EXPECT_EQ(Attr(item, "stop_sec"), std::to_string(want.stopSec));
    }
    EXPECT_EQ(items, 32u);

    // Only this part: every other part of the recorder honours the host's valid word.
    KestrionCfgRecorderColor color;
    std::memset(&color, 0, sizeof color);
    color.channel[3].valid = 1;
    color.channel[3].bright = 9;
    // Channel 3 is switched on while the record's own word is 0. The outer word decides first, so
    // not even the array element is sent.
    const std::vector<std::string> colorRecords = SetRecords(150, 1, &color, sizeof color);
    ASSERT_EQ(colorRecords.size(), 1u);
    EXPECT_EQ(Compact(colorRecords[0]), "<Nvr_Color />");
    color.valid = 1;
    // at(0) throws on an empty result, which fails the test instead of reading a missing record.
    // Channel 2 is off and still leaves an empty element before channel 3.
    const std::string colorText = Compact(SetRecords(150, 1, &color, sizeof color).at(0));
    EXPECT_NE(colorText.find("<IpcColorChannel_2 /><IpcColorChannel_3 auto_bright=\"0\" bright=\"9\""),
              std::string::npos)
        << colorText;

    // The camera's day-and-night part honours it too.
    KestrionCfgImageDayNight single = DayNightOf(4, 0);
    EXPECT_EQ(Compact(SetRecords(148, 4, &single, sizeof single).at(0)), "<IPC_DayNight />");
}

TEST(CfgImageHost, ReadingTheRecordersDayAndNightKeepsTheValidWordsTheDecodeLeft)
{
    const std::string element =
        "<Nvr_DayNight><IpcDayNightChannel>"
        "<IpcDayNightChannel_0 mode=\"1\" start_hour=\"2\" start_min=\"3\" start_sec=\"4\" stop_hour=\"5\" "
        "stop_min=\"6\" stop_sec=\"7\"/>"
        "<IpcDayNightChannel_1 mode=\"1\" start_hour=\"2\" start_min=\"3\" start_sec=\"4\" stop_hour=\"5\" "
        "stop_min=\"6\"/>"
        "</IpcDayNightChannel></Nvr_DayNight>";
    const std::vector<uint8_t> bytes = GetThroughRow(149, 4, element, sizeof(KestrionCfgRecorderDayNight));
    KestrionCfgRecorderDayNight host;
    std::memcpy(&host, bytes.data(), sizeof host);
    // The get does not switch channels on as the set does. Writing this block back under selector
    // 4 would nevertheless send all 32 channels in full, those with valid 0 included.
    EXPECT_EQ(host.valid, 1u);
    EXPECT_EQ(host.channel[0].valid, 1u);
    EXPECT_EQ(host.channel[0].stopSec, 7);
    EXPECT_EQ(host.channel[1].valid, 0u); // "stop_sec" missing
    EXPECT_EQ(host.channel[1].stopMin, 6);
    for (uint32_t c = 2; c < 32; ++c)
        EXPECT_EQ(host.channel[c].valid, 0u) << c;
}

TEST(CfgImageHost, WritingTheRecordersImageUnderItsSecondNameSendsTheWholeRecord)
{
    std::vector<uint8_t> host(sizeof(KestrionCfgRecorderImage), 0);
    Seed(host.data(), host.size(), 0x5150);
    KestrionCfgRecorderImage* image = reinterpret_cast<KestrionCfgRecorderImage*>(host.data());
    // Set after Seed, which is handed the whole block, so that these words are 1 whatever the
    // pattern left in them.
    image->valid = 1;
    image->channel[2].valid = 1;
    image->channel[2].exposure.valid = 1;
    const std::vector<std::string> whole = SetRecords(150, 0xFFFFFFFF, host.data(), static_cast<uint32_t>(host.size()));
    const std::vector<std::string> second = SetRecords(150, 6, host.data(), static_cast<uint32_t>(host.size()));
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(second, whole);
    EXPECT_NE(whole[0].find("<Nvr_Isp>"), std::string::npos) << whole[0];
}

TEST(CfgImageHost, SelectorsTheImageIdsLackLogTheirOwnLineAndCopyNothing)
{
    struct Case {
        bool get;
        uint32_t id, selector;
        const char* line; // "" none
    };
    // Selectors are logged as signed numbers: 0xFFFFFFFE prints as -2 and 0x80000000 as
    // -2147483648. The id 0x70095 has 149 (0x95) in its low 16 bits and must log the same wording
    // as 149. The set id 156 shares the wording of the gets, unlike 148, 150 and 152.
    const Case kCases[] = {
        {true, 147, 0, "Unprocessed IPC Configure assist command [0]\n"},
        {true, 147, 6, "Unprocessed IPC Configure assist command [6]\n"},
        {false, 148, 6, "Unprocess isp assist command [6]\n"},
        {false, 148, 0xFFFFFFFE, "Unprocess isp assist command [-2]\n"},
        {true, 149, 6, "Unprocessed IPC Configure assist command [6]\n"},
        {true, 0x70095, 0x80000000, "Unprocessed IPC Configure assist command [-2147483648]\n"},
        {false, 150, 7, "Unprocess isp assist command [7]\n"},
        {true, 145, 1, ""},
        {false, 146, 0, ""},
        {true, 151, 0, "Unprocessed IPC Configure assist command [0]\n"},
        {false, 152, 1, "Unprocess isp ex assist command [1]\n"},
        {true, 153, 2, ""},
        {false, 154, 3, ""},
        {true, 155, 4, "Unprocessed IPC Configure assist command [4]\n"},
        {false, 156, 5, "Unprocessed IPC Configure assist command [5]\n"},
    };
    LogCapture log;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.selector));
        // Drops what earlier steps logged, so the Take after the call returns this case's lines
        // alone.
        log.Take();
        if (c.get) {
            // A reply that holds every record of the area: none may be read.
            const std::vector<uint8_t> host =
                GetReply(c.id, c.selector,
                         "<ipc_isp/><Nvr_Isp/><IPC_Color bright=\"1\"/><NXP8850ISPCfg/><IspCfgEx/><IpcTone/>"
                         "<DevROICfg/>",
                         4096);
            // ASSERT leaves the whole test and not just this loop, so the cases after a failing
            // one do not run.
            for (uint8_t b : host)
                ASSERT_EQ(b, 0u);
        } else {
            // Filled with 1 so that no valid word is 0; an empty result then cannot come from a
            // part that is merely switched off.
            std::vector<uint8_t> host(4096, 1);
            EXPECT_TRUE(SetRecords(c.id, c.selector, host.data(), static_cast<uint32_t>(host.size())).empty());
        }
        const std::vector<std::string> lines = log.Take();
        if (*c.line == '\0') {
            // front() is evaluated only when the expectation fails, and then there is at least one
            // line to show.
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], c.line);
        }
    }
}

} // namespace
