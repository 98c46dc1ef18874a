// Timed waits on a condition variable that runs on the monotonic clock.
#pragma once
#include <cstdint>
#include <ctime>
#include <pthread.h>

namespace ZEP_System {
namespace PlatformWait {

const uint32_t kInfinite = 0xFFFFFFFFu;

// A condition variable whose timed waits measure CLOCK_MONOTONIC.
int InitMonotonicCond(pthread_cond_t* cond);

// The absolute monotonic time that lies the given milliseconds ahead.
timespec DeadlineAfter(uint32_t milliseconds);

} // namespace PlatformWait
} // namespace ZEP_System
