// A host call under a watchdog: a call that has not returned in 10 s ends the process
// with a line naming it (the thread it is stuck on cannot be taken back).
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>

namespace racetest {

inline uint32_t Watched(const char* what, std::function<uint32_t()> fn)
{
    auto done = std::async(std::launch::async, std::move(fn));
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "HANG: %s did not return within 10 s\n", what);
        std::fflush(stderr);
        std::_Exit(3);
    }
    return done.get();
}

} // namespace racetest
