// Logins on loopback against the emulated device, each beside a plain TCP figure of the
// same run:
//  - the latency of one login (connect, login flag, proof, reply), p50 and p99, beside
//    the latency of one plain TCP connect to a listener on loopback;
//  - where a login's time goes, phase by phase (the library's login phase marks), beside
//    the network part alone: a plain connect and the login's two request/reply round
//    trips with the same device (flag, then the proof), measured in the same run;
//  - 512 logins one after the other: wall time beside 512 plain TCP connects, the
//    library's threads and the process's resident memory (/proc/self/status) before the
//    start, once started, with 1, 64 and 512 logins, and after the stop.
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
#include "emulator/emudes.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"
#include "kestrion.h"
#include "loginphase.h"

namespace {

// main starts an emulated device and then the library, lets the registered benchmarks run, prints
// tables from what they left behind, and ends with the run of 512 logins, which also stops the
// library. The benchmarks hand their results to main through globals: percentiles in g_latency,
// phase times in g_phaseSamples. g_port has to be set before a login is built, because the library
// logins and the raw peers all read it. The snapshots taken on either side of Kestrion_Start are
// the base for the thread and memory figures.
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-password-1";
constexpr uint32_t kClients = 512;

uint16_t g_port = 0;
FILE* g_out = stdout; // the console, while the library's log lines go elsewhere
std::map<std::string, std::pair<double, double>> g_latency; // name -> p50, p99 in us
std::mutex g_latencyLock;

using Clock = std::chrono::steady_clock;

// Reads the steady clock, so a change of the system time during a run cannot distort a sample.
double Micros(Clock::time_point begin)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
}

// Sorts the caller's samples in place, so their order of arrival is lost. With no samples it
// writes neither counters nor a map entry, and main then leaves that row out.
void Record(const std::string& name, std::vector<double>& samples, benchmark::State& state)
{
    if (samples.empty())
        return;
    std::sort(samples.begin(), samples.end());
    const double p50 = samples[samples.size() / 2];
    // Picks an existing sample without interpolation: 2000 samples give index 2000 * 99 / 100 =
    // 1980, the 1981st smallest, and a single sample gives index 0 for both figures. The min keeps
    // the index inside the vector.
    const double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    std::lock_guard<std::mutex> guard(g_latencyLock);
    // A second run under the same name replaces the earlier pair.
    g_latency[name] = {p50, p99};
}

KestrionLoginInfo LoginInfo()
{
    KestrionLoginInfo info;
    // Fields not set below stay zero.
    std::memset(&info, 0, sizeof info);
    std::snprintf(info.address, sizeof info.address, "127.0.0.1");
    info.port = g_port;
    // snprintf cuts a text that is too long for its field and still ends it with a null.
    std::snprintf(info.user, sizeof info.user, "%s", kUser);
    std::snprintf(info.password, sizeof info.password, "%s", kPassword);
    return info;
}

// A loopback listener whose thread accepts and keeps every connection until it stops.
class RawListener {
public:
    // Binds to port 0 so that the system picks a free port, which getsockname then reads back. If
    // a step fails, the constructor returns with m_port still 0 and no thread running.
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
                // The 20 ms timeout lets the thread notice m_stop when nobody connects; a blocking
                // accept would hold up the join in the destructor.
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0)
                    m_accepted.push_back(fd);
            }
        });
    }
    // The order matters: the thread uses m_fd and m_accepted without a lock, so it has to be
    // joined before either is closed. The thread is not joinable when the constructor gave up
    // early.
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

// Returns a connected descriptor that the caller must close, or -1 on failure. connect returns
// once the kernel has finished the handshake, so the time does not depend on how soon the
// listener's thread accepts.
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

// The marks of the login being measured: the time each phase ended.
using ZEP_ApplicationLayer::eLoginPhaseCount;
// An entry counts only while g_marked is true at the same index; otherwise it may still hold the
// time of an earlier login.
Clock::time_point g_marks[eLoginPhaseCount];
bool g_marked[eLoginPhaseCount];
std::vector<double> g_phaseSamples[eLoginPhaseCount + 1]; // the last: after the last mark
// Indexed by phase number, so the order must follow the library's numbering. The last name belongs
// to the time after the final mark.
const char* const kPhaseNames[eLoginPhaseCount + 1] = {
    "slot taken",          "media and playback pools", "connect",          "receive thread start",
    "login flag request",  "client number and proof",  "address and MAC",  "login request",
    "heartbeat watch",     "rest of the export",
};

// The library calls this through the recorder that BM_Login installs. A number out of range is
// dropped instead of being written past the arrays, and a phase reported twice in one login keeps
// the later time.
void OnLoginPhase(uint32_t phase)
{
    if (phase < eLoginPhaseCount) {
        g_marks[phase] = Clock::now();
        g_marked[phase] = true;
    }
}

// Each phase's share: from the previous mark (or the call) to its own.
void KeepPhases(Clock::time_point begin, Clock::time_point end)
{
    Clock::time_point last = begin;
    // A phase without a mark adds no sample, and its time goes to the next marked one. With the
    // call at 0, marks at 10 and 25 with an unmarked phase between them, and the end at 30, the
    // shares are 10, 15 and 5, which add up to the whole call.
    for (uint32_t p = 0; p < eLoginPhaseCount; ++p) {
        if (!g_marked[p])
            continue;
        g_phaseSamples[p].push_back(std::chrono::duration<double, std::micro>(g_marks[p] - last).count());
        last = g_marks[p];
        // Cleared here so that the next login cannot pick up this one's mark.
        g_marked[p] = false;
    }
    g_phaseSamples[eLoginPhaseCount].push_back(std::chrono::duration<double, std::micro>(end - last).count());
}

// Works on a copy, so the stored samples keep their order. An even count gives the upper of the
// two middle values: of four samples, the third smallest.
double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_Login(benchmark::State& state)
{
    const KestrionLoginInfo info = LoginInfo();
    std::vector<double> samples;
    ZEP_ApplicationLayer::SetLoginPhaseRecorder(&OnLoginPhase);
    for (auto _ : state) {
        uint32_t handle = 0xFFFFFFFFu;
        const Clock::time_point begin = Clock::now();
        const uint32_t result = Kestrion_UserLogin(&handle, &info);
        const Clock::time_point end = Clock::now();
        samples.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
        // Sample and phases are kept before the result is checked, so a failed login is counted in
        // the figures as well.
        KeepPhases(begin, end);
        if (result != 0) {
            state.SkipWithError("login failed");
            break;
        }
        // The logout is kept out of the benchmark's reported time; the percentiles are unaffected
        // either way, since their sample has already ended.
        state.PauseTiming();
        Kestrion_UserLogout(handle);
        state.ResumeTiming();
    }
    // Also reached after a failed login. With the recorder removed, the 512 logins made later add
    // no marks.
    ZEP_ApplicationLayer::SetLoginPhaseRecorder(nullptr);
    Record("login", samples, state);
}

// The network part of a login alone, with the device's own work: a plain connect to the
// same device, the login flag asked, the proof made with the device's own copy of the
// cipher and the login sent, each reply read whole.
std::string AttrOf(const std::string& body, const std::string& name)
{
    // The leading space stops a match on the tail of a longer attribute name: a search for Flag
    // does not hit LoginFlag. A missing attribute and an empty one both give an empty string.
    const std::string key = " " + name + "=\"";
    const size_t at = body.find(key);
    if (at == std::string::npos)
        return "";
    const size_t end = body.find('"', at + key.size());
    return body.substr(at + key.size(), end - at - key.size());
}

void BM_RawLoginNetwork(benchmark::State& state)
{
    std::vector<double> samples;
    // The same for each login, so it is built once outside the timed part; the login packet
    // depends on the flag received and has to be built inside it.
    const std::string flagRequest = rawpeer::Packet(1, rawpeer::Doc("26", "<LoginGetFlag />"));
    const uint32_t constant = static_cast<uint32_t>(KESTRION_LOGIN_CONSTANT);
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        // A new peer for each iteration puts the connect into the sample. It goes out of scope
        // after the sample is taken, so its teardown is not in the percentiles.
        rawpeer::Peer peer(g_port);
        std::string header, body;
        // The steps are chained with &&, so after a failure nothing more is sent and no reply is
        // waited for.
        bool ok = peer.Connected() && peer.Send(flagRequest) && peer.ReadPacket(3000, &header, &body);
        const std::string flag = ok ? AttrOf(body, "LoginFlag") : "";
        ok = ok && !flag.empty();
        if (ok) {
            // Parsing as 64 bits and then narrowing accepts the flag in signed or unsigned form:
            // -1 and 4294967295 both become 0xFFFFFFFF. The addition of the constant below wraps
            // at 32 bits.
            const uint32_t value = static_cast<uint32_t>(std::strtoll(flag.c_str(), nullptr, 10));
            const std::string proof = kst_emu::LoginProof(kst_emu::LoginChallenge(value + constant, 1234u), kPassword);
            const std::string login = rawpeer::Packet(
                2, rawpeer::Doc("24", std::string("<UserLogin UserName=\"") + kUser +
                                          "\" UserIP=\"127.0.0.1\" UserMAC=\"00:00:00:00:00:00\" LoginFlag=\"" +
                                          proof + "\" />"));
            ok = peer.Send(login) && peer.ReadPacket(3000, &header, &body) && AttrOf(body, "CmdReply") == "0";
        }
        samples.push_back(Micros(begin));
        if (!ok) {
            state.SkipWithError("the device refused the raw login");
            break;
        }
    }
    Record("connect + 2 round trips", samples, state);
}

// The baseline: one plain TCP connect on loopback (and its close).
void BM_RawConnect(benchmark::State& state)
{
    // Lives for the whole loop and holds the accepted ends until then, so their closing does not
    // mix with the connects being timed.
    RawListener listener;
    std::vector<double> samples;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        const int fd = RawConnect(listener.Port());
        // The sample ends before the close, while the benchmark's own time includes it.
        samples.push_back(Micros(begin));
        if (fd < 0) {
            state.SkipWithError("no loopback connection");
            break;
        }
        ::close(fd);
    }
    Record("raw connect", samples, state);
}

// The fixed count gives all three benchmarks the same number of samples, so their percentiles come
// from the same positions. Real time is used because waiting for the device costs the calling
// thread no CPU time.
BENCHMARK(BM_Login)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawLoginNetwork)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawConnect)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

uint32_t ThreadCount()
{
    uint32_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        // /proc/self/task holds one numbered directory per thread; the test on the first character
        // leaves out the entries for the directory itself and its parent.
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
        // For a line such as "VmRSS:   5120 kB", strtoull starts after the six characters of the
        // name, skips the blanks and stops at the unit, giving 5120.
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
    // Filled when the first and the 64th login succeed; the zero start keeps them defined if the
    // loop breaks sooner.
    Snapshot one{}, sixtyFour{};
    const Clock::time_point loginBegin = Clock::now();
    for (uint32_t i = 0; i < kClients; ++i) {
        uint32_t handle = 0xFFFFFFFFu;
        const uint32_t result = Kestrion_UserLogin(&handle, &info);
        if (result != 0) {
            std::fprintf(g_out, "login %u failed with %u\n", i, result);
            break;
        }
        handles.push_back(handle);
        // Both readings fall inside the timed span, so loginMs includes their cost.
        if (handles.size() == 1)
            one = Take();
        else if (handles.size() == 64)
            sixtyFour = Take();
    }
    const double loginMs = Micros(loginBegin) / 1000.0;
    // Taken after the clock is read, to stay out of the wall time, and before the logouts, while
    // the clients are still logged in.
    const Snapshot loggedIn = Take();
    const Clock::time_point logoutBegin = Clock::now();
    for (uint32_t handle : handles)
        Kestrion_UserLogout(handle);
    const double logoutMs = Micros(logoutBegin) / 1000.0;

    double rawMs = 0;
    {
        // The inner scope ends the listener before the last snapshot; otherwise its thread and the
        // sockets it holds would show up in the "after the stop" row.
        RawListener listener;
        std::vector<int> fds;
        const Clock::time_point rawBegin = Clock::now();
        for (uint32_t i = 0; i < kClients; ++i) {
            const int fd = RawConnect(listener.Port());
            if (fd < 0)
                break;
            fds.push_back(fd);
        }
        // Read before the closes below, so that the figure covers connects alone, as loginMs
        // leaves out the logouts.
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
    std::fprintf(g_out, "  %-34s %10u %14llu\n", "started, 1 client", one.threads,
                static_cast<unsigned long long>(one.rssKiB));
    std::fprintf(g_out, "  %-34s %10u %14llu\n", "started, 64 clients", sixtyFour.threads,
                static_cast<unsigned long long>(sixtyFour.rssKiB));
    std::fprintf(g_out, "  %-34s %10u %14llu\n", "started, 512 clients", loggedIn.threads,
                static_cast<unsigned long long>(loggedIn.rssKiB));
    // The counts are cast to signed before the subtraction because a count can fall: 5 - 7 has to
    // print as -2, not as 4294967294.
    std::fprintf(g_out, "  library threads: %d started, %d more with 512 clients\n",
                static_cast<int>(started.threads) - static_cast<int>(stopped.threads),
                static_cast<int>(loggedIn.threads) - static_cast<int>(started.threads));
    std::fprintf(g_out, "  resident memory: %+lld KiB started, %+lld KiB more with 512 clients (%.1f KiB each)\n",
                static_cast<long long>(started.rssKiB) - static_cast<long long>(stopped.rssKiB),
                static_cast<long long>(loggedIn.rssKiB) - static_cast<long long>(started.rssKiB),
                (static_cast<double>(loggedIn.rssKiB) - static_cast<double>(started.rssKiB)) / kClients);
    // The library is stopped here, not in main, so that the last snapshot shows what remains of
    // its threads and memory.
    Kestrion_Stop();
    const Snapshot after = Take();
    std::fprintf(g_out, "  %-34s %10u %14llu\n", "after the stop", after.threads,
                static_cast<unsigned long long>(after.rssKiB));
    // Unlike the absolute KiB rows above, these figures are relative to the process before the
    // library started: 10240 KiB against 2048 KiB gives 8.00 MiB.
    const auto mib = [&](const Snapshot& s) {
        return (static_cast<double>(s.rssKiB) - static_cast<double>(stopped.rssKiB)) / 1024.0;
    };
    // One line per figure for the summary of ./run bench (library figure, then baseline).
    std::fprintf(g_out, "FIGURE resident_MiB_started %.2f 0\n", mib(started));
    std::fprintf(g_out, "FIGURE resident_MiB_1_login %.2f 0\n", mib(one));
    std::fprintf(g_out, "FIGURE resident_MiB_64_logins %.2f 0\n", mib(sixtyFour));
    std::fprintf(g_out, "FIGURE resident_MiB_512_logins %.2f 0\n", mib(loggedIn));
    std::fprintf(g_out, "FIGURE resident_MiB_after_stop %.2f 0\n", mib(after));
    // False when a login failed; main turns that into exit status 1.
    return handles.size() == kClients;
}

} // namespace

int main(int argc, char** argv)
{
    // Takes the flags it knows out of argv, so the check that follows sees just the unknown ones.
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
    // Built from the same constants that LoginInfo and the raw login use, so the device accepts
    // both.
    const std::string account = std::string(kUser) + ":" + kPassword;
    if (!emulator.Start({"--user", account, "--heartbeat", "0", "--max-connections", "1024"})) {
        std::fprintf(g_out, "bench_login: the emulated device did not start: %s\n", emulator.LastError().c_str());
        return 1;
    }
    g_port = emulator.CommandPort();

    // Taken once the device is running, so whatever the emulator adds to this process belongs to
    // the base and is not charged to the library.
    const Snapshot stopped = Take();
    if (Kestrion_Start() != 0) {
        std::fprintf(g_out, "bench_login: the library did not start\n");
        return 1;
    }
    const Snapshot started = Take();

    console.RunBenchmarks();

    std::fprintf(g_out, "\nlatency on loopback, us    p50        p99\n");
    // These names must equal the ones passed to Record; a name without an entry is skipped.
    for (const char* name : {"login", "connect + 2 round trips", "raw connect"}) {
        auto it = g_latency.find(name);
        if (it != g_latency.end())
            std::fprintf(g_out, "  %-22s %9.1f  %9.1f\n", name, it->second.first, it->second.second);
    }
    auto login = g_latency.find("login");
    auto raw = g_latency.find("raw connect");
    if (login != g_latency.end() && raw != g_latency.end() && raw->second.first > 0)
        std::fprintf(g_out, "  login / raw connect, p50: %.1f\n", login->second.first / raw->second.first);
    auto network = g_latency.find("connect + 2 round trips");
    if (login != g_latency.end() && network != g_latency.end() && network->second.first > 0) {
        std::fprintf(g_out, "  login / (connect + 2 round trips), p50: %.2f  (target <= 1.5)\n",
                     login->second.first / network->second.first);
        std::fprintf(g_out, "FIGURE login_p50_us %.1f %.1f\n", login->second.first, network->second.first);
    }
    std::fprintf(g_out, "\nwhere a login's time goes (p50 of each phase, us)\n");
    double phases = 0;
    // The bound is inclusive to take in the extra slot for the time after the last mark. The sum
    // of the medians is not the median login: phase pairs (1, 9), (2, 2) and (9, 1) have medians 2
    // and 2, together 4, while the totals 10, 4 and 10 have the median 10.
    for (uint32_t p = 0; p <= eLoginPhaseCount; ++p) {
        const double median = Median(g_phaseSamples[p]);
        phases += median;
        std::fprintf(g_out, "  %-28s %9.1f\n", kPhaseNames[p], median);
    }
    std::fprintf(g_out, "  %-28s %9.1f  (the sum of the medians)\n", "all phases", phases);

    // Has to come after the benchmarks, because it stops the library, and before emulator.Stop,
    // because its logins and logouts need the device.
    const bool complete = RunFiveTwelve(stopped, started);
    emulator.Stop();
    benchmark::Shutdown();
    console.Close();
    g_out = stdout;
    return complete ? 0 : 1;
}
