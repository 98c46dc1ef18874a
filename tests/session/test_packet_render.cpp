// The command document: what Encoder prints for a packet, what Decoder makes of a
// received document, and where the room of the send buffer ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmdpacketdefine.h"
#include "heartbeatpacketdefine.h"
#include "packetproxy.h"
#include "packetrender.h"
#include "serializexml/serializexml.h"

namespace {

using ZEP_NWCommunicationEngine::CPacketFactoryAssemble;
using ZEP_NWCommunicationEngine::CPacketProxy;
using ZEP_NWCommunicationEngine::CPacketRender;
using ZEP_NWCommunicationEngine::IPacketBase;
using ZEP_SerializeObject::CSerializeXML;

// A packet whose one text attribute makes its document as long as a test needs.
class CSizedPacket : public ZEP_NWCommunicationEngine::TCaptionPacket<CSizedPacket, 26> {
public:
    // The element name in the document. Type and caption are those of the login flag request, so
    // only the Pad attribute sets the two documents apart.
    static constexpr const char* kCaption = "LoginGetFlag";
    std::string text;
    uint32_t Serialize(CSerializeXML& archive) override
    {
        // Pad is written even when text is empty, so a packet without text already has the
        // attribute's fixed characters in its length.
        if (archive.IsEncode())
            archive.GetCurrentElement()->SetAttribute("Pad", text.c_str());
        return 0;
    }
};

// The proxy owns the packet factories and the render borrows them: Decoder needs them to turn a
// document's ID into a packet object.
class PacketRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come first, as the factories are then fetched from the initialized proxy.
        ASSERT_EQ(proxy_.Initialize(), 0u);
        CPacketFactoryAssemble* assemble = nullptr;
        ASSERT_EQ(proxy_.GetFactoryAssemble(&assemble), 0u);
        render_.SetFactoryAssemble(assemble);
    }
    void TearDown() override { proxy_.Destroy(); }

    // Decodes a document text (its NUL included in the body).
    uint32_t Decode(const std::string& text, IPacketBase** packet)
    {
        // The archive works on a writable buffer, so the text is copied into a member that
        // outlives the parsing.
        body_.assign(text.begin(), text.end());
        body_.push_back('\0');
        CSerializeXML archive;
        // 99 keeps a document that could not be opened apart from Decoder's own results, 0 and 1.
        if (archive.Initialize(CSerializeXML::MODE_DECODE, body_.data(), static_cast<uint32_t>(body_.size())) != 0)
            return 99;
        uint32_t result = render_.Decoder(archive, packet);
        // The archive is closed before the packet is looked at, so the packet must hold its own
        // values. On success the caller deletes it.
        archive.Clean();
        return result;
    }

    // Lays a document out as Encoder prints it. The inner text brings its own indentation and line
    // end, and an empty one leaves Command without a child.
    static std::string Doc(const std::string& id, const std::string& inner)
    {
        return "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\n<Command ID=\"" + id + "\">\n" +
               inner + "</Command>\n";
    }

    CPacketProxy proxy_;
    CPacketRender render_;
    std::vector<char> body_;
};

TEST_F(PacketRender, EncodesTheLoginFlagRequestAsTheDeviceExpectsIt)
{
    // Filled with 'x' so that the NUL checked below can only have been written by Encoder.
    std::vector<char> room(4096, 'x');
    CSerializeXML archive;
    ASSERT_EQ(archive.Initialize(CSerializeXML::MODE_ENCODE, room.data(), 4096), 0u);
    ZEP_CmdPacket::CPacketLoginGetFlag request;
    uint32_t length = 0;
    ASSERT_EQ(render_.Encoder(archive, &length, &request), 0u);
    const std::string expected = "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\n"
                                 "<Command ID=\"26\">\n"
                                 "    <LoginGetFlag />\n"
                                 "</Command>\n";
    EXPECT_EQ(std::string(room.data()), expected);
    // The reported length counts the closing NUL, which is why it is one more than the text.
    EXPECT_EQ(length, expected.size() + 1);
    EXPECT_EQ(room[length - 1], '\0');

    // The same archive again, without reopening: the root already exists.
    uint32_t again = 0;
    EXPECT_EQ(render_.Encoder(archive, &again, &request), 1u);
}

TEST_F(PacketRender, DecodesAReplyWithItsFieldsAndAMissingElementWithDefaults)
{
    IPacketBase* packet = nullptr;
    ASSERT_EQ(Decode(Doc("27", "    <LoginGetFlagReply LoginFlag=\"-1\" Ret=\"7\" />\n"), &packet), 0u);
    // The cast shows that the ID alone picked the class. The packet is then deleted through its
    // base pointer.
    auto* reply = dynamic_cast<ZEP_CmdPacket::CPacketLoginGetFlagReply*>(packet);
    ASSERT_NE(reply, nullptr);
    // The text \"-1\" ends up in an unsigned field, so all 32 bits are set.
    EXPECT_EQ(reply->m_dwLoginFlag, 0xFFFFFFFFu);
    EXPECT_EQ(reply->m_dwRet, 7u);
    delete packet;

    packet = nullptr;
    // ID 79 picks the reply type, but the element below has another name. Decoding still succeeds,
    // the 5 is not taken over and the field keeps its constructor's value.
    ASSERT_EQ(Decode(Doc("79", "    <Other CmdReply=\"5\" />\n"), &packet), 0u);
    auto* defaults = dynamic_cast<ZEP_NWHeartBeat::CPacketHeartBeatNoticeReply*>(packet);
    ASSERT_NE(defaults, nullptr);
    ZEP_NWHeartBeat::CPacketHeartBeatNoticeReply fresh;
    EXPECT_EQ(defaults->m_dwCmdReply, fresh.m_dwCmdReply);
    delete packet;
}

TEST_F(PacketRender, RefusesDocumentsThatNameNoRegisteredType)
{
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"ID 0", Doc("0", "    <LoginGetFlagReply />\n")},
        {"ID abc", Doc("abc", "    <LoginGetFlagReply />\n")},
        {"ID -1", Doc("-1", "")},
        {"unregistered", Doc("999", "    <X />\n")},
        {"request type without factory", Doc("26", "    <LoginGetFlag />\n")},
        {"no ID", "<?xml version=\"1.0\" ?>\n<Command Id=\"27\">\n</Command>\n"},
        {"other root", "<?xml version=\"1.0\" ?>\n<Reply ID=\"27\" />\n"},
    };
    for (const auto& c : cases) {
        // A pointer that is neither null nor ever followed, so finding nullptr afterwards proves
        // that Decoder cleared it on refusal.
        IPacketBase* packet = reinterpret_cast<IPacketBase*>(1);
        // 1 and not 99: each text opens as XML and it is the render that turns it down.
        EXPECT_EQ(Decode(c.text, &packet), 1u) << c.what;
        EXPECT_EQ(packet, nullptr) << c.what;
    }
}

TEST_F(PacketRender, ReadsOnlyTheFirst63CharactersOfTheId)
{
    // 61 zeros then "279": the first 63 characters read as 27.
    IPacketBase* packet = nullptr;
    // The 9 is character 64 and is dropped. The leading zeros do not make the number octal either,
    // or 27 would be read as 23.
    ASSERT_EQ(Decode(Doc(std::string(61, '0') + "279", "    <LoginGetFlagReply Ret=\"3\" />\n"), &packet), 0u);
    auto* reply = dynamic_cast<ZEP_CmdPacket::CPacketLoginGetFlagReply*>(packet);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->m_dwRet, 3u);
    delete packet;
}

TEST_F(PacketRender, TheDocumentAndItsNulMustStayBelowTheRoom)
{
    // The command session's room after the header.
    constexpr uint32_t kRoom = 524252;
    std::vector<char> room(kRoom);
    CSizedPacket probe;
    uint32_t base = 0;
    {
        CSerializeXML archive;
        ASSERT_EQ(archive.Initialize(CSerializeXML::MODE_ENCODE, room.data(), kRoom), 0u);
        // An empty text gives the fixed part of the length, NUL included, and each 'a' added later
        // costs one byte more.
        ASSERT_EQ(render_.Encoder(archive, &base, &probe), 0u); // Pad="" included
    }
    // The longest text that fits: text + NUL = kRoom - 1.
    const uint32_t fits = kRoom - 1 - base;
    for (uint32_t extra : {fits, fits + 1}) {
        CSizedPacket packet;
        packet.text.assign(extra, 'a');
        // A new archive for each length, because Encoder returns 1 on one that already has a root
        // and that would look like a lack of room.
        CSerializeXML archive;
        ASSERT_EQ(archive.Initialize(CSerializeXML::MODE_ENCODE, room.data(), kRoom), 0u);
        uint32_t length = 0;
        // With fits the document ends one byte short of the room and is accepted. One character
        // more makes it exactly kRoom long, and that is already refused.
        EXPECT_EQ(render_.Encoder(archive, &length, &packet), extra == fits ? 0u : 1u) << extra;
        if (extra == fits) {
            EXPECT_EQ(length, kRoom - 1);
        }
    }
}

} // namespace
