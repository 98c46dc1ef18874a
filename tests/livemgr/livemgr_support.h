// The fixture of the stream export tests: a started library logged in to an emulated
// device with a media port, answering the live and remote-desktop requests, and host
// callbacks that record the frames they get.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "client/client_support.h"
#include "media/mediapeer.h"

namespace livemgr_test {

// Lets a test call the library's exports and see both ends of the effect. SetUp teaches the
// emulated device its replies, logs in and empties the frame logs; the helpers then open streams,
// count the requests the device received and make it send frames. Those frames come back through
// OnFrame and OnRaw into two logs shared by the whole process. Because the logs outlive a test,
// they have to be cleared before the next one uses them.
constexpr uint32_t kSession = 0x4D2; // the device's media session number (1234)

// Holds its own copy of the payload, so it stays valid after the callback has returned.
struct Frame {
    uint32_t handle = 0;
    uint32_t userData = 0;
    uint32_t channel = 0;
    uint32_t frameType = 0;
    std::vector<uint8_t> bytes;
};

// The lock lets a callback add frames while the test thread polls Size() or reads All().
class FrameLog {
public:
    // The frame is built before the lock is taken, which keeps the payload copy out of the locked
    // part. A null data pointer still adds a frame, with empty bytes.
    void Add(uint32_t handle, const KestrionRealFrameInfo* info, uint32_t userData)
    {
        Frame frame;
        frame.handle = handle;
        frame.userData = userData;
        frame.channel = info->channel;
        frame.frameType = info->frameType;
        if (info->data != nullptr)
            frame.bytes.assign(info->data, info->data + info->length);
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Frames.push_back(frame);
    }
    // Returns a copy, so the caller can walk it without the lock while more frames arrive.
    std::vector<Frame> All()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Frames;
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Frames.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Frames.clear();
    }

private:
    std::mutex m_Lock;
    std::vector<Frame> m_Frames;
};

// The callback receives only a handle, the frame and a 32-bit userData, with no room for an object
// pointer, so the log must be reachable globally. Being a local static of an inline function, it
// is one object for all files that include this header.
inline FrameLog& Frames()
{
    static FrameLog log;
    return log;
}
// Kept apart from Frames() so that a test can tell which of the two callbacks was called.
inline FrameLog& RawFrames()
{
    static FrameLog log;
    return log;
}
inline uint32_t OnFrame(uint32_t handle, KestrionRealFrameInfo* info, uint32_t userData)
{
    Frames().Add(handle, info, userData);
    return 0;
}
inline uint32_t OnRaw(uint32_t handle, KestrionRealFrameInfo* info, uint32_t userData)
{
    RawFrames().Add(handle, info, userData);
    return 0;
}

// A 48-byte live depict (channel, serial, frame type; every other field 0) as hex.
inline std::string DepictHex(uint32_t channel, uint32_t serial, uint32_t frameType)
{
    mediatest::LiveDepict depict;
    depict.channel = channel;
    depict.serial = serial;
    depict.frameType = frameType;
    std::string hex;
    for (uint8_t byte : mediatest::EncodeLive(depict)) {
        // Two hex digits and the terminating zero.
        char text[3];
        std::snprintf(text, sizeof text, "%02x", byte);
        hex += text;
    }
    return hex;
}

// The data byte i of emulator sequence s.
inline uint8_t EmulatorByte(uint32_t sequence, size_t i)
{
    // Neighbouring sequences differ by 131 at the same index, so swapped frames are noticed.
    // Sequence 2 starts with 262 & 0xFF = 6; sequence 1 starts with 131 and wraps to 0 at i = 125.
    return static_cast<uint8_t>((sequence * 131u + i) & 0xFF);
}

class StreamFixture : public client_test::LoginFixture {
protected:
    std::vector<std::string> EmulatorArgs() override { return {"--media"}; }

    void SetUp() override
    {
        client_test::LoginFixture::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so the failure has to be
        // checked here before going on.
        if (HasFatalFailure())
            return;
        // Starts with a space because it is appended directly to a rule's text.
        const std::string session = " MediaSession=" + std::to_string(kSession);
        // A rule names the request type and the reply type. Only the replies that open a stream,
        // 137 and 262, carry the session number.
        for (const std::string& rule : {std::string("reply 136 137 Result=0") + session,
                                        std::string("reply 138 139 Result=0"), std::string("reply 140 141 Result=0"),
                                        std::string("reply 142 143 Result=0"),
                                        std::string("reply 261 262 Result=0") + session}) {
            ASSERT_TRUE(m_Emulator.Ok(rule)) << rule << ": " << m_Emulator.LastError();
        }
        for (uint32_t id : {263u, 265u, 267u, 269u})
            ASSERT_TRUE(m_Emulator.Ok("reply " + std::to_string(id) + " " + std::to_string(id + 1) + " Result=0"));
        ASSERT_EQ(Login(&m_dwLogin), 0u);
        Frames().Clear();
        RawFrames().Clear();
    }

    // Returns the export's code unchecked, so tests can use it for refusals too. The defaults ask
    // for channel 1 over TCP (mode 1).
    uint32_t Connect(uint32_t* handle, uint32_t channel = 1, uint32_t mode = 1, uint32_t type = 1)
    {
        KestrionRealStreamPara para{};
        para.channel = channel;
        para.mode = mode;
        para.type = type;
        return Kestrion_RealStreamConnect(handle, m_dwLogin, &para);
    }
    uint32_t ConnectDesktop(uint32_t* handle)
    {
        KestrionRemoteDesktopPara para{};
        para.channel = 1;
        return Kestrion_RemoteDesktopConnect(handle, m_dwLogin, &para);
    }
    // How many requests of type id the device has received.
    size_t Count(int64_t id)
    {
        size_t n = 0;
        // Counts over everything the emulator has recorded, so a test waiting for a second request
        // of a type must ask for 2.
        for (const kst_emu::PacketRecord& record : m_Emulator.Received())
            n += record.id == id ? 1 : 0;
        return n;
    }
    // Satisfied by n or more; a test that needs an exact number compares Count() itself.
    bool WaitCount(int64_t id, size_t n, uint32_t ms)
    {
        return client_test::WaitFor([&] { return Count(id) >= n; }, ms);
    }
    // count frames of the given type and length from the device on every media connection.
    bool SendFrames(uint32_t count, uint32_t length, uint32_t frameType = 1, uint32_t seq = 1)
    {
        // seq goes into the depict as the serial and also selects the data pattern. SendFrames(5,
        // 300, 1, 1) ends in "data=300 seq=1 count=5", and its first frame matches EmulatorByte(1,
        // i).
        return m_Emulator.Ok("media send depict=48 depicthex=" + DepictHex(1, seq, frameType) + " data=" +
                             std::to_string(length) + " seq=" + std::to_string(seq) + " count=" +
                             std::to_string(count));
    }

    // Filled in by SetUp; both connect helpers open their streams under this login.
    uint32_t m_dwLogin = 0;
};

} // namespace livemgr_test
