// Every record of the device, storage, alarm and platform areas against one
// table of its attributes: a whole element decodes valid and encodes back the
// same values in the record's own order; an element short of any one required
// attribute leaves the record invalid and encodes to the empty element.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cfgdevice/cfgdevice_support.h"
#include "cfginfopacketalarm.h"
#include "cfginfopacketdevice.h"
#include "cfginfopacketplatform.h"
#include "cfginfopacketstorage.h"

using namespace cfgdevice_test;
using namespace ZEP_CmdPacket;

namespace {

// One record type described as data, so that the three tests can run the same checks over classes
// that share only IPacketBase. What depends on the concrete class is held in the two functions.
struct ShapeRow {
    const char* label;
    // Gives a new record on each call, so no check can see values or flags from the one before.
    // Some records do not clear their flag when they decode, so reuse would hide a failure.
    std::function<std::unique_ptr<IPacketBase>()> make;
    std::function<int32_t(IPacketBase&)> valid;
    std::string element;
    // Whether a record is valid must depend on each of these. The list feeds the test that leaves
    // them out one by one.
    std::vector<Attr> required;          // every one needed for validity
    // Kept apart from the required list because a record may write in another order than it reads,
    // and because optional attributes are written as well. The pointers must live as long as the
    // table.
    std::vector<const char*> encodeOrder; // every attribute as written
    std::vector<Attr> optional;          // read on their own
    std::string children;                // the child elements a whole record needs
};

// Builds a row for the record class T. A null caption means the record already knows its element
// name; otherwise the caption must equal the element, because that is the name the record looks
// for and writes.
template <class T>
ShapeRow Row(const char* label, const char* caption, std::string element, std::vector<Attr> required,
             std::vector<const char*> encodeOrder, std::vector<Attr> optional = {}, std::string children = "")
{
    ShapeRow row;
    row.label = label;
    // The lambda keeps the caption pointer and not a copy of the text. That works because the
    // table passes string literals, which last as long as the program.
    row.make = [caption]() -> std::unique_ptr<IPacketBase> {
        auto record = std::make_unique<T>();
        if (caption != nullptr)
            record->SetCaption(caption);
        return record;
    };
    // The cast is not checked at run time, so this function may only be given a record that came
    // from the make function of the same row.
    row.valid = [](IPacketBase& record) { return static_cast<T&>(record).m_Body.m_bValid; };
    row.element = std::move(element);
    row.required = std::move(required);
    row.encodeOrder = std::move(encodeOrder);
    row.optional = std::move(optional);
    row.children = std::move(children);
    return row;
}

// Attr holds a bare character pointer, so the generated names need an owner that outlives the
// table. The static vector is that owner.
std::vector<Attr> PartitionNames()
{
    static std::vector<std::string> names;
    // Filled on the first call only. Adding names later could move the strings and leave the
    // pointers given out earlier dangling.
    if (names.empty())
        for (int k = 0; k < 32; ++k) {
            char name[32];
            // Two digits with a leading zero: 7 gives PartitionList07 and 31 gives
            // PartitionList31.
            snprintf(name, sizeof(name), "PartitionList%02d", k);
            names.emplace_back(name);
        }
    std::vector<Attr> attrs;
    // Each call builds a new list, but the pointers in it lead to the same static strings. The 16
    // goes with the 15 characters a partition name can keep, plus its terminator.
    for (const std::string& name : names)
        attrs.push_back({name.c_str(), 16});
    return attrs;
}

// Takes the first list by value, so the caller's own stays unchanged. The second list follows the
// first, which matters when the result is used as the written order.
std::vector<Attr> Join(std::vector<Attr> a, const std::vector<Attr>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Passes on the same pointers without copying the text, for records that write in the order of
// their required list.
std::vector<const char*> Names(const std::vector<Attr>& attrs)
{
    std::vector<const char*> names;
    for (const Attr& attr : attrs)
        names.push_back(attr.name);
    return names;
}

// Built once, on first use, and then shared read-only by the tests. In the lists a text attribute
// has a number such as 32 or 256 after its name, the fractional ratios have -1, and whole numbers
// have none. A new record type is covered by adding one row.
const std::vector<ShapeRow>& Rows()
{
    static const std::vector<ShapeRow> rows = [] {
        std::vector<ShapeRow> r;
        r.push_back(Row<CPacketDeviceInfo>(
            "DeviceInfo", nullptr, "DeviceInfo",
            {{"AlarmInChannels"}, {"AlarmOutChannels"}, {"AudioInChannels"}, {"SpotOutChannles"}, {"VGAChannels"},
             {"VideoInChannels"}, {"VoiceInChannels"}, {"BoardType"}, {"SerialNum", 32}, {"DspVersion", 32},
             {"HardwareVersion", 32}, {"SoftwareVersion", 32}, {"TypeName", 32}},
            {"AlarmInChannels", "AlarmOutChannels", "AudioInChannels", "SpotOutChannles", "VGAChannels",
             "VideoInChannels", "VoiceInChannels", "BoardType", "SerialNum", "DspVersion", "HardwareVersion",
             "SoftwareVersion", "TypeName"}));
        r.push_back(Row<CPacketNTP>("NTP", nullptr, "NTP", {{"enable_ntp"}, {"server", 256}}, {"enable_ntp", "server"}));
        // This type has no fixed element name, so a caption is given; either of the two week mode
        // names would do.
        r.push_back(Row<CPacketQKDST>("QKDST", "wm_start", "wm_start",
                                      {{"mon"}, {"week"}, {"day"}, {"hour"}, {"min"}, {"sec"}},
                                      {"mon", "week", "day", "hour", "min", "sec"}));
        // Used for both the required and the written list, as the rights are written in the order
        // they are listed here.
        const std::vector<Attr> rights = {{"local"}, {"remote"}, {"lprev"}, {"lplay"}, {"lptz"},
                                          {"lmanu"}, {"rprev"},  {"rplay"}, {"rptz"},  {"rmanu"}};
        r.push_back(Row<CPacketAuthority>("Authority", nullptr, "auth", rights, Names(rights)));
        r.push_back(Row<CPacketDiskCommon>(
            "DiskCommon", "disk_0", "disk_0",
            {{"busid"}, {"prod_type", 21}, {"magic"}, {"status"}, {"total"}, {"aval"}, {"type"}},
            {"busid", "prod_type", "magic", "status", "total", "aval", "type"}));
        r.push_back(Row<CPacketDiskMark>("DiskMark", nullptr, "DiskMark", {{"VerifyMark"}}, {"VerifyMark"}));
        r.push_back(Row<CPacketDiskPartition>(
            "DiskPartition", "PartitionInfoArray_0", "PartitionInfoArray_0",
            {{"Capacity"}, {"Spare"}, {"DevNode", 16}, {"StartCHS"}, {"EndtCHS"}},
            {"Capacity", "Spare", "DevNode", "StartCHS", "EndtCHS"}));
        r.push_back(Row<CPacketDisk>("Disk", "Disk", "Disk",
                                     {{"Enable"}, {"RestState"}, {"WriteState"}, {"SerialNum", 32}, {"TypeName", 32},
                                      {"BusNum"}, {"Capacity"}, {"PartitionCount"}},
                                     {"Enable", "RestState", "WriteState", "SerialNum", "TypeName", "BusNum",
                                      "Capacity", "PartitionCount"}));
        const std::vector<Attr> group = {{"Enable"}, {"BindChannelMask"}, {"DataKeepTime"}, {"GroupType"},
                                         {"PartitionCount"}};
        // The five numbers and the 32 names are all required, 37 in total, although the row says
        // nothing about how many partitions are in use.
        r.push_back(Row<CPacketDiskGroup>("DiskGroup", "DiskGroupArray_0", "DiskGroupArray_0",
                                          Join(group, PartitionNames()), Names(Join(group, PartitionNames()))));
        // The two VGA numbers are optional: their absence does not make the record invalid, but
        // they are written each time, after the six required ones.
        r.push_back(Row<CPacketChannelState>(
            "ChannelState", "ChannelStateArray_0", "ChannelStateArray_0",
            {{"Motion"}, {"UseAuxVideoStream"}, {"ViLost"}, {"ChildVideoBitrate"}, {"RecordType"}, {"VideoBitrate"}},
            {"Motion", "UseAuxVideoStream", "ViLost", "ChildVideoBitrate", "RecordType", "VideoBitrate",
             "UseVGAVideoStream", "VGAVideoBitrate"},
            {{"UseVGAVideoStream"}, {"VGAVideoBitrate"}}));
        // The row has no child elements, so the record must be valid without its SySTime child.
        r.push_back(Row<CPacketMaintenanceCommon>("MaintenanceCommon", nullptr, "MaintenanceCommon",
                                                  {{"Enable"}, {"Mode"}, {"WeekDayMask"}},
                                                  {"Enable", "Mode", "WeekDayMask"}));
        r.push_back(Row<CPacketThreshold>(
            "Threshold", nullptr, "Threshold",
            {{"CPUUseRatio", -1}, {"MemoryUseRatio", -1}, {"DiskSpaceRatio", -1}, {"DiskSpaceBalance"}},
            {"CPUUseRatio", "MemoryUseRatio", "DiskSpaceRatio", "DiskSpaceBalance"}));
        r.push_back(Row<CPacketDownloadMode>("DownloadMode", nullptr, "DownloadMode", {{"DownloadMode"}},
                                             {"DownloadMode"}));
        r.push_back(Row<CPacketNATStatus>("NATStatus", nullptr, "NATStatus", {{"NAT"}}, {"NAT"}));
        r.push_back(Row<CPacketVoiceParam>(
            "VoiceParam", nullptr, "VoiceParam",
            {{"AudioEncoder", 32}, {"Channel"}, {"BitsPerSample"}, {"SamplesPerSec"}},
            {"AudioEncoder", "Channel", "BitsPerSample", "SamplesPerSec"}));
        r.push_back(Row<CPacketCMSStorage>("CMSStorage", nullptr, "CMSStorage",
                                           {{"ManageHostAddress", 256}, {"ManageHostPort"}},
                                           {"ManageHostAddress", "ManageHostPort"}));
        r.push_back(Row<CPacketDeviceID>("DeviceID", nullptr, "DeviceID", {{"DeviceID", 32}}, {"DeviceID"}));
        r.push_back(Row<CPacketProtocol>("Protocol", nullptr, "Protocol", {{"ProtocolName"}}, {"ProtocolName"}));
        r.push_back(Row<CPacketUserDefinedCfg>("UserDefined", nullptr, "UserDefineCfg", {{"Data", 10240}}, {"Data"}));
        r.push_back(Row<CPacketAlarmInChannel>("AlarmInChannel", "AlarmInArray_3", "AlarmInArray_3",
                                               {{"AlarmInType"}}, {"AlarmInType"}));
        r.push_back(Row<CPacketAlarmOutChannel>("AlarmOutChannel", "AlarmOutArray_1", "AlarmOutArray_1",
                                                {{"AlarmOutDelay"}}, {"AlarmOutDelay"}));
        r.push_back(Row<CPacketSystemException>("SystemException", "SystemExceptionArray_2", "SystemExceptionArray_2",
                                                {{"Enable"}, {"CheckTime"}}, {"Enable", "CheckTime"}));
        // The required list follows the reading order, with the two picture words first, while the
        // written list puts them last.
        r.push_back(Row<CPacketAlarmCapturePic>(
            "AlarmCapturePic", nullptr, "AlarmCapturePic",
            {{"Resolution"}, {"Quality"}, {"CapPicCount"}, {"CapPicIntervalTime"}},
            {"CapPicCount", "CapPicIntervalTime", "Resolution", "Quality"}));
        r.push_back(Row<CPacketSnapshotCap>("SnapshotCap", nullptr, "snapshot_cap", {{"resolution"}, {"dyn_reso"}},
                                            {"resolution", "dyn_reso"}));
        // "mode" is read before "DSTBias" but written after it. No children are given, as the
        // record is valid without them.
        r.push_back(Row<CPacketDST>("DST", nullptr, "DST", {{"EnableDST"}, {"mode"}, {"DSTBias"}},
                                    {"EnableDST", "DSTBias", "mode"}));
        // Both dates are needed for validity, so they are supplied as children. They do not appear
        // in the written list, which covers attributes only.
        r.push_back(Row<CPacketInstallInfo>("InstallInfo", nullptr, "ins_info", {{"com_name", 21}, {"com_num", 21}},
                                            {"com_name", "com_num"}, {},
                                            TimeElement("Ins_Date", 3) + TimeElement("Main_Date", 4)));
        r.push_back(Row<CPacketSysNormal>(
            "SysNormal", nullptr, "Normal",
            {{"devid"}, {"vo_standard"}, {"lang"}, {"logout_delay"}, {"scrsav_delay"}, {"mbg_contrst"}},
            {"devid", "vo_standard", "lang", "logout_delay", "scrsav_delay", "mbg_contrst"}, {},
            NameElement("Name", 1)));
        // Needs both children, so a complete NTP element is added by hand. The two zone attributes
        // are optional but are written each time.
        r.push_back(Row<CPacketSysDateTime>(
            "SysDateTime", nullptr, "SysDateTime", {{"dfmt"}, {"tfmt"}, {"tz"}},
            {"dfmt", "tfmt", "tz", "nEnabletzV2", "ntzV2"}, {{"nEnabletzV2"}, {"ntzV2"}},
            TimeElement("datetime", 5) + "<NTP enable_ntp=\"1\" server=\"pool\" />"));
        // The auth child must be present. All ten rights are given here, so the rights block is
        // complete as well.
        r.push_back(Row<CPacketQKUser>(
            "QKUser", "zuserlst_3", "zuserlst_3", {{"name", 64}, {"psw", 64}, {"level"}, {"bind"}, {"mac", 18}},
            {"name", "psw", "level", "bind", "mac"}, {},
            "<auth local=\"1\" remote=\"2\" lprev=\"3\" lplay=\"4\" lptz=\"5\" lmanu=\"6\" rprev=\"7\" rplay=\"8\" "
            "rptz=\"9\" rmanu=\"10\" />"));
        return r;
    }();
    return rows;
}

// Round trip: the same attribute list and seed produce the document and then the expected values,
// so no value has to be written out in the table.
TEST(CfgDeviceShapes, AWholeElementDecodesValidAndEncodesBackInTheRecordsOrder)
{
    for (const ShapeRow& row : Rows()) {
        SCOPED_TRACE(row.label);
        const int seed = 11;
        auto record = row.make();
        // Optional attributes are sent too; without them their written values would have nothing
        // in the document to be compared with.
        const std::vector<Attr> all = Join(row.required, row.optional);
        ASSERT_EQ(DecodeRecord(Document(row.element, all, seed, row.children), *record), 0u);
        EXPECT_EQ(row.valid(*record), 1);

        std::string element;
        const auto encoded = EncodedAttributes(*record, &element);
        EXPECT_EQ(element, row.element);
        // Must stop the test when it fails, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(encoded.size(), row.encodeOrder.size());
        for (size_t i = 0; i < encoded.size(); ++i) {
            EXPECT_EQ(encoded[i].first, row.encodeOrder[i]) << "attribute " << i;
            // The attribute is looked up by name, since the sent order and the written order
            // differ for some records.
            for (const Attr& attr : all)
                if (encoded[i].first == attr.name)
                    EXPECT_EQ(encoded[i].second, Value(attr, seed)) << attr.name;
        }
    }
}

// One case for each required attribute of each row, so DeviceInfo alone gives thirteen. Every gap
// has the same effect, wherever in the record's reading order it falls.
TEST(CfgDeviceShapes, AnElementShortOfOneRequiredAttributeLeavesTheRecordInvalidAndEmpty)
{
    for (const ShapeRow& row : Rows()) {
        for (const Attr& dropped : row.required) {
            SCOPED_TRACE(std::string(row.label) + " without " + dropped.name);
            // Made inside the inner loop: a record such as CPacketInstallInfo keeps its flag from
            // an earlier decode and must not be carried over to the next case.
            auto record = row.make();
            // The last argument names the attribute to leave out. The optional attributes and the
            // children stay in, so the gap is the only cause of the invalid flag. The decode still
            // returns 0, as the element itself was found.
            ASSERT_EQ(DecodeRecord(Document(row.element, Join(row.required, row.optional), 5, row.children,
                                            dropped.name),
                                   *record),
                      0u);
            EXPECT_EQ(row.valid(*record), 0);
            EXPECT_EQ(Flat(*record), "<" + row.element + " />");
        }
    }
}

// Covers the state before any data has arrived. Flag 0 and an empty element are what a new record
// has to show, so an encode without a decode sends no stray values.
TEST(CfgDeviceShapes, AFreshRecordEncodesAsItsEmptyElementAndAnAbsentElementIsNotFound)
{
    for (const ShapeRow& row : Rows()) {
        SCOPED_TRACE(row.label);
        auto record = row.make();
        EXPECT_EQ(row.valid(*record), 0);
        EXPECT_EQ(Flat(*record), "<" + row.element + " />");
        // The result 1 means the element is not in the document, unlike an incomplete element,
        // which gives 0 with an invalid record. Callers have to check both the result and the
        // flag.
        EXPECT_EQ(DecodeRecord("<Command ID=\"15\"><Other /></Command>", *record), 1u);
        EXPECT_EQ(row.valid(*record), 0);
    }
}

} // namespace
