// The command packets with fields in their XML form: the exact text of a command
// document, and decoding with absent attributes and function records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cmdpacketdefine.h"
#include "heartbeatpacketdefine.h"
#include "serializexml/serializexml.h"

using ZEP_NWCommunicationEngine::IPacketBase;
using ZEP_SerializeObject::CSerializeXML;

namespace {

// The comparisons are exact, so the space before the closing mark and the newline belong to the
// expectation. Document puts this text first, and its size is also the base for the offset check
// in the login reply test.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\n";

// A command document: root "Command" with the packet's id, the packet inside.
std::string EncodeCommand(IPacketBase& packet, const char* id)
{
    // 512 KiB would be a lot for the stack. Because every call shares this buffer, the text is
    // copied into a std::string before returning and two threads must not encode at once.
    static char buffer[0x80000];
    // A non-zero fill means the terminating NUL has to come from the archive. In a zeroed buffer
    // the string would end in the right place even if no NUL had been written.
    std::memset(buffer, 0x55, sizeof(buffer));
    CSerializeXML archive;
    EXPECT_EQ(archive.Initialize(CSerializeXML::MODE_ENCODE, buffer, sizeof(buffer)), 0u);
    // The root and its ID go in before the packet, so that the packet's element lands inside
    // Command as Document lays it out.
    EXPECT_EQ(archive.SetAttributeValue(1, "Command", "ID", id), 0u);
    archive << packet;
    EXPECT_EQ(archive.Flush(), 0u);
    uint32_t length = 0;
    archive.GetLength(&length);
    std::string text(buffer);
    // A text of 100 characters has to report 101.
    EXPECT_EQ(length, text.size() + 1) << "the length counts the NUL";
    archive.Clean();
    return text;
}

// The packet comes back through the reference because ASSERT_EQ needs a function that returns
// void. If Initialize fails, only this helper is left: the test is marked failed, and the caller
// goes on with a packet that nothing was read into.
void DecodeCommand(const std::string& text, IPacketBase& packet)
{
    // Initialize takes a writable buffer, so it gets a copy and the caller's text stays as it was.
    std::string copy = text;
    CSerializeXML archive;
    // The size includes the NUL that std::string keeps behind its last character, the same way of
    // counting as the length checked in EncodeCommand.
    ASSERT_EQ(archive.Initialize(CSerializeXML::MODE_DECODE, &copy[0], static_cast<uint32_t>(copy.size() + 1)), 0u);
    archive >> packet;
    archive.Clean();
}

std::string Document(const char* id, const std::string& body)
{
    // Only the first line of the body is indented here. A body of several lines has to bring its
    // own spaces: eight for a nested record and four for the closing tag.
    return std::string(kDeclaration) + "<Command ID=\"" + id + "\">\n    " + body + "\n</Command>\n";
}

} // namespace

// Whole documents are compared, so attribute order, spacing and the short closing form count as
// well. Reordering fields would fail here although an XML reader would see no difference.
TEST(PacketXml, EncodesByteForByte)
{
    ZEP_CmdPacket::CDeleteUserForceReplyDefine deleteReply;
    // No field was set, so the zero is the constructor's value.
    EXPECT_EQ(EncodeCommand(deleteReply, "174"), Document("174", "<DeleteUserForceReply Reserver=\"0\" />"));

    ZEP_NWHeartBeat::CPacketHeartBeatNoticeReply heartbeat;
    heartbeat.m_dwCmdReply = 0;
    heartbeat.m_dwNetDataFlow = 123456;
    heartbeat.m_dwNetHistoryDataFlow = 0xFFFFFFFF; // u32 travels as %d
    EXPECT_EQ(EncodeCommand(heartbeat, "79"),
              Document("79", "<HeartBeatNoticeReply CmdReply=\"0\" NetDataFlow=\"123456\" NetHistoryDataFlow=\"-1\" />"));

    ZEP_CmdPacket::CPacketLogin login;
    std::strcpy(login.m_szUserName, "admin");
    std::strcpy(login.m_szUserIP, "127.0.0.1");
    std::strcpy(login.m_szUserMAC, "00:00:00:00:00:00");
    std::strcpy(login.m_szLoginFlag, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(EncodeCommand(login, "24"),
              Document("24", "<UserLogin UserName=\"admin\" UserIP=\"127.0.0.1\" UserMAC=\"00:00:00:00:00:00\" "
                             "LoginFlag=\"0123456789abcdef0123456789abcdef\" />"));

    ZEP_CmdPacket::CPacketLoginGetFlag getFlag; // a packet without fields
    EXPECT_EQ(EncodeCommand(getFlag, "26"), Document("26", "<LoginGetFlag />"));

    // Here the element and its attributes carry the C++ names, prefixes included, unlike in the
    // packets above. They are part of the text under test, so renaming them changes the document.
    ZEP_CmdPacket::CPacketEditionCheck edition;
    edition.m_dwCheckout = 3;
    edition.m_dwVersion = 4;
    EXPECT_EQ(EncodeCommand(edition, "116"),
              Document("116", "<CPacketEditionCheck m_dwCheckout=\"3\" m_dwVersion=\"4\" />"));
}

TEST(PacketXml, LoginReplyReadsPortsAndNamedFunctionRecords)
{
    const std::string text = Document(
        "25",
        "<UserLoginReply CmdReply=\"0\" TCPPort=\"6001\" RTPPort=\"6002\" CmdPort=\"6000\" LoginFlagClient=\"77\">\n"
        "        <RemoteReboot Major=\"1\" Minor=\"1\" Revision=\"0\" />\n"
        "        <RealtimeView Major=\"2\" Minor=\"3\" Revision=\"4\" />\n"
        "        <EventNoticeEx Major=\"1\" />\n"
        "    </UserLoginReply>");
    ZEP_CmdPacket::CPacketLoginReply reply;
    DecodeCommand(text, reply);
    EXPECT_EQ(reply.m_dwCmdReply, 0u);
    EXPECT_EQ(reply.m_dwTCPPort, 6001u);
    EXPECT_EQ(reply.m_dwRTPPort, 6002u);
    EXPECT_EQ(reply.m_dwCmdPort, 6000u);
    EXPECT_EQ(reply.m_dwLoginFlagClient, 77u);
    // The element name decides the index: RemoteReboot is 0, RealtimeView 17 and EventNoticeEx 27.
    // The last of these came with Major alone, so its other two numbers stay 0. Indexes 1, 14 and
    // 31 had no record in the text and are expected to be all zero.
    struct Case {
        uint32_t index, major, minor, revision;
    } cases[] = {
        {0, 1, 1, 0}, {17, 2, 3, 4}, {27, 1, 0, 0}, {1, 0, 0, 0}, {14, 0, 0, 0}, {31, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reply.m_acFuncInfo[c.index].m_dwMajor, c.major) << c.index;
        EXPECT_EQ(reply.m_acFuncInfo[c.index].m_dwMinor, c.minor) << c.index;
        EXPECT_EQ(reply.m_acFuncInfo[c.index].m_dwRevision, c.revision) << c.index;
    }

    // Written back, the reply lists every named record in index order and none of
    // the unnamed ones.
    std::string encoded = EncodeCommand(reply, "25");
    // Positions in the text stand for the order of the records, 0 before 17 before 27.
    // EventNoticeEx now shows the Minor and Revision that the input had left out.
    size_t reboot = encoded.find("<RemoteReboot Major=\"1\" Minor=\"1\" Revision=\"0\" />");
    size_t realtime = encoded.find("<RealtimeView Major=\"2\" Minor=\"3\" Revision=\"4\" />");
    size_t eventEx = encoded.find("<EventNoticeEx Major=\"1\" Minor=\"0\" Revision=\"0\" />");
    EXPECT_NE(reboot, std::string::npos);
    EXPECT_LT(reboot, realtime);
    EXPECT_LT(realtime, eventEx);
    // This record was absent from the input and is written all the same, with zeros.
    EXPECT_NE(encoded.find("<MultiFramesSessionSend Major=\"0\""), std::string::npos);
    // The element must start right behind the declaration, the root tag, a newline and four
    // spaces, which is 22 characters past the declaration. It ends in a plain bracket because the
    // records follow inside it.
    EXPECT_EQ(encoded.find("<UserLoginReply CmdReply=\"0\" TCPPort=\"6001\" RTPPort=\"6002\" CmdPort=\"6000\" "
                           "LoginFlagClient=\"77\">"),
              std::string(kDeclaration).size() + std::strlen("<Command ID=\"25\">\n    "));
}

// Attributes the device leaves out keep the constructor's values; numbers read
// as the archive converts them.
TEST(PacketXml, AbsentAttributesKeepTheirDefaults)
{
    // Each field falls back on its own: with only Ret="28" the flag stays 0xFFFFFFFF. "-1" reads
    // as 0xFFFFFFFF, but "4294967295" is beyond the signed range and stops at 2147483647. An
    // element of another name changes nothing.
    struct Case {
        const char* body;
        uint32_t loginFlag;
        uint32_t ret;
    } cases[] = {
        {"<LoginGetFlagReply LoginFlag=\"305419896\" Ret=\"0\" />", 305419896u, 0u},
        {"<LoginGetFlagReply Ret=\"28\" />", 0xFFFFFFFFu, 28u},
        {"<LoginGetFlagReply />", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"<LoginGetFlagReply LoginFlag=\"-1\" Ret=\"4294967295\" />", 0xFFFFFFFFu, 2147483647u},
        {"<OtherElement Ret=\"0\" />", 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        // A fresh packet for each case, or a value left from the case before could pass for a
        // default.
        ZEP_CmdPacket::CPacketLoginGetFlagReply reply;
        DecodeCommand(Document("27", c.body), reply);
        EXPECT_EQ(reply.m_dwLoginFlag, c.loginFlag) << c.body;
        EXPECT_EQ(reply.m_dwRet, c.ret) << c.body;
    }

    ZEP_CmdPacket::CPacketLoginReply login;
    DecodeCommand(Document("25", "<UserLoginReply TCPPort=\"1\" />"), login);
    EXPECT_EQ(login.m_dwCmdReply, 0xFFFFFFFFu) << "a reply without CmdReply is not a success";
    ZEP_CmdPacket::CPacketLogoutReply logout;
    DecodeCommand(Document("29", "<LogoutReply />"), logout);
    EXPECT_EQ(logout.m_dwCmdReply, 0xFFFFFFFFu);

    // A heartbeat text longer than its field is cut to 1023 characters.
    ZEP_NWHeartBeat::CPacketHeartBeatNotice notice;
    std::string longText(2000, 'x');
    DecodeCommand(Document("78", "<HeartBeatNotice UserData=\"5\" HeartBeatMessage=\"" + longText + "\" />"), notice);
    EXPECT_EQ(notice.m_dwUserData, 5u);
    // strlen stops at the NUL, so this also shows that the shortened text was terminated.
    EXPECT_EQ(std::strlen(notice.m_szHeartBeatMessage), 1023u);
}
