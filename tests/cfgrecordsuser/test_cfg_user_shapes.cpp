// The user, address-filter, exception-handler and video-menu records: one table of
// their required items from which every item is dropped in turn (the shape probe),
// written from the records' own tables. What every record class does alike is the
// record contract's, over the table in cfg_user_classes.h.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cfginfopacketexception.h"
#include "cfginfopacketuser.h"
#include "cfgrecords/cfg_support.h"

using namespace cfg_test;
using namespace ZEP_CmdPacket;

namespace {

// ----- the shape probes ------------------------------------------------------------

// One required item in decode order: an attribute (with the body field it fills) or
// a member element (its XML, value checks left to the member's own probe).
struct Required {
    const char* name;
    // A negative offset only means that the tests do not compare the field in the body. LimitMac
    // carries -1 and is still an attribute; attribute or element is told by the first character of
    // the value.
    int32_t offset;        // body offset of the field; -1 a member element
    bool text;             // the field is a char array
    // For a compared number this must be the text std::to_string prints for an int32_t, so a
    // 32-bit value above 2147483647 is written negative: 3232235521 appears as -1062731775.
    std::string value;     // first document
    // For each compared field it differs from value, so a number left by an earlier decode can be
    // told from one just read.
    std::string other;     // second document (the previous values of a flag-reset probe)
};

// One record class with its type hidden behind make and body, so that the same two test loops can
// run over unrelated classes.
struct ShapeCase {
    const char* cls;
    const char* caption; // given to records named by their container
    bool flagReset;      // false: a decode resets the body to its defaults first
    // The order matters: the drop test expects items before the dropped one to be decoded and the
    // later ones not, and the encoding is compared in this order too.
    std::vector<Required> items;
    std::function<std::unique_ptr<IPacketBase>()> make;
    // Gives the address of the record's m_Body as bytes. The tests read its first four bytes as
    // the valid flag and add the items' offsets to it; the pointer is good only as long as the
    // record lives.
    std::function<uint8_t*(IPacketBase&)> body;
};

// T is fixed here in both functions, so body may be used only on a record that make of the same
// case returned: the static_cast does not check the type.
template <class T>
ShapeCase Shape(const char* cls, const char* caption, bool flagReset, std::vector<Required> items)
{
    return {cls, caption, flagReset, std::move(items), [] { return std::unique_ptr<IPacketBase>(new T()); },
            [](IPacketBase& r) { return reinterpret_cast<uint8_t*>(&static_cast<T&>(r).m_Body); }};
}

// The cast to a signed type lets real offsets share the field with the marker -1.
#define AT(B, F) static_cast<int32_t>(offsetof(B, F))

// Builds an element with 32 numbered attributes counting up from base: Numbers("RM", 100) holds
// 100 to 131.
std::string Numbers(const char* caption, int base)
{
    std::string xml = std::string("<") + caption;
    for (int i = 0; i < 32; ++i)
        xml += " " + Item(caption, i) + "=\"" + std::to_string(base + i) + "\"";
    return xml + " />";
}

const std::vector<ShapeCase>& Shapes()
{
    using UO = tagUserOnlineBody;
    using UI = tagUserInfoBody;
    using PT = tagPTZHandleChannelExceptionMultiBody;
    using VC = tagVedioCfgBody;
    // Built once, on the first call, and shared by both tests. A row with a null caption uses the
    // name its class already has; the others are given one, such as "User_1", before they are
    // decoded.
    static const std::vector<ShapeCase> shapes = {
        Shape<CPacketWhiteIP>("CPacketWhiteIP", "WhiteIP_3", false,
                              {{"dwWhiteIP", AT(tagWhiteIPBody, dwWhiteIP), false, "-1062731775", "5"}}),
        Shape<CPacketWhiteIPEnable>("CPacketWhiteIPEnable", nullptr, false,
                                    {{"Enable", AT(tagIPEnableBody, Enable), false, "1", "0"}}),
        Shape<CPacketBlackIP>("CPacketBlackIP", "BlackIP_0", false,
                              {{"dwBlackIP", AT(tagBlackIPBody, dwBlackIP), false, "16777343", "9"}}),
        Shape<CPacketBlackIPEnable>("CPacketBlackIPEnable", nullptr, false,
                                    {{"Enable", AT(tagIPEnableBody, Enable), false, "1", "2"}}),
        Shape<CPacketUserEnable>("CPacketUserEnable", nullptr, false,
                                 {{"Enable", AT(tagUserEnableBody, Enable), false, "1", "3"}}),
        Shape<CPacketUserOnline>("CPacketUserOnline", "UserOnlineArrary_2", false,
                                 {{"Remote", AT(UO, Remote), false, "1", "0"},
                                  {"Connect", AT(UO, Connect), false, "2", "0"},
                                  {"UserID", AT(UO, UserID), false, "7", "0"},
                                  {"ProtocolID", AT(UO, ProtocolID), false, "3", "0"},
                                  {"UserName", AT(UO, UserName), true, "operator", "x"},
                                  {"IPAddress", AT(UO, IPAddress), false, "-1062731518", "0"},
                                  {"LoginTime", -1, false,
                                   "<LoginTime Year=\"2024\" Month=\"5\" Day=\"6\" Hour=\"7\" Minute=\"8\" Second=\"9\" />",
                                   "<LoginTime Year=\"1\" Month=\"1\" Day=\"1\" Hour=\"1\" Minute=\"1\" Second=\"1\" />"},
                                  {"Bitrate", AT(UO, Bitrate), false, "4096", "0"}}),
        Shape<CPacketUserInfo>("CPacketUserInfo", nullptr, false,
                               {{"Password", AT(UI, Password), true, "pass-word", "y"},
                                {"LimitMac", -1, false, "1 2 3 4 5 6", "6 5 4 3 2 1"},
                                {"LimitIP", AT(UI, LimitIP), true, "192.168.1.9", "1.1.1.1"}}),
        Shape<CPacketUserRight>("CPacketUserRight", nullptr, false,
                                {{"ChannelRightArray", -1, false, Numbers("ChannelRightArray", 1), Numbers("ChannelRightArray", 50)},
                                 {"LocalRightArray", -1, false, Numbers("LocalRightArray", 2), Numbers("LocalRightArray", 60)},
                                 {"RemoteRightArray", -1, false, Numbers("RemoteRightArray", 3), Numbers("RemoteRightArray", 70)}}),
        Shape<CPacketUser>("CPacketUser", "User_1", false,
                           {{"UserName", AT(tagUserBody, UserName), true, "guest", "other"}}),
        Shape<CPacketPTZHandleChannelExceptionMulti>("CPacketPTZHandleChannelExceptionMulti", "PTZHandle_4", true,
                                                     {{"ptz_ch", AT(PT, ptz_ch), false, "3", "13"},
                                                      {"ptz_action", AT(PT, ptz_action), false, "2", "12"},
                                                      {"ptz_index", AT(PT, ptz_index), false, "9", "19"}}),
        Shape<CPacketHandleExceptionMulti>("CPacketHandleExceptionMulti", "Trg_7", true,
                                           {{"HandleType", AT(tagHandleExceptionMultiBody, HandleType), false, "-2", "77"},
                                            {"PTZHandle", -1, false, "<PTZHandle />", "<PTZHandle />"},
                                            {"RM", -1, false, Numbers("RM", 1), Numbers("RM", 100)},
                                            {"SM", -1, false, Numbers("SM", 2), Numbers("SM", 200)},
                                            {"AM", -1, false, Numbers("AM", 3), Numbers("AM", 300)},
                                            {"MM", -1, false, Numbers("MM", 4), Numbers("MM", 400)}}),
        Shape<CPacketVedioCfg>("CPacketVedioCfg", nullptr, false,
                               {{"MenuAlphaValue", AT(VC, MenuAlphaValue), false, "128", "1"},
                                {"ScreenSaveTime", AT(VC, ScreenSaveTime), false, "30", "2"}}),
    };
    return shapes;
}

// The record's element with every item but `drop` (-1: all), from the first or the
// second set of values.
std::string Document(const ShapeCase& s, const std::string& element, int drop, bool other)
{
    // Attributes and children are gathered apart because attributes have to stand in the start
    // tag. In CPacketUserOnline, LoginTime comes before Bitrate in the table, yet Bitrate still
    // lands in the start tag ahead of the LoginTime element.
    std::string attrs, children;
    for (size_t i = 0; i < s.items.size(); ++i) {
        // The index is compared as a signed number, so -1 matches no item and the document is
        // complete.
        if (static_cast<int>(i) == drop)
            continue;
        const Required& r = s.items[i];
        const std::string& v = other ? r.other : r.value;
        // Both conditions are needed: LimitMac has no offset but a plain value, and so goes out as
        // an attribute.
        if (r.offset < 0 && v[0] == '<')
            children += v;
        else
            attrs += " " + std::string(r.name) + "=\"" + v + "\"";
    }
    // With its only item dropped, the WhiteIP_3 case yields an element with neither attributes nor
    // children, still wrapped in Command.
    return "<Command ID=\"15\"><" + element + attrs + ">" + children + "</" + element + "></Command>";
}

// Sets the caption as a side effect, so call it before DecodeRecord: the document is written with
// the name returned here, and the record has to carry the same one.
std::string ElementOf(const ShapeCase& s, IPacketBase& record)
{
    const char* name = nullptr;
    if (s.caption != nullptr)
        record.SetCaption(s.caption);
    // The name is copied into the returned string, so it does not depend on the record keeping its
    // caption.
    record.GetCaption(&name);
    return name;
}

// The field's value as text, as the document gives it.
std::string FieldText(const Required& r, const uint8_t* body)
{
    // Reads up to the first zero byte, so the char array must be terminated.
    if (r.text)
        return std::string(reinterpret_cast<const char*>(body + r.offset));
    // Copied out rather than read through a cast pointer, which keeps clear of alignment and
    // aliasing rules. The signed type makes the printed text match the table.
    int32_t v;
    std::memcpy(&v, body + r.offset, sizeof v);
    return std::to_string(v);
}

TEST(CfgUserShapes, CompleteDecodeIsValidAndEncodesInItsOrder)
{
    for (const ShapeCase& s : Shapes()) {
        auto record = s.make();
        const std::string element = ElementOf(s, *record);
        // A fatal failure leaves the whole test, so the cases after this one are not run.
        ASSERT_EQ(DecodeRecord(Document(s, element, -1, false), *record), 0u) << s.cls;
        const uint8_t* body = s.body(*record);
        int32_t valid;
        // The valid flag is the first int32 of the body in each class of the table.
        std::memcpy(&valid, body, sizeof valid);
        EXPECT_EQ(valid, 1) << s.cls;
        for (const Required& r : s.items) {
            // Items without an offset are checked below only by their name in the encoding, not by
            // their value.
            if (r.offset < 0)
                continue;
            EXPECT_EQ(FieldText(r, body), r.value) << s.cls << " " << r.name;
        }

        // The encoding writes the attributes and members in the table's order.
        const std::string encoded = EncodeRecord(*record);
        // The record's own element is the root of the encoded text, without the Command wrapper
        // that the decoded document has.
        TiXmlDocument doc;
        doc.Parse(encoded.c_str());
        ASSERT_NE(doc.RootElement(), nullptr) << s.cls;
        // Comparing whole lists of names finds a missing, an extra and a misplaced attribute
        // alike. For CPacketUserInfo the list is Password, LimitMac, LimitIP.
        std::vector<std::string> attrs, want;
        for (const TiXmlAttribute* a = doc.RootElement()->FirstAttribute(); a != nullptr; a = a->Next())
            attrs.push_back(a->Name());
        for (const Required& r : s.items)
            if (!(r.offset < 0 && r.value[0] == '<'))
                want.push_back(r.name);
        EXPECT_EQ(attrs, want) << s.cls;
        std::vector<std::string> children, wantChildren;
        for (const TiXmlElement* c = doc.RootElement()->FirstChildElement(); c != nullptr; c = c->NextSiblingElement())
            children.push_back(c->Value());
        for (const Required& r : s.items)
            if (r.offset < 0 && r.value[0] == '<')
                wantChildren.push_back(r.name);
        // Child elements are compared only for cases whose table lists some.
        if (!wantChildren.empty()) {
            EXPECT_EQ(children, wantChildren) << s.cls;
        }
    }
}

// Dropping item k leaves the record not valid and the items before it decoded; the
// items from k on hold their defaults (a resetting record) or what the previous
// decode left (a flag-reset record).
TEST(CfgUserShapes, EachRequiredItemDroppedInTurn)
{
    for (const ShapeCase& s : Shapes()) {
        // Never decoded, so its body holds what the constructor set; these are the defaults a
        // resetting record must return to.
        const auto fresh = s.make();
        for (size_t k = 0; k < s.items.size(); ++k) {
            // A new record for each dropped item, so that no result depends on the round before.
            auto record = s.make();
            const std::string element = ElementOf(s, *record);
            // The complete first decode fills the body with the second set of values. Without it,
            // a field that was reset and one that was never touched would look the same.
            ASSERT_EQ(DecodeRecord(Document(s, element, -1, true), *record), 0u);
            // The return value is not looked at; what counts is the valid flag and the fields the
            // decode leaves behind.
            DecodeRecord(Document(s, element, static_cast<int>(k), false), *record);
            const uint8_t* body = s.body(*record);
            int32_t valid;
            std::memcpy(&valid, body, sizeof valid);
            EXPECT_EQ(valid, 0) << s.cls << " without " << s.items[k].name;
            for (size_t i = 0; i < s.items.size(); ++i) {
                const Required& r = s.items[i];
                if (r.offset < 0)
                    continue;
                std::string want;
                // Decoding stops at the first missing item, even if later ones are present. For
                // PTZHandle_4 without ptz_action (k = 1), ptz_ch is the new 3, while ptz_action
                // and ptz_index keep 12 and 19 although the document gives ptz_index as 9. A
                // resetting record would show its defaults in those two places.
                if (i < k)
                    want = r.value;
                else if (s.flagReset)
                    want = r.other;
                else
                    want = FieldText(r, s.body(*fresh));
                EXPECT_EQ(FieldText(r, body), want) << s.cls << " without " << s.items[k].name << ": " << r.name;
            }
            // The expected text is built from a bare element of the same name, so a partly decoded
            // record must not leak the items it did read.
            EXPECT_EQ(EncodeRecord(*record), PrintDocument(Child(nullptr, element))) << "not valid: an empty element";
        }
    }
}

} // namespace
