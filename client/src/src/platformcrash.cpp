/*
 * Catches fatal signals and lets a caller's filter write a crash report from inside the signal
 * handler. PlatformInstallCrashFilter must run first, in normal context: it stores in g_state the
 * program folder, the UTC offset, the filter and the earlier signal actions. When a signal
 * arrives, CrashHandler passes the crash to the filter, and the folder, time and report functions
 * here can serve it from g_state and low-level calls. PlatformRestoreCrashActions puts the earlier
 * actions back.
 */
#include "platformcrash.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace ZEP_System {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
constexpr size_t kAltStackSize = 256 * 1024;

// Filled at install and read by the handler without a lock, because a handler must not wait for a
// mutex that the interrupted thread may hold.
struct SavedState {
    PlatformCrashFilter filter;
    struct sigaction saved[kSignalCount];
    bool saved_valid[kSignalCount];
    int64_t gmtoff; // seconds east of UTC, found at install
    char folder[4096];
};
SavedState g_state;
// Set to 1 by the first crash and not reset, so one thread at most gets to run the filter.
std::atomic<int> g_dumping{0};

// ---- async-signal-safe output --------------------------------------------------------

struct Writer {
    int fd;
    bool ok;

    // A write may take only part of the buffer, so the loop moves on by the count written and
    // retries after EINTR. Any other error clears ok, which turns all later output through this
    // Writer into a no-op.
    void Bytes(const char* p, size_t n)
    {
        while (n > 0 && ok) {
            ssize_t w = ::write(fd, p, n);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                return;
            }
            p += w;
            n -= static_cast<size_t>(w);
        }
    }
    void Str(const char* s) { Bytes(s, strlen(s)); }
    void Hex(uint64_t v)
    {
        // Room for 16 hex digits plus the two prefix characters. Digits are filled in from the
        // end, so 31 comes out as 0x1f and zero as 0x0.
        char buf[19];
        char* p = buf + sizeof buf;
        do {
            *--p = "0123456789abcdef"[v & 15];
            v >>= 4;
        } while (v != 0);
        *--p = 'x';
        *--p = '0';
        Bytes(p, static_cast<size_t>(buf + sizeof buf - p));
    }
    void Dec(int64_t v)
    {
        char buf[24];
        char* p = buf + sizeof buf;
        bool negative = v < 0;
        // The sign is removed in unsigned arithmetic, because negating the smallest int64_t as a
        // signed value would overflow.
        uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        do {
            *--p = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0);
        if (negative)
            *--p = '-';
        Bytes(p, static_cast<size_t>(buf + sizeof buf - p));
    }
};

const char* SignalName(int signo)
{
    switch (signo) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

void DefaultAction(int signo)
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, nullptr);
}

// The filter decides the ending. A result of 1 leaves through _exit, which skips atexit handlers
// and stdio flushing, with status 128 plus the signal, so SIGSEGV (11) gives 139. With any other
// result, or no filter, the process dies by the signal itself.
void CrashHandler(int signo, siginfo_t* info, void* context)
{
    if (g_dumping.exchange(1) != 0) {
        // Another thread is writing its dump and ends the process when done.
        for (;;)
            pause();
    }
    PlatformCrashInfo crash = {signo, info, context};
    PlatformCrashFilter filter = g_state.filter;
    if (filter != nullptr && filter(&crash) == 1)
        _exit(128 + signo);
    // The system's own handling: the default action, once this handler returns.
    DefaultAction(signo);
    // The signal is blocked while its own handler runs, so this one stays pending and takes effect
    // on return, under the default action just set.
    raise(signo);
}

// The thread's alternate stack, released when the thread ends.
struct AltStack {
    void* memory = nullptr;
    ~AltStack()
    {
        if (memory == nullptr)
            return;
        stack_t current;
        // Another owner may have replaced the alternate stack since, so it is switched off only if
        // it is still this block. Doing that before the unmapping keeps the kernel from using
        // freed pages.
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
            stack_t off;
            memset(&off, 0, sizeof off);
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(memory, kAltStackSize);
    }
};
thread_local AltStack t_altStack;

} // namespace

// Works for the calling thread only, since alternate signal stacks are per thread. Without one, a
// stack overflow leaves the handler no room to run. Returns 0 or an errno value.
int32_t PlatformPrepareCrashStack()
{
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0)
        return errno;
    if ((current.ss_flags & SS_DISABLE) == 0)
        return 0; // the thread has one already
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return errno;
    stack_t stack;
    memset(&stack, 0, sizeof stack);
    stack.ss_sp = memory;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        int err = errno;
        munmap(memory, kAltStackSize);
        return err;
    }
    // Recorded only once the kernel has accepted the stack, so the thread's destructor owns
    // exactly what is in use.
    t_altStack.memory = memory;
    return 0;
}

int32_t PlatformInstallCrashFilter(PlatformCrashFilter filter)
{
    // Everything the handler needs is found now, outside the signal.
    char path[sizeof g_state.folder];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    g_state.folder[0] = '\0';
    // readlink adds no terminator, hence the byte kept free above. The path is then cut after its
    // last slash, so /opt/app/client leaves /opt/app/. If the link can't be read, the folder stays
    // empty.
    if (n > 0) {
        path[n] = '\0';
        for (ssize_t i = n - 1; i >= 1; --i) {
            if (path[i] == '/') {
                path[i + 1] = '\0';
                break;
            }
        }
        memcpy(g_state.folder, path, strlen(path) + 1);
    }
    time_t now = time(nullptr);
    struct tm local;
    // localtime_r may take locks and read zone files, so the offset is found here once. A later
    // daylight saving change is not picked up.
    g_state.gmtoff = localtime_r(&now, &local) != nullptr ? local.tm_gmtoff : 0;
    void* frames[4];
    backtrace(frames, 4); // loads the unwinder
    PlatformPrepareCrashStack();

    // Set before the handlers go in, so a crash during the loop below already finds the filter.
    g_state.filter = filter;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = CrashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i) {
        g_state.saved_valid[i] = false;
        // On failure the signals taken over so far are given back, and saved_valid tells the
        // restore which ones those are. errno is kept first because the restore makes calls of its
        // own.
        if (sigaction(kSignals[i], &action, &g_state.saved[i]) != 0) {
            int err = errno;
            PlatformRestoreCrashActions();
            return err;
        }
        g_state.saved_valid[i] = true;
    }
    return 0;
}

// Carries on after a failure so that the other signals are still restored, and returns the last
// error. Clearing saved_valid makes a second call harmless to the actions.
int32_t PlatformRestoreCrashActions()
{
    int32_t result = 0;
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (!g_state.saved_valid[i])
            continue;
        if (sigaction(kSignals[i], &g_state.saved[i], nullptr) != 0)
            result = errno;
        g_state.saved_valid[i] = false;
    }
    g_state.filter = nullptr;
    return result;
}

// Text that doesn't fit is cut to size - 1 characters and still terminated. The result is the
// length copied, without the terminator, and a size of 0 writes nothing.
size_t PlatformProgramFolder(char* out, size_t size)
{
    if (size == 0)
        return 0;
    size_t n = strlen(g_state.folder);
    if (n >= size)
        n = size - 1;
    memcpy(out, g_state.folder, n);
    out[n] = '\0';
    return n;
}

bool PlatformCrashLocalTime(PlatformCrashTime* out)
{
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    int64_t t = static_cast<int64_t>(now.tv_sec) + g_state.gmtoff;
    // Rounds down for times before 1970 too: t = -1 gives day -1 and second 86399, which is
    // 23:59:59 on 31 December 1969.
    int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
    int64_t secs = t - days * 86400;
    // Civil date from days since 1970-01-01.
    int64_t z = days + 719468;
    // Years are counted from March so that the leap day falls last, in eras of 400 years or 146097
    // days. Day 0 gives z = 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, so 1 January,
    // and the year moves up from 1969 to 1970.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    out->year = static_cast<int32_t>(m <= 2 ? y + 1 : y);
    out->month = static_cast<int32_t>(m);
    out->day = static_cast<int32_t>(d);
    out->hour = static_cast<int32_t>(secs / 3600);
    out->minute = static_cast<int32_t>(secs / 60 % 60);
    out->second = static_cast<int32_t>(secs % 60);
    return true;
}

// Returns false once a write through the Writer has failed. The crash's info and context may be
// null, and their sections are then left out.
bool PlatformWriteCrashReport(int fd, const PlatformCrashInfo* crash)
{
    Writer w{fd, true};
    w.Str("Crash report\nsignal: ");
    w.Dec(crash->signo);
    w.Str(" (");
    w.Str(SignalName(crash->signo));
    w.Str(")\n");
    if (crash->info != nullptr) {
        w.Str("code: ");
        w.Dec(crash->info->si_code);
        w.Str("\nfault address: ");
        w.Hex(reinterpret_cast<uintptr_t>(crash->info->si_addr));
        w.Str("\n");
    }
    w.Str("pid: ");
    w.Dec(getpid());
    w.Str("\ntid: ");
    w.Dec(static_cast<int64_t>(syscall(SYS_gettid)));
    w.Str("\n");
#if defined(__x86_64__)
    if (crash->context != nullptr) {
        const ucontext_t* uc = static_cast<const ucontext_t*>(crash->context);
        static const struct {
            const char* name;
            int index;
        } registers[] = {
            {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP}, {"rax", REG_RAX}, {"rbx", REG_RBX},
            {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"r8", REG_R8},
            {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11}, {"r12", REG_R12}, {"r13", REG_R13},
            {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}, {"err", REG_ERR}, {"trapno", REG_TRAPNO},
        };
        w.Str("registers:\n");
        for (const auto& r : registers) {
            w.Str("  ");
            w.Str(r.name);
            w.Str(" ");
            w.Hex(static_cast<uint64_t>(uc->uc_mcontext.gregs[r.index]));
            w.Str("\n");
        }
    }
#endif
    w.Str("call stack:\n");
    if (w.ok) {
        void* frames[64];
        // backtrace_symbols_fd writes straight to the descriptor without calling malloc, so its
        // output bypasses the Writer and its errors don't show in ok.
        int n = backtrace(frames, 64);
        backtrace_symbols_fd(frames, n, fd);
    }
    w.Str("maps:\n");
    // The memory map lets raw addresses in the stack be matched to modules later. It is copied in
    // pieces through a stack buffer, and if it can't be opened the report simply ends here.
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buf[4096];
        for (;;) {
            ssize_t n = read(maps, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            w.Bytes(buf, static_cast<size_t>(n));
        }
        close(maps);
    }
    return w.ok;
}

void PlatformCrashOutput(const char* text)
{
    Writer w{STDERR_FILENO, true};
    w.Str(text);
}

} // namespace ZEP_System
