// Discovery in the namespace pair (it re-runs itself through the namespace wrapper):
// - a full sweep of ports 1000-65535 by the library beside a raw sendto loop (target 0.8);
// - search answers per second from 100 emulated devices, received by the library's two
//   search sockets and handed to the callback, beside a raw recvfrom loop;
// - the get round trip (base network record) p50/p99 beside a raw UDP ping with the same
//   datagram.
// The raw loops run first, while the library holds no discovery socket.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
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
#include <string>
#include <thread>
#include <vector>

#include "discovery/discoveryemu.h"
#include "kestrion.h"
#include "partnerprobepacket.h"

namespace {

using Clock = std::chrono::steady_clock;
// Each probe round is expected to bring 2 * kDevices = 200 answers: the round sends one group
// probe and one broadcast probe, and each device counts once for each.
constexpr int kDevices = 100;
constexpr uint16_t kAnswerPort = 7000;
constexpr uint16_t kConfigPort = 6000;
// The address main gives the device with index 0. Both get benchmarks ask this one device.
const uint8_t kMac0[6] = {0x02, 0, 0, 0, 0, 0};

kst_discovery::DiscoveryEmu* g_emu = nullptr;
// Grows for the whole run and is not reset between rounds, so a reader takes a value before its
// probe and works with the difference.
std::atomic<uint64_t> g_answers{0};
// Each is written once its benchmark's loop has finished and read by main for the summary. A value
// of 0 means that the benchmark was filtered out or skipped.
double g_rawSweep = 0, g_libSweep = 0, g_rawAnswers = 0, g_libAnswers = 0;
// One sample per round trip, in microseconds, kept whole because percentiles cannot be built from
// a running sum.
std::vector<double> g_rawRtt, g_libRtt;
bool g_libraryStarted = false;

// Relaxed order is enough because the waiting loop needs the number alone and reads no other data
// published by the callback.
void OnAnswer(const tagProbeDeviceConfig*)
{
    g_answers.fetch_add(1, std::memory_order_relaxed);
}

// The port is turned into network order here; inet_addr already returns the address in that order,
// so it must not be converted again.
sockaddr_in Address(const char* ip, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr(ip);
    return a;
}

// A raw socket in the library's place: port 5556, broadcast allowed, group sends by
// 10.77.0.1.
int RawSearchSocket()
{
    // The caller owns the returned descriptor and closes it. The options are set before bind
    // because SO_REUSEADDR has an effect on the bind itself.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Asks for 1 << 21 = 2097152 bytes of receive buffer, since up to 200 answers can arrive in
    // one burst while the loop is still reading the first ones.
    int size = 1 << 21;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // Names the interface by its local address; without it the routing table would choose where
    // group datagrams leave.
    in_addr local{};
    local.s_addr = inet_addr("10.77.0.1");
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local);
    sockaddr_in any = Address("0.0.0.0", 5556);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Receives datagrams until `want` came or the time passed; the count.
int ReceiveSome(int fd, int want, int timeoutMs)
{
    uint8_t buf[32768];
    int got = 0;
    // One deadline covers the whole call. Each poll gets what is left of it, so a slow trickle of
    // datagrams cannot stretch the wait beyond timeoutMs.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got < want) {
        // The cast drops fractions, so a remainder under 1 ms becomes 0 and ends the loop.
        const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            break;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // The contents are not looked at: a datagram of any kind counts as one, while an error or
        // an empty datagram does not.
        if (::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len) > 0)
            ++got;
    }
    return got;
}

// Every library benchmark calls this first and the flag makes later calls free. Starting late
// leaves port 5556 to the raw benchmarks, and the library then stays up until main stops it.
void StartLibrary()
{
    if (g_libraryStarted)
        return;
    Kestrion_Start();
    const tagProbePortRange range = {kAnswerPort, kAnswerPort};
    Kestrion_DeviceProbeStart(&range, &OnAnswer);
    // Answers that come in during this pause raise g_answers before the first round notes its
    // starting value, so they are not credited to that round.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    g_libraryStarted = true;
}

// ---- sweep ---------------------------------------------------------------------------

void BM_SweepRawSendto(benchmark::State& state)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // The same eight bytes as the broadcast probe in BM_AnswersRawRecvfrom.
    const uint8_t request[8] = {0, 0, 0, 0, 0, 0, 0x01, 0x5B};
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        // The counter is wider than a port on purpose: a uint16_t would wrap from 65535 to 0 and
        // the loop would not end.
        for (uint32_t port = 1000; port <= 65535; ++port) {
            sockaddr_in to = Address("255.255.255.255", static_cast<uint16_t>(port));
            ::sendto(fd, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        const double s = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(s);
        seconds += s;
    }
    ::close(fd);
    // The range holds 65535 - 1000 + 1 = 64536 ports. Five iterations make 322680 datagrams, so 2
    // seconds in total would give 161340 per second.
    g_rawSweep = 64536.0 * static_cast<double>(state.iterations()) / seconds;
    state.counters["datagrams/s"] = g_rawSweep;
}

void BM_SweepLibrary(benchmark::State& state)
{
    // Called outside the loop, so the start and its pause stay out of the measured time.
    StartLibrary();
    const tagProbePortRange all = {1000, 65535};
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        // The time covers this call alone, and the number of datagrams is taken from the size of
        // the range, not from a count of what was sent.
        Kestrion_DeviceProbeRefresh(&all);
        const double s = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(s);
        seconds += s;
    }
    g_libSweep = 64536.0 * static_cast<double>(state.iterations()) / seconds;
    state.counters["datagrams/s"] = g_libSweep;
}

// ---- answers from 100 devices ---------------------------------------------------------------

void BM_AnswersRawRecvfrom(benchmark::State& state)
{
    const int fd = RawSearchSocket();
    if (fd < 0) {
        state.SkipWithError("port 5556 is taken");
        return;
    }
    const uint8_t group[8] = {1, 0, 0, 0, 0, 0, 0x01, 0x5B};
    const uint8_t bcast[8] = {0, 0, 0, 0, 0, 0, 0x01, 0x5B};
    const sockaddr_in toGroup = Address("239.239.239.51", 5555);
    const sockaddr_in toBcast = Address("255.255.255.255", kAnswerPort);
    uint64_t total = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        ::sendto(fd, group, 8, 0, reinterpret_cast<const sockaddr*>(&toGroup), sizeof toGroup);
        ::sendto(fd, bcast, 8, 0, reinterpret_cast<const sockaddr*>(&toBcast), sizeof toBcast);
        // Returns as soon as 200 answers are in. A single missing answer holds the round for the
        // full second: 199 answers then give about 199 per second for that round, so a loss weighs
        // heavily on the rate.
        total += static_cast<uint64_t>(ReceiveSome(fd, 2 * kDevices, 1000));
        const double s = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(s);
        seconds += s;
    }
    ::close(fd);
    g_rawAnswers = static_cast<double>(total) / seconds;
    state.counters["answers/s"] = g_rawAnswers;
    // The subtraction is unsigned but cannot wrap, because ReceiveSome stops at 200 per iteration
    // and total therefore stays at or below the expected count.
    state.counters["lost"] = static_cast<double>(2 * kDevices * state.iterations() - total);
}

void BM_AnswersLibrary(benchmark::State& state)
{
    StartLibrary();
    const tagProbePortRange range = {kAnswerPort, kAnswerPort};
    uint64_t total = 0;
    double seconds = 0;
    for (auto _ : state) {
        // Must be read before the refresh, or answers arriving while that call runs would be
        // missed.
        const uint64_t before = g_answers.load();
        const auto begin = Clock::now();
        Kestrion_DeviceProbeRefresh(&range);
        const auto end = begin + std::chrono::milliseconds(1000);
        // Yields instead of sleeping so that the end of the round is noticed quickly; the limit of
        // one second matches the raw loop.
        while (g_answers.load() - before < 2 * kDevices && Clock::now() < end)
            std::this_thread::yield();
        const double s = std::chrono::duration<double>(Clock::now() - begin).count();
        total += g_answers.load() - before;
        state.SetIterationTime(s);
        seconds += s;
    }
    g_libAnswers = static_cast<double>(total) / seconds;
    state.counters["answers/s"] = g_libAnswers;
    // Converted to double before subtracting: the counter can pass 200 between the wait and the
    // last read, and an unsigned result would wrap where this one goes slightly negative.
    state.counters["lost"] = static_cast<double>(2 * kDevices * state.iterations()) - static_cast<double>(total);
}

// ---- get round trip ---------------------------------------------------------------------------

void BM_GetRawPing(benchmark::State& state)
{
    const int fd = RawSearchSocket();
    if (fd < 0) {
        state.SkipWithError("port 5556 is taken");
        return;
    }
    // Built and encoded once, ahead of the loop, so the timing holds the send and the wait for an
    // answer but no encoding. The user and password match those main gives the emulated devices.
    ZEP_NWPartnerProbe::CPacketProbeGetBaseNetConfig request;
    std::memcpy(request.m_Extend.m_abyMac, kMac0, 6);
    request.m_Extend.m_dwSerial = 0x1234;
    request.m_UserAuth.SetUser("admin");
    request.m_UserAuth.SetPassword("admin");
    std::vector<uint8_t> datagram(32768);
    uint32_t length = 0;
    ZEP_NWPartnerProbe::EncodeDatagram(1, &request, datagram.data(), static_cast<uint32_t>(datagram.size()), &length);
    const sockaddr_in to = Address("239.239.239.51", kConfigPort);
    for (auto _ : state) {
        const auto begin = Clock::now();
        ::sendto(fd, datagram.data(), length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ReceiveSome(fd, 1, 1000);
        const double s = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(s);
        // Seconds to microseconds: 0.00012 s is stored as 120.
        g_rawRtt.push_back(s * 1e6);
    }
    ::close(fd);
}

void BM_GetLibrary(benchmark::State& state)
{
    StartLibrary();
    tagProbeUserAuth auth{};
    std::strcpy(auth.user, "admin");
    std::strcpy(auth.password, "admin");
    static tagProbeConfigBlock block;
    for (auto _ : state) {
        // The block is handed over as writable and is used again in each iteration, so the request
        // fields are set anew and do not depend on what the previous call left there.
        block.major = KESTRION_PROBE_GET;
        block.minor = KESTRION_PROBE_BASE_NETWORK;
        const auto begin = Clock::now();
        const uint32_t r = ORVEX_API_DeviceProbeGetConfig(kMac0, kConfigPort, &auth, &block);
        const double s = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(s);
        // A failed get ends the benchmark before its time is stored, so g_libRtt holds successful
        // round trips alone.
        if (r != 0) {
            state.SkipWithError("get failed");
            break;
        }
        g_libRtt.push_back(s * 1e6);
    }
}

// Takes its own copy to sort, leaving the samples in place. The index is rounded down: with 300
// samples p50 reads index 149 (149.5) and p99 index 296 (296.01). No samples give 0.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

} // namespace

int main(int argc, char** argv)
{
    if (kst_discovery::PeerNamespace() == 0) {
        // Outside a namespace pair the program replaces itself with the wrapper, passing its own
        // path and arguments on. When the variable is set, that is not tried again, which keeps it
        // from re-running itself without end.
        if (std::getenv("KST_NETNS_INNER") == nullptr) {
            std::vector<char*> args;
            args.push_back(const_cast<char*>(KST_NETNS_WRAP));
            for (int i = 0; i < argc; ++i)
                args.push_back(argv[i]);
            // execv needs a null pointer at the end of the list. It returns only on failure, and
            // control then reaches the message below.
            args.push_back(nullptr);
            ::execv(KST_NETNS_WRAP, args.data());
        }
        std::printf("discovery benchmarks not run: they need a network namespace (unshare -n, ip, nsenter)\n");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // These strings repeat kAnswerPort and kConfigPort, so a change to either constant has to be
    // made here too.
    std::vector<std::string> emuArgs = {"--ports", "7000-7000", "--port", "6000", "--max-lifetime", "600"};
    for (int i = 0; i < kDevices; ++i) {
        char mac[32];
        // The index fills the last two bytes: device 99 becomes 02:00:00:00:00:63.
        std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i >> 8, i & 0xFF);
        emuArgs.push_back("--device");
        emuArgs.push_back(std::string(mac) + ":admin:admin");
    }
    kst_discovery::DiscoveryEmu emu;
    if (!emu.Start(emuArgs)) {
        std::printf("the emulated devices did not start: %s\n", emu.Error().c_str());
        return 1;
    }
    g_emu = &emu;
    // The order of registration is the order of running. The raw benchmarks come first because the
    // library, once started, is not stopped between benchmarks. Manual time makes the reported
    // figure the one passed to SetIterationTime.
    benchmark::RegisterBenchmark("BM_AnswersRawRecvfrom", BM_AnswersRawRecvfrom)->UseManualTime()->Iterations(50);
    benchmark::RegisterBenchmark("BM_GetRawPing", BM_GetRawPing)->UseManualTime()->Iterations(300);
    benchmark::RegisterBenchmark("BM_SweepRawSendto", BM_SweepRawSendto)->UseManualTime()->Iterations(5);
    benchmark::RegisterBenchmark("BM_AnswersLibrary", BM_AnswersLibrary)->UseManualTime()->Iterations(50);
    benchmark::RegisterBenchmark("BM_GetLibrary", BM_GetLibrary)->UseManualTime()->Iterations(300);
    benchmark::RegisterBenchmark("BM_SweepLibrary", BM_SweepLibrary)->UseManualTime()->Iterations(5);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // False when a filter chose raw benchmarks alone; there is then nothing to stop. The library
    // goes down before the emulated devices it talks to.
    if (g_libraryStarted) {
        Kestrion_DeviceProbeStop();
        Kestrion_Stop();
    }
    emu.Stop();
    // The guard avoids dividing by zero when the raw sweep did not run.
    if (g_rawSweep > 0)
        std::printf("discovery sweep 1000-65535: library %.0f datagrams/s, raw sendto %.0f datagrams/s, ratio %.2f "
                    "(target >= 0.80)\n",
                    g_libSweep, g_rawSweep, g_libSweep / g_rawSweep);
    if (g_rawAnswers > 0)
        std::printf("discovery answers from %d devices: library %.0f answers/s, raw recvfrom %.0f answers/s, ratio %.2f\n",
                    kDevices, g_libAnswers, g_rawAnswers, g_libAnswers / g_rawAnswers);
    std::printf("discovery get round trip: library p50 %.0f us p99 %.0f us, raw UDP ping p50 %.0f us p99 %.0f us\n",
                Percentile(g_libRtt, 0.5), Percentile(g_libRtt, 0.99), Percentile(g_rawRtt, 0.5),
                Percentile(g_rawRtt, 0.99));
    return 0;
}
