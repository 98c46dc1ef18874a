/*
 * Wraps Linux IPv4 socket calls: opening and polling descriptors, sorting send errors, and listing
 * network interfaces and their addresses. ListAdapters serves a mutex-guarded table that it
 * refills through ReadAdapters once it is too old, while LocalAddresses asks the system on each
 * call. Failures come back as negative values, and addresses stay in network byte order.
 */
#include "platformsocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZEP_System {
namespace PlatformSocket {

int Open(int type, int protocol)
{
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (fd == 0) {
        // A host that closed its standard input hands out 0; move the socket away from it.
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        // close may overwrite errno, so the reason fcntl failed is kept for the caller.
        int err = errno;
        ::close(fd);
        if (moved < 0)
            errno = err;
        fd = moved;
    }
    return fd;
}

// Polls one descriptor and returns poll's result: positive when ready, 0 on timeout, -1 on error.
// The deadline is fixed once, so a signal that interrupts poll restarts it with only the time
// left, not the full timeout.
int Wait(int fd, short events, uint32_t timeout, short* revents)
{
    using Clock = std::chrono::steady_clock;
    const bool forever = timeout == 0xFFFFFFFFu;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
    for (;;) {
        int wait = -1;
        if (!forever) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // A deadline already passed must become 0, a check without blocking, because poll
            // takes a negative timeout as endless.
            wait = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
        }
        struct pollfd p;
        p.fd = fd;
        p.events = events;
        p.revents = 0;
        int rc = ::poll(&p, 1, wait);
        if (rc < 0 && errno == EINTR)
            continue;
        if (revents != nullptr)
            *revents = p.revents;
        return rc;
    }
}

// True means the send failed for good; other codes, such as EAGAIN or EINTR, give false.
bool IsFatalSendError(int error)
{
    switch (error) {
    case ENOTCONN:
    case ENOTSOCK:
    case EBADF:
    case EPIPE:
    case ESHUTDOWN:
    case EMSGSIZE:
    case ECONNABORTED:
    case ECONNRESET:
    case ETIMEDOUT:
        return true;
    default:
        return false;
    }
}

namespace {

// The returned pointer lasts only until the next push_back, which may move the vector's storage.
tagAdapter* FindOrAdd(std::vector<tagAdapter>* adapters, const char* name)
{
    for (tagAdapter& adapter : *adapters) {
        // Compares just as many characters as are stored below, so a name cut to fit still finds
        // its entry.
        if (strncmp(adapter.m_szName, name, sizeof adapter.m_szName - 1) == 0)
            return &adapter;
    }
    tagAdapter adapter;
    // Zeroing also terminates the name, since strncpy adds no terminator when it fills its limit.
    memset(&adapter, 0, sizeof adapter);
    strncpy(adapter.m_szName, name, sizeof adapter.m_szName - 1);
    adapters->push_back(adapter);
    return &adapters->back();
}

} // namespace

namespace {

// The adapter table as last read, and when (CLOCK_MONOTONIC, ms): every login asks for
// it, and reading it anew (a netlink dump) costs more than the login's own round trips.
std::mutex g_adapterLock;
std::vector<tagAdapter> g_adapters;
uint64_t g_adaptersReadAt = 0;
bool g_adaptersValid = false;
constexpr uint64_t kAdapterTableLifeMs = 1000;

uint64_t MonotonicMs()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

} // namespace

int ListAdapters(std::vector<tagAdapter>* adapters)
{
    const uint64_t now = MonotonicMs();
    std::lock_guard<std::mutex> guard(g_adapterLock);
    // A table read at 5000 ms is served up to 5999 and read again from 6000.
    if (g_adaptersValid && now - g_adaptersReadAt < kAdapterTableLifeMs) {
        *adapters = g_adapters;
        return 0;
    }
    if (ReadAdapters(adapters) != 0)
        return -1;
    g_adapters = *adapters;
    g_adaptersReadAt = now;
    g_adaptersValid = true;
    return 0;
}

// getifaddrs yields a separate entry for each address, so entries sharing a name are merged into
// one adapter. On failure the vector is left empty.
int ReadAdapters(std::vector<tagAdapter>* adapters)
{
    adapters->clear();
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return -1;
    for (struct ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_name == nullptr || (it->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        tagAdapter* adapter = FindOrAdd(adapters, it->ifa_name);
        if ((it->ifa_flags & IFF_UP) != 0)
            adapter->m_byUp = 1;
        if (it->ifa_addr == nullptr)
            continue;
        if (it->ifa_addr->sa_family == AF_PACKET) {
            const struct sockaddr_ll* link = reinterpret_cast<const struct sockaddr_ll*>(it->ifa_addr);
            // Caps the copy at the field's size; a shorter hardware address leaves the remaining
            // bytes zero.
            size_t n = std::min<size_t>(link->sll_halen, sizeof adapter->m_abyMac);
            memset(adapter->m_abyMac, 0, sizeof adapter->m_abyMac);
            memcpy(adapter->m_abyMac, link->sll_addr, n);
        } else if (it->ifa_addr->sa_family == AF_INET) {
            // Addresses beyond the 32nd are dropped.
            if (adapter->m_dwAddressCount < 32) {
                const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(it->ifa_addr);
                adapter->m_adwAddress[adapter->m_dwAddressCount++] = in->sin_addr.s_addr;
            }
        }
    }
    ::freeifaddrs(list);
    // Puts running adapters first; a stable sort keeps the system's order within each group.
    std::stable_sort(adapters->begin(), adapters->end(),
                     [](const tagAdapter& a, const tagAdapter& b) { return a.m_byUp > b.m_byUp; });
    return 0;
}

// Writes at most max addresses of running interfaces, without duplicate checks; on failure neither
// list nor count is touched.
int LocalAddresses(uint32_t* list, uint32_t max, uint32_t* count)
{
    struct ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0)
        return -1;
    uint32_t n = 0;
    for (struct ifaddrs* it = all; it != nullptr && n < max; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_INET)
            continue;
        if ((it->ifa_flags & IFF_UP) == 0 || (it->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        uint32_t address = reinterpret_cast<const struct sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr;
        if ((ntohl(address) >> 24) == 127)
            continue;
        list[n++] = address;
    }
    ::freeifaddrs(all);
    *count = n;
    return 0;
}

} // namespace PlatformSocket
} // namespace ZEP_System
