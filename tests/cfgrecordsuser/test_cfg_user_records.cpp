// What is particular to the user, address-filter, exception-handler and video-menu
// records: the six address-limit bytes as text, the black list without a valid
// flag, the online user's defaults, the trigger table's full encoding, the password
// wiped with its record.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cfginfopacketexception.h"
#include "cfginfopacketuser.h"
#include "cfgrecords/cfg_support.h"

using namespace cfg_test;
using namespace ZEP_CmdPacket;

namespace {

// Checks record behaviour by decoding small documents, encoding records, and comparing the result
// with an element tree built by hand or with fragments of the expected text. Most round trips drop
// the first line of an encoding and wrap the rest with Doc, which supplies the Command element
// used for decoding. A recurring point is what a partial document does: DecodeRecord can return 0
// because the record's element was found while the record's valid flag is 0, so callers must look
// at both. Depending on the record, members that were not sent keep their old value or are
// cleared.
std::string Doc(const std::string& inner) { return "<Command ID=\"15\">" + inner + "</Command>"; }

// ----- LimitMac ----------------------------------------------------------------------

TEST(CfgUserInfo, AddressLimitBytesTravelAsSixNumbers)
{
    CPacketUserInfo info;
    info.m_Body.m_bValid = 1;
    std::strcpy(info.m_Body.Password, "pw");
    // The bytes include 0, which must not end the list, and 255, which must not be written as -1.
    const uint8_t mac[6] = {0, 17, 34, 51, 255, 1};
    std::memcpy(info.m_Body.LimitMac, mac, 6);
    std::strcpy(info.m_Body.LimitIP, "10.0.0.1");
    TiXmlElement* want = Child(nullptr, "UserInfo");
    want->SetAttribute("Password", "pw");
    want->SetAttribute("LimitMac", "0 17 34 51 255 1");
    want->SetAttribute("LimitIP", "10.0.0.1");
    const std::string encoded = EncodeRecord(info);
    EXPECT_EQ(encoded, PrintDocument(want));

    CPacketUserInfo back;
    // Everything up to the first line break is cut off, so that only the record's element goes
    // inside Command.
    ASSERT_EQ(DecodeRecord(Doc(encoded.substr(encoded.find('\n') + 1)), back), 0u);
    EXPECT_EQ(back.m_Body.m_bValid, 1);
    EXPECT_EQ(std::memcmp(back.m_Body.LimitMac, mac, 6), 0);
}

TEST(CfgUserInfo, AddressLimitTexts)
{
    struct Case {
        const char* text;
        uint8_t bytes[6];
    };
    // Numbers are reduced to their low byte: 300 gives 300 - 256 = 44, -1 gives 255 and 256 gives
    // 0. Parsing stops at the first thing that is not a number, numbers not reached become 0, and
    // those after the sixth are ignored. In the last case the cut to 29 characters turns 66666
    // into 6666, whose low byte is 10; uncut it would be 106.
    const Case cases[] = {
        {"10 20", {10, 20, 0, 0, 0, 0}},
        {"300 1 2 3 4 5", {44, 1, 2, 3, 4, 5}},
        {"-1 256 0 0 0 0", {255, 0, 0, 0, 0, 0}},
        {"", {0, 0, 0, 0, 0, 0}},
        {"x 5", {0, 0, 0, 0, 0, 0}},
        {"1 2 3 4 5 6 7 8", {1, 2, 3, 4, 5, 6}},
        // A text longer than 29 characters is cut before it is parsed.
        {"1111 2222 3333 4444 5555 66666", {87, 174, 5, 92, 179, 10}},
    };
    for (const Case& c : cases) {
        CPacketUserInfo info;
        // The filler shows that the zeros expected above are really written, not just left over
        // from a fresh record.
        std::memset(info.m_Body.LimitMac, 0x77, 6);
        const std::string doc =
            Doc(std::string("<UserInfo Password=\"p\" LimitMac=\"") + c.text + "\" LimitIP=\"1.2.3.4\" />");
        ASSERT_EQ(DecodeRecord(doc, info), 0u);
        EXPECT_EQ(info.m_Body.m_bValid, 1) << c.text;
        EXPECT_EQ(std::memcmp(info.m_Body.LimitMac, c.bytes, 6), 0) << c.text;
    }
}

TEST(CfgUserInfo, IncompleteRecordParsesNoAddressLimit)
{
    CPacketUserInfo info;
    // LimitIP is absent, so the record is not valid. The password is kept all the same, but the
    // address limit stays zero although its text was sent: it is parsed only for a complete
    // record.
    ASSERT_EQ(DecodeRecord(Doc("<UserInfo Password=\"p\" LimitMac=\"1 2 3 4 5 6\" />"), info), 0u);
    EXPECT_EQ(info.m_Body.m_bValid, 0);
    EXPECT_STREQ(info.m_Body.Password, "p");
    const uint8_t zero[6] = {};
    EXPECT_EQ(std::memcmp(info.m_Body.LimitMac, zero, 6), 0);
}

TEST(CfgUserInfo, PasswordIsWipedWithTheRecord)
{
    // The record is built in a local byte array so that its memory can still be examined after the
    // destructor has run. The alignment is needed for placement new.
    alignas(CPacketUserInfo) unsigned char storage[sizeof(CPacketUserInfo)];
    CPacketUserInfo* info = new (storage) CPacketUserInfo();
    ASSERT_EQ(DecodeRecord(Doc("<UserInfo Password=\"Wipe-Me-0042\" LimitMac=\"1\" LimitIP=\"1.1.1.1\" />"), *info), 0u);
    // Placement new has no automatic destruction, so the destructor that does the wiping is called
    // by hand.
    info->~CPacketUserInfo();
    // Built with an explicit length, since the storage holds zero bytes that would otherwise end
    // the string before the search is done.
    const std::string bytes(reinterpret_cast<const char*>(storage), sizeof storage);
    EXPECT_EQ(bytes.find("Wipe-Me"), std::string::npos);
}

// ----- users online -------------------------------------------------------------------

TEST(CfgUserOnline, FreshValidRecordWritesMinusOneForItsSixNumbers)
{
    CPacketUserOnline user;
    // Gives the record the element name it is encoded under; inside a list the same type appears
    // under numbered names such as UserOnlineArrary_1.
    user.SetCaption("UserOnline");
    user.m_Body.m_bValid = 1;
    const std::string encoded = EncodeRecord(user);
    TiXmlDocument doc;
    doc.Parse(encoded.c_str());
    const TiXmlElement* e = doc.RootElement();
    ASSERT_NE(e, nullptr);
    // The unsigned members are written as signed text too, so their default of 0xFFFFFFFF also
    // reads -1. The login time differs: its default is 0.
    for (const char* name : {"Remote", "Connect", "UserID", "ProtocolID", "IPAddress", "Bitrate"})
        EXPECT_STREQ(e->Attribute(name), "-1") << name;
    EXPECT_STREQ(e->Attribute("UserName"), "");
    ASSERT_NE(e->FirstChildElement("LoginTime"), nullptr);
    EXPECT_STREQ(e->FirstChildElement("LoginTime")->Attribute("Year"), "0");
}

TEST(CfgUserOnline, ListOfSixteenCountsAsReadWhenAnyItemIsThere)
{
    CPacketUserOnlineCfg list;
    const std::string doc = Doc(
        "<UserOnlineCfg><UserOnlineArrary><UserOnlineArrary_1 Remote=\"1\" Connect=\"1\" UserID=\"2\" ProtocolID=\"3\" "
        "UserName=\"u\" IPAddress=\"4\" Bitrate=\"5\"><LoginTime Year=\"1\" Month=\"2\" Day=\"3\" Hour=\"4\" "
        "Minute=\"5\" Second=\"6\" /></UserOnlineArrary_1></UserOnlineArrary></UserOnlineCfg>");
    ASSERT_EQ(DecodeRecord(doc, list), 0u);
    // One entry out of sixteen is enough to make the list valid. Each entry keeps its own flag, so
    // a reader must check that as well before using it.
    EXPECT_EQ(list.m_Body.m_bValid, 1);
    EXPECT_EQ(list.UserOnlineArrary[0].m_Body.m_bValid, 0);
    EXPECT_EQ(list.UserOnlineArrary[1].m_Body.m_bValid, 1);
    EXPECT_EQ(list.UserOnlineArrary[1].m_Body.Bitrate, 5u);
    EXPECT_EQ(list.UserOnlineArrary[1].LoginTime.m_Body.Second, 6);

    CPacketUserOnlineCfg none;
    // A result of 1 means that the record's element was not found at all, unlike an element that
    // is there but incomplete.
    EXPECT_EQ(DecodeRecord(Doc("<Other />"), none), 1u);
    EXPECT_EQ(none.m_Body.m_bValid, 0);
}

// ----- address lists -----------------------------------------------------------------

TEST(CfgAddressLists, BlackListAlwaysWritesAllItsItems)
{
    CPacketBlackIPList list;
    TiXmlElement* want = Child(nullptr, "BlackIPList");
    TiXmlElement* items = Child(want, "BlackIP");
    // Ten numbered items are expected even from a fresh list, as elements without attributes.
    for (int i = 0; i < 10; ++i)
        Child(items, Item("BlackIP", i));
    Child(want, "BlackIPEnable");
    EXPECT_EQ(EncodeRecord(list), PrintDocument(want));

    // The first number is the valid flag, the second the address. The address is written as signed
    // text, so 0x80000001 becomes -2147483647.
    list.BlackIP[2].m_Body = {1, 0x80000001u};
    list.BlackIPEnable.m_Body = {1, 1};
    const std::string encoded = EncodeRecord(list);
    EXPECT_NE(encoded.find("<BlackIP_2 dwBlackIP=\"-2147483647\" />"), std::string::npos) << encoded;
    EXPECT_NE(encoded.find("<BlackIPEnable Enable=\"1\" />"), std::string::npos) << encoded;

    CPacketBlackIPList back;
    ASSERT_EQ(DecodeRecord(Doc(encoded.substr(encoded.find('\n') + 1)), back), 0u);
    EXPECT_EQ(back.BlackIP[2].m_Body.dwBlackIP, 0x80000001u);
    EXPECT_EQ(back.BlackIP[2].m_Body.m_bValid, 1);
    // Item 3 was in the text, but as an empty element. Without its attribute it is read as not
    // valid.
    EXPECT_EQ(back.BlackIP[3].m_Body.m_bValid, 0);
}

TEST(CfgAddressLists, BlackListWithoutItsSwitchKeepsTheSwitch)
{
    CPacketBlackIPList list;
    // Both members are filled beforehand, because only a value that was already there can show
    // whether a missing element leaves it alone.
    list.BlackIPEnable.m_Body = {1, 1};
    list.BlackIP[0].m_Body = {1, 99};
    ASSERT_EQ(DecodeRecord(Doc("<BlackIPList><BlackIP><BlackIP_0 dwBlackIP=\"7\" /></BlackIP></BlackIPList>"), list), 0u);
    EXPECT_EQ(list.BlackIP[0].m_Body.dwBlackIP, 7u);
    EXPECT_EQ(list.BlackIPEnable.m_Body.m_bValid, 1);
    EXPECT_EQ(list.BlackIPEnable.m_Body.Enable, 1);
    // Without its list the list stays as well.
    ASSERT_EQ(DecodeRecord(Doc("<BlackIPList><BlackIPEnable Enable=\"0\" /></BlackIPList>"), list), 0u);
    EXPECT_EQ(list.BlackIP[0].m_Body.dwBlackIP, 7u);
    EXPECT_EQ(list.BlackIPEnable.m_Body.Enable, 0);
}

TEST(CfgAddressLists, AssignmentCopiesBothMembers)
{
    CPacketBlackIPList a, b;
    a.BlackIP[9].m_Body = {1, 42};
    a.BlackIPEnable.m_Body = {1, 1};
    b = a;
    EXPECT_EQ(b.BlackIP[9].m_Body.dwBlackIP, 42u);
    EXPECT_EQ(b.BlackIPEnable.m_Body.Enable, 1);
}

// ----- exception handlers ------------------------------------------------------------

// The document of a whole table: every trigger and PTZ item, valid or not.
TiXmlElement* TriggerTable(const CPacketAllExceptionHandler& table)
{
    TiXmlElement* root = Child(nullptr, "ExceptionHandler");
    TiXmlElement* trg = Child(root, "Trg");
    for (int t = 0; t < 32; ++t) {
        const CPacketHandleExceptionMulti& m = table.Trg[t];
        TiXmlElement* item = Child(trg, Item("Trg", t));
        // A trigger that is not valid stays an empty element, with neither the PTZ items nor the
        // four number lists below it.
        if (m.m_Body.m_bValid != 1)
            continue;
        // The cast gives the signed text that the encoder writes for a type above 0x7FFFFFFF.
        item->SetAttribute("HandleType", static_cast<int>(m.m_Body.HandleType));
        TiXmlElement* ptz = Child(item, "PTZHandle");
        for (int j = 0; j < 32; ++j) {
            TiXmlElement* p = Child(ptz, Item("PTZHandle", j));
            const auto& b = m.PTZHandle[j].m_Body;
            // An invalid PTZ item keeps its numbered element and loses only the attributes, so the
            // positions of the others do not shift.
            if (b.m_bValid != 1)
                continue;
            p->SetAttribute("ptz_ch", b.ptz_ch);
            p->SetAttribute("ptz_action", b.ptz_action);
            p->SetAttribute("ptz_index", b.ptz_index);
        }
        for (const char* name : {"RM", "SM", "AM", "MM"}) {
            TiXmlElement* numbers = Child(item, name);
            const std::string n(name);
            const auto& array = n == "RM" ? m.RM : n == "SM" ? m.SM : n == "AM" ? m.AM : m.MM;
            // Unlike the PTZ items, the numbers have no flags of their own, so all 32 are written
            // as attributes of a single element, zeros included.
            for (int j = 0; j < 32; ++j)
                numbers->SetAttribute(Item(name, j).c_str(), array[j]);
        }
    }
    return root;
}

TEST(CfgExceptionHandler, WholeTableEncodesAllTriggersAndRoundTrips)
{
    CPacketAllExceptionHandler table;
    table.m_Body.m_bValid = 1;
    EXPECT_EQ(EncodeRecord(table), PrintDocument(TriggerTable(table))) << "32 empty triggers";
    // Every third trigger is made valid, 0 to 30, which leaves 21 empty ones between and after
    // them. Shifting the PTZ gaps by t gives the triggers different patterns: trigger 0 skips
    // items 0, 4, 8 and so on, trigger 3 skips 1, 5, 9.
    for (int t = 0; t < 32; t += 3) {
        CPacketHandleExceptionMulti& m = table.Trg[t];
        m.m_Body = {1, static_cast<uint32_t>(t * 5)};
        for (int j = 0; j < 32; ++j) {
            if ((j + t) % 4 != 0)
                m.PTZHandle[j].m_Body = {1, j, t, j + t};
            m.RM[j] = t + j;
            m.SM[j] = -j;
            m.AM[j] = 1000 * t;
            m.MM[j] = j * j;
        }
    }
    const std::string encoded = EncodeRecord(table);
    EXPECT_EQ(encoded, PrintDocument(TriggerTable(table)));

    CPacketAllExceptionHandler back;
    ASSERT_EQ(DecodeRecord(Doc(encoded.substr(encoded.find('\n') + 1)), back), 0u);
    EXPECT_EQ(back.m_Body.m_bValid, 1);
    // Comparing the second encoding with the first covers the whole table at once, the empty
    // triggers and items included.
    EXPECT_EQ(EncodeRecord(back), encoded);
}

TEST(CfgExceptionHandler, NumberItemMissingKeepsItsValueAndTheArrayCounts)
{
    CPacketHandleExceptionMulti m;
    m.SetCaption("Trg_0");
    // Set before decoding, and RM_5 is the one number left out of the text, so 55 can survive only
    // if a missing item is skipped.
    m.RM[5] = 55;
    std::string rm = "<RM";
    for (int j = 0; j < 32; ++j)
        if (j != 5)
            rm += " RM_" + std::to_string(j) + "=\"" + std::to_string(j) + "\"";
    rm += " />";
    // The PTZ element and three of the lists are empty, yet the trigger counts as valid: the
    // elements have to be there, their items do not. The element name must match the caption set
    // above.
    const std::string doc = Doc("<Trg_0 HandleType=\"1\"><PTZHandle />" + rm + "<SM /><AM /><MM /></Trg_0>");
    ASSERT_EQ(DecodeRecord(doc, m), 0u);
    EXPECT_EQ(m.m_Body.m_bValid, 1);
    EXPECT_EQ(m.RM[5], 55);
    EXPECT_EQ(m.RM[6], 6);
    CPacketHandleExceptionMulti fresh;
    for (int j = 0; j < 32; ++j)
        EXPECT_EQ(fresh.RM[j] | fresh.SM[j] | fresh.AM[j] | fresh.MM[j], 0);
}

TEST(CfgExceptionHandler, TableWithoutTrgIsNotValid)
{
    CPacketAllExceptionHandler table;
    // Set to 1 first, so the 0 at the end shows that decoding clears the flag. The call itself
    // still returns 0, because the table's element was found.
    table.m_Body.m_bValid = 1;
    ASSERT_EQ(DecodeRecord(Doc("<ExceptionHandler />"), table), 0u);
    EXPECT_EQ(table.m_Body.m_bValid, 0);
}

// ----- video menu --------------------------------------------------------------------

TEST(CfgVedio, BodyOrderDiffersFromTheWireOrder)
{
    CPacketVedioCfg v;
    ASSERT_EQ(DecodeRecord(Doc("<VedioCfg ScreenSaveTime=\"30\" MenuAlphaValue=\"128\" />"), v), 0u);
    EXPECT_EQ(v.m_Body.m_bValid, 1);
    EXPECT_EQ(v.m_Body.ScreenSaveTime, 30);
    EXPECT_EQ(v.m_Body.MenuAlphaValue, 128);
    // The attributes were read in the opposite order, so reading goes by name while writing has a
    // fixed order.
    EXPECT_NE(EncodeRecord(v).find("<VedioCfg MenuAlphaValue=\"128\" ScreenSaveTime=\"30\" />"), std::string::npos);
    ASSERT_EQ(DecodeRecord(Doc("<VedioCfg ScreenSaveTime=\"30\" />"), v), 0u);
    EXPECT_EQ(v.m_Body.m_bValid, 0);
    // The time was 30 both in the record and in this document, yet it ends as 0: without the alpha
    // value the body is cleared. The user record behaves differently and keeps the password from
    // an incomplete document.
    EXPECT_EQ(v.m_Body.ScreenSaveTime, 0);
}

} // namespace
