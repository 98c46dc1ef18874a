// Small helpers for the library frame tests: a bounded wait for a condition.
#pragma once
#include <chrono>
#include <functional>
#include <thread>

#include "kit/kit_support.h"

namespace service_test {

// Polls the condition every 5 ms for at most limitMs; true once it holds.
inline bool WaitFor(const std::function<bool()>& condition, int limitMs = 5000)
{
    for (int waited = 0; waited <= limitMs; waited += 5) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

} // namespace service_test
