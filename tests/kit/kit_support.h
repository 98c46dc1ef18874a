// Small fixtures shared by the system kit tests: a capture of the debugger-output
// sink, the process's thread count and a monotonic millisecond clock.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <mutex>
#include <string>
#include <vector>

#include "trace.h"

namespace kit_test {

// Collects every line the log hands to the debugger output while it lives.
class LogCapture {
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> guard(Lock());
        Store().clear();
        ZEP_System::SetDebugOutputHook(&LogCapture::Hook);
    }
    ~LogCapture() { ZEP_System::SetDebugOutputHook(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> guard(Lock());
        return Store();
    }
    // Lines that contain every one of the given pieces.
    size_t Count(std::initializer_list<const char*> pieces) const
    {
        size_t n = 0;
        for (const std::string& line : Lines()) {
            bool all = std::all_of(pieces.begin(), pieces.end(),
                                   [&](const char* piece) { return line.find(piece) != std::string::npos; });
            n += all ? 1 : 0;
        }
        return n;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(Lock());
        Store().clear();
    }

private:
    static void Hook(const char* line)
    {
        std::lock_guard<std::mutex> guard(Lock());
        Store().emplace_back(line);
    }
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Store()
    {
        static std::vector<std::string> lines;
        return lines;
    }
};

// Entries of /proc/self/task.
inline int ThreadCount()
{
    int n = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++n;
    }
    closedir(dir);
    return n;
}

// Thread count after the threads that were told to end have left the task list
// (a joined thread may linger there for a moment). Bounded to about 2 s.
inline int SettledThreadCount(int expected)
{
    int n = ThreadCount();
    for (int i = 0; i < 200 && n != expected; ++i) {
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        n = ThreadCount();
    }
    return n;
}

// True when line is exactly prefix, a decimal line number, then suffix.
inline bool MatchesWithLineNumber(const std::string& line, const std::string& prefix, const std::string& suffix)
{
    if (line.size() < prefix.size() + suffix.size() + 1 || line.compare(0, prefix.size(), prefix) != 0 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    size_t digits = line.size() - prefix.size() - suffix.size();
    return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                       line.begin() + static_cast<std::ptrdiff_t>(prefix.size() + digits),
                       [](char c) { return c >= '0' && c <= '9'; });
}

inline int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace kit_test
