// Shared pieces of the playback and talk-back benchmarks: the emulated device, a login
// through the exports, a command connection and media connections driven by hand for the
// raw baselines, and the console that the figures go to while the library's log is dropped.
#pragma once
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_console.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"
#include "kestrion.h"

namespace streambench {

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-password-1";
constexpr size_t kMediaHeader = 32;
constexpr size_t kStreamDepict = 44; // playback and talk-back

using Clock = std::chrono::steady_clock;

inline kst_emu::Emulator*& Device()
{
    static kst_emu::Emulator* device = nullptr;
    return device;
}
inline FILE*& Out()
{
    static FILE* out = stdout;
    return out;
}

inline double Seconds(Clock::time_point begin, Clock::time_point end)
{
    return std::chrono::duration<double>(end - begin).count();
}
inline double Ms(Clock::time_point begin, Clock::time_point end) { return Seconds(begin, end) * 1000.0; }

inline KestrionLoginInfo LoginInfo()
{
    KestrionLoginInfo info;
    std::memset(&info, 0, sizeof info);
    std::snprintf(info.address, sizeof info.address, "127.0.0.1");
    info.port = Device()->CommandPort();
    std::snprintf(info.user, sizeof info.user, "%s", kUser);
    std::snprintf(info.password, sizeof info.password, "%s", kPassword);
    return info;
}

// The media header the library and the device frame single packets with.
inline std::string MediaHeader(uint32_t depict, uint32_t data)
{
    using rawpeer::Word;
    return Word(0x05011150) + Word(0x1001) + Word(depict) + Word(data) + Word(3) + Word(0) + Word(0) + Word(0);
}

// A command connection of its own (no login needed for the stream requests) and the
// media connection of one stream, bound with the number the device handed out.
class RawDevice {
public:
    RawDevice() : m_Command(Device()->CommandPort()) {}
    bool Connected() const { return m_Command.Connected(); }
    int CommandFd() const { return m_Command.Fd(); }

    // Sends one request; the reply's body, "" on a failure.
    std::string Ask(const std::string& id, const std::string& element)
    {
        ++m_dwSerial;
        std::string header, body;
        if (!m_Command.Send(rawpeer::Packet(m_dwSerial, rawpeer::Doc(id, element))) ||
            !m_Command.ReadPacket(3000, &header, &body))
            return "";
        return body;
    }
    static uint32_t Attr(const std::string& body, const std::string& name)
    {
        const size_t at = body.find(" " + name + "=\"");
        if (at == std::string::npos)
            return 0xFFFFFFFFu;
        return static_cast<uint32_t>(std::strtoul(body.c_str() + at + name.size() + 3, nullptr, 10));
    }
    // Opens the media connection and binds it to `flag`.
    bool Bind(uint32_t flag)
    {
        m_Media.reset(new rawpeer::Peer(Device()->MediaPort()));
        std::string answer;
        return m_Media->Connected() && m_Media->Send(MediaHeader(4, 0) + rawpeer::Word(flag)) &&
               m_Media->Read(36, 3000, &answer);
    }
    rawpeer::Peer* Media() { return m_Media.get(); }
    void CloseMedia() { m_Media.reset(); }

private:
    rawpeer::Peer m_Command;
    std::unique_ptr<rawpeer::Peer> m_Media;
    uint32_t m_dwSerial = 0x100;
};

struct Summary {
    double p50 = 0, p90 = 0, max = 0, mean = 0;
    size_t n = 0;
};
inline Summary Summarise(std::vector<double> values)
{
    Summary s;
    s.n = values.size();
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.p50 = values[values.size() / 2];
    s.p90 = values[std::min(values.size() - 1, values.size() * 9 / 10)];
    s.max = values.back();
    double total = 0;
    for (double v : values)
        total += v;
    s.mean = total / static_cast<double>(values.size());
    return s;
}

// Starts the device and the library, runs the registered benchmarks with the library's
// log dropped (KST_BENCH_LOG=1 keeps it), and leaves the figures' console in Out().
class Session {
public:
    bool Begin(int* argc, char** argv, const char* name)
    {
        m_pszName = name;
        benchmark::Initialize(argc, argv);
        if (benchmark::ReportUnrecognizedArguments(*argc, argv))
            return false;
        if (!m_Console.Open())
            return false;
        Out() = m_Console.File();
        const std::string account = std::string(kUser) + ":" + kPassword;
        if (!m_Device.Start({"--media", "--user", account, "--heartbeat", "0", "--max-lifetime", "300"})) {
            std::fprintf(Out(), "%s: the emulated device did not start: %s\n", name, m_Device.LastError().c_str());
            return false;
        }
        Device() = &m_Device;
        if (Kestrion_Start() != 0) {
            std::fprintf(Out(), "%s: the library did not start\n", name);
            return false;
        }
        return true;
    }
    void RunBenchmarks() { m_Console.RunBenchmarks(); }
    void End()
    {
        Kestrion_Stop();
        m_Device.Stop();
        Device() = nullptr;
        benchmark::Shutdown();
        m_Console.Close();
        Out() = stdout;
    }

private:
    const char* m_pszName = "";
    kst_emu::Emulator m_Device;
    benchconsole::Console m_Console;
};

} // namespace streambench
