// The picture configuration of 32 channels (218,636 bytes, full motion grids and name
// lattices) through the exports on one login of the emulated device: get 105 and set
// 106, p50 and p99, beside a raw loop in the same run that writes the same request
// bytes on a connection of its own, reads the same reply, and has TinyXML parse the
// reply and print the request. Then the peak heap of one picture get.
#include <benchmark/benchmark.h>
#include <malloc.h>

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
#include "cfgpacketdefine.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"
#include "kestrion.h"
#include "packetrender.h"

// ---- the heap, counted for the whole process -------------------------------------------------

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
// Both counters are constant-initialized, so they are ready even for allocations made by
// constructors that run before main.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

// Counts the usable size, not the size asked for, because that is what Uncounted can ask for again
// when the block goes; the two then cancel exactly. A null pointer passes through uncounted.
void* Counted(void* p)
{
    if (p != nullptr) {
        // fetch_add returns the total from before the addition, so the size is added once more:
        // 1000 live bytes and a block of 64 give 1064.
        const int64_t now = g_live.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) +
                            static_cast<int64_t>(malloc_usable_size(p));
        int64_t peak = g_peak.load(std::memory_order_relaxed);
        // Raises the peak without a lock. When another thread changes it first, the failed
        // exchange loads the new value into peak, and the loop ends once that is no lower than
        // now.
        while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
    return p;
}

void Uncounted(void* p)
{
    // The size has to be read before the free, since the block may not be queried afterwards.
    if (p != nullptr)
        g_live.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
    std::free(p);
}
} // namespace

// These operators replace the global ones for the whole program, so they see what any thread takes
// with new; memory taken by a direct call of malloc is not counted.
void* operator new(size_t size)
{
    // malloc may answer null for a size of 0, which would look like a failure and throw, so one
    // byte is asked for instead.
    void* p = Counted(std::malloc(size == 0 ? 1 : size));
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size) { return operator new(size); }
// Reports failure by returning null, where the plain form throws.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Counted(std::malloc(size == 0 ? 1 : size)); }
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
// The size the compiler passes is ignored, because the counter works with usable sizes, which can
// be larger.
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }

namespace {

using cfgexchange::Clock;
using cfgexchange::Micros;

// With 300 samples about three lie above the 99th percentile.
constexpr uint32_t kCalls = 300;
constexpr uint32_t kLoginFlag = 97;
constexpr uint32_t kAll = 0xFFFFFFFFu;
// Used as the length in the head, as the byte count of the copies and for the size of the rooms,
// so the three cannot drift apart.
constexpr uint32_t kSize = sizeof(KestrionCfgPicture);

kst_emu::Emulator* g_device = nullptr;
uint32_t g_login = 0;
// Must be filled before the first set, which copies kSize bytes out of it; main does so before it
// registers the benchmarks.
std::vector<uint8_t> g_picture; // the device's picture as a get gave it

// Keyed by way and direction, such as "library get" or "raw set".
std::map<std::string, cfgexchange::Figures> g_figures;
std::map<std::string, size_t> g_sizes; // the documents of the raw loop

// Runs one get or set in the caller's room, which must hold the head and kSize bytes after it. The
// room is reused between calls, so no allocation for it falls into a measurement.
uint32_t Call(bool set, std::vector<uint8_t>& room)
{
    auto* head = reinterpret_cast<KestrionCfgInfoBlockV2*>(room.data());
    // Only the head is cleared; the configuration bytes keep what the last call left there.
    std::memset(head, 0, sizeof *head);
    head->mainCommand = set ? 106 : 105;
    head->assistCommand = kAll;
    head->configLen = kSize;
    if (set) {
        // BM_Library starts its clock before Call, so this copy is part of the time of a library
        // set.
        std::memcpy(room.data() + sizeof *head, g_picture.data(), kSize);
        return Kestrion_SetConfigV2(g_login, head);
    }
    return Kestrion_GetConfigV2(g_login, head);
}

void BM_Library(benchmark::State& state)
{
    const bool set = state.range(0) != 0;
    std::vector<uint8_t> room(sizeof(KestrionCfgInfoBlockV2) + kSize);
    for (auto _ : state) {
        std::vector<double> samples;
        samples.reserve(kCalls);
        for (uint32_t i = 0; i < kCalls; ++i) {
            const auto a = Clock::now();
            const uint32_t r = Call(set, room);
            samples.push_back(Micros(a, Clock::now()));
            // Returning here skips Record, so main finds no figures for this direction and prints
            // no line for it.
            if (r != 0) {
                state.SkipWithError("a call failed");
                return;
            }
        }
        cfgexchange::Record(g_figures, std::string("library ") + (set ? "set" : "get"), samples, state);
    }
}

// The same bytes by hand: the request out, the reply read whole, then TinyXML parses
// the reply and prints the request (what any client does with them).
void BM_Raw(benchmark::State& state)
{
    // Argument 0 is the get and 1 the set; only the set's request carries the picture.
    const bool set = state.range(0) != 0;
    std::string text;
    if (set) {
        std::unique_ptr<ZEP_CmdPacket::CPacketSetCfg> request(new ZEP_CmdPacket::CPacketSetCfg);
        request->m_CfgInfo.MainCommand = 106;
        request->m_CfgInfo.AssistCommand = kAll;
        request->m_CfgInfo.ConfigLen = kSize;
        std::memcpy(request->m_CfgInfo.m_acConfig, g_picture.data(), kSize);
        // The bytes were written straight into the buffer, so the body is told separately how many
        // of them are in use.
        request->m_CfgInfo.MarkUsed(kSize);
        text = cfgexchange::RequestDocument(*request);
    } else {
        ZEP_CmdPacket::CPacketGetCfg request;
        request.m_dwMainCmd = 105;
        request.m_dwAssistCmd = kAll;
        text = cfgexchange::RequestDocument(request);
    }
    for (auto _ : state) {
        // One connection and one login serve all the exchanges of the iteration, and both are done
        // before the first sample.
        rawpeer::Peer peer(g_device->CommandPort());
        if (!benchraw::RawLogin(peer, 300 + static_cast<uint32_t>(state.range(0)), kLoginFlag)) {
            state.SkipWithError("raw login failed");
            return;
        }
        std::vector<double> samples;
        std::string b;
        if (!cfgexchange::RawExchanges(peer, text, kCalls, &samples, &b)) {
            state.SkipWithError("a raw exchange failed");
            return;
        }
        // The set's request and the get's reply carry the picture, so the table shows both sizes
        // for each direction.
        g_sizes[std::string(set ? "set" : "get") + " request"] = text.size();
        g_sizes[std::string(set ? "set" : "get") + " reply"] = b.size();
        cfgexchange::Record(g_figures, std::string("raw ") + (set ? "set" : "get"), samples, state);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchconsole::Console console;
    if (!benchconsole::Begin(&argc, argv, console))
        return 1;
    FILE* out = console.File();
    kst_emu::Emulator device;
    if (!benchraw::StartDevice(console, device, kLoginFlag, &g_login, "bench_cfg_picture_host"))
        return 1;
    g_device = &device;
    // The fixture has to be in place before the first get, which supplies the picture for the
    // sets.
    if (!device.Ok("config fixture 105")) {
        std::fprintf(out, "bench_cfg_picture_host: no picture at the device\n");
        return 1;
    }
    // The device's full-size picture, read once: what every set writes back.
    std::vector<uint8_t> room(sizeof(KestrionCfgInfoBlockV2) + kSize);
    if (Call(false, room) != 0) {
        std::fprintf(out, "bench_cfg_picture_host: the first get failed\n");
        return 1;
    }
    // Skips the head, which leaves exactly the kSize bytes of the picture.
    g_picture.assign(room.begin() + sizeof(KestrionCfgInfoBlockV2), room.end());

    for (int set = 0; set < 2; ++set) {
        const std::string n = set ? "105/all/set" : "105/all/get";
        // One iteration already holds kCalls samples. Real time is used because the calls wait for
        // the device.
        benchmark::RegisterBenchmark(("BM_Picture/library/" + n).c_str(), BM_Library)
            ->Arg(set)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Picture/raw/" + n).c_str(), BM_Raw)
            ->Arg(set)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    console.RunBenchmarks();
    benchmark::Shutdown();

    for (const char* way : {"get", "set"}) {
        auto lib = g_figures.find(std::string("library ") + way);
        auto raw = g_figures.find(std::string("raw ") + way);
        // Passes over a direction when either side failed, and keeps the ratio from dividing by
        // zero.
        if (lib == g_figures.end() || raw == g_figures.end() || raw->second.p50 <= 0)
            continue;
        std::fprintf(out,
                     "picture %s 105/all (request %zu bytes, reply %zu bytes): library p50 %.1f us p99 %.1f us; raw "
                     "socket + TinyXML p50 %.1f us p99 %.1f us; ratio %.2f of raw\n",
                     way, g_sizes[std::string(way) + " request"], g_sizes[std::string(way) + " reply"], lib->second.p50,
                     lib->second.p99, raw->second.p50, raw->second.p99, lib->second.p50 / raw->second.p50);
    }
    // One get: the most heap it holds above what was live before it (both threads).
    const int64_t before = g_live.load();
    // The benchmarks have left a higher peak behind, so it is set back to the live total first.
    // With 1000 bytes live and an old peak of 5000, a get that needs 200 would otherwise show
    // 4000.
    g_peak.store(before);
    // The room was allocated earlier and counts in before, so the difference leaves out the
    // caller's own buffer.
    const uint32_t r = Call(false, room);
    std::fprintf(out, "picture get 105/all: result %u, peak heap %.1f KiB above the %.1f KiB live before it\n",
                 static_cast<unsigned>(r), static_cast<double>(g_peak.load() - before) / 1024.0,
                 static_cast<double>(before) / 1024.0);
    // The login ends while the device is still running; the library stops next and the device
    // last.
    Kestrion_UserLogout(g_login);
    Kestrion_Stop();
    device.Stop();
    return 0;
}
