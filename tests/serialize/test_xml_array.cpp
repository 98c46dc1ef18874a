// Fixed XML arrays of records and of values: item names, valid flags, copies,
// a wrong mode, and item access that never leaves the array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/kit_support.h"
#include "serialize/xml_support.h"

using namespace xml_test;

namespace {

// A record that owns one array, as the configuration records do.
template <typename T, uint32_t N>
class TOwner : public IPacketBase {
public:
    // The caption names the array's element and, with an index added, its items. The owner's own
    // element is named by GetCaption below.
    explicit TOwner(const char* caption) : IPacketBase(0) { m_Array.SetCaption(caption); }
    uint32_t Serialize(CSerializeXML& archive) override
    {
        // The array's result is stored instead of returned, so a failing array still lets the
        // whole command decode with 0. Tests therefore check m_dwResult separately from
        // DecodeCommand.
        m_dwResult = archive.Serialize(m_Array);
        return 0;
    }
    uint32_t GetCaption(const char** caption) override
    {
        *caption = "Owner";
        return 0;
    }
    TSerializeXMLArray<T, N> m_Array;
    // The codec reports 0 or 1 in these tests, so a remaining 99 means that Serialize never ran.
    uint32_t m_dwResult = 99;
};

// The search text "<Owner" has no closing bracket, so it also matches an empty "<Owner />". If
// either mark is missing, the whole document comes back and shows up in the failed comparison.
std::string Body(const std::string& document)
{
    // The lines between the root's start and end tags.
    const size_t start = document.find("<Owner");
    const size_t end = document.find("</Command>");
    return (start == std::string::npos || end == std::string::npos) ? document : document.substr(start, end - start);
}

} // namespace

TEST(XmlArray, ValueItemsAreAttributesOfTheArrayElement)
{
    TOwner<uint32_t, 3> owner("Reserve");
    owner.m_Array[0] = 1;
    owner.m_Array[1] = 2;
    // 32-bit values are written as signed decimals, so 0xFFFFFFFF becomes "-1". Reading -1 back
    // into a uint32_t restores the same bits.
    owner.m_Array[2] = 0xFFFFFFFF;
    const std::string document = EncodeCommand(owner, 1);
    EXPECT_EQ(Body(document), "<Owner>\n        <Reserve Reserve_0=\"1\" Reserve_1=\"2\" Reserve_2=\"-1\" />\n    </Owner>\n");

    TOwner<uint32_t, 3> decoded("Reserve");
    ASSERT_EQ(DecodeCommand(document, decoded), 0u);
    EXPECT_EQ(decoded.m_dwResult, 0u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(decoded.m_Array[i], owner.m_Array[i]);
        EXPECT_TRUE(decoded.m_Array.IsValid(i));
    }
}

TEST(XmlArray, RecordItemsAreChildElementsEvenWhenEmpty)
{
    TOwner<CStandInItem, 3> owner("Item");
    // Only item 1 is marked, so items 0 and 2 are expected as elements without attributes. They
    // still take their place, which keeps each index equal to the number in its name.
    owner.m_Array[1].m_nValid = 1;
    owner.m_Array[1].m_dwId = 7;
    strcpy(owner.m_Array[1].m_acName, "seven");
    const std::string document = EncodeCommand(owner, 1);
    EXPECT_EQ(Body(document), "<Owner>\n        <Item>\n            <Item_0 />\n"
                              "            <Item_1 Id=\"7\" Level=\"0\" Name=\"seven\" />\n"
                              "            <Item_2 />\n        </Item>\n    </Owner>\n");
    const char* caption = nullptr;
    EXPECT_EQ(owner.m_Array[2].GetCaption(&caption), 0u);
    EXPECT_STREQ(caption, "Item_2"); // the name stays with the array

    TOwner<CStandInItem, 3> decoded("Item");
    ASSERT_EQ(DecodeCommand(document, decoded), 0u);
    EXPECT_EQ(decoded.m_Array[1].m_dwId, 7u);
    EXPECT_STREQ(decoded.m_Array[1].m_acName, "seven");
    // Two separate flags are compared here: m_nValid belongs to the record, IsValid to the array.
    // An element without attributes sets only the second, as item 0 shows.
    EXPECT_EQ(decoded.m_Array[1].m_nValid, 1);
    EXPECT_EQ(decoded.m_Array[0].m_nValid, 0); // empty item element: its record read nothing
    EXPECT_TRUE(decoded.m_Array.IsValid(0));   // but the element was there
}

TEST(XmlArray, ItemsNotFoundClearTheirFlagsForGood)
{
    TOwner<int32_t, 4> owner("V");
    // The value 5 appears in neither document below, so an item that still holds 5 was not written
    // by the decode.
    owner.m_Array.SetAllValue(5);
    ASSERT_EQ(DecodeCommand("<Command ID=\"1\"><Owner><V V_1=\"8\" /></Owner></Command>", owner), 0u);
    EXPECT_EQ(owner.m_dwResult, 0u); // missing items are not a failure of the array
    EXPECT_EQ(owner.m_Array[1], 8);
    for (int i : {0, 2, 3}) {
        EXPECT_EQ(owner.m_Array[i], 5);
        EXPECT_FALSE(owner.m_Array.IsValid(i));
    }
    EXPECT_TRUE(owner.m_Array.IsValid(1));
    // The same array is decoded a second time, now with every item present. A flag is cleared by a
    // missing item but not set again by a found one, so after reuse it does not describe the
    // latest decode alone.
    ASSERT_EQ(DecodeCommand("<Command ID=\"1\"><Owner><V V_0=\"1\" V_1=\"1\" V_2=\"1\" V_3=\"1\" /></Owner></Command>", owner),
              0u);
    EXPECT_EQ(owner.m_Array[0], 1);
    EXPECT_FALSE(owner.m_Array.IsValid(0)); // found now, still false

    // Encoding writes every item whatever its flag.
    const std::string document = EncodeCommand(owner, 1);
    EXPECT_NE(document.find("<V V_0=\"1\" V_1=\"1\" V_2=\"1\" V_3=\"1\" />"), std::string::npos) << document;
}

TEST(XmlArray, MissingArrayElementFailsAndTouchesNothing)
{
    TOwner<CStandInItem, 2> owner("Item");
    owner.m_Array[0].m_dwId = 3;
    // With no Item element the array's own Serialize does not run. That is why the flags stay true
    // here, while an array that is found but lacks items loses the flags of those items.
    ASSERT_EQ(DecodeCommand("<Command ID=\"1\"><Owner><Other/></Owner></Command>", owner), 0u);
    EXPECT_EQ(owner.m_dwResult, 1u);
    EXPECT_EQ(owner.m_Array[0].m_dwId, 3u);
    EXPECT_TRUE(owner.m_Array.IsValid(0));
    EXPECT_TRUE(owner.m_Array.IsValid(1));
}

TEST(XmlArray, FiveHundredTwelveItemsAreNamedFromZero)
{
    TOwner<CStandInItem, 512> owner("Row");
    const std::string document = EncodeCommand(owner, 1);
    EXPECT_NE(document.find("<Row_0 />"), std::string::npos);
    EXPECT_NE(document.find("<Row_511 />"), std::string::npos);
    // The search text leaves out the end of the tag, so an element with attributes would be caught
    // too. Indexes run from 0 to N - 1, here 511.
    EXPECT_EQ(document.find("<Row_512"), std::string::npos);
    EXPECT_STREQ(owner.m_Array.GetItemName(511), "Row_511");
}

TEST(XmlArray, CaptionRules)
{
    TSerializeXMLArray<int32_t, 2> array;
    const char* caption = "untouched";
    // Without a caption the call still returns 0 but sets the pointer to null, so a caller must
    // test the pointer and not just the result.
    EXPECT_EQ(array.GetCaption(&caption), 0u);
    EXPECT_EQ(caption, nullptr);
    EXPECT_EQ(array.SetCaption("A"), 0u);
    // Null is refused with 1 and the earlier caption "A" stays in force.
    EXPECT_EQ(array.SetCaption(nullptr), 1u);
    EXPECT_EQ(array.GetCaption(&caption), 0u);
    EXPECT_STREQ(caption, "A");

    // This record gives its array no caption. The codec then reports 1 and adds no child, which
    // leaves the owner's element empty.
    struct CUncaptioned : IPacketBase {
        CUncaptioned() : IPacketBase(0) { SetCaption("Owner"); }
        uint32_t Serialize(CSerializeXML& archive) override
        {
            m_dwResult = archive.Serialize(m_Array);
            return 0;
        }
        TSerializeXMLArray<int32_t, 2> m_Array;
        uint32_t m_dwResult = 99;
    } owner;
    const std::string document = EncodeCommand(owner, 1);
    EXPECT_EQ(owner.m_dwResult, 1u);
    EXPECT_NE(document.find("<Owner />"), std::string::npos) << document;
}

TEST(XmlArray, AssignmentCopiesCaptionFlagsAndItemsButNotNames)
{
    TOwner<CStandInItem, 2> source("Src");
    source.m_Array[1].m_dwId = 4;
    // Only Src_1 is present, so the source ends with flag 0 false and flag 1 true. The mixed flags
    // make it visible that the assignment copies them.
    ASSERT_EQ(DecodeCommand("<Command ID=\"1\"><Owner><Src><Src_1 Id=\"4\" Level=\"1\" Name=\"n\" /></Src></Owner></Command>",
                            source),
              0u);
    ASSERT_FALSE(source.m_Array.IsValid(0));
    TOwner<CStandInItem, 2> target("Dst");
    // This has to come before the assignment: only names that already exist can show that the copy
    // leaves them alone.
    EncodeCommand(target, 1); // forms the target's names
    target.m_Array = source.m_Array;
    const char* caption = nullptr;
    target.m_Array.GetCaption(&caption);
    EXPECT_STREQ(caption, "Src");
    EXPECT_FALSE(target.m_Array.IsValid(0));
    EXPECT_TRUE(target.m_Array.IsValid(1));
    EXPECT_EQ(target.m_Array[1].m_dwId, 4u);
    // After the copy the caption and the item names disagree: the array is captioned "Src" while
    // its items are still named from "Dst".
    EXPECT_STREQ(target.m_Array.GetItemName(1), "Dst_1");
}

TEST(XmlArray, WrongModeLogsEveryItemAndReportsSuccess)
{
    TSerializeXMLArray<uint32_t, 3> array;
    array.SetCaption("Reserve");
    CSerializeXML archive;
    kit_test::LogCapture log;
    // Serialize is called on the array directly, with an archive that was never initialised. Each
    // of the three items logs one failure, yet the result is 0, so the return value does not
    // reveal a wrong mode.
    EXPECT_EQ(array.Serialize(archive), 0u);
    EXPECT_EQ(log.Count({"client/src/inc/template/tserializexmlarray.h", " 213 Failed."}), 3u);
    EXPECT_EQ(log.Lines().size(), 3u);
    EXPECT_TRUE(array.IsValid(0));
}

TEST(XmlArray, ItemAccessStaysInsideTheArray)
{
    TSerializeXMLArray<CStandInItem, 4> records;
    TSerializeXMLArray<int32_t, 4> values;
    // The items lie next to each other in memory, with no gap or bookkeeping between them.
    EXPECT_EQ(&records[1], &records[0] + 1);
    EXPECT_EQ(&values[3], &values[0] + 3);
    records[3].m_dwId = 9;
    values[3] = 9;
    EXPECT_EQ(records[3].m_dwId, 9u);
    EXPECT_TRUE(records.IsValid(3));
    // EXPECT_DEATH runs the access in a child process and matches its error output, so the test
    // itself goes on. Index 4 is the first one past the end, and -1 covers the other side.
    EXPECT_DEATH(records[4], "out of range");
    EXPECT_DEATH(values[-1], "out of range");
}
