/*
 * Plays the device side of playback tests and records what the stream under test does. SetUp
 * installs a script that answers each command by its request id, taking queued answers before the
 * standing one. Create arms the media handshake and then runs the stream's own create call; Send
 * writes media packets afterwards, and frames handed to OnFrame land in the sink behind Frames().
 * That sink is shared by the tests of a process, while the answer tables belong to one fixture and
 * are guarded by answerLock.
 */
#include "playback/playbackfixture.h"

#include "kestrionservice.h"
#include "mediapacketproxy.h"

namespace playbacktest {

uint32_t OnFrame(uint32_t handle, ZEP_StreamPacket::tagHistoryFrameInfo* info, uint32_t userData)
{
    Frames().Add(handle, info, userData, ZEP_ApplicationLayer::IsInHostCallback());
    return 0;
}

// The fields add up to 4 + 4 + 16 + 4 + 4 + 12 = 44 bytes. A signed info keeps its bit pattern, so
// -2 is written as 0xFFFFFFFE.
mediatest::Bytes EncodePlayback(const PlaybackDepict& d)
{
    mediatest::Bytes out;
    mediatest::PutU32(out, d.channel);
    mediatest::PutU32(out, static_cast<uint32_t>(d.info));
    // The time record travels t0, t1, t3, t4, t5, t6, t7, t2.
    static const int order[8] = {0, 1, 3, 4, 5, 6, 7, 2};
    for (int i : order)
        mediatest::PutU16(out, d.time[i]);
    mediatest::PutU32(out, d.frameType);
    mediatest::PutU32(out, 3);
    for (uint32_t f : d.flags)
        mediatest::PutU32(out, f);
    return out;
}

void PlaybackFixture::SetUp()
{
    // The sink is a function-local static that outlives each fixture, so frames of an earlier test
    // would otherwise be counted in this one.
    Frames().Clear();
    ZEP_NWCommunicationEngine::GetMediaPacketProxy().Initialize();
    ASSERT_TRUE(media.listening);
    device.script = [this](const std::string& id) {
        std::lock_guard<std::mutex> guard(answerLock);
        auto q = queued.find(id);
        if (q != queued.end() && !q->second.empty()) {
            // Copied out before pop_front, which destroys the queued element.
            Answer a = q->second.front();
            q->second.pop_front();
            return a;
        }
        auto it = answers.find(id);
        // An id with no standing answer gets a default-constructed Answer.
        return it == answers.end() ? Answer() : it->second;
    };
    ASSERT_TRUE(device.Open());
    client = std::make_unique<FakeClient>(device.Session(), media.port.Port());
    lookup.client = client.get();

    SetAnswer("124", Answer::Document("125", "<HistoryStreamCreateReply CmdReply=\"0\" MediaFlag=\"77\" />"));
    SetAnswer("185", Answer::Document("125", "<HistoryStreamCreateReply CmdReply=\"0\" MediaFlag=\"77\" />"));
    SetAnswer("126", Reply("127", "HistoryStreamDestroyReply", 0));
    SetAnswer("128", Reply("129", "HistoryStreamPosReply", 0));
    SetAnswer("130", Answer::Document("131", "<HistoryStreamCtlReply Operation=\"1\" CmdReply=\"0\" />"));
    SetAnswer("132", Reply("133", "HistoryStreamInsertReply", 0));
    SetAnswer("134", Reply("135", "HistoryStreamRemoveReply", 0));

    para.dwDiskGroup = 1;
    para.dwChannel = 2;
    para.dwEnableEndTime = 1;
    para.stBeginTime = {2019, 3, 5, 10, 20, 30};
    para.stEndTime = {2019, 3, 5, 11, 0, 0};
    para.nStreamType = 1;
    para.nTransportType = 1;
    para.cStreamMediaType = 1;
}

void PlaybackFixture::TearDown()
{
    media.Join();
    // The client is still null when an ASSERT in SetUp failed before creating it, since TearDown
    // runs even then.
    if (client)
        client->StopAll();
    device.Close();
    ZEP_NWCommunicationEngine::GetMediaPacketProxy().Uninitialize();
}

void PlaybackFixture::SetAnswer(const std::string& id, const Answer& answer)
{
    std::lock_guard<std::mutex> guard(answerLock);
    answers[id] = answer;
}

void PlaybackFixture::QueueAnswers(const std::string& id, const std::vector<Answer>& list)
{
    std::lock_guard<std::mutex> guard(answerLock);
    // Appends to what is already queued: with one answer left, two more make three requests served
    // before the standing answer returns.
    for (const Answer& a : list)
        queued[id].push_back(a);
}

Answer PlaybackFixture::Reply(const std::string& id, const std::string& element, uint32_t cmdReply)
{
    return Answer::Document(id, "<" + element + " CmdReply=\"" + std::to_string(cmdReply) + "\" />");
}

uint32_t PlaybackFixture::Create(ZEP_StreamPacket::CHistoryStream& stream, uint32_t flagReply)
{
    stream.SetServices(&lookup, &destroyer);
    // Armed before the create call, so the device is ready with flagReply when the stream
    // connects.
    media.ExpectHandshake(flagReply);
    const uint32_t result = stream.HistoryStreamCreate(kUserNum, &para, 7);
    media.Join();
    return result;
}

// A failed ASSERT returns from this helper only; the calling test carries on.
void PlaybackFixture::CreateAndStart(ZEP_StreamPacket::CHistoryStream& stream)
{
    ASSERT_EQ(Create(stream), 0u);
    ASSERT_EQ(stream.SetCallback(kHandle, &OnFrame, kUserData), 0u);
    ASSERT_EQ(stream.HistoryStreamControl(1, 0), 0u);
}

bool PlaybackFixture::Send(const PlaybackDepict& depict, const mediatest::Bytes& payload)
{
    return media.port.Write(mediatest::SinglePacket(EncodePlayback(depict), payload));
}

std::vector<std::string> PlaybackFixture::Texts()
{
    std::vector<std::string> texts;
    for (const Request& r : device.Requests())
        texts.push_back(r.text);
    return texts;
}

size_t PlaybackFixture::CountId(const std::string& id)
{
    size_t n = 0;
    for (const Request& r : device.Requests())
        n += r.id == id ? 1 : 0;
    return n;
}

} // namespace playbacktest
