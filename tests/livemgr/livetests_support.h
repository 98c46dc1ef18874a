// A fixture for the live-stream tests that let the emulated device run its own streams:
// it answers the stream requests itself, binds the media connection the library opens
// and sends numbered frames on it while the stream is started.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/client_support.h"

namespace livetests {

// One frame as a host callback saw it. The device's data byte i of the frame with
// serial n is (n * 131 + i) & 0xFF, so byte 0 gives the serial's low byte back.
struct SeenFrame {
    uint32_t handle = 0;
    uint32_t userData = 0;
    uint32_t length = 0;
    uint8_t serialLow = 0;
    bool dataOk = false; // every byte as the device numbered it
};

inline uint8_t SerialLowOf(uint8_t firstByte)
{
    uint8_t inverse = 0; // 131 * inverse == 1 (mod 256)
    for (uint32_t x = 1; x < 256; x += 2)
        if (((131u * x) & 0xFFu) == 1u)
            inverse = static_cast<uint8_t>(x);
    return static_cast<uint8_t>(firstByte * inverse);
}

class SeenFrames {
public:
    void Add(uint32_t handle, const KestrionRealFrameInfo* info, uint32_t userData)
    {
        SeenFrame frame;
        frame.handle = handle;
        frame.userData = userData;
        frame.length = info->length;
        if (info->data != nullptr && info->length > 0) {
            frame.serialLow = SerialLowOf(info->data[0]);
            frame.dataOk = true;
            for (uint32_t i = 0; i < info->length; ++i)
                if (info->data[i] != static_cast<uint8_t>((frame.serialLow * 131u + i) & 0xFFu))
                    frame.dataOk = false;
        }
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Frames.push_back(frame);
    }
    std::vector<SeenFrame> All()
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
    std::vector<SeenFrame> m_Frames;
};

inline SeenFrames& Seen()
{
    static SeenFrames frames;
    return frames;
}
inline uint32_t OnSeen(uint32_t handle, KestrionRealFrameInfo* info, uint32_t userData)
{
    Seen().Add(handle, info, userData);
    return 0;
}

// The first index of a log line that starts with `prefix` and holds `piece`; -1 if none.
inline int64_t LineIndex(const std::vector<std::string>& log, const std::string& prefix, const std::string& piece)
{
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].compare(0, prefix.size(), prefix) == 0 && log[i].find(piece) != std::string::npos)
            return static_cast<int64_t>(i);
    return -1;
}

class DeviceStreamFixture : public client_test::LoginFixture {
protected:
    std::vector<std::string> EmulatorArgs() override { return {"--media", "--heartbeat", HeartbeatMs()}; }
    virtual const char* HeartbeatMs() { return "5000"; }

    void SetUp() override
    {
        client_test::LoginFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Login(&m_dwLogin), 0u);
        Seen().Clear();
    }

    // Connects channel 1 over TCP, sets the frame callback and, when asked, starts it.
    uint32_t Open(uint32_t* handle, uint32_t userData, bool start = true)
    {
        KestrionRealStreamPara para{};
        para.channel = 1;
        para.mode = 1;
        para.type = 1;
        uint32_t result = Kestrion_RealStreamConnect(handle, m_dwLogin, &para);
        if (result != 0)
            return result;
        result = Kestrion_StreamMediaCB(*handle, &OnSeen, userData);
        if (result != 0 || !start)
            return result;
        return Kestrion_StreamMediaControl(*handle, 1);
    }
    // The one line of `stream list` (empty when there is not exactly one stream).
    std::string StreamLine()
    {
        std::vector<std::string> data;
        if (m_Emulator.Control("stream list", &data) != "OK count=1" || data.size() != 1)
            return "";
        return data[0];
    }

    uint32_t m_dwLogin = 0;
};

} // namespace livetests
