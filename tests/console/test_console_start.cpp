// The console in the library's start: with every port of its range taken the library
// still starts (without a console), and the console takes the first port that binds.
// Run in a child of its own network namespace (root only), so no other program's ports
// are touched.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "commandrpcserver.h"
#include "globalobject.h"
#include "kestrion.h"
#include "support/require.h"

namespace {

bool LoopbackUp()
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

int Take(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The checks, in the child; its exit code says which failed (77: no namespace here).
int InNamespace()
{
    if (unshare(CLONE_NEWNET) != 0 || !LoopbackUp())
        return 77;
    std::vector<int> taken;
    for (uint32_t port = 7257; port <= 7500; ++port) {
        const int fd = Take(static_cast<uint16_t>(port));
        if (fd < 0)
            return 10;
        taken.push_back(fd);
    }
    if (Kestrion_Start() != 0)
        return 11;
    if (GetGlobalObject().GetCommandRPCServer().IsStarted())
        return 12;
    if (Kestrion_Stop() != 0)
        return 13;
    // One port free in the middle of the range: the console binds exactly that one.
    close(taken[43]); // 7300
    if (Kestrion_Start() != 0)
        return 14;
    ZEP_CommandRPC::CCommandRPCServer& console = GetGlobalObject().GetCommandRPCServer();
    if (!console.IsStarted() || console.GetPort() != 7300)
        return 15;
    if (console.Start() != 1)
        return 16; // a second start of a running console is refused
    if (Kestrion_Stop() != 0 || console.IsStarted())
        return 17;
    return 0;
}

} // namespace

TEST(ConsoleStart, AllPortsTakenStillStartsAndTheFirstFreePortIsTaken)
{
    KST_REQUIRE_ROOT(); // for a network namespace
    pid_t child = fork();
    if (child == 0)
        _exit(InNamespace());
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    KST_SKIP_UNLESS(WEXITSTATUS(status) != 77, "KST_REQUIRE_NETNS", "no network namespace can be made here");
    EXPECT_EQ(0, WEXITSTATUS(status));
}
