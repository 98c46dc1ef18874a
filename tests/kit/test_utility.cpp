// The utility functions: clock, sleep, ids, last error, local time, file size and
// deletion.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "kit/kit_support.h"
#include "utility.h"

using ZEP_System::CTickInterval;
using ZEP_System::CUtility;
using ZEP_System::tagSystemTime;
using kit_test::LogCapture;

namespace {

// A scratch directory removed with its contents at the end.
class ScratchDir {
public:
    ScratchDir()
    {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a writable
        // array. On failure it returns null and the path stays empty, which the tests check
        // through Path().
        char pattern[] = "/tmp/kit_utility_XXXXXX";
        char* made = mkdtemp(pattern);
        m_Path = made != nullptr ? made : "";
    }
    ~ScratchDir()
    {
        std::string command = "rm -rf '" + m_Path + "'";
        // An empty path means no directory was made, so the removal is skipped.
        if (!m_Path.empty())
            (void)system(command.c_str());
    }
    // Only joins the name to the path and creates nothing, so a test can also use it to name a
    // file that does not exist.
    std::string File(const char* name) const { return m_Path + "/" + name; }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

} // namespace

TEST(KitUtility, TickCountAdvancesWithSleep)
{
    uint32_t before = CUtility::GetTickCount();
    CUtility::Sleep(60);
    // Unsigned subtraction stays right if the tick wraps during the sleep: from 0xFFFFFFF0 to 0x30
    // gives 0x40, or 64.
    uint32_t elapsed = CUtility::GetTickCount() - before;
    EXPECT_GE(elapsed, 59u);
    // The wide bound allows for a slow machine yet still catches a wrong unit: 60 ms counted in
    // microseconds would be 60000.
    EXPECT_LT(elapsed, 10000u);
    // The tick is the monotonic clock's milliseconds cut to 32 bits.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before multiplying and only the sum is cut: 5000000 s gives
    // 5000000000 ms, which becomes 705032704.
    uint32_t expected = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000);
    // The clock is read before the tick, so the tick may only be level or ahead. A tick behind it
    // would wrap to a huge difference and fail.
    EXPECT_LE(static_cast<uint32_t>(CUtility::GetTickCount() - expected), 1000u);
}

// The interval is 0 on the first call and stays right across the wrap-around.
TEST(KitUtility, TickIntervalAcrossTheWrap)
{
    CTickInterval interval;
    EXPECT_EQ(0u, interval.Interval(0xFFFFFF00u));
    // 0x20 - 0xFFFFFF00 is 0x120 modulo 2^32. Each call also becomes the start of the next
    // interval, so repeating 0x20 then gives 0.
    EXPECT_EQ(0x100u + 0x20u, interval.Interval(0x20u));
    EXPECT_EQ(0u, interval.Interval(0x20u));
    EXPECT_EQ(1000u, interval.Interval(0x20u + 1000u));

    CTickInterval live;
    EXPECT_EQ(0u, live.Interval());
    CUtility::Sleep(20);
    EXPECT_GE(live.Interval(), 19u);
}

TEST(KitUtility, ProcessAndThreadIds)
{
    EXPECT_EQ(static_cast<uint32_t>(getpid()), CUtility::GetCurrentProcessId());
    uint32_t mine = CUtility::GetCurrentThreadId();
    EXPECT_EQ(static_cast<uint32_t>(gettid()), mine);
    uint32_t other = 0;
    std::thread t([&] { other = CUtility::GetCurrentThreadId(); });
    // The join must come before the read of other, which the thread writes without a lock.
    t.join();
    EXPECT_NE(0u, other);
    EXPECT_NE(mine, other);
}

TEST(KitUtility, LastErrorIsErrno)
{
    EXPECT_EQ(-1, open("/nonexistent/kit/file", O_RDONLY));
    // errno keeps the latest failure, so nothing that could set it may come between the failed
    // open and this read.
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), CUtility::GetLastError());
}

// The eight fields in order: year, month 1..12, day of week, day, hour, minute,
// second, milliseconds 0; they agree with the C library's local time.
TEST(KitUtility, LocalTimeFields)
{
    static_assert(sizeof(tagSystemTime) == 16, "eight 16-bit fields");
    tagSystemTime t{};
    time_t before = time(nullptr);
    ASSERT_EQ(0u, CUtility::GetLocalTime(&t));
    time_t after = time(nullptr);
    bool matched = false;
    // The second may change around the call, so each second from before to after is tried and one
    // match is enough.
    for (time_t moment = before; moment <= after && !matched; ++moment) {
        struct tm local {};
        localtime_r(&moment, &local);
        // tm_year counts from 1900 and tm_mon from 0, so 126 and 0 stand for January 2026.
        matched = t.wYear == local.tm_year + 1900 && t.wMonth == local.tm_mon + 1 && t.wDayOfWeek == local.tm_wday &&
                  t.wDay == local.tm_mday && t.wHour == local.tm_hour && t.wMinute == local.tm_min &&
                  t.wSecond == local.tm_sec;
    }
    EXPECT_TRUE(matched) << t.wYear << "-" << t.wMonth << "-" << t.wDay << " " << t.wHour << ":" << t.wMinute;
    EXPECT_EQ(0u, t.wMilliseconds);
    EXPECT_GE(t.wMonth, 1u);
    EXPECT_LE(t.wMonth, 12u);
    EXPECT_LE(t.wDayOfWeek, 6u);
    EXPECT_EQ(1u, CUtility::GetLocalTime(nullptr));
}

TEST(KitUtility, FileSize)
{
    ScratchDir dir;
    // Without a directory, File("empty") would be "/empty", in the root.
    ASSERT_FALSE(dir.Path().empty());
    const std::string empty = dir.File("empty");
    const std::string small = dir.File("small");
    const std::string large = dir.File("large");
    fclose(fopen(empty.c_str(), "wb"));
    FILE* f = fopen(small.c_str(), "wb");
    fwrite("0123456789", 1, 10, f);
    fclose(f);
    // A sparse file past 4 GiB: the high part of the size counts.
    const uint64_t largeSize = (5ull << 30) + 3;
    int fd = open(large.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate extends the file without writing its data. Where the file system refuses, the
    // large case is left out.
    bool sparse = ftruncate(fd, static_cast<off_t>(largeSize)) == 0;
    close(fd);

    struct Case {
        std::string path;
        uint64_t size;
    };
    std::vector<Case> cases = {{empty, 0}, {small, 10}};
    if (sparse)
        cases.push_back({large, largeSize});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // 77 is none of the expected sizes, so a call that returns 0 without storing a size fails
        // the test.
        uint64_t size = 77;
        EXPECT_EQ(0u, CUtility::GetFileSize(c.path.c_str(), &size));
        EXPECT_EQ(c.size, size);
    }
}

TEST(KitUtility, FileSizeFailures)
{
    ScratchDir dir;
    struct Case {
        const char* label;
        const char* path;
        const char* line;
    };
    // The cases keep only a raw pointer into this string, so it has to outlive them.
    std::string missing = dir.File("missing");
    const std::string expectSyserr = "[Brannock] client/src/src/utility.cpp ZEP_System::CUtility::GetFileSize_Window ";
    const Case cases[] = {
        {"null", nullptr, "[Velmarkit] client/src/src/utility.cpp ZEP_System::CUtility::GetFileSize "},
        {"missing", missing.c_str(), expectSyserr.c_str()},
        {"directory", dir.Path().c_str(), expectSyserr.c_str()},
    };
    // Paired with the cases by index, so both arrays must keep the same order.
    const std::string suffixes[] = {" Failed.\n", " Failed syserr:" + std::to_string(ENOENT) + "\n",
                                    " Failed syserr:" + std::to_string(EISDIR) + "\n"};
    for (size_t i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.label);
        // Created anew for each case, so that the count of one line below covers this call alone.
        LogCapture log;
        uint64_t size = 77;
        EXPECT_EQ(1u, CUtility::GetFileSize(c.path, &size));
        // A failed call leaves the caller's value untouched.
        EXPECT_EQ(77u, size);
        std::vector<std::string> lines = log.Lines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_TRUE(kit_test::MatchesWithLineNumber(lines[0], c.line, suffixes[i])) << lines[0];
    }
}

TEST(KitUtility, RemoveFile)
{
    ScratchDir dir;
    const std::string path = dir.File("victim");
    fclose(fopen(path.c_str(), "wb"));
    LogCapture log;
    EXPECT_EQ(0u, CUtility::RemoveFile(path.c_str()));
    EXPECT_NE(0, access(path.c_str(), F_OK));
    EXPECT_TRUE(log.Lines().empty());

    // The same path again, now missing, so the removal fails with ENOENT. The successful one
    // logged nothing, hence exactly one line.
    EXPECT_EQ(1u, CUtility::RemoveFile(path.c_str()));
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_TRUE(kit_test::MatchesWithLineNumber(
        lines[0], "[Brannock] client/src/src/utility.cpp ZEP_System::CUtility::RemoveFile ",
        " Failed syserr:" + std::to_string(ENOENT) + "\n"))
        << lines[0];
    EXPECT_EQ(1u, CUtility::RemoveFile(dir.Path().c_str())); // a directory is not a file
}
