// Talk-back blocks from the host to the emulated device, counted as they arrive at the
// device (its received= count), each figure beside a raw sender of the same run that writes
// the same packets straight to a media connection bound by hand:
//  - blocks of 320 bytes and 4 KiB sent through Kestrion_VoiceStreamSend for a window as
//    fast as the queue takes them: blocks/s and MB/s. A refused send is offered again,
//    after a 50 us pause (a host that waits for room) or at once (a host that spins on
//    the send, which contends with the sender thread for the queue's lock);
//  - the drop point: a burst of sends that outruns the socket without retrying, the send
//    at which the first one returns 1 and how many of the burst return 1 (the queue's ring
//    holds 24,576 bytes); every accepted block must arrive.
#include <map>

#include "streambench_support.h"

namespace {

using namespace streambench;

constexpr auto kWindow = std::chrono::milliseconds(2000);
// The device keeps its last 200,000 log lines and becomes slow (a vector front erase per
// line) beyond that; one line per packet, so each run stays below and starts on a fresh
// device.
constexpr uint64_t kMaxBlocks = 150000;

bool FreshDevice()
{
    Device()->Stop();
    return Device()->Restart();
}

struct Rate {
    double blocksPerSecond = 0;
    double bytesPerSecond = 0;
    uint64_t blocks = 0;
    uint64_t refused = 0; // sends that returned 1 (offered again)
    bool complete = false;
};
std::map<uint32_t, Rate> g_library; // by block size, refused sends offered again after a pause
std::map<uint32_t, Rate> g_spinning; // the same, offered again at once
std::map<uint32_t, Rate> g_raw;

// received= of the device's talk-back with MediaFlag `flag`, or -1.
int64_t Received(uint32_t flag)
{
    std::vector<std::string> lines;
    Device()->Control("talk list", &lines);
    for (const std::string& line : lines)
        if (kst_emu::LogField(line, "mediaflag") == std::to_string(flag))
            return std::stoll(kst_emu::LogField(line, "received"));
    return -1;
}
// The MediaFlag of the device's newest talk-back, 0xFFFFFFFF when none.
uint32_t NewestFlag()
{
    std::vector<std::string> lines;
    Device()->Control("talk list", &lines);
    uint32_t newest = 0xFFFFFFFFu;
    for (const std::string& line : lines) {
        const uint32_t flag = static_cast<uint32_t>(std::stoul(kst_emu::LogField(line, "mediaflag")));
        if (newest == 0xFFFFFFFFu || flag > newest)
            newest = flag;
    }
    return newest;
}
// Waits until the device counted `target` packets; the time it was seen, or nothing.
bool WaitReceived(uint32_t flag, int64_t target, Clock::time_point* at)
{
    const Clock::time_point until = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < until) {
        if (Received(flag) >= target) {
            *at = Clock::now();
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<uint8_t> Block(uint32_t size)
{
    std::vector<uint8_t> block(size);
    for (uint32_t i = 0; i < size; ++i)
        block[i] = static_cast<uint8_t>((i * 13u + 1u) & 0xFFu);
    return block;
}

// ---- through the library ------------------------------------------------------------------

class LibraryTalkBack {
public:
    bool Open()
    {
        const KestrionLoginInfo info = LoginInfo();
        if (Kestrion_UserLogin(&m_dwLogin, &info) != 0)
            return false;
        KestrionVoiceStreamPara para{};
        para.channel = 1;
        para.voiceMode = 1;
        para.transferMode = 1;
        if (Kestrion_VoiceStreamConnect(&m_dwHandle, m_dwLogin, &para) != 0 ||
            Kestrion_StreamMediaControl(m_dwHandle, 1) != 0)
            return false;
        m_dwFlag = NewestFlag();
        return m_dwFlag != 0xFFFFFFFFu;
    }
    uint32_t Handle() const { return m_dwHandle; }
    uint32_t Flag() const { return m_dwFlag; }
    ~LibraryTalkBack()
    {
        if (m_dwHandle != 0xFFFFFFFFu)
            Kestrion_VoiceStreamDisconnect(m_dwHandle);
        if (m_dwLogin != 0xFFFFFFFFu)
            Kestrion_UserLogout(m_dwLogin);
    }

private:
    uint32_t m_dwLogin = 0xFFFFFFFFu;
    uint32_t m_dwHandle = 0xFFFFFFFFu;
    uint32_t m_dwFlag = 0xFFFFFFFFu;
};

void BM_TalkBackLibrary(benchmark::State& state)
{
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    const bool spin = state.range(1) != 0;
    if (!FreshDevice()) {
        state.SkipWithError("the device did not restart");
        return;
    }
    LibraryTalkBack talk;
    if (!talk.Open()) {
        state.SkipWithError("the talk-back did not open");
        return;
    }
    std::vector<uint8_t> data = Block(size);
    KestrionVoiceData block{data.data(), size};
    Rate rate;
    double seconds = 0;
    for (auto _ : state) {
        const int64_t base = Received(talk.Flag());
        uint64_t queued = 0, refused = 0;
        const Clock::time_point begin = Clock::now();
        const Clock::time_point end = begin + kWindow;
        while (Clock::now() < end && queued < kMaxBlocks) {
            for (int i = 0; i < 64; ++i) {
                const uint32_t result = Kestrion_VoiceStreamSend(talk.Handle(), &block);
                if (result == 0)
                    ++queued;
                else if (result == 1) {
                    ++refused; // the queue is full: offered again on the next turn
                    if (!spin)
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                } else
                    break;
            }
        }
        Clock::time_point arrived;
        rate.complete = WaitReceived(talk.Flag(), base + static_cast<int64_t>(queued), &arrived);
        const double s = Seconds(begin, rate.complete ? arrived : Clock::now());
        state.SetIterationTime(s);
        seconds += s;
        rate.blocks += queued;
        rate.refused += refused;
    }
    if (rate.blocks == 0 || seconds <= 0) {
        state.SkipWithError("nothing sent");
        return;
    }
    rate.blocksPerSecond = rate.blocks / seconds;
    rate.bytesPerSecond = rate.blocks * static_cast<double>(size) / seconds;
    state.SetBytesProcessed(static_cast<int64_t>(rate.blocks * size));
    state.counters["blocks/s"] = rate.blocksPerSecond;
    state.counters["refused"] = static_cast<double>(rate.refused);
    (spin ? g_spinning : g_library)[size] = rate;
}

// ---- straight to a media connection ---------------------------------------------------------

class RawTalkBack {
public:
    bool Open()
    {
        if (!m_Device.Connected())
            return false;
        const std::string reply =
            m_Device.Ask("148", "<VoiceStreamCreateRequest Channel=\"1\" VoiceMode=\"1\" TransferMode=\"1\" />");
        m_dwFlag = RawDevice::Attr(reply, "MediaFlag");
        if (m_dwFlag == 0xFFFFFFFFu || m_dwFlag == 0 || !m_Device.Bind(m_dwFlag))
            return false;
        return m_Device.Ask("150", "<VoiceStreamStartRequest MediaSession=\"" + std::to_string(m_dwFlag) + "\" />")
                   .find("Result=\"0\"") != std::string::npos;
    }
    uint32_t Flag() const { return m_dwFlag; }
    int Fd() { return m_Device.Media() != nullptr ? m_Device.Media()->Fd() : -1; }
    ~RawTalkBack()
    {
        if (m_dwFlag != 0xFFFFFFFFu)
            m_Device.Ask("154", "<VoiceStreamDestroyRequest MediaFlag=\"" + std::to_string(m_dwFlag) + "\" />");
        m_Device.CloseMedia();
    }

private:
    RawDevice m_Device;
    uint32_t m_dwFlag = 0xFFFFFFFFu;
};

void BM_TalkBackRawSend(benchmark::State& state)
{
    const uint32_t size = static_cast<uint32_t>(state.range(0));
    if (!FreshDevice()) {
        state.SkipWithError("the device did not restart");
        return;
    }
    RawTalkBack talk;
    if (!talk.Open()) {
        state.SkipWithError("the raw talk-back did not open");
        return;
    }
    const std::vector<uint8_t> data = Block(size);
    using rawpeer::Word;
    const std::string depict = Word(1) + std::string(24, '\0') + Word(3) + std::string(12, '\0');
    const std::string packet = MediaHeader(static_cast<uint32_t>(depict.size()), size) + depict +
                               std::string(reinterpret_cast<const char*>(data.data()), data.size());
    timeval timeout{1, 0}; // bounds each send
    ::setsockopt(talk.Fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    Rate rate;
    double seconds = 0;
    bool failed = false;
    for (auto _ : state) {
        const int64_t base = Received(talk.Flag());
        uint64_t sent = 0;
        const Clock::time_point begin = Clock::now();
        const Clock::time_point end = begin + kWindow;
        while (!failed && Clock::now() < end && sent < kMaxBlocks) {
            for (int i = 0; i < 64 && !failed; ++i) {
                size_t done = 0;
                while (done < packet.size()) {
                    const ssize_t n = ::send(talk.Fd(), packet.data() + done, packet.size() - done, MSG_NOSIGNAL);
                    if (n <= 0) {
                        failed = true;
                        break;
                    }
                    done += static_cast<size_t>(n);
                }
                if (!failed)
                    ++sent;
            }
        }
        Clock::time_point arrived;
        rate.complete = WaitReceived(talk.Flag(), base + static_cast<int64_t>(sent), &arrived);
        const double s = Seconds(begin, rate.complete ? arrived : Clock::now());
        state.SetIterationTime(s);
        seconds += s;
        rate.blocks += sent;
    }
    if (failed || rate.blocks == 0 || seconds <= 0) {
        state.SkipWithError("the raw sender failed");
        return;
    }
    rate.blocksPerSecond = rate.blocks / seconds;
    rate.bytesPerSecond = rate.blocks * static_cast<double>(size) / seconds;
    state.SetBytesProcessed(static_cast<int64_t>(rate.blocks * size));
    state.counters["blocks/s"] = rate.blocksPerSecond;
    g_raw[size] = rate;
}

BENCHMARK(BM_TalkBackRawSend)->Arg(320)->Arg(4096)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TalkBackLibrary)->Args({320, 0})->Args({4096, 0})->Args({320, 1})->Args({4096, 1})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the drop point ---------------------------------------------------------------------------

struct DropPoint {
    bool ok = false;
    uint32_t burst = 0;
    uint32_t firstRefused = 0; // 1-based number of the first send that returned 1; 0 none
    uint32_t refused = 0;
    uint32_t accepted = 0;
    int64_t arrived = 0;
    double burstUs = 0;
};

DropPoint MeasureDropPoint(uint32_t size, uint32_t burst)
{
    DropPoint d;
    d.burst = burst;
    if (!FreshDevice())
        return d;
    LibraryTalkBack talk;
    if (!talk.Open())
        return d;
    std::vector<uint8_t> data = Block(size);
    KestrionVoiceData block{data.data(), size};
    const int64_t base = Received(talk.Flag());
    const Clock::time_point begin = Clock::now();
    for (uint32_t i = 0; i < burst; ++i) {
        const uint32_t result = Kestrion_VoiceStreamSend(talk.Handle(), &block);
        if (result == 0) {
            ++d.accepted;
        } else if (result == 1) {
            ++d.refused;
            if (d.firstRefused == 0)
                d.firstRefused = i + 1;
        } else {
            return d;
        }
    }
    d.burstUs = Ms(begin, Clock::now()) * 1000.0;
    Clock::time_point arrived;
    WaitReceived(talk.Flag(), base + d.accepted, &arrived);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    d.arrived = Received(talk.Flag()) - base;
    d.ok = d.arrived == static_cast<int64_t>(d.accepted);
    return d;
}

} // namespace

int main(int argc, char** argv)
{
    Session session;
    if (!session.Begin(&argc, argv, "bench_talkback"))
        return 1;
    session.RunBenchmarks();

    bool ok = true;
    std::fprintf(Out(),
                 "\none talk-back, blocks sent for %lld ms (at most %llu) as fast as the queue takes them, counted at "
                 "the device\n",
                 static_cast<long long>(kWindow.count()), static_cast<unsigned long long>(kMaxBlocks));
    std::fprintf(Out(), "  %-8s %-6s %14s %14s %12s %12s %7s %14s\n", "block", "retry", "library blk/s", "raw blk/s",
                 "library MB/s", "raw MB/s", "ratio", "refused sends");
    for (const auto* rows : {&g_library, &g_spinning})
    for (const auto& entry : *rows) {
        auto raw = g_raw.find(entry.first);
        if (raw == g_raw.end() || raw->second.blocksPerSecond <= 0)
            continue;
        ok = ok && entry.second.complete && raw->second.complete;
        std::fprintf(Out(), "  %5u B %-6s %14.0f %14.0f %12.2f %12.2f %7.2f %14llu%s\n", entry.first,
                     rows == &g_library ? "pause" : "spin",
                     entry.second.blocksPerSecond, raw->second.blocksPerSecond, entry.second.bytesPerSecond / 1e6,
                     raw->second.bytesPerSecond / 1e6, entry.second.blocksPerSecond / raw->second.blocksPerSecond,
                     static_cast<unsigned long long>(entry.second.refused),
                     entry.second.complete && raw->second.complete ? "" : "  (not all arrived)");
        // One line per figure for the summary of ./run bench (library figure, then baseline).
        std::fprintf(Out(), "FIGURE talkback_%uB_%s_blocks_per_s %.0f %.0f\n", entry.first,
                     rows == &g_library ? "pause" : "spin", entry.second.blocksPerSecond,
                     raw->second.blocksPerSecond);
    }

    std::fprintf(Out(), "\ndrop point: a burst of sends without retry (ring 24576 B)\n");
    std::fprintf(Out(), "  %-8s %8s %14s %10s %10s %10s %12s\n", "block", "burst", "first refused", "refused",
                 "accepted", "arrived", "burst us");
    for (uint32_t size : {320u, 4096u}) {
        const DropPoint d = MeasureDropPoint(size, 20000);
        ok = ok && d.ok;
        std::fprintf(Out(), "  %5u B %8u %14u %10u %10u %10lld %12.0f%s\n", size, d.burst, d.firstRefused, d.refused,
                     d.accepted, static_cast<long long>(d.arrived), d.burstUs,
                     d.ok ? "" : "  (accepted and arrived differ)");
    }
    session.End();
    return ok && g_library.size() == 2 && g_spinning.size() == 2 && g_raw.size() == 2 ? 0 : 1;
}
