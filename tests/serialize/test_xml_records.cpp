// The nested records shared by command packets, and whole configuration records
// handed to the archive as the configuration translation does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commonpacket.h"
#include "kit/kit_support.h"
#include "serialize/xml_support.h"

using namespace xml_test;
using ZEP_CmdPacket::CPacketCfgInfo;
using ZEP_CommonPacket::CHistoryStreamPara;
using ZEP_CommonPacket::CTimeInfo;

namespace {

// Packet that hands over a nested record before its own attribute, so the tests see where an
// attribute lands when a child element has already been written.
class CHistoryCreate : public IPacketBase {
public:
    CHistoryCreate() : IPacketBase(124), m_dwVersion(0xFFFFFFFF) {}
    uint32_t Serialize(CSerializeXML& archive) override
    {
        // Version comes after the record here, yet the expected document has it on
        // HistoryStreamCreate and not on HistoryStreamPara. The archive must therefore return to
        // the packet's element once the nested record is done.
        archive & m_Para & Field(m_dwVersion, "Version");
        return 0;
    }
    uint32_t GetCaption(const char** caption) override
    {
        *caption = "HistoryStreamCreate";
        return 0;
    }
    CHistoryStreamPara m_Para;
    uint32_t m_dwVersion;
};

using CCfg = TStandInCfg<3>;

// The get reply as the configuration translation sees it: the record handed over
// whole inside the packet's element.
class CCfgPacket : public IPacketBase {
public:
    CCfgPacket() : IPacketBase(15) {}
    uint32_t Serialize(CSerializeXML& archive) override
    {
        // The packet adds no attribute of its own, so everything read or written belongs to the
        // StandInCfg element inside GetCfgReply.
        archive & m_Record;
        return 0;
    }
    uint32_t GetCaption(const char** caption) override
    {
        *caption = "GetCfgReply";
        return 0;
    }
    CCfg m_Record;
};

} // namespace

TEST(XmlRecords, HistoryStreamParaDocument)
{
    // Begin and end get different fields (Year and Second), so swapped or merged time elements
    // would show in the text.
    CHistoryCreate packet;
    packet.m_Para.Channel = 3;
    packet.m_Para.BeginTime.Year = 2026;
    packet.m_Para.EndTime.Second = 59;
    // Where char is signed this is stored as -56. The document must still say 200, while the
    // 32-bit 0xFFFFFFFF below is written as the signed number -1.
    packet.m_Para.StreamMediaType = static_cast<char>(200);
    packet.m_Para.TaskType = 0xFFFFFFFF;
    const std::string document = EncodeCommand(packet, 124);
    // The whole text is compared, so attribute order, indentation and zero fields all count. The
    // last byte is the terminating NUL, which the archive's length includes; it is added as a
    // one-character string because a NUL inside a literal would end the conversion to std::string.
    EXPECT_EQ(document,
              std::string(kDeclaration) +
                  "<Command ID=\"124\">\n"
                  "    <HistoryStreamCreate Version=\"-1\">\n"
                  "        <HistoryStreamPara DiskGroup=\"0\" Channel=\"3\" EnableEndTime=\"0\" StreamType=\"0\" "
                  "TransportType=\"0\" StreamMediaType=\"200\" TaskType=\"-1\">\n"
                  "            <BeginTime Year=\"2026\" Month=\"0\" Day=\"0\" Hour=\"0\" Minute=\"0\" Second=\"0\" />\n"
                  "            <EndTime Year=\"0\" Month=\"0\" Day=\"0\" Hour=\"0\" Minute=\"0\" Second=\"59\" />\n"
                  "        </HistoryStreamPara>\n"
                  "    </HistoryStreamCreate>\n"
                  "</Command>\n" +
                  std::string(1, '\0'));
    CHistoryCreate decoded;
    ASSERT_EQ(DecodeCommand(document, decoded), 0u);
    EXPECT_EQ(decoded.m_Para.Channel, 3u);
    EXPECT_EQ(decoded.m_Para.BeginTime.Year, 2026u);
    EXPECT_EQ(decoded.m_Para.EndTime.Second, 59u);
    // Without the cast a signed char would be widened from -56 to a huge unsigned value and never
    // equal 200.
    EXPECT_EQ(static_cast<unsigned char>(decoded.m_Para.StreamMediaType), 200u);
    EXPECT_EQ(decoded.m_Para.TaskType, 0xFFFFFFFFu);
    EXPECT_EQ(decoded.m_dwVersion, 0xFFFFFFFFu);
}

TEST(XmlRecords, TimeInfoKeepsItsOwnNameAndCountsItsSize)
{
    CTimeInfo time;
    const char* caption = nullptr;
    // A time record has no name until it is given one, and GetCaption reports that with 1. One
    // class can thus serve as both BeginTime and EndTime.
    EXPECT_EQ(time.GetCaption(&caption), 1u);
    char name[] = "PosTime";
    time.SetCaption(name);
    name[0] = 'X'; // a copy, not the pointer
    ASSERT_EQ(time.GetCaption(&caption), 0u);
    EXPECT_STREQ(caption, "PosTime");
    CTimeInfo other;
    other.SetCaption("EndTime");
    other.Hour = 5;
    // The copy carries the fields but not the caption: Hour becomes 5 while the target is still
    // PosTime. Otherwise copying an end time into another slot would rename that slot's element.
    other.CopyTo(&time);
    EXPECT_EQ(time.Hour, 5u);
    time.GetCaption(&caption);
    EXPECT_STREQ(caption, "PosTime");
    uint32_t size = 0;
    EXPECT_EQ(time.GetSize(&size), 0u);
    EXPECT_EQ(size, 12u);
    CHistoryStreamPara para;
    EXPECT_EQ(para.CopyTo(&time), 1u); // another class is refused
}

TEST(XmlRecords, CfgInfoCopiesItsBufferAndCountsItsSize)
{
    CPacketCfgInfo source, target;
    ASSERT_NE(source.m_acConfig, nullptr);
    // A new record already owns a full-size buffer, and its last byte is checked to be zero before
    // the test writes there.
    EXPECT_EQ(source.m_acConfig[CPacketCfgInfo::CONFIG_BUFFER_SIZE - 1], 0);
    source.MainCommand = 123;
    source.AssistCommand = 0xFFFFFFFF;
    source.ConfigLen = 4;
    source.m_adwReserved[2] = 8;
    memcpy(source.m_acConfig, "abcd", 4);
    // ConfigLen is 4, but the mark set next covers the whole buffer. A copy bounded by ConfigLen
    // would bring over "abcd" and lose this 'z'.
    source.m_acConfig[CPacketCfgInfo::CONFIG_BUFFER_SIZE - 1] = 'z';
    source.MarkUsed(CPacketCfgInfo::CONFIG_BUFFER_SIZE);
    // Unlike the time record, this one has a fixed element name: GetCaption below still gives
    // CfgInfo after this call and after the copy.
    target.SetCaption("Kept");
    EXPECT_EQ(source.CopyTo(&target), 0u);
    EXPECT_EQ(target.MainCommand, 123u);
    EXPECT_EQ(target.ConfigLen, 4u);
    EXPECT_EQ(target.m_adwReserved[2], 8u);
    EXPECT_EQ(memcmp(target.m_acConfig, "abcd", 4), 0);
    EXPECT_EQ(target.m_acConfig[CPacketCfgInfo::CONFIG_BUFFER_SIZE - 1], 'z');
    const char* caption = nullptr;
    target.GetCaption(&caption);
    EXPECT_STREQ(caption, "CfgInfo");
    uint32_t size = 0;
    EXPECT_EQ(target.GetSize(&size), 0u);
    EXPECT_EQ(size, 36u);
}

TEST(XmlRecords, CfgInfoCopyOfAShorterBodyLeavesNothingOfTheLongerOne)
{
    // The target held more than the source wrote: after the copy it reads as the
    // source, zero past the source's part, and a later clear leaves it all zero.
    CPacketCfgInfo source, target;
    // The buffer is written directly, so MarkUsed has to tell the record how far the content
    // reaches; the copy and the clear depend on that mark.
    memset(target.m_acConfig, 0x44, 4096);
    target.MarkUsed(4096);
    memcpy(source.m_acConfig, "abcd", 4);
    source.MarkUsed(4);
    EXPECT_EQ(source.CopyTo(&target), 0u);
    EXPECT_EQ(memcmp(target.m_acConfig, "abcd", 4), 0);
    EXPECT_EQ(target.Used(), 4u);
    // Bytes 4 to 4095 held 0x44 before the copy and must now be zero. The loop runs on to 8191 to
    // cover bytes beyond the old mark too.
    for (uint32_t i = 4; i < 8192; ++i)
        ASSERT_EQ(target.m_acConfig[i], 0) << i;
    // The mark is now 4, so a clear that goes by it would not reach old bytes left at 4 to 4095.
    // That is why the copy has to zero them itself when it lowers the mark.
    target.ClearUsed();
    EXPECT_EQ(target.Used(), 0u);
    for (uint32_t i = 0; i < 8192; ++i)
        ASSERT_EQ(target.m_acConfig[i], 0) << i;
}

TEST(XmlRecords, WholeRecordRoundTripWithNestedAndArrayFields)
{
    CCfgPacket packet;
    // The values sit at the edges of the text form: a negative number, a character, quotes inside
    // a name, and unsigned values above the signed range.
    CCfg& record = packet.m_Record;
    record.m_dwEnable = 1;
    record.m_nOffset = -4;
    record.m_wPort = 8080;
    record.m_cFlag = 'y';
    strcpy(record.m_acName, "camera \"east\"");
    record.m_Nested.m_dwMode = 2;
    record.m_Nested.m_fGain = 1.25f;
    // Only the last of the three items is marked valid. Without the flag CStandInItem::Serialize
    // returns before writing any field.
    record.m_Items[2].m_nValid = 1;
    record.m_Items[2].m_dwId = 0x80000000u;
    strcpy(record.m_Items[2].m_acName, "two");
    record.m_Values[3] = 4294967295u;
    const std::string document = EncodeCommand(packet, 15);
    // The character 'y' is written as its code, 121. The name contains double quotes, so its
    // attribute is delimited by single quotes and the inner quotes become entities.
    EXPECT_NE(document.find("<StandInCfg Enable=\"1\" Offset=\"-4\" Port=\"8080\" Flag=\"121\" "
                            "Name='camera &quot;east&quot;'>"),
              std::string::npos)
        << document;
    EXPECT_NE(document.find("<Item_2 Id=\"-2147483648\" Level=\"0\" Name=\"two\" />"), std::string::npos);
    // An array of plain numbers becomes one element with an indexed attribute per entry, zeros
    // included, whereas the record array above gives an item its own element, Item_2.
    EXPECT_NE(document.find("<Value Value_0=\"0\" Value_1=\"0\" Value_2=\"0\" Value_3=\"-1\" />"), std::string::npos);

    CCfgPacket decoded;
    ASSERT_EQ(DecodeCommand(document, decoded), 0u);
    const CCfg& back = decoded.m_Record;
    EXPECT_EQ(back.m_dwEnable, 1u);
    EXPECT_EQ(back.m_nOffset, -4);
    EXPECT_EQ(back.m_wPort, 8080u);
    EXPECT_EQ(back.m_cFlag, 'y');
    EXPECT_STREQ(back.m_acName, "camera \"east\"");
    EXPECT_EQ(back.m_Nested.m_dwMode, 2u);
    EXPECT_FLOAT_EQ(back.m_Nested.m_fGain, 1.25f);
    EXPECT_EQ(back.m_Items[2].m_dwId, 0x80000000u);
    // The valid flag is not in the document. Item 2 gets it because Id, Level and Name could all
    // be read; item 0 has no Id to read, so its decode stops before setting the flag.
    EXPECT_EQ(back.m_Items[2].m_nValid, 1);
    EXPECT_EQ(back.m_Items[0].m_nValid, 0);
    EXPECT_EQ(back.m_Values[3], 4294967295u);
}

TEST(XmlRecords, WholeRecordAbsentFromTheReplyIsLeftExactlyAsItWas)
{
    // The fields start with values other than their defaults, so both a reset and an overwrite
    // would be noticed.
    CCfgPacket packet;
    packet.m_Record.m_dwEnable = 5;
    packet.m_Record.m_Items[0].m_nValid = 1;
    packet.m_Record.m_Items[0].m_dwId = 6;
    kit_test::LogCapture log;
    // Other carries an Enable of 9, which would replace the 5 if attributes were matched without
    // regard to their element.
    ASSERT_EQ(DecodeCommand("<Command ID=\"15\"><GetCfgReply><Other Enable=\"9\" /></GetCfgReply></Command>", packet),
              0u);
    EXPECT_EQ(packet.m_Record.m_dwEnable, 5u);
    EXPECT_EQ(packet.m_Record.m_Items[0].m_nValid, 1);
    EXPECT_EQ(packet.m_Record.m_Items[0].m_dwId, 6u);
    // The nested record's Serialize never ran, so the absent record was skipped as a whole and not
    // read field by field. Nor is its absence logged.
    EXPECT_EQ(packet.m_Record.m_Nested.m_nRuns, 0);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(XmlRecords, WholeRecordsEncodedTwiceGiveTwoElementsAndEmptyOnesStay)
{
    // The archive is driven directly, without EncodeCommand, because the records must sit right
    // under Command with no packet element between.
    std::vector<char> buffer(1u << 16);
    CSerializeXML archive;
    ASSERT_EQ(archive.Initialize(CSerializeXML::MODE_ENCODE, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
    archive.SetAttributeValue(1, "Command", "ID", "12");
    CStandInItem user; // no caption yet: nothing written, nothing logged
    kit_test::LogCapture log;
    archive & user;
    user.SetCaption("CreateUser");
    // The same record handed over twice gives two sibling elements; the second does not reopen the
    // first. The element comes from the archive, so it appears even though the record writes no
    // field.
    archive & user & user; // its valid flag is clear, so its elements stay empty
    ASSERT_EQ(archive.Flush(), 0u);
    EXPECT_EQ(std::string(buffer.data()),
              std::string(kDeclaration) + "<Command ID=\"12\">\n    <CreateUser />\n    <CreateUser />\n</Command>\n");
    EXPECT_TRUE(log.Lines().empty());
}
