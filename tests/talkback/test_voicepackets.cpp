// The talk-back command packets in their XML form: the exact element and attribute order
// written, the first values of every field, decoding with absent attributes, and the
// field-wise copy.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "serialize/xml_support.h"
#include "serializexml/serializexml.h"
#include "voicestreampacketdefine.h"

using ZEP_NWCommunicationEngine::IPacketBase;
using ZEP_SerializeObject::CSerializeXML;
using namespace ZEP_StreamPacket;

namespace {

// The result serves both as the expected text of an encode and as the input of a decode. The
// expected text is compared as a whole string, so the line break after the declaration, the four
// spaces before the body and the final line break all count.
std::string Document(const std::string& id, const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\n<Command ID=\"" + id + "\">\n    " +
           body + "\n</Command>\n";
}

// The packet's document under its own type id, up to its NUL.
std::string Encode(IPacketBase& packet)
{
    // The id comes from the packet itself. The id a test passes to Document() therefore also
    // checks GetTypeID(): a wrong type shows up as a wrong Command ID.
    uint32_t type = 0;
    packet.GetTypeID(&type);
    // The new string is built from c_str() and so ends at the first NUL. Bytes after it would
    // otherwise take part in the comparison.
    return xml_test::EncodeCommand(packet, type).c_str();
}

void Decode(const std::string& text, IPacketBase& packet)
{
    // A failed decode is recorded without ending the test, so the field checks that follow still
    // run.
    EXPECT_EQ(xml_test::DecodeCommand(text, packet), 0u);
}

} // namespace

TEST(VoicePackets, WrittenOrderAndFirstValues)
{
    // A field holding 0xFFFFFFFF is written as the signed number -1. Here only the channel starts
    // that way; both modes start at 0.
    CPacketVoiceStreamCreateRequest create;
    EXPECT_EQ(Encode(create),
              Document("148", "<VoiceStreamCreateRequest Channel=\"-1\" VoiceMode=\"0\" TransferMode=\"0\" />"));
    // Declared Channel, TransferMode, VoiceMode; written Channel, VoiceMode, TransferMode.
    create.m_dwChannel = 3;
    // Three different values (3, 1 and 6) make two swapped attributes visible, which equal values
    // would hide.
    create.m_dwTransferMode = 1;
    create.m_dwVoiceMode = 6;
    EXPECT_EQ(Encode(create),
              Document("148", "<VoiceStreamCreateRequest Channel=\"3\" VoiceMode=\"6\" TransferMode=\"1\" />"));

    CPacketVoiceStreamCreateReply createReply;
    CPacketVoiceStreamStartRequest start;
    CPacketVoiceStreamStartReply startReply;
    CPacketVoiceStreamStopRequest stop;
    CPacketVoiceStreamStopReply stopReply;
    CPacketVoiceStreamDestroyRequest destroy;
    CPacketVoiceStreamDestroyReply destroyReply;
    // The table holds base pointers to the untouched packets above, so each row checks the values
    // set by the constructor. The packets must outlive the loop.
    struct Case {
        IPacketBase* packet;
        const char* id;
        const char* body;
    } cases[] = {
        {&createReply, "149", "<VoiceStreamCreateReply MediaFlag=\"-1\" CmdReply=\"-1\" />"},
        {&start, "150", "<VoiceStreamStartRequest MediaSession=\"-1\" />"},
        {&startReply, "151", "<VoiceStreamStartReply Result=\"-1\" />"},
        {&stop, "152", "<VoiceStreamStopRequest MediaSession=\"-1\" />"},
        {&stopReply, "153", "<VoiceStreamStopReply Result=\"-1\" />"},
        {&destroy, "154", "<VoiceStreamDestroyRequest MediaFlag=\"-1\" />"},
        {&destroyReply, "155", "<VoiceStreamDestroyReply CmdReply=\"-1\" />"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Encode(*c.packet), Document(c.id, c.body));
    }
    // The size counts four bytes for each field and nothing else of the object: three fields give
    // 12, two give 8 and one gives 4.
    uint32_t size = 0;
    EXPECT_EQ(create.GetSize(&size), 0u);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(createReply.GetSize(&size), 0u);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(destroy.GetSize(&size), 0u);
    EXPECT_EQ(size, 4u);
}

TEST(VoicePackets, RepliesReadWhatIsThereAndKeepTheRest)
{
    CPacketVoiceStreamCreateReply full;
    // The attributes stand in the opposite order to the written one, so this passes only if
    // decoding finds them by name.
    Decode(Document("149", "<VoiceStreamCreateReply CmdReply=\"0\" MediaFlag=\"77\" />"), full);
    EXPECT_EQ(full.m_dwCmdReply, 0u);
    EXPECT_EQ(full.m_dwMediaFlag, 77u);

    // A reply without its result or its number reads as a refusal / no talk-back.
    CPacketVoiceStreamCreateReply partial;
    // An absent attribute is no decode error. The field keeps its first value, so a fresh packet
    // is needed for a missing number to read as 0xFFFFFFFF.
    Decode(Document("149", "<VoiceStreamCreateReply CmdReply=\"0\" />"), partial);
    EXPECT_EQ(partial.m_dwCmdReply, 0u);
    EXPECT_EQ(partial.m_dwMediaFlag, 0xFFFFFFFFu);

    CPacketVoiceStreamStartReply start;
    Decode(Document("151", "<VoiceStreamStartReply />"), start);
    EXPECT_EQ(start.m_dwResult, 0xFFFFFFFFu);
    CPacketVoiceStreamStopReply stop;
    Decode(Document("153", "<VoiceStreamStopReply Result=\"3\" />"), stop);
    EXPECT_EQ(stop.m_dwResult, 3u);
    CPacketVoiceStreamDestroyReply destroy;
    Decode(Document("155", "<VoiceStreamDestroyReply CmdReply=\"0\" />"), destroy);
    EXPECT_EQ(destroy.m_dwCmdReply, 0u);
}

TEST(VoicePackets, CopyToCopiesEveryFieldOfTheSameClassOnly)
{
    CPacketVoiceStreamCreateRequest source;
    // Each value differs from the first value of its field (-1, 0 and 0), so a field left out of
    // the copy would be noticed.
    source.m_dwChannel = 5;
    source.m_dwTransferMode = 1;
    source.m_dwVoiceMode = 4;
    CPacketVoiceStreamCreateRequest target;
    ASSERT_EQ(source.CopyTo(&target), 0u);
    EXPECT_EQ(target.m_dwChannel, 5u);
    EXPECT_EQ(target.m_dwTransferMode, 1u);
    EXPECT_EQ(target.m_dwVoiceMode, 4u);
    CPacketVoiceStreamCreateRequest copied(source);
    EXPECT_EQ(copied.m_dwVoiceMode, 4u);
    uint32_t type = 0;
    copied.GetTypeID(&type);
    EXPECT_EQ(type, 148u);

    CPacketVoiceStreamCreateReply reply;
    reply.m_dwMediaFlag = 9;
    // Zero is a real change here, as a fresh reply holds 0xFFFFFFFF in this field.
    reply.m_dwCmdReply = 0;
    CPacketVoiceStreamCreateReply replyTarget;
    ASSERT_EQ(reply.CopyTo(&replyTarget), 0u);
    EXPECT_EQ(replyTarget.m_dwMediaFlag, 9u);
    EXPECT_EQ(replyTarget.m_dwCmdReply, 0u);
    CPacketVoiceStreamStartReply other;
    EXPECT_EQ(reply.CopyTo(&other), 1u) << "another class is refused";
}
