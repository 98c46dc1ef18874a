// The element codec and the field dispatch: where nested objects are written and
// found, which element is current afterwards, and what is logged in a wrong mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/kit_support.h"
#include "serialize/xml_support.h"

using namespace xml_test;
using ZEP_CmdPacket::CPacketCfgInfo;

namespace {

using CReply = TStandInReply<CStandInNested>;

// These are complete log lines, with prefix and line break, because the tests compare the whole
// captured list. They tell the chain operator from Serialize, and a failed write from a failed
// read.
const char kLine68[] =
    "[Velmarkit] client/src/inc/serializexml/serializexml.h ZEP_SerializeObject::CSerializeXML::operator & 68 Failed.\n";
const char kLine86[] =
    "[Velmarkit] client/src/inc/serializexml/serializexml.h ZEP_SerializeObject::CSerializeXML::Serialize 86 Failed.\n";
const char kLine204[] =
    "[Velmarkit] client/src/inc/serializexml/serializexml.h ZEP_SerializeObject::CSerializeXML::Write 204 Failed.\n";
const char kLine215[] =
    "[Velmarkit] client/src/inc/serializexml/serializexml.h ZEP_SerializeObject::CSerializeXML::Read 215 Failed.\n";

// A record whose caption its owner gives; it writes nothing.
class CEmpty : public IPacketBase {
public:
    // Until SetCaption is called the record has no name, which lets the tests check how the
    // archive treats unnamed objects.
    CEmpty() : IPacketBase(0) {}
    uint32_t Serialize(CSerializeXML&) override { return 0; }
};

// A decoding archive over a text, kept alive with its buffer.
struct DecodeArchive {
    explicit DecodeArchive(const std::string& text) : buffer(text.begin(), text.end())
    {
        // The archive gets a writable copy of the text. The terminating NUL is counted in the size
        // passed on.
        buffer.push_back('\0');
        result = archive.Initialize(CSerializeXML::MODE_DECODE, buffer.data(), static_cast<uint32_t>(buffer.size()));
    }
    // Declared before the archive, so it is destroyed after it and outlives the archive that was
    // given its address.
    std::vector<char> buffer;
    CSerializeXML archive;
    // A constructor cannot return the result of Initialize, so it is kept here for the test to
    // check.
    uint32_t result;
};

// An encoding archive with the "Command" root.
struct EncodeArchive {
    EncodeArchive() : buffer(1u << 16)
    {
        // No element exists after this. A test that needs the Command root adds it with
        // SetAttributeValue.
        archive.Initialize(CSerializeXML::MODE_ENCODE, buffer.data(), static_cast<uint32_t>(buffer.size()));
    }
    // Flush puts the document into the buffer, and the string ends at the first NUL. A failed
    // flush gives a marker text that matches no expected document.
    std::string Text()
    {
        return archive.Flush() == 0 ? std::string(buffer.data()) : std::string("<flush failed>");
    }
    std::vector<char> buffer;
    CSerializeXML archive;
};

} // namespace

TEST(XmlCodec, BodyFoundDirectlyOrOneLevelDownLeavesTheParentCurrent)
{
    struct Case {
        const char* name;
        const char* body;
        bool found;
    };
    // The search looks at the direct children and then at the children of the first child only. An
    // object inside the second child or two levels down is not found, names must match in case,
    // and the first match is used.
    const Case cases[] = {
        {"direct child", "<CfgInfo MainCommand=\"5\" AssistCommand=\"-1\" />", true},
        {"inside the first child", "<Wrap ConfigLen=\"99\"><CfgInfo MainCommand=\"5\" AssistCommand=\"-1\" /></Wrap>",
         true},
        {"inside the second child", "<First /><Wrap><CfgInfo MainCommand=\"5\" /></Wrap>", false},
        {"two levels down", "<Wrap><Deeper><CfgInfo MainCommand=\"5\" /></Deeper></Wrap>", false},
        {"name differs in case", "<cfginfo MainCommand=\"5\" />", false},
        {"first of two wins", "<CfgInfo MainCommand=\"5\" AssistCommand=\"-1\" /><CfgInfo MainCommand=\"6\" />", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string document = std::string("<Command ID=\"15\"><GetCfgReply Version=\"3\" ConfigLen=\"12\">") +
                                     c.body + "</GetCfgReply></Command>";
        CReply reply;
        // No case contains 1 or 2 for these fields, so a value that was kept can be told from one
        // that was read.
        reply.m_CfgInfo.MainCommand = 1;
        reply.m_CfgInfo.AssistCommand = 2;
        kit_test::LogCapture log;
        ASSERT_EQ(DecodeCommand(document, reply), 0u);
        EXPECT_EQ(reply.m_CfgInfo.MainCommand, c.found ? 5u : 1u);
        // The text "-1" gives 0xFFFFFFFF in an unsigned field.
        EXPECT_EQ(reply.m_CfgInfo.AssistCommand, c.found ? 0xFFFFFFFFu : 2u);
        EXPECT_EQ(reply.m_dwVersion, 3u);
        EXPECT_EQ(reply.m_dwCmdReply, 32u); // missing: kept
        // In the second case the wrapper carries ConfigLen 99. Reading 12 shows that the packet's
        // element, not the wrapper, is current again after the nested object.
        EXPECT_EQ(reply.m_CfgInfo.ConfigLen, 12u); // read from the packet's element afterwards
        // An object that is not found is not logged, just like a missing attribute.
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST(XmlCodec, DecodingWithoutAnyElementFails)
{
    DecodeArchive d("   ");
    // Text without an element is accepted by Initialize; the failure appears only in Decoder.
    ASSERT_EQ(d.result, 0u);
    CReply reply;
    EXPECT_EQ(CSerializeXML::Decoder(d.archive, reply), 1u);
    EXPECT_EQ(d.archive.GetCurrentElement(), nullptr);
}

TEST(XmlCodec, MissingElementLeavesTheObjectAndItsSerializeUntouched)
{
    DecodeArchive d("<Command ID=\"1\"><Other Mode=\"4\" /></Command>");
    CStandInNested nested;
    nested.m_dwMode = 8;
    EXPECT_EQ(d.archive.Serialize(nested), 1u);
    // The counter shows that the object's Serialize was not called at all, rather than called
    // without finding anything.
    EXPECT_EQ(nested.m_nRuns, 0);
    EXPECT_EQ(nested.m_dwMode, 8u);
    ASSERT_NE(d.archive.GetCurrentElement(), nullptr); // the root became current
    EXPECT_STREQ(d.archive.GetCurrentElement()->Value(), "Command");

    // The search begins below the root, so a root of the right name does not match.
    DecodeArchive root("<Nested Mode=\"4\" />"); // the root itself is never the object's element
    EXPECT_EQ(root.archive.Serialize(nested), 1u);
    EXPECT_EQ(nested.m_dwMode, 8u);
}

TEST(XmlCodec, ObjectWithoutCaptionIsNeitherWrittenNorReadNorLogged)
{
    CEmpty unnamed;
    kit_test::LogCapture log;
    EncodeArchive e;
    e.archive.SetAttributeValue(1, "Command", "ID", "1");
    // The result is 1, but no element is created: the document below holds just the root.
    EXPECT_EQ(e.archive.Serialize(unnamed), 1u);
    EXPECT_EQ(e.Text(), std::string(kDeclaration) + "<Command ID=\"1\" />\n");
    DecodeArchive d("<Command><X/></Command>");
    EXPECT_EQ(d.archive.Serialize(unnamed), 1u);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(XmlCodec, EncodingNestsInHandOverOrderAndReturnsToTheOwner)
{
    CReply reply;
    reply.m_dwVersion = 1;
    reply.m_CfgInfo.MainCommand = 7;
    reply.m_CfgInfo.ConfigLen = 12;
    reply.m_Record.m_dwMode = 2;
    reply.m_Record.m_fGain = 0.5f;
    // ConfigLen is handed over after CfgInfo and still lands on GetCfgReply, because the owner's
    // element becomes current again once the nested one is done. EncodeCommand returns the
    // terminating NUL as part of its string, so the expected text ends with one too.
    EXPECT_EQ(EncodeCommand(reply, 15), std::string(kDeclaration) +
                                            "<Command ID=\"15\">\n"
                                            "    <GetCfgReply Version=\"1\" CmdReply=\"32\" ConfigLen=\"12\">\n"
                                            "        <CfgInfo MainCommand=\"7\" AssistCommand=\"0\" />\n"
                                            "        <Nested Mode=\"2\" Gain=\"0.500000\" />\n"
                                            "    </GetCfgReply>\n"
                                            "</Command>\n" +
                                            std::string(1, '\0'));
}

TEST(XmlCodec, ObjectsEncodedWithoutCurrentElementBecomeTopLevelInOrder)
{
    std::vector<char> buffer(4096);
    CSerializeXML archive;
    ASSERT_EQ(archive.Initialize(CSerializeXML::MODE_ENCODE, buffer.data(), 4096), 0u);
    CEmpty first, second;
    first.SetCaption("First");
    second.SetCaption("Second");
    EXPECT_EQ(archive.Serialize(first), 0u);
    // After each object the archive returns to having no current element. Otherwise Second would
    // be written inside First.
    EXPECT_EQ(archive.GetCurrentElement(), nullptr);
    EXPECT_EQ(archive.Serialize(second), 0u);
    ASSERT_EQ(archive.Flush(), 0u);
    EXPECT_EQ(std::string(buffer.data()), std::string(kDeclaration) + "<First />\n<Second />\n");
}

TEST(XmlCodec, ChainWithAMissingAttributeReadsTheOthers)
{
    DecodeArchive d("<Command><Nested Gain=\"1.5\" /></Command>");
    CStandInNested nested;
    nested.m_dwMode = 3;
    kit_test::LogCapture log;
    // The chain goes on past a field that is not found, and the object still reports success. The
    // missing Mode keeps 3 while Gain is read.
    EXPECT_EQ(d.archive.Serialize(nested), 0u);
    EXPECT_EQ(nested.m_dwMode, 3u);
    EXPECT_FLOAT_EQ(nested.m_fGain, 1.5f);
    EXPECT_TRUE(log.Lines().empty());
}

TEST(XmlCodec, WrongModeLogsOncePerFieldAndChangesNothing)
{
    CSerializeXML archive; // never initialised
    uint32_t a = 1, b = 2;
    CStandInNested nested;
    kit_test::LogCapture log;
    // The operator returns the archive itself, so a chain cannot report a failure. In a wrong mode
    // the log is the only sign, with one line for each of the three operands.
    CSerializeXML& same = archive & Field(a, "A") & nested & Field(b, "B");
    EXPECT_EQ(&same, &archive);
    EXPECT_EQ(archive.Serialize(Field(a, "A")), 1u);
    EXPECT_EQ(archive.Serialize(nested), 1u);
    // Three lines come from the chain and two from the direct Serialize calls. The nested object
    // counts once, because its own fields are never reached.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{kLine68, kLine68, kLine68, kLine86, kLine86}));
    EXPECT_EQ(nested.m_nRuns, 0);
    EXPECT_EQ(a, 1u);
}

TEST(XmlCodec, FieldWithoutCurrentElementFailsWithItsLine)
{
    uint32_t value = 5;
    kit_test::LogCapture log;
    // No root is added here, so the field has no element to be written to.
    EncodeArchive e;
    EXPECT_EQ(e.archive.Serialize(Field(value, "V")), 1u);
    // The root does hold a V, but initialising makes no element current. Only decoding an object
    // does that, so the 9 is not read.
    DecodeArchive d("<Command V=\"9\" />");
    EXPECT_EQ(d.archive.Serialize(Field(value, "V")), 1u);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{kLine204, kLine215}));
}

TEST(XmlCodec, FieldIsWrittenWithItsValueAtTheTimeOfWriting)
{
    EncodeArchive e;
    e.archive.SetAttributeValue(1, "Command", "ID", "1");
    uint32_t value = 1;
    // The holder refers to the variable instead of copying its value, so 42 is written and not 1.
    // The variable must therefore live as long as the holder is used.
    CSerializeXmlAttributeHolder holder(build_xml_element<1>::build(value, "V"));
    value = 42;
    EXPECT_EQ(e.archive.Serialize(holder), 0u);
    EXPECT_EQ(e.Text(), std::string(kDeclaration) + "<Command ID=\"1\" V=\"42\" />\n");
}

TEST(XmlCodec, PacketBaseKeepsItsCaptionAndComparesTypeIds)
{
    CEmpty record; // configuration record: type id 0
    CStandInNested other;
    CReply reply;
    const char* caption = "untouched";
    // Without a caption the base class returns 1 and leaves the pointer as it was, unlike the
    // array, which returns 0 and sets it to null.
    EXPECT_EQ(record.GetCaption(&caption), 1u);
    EXPECT_STREQ(caption, "untouched");
    EXPECT_EQ(record.SetCaption("Here"), 0u);
    EXPECT_EQ(record.GetCaption(&caption), 0u);
    EXPECT_STREQ(caption, "Here");

    // The base reference is needed because the assignment operator of CEmpty hides that of the
    // base class and accepts only another CEmpty.
    IPacketBase& base = record;
    base = static_cast<IPacketBase&>(reply); // the type id only
    EXPECT_EQ(record.m_cTypeID, 15u);
    EXPECT_EQ(record.GetCaption(&caption), 0u);
    EXPECT_STREQ(caption, "Here");
    // Here null is allowed and removes the caption, while the array and the binary buffer refuse
    // it with 1.
    EXPECT_EQ(record.SetCaption(nullptr), 0u);
    EXPECT_EQ(record.GetCaption(&caption), 1u);

    // The record took over type id 15 by the assignment above, so it matches the reply. The other
    // record still has its own id and gives 1.
    EXPECT_EQ(reply.CheckTypeID(&record), 0u);
    EXPECT_EQ(reply.CheckTypeID(&other), 1u);
    kit_test::LogCapture log;
    EXPECT_EQ(reply.CheckTypeID(nullptr), 1u);
    EXPECT_EQ(log.Count({"client/src/inc/interface/ipacketbase.h",
                         "ZEP_NWCommunicationEngine::IPacketBase::CheckTypeID", "Failed."}),
              1u);
    uint32_t size = 0;
    EXPECT_EQ(other.GetSize(&size), 0u);
    EXPECT_EQ(size, 4u);
    // CopyTo replaces the target's type id, which goes from 15 back to 0.
    EXPECT_EQ(other.CopyTo(&record), 0u);
    EXPECT_EQ(record.m_cTypeID, 0u);
}

TEST(XmlCodec, DefaultPacketSerializeWritesTheTypeIdAndReportsOne)
{
    // It overrides nothing, so the default Serialize of the base class runs. That writes the type
    // id as an attribute and returns 1.
    class CBare : public IPacketBase {
    public:
        CBare() : IPacketBase(77) { SetCaption("Bare"); }
    } bare;
    EncodeArchive e;
    e.archive.SetAttributeValue(1, "Command", "ID", "77");
    // The archive passes on the result of the object's own Serialize. A result of 1 therefore need
    // not mean that nothing was written: the element below is complete.
    EXPECT_EQ(e.archive.Serialize(static_cast<IPacketBase&>(bare)), 1u); // what DoSerialize gave
    EXPECT_EQ(e.Text(), std::string(kDeclaration) + "<Command ID=\"77\">\n    <Bare m_cTypeID=\"77\" />\n</Command>\n");
}
