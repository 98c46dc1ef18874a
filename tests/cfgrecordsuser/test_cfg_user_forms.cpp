// The host forms of the user, alarm and management areas over their records: a
// document written by hand decoded into the record and copied out (the bytes checked
// at the offsets of the host tables, not of the header's structures), the canary
// after the form untouched, and host blocks copied in and encoded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cfginfopacketalarm.h"
#include "cfginfopacketexception.h"
#include "cfginfopacketuser.h"
#include "cfginfotranslation.h"
#include "cfgrecords/cfg_support.h"
#include "kestrion.h"

using namespace cfg_test;
using namespace ZEP_CmdPacket;

namespace {

// Looks up a form by direction, id and selector, sizes a zeroed buffer from it, and passes both to
// CfgCopyForm. Its last argument picks the way: true writes the record into the buffer, false
// reads the buffer into the record. DecodeRecord and EncodeRecord join the record to its XML, so a
// value can be followed from text to byte offset and back. Offsets are written as literals or as
// base plus entry size times index, so a moved field or a changed entry size fails here. Each test
// builds its own records and buffers, so the order of the tests does not matter.
constexpr uint8_t kCanary = 0xEE;

std::string Doc(const std::string& inner) { return "<Command ID=\"15\">" + inner + "</Command>"; }

// The form of a row of the translation.
const CfgHostForm& Form(bool get, uint32_t id, uint32_t selector)
{
    // A missing row only records a failure, since EXPECT_NE does not leave the function. The
    // fallback form has size 0, and it is static because a reference to it is returned.
    const CfgRow* row = CfgFindRow(get, id, selector);
    EXPECT_NE(row, nullptr) << id << "/" << selector;
    static const CfgHostForm kNone{"none", 0, nullptr, nullptr, 0};
    return row != nullptr && row->form != nullptr ? *row->form : kNone;
}

// The host buffer of a form: zeros, then a canary run after the form's size.
struct Host {
    // The buffer is 64 bytes longer than the form, and just that tail gets the canary. The form's
    // own part starts as zeros, so a word that the copy never wrote reads as 0.
    explicit Host(const CfgHostForm& form) : size(form.size), bytes(form.size + 64, 0)
    {
        std::memset(bytes.data() + size, kCanary, 64);
    }
    // Copying through memcpy lets the offset have any alignment. The value comes out in the byte
    // order of the machine, and the offset is not checked against the buffer.
    uint32_t U32(uint32_t at) const
    {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    uint16_t U16(uint32_t at) const
    {
        uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    }
    // Reads up to the first zero byte, so a text that lost its terminator would run into the next
    // field and fail the comparison.
    std::string Text(uint32_t at) const { return std::string(reinterpret_cast<const char*>(bytes.data() + at)); }
    void Put32(uint32_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    // The extra byte is the terminating zero. It matters where the buffer already holds other
    // bytes, as in the one-user test, which fills every word first.
    void PutText(uint32_t at, const std::string& s) { std::memcpy(bytes.data() + at, s.c_str(), s.size() + 1); }
    // Sees an overrun only within the 64 bytes after the form, and only if the stray byte differs
    // from the canary value.
    bool CanaryIntact() const
    {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kCanary)
                return false;
        return true;
    }
    uint32_t size;
    std::vector<uint8_t> bytes;
};

// The six values differ from one another, so two swapped time fields cannot pass unnoticed.
const char kTime[] = "<LoginTime Year=\"2025\" Month=\"12\" Day=\"31\" Hour=\"23\" Minute=\"58\" Second=\"57\" />";

TEST(CfgUserForms, WholeUserConfiguration)
{
    // The document fills one entry of each array, and not the first one: account 3, online user
    // 15, address 9. An error in an entry size is multiplied by the index and so shows up.
    CPacketUserCfg record;
    const std::string doc = Doc(
        "<UserCfg><WorkMode WorkMode=\"1\" /><zuserlst><zuserlst_3 name=\"op\" psw=\"pw\" level=\"2\" bind=\"1\" "
        "mac=\"00:11:22:33:44:55\"><auth local=\"1\" remote=\"2\" lprev=\"3\" lplay=\"4\" lptz=\"5\" lmanu=\"6\" "
        "rprev=\"7\" rplay=\"8\" rptz=\"9\" rmanu=\"10\" /></zuserlst_3></zuserlst><UserOnlineCfg><UserOnlineArrary>"
        "<UserOnlineArrary_15 Remote=\"1\" Connect=\"2\" UserID=\"3\" ProtocolID=\"4\" UserName=\"u15\" "
        "IPAddress=\"5\" Bitrate=\"6\">" + std::string(kTime) + "</UserOnlineArrary_15></UserOnlineArrary></UserOnlineCfg>"
        "<WhiteIP><WhiteIP_9 dwWhiteIP=\"-1\" /></WhiteIP><WhiteIPEnable Enable=\"1\" /></UserCfg>");
    ASSERT_EQ(DecodeRecord(doc, record), 0u);
    Host h(Form(true, 121, 0xFFFFFFFFu));
    // The parts add up: 4 for the work mode, 16 accounts of 268 (to 4292), a valid word, 16 online
    // users of 116 (from 4296 to 6152), 10 addresses of 8 (to 6232), then the switch with its
    // valid word, 8 more, giving 6240.
    EXPECT_EQ(h.size, 6240u);
    CfgCopyForm(Form(true, 121, 0xFFFFFFFFu), record, h.bytes.data(), true);
    EXPECT_EQ(h.U32(0), 1u);
    // Account 3 starts at 4 + 804 = 808. The account has its own valid word at 0, and the rights
    // have a second one at 160, in front of their ten numbers.
    const uint32_t user = 4 + 268 * 3;
    EXPECT_EQ(h.U32(user), 1u);
    EXPECT_EQ(h.Text(user + 4), "op");
    EXPECT_EQ(h.Text(user + 68), "pw");
    EXPECT_EQ(h.U32(user + 132), 2u);
    EXPECT_EQ(h.U32(user + 136), 1u);
    EXPECT_EQ(h.Text(user + 140), "00:11:22:33:44:55");
    EXPECT_EQ(h.U32(user + 160), 1u);
    // The document numbers the rights 1 to 10 in wire order, so right k must hold k + 1. The host
    // order is therefore the wire order here.
    for (uint32_t k = 0; k < 10; ++k)
        EXPECT_EQ(h.U32(user + 164 + 4 * k), k + 1) << "right " << k;
    EXPECT_EQ(h.U32(4), 0u) << "user 0 not sent";
    EXPECT_EQ(h.U32(4292), 1u);
    const uint32_t online = 4296 + 116 * 15;
    // The first 1 is the entry's valid word; Remote, Connect, UserID and ProtocolID follow with 1
    // to 4.
    const uint32_t wantOnline[] = {1, 1, 2, 3, 4};
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(h.U32(online + 4 * k), wantOnline[k]) << "online word " << k;
    EXPECT_EQ(h.Text(online + 20), "u15");
    EXPECT_EQ(h.U32(online + 84), 5u);
    const uint32_t wantTime[] = {2025, 12, 31, 23, 58, 57};
    for (uint32_t k = 0; k < 6; ++k)
        EXPECT_EQ(h.U32(online + 88 + 4 * k), wantTime[k]);
    EXPECT_EQ(h.U32(online + 112), 6u);
    EXPECT_EQ(h.U32(6152 + 8 * 9), 1u);
    // The address is sent as the signed text -1 and must arrive with all 32 bits set.
    EXPECT_EQ(h.U32(6152 + 8 * 9 + 4), 0xFFFFFFFFu);
    EXPECT_EQ(h.U32(6232), 1u);
    EXPECT_EQ(h.U32(6236), 1u);
    EXPECT_TRUE(h.CanaryIntact());

    // A set carries the accounts and the white list, never the online part.
    CPacketUserCfg sent;
    Host back(Form(true, 121, 0xFFFFFFFFu));
    // The same host block now goes the other way into a fresh record. Its online part is filled
    // and marked valid, so the flags staying 0 below shows that the copy skipped it.
    CfgCopyForm(Form(true, 121, 0xFFFFFFFFu), sent, h.bytes.data(), false);
    EXPECT_EQ(sent.UserOnlineCfg.m_Body.m_bValid, 0);
    EXPECT_EQ(sent.UserOnlineCfg.UserOnlineArrary[15].m_Body.m_bValid, 0);
    EXPECT_STREQ(sent.zuserlst[3].m_Body.psw, "pw");
    EXPECT_EQ(sent.WhiteIP[9].m_Body.dwWhiteIP, 0xFFFFFFFFu);
    CfgCopyForm(Form(true, 121, 0xFFFFFFFFu), sent, back.bytes.data(), true);
    // The comparison leaves out bytes 4292 to 6151, the online part that a set does not carry. The
    // 88 bytes from 6152 are the ten addresses and the switch.
    EXPECT_EQ(std::memcmp(back.bytes.data(), h.bytes.data(), 4292), 0);
    EXPECT_EQ(std::memcmp(back.bytes.data() + 6152, h.bytes.data() + 6152, 88), 0);
}

TEST(CfgUserForms, OnlineListAndBlackList)
{
    CPacketUserOnlineCfg list;
    ASSERT_EQ(DecodeRecord(Doc("<UserOnlineCfg><UserOnlineArrary><UserOnlineArrary_0 Remote=\"9\" Connect=\"8\" "
                               "UserID=\"7\" ProtocolID=\"6\" UserName=\"first\" IPAddress=\"16777343\" Bitrate=\"5\">" +
                               std::string(kTime) + "</UserOnlineArrary_0></UserOnlineArrary></UserOnlineCfg>"),
                           list),
              0u);
    Host h(Form(true, 121, 0x8));
    // One valid word and 16 entries of 116 bytes: 4 + 1856 = 1860. Entry 0 thus starts at 4, which
    // puts its name at 4 + 20 = 24 and its bitrate at 4 + 112 = 116.
    EXPECT_EQ(h.size, 1860u);
    CfgCopyForm(Form(true, 121, 0x8), list, h.bytes.data(), true);
    EXPECT_EQ(h.U32(0), 1u);
    EXPECT_EQ(h.U32(4), 1u);
    EXPECT_EQ(h.U32(8), 9u);
    EXPECT_EQ(h.Text(24), "first");
    EXPECT_EQ(h.U32(88), 16777343u);
    EXPECT_EQ(h.U32(92), 2025u);
    EXPECT_EQ(h.U32(116), 5u);
    EXPECT_EQ(h.U32(120), 0u) << "entry 1 not sent";
    // An entry that is not valid is still copied whole: its flag is 0, but Remote holds the
    // record's default of -1 and not the buffer's zero.
    EXPECT_EQ(h.U32(124), 0xFFFFFFFFu) << "entry 1 holds its defaults";
    EXPECT_TRUE(h.CanaryIntact());

    CPacketBlackIPList black;
    ASSERT_EQ(DecodeRecord(Doc("<BlackIPList><BlackIP><BlackIP_4 dwBlackIP=\"-2147483648\" /></BlackIP>"
                               "<BlackIPEnable Enable=\"1\" /></BlackIPList>"),
                           black),
              0u);
    Host b(Form(true, 121, 0x80));
    // No valid word leads this form: ten entries of 8 bytes start at 0 and the switch follows at
    // 80. Entry 4 is therefore at 32, its address at 36.
    EXPECT_EQ(b.size, 88u);
    CfgCopyForm(Form(true, 121, 0x80), black, b.bytes.data(), true);
    EXPECT_EQ(b.U32(32), 1u);
    EXPECT_EQ(b.U32(36), 0x80000000u);
    EXPECT_EQ(b.U32(80), 1u);
    EXPECT_EQ(b.U32(84), 1u);
    EXPECT_TRUE(b.CanaryIntact());
}

// 0x10: the valid word, Remote, UserID, the name and the login time; Connect (the
// row's hook sends 0) and the numbers the host does not carry keep -1 here.
TEST(CfgUserForms, OneOnlineUserIsSentFromItsFiveParts)
{
    // Each word is filled with its own index in all four bytes, so a value in the record tells
    // which offset it came from. Year at offset 88 is word 22, giving 0x16161616; Second at 108 is
    // word 27, giving 0x1B1B1B1B.
    Host h(Form(false, 122, 0x10));
    EXPECT_EQ(h.size, 116u);
    for (uint32_t at = 4; at < 116; at += 4)
        h.Put32(at, 0x01010101u * (at / 4));
    h.Put32(0, 1);
    h.PutText(20, "kick-me");
    CPacketUserOnline user;
    CfgCopyForm(Form(false, 122, 0x10), user, h.bytes.data(), false);
    EXPECT_EQ(user.m_Body.m_bValid, 1);
    EXPECT_EQ(user.m_Body.Remote, 0x01010101);
    EXPECT_EQ(user.m_Body.Connect, -1);
    EXPECT_EQ(user.m_Body.UserID, 0x03030303u);
    EXPECT_EQ(user.m_Body.ProtocolID, 0xFFFFFFFFu);
    EXPECT_STREQ(user.m_Body.UserName, "kick-me");
    EXPECT_EQ(user.m_Body.IPAddress, 0xFFFFFFFFu);
    EXPECT_EQ(user.LoginTime.m_Body.Year, 0x16161616);
    EXPECT_EQ(user.LoginTime.m_Body.Second, 0x1B1B1B1B);
    EXPECT_EQ(user.m_Body.Bitrate, 0xFFFFFFFFu);
}

// ----- alarms --------------------------------------------------------------------------

TEST(CfgAlarmForms, WholeAlarmConfiguration)
{
    // One digit for each half hour of a week: 7 days of 48 make 336. Position 50 is 48 + 2, and
    // 335 is the last one, so a schedule cut short would lose the 7.
    std::string setType(336, '0');
    setType[50] = '1';
    setType[335] = '7';
    const std::string doc = Doc(
        "<AlarmCfg><WorkMode WorkMode=\"3\" /><AlarmCapturePic Resolution=\"4\" Quality=\"5\" CapPicCount=\"6\" "
        "CapPicIntervalTime=\"7\" /><AlarmInArray><AlarmInArray_2 AlarmInType=\"1\"><HandleException HandleType=\"-1\" "
        "RecordChannelMask=\"2\" SnapshotChannelMask=\"3\" AlarmOutChannelMask=\"4\" ptza=\"pa\" ptzid=\"pi\" "
        "MonitorMask=\"5\" /><AlarmInChannelTime SetType=\"" + setType + "\" State=\"1\" /></AlarmInArray_2>"
        "</AlarmInArray><AlarmOutArray><AlarmOutArray_7 AlarmOutDelay=\"30\"><AlarmOutChannelTime SetType=\"" + setType +
        "\" State=\"2\" /></AlarmOutArray_7></AlarmOutArray><SystemExceptionArray><SystemExceptionArray_1 Enable=\"1\" "
        "CheckTime=\"9\" /></SystemExceptionArray><AlarmOutAlias_1><AlarmOutAlias_1_7 Name0=\"65\" Name20=\"66\" "
        "CharSet=\"1\" Width=\"8\" Height=\"2\" Lattice=\"a55a\"><FontInfo FontName=\"Sans\" FontStyle=\"1\" "
        "FontSize=\"12\" /></AlarmOutAlias_1_7></AlarmOutAlias_1></AlarmCfg>");
    CPacketAlarmCfg record;
    ASSERT_EQ(DecodeRecord(doc, record), 0u);
    Host h(Form(true, 117, 0xFFFFFFFFu));
    EXPECT_EQ(h.size, 30464u);
    CfgCopyForm(Form(true, 117, 0xFFFFFFFFu), record, h.bytes.data(), true);
    // The record's flag, the work mode's flag and value, then the capture settings behind their
    // own flag. The host takes count and interval (6, 7) before resolution and quality (4, 5),
    // unlike the document.
    const uint32_t head[] = {1, 1, 3, 1, 6, 7, 4, 5};
    for (uint32_t k = 0; k < 8; ++k)
        EXPECT_EQ(h.U32(4 * k), head[k]) << "word " << k;
    // Input 2 starts at 32 + 880 = 912. Its 440 bytes are a flag and type (8), the handling (88)
    // and the schedule (344), the last two each led by a valid word.
    const uint32_t in = 32 + 440 * 2;
    EXPECT_EQ(h.U32(in), 1u);
    EXPECT_EQ(h.U32(in + 4), 1u);
    EXPECT_EQ(h.U32(in + 8), 1u) << "handling valid";
    EXPECT_EQ(h.U32(in + 12), 0xFFFFFFFFu);
    EXPECT_EQ(h.U32(in + 16), 2u);
    EXPECT_EQ(h.Text(in + 28), "pa");
    EXPECT_EQ(h.Text(in + 60), "pi");
    EXPECT_EQ(h.U32(in + 92), 5u);
    EXPECT_EQ(h.U32(in + 96), 1u) << "schedule valid";
    EXPECT_EQ(h.bytes[in + 96 + 4 + 50], 1u) << "day 1, half hour 2";
    EXPECT_EQ(h.bytes[in + 96 + 4 + 49], 0u);
    EXPECT_EQ(h.bytes[in + 96 + 4 + 335], 7u);
    EXPECT_EQ(h.bytes[in + 96 + 340], 1u) << "State";
    // The outputs follow 16 inputs: 32 + 16 * 440 = 7072. Each takes 8 bytes plus the same
    // 344-byte schedule, 352 in all, and eight of them end at 9888, where the exceptions begin.
    const uint32_t out = 7072 + 352 * 7;
    EXPECT_EQ(h.U32(out), 1u);
    EXPECT_EQ(h.U32(out + 4), 30u);
    EXPECT_EQ(h.bytes[out + 8 + 4 + 50], 1u);
    EXPECT_EQ(h.bytes[out + 8 + 340], 2u);
    const uint32_t exc = 9888 + 100;
    EXPECT_EQ(h.U32(exc), 1u);
    EXPECT_EQ(h.U32(exc + 4), 1u);
    EXPECT_EQ(h.U32(exc + 8), 9u);
    EXPECT_EQ(h.U32(exc + 12), 0u) << "no handling sent";
    // The names close the form: 23872 + 8 * 824 = 30464. The characters are 16 bits wide, so
    // Name20 lies at 4 + 2 * 20 = 44. The lattice is hex text on the wire, and "a55a" becomes the
    // bytes A5 and 5A.
    const uint32_t name = 23872 + 824 * 7;
    EXPECT_EQ(h.U32(name), 1u);
    EXPECT_EQ(h.U16(name + 4), 65u);
    EXPECT_EQ(h.U16(name + 44), 66u);
    EXPECT_EQ(h.U32(name + 48), 1u);
    EXPECT_EQ(h.U32(name + 52), 8u);
    EXPECT_EQ(h.U32(name + 56), 2u);
    EXPECT_EQ(h.bytes[name + 60], 0xA5u);
    EXPECT_EQ(h.bytes[name + 61], 0x5Au);
    EXPECT_EQ(h.U32(name + 780), 1u);
    EXPECT_EQ(h.Text(name + 784), "Sans");
    EXPECT_EQ(h.U32(name + 820), 12u);
    EXPECT_TRUE(h.CanaryIntact());

    // Both ways alike: copied in and out again, every byte comes back.
    CPacketAlarmCfg sent;
    Host back(Form(true, 117, 0xFFFFFFFFu));
    CfgCopyForm(Form(true, 117, 0xFFFFFFFFu), sent, h.bytes.data(), false);
    CfgCopyForm(Form(true, 117, 0xFFFFFFFFu), sent, back.bytes.data(), true);
    // Compares the whole buffers, canary included, so this also shows that the second copy stayed
    // within its form.
    EXPECT_EQ(back.bytes, h.bytes);
    // Equal encodings show that whatever the encoder writes for this record survives the trip
    // through the host block.
    EXPECT_EQ(EncodeRecord(sent), EncodeRecord(record));
}

TEST(CfgAlarmForms, ExceptionTableTriggersAndTheirLists)
{
    Host h(Form(true, 117, 0x20));
    // A valid word and 32 triggers of 1032 bytes: 4 + 33024 = 33028. The last trigger is used, as
    // it is the most sensitive to a wrong entry size.
    EXPECT_EQ(h.size, 33028u);
    h.Put32(0, 1);
    const uint32_t t = 4 + 1032 * 31;
    h.Put32(t, 1);
    h.Put32(t + 4, 0x80000001u);
    // Each list starts from its own hundred, so a value names its list and index: 231 can only be
    // SM 31. MM comes last, at 904, behind the 32 PTZ items of 16 bytes that begin at 392. Only
    // the odd PTZ items are marked valid.
    for (uint32_t j = 0; j < 32; ++j) {
        h.Put32(t + 8 + 4 * j, 100 + j);
        h.Put32(t + 136 + 4 * j, 200 + j);
        h.Put32(t + 264 + 4 * j, 300 + j);
        h.Put32(t + 904 + 4 * j, 400 + j);
        h.Put32(t + 392 + 16 * j, j % 2);
        h.Put32(t + 392 + 16 * j + 4, j);
        h.Put32(t + 392 + 16 * j + 8, 2 * j);
        h.Put32(t + 392 + 16 * j + 12, 3 * j);
    }
    CPacketAllExceptionHandler table;
    CfgCopyForm(Form(true, 117, 0x20), table, h.bytes.data(), false);
    EXPECT_EQ(table.m_Body.m_bValid, 1);
    const CPacketHandleExceptionMulti& m = table.Trg[31];
    EXPECT_EQ(m.m_Body.HandleType, 0x80000001u);
    EXPECT_EQ(m.RM[0], 100);
    EXPECT_EQ(m.SM[31], 231);
    EXPECT_EQ(m.AM[7], 307);
    EXPECT_EQ(m.MM[31], 431);
    EXPECT_EQ(m.PTZHandle[31].m_Body.m_bValid, 1);
    EXPECT_EQ(m.PTZHandle[31].m_Body.ptz_index, 93);
    EXPECT_EQ(m.PTZHandle[30].m_Body.m_bValid, 0);
    const std::string encoded = EncodeRecord(table);
    // The type is unsigned in the record but travels as signed text, so 0x80000001 is written as
    // -2147483647.
    EXPECT_NE(encoded.find("<Trg_31 HandleType=\"-2147483647\">"), std::string::npos);
    EXPECT_NE(encoded.find("<PTZHandle_31 ptz_ch=\"31\" ptz_action=\"62\" ptz_index=\"93\" />"), std::string::npos);
    EXPECT_NE(encoded.find("MM_31=\"431\""), std::string::npos);

    Host back(Form(true, 117, 0x20));
    CfgCopyForm(Form(true, 117, 0x20), table, back.bytes.data(), true);
    EXPECT_EQ(back.U32(0), 1u) << "a get writes 1 there, whatever the table held";
    // Even PTZ items must come back with their numbers although their flag is 0: item 30 returns
    // as 0, 30, 60, 90. The copy does not drop the contents of an item that is not valid.
    EXPECT_EQ(std::memcmp(back.bytes.data() + 4, h.bytes.data() + 4, 33024), 0);
    EXPECT_TRUE(back.CanaryIntact());
}

TEST(CfgAlarmForms, VideoMenuIsOneBlock)
{
    CPacketVedioCfg v;
    ASSERT_EQ(DecodeRecord(Doc("<VedioCfg MenuAlphaValue=\"200\" ScreenSaveTime=\"60\" />"), v), 0u);
    Host h(Form(true, 119, 0xFFFFFFFFu));
    EXPECT_EQ(h.size, 12u);
    CfgCopyForm(Form(true, 119, 0xFFFFFFFFu), v, h.bytes.data(), true);
    EXPECT_EQ(h.U32(0), 1u);
    // The host has the screen-save time before the alpha value, the reverse of the order in the
    // document.
    EXPECT_EQ(h.U32(4), 60u);
    EXPECT_EQ(h.U32(8), 200u);
    EXPECT_TRUE(h.CanaryIntact());
}

// ----- management ----------------------------------------------------------------------

TEST(CfgManagementForms, WholeManagementRecordWithoutItsMailServer)
{
    CPacketNetManager record;
    ASSERT_EQ(DecodeRecord(Doc("<NetManager><NetNMS Enable=\"1\" ManageHostAddress=\"cms.example\" ManageHostPort=\"7000\" "
                               "AutoRegIntervals=\"30\" /><NetAMS Enable=\"1\" AlarmHostAddress=\"ams.example\" "
                               "AlarmHostPort=\"7001\" /><NetNMSStatus State=\"2\" /><NetCMSForProtocol CMSProtocol=\"-1\" />"
                               "</NetManager>"),
                           record),
              0u);
    Host h(Form(true, 103, 0xFFFFFFFFu));
    // After the record's flag come the parts at 4, 276, 544 and 552, of 272, 268, 8 and 8 bytes.
    // The CMS protocol precedes the NMS status here, although the document sends them the other
    // way round.
    EXPECT_EQ(h.size, 560u);
    CfgCopyForm(Form(true, 103, 0xFFFFFFFFu), record, h.bytes.data(), true);
    EXPECT_EQ(h.U32(0), 1u);
    EXPECT_EQ(h.U32(4), 1u);
    EXPECT_EQ(h.U32(8), 1u);
    EXPECT_EQ(h.Text(12), "cms.example");
    // The port takes 16 bits behind a 256-byte address, and the next field starts at the following
    // multiple of four.
    EXPECT_EQ(h.U16(268), 7000u);
    EXPECT_EQ(h.U32(272), 30u);
    EXPECT_EQ(h.U32(276), 1u);
    EXPECT_EQ(h.Text(284), "ams.example");
    EXPECT_EQ(h.U16(540), 7001u);
    EXPECT_EQ(h.U32(544), 1u);
    EXPECT_EQ(h.U32(548), 0xFFFFFFFFu);
    EXPECT_EQ(h.U32(552), 1u);
    EXPECT_EQ(h.U32(556), 2u);
    EXPECT_TRUE(h.CanaryIntact());

    // A set leaves the mail server member as it was.
    record.NetEML_1.m_Body.m_bValid = 1;
    std::strcpy(record.NetEML_1.m_Body.SenderEmail, "kept@example");
    // The record already in use is the target: in a fresh one, a mail server left alone and one
    // cleared by the copy would look the same.
    CfgCopyForm(Form(true, 103, 0xFFFFFFFFu), record, h.bytes.data(), false);
    EXPECT_STREQ(record.NetEML_1.m_Body.SenderEmail, "kept@example");
}

TEST(CfgManagementForms, SubRecordsAreTheirBodies)
{
    struct Case {
        const CfgHostForm& form;
        uint32_t size;
    };
    // Apart from the 0x4 form, which is also copied below, only the sizes are checked. The 272, 8
    // and 268 match the room these parts take inside the whole record's form.
    const Case cases[] = {
        {Form(true, 103, 0x1), 272}, {Form(true, 103, 0x2), 8},  {Form(true, 103, 0x4), 268},
        {Form(true, 103, 0x20), 1912}, {Form(true, 103, 0x40), 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.form.size, c.size) << c.form.name;
    CPacketNetAMS ams;
    ASSERT_EQ(DecodeRecord(Doc("<NetAMS Enable=\"3\" AlarmHostAddress=\"h\" AlarmHostPort=\"65535\" />"), ams), 0u);
    Host h(Form(true, 103, 0x4));
    CfgCopyForm(Form(true, 103, 0x4), ams, h.bytes.data(), true);
    EXPECT_EQ(h.U32(4), 3u);
    // The largest port fills both bytes. Offset 264 equals 540 - 276, the port's place within the
    // same part of the whole form.
    EXPECT_EQ(h.U16(264), 65535u);
    EXPECT_TRUE(h.CanaryIntact());
}

TEST(CfgManagementForms, ExtendedNetworkSettings)
{
    // The longest text that fits: the field runs from 628 to 883, so 255 characters leave one byte
    // for the terminator, right in front of the next number at 884.
    const std::string url(255, 'u');
    CPacketNetCfgEx record;
    ASSERT_EQ(DecodeRecord(Doc("<NetCfgEx IsSupportWifi=\"1\" CardSel=\"2\" WifiDNSEnable=\"3\" SupportProtocolMask=\"4\" "
                               "ProtocolMask=\"5\" APPDownloadURL=\"" + url + "\" IsSupportAutoIP=\"6\"><NetEML_1Ex>"
                               "<EmailSchedule SetType=\"11\" State=\"1\" /></NetEML_1Ex></NetCfgEx>"),
                           record),
              0u);
    Host h(Form(true, 301, 0xFFFFFFFFu));
    EXPECT_EQ(h.size, 888u);
    std::memset(h.bytes.data() + 352, 0x5A, 256); // reserved: never written
    CfgCopyForm(Form(true, 301, 0xFFFFFFFFu), record, h.bytes.data(), true);
    EXPECT_EQ(h.U32(0), 1u);
    // Two flags in a row: the one at 4 belongs to the holder, the one at 8 to the schedule inside
    // it. The schedule text has just two digits, and the byte after them is 0.
    EXPECT_EQ(h.U32(4), 1u);
    EXPECT_EQ(h.U32(8), 1u);
    EXPECT_EQ(h.bytes[12], 1u);
    EXPECT_EQ(h.bytes[13], 1u);
    EXPECT_EQ(h.bytes[14], 0u);
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(h.U32(608 + 4 * k), k + 1);
    EXPECT_EQ(h.Text(628), url);
    EXPECT_EQ(h.bytes[883], 0u);
    EXPECT_EQ(h.U32(884), 6u);
    for (uint32_t at = 352; at < 608; ++at)
        ASSERT_EQ(h.bytes[at], 0x5Au) << at;
    EXPECT_TRUE(h.CanaryIntact());

    // With the schedule holder's word 0 the holder goes out empty, the rest in full.
    h.Put32(4, 0);
    CPacketNetCfgEx sent;
    // The schedule's own flag at 8 is still 1, so the holder's flag alone decides whether the
    // schedule is sent.
    CfgCopyForm(Form(true, 301, 0xFFFFFFFFu), sent, h.bytes.data(), false);
    const std::string encoded = EncodeRecord(sent);
    EXPECT_NE(encoded.find("<NetEML_1Ex />"), std::string::npos) << encoded;
    EXPECT_NE(encoded.find("IsSupportAutoIP=\"6\""), std::string::npos);
}

} // namespace
