// Logins on loopback against the emulated device, each beside a plain TCP figure of the
// same run:
//  - the latency of one login (connect, login flag, proof, reply), p50 and p99, beside
//    the latency of one plain TCP connect to a listener on loopback;
//  - 512 logins one after the other: wall time beside 512 plain TCP connects, the
//    library's threads and the process's resident memory with the library started and
//    0 clients, and with 512 clients logged in.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_console.h"
#include "emulator/emulatorclient.h"
#include "kestrion.h"

namespace {

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-password-1";
constexpr uint32_t kClients = 512;

uint16_t g_port = 0;
FILE* g_out = stdout; // the console, while the library's log lines go elsewhere
std::map<std::string, std::pair<double, double>> g_latency; // name -> p50, p99 in us
std::mutex g_latencyLock;

using Clock = std::chrono::steady_clock;

double Micros(Clock::time_point begin)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
}

void Record(const std::string& name, std::vector<double>& samples, benchmark::State& state)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    const double p50 = samples[samples.size() / 2];
    const double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    std::lock_guard<std::mutex> guard(g_latencyLock);
    g_latency[name] = {p50, p99};
}

KestrionLoginInfo LoginInfo()
{
    KestrionLoginInfo info;
    std::memset(&info, 0, sizeof info);
    std::snprintf(info.address, sizeof info.address, "127.0.0.1");
    info.port = g_port;
    std::snprintf(info.user, sizeof info.user, "%s", kUser);
    std::snprintf(info.password, sizeof info.password, "%s", kPassword);
    return info;
}

// A loopback listener whose thread accepts and keeps every connection until it stops.
class RawListener {
public:
    RawListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 1024) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    m_accepted.push_back(fd);
            }
        });
    }
    ~RawListener()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_accepted)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_accepted;
    std::thread m_thread;
};

int RawConnect(uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

void BM_Login(benchmark::State& state)
{
    const KestrionLoginInfo info = LoginInfo();
    std::vector<double> samples;
    for (auto _ : state) {
        uint32_t handle = 0xFFFFFFFFu;
        const Clock::time_point begin = Clock::now();
        const uint32_t result = Kestrion_UserLogin(&handle, &info);
        samples.push_back(Micros(begin));
        if (result != 0) {
            state.SkipWithError("login failed");
            break;
        }
        state.PauseTiming();
        Kestrion_UserLogout(handle);
        state.ResumeTiming();
    }
    Record("login", samples, state);
}

// The baseline: one plain TCP connect on loopback (and its close).
void BM_RawConnect(benchmark::State& state)
{
    RawListener listener;
    std::vector<double> samples;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        const int fd = RawConnect(listener.Port());
        samples.push_back(Micros(begin));
        if (fd < 0) {
            state.SkipWithError("no loopback connection");
            break;
        }
        ::close(fd);
    }
    Record("raw connect", samples, state);
}

BENCHMARK(BM_Login)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawConnect)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

uint32_t ThreadCount()
{
    uint32_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            count += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(dir);
    }
    return count;
}

// Resident memory of the process in KiB.
uint64_t ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtoull(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

struct Snapshot {
    uint32_t threads;
    uint64_t rssKiB;
};

Snapshot Take()
{
    return Snapshot{ThreadCount(), ResidentKiB()};
}

// 512 logins one after the other (they stay logged in), beside 512 plain connects that
// stay open.
bool RunFiveTwelve(const Snapshot& stopped, const Snapshot& started)
{
    const KestrionLoginInfo info = LoginInfo();
    std::vector<uint32_t> handles;
    handles.reserve(kClients);
    const Clock::time_point loginBegin = Clock::now();
    for (uint32_t i = 0; i < kClients; ++i) {
        uint32_t handle = 0xFFFFFFFFu;
        const uint32_t result = Kestrion_UserLogin(&handle, &info);
        if (result != 0) {
            std::fprintf(g_out, "login %u failed with %u\n", i, result);
            break;
        }
        handles.push_back(handle);
    }
    const double loginMs = Micros(loginBegin) / 1000.0;
    const Snapshot loggedIn = Take();
    const Clock::time_point logoutBegin = Clock::now();
    for (uint32_t handle : handles)
        Kestrion_UserLogout(handle);
    const double logoutMs = Micros(logoutBegin) / 1000.0;

    double rawMs = 0;
    {
        RawListener listener;
        std::vector<int> fds;
        const Clock::time_point rawBegin = Clock::now();
        for (uint32_t i = 0; i < kClients; ++i) {
            const int fd = RawConnect(listener.Port());
            if (fd < 0)
                break;
            fds.push_back(fd);
        }
        rawMs = Micros(rawBegin) / 1000.0;
        for (int fd : fds)
            ::close(fd);
    }

    std::fprintf(g_out, "\n%u logins, one after the other, on loopback\n", kClients);
    std::fprintf(g_out, "  %-34s %10.1f ms  (%zu logged in)\n", "512 logins, wall time", loginMs, handles.size());
    std::fprintf(g_out, "  %-34s %10.1f ms  (ratio %.1f)\n", "512 plain TCP connects, wall time", rawMs,
                rawMs > 0 ? loginMs / rawMs : 0.0);
    std::fprintf(g_out, "  %-34s %10.1f ms\n", "512 logouts, wall time", logoutMs);
    std::fprintf(g_out, "  %-34s %10s %14s\n", "", "threads", "resident KiB");
    std::fprintf(g_out, "  %-34s %10u %14llu\n", "library not started", stopped.threads,
                static_cast<unsigned long long>(stopped.rssKiB));
    std::fprintf(g_out, "  %-34s %10u %14llu\n", "started, 0 clients", started.threads,
                static_cast<unsigned long long>(started.rssKiB));
    std::fprintf(g_out, "  %-34s %10u %14llu\n", "started, 512 clients", loggedIn.threads,
                static_cast<unsigned long long>(loggedIn.rssKiB));
    std::fprintf(g_out, "  library threads: %d started, %d more with 512 clients\n",
                static_cast<int>(started.threads) - static_cast<int>(stopped.threads),
                static_cast<int>(loggedIn.threads) - static_cast<int>(started.threads));
    std::fprintf(g_out, "  resident memory: %+lld KiB started, %+lld KiB more with 512 clients (%.1f KiB each)\n",
                static_cast<long long>(started.rssKiB) - static_cast<long long>(stopped.rssKiB),
                static_cast<long long>(loggedIn.rssKiB) - static_cast<long long>(started.rssKiB),
                (static_cast<double>(loggedIn.rssKiB) - static_cast<double>(started.rssKiB)) / kClients);
    return handles.size() == kClients;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The library logs every login on standard output; those lines are dropped while the
    // figures are taken (KST_BENCH_LOG=1 keeps them), the figures go to the console.
    benchconsole::Console console;
    if (!console.Open())
        return 1;
    g_out = console.File();

    kst_emu::Emulator emulator;
    const std::string account = std::string(kUser) + ":" + kPassword;
    if (!emulator.Start({"--user", account, "--heartbeat", "0", "--max-connections", "1024"})) {
        std::fprintf(g_out, "bench_login: the emulated device did not start: %s\n", emulator.LastError().c_str());
        return 1;
    }
    g_port = emulator.CommandPort();

    const Snapshot stopped = Take();
    if (Kestrion_Start() != 0) {
        std::fprintf(g_out, "bench_login: the library did not start\n");
        return 1;
    }
    const Snapshot started = Take();

    console.RunBenchmarks();

    std::fprintf(g_out, "\nlatency on loopback, us    p50        p99\n");
    for (const char* name : {"login", "raw connect"}) {
        auto it = g_latency.find(name);
        if (it != g_latency.end())
            std::fprintf(g_out, "  %-22s %9.1f  %9.1f\n", name, it->second.first, it->second.second);
    }
    auto login = g_latency.find("login");
    auto raw = g_latency.find("raw connect");
    if (login != g_latency.end() && raw != g_latency.end() && raw->second.first > 0)
        std::fprintf(g_out, "  login / raw connect, p50: %.1f\n", login->second.first / raw->second.first);

    const bool complete = RunFiveTwelve(stopped, started);
    Kestrion_Stop();
    emulator.Stop();
    benchmark::Shutdown();
    console.Close();
    g_out = stdout;
    return complete ? 0 : 1;
}
