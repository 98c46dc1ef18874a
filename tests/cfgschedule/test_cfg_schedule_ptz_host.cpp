// The host forms of the recording schedule, the device time and the PTZ protocol
// list on documents alone (no device): what a set request carries and how a get
// reply lands at the host offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "cfginfopacket.h"
#include "cfginfopacketdevice.h"
#include "cfgrecords/cfg_support.h"
#include "kestrion.h"

namespace {

using ZEP_CmdPacket::CPacketGetCfgReply;
using ZEP_CmdPacket::CPacketSetCfg;

// The set request's document for a host block.
std::string Set(uint32_t dwMain, uint32_t dwAssist, const void* pHost, uint32_t dwLength)
{
    // The two command numbers pick the record and the part of it that the host block stands for.
    // The block is copied in as raw bytes, so dwLength must not exceed the size of m_acConfig.
    CPacketSetCfg request;
    request.m_CfgInfo.MainCommand = dwMain;
    request.m_CfgInfo.AssistCommand = dwAssist;
    request.m_CfgInfo.ConfigLen = dwLength;
    std::memcpy(request.m_CfgInfo.m_acConfig, pHost, dwLength);
    // The bytes were written straight into the buffer, so the length in use is reported
    // separately.
    request.m_CfgInfo.MarkUsed(dwLength);
    return cfg_test::EncodeRecord(request);
}

// The record elements of a set request after "CfgInfo", printed again.
std::string RecordsOf(const std::string& doc)
{
    TiXmlDocument xml;
    xml.Parse(doc.c_str());
    std::string out;
    // Text that does not parse to a root gives an empty string, which the callers notice when they
    // look for records in it.
    if (xml.RootElement() == nullptr)
        return out;
    for (TiXmlElement* c = xml.RootElement()->FirstChildElement(); c != nullptr;
         c = c->NextSiblingElement()) {
        // Get writes a CfgInfo of its own with the get command's number, so the one from the set
        // request must not be carried over.
        if (std::string(c->Value()) == "CfgInfo")
            continue;
        // A printer keeps adding to its buffer; reusing one would repeat the earlier elements in
        // the output.
        TiXmlPrinter printer;
        c->Accept(&printer);
        out += printer.CStr();
    }
    return out;
}

// A get reply holding the records' text, decoded into the reply's host buffer.
void Get(uint32_t dwMain, uint32_t dwAssist, const std::string& records, CPacketGetCfgReply* pReply)
{
    // AssistCommand is printed as a signed number, so the selector 0xFFFFFFFF travels as -1.
    // ConfigLen is the same 77 for each reply, whatever the size of the block.
    const std::string doc = "<Command ID=\"15\"><GetCfgReply Version=\"1\" CmdReply=\"0\" ConfigLen=\"77\"><CfgInfo "
                            "MainCommand=\"" +
                            std::to_string(dwMain) + "\" AssistCommand=\"" +
                            std::to_string(static_cast<int32_t>(dwAssist)) + "\"/>" + records +
                            "</GetCfgReply></Command>";
    // A fatal failure here returns from this helper only; the calling test goes on and checks the
    // reply it has.
    ASSERT_EQ(cfg_test::DecodeRecord(doc, *pReply), 0u);
}

// Fills 32 values in steps of 7: base 3 gives 3, 10 and so on up to 220. No value repeats, so a
// shifted or swapped item shows.
void Seed(uint32_t* pValues, uint32_t dwBase)
{
    for (uint32_t c = 0; c < 32; ++c)
        pValues[c] = dwBase + c * 7;
}

TEST(ScheduleHost, EverySelectorSetThenGetGivesTheHostBlockBack)
{
    // Zero-filled, so that bytes no field covers are known when the whole block is compared with
    // memcmp.
    std::vector<uint8_t> whole(sizeof(KestrionCfgRecordSchedule), 0);
    KestrionCfgRecordSchedule* pWhole = reinterpret_cast<KestrionCfgRecordSchedule*>(whole.data());
    pWhole->Valid = 1;
    pWhole->RecordCtlState.Valid = 1;
    pWhole->RecordStream.Valid = 1;
    // The bases 3, 1, 100 and 200 leave different remainders when divided by 7, so no two of the
    // four arrays share a value and a mix-up between them cannot pass.
    Seed(pWhole->RecordCtlState.CtlState, 3);
    Seed(pWhole->RecordStream.Stream, 1);

    KestrionCfgRecordCtlState ctl = {};
    ctl.Valid = 1;
    Seed(ctl.CtlState, 100);
    KestrionCfgRecordStream stream = {};
    stream.Valid = 1;
    Seed(stream.Stream, 200);

    struct Case {
        uint32_t selector;
        const void* host;
        uint32_t size;
    };
    // All bits set selects the whole schedule, 1 the control states and 2 the streams. A part
    // travels as a block of its own, starting at offset 0 of the buffer and not at its place
    // inside the whole.
    const Case kCases[] = {
        {0xFFFFFFFFu, whole.data(), static_cast<uint32_t>(whole.size())},
        {0x1, &ctl, sizeof(ctl)},
        {0x2, &stream, sizeof(stream)},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.selector);
        // The set goes out under command 110 and its records come back under 109, the get command
        // for the same block.
        const std::string records = RecordsOf(Set(110, k.selector, k.host, k.size));
        ASSERT_FALSE(records.empty());
        CPacketGetCfgReply reply;
        Get(109, k.selector, records, &reply);
        // The comparison covers the Valid words as well as the numbers.
        EXPECT_EQ(0, std::memcmp(reply.m_CfgInfo.m_acConfig, k.host, k.size));
    }
}

// The form's numbers travel as the attributes "<Name>_0".."<Name>_31" of the child
// "<Name>" of the record's element, each the host's value as decimal text, and nothing
// else is in that child.
TEST(ScheduleHost, ASetOfTheControlStatesOrStreamsCarriesExactlyItsThirtyTwoItems)
{
    KestrionCfgRecordCtlState ctl = {};
    ctl.Valid = 1;
    Seed(ctl.CtlState, 100);
    KestrionCfgRecordStream stream = {};
    stream.Valid = 1;
    Seed(stream.Stream, 200);
    struct Case {
        uint32_t selector;
        const void* host;
        uint32_t size;
        const char* record;
        const char* child;
        const uint32_t* values;
    };
    // The last column points into the blocks above, so the expected texts come from the very
    // numbers that were sent.
    const Case kCases[] = {
        {0x1, &ctl, sizeof(ctl), "RecordCtlState", "CtlState", ctl.CtlState},
        {0x2, &stream, sizeof(stream), "RecordStream", "Stream", stream.Stream},
    };
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.record);
        TiXmlDocument xml;
        xml.Parse(Set(110, k.selector, k.host, k.size).c_str());
        ASSERT_NE(xml.RootElement(), nullptr);
        const TiXmlElement* record = xml.RootElement()->FirstChildElement(k.record);
        ASSERT_NE(record, nullptr);
        const TiXmlElement* child = record->FirstChildElement(k.child);
        ASSERT_NE(child, nullptr);
        // There must be just one child of this name, or the count below would miss items placed in
        // a second one.
        EXPECT_EQ(child->NextSiblingElement(k.child), nullptr);
        uint32_t n = 0;
        for (const TiXmlAttribute* a = child->FirstAttribute(); a != nullptr; a = a->Next(), ++n) {
            // Has to come before the lookup in values, which has 32 entries; a 33rd attribute
            // would otherwise read past its end.
            ASSERT_LT(n, 32u) << "more than 32 attributes";
            // The position is checked along with the name: the sixth attribute of the control
            // states must be CtlState_5 with the value 100 + 5 * 7 = 135.
            EXPECT_EQ(std::string(a->Name()), std::string(k.child) + "_" + std::to_string(n));
            EXPECT_EQ(std::string(a->Value()), std::to_string(k.values[n]));
        }
        // The loop alone would accept too few attributes, even none.
        EXPECT_EQ(n, 32u);
    }
}

TEST(ScheduleHost, TheRecordedDateRangeLandsAtFourAndTwentyEight)
{
    ZEP_CmdPacket::CPacketRecordTimeInfo record;
    // Set by hand because no decode has filled this record.
    record.m_Body.m_bValid = 1;
    record.Sta_Date.m_Body = {2025, 1, 2, 3, 4, 5};
    record.End_Date.m_Body = {2026, 12, 27, 23, 58, 59};
    std::string text = cfg_test::EncodeRecord(record);
    // The record is cut out from its start tag on, dropping whatever the encoder puts before it.
    // The assertion keeps substr from throwing when the tag is not found.
    const size_t at = text.find("<Rec_tim_Info");
    ASSERT_NE(at, std::string::npos);
    CPacketGetCfgReply reply;
    Get(109, 0x4, text.substr(at), &reply);
    KestrionCfgRecordTimeInfo host;
    std::memcpy(&host, reply.m_CfgInfo.m_acConfig, sizeof(host));
    EXPECT_EQ(host.Valid, 1u);
    const int32_t kStart[] = {2025, 1, 2, 3, 4, 5};
    const int32_t kEnd[] = {2026, 12, 27, 23, 58, 59};
    // The valid word takes bytes 0 to 3 and the six int32 numbers of the start date bytes 4 to 27,
    // so the end date begins at 28.
    EXPECT_EQ(0, std::memcmp(reply.m_CfgInfo.m_acConfig + 4, kStart, sizeof(kStart)));
    EXPECT_EQ(0, std::memcmp(reply.m_CfgInfo.m_acConfig + 28, kEnd, sizeof(kEnd)));
}

TEST(TimeHost, ASetSendsAllSixNumbersAndReadsBackWhole)
{
    // The all-zero time makes sure that zeros are sent and not left out; the second has six
    // different numbers, so two swapped fields would show.
    const KestrionCfgTime kCases[] = {{0, 0, 0, 0, 0, 0}, {2026, 12, 28, 2, 58, 7}};
    for (const KestrionCfgTime& time : kCases) {
        SCOPED_TRACE(time.Year);
        const std::string doc = Set(112, 0xFFFFFFFFu, &time, sizeof(time));
        for (const char* name : {"Year=", "Month=", "Day=", "Hour=", "Minute=", "Second="})
            EXPECT_NE(doc.find(name), std::string::npos) << name;
        const std::string records = RecordsOf(doc);
        EXPECT_NE(records.find("<SySTime"), std::string::npos);
        CPacketGetCfgReply reply;
        Get(111, 0xFFFFFFFFu, records, &reply);
        EXPECT_EQ(0, std::memcmp(reply.m_CfgInfo.m_acConfig, &time, sizeof(time)));
    }
}

TEST(PtzHost, AListOfThreeReadsBackWithTheOtherItemsEmpty)
{
    KestrionCfgPTZProtocolList list;
    // Clears the 61 unused items and the tails of the names too, which the comparison of the whole
    // struct below depends on.
    std::memset(&list, 0, sizeof(list));
    list.Valid = 1;
    list.PtzCount = 3;
    // The third name has 47 characters. With its terminator it takes 48 bytes, which together with
    // the 4-byte valid word fill an item of 52.
    const char* kNames[] = {"PELCOD", "PELCOP", "A-47-long-name-of-forty-seven-characters-......"};
    for (int p = 0; p < 3; ++p) {
        list.PTZProtocol[p].Valid = 1;
        // strncpy adds no terminator when the name fills the count; the last byte is still zero
        // from the memset.
        std::strncpy(list.PTZProtocol[p].PTZName, kNames[p], sizeof(list.PTZProtocol[p].PTZName) - 1);
    }
    const std::string records = RecordsOf(Set(114, 0xFFFFFFFFu, &list, sizeof(list)));
    ASSERT_NE(records.find("PTZProCfg"), std::string::npos);
    CPacketGetCfgReply reply;
    Get(113, 0xFFFFFFFFu, records, &reply);
    KestrionCfgPTZProtocolList back;
    std::memcpy(&back, reply.m_CfgInfo.m_acConfig, sizeof(back));
    EXPECT_EQ(back.Valid, 1u);
    EXPECT_EQ(back.PtzCount, 3);
    EXPECT_EQ(0, std::memcmp(&back, &list, sizeof(list)));
    // Items 3 and 63 are the first and the last that the list of three leaves unused.
    EXPECT_EQ(back.PTZProtocol[3].Valid, 0u);
    EXPECT_EQ(back.PTZProtocol[63].PTZName[0], '\0');
}

// A device's reply, written here as a device writes it, lands at the form's offsets:
// the count at 4, item p's valid word at 8 + 52 p and its name right after it.
TEST(PtzHost, ADevicesListLandsAtTheFormsOffsets)
{
    // The reply names no valid flags; the ones checked below are set by the decoding.
    const std::string records = "<PTZProCfg PtzCount=\"2\"><PTZProtocol>"
                                "<PTZProtocol_0 PTZName=\"PELCOD\" /><PTZProtocol_1 PTZName=\"Vendor-B\" />"
                                "</PTZProtocol></PTZProCfg>";
    CPacketGetCfgReply reply;
    // Filled with a pattern that is not zero, so the checks for empty items pass only if the
    // decoding really clears them.
    std::memset(reply.m_CfgInfo.m_acConfig, 0xA5, sizeof(KestrionCfgPTZProtocolList));
    reply.m_CfgInfo.MarkUsed(sizeof(KestrionCfgPTZProtocolList));
    Get(113, 0xFFFFFFFFu, records, &reply);
    const uint8_t* host = reinterpret_cast<const uint8_t*>(reply.m_CfgInfo.m_acConfig);
    auto word = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, host + at, sizeof v);
        return v;
    };
    EXPECT_EQ(word(0), 1u);
    EXPECT_EQ(word(4), 2u);
    EXPECT_EQ(word(8), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(host + 8 + 4), "PELCOD");
    // Item 1 begins at 8 + 52 = 60, and its name at 64.
    EXPECT_EQ(word(8 + 52), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(host + 8 + 52 + 4), "Vendor-B");
    // Covers the 62 items left over, from offset 112 for item 2 to 3284 for item 63.
    for (size_t p = 2; p < 64; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(word(8 + 52 * p), 0u) << "an item the reply does not hold";
        EXPECT_EQ(host[8 + 52 * p + 4], 0u);
    }
}

} // namespace
