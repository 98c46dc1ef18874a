// Configuration get and set through the exports on one login of the emulated device,
// for the whole network record (22,248 bytes) and one interface's addresses (72 bytes):
// p50 and p99 beside a raw loop in the same run that writes the same request bytes on a
// connection of its own and reads the same reply, plus TinyXML's parse of the reply and
// print of the request (the work no client can skip). Then the translation's copy of
// each network record in both directions, and the allocations of one get.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "bench_console.h"
#include "bench_rawlogin.h"
#include "cfg_exchange.h"
#include "cfginfopacket.h"
#include "cfginfotranslation.h"
#include "emulator/emudes.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"
#include "kestrion.h"
#include "packetrender.h"

// ---- allocations, counted for the whole process ---------------------------------------------

// The replacements below pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Constant-initialised, so it is ready for allocations made before main. Relaxed order suffices
// because the readers in main only take differences of totals.
std::atomic<uint64_t> g_allocs{0};
std::atomic<uint64_t> g_allocBytes{0};
} // namespace

// Replaces the global allocator, so C++ allocations on the library's threads count too, while
// direct malloc calls don't. The deletes subtract nothing: both counters are running totals of
// requests, not memory in use.
void* operator new(size_t size)
{
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    g_allocBytes.fetch_add(size, std::memory_order_relaxed);
    // malloc(0) may return null, which would turn a legal zero-size new into bad_alloc, so one
    // byte is asked for. The byte counter still gets 0.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
// Goes through the scalar form, which does the counting, so an array counts once.
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    // Counted before malloc, so a request that fails and returns null is in the totals as well.
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    g_allocBytes.fetch_add(size, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

using cfgexchange::Clock;
using cfgexchange::Micros;

// Samples per run. With 2000 of them about 20 lie above the p99, enough for that figure not to
// hang on one slow call.
constexpr uint32_t kCalls = 2000;
constexpr uint32_t kLoginFlag = 99;

// Points at main's local device. It is set before the benchmarks run, and BM_Raw takes the command
// port from it.
kst_emu::Emulator* g_device = nullptr;
uint32_t g_login = 0;

// The selector goes out as assistCommand, and size is the payload without the header. Size must
// match the struct HostBlock fills for that selector: anything but 0x4 gets a whole
// KestrionCfgNetwork copied into size bytes, so a new case needs its own branch there.
struct Case {
    const char* name;
    uint32_t selector;
    uint32_t size;
};
const Case kCases[] = {{"101/all", 0xFFFFFFFFu, sizeof(KestrionCfgNetwork)}, {"101/0x4", 0x4, sizeof(KestrionCfgNetEth)}};

// Keyed by strings such as "library get 101/all". The summary in main rebuilds the same keys, so a
// label changed in one place only makes its row vanish without an error.
std::map<std::string, cfgexchange::Figures> g_figures;

void Record(const std::string& name, std::vector<double>& samples, benchmark::State& state)
{
    cfgexchange::Record(g_figures, name, samples, state);
}

// A host block with every valid word 1 and some text, so that documents carry values.
std::vector<uint8_t> HostBlock(const Case& c)
{
    std::vector<uint8_t> host(c.size, 0);
    if (c.selector == 0x4) {
        KestrionCfgNetEth eth;
        // Clearing the whole struct first also fixes the padding and the text after each
        // terminator, so the library and the raw loop start from identical blocks.
        std::memset(&eth, 0, sizeof eth);
        eth.valid = 1;
        std::strcpy(eth.ipAddress, "192.168.1.64");
        std::strcpy(eth.subnetMask, "255.255.255.0");
        std::strcpy(eth.gateway, "192.168.1.1");
        std::strcpy(eth.macAddress, "00:11:22:33:44:55");
        std::memcpy(host.data(), &eth, sizeof eth);
        return host;
    }
    KestrionCfgNetwork net;
    std::memset(&net, 0, sizeof net);
    net.valid = net.pppoe.valid = net.pppoeState.valid = net.ddns.valid = net.wifiDhcp.valid = 1;
    net.wifiDhcpState.valid = net.wifiEth.valid = net.wifiDns.valid = net.wifiAccessPoints.valid = 1;
    net.wifiConnect.valid = net.wifiConnect.keyValid = net.wifiStatus.valid = net.upnp.valid = 1;
    net.eth0.valid = net.eth0.secValid = net.eth0.routeValid = net.mail.valid = 1;
    // The bounds 32, 10 and 5 are the lengths of the record's tables. Each entry carries its own
    // valid word besides the one of its table, and the names run from host0.example to
    // host31.example.
    for (int i = 0; i < 32; ++i) {
        net.ddns.entries[i].valid = 1;
        std::snprintf(net.ddns.entries[i].domainName, sizeof net.ddns.entries[i].domainName, "host%d.example", i);
    }
    for (int i = 0; i < 10; ++i) {
        net.wifiAccessPoints.points[i].valid = 1;
        std::snprintf(net.wifiAccessPoints.points[i].ssid, sizeof net.wifiAccessPoints.points[i].ssid, "ap-%d", i);
    }
    for (int i = 0; i < 5; ++i)
        net.wifiConnect.keys[i].valid = 1;
    std::strcpy(net.mail.smtpServer, "smtp.example");
    std::memcpy(host.data(), &net, sizeof net);
    return host;
}

// Room must hold the header plus c.size bytes. Only the header is cleared for each call, so the
// payload area still has the previous reply in it when the call starts. Zero means success to the
// callers.
uint32_t GetOnce(const Case& c, std::vector<uint8_t>& room)
{
    auto* head = reinterpret_cast<KestrionCfgInfoBlockV2*>(room.data());
    std::memset(head, 0, sizeof *head);
    head->mainCommand = 101;
    head->assistCommand = c.selector;
    // The length covers the payload alone; the header isn't counted.
    head->configLen = c.size;
    return Kestrion_GetConfigV2(g_login, head);
}

uint32_t SetOnce(const Case& c, std::vector<uint8_t>& room, const std::vector<uint8_t>& host)
{
    auto* head = reinterpret_cast<KestrionCfgInfoBlockV2*>(room.data());
    std::memset(head, 0, sizeof *head);
    head->mainCommand = 102;
    head->assistCommand = c.selector;
    head->configLen = c.size;
    // The payload follows the header directly. BM_Library calls this inside its timed span, so a
    // library set also pays for this copy, 22,248 bytes for the whole record.
    std::memcpy(room.data() + sizeof *head, host.data(), host.size());
    return Kestrion_SetConfigV2(g_login, head);
}

// The first argument is the index into kCases, the second is nonzero for a set. Each call is timed
// by itself because percentiles need single samples, which the framework's mean doesn't give.
void BM_Library(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    const bool set = state.range(1) != 0;
    const std::vector<uint8_t> host = HostBlock(c);
    std::vector<uint8_t> room(sizeof(KestrionCfgInfoBlockV2) + c.size);
    for (auto _ : state) {
        std::vector<double> samples;
        samples.reserve(kCalls);
        for (uint32_t i = 0; i < kCalls; ++i) {
            const auto a = Clock::now();
            const uint32_t r = set ? SetOnce(c, room, host) : GetOnce(c, room);
            samples.push_back(Micros(a, Clock::now()));
            // Returning before Record keeps a partly failed run out of the figures.
            if (r != 0) {
                state.SkipWithError("a call failed");
                return;
            }
        }
        Record(std::string("library ") + (set ? "set " : "get ") + c.name, samples, state);
    }
}

using cfgexchange::RequestDocument;

bool RawLogin(rawpeer::Peer& peer, uint32_t client)
{
    return benchraw::RawLogin(peer, client, kLoginFlag);
}

// The same bytes by hand: the request out, the reply read whole, then TinyXML parses
// the reply and prints the request (what any client does with them).
void BM_Raw(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    const bool set = state.range(1) != 0;
    std::string text;
    if (set) {
        // The packet takes the same command, selector, length and host block that SetOnce passes
        // to the library, which is what keeps the two requests equal.
        ZEP_CmdPacket::CPacketSetCfg request;
        request.m_CfgInfo.MainCommand = 102;
        request.m_CfgInfo.AssistCommand = c.selector;
        request.m_CfgInfo.ConfigLen = c.size;
        const std::vector<uint8_t> host = HostBlock(c);
        std::memcpy(request.m_CfgInfo.m_acConfig, host.data(), host.size());
        // The memcpy goes straight into the buffer, so the record has to be told separately how
        // many bytes of it are in use.
        request.m_CfgInfo.MarkUsed(static_cast<uint32_t>(host.size()));
        text = RequestDocument(request);
    } else {
        ZEP_CmdPacket::CPacketGetCfg request;
        request.m_dwMainCmd = 101;
        request.m_dwAssistCmd = c.selector;
        text = RequestDocument(request);
    }
    // The request text is built once above, so printing it from the packet isn't part of the loop.
    for (auto _ : state) {
        rawpeer::Peer peer(g_device->CommandPort());
        // Login comes before the exchanges and so stays out of the samples. The client number
        // differs for each pair of arguments: case 1 with set gives 200 + 1 * 2 + 1 = 203, and the
        // four runs use 200 to 203.
        if (!RawLogin(peer, 200 + static_cast<uint32_t>(state.range(0) * 2 + state.range(1)))) {
            state.SkipWithError("raw login failed");
            return;
        }
        std::vector<double> samples;
        std::string reply;
        if (!cfgexchange::RawExchanges(peer, text, kCalls, &samples, &reply)) {
            state.SkipWithError("a raw exchange failed");
            return;
        }
        Record(std::string("raw ") + (set ? "set " : "get ") + c.name, samples, state);
    }
}

// The translation's copy of one network record, host block to record and back.
void BM_Copy(benchmark::State& state)
{
    // Fifteen selectors, indexed 0 to 14 by the DenseRange in main; a longer or shorter list needs
    // that range changed too.
    static const uint32_t kSelectors[] = {0xFFFFFFFFu, 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x8000,
                                          0x10000, 0x20000, 0x40000, 0x80000, 0x100000, 0x200000};
    const uint32_t selector = kSelectors[state.range(0)];
    const ZEP_CmdPacket::CfgRow* row = ZEP_CmdPacket::CfgFindRow(true, 101, selector);
    if (row == nullptr || row->form == nullptr) {
        state.SkipWithError("no row");
        return;
    }
    // A row without a maker of its own uses the general network record. The unique_ptr owns the
    // record in either case.
    std::unique_ptr<ZEP_NWCommunicationEngine::IPacketBase> record(
        row->make != nullptr ? row->make() : new ZEP_CmdPacket::CPacketNetCfg());
    std::vector<uint8_t> host(row->form->size, 0);
    for (auto _ : state) {
        // The last argument selects the direction, so one iteration is a full round trip over the
        // same two buffers.
        ZEP_CmdPacket::CfgCopyForm(*row->form, *record, host.data(), false);
        ZEP_CmdPacket::CfgCopyForm(*row->form, *record, host.data(), true);
        benchmark::DoNotOptimize(host.data());
    }
    state.SetLabel(row->form->name);
    // Each iteration moves the form twice, so a 72-byte form counts 144 bytes. The cast comes
    // first to keep the product in 64 bits.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * row->form->size);
}

} // namespace

// Benchmarks are registered at run time, after the device is up and logged in, because their
// bodies depend on g_device and g_login.
int main(int argc, char** argv)
{
    benchconsole::Console console;
    if (!benchconsole::Begin(&argc, argv, console))
        return 1;
    FILE* out = console.File();
    kst_emu::Emulator device;
    if (!benchraw::StartDevice(console, device, kLoginFlag, &g_login, "bench_config"))
        return 1;
    g_device = &device;
    // The device holds both parts, so that every read carries its record.
    for (const Case& c : kCases) {
        std::vector<uint8_t> room(sizeof(KestrionCfgInfoBlockV2) + c.size);
        SetOnce(c, room, HostBlock(c));
    }

    for (int k = 0; k < 2; ++k) {
        for (int set = 0; set < 2; ++set) {
            // The index k = 1 with set = 0 gives "101/0x4/get". Library and raw versions are
            // registered next to each other, so by default they run back to back under similar
            // conditions. One iteration is enough, as the body makes its own kCalls calls.
            const std::string n = std::string(kCases[k].name) + (set ? "/set" : "/get");
            benchmark::RegisterBenchmark(("BM_Config/library/" + n).c_str(), BM_Library)
                ->Args({k, set})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("BM_Config/raw/" + n).c_str(), BM_Raw)
                ->Args({k, set})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::RegisterBenchmark("BM_ConfigCopy", BM_Copy)->DenseRange(0, 14);
    console.RunBenchmarks();
    benchmark::Shutdown();

    for (const Case& c : kCases) {
        for (const char* way : {"get ", "set "}) {
            auto lib = g_figures.find(std::string("library ") + way + c.name);
            auto raw = g_figures.find(std::string("raw ") + way + c.name);
            // A side may be missing because it was filtered out on the command line or failed. The
            // p50 test guards the division below.
            if (lib == g_figures.end() || raw == g_figures.end() || raw->second.p50 <= 0)
                continue;
            // The ratio is library over raw: 60 us against 50 us prints 1.20. The target is shown
            // for the one-interface get alone.
            std::fprintf(out,
                         "configuration %s%-8s: library p50 %.1f us p99 %.1f us; raw socket + TinyXML p50 %.1f us "
                         "p99 %.1f us; ratio %.2f of raw%s\n",
                         way, c.name, lib->second.p50, lib->second.p99, raw->second.p50, raw->second.p99,
                         lib->second.p50 / raw->second.p50,
                         std::strcmp(way, "get ") == 0 && c.selector == 0x4 ? " (target <= 1.3)" : "");
            if (std::strcmp(way, "get ") == 0 && c.selector == 0x4)
                std::fprintf(out, "FIGURE config_get_101_0x4_p50_us %.1f %.1f\n", lib->second.p50, raw->second.p50);
        }
    }
    // One read of each size: what it allocates (both threads), and the bytes of
    // configuration buffers it clears and copies (the copy to the host's block aside).
    for (const Case& c : kCases) {
        // Allocated before the counters are read, so the caller's buffer isn't charged to the
        // library.
        std::vector<uint8_t> room(sizeof(KestrionCfgInfoBlockV2) + c.size);
        ZEP_CmdPacket::CPacketCfgInfo::tagTraffic& traffic = ZEP_CmdPacket::CPacketCfgInfo::Traffic();
        // The counters still hold everything the benchmarks did, so one call is measured as the
        // difference between these readings and those taken after it.
        const uint64_t allocs = g_allocs.load(), bytes = g_allocBytes.load();
        const uint64_t cleared = traffic.qwCleared.load(), copied = traffic.qwCopied.load();
        GetOnce(c, room);
        std::fprintf(out,
                     "configuration get %-8s: %llu allocations, %llu bytes allocated; %llu bytes zeroed, %llu bytes "
                     "copied\n",
                     c.name, static_cast<unsigned long long>(g_allocs.load() - allocs),
                     static_cast<unsigned long long>(g_allocBytes.load() - bytes),
                     static_cast<unsigned long long>(traffic.qwCleared.load() - cleared),
                     static_cast<unsigned long long>(traffic.qwCopied.load() - copied));
    }
    // Logout comes while the device can still answer; the library stops next, and the device it
    // talks to goes last.
    Kestrion_UserLogout(g_login);
    Kestrion_Stop();
    device.Stop();
    return 0;
}
