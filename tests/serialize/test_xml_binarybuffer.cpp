// The XML binary buffer: bytes as Base64 text in one attribute, its limits, and
// that a reply without the buffer's attribute never hands back older bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/kit_support.h"
#include "serialize/xml_support.h"

using namespace xml_test;
using ZEP_SerializeObject::CSerializeXMLBinaryBuffer;

namespace {

// The application-feature record: one buffer captioned "AppFeature".
class CFeatureRecord : public IPacketBase {
public:
    // The caption must be set before the record is encoded or decoded, because the archive skips a
    // buffer without one.
    CFeatureRecord() : IPacketBase(0) { m_Buffer.SetCaption("AppFeature"); }
    uint32_t Serialize(CSerializeXML& archive) override
    {
        // The buffer's result is kept aside and 0 returned, so a failing buffer does not fail the
        // packet around it.
        m_dwResult = archive.Serialize(m_Buffer);
        return 0;
    }
    uint32_t GetCaption(const char** caption) override
    {
        *caption = "AppFeatureConfig";
        return 0;
    }
    CSerializeXMLBinaryBuffer m_Buffer;
    uint32_t m_dwResult = 99;
};

// The pattern starts 3, 10, 17 and repeats only after 256 bytes, since 7 and 256 share no factor.
// A lost or shifted byte therefore changes the comparison.
std::vector<uint8_t> Bytes(size_t n)
{
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    return data;
}

// Reads with room for the largest permitted data and trims the result to the reported length. A
// failed read returns an empty vector, so callers check the result to tell failure from data.
std::vector<uint8_t> ReadAll(CSerializeXMLBinaryBuffer& buffer, uint32_t* result)
{
    std::vector<uint8_t> out(CSerializeXMLBinaryBuffer::MAX_DATA_LENGTH);
    // An odd starting value, so that a read which succeeds without setting the length is noticed.
    uint32_t length = 0xABCD;
    *result = buffer.Read(out.data(), static_cast<uint32_t>(out.size()), &length);
    out.resize(*result == 0 ? length : 0);
    return out;
}

} // namespace

TEST(XmlBinaryBuffer, WriteHoldsBase64WithALineBreakAfter76Characters)
{
    CSerializeXMLBinaryBuffer buffer("AppFeature");
    const std::vector<uint8_t> data = Bytes(57);
    ASSERT_EQ(buffer.Write(data.data(), 57), 0u);
    const std::string text = buffer.GetText();
    // 57 bytes are 19 groups of three, each giving four characters: 76 in all. The line break
    // follows even though no more text comes, which makes 78.
    ASSERT_EQ(text.size(), 78u);
    EXPECT_EQ(text.substr(76), "\r\n");
    uint32_t result = 1;
    EXPECT_EQ(ReadAll(buffer, &result), data);
    EXPECT_EQ(result, 0u);
}

TEST(XmlBinaryBuffer, WriteLimits)
{
    CSerializeXMLBinaryBuffer buffer("AppFeature");
    const std::vector<uint8_t> data = Bytes(CSerializeXMLBinaryBuffer::MAX_DATA_LENGTH + 1);
    // A known text is stored first, so that the refused writes below can be shown to leave it
    // unchanged.
    ASSERT_EQ(buffer.Write(data.data(), 3), 0u);
    const std::string before = buffer.GetText();
    kit_test::LogCapture log;
    // One byte too many and no bytes at all are both refused with 1, and each logs once.
    EXPECT_EQ(buffer.Write(data.data(), CSerializeXMLBinaryBuffer::MAX_DATA_LENGTH + 1), 1u);
    EXPECT_EQ(buffer.Write(data.data(), 0), 1u);
    EXPECT_EQ(buffer.GetText(), before);
    EXPECT_EQ(log.Count({"client/src/src/serializexmlbinarybuffer.cpp",
                         "ZEP_SerializeObject::CSerializeXMLBinaryBuffer::Write", "Failed."}),
              2u);
    EXPECT_EQ(buffer.Write(data.data(), CSerializeXMLBinaryBuffer::MAX_DATA_LENGTH), 0u);
    uint32_t result = 1;
    const std::vector<uint8_t> back = ReadAll(buffer, &result);
    EXPECT_EQ(result, 0u);
    // The test data is one byte longer than the limit, so its last byte was not written and is
    // left out of the comparison.
    EXPECT_TRUE(back == std::vector<uint8_t>(data.begin(), data.end() - 1));
}

TEST(XmlBinaryBuffer, ReadFailures)
{
    CSerializeXMLBinaryBuffer buffer("AppFeature");
    uint8_t out[8];
    uint32_t length = 77;
    kit_test::LogCapture log;
    // Before any write there is no text to decode, and the length keeps its 77. An existing but
    // empty text also fails, further down, but sets the length to 0.
    EXPECT_EQ(buffer.Read(out, sizeof(out), &length), 1u); // no text buffer yet
    EXPECT_EQ(length, 77u);
    const std::vector<uint8_t> data = Bytes(9);
    ASSERT_EQ(buffer.Write(data.data(), 9), 0u);
    // The array has 12 bytes but Read is told of 8. The last four are guards that must still hold
    // 0xEE afterwards.
    uint8_t small[8 + 4];
    memset(small, 0xEE, sizeof(small));
    EXPECT_EQ(buffer.Read(small, 8, &length), 1u); // 9 bytes do not fit in 8
    for (size_t i = 8; i < sizeof(small); ++i)
        EXPECT_EQ(small[i], 0xEE);
    ASSERT_EQ(buffer.ReallocBuffer(), 0u); // an empty text
    EXPECT_EQ(buffer.Read(out, sizeof(out), &length), 1u);
    EXPECT_EQ(length, 0u);
    // One line for each failed read: no text, too little room, and empty text.
    EXPECT_EQ(log.Count({"ZEP_SerializeObject::CSerializeXMLBinaryBuffer::Read", "Failed."}), 3u);
}

TEST(XmlBinaryBuffer, TravelsAsOneAttributeOfItsOwnElement)
{
    // Five bytes give a single short line of Base64. Two hundred bytes give 268 characters, so
    // that text contains line breaks.
    for (size_t n : {size_t(5), size_t(200)}) {
        SCOPED_TRACE(n);
        TStandInReply<CFeatureRecord> reply;
        const std::vector<uint8_t> data = Bytes(n);
        ASSERT_EQ(reply.m_Record.m_Buffer.Write(data.data(), static_cast<uint32_t>(n)), 0u);
        const std::string text = reply.m_Record.m_Buffer.GetText();
        const std::string document = EncodeCommand(reply, 15);
        // Only the short text appears in the document exactly as GetText returns it. In the long
        // one each line break is printed as character references, so the raw text would not be
        // found.
        if (n == 5) {
            EXPECT_NE(document.find("        <AppFeatureConfig>\n            <AppFeature AppFeature=\"" + text +
                                    "\" />\n        </AppFeatureConfig>\n"),
                      std::string::npos)
                << document;
        } else {
            EXPECT_NE(document.find("&#x0D;&#x0A;"), std::string::npos) << document;
        }
        TStandInReply<CFeatureRecord> decoded;
        ASSERT_EQ(DecodeCommand(document, decoded), 0u);
        EXPECT_EQ(decoded.m_Record.m_dwResult, 0u);
        // The references turn back into line breaks on decoding, so the whole text matches, not
        // just the bytes it stands for.
        EXPECT_EQ(std::string(decoded.m_Record.m_Buffer.GetText()), text);
        uint32_t result = 1;
        EXPECT_EQ(ReadAll(decoded.m_Record.m_Buffer, &result), data);
    }
}

TEST(XmlBinaryBuffer, EncodingBeforeAnyWriteLeavesAnEmptyElement)
{
    TStandInReply<CFeatureRecord> reply;
    kit_test::LogCapture log;
    const std::string document = EncodeCommand(reply, 15);
    // The element is already in place when the buffer's Serialize fails for lack of a text. The
    // document therefore keeps an empty AppFeature, and the packet is still encoded.
    EXPECT_EQ(reply.m_Record.m_dwResult, 1u);
    EXPECT_NE(document.find("<AppFeature />"), std::string::npos) << document;
    EXPECT_EQ(log.Count({"ZEP_SerializeObject::CSerializeXMLBinaryBuffer::Serialize", "Failed."}), 1u);
}

TEST(XmlBinaryBuffer, ABufferWithoutCaptionIsSkippedByTheCodec)
{
    CSerializeXMLBinaryBuffer buffer;
    kit_test::LogCapture log;
    EXPECT_EQ(buffer.SetCaption(nullptr), 1u);
    EXPECT_EQ(log.Count({"ZEP_SerializeObject::CSerializeXMLBinaryBuffer::SetCaption", "Failed."}), 1u);
    // The refused SetCaption has just logged a line. Clearing it means that the last check sees
    // only what the archive does.
    log.Clear();
    std::vector<char> text(4096);
    CSerializeXML archive;
    ASSERT_EQ(archive.Initialize(CSerializeXML::MODE_ENCODE, text.data(), 4096), 0u);
    // This gives the archive a current element, so the missing caption is the remaining reason for
    // the failure.
    archive.SetAttributeValue(1, "Command", "ID", "1");
    EXPECT_EQ(archive.Serialize(buffer), 1u);
    EXPECT_TRUE(log.Lines().empty()); // its Serialize never ran
}

TEST(XmlBinaryBuffer, ADecodeWithoutTheAttributeOrElementNeverGivesOlderBytes)
{
    const std::vector<uint8_t> data = Bytes(20);
    TStandInReply<CFeatureRecord> sent;
    ASSERT_EQ(sent.m_Record.m_Buffer.Write(data.data(), 20), 0u);
    const std::string first = EncodeCommand(sent, 15);
    // In the first document the buffer's element exists without its attribute; in the second the
    // element itself is missing. Both must leave the buffer empty.
    const char* later[] = {
        "<Command ID=\"15\"><GetCfgReply><AppFeatureConfig><AppFeature /></AppFeatureConfig></GetCfgReply></Command>",
        "<Command ID=\"15\"><GetCfgReply><AppFeatureConfig /></GetCfgReply></Command>",
    };
    for (const char* text : later) {
        SCOPED_TRACE(text);
        TStandInReply<CFeatureRecord> shared; // one record serves one request after another
        ASSERT_EQ(DecodeCommand(first, shared), 0u);
        uint32_t result = 1;
        // The first decode must really fill the buffer, otherwise there would be no older bytes to
        // lose.
        ASSERT_EQ(ReadAll(shared.m_Record.m_Buffer, &result), data);
        ASSERT_EQ(DecodeCommand(text, shared), 0u);
        std::vector<uint8_t> out(64);
        uint32_t length = 99;
        // Plain fields keep their value when nothing is found, but the buffer drops its text. A
        // read then fails with length 0 instead of returning the previous 20 bytes.
        EXPECT_EQ(shared.m_Record.m_Buffer.Read(out.data(), 64, &length), 1u);
        EXPECT_EQ(length, 0u);
    }
}

TEST(XmlBinaryBuffer, AssignmentCarriesTheTextIntoAFreshBuffer)
{
    const std::vector<uint8_t> data = Bytes(30);
    CSerializeXMLBinaryBuffer source("AppFeature");
    ASSERT_EQ(source.Write(data.data(), 30), 0u);
    // The target starts without caption or text, so the assignment has to supply both.
    CSerializeXMLBinaryBuffer fresh;
    fresh = source;
    const char* caption = nullptr;
    fresh.GetCaption(&caption);
    EXPECT_STREQ(caption, "AppFeature");
    uint32_t result = 1;
    EXPECT_EQ(ReadAll(fresh, &result), data);

    CSerializeXMLBinaryBuffer never("Other");
    // The target holds 30 bytes at this point. Copying from a buffer that was never written must
    // discard them, and the read then fails with 1.
    fresh = never; // the source holds nothing, so the target holds nothing
    EXPECT_EQ(ReadAll(fresh, &result), std::vector<uint8_t>());
    EXPECT_EQ(result, 1u);
}
