// The largest read-only documents through the exports: the full frame-rate
// capability table (get 107/0x8, 6,210 elements, about 0.5 MB of XML), the extended
// resolution and frame table (107/0x800, 512 items) and the monitor resolution
// capabilities (504/0x1), each from the emulated device's fixture. p50 and p99 of a
// get beside a raw loop in the same run that sends the same request bytes on a
// connection of its own, reads the same reply whole and has TinyXML parse it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "bench_console.h"
#include "bench_rawlogin.h"
#include "cfginfopacket.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"
#include "kestrion.h"
#include "packetrender.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kCalls = 200;
constexpr uint32_t kLoginFlag = 77;

kst_emu::Emulator* g_device = nullptr;
uint32_t g_login = 0;

struct Case {
    const char* name;
    uint32_t id, selector, size;
};
const Case kCases[] = {
    {"107/0x8", 107, 0x8, 63748},
    {"107/0x800", 107, 0x800, 10244},
    {"504/0x1", 504, 0x1, 11076},
};

struct Figures {
    double p50 = 0, p99 = 0;
    size_t bytes = 0;
};
std::map<std::string, Figures> g_figures;

double Micros(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

void Record(const std::string& name, std::vector<double>& samples, size_t bytes, benchmark::State& state)
{
    std::sort(samples.begin(), samples.end());
    Figures f;
    if (!samples.empty()) {
        f.p50 = samples[samples.size() / 2];
        f.p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
    }
    f.bytes = bytes;
    state.counters["p50_us"] = f.p50;
    state.counters["p99_us"] = f.p99;
    g_figures[name] = f;
}

void BM_Library(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    std::vector<uint8_t> room(sizeof(KestrionCfgInfoBlockV2) + c.size);
    auto* head = reinterpret_cast<KestrionCfgInfoBlockV2*>(room.data());
    for (auto _ : state) {
        std::vector<double> samples;
        samples.reserve(kCalls);
        for (uint32_t i = 0; i < kCalls; ++i) {
            std::memset(head, 0, sizeof *head);
            head->mainCommand = c.id;
            head->assistCommand = c.selector;
            head->configLen = c.size;
            const auto a = Clock::now();
            const uint32_t r = Kestrion_GetConfigV2(g_login, head);
            samples.push_back(Micros(a, Clock::now()));
            if (r != 0 || head->configLen != c.size) {
                const std::string why = "get " + std::to_string(i) + " gave " + std::to_string(r) + ", length " +
                                        std::to_string(head->configLen);
                state.SkipWithError(why.c_str());
                return;
            }
        }
        Record(std::string("library ") + c.name, samples, 0, state);
    }
}

// The library's own document of the request, for the raw loop to send.
std::string RequestDocument(const Case& c)
{
    ZEP_CmdPacket::CPacketGetCfg request;
    request.m_dwMainCmd = c.id;
    request.m_dwAssistCmd = c.selector;
    std::vector<char> buffer(0x10000);
    ZEP_SerializeObject::CSerializeXML archive;
    archive.Initialize(ZEP_SerializeObject::CSerializeXML::MODE_ENCODE, buffer.data(),
                       static_cast<uint32_t>(buffer.size()));
    ZEP_NWCommunicationEngine::CPacketRender render;
    uint32_t length = 0;
    render.Encoder(archive, &length, &request);
    archive.Clean();
    return std::string(buffer.data(), length > 0 ? length - 1 : 0);
}

void BM_Raw(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    const std::string text = RequestDocument(c);
    for (auto _ : state) {
        rawpeer::Peer peer(g_device->CommandPort());
        if (!benchraw::RawLogin(peer, 300 + static_cast<uint32_t>(state.range(0)), kLoginFlag)) {
            state.SkipWithError("raw login failed");
            return;
        }
        std::vector<double> samples;
        samples.reserve(kCalls);
        std::string h, b;
        for (uint32_t i = 0; i < kCalls; ++i) {
            const auto a = Clock::now();
            if (!peer.Send(rawpeer::Packet(10 + i, text)) || !peer.ReadPacket(5000, &h, &b)) {
                state.SkipWithError("a raw exchange failed");
                return;
            }
            TiXmlDocument reply;
            reply.Parse(b.c_str());
            benchmark::DoNotOptimize(reply.RootElement());
            samples.push_back(Micros(a, Clock::now()));
        }
        Record(std::string("raw ") + c.name, samples, b.size(), state);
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
    for (int k = 0; k < 3; ++k) {
        const std::string n = kCases[k].name;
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
        std::fprintf(out,
                     "configuration get %-9s (%zu-byte reply, %u-byte host block): library p50 %.1f us p99 %.1f us; "
                     "raw socket + TinyXML parse p50 %.1f us p99 %.1f us; ratio %.2f of raw\n",
                     c.name, raw->second.bytes, c.size, lib->second.p50, lib->second.p99, raw->second.p50,
                     raw->second.p99, lib->second.p50 / raw->second.p50);
    }
    Kestrion_UserLogout(g_login);
    Kestrion_Stop();
    device.Stop();
    return 0;
}
