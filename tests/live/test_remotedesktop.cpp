// The remote-desktop stream against a scripted device: a connect that also starts, the
// mouse request, a frame reaching the host, a disconnect that also stops, refused
// connects, and the queueing with its own resource type.
#include <gtest/gtest.h>

#include "live/livefixture.h"
#include "remotedesktoprealstream.h"

namespace {

using namespace livetest;
using mediatest::Bytes;
using mediatest::LogCapture;
using ZEP_ApplicationLayer::CRemoteDesktopKeepAlive;
using ZEP_ApplicationLayer::CRemoteDesktopRealStream;
using ZEP_ApplicationLayer::IRemoteDesktopRealStream;
using ZEP_ApplicationLayer::tagRemoteDesktopInfo;
using ZEP_ApplicationLayer::tagRemoteDesktopMouse;
using ZEP_ApplicationLayer::tagRemoteDesktopPara;

// Drives one CRemoteDesktopRealStream through connect, mouse requests, frames, silence and
// disconnect, with a scripted device and a scripted media peer on the other side. SetUp gives the
// device an accepting answer for the requests 261 to 269, and a test replaces single answers to
// provoke a refusal. What happened is then read from three places: the requests the device
// recorded, the frames the callback stored, and the log. A test calls media.ExpectHandshake()
// before a Connect that gets as far as the media connection, and media.Join() before it looks at
// the outcome.
constexpr uint32_t kHandle = 5;

// gtest builds a new fixture object for each test, so the stream member starts unconnected every
// time. Within one test it is the same object throughout, which RefusedConnects relies on.
class RemoteDesktop : public StreamFixture<CRemoteDesktopKeepAlive> {
protected:
    void SetUp() override
    {
        // The base goes first; the answers and services below are laid over what it prepared.
        StreamFixture::SetUp();
        for (const auto& answer : Defaults())
            SetAnswer(answer.first, answer.second);
        // The stream gets pointers to the fixture's keep-alive and reconnect objects, so the test
        // can drive the one and inspect the other. The handle set next turns up again in the frame
        // callback, in the reconnect entry and in the log line.
        stream.SetServices(&keepAlive, &reconnect);
        stream.SetHandle(kHandle);
    }
    void TearDown() override
    {
        // Skipped while client is empty. After a test that has already disconnected this is
        // harmless: a second disconnect returns 0 and sends nothing.
        if (client)
            stream.Disconnect(client.get(), 1);
        // Comes last, because the disconnect above still needs the client and the device.
        StreamFixture::TearDown();
    }
    // Maps a request type to its answer, whose own type is the request's plus one: 261 is answered
    // by 262. The MediaSession 9 in the connect reply is the number that the later requests must
    // carry. The map is returned by value, so a test can pick one entry out of a fresh copy to
    // undo its change.
    static std::map<std::string, Answer> Defaults()
    {
        return {
            {"261", Answer::Document("262", "<RemoteDesktopStreamConnectReply Result=\"0\" MediaSession=\"9\" />")},
            {"263", Answer::Document("264", "<RemoteDesktopStreamDisconnectReply Result=\"0\" />")},
            {"265", Answer::Document("266", "<RemoteDesktopStreamOperateReply Result=\"0\" />")},
            {"267", Answer::Document("268", "<RemoteDesktopStreamStartReply Result=\"0\" />")},
            {"269", Answer::Document("270", "<RemoteDesktopStreamStopReply Result=\"0\" />")},
        };
    }
    // Keeps the order of arrival. Comparing the whole list therefore catches a missing, an extra
    // and a misplaced request alike.
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (const Request& r : device.Requests())
            texts.push_back(r.text);
        return texts;
    }

    // Channel 3 and the reserved words 7, 8, 9 all differ, so a word copied to the wrong place
    // shows up.
    tagRemoteDesktopPara para{3, {7, 8, 9}};
    CRemoteDesktopRealStream stream;
};

TEST_F(RemoteDesktop, ConnectStartsMouseGoesOutFramesComeInDisconnectStops)
{
    // Armed before Connect, which opens the media connection itself before it returns.
    media.ExpectHandshake();
    ASSERT_EQ(stream.Connect(client.get(), &para), 0u);
    media.Join();
    // 9 comes from the device's connect reply: the stream has to present that session on the media
    // connection as well.
    EXPECT_EQ(media.FlagSession(), 9u);
    EXPECT_EQ(stream.GetStatus(), IRemoteDesktopRealStream::STATE_CONNECTED);
    EXPECT_TRUE(stream.IsStarted());
    tagRemoteDesktopInfo info{};
    // Only the last output is wanted; the three others are passed as null.
    stream.GetState(nullptr, nullptr, nullptr, &info);
    EXPECT_EQ(info.dwMediaSession, 9u);
    EXPECT_EQ(info.stPara.dwChannel, 3u) << "the parameters stand in the last four words";
    EXPECT_EQ(info.stPara.adwReserved[2], 9u);
    // This is the array of info itself, not the one inside stPara; it stays 0 although para
    // carries 7, 8, 9.
    EXPECT_EQ(info.adwReserved[0], 0u);

    // The fifth word of the mouse record is not sent; a refusal still gives 0.
    const tagRemoteDesktopMouse mouse{1, 2, 100, 200, 9};
    EXPECT_EQ(stream.MouseOperate(client.get(), &mouse), 0u);
    // Affects only mouse requests. The stop and disconnect further down use 269 and 263, which
    // still have their accepting answers.
    SetAnswer("265", Answer::Document("266", "<RemoteDesktopStreamOperateReply Result=\"5\" />"));
    EXPECT_EQ(stream.MouseOperate(client.get(), &mouse), 0u);

    stream.SetFrameCallback(&OnFrame, 77);
    stream.SetPacketLostInfo(1);
    // Serial 11 is left out on purpose of the gap check: after 10 the stream expects 11 and gets
    // 12. The payload pattern is seeded with the serial, so the bytes tell which frame arrived.
    for (uint32_t serial : {10u, 12u})
        ASSERT_TRUE(Send(DepictFor(serial, 1, serial), mediatest::Pattern(40, serial)));
    ASSERT_TRUE(WaitFor([&] { return Frames().Size() == 2; }, 3000)) << "the frame after a gap is delivered";
    // Index 1 is the frame with serial 12, the one that follows the gap.
    const Seen frame = Frames().All()[1];
    EXPECT_EQ(frame.handle, kHandle);
    EXPECT_EQ(frame.userData, 77u);
    EXPECT_EQ(frame.info.dwChannel, 112u);
    EXPECT_EQ(frame.info.adwFlags[2], 0xF0000000u + 12);
    EXPECT_EQ(frame.bytes, mediatest::Pattern(40, 12));
    EXPECT_EQ(LogCapture::Count({"client/src/src/remotedesktoprealstream.cpp", "expect:11 real:12 packet lose."}),
              1u);
    // Two payloads of 40 bytes make 80, so the depict in front of a payload is not counted.
    EXPECT_EQ(client->flow.load(), 80u);

    ASSERT_EQ(stream.Disconnect(client.get(), 1), 0u);
    EXPECT_TRUE(media.port.WaitClosed(2000));
    EXPECT_FALSE(stream.IsStarted());
    EXPECT_EQ(client->InUse(), 0u);
    // The record {1, 2, 100, 200, 9} fills the four attributes in order and the 9 appears nowhere.
    // The same text is expected twice below, as the refused call was sent just like the accepted
    // one.
    const std::string operate = Sent("265", "<RemoteDesktopStreamOperate MediaSession=\"9\" OperateType=\"1\" "
                                            "Action=\"2\" PosX=\"100\" PosY=\"200\" />");
    // The order matters: the start can only follow the connect, whose reply supplies the session,
    // and the stop goes out before the disconnect that ends this session.
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           Sent("261", "<RemoteDesktopStreamConnect Channel=\"3\" />"),
                           Sent("267", "<RemoteDesktopStreamStart MediaSession=\"9\" />"),
                           operate,
                           operate,
                           Sent("269", "<RemoteDesktopStreamStop MediaSession=\"9\" />"),
                           Sent("263", "<RemoteDesktopStreamDisconnect MediaSession=\"9\" />"),
                       }));
    EXPECT_EQ(stream.Disconnect(client.get(), 1), 0u);
    EXPECT_EQ(device.Requests().size(), 6u) << "a second disconnect sends nothing";
}

// The cases run on one stream object, so a failed connect must also leave it fit for the next
// attempt.
TEST_F(RemoteDesktop, RefusedConnects)
{
    struct Case {
        const char* name;
        // The request type whose accepting answer is replaced for this case.
        std::string id;
        Answer answer;
        bool media; // the media connection is reached
        // A reply with Result 0 but without a MediaSession counts as a failed connect and gives
        // the same 17 as a refusal. A refused start gives 1.
        uint32_t expected;
        // The request types the device must see, in order. In "start refused" the device has
        // already opened a session, so 263 closes it; there is no 269, because the stream did not
        // start.
        std::vector<std::string> ids;
    } cases[] = {
        {"connect refused", "261",
         Answer::Document("262", "<RemoteDesktopStreamConnectReply Result=\"5\" MediaSession=\"9\" />"), false, 17,
         {"261"}},
        {"no session", "261", Answer::Document("262", "<RemoteDesktopStreamConnectReply Result=\"0\" />"), false,
         17, {"261"}},
        {"start refused", "267", Answer::Document("268", "<RemoteDesktopStreamStartReply Result=\"1\" />"), true, 1,
         {"261", "267", "263"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the requests of the case before, so that Ids() holds this case's alone.
        device.ClearRequests();
        SetAnswer(c.id, c.answer);
        if (c.media)
            media.ExpectHandshake();
        EXPECT_EQ(stream.Connect(client.get(), &para), c.expected);
        media.Join();
        EXPECT_EQ(device.Ids(), c.ids);
        EXPECT_EQ(client->InUse(), 0u) << "the media client is given back";
        EXPECT_FALSE(stream.IsStarted());
        if (c.media) {
            EXPECT_TRUE(media.port.WaitClosed(2000)) << "the media connection is closed again";
        }
        // Without this the next case would meet two changed answers: "start refused" needs an
        // accepted connect to get as far as the start.
        SetAnswer(c.id, Defaults()[c.id]);
    }
}

// No frame is sent after the connect, so the ticks find a silent stream. It must move to
// reconnecting and leave exactly one entry in the queue.
TEST_F(RemoteDesktop, SilenceQueuesItWithItsOwnType)
{
    media.ExpectHandshake();
    ASSERT_EQ(stream.Connect(client.get(), &para), 0u);
    media.Join();
    Tick(6);
    const auto queued = reconnect.Queued();
    ASSERT_EQ(queued.size(), 1u);
    // 11 is the resource type of a remote desktop, and m_dwIndex carries the stream's handle so
    // that the entry can be traced back to it.
    EXPECT_EQ(queued[0].m_eType, 11u);
    EXPECT_EQ(queued[0].m_dwIndex, kHandle);
    EXPECT_EQ(queued[0].m_adwUserData[0], 1u);
    EXPECT_EQ(stream.GetStatus(), IRemoteDesktopRealStream::STATE_RECONNECTING);
    EXPECT_EQ(LogCapture::Count({"remotedesktoprealstream.cpp", "Death Reconnect: 101 state:1 index:5 client:0."}),
              1u);
    ASSERT_EQ(stream.Disconnect(client.get(), 1), 0u);
    // The disconnect withdraws the queued entry, under the same 101 that the log line shows. If it
    // stayed, a reconnect would remain pending for a stream the host has closed.
    EXPECT_EQ(reconnect.Removed(), (std::vector<uint32_t>{101}));
}

} // namespace
