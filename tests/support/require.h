// Preconditions of a test that a machine may lack. Without one the test skips, unless
// the environment marks it required (variable set to 1, as CI does for every
// precondition its machine has): then the test fails instead, so that nothing passes
// unseen by skipping.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kst_test {

inline bool Required(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

} // namespace kst_test

// Use in a test body: skips with `why` (or fails, when `variable` is 1) unless `condition`.
#define KST_SKIP_UNLESS(condition, variable, why)                                            \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            if (::kst_test::Required(variable))                                              \
                FAIL() << why << " (" << variable << " is set)";                             \
            GTEST_SKIP() << why;                                                             \
        }                                                                                    \
    } while (0)

#define KST_REQUIRE_ROOT() KST_SKIP_UNLESS(::geteuid() == 0, "KST_REQUIRE_ROOT", "needs root")
