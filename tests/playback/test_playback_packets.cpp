// The playback command packets: documents as they go out, replies as they come in,
// their defaults, sizes and copies, and the reply processes of 125 and 127.
#include <gtest/gtest.h>

#include <string>

#include "packetprocessordefine.h"
#include "serialize/xml_support.h"
#include "streampacketdefine.h"

namespace {

using namespace ZEP_StreamPacket;
using xml_test::DecodeCommand;
using xml_test::EncodeCommand;
using xml_test::kDeclaration;

// Builds the full text a command is sent as, including the zero byte at its end. That byte is
// added as a string of length one, because appending the literal "\0" would add nothing.
std::string Document(const std::string& id, const std::string& body)
{
    return std::string(kDeclaration) + "<Command ID=\"" + id + "\">\n" + body + "</Command>\n" + std::string(1, '\0');
}

TEST(PlaybackPackets, CreateRequestWithItsRecords)
{
    CPacketHistoryStreamCreate create;
    // Changes made through this reference go straight into the packet's own record.
    ZEP_CommonPacket::CHistoryStreamPara& para = create.m_HistoryStreamPara;
    para.DiskGroup = 1;
    para.Channel = 4;
    para.EnableEndTime = 1;
    para.BeginTime.Year = 2019;
    para.BeginTime.Month = 3;
    para.BeginTime.Day = 5;
    para.BeginTime.Hour = 10;
    para.BeginTime.Minute = 20;
    para.BeginTime.Second = 30;
    // Of the end time only the hour is set. The other fields are written as 0, so a record that
    // was not filled in starts from zeros and not from the -1 of the packet's own words.
    para.EndTime.Hour = 23;
    para.StreamType = 6;
    para.TransportType = 1;
    // The field is a single char. With -1 in it, the document must say 255 and not -1.
    para.StreamMediaType = static_cast<char>(-1); // written 0..255
    para.TaskType = 1007;
    const std::string body =
        "        <HistoryStreamPara DiskGroup=\"1\" Channel=\"4\" EnableEndTime=\"1\" StreamType=\"6\" "
        "TransportType=\"1\" StreamMediaType=\"255\" TaskType=\"1007\">\n"
        "            <BeginTime Year=\"2019\" Month=\"3\" Day=\"5\" Hour=\"10\" Minute=\"20\" Second=\"30\" />\n"
        "            <EndTime Year=\"0\" Month=\"0\" Day=\"0\" Hour=\"23\" Minute=\"0\" Second=\"0\" />\n"
        "        </HistoryStreamPara>\n";
    // Version was not set and is written as -1, the signed form of the unset value 0xFFFFFFFF.
    EXPECT_EQ(EncodeCommand(create, 124),
              Document("124", "    <HistoryStreamCreate Version=\"-1\">\n" + body + "    </HistoryStreamCreate>\n"));

    CPacketHistoryStreamCreateMultiType multi;
    multi.m_HistoryStreamPara = para;
    // The second create command differs from the first in its id and element name; the record
    // inside is the same text.
    EXPECT_EQ(EncodeCommand(multi, 185),
              Document("185", "    <HistoryStreamCreateMultiType Version=\"-1\">\n" + body +
                                  "    </HistoryStreamCreateMultiType>\n"));
    uint32_t size = 0;
    ASSERT_EQ(create.GetSize(&size), 0u);
    // Six fields of 4 bytes, one of 1, two times of 12 and Version with 4 give 24 + 1 + 24 + 4 =
    // 53. The size counts the fields themselves, without padding and without regard to the length
    // of the document.
    EXPECT_EQ(size, 4u * 6 + 1 + 12 * 2 + 4) << "the record's fields, its two times and Version";
    ASSERT_EQ(multi.GetSize(&size), 0u);
    EXPECT_EQ(size, 53u);

    CPacketHistoryStreamCreate copy;
    ASSERT_EQ(create.CopyTo(&copy), 0u);
    EXPECT_EQ(copy.m_HistoryStreamPara.BeginTime.Second, 30u);
    EXPECT_EQ(copy.m_HistoryStreamPara.TaskType, 1007u);
    // The two create packets hold the same record, and yet the copy is refused: CopyTo goes by the
    // class of the target, not by its content.
    EXPECT_EQ(create.CopyTo(&multi), 1u) << "another class is refused";
}

// The texts fix the order in which each request writes its attributes, and the order is not the
// same for all of them.
TEST(PlaybackPackets, RequestAttributeOrders)
{
    CPacketHistoryStreamPos pos;
    EXPECT_EQ(pos.m_iStreamFlag, 0) << "the stream flag starts at 0";
    pos.m_dwOperation = 2;
    pos.m_dwMediaFlag = 9;
    pos.m_iStreamFlag = 3;
    pos.m_PosTime.Year = 2019;
    pos.m_PosTime.Month = 3;
    pos.m_PosTime.Day = 5;
    pos.m_PosTime.Hour = 10;
    pos.m_PosTime.Minute = 20;
    pos.m_PosTime.Second = 30;
    EXPECT_EQ(EncodeCommand(pos, 128),
              Document("128", "    <HistoryStreamPos Operation=\"2\" MediaFlag=\"9\" StreamFlag=\"3\">\n"
                              "        <PosTime Year=\"2019\" Month=\"3\" Day=\"5\" Hour=\"10\" Minute=\"20\" "
                              "Second=\"30\" />\n"
                              "    </HistoryStreamPos>\n"));
    uint32_t size = 0;
    ASSERT_EQ(pos.GetSize(&size), 0u);
    // Three words of 4 bytes and a time of 12 make 24.
    EXPECT_EQ(size, 24u);
    CPacketHistoryStreamPos copy;
    ASSERT_EQ(pos.CopyTo(&copy), 0u);
    // Comparing the encoded texts covers every written field of the copy at once, the time
    // included.
    EXPECT_EQ(EncodeCommand(copy, 128), EncodeCommand(pos, 128));

    CPacketHistoryStreamCtl ctl;
    ctl.m_dwOperation = 3;
    ctl.m_dwMediaFlag = 9;
    ctl.m_dwSpeed = 2;
    EXPECT_EQ(EncodeCommand(ctl, 130),
              Document("130", "    <HistoryStreamCtl Operation=\"3\" MediaFlag=\"9\" Speed=\"2\" />\n"));

    CPacketHistoryStreamInsert insert;
    CPacketHistoryStreamRemove remove;
    // Both packets get the same values, so the texts below differ in nothing but the element name
    // and the order of the attributes.
    insert.m_dwChannel = remove.m_dwChannel = 6;
    insert.m_dwMediaFlag = remove.m_dwMediaFlag = 9;
    EXPECT_EQ(EncodeCommand(insert, 132),
              Document("132", "    <HistoryStreamInsert MediaFlag=\"9\" Channel=\"6\" />\n"));
    EXPECT_EQ(EncodeCommand(remove, 134),
              Document("134", "    <HistoryStreamRemove Channel=\"6\" MediaFlag=\"9\" />\n"));

    CPacketHistoryStreamDestroy destroy;
    destroy.m_dwMediaFlag = 9;
    EXPECT_EQ(EncodeCommand(destroy, 126),
              Document("126", "    <HistoryStreamDestroy Version=\"-1\" MediaFlag=\"9\" />\n"));
    // A new request has every word unset.
    CPacketHistoryStreamCtl fresh;
    // This is what a caller sends if it forgets a field: the unset word goes out as -1 and is not
    // left out.
    EXPECT_EQ(EncodeCommand(fresh, 130),
              Document("130", "    <HistoryStreamCtl Operation=\"-1\" MediaFlag=\"-1\" Speed=\"-1\" />\n"));
}

TEST(PlaybackPackets, RepliesDefaultsAndProcesses)
{
    CPacketHistoryStreamCreateReply create;
    EXPECT_EQ(EncodeCommand(create, 125),
              Document("125", "    <HistoryStreamCreateReply CmdReply=\"-1\" Version=\"-1\" MediaFlag=\"-1\" />\n"));
    // The document has neither CmdReply nor Version. Decoding writes the attributes it finds and
    // leaves the others as they were.
    ASSERT_EQ(DecodeCommand(Document("125", "    <HistoryStreamCreateReply MediaFlag=\"12\" />\n"), create), 0u);
    EXPECT_EQ(create.m_dwCmdReply, 0xFFFFFFFFu) << "a missing CmdReply stays unset";
    EXPECT_EQ(create.m_dwMediaFlag, 12u);
    CPacketHistoryStreamCreateReply copy;
    ASSERT_EQ(create.CopyTo(&copy), 0u);
    EXPECT_EQ(copy.m_dwMediaFlag, 12u);

    CPacketHistoryStreamCreateReplyProcess createProcess;
    CPacketHistoryStreamDestroyReplyProcess destroyProcess;
    // The process turns a reply into a result: an unset CmdReply counts as a failure, 0 as
    // success. That way a reply without a code is not taken for an accepted create.
    EXPECT_EQ(createProcess.Process(nullptr, &create), 1u);
    create.m_dwCmdReply = 0;
    EXPECT_EQ(createProcess.Process(nullptr, &create), 0u);
    CPacketHistoryStreamDestroyReply destroyReply;
    EXPECT_EQ(destroyProcess.Process(nullptr, &destroyReply), 1u);
    destroyReply.m_dwCmdReply = 0;
    EXPECT_EQ(destroyProcess.Process(nullptr, &destroyReply), 0u);
    // The create reply has CmdReply 0 at this point, so its class is the one reason left for the
    // refusal.
    EXPECT_EQ(destroyProcess.Process(nullptr, &create), 1u) << "another packet class";
    CPacketHistoryStreamPosReplyProcess posProcess;
    CPacketHistoryStreamPosReply posReply;
    // This process does not judge the code: it answers 0 although CmdReply is still unset. Whoever
    // sends the request has to read the code from the packet.
    EXPECT_EQ(posProcess.Process(nullptr, &posReply), 0u);

    // Every reply reads its CmdReply (0 included) and copies all its fields.
    CPacketHistoryStreamCtlReply ctl;
    // 0 differs from the default 0xFFFFFFFF, so finding it in the copy proves that it was read
    // from the document and copied on.
    ASSERT_EQ(DecodeCommand(Document("131", "    <HistoryStreamCtlReply Operation=\"1\" CmdReply=\"0\" "
                                            "Version=\"3\" />\n"),
                            ctl),
              0u);
    CPacketHistoryStreamCtlReply ctlCopy;
    ASSERT_EQ(ctl.CopyTo(&ctlCopy), 0u);
    EXPECT_EQ(ctlCopy.m_dwOperation, 1u);
    EXPECT_EQ(ctlCopy.m_dwCmdReply, 0u);
    EXPECT_EQ(ctlCopy.m_dwVersion, 3u);
    CPacketHistoryStreamInsertReply insert;
    CPacketHistoryStreamRemoveReply remove;
    ASSERT_EQ(DecodeCommand(Document("133", "    <HistoryStreamInsertReply CmdReply=\"0\" />\n"), insert), 0u);
    ASSERT_EQ(DecodeCommand(Document("135", "    <HistoryStreamRemoveReply CmdReply=\"2\" />\n"), remove), 0u);
    EXPECT_EQ(insert.m_dwCmdReply, 0u);
    EXPECT_EQ(remove.m_dwCmdReply, 2u);
    EXPECT_EQ(EncodeCommand(posReply, 129),
              Document("129", "    <HistoryStreamPosReply CmdReply=\"-1\" Version=\"-1\" />\n"));
    uint32_t size = 0;
    ASSERT_EQ(ctl.GetSize(&size), 0u);
    // Operation, CmdReply and Version take 4 bytes each, 12 together. The remove reply has no
    // Operation and comes to 8.
    EXPECT_EQ(size, 12u);
    ASSERT_EQ(remove.GetSize(&size), 0u);
    EXPECT_EQ(size, 8u);
}

} // namespace
