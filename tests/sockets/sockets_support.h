// Loopback fixtures for the socket tests: raw listeners, closed ports, connected pairs
// and a descriptor holder. Everything binds to 127.0.0.1 only.
#pragma once
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/kit_support.h"

namespace sockets_test {

using kit_test::LogCapture;
using kit_test::NowMs;

// Closes its descriptor when it goes.
class CFd {
public:
    CFd() = default;
    explicit CFd(int fd) : m_iFd(fd) {}
    ~CFd() { Reset(); }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    CFd(CFd&& other) noexcept : m_iFd(other.Release()) {}
    int Get() const { return m_iFd; }
    int Release()
    {
        int fd = m_iFd;
        m_iFd = -1;
        return fd;
    }
    void Reset(int fd = -1)
    {
        if (m_iFd >= 0)
            ::close(m_iFd);
        m_iFd = fd;
    }

private:
    int m_iFd = -1;
};

inline struct sockaddr_in Loopback(uint16_t port)
{
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

inline uint16_t LocalPort(int fd)
{
    struct sockaddr_in a;
    socklen_t n = sizeof a;
    memset(&a, 0, sizeof a);
    ::getsockname(fd, reinterpret_cast<struct sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// A TCP listener on 127.0.0.1 and a kernel-chosen port.
inline int RawListener(int backlog, uint16_t* port, int rcvbuf = 0)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    struct sockaddr_in a = Loopback(0);
    ::bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    ::listen(fd, backlog);
    *port = LocalPort(fd);
    return fd;
}

// A UDP socket on 127.0.0.1 and a kernel-chosen port.
inline int RawUdp(uint16_t* port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in a = Loopback(0);
    ::bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
    *port = LocalPort(fd);
    return fd;
}

// A loopback port with nobody listening on it.
inline uint16_t ClosedPort()
{
    uint16_t port = 0;
    int fd = RawListener(1, &port);
    ::close(fd);
    return port;
}

// A connected TCP pair over loopback: first the connecting end, then the accepted end.
inline bool RawPair(CFd* client, CFd* server, int sndbuf = 0, int rcvbuf = 0)
{
    uint16_t port = 0;
    CFd listener(RawListener(1, &port, rcvbuf));
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sndbuf > 0)
        ::setsockopt(c, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
    struct sockaddr_in a = Loopback(port);
    if (::connect(c, reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0) {
        ::close(c);
        return false;
    }
    int s = ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    client->Reset(c);
    server->Reset(s);
    return s >= 0;
}

// Raises the soft descriptor limit to at least `want` (within the hard limit).
inline bool RaiseFdLimit(rlim_t want)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur >= want)
        return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < want)
        return false;
    limit.rlim_cur = want;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Holds `count` descriptors open so that the next ones are numbered above them.
class CFdFiller {
public:
    explicit CFdFiller(int count)
    {
        for (int i = 0; i < count; ++i) {
            int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            m_Fds.push_back(fd);
        }
    }
    ~CFdFiller()
    {
        for (int fd : m_Fds)
            ::close(fd);
    }
    size_t Size() const { return m_Fds.size(); }

private:
    std::vector<int> m_Fds;
};

// Shuts the descriptor down when it is not cancelled within the time, so that a test
// whose blocked call is not ended by the code under test still ends (and fails).
class CWatchdog {
public:
    CWatchdog(int fd, int milliseconds)
        : m_Thread([this, fd, milliseconds] {
              std::unique_lock<std::mutex> lock(m_Lock);
              if (!m_Wake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_bCancelled; })) {
                  m_bFired = true;
                  ::shutdown(fd, SHUT_RDWR);
              }
          })
    {
    }
    ~CWatchdog() { Cancel(); }
    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;
    // True when the watchdog had to end the call itself.
    bool Cancel()
    {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_bCancelled = true;
        }
        m_Wake.notify_all();
        if (m_Thread.joinable())
            m_Thread.join();
        return m_bFired;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    bool m_bCancelled = false;
    bool m_bFired = false;
    std::thread m_Thread;
};

} // namespace sockets_test
