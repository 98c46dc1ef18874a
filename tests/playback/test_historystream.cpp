// The playback stream against a scripted device: its requests byte for byte, refused
// and failed creates, the frame gate, stale frames after a seek, the busy loop, frames
// of a synchronised channel, the loss notice and the destroy of a stream whose
// receive thread waits at the gate.
#include <gtest/gtest.h>

#include <chrono>

#include "playback/playbackfixture.h"

namespace {

using namespace playbacktest;
using livetest::Sent;
using mediatest::Bytes;
using mediatest::LogCapture;
using ZEP_StreamPacket::CHistoryStream;
using ZEP_StreamPacket::tagHistoryTime;

// Each request constant is the full text of one command, so attribute order, indentation and line
// breaks all count in a comparison. A change in how the packets are written has to be repeated
// here.
const std::string kCreate = Sent(
    "124", "<HistoryStreamCreate Version=\"-1\">\n"
           "        <HistoryStreamPara DiskGroup=\"1\" Channel=\"2\" EnableEndTime=\"1\" StreamType=\"1\" "
           "TransportType=\"1\" StreamMediaType=\"1\" TaskType=\"7\">\n"
           "            <BeginTime Year=\"2019\" Month=\"3\" Day=\"5\" Hour=\"10\" Minute=\"20\" Second=\"30\" />\n"
           "            <EndTime Year=\"2019\" Month=\"3\" Day=\"5\" Hour=\"11\" Minute=\"0\" Second=\"0\" />\n"
           "        </HistoryStreamPara>\n"
           "    </HistoryStreamCreate>");
// Every request after the create carries MediaFlag 77, the number the scripted device names in its
// create reply. Insert writes MediaFlag before Channel and remove writes them the other way round,
// so the two texts cannot share one pattern.
const std::string kInsert = Sent("132", "<HistoryStreamInsert MediaFlag=\"77\" Channel=\"2\" />");
const std::string kStart = Sent("130", "<HistoryStreamCtl Operation=\"1\" MediaFlag=\"77\" Speed=\"0\" />");
const std::string kStop = Sent("130", "<HistoryStreamCtl Operation=\"2\" MediaFlag=\"77\" Speed=\"0\" />");
// The two arguments of HistoryStreamControl go out as Operation and Speed: the call with 3 and 4
// gives Operation 3 and Speed 4, while start and stop pass a speed of 0.
const std::string kSpeed = Sent("130", "<HistoryStreamCtl Operation=\"3\" MediaFlag=\"77\" Speed=\"4\" />");
const std::string kRemove = Sent("134", "<HistoryStreamRemove Channel=\"6\" MediaFlag=\"77\" />");
const std::string kDestroy = Sent("126", "<HistoryStreamDestroy Version=\"-1\" MediaFlag=\"77\" />");

// A frame whose fields derive from one number; Flags[0] is the stream flag.
PlaybackDepict Frame(uint32_t tag, uint32_t streamFlag = 0, uint32_t channel = 2)
{
    PlaybackDepict d;
    d.channel = channel;
    d.info = -3;
    // The eight time words are all different, so a swapped or skipped word shows up in a check.
    // Tag 1 gives 11 to 18, tag 2 gives 21 to 28.
    for (uint16_t i = 0; i < 8; ++i)
        d.time[i] = static_cast<uint16_t>(tag * 10 + i + 1);
    // The frame type identifies a frame on the host's side: the tests read 102 as the frame made
    // with tag 2.
    d.frameType = 100 + tag;
    d.flags[0] = streamFlag;
    d.flags[1] = tag * 2;
    // The high bits are set so that a flag cut to 16 bits on its way to the host would be noticed.
    d.flags[2] = 0xF0000000u + tag;
    return d;
}

class HistoryStreamTest : public PlaybackFixture {
protected:
    // A stream that is still created must be destroyed before the base fixture is torn down,
    // because its destroy sends a request and waits for the device's answer. The life state is
    // asked first, since a destroy on a stream that was not created is refused with 1.
    void TearDown() override
    {
        if (stream.GetLifeState() == CHistoryStream::LIFE_CREATED)
            stream.HistoryStreamDestroy();
        PlaybackFixture::TearDown();
    }
    // As a member of the derived fixture, the stream is destructed before the members of the base
    // fixture.
    CHistoryStream stream;
};

// Takes one stream through its whole life, new, created and destroyed, and compares everything the
// device received at the end.
TEST_F(HistoryStreamTest, RequestsOnTheWireAndTheLife)
{
    EXPECT_EQ(stream.GetLifeState(), CHistoryStream::LIFE_NEW);
    ASSERT_EQ(Create(stream), 0u);
    EXPECT_EQ(media.FlagSession(), kMediaFlag) << "the media connection is bound to the MediaFlag";
    EXPECT_EQ(stream.GetLifeState(), CHistoryStream::LIFE_CREATED);
    EXPECT_EQ(lookup.lastUserNum.load(), kUserNum);
    uint32_t value = 0;
    stream.GetUserNum(&value);
    EXPECT_EQ(value, kUserNum);
    stream.GetChannel(&value);
    EXPECT_EQ(value, 2u);
    tagHistoryTime begin{}, end{};
    stream.GetTimeSpan(&begin, &end);
    EXPECT_EQ(begin.wSecond, 30u);
    EXPECT_EQ(end.wHour, 11u);
    // The time is filled with nines first, so the zeros checked below prove that the call wrote
    // it.
    tagHistoryTime now{9, 9, 9, 9, 9, 9};
    // Operation 1 reads the position the stream holds itself. It asks nothing of the device: the
    // list of requests at the end of the test contains no 128.
    EXPECT_EQ(stream.HistoryStreamPosition(1, &now), 0u);
    EXPECT_EQ(now.wYear, 0u) << "no frame yet";
    EXPECT_EQ(now.wSecond, 0u);

    ASSERT_EQ(stream.HistoryStreamInsert(2), 0u);
    ASSERT_EQ(stream.SetCallback(kHandle, &OnFrame, kUserData), 0u);
    ASSERT_EQ(stream.HistoryStreamControl(1, 0), 0u);
    ASSERT_EQ(stream.HistoryStreamControl(2, 0), 0u);
    ASSERT_EQ(stream.HistoryStreamControl(3, 4), 0u);
    // The channel goes out as given. Channel 6 was not inserted before, and the stream does not
    // object.
    ASSERT_EQ(stream.HistoryStreamRemove(6), 0u);
    ASSERT_EQ(stream.HistoryStreamDestroy(), 0u);
    // The far end sees the close a little later than the destroy returns, hence a wait with a
    // limit instead of a plain check.
    EXPECT_TRUE(media.port.WaitClosed(2000));
    EXPECT_EQ(stream.GetLifeState(), CHistoryStream::LIFE_DESTROYED);
    EXPECT_EQ(client->InUse(), 0u);
    // One ordered list is compared, so a missing, additional or misplaced request fails here, a
    // hidden repeat included.
    EXPECT_EQ(Texts(), (std::vector<std::string>{kCreate, kInsert, kStart, kStop, kSpeed, kRemove, kDestroy}));
    EXPECT_EQ(LogCapture::Count({"HistoryStream Set Speed\n"}), 1u);

    // Destroy resets the stream: the host's settings are gone.
    stream.GetHandle(&value);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    stream.GetUserNum(&value);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    // The reset user number makes the next control fail with 1 before anything is sent. The log
    // prints the unset value 0xFFFFFFFF as a signed -1.
    EXPECT_EQ(stream.HistoryStreamControl(1, 0), 1u);
    EXPECT_EQ(LogCapture::Count({"CHistoryStream::HistoryStreamControl UserNum = -1 Error\n"}), 1u);
}

TEST_F(HistoryStreamTest, ArgumentChecks)
{
    stream.SetServices(&lookup, &destroyer);
    EXPECT_EQ(stream.HistoryStreamCreate(kUserNum, nullptr, 0), 4u);
    // 512 is refused as a user number with the same code 4 as the missing parameter record in the
    // call above.
    EXPECT_EQ(stream.HistoryStreamCreate(512, &para, 0), 4u);
    EXPECT_EQ(stream.HistoryStreamPosition(2, nullptr), 4u);
    tagHistoryTime t{};
    // Position knows operation 1, read, and operation 2, seek. The values on either side of them,
    // 0 and 3, are refused with 4 although the time pointer is valid.
    EXPECT_EQ(stream.HistoryStreamPosition(0, &t), 4u);
    EXPECT_EQ(stream.HistoryStreamPosition(3, &t), 4u);
    EXPECT_EQ(stream.HistoryStreamControl(0, 0), 1u);
    EXPECT_EQ(stream.HistoryStreamControl(4, 0), 1u);
    // The table of synchronised streams has entries 0 to 15, so 16 is the first index outside it
    // for set, clear and get alike.
    EXPECT_EQ(stream.SetSyncStream(&stream, 16), 1u);
    EXPECT_EQ(stream.ClearSyncStream(16), 1u);
    CHistoryStream* sync = nullptr;
    EXPECT_EQ(stream.GetSyncStream(&sync, 16), 1u);
    // All the refusals above happen inside the stream; the device has not been asked once.
    EXPECT_TRUE(device.Requests().empty());

    // A stream that was never created names no media client.
    stream.SetUserNum(kUserNum);
    EXPECT_EQ(stream.HistoryStreamInsert(2), 1u);
    EXPECT_EQ(LogCapture::Count({"CHistoryStream::HistoryStreamInsert MediaClientIndex = -1 Error\n"}), 1u);
    EXPECT_EQ(stream.HistoryStreamDestroy(), 1u);
    EXPECT_EQ(LogCapture::Count({"CHistoryStream::HistoryStreamDestroy m_nMediaClientIndex = -1 Error\n"}), 1u);
    // A failing client lookup gives 18, the same code that a create returns for it.
    lookup.fail = true;
    LogCapture::Clear();
    EXPECT_EQ(stream.HistoryStreamControl(1, 0), 18u);
    EXPECT_EQ(LogCapture::Count({"client/src/src/historystream.cpp ZEP_StreamPacket::CHistoryStream::"
                                 "HistoryStreamControl",
                                 "Failed.\n"}),
              1u);
}

// Runs one stream through a row of creates that fail. Using the same object for all of them is
// part of the test: a failed create has to leave the stream new, so that the next attempt starts
// from the same state.
TEST_F(HistoryStreamTest, RefusedAndFailedCreates)
{
    struct Case {
        const char* name;
        // The answers cover a refusal with a code, a reply that lacks CmdReply, a reply that
        // reports success but lacks MediaFlag, and an error header. The stream treats all of them
        // as a failed create.
        Answer answer;
        // A refusal in the reply document gives 1 whatever its CmdReply is, and the device's code
        // appears in the log alone. An error header passes its own code, 30, on to the caller.
        uint32_t expected;
        std::vector<const char*> lines;
        size_t deviceLines; // the second line that names the device's failure
    } cases[] = {
        {"busy device", Answer::Document("125", "<HistoryStreamCreateReply CmdReply=\"5\" MediaFlag=\"77\" />"), 1,
         {"CHistoryStream::HistoryStreamCreate Failed : 5\n",
          "In Server CallBack Create Failed, 32 Pkg Wear out or thread Wear out\n"},
         1},
        {"no client", Answer::Document("125", "<HistoryStreamCreateReply CmdReply=\"2\" MediaFlag=\"77\" />"), 1,
         {"In Server ClientID is Error, ClientManager Get Client Failed\n"},
         1},
        {"other code", Answer::Document("125", "<HistoryStreamCreateReply CmdReply=\"9\" MediaFlag=\"77\" />"), 1,
         {"CHistoryStream::HistoryStreamCreate Failed : 9\n"},
         0},
        {"no CmdReply", Answer::Document("125", "<HistoryStreamCreateReply MediaFlag=\"77\" />"), 1,
         {"CHistoryStream::HistoryStreamCreate Failed : -1\n"},
         0},
        {"no MediaFlag", Answer::Document("125", "<HistoryStreamCreateReply CmdReply=\"0\" />"), 1,
         {"ZEP_StreamPacket::CHistoryStream::HistoryStreamCreate"}, 0},
        {"error header", Answer::Error(), 30, {"CHistoryStream::HistoryStreamCreate Call Failed : 30\n"}, 0},
    };
    stream.SetServices(&lookup, &destroyer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests and log are emptied for each case, since the counts below are exact and would
        // otherwise include the cases before.
        device.ClearRequests();
        LogCapture::Clear();
        SetAnswer("124", c.answer);
        EXPECT_EQ(stream.HistoryStreamCreate(kUserNum, &para, 7), c.expected);
        EXPECT_EQ(device.Ids(), (std::vector<std::string>{"124"})) << "nothing follows a refused create";
        EXPECT_EQ(client->InUse(), 0u) << "the media client is given back";
        EXPECT_FALSE(media.port.Pending(0)) << "no media connection was opened";
        EXPECT_EQ(stream.GetLifeState(), CHistoryStream::LIFE_NEW);
        for (const char* line : c.lines)
            EXPECT_EQ(LogCapture::Count({line}), 1u) << line;
        // Only codes 2 to 8 carry a second line.
        EXPECT_EQ(LogCapture::Count({"In Server"}), c.deviceLines);
    }

    LogCapture::Clear();
    // When the lookup fails, the create ends with 18 and does not get as far as a request.
    lookup.fail = true;
    EXPECT_EQ(stream.HistoryStreamCreate(kUserNum, &para, 7), 18u);
    EXPECT_EQ(LogCapture::Count({"CHistoryStream::HistoryStreamCreate ClientManager Get Client : 3 Failed\n"}), 1u);
}

// Here the device accepts the create but the media connection is refused. The device then already
// holds a stream under flag 77, so the create must send a destroy request before it reports the
// failure.
TEST_F(HistoryStreamTest, RefusedFlagSendsTheDestroyRequest)
{
    LogCapture::Clear();
    EXPECT_EQ(Create(stream, 1), 9u) << "the media client's handshake result";
    EXPECT_EQ(Texts(), (std::vector<std::string>{kCreate, kDestroy}));
    EXPECT_EQ(LogCapture::Count({"Corvane CHistoryStream::HistoryStreamCreate Start Failed : 9 Flag = 77\n"}), 1u);
    EXPECT_EQ(client->InUse(), 0u);
    EXPECT_EQ(stream.GetLifeState(), CHistoryStream::LIFE_NEW);

    // The same again, with the device refusing the destroy request too. The caller still gets the
    // handshake's 9; the 4 from the destroy reply is only logged.
    device.ClearRequests();
    LogCapture::Clear();
    SetAnswer("126", Reply("127", "HistoryStreamDestroyReply", 4));
    EXPECT_EQ(Create(stream, 1), 9u);
    EXPECT_EQ(LogCapture::Count({"Corvane CHistoryStream::HistoryStreamCreate Cmd Reply Failed : 4 Flag = 77\n"}), 1u);
}

// The other create call uses command 185 and its own element name. It is called directly here, so
// the services and the handshake, which the stream needs, are set up by hand.
TEST_F(HistoryStreamTest, MultiTypeCreateSendsItsOwnRequest)
{
    stream.SetServices(&lookup, &destroyer);
    // The handshake must be expected before the create is called, because the create does not
    // return until the media connection has been answered.
    media.ExpectHandshake(0);
    ASSERT_EQ(stream.HistoryStreamCreateMultiType(kUserNum, &para, 7), 0u);
    media.Join();
    const std::vector<Request> requests = device.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].id, "185");
    // The opening tag is enough here; the packet tests compare the full document of this command.
    EXPECT_NE(requests[0].text.find("<HistoryStreamCreateMultiType Version=\"-1\">"), std::string::npos);
}

// Follows one frame from the media connection to the host callback and compares every field of the
// record the host gets.
TEST_F(HistoryStreamTest, FrameRecordReachesTheHost)
{
    CreateAndStart(stream);
    const Bytes payload = mediatest::Pattern(300, 5);
    ASSERT_TRUE(Send(Frame(1), payload));
    // The callback runs on the receive thread, so the test waits for the frame to appear before it
    // looks at it.
    ASSERT_TRUE(WaitFor([] { return Frames().Size() == 1; }, 3000));
    const Seen seen = Frames().All()[0];
    EXPECT_EQ(seen.handle, kHandle);
    EXPECT_EQ(seen.userData, kUserData);
    EXPECT_TRUE(seen.inHostCallback);
    EXPECT_EQ(seen.bytes, payload);
    EXPECT_EQ(seen.info.dwLength, 300u);
    EXPECT_EQ(seen.info.dwChannel, 2u);
    EXPECT_EQ(seen.info.dwFrameType, 101u);
    // year, month, 0, day, hour, minute, second, 0
    const uint16_t expected[8] = {11, 12, 0, 14, 15, 16, 17, 0};
    // The device sent 11 to 18. The third and eighth words, 13 and 18, do not reach the host: it
    // finds 0 in both places.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(seen.info.awTime[i], expected[i]) << i;
    EXPECT_EQ(seen.info.adwFlags[0], 0u);
    EXPECT_EQ(seen.info.adwFlags[1], 2u);
    EXPECT_EQ(seen.info.adwFlags[2], 0xF0000001u);
    // The counter grows by the 300 payload bytes; the frame's own header is not included.
    EXPECT_EQ(client->historyFlow.load(), 300u);
    EXPECT_EQ(client->flow.load(), 0u) << "the live counter is not touched";

    // The stream now answers with the time of the frame just delivered. The day is 14, the fourth
    // word sent, because the third is skipped here as well.
    tagHistoryTime now{};
    ASSERT_EQ(stream.HistoryStreamPosition(1, &now), 0u);
    EXPECT_EQ(now.wYear, 11u);
    EXPECT_EQ(now.wMonth, 12u);
    EXPECT_EQ(now.wDay, 14u);
    EXPECT_EQ(now.wHour, 15u);
    EXPECT_EQ(now.wMinute, 16u);
    EXPECT_EQ(now.wSecond, 17u);
}

// The receive thread passes a gate before it calls the host. The test takes it through its three
// situations: no callback, not yet started, and paused.
TEST_F(HistoryStreamTest, TheGate)
{
    ASSERT_EQ(Create(stream), 0u);
    // Without a callback a frame is dropped and the receive thread goes on reading.
    LogCapture::Clear();
    ASSERT_TRUE(Send(Frame(1), Bytes(10, 1)));
    // This wait fixes the order. Frame 1 must have been dropped before the callback is set, or it
    // would stand at the gate and be delivered later as the first frame.
    ASSERT_TRUE(WaitFor([] { return LogCapture::Count({"ReceiveMediaStream", "Failed.\n"}) == 1; }, 3000));
    ASSERT_EQ(stream.SetCallback(kHandle, &OnFrame, kUserData), 0u);

    // Before the first start a frame waits at the gate; the start lets it through.
    ASSERT_TRUE(Send(Frame(2), Bytes(10, 2)));
    // Once the stream reports that it is holding, the frame has been read. The zero below
    // therefore shows a closed gate and not a frame that is still on its way.
    ASSERT_TRUE(WaitFor([&] { return stream.IsHoldingAtGate(); }, 3000));
    EXPECT_EQ(Frames().Size(), 0u);
    ASSERT_EQ(stream.HistoryStreamControl(1, 0), 0u);
    ASSERT_TRUE(WaitFor([] { return Frames().Size() == 1; }, 3000));
    EXPECT_EQ(Frames().All()[0].info.dwFrameType, 102u);

    // A pause holds the frames that follow; none is lost.
    ASSERT_EQ(stream.HistoryStreamControl(2, 0), 0u);
    // Frame 3 stops the receive thread at the gate, and frame 4 stays unread behind it. The pause
    // holds frames back by not reading on, and that keeps their order.
    ASSERT_TRUE(Send(Frame(3), Bytes(10, 3)));
    ASSERT_TRUE(Send(Frame(4), Bytes(10, 4)));
    ASSERT_TRUE(WaitFor([&] { return stream.IsHoldingAtGate(); }, 3000));
    EXPECT_EQ(Frames().Size(), 1u);
    ASSERT_EQ(stream.HistoryStreamControl(1, 0), 0u);
    ASSERT_TRUE(WaitFor([] { return Frames().Size() == 3; }, 3000));
    // The start delivers both held frames in the order they were sent, 103 and then 104.
    const std::vector<Seen> all = Frames().All();
    EXPECT_EQ(all[1].info.dwFrameType, 103u);
    EXPECT_EQ(all[2].info.dwFrameType, 104u);
}

// Each seek raises a counter in the stream and sends it as StreamFlag. Frames carry that flag
// back, which lets the stream tell frames of the new position from those still under way from the
// old one.
TEST_F(HistoryStreamTest, FramesOfAnOldPositionAreDropped)
{
    CreateAndStart(stream);
    tagHistoryTime target{2019, 3, 5, 10, 20, 30};
    LogCapture::Clear();
    // The first seek raises the counter from 0 to 1, and the request already carries the new
    // value.
    ASSERT_EQ(stream.HistoryStreamPosition(2, &target), 0u);
    EXPECT_EQ(LogCapture::Count({"CHistoryStream::HistoryStreamPosition time = 2019 3 5 10 20 30 \n"}), 1u);
    const std::vector<Request> requests = device.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().text,
              Sent("128", "<HistoryStreamPos Operation=\"2\" MediaFlag=\"77\" StreamFlag=\"1\">\n"
                          "        <PosTime Year=\"2019\" Month=\"3\" Day=\"5\" Hour=\"10\" Minute=\"20\" "
                          "Second=\"30\" />\n"
                          "    </HistoryStreamPos>"));

    // Frame 1 carries flag 0 while the stream expects 1, so it is dropped. Frame 2 follows on the
    // same connection, so its arrival also proves that frame 1 has been dealt with.
    ASSERT_TRUE(Send(Frame(1, 0), Bytes(4, 1)));
    ASSERT_TRUE(Send(Frame(2, 1), Bytes(4, 2)));
    ASSERT_TRUE(WaitFor([] { return Frames().Size() == 1; }, 3000));
    EXPECT_EQ(Frames().All()[0].info.dwFrameType, 102u);
    // The log names the expected flag first and the received one second.
    EXPECT_EQ(LogCapture::Count({"Corvane Stream Flag is Invalid HistoryFalg = 1 0\n"}), 1u);

    // A refused seek raises the counter all the same.
    SetAnswer("128", Reply("129", "HistoryStreamPosReply", 6));
    EXPECT_EQ(stream.HistoryStreamPosition(2, &target), 6u);
    EXPECT_EQ(LogCapture::Count({"Corvane HistoryStreamPosition Failed channel = 2\n"}), 1u);
    // Flag 1 was current until the refused seek. The counter now stands at 2, so frame 3 is
    // dropped and frame 4 passes.
    ASSERT_TRUE(Send(Frame(3, 1), Bytes(4, 3)));
    ASSERT_TRUE(Send(Frame(4, 2), Bytes(4, 4)));
    ASSERT_TRUE(WaitFor([] { return Frames().Size() == 2; }, 3000));
    EXPECT_EQ(Frames().All()[1].info.dwFrameType, 104u);
    EXPECT_EQ(LogCapture::Count({"Corvane Stream Flag is Invalid HistoryFalg = 2 1\n"}), 1u);
}

// CmdReply 2 means busy. Start, seek, insert and remove repeat their request on it up to a limit,
// and the tests count the requests to pin that limit down.
TEST_F(HistoryStreamTest, BusyDeviceIsAskedAgain)
{
    ASSERT_EQ(Create(stream), 0u);
    // A short interval keeps the runs through all the repeats fast.
    stream.SetBusyInterval(1);
    const Answer busy = Answer::Document("131", "<HistoryStreamCtlReply Operation=\"1\" CmdReply=\"2\" />");

    LogCapture::Clear();
    // Queued answers are used up before the standing one. Two busy replies and then the normal
    // reply make three requests and two log lines.
    QueueAnswers("130", {busy, busy});
    EXPECT_EQ(stream.HistoryStreamControl(1, 0), 0u);
    EXPECT_EQ(CountId("130"), 3u);
    EXPECT_EQ(LogCapture::Count({"Corvane HistoryStreamStart Busy Try Again channel = 2\n"}), 2u);

    device.ClearRequests();
    LogCapture::Clear();
    SetAnswer("130", busy);
    EXPECT_EQ(stream.HistoryStreamControl(1, 0), 9u);
    // The limit is the first request and 40 repeats, 41 in all. The caller then gets 9, the
    // stream's timeout code, and not the device's 2.
    EXPECT_EQ(CountId("130"), 41u);
    EXPECT_EQ(LogCapture::Count({"Corvane HistoryStreamControl Start Timeout\n"}), 1u);

    // A stop is sent once, busy or not.
    device.ClearRequests();
    // Because a stop is not repeated, the device's busy code 2 reaches the caller unchanged.
    EXPECT_EQ(stream.HistoryStreamControl(2, 0), 2u);
    EXPECT_EQ(CountId("130"), 1u);

    // Seek, insert and remove repeat the same way; another code ends at once.
    struct Case {
        // The id of the request. The reply uses the next number, so 128 is answered by 129.
        const char* id;
        const char* reply;
        const char* element;
        const char* timeout;
    } cases[] = {
        {"128", "129", "HistoryStreamPosReply", "Corvane HistoryStreamPosition Timeout channel = 2\n"},
        {"132", "133", "HistoryStreamInsertReply", "Corvane HistoryStreamInsert Timeout channel = 2\n"},
        {"134", "135", "HistoryStreamRemoveReply", "Corvane HistoryStreamRemove Timeout channel = 2\n"},
    };
    tagHistoryTime target{2020, 1, 1, 0, 0, 0};
    // Maps a request id to the call that sends it. Insert and remove are given channel 5, while
    // the timeout lines name channel 2: the log reports the stream's own channel, not the
    // argument.
    auto run = [&](const std::string& id) {
        if (id == "128")
            return stream.HistoryStreamPosition(2, &target);
        if (id == "132")
            return stream.HistoryStreamInsert(5);
        return stream.HistoryStreamRemove(5);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        device.ClearRequests();
        LogCapture::Clear();
        SetAnswer(c.id, Reply(c.reply, c.element, 2));
        EXPECT_EQ(run(c.id), 9u);
        EXPECT_EQ(CountId(c.id), 41u);
        EXPECT_EQ(LogCapture::Count({c.timeout}), 1u);
        device.ClearRequests();
        // One busy reply is queued ahead of the standing answer 12. The first request is repeated,
        // the second ends the loop with 12, and so two requests are counted.
        QueueAnswers(c.id, {Reply(c.reply, c.element, 2)});
        SetAnswer(c.id, Reply(c.reply, c.element, 12));
        EXPECT_EQ(run(c.id), 12u);
        EXPECT_EQ(CountId(c.id), 2u);
    }
}

// Frames of another channel can arrive on this stream's connection. A synchronised channel hands
// them to the host under the handle and user data of a second stream.
TEST_F(HistoryStreamTest, SynchronisedChannelCarriesTheOtherStreamsHandleAndUserData)
{
    CreateAndStart(stream);
    // The other stream is never created on the device. Its callback settings are all that is
    // needed here.
    CHistoryStream other;
    other.SetCallback(500, &OnFrame, 0x5555);
    ASSERT_EQ(stream.SetSyncStream(&other, 3), 0u);
    CHistoryStream* sync = nullptr;
    ASSERT_EQ(stream.GetSyncStream(&sync, 3), 0u);
    EXPECT_EQ(sync, &other);

    ASSERT_TRUE(Send(Frame(1, 0, 3), Bytes(8, 1)));
    ASSERT_TRUE(Send(Frame(2, 0, 4), Bytes(8, 2)));
    // 19 is 16 more than 3, so an index that wrapped around at 16 would find the entry of channel
    // 3 and give handle 500. The stream must use its own handle instead.
    ASSERT_TRUE(Send(Frame(3, 0, 19), Bytes(8, 3)));
    ASSERT_TRUE(WaitFor([] { return Frames().Size() == 3; }, 3000));
    const std::vector<Seen> all = Frames().All();
    EXPECT_EQ(all[0].handle, 500u);
    EXPECT_EQ(all[0].userData, 0x5555u) << "the synchronised stream's own user data";
    EXPECT_EQ(all[1].handle, kHandle);
    EXPECT_EQ(all[1].userData, kUserData);
    EXPECT_EQ(all[2].handle, kHandle) << "a channel of 16 or more is never synchronised";
    // Three frames of 8 bytes each make 24: a frame passed on under the other stream's handle
    // still counts for the client of the receiving stream.
    EXPECT_EQ(client->historyFlow.load(), 24u);

    // After the clear, channel 3 is an ordinary channel again and its frames carry the stream's
    // own handle.
    ASSERT_EQ(stream.ClearSyncStream(3), 0u);
    ASSERT_TRUE(Send(Frame(4, 0, 3), Bytes(8, 4)));
    ASSERT_TRUE(WaitFor([] { return Frames().Size() == 4; }, 3000));
    EXPECT_EQ(Frames().All()[3].handle, kHandle);
}

TEST_F(HistoryStreamTest, LostConnectionQueuesTheLossNotice)
{
    CreateAndStart(stream);
    // The index comes back as word 3 of the loss notice, which tells the receiver of the job which
    // playback was lost.
    stream.SetIndex(5);
    stream.SetHandle(kHandle);
    media.port.CloseConnection();
    // The loss is noticed on another thread, so the job is waited for.
    ASSERT_TRUE(WaitFor([&] { return destroyer.Jobs().size() == 1; }, 3000));
    const ZEP_ApplicationLayer::tagDestroyParameter job = destroyer.Jobs()[0];
    // Word 0 is the job type 4, word 3 the stream's index and word 4 its user number; the rest
    // stay 0.
    const uint32_t expected[8] = {4, 0, 0, 5, kUserNum, 0, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(job.m_adwWord[i], expected[i]) << i;

    // The host destroys the lost playback: the request still goes out, and destroy is 0.
    device.ClearRequests();
    EXPECT_EQ(stream.HistoryStreamDestroy(), 0u);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kDestroy}));
    LogCapture::Clear();
    // A disconnect reported after the destroy gives 1 and is only logged, so a playback the host
    // has already closed is not announced as lost.
    EXPECT_EQ(stream.SessionDisconnect(nullptr), 1u);
    EXPECT_EQ(LogCapture::Count({"CHistoryStream::SessionDisconnect HistoryStream Destroy Already\n"}), 1u);
    EXPECT_EQ(destroyer.Jobs().size(), 1u) << "nothing more is queued";
}

TEST_F(HistoryStreamTest, RefusedLossNoticeIsAFailure)
{
    ASSERT_EQ(Create(stream), 0u);
    destroyer.refuse = true;
    EXPECT_EQ(stream.SessionDisconnect(nullptr), 1u);
    destroyer.refuse = false;
    // The same call works once the queue accepts jobs again: a refused notice does not mark the
    // loss as reported.
    EXPECT_EQ(stream.SessionDisconnect(nullptr), 0u);
    CHistoryStream fresh;
    fresh.SetServices(&lookup, &destroyer);
    EXPECT_EQ(fresh.SessionDisconnect(nullptr), 1u) << "a stream never created reports nothing";
    // Of the three calls, only the accepted one left a job.
    EXPECT_EQ(destroyer.Jobs().size(), 1u);
}

// A frame waiting at the closed gate: the destroy wakes it and returns promptly.
TEST_F(HistoryStreamTest, DestroyWithAFrameHeldAtTheGate)
{
    ASSERT_EQ(Create(stream), 0u);
    ASSERT_EQ(stream.SetCallback(kHandle, &OnFrame, kUserData), 0u);
    ASSERT_TRUE(Send(Frame(1), Bytes(16, 1)));
    // The stream was not started, so the frame has to stop at the gate. Waiting for that state
    // makes sure the destroy meets a receive thread that is really blocked.
    ASSERT_TRUE(WaitFor([&] { return stream.IsHoldingAtGate(); }, 3000));
    EXPECT_FALSE(stream.IsReceiveThread()) << "only the receive thread is inside";
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(stream.HistoryStreamDestroy(), 0u);
    // A destroy has to end the receive thread. If it did not open the gate first, both threads
    // would wait for each other; the five seconds turn such a hang into a limit that can be
    // checked.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_TRUE(media.port.WaitClosed(2000));
    EXPECT_EQ(client->InUse(), 0u);
}

// The same when the media connection is stopped underneath the stream (a client stop).
TEST_F(HistoryStreamTest, StoppedMediaConnectionReleasesTheGate)
{
    ASSERT_EQ(Create(stream), 0u);
    ASSERT_EQ(stream.SetCallback(kHandle, &OnFrame, kUserData), 0u);
    ASSERT_TRUE(Send(Frame(1), Bytes(16, 1)));
    ASSERT_TRUE(WaitFor([&] { return stream.IsHoldingAtGate(); }, 3000));
    const auto before = std::chrono::steady_clock::now();
    // No destroy is called on the stream here. Stopping the client's connections must by itself
    // release the thread at the gate.
    client->StopAll();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(Frames().Size(), 0u) << "the held frame is dropped";
}

// A host callback runs on the receive thread, and the stream knows it.
TEST_F(HistoryStreamTest, ReceiveThreadIsKnownInsideTheCallback)
{
    // The callback is a plain function pointer, and a lambda converts to one only without
    // captures. Static variables carry the stream in and the results out.
    static CHistoryStream* s_stream = nullptr;
    // The results are atomic because the receive thread writes them while the test thread polls
    // them.
    static std::atomic<int> s_inside{-1};
    static std::atomic<uint32_t> s_destroy{0};
    s_stream = &stream;
    // Statics keep their values if the test is repeated in one process, so they are set back. The
    // values -1 and 0xFFFFFFFF stand for "not written yet", which the wait below relies on.
    s_inside = -1;
    s_destroy = 0xFFFFFFFFu;
    ASSERT_EQ(Create(stream), 0u);
    ASSERT_EQ(stream.SetCallback(
                  kHandle,
                  [](uint32_t, ZEP_StreamPacket::tagHistoryFrameInfo*, uint32_t) -> uint32_t {
                      s_inside = s_stream->IsReceiveThread() ? 1 : 0;
                      // A destroy waits for the receive thread to end, and here it is called by
                      // that very thread, so it has to be refused.
                      s_destroy = s_stream->HistoryStreamDestroy();
                      return 0;
                  },
                  kUserData),
              0u);
    ASSERT_EQ(stream.HistoryStreamControl(1, 0), 0u);
    ASSERT_TRUE(Send(Frame(1), Bytes(16, 1)));
    // The callback notes the thread first and the destroy's answer after it.
    ASSERT_TRUE(WaitFor([] { return s_inside.load() != -1 && s_destroy.load() != 0xFFFFFFFFu; }, 3000));
    EXPECT_EQ(s_inside.load(), 1);
    EXPECT_EQ(s_destroy.load(), 1u) << "a destroy on its own receive thread is refused, not deadlocked";
    // The refused destroy changed nothing; the stream is still created, and the teardown destroys
    // it from the test thread.
    EXPECT_EQ(stream.GetLifeState(), CHistoryStream::LIFE_CREATED);
}

} // namespace
