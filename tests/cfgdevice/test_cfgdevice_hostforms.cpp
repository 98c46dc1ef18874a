// The host forms of the device area over their records: which bytes each form
// carries, where the device's values land in the host's buffer, and a host block
// that goes out as XML and comes back the same.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cfgdevice/cfgdevice_support.h"
#include "cfginfopacket.h"
#include "cfginfotranslation.h"
#include "cfginfotranslationdevice.h"
#include "cfginfopacketalarm.h"
#include "cfginfopacketdevice.h"
#include "cfginfopacketplatform.h"
#include "cfginfopacketstorage.h"
#include "codecbase64.h"
#include "kestrion.h"

using namespace cfgdevice_test;
using namespace ZEP_CmdPacket;

namespace {

// Checks the copying between fixed-layout host blocks and XML records at three depths. Form tables
// are walked to count which bytes they cover; single records are decoded, copied and compared at
// byte offsets; and whole get or set translations run from id and selector to document and back.
// Forms are looked up in the library's own row table, so the tests follow the layouts it really
// uses. Buffers are cleared before a get, because bytes a form does not write must still read as
// zero afterwards. The seeded blocks are shared by the round-trip and golden tests.
std::string Doc(const std::string& inner) { return "<Command ID=\"15\">" + inner + "</Command>"; }

// The form of a read row (every row of the area reads).
const CfgHostForm& FormOf(uint32_t getId, uint32_t selector)
{
    // Looks the row up among the reads (first argument true). A missing row or form aborts the
    // whole test program, as there is no form to return a reference to.
    const CfgRow* row = CfgFindRow(true, getId, selector);
    if (row == nullptr || row->form == nullptr)
        abort();
    return *row->form;
}

void CfgHostGet(const CfgHostForm& form, IPacketBase& record, void* host)
{
    // The last argument gives the direction: true copies the record into the host block, false
    // fills the record from it.
    CfgCopyForm(form, record, static_cast<uint8_t*>(host), true);
}

void CfgHostSet(const CfgHostForm& form, IPacketBase& record, const void* host)
{
    // CfgCopyForm takes one writable pointer for both directions, so the const is cast away; with
    // false the host block is the source.
    CfgCopyForm(form, record, const_cast<uint8_t*>(static_cast<const uint8_t*>(host)), false);
}

namespace CfgHostDevice {
// Each form is named by the id and selector of its read. The selector matters: 125 gives the
// device configuration for all and the installation info for 0x80, and 157 gives the user text for
// 1.
const CfgHostForm& DeviceInfo() { return FormOf(123, CFG_SELECTOR_ALL); }
const CfgHostForm& UserDefined() { return FormOf(157, 0x1); }
const CfgHostForm& DeviceState() { return FormOf(129, CFG_SELECTOR_ALL); }
const CfgHostForm& Maintenance() { return FormOf(131, CFG_SELECTOR_ALL); }
const CfgHostForm& Protocol() { return FormOf(137, CFG_SELECTOR_ALL); }
const CfgHostForm& AlarmCfgEx() { return FormOf(161, CFG_SELECTOR_ALL); }
const CfgHostForm& DeviceCfg() { return FormOf(125, CFG_SELECTOR_ALL); }
const CfgHostForm& InstallInfo() { return FormOf(125, 0x80); }
const CfgHostForm& StorageCfg() { return FormOf(127, CFG_SELECTOR_ALL); }
} // namespace CfgHostDevice

// The element "SetCfg" whose content the translation writes, as a request carries it.
class CSetCfg : public ZEP_SerializeObject::ISerializeXMLObject {
public:
    // The caption becomes the name of the element that wraps what the translation writes. The body
    // is held by reference, so it must outlive this object.
    explicit CSetCfg(CPacketCfgInfo& body) : m_Body(body) { SetCaption("SetCfg"); }
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override
    {
        return CCfgInfoTranslation().CfgStructToPacket(archive, m_Body);
    }

private:
    CPacketCfgInfo& m_Body;
};

// A whole translation without a login: a get of the reply document, a set's document.
struct Translated {
    std::vector<uint8_t> host;
    uint32_t configLen = 0;
};

// Wraps the inner XML in a reply element, decodes it and returns the whole host buffer. It expects
// the translation itself to return 0, so a block that cannot be delivered shows up as length 0 and
// zero bytes, not as an error code.
Translated TranslateGet(uint32_t id, uint32_t selector, const std::string& inner, uint32_t replyLen = 0)
{
    CPacketCfgInfo body;
    body.MainCommand = id;
    body.AssistCommand = selector;
    std::string text = "<GetCfgReply ConfigLen=\"" + std::to_string(replyLen) + "\">" + inner + "</GetCfgReply>";
    std::vector<char> buffer(text.begin(), text.end());
    // The archive gets a writable copy whose size includes the terminating zero.
    buffer.push_back('\0');
    ZEP_SerializeObject::CSerializeXML archive;
    EXPECT_EQ(archive.Initialize(ZEP_SerializeObject::CSerializeXML::MODE_DECODE, buffer.data(),
                                 static_cast<uint32_t>(buffer.size())),
              0u);
    EXPECT_EQ(CCfgInfoTranslation().CfgPacketToStruct(archive, body), 0u);
    archive.Clean();
    Translated out;
    // Copies the full buffer, not just ConfigLen bytes, so callers can also check that nothing was
    // written past the block.
    out.host.assign(body.m_acConfig, body.m_acConfig + CPacketCfgInfo::CONFIG_BUFFER_SIZE);
    out.configLen = body.ConfigLen;
    return out;
}

std::string TranslateSet(uint32_t id, uint32_t selector, const void* host, uint32_t length)
{
    CPacketCfgInfo body;
    body.MainCommand = id;
    body.AssistCommand = selector;
    body.ConfigLen = length;
    // Nothing here bounds length, so it must not exceed the body's config buffer. The bytes go
    // straight into the array, and MarkUsed is then told how many there are.
    memcpy(body.m_acConfig, host, length);
    body.MarkUsed(length);
    std::vector<char> buffer(4u << 20);
    ZEP_SerializeObject::CSerializeXML archive;
    EXPECT_EQ(archive.Initialize(ZEP_SerializeObject::CSerializeXML::MODE_ENCODE, buffer.data(),
                                 static_cast<uint32_t>(buffer.size())),
              0u);
    CSetCfg request(body);
    archive.Serialize(request);
    std::string text;
    uint32_t written = 0;
    // The reported length counts one byte beyond the text, which is dropped. The test for written
    // > 0 keeps that subtraction from wrapping. A failed flush leaves the result empty.
    if (archive.Flush() == 0 && archive.GetLength(&written) == 0 && written > 0)
        text.assign(buffer.data(), written - 1);
    archive.Clean();
    return text;
}

// The inner elements of a set's "SetCfg", ready to stand in a reply.
std::string Inner(const std::string& request)
{
    TiXmlDocument document;
    document.Parse(request.c_str());
    std::string inner;
    TiXmlElement* root = document.RootElement();
    // A request that does not parse has no root and gives an empty string, the same result as a
    // request without child elements.
    for (TiXmlElement* child = root != nullptr ? root->FirstChildElement() : nullptr; child != nullptr;
         child = child->NextSiblingElement()) {
        TiXmlPrinter printer;
        printer.SetStreamPrinting();
        child->Accept(&printer);
        inner += printer.CStr();
    }
    return inner;
}

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset)
{
    // Copying with memcpy reads at any offset without alignment trouble. The offset is not
    // checked, so offset plus the size of T must stay within the vector.
    T value;
    memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

// The bytes a form covers in one direction (a count per byte), its members included.
void Cover(const CfgHostForm& form, uint8_t way, uint32_t base, std::vector<int>& covered)
{
    for (uint32_t i = 0; i < form.count; ++i) {
        const CfgHostField& f = form.fields[i];
        // A field may serve gets, sets or both; those outside the asked direction count as no
        // coverage.
        if ((f.way & way) == 0)
            continue;
        uint32_t width = f.width;
        switch (f.kind) {
        case CFG_COPY_NUMBER:
            // A number may be stored in the host block at another width than the field's own; a
            // nonzero hostWidth wins.
            width = f.hostWidth != 0 ? f.hostWidth : f.width;
            break;
        case CFG_COPY_FIXED:
            width = 4;
            break;
        case CFG_COPY_RECORD:
            // A nested form's offsets are relative to its own start, so the field's host offset is
            // added to the base. Array items add k strides as well: in the device state, channel 2
            // starts at 4 + 2 * 36 = 76.
            Cover(*f.form, way, base + f.host, covered);
            continue;
        case CFG_COPY_ARRAY:
            for (uint32_t k = 0; k < f.count; ++k)
                Cover(*f.form, way, base + f.host + k * f.stride, covered);
            continue;
        default:
            break;
        }
        for (uint32_t b = 0; b < width; ++b)
            ++covered.at(base + f.host + b);
    }
}

std::vector<int> Coverage(const CfgHostForm& form, uint8_t way)
{
    // The 64 spare bytes let a field that runs slightly past the form be counted and reported by
    // offset; beyond them, at() throws.
    std::vector<int> covered(form.size + 64, 0);
    Cover(form, way, 0, covered);
    return covered;
}

struct Range {
    uint32_t from, to; // [from, to)
};

TEST(CfgDeviceHostForms, EveryFormCarriesItsBytesOnceAndLeavesOnlyItsReservedRanges)
{
    using namespace CfgHostDevice;
    // Ranges list bytes that no field may touch. In the installation info each 21-byte text ends
    // one past a word boundary, at 25 and 49, so three bytes of padding follow up to 28 and 52. In
    // storage, bytes 4 to 10243 are skipped both ways. A set of 161 takes nothing from its 14
    // bytes.
    const struct {
        const CfgHostForm& form;
        uint32_t size;
        std::vector<Range> untouchedGet; // bytes a get leaves as the caller cleared them
        std::vector<Range> untouchedSet; // bytes a set ignores
    } rows[] = {
        {DeviceInfo(), 176, {}, {}},
        {UserDefined(), 10244, {}, {}},
        {DeviceState(), 1156, {}, {}},
        {Maintenance(), 44, {}, {}},
        {Protocol(), 8, {}, {}},
        {AlarmCfgEx(), 14, {}, {{0, 14}}},
        {DeviceCfg(), 2028, {}, {}},
        {InstallInfo(), 100, {{25, 28}, {49, 52}}, {{25, 28}, {49, 52}}},
        {StorageCfg(), 19460, {{4, 10244}}, {{4, 10244}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.form.name);
        EXPECT_EQ(row.form.size, row.size);
        // A get must write each byte exactly once, since a second write would overwrite the first.
        // A set may read a byte more than once, as the protocol form does with its first word. The
        // loop runs into the spare bytes too, where any coverage fails.
        const auto check = [&](uint8_t way, const std::vector<Range>& untouched) {
            const std::vector<int> covered = Coverage(row.form, way);
            for (uint32_t b = 0; b < covered.size(); ++b) {
                bool reserved = b >= row.size;
                for (const Range& range : untouched)
                    reserved = reserved || (b >= range.from && b < range.to);
                if (reserved)
                    ASSERT_EQ(covered[b], 0) << "byte " << b << " way " << int(way);
                else if (way == CFG_WAY_GET)
                    ASSERT_EQ(covered[b], 1) << "byte " << b; // written once
                else
                    ASSERT_GE(covered[b], 1) << "byte " << b;
            }
        };
        check(CFG_WAY_GET, row.untouchedGet);
        check(CFG_WAY_SET, row.untouchedSet);
    }
}

// A get of a device document into a cleared buffer, with a canary after the form.
template <class R>
std::vector<uint8_t> Get(const CfgHostForm& form, R& record, const std::string& document)
{
    EXPECT_EQ(DecodeRecord(Doc(document), record), 0u);
    std::vector<uint8_t> bytes(form.size + 16, 0);
    // The returned vector keeps these 16 canary bytes, so it is longer than the form.
    memset(bytes.data() + form.size, 0xEE, 16);
    CfgHostGet(form, record, bytes.data());
    for (size_t i = form.size; i < bytes.size(); ++i)
        EXPECT_EQ(bytes[i], 0xEE) << form.name << " wrote past its form at " << i;
    return bytes;
}

TEST(CfgDeviceHostForms, IdentityStateMaintenanceAndSnapshotValuesLandAtTheirOffsets)
{
    CPacketDeviceInfo info;
    auto b = Get(CfgHostDevice::DeviceInfo(), info,
                 "<DeviceInfo AlarmInChannels=\"1\" AlarmOutChannels=\"2\" AudioInChannels=\"3\" "
                 "SpotOutChannles=\"4\" VGAChannels=\"5\" VideoInChannels=\"6\" VoiceInChannels=\"7\" BoardType=\"-2\" "
                 "SerialNum=\"SN\" DspVersion=\"DSP\" HardwareVersion=\"HW\" SoftwareVersion=\"SW\" TypeName=\"TN\" />");
    EXPECT_EQ(At<uint32_t>(b, 0), 1u);
    // The signed text -2 arrives as its 32-bit two's complement pattern in an unsigned field.
    EXPECT_EQ(At<uint32_t>(b, 4), 0xFFFFFFFEu);
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[8]), "TN");
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[40]), "SN");
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[72]), "HW");
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[104]), "SW");
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[136]), "DSP");
    // Host order differs from attribute order: video 6, audio 3, alarm in 1, alarm out 2, VGA 5,
    // spot 4, voice 7, then a zero byte.
    const uint8_t counts[] = {6, 3, 1, 2, 5, 4, 7, 0};
    EXPECT_EQ(memcmp(&b[168], counts, sizeof(counts)), 0);

    // Without its last attribute the identity is not valid.
    CPacketDeviceInfo partial;
    b = Get(CfgHostDevice::DeviceInfo(), partial, "<DeviceInfo AlarmInChannels=\"1\" />");
    EXPECT_EQ(At<uint32_t>(b, 0), 0u);

    CPacketDeviceState state;
    b = Get(CfgHostDevice::DeviceState(), state,
            "<DeviceState><ChannelStateArray><ChannelStateArray_2 Motion=\"8\" UseAuxVideoStream=\"4\" ViLost=\"7\" "
            "ChildVideoBitrate=\"2\" RecordType=\"6\" VideoBitrate=\"1\" UseVGAVideoStream=\"5\" VGAVideoBitrate=\"3\" "
            "/></ChannelStateArray></DeviceState>");
    EXPECT_EQ(At<uint32_t>(b, 0), 1u);
    for (uint32_t k = 0; k < 9; ++k) // the item's flag, then the values 1 to 8 in host order
        EXPECT_EQ(At<int32_t>(b, 4 + 36 * 2 + 4 * k), static_cast<int32_t>(k == 0 ? 1 : k)) << "word " << k;
    // The next channel had no element, so its flag stays 0.
    EXPECT_EQ(At<int32_t>(b, 4 + 36 * 3), 0);

    CPacketMaintenance maintenance;
    b = Get(CfgHostDevice::Maintenance(), maintenance,
            "<Maintenance><MaintenanceCommon Enable=\"1\" Mode=\"2\" WeekDayMask=\"127\">" + TimeElement("SySTime", 9) +
                "</MaintenanceCommon></Maintenance>");
    // Two valid flags come first, for the record and its common part, then enable, mode and mask.
    // The date from base 9 follows: 2000 + 9, 1 + 9 % 12 = 10, 1 + 9 % 28 = 10, hour 9, minute 9,
    // and second 9 * 7 % 60 = 3.
    const int32_t words[] = {1, 1, 1, 2, 127, 2009, 10, 10, 9, 9, 3};
    for (size_t k = 0; k < 11; ++k)
        EXPECT_EQ(At<int32_t>(b, 4 * k), words[k]) << "word " << k;

    // The protocol's first word is its valid flag.
    CPacketProtocol protocol;
    b = Get(CfgHostDevice::Protocol(), protocol, "<Protocol ProtocolName=\"3\" />");
    EXPECT_EQ(At<uint32_t>(b, 0), 1u);
    EXPECT_EQ(At<uint32_t>(b, 4), 3u);

    CPacketAlarmCfgEx ex;
    b = Get(CfgHostDevice::AlarmCfgEx(), ex,
            "<alarm_cfg_ex><snapshot_cap resolution=\"-3\" dyn_reso=\"513\" /></alarm_cfg_ex>");
    // The form ends at 14 and is not rounded up to a multiple of four, so the canary starts right
    // after the 16-bit value at offset 12.
    EXPECT_EQ(b.size(), 14u + 16u);
    EXPECT_EQ(At<uint32_t>(b, 0), 1u);
    EXPECT_EQ(At<uint32_t>(b, 4), 1u);
    EXPECT_EQ(At<int32_t>(b, 8), -3);
    EXPECT_EQ(At<uint16_t>(b, 12), 513);

    CPacketUserDefinedCfg data;
    b = Get(CfgHostDevice::UserDefined(), data, "<UserDefineCfg Data=\"" + std::string(10239, 'q') + "\" />");
    EXPECT_EQ(At<uint32_t>(b, 0), 1u);
    // The text starts at 4, so its 10239 characters end at 10242 and the terminator takes the last
    // byte, 10243.
    EXPECT_EQ(b[10242], 'q');
    EXPECT_EQ(b[10243], 0);

    // The switches, items of numbers, through the whole translation.
    const Translated avc = TranslateGet(157, CFG_SELECTOR_ALL,
                                        "<Velocodec><nEnableAVC nEnableAVC_0=\"-1\" nEnableAVC_31=\"9\" /></Velocodec>",
                                        132);
    EXPECT_EQ(avc.configLen, 132u);
    EXPECT_EQ(At<uint32_t>(avc.host, 0), 1u);
    EXPECT_EQ(At<uint32_t>(avc.host, 4), 0xFFFFFFFFu);
    EXPECT_EQ(At<uint32_t>(avc.host, 4 + 4 * 31), 9u);
    // The flag and 32 switches fill 33 words, or 132 bytes; the word after them must stay zero.
    EXPECT_EQ(At<uint32_t>(avc.host, 4 + 4 * 32), 0u);
}

TEST(CfgDeviceHostForms, DeviceConfigurationInstallationAndStorageValuesLandAtTheirOffsets)
{
    CPacketDeviceCfg cfg;
    auto b = Get(CfgHostDevice::DeviceCfg(), cfg,
                 "<DeviceCfg><DST EnableDST=\"1\" mode=\"2\" DSTBias=\"60\">" + TimeElement("StartTime", 1) +
                     TimeElement("EndTime", 2) +
                     "<wm_start mon=\"3\" week=\"2\" day=\"1\" hour=\"4\" min=\"5\" sec=\"6\" /></DST>"
                     "<Normal devid=\"11\" vo_standard=\"12\" lang=\"13\" logout_delay=\"14\" scrsav_delay=\"15\" "
                     "mbg_contrst=\"16\">" +
                     NameElement("Name", 1) +
                     "</Normal><SysDateTime dfmt=\"1\" tfmt=\"2\" tz=\"3\" nEnabletzV2=\"1\" ntzV2=\"8\">" +
                     TimeElement("datetime", 20) +
                     "<NTP enable_ntp=\"1\" server=\"ntp\" /></SysDateTime>"
                     "<RecordAdvanced overwrite=\"1\" mode=\"2\" audioin_if=\"3\" /></DeviceCfg>");
    // Pairs of byte offset and expected word, which pin the layout of the nested blocks. For
    // example, EndTime starts at 36 with 2002 and its second sits 20 bytes on, at 56, with 2 * 7 %
    // 60 = 14. Offset 80 is 0 because the document has no wm_end, so that block stays invalid.
    const struct {
        uint32_t offset;
        int32_t value;
    } words[] = {
        {0, 1},     {4, 1},     {8, 1},     {12, 2001}, {36, 2002}, {56, 14},  {60, 60},   {64, 2},
        {68, 1},    {80, 0},    {92, 1},    {96, 1},    {100, 2},   {104, 3},  {108, 2020}, {132, 1},
        {136, 1},   {396, 1},   {400, 8},   {652, 1},   {656, 1},   {704, 1},  {708, 16},  {712, 2},
        {1436, 1},  {1472, 2},  {1476, 12}, {1480, 11}, {1500, 16}, {1760, 1}, {1764, 1},  {1768, 2},
        {1772, 3},
    };
    for (const auto& w : words)
        EXPECT_EQ(At<int32_t>(b, w.offset), w.value) << "offset " << w.offset;
    // Month, week, day, hour, minute and second take one byte each after the flag at 68, followed
    // by two zero bytes.
    const uint8_t week[] = {3, 2, 1, 4, 5, 6, 0, 0};
    EXPECT_EQ(memcmp(&b[72], week, sizeof(week)), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[140]), "ntp");
    EXPECT_EQ(At<uint16_t>(b, 660), 0x4E01);
    // The lattice travels as hex digits, two for each byte: 0102a0b0 puts 0xA0 at index 2.
    EXPECT_EQ(b[716 + 2], 0xA0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[1440]), "f1");

    CPacketInstallInfo install;
    b = Get(CfgHostDevice::InstallInfo(), install,
            "<ins_info com_name=\"" + std::string(30, 'n') + "\" com_num=\"42\">" + TimeElement("Ins_Date", 3) +
                TimeElement("Main_Date", 4) + "</ins_info>");
    EXPECT_EQ(At<uint32_t>(b, 0), 1u);
    // A 30-character name is cut to 20, leaving room for the terminator in its 21 bytes. Offset
    // 25, checked next, is the first padding byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4])), std::string(20, 'n'));
    EXPECT_EQ(b[25], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[28]), "42");
    EXPECT_EQ(At<int32_t>(b, 52), 2003);
    EXPECT_EQ(At<int32_t>(b, 76), 2004);
    EXPECT_EQ(At<int32_t>(b, 96), 4 * 7 % 60);

    CPacketStorageCfg storage;
    b = Get(CfgHostDevice::StorageCfg(), storage,
            "<StorageCfg><WorkMode WorkMode=\"5\" /><disk><disk_15 busid=\"1\" prod_type=\"WD\" magic=\"77\" "
            "status=\"2\" total=\"1000\" aval=\"10\" type=\"3\" /></disk><DiskGroupArray><DiskGroupArray_7 "
            "Enable=\"1\" BindChannelMask=\"3\" DataKeepTime=\"4\" GroupType=\"2\" PartitionCount=\"1\" " +
                [] {
                    // Attribute names carry a two-digit index, 00 to 31, while the values p0 to
                    // p31 are not padded.
                    std::string names;
                    for (int k = 0; k < 32; ++k)
                        names += "PartitionList" + std::string(k < 10 ? "0" : "") + std::to_string(k) + "=\"p" +
                                 std::to_string(k) + "\" ";
                    return names;
                }() +
                "/></DiskGroupArray></StorageCfg>");
    EXPECT_EQ(At<uint32_t>(b, 0), 1u);
    for (uint32_t i = 4; i < 10244; ++i)
        ASSERT_EQ(b[i], 0) << "reserved byte " << i;
    // Disks take 308 bytes each, so item 15 is the last and starts at 14864. The table ends at
    // 10244 + 16 * 308 = 15172, where the groups begin.
    const uint32_t disk = 10244 + 308 * 15;
    EXPECT_EQ(At<uint32_t>(b, disk), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[disk + 8]), "WD");
    EXPECT_EQ(At<int32_t>(b, disk + 32), 2);
    EXPECT_EQ(At<uint32_t>(b, disk + 36), 1000u);
    EXPECT_EQ(At<int32_t>(b, disk + 44), 3);
    EXPECT_EQ(At<int32_t>(b, disk + 48), 77);
    const uint32_t group = 15172 + 536 * 7;
    EXPECT_EQ(At<uint32_t>(b, group), 1u);
    EXPECT_EQ(At<int32_t>(b, group + 8), 2);
    EXPECT_EQ(At<int32_t>(b, group + 12), 3);
    // Names take 16 bytes each from offset 24 of the group, so the 32nd ends at 24 + 32 * 16 =
    // 536, exactly the group's size.
    EXPECT_STREQ(reinterpret_cast<const char*>(&b[group + 24 + 16 * 31]), "p31");
}

// Host block → record → XML → a fresh record → host block.
template <class R, class H>
H RoundTrip(const CfgHostForm& form, const H& host, std::string* text = nullptr)
{
    R sent;
    CfgHostSet(form, sent, &host);
    const std::string encoded = EncodeRecord(sent);
    if (text != nullptr)
        *text = encoded;
    R received;
    // The encoder's first line, the declaration, is cut off because the text is placed inside a
    // Command element. Without a newline, npos + 1 wraps to 0 and the whole text is kept.
    EXPECT_EQ(DecodeRecord("<Command ID=\"15\">" + encoded.substr(encoded.find('\n') + 1) + "</Command>", received), 0u);
    H back;
    // Bytes the form does not write stay zero, so a round trip can only match if the source block
    // has zeros in its reserved bytes too.
    memset(&back, 0, sizeof(back));
    CfgHostGet(form, received, &back);
    return back;
}

template <class H>
void ExpectSame(const H& a, const H& b, uint32_t size = sizeof(H))
{
    // Compares raw bytes, padding included, which is why the seeded blocks are cleared before they
    // are filled. A mismatch stops this function at the first differing byte but not the calling
    // test.
    const uint8_t* pa = reinterpret_cast<const uint8_t*>(&a);
    const uint8_t* pb = reinterpret_cast<const uint8_t*>(&b);
    for (uint32_t i = 0; i < size; ++i)
        ASSERT_EQ(pa[i], pb[i]) << "byte " << i;
}

void FillTime(KestrionCfgTime* t, int base)
{
    t->Year = 2000 + base;
    t->Month = 1 + base % 12;
    t->Day = 1 + base % 28;
    t->Hour = base % 24;
    t->Minute = base % 60;
    // A negative second is no real clock value; it checks that the number travels with its sign
    // and is not range-checked. Base 8 gives -8.
    t->Second = -base;
}

KestrionCfgDeviceInfo SeededDeviceInfo()
{
    KestrionCfgDeviceInfo info;
    memset(&info, 0, sizeof(info));
    info.Valid = 1;
    // The top bit is set, so the value has to survive a trip through signed text.
    info.BoardType = 0x80000001u;
    strcpy(info.TypeName, "model");
    // Fills all but the last of the 32 bytes, the longest text that still has its terminator.
    memset(info.SerialNum, 's', 31);
    strcpy(info.HardwareVersion, "hw-2");
    strcpy(info.SoftwareVersion, "v3.1");
    strcpy(info.DspVersion, "d");
    // The largest value a one-byte count can hold.
    info.VideoInChannels = 255;
    info.AudioInChannels = 1;
    info.AlarmInChannels = 4;
    info.AlarmOutChannels = 2;
    info.VGAChannels = 1;
    info.VoiceInChannels = 9;
    return info;
}

TEST(CfgDeviceHostForms, HostBlocksGoOutAndComeBackByteForByte)
{
    const KestrionCfgDeviceInfo info = SeededDeviceInfo();
    ExpectSame(RoundTrip<CPacketDeviceInfo>(CfgHostDevice::DeviceInfo(), info), info);

    KestrionCfgDeviceInfoEx ex;
    for (uint32_t i = 0; i < 32; ++i)
        ex.EnableAVC[i] = i * 0x10000001u;
    ex.Valid = 1;
    const std::string exRequest = TranslateSet(158, CFG_SELECTOR_ALL, &ex, sizeof(ex));
    EXPECT_NE(exRequest.find("ConfigLen=\"132\""), std::string::npos) << exRequest;
    // The set goes out under 158 and its elements are fed back as a reply to 157. The reply
    // announces length 0, yet the block must still arrive.
    const Translated exBack = TranslateGet(157, CFG_SELECTOR_ALL, Inner(exRequest));
    EXPECT_EQ(memcmp(exBack.host.data(), &ex, sizeof(ex)), 0);

    // Allocated on the heap because the block is over ten kilobytes; the storage block below is
    // nearly twice that.
    auto data = std::make_unique<KestrionCfgUserDefined>();
    memset(data.get(), 0, sizeof(*data));
    data->Valid = 1;
    memset(data->Data, 'u', 10239);
    ExpectSame(RoundTrip<CPacketUserDefinedCfg>(CfgHostDevice::UserDefined(), *data), *data);

    KestrionCfgDeviceState state;
    memset(&state, 0, sizeof(state));
    state.Valid = 1;
    for (int i = 0; i < 32; ++i) {
        KestrionCfgChannelState& c = state.Channel[i];
        c.Valid = 1;
        c.VideoBitrate = i * 100;
        // Negative and zero values are mixed in, so a lost sign would show up.
        c.ChildVideoBitrate = -i;
        c.VGAVideoBitrate = i + 3;
        c.UseAuxVideoStream = i % 2;
        c.UseVGAVideoStream = 1 - i % 2;
        c.RecordType = i % 5;
        c.ViLost = i % 3;
        c.Motion = i % 7;
    }
    ExpectSame(RoundTrip<CPacketDeviceState>(CfgHostDevice::DeviceState(), state), state);

    KestrionCfgMaintenance maintenance = {1, 1, 1, 2, 0x7F, {0, 0, 0, 0, 0, 0}};
    FillTime(&maintenance.Time, 8);
    ExpectSame(RoundTrip<CPacketMaintenance>(CfgHostDevice::Maintenance(), maintenance), maintenance);

    KestrionCfgProtocol protocol = {1, 0xFFFFFFFFu};
    ExpectSame(RoundTrip<CPacketProtocol>(CfgHostDevice::Protocol(), protocol), protocol);

    KestrionCfgInstallInfo install;
    memset(&install, 0, sizeof(install));
    install.Valid = 1;
    memset(install.CompanyName, 'c', 20);
    strcpy(install.CompanyNumber, "n-1");
    FillTime(&install.InstallDate, 1);
    FillTime(&install.MaintenanceDate, 2);
    ExpectSame(RoundTrip<CPacketInstallInfo>(CfgHostDevice::InstallInfo(), install), install);

    auto storage = std::make_unique<KestrionCfgStorage>();
    memset(storage.get(), 0, sizeof(*storage));
    storage->Valid = 1;
    for (int i = 0; i < 16; ++i) {
        KestrionCfgDisk& d = storage->Disk[i];
        // Entries 0, 3, 6, 9, 12 and 15 are invalid, so valid items must find their way back to
        // their own index past empty ones.
        d.Valid = i % 3 == 0 ? 0 : 1;
        if (d.Valid == 0)
            continue; // an invalid entry travels empty and comes back all zero
        d.BusId = i;
        snprintf(d.ProductType, sizeof(d.ProductType), "disk-%d", i);
        d.Status = 1;
        // Above 2^31, so the total has to be handled as unsigned or keep its bit pattern through
        // signed text.
        d.Total = 0xF0000000u + i;
        d.Available = i;
        d.Type = 2;
        d.Magic = -i;
    }
    for (int g = 0; g < 8; ++g) {
        KestrionCfgDiskGroup& group = storage->DiskGroup[g];
        group.Valid = 1;
        group.Enable = 1;
        group.GroupType = g;
        group.BindChannelMask = 1 << g;
        group.DataKeepTime = 30;
        group.PartitionCount = 3; // all 32 names travel whatever the count
        for (int k = 0; k < 32; ++k)
            snprintf(group.PartitionList[k], 16, "g%dp%d", g, k);
    }
    ExpectSame(RoundTrip<CPacketStorageCfg>(CfgHostDevice::StorageCfg(), *storage), *storage);
}

// Fills every nested block with a valid flag of 1, as a base that tests can switch parts off from.
// The golden document 126_all.xml holds the values given here, so a change to one needs a change
// to the other.
KestrionCfgDeviceCfg SeededDeviceCfg()
{
    KestrionCfgDeviceCfg cfg;
    memset(&cfg, 0, sizeof(cfg));
    cfg.Valid = 1;
    cfg.DSTValid = 1;
    cfg.EnableDST = 1;
    FillTime(&cfg.StartTime, 3);
    FillTime(&cfg.EndTime, 4);
    cfg.DSTBias = 60;
    cfg.DSTMode = 1;
    // Flag, month, week, day, hour, minute and second, then two reserved bytes that must be zero
    // to survive the byte comparison.
    cfg.WeekStart = {1, 3, 2, 0, 2, 0, 0, {0, 0}};
    cfg.WeekEnd = {1, 10, 5, 0, 3, 0, 0, {0, 0}};
    cfg.SysDateTime.Valid = 1;
    cfg.SysDateTime.DateFormat = 2;
    cfg.SysDateTime.TimeFormat = 1;
    // The bit pattern of -8 in an unsigned field; the round-trip test looks for it in the XML as
    // tz="-8".
    cfg.SysDateTime.TimeZone = 0xFFFFFFF8u;
    FillTime(&cfg.SysDateTime.DateTime, 26);
    cfg.SysDateTime.NTP.Valid = 1;
    cfg.SysDateTime.NTP.Enable = 1;
    strcpy(cfg.SysDateTime.NTP.Server, "time.lan");
    cfg.SysDateTime.EnableTimeZoneV2 = 1;
    cfg.SysDateTime.TimeZoneV2 = -480;
    KestrionCfgSysNormal& normal = cfg.Normal;
    normal.Valid = 1;
    normal.Name.Valid = 1;
    for (int i = 0; i < 21; ++i)
        normal.Name.Name[i] = static_cast<uint16_t>(i < 6 ? 0x5B00 + i : 0);
    normal.Name.CharSet = 1;
    normal.Name.Width = 24;
    normal.Name.Height = 3;
    // A lattice of 24 by 3 dots at one bit each takes 24 / 8 * 3 = 9 bytes, filled with 0x11 to
    // 0x99 so that each differs.
    for (int i = 0; i < 9; ++i)
        normal.Name.Lattice[i] = static_cast<uint8_t>(0x11 * (i + 1));
    normal.Name.FontValid = 1;
    strcpy(normal.Name.FontName, "Song");
    normal.Name.FontStyle = 1;
    normal.Name.FontSize = 16;
    normal.DeviceId = 7;
    normal.VideoStandard = 1;
    normal.Language = 2;
    normal.LogoutDelay = 300;
    normal.ScreenSaverDelay = 60;
    normal.Contrast = 50;
    cfg.RecordAdvanced.Valid = 1;
    cfg.RecordAdvanced.Overwrite = 1;
    cfg.RecordAdvanced.Mode = 2;
    cfg.RecordAdvanced.AudioIn = 1;
    return cfg;
}

TEST(CfgDeviceHostForms, DeviceConfigurationGoesOutAndComesBackWithItsNameAndClock)
{
    const KestrionCfgDeviceCfg cfg = SeededDeviceCfg();
    std::string text;
    ExpectSame(RoundTrip<CPacketDeviceCfg>(CfgHostDevice::DeviceCfg(), cfg, &text), cfg);
    EXPECT_NE(text.find("server=\"time.lan\""), std::string::npos);
    EXPECT_NE(text.find("tz=\"-8\""), std::string::npos);
}

TEST(CfgDeviceHostForms, ABlockWhoseFirstWordIsNotOneGoesOutEmpty)
{
    KestrionCfgDeviceCfg cfg = SeededDeviceCfg();
    // Only the flags are cleared and the other fields keep their seeded values, so any attribute
    // found in Normal or wm_end would have come from an invalid block.
    cfg.Normal.Valid = 0;
    cfg.WeekEnd.Valid = 0;
    CPacketDeviceCfg record;
    CfgHostSet(CfgHostDevice::DeviceCfg(), record, &cfg);
    TiXmlDocument document;
    document.Parse(EncodeRecord(record).c_str());
    TiXmlElement* root = document.RootElement();
    ASSERT_NE(root, nullptr);
    TiXmlElement* normal = root->FirstChildElement("Normal");
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->FirstAttribute(), nullptr);
    EXPECT_EQ(normal->FirstChildElement(), nullptr);
    // Siblings of the switched-off blocks must still carry their attributes: an invalid block
    // affects itself and what is nested in it.
    EXPECT_NE(root->FirstChildElement("SysDateTime")->Attribute("dfmt"), nullptr);
    EXPECT_NE(root->FirstChildElement("RecordAdvanced")->Attribute("audioin_if"), nullptr);
    TiXmlElement* dst = root->FirstChildElement("DST");
    EXPECT_NE(dst->FirstChildElement("wm_start")->Attribute("mon"), nullptr);
    EXPECT_EQ(dst->FirstChildElement("wm_end")->FirstAttribute(), nullptr);

    KestrionCfgDeviceInfo info;
    memset(&info, 0, sizeof(info));
    strcpy(info.TypeName, "x");
    CPacketDeviceInfo identity;
    CfgHostSet(CfgHostDevice::DeviceInfo(), identity, &info);
    // The type name was filled in, but with the flag at 0 none of it is sent.
    EXPECT_EQ(Flat(identity), "<DeviceInfo />");

    cfg.Valid = 2; // only exactly 1 switches a block on
    CPacketDeviceCfg off;
    CfgHostSet(CfgHostDevice::DeviceCfg(), off, &cfg);
    // An invalid outer block drops its nested ones too, although SysDateTime and others still have
    // a flag of 1.
    EXPECT_EQ(Flat(off), "<DeviceCfg />");
}

TEST(CfgDeviceHostForms, AProtocolSetCopiesItsFirstWordIntoTheReservedWordToo)
{
    const KestrionCfgProtocol host = {1, 5};
    CPacketProtocol record;
    CfgHostSet(CfgHostDevice::Protocol(), record, &host);
    EXPECT_EQ(record.m_Body.m_bValid, 1);
    // One host word feeds two record fields, the flag and the reserved word. The reserved word
    // does not show in the XML checked next.
    EXPECT_EQ(record.m_Body.Reserved, 1u);
    EXPECT_EQ(Flat(record), "<Protocol ProtocolName=\"5\" />");
}

} // namespace

namespace {

TEST(CfgDeviceHostForms, TheOpaqueBlockGoesOutAsBase64AndComesBackWithItsLength)
{
    CPacketAppFeatureCfg sent;
    ASSERT_EQ(CfgAppFeatureSet(sent, "abc", 3), 0u);
    // Three bytes make exactly four base64 characters, so there is no padding.
    EXPECT_EQ(Flat(sent), "<AppFeatureConfig><AppFeature AppFeature=\"YWJj\" /></AppFeatureConfig>");

    CPacketAppFeatureCfg got;
    ASSERT_EQ(DecodeRecord(Doc("<AppFeatureConfig><AppFeature AppFeature=\"YWJj\" /></AppFeatureConfig>"), got), 0u);
    std::vector<uint8_t> host(KESTRION_CFG_APP_FEATURE_MAX, 0);
    // A starting value that no case expects, so a length left unwritten would be noticed.
    uint32_t length = 99;
    ASSERT_EQ(CfgAppFeatureGet(got, host.data(), KESTRION_CFG_APP_FEATURE_MAX, &length), 0u);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(host.data()), 4), std::string("abc\0", 4));
}

TEST(CfgDeviceHostForms, ABlockThatDoesNotFitTheHostBufferIsRefusedWhole)
{
    // The largest block fits; three bytes more do not.
    const struct {
        // The step is 3 because base64 works in groups of three bytes, so the longer text is one
        // whole group over the limit.
        uint32_t bytes;
        uint32_t result;
    } rows[] = {{KESTRION_CFG_APP_FEATURE_MAX, 0}, {KESTRION_CFG_APP_FEATURE_MAX + 3, 1}};
    for (const auto& row : rows) {
        std::vector<uint8_t> block(row.bytes);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<uint8_t>(i * 31 + 7);
        // The device side's text, made by the record of a wider buffer's writer.
        std::string text;
        {
            ZEP_CommonKit::CBase64 codec;
            codec.Encode(block.data(), static_cast<int32_t>(block.size()), text);
        }
        CPacketAppFeatureCfg got;
        ASSERT_EQ(DecodeRecord(Doc("<AppFeatureConfig><AppFeature AppFeature=\"" + text + "\" /></AppFeatureConfig>"),
                               got),
                  0u);
        // The buffer is really 64 bytes longer than the size passed in, so a write past the stated
        // limit lands in memory the test can inspect.
        std::vector<uint8_t> host(KESTRION_CFG_APP_FEATURE_MAX + 64, 0);
        uint32_t length = 99;
        EXPECT_EQ(CfgAppFeatureGet(got, host.data(), KESTRION_CFG_APP_FEATURE_MAX, &length), row.result);
        if (row.result == 0) {
            EXPECT_EQ(length, row.bytes);
            EXPECT_EQ(memcmp(host.data(), block.data(), row.bytes), 0);
        } else {
            // A refusal sets the length to 0 and leaves the buffer untouched, with no truncated
            // prefix in it.
            EXPECT_EQ(length, 0u);
            for (size_t i = 0; i < host.size(); ++i)
                ASSERT_EQ(host[i], 0) << "byte " << i;
        }
    }

    // Text that decodes to nothing is refused the same way.
    for (const char* bad : {"", "Y", "&#x0D;&#x0A;"}) {
        CPacketAppFeatureCfg got;
        ASSERT_EQ(DecodeRecord(Doc(std::string("<AppFeatureConfig><AppFeature AppFeature=\"") + bad +
                                   "\" /></AppFeatureConfig>"),
                               got),
                  0u);
        std::vector<uint8_t> host(64, 0);
        uint32_t length = 99;
        // Decoding the document succeeded; the refusal comes only when the text is turned into
        // bytes. A lone Y carries 6 bits, less than one byte.
        EXPECT_EQ(CfgAppFeatureGet(got, host.data(), static_cast<uint32_t>(host.size()), &length), 1u) << bad;
        EXPECT_EQ(length, 0u) << bad;
    }
}

TEST(CfgDeviceHostForms, ARefusedBlockNeverGoesOutAsTheEarlierOne)
{
    CPacketAppFeatureCfg sent;
    ASSERT_EQ(CfgAppFeatureSet(sent, "abc", 3), 0u);
    std::vector<uint8_t> tooLong(KESTRION_CFG_APP_FEATURE_MAX + 1, 1);
    EXPECT_EQ(CfgAppFeatureSet(sent, tooLong.data(), static_cast<uint32_t>(tooLong.size())), 1u);
    // The failed set also removed the text of the earlier one, so sending the record after an
    // ignored error cannot repeat old data. The record stays usable, as the next set shows.
    EXPECT_EQ(Flat(sent), "<AppFeatureConfig />");
    ASSERT_EQ(CfgAppFeatureSet(sent, "x", 1), 0u);
    // One byte gives two characters and two padding signs.
    EXPECT_EQ(Flat(sent), "<AppFeatureConfig><AppFeature AppFeature=\"eA==\" /></AppFeatureConfig>");
}

} // namespace

namespace {

std::string Normalised(const std::string& text)
{
    // Both sides of a comparison are parsed and printed again in one compact style, so
    // indentation, line breaks and the declaration do not count, while element and attribute order
    // still do. Text without a root gives an empty string.
    TiXmlDocument document;
    document.Parse(text.c_str());
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    if (document.RootElement() != nullptr)
        document.RootElement()->Accept(&printer);
    return printer.CStr();
}

std::string Golden(const char* name)
{
    const std::string path = std::string(KST_SOURCE_DIR_DEFAULT) + "/tests/cfgdevice/golden/" + name;
    FILE* file = fopen(path.c_str(), "rb");
    // A missing file reads as an empty text, which the caller must assert against to get a clear
    // failure.
    if (file == nullptr)
        return std::string();
    std::string text;
    char chunk[4096];
    size_t n;
    // Appends by count, so a short last chunk is handled and the loop ends when nothing more is
    // read.
    while ((n = fread(chunk, 1, sizeof(chunk), file)) > 0)
        text.append(chunk, n);
    fclose(file);
    return text;
}

// The record a set sends, against documents written by hand from the records' order tables.
TEST(CfgDeviceHostForms, SetsOfTheIdentityAndTheDeviceConfigurationWriteTheGoldenDocuments)
{
    const KestrionCfgDeviceInfo info = SeededDeviceInfo();
    CPacketDeviceInfo identity;
    CfgHostSet(CfgHostDevice::DeviceInfo(), identity, &info);
    // Golden files are named after the id of the set, 124 and 126, while the forms used here are
    // looked up through the matching reads, 123 and 125.
    const std::string identityGolden = Golden("124_all.xml");
    ASSERT_FALSE(identityGolden.empty());
    EXPECT_EQ(Normalised(EncodeRecord(identity)), Normalised(identityGolden));

    const KestrionCfgDeviceCfg cfg = SeededDeviceCfg();
    CPacketDeviceCfg record;
    CfgHostSet(CfgHostDevice::DeviceCfg(), record, &cfg);
    const std::string cfgGolden = Golden("126_all.xml");
    ASSERT_FALSE(cfgGolden.empty());
    EXPECT_EQ(Normalised(EncodeRecord(record)), Normalised(cfgGolden));
}

} // namespace

namespace {

TEST(CfgDeviceTranslation, TheFeatureBlockTravelsAsBase64ForAnySelectorAndTakesItsLengthFromTheText)
{
    // Three unrelated selectors must give the same result, so the row may not depend on the
    // selector.
    for (uint32_t selector : {CFG_SELECTOR_ALL, 0u, 0x1234u}) {
        SCOPED_TRACE(selector);
        const std::string request = TranslateSet(201, selector, "abc", 3);
        EXPECT_NE(request.find("<AppFeatureConfig>"), std::string::npos) << request;
        EXPECT_NE(request.find("AppFeature=\"YWJj\""), std::string::npos) << request;
        EXPECT_NE(request.find("ConfigLen=\"3\""), std::string::npos) << request;

        // The reply's "ConfigLen" is not read: the length is the decoded block's.
        const Translated got = TranslateGet(
            200, selector, "<AppFeatureConfig><AppFeature AppFeature=\"YWJj\" /></AppFeatureConfig>", 77);
        EXPECT_EQ(got.configLen, 3u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.host.data()), 4), std::string("abc\0", 4));
    }

    // A text decoding to more than the buffer: nothing, length 0.
    std::vector<uint8_t> block(KESTRION_CFG_APP_FEATURE_MAX + 3, 0x5A);
    std::string text;
    ZEP_CommonKit::CBase64().Encode(block.data(), static_cast<int32_t>(block.size()), text);
    const Translated big =
        TranslateGet(200, CFG_SELECTOR_ALL, "<AppFeatureConfig><AppFeature AppFeature=\"" + text + "\" /></AppFeatureConfig>");
    // The translation still returns 0 here, so a caller can recognise the undeliverable block only
    // by its length of 0.
    EXPECT_EQ(big.configLen, 0u);
    for (size_t i = 0; i < big.host.size(); ++i)
        ASSERT_EQ(big.host[i], 0) << "byte " << i;
}

TEST(CfgDeviceTranslation, SpecialRowsOfTheDeviceArea)
{
    // 161 writes its 14 bytes and no more.
    const Translated snapshot = TranslateGet(
        161, CFG_SELECTOR_ALL, "<alarm_cfg_ex><snapshot_cap resolution=\"7\" dyn_reso=\"65535\" /></alarm_cfg_ex>", 14);
    EXPECT_EQ(At<uint32_t>(snapshot.host, 0), 1u);
    EXPECT_EQ(At<uint16_t>(snapshot.host, 12), 65535);
    // The value before it has all 16 bits set, so a spill into the next two bytes or a wrong
    // offset would be visible here.
    EXPECT_EQ(At<uint16_t>(snapshot.host, 14), 0);

    // 157 with selector 1: the user text, 10244 bytes.
    const Translated data =
        TranslateGet(157, 0x1, "<UserDefineCfg Data=\"" + std::string(10239, 'z') + "\" />", 10244);
    EXPECT_EQ(At<uint32_t>(data.host, 0), 1u);
    EXPECT_EQ(data.host[10242], 'z');
    EXPECT_EQ(data.host[10243], 0);
    EXPECT_EQ(data.host[10244], 0);

    // 137: the first word is the valid flag after a get.
    const Translated protocol = TranslateGet(137, CFG_SELECTOR_ALL, "<Protocol ProtocolName=\"4\" />", 8);
    EXPECT_EQ(At<uint32_t>(protocol.host, 0), 1u);
    EXPECT_EQ(At<uint32_t>(protocol.host, 4), 4u);

    // 133 writes nothing; 134 sends no record.
    const Translated none = TranslateGet(133, 5, "<DeviceInfo TypeName=\"x\" />", 0);
    // The reply does hold a device element, yet no byte of it may reach the host.
    for (size_t i = 0; i < 64; ++i)
        ASSERT_EQ(none.host[i], 0);
    // The word is 1, the value that marks a block as valid, so the empty request is not due to a
    // cleared flag.
    const uint32_t word = 1;
    EXPECT_EQ(Inner(TranslateSet(134, CFG_SELECTOR_ALL, &word, 4)), "");

    // The installation info of 125/0x80 is its own record, not the device configuration.
    KestrionCfgInstallInfo install;
    memset(&install, 0, sizeof(install));
    install.Valid = 1;
    strcpy(install.CompanyName, "acme");
    strcpy(install.CompanyNumber, "7");
    const std::string request = TranslateSet(126, 0x80, &install, sizeof(install));
    EXPECT_NE(request.find("<ins_info com_name=\"acme\" com_num=\"7\">"), std::string::npos) << request;
    // Guards against the selector being ignored, which would send the record that 126 writes for
    // all.
    EXPECT_EQ(request.find("DeviceCfg"), std::string::npos);
}

} // namespace
