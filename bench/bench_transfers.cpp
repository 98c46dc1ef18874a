// File transfers with the emulated device, each figure beside a raw loop of the same run
// that moves the same packets over a connection of the same device by hand:
//  - a 50 MB download in 32 KiB packets, window 1 (the device waits for every
//    acknowledgement) and open: MB/s through the library (media connection, depict
//    decode, file write, acknowledgement, counting callback) beside a loop that reads
//    the packets, writes the data to a file and sends the same acknowledgements;
//  - a 50 MB upload in blocks of 30720 bytes: MB/s through the library beside a loop
//    that answers every request of the device with the next block read from the file.
// The SHA-256 of every file that arrived is checked against the sender's.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <map>

#include "emulator/emusha256.h"
#include "streambench_support.h"

namespace {

using namespace streambench;

// The size is a whole number of download packets: 52,428,800 / 32,768 = 1600. In upload blocks it
// comes to 1706 full ones and a last one of 20,480 bytes.
constexpr uint64_t kFileSize = 50ull * 1024 * 1024;
constexpr uint32_t kPacket = 32768;
constexpr uint32_t kBlock = 30720;
// Two words of 4 bytes, the operation and its value, which Operation writes ahead of the data.
// MediaHeader is given this length, so the two must change together.
constexpr uint32_t kDepict = 8;

struct Figures {
    double bytesPerSecond = 0;
    bool shaEqual = false;
};
// PrintFigures builds the same key strings that the benchmarks pass to Record, so a name changed
// in one place must change in the other.
std::map<std::string, Figures> g_figures; // "download window=1 library", ...

std::string g_dir;
// The library's callbacks update these two while the benchmark thread polls in WaitEnded, hence
// the atomics. Both library transfers clear g_ended before they connect, since a leftover true
// would end the wait at once.
std::atomic<uint64_t> g_bytes{0};
std::atomic<bool> g_ended{false};
std::string g_uploadSha;

std::string TempPath(const std::string& name) { return g_dir + "/" + name; }

// The log can hold lines of several iterations; the newest match belongs to the transfer just
// made. Without a match the result is empty, and a SHA-256 compared with it counts as different.
std::string LastField(const std::string& prefix, const std::string& field)
{
    const std::vector<std::string> lines = Device()->LogLines(prefix);
    return lines.empty() ? "" : kst_emu::LogField(lines.back(), field);
}

// Reads 1 MiB at a time until read returns 0 or an error. A file that cannot be opened skips the
// loop and gives the digest of no data, which does not match that of a 50 MB transfer.
std::string FileSha(const std::string& path)
{
    kst_emu::Sha256 sha;
    std::vector<uint8_t> buffer(1 << 20);
    const int fd = ::open(path.c_str(), O_RDONLY);
    for (ssize_t r; fd >= 0 && (r = ::read(fd, buffer.data(), buffer.size())) > 0;)
        sha.Update(buffer.data(), static_cast<size_t>(r));
    if (fd >= 0)
        ::close(fd);
    return sha.HexDigest();
}

// Null data with length 0 marks the end; null data with another length is ignored. Relaxed adds
// are enough because the total is read only after g_ended was seen true, and that store publishes
// the adds made before it on the same thread.
void OnDownload(uint32_t, const uint8_t* data, uint32_t length, void*)
{
    if (data != nullptr)
        g_bytes.fetch_add(length, std::memory_order_relaxed);
    else if (length == 0)
        g_ended.store(true);
}

// Only a report with status 0 that covers the whole file ends the wait. An upload that stops early
// therefore runs into the timeout of WaitEnded.
void OnUpload(uint32_t, tagFileUploadProgress progress, void*)
{
    if (progress.status == 0 && progress.bytesSent >= kFileSize)
        g_ended.store(true);
}

// The 200 us sleep means the measured time can run past the real end by about one sleep. The flag
// is read once more after the loop, so an end that arrives right at the deadline still counts.
bool WaitEnded(uint32_t ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!g_ended.load() && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return g_ended.load();
}

uint32_t Be(const std::string& s, size_t at) { return rawpeer::WordAt(s, at); }

// Builds one whole media packet. The raw loops use operation 1 to start, 2 for data, 3 for the
// receiver's acknowledgement or request, and 4 for the end. With length 0 the data pointer is not
// touched and may be null.
std::string Operation(uint32_t op, uint32_t value, const char* data = nullptr, uint32_t length = 0)
{
    return MediaHeader(kDepict, length) + rawpeer::Word(op) + rawpeer::Word(value) +
           (length != 0 ? std::string(data, length) : std::string());
}

uint32_t g_login = 0;

// Each iteration overwrites the figures stored under its name, so the table shows the last one. A
// transfer of 0.5 s gives 52,428,800 / 0.5 = 104,857,600 bytes/s, printed as 104.9 MB/s.
void Record(benchmark::State& state, const std::string& name, double seconds, bool shaEqual)
{
    state.SetIterationTime(seconds);
    Figures& f = g_figures[name];
    f.bytesPerSecond = static_cast<double>(kFileSize) / seconds;
    f.shaEqual = shaEqual;
    if (!shaEqual)
        state.SkipWithError("the SHA-256 of the file that arrived differs");
}

void DownloadLibrary(benchmark::State& state, const char* window)
{
    // DownloadRaw gives the device the same settings, seed included, so that the two figures
    // compare like with like.
    Device()->Ok(std::string("transfer file window=") + window + " packet=" + std::to_string(kPacket) +
                 " size=" + std::to_string(kFileSize) + " seed=7");
    const std::string local = TempPath("library.bin");
    for (auto _ : state) {
        tagFileTransferInfo info;
        std::memset(&info, 0, sizeof info);
        info.fileType = 1;
        std::strcpy(info.remoteName, "bench.bin");
        // At most size - 1 bytes are copied, so the last byte keeps the zero from memset and the
        // path stays terminated.
        std::strncpy(info.localPath, local.c_str(), sizeof info.localPath - 1);
        uint32_t handle = 0;
        g_bytes = 0;
        g_ended = false;
        // The callback is registered before the control call below starts the transfer, so that
        // the byte count does not miss the first packets.
        if (Kestrion_FileDownloadConnect(&handle, g_login, &info) != 0 ||
            Kestrion_FileDownloadCB(handle, &OnDownload, nullptr) != 0) {
            state.SkipWithError("the download did not connect");
            return;
        }
        const auto begin = Clock::now();
        Kestrion_FileDownloadControl(handle, 1);
        const bool ended = WaitEnded(120000);
        const double seconds = Seconds(begin, Clock::now());
        Kestrion_FileDownloadDisconnect(handle);
        // The end mark alone does not prove that every byte passed through the callback, so the
        // count must match exactly as well.
        if (!ended || g_bytes.load() != kFileSize) {
            state.SkipWithError("the download did not end");
            return;
        }
        Record(state, std::string("download window=") + window + " library", seconds,
               FileSha(local) == LastField("XFERCREATE kind=download", "sha256"));
    }
}

void DownloadRaw(benchmark::State& state, const char* window)
{
    Device()->Ok(std::string("transfer file window=") + window + " packet=" + std::to_string(kPacket) +
                 " size=" + std::to_string(kFileSize) + " seed=7");
    const std::string local = TempPath("raw.bin");
    for (auto _ : state) {
        RawDevice raw;
        const std::string reply = raw.Ask("56", "<FileDownloadCreate FileType=\"1\" FileName=\"bench.bin\" />");
        const uint32_t flag = RawDevice::Attr(reply, "MediaFlag");
        const int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (reply.empty() || fd < 0 || !raw.Bind(flag)) {
            state.SkipWithError("the raw download did not connect");
            return;
        }
        rawpeer::Peer* media = raw.Media();
        const auto begin = Clock::now();
        media->Send(Operation(1, 0));
        uint64_t bytes = 0;
        std::string header, body;
        bool ended = false;
        while (media->Read(kMediaHeader, 30000, &header)) {
            // The depict length is taken from the packet and not from kDepict, so the data is
            // found at body + depict whatever length the device sends.
            const uint32_t depict = Be(header, 8), data = Be(header, 12);
            if (!media->Read(depict + data, 30000, &body))
                break;
            const uint32_t op = Be(body, 0);
            if (op == 2) {
                // The data is written before it is acknowledged, so with window 1 the file write
                // is part of every round trip. The acknowledgement carries the size of this
                // packet, not the running total.
                if (::write(fd, body.data() + depict, data) != static_cast<ssize_t>(data))
                    break;
                media->Send(Operation(3, data));
                bytes += data;
            } else if (op == 4) {
                ended = true;
                break;
            }
        }
        const double seconds = Seconds(begin, Clock::now());
        ::close(fd);
        raw.Ask("59", "<FileDownloadRelease MediaFlag=\"" + std::to_string(flag) + "\" />");
        raw.CloseMedia();
        if (!ended || bytes != kFileSize) {
            state.SkipWithError("the raw download did not end");
            return;
        }
        Record(state, std::string("download window=") + window + " raw", seconds,
               FileSha(local) == LastField("XFERCREATE kind=download", "sha256"));
    }
}

void BM_DownloadWindow1Library(benchmark::State& state) { DownloadLibrary(state, "1"); }
void BM_DownloadWindow1Raw(benchmark::State& state) { DownloadRaw(state, "1"); }
void BM_DownloadOpenLibrary(benchmark::State& state) { DownloadLibrary(state, "open"); }
void BM_DownloadOpenRaw(benchmark::State& state) { DownloadRaw(state, "open"); }

// Waits for the device's line about the upload `flag`; its SHA-256.
std::string UploadedSha(const std::string& flag)
{
    // The flag picks out this upload, as earlier iterations may have left lines of their own. The
    // 13 is the length of the prefix with its trailing space.
    const std::string line = Device()->WaitForLine(
        [&](const std::string& l) { return l.compare(0, 13, "XFERUPLOADED ") == 0 && kst_emu::LogField(l, "flag") == flag; },
        10000);
    return kst_emu::LogField(line, "sha256");
}

void BM_UploadLibrary(benchmark::State& state)
{
    Device()->Ok("transfer upload ask=auto");
    const std::string local = TempPath("upload.bin");
    for (auto _ : state) {
        tagFileTransferInfo info;
        std::memset(&info, 0, sizeof info);
        info.fileType = 3;
        std::strcpy(info.remoteName, "bench.bin");
        std::strncpy(info.localPath, local.c_str(), sizeof info.localPath - 1);
        uint32_t handle = 0;
        g_ended = false;
        if (Kestrion_FileUploadConnect(&handle, g_login, &info) != 0 ||
            Kestrion_FileUploadCB(handle, &OnUpload, nullptr) != 0) {
            state.SkipWithError("the upload did not connect");
            return;
        }
        // UploadedSha needs the device's own flag for this upload, which the connect call does not
        // hand back here, so it is read from the newest creation line.
        const std::string flag = LastField("XFERCREATE kind=upload", "flag");
        const auto begin = Clock::now();
        Kestrion_FileUploadControl(handle, 1);
        const bool ended = WaitEnded(120000);
        const double seconds = Seconds(begin, Clock::now());
        // The clock has already stopped, so waiting for the device's line costs the figure
        // nothing; the upload is disconnected only afterwards.
        const std::string sha = UploadedSha(flag);
        Kestrion_FileUploadDisconnect(handle);
        if (!ended) {
            state.SkipWithError("the upload did not end");
            return;
        }
        Record(state, "upload library", seconds, sha == g_uploadSha);
    }
}

void BM_UploadRaw(benchmark::State& state)
{
    Device()->Ok("transfer upload ask=auto");
    const std::string local = TempPath("upload.bin");
    std::vector<char> block(kBlock);
    for (auto _ : state) {
        RawDevice raw;
        const std::string reply = raw.Ask(
            "51", "<FileUploadCreate FileName=\"bench.bin\" FileSize=\"" + std::to_string(kFileSize) +
                      "\" FileUse=\"3\" Version=\"\" />");
        const uint32_t flag = RawDevice::Attr(reply, "MediaFlag");
        const int fd = ::open(local.c_str(), O_RDONLY);
        if (reply.empty() || fd < 0 || !raw.Bind(flag)) {
            state.SkipWithError("the raw upload did not connect");
            return;
        }
        rawpeer::Peer* media = raw.Media();
        const auto begin = Clock::now();
        media->Send(Operation(1, 0));
        uint64_t sent = 0;
        std::string header, body;
        // The device sets the pace: each request is answered with one block, and `sent` doubles as
        // the file offset. After 1706 blocks it is 52,408,320; pread then returns the remaining
        // 20,480 bytes and the loop ends.
        while (sent < kFileSize && media->Read(kMediaHeader, 30000, &header)) {
            if (!media->Read(Be(header, 8) + Be(header, 12), 30000, &body))
                break;
            // Other packets are skipped only after their body was read, which keeps the stream at
            // a packet boundary.
            if (Be(body, 0) != 3)
                continue;
            const ssize_t n = ::pread(fd, block.data(), block.size(), static_cast<off_t>(sent));
            if (n <= 0)
                break;
            media->Send(Operation(2, static_cast<uint32_t>(n), block.data(), static_cast<uint32_t>(n)));
            sent += static_cast<uint64_t>(n);
        }
        const double seconds = Seconds(begin, Clock::now());
        // The end at the next request, as the library sends it.
        if (media->Read(kMediaHeader, 30000, &header) && media->Read(Be(header, 8) + Be(header, 12), 30000, &body))
            media->Send(Operation(4, 0));
        const std::string sha = UploadedSha(std::to_string(flag));
        ::close(fd);
        raw.Ask("54", "<FileUploadRelease MediaFlag=\"" + std::to_string(flag) + "\" />");
        raw.CloseMedia();
        if (sent != kFileSize) {
            state.SkipWithError("the raw upload did not end");
            return;
        }
        Record(state, "upload raw", seconds, sha == g_uploadSha);
    }
}

// UseManualTime makes the seconds passed to Record the reported time, so connecting and hashing
// stay out of it.
BENCHMARK(BM_DownloadWindow1Library)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadWindow1Raw)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadOpenLibrary)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadOpenRaw)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadLibrary)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadRaw)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void PrintFigures()
{
    FILE* out = Out();
    std::fprintf(out, "\nFile transfers of 50 MB, beside a raw loop of the same packets (last iteration)\n");
    std::fprintf(out, "  %-22s %14s %14s %8s %10s\n", "transfer", "library MB/s", "raw MB/s", "ratio", "SHA-256");
    for (const char* kind : {"download window=1", "download window=open", "upload"}) {
        // A benchmark that recorded nothing gets a zeroed entry here, so its row shows 0.0 and
        // DIFFERS instead of being left out.
        const Figures& lib = g_figures[std::string(kind) + " library"];
        const Figures& raw = g_figures[std::string(kind) + " raw"];
        std::fprintf(out, "  %-22s %14.1f %14.1f %8.2f %10s\n", kind, lib.bytesPerSecond / 1e6,
                     raw.bytesPerSecond / 1e6, raw.bytesPerSecond > 0 ? lib.bytesPerSecond / raw.bytesPerSecond : 0.0,
                     lib.shaEqual && raw.shaEqual ? "equal" : "DIFFERS");
    }
}

} // namespace

int main(int argc, char** argv)
{
    Session session;
    if (!session.Begin(&argc, argv, "bench_transfers"))
        return 1;
    // mkdtemp replaces the X's in place, so this must be a writable array; `dir` points into it
    // until the rmdir at the end.
    char pattern[] = "/tmp/kst-bench-transfer-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    KestrionLoginInfo info = LoginInfo();
    if (dir == nullptr || Kestrion_UserLogin(&g_login, &info) != 0) {
        std::fprintf(Out(), "bench_transfers: the login or the temporary directory failed\n");
        session.End();
        return 1;
    }
    g_dir = dir;
    {
        // The file both uploads send.
        const int fd = ::open(TempPath("upload.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<uint8_t> buffer(1 << 20);
        kst_emu::Sha256 sha;
        // The offset `at` is passed on so that each of the 50 chunks of 1 MiB gets its own place
        // in the seeded content.
        for (uint64_t at = 0; at < kFileSize; at += buffer.size()) {
            kst_emu::FillSeeded(3, at, buffer.data(), buffer.size());
            sha.Update(buffer.data(), buffer.size());
            if (::write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()))
                break;
        }
        ::close(fd);
        g_uploadSha = sha.HexDigest();
    }
    // The benchmarks use g_login, g_dir, g_uploadSha and upload.bin without checking them, so all
    // must be ready by now.
    session.RunBenchmarks();
    PrintFigures();
    Kestrion_UserLogout(g_login);
    // rmdir removes only an empty directory, so the files go first; unlinking one that was not
    // created merely fails.
    for (const char* name : {"library.bin", "raw.bin", "upload.bin"})
        ::unlink(TempPath(name).c_str());
    ::rmdir(dir);
    session.End();
    return 0;
}
