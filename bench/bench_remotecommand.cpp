// Remote commands through the exports on one login of the emulated device: one caller
// after another, then 16 callers at once: commands per second, p50 and p99, beside a
// raw loop in the same run that writes the same request bytes on a connection of its
// own (logged in by hand) and reads the same reply, one at a time or 16 in flight. The ratio library / raw is printed at
// the end; a remote command's own work is building, framing, matching and parsing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_console.h"
#include "bench_rawlogin.h"
#include "emulator/emudes.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"
#include "kestrion.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kCalls = 20000;
constexpr uint32_t kLoginFlag = 99;

kst_emu::Emulator* g_device = nullptr;
uint32_t g_login = 0;

struct Figures {
    double perSecond = 0, p50 = 0, p99 = 0;
};
std::map<std::string, Figures> g_figures;
std::mutex g_figuresLock;

void Record(const std::string& name, std::vector<double>& samples, double seconds, uint64_t calls,
            benchmark::State& state)
{
    std::sort(samples.begin(), samples.end());
    Figures f;
    f.perSecond = seconds > 0 ? static_cast<double>(calls) / seconds : 0;
    if (!samples.empty()) {
        f.p50 = samples[samples.size() / 2];
        f.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
    state.counters["commands_per_s"] = f.perSecond;
    state.counters["p50_us"] = f.p50;
    state.counters["p99_us"] = f.p99;
    std::lock_guard<std::mutex> guard(g_figuresLock);
    g_figures[name] = f;
}

double Micros(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

// ---- the library ----------------------------------------------------------------------------

// `callers` threads share kCalls alarm-state reads on the one login.
void BM_Library(benchmark::State& state)
{
    const uint32_t callers = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        std::vector<std::vector<double>> samples(callers);
        std::atomic<uint32_t> failed{0};
        const auto begin = Clock::now();
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < callers; ++t) {
            threads.emplace_back([&, t] {
                samples[t].reserve(kCalls / callers);
                for (uint32_t i = 0; i < kCalls / callers; ++i) {
                    uint32_t count = 0, bits = 0;
                    const auto a = Clock::now();
                    if (Kestrion_AlarminStateGet(g_login, &count, &bits) != 0 || count != 8)
                        ++failed;
                    samples[t].push_back(Micros(a, Clock::now()));
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (failed.load() != 0) {
            state.SkipWithError("a command failed");
            return;
        }
        std::vector<double> all;
        for (auto& s : samples)
            all.insert(all.end(), s.begin(), s.end());
        Record("library " + std::to_string(callers), all, seconds, (kCalls / callers) * callers, state);
    }
}

// ---- the raw loop ---------------------------------------------------------------------------

bool RawLogin(rawpeer::Peer& peer, uint32_t client)
{
    return benchraw::RawLogin(peer, client, kLoginFlag);
}

// The same exchange by hand on one connection, as the library has one per login: the
// library's request bytes out, each reply read whole; with `callers` > 1 that many
// requests are kept in flight (the device answers them in order).
void BM_Raw(benchmark::State& state)
{
    const uint32_t callers = static_cast<uint32_t>(state.range(0));
    const std::string request = rawpeer::Packet(7, rawpeer::Doc("199", "<RemoteAlarminStateGet Reserved=\"0\" />"));
    for (auto _ : state) {
        rawpeer::Peer peer(g_device->CommandPort());
        if (!RawLogin(peer, 100 + callers)) {
            state.SkipWithError("raw login failed");
            return;
        }
        std::vector<double> samples;
        samples.reserve(kCalls);
        std::vector<Clock::time_point> sent;
        sent.reserve(kCalls);
        const auto begin = Clock::now();
        std::string h, b;
        uint32_t replies = 0;
        bool ok = true;
        while (ok && replies < kCalls) {
            while (ok && sent.size() < kCalls && sent.size() - replies < callers) {
                sent.push_back(Clock::now());
                ok = peer.Send(request);
            }
            ok = ok && peer.ReadPacket(5000, &h, &b) && b.find("ChanNum=\"8\"") != std::string::npos;
            if (ok)
                samples.push_back(Micros(sent[replies++], Clock::now()));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (!ok) {
            state.SkipWithError("a raw exchange failed");
            return;
        }
        Record("raw " + std::to_string(callers), samples, seconds, kCalls, state);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // The figures on the console, the library's trace lines dropped (KST_BENCH_LOG=1 keeps them).
    benchconsole::Console console;
    if (!benchconsole::Begin(&argc, argv, console))
        return 1;
    kst_emu::Emulator device;
    if (!benchraw::StartDevice(console, device, kLoginFlag, &g_login, "bench_remotecommand"))
        return 1;
    g_device = &device;
    FILE* out = console.File();

    for (int callers : {1, 16}) {
        const std::string n = std::to_string(callers);
        benchmark::RegisterBenchmark(("BM_RemoteCommand/library/" + n).c_str(), BM_Library)
            ->Arg(callers)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_RemoteCommand/raw/" + n).c_str(), BM_Raw)
            ->Arg(callers)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    console.RunBenchmarks();
    benchmark::Shutdown();

    for (int callers : {1, 16}) {
        const std::string n = std::to_string(callers);
        auto lib = g_figures.find("library " + n);
        auto raw = g_figures.find("raw " + n);
        if (lib == g_figures.end() || raw == g_figures.end() || raw->second.perSecond <= 0)
            continue;
        std::fprintf(out,
                     "remote commands, %2d caller%s: library %.0f/s p50 %.1f us p99 %.1f us; raw %.0f/s p50 %.1f us "
                     "p99 %.1f us; ratio %.2f of raw (target >= %.1f)\n",
                     callers, callers == 1 ? " " : "s", lib->second.perSecond, lib->second.p50, lib->second.p99,
                     raw->second.perSecond, raw->second.p50, raw->second.p99,
                     lib->second.perSecond / raw->second.perSecond, callers == 1 ? 0.8 : 0.7);
        std::fprintf(out, "FIGURE remote_commands_%d_callers_per_s %.0f %.0f\n", callers, lib->second.perSecond,
                     raw->second.perSecond);
    }
    Kestrion_UserLogout(g_login);
    Kestrion_Stop();
    device.Stop();
    return 0;
}
