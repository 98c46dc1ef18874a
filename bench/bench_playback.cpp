// Playback frames from the emulated device to the host's frame callback, each figure beside
// a raw loop of the same run that reads the same device's playback media connection by hand:
//  - as fast as the device sends (rate=0), frames of 1 KiB, 64 KiB and 512 KiB: MB/s and
//    frames/s through the library beside the raw recv loop, and their ratio;
//  - at 1x (25 frames/s of 64 KiB): frames/s, MB/s and the inter-arrival jitter at the
//    callback, beside the same at the raw reader;
//  - seek latency: the position call to the first frame with the new position flag;
//  - pause and resume latency: the pause call's return (and frames delivered after it),
//    the resume call to the first frame delivered again.
#include <atomic>
#include <map>
#include <mutex>

#include "streambench_support.h"

namespace {

using namespace streambench;

// The library and the raw benchmarks both measure over this span, so one iteration covers about a
// second of steady traffic on either side.
constexpr auto kWindow = std::chrono::milliseconds(1000);

struct Rate {
    double bytesPerSecond = 0;
    double framesPerSecond = 0;
};
// BM_PlaybackLibrary and BM_PlaybackRawRecv each store a size here only when data arrived. A
// missing library entry turns main's exit code to 1, and a missing raw entry drops that size from
// the table.
std::map<uint32_t, Rate> g_library; // by frame size
std::map<uint32_t, Rate> g_raw;

// These attributes mirror the fields that LibraryPlayback::Open fills in, with TaskType matching
// the 5 passed to its create call. Change both together, or the two sides no longer request the
// same playback.
const char kCreatePara[] =
    "DiskGroup=\"1\" Channel=\"2\" EnableEndTime=\"1\" StreamType=\"1\" TransportType=\"1\" "
    "StreamMediaType=\"1\" TaskType=\"5\"";

// The default command goes first so that settings left by an earlier run cannot mix with the new
// rate and size. If it fails, the second command is not sent and the caller gives up.
bool FrameSettings(uint32_t rate, uint32_t size)
{
    return Device()->Ok("playback frames default") &&
           Device()->Ok("playback frames rate=" + std::to_string(rate) + " size=" + std::to_string(size));
}

// ---- the library's side ----------------------------------------------------------------

struct Counter {
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> bytes{0};
    // Off except during the 1x run, so the full-speed runs neither take the lock nor grow the
    // vector once per frame.
    std::atomic<bool> stamping{false};
    std::mutex lock;
    std::vector<Clock::time_point> arrivals;
    // Seek and pause probes.
    std::atomic<uint32_t> lastFlag{0};
    std::atomic<uint32_t> watchFlag{0xFFFFFFFFu}; // the first frame whose flag differs from it is stamped
    // Zero means that no such frame has been seen yet. Once set, the stamp stays until someone
    // stores 0 again, so later frames with the new flag cannot move it.
    std::atomic<int64_t> newFlagAt{0};
    std::atomic<bool> armed{false}; // stamps the next frame into firstAt
    std::atomic<int64_t> firstAt{0};
};
// One instance serves the whole process, because OnFrame has no other place to report to. The
// benchmark thread polls it while frames arrive on another thread, hence the atomics; the mutex
// guards only the arrivals vector.
Counter g_count;

// Time points travel as plain tick counts so that they fit in a 64-bit atomic, and FromTicks turns
// them back. The probes reserve the value 0 for "not stamped".
int64_t NowTicks() { return Clock::now().time_since_epoch().count(); }
Clock::time_point FromTicks(int64_t ticks) { return Clock::time_point(Clock::duration(ticks)); }

// Runs for each delivered frame, so it does little more than count. The order matters: the frame
// is counted before any stamp is stored, so a thread that sees a stamp also sees that frame in the
// count.
uint32_t OnFrame(uint32_t, KestrionHistoryFrameInfo* frame, uint32_t)
{
    // Taken before any other work, so the callback's own cost, including a wait for the lock, does
    // not shift the stamp.
    const int64_t now = NowTicks();
    // Reads the last payload byte, so the frame's memory is really touched, while an empty frame
    // or a null pointer is passed over.
    if (frame->data != nullptr && frame->length != 0)
        benchmark::DoNotOptimize(frame->data[frame->length - 1]);
    g_count.bytes.fetch_add(frame->length, std::memory_order_relaxed);
    g_count.frames.fetch_add(1, std::memory_order_relaxed);
    g_count.lastFlag.store(frame->flags[0], std::memory_order_relaxed);
    // The plain load keeps the usual case cheap. The exchange then disarms the probe in one step,
    // so a single frame claims the stamp for each arming.
    if (g_count.armed.load(std::memory_order_relaxed) && g_count.armed.exchange(false))
        g_count.firstAt.store(now);
    const uint32_t watch = g_count.watchFlag.load(std::memory_order_relaxed);
    if (watch != 0xFFFFFFFFu && frame->flags[0] != watch && g_count.newFlagAt.load() == 0)
        g_count.newFlagAt.store(now);
    if (g_count.stamping.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> guard(g_count.lock);
        g_count.arrivals.push_back(FromTicks(now));
    }
    return 0;
}

class LibraryPlayback {
public:
    // The chain stops at the first failure, and the destructor releases what was obtained until
    // then. The callback is registered before control 1 starts the stream, so the first frames are
    // counted too.
    bool Open()
    {
        const KestrionLoginInfo info = LoginInfo();
        if (Kestrion_UserLogin(&m_dwLogin, &info) != 0)
            return false;
        KestrionHistoryStreamPara para{};
        para.diskGroup = 1;
        para.channel = 2;
        para.enableEndTime = 1;
        // The span has to contain the seek targets of SteeringLatencies, which run from 10:21 to
        // 10:40.
        para.beginTime = {2019, 3, 5, 10, 20, 30};
        para.endTime = {2019, 3, 5, 11, 0, 0};
        para.streamType = 1;
        para.transportType = 1;
        para.streamMediaType = 1;
        return Kestrion_HistoryStreamCreate(&m_dwHandle, m_dwLogin, &para, 5) == 0 &&
               Kestrion_HistoryStreamCB(m_dwHandle, &OnFrame, 0) == 0 && Kestrion_StreamMediaControl(m_dwHandle, 1) == 0;
    }
    uint32_t Handle() const { return m_dwHandle; }
    // The stream was created on this login, so it is destroyed before the logout. 0xFFFFFFFF marks
    // a handle that was never obtained and is skipped.
    ~LibraryPlayback()
    {
        if (m_dwHandle != 0xFFFFFFFFu)
            Kestrion_HistoryStreamDestroy(m_dwHandle);
        if (m_dwLogin != 0xFFFFFFFFu)
            Kestrion_UserLogout(m_dwLogin);
    }

private:
    uint32_t m_dwLogin = 0xFFFFFFFFu;
    uint32_t m_dwHandle = 0xFFFFFFFFu;
};

// Called before a playback is opened, so no callback is counting while the fields are cleared one
// by one. The armed and firstAt pair is left alone here; SteeringLatencies sets both itself before
// each resume.
void ResetCounter()
{
    g_count.frames.store(0);
    g_count.bytes.store(0);
    g_count.stamping.store(false);
    g_count.watchFlag.store(0xFFFFFFFFu);
    g_count.newFlagAt.store(0);
    std::lock_guard<std::mutex> guard(g_count.lock);
    g_count.arrivals.clear();
}

// Counts from the last ResetCounter, not from the call. The final comparison is made afresh, so a
// frame that arrives just as the time runs out still counts as success.
bool WaitFrames(uint64_t n, uint32_t ms)
{
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    while (g_count.frames.load() < n && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return g_count.frames.load() >= n;
}

void BM_PlaybackLibrary(benchmark::State& state)
{
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    ResetCounter();
    if (!FrameSettings(0, size)) {
        state.SkipWithError("the device took no frame settings");
        return;
    }
    LibraryPlayback playback;
    if (!playback.Open() || !WaitFrames(1, 5000)) {
        state.SkipWithError("the playback did not open");
        return;
    }
    // Lets the start-up burst pass before anything is measured; the raw benchmark discards the
    // same 250 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    uint64_t bytes = 0, frames = 0;
    double seconds = 0;
    for (auto _ : state) {
        // The callback keeps counting throughout, so a window is the difference of two readings.
        // For example, 1000 frames before and 6000 after give 5000 frames for that iteration.
        const uint64_t b0 = g_count.bytes.load(), f0 = g_count.frames.load();
        const Clock::time_point begin = Clock::now();
        std::this_thread::sleep_for(kWindow);
        const uint64_t b1 = g_count.bytes.load(), f1 = g_count.frames.load();
        // The sleep may run longer than kWindow, so the rate is divided by the time that really
        // passed. The same value goes to the benchmark library, which expects it under
        // UseManualTime.
        const double s = Seconds(begin, Clock::now());
        state.SetIterationTime(s);
        seconds += s;
        bytes += b1 - b0;
        frames += f1 - f0;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    if (frames == 0 || seconds <= 0) {
        state.SkipWithError("no frames");
        return;
    }
    state.counters["frames/s"] = frames / seconds;
    g_library[size] = Rate{bytes / seconds, frames / seconds};
}

// ---- the raw side -----------------------------------------------------------------------

// A playback created, bound and started by hand.
class RawPlayback {
public:
    // Follows the same steps as the library side: create, read the media flag from the reply, bind
    // a media connection to that flag, then start. Binding comes before the start so that there is
    // a connection to receive the first frames.
    bool Open()
    {
        if (!m_Device.Connected())
            return false;
        const std::string reply = m_Device.Ask(
            "124", "<HistoryStreamCreate Version=\"-1\">\n        <HistoryStreamPara " + std::string(kCreatePara) +
                       ">\n            <BeginTime Year=\"2019\" Month=\"3\" Day=\"5\" Hour=\"10\" Minute=\"20\" "
                       "Second=\"30\" />\n            <EndTime Year=\"2019\" Month=\"3\" Day=\"5\" Hour=\"11\" "
                       "Minute=\"0\" Second=\"0\" />\n        </HistoryStreamPara>\n    </HistoryStreamCreate>");
        // Both 0 and 0xFFFFFFFF count as having no usable flag, and the playback is then given up
        // before the bind.
        m_dwFlag = RawDevice::Attr(reply, "MediaFlag");
        if (m_dwFlag == 0xFFFFFFFFu || m_dwFlag == 0 || !m_Device.Bind(m_dwFlag))
            return false;
        const std::string started = m_Device.Ask(
            "130", "<HistoryStreamCtl Operation=\"1\" MediaFlag=\"" + std::to_string(m_dwFlag) + "\" Speed=\"0\" />");
        if (started.find("CmdReply=\"0\"") == std::string::npos)
            return false;
        timeval timeout{1, 0}; // bounds each recv
        ::setsockopt(Fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        return true;
    }
    // Yields -1 without a media connection; recv then fails at once and the drain loop ends.
    int Fd() { return m_Device.Media() != nullptr ? m_Device.Media()->Fd() : -1; }
    rawpeer::Peer* Media() { return m_Device.Media(); }
    // The media connection is closed before the destroy request goes out. That request is skipped
    // if Open never reached the create reply.
    ~RawPlayback()
    {
        m_Device.CloseMedia();
        if (m_dwFlag != 0xFFFFFFFFu)
            m_Device.Ask("126", "<HistoryStreamDestroy Version=\"-1\" MediaFlag=\"" + std::to_string(m_dwFlag) + "\" />");
    }

private:
    RawDevice m_Device;
    uint32_t m_dwFlag = 0xFFFFFFFFu;
};

void BM_PlaybackRawRecv(benchmark::State& state)
{
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    if (!FrameSettings(0, size)) {
        state.SkipWithError("the device took no frame settings");
        return;
    }
    RawPlayback playback;
    if (!playback.Open()) {
        state.SkipWithError("the raw playback did not open");
        return;
    }
    std::vector<uint8_t> buffer(1048576);
    // Reads whatever is there without looking at frame boundaries, which makes it the cheapest
    // possible receiver. The deadline is checked only between calls, so a quiet socket can overrun
    // it by up to the one-second receive timeout; callers therefore measure the elapsed time
    // themselves.
    const auto drain = [&](Clock::time_point end) {
        uint64_t got = 0;
        while (Clock::now() < end) {
            const ssize_t n = ::recv(playback.Fd(), buffer.data(), buffer.size(), 0);
            if (n <= 0)
                break;
            got += static_cast<uint64_t>(n);
        }
        return got;
    };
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
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    if (bytes == 0 || seconds <= 0) {
        state.SkipWithError("no bytes");
        return;
    }
    // Frames are derived from the wire bytes, not counted. Each one takes the media header, the
    // stream description and the payload, so a frame cut by the window's edge adds a fraction.
    const double frames = static_cast<double>(bytes) / static_cast<double>(kMediaHeader + kStreamDepict + size);
    state.counters["frames/s"] = frames / seconds;
    g_raw[size] = Rate{bytes / seconds, frames / seconds};
}

// The iteration count is fixed, so each size opens one playback and measures two windows. main
// expects exactly three library sizes, so adding or removing an Arg means changing that check as
// well.
BENCHMARK(BM_PlaybackRawRecv)->Arg(1024)->Arg(65536)->Arg(524288)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaybackLibrary)->Arg(1024)->Arg(65536)->Arg(524288)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- 1x --------------------------------------------------------------------------------

struct Paced {
    bool ok = false;
    double seconds = 0;
    uint64_t frames = 0, bytes = 0;
    Summary gapMs;     // inter-arrival times
    double stdevMs = 0;
};

// Turns arrival stamps into rate and jitter for both sides alike. Fewer than three stamps give
// fewer than two gaps, too few for a spread, and the result stays not ok.
Paced FromArrivals(const std::vector<Clock::time_point>& arrivals, uint32_t size)
{
    Paced p;
    if (arrivals.size() < 3)
        return p;
    p.ok = true;
    // The time runs from the first stamp to the last, so only the intervals count: 101 stamps over
    // 4 s are 100 frames, or 25 frames/s.
    p.frames = arrivals.size() - 1;
    // Computed from the requested frame size, not from bytes received.
    p.bytes = p.frames * size;
    p.seconds = Seconds(arrivals.front(), arrivals.back());
    std::vector<double> gaps;
    for (size_t i = 1; i < arrivals.size(); ++i)
        gaps.push_back(Ms(arrivals[i - 1], arrivals[i]));
    p.gapMs = Summarise(gaps);
    double sq = 0;
    for (double g : gaps)
        sq += (g - p.gapMs.mean) * (g - p.gapMs.mean);
    // Divides by the number of gaps, giving the population deviation. Gaps of 38 and 42 ms have
    // mean 40, squares summing to 8, and a result of 2 ms.
    p.stdevMs = std::sqrt(sq / static_cast<double>(gaps.size()));
    return p;
}

constexpr uint32_t kPacedSize = 65536;
// At 25 frames/s this yields about 100 arrivals per side.
constexpr auto kPacedRun = std::chrono::seconds(4);

Paced LibraryAt1x()
{
    ResetCounter();
    if (!FrameSettings(25, kPacedSize))
        return {};
    LibraryPlayback playback;
    // Two frames must have arrived before stamping begins, which keeps the opening delay out of
    // the gaps.
    if (!playback.Open() || !WaitFrames(2, 3000))
        return {};
    g_count.stamping.store(true);
    std::this_thread::sleep_for(kPacedRun);
    g_count.stamping.store(false);
    // A callback that saw stamping still on may yet append, so the vector is read under the lock.
    // The guard is declared after the playback and so is released first; the stream is never
    // destroyed while this thread holds a lock that a callback may want.
    std::lock_guard<std::mutex> guard(g_count.lock);
    return FromArrivals(g_count.arrivals, kPacedSize);
}

Paced RawAt1x()
{
    if (!FrameSettings(25, kPacedSize))
        return {};
    RawPlayback playback;
    if (!playback.Open())
        return {};
    std::vector<Clock::time_point> arrivals;
    // The extra 80 ms equal two frame periods at 25 frames/s.
    const Clock::time_point end = Clock::now() + kPacedRun + std::chrono::milliseconds(80);
    std::string header, rest;
    while (Clock::now() < end) {
        if (!playback.Media()->Read(32, 2000, &header))
            break;
        // The two header words together give the number of bytes that follow the header. They are
        // added in 64 bits so that large values cannot wrap to a small length, and exactly that
        // many bytes must be read for the next header to line up.
        const uint64_t length = uint64_t{rawpeer::WordAt(header, 8)} + rawpeer::WordAt(header, 12);
        // The 2 MiB limit is tested before the read, so a corrupt header cannot ask for a huge
        // one. A failure ends the loop, and the arrivals gathered so far are still evaluated.
        if (length > (1u << 21) || !playback.Media()->Read(static_cast<size_t>(length), 2000, &rest))
            break;
        arrivals.push_back(Clock::now());
    }
    if (arrivals.size() > 1)
        arrivals.erase(arrivals.begin()); // the first frame waited for the start
    return FromArrivals(arrivals, kPacedSize);
}

// ---- seek, pause and resume ---------------------------------------------------------------

struct Latencies {
    // Set only after every seek and pause has succeeded. Any early return leaves the summaries
    // empty, and main prints FAILED.
    bool ok = false;
    Summary seekCallMs, seekFrameMs;
    Summary pauseCallMs, resumeCallMs, resumeFrameMs;
    uint64_t afterPause = 0; // frames delivered after a pause call returned
};

Latencies SteeringLatencies()
{
    Latencies l;
    ResetCounter();
    // Frames come about 1 ms apart, so waiting for the next frame adds little to the measured
    // latencies.
    if (!FrameSettings(1000, 1024))
        return l;
    LibraryPlayback playback;
    if (!playback.Open() || !WaitFrames(20, 3000))
        return l;
    std::vector<double> seekCall, seekFrame, pauseCall, resumeCall, resumeFrame;
    for (int i = 0; i < 20; ++i) {
        // The old stamp is cleared while the watch is still off, then the flag currently in force
        // becomes the one to differ from. A stamp left from the previous seek would end the wait
        // below at once.
        g_count.newFlagAt.store(0);
        g_count.watchFlag.store(g_count.lastFlag.load());
        // Each round seeks one minute further: i = 0 gives 10:21 and i = 19 gives 10:40.
        KestrionHistoryTime at = {2019, 3, 5, 10, static_cast<uint16_t>(21 + i), 0};
        const Clock::time_point begin = Clock::now();
        if (Kestrion_HistoryStreamPosition(playback.Handle(), 2, &at) != 0)
            return l;
        seekCall.push_back(Ms(begin, Clock::now()));
        // Polling every 100 microseconds does not blur the result, because the latency is computed
        // from the callback's stamp. Without a new flag within two seconds the whole measurement
        // fails.
        const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
        while (g_count.newFlagAt.load() == 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (g_count.newFlagAt.load() == 0)
            return l;
        seekFrame.push_back(Ms(begin, FromTicks(g_count.newFlagAt.load())));
        g_count.watchFlag.store(0xFFFFFFFFu);
    }
    for (int i = 0; i < 10; ++i) {
        const Clock::time_point begin = Clock::now();
        if (Kestrion_StreamMediaControl(playback.Handle(), 2) != 0)
            return l;
        const Clock::time_point returned = Clock::now();
        pauseCall.push_back(Ms(begin, returned));
        // Read right after the call returned, so frames still on their way are charged to the
        // pause. A pause without effect would show roughly 150 frames here at 1000 per second.
        const uint64_t atReturn = g_count.frames.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        l.afterPause += g_count.frames.load() - atReturn;
        const uint64_t before = g_count.frames.load();
        // Cleared and armed before the resume call, since the first frame may arrive before that
        // call returns.
        g_count.firstAt.store(0);
        g_count.armed.store(true);
        const Clock::time_point resume = Clock::now();
        if (Kestrion_StreamMediaControl(playback.Handle(), 1) != 0)
            return l;
        resumeCall.push_back(Ms(resume, Clock::now()));
        const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
        while (g_count.firstAt.load() == 0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        if (g_count.firstAt.load() == 0 || g_count.frames.load() == before)
            return l;
        resumeFrame.push_back(Ms(resume, FromTicks(g_count.firstAt.load())));
        // Lets the stream run for about 50 frames so that the next pause meets a flowing playback.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    l.seekCallMs = Summarise(seekCall);
    l.seekFrameMs = Summarise(seekFrame);
    l.pauseCallMs = Summarise(pauseCall);
    l.resumeCallMs = Summarise(resumeCall);
    l.resumeFrameMs = Summarise(resumeFrame);
    l.ok = true;
    return l;
}

// The column widths must match the heading line that main prints above these rows.
void PrintSummary(const char* what, const Summary& s)
{
    std::fprintf(Out(), "  %-44s %8.2f %8.2f %8.2f   (n=%zu)\n", what, s.p50, s.p90, s.max, s.n);
}

} // namespace

int main(int argc, char** argv)
{
    Session session;
    if (!session.Begin(&argc, argv, "bench_playback"))
        return 1;
    // Has to come first, because the table below is built from the maps that the benchmarks fill.
    session.RunBenchmarks();

    std::fprintf(Out(), "\none playback, frames as fast as the device sends (rate=0)\n");
    std::fprintf(Out(), "  %-10s %14s %14s %14s %14s %7s\n", "frame", "library MB/s", "raw MB/s", "library fr/s",
                 "raw fr/s", "ratio");
    for (const auto& entry : g_library) {
        auto raw = g_raw.find(entry.first);
        if (raw == g_raw.end() || raw->second.bytesPerSecond <= 0)
            continue;
        // The raw loop counts wire bytes; its payload share is size / (header + depict + size).
        const double share = static_cast<double>(entry.first) / (kMediaHeader + kStreamDepict + entry.first);
        // Only the MB/s column needs the payload share. The ratio compares frames per second,
        // where the raw figure has already had its headers accounted for.
        std::fprintf(Out(), "  %7u B %14.1f %14.1f %14.0f %14.0f %7.2f  (frames/s, library / raw)\n", entry.first,
                     entry.second.bytesPerSecond / 1e6, raw->second.bytesPerSecond * share / 1e6,
                     entry.second.framesPerSecond, raw->second.framesPerSecond,
                     entry.second.framesPerSecond / raw->second.framesPerSecond);
        // One line per figure for the summary of ./run bench (library figure, then baseline).
        std::fprintf(Out(), "FIGURE playback_%uB_frames_per_s %.0f %.0f\n", entry.first, entry.second.framesPerSecond,
                     raw->second.framesPerSecond);
    }

    // Each run closes its playback before it returns, so the two never compete for the device.
    const Paced library = LibraryAt1x();
    const Paced raw = RawAt1x();
    std::fprintf(Out(), "\none playback at 1x: 25 frames/s of %u bytes, %lld s\n", kPacedSize,
                 static_cast<long long>(kPacedRun.count()));
    std::fprintf(Out(), "  %-30s %12s %12s\n", "", "library", "raw reader");
    std::fprintf(Out(), "  %-30s %12.2f %12.2f\n", "frames/s", library.seconds > 0 ? library.frames / library.seconds : 0.0,
                 raw.seconds > 0 ? raw.frames / raw.seconds : 0.0);
    std::fprintf(Out(), "  %-30s %12.3f %12.3f\n", "payload MB/s", library.seconds > 0 ? library.bytes / library.seconds / 1e6 : 0.0,
                 raw.seconds > 0 ? raw.bytes / raw.seconds / 1e6 : 0.0);
    std::fprintf(Out(), "  %-30s %12.2f %12.2f\n", "inter-arrival mean, ms", library.gapMs.mean, raw.gapMs.mean);
    std::fprintf(Out(), "  %-30s %12.3f %12.3f\n", "inter-arrival stdev (jitter), ms", library.stdevMs, raw.stdevMs);
    std::fprintf(Out(), "  %-30s %12.2f %12.2f\n", "inter-arrival p90, ms", library.gapMs.p90, raw.gapMs.p90);
    std::fprintf(Out(), "  %-30s %12.2f %12.2f\n", "inter-arrival max, ms", library.gapMs.max, raw.gapMs.max);

    const Latencies l = SteeringLatencies();
    std::fprintf(Out(), "\nsteering latency, frames of 1024 bytes at 1000/s (ms)%s\n", l.ok ? "" : "  FAILED");
    std::fprintf(Out(), "  %-44s %8s %8s %8s\n", "", "p50", "p90", "max");
    PrintSummary("seek: Position(2) call returns", l.seekCallMs);
    PrintSummary("seek: Position(2) call to first new-flag frame", l.seekFrameMs);
    PrintSummary("pause: Control(2) call returns", l.pauseCallMs);
    PrintSummary("resume: Control(1) call returns", l.resumeCallMs);
    PrintSummary("resume: Control(1) call to first frame", l.resumeFrameMs);
    std::fprintf(Out(), "  frames delivered after a pause call returned: %llu (of 10 pauses)\n",
                 static_cast<unsigned long long>(l.afterPause));

    // A size that failed or was not run leaves fewer than three entries and makes the exit code 1,
    // even if the other measurements succeeded.
    const bool ok = library.ok && raw.ok && l.ok && g_library.size() == 3;
    session.End();
    return ok ? 0 : 1;
}
