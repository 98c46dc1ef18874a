// Shape probes over every attribute record of the picture, device and image
// areas: one table, written from the records' order tables, says for each record
// its element, its shape, its required attributes in read order, its optional
// ones and its write order; the probes drop each required attribute in turn.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cfgpicture/cfg_picture_classes.h"
#include "cfgrecords/cfg_support.h"

using namespace cfg_test;
using namespace ZEP_CmdPacket;

namespace {

// The shapes differ only in what a decode leaves behind when a required attribute is missing. Take
// three required numbers, a record holding 101, 102, 103 with its flag set, and a new document 11,
// 13 that lacks the second: STANDARD leaves 11, 0, 0 and flag 0; FLAGS 11, 102, 103 and flag 0;
// NONE 11, 102, 103 and flag 1; PAIR 11, 0, 103 and flag 1.
enum Shape {
    STANDARD, // a decode starts from the defaults
    FLAGS,    // a decode clears the valid flag only
    NONE,     // a decode clears nothing
    PAIR,     // nothing but the first two attributes
};

// The position of a name in required followed by optional is also its value offset in the test
// documents, so moving a name changes both the expected read order and the expected values.
struct Probe {
    const char* cls;
    const char* caption; // nullptr: the record's own element name
    Shape shape;
    // The mark matters where a field falls back to its default: a text becomes empty, a number
    // "0".
    std::vector<std::string> required; // in read order; a leading '$' marks a text
    std::vector<std::string> optional;
    // These names carry no '$', because they are compared directly with the encoded attribute
    // names. Each must also stand in required or optional, since the write order test searches
    // there for its value without an end check.
    std::vector<std::string> written; // write order, when it differs from required + optional
};

std::string Bare(const std::string& name) { return name[0] == '$' ? name.substr(1) : name; }

const std::vector<Probe>& Probes()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. A row with an empty last list is written in read order. The RTMP row reads enable
    // before status but writes status first.
    static const std::vector<Probe> probes = {
        {"CPacketVXResolutionAndFrameCap", "ResAndFrame_4", FLAGS,
         {"MainStreamRes", "MainMaxFrame", "AuxStreamRes", "AuxMaxFrame"}, {}, {}},
        {"CPacketVXBitrateInfo", "BitrateInfo_0", FLAGS, {"BasicBitrate", "MaxBitrate", "MaxFrame"}, {}, {}},
        {"CPacketVideoInputInfo", "VIInfo_3", FLAGS, {"Res", "Frame"}, {}, {}},
        {"CPacketRTMPPushCfg", "MainCfg_0", FLAGS, {"$addr", "$user", "$psw", "enable", "status"}, {"$playurl"},
         {"addr", "user", "psw", "status", "enable", "playurl"}},
        {"CPacketUserLoginInfo", nullptr, STANDARD, {"$ServerIP", "CommandPort", "$UName", "$UPass"}, {}, {}},
        {"CPacketFrontDeviceInfo", "FrontDevChannel_0", FLAGS,
         {"$DevName", "$User", "$Password", "$IP", "$Mac", "DevType", "ProtocolType", "FrontDevChan", "DevPort",
          "Action"},
         {"$DevUID"}, {}},
        {"CPacketFrontDeviceState", "FrontDevState_9", FLAGS, {"DevState"}, {}, {}},
        {"CPacketFrontDeviceNetwork", nullptr, FLAGS,
         {"$User", "$Password", "$IP", "$Netmask", "$Gateway", "$Mac", "$UUid", "DevPort"}, {}, {}},
        {"CPacketVGAPara", "VGAPara_1", STANDARD, {"Resolution", "ResolutionCap", "DeviceIndex"}, {}, {}},
        {"CPacketVOOut", "VOOut_2", NONE,
         {"VideoFormat", "Leftffset", "Rightffset", "Topffset", "Bottomffset", "ResolutionCap", "DeviceIndex"}, {}, {}},
        {"CPacketControlPreview", nullptr, FLAGS, {"channel", "MonitorIndex"}, {}, {}},
        {"CPacketMonitorResolution", "Resolution_5", FLAGS, {"$desc"}, {}, {}},
        {"CPacketIPCColor", nullptr, STANDARD,
         {"auto_bright", "bright", "contrast", "saturation", "chroma", "sharpness"}, {}, {}},
        {"CPacketIPCExposure", nullptr, STANDARD, {"iris_type", "exposure_time", "gain"}, {}, {}},
        {"CPacketIPCWhiteBalance", nullptr, STANDARD, {"mode", "red_gain", "blue_gain"}, {}, {}},
        {"CPacketIPCDayNight", nullptr, STANDARD,
         {"mode", "start_hour", "start_min", "start_sec", "stop_hour", "stop_min", "stop_sec"}, {}, {}},
        {"CPacketIPCBasic", nullptr, STANDARD, {"anti_flick", "tddenoise", "backlight", "wdr", "mirror_mode"}, {}, {}},
        {"CPacketNVRIPCColor", "IpcColorChannel_7", STANDARD,
         {"auto_bright", "bright", "contrast", "saturation", "chroma", "sharpness"}, {}, {}},
        {"CPacketNVRIPCExposure", "exposure", STANDARD, {"iris_type", "exposure_time", "gain"}, {}, {}},
        {"CPacketNVRIPCWhiteBalance", "white_balance", STANDARD, {"mode", "red_gain", "blue_gain"}, {}, {}},
        {"CPacketNVRIPCDayNight", "daynight", STANDARD,
         {"mode", "start_hour", "start_min", "start_sec", "stop_hour", "stop_min", "stop_sec"}, {}, {}},
        {"CPacketNVRIPCBasic", "basic", STANDARD, {"anti_flick", "tddenoise", "backlight", "wdr", "mirror_mode"}, {},
         {}},
        {"CPacketISPCommon", nullptr, NONE, {"WorkMode", "VideoColor", "VideoOrientation", "InputFrequency"}, {}, {}},
        {"CPacketAEMode", nullptr, NONE, {"Mode"}, {}, {}},
        {"CPacketAEWindowCfg", "AEWindow_5", NONE, {"Open", "X", "Y", "Width", "Height", "Weighting"}, {}, {}},
        {"CPacketExposalCfg", nullptr, NONE,
         {"LensType", "TargetLumiance", "Offset", "MinShutterSpeed", "MaxShutterSpeed", "MinAutoGain", "MaxAutoGain"},
         {}, {}},
        {"CPacketDeNosieCfg", nullptr, NONE, {"WorkMode", "YStrength", "CbStrength", "CrStrength"}, {}, {}},
        {"CPacketCommonISPExCfg", "ComIspEx_31", PAIR,
         {"Day2Night", "Night2Day", "Sensity", "DevIspCab", "IRCutModeEnable", "PassivitySwitchTime",
          "InitactiveSwitchTime", "PassivitySensitivity", "InitactiveSensitivity", "SceneEnable", "SceneMode"},
         {"SupportDeFrog", "EnableDeFrog", "SupportCorridor", "EnableCorridor", "SupportIRcutReverse",
          "EnableIRcutReverse"},
         {}},
        {"CPacketQK_IPC_TONE_RGB2YUV", "IpcRgb2Yuv", FLAGS, {"y_offset", "u_offset", "v_offset"},
         {"Matrix0", "Matrix1", "Matrix2", "Matrix3", "Matrix4", "Matrix5", "Matrix6", "Matrix7", "Matrix8"}, {}},
    };
    return probes;
}

// Returns a reference into the shared case table, which must therefore outlive the call.
const RecordCase& Find(const char* cls)
{
    for (const RecordCase& c : PictureCases())
        if (std::string(c.cls) == cls)
            return c;
    // ADD_FAILURE records the failure and carries on, which a function returning a value needs; a
    // fatal assertion would have to return void. The first case then stands in, so callers still
    // get a usable reference.
    ADD_FAILURE() << "no class " << cls;
    return PictureCases().front();
}

// Must give the same name that Make sets as the caption, so that the document holds the element
// the record looks for.
std::string ElementName(const Probe& p) { return p.caption != nullptr ? p.caption : Find(p.cls).element; }

// Required names come first, so an index into required is valid here too, and optional name i sits
// at required.size() + i. The '$' marks are kept.
std::vector<std::string> AllNames(const Probe& p)
{
    std::vector<std::string> names = p.required;
    names.insert(names.end(), p.optional.begin(), p.optional.end());
    return names;
}

// The element with every attribute of the probe but the one skipped, the value
// of attribute i being base + i.
std::string Document(const Probe& p, int base, const std::string& skipped = std::string())
{
    std::string text = "<Command ID=\"15\"><" + ElementName(p);
    const std::vector<std::string> names = AllNames(p);
    // The index advances past the skipped name too, so the others keep their values: three names
    // from base 11 without the second give 11 and 13. The skipped name is compared in its bare
    // form and has to be passed without '$'.
    for (size_t i = 0; i < names.size(); ++i)
        if (Bare(names[i]) != skipped)
            text += " " + Bare(names[i]) + "=\"" + std::to_string(base + static_cast<int>(i)) + "\"";
    return text + " /></Command>";
}

std::unique_ptr<IPacketBase> Make(const Probe& p)
{
    // The caption is set before the record is handed out, so each decode and encode in these tests
    // uses it.
    auto record = Find(p.cls).make();
    if (p.caption != nullptr)
        record->SetCaption(p.caption);
    return record;
}

int32_t ValidFlag(const Probe& p, IPacketBase& record)
{
    int32_t valid;
    // Relies on the valid flag being the first four bytes of the record's body. Copying the bytes
    // avoids reading through a cast pointer.
    memcpy(&valid, Find(p.cls).body(record).first, sizeof(valid));
    return valid;
}

void SetValid(const Probe& p, IPacketBase& record)
{
    const int32_t one = 1;
    // Overwrites the flag alone and leaves the other fields as the decode left them.
    memcpy(Find(p.cls).body(record).first, &one, sizeof(one));
}

// The attributes an encode writes, in order, with their texts.
std::vector<std::pair<std::string, std::string>> Written(IPacketBase& record)
{
    std::vector<std::pair<std::string, std::string>> out;
    TiXmlDocument document;
    // The encoded text has the record's own element as its root, without the Command element that
    // decoding takes. Names and values are copied out because the parsed nodes die with the local
    // document.
    const std::string text = EncodeRecord(record);
    document.Parse(text.c_str());
    const TiXmlElement* root = document.RootElement();
    // A text without a root gives the same empty result as an element without attributes.
    if (root == nullptr)
        return out;
    for (const TiXmlAttribute* a = root->FirstAttribute(); a != nullptr; a = a->Next())
        out.emplace_back(a->Name(), a->Value());
    return out;
}

std::map<std::string, std::string> AsMap(const std::vector<std::pair<std::string, std::string>>& written)
{
    // The order is lost here, so this suits only the checks that look values up by name.
    return std::map<std::string, std::string>(written.begin(), written.end());
}

} // namespace

// Catches a misspelt class name, for which Find would otherwise hand the other tests the first
// case of the table.
TEST(CfgPictureShapes, EveryProbedClassIsInTheTable)
{
    for (const Probe& p : Probes())
        EXPECT_EQ(std::string(Find(p.cls).cls), p.cls);
}

TEST(CfgPictureShapes, AWholeElementIsValidAndWrittenBackInWriteOrder)
{
    for (const Probe& p : Probes()) {
        auto record = Make(p);
        // A result of 0 does not mean that every required attribute was found: documents that lack
        // one return 0 as well. The valid flag tells the two apart.
        EXPECT_EQ(DecodeRecord(Document(p, 11), *record), 0u) << p.cls;
        EXPECT_EQ(ValidFlag(p, *record), 1) << p.cls;
        const auto written = Written(*record);
        std::vector<std::string> order = p.written;
        if (order.empty())
            for (const std::string& name : AllNames(p))
                order.push_back(Bare(name));
        // Fatal, because the loop below indexes written by the positions of order.
        ASSERT_EQ(written.size(), order.size()) << p.cls;
        const std::vector<std::string> names = AllNames(p);
        for (size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(written[i].first, order[i]) << p.cls;
            size_t k = 0;
            // Finds the read position of the written name, which fixes its value. In the RTMP row
            // status is written fourth but read fifth, so 15 is expected for it, and 14 for enable
            // after it.
            while (Bare(names[k]) != order[i])
                ++k;
            EXPECT_EQ(written[i].second, std::to_string(11 + static_cast<int>(k))) << p.cls << " " << order[i];
        }
    }
}

// Each required attribute dropped in turn, into a record that held an earlier
// whole decode: what the earlier attributes, the dropped one and the later ones
// hold afterwards, and the valid flag, tell the shape.
TEST(CfgPictureShapes, ADroppedRequiredAttributeEndsTheReadingAsTheShapeSays)
{
    for (const Probe& p : Probes()) {
        const std::vector<std::string> names = AllNames(p);
        for (size_t k = 0; k < p.required.size(); ++k) {
            // A new record for each dropped attribute keeps one round's leftovers out of the next.
            auto record = Make(p);
            // The two bases show which decode set a field. The longest probe has 17 names, so the
            // values run from 101 to 117 here and from 11 to 27 below and never meet.
            ASSERT_EQ(DecodeRecord(Document(p, 101), *record), 0u);
            ASSERT_EQ(ValidFlag(p, *record), 1) << p.cls;
            ASSERT_EQ(DecodeRecord(Document(p, 11, Bare(p.required[k])), *record), 0u);
            // NONE and PAIR still show the 1 of the first decode, as theirs does not clear the
            // flag.
            const int32_t expectedValid = (p.shape == NONE || p.shape == PAIR) ? 1 : 0;
            EXPECT_EQ(ValidFlag(p, *record), expectedValid) << p.cls << " without " << p.required[k];
            SetValid(p, *record); // to see every field through an encode
            const auto values = AsMap(Written(*record));
            for (size_t i = 0; i < names.size(); ++i) {
                const std::string name = Bare(names[i]);
                const bool text = names[i][0] == '$';
                const bool optional = i >= p.required.size();
                std::string expected;
                // Reading the required attributes stops at the missing one, so later ones count as
                // unread though the document has them; optional ones are still read. For the PAIR
                // row without Sensity, Night2Day is 12, Sensity stays 103, DevIspCab stays 104 and
                // SupportDeFrog becomes 22.
                if (i < k || optional)
                    expected = std::to_string(11 + static_cast<int>(i)); // read, or read on its own
                else if (p.shape == STANDARD || (p.shape == PAIR && i < 2))
                    expected = text ? "" : "0"; // back to the default
                else
                    expected = std::to_string(101 + static_cast<int>(i)); // kept from before
                // The count check turns a name missing from the encode into an ordinary mismatch,
                // where at() alone would throw and end the test.
                EXPECT_EQ(values.count(name) ? values.at(name) : "<none>", expected)
                    << p.cls << " without " << p.required[k] << ": " << name;
            }
        }
    }
}

TEST(CfgPictureShapes, OptionalAttributesNeverDecideValidityAndKeepTheirValuesWhenMissing)
{
    for (const Probe& p : Probes()) {
        if (p.optional.empty())
            continue;
        auto record = Make(p);
        ASSERT_EQ(DecodeRecord(Document(p, 101), *record), 0u);
        // Built by hand because Document can leave out one name at most, and here all the optional
        // ones go.
        std::string text = "<Command><" + ElementName(p);
        for (size_t i = 0; i < p.required.size(); ++i)
            text += " " + Bare(p.required[i]) + "=\"" + std::to_string(11 + static_cast<int>(i)) + "\"";
        ASSERT_EQ(DecodeRecord(text + " /></Command>", *record), 0u);
        EXPECT_EQ(ValidFlag(p, *record), 1) << p.cls;
        const auto values = AsMap(Written(*record));
        for (size_t i = 0; i < p.optional.size(); ++i) {
            // Optional values continue the numbering of the required ones: playurl follows five
            // required names, so it must still hold 106 from the first decode. This holds for the
            // PAIR row too, whose decode resets none of its optional fields.
            const size_t at = p.required.size() + i;
            EXPECT_EQ(values.at(Bare(p.optional[i])), std::to_string(101 + static_cast<int>(at))) << p.cls;
        }
    }
}

// Complements the dropped attribute test for NONE and PAIR: their decode leaves the flag alone, so
// the 0 here comes from the newly made record, whereas a record decoded whole before would still
// show 1.
TEST(CfgPictureShapes, AFreshRecordDecodedWithoutItsFirstAttributeStaysInvalid)
{
    for (const Probe& p : Probes()) {
        auto record = Make(p);
        ASSERT_EQ(DecodeRecord(Document(p, 11, Bare(p.required[0])), *record), 0u);
        EXPECT_EQ(ValidFlag(p, *record), 0) << p.cls;
        EXPECT_TRUE(Written(*record).empty()) << p.cls; // an invalid record writes its bare element
    }
}
