// Command round trips on loopback through a command client and the emulated device
// (build the XML request, frame, send, the device's reply, parse, match) for a small
// request and a 2.4 KB document each way, side by side in the same run with a plain TCP
// ping-pong of the same wire sizes and with the limit of the exchange: the library's own
// request bytes sent by hand to a device of their own, the reply read whole, TinyXML's
// parse of the reply and parse and print of the request (the work no client can skip).
// p50 and p99 of each and the ratios are printed at the end. Also calls per second from
// 8 threads on one session.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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

#include "cmdpacketdefine.h"
#include "bench_console.h"
#include "cfg_exchange.h"
#include "commandclient.h"
#include "emulator/emulatorclient.h"
#include "streampacketdefine.h"

namespace {

using ZEP_NWCommunicationEngine::CCommandClient;

constexpr uint32_t kLargePad = 2300; // makes a document of about 2.4 KB

// A request whose one attribute carries the bulk of the document. It goes out as a
// playback create, a request whose attributes the device does not hold to a fixed list;
// the device's rule answers it with a reply that carries as much.
class CLargeRequest : public ZEP_NWCommunicationEngine::TCaptionPacket<CLargeRequest, 124> {
public:
    static constexpr const char* kCaption = "HistoryStreamCreate";
    std::string pad = std::string(kLargePad, 'p');
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override
    {
        if (archive.IsEncode())
            archive.GetCurrentElement()->SetAttribute("Pad", pad.c_str());
        return 0;
    }
};

// One emulated device and one client per benchmark family: the device keeps every
// log line, so a family never runs behind another's history.
enum { kSmall = 0, kLarge = 1, kThreads = 2, kRawSmall = 3, kRawLarge = 4, kFamilies = 5 };
CCommandClient* g_client[kFamilies] = {};
kst_emu::Emulator* g_device[kFamilies] = {};
constexpr int64_t kRoundTrips = 20000;
std::map<std::string, std::pair<double, double>> g_latency; // name -> p50, p99 in us
std::mutex g_latencyLock;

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

// Wire sizes (header included) of the two requests, measured once.
uint32_t WireSize(ZEP_NWCommunicationEngine::IPacketBase& packet)
{
    std::vector<char> room(65536);
    ZEP_SerializeObject::CSerializeXML archive;
    archive.Initialize(ZEP_SerializeObject::CSerializeXML::MODE_ENCODE, room.data(), 65536);
    archive.SetAttributeValue(1, "Command", "ID", "0");
    archive << packet;
    archive.Flush();
    uint32_t length = 0;
    archive.GetLength(&length);
    return 36 + length;
}

void BM_CommandRoundTrip(benchmark::State& state)
{
    const bool large = state.range(0) != 0;
    std::vector<double> samples;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        uint32_t result = 0;
        if (large) {
            CLargeRequest request;
            ZEP_StreamPacket::CPacketHistoryStreamCreateReply reply;
            result = g_client[kLarge]->Call(&request, &reply, 5000);
        } else {
            ZEP_CmdPacket::CPacketLoginGetFlag request;
            ZEP_CmdPacket::CPacketLoginGetFlagReply reply;
            result = g_client[kSmall]->Call(&request, &reply, 5000);
        }
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
        if (result != 0) {
            state.SkipWithError("call failed");
            break;
        }
    }
    Record(large ? "2.4 KB" : "small", samples, state);
}

bool LoopbackPair(int* a, int* b)
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (listener >= 0)
            ::close(listener);
        return false;
    }
    *a = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (*a < 0 || ::connect(*a, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(listener);
        return false;
    }
    *b = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return *b >= 0;
}

bool ReadAll(int fd, char* data, size_t size)
{
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::recv(fd, data + got, size - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// The baseline: the same number of bytes out and back over a plain loopback socket.
void BM_RawPingPong(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    const bool large = state.range(1) != 0;
    int client = -1, server = -1;
    if (!LoopbackPair(&client, &server)) {
        state.SkipWithError("no loopback connection");
        return;
    }
    std::thread echo([server, size] {
        std::vector<char> buffer(size);
        while (ReadAll(server, buffer.data(), size)) {
            if (::send(server, buffer.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
                break;
        }
    });
    std::vector<char> out(size, 'x'), in(size);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        if (::send(client, out.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size) ||
            !ReadAll(client, in.data(), size)) {
            state.SkipWithError("ping-pong broke");
            break;
        }
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    ::shutdown(client, SHUT_RDWR);
    echo.join();
    ::close(client);
    ::close(server);
    Record(std::string("raw ") + (large ? "2.4 KB" : "small"), samples, state);
}

// The limit: the library's request bytes to a device of their own, the reply read
// whole, TinyXML's parse of the reply and parse and print of the request.
void BM_RawDevice(benchmark::State& state)
{
    const bool large = state.range(0) != 0;
    std::string text;
    if (large) {
        CLargeRequest request;
        text = cfgexchange::RequestDocument(request);
    } else {
        ZEP_CmdPacket::CPacketLoginGetFlag request;
        text = cfgexchange::RequestDocument(request);
    }
    for (auto _ : state) {
        rawpeer::Peer peer(g_device[large ? kRawLarge : kRawSmall]->CommandPort());
        std::vector<double> samples;
        std::string reply;
        if (!cfgexchange::RawExchanges(peer, text, kRoundTrips, &samples, &reply)) {
            state.SkipWithError("a raw exchange failed");
            return;
        }
        Record(std::string("device ") + (large ? "2.4 KB" : "small"), samples, state);
    }
}

// Eight threads on one session: calls per second.
void BM_CommandThreads(benchmark::State& state)
{
    for (auto _ : state) {
        ZEP_CmdPacket::CPacketLoginGetFlag request;
        ZEP_CmdPacket::CPacketLoginGetFlagReply reply;
        if (g_client[kThreads]->Call(&request, &reply, 5000) != 0) {
            state.SkipWithError("call failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

int main(int argc, char** argv)
{
    benchconsole::Console console;
    if (!benchconsole::Begin(&argc, argv, console))
        return 1;
    FILE* out = console.File();

    kst_emu::Emulator emulators[kFamilies];
    CCommandClient clients[kFamilies];
    for (int i = 0; i < kFamilies; ++i) {
        if (!emulators[i].Start()) {
            std::fprintf(out, "bench_command: the emulated device did not start: %s\n",
                         emulators[i].LastError().c_str());
            return 1;
        }
        if (!emulators[i].Ok("reply 124 125 Pad=" + std::string(kLargePad, 'r'))) {
            std::fprintf(out, "bench_command: %s\n", emulators[i].LastError().c_str());
            return 1;
        }
        g_device[i] = &emulators[i];
        if (i == kRawSmall || i == kRawLarge)
            continue; // the raw loop's own connection
        if (clients[i].Start("127.0.0.1", emulators[i].CommandPort(), 3000) != 0) {
            std::fprintf(out, "bench_command: no connection to the emulated device\n");
            return 1;
        }
        g_client[i] = &clients[i];
    }

    ZEP_CmdPacket::CPacketLoginGetFlag small;
    CLargeRequest large;
    const int64_t smallWire = WireSize(small);
    const int64_t largeWire = WireSize(large);

    benchmark::RegisterBenchmark("BM_CommandRoundTrip/small", BM_CommandRoundTrip)->Arg(0)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_RawPingPong/small", BM_RawPingPong)->Args({smallWire, 0})->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_CommandRoundTrip/2.4KB", BM_CommandRoundTrip)->Arg(1)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_RawPingPong/2.4KB", BM_RawPingPong)->Args({largeWire, 1})->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_RawDevice/small", BM_RawDevice)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RawDevice/2.4KB", BM_RawDevice)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_CommandThreads", BM_CommandThreads)->Threads(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
    console.RunBenchmarks();
    benchmark::Shutdown();

    bool complete = true;
    for (const char* name : {"small", "2.4 KB"}) {
        auto command = g_latency.find(name);
        auto raw = g_latency.find(std::string("raw ") + name);
        if (command == g_latency.end() || raw == g_latency.end() || raw->second.first <= 0 || raw->second.second <= 0) {
            std::fprintf(out, "command round trip %-6s: no figures (a benchmark failed)\n", name);
            complete = false;
            continue;
        }
        std::fprintf(out, "command round trip %-6s: p50 %.1f us p99 %.1f us; raw TCP p50 %.1f us p99 %.1f us; "
                     "ratio p50 %.1f p99 %.1f\n",
                     name, command->second.first, command->second.second, raw->second.first, raw->second.second,
                     command->second.first / raw->second.first, command->second.second / raw->second.second);
        auto limit = g_latency.find(std::string("device ") + name);
        if (limit == g_latency.end() || limit->second.first <= 0) {
            std::fprintf(out, "command round trip %-6s: no figures for the raw exchange with the device\n", name);
            complete = false;
            continue;
        }
        std::fprintf(out, "command round trip %-6s: p50 %.1f us; same bytes by hand to the device + TinyXML p50 %.1f "
                     "us p99 %.1f us; ratio p50 %.2f (target <= 1.3)\n",
                     name, command->second.first, limit->second.first, limit->second.second,
                     command->second.first / limit->second.first);
        std::fprintf(out, "FIGURE command_round_trip_%s_p50_us %.1f %.1f\n",
                     std::strcmp(name, "small") == 0 ? "small" : "2.4KB", command->second.first, limit->second.first);
    }
    for (int i = 0; i < kFamilies; ++i) {
        clients[i].Stop();
        g_client[i] = nullptr;
        emulators[i].Stop();
    }
    return complete ? 0 : 1;
}
