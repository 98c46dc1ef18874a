// The process's last-chance handling of fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT): one filter, run on an alternate stack, that may end the process as handled.
// Everything the filter may call from here is async-signal-safe.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace ZEP_System {

// What the system hands the filter about the crash.
struct PlatformCrashInfo {
    int32_t signo;
    const siginfo_t* info;
    const void* context; // the ucontext_t of the crashing thread
};

// 1: handled, the process ends with status 128 + signal number and no core dump.
// 0: the signal takes its default action (the system's own handling).
typedef int32_t (*PlatformCrashFilter)(const PlatformCrashInfo* info);

// Installs the filter for the fatal signals and saves the actions it replaces; primes
// what the filter will need (program folder, local time offset, the unwinder) and gives
// the calling thread an alternate stack. 0, or an errno value (nothing installed).
int32_t PlatformInstallCrashFilter(PlatformCrashFilter filter);
// Puts the saved actions back. 0, or an errno value.
int32_t PlatformRestoreCrashActions();
// Gives the calling thread an alternate signal stack when it has none, so that a stack
// overflow on it still reaches the filter. 0, or an errno value.
int32_t PlatformPrepareCrashStack();

// The host program's folder with its trailing "/" (empty when unknown), as found when
// the filter was installed. Answers its length; out always terminated.
size_t PlatformProgramFolder(char* out, size_t size);

struct PlatformCrashTime {
    int32_t year;
    int32_t month; // 1..12
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
};
// The local time now (with the time zone offset found at install); false when the
// clock cannot be read.
bool PlatformCrashLocalTime(PlatformCrashTime* time);

// Writes the crash report (signal, fault address, registers, call stack, the process's
// maps) into the file; false when a write fails.
bool PlatformWriteCrashReport(int fd, const PlatformCrashInfo* info);
// The stand-in for the debugger output: standard error.
void PlatformCrashOutput(const char* text);

} // namespace ZEP_System
