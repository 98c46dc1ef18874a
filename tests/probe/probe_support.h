// A bare loopback device for the probe tests: it accepts connections one after the
// other, records what each brings in its first moments, and answers the first one with
// scripted byte pieces. Written with plain sockets, independent of the library.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace probe_test {

inline int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class ScriptedDevice {
public:
    // pieces: written to the first connection once its first five bytes are in, one
    // piece per write with gapMs between them; closeAfter closes it after the last piece.
    ScriptedDevice(std::vector<std::string> pieces, uint32_t gapMs, bool closeAfter)
        : m_pieces(std::move(pieces)), m_gapMs(gapMs), m_closeAfter(closeAfter)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = 0;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::listen(m_listen, 8) != 0)
            return;
        socklen_t len = sizeof sa;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len);
        m_port = ntohs(sa.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~ScriptedDevice()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    uint16_t Port() const { return m_port; }
    // The bytes each connection brought (up to 256, until it closed or went quiet).
    std::vector<std::string> Received()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }

    // Received(), once it holds at least n entries or timeoutMs passed.
    std::vector<std::string> WaitReceived(size_t n, uint32_t timeoutMs)
    {
        const int64_t end = NowMs() + timeoutMs;
        while (Received().size() < n && NowMs() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Received();
    }

private:
    // Everything the connection sends until it closes or 1500 ms passed, at most 256 bytes.
    static std::string Drain(int fd, std::string got, int64_t untilMs)
    {
        while (got.size() < 256) {
            const int64_t left = untilMs - NowMs();
            if (left <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            char buf[256];
            const ssize_t r = ::recv(fd, buf, sizeof buf - got.size(), 0);
            if (r <= 0)
                break;
            got.append(buf, static_cast<size_t>(r));
        }
        return got;
    }

    void Run()
    {
        const int64_t end = NowMs() + 20000;
        uint32_t accepted = 0;
        while (!m_stop && NowMs() < end && accepted < 8) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++accepted;
            std::string got;
            if (accepted == 1) {
                got = ReadFive(fd);
                for (size_t i = 0; i < m_pieces.size(); ++i) {
                    if (i > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(m_gapMs));
                    ::send(fd, m_pieces[i].data(), m_pieces[i].size(), MSG_NOSIGNAL);
                }
                if (m_closeAfter) {
                    ::close(fd);
                    Store(got);
                    continue;
                }
            }
            got = Drain(fd, got, NowMs() + 1500);
            ::close(fd);
            Store(got);
        }
    }

    static std::string ReadFive(int fd)
    {
        return Drain5(fd, NowMs() + 3000);
    }
    static std::string Drain5(int fd, int64_t untilMs)
    {
        std::string got;
        while (got.size() < 5) {
            const int64_t left = untilMs - NowMs();
            if (left <= 0)
                break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0)
                break;
            char buf[5];
            const ssize_t r = ::recv(fd, buf, 5 - got.size(), 0);
            if (r <= 0)
                break;
            got.append(buf, static_cast<size_t>(r));
        }
        return got;
    }

    void Store(const std::string& got)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_received.push_back(got);
    }

    std::vector<std::string> m_pieces;
    uint32_t m_gapMs;
    bool m_closeAfter;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<std::string> m_received;
    std::thread m_thread;
};

// A port on loopback that nobody listens on (bound, then closed again).
inline uint16_t ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

} // namespace probe_test
