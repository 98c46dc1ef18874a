// A fixture for the talk-back tests against the emulated device: a started library, a
// login through the export, and helpers that open a talk-back, send numbered audio and
// read back what the device logged of it.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "livemgr/livetests_support.h"

namespace talkbacke2e {

using client_test::WaitFor;

// 32-bit FNV-1a, as the device logs it.
inline uint32_t Fnv(const uint8_t* data, size_t length)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

inline std::string HexWord(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

// The host's block number k: every block differs from its neighbours in every byte.
inline std::vector<uint8_t> HostBlock(uint32_t k, uint32_t length)
{
    std::vector<uint8_t> block(length);
    for (uint32_t i = 0; i < length; ++i)
        block[i] = static_cast<uint8_t>((k * 7u + i * 13u + (k >> 8) * 29u + 1u) & 0xFFu);
    return block;
}

// What one voice callback saw. The device's packet k carries byte i = (k * 131 + i) & 0xFF.
struct SeenVoice {
    uint32_t handle = 0;
    uint32_t kind = 0;
    uint32_t userData = 0;
    uint32_t length = 0;
    uint8_t indexLow = 0;
    bool dataOk = false;
};

class VoiceRecorder {
public:
    static VoiceRecorder& Get()
    {
        static VoiceRecorder recorder;
        return recorder;
    }
    static uint32_t Callback(uint32_t handle, uint32_t kind, KestrionVoiceData* block, uint32_t userData)
    {
        Get().Add(handle, kind, block, userData);
        return 0;
    }
    void Add(uint32_t handle, uint32_t kind, const KestrionVoiceData* block, uint32_t userData)
    {
        SeenVoice seen;
        seen.handle = handle;
        seen.kind = kind;
        seen.userData = userData;
        if (block != nullptr) {
            seen.length = block->length;
            if (block->data != nullptr && block->length > 0) {
                seen.indexLow = livetests::SerialLowOf(block->data[0]);
                seen.dataOk = true;
                for (uint32_t i = 0; i < block->length; ++i)
                    if (block->data[i] != static_cast<uint8_t>((seen.indexLow * 131u + i) & 0xFFu))
                        seen.dataOk = false;
            }
        }
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Seen.push_back(seen);
    }
    std::vector<SeenVoice> All()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Seen;
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Seen.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Seen.clear();
    }

private:
    std::mutex m_Lock;
    std::vector<SeenVoice> m_Seen;
};

// Handles of the global media resource table whose record is a talk-back (type 2),
// among the first 16 (the table hands out the lowest free index; the lookups of free
// handles log a failure line each).
inline uint32_t TalkBackRecords()
{
    uint32_t count = 0;
    auto& resources = GetGlobalObject().GetMediaResourceManager();
    for (int32_t handle = 0; handle < 16; ++handle) {
        ZEP_ApplicationLayer::tagMediaResource record{};
        if (resources.GetMediaResource(handle, &record) == 0 && record.dwType == 2)
            ++count;
    }
    return count;
}

class TalkBackFixture : public livetests::DeviceStreamFixture {
protected:
    void SetUp() override
    {
        livetests::DeviceStreamFixture::SetUp();
        VoiceRecorder::Get().Clear();
    }

    static KestrionVoiceStreamPara Para(uint32_t channel = 1, uint32_t voiceMode = 1, uint32_t transferMode = 1)
    {
        KestrionVoiceStreamPara para{};
        para.channel = channel;
        para.voiceMode = voiceMode;
        para.transferMode = transferMode;
        return para;
    }
    uint32_t Connect(uint32_t* handle, uint32_t channel = 1)
    {
        const KestrionVoiceStreamPara para = Para(channel);
        return Kestrion_VoiceStreamConnect(handle, m_dwLogin, &para);
    }
    // Connects, sets the recorder as callback and, when asked, starts the talk-back.
    uint32_t Open(uint32_t* handle, uint32_t userData, bool start = true)
    {
        uint32_t result = Connect(handle);
        if (result != 0)
            return result;
        result = Kestrion_VoiceStreamCB(*handle, &VoiceRecorder::Callback, userData);
        if (result != 0 || !start)
            return result;
        return Kestrion_StreamMediaControl(*handle, 1);
    }

    // The `talk list` lines.
    std::vector<std::string> TalkLines()
    {
        std::vector<std::string> lines;
        if (m_Emulator.Control("talk list", &lines).rfind("OK count=", 0) != 0)
            lines.clear();
        return lines;
    }
    // The MediaFlag of the device's one talk-back ("" unless exactly one, bound). The
    // connect returns once the device has answered the media connection's flag; the
    // device binds it a moment later, so this waits for the binding.
    std::string OneMediaFlag(int ms = 3000)
    {
        std::string flag;
        WaitFor(
            [&] {
                const std::vector<std::string> lines = TalkLines();
                if (lines.size() != 1 || lines[0].find(" media=open ") == std::string::npos)
                    return false;
                flag = kst_emu::LogField(lines[0], "mediaflag");
                return true;
            },
            ms);
        return flag;
    }
    // `received=` of the talk-back with this MediaFlag, or -1.
    int64_t Received(const std::string& flag)
    {
        for (const std::string& line : TalkLines())
            if (kst_emu::LogField(line, "mediaflag") == flag)
                return std::stoll(kst_emu::LogField(line, "received"));
        return -1;
    }

    // Sends blocks [first, first + count) of `length` bytes. A block the full queue refuses
    // (1) is offered again a moment later, so every block is queued once; any other result
    // ends the run. The number of blocks queued.
    uint32_t SendBlocks(uint32_t handle, uint32_t first, uint32_t count, uint32_t length, uint32_t* refused = nullptr)
    {
        uint32_t queued = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (uint32_t k = first; k < first + count; ++k) {
            std::vector<uint8_t> data = HostBlock(k, length);
            KestrionVoiceData block{data.data(), length};
            uint32_t result = Kestrion_VoiceStreamSend(handle, &block);
            while (result == 1 && std::chrono::steady_clock::now() < deadline) {
                if (refused != nullptr)
                    ++*refused;
                std::this_thread::sleep_for(std::chrono::microseconds(500));
                result = Kestrion_VoiceStreamSend(handle, &block);
            }
            if (result != 0)
                break;
            ++queued;
        }
        return queued;
    }

    // The TALKAUDIO lines of one MediaFlag.
    std::vector<std::string> AudioLines(const std::string& flag)
    {
        return m_Emulator.LogLines("TALKAUDIO mediaflag=" + flag + " ");
    }
    // Blocks [first, first + count) arrived in order from audio line `at` on, each with its
    // length and hash.
    void ExpectBlocksArrived(const std::vector<std::string>& lines, size_t at, uint32_t first, uint32_t count,
                             uint32_t length)
    {
        ASSERT_GE(lines.size(), at + count);
        for (uint32_t j = 0; j < count; ++j) {
            const std::string& line = lines[at + j];
            const std::vector<uint8_t> data = HostBlock(first + j, length);
            ASSERT_EQ(kst_emu::LogField(line, "length"), std::to_string(length)) << "block " << first + j << ": " << line;
            ASSERT_EQ(kst_emu::LogField(line, "fnv"), HexWord(Fnv(data.data(), data.size())))
                << "block " << first + j << ": " << line;
        }
    }
    // Index of the first log line starting with prefix and holding piece, from `from` on; -1.
    static int64_t IndexFrom(const std::vector<std::string>& log, size_t from, const std::string& prefix,
                             const std::string& piece)
    {
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].compare(0, prefix.size(), prefix) == 0 && log[i].find(piece) != std::string::npos)
                return static_cast<int64_t>(i);
        return -1;
    }
    size_t CountLines(const std::string& prefix, const std::string& piece)
    {
        size_t n = 0;
        for (const std::string& line : m_Emulator.LogLines(prefix))
            n += line.find(piece) != std::string::npos ? 1 : 0;
        return n;
    }
};

} // namespace talkbacke2e
