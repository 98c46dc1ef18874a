// A fixture for the playback tests against the emulated device's own playbacks: a
// started library, a login (the device offering MultiFramesSessionSend 1.0.0 unless a
// test says otherwise), a recorder of the frames the host callback sees and helpers
// that read the device's log.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "livemgr/livetests_support.h"
#include "trace.h"

namespace pbe2e {

using client_test::WaitFor;
using livetests::LineIndex;

// One frame as the playback callback saw it.
struct PlayFrame {
    uint32_t handle = 0;
    uint32_t userData = 0;
    uint32_t channel = 0;
    uint32_t length = 0;
    uint16_t time[8] = {};
    uint32_t frameType = 0;
    uint32_t flags[3] = {};
    bool dataOk = false; // byte i of frame number n (Flags[1]) is (n * 131 + i) & 0xFF
    std::thread::id thread;
};

class PlayFrames {
public:
    void Add(uint32_t handle, const KestrionHistoryFrameInfo* info, uint32_t userData)
    {
        PlayFrame frame;
        frame.handle = handle;
        frame.userData = userData;
        frame.channel = info->channel;
        frame.length = info->length;
        std::memcpy(frame.time, info->time, sizeof frame.time);
        frame.frameType = info->frameType;
        std::memcpy(frame.flags, info->flags, sizeof frame.flags);
        frame.dataOk = info->data != nullptr || info->length == 0;
        for (uint32_t i = 0; frame.dataOk && i < info->length; ++i)
            frame.dataOk = info->data[i] == static_cast<uint8_t>((info->flags[1] * 131u + i) & 0xFFu);
        frame.thread = std::this_thread::get_id();
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Frames.push_back(frame);
    }
    std::vector<PlayFrame> All()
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
    std::vector<PlayFrame> m_Frames;
};

inline PlayFrames& Frames()
{
    static PlayFrames frames;
    return frames;
}

// An optional action run inside the frame callback after the frame is recorded.
inline std::function<void(uint32_t, const KestrionHistoryFrameInfo*)>& FrameAction()
{
    static std::function<void(uint32_t, const KestrionHistoryFrameInfo*)> action;
    return action;
}
inline std::mutex& FrameActionLock()
{
    static std::mutex lock;
    return lock;
}

inline uint32_t OnFrame(uint32_t handle, KestrionHistoryFrameInfo* info, uint32_t userData)
{
    Frames().Add(handle, info, userData);
    std::function<void(uint32_t, const KestrionHistoryFrameInfo*)> action;
    {
        std::lock_guard<std::mutex> guard(FrameActionLock());
        action = FrameAction();
    }
    if (action)
        action(handle, info);
    return 0;
}

// The library's own log lines (the debugger sink gets every traced line).
class LibraryLog {
public:
    static LibraryLog& Get()
    {
        static LibraryLog log;
        return log;
    }
    static void Hook(const char* line) { Get().Add(line); }
    void Add(const char* line)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Lines.emplace_back(line);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Lines.clear();
    }
    size_t Count(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        size_t n = 0;
        for (const std::string& l : m_Lines)
            n += l == line ? 1 : 0;
        return n;
    }

private:
    std::mutex m_Lock;
    std::vector<std::string> m_Lines;
};

inline KestrionHistoryTime Time(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s)
{
    KestrionHistoryTime t;
    t.year = y;
    t.month = mo;
    t.day = d;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    return t;
}

// Disk group 1, 2019-03-05 10:20:30 to 11:00:00 with the end time on, stream type 1,
// transport 1, media type 1.
inline KestrionHistoryStreamPara Para(uint32_t channel)
{
    KestrionHistoryStreamPara para;
    std::memset(&para, 0, sizeof para);
    para.diskGroup = 1;
    para.channel = channel;
    para.enableEndTime = 1;
    para.beginTime = Time(2019, 3, 5, 10, 20, 30);
    para.endTime = Time(2019, 3, 5, 11, 0, 0);
    para.streamType = 1;
    para.transportType = 1;
    para.streamMediaType = 1;
    return para;
}

class PlaybackFixture : public client_test::LoginFixture {
protected:
    std::vector<std::string> EmulatorArgs() override { return {"--media", "--heartbeat", "5000"}; }
    // The version of device function 26 (MultiFramesSessionSend) the login offers.
    virtual const char* MultiFramesVersion() { return "1.0.0"; }

    void SetUp() override
    {
        client_test::LoginFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_Emulator.Ok(std::string("function 26 ") + MultiFramesVersion())) << m_Emulator.LastError();
        ASSERT_EQ(Login(&m_dwLogin), 0u);
        Frames().Clear();
        LibraryLog::Get().Clear();
        ZEP_System::SetDebugOutputHook(&LibraryLog::Hook);
    }
    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> guard(FrameActionLock());
            FrameAction() = nullptr;
        }
        client_test::LoginFixture::TearDown();
        ZEP_System::SetDebugOutputHook(nullptr);
    }

    // Creates a playback of `channel` on `login` (the fixture's by default) with the
    // frame callback set; its MediaFlag (from the device's create line) goes to *flag.
    uint32_t Create(uint32_t* handle, uint32_t channel, uint32_t userData, std::string* flag = nullptr,
                    uint32_t login = 0)
    {
        KestrionHistoryStreamPara para = Para(channel);
        const uint32_t result = Kestrion_HistoryStreamCreate(handle, login != 0 ? login : m_dwLogin, &para, 5);
        if (result != 0)
            return result;
        if (flag != nullptr)
            *flag = LastCreateFlag();
        return Kestrion_HistoryStreamCB(*handle, &OnFrame, userData);
    }
    // The MediaFlag of the device's last create line.
    std::string LastCreateFlag()
    {
        std::string flag;
        for (const std::string& line : m_Emulator.LogLines("PLAYBACK "))
            if (line.find(" op=create ") != std::string::npos)
                flag = kst_emu::LogField(line, "mediaflag");
        return flag;
    }
    // The device's PLAYBACK lines of one operation ("seek", "ctl", ...) for a MediaFlag.
    std::vector<std::string> OpLines(const std::string& op, const std::string& flag)
    {
        std::vector<std::string> lines;
        for (const std::string& line : m_Emulator.LogLines("PLAYBACK "))
            if (line.find(" op=" + op + " ") != std::string::npos && kst_emu::LogField(line, "mediaflag") == flag)
                lines.push_back(line);
        return lines;
    }
    // Waits for a device line starting with `prefix` that holds every piece.
    std::string WaitLine(const std::string& prefix, const std::vector<std::string>& pieces, uint32_t ms = 3000)
    {
        return m_Emulator.WaitForLine(
            [&](const std::string& line) {
                if (line.compare(0, prefix.size(), prefix) != 0)
                    return false;
                for (const std::string& piece : pieces)
                    if (line.find(piece) == std::string::npos)
                        return false;
                return true;
            },
            ms);
    }
    // The index of the first device log line at or after `from` that starts with
    // `prefix` and holds every piece; -1 if none.
    int64_t IndexOf(const std::vector<std::string>& log, const std::string& prefix,
                    const std::vector<std::string>& pieces, size_t from = 0)
    {
        for (size_t i = from; i < log.size(); ++i) {
            if (log[i].compare(0, prefix.size(), prefix) != 0)
                continue;
            bool all = true;
            for (const std::string& piece : pieces)
                all = all && log[i].find(piece) != std::string::npos;
            if (all)
                return static_cast<int64_t>(i);
        }
        return -1;
    }
    // The media connection bound to a MediaFlag ("" when none).
    std::string MconnOf(const std::string& flag)
    {
        const std::string line = WaitLine("PLAYBACKBIND ", {"mediaflag=" + flag + " ", "result=bound"});
        return kst_emu::LogField(line, "mconn");
    }
    size_t RecvCount() { return m_Emulator.Received().size(); }

    uint32_t m_dwLogin = 0;
};

} // namespace pbe2e
