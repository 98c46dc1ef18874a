// Live streams from the emulated device, each figure beside a plain recv loop of the same
// run reading the same device's streams:
//  - one stream, frames of 1 KiB, 64 KiB and 512 KiB as fast as the device sends them,
//    through the library to the frame callback, beside a recv loop on a media connection
//    of the device opened by hand: MB/s, frames/s and their ratio;
//  - a load run of 8 logins x 64 streams at 30 frames/s of 64 KiB for
//    KST_BENCH_LIVE_SECONDS (default 10): serial gaps seen in the callbacks, streams made
//    anew by the library's recovery, frames/s, MB/s, the latency from the device's send
//    stamp to callback entry (p50, p99) and the process's CPU seconds per GB, beside the
//    same 512 streams read by one epoll/recv loop.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_console.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"
#include "kestrion.h"

namespace {

constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-password-1";
constexpr uint32_t kLogins = 8;
constexpr uint32_t kStreamsPerLogin = 64;
constexpr uint32_t kStreams = kLogins * kStreamsPerLogin;
constexpr uint32_t kLoadRate = 30;
constexpr uint32_t kLoadSize = 65536;
// Bytes on the wire ahead of each frame's payload, header and depict together 80. The raw loops
// use them to turn byte totals into frames: a 1024-byte frame takes 1104 bytes.
constexpr size_t kMediaHeader = 32;
constexpr size_t kLiveDepict = 48;

using Clock = std::chrono::steady_clock;

// Points at the emulator owned by main, which sets it once the device has started. The helpers
// below use it unchecked, so none may run earlier.
kst_emu::Emulator* g_emulator = nullptr;
FILE* g_out = stdout;

struct Rate {
    double bytesPerSecond = 0;
    double framesPerSecond = 0;
};
// The benchmarks fill both maps and main joins them by frame size after the runs. A size measured
// again replaces its earlier figure.
std::map<uint32_t, Rate> g_library; // by frame size
std::map<uint32_t, Rate> g_raw;

double Seconds(Clock::time_point begin, Clock::time_point end)
{
    return std::chrono::duration<double>(end - begin).count();
}

// Taken from CLOCK_MONOTONIC because the load callback subtracts the device's send stamp from it;
// the difference has a meaning only if both sides read the same clock.
uint64_t MonotonicNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// User plus system time of the whole process, so the work of the library's own threads is
// included.
double CpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

KestrionLoginInfo LoginInfo()
{
    KestrionLoginInfo info;
    std::memset(&info, 0, sizeof info);
    std::snprintf(info.address, sizeof info.address, "127.0.0.1");
    info.port = g_emulator->CommandPort();
    std::snprintf(info.user, sizeof info.user, "%s", kUser);
    std::snprintf(info.password, sizeof info.password, "%s", kPassword);
    return info;
}

// Goes back to the default settings before applying the new ones, so nothing stays over from the
// previous run. The second command is sent only if the first was accepted. Frames(30, 65536, true)
// sends "rate=30 size=65536 count=0 serial=1 stamp=on" after the "stream frames" words.
bool Frames(uint32_t rate, uint32_t size, bool stamp)
{
    return g_emulator->Ok("stream frames default") &&
           g_emulator->Ok("stream frames rate=" + std::to_string(rate) + " size=" + std::to_string(size) +
                          " count=0 serial=1 stamp=" + (stamp ? "on" : "off"));
}

// A live stream of the device opened by hand: create and start on a command connection
// of its own, frames read straight off the bound media connection.
class RawStream {
public:
    // The command connection is borrowed and shared by several streams in the load run, so it must
    // outlive each of them.
    explicit RawStream(rawpeer::Peer& command) : m_Command(command) {}

    // Creates the stream on the command connection, binds a new media connection to the session
    // number from the answer, then asks for the start. The first step that fails ends it with
    // false. The caller's serial advances by one for each request.
    bool Open(uint32_t* serial)
    {
        std::string body;
        if (!Ask(serial, "136", "<RealStreamCreateRequest Channel=\"1\" Mode=\"1\" Type=\"1\" />", &body))
            return false;
        const size_t at = body.find("MediaSession=\"");
        if (at == std::string::npos)
            return false;
        // 14 is the length of the text MediaSession=" including its quote, so parsing begins at
        // the first digit and stops at the closing quote.
        m_dwSession = static_cast<uint32_t>(std::strtoul(body.c_str() + at + 14, nullptr, 10));
        m_Media.reset(new rawpeer::Peer(g_emulator->MediaPort()));
        const std::string flag = rawpeer::Word(0x05011150) + rawpeer::Word(0x1001) + rawpeer::Word(4) +
                                 rawpeer::Word(0) + rawpeer::Word(3) + rawpeer::Word(0) + rawpeer::Word(0) +
                                 rawpeer::Word(0) + rawpeer::Word(m_dwSession);
        std::string answer;
        // The whole 36-byte answer is consumed before the start request, so it is not left in the
        // socket for the recv loops to count as stream data.
        if (!m_Media->Connected() || !m_Media->Send(flag) || !m_Media->Read(36, 3000, &answer))
            return false;
        return Ask(serial, "138",
                   "<RealStreamStartRequest MediaSession=\"" + std::to_string(m_dwSession) + "\" />", &body) &&
               body.find("Result=\"0\"") != std::string::npos;
    }
    int Fd() const { return m_Media ? m_Media->Fd() : -1; }
    // Closing the media connection ends the stream on the device.
    void Close() { m_Media.reset(); }

private:
    bool Ask(uint32_t* serial, const std::string& id, const std::string& element, std::string* body)
    {
        // Incremented before use: a caller starting at 0x100 sends 0x101 first. Each request waits
        // for one packet, up to 3000 ms, before the next is sent, which keeps requests and answers
        // paired on the shared connection.
        ++*serial;
        std::string header;
        return m_Command.Send(rawpeer::Packet(*serial, rawpeer::Doc(id, element))) &&
               m_Command.ReadPacket(3000, &header, body);
    }

    rawpeer::Peer& m_Command;
    std::unique_ptr<rawpeer::Peer> m_Media;
    uint32_t m_dwSession = 0;
};

// ---- one stream as fast as the device sends -------------------------------------------

struct FastCounter {
    // Atomic because the callback adds to them while the benchmark thread sleeps through its
    // window and then reads them. Relaxed adds are enough, as these are plain counts that guard no
    // other data.
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> bytes{0};
};
FastCounter g_fast;

uint32_t OnFastFrame(uint32_t, KestrionRealFrameInfo* frame, uint32_t)
{
    // Reads the last payload byte, so the pointer and length handed over are really used. The
    // check keeps an empty frame from indexing at length minus one.
    if (frame->data != nullptr && frame->length != 0)
        benchmark::DoNotOptimize(frame->data[frame->length - 1]);
    g_fast.bytes.fetch_add(frame->length, std::memory_order_relaxed);
    g_fast.frames.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

constexpr auto kWindow = std::chrono::milliseconds(1000);

void BM_LiveLibrary(benchmark::State& state)
{
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    if (!Frames(0, size, false)) {
        state.SkipWithError("the device took no frame settings");
        return;
    }
    const KestrionLoginInfo info = LoginInfo();
    uint32_t login = 0xFFFFFFFFu, stream = 0xFFFFFFFFu;
    if (Kestrion_UserLogin(&login, &info) != 0) {
        state.SkipWithError("login failed");
        return;
    }
    KestrionRealStreamPara para{};
    para.channel = 1;
    para.mode = 1;
    para.type = 1;
    // The callback is registered before the control call with 1 that sets the stream going, so it
    // is in place when the first frame arrives. A failed step keeps the later ones from being
    // called.
    if (Kestrion_RealStreamConnect(&stream, login, &para) != 0 || Kestrion_StreamMediaCB(stream, &OnFastFrame, 0) != 0 ||
        Kestrion_StreamMediaControl(stream, 1) != 0) {
        state.SkipWithError("the stream did not open");
        Kestrion_UserLogout(login);
        return;
    }
    // Warm up: the first frames, then a quarter of a second.
    const Clock::time_point until = Clock::now() + std::chrono::seconds(5);
    // Gives up after five seconds without an error of its own; if still nothing arrives, the
    // windows count zero frames and the run is reported as "no frames".
    while (g_fast.frames.load() == 0 && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    uint64_t bytes = 0, frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        // Each window is the difference of two readings of running totals, so the warm-up frames
        // drop out. The measured time is used instead of the nominal second: a sleep that lasts
        // 1.002 s is divided by 1.002.
        const uint64_t b0 = g_fast.bytes.load(), f0 = g_fast.frames.load();
        const Clock::time_point begin = Clock::now();
        std::this_thread::sleep_for(kWindow);
        const uint64_t b1 = g_fast.bytes.load(), f1 = g_fast.frames.load();
        const double s = Seconds(begin, Clock::now());
        // The benchmarks are registered with UseManualTime, so this value is the time that gets
        // reported for the iteration.
        state.SetIterationTime(s);
        seconds += s;
        bytes += b1 - b0;
        frames += f1 - f0;
    }
    Kestrion_StreamMediaControl(stream, 2);
    Kestrion_RealStreamDisconnect(stream);
    Kestrion_UserLogout(login);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    if (frames == 0 || seconds <= 0) {
        state.SkipWithError("no frames");
        return;
    }
    state.counters["frames/s"] = frames / seconds;
    g_library[size] = Rate{bytes / seconds, frames / seconds};
    // Back to zero so that the warm-up for the next frame size waits for a frame of its own.
    g_fast.bytes.store(0);
    g_fast.frames.store(0);
}

// The baseline: the same device stream read by a plain recv loop into a 1 MiB buffer.
void BM_LiveRawRecv(benchmark::State& state)
{
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    if (!Frames(0, size, false)) {
        state.SkipWithError("the device took no frame settings");
        return;
    }
    rawpeer::Peer command(g_emulator->CommandPort());
    // Declared after the command connection it refers to, so it is destroyed first on every
    // return.
    RawStream stream(command);
    uint32_t serial = 0x100;
    if (!command.Connected() || !stream.Open(&serial)) {
        state.SkipWithError("the raw stream did not open");
        return;
    }
    std::vector<uint8_t> buffer(1048576);
    // The deadline is checked only between reads, so one recv can run past it by up to the
    // one-second socket timeout. Callers therefore measure the elapsed time themselves. A timeout,
    // an error or a closed connection ends the loop early with the bytes read so far.
    const auto drain = [&](Clock::time_point end) {
        uint64_t got = 0;
        while (Clock::now() < end) {
            const ssize_t n = ::recv(stream.Fd(), buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            got += static_cast<uint64_t>(n);
        }
        return got;
    };
    timeval timeout{1, 0}; // bounds each recv
    ::setsockopt(stream.Fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Reads for a quarter of a second and discards the count, so start-up is not part of the
    // figures.
    drain(Clock::now() + std::chrono::milliseconds(250));
    uint64_t bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        const Clock::time_point begin = Clock::now();
        const uint64_t got = drain(begin + kWindow);
        const double s = Seconds(begin, Clock::now());
        state.SetIterationTime(s);
        seconds += s;
        bytes += got;
    }
    benchmark::DoNotOptimize(buffer[40]);
    stream.Close();
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    if (bytes == 0 || seconds <= 0) {
        state.SkipWithError("no bytes");
        return;
    }
    // Frames are not parsed here but worked out from wire bytes: with 1024-byte frames, 110,400
    // bytes divided by 32 + 48 + 1024 make 100 frames. A window may begin or end inside a frame,
    // hence the fractional type.
    const double frames = static_cast<double>(bytes) / static_cast<double>(kMediaHeader + kLiveDepict + size);
    state.counters["frames/s"] = frames / seconds;
    g_raw[size] = Rate{bytes / seconds, frames / seconds};
}

// Three windows of about one second for each size. The sizes must match those of the library
// benchmark below, because main prints only sizes present in both maps.
BENCHMARK(BM_LiveRawRecv)->Arg(1024)->Arg(65536)->Arg(524288)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveLibrary)->Arg(1024)->Arg(65536)->Arg(524288)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the load run ------------------------------------------------------------------------

// The inverse of 131 modulo 256: data byte 8 of frame n is (n * 131 + 8) & 0xFF.
uint8_t InverseOf131()
{
    // Only odd numbers have an inverse modulo 256, so even ones are skipped. The search ends at
    // 43, since 131 * 43 = 5633 = 22 * 256 + 1.
    for (uint32_t x = 1; x < 256; x += 2) {
        if (((131u * x) & 0xFF) == 1)
            return static_cast<uint8_t>(x);
    }
    return 0;
}
const uint8_t g_inverse = InverseOf131();

// State of one stream, written by its callback and read by the load run, both under the lock. The
// mutex cannot be moved, so the vector holds pointers.
struct LoadStream {
    std::mutex lock;
    bool seen = false;
    uint8_t lastSerial = 0; // the frame serial modulo 256
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint64_t gaps = 0;      // frames missing between two callbacks
    uint64_t bad = 0;       // frames of the wrong length or with a broken pattern
    std::vector<uint32_t> latencyUs;
};
std::vector<std::unique_ptr<LoadStream>> g_load;
// Set only during the measured interval, so latencies from opening and settling are not recorded.
// Frames, gaps and bad frames are counted regardless of it.
std::atomic<bool> g_sampling{false};

uint32_t OnLoadFrame(uint32_t, KestrionRealFrameInfo* frame, uint32_t userData)
{
    // Taken before the lock, so time spent waiting for it does not count as delivery latency.
    const uint64_t now = MonotonicNs();
    if (userData >= g_load.size())
        return 0;
    LoadStream& s = *g_load[userData];
    std::lock_guard<std::mutex> guard(s.lock);
    // Also protects the reads of byte 8 and of the last byte below. A frame turned away here
    // leaves lastSerial unchanged, so the next good frame counts it as a gap too.
    if (frame->data == nullptr || frame->length != kLoadSize) {
        ++s.bad;
        return 0;
    }
    const uint8_t* d = frame->data;
    // The first eight bytes hold the send time in nanoseconds, most significant byte first.
    uint64_t stamp = 0;
    for (int b = 0; b < 8; ++b)
        stamp = (stamp << 8) | d[b];
    // Undoes the pattern to recover the serial modulo 256. For serial 5, byte 8 is (655 + 8) &
    // 0xFF = 151; then (151 - 8) * 43 = 6149, which is 5 modulo 256.
    const uint8_t serial = static_cast<uint8_t>((d[8] - 8) * g_inverse);
    // The last byte must follow from the same serial, so a frame whose end does not belong to its
    // beginning is noticed. For serial 5 it is (655 + 65535) & 0xFF = 142. Such a frame is counted
    // as bad and still as a frame.
    if (static_cast<uint8_t>(serial * 131u + kLoadSize - 1) != d[kLoadSize - 1])
        ++s.bad;
    // The subtraction wraps modulo 256: after serial 254, serial 1 gives 2, for the missing 255
    // and 0. A loss of exactly 256 frames shows as no gap, and a repeated serial counts as 255.
    if (s.seen)
        s.gaps += static_cast<uint8_t>(serial - s.lastSerial - 1);
    s.seen = true;
    s.lastSerial = serial;
    ++s.frames;
    s.bytes += frame->length;
    // A stamp later than now is left out, because the unsigned subtraction would wrap to a huge
    // value. The rest is stored in microseconds, capped to 32 bits.
    if (g_sampling.load(std::memory_order_relaxed) && now >= stamp)
        s.latencyUs.push_back(static_cast<uint32_t>(std::min<uint64_t>((now - stamp) / 1000, 0xFFFFFFFFu)));
    return 0;
}

uint32_t LoadSeconds()
{
    // Without the variable the run lasts 10 seconds. Other values are held between 1 and 120; text
    // that is not a number parses as 0 and so becomes 1.
    const char* text = std::getenv("KST_BENCH_LIVE_SECONDS");
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 10;
    return static_cast<uint32_t>(std::max(1L, std::min(120L, value)));
}

size_t CountLines(const char* prefix, const char* word)
{
    size_t n = 0;
    for (const std::string& line : g_emulator->LogLines(prefix))
        n += line.find(word) != std::string::npos ? 1 : 0;
    return n;
}

// With ok false and all figures zero by default, a run that returns early already reads as failed.
// The raw run leaves gaps, bad, recreated and the latencies at zero, as it does not measure them.
struct LoadFigures {
    bool ok = false;
    double seconds = 0;
    uint64_t frames = 0, bytes = 0, gaps = 0, bad = 0;
    double cpu = 0;
    double p50 = 0, p99 = 0;
    size_t recreated = 0, opened = 0;
};

LoadFigures RunLibraryLoad(uint32_t seconds)
{
    LoadFigures f;
    if (!Frames(kLoadRate, kLoadSize, true))
        return f;
    // Filled completely before the first login, because the callback reads the vector's size and
    // elements without a lock on the vector itself.
    g_load.clear();
    for (uint32_t i = 0; i < kStreams; ++i)
        g_load.emplace_back(new LoadStream);
    const KestrionLoginInfo info = LoginInfo();
    std::vector<uint32_t> logins, streams;
    const size_t createsBefore = CountLines("STREAM", "op=create");
    for (uint32_t l = 0; l < kLogins; ++l) {
        uint32_t login = 0xFFFFFFFFu;
        if (Kestrion_UserLogin(&login, &info) != 0) {
            std::fprintf(g_out, "load: login %u failed\n", l);
            break;
        }
        logins.push_back(login);
        for (uint32_t k = 0; k < kStreamsPerLogin; ++k) {
            KestrionRealStreamPara para{};
            para.channel = k + 1;
            para.mode = 1;
            para.type = 1;
            uint32_t stream = 0xFFFFFFFFu;
            // The slot in g_load that the callback gets back as userData. It advances only when a
            // stream opens fully, so with all of them open the slots run from 0 to 511.
            const uint32_t index = static_cast<uint32_t>(streams.size());
            uint32_t result = Kestrion_RealStreamConnect(&stream, login, &para);
            if (result == 0)
                result = Kestrion_StreamMediaCB(stream, &OnLoadFrame, index);
            if (result == 0)
                result = Kestrion_StreamMediaControl(stream, 1);
            if (result != 0) {
                std::fprintf(g_out, "load: stream %u of login %u failed with %u\n", k, l, result);
                // Leaves only this login's streams; the next login is still tried. A failed login,
                // in contrast, ends the whole opening loop.
                break;
            }
            streams.push_back(stream);
        }
    }
    f.opened = streams.size();
    // Creates logged up to here belong to the opening. Any logged after it, until the count below,
    // are taken as streams made anew.
    const size_t createsOpened = CountLines("STREAM", "op=create");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Streams have been delivering since they were opened, so the totals at this point are taken
    // off again at the end. Gaps and bad frames are not reduced, so a loss during opening also
    // counts against the run.
    uint64_t frames0 = 0, bytes0 = 0;
    for (auto& s : g_load) {
        std::lock_guard<std::mutex> guard(s->lock);
        frames0 += s->frames;
        bytes0 += s->bytes;
    }
    const double cpu0 = CpuSeconds();
    const Clock::time_point begin = Clock::now();
    g_sampling.store(true);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    g_sampling.store(false);
    const Clock::time_point end = Clock::now();
    const double cpu1 = CpuSeconds();
    std::vector<uint32_t> latency;
    for (auto& s : g_load) {
        std::lock_guard<std::mutex> guard(s->lock);
        f.frames += s->frames;
        f.bytes += s->bytes;
        f.gaps += s->gaps;
        f.bad += s->bad;
        latency.insert(latency.end(), s->latencyUs.begin(), s->latencyUs.end());
    }
    f.frames -= frames0;
    f.bytes -= bytes0;
    f.seconds = Seconds(begin, end);
    f.cpu = cpu1 - cpu0;
    // Counted before the streams are disconnected, so the log covers the settling time and the
    // measured interval.
    f.recreated = CountLines("STREAM", "op=create") - createsOpened;
    (void)createsBefore;
    for (uint32_t stream : streams)
        Kestrion_RealStreamDisconnect(stream);
    for (uint32_t login : logins)
        Kestrion_UserLogout(login);
    if (!latency.empty()) {
        std::sort(latency.begin(), latency.end());
        // Picks from the sorted samples by position and turns microseconds into milliseconds: of
        // 1000 samples, p50 is the one at index 500 and p99 the one at index 990.
        f.p50 = latency[latency.size() / 2] / 1000.0;
        f.p99 = latency[std::min(latency.size() - 1, latency.size() * 99 / 100)] / 1000.0;
    }
    f.ok = streams.size() == kStreams && f.gaps == 0 && f.bad == 0 && f.recreated == 0;
    return f;
}

// The baseline: the same 512 device streams read by one epoll loop with plain recv calls.
LoadFigures RunRawLoad(uint32_t seconds)
{
    LoadFigures f;
    if (!Frames(kLoadRate, kLoadSize, true))
        return f;
    std::vector<std::unique_ptr<rawpeer::Peer>> commands;
    std::vector<std::unique_ptr<RawStream>> streams;
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    if (poller < 0)
        return f;
    for (uint32_t l = 0; l < kLogins; ++l) {
        commands.emplace_back(new rawpeer::Peer(g_emulator->CommandPort()));
        // The serial belongs to the command connection, so all 64 streams of this login continue
        // the same count.
        uint32_t serial = 0x100;
        for (uint32_t k = 0; k < kStreamsPerLogin && commands.back()->Connected(); ++k) {
            std::unique_ptr<RawStream> stream(new RawStream(*commands.back()));
            if (!stream->Open(&serial))
                break;
            epoll_event event{};
            event.events = EPOLLIN;
            // The descriptor is what the drain loop reads from. The socket becomes non-blocking
            // only after Open has finished its request and answer exchange.
            event.data.fd = stream->Fd();
            ::fcntl(stream->Fd(), F_SETFL, ::fcntl(stream->Fd(), F_GETFL) | O_NONBLOCK);
            ::epoll_ctl(poller, EPOLL_CTL_ADD, stream->Fd(), &event);
            streams.push_back(std::move(stream));
        }
    }
    f.opened = streams.size();
    std::vector<uint8_t> buffer(1048576);
    // Room for one event per stream, so a single wait can report all 512 sockets.
    std::vector<epoll_event> events(kStreams);
    const auto drain = [&](Clock::time_point until) {
        uint64_t got = 0;
        while (Clock::now() < until) {
            // Wakes after at most 50 ms, so the deadline is still checked when no data arrives. A
            // failed wait gives -1 and the loop over events is skipped.
            const int n = ::epoll_wait(poller, events.data(), static_cast<int>(events.size()), 50);
            for (int i = 0; i < n; ++i) {
                // At most 64 reads per socket and pass, so one busy stream cannot hold up the
                // others. Data left over is reported again by the next wait, as the sockets are
                // registered level-triggered.
                for (int reads = 0; reads < 64; ++reads) {
                    const ssize_t r = ::recv(events[i].data.fd, buffer.data(), buffer.size(), 0);
                    if (r <= 0)
                        break;
                    got += static_cast<uint64_t>(r);
                }
            }
        }
        return got;
    };
    // Clears what piled up in the sockets while the streams were being opened; those bytes are not
    // counted.
    drain(Clock::now() + std::chrono::milliseconds(500));
    const double cpu0 = CpuSeconds();
    const Clock::time_point begin = Clock::now();
    f.bytes = drain(begin + std::chrono::seconds(seconds));
    const Clock::time_point end = Clock::now();
    f.cpu = CpuSeconds() - cpu0;
    f.seconds = Seconds(begin, end);
    // The integer division drops a partial frame. For 1,000,000 wire bytes at 65,616 per frame it
    // gives 15 frames, and the payload below becomes 983,040 bytes.
    f.frames = f.bytes / (kMediaHeader + kLiveDepict + kLoadSize);
    f.bytes = f.frames * kLoadSize; // payload, as the callbacks count it
    benchmark::DoNotOptimize(buffer[40]);
    // The streams hold references to the command connections, so they go first.
    streams.clear();
    commands.clear();
    ::close(poller);
    f.ok = f.opened == kStreams;
    return f;
}

void PrintLoad(const LoadFigures& library, const LoadFigures& raw, uint32_t seconds)
{
    // 512 streams at 30 frames/s make 15,360 frames/s, the figure both columns are to be read
    // against.
    const uint64_t expected = static_cast<uint64_t>(kStreams) * kLoadRate;
    std::fprintf(g_out, "\nload run: %u logins x %u streams, %u frames/s of %u bytes each, %u s (KST_BENCH_LIVE_SECONDS)\n",
                 kLogins, kStreamsPerLogin, kLoadRate, kLoadSize, seconds);
    std::fprintf(g_out, "  %-28s %12s %12s\n", "", "library", "raw recv");
    std::fprintf(g_out, "  %-28s %12zu %12zu\n", "streams open", library.opened, raw.opened);
    std::fprintf(g_out, "  %-28s %12.0f %12.0f   (device sends %llu)\n", "frames/s",
                 library.seconds > 0 ? library.frames / library.seconds : 0.0,
                 raw.seconds > 0 ? raw.frames / raw.seconds : 0.0, static_cast<unsigned long long>(expected));
    std::fprintf(g_out, "  %-28s %12.1f %12.1f\n", "payload MB/s",
                 library.seconds > 0 ? library.bytes / library.seconds / 1e6 : 0.0,
                 raw.seconds > 0 ? raw.bytes / raw.seconds / 1e6 : 0.0);
    // GB here means 1e9 bytes of payload in both columns, so the raw loop's CPU time is not spread
    // over header bytes.
    const double libGB = library.bytes / 1e9, rawGB = raw.bytes / 1e9;
    std::fprintf(g_out, "  %-28s %12.3f %12.3f\n", "CPU s per GB (getrusage)", libGB > 0 ? library.cpu / libGB : 0.0,
                 rawGB > 0 ? raw.cpu / rawGB : 0.0);
    std::fprintf(g_out, "  %-28s %12.2f %12.2f\n", "CPU s total", library.cpu, raw.cpu);
    // From here on the rows have a library column only, since the raw loop does not look at
    // serials, patterns or stamps.
    std::fprintf(g_out, "  %-28s %12llu\n", "serial gaps (frames lost)", static_cast<unsigned long long>(library.gaps));
    std::fprintf(g_out, "  %-28s %12llu\n", "bad frames", static_cast<unsigned long long>(library.bad));
    std::fprintf(g_out, "  %-28s %12zu\n", "streams re-created", library.recreated);
    std::fprintf(g_out, "  %-28s %12.2f\n", "latency p50, ms", library.p50);
    std::fprintf(g_out, "  %-28s %12.2f\n", "latency p99, ms", library.p99);
    std::fprintf(g_out, "  load run %s\n", library.ok ? "clean: no gaps, no recovery" : "NOT clean");
    if (libGB > 0 && rawGB > 0)
        std::fprintf(g_out, "FIGURE load_cpu_s_per_GB %.3f %.3f\n", library.cpu / libGB, raw.cpu / rawGB);
}

} // namespace

int main(int argc, char** argv)
{
    // Takes the benchmark library's own flags out of the arguments; whatever is left is then
    // refused.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    // The library logs on standard output; those lines are dropped while the figures are
    // taken (KST_BENCH_LOG=1 keeps them), the figures go to the console.
    benchconsole::Console console;
    if (!console.Open())
        return 1;
    g_out = console.File();

    kst_emu::Emulator emulator;
    const std::string account = std::string(kUser) + ":" + kPassword;
    // The raw load run alone holds 8 command and 512 media connections at once, so the connection
    // limit must stay above 520.
    if (!emulator.Start({"--media", "--user", account, "--heartbeat", "0", "--max-connections", "2048",
                         "--max-lifetime", "900"})) {
        std::fprintf(g_out, "bench_live: the emulated device did not start: %s\n", emulator.LastError().c_str());
        return 1;
    }
    g_emulator = &emulator;
    if (Kestrion_Start() != 0) {
        std::fprintf(g_out, "bench_live: the library did not start\n");
        return 1;
    }

    console.RunBenchmarks();

    std::fprintf(g_out, "\none live stream, frames as fast as the device sends\n");
    std::fprintf(g_out, "  %-10s %14s %14s %14s %14s %7s\n", "frame", "library MB/s", "raw MB/s", "library fr/s",
                 "raw fr/s", "ratio");
    // A size without a usable raw figure, for instance when a filter left that benchmark out, is
    // skipped, which also keeps the ratio from dividing by zero.
    for (const auto& entry : g_library) {
        auto raw = g_raw.find(entry.first);
        if (raw == g_raw.end() || raw->second.bytesPerSecond <= 0)
            continue;
        // The raw loop counts wire bytes; its payload share is size / (header + depict + size).
        const double share = static_cast<double>(entry.first) / (kMediaHeader + kLiveDepict + entry.first);
        // Brings the raw figure down to payload, as the library's callback counts it: for
        // 1024-byte frames the share is 1024 / 1104, about 0.93.
        const double rawPayload = raw->second.bytesPerSecond * share;
        std::fprintf(g_out, "  %7u B %14.1f %14.1f %14.0f %14.0f %7.2f  (frames/s ratio; target >= 0.90)\n",
                     entry.first, entry.second.bytesPerSecond / 1e6, rawPayload / 1e6, entry.second.framesPerSecond,
                     raw->second.framesPerSecond, entry.second.framesPerSecond / raw->second.framesPerSecond);
        // One line per figure for the summary of ./run bench (library figure, then baseline).
        std::fprintf(g_out, "FIGURE live_%uB_frames_per_s %.0f %.0f\n", entry.first, entry.second.framesPerSecond,
                     raw->second.framesPerSecond);
    }

    // The load runs follow one another on the same device, each setting the frame rate and size
    // again, so the two do not compete for the CPU.
    const uint32_t seconds = LoadSeconds();
    const LoadFigures library = RunLibraryLoad(seconds);
    const LoadFigures raw = RunRawLoad(seconds);
    PrintLoad(library, raw, seconds);

    // The library is stopped while the device is still running, and the device after it.
    Kestrion_Stop();
    emulator.Stop();
    benchmark::Shutdown();
    console.Close();
    // The file behind g_out came from the console just closed, so it must not be used after this
    // point.
    g_out = stdout;
    // Only the library's load run decides the exit status. A missed ratio target or an incomplete
    // raw run shows in the printed figures alone.
    return library.ok ? 0 : 1;
}
