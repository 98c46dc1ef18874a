// A bare socket peer for the emulator's own tests: it frames packets by hand,
// independently of the emulator's code and of the library's classes.
#ifndef KST_EMULATOR_RAWPEER_H
#define KST_EMULATOR_RAWPEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace rawpeer {

inline std::string Word(uint32_t v) {
  std::string s(4, '\0');
  s[0] = static_cast<char>(v >> 24);
  s[1] = static_cast<char>(v >> 16);
  s[2] = static_cast<char>(v >> 8);
  s[3] = static_cast<char>(v);
  return s;
}

inline uint32_t WordAt(const std::string& s, size_t at) {
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

struct Hdr {
  uint32_t magic = 0x05011154;
  uint32_t version = 0x1001;
  uint32_t serial = 0;
  uint32_t flag = 0;
  uint32_t length = 0;
  uint32_t count = 3;
  uint32_t r0 = 0;
  std::string Bytes() const {
    return Word(magic) + Word(version) + Word(serial) + Word(flag) + Word(length) + Word(count) + Word(r0) +
           Word(0) + Word(0);
  }
};

// The document text as the library prints it, for one packet element line.
inline std::string Doc(const std::string& id, const std::string& elementLine) {
  return "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\n<Command ID=\"" + id + "\">\n    " +
         elementLine + "\n</Command>\n";
}

// Header plus text plus its counted NUL.
inline std::string Packet(uint32_t serial, const std::string& text) {
  Hdr h;
  h.serial = serial;
  h.length = static_cast<uint32_t>(text.size() + 1);
  return h.Bytes() + text + std::string(1, '\0');
}

inline std::string ErrorHeader(uint32_t serial) {
  Hdr h;
  h.serial = serial;
  h.flag = 1;
  return h.Bytes();
}

class Peer {
 public:
  explicit Peer(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Peer() {
    if (fd_ >= 0) ::close(fd_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool Connected() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t r = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (r < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += static_cast<size_t>(r);
    }
    return true;
  }

  // Exactly n bytes within timeoutMs; false on time-out or close (what came
  // so far stays in *out).
  bool Read(size_t n, uint32_t timeoutMs, std::string* out) {
    out->clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out->size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[65536];
      const size_t want = std::min(sizeof buf, n - out->size());
      const ssize_t r = ::recv(fd_, buf, want, 0);
      if (r <= 0) {
        closed_ = true;
        return false;
      }
      out->append(buf, static_cast<size_t>(r));
    }
    return true;
  }

  // One whole packet (header and body) within timeoutMs.
  bool ReadPacket(uint32_t timeoutMs, std::string* header, std::string* body) {
    if (!Read(36, timeoutMs, header)) return false;
    const uint32_t length = WordAt(*header, 16);
    if (length > (1u << 20)) return false;
    body->clear();
    return length == 0 || Read(length, timeoutMs, body);
  }

  // True when no byte arrives within ms (and the connection stays open).
  bool QuietFor(uint32_t ms) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(ms)) == 0;
  }

  // True when the peer closes (EOF or reset) within ms; bytes before it are skipped.
  bool ClosedWithin(uint32_t ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char buf[4096];
      const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
      if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) return true;
    }
  }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

}  // namespace rawpeer

#endif
