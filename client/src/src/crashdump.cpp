/*
 * Writes a crash report to a file when the process crashes. SetCrashDumpFilter installs
 * CrashDumpFilter, which builds a file name from the program folder and the local time, opens the
 * file and lets the platform layer fill it. ResetCrashDumpFilter has the platform layer restore
 * the crash actions, and a destructor function calls it at unload if the filter is still
 * installed.
 */
#include "crashdump.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ZEP_System {

namespace {

constexpr size_t kMaxName = 259;
constexpr const char* kPrefix = "CorvaneUnit";

// The switch's own state: installed or not, apart from what was in force before.
struct CrashDumpState {
    int32_t installed;
};
CrashDumpState g_crashDump __attribute__((section("Shared"))) = {0};

// A bounded, async-signal-safe text builder.
struct Name {
    char text[kMaxName + 1];
    size_t length;
    bool overflow;

    void Add(const char* s)
    {
        for (; *s != '\0'; ++s) {
            // A cut text gets no terminator on this path; the zero that the initialisation left in
            // the last byte ends it.
            if (length >= kMaxName) {
                overflow = true;
                return;
            }
            text[length++] = *s;
        }
        text[length] = '\0';
    }
    // At least width digits, padded with pad.
    void Number(int32_t value, int width, char pad)
    {
        char digits[16];
        int n = 0;
        bool negative = value < 0;
        // The unsigned subtraction turns the lowest int32_t into 2147483648, where a plain
        // negation would overflow.
        uint32_t u = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (negative)
            digits[n++] = '-';
        char out[24];
        int o = 0;
        // The digits were stored last first: 7 with width 2 and pad '0' gets one pad, then its
        // digit, and becomes 07.
        for (int i = n; i < width; ++i)
            out[o++] = pad;
        while (n > 0)
            out[o++] = digits[--n];
        out[o] = '\0';
        Add(out);
    }
};

} // namespace

int32_t CrashDumpFilter(const PlatformCrashInfo* info)
{
    PlatformCrashTime now;
    bool haveTime = PlatformCrashLocalTime(&now);
    char folder[4096];
    PlatformProgramFolder(folder, sizeof folder);

    // "%s%s_%4d%02d%02d_%02d%02d%02d.dmp" or "%s%s_NoTime.dmp"
    Name name = {{0}, 0, false};
    name.Add(folder);
    name.Add(kPrefix);
    name.Add("_");
    if (haveTime) {
        name.Number(now.year, 4, ' ');
        name.Number(now.month, 2, '0');
        name.Number(now.day, 2, '0');
        name.Add("_");
        name.Number(now.hour, 2, '0');
        name.Number(now.minute, 2, '0');
        name.Number(now.second, 2, '0');
    } else {
        name.Add("NoTime");
    }
    name.Add(".dmp");
    if (name.overflow)
        return 0; // a cut name could land elsewhere: no dump

    // O_NOFOLLOW makes the open fail if the name is a symbolic link, and O_TRUNC empties a file of
    // the same name, such as one from a crash in the same second.
    int fd = open(name.text, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return 0;
    if (!PlatformWriteCrashReport(fd, info))
        PlatformCrashOutput("Create Dump File Failed.\n");
    close(fd);
    PlatformCrashOutput(name.text);
    return 1;
}

uint32_t SetCrashDumpFilter()
{
    if (g_crashDump.installed != 0)
        return 1;
    if (PlatformInstallCrashFilter(CrashDumpFilter) != 0)
        return 1;
    // Set only after a successful install, so a failed one can be tried again.
    g_crashDump.installed = 1;
    return 0;
}

uint32_t ResetCrashDumpFilter()
{
    if (g_crashDump.installed == 0)
        return 1;
    PlatformRestoreCrashActions();
    g_crashDump.installed = 0;
    return 0;
}

namespace {

// The filter is code of this library: it must not outlive it.
__attribute__((destructor)) void RemoveCrashDumpFilterAtUnload()
{
    if (g_crashDump.installed != 0)
        ResetCrashDumpFilter();
}

} // namespace

} // namespace ZEP_System
