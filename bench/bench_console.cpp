// The diagnostic console: a command round trip ("cd /") beside a raw 1040-byte UDP
// ping-pong on loopback (p50 and p99 of each), the sender check's cost on its own, and
// the log mirror per line (1 and 8 threads) without and with a draining peer, beside a
// bare write and a write plus sendto of one frame. Figures are printed side by side at
// the end.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commandrpcserver.h"
#include "globalobject.h"
#include "messageserver.h"
#include "trace.h"

namespace {

// Twelve header bytes and 1028 bytes of text.
constexpr size_t kFrame = 1040;

// The text starts at offset 12, so "cd /" fills bytes 12 to 15. Its terminator isn't copied; the
// zero fill supplies it, which needs a text shorter than 1028 bytes.
std::string Frame(const char* text)
{
    std::string f(kFrame, '\0');
    const unsigned char head[] = {0x05, 0x01, 0x11, 0x54, 0x00, 0x00, 0x10, 0x01, 0x00, 0x00, 0x04, 0x00};
    memcpy(&f[0], head, sizeof head);
    memcpy(&f[12], text, strlen(text));
    return f;
}

// Binds to port 0 on loopback so that the kernel picks a free port, then reads the choice back
// with getsockname. The caller owns the descriptor.
int UdpSocket(uint16_t* port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    // Asks for 4 MiB so that bursts of frames can queue; the kernel may grant less, according to
    // its own limit.
    int size = 1 << 22;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    return fd;
}

void SendTo(int fd, uint16_t port, const void* data, size_t size)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    (void)!sendto(fd, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// Guards g_Samples while benchmarks record. The summary in main reads the map without it, once the
// runs are over.
std::mutex g_FiguresLock;
std::map<std::string, std::vector<double>> g_Samples; // microseconds per round trip

void Record(const std::string& name, std::vector<double>& samples)
{
    std::lock_guard<std::mutex> guard(g_FiguresLock);
    std::vector<double>& all = g_Samples[name];
    // Appends, because the framework may call a benchmark several times while it settles on an
    // iteration count. The n in the summary therefore includes those shorter runs and can exceed
    // the reported iterations.
    all.insert(all.end(), samples.begin(), samples.end());
}

// Takes a copy because it sorts. The index is rounded down without interpolation: for 100 samples
// p50 reads index 49 (49.5) and p99 index 98 (98.01). No samples give 0.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// Starts the process-wide server on first use and hands the running one to later callers; main
// stops it at the end.
ZEP_CommandRPC::CCommandRPCServer& Console()
{
    ZEP_CommandRPC::CCommandRPCServer& server = GetGlobalObject().GetCommandRPCServer();
    if (!server.IsStarted())
        server.Start();
    return server;
}

// ---- round trips ----------------------------------------------------------------------

void BM_ConsoleRoundTrip(benchmark::State& state)
{
    ZEP_CommandRPC::CCommandRPCServer& server = Console();
    uint16_t mine = 0;
    int fd = UdpSocket(&mine);
    const std::string frame = Frame("cd /");
    // Larger than any UDP payload, so a reply is never cut short and the length test below sees
    // its true size.
    std::vector<char> reply(70000);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        SendTo(fd, server.GetPort(), frame.data(), frame.size());
        ssize_t n = recv(fd, reply.data(), reply.size(), 0);
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
        if (n != static_cast<ssize_t>(kFrame))
            state.SkipWithError("no frame back");
    }
    // The server outlives this benchmark, so its peer is dropped before the socket closes and the
    // later ones don't inherit it.
    server.ClearPeer();
    close(fd);
    Record("round trip: console \"cd /\"", samples);
}
BENCHMARK(BM_ConsoleRoundTrip)->UseRealTime();

void BM_RawUdpPingPong(benchmark::State& state)
{
    uint16_t echoPort = 0;
    int echo = UdpSocket(&echoPort);
    std::atomic<bool> stop{false};
    // Captures the socket and the flag by reference, so it must be joined before this function
    // returns.
    std::thread echoer([&] {
        std::vector<char> buffer(70000);
        while (!stop.load()) {
            pollfd p{echo, POLLIN, 0};
            // The 50 ms timeout lets an idle thread look at the stop flag again; a blocking
            // receive could hold up the join for good.
            if (poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(echo, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n > 0)
                (void)!sendto(echo, buffer.data(), static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    });
    uint16_t mine = 0;
    int fd = UdpSocket(&mine);
    const std::string frame = Frame("cd /");
    std::vector<char> reply(70000);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        SendTo(fd, echoPort, frame.data(), frame.size());
        (void)!recv(fd, reply.data(), reply.size(), 0);
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    // The order matters: the thread is told to stop and joined before the socket it polls is
    // closed.
    stop.store(true);
    echoer.join();
    close(fd);
    close(echo);
    Record("round trip: raw 1040-byte UDP ping-pong", samples);
}
BENCHMARK(BM_RawUdpPingPong)->UseRealTime();

// The sender check alone: one socket-diagnostics dump of each table at the sender's
// port, for a sender that passes and for one whose socket is gone (refused).
void SenderCheck(benchmark::State& state, bool refused)
{
    uint16_t mine = 0;
    int fd = UdpSocket(&mine);
    // Closing the socket leaves its port number in mine, so the check looks up a port this
    // benchmark no longer holds. The -1 prevents a second close at the end.
    if (refused) {
        close(fd);
        fd = -1;
    }
    ZEP_NWCommunicationEngine::CUdpPortOwners owners;
    // Opened once ahead of the loop, so the samples hold the check alone and not the setup.
    owners.Open();
    std::vector<double> samples;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(ZEP_NWCommunicationEngine::CheckConsoleSender(owners, 0x7F000001, mine, 7257));
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    if (fd >= 0)
        close(fd);
    Record(refused ? "sender check alone, refused (socket gone)" : "sender check alone", samples);
}
void BM_SenderCheck(benchmark::State& state)
{
    SenderCheck(state, false);
}
BENCHMARK(BM_SenderCheck)->UseRealTime();
void BM_SenderCheckRefused(benchmark::State& state)
{
    SenderCheck(state, true);
}
BENCHMARK(BM_SenderCheckRefused)->UseRealTime();

// ---- the log mirror ---------------------------------------------------------------------

const char* const kLine = "[Brannock] client/src/src/realstream.cpp ZEP_ApplicationLayer::CRealStream::"
                          "CheckPacketSerial 435 expect:%d real:%d packet lose.\n";

// A peer that reads and throws away what it gets, so a sender isn't measured against a receive
// buffer that stays full.
struct Drain {
    Drain()
    {
        // The socket must exist before the thread starts, since the thread polls it at once.
        fd = UdpSocket(&port);
        worker = std::thread([this] {
            std::vector<char> buffer(70000);
            while (!stop.load()) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 50) > 0)
                    while (recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
                    }
            }
        });
    }
    ~Drain()
    {
        // Joining before the close keeps the thread from polling a descriptor that is gone or has
        // been reused.
        stop.store(true);
        worker.join();
        close(fd);
    }
    int fd = -1;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::thread worker;
};

// Made on first use and kept for the life of the process, so the 1-thread and 8-thread runs share
// one drain.
Drain* g_pDrain = nullptr;

void BM_MirrorNoPeer(benchmark::State& state)
{
    // Thread 0 alone does the setup. The framework holds all threads at the start of the loop, so
    // none logs a line before the peer is cleared.
    if (state.thread_index() == 0) {
        Console().ClearPeer();
    }
    int i = 0;
    for (auto _ : state)
        ZEP_System::Trace(kLine, i, i + 2), ++i;
}
BENCHMARK(BM_MirrorNoPeer)->Threads(1)->Threads(8)->UseRealTime();

void BM_MirrorWithPeer(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        if (g_pDrain == nullptr)
            g_pDrain = new Drain();
        Console().SetPeer(0x7F000001, g_pDrain->port);
    }
    // Counts per thread and only varies the text: the first line reads expect:0 real:2.
    int i = 0;
    for (auto _ : state)
        ZEP_System::Trace(kLine, i, i + 2), ++i;
    // Threads also wait for each other on leaving the loop, so no thread is still logging when the
    // peer goes.
    if (state.thread_index() == 0)
        Console().ClearPeer();
}
BENCHMARK(BM_MirrorWithPeer)->Threads(1)->Threads(8)->UseRealTime();

// Baselines: the same line formatted and written, and written plus one frame sent.
void BM_RawWrite(benchmark::State& state)
{
    char line[1024];
    int i = 0;
    for (auto _ : state) {
        // The formatted line is far shorter than the buffer, so n is also the number of bytes
        // stored and can be passed straight to write.
        int n = snprintf(line, sizeof line, kLine, i, i + 2);
        (void)!write(STDOUT_FILENO, line, static_cast<size_t>(n));
        ++i;
    }
}
BENCHMARK(BM_RawWrite)->Threads(1)->Threads(8)->UseRealTime();

void BM_RawWriteSendto(benchmark::State& state)
{
    static std::mutex sendLock; // one socket, one sender at a time, like the mirror
    static Drain* drain = nullptr;
    static int fd = -1;
    // The statics are shared by all threads and later runs. Thread 0 fills them once, before the
    // loop's start barrier lets the others use them.
    if (state.thread_index() == 0 && drain == nullptr) {
        drain = new Drain();
        uint16_t unused = 0;
        fd = UdpSocket(&unused);
    }
    char line[1024];
    std::string frame(kFrame, '\0');
    int i = 0;
    for (auto _ : state) {
        int n = snprintf(line, sizeof line, kLine, i, i + 2);
        (void)!write(STDOUT_FILENO, line, static_cast<size_t>(n));
        // Taken after formatting and writing, so with 8 threads those run in parallel and only the
        // frame copy and the send are serialised. The header bytes stay zero, which the drain
        // doesn't mind.
        std::lock_guard<std::mutex> guard(sendLock);
        memcpy(&frame[12], line, static_cast<size_t>(n));
        SendTo(fd, drain->port, frame.data(), frame.size());
        ++i;
    }
}
BENCHMARK(BM_RawWriteSendto)->Threads(1)->Threads(8)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The library's lines (and the baselines' writes) go to /dev/null; the figures go to
    // the standard output this program was given.
    std::ofstream out("/dev/stdout");
    // Flushes what stdio already holds to the original output before descriptor 1 is redirected.
    fflush(stdout);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);
    close(null);
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_None);
    // The reporter writes to std::cout by default, which now ends in /dev/null, so both of its
    // streams are pointed at the saved output.
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&out);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    char line[256];
    out << "\n== console round trips (microseconds)\n";
    // The map is ordered by name, so the rows come out alphabetically and not in the order the
    // benchmarks ran.
    for (const auto& kv : g_Samples) {
        snprintf(line, sizeof line, "  %-45s p50 %8.1f  p99 %8.1f  (n=%zu)\n", kv.first.c_str(),
                 Percentile(kv.second, 0.5), Percentile(kv.second, 0.99), kv.second.size());
        out << line;
    }
    out << "  (mirror figures: compare BM_MirrorNoPeer with BM_RawWrite and BM_MirrorWithPeer with "
           "BM_RawWriteSendto, thread for thread)\n";
    out.flush();
    // Fetched directly and not through Console(), which would start a server that no selected
    // benchmark had needed.
    GetGlobalObject().GetCommandRPCServer().Stop();
    return 0;
}
