// The largest read-only documents through the exports: the full frame-rate
// capability table (get 107/0x8, 6,210 elements, about 0.5 MB of XML), the extended
// resolution and frame table (107/0x800, 512 items) and the monitor resolution
// capabilities (504/0x1), each from the emulated device's fixture. p50 and p99 of a
// get beside a raw loop in the same run that sends the same request bytes on a
// connection of its own, reads the same reply whole and has TinyXML parse it (and the
// request parse and print, as the other configuration benchmarks do).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_console.h"
#include "bench_rawlogin.h"
#include "cfg_exchange.h"
#include "cfginfopacket.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"
#include "kestrion.h"

namespace {

using cfgexchange::Clock;

// With 200 samples only about two lie above the 99th percentile, so p99 rests on very few calls
// and moves more between runs than p50.
constexpr uint32_t kCalls = 200;
// Passed both to StartDevice and to RawLogin, so the library's login and the raw one are made with
// the same value.
constexpr uint32_t kLoginFlag = 77;

// Points at main's local device, because a benchmark function receives only its state; main sets
// it before the benchmarks run.
kst_emu::Emulator* g_device = nullptr;
uint32_t g_login = 0;

// size counts the host bytes after the head: it is both the length a get asks for and the length
// it must report back.
struct Case {
    const char* name;
    uint32_t id, selector, size;
};
// The index of a row is the benchmark's argument, and its name is also the fixture name sent to
// the device and part of the result keys.
const Case kCases[] = {
    {"107/0x8", 107, 0x8, 63748},
    {"107/0x800", 107, 0x800, 10244},
    {"504/0x1", 504, 0x1, 11076},
};

// Keyed by way and case, such as "library 107/0x8". A benchmark that fails stores nothing, and
// main then leaves that case out of the table.
std::map<std::string, cfgexchange::Figures> g_figures;
std::map<std::string, size_t> g_replyBytes;

// One iteration is a whole batch of kCalls gets, each timed by hand, since the framework's own
// figure would be the time of the batch and give no percentiles.
void BM_Library(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    // Head and configuration bytes share one allocation, because the export gets only the head's
    // pointer; 107/0x8 needs the head plus 63,748 bytes.
    std::vector<uint8_t> room(sizeof(KestrionCfgInfoBlockV2) + c.size);
    auto* head = reinterpret_cast<KestrionCfgInfoBlockV2*>(room.data());
    for (auto _ : state) {
        std::vector<double> samples;
        samples.reserve(kCalls);
        for (uint32_t i = 0; i < kCalls; ++i) {
            // The call reports its length in the head, so the head is rebuilt for each get, before
            // the clock starts.
            std::memset(head, 0, sizeof *head);
            head->mainCommand = c.id;
            head->assistCommand = c.selector;
            head->configLen = c.size;
            const auto a = Clock::now();
            const uint32_t r = Kestrion_GetConfigV2(g_login, head);
            samples.push_back(cfgexchange::Micros(a, Clock::now()));
            // A reply of another length would be a different amount of work, so it ends the case
            // before Record is reached.
            if (r != 0 || head->configLen != c.size) {
                const std::string why = "get " + std::to_string(i) + " gave " + std::to_string(r) + ", length " +
                                        std::to_string(head->configLen);
                state.SkipWithError(why.c_str());
                return;
            }
        }
        cfgexchange::Record(g_figures, std::string("library ") + c.name, samples, state);
    }
}

void BM_Raw(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    ZEP_CmdPacket::CPacketGetCfg request;
    request.m_dwMainCmd = c.id;
    request.m_dwAssistCmd = c.selector;
    const std::string text = cfgexchange::RequestDocument(request);
    for (auto _ : state) {
        // The connection and its login come before the exchanges, so neither is in the samples.
        rawpeer::Peer peer(g_device->CommandPort());
        if (!benchraw::RawLogin(peer, 300 + static_cast<uint32_t>(state.range(0)), kLoginFlag)) {
            state.SkipWithError("raw login failed");
            return;
        }
        std::vector<double> samples;
        std::string reply;
        if (!cfgexchange::RawExchanges(peer, text, kCalls, &samples, &reply)) {
            state.SkipWithError("a raw exchange failed");
            return;
        }
        cfgexchange::Record(g_figures, std::string("raw ") + c.name, samples, state);
        g_replyBytes[c.name] = reply.size();
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchconsole::Console console;
    kst_emu::Emulator device;
    if (!benchconsole::Begin(&argc, argv, console) ||
        !benchraw::StartDevice(console, device, kLoginFlag, &g_login, "bench_cfg_fixtures"))
        return 1;
    g_device = &device;
    FILE* out = console.File();
    for (const Case& c : kCases) {
        if (!device.Ok(std::string("config fixture ") + c.name)) {
            std::fprintf(out, "bench_cfg_fixtures: no fixture %s\n", c.name);
            return 1;
        }
    }
    // The bound matches the three rows of kCases; a row added there is measured only when this
    // count grows with it.
    for (int k = 0; k < 3; ++k) {
        const std::string n = kCases[k].name;
        // A single iteration gives one set of samples per case. Real time is used because a get
        // mostly waits for the device, which CPU time would not show.
        benchmark::RegisterBenchmark(("BM_ConfigFixture/library/" + n).c_str(), BM_Library)
            ->Arg(k)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_ConfigFixture/raw/" + n).c_str(), BM_Raw)
            ->Arg(k)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    console.RunBenchmarks();
    benchmark::Shutdown();

    for (const Case& c : kCases) {
        auto lib = g_figures.find(std::string("library ") + c.name);
        auto raw = g_figures.find(std::string("raw ") + c.name);
        if (lib == g_figures.end() || raw == g_figures.end() || raw->second.p50 <= 0)
            continue;
        // The ratio divides the two medians: 150 us against 100 us prints 1.50, and a value below
        // 1 means the library was faster.
        std::fprintf(out,
                     "configuration get %-9s (%zu-byte reply, %u-byte host block): library p50 %.1f us p99 %.1f us; "
                     "raw socket + TinyXML p50 %.1f us p99 %.1f us; ratio %.2f of raw\n",
                     c.name, g_replyBytes[c.name], c.size, lib->second.p50, lib->second.p99, raw->second.p50,
                     raw->second.p99, lib->second.p50 / raw->second.p50);
    }
    // The logout comes first, while the device still runs to receive it.
    Kestrion_UserLogout(g_login);
    Kestrion_Stop();
    device.Stop();
    return 0;
}
