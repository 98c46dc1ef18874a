// The talk-back stream against a scripted device: its requests byte for byte, refused
// creates and handshakes, start and stop, audio in both directions, the loss of the
// media connection and the queued reconnection that a full disconnect cancels.
#include <gtest/gtest.h>

#include <map>

#include "kestrionservice.h"
#include "live/livepeer.h"
#include "voicestream.h"

namespace {

using namespace livetest;
using mediatest::Bytes;
using mediatest::LogCapture;
using ZEP_ApplicationLayer::CVoiceStream;
using ZEP_ApplicationLayer::IVoiceStream;
using ZEP_ApplicationLayer::tagVoiceData;
using ZEP_ApplicationLayer::tagVoiceStreamInfo;
using ZEP_ApplicationLayer::tagVoiceStreamPara;
using ZEP_NWRealStream::CMediaPacketVoiceStreamDepict;

// The host's handle and the device's number differ on purpose, so that using one in place of the
// other shows up in the requests or the callback.
constexpr uint32_t kHandle = 41;
constexpr uint32_t kMediaFlag = 9;

// The values come from the fixture's para, and the 9 in the requests below is the number handed
// out by the default create reply. Changing either means changing these texts.
const std::string kCreate =
    Sent("148", "<VoiceStreamCreateRequest Channel=\"1\" VoiceMode=\"2\" TransferMode=\"1\" />");
const std::string kStart = Sent("150", "<VoiceStreamStartRequest MediaSession=\"9\" />");
const std::string kStop = Sent("152", "<VoiceStreamStopRequest MediaSession=\"9\" />");
const std::string kDestroy = Sent("154", "<VoiceStreamDestroyRequest MediaFlag=\"9\" />");

// The 44-byte talk-back depict: Channel, Info, Time, FrameType, count 3, Flags.
Bytes VoiceDepict(uint32_t channel, uint32_t fill = 0)
{
    // The sizes add up as 4 + 4 + 8 x 2 + 4 + 4 + 3 x 4 = 44 bytes. The fill value goes into every
    // field except the channel and the count, so with fill 0 this is also the depict expected from
    // the stream's own sends.
    Bytes out;
    mediatest::PutU32(out, channel);
    mediatest::PutU32(out, fill);
    for (int i = 0; i < 8; ++i)
        mediatest::PutU16(out, static_cast<uint16_t>(fill));
    mediatest::PutU32(out, fill);
    mediatest::PutU32(out, 3);
    for (int i = 0; i < 3; ++i)
        mediatest::PutU32(out, fill);
    return out;
}

// What the voice callback saw.
struct Heard {
    uint32_t handle = 0;
    uint32_t kind = 0;
    uint32_t userData = 0;
    // This and the next flag depend on the calling thread or scope, so they have to be taken
    // inside the callback. Asked later from the test, they would describe the test thread.
    bool receiveThread = false;
    bool hostScope = false;
    Bytes bytes;
};

// The callback writes g_heard on the receive thread while the test reads it, so both go through
// this lock. The callback is a plain function with a 32-bit user value, which is why it finds its
// stream through a global pointer.
std::mutex g_heardLock;
std::vector<Heard> g_heard;
CVoiceStream* g_stream = nullptr;

uint32_t OnVoice(uint32_t handle, uint32_t kind, tagVoiceData* block, uint32_t userData)
{
    Heard heard;
    heard.handle = handle;
    heard.kind = kind;
    heard.userData = userData;
    heard.receiveThread = g_stream != nullptr && g_stream->IsReceiveThread();
    heard.hostScope = ZEP_ApplicationLayer::IsInHostCallback();
    // The bytes are copied during the call, so the checks do not depend on how long the caller
    // keeps the block.
    if (block->pData != nullptr)
        heard.bytes.assign(block->pData, block->pData + block->dwLength);
    std::lock_guard<std::mutex> guard(g_heardLock);
    g_heard.push_back(heard);
    return 0;
}

std::vector<Heard> HeardSoFar()
{
    // Returns a copy, so the caller can look through it without the lock while further blocks
    // arrive.
    std::lock_guard<std::mutex> guard(g_heardLock);
    return g_heard;
}

class VoiceStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        {
            // The list is global and outlives each fixture, so what an earlier test heard has to
            // be removed first.
            std::lock_guard<std::mutex> guard(g_heardLock);
            g_heard.clear();
        }
        g_stream = &stream;
        // Done before any connection is made, and undone as the last step of TearDown().
        ZEP_NWCommunicationEngine::GetMediaPacketProxy().Initialize();
        ASSERT_TRUE(media.listening);
        // The script looks up the answer at each request, under the same lock as SetAnswer(). A
        // test can thus change one reply between two requests. An id with no entry gets a default
        // Answer.
        device.script = [this](const std::string& id) {
            std::lock_guard<std::mutex> guard(answerLock);
            auto it = answers.find(id);
            return it == answers.end() ? Answer() : it->second;
        };
        ASSERT_TRUE(device.Open());
        // Needs the session of the opened device. If an assertion above ends SetUp() early, the
        // client stays null, and TearDown() checks for that.
        client = std::make_unique<FakeClient>(device.Session(), media.port.Port());
        // By default the device agrees to everything and hands out number 9. Tests replace only
        // the replies they care about.
        SetAnswer("148", Answer::Document("149", "<VoiceStreamCreateReply MediaFlag=\"9\" CmdReply=\"0\" />"));
        SetAnswer("150", Answer::Document("151", "<VoiceStreamStartReply Result=\"0\" />"));
        SetAnswer("152", Answer::Document("153", "<VoiceStreamStopReply Result=\"0\" />"));
        SetAnswer("154", Answer::Document("155", "<VoiceStreamDestroyReply CmdReply=\"0\" />"));
        stream.SetServices(&reconnect);
    }
    void TearDown() override
    {
        media.Join();
        // The full disconnect also cancels a queued reconnection. It has to come while the device
        // still answers, the client still exists and g_stream is still set for a late callback.
        if (client)
            stream.Disconnect(client.get(), 1);
        g_stream = nullptr;
        if (client)
            client->StopAll();
        device.Close();
        ZEP_NWCommunicationEngine::GetMediaPacketProxy().Uninitialize();
    }

    void SetAnswer(const std::string& id, const Answer& answer)
    {
        std::lock_guard<std::mutex> guard(answerLock);
        answers[id] = answer;
    }
    // Connect with the device answering the handshake with value.
    uint32_t Connect(uint32_t value = 0)
    {
        // The handshake must be prepared first, because Connect() does not return before the
        // device has answered it. With the order reversed nobody would answer.
        media.ExpectHandshake(value);
        const uint32_t result = stream.Connect(client.get(), kHandle, &para);
        // Joined before the caller looks at anything, so that media.FlagSession() is read after
        // the device side has finished.
        media.Join();
        return result;
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (const Request& r : device.Requests())
            texts.push_back(r.text);
        return texts;
    }

    // The stream is declared last and so destroyed first, while the client, the reconnect service
    // and the device it works with still exist. Keep it at the end.
    ShortTimeouts timeouts;
    LogCapture log;
    MediaDevice media;
    CommandPeer device;
    std::unique_ptr<FakeClient> client;
    FakeReconnect reconnect;
    std::mutex answerLock;
    std::map<std::string, Answer> answers;
    // The three reserved words do not appear in the create request. They have distinct values so
    // that the tests can see whether the stream keeps each one in its place.
    tagVoiceStreamPara para{1, 2, 1, {44, 55, 66}};
    CVoiceStream stream;
};

TEST_F(VoiceStream, ConnectStartStopDisconnectOnTheWire)
{
    EXPECT_EQ(stream.GetStatus(), IVoiceStream::STATE_IDLE);
    ASSERT_EQ(Connect(), 0u);
    EXPECT_EQ(media.FlagSession(), kMediaFlag) << "the media connection is bound to the device's number";
    EXPECT_EQ(Texts(), (std::vector<std::string>{kCreate})) << "the create request comes before the flag";
    EXPECT_EQ(stream.GetStatus(), IVoiceStream::STATE_CONNECTED);
    // The result is a return code, not a truth value: 0 means started and 1 means not started.
    EXPECT_EQ(stream.CheckStarted(), 1u);
    EXPECT_EQ(stream.GetHandle(), kHandle);
    EXPECT_EQ(stream.GetReconnectID(), 0u);
    tagVoiceStreamInfo* info = nullptr;
    ASSERT_EQ(stream.GetInfo(&info), 0u);
    EXPECT_EQ(info->dwMediaFlag, kMediaFlag);
    EXPECT_EQ(info->dwMediaClient, 0u);
    EXPECT_EQ(info->stPara.dwVoiceMode, 2u);
    EXPECT_EQ(info->stPara.adwReserved[2], 66u);
    // A connected stream holds one media client, and the disconnect has to give it back. The count
    // shows a leak on the failure paths as well.
    EXPECT_EQ(client->InUse(), 1u);

    ASSERT_EQ(stream.Start(client.get()), 0u);
    EXPECT_EQ(stream.GetStatus(), IVoiceStream::STATE_STARTED);
    EXPECT_EQ(stream.CheckStarted(), 0u);
    ASSERT_EQ(stream.Stop(client.get()), 0u);
    EXPECT_EQ(stream.GetStatus(), IVoiceStream::STATE_STOPPED);
    // The last argument is the remove flag: 1 also takes a queued reconnection out, while 0 leaves
    // it for the recovery in progress.
    ASSERT_EQ(stream.Disconnect(client.get(), 1), 0u);
    EXPECT_TRUE(media.port.WaitClosed(2000));
    EXPECT_EQ(stream.GetStatus(), IVoiceStream::STATE_DISCONNECTED);
    EXPECT_EQ(client->InUse(), 0u);
    EXPECT_EQ(stream.GetSender()->GetState(), ZEP_ApplicationLayer::CVoiceStreamSender::STATE_STOPPED);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kCreate, kStart, kStop, kDestroy}));

    EXPECT_EQ(stream.Disconnect(client.get(), 1), 0u);
    EXPECT_EQ(device.Requests().size(), 4u) << "a second disconnect does nothing";
    // A missing client gives 3 in all four calls and missing parameters give 4, even though the
    // stream is already disconnected at this point.
    EXPECT_EQ(stream.Connect(nullptr, kHandle, &para), 3u);
    EXPECT_EQ(stream.Connect(client.get(), kHandle, nullptr), 4u);
    EXPECT_EQ(stream.Start(nullptr), 3u);
    EXPECT_EQ(stream.Stop(nullptr), 3u);
    EXPECT_EQ(stream.Disconnect(nullptr, 1), 3u);
}

TEST_F(VoiceStream, RefusedCreatesFreeTheMediaClientOnly)
{
    // A reply is accepted only with result 0 and a real number. An absent attribute keeps
    // 0xFFFFFFFF, so "no result" reads as a result other than 0, and "no number" ends up the same
    // as a number of -1.
    struct Case {
        const char* name;
        Answer answer;
    } cases[] = {
        {"refused", Answer::Document("149", "<VoiceStreamCreateReply MediaFlag=\"9\" CmdReply=\"5\" />")},
        {"no result", Answer::Document("149", "<VoiceStreamCreateReply MediaFlag=\"9\" />")},
        {"no number", Answer::Document("149", "<VoiceStreamCreateReply CmdReply=\"0\" />")},
        {"number -1", Answer::Document("149", "<VoiceStreamCreateReply MediaFlag=\"-1\" CmdReply=\"0\" />")},
        {"error header", Answer::Error()},
    };
    // All cases share one stream. This works because a refused create leaves the state unchanged
    // and frees the media client, so each round starts like the first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.ClearRequests();
        SetAnswer("148", c.answer);
        // Called directly and not through the fixture's Connect(), which would prepare a handshake
        // that never comes when the create is refused.
        EXPECT_EQ(stream.Connect(client.get(), kHandle, &para), 1u);
        EXPECT_EQ(device.Ids(), (std::vector<std::string>{"148"})) << "no destroy request follows";
        EXPECT_EQ(client->InUse(), 0u);
        EXPECT_EQ(stream.GetStatus(), IVoiceStream::STATE_IDLE) << "the state stays as it was";
        EXPECT_FALSE(media.port.Pending(0)) << "no media connection was tried";
    }
}

TEST_F(VoiceStream, ARefusedHandshakeDestroysTheTalkBack)
{
    // The create has already succeeded when the handshake is refused, so the device holds a
    // talk-back that must be destroyed. That is the difference from the refused creates, where no
    // destroy request may follow.
    EXPECT_EQ(Connect(1), 1u);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kCreate, kDestroy}));
    EXPECT_EQ(client->InUse(), 0u);
    EXPECT_EQ(stream.GetStatus(), IVoiceStream::STATE_IDLE);
    // Checked as "not started" so that it holds both for a sender that was never started and for
    // one that was started and stopped again.
    EXPECT_NE(stream.GetSender()->GetState(), ZEP_ApplicationLayer::CVoiceStreamSender::STATE_STARTED);

    // Without an address nothing is opened either; the destroy request still goes.
    device.ClearRequests();
    // The failure now comes between the create and the media connection. No handshake is prepared,
    // since the device would wait for one in vain.
    client->failAddress = true;
    EXPECT_EQ(stream.Connect(client.get(), kHandle, &para), 1u);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kCreate, kDestroy}));
    EXPECT_EQ(client->InUse(), 0u);
}

TEST_F(VoiceStream, StartNeedsAConnectionAndARefusedStopLeavesStateFive)
{
    // A start without a connection has its own code, 12, which tells it apart from the 1 returned
    // when the device refuses.
    EXPECT_EQ(stream.Start(client.get()), 12u);
    EXPECT_TRUE(device.Requests().empty()) << "nothing is sent before a connect";

    ASSERT_EQ(Connect(), 0u);
    SetAnswer("150", Answer::Document("151", "<VoiceStreamStartReply Result=\"2\" />"));
    // A refused start changes nothing, so the stream stays connected and could be started again.
    EXPECT_EQ(stream.Start(client.get()), 1u);
    EXPECT_EQ(stream.GetStatus(), IVoiceStream::STATE_CONNECTED);
    SetAnswer("152", Answer::Document("153", "<VoiceStreamStopReply Result=\"3\" />"));
    // Unlike a refused start, a refused stop still moves the state on. The caller gets 1, yet the
    // stream counts as stopped from here.
    EXPECT_EQ(stream.Stop(client.get()), 1u);
    EXPECT_EQ(stream.GetStatus(), IVoiceStream::STATE_STOPPED);
    SetAnswer("152", Answer::Error());
    EXPECT_EQ(stream.Stop(client.get()), 1u);
}

TEST_F(VoiceStream, AudioBothWaysByteForByte)
{
    // Before a callback is set a block is dropped.
    ZEP_NWCommunicationEngine::tagMediaData none{nullptr, 0};
    // Called straight from the test, with no connection at all. Dropping the block is reported as
    // 0, so having no listener is not an error.
    EXPECT_EQ(stream.ReceiveMediaStream(nullptr, &none, nullptr), 0u);
    EXPECT_TRUE(HeardSoFar().empty());

    ASSERT_EQ(Connect(), 0u);
    // Set before the device writes anything, because blocks that arrive without a callback are
    // lost and the wait for two would fail.
    ASSERT_EQ(stream.SetCallback(&OnVoice, 0xABCD), 0u);
    const Bytes in1 = mediatest::Pattern(320, 1);
    const Bytes in2 = mediatest::Pattern(1, 2);
    // The device's depict carries channel 5 and a fill that changes from block to block, while the
    // stream was created for channel 1. Neither may affect delivery, and none of the depict may
    // leak into the bytes heard.
    ASSERT_TRUE(media.port.Write(mediatest::SinglePacket(VoiceDepict(5, 0x11), in1)));
    ASSERT_TRUE(media.port.Write(mediatest::SinglePacket(VoiceDepict(5, 0x22), in2)));
    ASSERT_TRUE(WaitFor([] { return HeardSoFar().size() == 2; }, 3000));
    const std::vector<Heard> heard = HeardSoFar();
    for (const Heard& h : heard) {
        EXPECT_EQ(h.handle, kHandle);
        EXPECT_EQ(h.kind, 2u);
        EXPECT_EQ(h.userData, 0xABCDu);
        EXPECT_TRUE(h.receiveThread) << "the callback runs on the stream's receive thread";
        EXPECT_TRUE(h.hostScope) << "the callback runs as a host callback";
    }
    EXPECT_EQ(heard[0].bytes, in1);
    EXPECT_EQ(heard[1].bytes, in2);
    EXPECT_FALSE(stream.IsReceiveThread());

    // Sends are accepted from the connect on, started or not; every field of the
    // depict but the channel goes out 0.
    std::vector<Bytes> out = {mediatest::Pattern(1000, 3), mediatest::Pattern(24576, 4), mediatest::Pattern(7, 5)};
    Bytes expected;
    for (Bytes& block : out) {
        // The channel is not set here, yet the packet expected below carries para.dwChannel. The
        // stream has to fill it in before the block goes out.
        CMediaPacketVoiceStreamDepict depict;
        tagVoiceData data{block.data(), static_cast<uint32_t>(block.size())};
        ASSERT_EQ(stream.Send(&depict, &data), 0u);
        // The sender takes a block only while the ring has room: wait for each to go.
        ASSERT_TRUE(WaitFor([&] { return stream.GetSender()->GetQueued() == 0; }, 3000));
        const Bytes packet = mediatest::SinglePacket(VoiceDepict(para.dwChannel), block);
        // The packets are joined and compared as one run of bytes. Anything lost, added or out of
        // order between two blocks then shows up as well as errors within a block.
        expected.insert(expected.end(), packet.begin(), packet.end());
    }
    Bytes received;
    ASSERT_TRUE(media.port.Read(&received, expected.size(), 3000));
    EXPECT_EQ(received, expected);
    // Nothing may follow the expected bytes. Without this check a block sent twice at the end
    // would go unnoticed.
    EXPECT_FALSE(media.port.Pending(0));
    EXPECT_EQ(stream.Send(nullptr, nullptr), 1u);
}

TEST_F(VoiceStream, ALostConnectionQueuesOnceAndAFullDisconnectCancels)
{
    ASSERT_EQ(Connect(), 0u);
    ASSERT_EQ(stream.Start(client.get()), 0u);
    LogCapture::Clear();
    media.port.CloseConnection();
    // The loss is noticed on the stream's side some time after the device closes, so the state has
    // to be waited for. The queue is read right afterwards, which relies on the entry being queued
    // before the state changes.
    ASSERT_TRUE(WaitFor([&] { return stream.GetStatus() == IVoiceStream::STATE_RECONNECTING; }, 3000));
    ASSERT_EQ(reconnect.Queued().size(), 1u);
    const ZEP_ApplicationLayer::tagReconnectParameter queued = reconnect.Queued()[0];
    EXPECT_EQ(queued.m_eType, 3u);
    EXPECT_EQ(queued.m_dwIndex, kHandle);
    // The entry carries the state from before the loss, as the stream itself now says
    // reconnecting. It tells a talk-back that was running from one that was only connected.
    EXPECT_EQ(queued.m_adwUserData[0], IVoiceStream::STATE_STARTED);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(queued.m_adwUserData[i], 0u);
    EXPECT_EQ(stream.GetReconnectID(), queued.m_dwID);
    EXPECT_EQ(LogCapture::Count({"CVoiceStream::SessionDisconnect(IMediaSession *pMedia) m_eStatus : 4"}), 1u);

    // The state is already reconnecting, so another report returns success and leaves the one
    // entry alone. A second entry would give the stream two ids, of which it could cancel only
    // one.
    EXPECT_EQ(stream.SessionDisconnect(nullptr), 0u);
    EXPECT_EQ(reconnect.Queued().size(), 1u) << "a second loss report queues nothing";

    // The recovery's own disconnect keeps the entry; the destroy request still goes.
    device.ClearRequests();
    ASSERT_EQ(stream.Disconnect(client.get(), 0), 0u);
    EXPECT_EQ(stream.GetStatus(), IVoiceStream::STATE_DISCONNECTED);
    EXPECT_EQ(stream.GetReconnectID(), queued.m_dwID);
    EXPECT_TRUE(reconnect.Removed().empty());
    EXPECT_EQ(Texts(), (std::vector<std::string>{kDestroy}));
    EXPECT_EQ(client->InUse(), 0u);

    // A full disconnect in state 3 still takes the entry out of the queue.
    ASSERT_EQ(stream.Disconnect(client.get(), 1), 0u);
    EXPECT_EQ(reconnect.Removed(), (std::vector<uint32_t>{queued.m_dwID}));
    EXPECT_EQ(stream.GetReconnectID(), 0u);
    EXPECT_EQ(device.Requests().size(), 1u) << "nothing more is sent";
}

TEST_F(VoiceStream, ALostConnectionWhileConnectedQueuesStateTwoAndARefusalKeepsTheState)
{
    ASSERT_EQ(Connect(), 0u);
    // Makes the reconnect service turn the entry down. The stream must then keep its state and
    // hold no id, so that a later report can try again, as the second call below does.
    reconnect.refuse.store(true);
    // Reported by hand while the media connection is in fact still open. The final check can
    // therefore show that the full disconnect closes it.
    EXPECT_EQ(stream.SessionDisconnect(nullptr), 1u);
    EXPECT_EQ(stream.GetStatus(), IVoiceStream::STATE_CONNECTED);
    EXPECT_EQ(stream.GetReconnectID(), 0u);
    reconnect.refuse.store(false);
    EXPECT_EQ(stream.SessionDisconnect(nullptr), 0u);
    EXPECT_EQ(stream.GetStatus(), IVoiceStream::STATE_RECONNECTING);
    ASSERT_EQ(reconnect.Queued().size(), 1u);
    EXPECT_EQ(reconnect.Queued()[0].m_adwUserData[0], IVoiceStream::STATE_CONNECTED);
    // A full disconnect from state 7 cancels the entry and closes the talk-back.
    ASSERT_EQ(stream.Disconnect(client.get(), 1), 0u);
    EXPECT_EQ(reconnect.Removed().size(), 1u);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kCreate, kDestroy}));
    EXPECT_TRUE(media.port.WaitClosed(2000));
}

TEST_F(VoiceStream, TheRecoverySequenceReconnectsAndRestarts)
{
    // What the recover object does with a talk-back lost while started: a disconnect
    // without the remove flag, a connect with the same handle and parameters, a start.
    ASSERT_EQ(Connect(), 0u);
    ASSERT_EQ(stream.Start(client.get()), 0u);
    media.port.CloseConnection();
    ASSERT_TRUE(WaitFor([&] { return stream.GetStatus() == IVoiceStream::STATE_RECONNECTING; }, 3000));
    const uint32_t id = stream.GetReconnectID();
    ASSERT_NE(id, 0u);
    device.ClearRequests();
    // The new number, 12, differs from the first one, so a stream that kept the old 9 would be
    // caught in the flag and in the start request.
    SetAnswer("148", Answer::Document("149", "<VoiceStreamCreateReply MediaFlag=\"12\" CmdReply=\"0\" />"));
    ASSERT_EQ(stream.Disconnect(client.get(), 0), 0u);
    tagVoiceStreamInfo* info = nullptr;
    ASSERT_EQ(stream.GetInfo(&info), 0u);
    // Copied before the reconnect, so the parameters handed to Connect() do not lie in the
    // structure obtained from the stream, which the call may rewrite.
    const tagVoiceStreamPara saved = info->stPara;
    // The steps of the fixture's Connect() are written out here because that helper passes para,
    // while this test has to pass the parameters saved by the stream.
    media.ExpectHandshake();
    const uint32_t connected = stream.Connect(client.get(), kHandle, &saved);
    media.Join();
    ASSERT_EQ(connected, 0u);
    EXPECT_EQ(media.FlagSession(), 12u) << "the new connection is bound to the new number";
    // The successful connect clears the id by itself. It does not withdraw the entry from the
    // queue, as the empty list of removed ids at the end confirms.
    EXPECT_EQ(stream.GetReconnectID(), 0u) << "the recovery is complete";
    EXPECT_EQ(stream.GetStatus(), IVoiceStream::STATE_CONNECTED);
    EXPECT_EQ(info->stPara.adwReserved[1], 55u) << "the words the device never sees survive";
    ASSERT_EQ(stream.Start(client.get()), 0u);
    EXPECT_EQ(Texts(), (std::vector<std::string>{kDestroy, kCreate,
                                                 Sent("150", "<VoiceStreamStartRequest MediaSession=\"12\" />")}));
    EXPECT_TRUE(reconnect.Removed().empty());
    // Still one media client after two connects: the disconnect gave the first back even with the
    // remove flag at 0.
    EXPECT_EQ(client->InUse(), 1u);
}

} // namespace
