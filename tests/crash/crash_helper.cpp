// A small host program for the crash dump tests: switches the dump as told, then
// crashes in the way asked.
//   crash_helper on|off|onoff segv|abort|thread|overflow
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "crashdump.h"

namespace {

void Fault()
{
    // A real access violation: a write to a page with no access.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        _exit(5);
    printf("fault address: %p\n", page);
    fflush(stdout);
    *static_cast<volatile int*>(page) = 1;
}

// Runs out of stack: the report is written on the alternate stack.
int Deeper(volatile int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth < 0x7FFFFFFF)
        return Deeper(depth + 1) + frame[0];
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const char* mode = argv[1];
    const char* kind = argv[2];
    if (strcmp(mode, "on") == 0 || strcmp(mode, "onoff") == 0) {
        if (ZEP_System::SetCrashDumpFilter() != 0)
            return 3;
    }
    if (strcmp(mode, "onoff") == 0) {
        if (ZEP_System::ResetCrashDumpFilter() != 0)
            return 4;
    }
    if (strcmp(kind, "abort") == 0)
        abort();
    if (strcmp(kind, "overflow") == 0)
        return Deeper(0);
    if (strcmp(kind, "thread") == 0) {
        std::thread worker(Fault);
        worker.join();
        return 6;
    }
    Fault();
    return 6;
}
