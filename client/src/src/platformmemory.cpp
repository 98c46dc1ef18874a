/*
 * Returns free heap pages to the kernel through malloc_trim, with one atomic flag letting a single
 * thread trim while others return at once. The periodic entry adds a time limit, and its
 * compare-exchange picks one winner per period.
 */
#include "platformmemory.h"

#include <malloc.h>

#include <atomic>
#include <chrono>

namespace ZEP_System {

namespace {
std::atomic<bool> g_bTrimming{false};
// Halved so that now - last cannot overflow on the first call, which therefore passes the period
// check.
std::atomic<int64_t> g_llLastPeriodicTrim{INT64_MIN / 2};

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void ReleaseFreeHeap()
{
    if (g_bTrimming.exchange(true, std::memory_order_acquire))
        return;
    ::malloc_trim(0);
    g_bTrimming.store(false, std::memory_order_release);
}

void ReleaseFreeHeapAtMostPeriodically()
{
    const int64_t now = NowMs();
    int64_t last = g_llLastPeriodicTrim.load(std::memory_order_relaxed);
    if (now - last < static_cast<int64_t>(kTrimPeriodMs))
        return;
    if (!g_llLastPeriodicTrim.compare_exchange_strong(last, now, std::memory_order_relaxed))
        return; // another thread trims for this period
    ReleaseFreeHeap();
}

} // namespace ZEP_System
