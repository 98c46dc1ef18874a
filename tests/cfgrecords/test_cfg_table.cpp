// One table of every configuration record class of the library, and what every one
// of them must do alike.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cfgrecords/cfg_every_class.h"
#include "cfgrecords/cfg_support.h"
#include "kit/kit_support.h"

using namespace cfg_test;
using namespace ZEP_CmdPacket;

namespace {

// Caption given to records whose class has no element name of its own. The hand-written document
// in WithoutANameNothingIsReadOrWritten spells the same name out, so the two must change together.
const char* kCaption = "Probe_3";

// Gives the name a record is expected to write. For a class without a fixed name this holds only
// after the test has called SetCaption(kCaption).
std::string ElementName(const RecordCase& c) { return c.element != nullptr ? c.element : kCaption; }

// What a fresh record of the unflagged classes writes: everything.
std::string FreshUnflagged(const RecordCase& c)
{
    TiXmlElement* e = Child(nullptr, ElementName(c));
    if (std::string(c.cls) == "CPacketTime") {
        // The result is compared as printed text, so the order of these names counts as much as
        // their values.
        for (const char* name : {"Year", "Month", "Day", "Hour", "Minute", "Second"})
            e->SetAttribute(name, 0);
    } else if (std::string(c.cls) == "CPacketAppFeatureCfg") {
        Child(e, "AppFeature"); // the opaque block, empty
    } else if (std::string(c.cls) == "CPacketROIChnanelCfg") {
        for (const char* name : {"Enable", "Level", "topx", "topy", "bottomx", "bottomy"})
            e->SetAttribute(name, 0);
    } else {
        // An unflagged class not named above falls through to this shape, eight empty items under
        // S_ResFra, so a new one with other content needs its own branch.
        TiXmlElement* items = Child(e, "S_ResFra");
        for (int i = 0; i < 8; ++i)
            Child(items, Item("S_ResFra", i));
    }
    return PrintDocument(e);
}

} // namespace

TEST(CfgTable, EveryClassOfTheFamilyIsListed)
{
    EXPECT_EQ(Cases().size(), 68u);
    EXPECT_EQ(PictureCases().size(), 66u);
    EXPECT_EQ(cfgdevice_test::DeviceCases().size(), 41u);
    EXPECT_EQ(cfguser_test::UserCases().size(), 15u);
    // The sum, 190, shows that EveryCase joins all four tables. The looping tests below go through
    // it alone, so a table left out would go untested.
    EXPECT_EQ(EveryCase().size(), 68u + 66u + 41u + 15u);
}

TEST(CfgTable, BodySizes)
{
    for (const RecordCase& c : EveryCase()) {
        auto record = c.make();
        EXPECT_EQ(c.body(*record).second, c.bodySize) << c.cls;
    }
}

TEST(CfgTable, FreshRecordEncodesItsEmptyElement)
{
    for (const RecordCase& c : EveryCase()) {
        auto record = c.make();
        if (c.element == nullptr)
            record->SetCaption(kCaption);
        // A flagged class writes nothing inside its element while fresh, so the bare element is
        // its whole expected text.
        const std::string expected =
            c.flagged ? PrintDocument(Child(nullptr, ElementName(c))) : FreshUnflagged(c);
        EXPECT_EQ(EncodeRecord(*record), expected) << c.cls;
    }
}

TEST(CfgTable, WithoutANameNothingIsReadOrWritten)
{
    for (const RecordCase& c : EveryCase()) {
        if (c.element != nullptr)
            continue;
        auto record = c.make();
        // The search starts at 1 to step over the '<' that opens the declaration; a later '<'
        // would be a written element.
        EXPECT_EQ(EncodeRecord(*record).find('<', 1), std::string::npos) << c.cls; // the declaration only
        const std::string document = "<Command><Probe_3 /></Command>";
        EXPECT_EQ(DecodeRecord(document, *record), 1u) << c.cls;
    }
}

TEST(CfgTable, GetSizeGivesZeroAndLeavesItsOutput)
{
    for (const RecordCase& c : EveryCase()) {
        auto record = c.make();
        uint32_t size = 0xDEADBEEF;
        EXPECT_EQ(record->GetSize(&size), 0u) << c.cls;
        EXPECT_EQ(size, 0xDEADBEEFu) << c.cls;
    }
}

TEST(CfgTable, SerializeGivesZeroInEveryModeAndABadModeLogsOneLine)
{
    for (const RecordCase& c : EveryCase()) {
        auto record = c.make();
        if (c.element == nullptr)
            record->SetCaption(kCaption);
        const std::string document = "<Command><" + ElementName(c) + " /></Command>";
        EXPECT_EQ(DecodeRecord(document, *record), 0u) << c.cls;
        // What was read is written again under the same name.
        EXPECT_NE(EncodeRecord(*record).find("<" + ElementName(c)), std::string::npos) << c.cls;

        // Opened after the decode and encode, and anew for each record, so the count below is that
        // of the idle call alone.
        kit_test::LogCapture log;
        CSerializeXML idle; // neither decoding nor encoding
        EXPECT_EQ(record->Serialize(idle), 0u) << c.cls;
        const std::string name = std::string("ZEP_CmdPacket::") + c.cls + "::Serialize";
        // CPacketFontInfo is the one class that stays silent here. Both checks use this number, so
        // the one matching line must also be the only line.
        const size_t expected = std::string(c.cls) == "CPacketFontInfo" ? 0u : 1u;
        EXPECT_EQ(log.Count({"[Velmarkit] ", "Failed", name.c_str(), "client/src/src/cfginfopacket"}), expected)
            << c.cls;
        EXPECT_EQ(log.Lines().size(), expected) << c.cls;
    }
}

TEST(CfgTable, AssignmentAndCopyToCopyTheBodyNotTheCaption)
{
    for (const RecordCase& c : EveryCase()) {
        auto source = c.make();
        auto target = c.make();
        auto copied = c.make();
        auto [bytes, size] = c.body(*source);
        // bytes points into the source's own body, so this fills the record itself with 1, 8, 15
        // and so on, wrapping at 256. Neighbours differ, which makes a shifted or short copy
        // visible.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        source->SetCaption("Source");
        target->SetCaption("Target");
        copied->SetCaption("Copied");
        c.assign(*target, *source);
        EXPECT_EQ(memcmp(c.body(*target).first, bytes, size), 0) << c.cls;
        EXPECT_EQ(source->CopyTo(copied.get()), 0u) << c.cls;
        EXPECT_EQ(memcmp(c.body(*copied).first, bytes, size), 0) << c.cls;
        // The time record takes the caption as its own name; a fixed name stays.
        const bool fixed = c.element != nullptr && std::string(c.cls) != "CPacketTime";
        const char* caption = nullptr;
        ASSERT_EQ(target->GetCaption(&caption), 0u);
        EXPECT_STREQ(caption, fixed ? c.element : "Target") << c.cls;
        ASSERT_EQ(copied->GetCaption(&caption), 0u);
        EXPECT_STREQ(caption, fixed ? c.element : "Copied") << c.cls;
    }
}

TEST(CfgTable, CopyToAnotherClassIsRefused)
{
    kit_test::LogCapture log;
    CPacketWorkMode mode;
    CPacketDHCPCfg dhcp;
    // Without a nonzero value in the source, an untouched target could not be told from one that
    // received zeros.
    mode.m_Body.WorkMode = 5;
    EXPECT_EQ(mode.CopyTo(&dhcp), 1u);
    EXPECT_EQ(dhcp.m_Body.DhcpEnable, 0);
    EXPECT_EQ(mode.CopyTo(nullptr), 1u);
    EXPECT_EQ(log.Count({"Failed"}), 2u);
}

TEST(CfgTable, AFixedNameWinsOverTheCaptionOfItsContainer)
{
    for (const RecordCase& c : EveryCase()) {
        // CPacketTime has an element name in the table but lets SetCaption replace it, so it is
        // left out along with the nameless classes.
        if (c.element == nullptr || std::string(c.cls) == "CPacketTime")
            continue;
        auto record = c.make();
        record->SetCaption("qkEth0");
        const char* caption = nullptr;
        ASSERT_EQ(record->GetCaption(&caption), 0u);
        EXPECT_STREQ(caption, c.element) << c.cls;
    }
    // Inside "NetCfg" the wired card is "Eth0", the container's caption is "qkEth0".
    auto net = std::make_unique<CPacketNetCfg>();
    // Set so that the container writes its children; the card inside is still fresh and so prints
    // as the bare element searched for below.
    net->m_Body.m_bValid = 1;
    const std::string text = EncodeRecord(*net);
    EXPECT_NE(text.find("<Eth0 />"), std::string::npos);
    EXPECT_EQ(text.find("qkEth0"), std::string::npos);
}
