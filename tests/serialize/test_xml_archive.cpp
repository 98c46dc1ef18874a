// The XML archive: the exact document it prints, its buffer rules, its lookups
// of the root's attribute, and the nesting-depth check of documents it parses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/kit_support.h"
#include "serialize/xml_support.h"

using namespace xml_test;

namespace {

// Runs the XML archive over a one-field packet and hand-built texts and checks return codes,
// output bytes and log lines. To encode, a test initializes the archive on its own buffer, sets
// the root's attribute, streams the packet in and flushes; the order matters, since the packet's
// element goes under that root. To decode, initializing parses the text, and attribute lookups or
// the packet then read from it. The packet and the expected document below describe the same
// command, so a change to one needs the other changed too.
class CDeleteUserForceReply : public IPacketBase {
public:
    CDeleteUserForceReply() : IPacketBase(174), m_dwReserver(0) {}
    // Serves both directions: the archive's mode decides whether the field is written to the
    // element or filled from it.
    uint32_t Serialize(CSerializeXML& archive) override
    {
        archive & Field(m_dwReserver, "Reserver");
        return 0;
    }
    uint32_t GetCaption(const char** caption) override
    {
        *caption = "DeleteUserForceReply";
        return 0;
    }
    uint32_t m_dwReserver;
};

// The closing NUL is added as a one-character string because a literal is appended only up to its
// first NUL, so a "\0" inside it would be lost.
const std::string kDeleteUserDocument = std::string(kDeclaration) +
                                        "<Command ID=\"174\">\n"
                                        "    <DeleteUserForceReply Reserver=\"0\" />\n"
                                        "</Command>\n" +
                                        std::string(1, '\0');

// The innermost text sits inside all the opened elements, so an element given there adds one
// level: Nested(63, "<a/>") is 64 deep.
std::string Nested(int depth, const char* innermost = "")
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    text += innermost;
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// The buffer belongs to the caller, so the bytes outlive this call. The size handed over counts
// the added NUL: 18 characters of text are passed as 19.
uint32_t InitializeDecode(CSerializeXML& archive, std::vector<char>& buffer, const std::string& text)
{
    buffer.assign(text.begin(), text.end());
    buffer.push_back('\0');
    return archive.Initialize(CSerializeXML::MODE_DECODE, buffer.data(), static_cast<uint32_t>(buffer.size()));
}

} // namespace

TEST(XmlArchive, PrintsTheCommandDocumentByteForByte)
{
    CDeleteUserForceReply packet;
    const std::string document = EncodeCommand(packet, 174);
    EXPECT_EQ(document, kDeleteUserDocument);
    ASSERT_EQ(document.back(), '\0'); // the NUL is counted in the length

    uint32_t id = 0;
    CDeleteUserForceReply decoded;
    // Starts at a value the document does not hold, so the 0 checked below can only come from
    // decoding.
    decoded.m_dwReserver = 9;
    EXPECT_EQ(DecodeCommand(document, decoded, &id), 0u);
    EXPECT_EQ(id, 174u);
    EXPECT_EQ(decoded.m_dwReserver, 0u);
}

TEST(XmlArchive, FlushNeedsOneByteMoreThanTextAndNul)
{
    const uint32_t needed = static_cast<uint32_t>(kDeleteUserDocument.size()); // text + NUL
    // Both sides of the limit: a buffer of exactly text plus NUL fails, and one more byte is
    // enough.
    for (uint32_t size : {needed, needed + 1}) {
        std::vector<char> buffer(size, 'x');
        CSerializeXML archive;
        ASSERT_EQ(archive.Initialize(CSerializeXML::MODE_ENCODE, buffer.data(), size), 0u);
        ASSERT_EQ(archive.SetAttributeValue(1, "Command", "ID", "174"), 0u);
        CDeleteUserForceReply packet;
        archive << packet;
        kit_test::LogCapture log;
        const uint32_t result = archive.Flush();
        // A value no flush here would give, so the failing case shows that the length is really
        // written as 0.
        uint32_t length = 12345;
        archive.GetLength(&length);
        if (size == needed) {
            EXPECT_EQ(result, 1u);
            EXPECT_EQ(length, 0u);
            EXPECT_EQ(buffer[0], 'x');
            // Matches the source path and function name in the log line, so moving or renaming
            // Flush means changing this too.
            EXPECT_EQ(log.Count({"client/src/src/serializexml.cpp", "ZEP_SerializeObject::CSerializeXML::Flush",
                                 "Failed."}),
                      1u);
        } else {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(length, needed);
            EXPECT_EQ(std::string(buffer.data(), length), kDeleteUserDocument);
            EXPECT_TRUE(log.Lines().empty());
        }
    }
}

TEST(XmlArchive, InitializeRefusesBadArgumentsSilentlyAndKeepsState)
{
    std::vector<char> buffer;
    CSerializeXML archive;
    ASSERT_EQ(InitializeDecode(archive, buffer, "<Command ID=\"31\"/>"), 0u);
    char spare[8] = {};
    kit_test::LogCapture log;
    // Each of the four calls has one bad argument and the rest usable: the mode twice, then the
    // pointer, then the size.
    EXPECT_EQ(archive.Initialize(3, spare, sizeof(spare)), 1u);
    EXPECT_EQ(archive.Initialize(0, spare, sizeof(spare)), 1u);
    EXPECT_EQ(archive.Initialize(CSerializeXML::MODE_ENCODE, nullptr, 8), 1u);
    EXPECT_EQ(archive.Initialize(CSerializeXML::MODE_DECODE, spare, 0), 1u);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_TRUE(archive.IsDecode());
    char id[64] = {};
    // The document parsed before the four refusals must still answer lookups.
    EXPECT_EQ(archive.GetAttributeValue(1, "Command", "ID", id, sizeof(id)), 0u);
    EXPECT_STREQ(id, "31");
}

TEST(XmlArchive, TextThatIsNotXmlIsTakenAndFindsNothing)
{
    std::vector<char> buffer;
    CSerializeXML archive;
    // Initializing succeeds even here, so a 0 from it does not prove there is a root; only the
    // lookup tells.
    EXPECT_EQ(InitializeDecode(archive, buffer, "this is not xml <<>>"), 0u);
    char id[64] = "untouched";
    EXPECT_EQ(archive.GetAttributeValue(1, "Command", "ID", id, sizeof(id)), 1u);
    EXPECT_STREQ(id, "untouched");
}

TEST(XmlArchive, TextFillingTheWholeBufferIsReadWithoutItsNul)
{
    const std::string text = "<Command ID=\"7\" />";
    // The size is the only thing that marks the end of this text, and the closing bracket in the
    // last byte must still be read.
    std::vector<char> buffer(text.begin(), text.end()); // no NUL anywhere
    CSerializeXML archive;
    ASSERT_EQ(archive.Initialize(CSerializeXML::MODE_DECODE, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
    char id[64] = {};
    EXPECT_EQ(archive.GetAttributeValue(1, "Command", "ID", id, sizeof(id)), 0u);
    EXPECT_STREQ(id, "7");
}

TEST(XmlArchive, GetAttributeValueCountsElementsAndCutsLongValues)
{
    std::vector<char> buffer;
    CSerializeXML archive;
    ASSERT_EQ(InitializeDecode(archive, buffer, "<Command ID=\"1234567\" /><Other/><Command ID=\"2\" />"), 0u);
    char out[5] = "xxxx";
    // Index 0 reports success yet leaves the output as it was; counting starts at 1.
    EXPECT_EQ(archive.GetAttributeValue(0, "Command", "ID", out, sizeof(out)), 0u);
    EXPECT_STREQ(out, "xxxx");
    EXPECT_EQ(archive.GetAttributeValue(1, "Command", "ID", out, sizeof(out)), 0u);
    EXPECT_STREQ(out, "1234"); // capacity - 1 characters
    // Only elements of the given name are counted: Other is skipped, so the second Command has
    // index 2.
    EXPECT_EQ(archive.GetAttributeValue(2, "Command", "ID", out, sizeof(out)), 0u);
    EXPECT_STREQ(out, "2");
    EXPECT_EQ(archive.GetAttributeValue(3, "Command", "ID", out, sizeof(out)), 1u);
    EXPECT_EQ(archive.GetAttributeValue(1, "Command", "Missing", out, sizeof(out)), 1u);
}

TEST(XmlArchive, SecondRootIsRefusedAndTheFirstStays)
{
    std::vector<char> buffer(4096);
    CSerializeXML archive;
    ASSERT_EQ(archive.Initialize(CSerializeXML::MODE_ENCODE, buffer.data(), 4096), 0u);
    ASSERT_EQ(archive.SetAttributeValue(1, "Command", "ID", "174"), 0u);
    {
        kit_test::LogCapture log;
        EXPECT_EQ(archive.SetAttributeValue(1, "Command", "ID", "175"), 1u);
        EXPECT_EQ(log.Count({"ZEP_SerializeObject::CSerializeXML::SetAttributeValue", "Failed."}), 1u);
    }
    CDeleteUserForceReply packet;
    archive << packet;
    ASSERT_EQ(archive.Flush(), 0u);
    // Building the string from the pointer stops at the NUL, so the expected text drops its last
    // character.
    EXPECT_EQ(std::string(buffer.data()), kDeleteUserDocument.substr(0, kDeleteUserDocument.size() - 1));
}

TEST(XmlArchive, CleanFreesAnUnfinishedDocument)
{
    // Left to the leak checker: a root and an open element never flushed.
    std::vector<char> buffer(4096);
    CSerializeXML archive;
    ASSERT_EQ(archive.Initialize(CSerializeXML::MODE_ENCODE, buffer.data(), 4096), 0u);
    ASSERT_EQ(archive.SetAttributeValue(1, "Command", "ID", "1"), 0u);
    CDeleteUserForceReply packet;
    ASSERT_EQ(archive.EncoderBegin(packet), 0u);
    EXPECT_EQ(archive.Clean(), 0u);
    EXPECT_FALSE(archive.IsEncode());
    EXPECT_TRUE(archive.IsEnd());
    EXPECT_EQ(archive.GetCurrentElement(), nullptr);
}

// A refused text must give 1 and one log line, any other 0 and none.
struct DepthCase {
    const char* name;
    std::string text;
    bool refused;
};

TEST(XmlArchive, DocumentsNestedDeeperThan64AreRefused)
{
    const std::string deep65 = Nested(65);
    const std::vector<DepthCase> cases = {
        {"64 levels", Nested(64), false},
        {"65 levels", deep65, true},
        {"64 levels ending in an empty element", Nested(63, "<a/>"), false},
        {"65 levels ending in an empty element", Nested(64, "<a />"), true},
        {"many siblings", "<r>" + std::string(2000, ' ') + [] {
             // A thousand elements but only three levels (r, b, c), so the check must come back
             // down at end tags and not add up start tags.
             std::string s;
             for (int i = 0; i < 500; ++i)
                 s += "<b x=\"1\"><c/></b>";
             return s;
         }() + "</r>", false},
        {"tags inside a comment", "<r><!--" + deep65 + "--></r>", false},
        {"tags inside character data", "<r><![CDATA[" + deep65 + "]]></r>", false},
        {"end tags inside quoted values", [] {
             // The end tags and the "/>" are attribute text. Counted as markup, they would cancel
             // each start tag and hide the 65 open levels.
             std::string s;
             for (int i = 0; i < 65; ++i)
                 s += "<a v=\"</a></a>\" w='/>'>";
             return s;
         }(), true},
        {"end tags quoted in a declaration inside the elements", [] {
             std::string s;
             for (int i = 0; i < 33; ++i)
                 s += "<a>";
             // The elements around this reach 66 levels. If just two of the quoted end tags were
             // counted, the depth would read 64 and pass.
             s += "<?xml version=\"</a></a></a></a></a></a></a></a></a></a>\" ?>";
             for (int i = 0; i < 33; ++i)
                 s += "<a>";
             return s;
         }(), true},
        {"end tags before the root", "</a></a></a></a>" + deep65, true},
        {"other markup before the root", "<!DOCTYPE x></a></a><?pi ?>" + deep65, true},
        {"a byte order mark", "\xEF\xBB\xBF" + deep65, true},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new buffer and archive for each case, so no document or state carries over from the
        // one before.
        std::vector<char> buffer;
        CSerializeXML archive;
        kit_test::LogCapture log;
        const uint32_t result = InitializeDecode(archive, buffer, c.text);
        EXPECT_EQ(result, c.refused ? 1u : 0u);
        EXPECT_EQ(log.Count({"ZEP_SerializeObject::CSerializeXML::Initialize", "Failed."}), c.refused ? 1u : 0u);
        CDeleteUserForceReply packet;
        if (c.refused) {
            EXPECT_EQ(archive.Serialize(packet), 1u); // nothing to read
        }
    }
}

TEST(XmlArchive, ParsedDepthNeverExceedsTheCheckedDepth)
{
    // Bytes are taken one by one: a byte that a multi-byte encoding would join
    // with the "</" after it never hides an end tag from the check.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // Each pair closes again, so the depth returns to 0 every time. If the end tags were missed,
    // these 40 levels and the 40 added below would make 80, past the limit of 64.
    for (int i = 0; i < 40; ++i)
        text += "<a>\xE0</a>";
    text += Nested(40);
    std::vector<char> buffer;
    CSerializeXML archive;
    ASSERT_EQ(InitializeDecode(archive, buffer, text), 0u);
    EXPECT_EQ(ParsedDepth(archive), 40u);
}
