// The image processor templates, the extended settings, the colour matrix and the
// regions of interest on documents alone (no device): fields placed in the host's
// order where it differs from the document's, and the bytes of each entry that no
// field names left as the caller cleared them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "cfginfotranslation.h"
#include "cfgimage/cfg_image_support.h"
#include "cfgrecords/cfg_support.h"
#include "kestrion.h"

using namespace ZEP_CmdPacket;
using namespace cfg_image_test;

namespace {

// Checks the records whose host layout differs from the document or ends in reserved bytes, in
// both directions. Reads decode a generated document through the whole-record row into a
// canary-filled block, then compare the fields in a struct copy and the reserved bytes in the raw
// block. Writes fill a zeroed host block, send it and examine the text or the parsed elements. The
// templates also travel out and back and must match byte for byte. Test values are computed from
// channel and field position, so a swapped field or entry shows up as a wrong number.
constexpr uint8_t kCanary = 0xA5;

// The whole record of a get row, decoded from a document by a record of the row's
// class and copied out into a block the caller filled with the canary.
std::vector<uint8_t> GetWhole(uint32_t id, const std::string& element, size_t room)
{
    std::vector<uint8_t> host(room, kCanary);
    // Selector 0xFFFFFFFF names the row that carries the whole record rather than one part.
    const CfgRow* row = CfgFindRow(true, id, 0xFFFFFFFF);
    if (row == nullptr || row->make == nullptr || row->form == nullptr) {
        ADD_FAILURE() << "no local row " << id;
        return host;
    }
    std::unique_ptr<IPacketBase> record(row->make());
    // A decode failure is recorded but the copy still runs, so later mismatches in the same test
    // may only be its consequence.
    EXPECT_EQ(cfg_test::DecodeRecord("<Command ID=\"15\">" + element + "</Command>", *record), 0u);
    CfgCopyForm(*row->form, *record, host.data(), true);
    return host;
}

// The range is half open: the byte at to is not looked at, and an empty range passes. Indexing is
// unchecked, so to must not exceed the size of the block.
bool CanaryFrom(const std::vector<uint8_t>& bytes, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != kCanary)
            return false;
    return true;
}

// ---- extended settings --------------------------------------------------------------------

const char* const kIspExNames[] = {"Day2Night",          "Night2Day",           "Sensity",
                                   "DevIspCab",          "IRCutModeEnable",     "PassivitySwitchTime",
                                   "InitactiveSwitchTime", "PassivitySensitivity", "InitactiveSensitivity",
                                   "SceneEnable",        "SceneMode",           "SupportDeFrog",
                                   "EnableDeFrog",       "SupportCorridor",     "EnableCorridor",
                                   "SupportIRcutReverse", "EnableIRcutReverse"};

TEST(CfgImageIsp, AnExtendedEntryFillsItsFirst68BytesAndLeavesTheOther456)
{
    std::string element = "<IspCfgEx><ComIspEx>";
    for (int c = 0; c < 32; ++c) {
        element += "<ComIspEx_" + std::to_string(c);
        for (int k = 0; k < 17; ++k) {
            // Gives each field its own number: SceneMode, position 10, of channel 2 is 210. The
            // largest, 31 * 100 + 16 = 3116, also fits the 16-bit field at the end.
            std::string value = std::to_string(c * 100 + k);
            if (k == 3)
                value = "-1"; // the u32 word as the device writes it
            // The largest 16-bit value; it would come back as -1 if the field were handled as
            // signed.
            if (k == 15)
                value = "65535";
            element += std::string(" ") + kIspExNames[k] + "=\"" + value + "\"";
        }
        element += "/>";
    }
    element += "</ComIspEx></IspCfgEx>";
    // The 68 written bytes are the valid word (4), fifteen 32-bit values (60) and the last two
    // values at 16 bits each (4). The 64 bytes added to the size show whether the copy runs past
    // the array.
    const std::vector<uint8_t> bytes = GetWhole(151, element, sizeof(KestrionCfgIspEx) + 64);
    KestrionCfgIspEx host;
    std::memcpy(&host, bytes.data(), sizeof host);
    EXPECT_EQ(host.valid, 1u);
    for (uint32_t c = 0; c < 32; ++c) {
        SCOPED_TRACE(c);
        const KestrionCfgIspExChannel& entry = host.channel[c];
        EXPECT_EQ(entry.valid, 1u);
        EXPECT_EQ(entry.day2Night, static_cast<int32_t>(c * 100));
        // The text -1 has to arrive as all bits set in the unsigned field, not be rejected or
        // turned into 0.
        EXPECT_EQ(entry.devIspCab, 0xFFFFFFFFu);
        EXPECT_EQ(entry.sceneMode, static_cast<int32_t>(c * 100 + 10));
        EXPECT_EQ(entry.enableCorridor, static_cast<int32_t>(c * 100 + 14));
        EXPECT_EQ(entry.supportIRcutReverse, 65535u);
        EXPECT_EQ(entry.enableIRcutReverse, static_cast<uint16_t>(c * 100 + 16));
        // Position of the entry in the raw block. The canary is checked there from the start of
        // reserved to the end of the entry, which covers any bytes behind reserved too.
        const size_t at = offsetof(KestrionCfgIspEx, channel) + c * sizeof entry;
        EXPECT_TRUE(CanaryFrom(bytes, at + offsetof(KestrionCfgIspExChannel, reserved), at + sizeof entry));
    }
    EXPECT_TRUE(CanaryFrom(bytes, sizeof host, bytes.size()));
}

TEST(CfgImageIsp, AnExtendedEntrySendsItsSeventeenValuesAndNothingOfItsReservedBytes)
{
    std::vector<uint8_t> bytes(sizeof(KestrionCfgIspEx), 0);
    KestrionCfgIspEx* host = reinterpret_cast<KestrionCfgIspEx*>(bytes.data());
    host->valid = 1;
    for (uint32_t c = 0; c < 32; ++c) {
        KestrionCfgIspExChannel& entry = host->channel[c];
        // One channel in the middle is off, to show that it is sent empty but keeps its place, so
        // channel 10 does not move up.
        entry.valid = c == 9 ? 0 : 1;
        entry.night2Day = -static_cast<int32_t>(c);
        // Sets the top bit, so the value is outside the positive range of a signed word.
        entry.devIspCab = 0x80000000u + c;
        entry.supportIRcutReverse = 0xFFFF;
        entry.enableIRcutReverse = static_cast<uint16_t>(c);
        // A nonzero fill, so that reserved bytes leaking into the record would not pass as zeros.
        std::memset(entry.reserved, 0xEE, sizeof entry.reserved);
    }
    const std::vector<std::string> records = SetRecords(152, 0xFFFFFFFF, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(records.size(), 1u);
    TiXmlDocument doc;
    doc.Parse(records[0].c_str());
    const TiXmlElement* array = doc.RootElement()->FirstChildElement("ComIspEx");
    ASSERT_NE(array, nullptr) << records[0];
    std::string names;
    // Joins the names with single spaces, the form AttributeNames is compared in. The table fixes
    // both order and spelling, so odd spellings in it must stay as the records have them.
    for (const char* name : kIspExNames)
        names += (names.empty() ? "" : " ") + std::string(name);
    uint32_t c = 0;
    // The increment of c sits in the loop header so that the continue for channel 9 still counts
    // that item; otherwise the later channels would be compared with the wrong values.
    for (const TiXmlElement* item = array->FirstChildElement(); item != nullptr; item = item->NextSiblingElement(), ++c) {
        SCOPED_TRACE(c);
        if (c == 9) {
            EXPECT_EQ(AttributeNames(item), "");
            continue;
        }
        EXPECT_EQ(AttributeNames(item), names);
        EXPECT_EQ(Attr(item, "Night2Day"), std::to_string(-static_cast<int32_t>(c)));
        // The unsigned word goes out as signed text: channel 1 holds 0x80000001 and is sent as
        // -2147483647.
        EXPECT_EQ(Attr(item, "DevIspCab"), std::to_string(static_cast<int32_t>(0x80000000u + c)));
        // The 16-bit values, by contrast, go out unsigned, so 0xFFFF is 65535 and not -1.
        EXPECT_EQ(Attr(item, "SupportIRcutReverse"), "65535");
        EXPECT_EQ(Attr(item, "EnableIRcutReverse"), std::to_string(c));
    }
    EXPECT_EQ(c, 32u);
}

// ---- regions of interest ------------------------------------------------------------------

std::string Regions(int channel, int stream)
{
    std::string out = "<ROICfgChannel>";
    for (int j = 0; j < 4; ++j) {
        // Leaves room for the field number in the last digit. Channel 2, stream 1, region 3 has
        // base 2130, so Level is 2131 and bottomy 2135, while Enable alternates 0, 1, 0, 1.
        const int base = channel * 1000 + stream * 100 + j * 10;
        out += "<ROICfgChannel_" + std::to_string(j) + " Enable=\"" + std::to_string(j % 2) + "\" Level=\"" +
               std::to_string(base + 1) + "\" topx=\"" + std::to_string(base + 2) + "\" topy=\"" +
               std::to_string(base + 3) + "\" bottomx=\"" + std::to_string(base + 4) + "\" bottomy=\"" +
               std::to_string(base + 5) + "\"/>";
    }
    return out + "</ROICfgChannel>";
}

TEST(CfgImageIsp, ARegionEntryFillsItsStreamsAndLeavesItsLast208Bytes)
{
    std::string element = "<DevROICfg><StreamROIChannel>";
    for (int c = 0; c < 32; ++c) {
        const std::string n = std::to_string(c);
        // The maximum is the negated channel number, which exercises the sign; channel 0 yields
        // the text -0, expected to read as 0. Stream 0 feeds the main element and stream 1 the sub
        // one, and their enable values differ so that swapped streams are noticed.
        element += "<StreamROIChannel_" + n + " AreaMinVal=\"" + n + "\" AreaMaxVal=\"-" + n + "\">" +
                   "<MainSteamROICfg enable=\"1\">" + Regions(c, 0) + "</MainSteamROICfg>" +
                   "<SubSteamROICfg enable=\"0\">" + Regions(c, 1) + "</SubSteamROICfg>" + "</StreamROIChannel_" + n +
                   ">";
    }
    element += "</StreamROIChannel></DevROICfg>";
    // Room for 64 bytes behind the struct, which must come back untouched.
    const std::vector<uint8_t> bytes = GetWhole(155, element, sizeof(KestrionCfgRoi) + 64);
    KestrionCfgRoi host;
    std::memcpy(&host, bytes.data(), sizeof host);
    EXPECT_EQ(host.valid, 1u);
    for (int c = 0; c < 32; ++c) {
        SCOPED_TRACE(c);
        const KestrionCfgRoiChannel& entry = host.channel[c];
        EXPECT_EQ(entry.valid, 1u);
        EXPECT_EQ(entry.areaMinVal, c);
        EXPECT_EQ(entry.areaMaxVal, -c);
        EXPECT_EQ(entry.mainStream.valid, 1u);
        EXPECT_EQ(entry.mainStream.enable, 1);
        EXPECT_EQ(entry.subStream.valid, 1u);
        EXPECT_EQ(entry.subStream.enable, 0);
        for (int j = 0; j < 4; ++j) {
            EXPECT_EQ(entry.mainStream.region[j].enable, j % 2);
            EXPECT_EQ(entry.mainStream.region[j].level, c * 1000 + j * 10 + 1);
            // The 100 comes from stream 1. For channel 3, region 2 this is 3000 + 100 + 20 + 5 =
            // 3125.
            EXPECT_EQ(entry.subStream.region[j].bottomY, c * 1000 + 100 + j * 10 + 5);
        }
        const size_t at = offsetof(KestrionCfgRoi, channel) + c * sizeof entry;
        // Reserved bytes of each entry are checked, not just of the last, since a copy by whole
        // entries would overwrite them everywhere.
        EXPECT_TRUE(CanaryFrom(bytes, at + offsetof(KestrionCfgRoiChannel, reserved), at + sizeof entry));
    }
    EXPECT_TRUE(CanaryFrom(bytes, sizeof host, bytes.size()));
}

TEST(CfgImageIsp, ARegionIsAlwaysSentWholeItsStreamOnlyWhenSwitchedOn)
{
    std::vector<uint8_t> bytes(sizeof(KestrionCfgRoi), 0);
    KestrionCfgRoi* host = reinterpret_cast<KestrionCfgRoi*>(bytes.data());
    host->valid = 1;
    // Only channel 4 is on. Its main stream has valid 1 but enable 0, the sub stream the reverse,
    // which separates the word that governs sending from the setting that is sent.
    KestrionCfgRoiChannel& entry = host->channel[4];
    entry.valid = 1;
    entry.areaMinVal = 3;
    entry.mainStream.valid = 1;
    entry.mainStream.region[2].topY = -7;
    entry.subStream.valid = 0;
    entry.subStream.enable = 1;
    std::memset(entry.reserved, 0x11, sizeof entry.reserved);
    const std::vector<std::string> records = SetRecords(156, 0xFFFFFFFF, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(records.size(), 1u);
    const std::string& text = records[0];
    // The main stream sends all four regions, zeros included, because a region has no switch of
    // its own in this output. The sub stream's enable of 1 is lost with its valid of 0. The text
    // is matched as one unbroken run, so an extra attribute from the 0x11 bytes inside entry 4
    // would break it.
    EXPECT_NE(text.find("<StreamROIChannel_3 /><StreamROIChannel_4 AreaMinVal=\"3\" AreaMaxVal=\"0\">"
                        "<MainSteamROICfg enable=\"0\"><ROICfgChannel>"
                        "<ROICfgChannel_0 Enable=\"0\" Level=\"0\" topx=\"0\" topy=\"0\" bottomx=\"0\" bottomy=\"0\" />"
                        "<ROICfgChannel_1 Enable=\"0\" Level=\"0\" topx=\"0\" topy=\"0\" bottomx=\"0\" bottomy=\"0\" />"
                        "<ROICfgChannel_2 Enable=\"0\" Level=\"0\" topx=\"0\" topy=\"-7\" bottomx=\"0\" bottomy=\"0\" />"
                        "<ROICfgChannel_3 Enable=\"0\" Level=\"0\" topx=\"0\" topy=\"0\" bottomx=\"0\" bottomy=\"0\" />"
                        "</ROICfgChannel></MainSteamROICfg><SubSteamROICfg /></StreamROIChannel_4>"),
              std::string::npos)
        << text;
}

// ---- image processor templates ---------------------------------------------------------------

TEST(CfgImageIsp, ATemplatesAutoExposureModeIsFirstForTheHostAndLastInTheDocument)
{
    std::vector<uint8_t> bytes(sizeof(KestrionCfgIspTemplates), 0);
    KestrionCfgIspTemplates* host = reinterpret_cast<KestrionCfgIspTemplates*>(bytes.data());
    host->valid = 1;
    // The brace lists here and below are positional: they follow the member order of the host
    // structs, so reordering members there silently changes what is tested. The leading 1 is the
    // valid word and the closing 50 is checked later as InputFrequency.
    host->common = KestrionCfgIspCommon{1, 2, 3, 4, 50};
    for (int t = 0; t < 6; ++t) {
        KestrionCfgIspTemplate& tpl = host->templates[t];
        tpl.valid = 1;
        // Each part is switched on, because a part with valid 0 would be sent empty and its values
        // could not return in the comparison at the end.
        tpl.aeMode = KestrionCfgIspAeMode{1, 100 + t};
        for (int k = 0; k < 6; ++k) {
            // The last value is the weighting: template 3, window 4 gets 34. The gains run
            // alongside, with 304 for red and -304 for blue at the same position, so exchanging
            // the two colours flips the sign.
            tpl.aeWindow[k] = KestrionCfgIspAeWindow{1, k % 2, k, k + 1, 64, 48, t * 10 + k};
            tpl.whiteBalance.redGain[k] = t * 100 + k;
            tpl.whiteBalance.blueGain[k] = -(t * 100 + k);
        }
        tpl.exposal = KestrionCfgIspExposal{1, 1, 2, 3, 4, 5, 6, 7 + t};
        tpl.whiteBalance.valid = 1;
        tpl.whiteBalance.workMode = 9;
        tpl.deNoise = KestrionCfgIspDeNoise{1, 1, 2, 3, 4 + t};
    }
    const std::vector<std::string> records = SetRecords(146, 0xFFFFFFFF, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(records.size(), 1u);
    TiXmlDocument doc;
    doc.Parse(records[0].c_str());
    const TiXmlElement* root = doc.RootElement();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Value(), "NXP8850ISPCfg");
    EXPECT_EQ(Attr(root->FirstChildElement("ISPCommon"), "InputFrequency"), "50");
    const TiXmlElement* templates = root->FirstChildElement("Template");
    ASSERT_NE(templates, nullptr);
    int t = 0;
    for (const TiXmlElement* tpl = templates->FirstChildElement(); tpl != nullptr; tpl = tpl->NextSiblingElement(), ++t) {
        SCOPED_TRACE(t);
        std::string children;
        for (const TiXmlElement* c = tpl->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
            children += (children.empty() ? "" : " ") + std::string(c->Value());
        // The children are listed in document order. AEMode closes the list here although the host
        // struct has it ahead of the windows, so the record cannot be produced by walking the host
        // members in sequence.
        EXPECT_EQ(children, "AEWindow ExposalCfg WhiteBalanceCfg DeNosieCfg AEMode");
        EXPECT_EQ(Attr(tpl->FirstChildElement("AEMode"), "Mode"), std::to_string(100 + t));
        const TiXmlElement* balance = tpl->FirstChildElement("WhiteBalanceCfg");
        EXPECT_EQ(Attr(balance, "WorkMode"), "9");
        // The lookups are guarded because calling FirstChildElement through a null pointer would
        // crash the run where a failed comparison is wanted.
        const TiXmlElement* red = balance == nullptr ? nullptr : balance->FirstChildElement("RedGain");
        const TiXmlElement* blue = balance == nullptr ? nullptr : balance->FirstChildElement("BlueGain");
        EXPECT_EQ(Attr(red, "RedGain_5"), std::to_string(t * 100 + 5));
        EXPECT_EQ(Attr(blue, "BlueGain_0"), std::to_string(-(t * 100)));
        EXPECT_EQ(Attr(tpl->FirstChildElement("ExposalCfg"), "MaxAutoGain"), std::to_string(7 + t));
        const TiXmlElement* windows = tpl->FirstChildElement("AEWindow");
        // Window 4 of template 3 must read 34, which proves both the template and the window
        // index.
        EXPECT_EQ(Attr(windows == nullptr ? nullptr : windows->FirstChildElement("AEWindow_4"), "Weighting"),
                  std::to_string(t * 10 + 4));
    }
    EXPECT_EQ(t, 6);

    // The reply of that document gives the host block back, gains and mode in place.
    const std::vector<uint8_t> back = GetReply(145, 0xFFFFFFFF, records[0], bytes.size());
    EXPECT_EQ(back, bytes);
}

// ---- colour conversion matrix ----------------------------------------------------------------

TEST(CfgImageIsp, TheMatrixIsFirstForTheHostAndAfterTheOffsetsInTheDocument)
{
    // The values are distinct and mixed in sign: 128 and -128 keep the u and v offsets apart, and
    // -9 in the last cell shows that the ninth element is reached and signed.
    const std::string element = "<IpcTone><IpcRgb2Yuv y_offset=\"16\" u_offset=\"128\" v_offset=\"-128\" Matrix0=\"1\" "
                                "Matrix1=\"2\" Matrix2=\"3\" Matrix3=\"4\" Matrix4=\"5\" Matrix5=\"6\" Matrix6=\"7\" "
                                "Matrix7=\"8\" Matrix8=\"-9\"/></IpcTone>";
    const std::vector<uint8_t> bytes = GetWhole(153, element, sizeof(KestrionCfgTone));
    KestrionCfgTone host;
    std::memcpy(&host, bytes.data(), sizeof host);
    EXPECT_EQ(host.valid, 1u);
    EXPECT_EQ(host.rgb2yuv.valid, 1u);
    // Covers cells 0 to 7, which hold their index plus one; the negative ninth is checked
    // separately.
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(host.rgb2yuv.matrix[k], k + 1) << k;
    EXPECT_EQ(host.rgb2yuv.matrix[8], -9);
    EXPECT_EQ(host.rgb2yuv.yOffset, 16);
    EXPECT_EQ(host.rgb2yuv.uOffset, 128);
    EXPECT_EQ(host.rgb2yuv.vOffset, -128);

    // Sends the struct that was just read, so the fields have to be moved back behind the offsets.
    // The valid words it needs are those the read left at 1.
    const std::vector<std::string> records = SetRecords(154, 0xFFFFFFFF, &host, sizeof host);
    ASSERT_EQ(records.size(), 1u);
    // Compact brings the handwritten text into the printed form of a record, with a space before a
    // closing slash, so the comparison is about content and order and not about layout.
    EXPECT_EQ(records[0], Compact(element));
}

} // namespace
