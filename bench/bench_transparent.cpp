// Transparent data through the exports on one login of the emulated device: a 64 KiB
// request echoed back, through Kestrion_TransparentData (the host's buffer) and
// Kestrion_TransparentDataV2 (a library buffer, released), beside a raw loop in the same
// run that writes the same request document on a connection of its own (logged in by
// hand) and reads the same reply. Calls per second, MB/s each way, p50 and p99, and the
// ratio library / raw; the library's own work is rendering, escaping, framing, matching,
// parsing and copying the text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_console.h"
#include "bench_rawlogin.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"
#include "kestrion.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kCalls = 400;
constexpr uint32_t kSize = 65536;
constexpr uint32_t kLoginFlag = 99;

// Points at main's local device without owning it; main sets it before the benchmarks run, because
// BM_Raw takes the port from it.
kst_emu::Emulator* g_device = nullptr;
uint32_t g_login = 0;
std::string g_text; // the request: printable, with characters XML escapes

struct Figures {
    double perSecond = 0, p50 = 0, p99 = 0;
};
// Keyed by the names passed to Record. A benchmark that was filtered out or failed leaves no
// entry, and main tests for that before it prints.
std::map<std::string, Figures> g_figures;

double Micros(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

// Sorts the caller's samples in place, so their order in time is lost. The rate comes from the
// elapsed seconds of the whole loop, not from the sum of the samples.
void Record(const std::string& name, std::vector<double>& samples, double seconds, benchmark::State& state)
{
    std::sort(samples.begin(), samples.end());
    Figures f;
    f.perSecond = seconds > 0 ? samples.size() / seconds : 0;
    if (!samples.empty()) {
        // With 400 samples the p50 is index 200 and the p99 is index 400 * 99 / 100 = 396, which
        // leaves three samples above it.
        f.p50 = samples[samples.size() / 2];
        f.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
    state.counters["calls_per_s"] = f.perSecond;
    state.counters["p50_us"] = f.p50;
    state.counters["p99_us"] = f.p99;
    g_figures[name] = f;
}

// Through the exports: 0 the host's buffer, 1 a library buffer.
void BM_Library(benchmark::State& state)
{
    const bool second = state.range(0) != 0;
    std::string buffer(0x80000, '\0');
    for (auto _ : state) {
        std::vector<double> samples;
        samples.reserve(kCalls);
        const auto begin = Clock::now();
        for (uint32_t i = 0; i < kCalls; ++i) {
            const auto a = Clock::now();
            bool ok = false;
            if (second) {
                char* response = nullptr;
                uint32_t length = 0;
                ok = Kestrion_TransparentDataV2(g_login, g_text.data(), kSize, &response, &length) == 0 &&
                     length == kSize;
                // Released within the timed span and before ok is tested, so a failed call passes
                // through the release too.
                Kestrion_ReleaseTransparentDataV2Buffer(response);
            } else {
                // The one buffer carries the request in and the reply out, so the request is
                // copied in afresh for each call; that copy is part of the sample.
                std::memcpy(&buffer[0], g_text.data(), kSize);
                // Goes in as the request's length and comes back as the reply's, which must be
                // equal for an echo. The text itself is not compared.
                int32_t length = kSize;
                ok = Kestrion_TransparentData(g_login, &buffer[0], &length) == 0 && length == int32_t(kSize);
            }
            if (!ok) {
                state.SkipWithError("a transparent request failed");
                return;
            }
            samples.push_back(Micros(a, Clock::now()));
        }
        // The clock is read while the arguments are evaluated, before Record sorts, so sorting is
        // not counted in the elapsed time.
        Record(second ? "library V2" : "library V1", samples,
               std::chrono::duration<double>(Clock::now() - begin).count(), state);
    }
}

// The same document by hand, one at a time.
void BM_Raw(benchmark::State& state)
{
    // Escaping is done once, outside the timing. Of the 65536 characters 1024 are '&', each
    // growing from one to five, so the attribute holds 69632 while RequestLen still states 65536.
    std::string escaped;
    for (char c : g_text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    const std::string request = rawpeer::Packet(
        7, rawpeer::Doc("259", "<TransparentData Version=\"-1\" Request=\"" + escaped + "\" RequestLen=\"" +
                                   std::to_string(kSize) + "\" />"));
    for (auto _ : state) {
        // Connecting and logging in happen before begin is read and stay out of the figures.
        rawpeer::Peer peer(g_device->CommandPort());
        std::string h, b;
        bool ok = benchraw::RawLogin(peer, 300, kLoginFlag);
        std::vector<double> samples;
        samples.reserve(kCalls);
        const auto begin = Clock::now();
        const std::string want = "ResponseLen=\"" + std::to_string(kSize) + "\"";
        // After a failed login the loop body never runs, and the check below reports it like a
        // failed exchange.
        for (uint32_t i = 0; ok && i < kCalls; ++i) {
            const auto a = Clock::now();
            ok = peer.Send(request) && peer.ReadPacket(5000, &h, &b) && b.find(want) != std::string::npos;
            samples.push_back(Micros(a, Clock::now()));
        }
        if (!ok) {
            state.SkipWithError("a raw exchange failed");
            return;
        }
        Record("raw", samples, std::chrono::duration<double>(Clock::now() - begin).count(), state);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchconsole::Console console;
    if (!benchconsole::Begin(&argc, argv, console))
        return 1;
    FILE* out = console.File();
    g_text.resize(kSize);
    for (uint32_t i = 0; i < kSize; ++i)
        g_text[i] = (i % 64 == 63) ? '&' : static_cast<char>('A' + i % 26);
    kst_emu::Emulator device;
    if (!benchraw::StartDevice(console, device, kLoginFlag, &g_login, "bench_transparent"))
        return 1;
    g_device = &device;
    // One iteration already holds kCalls calls. Real time is reported because CPU time would leave
    // out the wait for the device.
    benchmark::RegisterBenchmark("BM_Transparent64K/library/V1", BM_Library)
        ->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Transparent64K/library/V2", BM_Library)
        ->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Transparent64K/raw", BM_Raw)
        ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    console.RunBenchmarks();
    benchmark::Shutdown();

    auto raw = g_figures.find("raw");
    for (const char* name : {"library V1", "library V2"}) {
        auto lib = g_figures.find(name);
        // Without a raw rate there is nothing to divide by, so both lines are dropped; a missing
        // variant drops only its own.
        if (lib == g_figures.end() || raw == g_figures.end() || raw->second.perSecond <= 0)
            continue;
        // MB means 10^6 bytes of unescaped text: 1000 calls/s print as 65.5 MB/s. A ratio below 1
        // means fewer calls per second than the raw loop.
        std::fprintf(out,
                     "transparent 64 KiB echo, %s: %.0f/s (%.1f MB/s each way) p50 %.0f us p99 %.0f us; raw %.0f/s "
                     "(%.1f MB/s) p50 %.0f us p99 %.0f us; ratio %.2f of raw\n",
                     name, lib->second.perSecond, lib->second.perSecond * kSize / 1e6, lib->second.p50,
                     lib->second.p99, raw->second.perSecond, raw->second.perSecond * kSize / 1e6, raw->second.p50,
                     raw->second.p99, lib->second.perSecond / raw->second.perSecond);
    }
    // The device stops last, so it is still running while the login ends and the library stops.
    Kestrion_UserLogout(g_login);
    Kestrion_Stop();
    device.Stop();
    return 0;
}
