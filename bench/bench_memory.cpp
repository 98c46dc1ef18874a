// What logins cost in memory: 1, 64 and 512 logins to the emulated device, each in a
// process of its own, with one network get (101) and one picture get (105) per login,
// then the logout of all and the library's stop. At each point the resident memory
// (VmRSS) and the heap in use (mallinfo2) above the process before Kestrion_Start,
// beside the same count of raw connections that log in by hand, send the same requests,
// read the same replies and have TinyXML parse them (in a process of its own too), and
// beside the target of each figure.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "bench_console.h"
#include "bench_rawlogin.h"
#include "cfg_exchange.h"
#include "cfgpacketdefine.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"
#include "kestrion.h"

namespace {

constexpr uint32_t kLoginFlag = 97;
constexpr uint32_t kAll = 0xFFFFFFFFu;
constexpr uint32_t kCounts[] = {1, 64, 512};

// The points a run measures, in order.
enum Point { kStarted, kIdle, kAfterGet, kAfterLogout, kAfterStop, kPoints };
const char* const kPointNames[kPoints] = {"started", "idle", "after picture get", "after logout", "after stop"};

struct Usage {
    double rssKiB = 0;
    double heapKiB = 0;
    double seconds = 0; // of the step that led to the point
};

double ResidentKiB()
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            kib = std::strtod(line + 6, nullptr);
            break;
        }
    }
    std::fclose(f);
    return kib;
}

Usage Measure()
{
    const struct mallinfo2 m = mallinfo2();
    Usage u;
    u.rssKiB = ResidentKiB();
    u.heapKiB = static_cast<double>(m.uordblks + m.hblkhd) / 1024.0;
    return u;
}

// Room for one descriptor per connection at both ends' share of this process, and more.
void RaiseDescriptorLimit()
{
    struct rlimit lim;
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0)
        return;
    const rlim_t want = 8192;
    if (lim.rlim_cur >= want)
        return;
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY || lim.rlim_max >= want ? want : lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

// The user "bench" (password "bench"), the device's own heartbeats (a run of 512 logins
// on a busy machine outlasts the library's heartbeat watch) and room for every login.
std::vector<std::string> DeviceArgs(uint32_t count)
{
    return {"--user",          "bench:bench", "--login-flag",   std::to_string(kLoginFlag),
            "--max-connections", std::to_string(2 * count + 64), "--max-lifetime", "900"};
}

// What one process reports to the parent: a line per point, "POINT i rss heap seconds"
// (the seconds since the point before).
void Report(FILE* out, int point, const Usage& base, const Usage& now)
{
    static auto last = std::chrono::steady_clock::now();
    const auto at = std::chrono::steady_clock::now();
    std::fprintf(out, "POINT %d %.1f %.1f %.3f\n", point, now.rssKiB - base.rssKiB, now.heapKiB - base.heapKiB,
                 point == kStarted ? 0.0 : std::chrono::duration<double>(at - last).count());
    std::fflush(out);
    last = at;
}

uint32_t Get(uint32_t login, uint32_t main, uint32_t size, std::vector<uint8_t>& room)
{
    auto* head = reinterpret_cast<KestrionCfgInfoBlockV2*>(room.data());
    std::memset(head, 0, sizeof *head);
    head->mainCommand = main;
    head->assistCommand = kAll;
    head->configLen = size;
    return Kestrion_GetConfigV2(login, head);
}

// The library's run: `count` logins through the exports.
int LibraryRun(FILE* out, uint32_t count)
{
    kst_emu::Emulator device;
    if (!device.Start(DeviceArgs(count)) || !device.Ok("config fixture 105")) {
        std::fprintf(out, "ERROR the emulated device did not start: %s\n", device.LastError().c_str());
        return 1;
    }
    KestrionLoginInfo info;
    std::memset(&info, 0, sizeof info);
    std::strcpy(info.address, "127.0.0.1");
    info.port = device.CommandPort();
    std::strcpy(info.user, "bench");
    std::strcpy(info.password, "bench");
    std::vector<uint32_t> logins(count);
    std::vector<uint8_t> room(sizeof(KestrionCfgInfoBlockV2) + sizeof(KestrionCfgPicture));
    std::memset(room.data(), 0, room.size());

    const Usage base = Measure();
    if (Kestrion_Start() != 0) {
        std::fprintf(out, "ERROR the library did not start\n");
        return 1;
    }
    Report(out, kStarted, base, Measure());
    for (uint32_t i = 0; i < count; ++i) {
        if (Kestrion_UserLogin(&logins[i], &info) != 0) {
            std::fprintf(out, "ERROR login %u failed\n", static_cast<unsigned>(i));
            return 1;
        }
    }
    Report(out, kIdle, base, Measure());
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t network = Get(logins[i], 101, sizeof(KestrionCfgNetwork), room);
        const uint32_t picture = network == 0 ? Get(logins[i], 105, sizeof(KestrionCfgPicture), room) : 0;
        if (network != 0 || picture != 0) {
            std::fprintf(out, "ERROR a get of login %u failed: network %u, picture %u\n", static_cast<unsigned>(i),
                         static_cast<unsigned>(network), static_cast<unsigned>(picture));
            return 1;
        }
    }
    Report(out, kAfterGet, base, Measure());
    for (uint32_t i = 0; i < count; ++i)
        Kestrion_UserLogout(logins[i]);
    Report(out, kAfterLogout, base, Measure());
    Kestrion_Stop();
    Report(out, kAfterStop, base, Measure());
    device.Stop();
    return 0;
}

// The library's request document for a get of `main`, all of it.
std::string GetDocument(uint32_t main)
{
    ZEP_CmdPacket::CPacketGetCfg request;
    request.m_dwMainCmd = main;
    request.m_dwAssistCmd = kAll;
    return cfgexchange::RequestDocument(request);
}

// The raw run: `count` connections logged in by hand, the same two requests on each,
// every reply read whole and parsed by TinyXML, nothing kept but the connection.
int RawRun(FILE* out, uint32_t count)
{
    kst_emu::Emulator device;
    if (!device.Start(DeviceArgs(count)) || !device.Ok("config fixture 105")) {
        std::fprintf(out, "ERROR the emulated device did not start: %s\n", device.LastError().c_str());
        return 1;
    }
    const std::string documents[2] = {GetDocument(101), GetDocument(105)};
    std::vector<std::unique_ptr<rawpeer::Peer>> peers;
    peers.reserve(count);
    const Usage base = Measure();
    Report(out, kStarted, base, Measure());
    for (uint32_t i = 0; i < count; ++i) {
        peers.emplace_back(new rawpeer::Peer(device.CommandPort()));
        if (!benchraw::RawLogin(*peers.back(), 1000 + i, kLoginFlag)) {
            std::fprintf(out, "ERROR raw login %u failed\n", static_cast<unsigned>(i));
            return 1;
        }
    }
    Report(out, kIdle, base, Measure());
    for (uint32_t i = 0; i < count; ++i) {
        for (uint32_t d = 0; d < 2; ++d) {
            std::string header, body;
            if (!peers[i]->Send(rawpeer::Packet(10 + d, documents[d])) || !peers[i]->ReadPacket(5000, &header, &body)) {
                std::fprintf(out, "ERROR a raw get of connection %u failed\n", static_cast<unsigned>(i));
                return 1;
            }
            TiXmlDocument answer;
            answer.Parse(body.c_str());
            if (answer.Error()) {
                std::fprintf(out, "ERROR a raw reply did not parse\n");
                return 1;
            }
        }
    }
    Report(out, kAfterGet, base, Measure());
    peers.clear();
    Report(out, kAfterLogout, base, Measure());
    Report(out, kAfterStop, base, Measure());
    device.Stop();
    return 0;
}

// Runs one side in a child process and reads its points; false when it failed.
bool RunChild(FILE* console, bool library, uint32_t count, Usage (&points)[kPoints])
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return false;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::close(pipeFds[0]);
        FILE* out = ::fdopen(pipeFds[1], "w");
        RaiseDescriptorLimit();
        const int rc = library ? LibraryRun(out, count) : RawRun(out, count);
        std::fflush(out);
        ::_exit(rc);
    }
    ::close(pipeFds[1]);
    FILE* in = ::fdopen(pipeFds[0], "r");
    char line[512];
    int seen = 0;
    while (std::fgets(line, sizeof line, in) != nullptr) {
        int point = -1;
        double rss = 0, heap = 0, seconds = 0;
        if (std::sscanf(line, "POINT %d %lf %lf %lf", &point, &rss, &heap, &seconds) == 4 && point >= 0 &&
            point < kPoints) {
            points[point].rssKiB = rss;
            points[point].heapKiB = heap;
            points[point].seconds = seconds;
            ++seen;
        } else {
            std::fprintf(console, "bench_memory (%s, %u logins): %s", library ? "library" : "raw",
                         static_cast<unsigned>(count), line);
        }
    }
    std::fclose(in);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seen == kPoints && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Target {
    uint32_t count;
    int point;
    const char* figure; // the FIGURE name
    const char* what;
    double targetKiB;
    bool perLogin; // above the started library, divided by the count
};

const Target kTargets[] = {
    {1, kIdle, "memory_one_idle_login_KiB", "one idle login, resident above the started library", 64, true},
    {64, kIdle, "memory_per_idle_login_64_KiB", "per idle login of 64, resident above the started library", 64, true},
    {512, kIdle, "memory_per_idle_login_512_KiB", "per idle login of 512, resident above the started library", 64,
     true},
    {512, kIdle, "memory_512_idle_MiB", "512 idle logins, resident", 40 * 1024, false},
    {512, kAfterGet, "memory_512_after_get_MiB", "512 logins after one picture get each, resident", 300 * 1024, false},
    {512, kAfterLogout, "memory_512_after_logout_MiB", "after the logout of all 512, resident", 20 * 1024, false},
    {512, kAfterStop, "memory_512_after_stop_MiB", "after Kestrion_Stop (512 case), resident", 8 * 1024, false},
};

} // namespace

int main(int argc, char** argv)
{
    benchconsole::Console console;
    if (!benchconsole::Begin(&argc, argv, console))
        return 1;
    FILE* out = console.File();
    Usage lib[3][kPoints], raw[3][kPoints];
    bool ok = true;
    for (size_t c = 0; c < 3; ++c) {
        const uint32_t count = kCounts[c];
        if (!RunChild(out, true, count, lib[c]) || !RunChild(out, false, count, raw[c])) {
            std::fprintf(out, "bench_memory: the run of %u logins failed\n", static_cast<unsigned>(count));
            ok = false;
            continue;
        }
        std::fprintf(out, "memory, %u logins (KiB above the process before Kestrion_Start; raw: %u connections that "
                          "log in by hand and have TinyXML parse the same replies)\n",
                     static_cast<unsigned>(count), static_cast<unsigned>(count));
        std::fprintf(out, "  %-20s %14s %14s %14s %14s %10s %10s\n", "point", "resident", "raw resident",
                     "heap in use", "raw heap", "step s", "raw step s");
        for (int p = 0; p < kPoints; ++p)
            std::fprintf(out, "  %-20s %14.1f %14.1f %14.1f %14.1f %10.3f %10.3f\n", kPointNames[p], lib[c][p].rssKiB,
                         raw[c][p].rssKiB, lib[c][p].heapKiB, raw[c][p].heapKiB, lib[c][p].seconds, raw[c][p].seconds);
    }
    if (!ok)
        return 1;
    std::fprintf(out, "memory targets (library, raw of the same run, target):\n");
    for (const Target& t : kTargets) {
        size_t c = 0;
        while (kCounts[c] != t.count)
            ++c;
        double l = lib[c][t.point].rssKiB, r = raw[c][t.point].rssKiB;
        if (t.perLogin) {
            l = (l - lib[c][kStarted].rssKiB) / t.count;
            r = (r - raw[c][kStarted].rssKiB) / t.count;
        }
        const double scale = t.targetKiB >= 1024 ? 1024.0 : 1.0;
        const char* unit = scale > 1 ? "MiB" : "KiB";
        std::fprintf(out, "  %-58s %9.1f %s  raw %8.1f %s  target <= %.0f %s  %s\n", t.what, l / scale, unit,
                     r / scale, unit, t.targetKiB / scale, unit, l <= t.targetKiB ? "met" : "NOT MET");
        std::fprintf(out, "FIGURE %s %.1f %.1f\n", t.figure, l / scale, r / scale);
    }
    return 0;
}
