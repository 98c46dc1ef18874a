// The remote-command packets on their own: the first values every reply starts with
// (its result word refused, every other number 0, every text empty), the sizes their
// fields report (the panel packets 0), decoding a reply with attributes left out or
// too long, and the field-wise copy of a reply into the caller's object.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "remotecommandpacketdefine.h"
#include "serialize/xml_support.h"
#include "serializexml/serializexml.h"

using ZEP_NWCommunicationEngine::IPacketBase;
using ZEP_SerializeObject::CSerializeXML;
using namespace ZEP_NWRemoteCommand;

namespace {

// Checks the packet objects through their XML text, with no device or login involved. Document
// wraps a body in the declaration and the Command element, and serves both as expected output and
// as decoder input. Encode asks a packet for its type id and serializes under it, so a wrong id
// shows up as a difference in the text. Decode fills a packet that already holds its constructor's
// values, which is how left-out attributes are tested. Texts are compared whole, so attribute
// order, line breaks and the indentation of nested elements count.
std::string Document(const std::string& id, const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\n<Command ID=\"" + id + "\">\n    " +
           body + "\n</Command>\n";
}

// The packet's document under its own type id, up to its NUL.
std::string Encode(IPacketBase& packet)
{
    uint32_t type = 0;
    packet.GetTypeID(&type);
    // Going through c_str() builds a new string that ends at the first NUL, so bytes behind the
    // text cannot enter a comparison.
    return xml_test::EncodeCommand(packet, type).c_str();
}

void Decode(const std::string& text, IPacketBase& packet)
{
    EXPECT_EQ(xml_test::DecodeCommand(text, packet), 0u);
}

uint32_t Size(IPacketBase& packet)
{
    // Starts at a value no test expects, so a GetSize that wrote nothing could not pass for the
    // panel packets' 0.
    uint32_t size = 0xFFFFFFFF;
    EXPECT_EQ(packet.GetSize(&size), 0u);
    return size;
}

} // namespace

TEST(CommandPackets, RepliesStartRefusedWithEveryOtherFieldEmpty)
{
    // Nothing is assigned between construction and encoding, so the texts below are the
    // constructors' values.
    CPacketRemoteImageCaptureReply capture;
    CPacketDataExistCheckReply exist;
    CPacketRemoteGetDataSizeReply dataSize;
    CPacketPanelGetStatusReply panel;
    CPacketSetScreenSplitMode split;
    CPacketRemoteAlarminStateGetReply alarmin;
    // The result word has different names: CmdReply in most replies, Result in the panel's. In
    // DataExistCheckReply, Result is an ordinary number and starts at 0. SetScreenSplitMode is a
    // request, and both its numbers start at -1.
    const struct {
        IPacketBase* packet;
        const char* id;
        const char* body;
    } cases[] = {
        {&capture, "93", "<RemoteImageCaptureReply CmdReply=\"-1\" FileSize=\"0\" FileName=\"\" CreateTime=\"\" />"},
        {&exist, "111", "<DataExistCheckReply CmdReply=\"-1\" Result=\"0\" />"},
        {&dataSize, "115", "<RemoteGetDataSizeReply DataSize=\"0\" CmdReply=\"-1\" />"},
        {&panel, "194",
         "<PanelGetStatusReply Result=\"-1\" Status=\"0\">\n        <Reserve Reserve_0=\"0\" Reserve_1=\"0\" "
         "Reserve_2=\"0\" />\n    </PanelGetStatusReply>"},
        {&split, "189", "<SetScreenSplitMode ScreenDev=\"-1\" SplitNum=\"-1\" ChanList=\"\" />"},
        {&alarmin, "200", "<RemoteAlarminStateGetReply CmdReply=\"-1\" ChanNum=\"0\" StateBits=\"0\" />"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Encode(*c.packet), Document(c.id, c.body));
}

TEST(CommandPackets, SizesCountTheFieldsAndThePanelReportsNone)
{
    CPacketRemoteFileLock lock;                // char[256] + u32
    CPacketRemoteImageCaptureReply capture;    // 2 u32 + char[256] + char[15]
    CPacketRemoteGetDataSize dataSize;         // 4 u32 + 2 char[15]
    CPacketSetScreenSplitMode split;           // 2 u32 + char[17]
    CPacketPtzControl ptz;                     // 6 u32
    CPacketPanelControlRequest panel;
    CPacketPanelGetStatusReply panelReply;
    // A number counts 4 bytes and a text its declared length plus 4: char[256] gives 260, char[15]
    // gives 19 and char[17] gives 21. The capture reply is thus 8 + 260 + 19 = 287.
    EXPECT_EQ(Size(lock), 260u + 4u);
    EXPECT_EQ(Size(capture), 8u + 260u + 19u);
    EXPECT_EQ(Size(dataSize), 16u + 38u);
    EXPECT_EQ(Size(split), 8u + 21u);
    EXPECT_EQ(Size(ptz), 24u);
    EXPECT_EQ(Size(panel), 0u);
    EXPECT_EQ(Size(panelReply), 0u);
    // A null pointer is answered with 1 and not written through.
    EXPECT_EQ(lock.GetSize(nullptr), 1u);
}

TEST(CommandPackets, DecodingKeepsTheFirstValuesOfWhatIsMissingAndCutsTexts)
{
    CPacketRemoteImageCaptureReply capture;
    Decode(Document("93", "<RemoteImageCaptureReply CmdReply=\"0\" FileName=\"" + std::string(300, 'n') + "\" />"),
           capture);
    EXPECT_EQ(capture.m_dwCmdReply, 0u);
    EXPECT_EQ(capture.m_dwFileSize, 0u);
    // The field holds 256 characters, so 255 of the 300 remain and the last place is the
    // terminator.
    EXPECT_EQ(std::string(capture.m_szFileName), std::string(255, 'n'));
    EXPECT_EQ(capture.m_szCreateTime[0], '\0');

    CPacketRemoteAlarmoutStateGetReply state;
    Decode(Document("101", "<RemoteAlarmoutStateGetReply ChanNum=\"4\" StateBits=\"4294967295\" />"), state);
    EXPECT_EQ(state.m_dwCmdReply, kRefused) << "no CmdReply reads as a refusal";
    EXPECT_EQ(state.m_dwChanNum, 4u);
    // The text is read as a signed number and stops at the largest one, 2147483647. All 32 bits
    // set have to be written as -1, as Reserve_2 below shows.
    EXPECT_EQ(state.m_dwStateBits, 0x7FFFFFFFu);

    CPacketPanelGetStatusReply panel;
    Decode(Document("194", "<PanelGetStatusReply Status=\"3\">\n        <Reserve Reserve_0=\"7\" Reserve_2=\"-1\" />\n"
                           "    </PanelGetStatusReply>"),
           panel);
    EXPECT_EQ(panel.m_dwResult, kRefused);
    EXPECT_EQ(panel.m_dwStatus, 3u);
    EXPECT_EQ(panel.m_Reserve[0], 7u);
    // The middle word is missing from the text, yet the -1 still lands in the third: attributes
    // are matched by name, not by position.
    EXPECT_EQ(panel.m_Reserve[1], 0u);
    EXPECT_EQ(panel.m_Reserve[2], 0xFFFFFFFFu);
}

TEST(CommandPackets, ARepliesCopyCarriesEveryField)
{
    CPacketPanelGetStatusReply from, to;
    // These values differ from those a new packet starts with, so finding them in the target
    // proves that they were copied.
    from.m_dwResult = 0;
    from.m_dwStatus = 9;
    from.m_Reserve[1] = 5;
    EXPECT_EQ(from.CopyTo(&to), 0u);
    EXPECT_EQ(to.m_dwResult, 0u);
    EXPECT_EQ(to.m_dwStatus, 9u);
    EXPECT_EQ(to.m_Reserve[1], 5u);
    // The whole text is compared, which also covers the two reserve words not checked one by one.
    EXPECT_EQ(Encode(to), Encode(from)) << "the copy keeps the reserve block's caption";

    CPacketRemoteImageCaptureReply capture, other;
    std::strcpy(capture.m_szFileName, "a.jpg");
    capture.m_dwFileSize = 12;
    EXPECT_EQ(capture.CopyTo(&other), 0u);
    EXPECT_STREQ(other.m_szFileName, "a.jpg");
    EXPECT_EQ(other.m_dwFileSize, 12u);
    // Both are replies, but CopyTo accepts a target of its own class and returns 1 for this one.
    CPacketRemoteForceIFrameReply wrong;
    EXPECT_EQ(capture.CopyTo(&wrong), 1u) << "a reply of another class is refused";
}
