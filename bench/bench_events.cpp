// Events from the emulated device into a counting host callback, each figure beside a raw
// loop of the same run that reads the same byte stream from the same device by hand:
//  - plain notices (72) as fast as the device sends them: events/s through the library
//    (command connection, XML decode, dispatch) beside a recv loop on a command
//    connection of the device that only frames the packets, and beside the same loop
//    with TinyXML's parse of each notice (the work no client can skip), and the ratios;
//  - extended depicts with 1 KiB payloads: events/s and MB/s through the library's event
//    channel beside a recv loop on a media connection bound to a channel by hand;
//  - latency from the device's send stamp (CLOCK_MONOTONIC) to the callback, at 2000
//    events/s: p50 and p99 for both kinds, beside the same at the raw readers.
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <map>
#include <mutex>

#include <tinyxml.h>

#include "streambench_support.h"

namespace {

using namespace streambench;

// A flood run of extended depicts carries 20000 * 1024 = 20480000 payload bytes.
constexpr uint32_t kFloodNotices = 20000;
constexpr uint32_t kFloodDepicts = 20000;
constexpr uint32_t kPayload = 1024;
// 4000 events at 2000 per second make a latency run last about 2 seconds.
constexpr uint32_t kLatencyCount = 4000;
constexpr uint32_t kLatencyRate = 2000;
// Bytes in front of a notice's document on the command connection. The next constant has the same
// value but measures something else: the bytes between the media header and a depict's payload.
constexpr size_t kCommandHeader = 36;
constexpr size_t kEventDepict = 36;

// Has to read the same clock as the device's stamp, since the two are subtracted. The seconds are
// widened before the multiplication: 2 s and 5 ns give 2000000005.
uint64_t NowNs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// What a run counted, and the stamps' latencies in microseconds.
struct Tally {
    // The one place where the callbacks and the raw readers leave their results. The counters are
    // atomic because callbacks and the waiting benchmark thread touch them at the same time; the
    // vector needs the lock for the same reason.
    std::atomic<uint64_t> events{0};
    std::atomic<uint64_t> bytes{0};
    // Tells the receivers whether the events of this run carry a stamp. Without it, ordinary
    // payload bytes would be taken for a time.
    std::atomic<bool> stamping{false};
    std::mutex lock;
    std::vector<double> latencyUs;
    // Has to run before the device is told to send; a later reset would wipe out events that had
    // already been counted.
    void Reset()
    {
        events = 0;
        bytes = 0;
        std::lock_guard<std::mutex> guard(lock);
        latencyUs.clear();
    }
    void Stamp(uint64_t sentNs)
    {
        // The clock is read before the lock is taken, so time spent waiting for the lock does not
        // enter the latency. The subtraction is unsigned and relies on sentNs not lying after the
        // present.
        const double us = static_cast<double>(NowNs() - sentNs) / 1000.0;
        std::lock_guard<std::mutex> guard(lock);
        latencyUs.push_back(us);
    }
};
Tally g_tally;

struct Figures {
    double eventsPerSecond = 0, bytesPerSecond = 0;
    Summary latency;
    double p99 = 0;
};
// Measure fills this under the name it is given and PrintFigures puts the same names together from
// parts, so the spelling must agree on both sides.
std::map<std::string, Figures> g_figures; // "notice library", "depict raw", ...

// Sorts a copy. 4000 samples give index 4000 * 99 / 100 = 3960, the 3961st smallest value; no
// samples give 0.
double P99(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

void OnNotice(uint32_t, uint32_t, uint32_t, uint32_t p2, uint32_t p3, uint32_t)
{
    // The 64-bit stamp travels in two 32-bit parameters, the high half in p2. It is stored before
    // the event is counted because Measure reads the latencies once the count is complete.
    if (g_tally.stamping.load(std::memory_order_relaxed))
        g_tally.Stamp((static_cast<uint64_t>(p2) << 32) | p3);
    g_tally.events.fetch_add(1, std::memory_order_relaxed);
}

void OnDepict(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const KestrionEventData* payload, uint32_t)
{
    // A stamp takes the first eight bytes of the payload, so a shorter payload is counted without
    // one.
    if (payload->length >= 8 && g_tally.stamping.load(std::memory_order_relaxed)) {
        const uint8_t* d = payload->data;
        uint64_t ns = 0;
        // Most significant byte first: seven zero bytes and then 5 give 5, while a final pair of 1
        // and 2 gives 258.
        for (int i = 0; i < 8; ++i)
            ns = (ns << 8) | d[i];
        g_tally.Stamp(ns);
    }
    // Makes the run read from the payload and not just count it. An empty payload is left out, as
    // length - 1 would wrap.
    if (payload->length != 0)
        benchmark::DoNotOptimize(payload->data[payload->length - 1]);
    // Bytes are added before the event is counted, since Measure reads the byte total after the
    // event count has reached its goal.
    g_tally.bytes.fetch_add(payload->length, std::memory_order_relaxed);
    g_tally.events.fetch_add(1, std::memory_order_relaxed);
}

bool WaitCount(uint64_t want, uint32_t ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    // Looks every 200 microseconds, so the measured end can lie a little after the last event.
    // That is small against a flood of 20000 events, and latencies are unaffected because they are
    // taken in the callback.
    while (g_tally.events.load() < want && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Checked once more after the loop, so a final event that lands right at the deadline still
    // makes the run succeed.
    return g_tally.events.load() >= want;
}

// The id of the newest command connection the device lists, 0 when none.
uint32_t NewestConn(const char* command, const char* prefix)
{
    std::vector<std::string> lines;
    Device()->Control(command, &lines);
    // The highest id is taken as the newest: lines with conn=3 and conn=7 give 7. A caller must
    // therefore ask right after its own connection is made, before another one opens.
    uint32_t id = 0;
    for (const std::string& line : lines)
        if (line.compare(0, std::strlen(prefix), prefix) == 0)
            id = std::max<uint32_t>(id, static_cast<uint32_t>(std::stoul(kst_emu::LogField(line, "conn"))));
    return id;
}

// ---- the library's side ----------------------------------------------------------------

class Library {
public:
    // Logs in, notes which device connection the login got, then subscribes both callbacks. The &&
    // chain stops at the first failure, and the channel is looked up last because it belongs to
    // the subscription just made.
    bool Open()
    {
        KestrionLoginInfo info = LoginInfo();
        if (Kestrion_UserLogin(&m_dwLogin, &info) != 0)
            return false;
        m_dwConn = NewestConn("logins", "LOGGEDIN ");
        // The masks 0x1 and 0x2 go with type=1 in NoticeLine and type=2 in DepictLine; an event
        // sent with another type would not match its callback's subscription.
        return Kestrion_SubscribeEvent(m_dwLogin, 0x1, &OnNotice, 0) == 0 &&
               Kestrion_SubscribeEventEx(m_dwLogin, 0x2, &OnDepict, 0) == 0 && ChannelSession();
    }
    void Close() { Kestrion_UserLogout(m_dwLogin); }
    uint32_t Conn() const { return m_dwConn; }
    uint32_t Session() const { return m_dwSession; }

private:
    bool ChannelSession()
    {
        std::vector<std::string> lines;
        // The channel may be bound some time after the subscribe call returns, so the device is
        // asked up to 100 times with 20 ms between, about 2 seconds in all.
        for (int i = 0; i < 100 && m_dwSession == 0; ++i) {
            lines.clear();
            Device()->Control("event list", &lines);
            // Any bound channel is accepted and the last one listed wins. This finds the library's
            // own channel as long as no raw channel has been bound yet.
            for (const std::string& line : lines)
                if (line.find("state=bound") != std::string::npos)
                    m_dwSession = static_cast<uint32_t>(std::stoul(kst_emu::LogField(line, "session")));
            if (m_dwSession == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_dwSession != 0;
    }
    // Zero stands for "not found" in both the connection and the session id.
    uint32_t m_dwLogin = 0;
    uint32_t m_dwConn = 0;
    uint32_t m_dwSession = 0;
};
Library g_library;

// ---- the raw side: the same bytes, framed by hand ---------------------------------------

// Reads whole packets (header `fixed` bytes, whose length words give the rest) from `fd`
// into the tally until `want` are counted or the time runs out. `onPacket` sees each one.
template <class OnPacket>
bool RawRead(int fd, size_t fixed, uint64_t want, uint32_t ms, OnPacket onPacket)
{
    // Starts empty on each call and is dropped at the end, so a run must begin and end on a packet
    // boundary. It also limits the packet size: once 4 MiB are held without a whole packet, recv
    // is given no room, returns 0 and the read fails.
    std::vector<uint8_t> buffer(4 << 20);
    size_t have = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (g_tally.events.load() < want && Clock::now() < end) {
        pollfd pfd{fd, POLLIN, 0};
        // Waits at most 100 ms at a time, so the deadline is checked even when the device sends
        // nothing.
        if (::poll(&pfd, 1, 100) <= 0)
            continue;
        const ssize_t r = ::recv(fd, buffer.data() + have, buffer.size() - have, 0);
        if (r <= 0)
            return false;
        have += static_cast<size_t>(r);
        size_t at = 0;
        // The length words can be read only when the whole fixed header is there. With packets of
        // 236 bytes, a receive of 500 yields two packets (472 bytes) and leaves 28, fewer than a
        // 36-byte header, for the next round.
        while (have - at >= fixed) {
            const uint8_t* p = buffer.data() + at;
            const size_t length = onPacket.Length(p);
            if (have - at < length)
                break;
            onPacket(p, length);
            at += length;
        }
        // The unfinished packet moves to the front so that the next recv appends to it. The two
        // areas may overlap, which memmove allows and memcpy does not.
        std::memmove(buffer.data(), buffer.data() + at, have - at);
        have -= at;
    }
    return g_tally.events.load() >= want;
}

// Big-endian, so 00 00 01 2C is 300. The casts come before the shifts because a byte of 0x80 or
// more shifted by 24 would not fit a signed int.
uint32_t Be(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

struct NoticeFrames {
    // The word at offset 16 counts the document without its header, so 200 there means a packet of
    // 236 bytes.
    size_t Length(const uint8_t* p) const { return kCommandHeader + Be(p + 16); }
    void operator()(const uint8_t* p, size_t length) const
    {
        // The text is copied and searched in stamped runs alone; in a flood this reader does no
        // more than frame and count.
        if (g_tally.stamping.load(std::memory_order_relaxed)) {
            // Param2 and Param3 of the document, as the stamp was written.
            const std::string text(reinterpret_cast<const char*>(p + kCommandHeader), length - kCommandHeader);
            // Both search strings are 8 characters long, so a + 8 and b + 8 point to the first
            // character of the number.
            const size_t a = text.find("Param2=\""), b = text.find("Param3=\"");
            if (a != std::string::npos && b != std::string::npos) {
                // Read as signed and then cut to 32 bits, so a half written as a negative number
                // comes out right: -1 becomes 4294967295. A high half of 1 and a low half of 5
                // give 4294967301.
                const uint64_t hi = static_cast<uint32_t>(std::stol(text.substr(a + 8)));
                const uint64_t lo = static_cast<uint32_t>(std::stol(text.substr(b + 8)));
                g_tally.Stamp((hi << 32) | lo);
            }
        }
        g_tally.events.fetch_add(1, std::memory_order_relaxed);
    }
};

// The frames with TinyXML's parse of each notice's document.
struct ParsedNoticeFrames {
    size_t Length(const uint8_t* p) const { return kCommandHeader + Be(p + 16); }
    // Takes no stamps, so it suits flood runs. The copy gives TinyXML the terminated string it
    // needs, and the root is passed to DoNotOptimize so that the parse is not removed as unused.
    void operator()(const uint8_t* p, size_t length) const
    {
        const std::string text(reinterpret_cast<const char*>(p + kCommandHeader), length - kCommandHeader);
        TiXmlDocument document;
        document.Parse(text.c_str());
        benchmark::DoNotOptimize(document.RootElement());
        g_tally.events.fetch_add(1, std::memory_order_relaxed);
    }
};

struct DepictFrames {
    // Two words add to the media header's own size. When they sum to 1060, the operator below
    // takes off the 36 bytes of kEventDepict and is left with a payload of 1024.
    size_t Length(const uint8_t* p) const { return kMediaHeader + Be(p + 8) + Be(p + 12); }
    void operator()(const uint8_t* p, size_t length) const
    {
        // Every packet on this connection is treated as a depict, so each must be at least as long
        // as the two headers together.
        const uint8_t* data = p + kMediaHeader + kEventDepict;
        const size_t size = length - kMediaHeader - kEventDepict;
        if (size >= 8 && g_tally.stamping.load(std::memory_order_relaxed))
            g_tally.Stamp((static_cast<uint64_t>(Be(data)) << 32) | Be(data + 4));
        g_tally.bytes.fetch_add(size, std::memory_order_relaxed);
        g_tally.events.fetch_add(1, std::memory_order_relaxed);
    }
};

// ---- one measured run ------------------------------------------------------------------

// Sends `count` events of one kind to a target with the device, runs `reader` (the raw
// loop, or a wait for the library's callback) and keeps the figures under `name`.
template <class Reader>
void Measure(benchmark::State& state, const std::string& name, const std::string& line, uint64_t count,
             bool stamped, Reader reader)
{
    for (auto _ : state) {
        // The tally is cleared and the stamping flag set before the device gets the line, because
        // events can arrive before Control has returned.
        g_tally.Reset();
        g_tally.stamping = stamped;
        // Taken before the request, so the time includes the device's handling of the line as well
        // as the events.
        const auto begin = Clock::now();
        if (Device()->Control(line).compare(0, 2, "OK") != 0) {
            state.SkipWithError("the device refused the line");
            return;
        }
        // For a raw run this call does the receiving on the benchmark thread; for a library run it
        // waits while the callbacks count.
        if (!reader(count)) {
            state.SkipWithError("not every event arrived");
            return;
        }
        const double seconds = Seconds(begin, Clock::now());
        state.SetIterationTime(seconds);
        Figures f;
        // Uses the number asked for, which the reader has just confirmed has arrived.
        f.eventsPerSecond = static_cast<double>(count) / seconds;
        f.bytesPerSecond = static_cast<double>(g_tally.bytes.load()) / seconds;
        {
            std::lock_guard<std::mutex> guard(g_tally.lock);
            f.latency = Summarise(g_tally.latencyUs);
            f.p99 = P99(g_tally.latencyUs);
        }
        // Each iteration replaces the one before, so the printed table shows the last of three
        // flood runs, while the benchmark library's own time is the mean of them.
        g_figures[name] = f;
        state.counters["events/s"] = f.eventsPerSecond;
    }
    // The early returns above skip this line; the next Measure sets the flag for itself before it
    // sends anything.
    g_tally.stamping = false;
}

// With conn 3, a flood reads "event notice conn=3 type=1 count=20000 rate=0". The floods pass a
// rate of 0 for no pacing, and the stamp word is added in latency runs alone.
std::string NoticeLine(uint32_t conn, uint32_t count, uint32_t rate, bool stamp)
{
    return "event notice conn=" + std::to_string(conn) + " type=1 count=" + std::to_string(count) +
           " rate=" + std::to_string(rate) + (stamp ? " stamp=on" : "");
}
std::string DepictLine(uint32_t session, uint32_t count, uint32_t rate, bool stamp)
{
    return "event depict chan=" + std::to_string(session) + " type=2 size=" + std::to_string(kPayload) +
           " count=" + std::to_string(count) + " rate=" + std::to_string(rate) + (stamp ? " stamp=on" : "");
}

// A raw command connection and a raw event channel of the device.
struct RawPeers {
    std::unique_ptr<RawDevice> device;
    uint32_t conn = 0;
    uint32_t session = 0;
    // The connection id is looked up right after connecting, while this connection is still the
    // newest. The session comes from the answer to the subscription and is then bound, so these
    // steps cannot change places.
    bool Open()
    {
        device.reset(new RawDevice());
        if (!device->Connected())
            return false;
        conn = NewestConn("conns", "CONN ");
        const std::string body = device->Ask("271", "<EventSubscribe EventType=\"2\" />");
        session = RawDevice::Attr(body, "MediaSession");
        // Both 0 and 0xFFFFFFFF are refused as session ids before any attempt to bind.
        return conn != 0 && session != 0 && session != 0xFFFFFFFFu && device->Bind(session);
    }
};
RawPeers g_raw;

// Each benchmark pairs an address with a reader: events sent to the library's connection or
// session are waited for, those sent to the raw ones are read here. A mix of the two would time
// out after 60 seconds.
void BM_NoticeFloodLibrary(benchmark::State& state)
{
    Measure(state, "notice library", NoticeLine(g_library.Conn(), kFloodNotices, 0, false), kFloodNotices, false,
            [](uint64_t n) { return WaitCount(n, 60000); });
}
void BM_NoticeFloodRaw(benchmark::State& state)
{
    Measure(state, "notice raw", NoticeLine(g_raw.conn, kFloodNotices, 0, false), kFloodNotices, false,
            [](uint64_t n) { return RawRead(g_raw.device->CommandFd(), kCommandHeader, n, 60000, NoticeFrames()); });
}
// Gets the same notices on the same connection as BM_NoticeFloodRaw, so the gap between the two is
// the cost of copying and parsing the document.
void BM_NoticeFloodRawXml(benchmark::State& state)
{
    Measure(state, "notice raw+xml", NoticeLine(g_raw.conn, kFloodNotices, 0, false), kFloodNotices, false,
            [](uint64_t n) {
                return RawRead(g_raw.device->CommandFd(), kCommandHeader, n, 60000, ParsedNoticeFrames());
            });
}
void BM_DepictFloodLibrary(benchmark::State& state)
{
    Measure(state, "depict library", DepictLine(g_library.Session(), kFloodDepicts, 0, false), kFloodDepicts, false,
            [](uint64_t n) { return WaitCount(n, 60000); });
}
void BM_DepictFloodRaw(benchmark::State& state)
{
    Measure(state, "depict raw", DepictLine(g_raw.session, kFloodDepicts, 0, false), kFloodDepicts, false,
            [](uint64_t n) { return RawRead(g_raw.device->Media()->Fd(), kMediaHeader, n, 60000, DepictFrames()); });
}
// The device paces these events, so the events/s counter shows roughly the sending rate; the
// latencies are the result that matters.
void BM_NoticeLatencyLibrary(benchmark::State& state)
{
    Measure(state, "notice latency library", NoticeLine(g_library.Conn(), kLatencyCount, kLatencyRate, true),
            kLatencyCount, true, [](uint64_t n) { return WaitCount(n, 60000); });
}
void BM_NoticeLatencyRaw(benchmark::State& state)
{
    Measure(state, "notice latency raw", NoticeLine(g_raw.conn, kLatencyCount, kLatencyRate, true), kLatencyCount,
            true,
            [](uint64_t n) { return RawRead(g_raw.device->CommandFd(), kCommandHeader, n, 60000, NoticeFrames()); });
}
void BM_DepictLatencyLibrary(benchmark::State& state)
{
    Measure(state, "depict latency library", DepictLine(g_library.Session(), kLatencyCount, kLatencyRate, true),
            kLatencyCount, true, [](uint64_t n) { return WaitCount(n, 60000); });
}
void BM_DepictLatencyRaw(benchmark::State& state)
{
    Measure(state, "depict latency raw", DepictLine(g_raw.session, kLatencyCount, kLatencyRate, true),
            kLatencyCount, true,
            [](uint64_t n) { return RawRead(g_raw.device->Media()->Fd(), kMediaHeader, n, 60000, DepictFrames()); });
}

BENCHMARK(BM_NoticeFloodLibrary)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoticeFloodRaw)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoticeFloodRawXml)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepictFloodLibrary)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepictFloodRaw)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// One iteration already gives 4000 latency samples, and a second would replace them in g_figures.
BENCHMARK(BM_NoticeLatencyLibrary)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoticeLatencyRaw)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepictLatencyLibrary)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepictLatencyRaw)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void PrintFigures()
{
    FILE* out = Out();
    std::fprintf(out, "\nEvents into a counting callback, beside a raw loop reading the same bytes\n");
    std::fprintf(out, "  %-26s %14s %14s %8s\n", "flood", "library ev/s", "raw ev/s", "ratio");
    for (const char* kind : {"notice", "depict"}) {
        // The lookup creates an entry of zeros when a benchmark did not run, so a filtered run
        // prints zeros and the ratios below are guarded against dividing by them.
        const Figures& lib = g_figures[std::string(kind) + " library"];
        const Figures& raw = g_figures[std::string(kind) + " raw"];
        std::fprintf(out, "  %-26s %14.0f %14.0f %8.2f\n",
                     std::strcmp(kind, "notice") == 0 ? "plain notices (72)" : "extended, 1 KiB payloads",
                     lib.eventsPerSecond, raw.eventsPerSecond,
                     raw.eventsPerSecond > 0 ? lib.eventsPerSecond / raw.eventsPerSecond : 0.0);
        // Notices add nothing to the byte count, so a rate in MB/s exists for depicts alone. MB
        // here means 1000000 bytes.
        if (std::strcmp(kind, "depict") == 0)
            std::fprintf(out, "  %-26s %14.1f %14.1f %8.2f\n", "  MB/s", lib.bytesPerSecond / 1e6,
                         raw.bytesPerSecond / 1e6,
                         raw.bytesPerSecond > 0 ? lib.bytesPerSecond / raw.bytesPerSecond : 0.0);
    }
    {
        // Compares with the loop that also parses, a closer match to the library's work than
        // framing alone.
        const Figures& lib = g_figures["notice library"];
        const Figures& limit = g_figures["notice raw+xml"];
        std::fprintf(out, "  %-26s %14.0f %14.0f %8.2f (target >= 0.7)\n", "  vs framing + TinyXML",
                     lib.eventsPerSecond, limit.eventsPerSecond,
                     limit.eventsPerSecond > 0 ? lib.eventsPerSecond / limit.eventsPerSecond : 0.0);
        std::fprintf(out, "FIGURE notice_flood_per_s %.0f %.0f\n", lib.eventsPerSecond, limit.eventsPerSecond);
    }
    std::fprintf(out, "  latency from the device's stamp at %u events/s (us)\n", kLatencyRate);
    std::fprintf(out, "  %-26s %10s %10s %10s %10s\n", "", "lib p50", "lib p99", "raw p50", "raw p99");
    for (const char* kind : {"notice", "depict"}) {
        const Figures& lib = g_figures[std::string(kind) + " latency library"];
        const Figures& raw = g_figures[std::string(kind) + " latency raw"];
        std::fprintf(out, "  %-26s %10.1f %10.1f %10.1f %10.1f\n", kind, lib.latency.p50, lib.p99, raw.latency.p50,
                     raw.p99);
    }
}

} // namespace

int main(int argc, char** argv)
{
    Session session;
    if (!session.Begin(&argc, argv, "bench_events"))
        return 1;
    // The library must open first: it takes a bound channel from the device's list, which would be
    // ambiguous once the raw channel existed, and the raw side then finds its own connection as
    // the newest.
    if (!g_library.Open() || !g_raw.Open()) {
        std::fprintf(Out(), "bench_events: the login or the raw connections failed\n");
        session.End();
        return 1;
    }
    session.RunBenchmarks();
    PrintFigures();
    // The login and the raw connections are closed while the session is still up. g_raw is global,
    // so without the reset its device would live until after main had returned.
    g_library.Close();
    g_raw.device.reset();
    session.End();
    return 0;
}
