// The fixture of the playback stream tests: a scripted device (command side with
// answer sequences, media side of tests/live), the client the stream sees behind a
// lookup that can fail, a destroyer that records the jobs pushed, and a host callback
// that records every frame.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "historystream.h"
#include "live/livepeer.h"

namespace playbacktest {

using livetest::Answer;
using livetest::FakeClient;
using livetest::Request;
using livetest::WaitFor;

// A lookup that hands out one client, or fails.
class FakeLookup : public ZEP_StreamPacket::IHistoryClientLookup {
public:
    uint32_t Client(uint32_t dwUserNum, ZEP_ApplicationLayer::IStreamClient** ppClient) override
    {
        lastUserNum.store(dwUserNum);
        if (fail.load() || client == nullptr)
            return 1;
        *ppClient = client;
        return 0;
    }
    ZEP_ApplicationLayer::IStreamClient* client = nullptr;
    std::atomic<bool> fail{false};
    std::atomic<uint32_t> lastUserNum{0};
};

// A destroyer that keeps every job pushed, or refuses.
class FakeDestroyer : public ZEP_ApplicationLayer::IDestroyer {
public:
    uint32_t Start() override { return 0; }
    uint32_t Stop() override { return 0; }
    uint32_t Register(ZEP_ApplicationLayer::eDestroyResourceType, ZEP_ApplicationLayer::IDestroy*) override { return 0; }
    uint32_t Unregister(ZEP_ApplicationLayer::eDestroyResourceType) override { return 0; }
    uint32_t Push(const ZEP_ApplicationLayer::tagDestroyParameter* parameter) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (refuse)
            return 1;
        jobs_.push_back(*parameter);
        return 0;
    }
    std::vector<ZEP_ApplicationLayer::tagDestroyParameter> Jobs()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return jobs_;
    }
    bool refuse = false;

private:
    std::mutex lock_;
    std::vector<ZEP_ApplicationLayer::tagDestroyParameter> jobs_;
};

// One frame as the host saw it.
struct Seen {
    uint32_t handle = 0;
    uint32_t userData = 0;
    ZEP_StreamPacket::tagHistoryFrameInfo info{};
    std::vector<uint8_t> bytes;
    bool inHostCallback = false;
};

class Sink {
public:
    void Add(uint32_t handle, ZEP_StreamPacket::tagHistoryFrameInfo* info, uint32_t userData, bool inHost)
    {
        Seen seen;
        seen.handle = handle;
        seen.userData = userData;
        seen.info = *info;
        if (info->pData != nullptr)
            seen.bytes.assign(info->pData, info->pData + info->dwLength);
        seen.info.pData = nullptr;
        seen.inHostCallback = inHost;
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(seen);
    }
    std::vector<Seen> All()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.clear();
    }

private:
    std::mutex lock_;
    std::vector<Seen> seen_;
};

inline Sink& Frames()
{
    static Sink sink;
    return sink;
}
uint32_t OnFrame(uint32_t handle, ZEP_StreamPacket::tagHistoryFrameInfo* info, uint32_t userData);

// The playback depict's 44 bytes, fields in wire order.
struct PlaybackDepict {
    uint32_t channel = 1;
    int32_t info = 0;
    uint16_t time[8] = {0, 0, 0, 0, 0, 0, 0, 0}; // object order t0..t7
    uint32_t frameType = 0;
    uint32_t flags[3] = {0, 0, 0};
};
mediatest::Bytes EncodePlayback(const PlaybackDepict& depict);

constexpr uint32_t kUserNum = 3;
constexpr uint32_t kMediaFlag = 77;
constexpr uint32_t kHandle = 41;
constexpr uint32_t kUserData = 0xABCD;

class PlaybackFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The answer to every request of this id, after any queued ones.
    void SetAnswer(const std::string& id, const Answer& answer);
    // Answers used once each, in order, before the standing one.
    void QueueAnswers(const std::string& id, const std::vector<Answer>& queued);
    // A reply element of this id with this CmdReply.
    static Answer Reply(const std::string& id, const std::string& element, uint32_t cmdReply);

    // Create with the device accepting the media connection (flag reply value).
    uint32_t Create(ZEP_StreamPacket::CHistoryStream& stream, uint32_t flagReply = 0);
    // Create, callback, start.
    void CreateAndStart(ZEP_StreamPacket::CHistoryStream& stream);
    // One playback packet from the device.
    bool Send(const PlaybackDepict& depict, const mediatest::Bytes& payload);
    std::vector<std::string> Texts();
    size_t CountId(const std::string& id);

    livetest::ShortTimeouts timeouts;
    mediatest::LogCapture log;
    livetest::MediaDevice media;
    livetest::CommandPeer device;
    std::unique_ptr<FakeClient> client;
    FakeLookup lookup;
    FakeDestroyer destroyer;
    ZEP_StreamPacket::tagHistoryStreamPara para{};
    std::mutex answerLock;
    std::map<std::string, Answer> answers;
    std::map<std::string, std::deque<Answer>> queued;
};

} // namespace playbacktest
