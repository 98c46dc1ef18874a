// A recording search of 500 records through the exports (open, 500 records and the end
// code, close) beside a raw loop in the same run that logs in by hand on a connection of
// its own and sends the same create, Next and release requests, reading each reply
// whole: records per second of each and their ratio. A search's own work per record is
// one exchange: building, framing, matching and parsing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench_console.h"
#include "bench_rawlogin.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"
#include "kestrion.h"

namespace {

using Clock = std::chrono::steady_clock;

// main stores this many records in the device, and both benchmarks demand kRecords * kSearches =
// 4000 records per iteration before they report a rate.
constexpr uint32_t kRecords = 500;
constexpr uint32_t kSearches = 8;
// The result of Next once the records are used up; another nonzero result counts as a failed
// search.
constexpr uint32_t kEndCode = 5;
constexpr uint32_t kLoginFlag = 99;
constexpr const char* kStart = "20190305000000";
constexpr const char* kStop = "20190305235959";

kst_emu::Emulator* g_device = nullptr;
uint32_t g_login = 0;
// Zero means that side never completed, and main then prints no comparison.
double g_library = 0, g_raw = 0; // records per second

void BM_Library(benchmark::State& state)
{
    KestrionHistoryQueryCondition c;
    // Clears the fields that are not set below, so the search does not depend on stack contents.
    std::memset(&c, 0, sizeof c);
    c.channel = 1;
    c.recordType = 1;
    std::strcpy(c.startTime, kStart);
    std::strcpy(c.stopTime, kStop);
    for (auto _ : state) {
        uint64_t records = 0;
        const auto begin = Clock::now();
        for (uint32_t s = 0; s < kSearches; ++s) {
            uint32_t handle = 0;
            if (Kestrion_HistoryStreamQueryConnect(&handle, g_login, &c) != 0) {
                state.SkipWithError("connect failed");
                return;
            }
            KestrionHistoryQueryRecord r;
            uint32_t result = 0;
            // A full search takes 501 calls: 500 that deliver a record and one that returns the
            // end code. The check after the loop tells that normal end from an error.
            while ((result = Kestrion_HistoryStreamQueryNext(handle, &r)) == 0)
                ++records;
            if (result != kEndCode || Kestrion_HistoryStreamQueryDisconnect(handle) != 0) {
                state.SkipWithError("search failed");
                return;
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (records != uint64_t{kRecords} * kSearches) {
            state.SkipWithError("records missing");
            return;
        }
        g_library = records / seconds;
        state.counters["records_per_s"] = g_library;
    }
}

// The value of attribute `name` in a reply body ("" when absent).
std::string Attribute(const std::string& body, const std::string& name)
{
    // The leading space keeps a short name from matching the tail of a longer one, such as Index
    // inside QueryIndex.
    const size_t at = body.find(" " + name + "=\"");
    if (at == std::string::npos)
        return "";
    // Skips the space, the equals sign and the opening quote besides the name: for CmdReply that
    // is 8 + 3 = 11 characters.
    const size_t from = at + name.size() + 3;
    return body.substr(from, body.find('"', from) - from);
}

// The same requests by hand, one exchange at a time, each reply read whole and its
// result word looked at.
void BM_Raw(benchmark::State& state)
{
    // Built once and sent unchanged for each search, since nothing in it varies; Next and release
    // carry the index from the reply and are built anew.
    const std::string create = rawpeer::Packet(
        10, rawpeer::Doc("30", std::string("<HistoryQueryCreate StartTime=\"") + kStart + "\" StopTime=\"" + kStop +
                                   "\" Channel=\"1\" DiskGroup=\"0\" RecordType=\"1\" />"));
    for (auto _ : state) {
        // The connection and login are finished before the clock starts, so the rate covers only
        // the search requests, as on the library side.
        rawpeer::Peer peer(g_device->CommandPort());
        if (!benchraw::RawLogin(peer, 101, kLoginFlag)) {
            state.SkipWithError("raw login failed");
            return;
        }
        uint64_t records = 0;
        // Incremented before each Next and release, so the first Next carries 101. One search uses
        // 502 numbers, 501 for Next and one for the release.
        uint32_t serial = 100;
        std::string h, b;
        const auto begin = Clock::now();
        for (uint32_t s = 0; s < kSearches; ++s) {
            if (!peer.Send(create) || !peer.ReadPacket(5000, &h, &b) || Attribute(b, "CmdReply") != "0") {
                state.SkipWithError("raw create failed");
                return;
            }
            const std::string index = Attribute(b, "QueryIndex");
            const std::string next = "<HistoryQueryNext QueryIndex=\"" + index + "\" />";
            for (;;) {
                if (!peer.Send(rawpeer::Packet(++serial, rawpeer::Doc("35", next))) || !peer.ReadPacket(5000, &h, &b)) {
                    state.SkipWithError("raw next failed");
                    return;
                }
                // Any nonzero result ends the search, whether end or error. A search cut short is
                // caught by the record total after the loop.
                if (Attribute(b, "CmdReply") != "0")
                    break;
                ++records;
            }
            const std::string release = "<HistoryQueryRelease QueryIndex=\"" + index + "\" />";
            // The reply has to be read even though its content is not used, or the next create
            // would pick it up as its own answer.
            if (!peer.Send(rawpeer::Packet(++serial, rawpeer::Doc("33", release))) || !peer.ReadPacket(5000, &h, &b)) {
                state.SkipWithError("raw release failed");
                return;
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (records != uint64_t{kRecords} * kSearches) {
            state.SkipWithError("raw records missing");
            return;
        }
        g_raw = records / seconds;
        state.counters["records_per_s"] = g_raw;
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
    // The stored day and channel must agree with kStart, kStop and the channel in both searches,
    // or the record totals will not match.
    if (!device.Start(benchraw::DeviceArgs(kLoginFlag)) ||
        !device.Ok("query store kind=history channel=1 day=20190305 count=" + std::to_string(kRecords))) {
        std::fprintf(out, "bench_query: the emulated device did not start: %s\n", device.LastError().c_str());
        return 1;
    }
    // Points to a local of main, which is valid because the benchmarks run before main returns.
    g_device = &device;
    if (!benchraw::LibraryLogin(device.CommandPort(), &g_login)) {
        std::fprintf(out, "bench_query: no login\n");
        return 1;
    }
    // One iteration already holds eight searches. Real time is used because much of a search is
    // spent waiting for replies, which CPU time would leave out.
    benchmark::RegisterBenchmark("BM_Search500/library", BM_Library)->Iterations(1)->UseRealTime()->Unit(
        benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Search500/raw", BM_Raw)->Iterations(1)->UseRealTime()->Unit(
        benchmark::kMillisecond);
    console.RunBenchmarks();
    benchmark::Shutdown();
    if (g_library > 0 && g_raw > 0) {
        std::fprintf(out, "recording search of %u records: library %.0f records/s; raw %.0f records/s; ratio %.2f of raw\n",
                     kRecords, g_library, g_raw, g_library / g_raw);
        std::fprintf(out, "FIGURE search_500_records_per_s %.0f %.0f\n", g_library, g_raw);
    }
    // The logout comes while the device is still running to answer it, and the library is stopped
    // before the device.
    Kestrion_UserLogout(g_login);
    Kestrion_Stop();
    device.Stop();
    return 0;
}
