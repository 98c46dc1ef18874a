// Every test process finds the build and source trees through the environment,
// never sends loopback traffic through a proxy, and runs in the process locale that
// KST_TEST_LOCALE names, if any (tests/support/locale_support.h).
#include <cstdlib>

#include "support/locale_support.h"

#if defined(__SANITIZE_THREAD__)
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#endif

namespace {

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer's runtime starts a thread of its own with the process's first
// thread. Tests count the process's threads against a baseline taken in the same
// process; so that the runtime's thread is part of every baseline, one thread is
// started and joined here, before any test runs, and its task is waited out.
void StartTheSanitizerThread()
{
    long tid = 0;
    std::thread([&tid] { tid = ::syscall(SYS_gettid); }).join();
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    struct stat info;
    for (int i = 0; i < 200 && ::stat(task.c_str(), &info) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
#endif

struct TestEnvironment {
    TestEnvironment()
    {
        setenv("KST_BUILD_DIR", KST_BUILD_DIR_DEFAULT, 0);
        setenv("KST_SOURCE_DIR", KST_SOURCE_DIR_DEFAULT, 0);
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
#if defined(__SANITIZE_THREAD__)
        StartTheSanitizerThread();
#endif
    }
};
TestEnvironment g_testEnvironment;
::testing::Environment* const g_pLocaleEnvironment =
    ::testing::AddGlobalTestEnvironment(new locale_test::ProcessLocaleEnvironment);
} // namespace
