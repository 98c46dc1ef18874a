// Media packets of 64 KiB and 1 MiB from a loopback sender through the TCP transfer
// session, side by side with a plain recv loop reading the same stream in the same
// run. The ratio (session throughput / raw throughput) is printed at the end.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_console.h"
#include "transfersessiontcp.h"

namespace {

// A sender thread writes a prebuilt stream of equal packets into one end of a loopback TCP
// connection, and the other end is read either by the library's session, which reports each packet
// to a counting callback, or by a plain recv loop. Both benchmarks time the same span, from before
// the sender starts until the data is in and the sender is joined. Each leaves its throughput in a
// map keyed by packet size, and main pairs the two maps by that key to print the ratio.
typedef std::vector<uint8_t> Bytes;

// 67108864 bytes, which both sizes divide evenly: 1024 packets of 64 KiB or 64 packets of 1 MiB.
constexpr uint64_t kStreamBytes = 64ull << 20; // per iteration

// Writes the highest byte first whatever the host's byte order: 0x1001 becomes 00 00 10 01.
void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// One media packet of the given total size (header included), repeated to fill the stream.
Bytes BuildStream(uint32_t packetSize, uint32_t* packets)
{
    *packets = static_cast<uint32_t>(kStreamBytes / packetSize);
    Bytes one(packetSize, 0x5A);
    PutU32(&one[0], 0x05011150);
    PutU32(&one[4], 0x1001);
    PutU32(&one[8], 16);
    // The packet size less the 32 bytes of these eight words and the 16 written just above: 65536
    // gives 65488. A packet size below 48 would wrap around.
    PutU32(&one[12], packetSize - 32 - 16);
    PutU32(&one[16], 3);
    PutU32(&one[20], 0);
    PutU32(&one[24], 0);
    PutU32(&one[28], 0);
    Bytes stream;
    // One reservation avoids copying the stream again and again as it grows.
    stream.reserve(static_cast<size_t>(packetSize) * *packets);
    for (uint32_t i = 0; i < *packets; ++i)
        stream.insert(stream.end(), one.begin(), one.end());
    return stream;
}

// Needs no second thread, because the listen backlog lets connect finish before accept is called.
// The outputs are written only on success, and the caller then owns both descriptors.
bool ConnectedPair(int* library, int* peer)
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return false;
    int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (accepted < 0)
        return false;
    *library = accepted;
    *peer = client;
    return true;
}

void SendAll(int socket, const Bytes& stream)
{
    size_t position = 0;
    while (position < stream.size()) {
        // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return; without it, SIGPIPE would end the process.
        ssize_t n = ::send(socket, stream.data() + position, stream.size() - position, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        position += static_cast<size_t>(n);
    }
}

// The session makes these calls while the benchmark thread sleeps in Wait, so m_Lock guards the
// count, the target and the lost flag.
class CCountingAction : public ZEP_System::ISessionAction {
public:
    uint32_t ReceiveConnect(ZEP_System::ITransferSession*) override { return 0; }
    uint32_t Receive(ZEP_System::ITransferSession*, uint8_t* pData, uint32_t) override
    {
        benchmark::DoNotOptimize(pData[40]);
        std::lock_guard<std::mutex> guard(m_Lock);
        // Below the target nobody is woken, which spares the waiting thread a wake-up for each
        // packet.
        if (++m_dwPackets >= m_dwTarget)
            m_Done.notify_all();
        return 0;
    }
    uint32_t ReceiveDisconnect(ZEP_System::ITransferSession*) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Never cleared: after a disconnect, each later Wait fails at once.
        m_bLost = true;
        m_Done.notify_all();
        return 0;
    }
    // Waits (at most 60 s) until target packets have arrived since the last call.
    bool Wait(uint32_t target)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        // The condition is tested before sleeping, so packets that came in before the call count
        // too. On a timeout the result is the condition's last value.
        bool ok = m_Done.wait_for(lock, std::chrono::seconds(60), [&] { return m_dwPackets >= target || m_bLost; });
        ok = ok && !m_bLost;
        // Starts the next stream from zero. After a success nothing of this stream is still to
        // come, as it holds exactly the target number of packets.
        m_dwPackets = 0;
        return ok;
    }
    void SetTarget(uint32_t target)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_dwTarget = target;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Done;
    uint32_t m_dwPackets = 0;
    uint32_t m_dwTarget = 0xFFFFFFFF;
    bool m_bLost = false;
};

std::map<uint32_t, double> g_session; // bytes per second by packet size
std::map<uint32_t, double> g_raw;

void BM_TransferSession(benchmark::State& state)
{
    const uint32_t packetSize = static_cast<uint32_t>(state.range(0));
    uint32_t packets = 0;
    const Bytes stream = BuildStream(packetSize, &packets);
    int library = -1, peer = -1;
    if (!ConnectedPair(&library, &peer)) {
        state.SkipWithError("no loopback connection");
        return;
    }
    CCountingAction action;
    // Set before the session starts, because with the initial target the arriving packets would
    // not wake Wait.
    action.SetTarget(packets);
    ZEP_System::CTransferSessionTCP session;
    if (session.Start(static_cast<uint32_t>(library), &action, 1) != 0) {
        state.SkipWithError("session did not start");
        ::close(peer);
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        // Without cref, std::thread would copy the 64 MiB stream inside the timed span. The join
        // in the same iteration keeps the reference valid.
        std::thread sender(SendAll, peer, std::cref(stream));
        const bool ok = action.Wait(packets);
        // Comes before the check of ok, because destroying a thread that has not been joined ends
        // the program.
        sender.join();
        const auto end = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("packets lost");
            break;
        }
        const double s = std::chrono::duration<double>(end - begin).count();
        state.SetIterationTime(s);
        seconds += s;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    // Google Benchmark may call this function several times with more iterations until the minimum
    // time is reached; each call overwrites the entry, so the last run's figure stays.
    if (seconds > 0)
        g_session[packetSize] = static_cast<double>(state.iterations()) * stream.size() / seconds;
    session.Stop();
    ::close(peer);
}

// The baseline: the same stream read by a plain recv loop into a buffer of the same size.
void BM_RawRecv(benchmark::State& state)
{
    const uint32_t packetSize = static_cast<uint32_t>(state.range(0));
    uint32_t packets = 0;
    const Bytes stream = BuildStream(packetSize, &packets);
    int library = -1, peer = -1;
    if (!ConnectedPair(&library, &peer)) {
        state.SkipWithError("no loopback connection");
        return;
    }
    // Stays at 1 MiB for both packet sizes, so one recv can take in several 64 KiB packets.
    std::vector<uint8_t> buffer(1048576);
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        std::thread sender(SendAll, peer, std::cref(stream));
        size_t got = 0;
        // Counts bytes, not packets, since recv returns whatever has arrived. A closed connection
        // or an error ends the loop, and the short count is reported below.
        while (got < stream.size()) {
            ssize_t n = ::recv(library, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        sender.join();
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(buffer[40]);
        if (got != stream.size()) {
            state.SkipWithError("stream cut short");
            break;
        }
        const double s = std::chrono::duration<double>(end - begin).count();
        state.SetIterationTime(s);
        seconds += s;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    if (seconds > 0)
        g_raw[packetSize] = static_cast<double>(state.iterations()) * stream.size() / seconds;
    ::close(library);
    ::close(peer);
}

// Both benchmarks need the same sizes, or a session figure finds no partner in main. With manual
// time, only the spans passed to SetIterationTime count.
BENCHMARK(BM_RawRecv)->Arg(65536)->Arg(1048576)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TransferSession)->Arg(65536)->Arg(1048576)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    benchconsole::Console console;
    if (!benchconsole::Begin(&argc, argv, console))
        return 1;
    console.RunBenchmarks();
    benchmark::Shutdown();
    for (const auto& entry : g_session) {
        auto raw = g_raw.find(entry.first);
        // A size without a raw figure is left out, which also keeps the ratio from dividing by
        // zero.
        if (raw == g_raw.end() || raw->second <= 0)
            continue;
        std::fprintf(console.File(), "media receive %7u-byte packets: session %.0f MiB/s, raw recv %.0f MiB/s, ratio %.2f (target >= 0.90)\n",
                    entry.first, entry.second / 1048576.0, raw->second / 1048576.0, entry.second / raw->second);
    }
    return 0;
}
