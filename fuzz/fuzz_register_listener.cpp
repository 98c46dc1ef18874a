// Any byte stream from a "device" on a connection to the registration listener, as far as
// the first registration or the close: the listener, started once on a loopback port,
// takes a new connection per input, which sends the input in pieces and then closes its
// sending half. Whatever it sends:
// - every registration handed to the host carries the address the connection came from
//   and texts terminated inside their fields;
// - the listener closes the connection once the stream has ended (it never waits for
//   more, nor hangs), also when the session gave it up before the listener took the
//   session over, well before the media time-out (30 s) would.
// The listener runs in a network namespace of its own where the process may make one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_netns.h"
#include "kestrion.h"

namespace {

// A broken promise names its line before the run ends.
#define Check(condition) CheckAt((condition), __LINE__)
void CheckAt(bool condition, int line)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_register_listener: check at line %d failed (errno %d)\n", line, errno);
        std::abort();
    }
}

std::atomic<uint32_t> g_registrations{0};

void OnRegister(const KestrionDeviceRegisterInfo* info)
{
    Check(info != nullptr);
    Check(::strnlen(info->DeviceIP, sizeof info->DeviceIP) < sizeof info->DeviceIP);
    Check(::strnlen(info->DeviceMAC, sizeof info->DeviceMAC) < sizeof info->DeviceMAC);
    Check(::strnlen(info->DeviceVersion, sizeof info->DeviceVersion) < sizeof info->DeviceVersion);
    Check(std::strcmp(info->DeviceIP, "127.0.0.1") == 0);
    g_registrations.fetch_add(1);
}

uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(fd >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    socklen_t length = sizeof address;
    Check(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    ::close(fd);
    return ntohs(address.sin_port);
}

struct Listener {
    Listener()
    {
        fuzz_support::OwnNetworkNamespace();
        Check(Kestrion_Start() == 0);
        Check(Kestrion_DeviceRegisterCB(&OnRegister) == 0);
        for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
            const uint16_t candidate = FreePort();
            if (Kestrion_DeviceRegisterListenStart(0, candidate) == 0)
                port = candidate;
        }
        Check(port != 0);
    }
    uint16_t port = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Listener listener;
    if (size > (1u << 20))
        return 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Check(fd >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(listener.port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Check(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);

    // The stream in pieces of up to 1 KiB, the listener's answers read as they come.
    char sink[65536];
    size_t sent = 0;
    bool closed = false;
    while (sent < size && !closed) {
        const size_t piece = size - sent < 1024 ? size - sent : 1024;
        const ssize_t n = ::send(fd, data + sent, piece, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            closed = true; // the listener gave the connection up
        }
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (got <= 0) {
                closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
        }
    }
    ::shutdown(fd, SHUT_WR);
    // The end of the stream: the listener closes its side (the margin is for a loaded
    // machine).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (!closed && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
        closed = got == 0 || (got < 0 && errno != EINTR);
    }
    Check(closed);
    ::close(fd);
    return 0;
}
