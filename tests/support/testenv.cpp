// Every test process finds the build and source trees through the environment and
// never sends loopback traffic through a proxy.
#include <cstdlib>

namespace {
struct TestEnvironment {
    TestEnvironment()
    {
        setenv("KST_BUILD_DIR", KST_BUILD_DIR_DEFAULT, 0);
        setenv("KST_SOURCE_DIR", KST_SOURCE_DIR_DEFAULT, 0);
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }
};
TestEnvironment g_testEnvironment;
} // namespace
