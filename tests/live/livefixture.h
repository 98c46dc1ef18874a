// The fixture shared by the stream tests: a scripted device (command and media side),
// the client the stream sees, a keep-alive ticked by hand, a recording reconnect
// scheduler, and host callbacks that record what they get.
#pragma once
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>

#include "live/livepeer.h"

namespace livetest {

// One call of a host callback.
struct Seen {
    uint32_t handle = 0;
    uint32_t userData = 0;
    ZEP_ApplicationLayer::tagRealFrameInfo info{};
    std::vector<uint8_t> bytes;
};

// Callbacks add from the receive thread while the test reads, so each access takes the lock.
class Sink {
public:
    void Add(uint32_t handle, ZEP_ApplicationLayer::tagRealFrameInfo* info, uint32_t userData)
    {
        Seen seen;
        seen.handle = handle;
        seen.userData = userData;
        seen.info = *info;
        // The payload is copied during the call, so a record does not depend on the caller's
        // buffer afterwards. A null pData leaves bytes empty.
        if (info->pData != nullptr)
            seen.bytes.assign(info->pData, info->pData + info->dwLength);
        // Clearing the pointer stops a test from reading a buffer that may be gone; bytes holds
        // the data instead.
        seen.info.pData = nullptr;
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(seen);
    }
    std::vector<Seen> All()
    {
        // The result is a copy made under the lock, so the test can walk it while more frames
        // arrive.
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
    // The callbacks are plain functions without an object to record into, so the sink is one
    // static shared by all tests. SetUp must clear it between them.
    static Sink sink;
    return sink;
}
inline Sink& Raws()
{
    static Sink sink;
    return sink;
}
inline uint32_t OnFrame(uint32_t handle, ZEP_ApplicationLayer::tagRealFrameInfo* info, uint32_t userData)
{
    Frames().Add(handle, info, userData);
    return 0;
}
inline uint32_t OnRaw(uint32_t handle, ZEP_ApplicationLayer::tagRealFrameInfo* info, uint32_t userData)
{
    Raws().Add(handle, info, userData);
    return 0;
}

// A frame callback that holds the receive thread until released (10 s at most).
class Gate {
public:
    void Hold()
    {
        std::unique_lock<std::mutex> guard(lock_);
        // inside_ is set and announced before the wait, which lets WaitInside(true) return while
        // this thread is held. The wait releases the lock, so Open can get in.
        inside_ = true;
        changed_.notify_all();
        changed_.wait_for(guard, std::chrono::seconds(10), [this] { return open_; });
        inside_ = false;
        changed_.notify_all();
    }
    bool WaitInside(bool inside)
    {
        std::unique_lock<std::mutex> guard(lock_);
        // False means that the state was not reached within five seconds.
        return changed_.wait_for(guard, std::chrono::seconds(5), [&] { return inside_ == inside; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The gate stays open until Reset, so later frames pass through Hold without stopping.
        open_ = true;
        changed_.notify_all();
    }
    void Reset()
    {
        // Nobody is notified here, so call it only while no callback is held; SetUp does so before
        // the device opens.
        std::lock_guard<std::mutex> guard(lock_);
        open_ = false;
        inside_ = false;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    bool inside_ = false;
};

inline Gate& TheGate()
{
    static Gate gate;
    return gate;
}
inline uint32_t OnFrameHeld(uint32_t handle, ZEP_ApplicationLayer::tagRealFrameInfo* info, uint32_t userData)
{
    // Recording comes before holding: once WaitInside(true) succeeds, the held frame is already in
    // Frames().
    Frames().Add(handle, info, userData);
    TheGate().Hold();
    return 0;
}

// Device, client and services; the stream type's test adds the stream.
template <class TKeepAlive>
class StreamFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Frames().Clear();
        Raws().Clear();
        TheGate().Reset();
        ZEP_NWCommunicationEngine::GetMediaPacketProxy().Initialize();
        ASSERT_TRUE(media.listening);
        // The script is set before Open so that the first command already finds it. An id without
        // an entry gets a default Answer, and the lock lets SetAnswer change entries while the
        // device is in use.
        device.script = [this](const std::string& id) {
            std::lock_guard<std::mutex> guard(answerLock);
            auto it = answers.find(id);
            return it == answers.end() ? Answer() : it->second;
        };
        ASSERT_TRUE(device.Open());
        // The client needs the session of an opened device, so it comes after Open.
        client = std::make_unique<FakeClient>(device.Session(), media.port.Port());
        // The long interval leaves the rounds to Tick, which calls RunTask directly on the test's
        // thread.
        ASSERT_EQ(keepAlive.Start(3600 * 1000, 6), 0u);
    }
    void TearDown() override
    {
        media.Join();
        // A failed ASSERT in SetUp returns before the client exists, yet gtest still runs
        // TearDown, so the pointer may be null.
        if (client)
            client->StopAll();
        device.Close();
        keepAlive.Stop();
        ZEP_NWCommunicationEngine::GetMediaPacketProxy().Uninitialize();
    }

    void SetAnswer(const std::string& id, const Answer& answer)
    {
        std::lock_guard<std::mutex> guard(answerLock);
        answers[id] = answer;
    }
    void Tick(int n)
    {
        for (int i = 0; i < n; ++i)
            keepAlive.RunTask();
    }
    // One live-format packet from the device.
    bool Send(const mediatest::LiveDepict& depict, const mediatest::Bytes& payload)
    {
        return media.port.Write(mediatest::SinglePacket(mediatest::EncodeLive(depict), payload));
    }

    // Members are destroyed in reverse order, so answers and answerLock go before the device whose
    // script uses them. TearDown therefore closes the device while both still exist.
    ShortTimeouts timeouts;
    mediatest::LogCapture log;
    MediaDevice media;
    CommandPeer device;
    std::unique_ptr<FakeClient> client;
    TKeepAlive keepAlive;
    FakeReconnect reconnect;
    std::mutex answerLock;
    std::map<std::string, Answer> answers;
};

// A depict whose fields all derive from one number.
inline mediatest::LiveDepict DepictFor(uint32_t serial, uint32_t frameType, uint32_t tag)
{
    // serial and frameType are passed through; the tag shapes the rest. Tag 3 gives channel 103,
    // times 31 to 38 and flags 3, 6 and 0xF0000003. Times of neighbouring tags don't overlap, so a
    // mixed-up packet or field shows. The negative info and the high bits of the last flag reveal
    // a lost sign or a narrowed value.
    mediatest::LiveDepict d;
    d.channel = 100 + tag;
    d.serial = serial;
    d.info = -5;
    for (uint16_t i = 0; i < 8; ++i)
        d.time[i] = static_cast<uint16_t>(tag * 10 + i + 1);
    d.frameType = frameType;
    d.flags[0] = tag;
    d.flags[1] = tag * 2;
    d.flags[2] = 0xF0000000u + tag;
    return d;
}

} // namespace livetest
