// A console at the other end of the loopback port, written from the frame table alone:
// it frames command lines, sends raw datagrams and reads back the answer frames.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kst_console_test {

// 12 bytes of leading words + 1024 bytes of text + a 4-byte trailing word at offset 1036 make
// 1040.
constexpr uint32_t kFrameSize = 1040;

// Writes the high byte first whatever the host order, so 0x1001 becomes 00 00 10 01. The string
// must already hold at + 4 bytes, since nothing here grows it.
inline void PutWord(std::string* s, size_t at, uint32_t v)
{
    (*s)[at] = static_cast<char>(v >> 24);
    (*s)[at + 1] = static_cast<char>(v >> 16);
    (*s)[at + 2] = static_cast<char>(v >> 8);
    (*s)[at + 3] = static_cast<char>(v);
}

inline uint32_t GetWord(const std::string& s, size_t at)
{
    // Going through uint8_t prevents sign extension: where char is signed, a byte 0x80 would widen
    // to 0xFFFFFF80 and spoil the higher bytes.
    return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3]));
}

// One frame: magic, version, count word, 1024 text bytes, trailing word.
inline std::string Frame(const std::string& text, uint32_t magic = 0x05011154, uint32_t version = 0x1001,
                         uint32_t count = 1024, uint32_t trailing = 0, bool terminate = true)
{
    std::string f(kFrameSize, '\0');
    PutWord(&f, 0, magic);
    PutWord(&f, 4, version);
    PutWord(&f, 8, count);
    // Longer text is cut to 1024 bytes without an error. Shorter text ends in a NUL from the zero
    // fill, even with `terminate` false.
    const size_t n = text.size() < 1024 ? text.size() : 1024;
    memcpy(&f[12], text.data(), n);
    // Matters just for text that fills the field: the last byte gives way to a NUL, leaving 1023
    // characters. With `terminate` false the field goes out without a NUL.
    if (terminate && n == 1024)
        f[12 + 1023] = '\0';
    PutWord(&f, 1036, trailing);
    return f;
}

// The text of a received frame up to its NUL ("" when it is no frame).
inline std::string FrameText(const std::string& f)
{
    // Size is the sole test; magic, version and count are not looked at, so "" may also be a frame
    // with empty text.
    if (f.size() != kFrameSize)
        return "";
    // The bound keeps text without a NUL from running on into the trailing word.
    return std::string(f.c_str() + 12, strnlen(f.c_str() + 12, 1024));
}

// Owns one UDP socket from construction to destruction, hence no copying: two copies would close
// the same descriptor.
class Peer {
public:
    // Bound to `address` at `port` (0: any free port).
    explicit Peer(uint16_t target, const char* address = "127.0.0.1", uint16_t port = 0, bool reuse = false)
        : m_wTarget(target)
    {
        m_iSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int size = 1 << 21;
        setsockopt(m_iSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        if (reuse) {
            int one = 1;
            setsockopt(m_iSocket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, address, &a.sin_addr);
        a.sin_port = htons(port);
        // If socket() failed, the descriptor is -1 and bind fails as well, so Bound() reports both
        // failures.
        m_bBound = bind(m_iSocket, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        socklen_t len = sizeof a;
        // With port 0 the system picks the port at bind; reading the address back is how Port()
        // learns it.
        getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&a), &len);
        m_wPort = ntohs(a.sin_port);
    }
    ~Peer()
    {
        if (m_iSocket >= 0)
            close(m_iSocket);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Bound() const { return m_bBound; }
    uint16_t Port() const { return m_wPort; }
    int Socket() const { return m_iSocket; }

    bool SendRaw(const std::string& bytes)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(m_wTarget);
        return sendto(m_iSocket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(bytes.size());
    }
    bool Send(const std::string& line) { return SendRaw(Frame(line)); }

    // Every datagram that arrives until `quietMs` pass without one (at most `atMost`).
    std::vector<std::string> ReceiveRaw(int quietMs = 300, size_t atMost = 100000)
    {
        std::vector<std::string> out;
        // Larger than the largest UDP payload, so recv cuts no datagram short.
        std::string buffer(70000, '\0');
        while (out.size() < atMost) {
            pollfd p{m_iSocket, POLLIN, 0};
            // The quiet time starts afresh for each datagram, so steady traffic can keep the loop
            // running far beyond `quietMs`, until `atMost` is reached.
            if (poll(&p, 1, quietMs) <= 0)
                break;
            ssize_t n = recv(m_iSocket, &buffer[0], buffer.size(), 0);
            // Zero is an empty datagram, which is kept as an empty string.
            if (n < 0)
                break;
            out.emplace_back(buffer.data(), static_cast<size_t>(n));
        }
        return out;
    }
    std::vector<std::string> Receive(int quietMs = 300, size_t atMost = 100000)
    {
        std::vector<std::string> texts;
        // A datagram of the wrong size still adds a "", so the result has one entry per datagram.
        for (const std::string& f : ReceiveRaw(quietMs, atMost))
            texts.push_back(FrameText(f));
        return texts;
    }
    // Sends a line and collects the answers.
    std::vector<std::string> Ask(const std::string& line, int quietMs = 300)
    {
        Send(line);
        // Answers still unread from earlier lines are collected too.
        return Receive(quietMs);
    }
    // Datagrams until one whose text contains `marker` (inclusive), or the wait ends.
    std::vector<std::string> ReceiveUntil(const std::string& marker, int waitMs = 3000)
    {
        std::vector<std::string> texts;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (std::chrono::steady_clock::now() < end) {
            // Taking one datagram at a time leaves those after the marker queued for the next
            // call; the 50 ms slices let the deadline be checked again.
            std::vector<std::string> got = Receive(50, 1);
            for (const std::string& t : got) {
                texts.push_back(t);
                if (t.find(marker) != std::string::npos)
                    return texts;
            }
        }
        // Time ran out: the caller gets what did arrive, without the marker.
        return texts;
    }

private:
    uint16_t m_wTarget;
    int m_iSocket = -1;
    uint16_t m_wPort = 0;
    bool m_bBound = false;
};

inline size_t CountContaining(const std::vector<std::string>& lines, const std::string& part)
{
    // Counts lines, not occurrences: a line holding `part` twice adds one.
    size_t n = 0;
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos)
            ++n;
    return n;
}

} // namespace kst_console_test
