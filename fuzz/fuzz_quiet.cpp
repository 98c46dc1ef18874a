// The library logs every refused packet to standard output; a fuzz run would print
// millions of such lines. They go to /dev/null unless KST_FUZZ_LOG is set (libFuzzer's
// own report is on standard error).
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {
struct QuietStdout {
    QuietStdout()
    {
        if (std::getenv("KST_FUZZ_LOG") != nullptr)
            return;
        int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::close(fd);
        }
    }
};
QuietStdout g_quietStdout;
} // namespace
