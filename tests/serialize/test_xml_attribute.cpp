// Attribute fields: how each kind of value is written and read, texts that need
// escaping, missing attributes, attribute order, and the field sizes.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

#include "commonpacket.h"
#include "kit/kit_support.h"
#include "serialize/xml_support.h"
#include "support/locale_support.h"
#include "serializexml/serializesize.h"
#include "serializexml/serializexmlenum.h"

using namespace xml_test;
using ZEP_SerializeObject::TSerializeXmlAttribute;

namespace {

template <typename T>
std::string Written(T value)
{
    TiXmlElement element("E");
    EXPECT_EQ(TSerializeXmlAttribute<T>::WriteValue(&element, "v", &value), 0u);
    const char* text = element.Attribute("v");
    return text != nullptr ? text : "<none>";
}

// Reads one text into a field that already holds start. A start that differs from the expected
// value proves that the read stored something, even when the result is 0.
template <typename T>
T ReadBack(const char* text, T start = T())
{
    TiXmlElement element("E");
    element.SetAttribute("v", text);
    T value = start;
    EXPECT_EQ(TSerializeXmlAttribute<T>::ReadValue(&element, "v", &value), 0u) << text;
    return value;
}

// One record whose fields are all attributes of its element.
class CTextRecord : public IPacketBase {
public:
    CTextRecord() : IPacketBase(0), m_acText{}, m_dwA(0), m_dwB(0), m_dwC(0) {}
    uint32_t Serialize(CSerializeXML& archive) override
    {
        // The chain order C, A, Text, B differs from the order of the members, so the output shows
        // which of the two decides the attribute order.
        archive & Field(m_dwC, "C") & Field(m_dwA, "A") & Field(m_acText, "Text") & Field(m_dwB, "B");
        return 0;
    }
    uint32_t GetCaption(const char** caption) override
    {
        *caption = "Rec";
        return 0;
    }
    // Holds 63 characters and the NUL. The tests fill it with strcpy, which checks no length.
    char m_acText[64];
    uint32_t m_dwA, m_dwB, m_dwC;
};

enum eSample : int32_t { SAMPLE_HIGH = 0x7FFFFFFF };

} // namespace

TEST(XmlAttribute, NumbersAreWrittenAsSignedDecimals)
{
    // 32-bit values go through a signed conversion whatever their type. 2147483647 is the largest
    // that stays positive; one more, 2147483648, turns into -2147483648.
    EXPECT_EQ(Written<uint32_t>(4294967295u), "-1");
    EXPECT_EQ(Written<uint32_t>(2147483648u), "-2147483648");
    EXPECT_EQ(Written<uint32_t>(2147483647u), "2147483647");
    EXPECT_EQ(Written<int32_t>(-5), "-5");
    EXPECT_EQ(Written<eQKUserLevel>(static_cast<eQKUserLevel>(-3)), "-3");
    EXPECT_EQ(Written<eSample>(SAMPLE_HIGH), "2147483647");
    // Narrower types are widened without a sign before they are written, so 65535 stays as it is
    // and the char 0xFF gives 255, even where char is signed.
    EXPECT_EQ(Written<uint16_t>(65535), "65535");
    EXPECT_EQ(Written<char>(static_cast<char>(0xFF)), "255");
    EXPECT_EQ(Written<unsigned char>(200), "200");
}

TEST(XmlAttribute, FloatsAreWrittenWithSixDecimals)
{
    EXPECT_EQ(Written<float>(2.5f), "2.500000");
    EXPECT_EQ(Written<float>(0.1f), "0.100000");
    // Rounding to six decimals leaves zero, but the minus sign is kept.
    EXPECT_EQ(Written<float>(-0.0000004f), "-0.000000");
    // Floats of this size are 8 apart, so 123456789 is already stored as 123456792 before it is
    // written.
    EXPECT_EQ(Written<float>(123456789.0f), "123456792.000000"); // never an exponent
    EXPECT_FLOAT_EQ(ReadBack<float>("0.000000", 5.0f), 0.0f);
    EXPECT_FLOAT_EQ(ReadBack<float>(" 2.5"), 2.5f);
    EXPECT_FLOAT_EQ(ReadBack<float>("1e3"), 1000.0f);
    // A text without a number reads as 0 and counts as success, so the earlier 5 is overwritten.
    // Only a missing attribute keeps the old value.
    EXPECT_FLOAT_EQ(ReadBack<float>("x", 5.0f), 0.0f);
}

// A locale whose decimal separator is a comma: an installed one, or one built
// into a temporary directory when the locale sources are present.
locale_t CommaLocale()
{
    // The names are tried in order and the first that opens is returned. The caller owns it and
    // must release it with freelocale; null means that none was available.
    const char* names[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"};
    for (const char* name : names) {
        locale_t found = locale_test::Open(name);
        if (found != static_cast<locale_t>(nullptr))
            return found;
    }
    return static_cast<locale_t>(nullptr);
}

TEST(XmlAttribute, NumberConversionIgnoresTheHostLocale)
{
    locale_t comma = CommaLocale();
    if (comma == static_cast<locale_t>(nullptr)) {
        // Where the locale is required its absence is a failure, elsewhere the test is skipped.
        if (locale_test::Required())
            FAIL() << "no locale with a decimal comma could be found or built";
        GTEST_SKIP() << "no locale with a decimal comma could be found or built";
    }
    // uselocale changes the locale of the calling thread only. Until it is restored, results are
    // just collected in locals.
    locale_t previous = uselocale(comma);
    char probe[32];
    snprintf(probe, sizeof(probe), "%.1f", 2.5);
    const std::string text = Written<float>(2.5f);
    const float value = ReadBack<float>("2.5");
    // The old locale must be back before the comma locale is freed, because a locale still in use
    // must not be released. The fatal assertion comes after both steps, so an early return can
    // neither leak the locale nor leave it active.
    uselocale(previous);
    freelocale(comma);
    // Without this check a locale that prints a point would let the test pass while proving
    // nothing.
    ASSERT_STREQ(probe, "2,5"); // the host's own formatting would use the comma
    EXPECT_EQ(text, "2.500000");
    EXPECT_FLOAT_EQ(value, 2.5f);
}

TEST(XmlAttribute, ReadsClampTo32BitsThenKeepTheLowBits)
{
    struct Case {
        const char* text;
        uint32_t u32;
        int32_t i32;
        uint16_t u16;
        unsigned char u8;
    };
    // The number is first limited to the signed 32-bit range, then cut to the field's width.
    // "4294967295" becomes 0x7FFFFFFF, whose low 16 bits are 0xFFFF. "70000" is 0x11170, so 16
    // bits keep 0x1170, which is 4464, and 8 bits keep 0x70. "-99999999999" becomes 0x80000000,
    // whose low bits are all zero.
    const Case cases[] = {
        {"4294967295", 2147483647u, 2147483647, 0xFFFF, 0xFF},
        {"-1", 4294967295u, -1, 65535, 255},
        {"-99999999999", 0x80000000u, INT32_MIN, 0, 0},
        {"70000", 70000u, 70000, 4464, 0x70},
        {"65536", 65536u, 65536, 0, 0},
        {"300", 300u, 300, 300, 44},
        {"256", 256u, 256, 256, 0},
        {"42abc", 42u, 42, 42, 42},
        {"   42", 42u, 42, 42, 42},
        {"+7", 7u, 7, 7, 7},
        {"abc", 0u, 0, 0, 0},
        {"", 0u, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No expected value is 9, so even a result of 0 proves that the field was written.
        EXPECT_EQ(ReadBack<uint32_t>(c.text, 9), c.u32);
        EXPECT_EQ(ReadBack<int32_t>(c.text, 9), c.i32);
        EXPECT_EQ(ReadBack<uint16_t>(c.text, 9), c.u16);
        EXPECT_EQ(ReadBack<unsigned char>(c.text, 9), c.u8);
        // The cast makes the comparison independent of whether char is signed on the platform.
        EXPECT_EQ(static_cast<unsigned char>(ReadBack<char>(c.text, 9)), c.u8);
        EXPECT_EQ(static_cast<uint32_t>(ReadBack<eQKDiskType>(c.text)), c.u32);
    }
}

TEST(XmlAttribute, TextsAreCutToTheirField)
{
    using Text16 = char[16];
    TiXmlElement element("E");
    element.SetAttribute("v", "0123456789abcdefXYZ");
    char field[16];
    // The filler leaves the field without a NUL, so the string comparison below depends on the
    // terminator that ReadValue writes.
    memset(field, '#', sizeof(field));
    EXPECT_EQ(TSerializeXmlAttribute<Text16>::ReadValue(&element, "v", &field), 0u);
    EXPECT_STREQ(field, "0123456789abcde"); // 15 characters and the NUL
    // Fifteen characters are the longest text that fits uncut in a field of 16.
    element.SetAttribute("v", "0123456789abcde");
    EXPECT_EQ(TSerializeXmlAttribute<Text16>::ReadValue(&element, "v", &field), 0u);
    EXPECT_STREQ(field, "0123456789abcde");

    memset(field, 'z', sizeof(field)); // a field without a NUL writes its 16 characters
    EXPECT_EQ(TSerializeXmlAttribute<Text16>::WriteValue(&element, "w", &field), 0u);
    EXPECT_STREQ(element.Attribute("w"), "zzzzzzzzzzzzzzzz");

    char buffer[6] = "-----";
    char* pointer = buffer;
    element.SetAttribute("p", "abcdefgh");
    // A char pointer does not carry the size of its buffer, so the size is passed as an extra
    // argument. Of 6 bytes, 5 hold text and the last holds the NUL.
    EXPECT_EQ(TSerializeXmlAttribute<char*>::ReadValue(&element, "p", &pointer, sizeof(buffer)), 0u);
    EXPECT_STREQ(buffer, "abcde");
}

TEST(XmlAttribute, MissingAttributeLeavesItsFieldAlone)
{
    TiXmlElement element("E");
    element.SetAttribute("Value", "5");
    uint32_t field = 77;
    kit_test::LogCapture log;
    // A missing attribute gives 1 without a log line, so it is an ordinary outcome that the caller
    // may ignore.
    EXPECT_EQ(TSerializeXmlAttribute<uint32_t>::ReadValue(&element, "Other", &field), 1u);
    EXPECT_EQ(TSerializeXmlAttribute<uint32_t>::ReadValue(&element, "value", &field), 1u); // case counts
    EXPECT_EQ(field, 77u);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(XmlAttribute, ChainOrderIsAttributeOrderAndSurvivesARewrite)
{
    CTextRecord record;
    record.m_dwA = 1;
    record.m_dwB = 2;
    record.m_dwC = 3;
    strcpy(record.m_acText, "t");
    std::vector<char> buffer(4096);
    CSerializeXML archive;
    ASSERT_EQ(archive.Initialize(CSerializeXML::MODE_ENCODE, buffer.data(), 4096), 0u);
    ASSERT_EQ(archive.SetAttributeValue(1, "Command", "ID", "1"), 0u);
    // From here to EncoderEnd the record's element stays current, so both passes write to the same
    // element. Another EncoderBegin between them could not show that existing attributes are
    // replaced in place.
    ASSERT_EQ(archive.EncoderBegin(record), 0u);
    record.DoSerialize(archive);
    record.m_dwA = 10; // a second pass on the same element keeps the places
    record.m_dwC = 30;
    record.DoSerialize(archive);
    archive.EncoderEnd(record);
    ASSERT_EQ(archive.Flush(), 0u);
    EXPECT_EQ(std::string(buffer.data()), std::string(kDeclaration) +
                                              "<Command ID=\"1\">\n    <Rec C=\"30\" A=\"10\" Text=\"t\" B=\"2\" />\n"
                                              "</Command>\n");
}

TEST(XmlAttribute, TextsWithLineBreaksAndQuotesTravelUnchanged)
{
    struct Case {
        const char* text;
        const char* printed;
    };
    // Line breaks are written as character references because an XML reader may turn raw ones in
    // an attribute into spaces. A text containing a double quote is enclosed in single quotes, and
    // its own quotes are still escaped.
    const Case cases[] = {
        {"a\r\nb", "Text=\"a&#x0D;&#x0A;b\""},
        {"say \"hi\"", "Text='say &quot;hi&quot;'"},
        {"<&>", "Text=\"&lt;&amp;&gt;\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        TStandInReply<CTextRecord> packet;
        strcpy(packet.m_Record.m_acText, c.text);
        const std::string document = EncodeCommand(packet, 15);
        EXPECT_NE(document.find(c.printed), std::string::npos) << document;
        // A fresh packet is decoded, so the text can only have come from the document.
        TStandInReply<CTextRecord> decoded;
        ASSERT_EQ(DecodeCommand(document, decoded), 0u);
        EXPECT_STREQ(decoded.m_Record.m_acText, c.text);
    }
}

namespace {
// A binary object whose reported size and result can be set, to drive both outcomes of
// SerializeSize. When it fails, GetSize leaves the caller's size untouched.
struct CSizedBinary : ZEP_SerializeObject::ISerializeBinaryObject {
    uint32_t m_dwResult = 0;
    uint32_t m_dwSize = 12;
    // The padding makes the object larger than 12 bytes, so its in-memory size cannot be mistaken
    // for the size it reports.
    char m_acPad[24] = {};
    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary&) override { return 0; }
    uint32_t GetSize(uint32_t* size) override
    {
        if (m_dwResult == 0)
            *size = m_dwSize;
        return m_dwResult;
    }
};
} // namespace

TEST(XmlAttribute, FieldSizes)
{
    char text16[16];
    char* pointer = nullptr;
    uint32_t reserved[3];
    eTransferFileType type{};
    uint16_t word = 0;
    unsigned char byte = 0;
    ZEP_CommonPacket::CTimeInfo time;
    CSizedBinary binary;
    // Arrays count 4 bytes beyond their contents: 16 characters give 20, and three 32-bit values
    // give 12 + 4 = 16. Single numbers and enums count just their own width.
    EXPECT_EQ(ZEP_SerializeObject::SerializeSize(text16), 20u);
    EXPECT_EQ(ZEP_SerializeObject::SerializeSize(pointer), 8u);
    EXPECT_EQ(ZEP_SerializeObject::SerializeSize(reserved), 16u);
    EXPECT_EQ(ZEP_SerializeObject::SerializeSize(type), 4u);
    EXPECT_EQ(ZEP_SerializeObject::SerializeSize(word), 2u);
    EXPECT_EQ(ZEP_SerializeObject::SerializeSize(byte), 1u);
    EXPECT_EQ(ZEP_SerializeObject::SerializeSize(time), sizeof(time)); // an XML record: its in-memory size
    EXPECT_EQ(ZEP_SerializeObject::SerializeSize(binary), 12u);
    // Once GetSize fails, the object's in-memory size is used instead of the 12 it would have
    // reported.
    binary.m_dwResult = 1;
    EXPECT_EQ(ZEP_SerializeObject::SerializeSize(binary), sizeof(binary));
}
