/*
 * Runs the control lines that open, feed and close loopback UDP sockets playing the console end of
 * the link. Opening binds a socket, files it under a new id in a map guarded by one mutex, and
 * starts a thread that logs a description of what arrives. Sending looks a socket up in that map,
 * builds a frame and transmits it to the socket's target port. Closing must keep its order: out of
 * the map, stop flag, join, and only then the descriptor.
 */
#include "emuconsole.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kst_emu {

namespace {

// Three 4-byte words (12), 1024 text bytes and a trailing word at offset 1036 add up to 1040.
constexpr size_t kFrame = 1040;

void Put32(std::string* s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (24 - 8 * i));
}
uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // The cast keeps a byte of 0x80 or more from being sign-extended and setting the upper bits of
  // v.
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Keeps a received text on one log line. The backslash is doubled so that a typed "\n" and a real
// line feed stay distinguishable; byte 0x07 becomes \x07.
std::string Escape(const char* p, size_t n) {
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Shared by the map and the reader thread. It has no destructor of its own, so whoever takes it
// out of the map must stop and join the reader and close fd.
struct ConsoleSocket {
  uint32_t id = 0;
  int fd = -1;
  uint16_t target = 0;
  std::atomic<bool> stop{false};
  std::thread reader;
};

// Guards g_sockets and g_next. It is held for map work only, not while sending or joining.
std::mutex g_mu;
std::map<uint32_t, std::shared_ptr<ConsoleSocket>> g_sockets;
// Ids grow with each open, so the last map entry is the newest socket.
uint32_t g_next = 1;

// Base 0 accepts decimal, 0x hex and octal with a leading zero ("010" is 8). On trailing
// characters it returns false, but *v already holds the leading number.
bool Number(const std::string& s, uint64_t* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = strtoull(s.c_str(), &end, 0);
  return end != nullptr && *end == '\0';
}

// key=value words from index `from`; the first word without "=" (and everything after
// it) is the text.
struct Words {
  std::map<std::string, std::string> kv;
  // Index 0 can mean "no text" because callers start parsing at word 2 or 3.
  size_t textWord = 0;  // 0: no text
};

Words Parse(const std::vector<std::string>& words, size_t from) {
  Words w;
  for (size_t i = from; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    // A word starting with "=" has no key and so begins the text. A text whose first word looks
    // like a=b is taken as an option instead.
    if (eq == std::string::npos || eq == 0) {
      w.textWord = i;
      break;
    }
    w.kv[words[i].substr(0, eq)] = words[i].substr(eq + 1);
  }
  return w;
}

// The text of the line from word `index` on, as typed (blanks kept).
std::string TextFrom(const std::string& line, const std::vector<std::string>& words, size_t index) {
  if (index == 0 || index >= words.size()) return "";
  size_t pos = 0;
  // Each search starts after the previous word, so in "console send send x" index 2 finds the
  // second "send".
  for (size_t i = 0; i <= index; ++i) {
    pos = line.find(words[i], pos);
    if (pos == std::string::npos) return "";
    if (i < index) pos += words[i].size();
  }
  return line.substr(pos);
}

// Without id= the newest socket is chosen. The returned pointer keeps the object alive after the
// lock is released.
std::shared_ptr<ConsoleSocket> Pick(const Words& w, std::string* err) {
  std::lock_guard<std::mutex> lk(g_mu);
  if (g_sockets.empty()) {
    *err = "no console open";
    return nullptr;
  }
  auto it = w.kv.count("id") ? g_sockets.find(static_cast<uint32_t>(atoi(w.kv.at("id").c_str())))
                             : std::prev(g_sockets.end());
  if (it == g_sockets.end()) {
    *err = "no such console";
    return nullptr;
  }
  return it->second;
}

bool SendTo(const ConsoleSocket& c, const std::string& bytes) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(c.target);
  return sendto(c.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(bytes.size());
}

void ReadLoop(std::shared_ptr<ConsoleSocket> c, std::function<void(const std::string&)> log) {
  // Larger than the biggest UDP payload, so no datagram is cut and the logged length is the real
  // one.
  std::string buffer(70000, '\0');
  while (!c->stop.load()) {
    pollfd p{c->fd, POLLIN, 0};
    // The 50 ms limit bounds how long an idle reader takes to notice the stop flag, and so how
    // long a join waits.
    if (poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = recv(c->fd, &buffer[0], buffer.size(), MSG_DONTWAIT);
    // Only errors are skipped; an empty datagram gives n == 0 and is logged with len=0.
    if (n < 0) continue;
    log(ConsoleDescribe(c->id, buffer.substr(0, static_cast<size_t>(n))));
  }
}

}  // namespace

std::string ConsoleFrame(const std::string& text, uint32_t magic, uint32_t version, uint32_t count,
                         uint32_t trailing, bool terminate) {
  std::string f(kFrame, '\0');
  Put32(&f, 0, magic);
  Put32(&f, 4, version);
  Put32(&f, 8, count);
  const size_t n = text.size() < 1024 ? text.size() : 1024;
  memcpy(&f[12], text.data(), n);
  // Shorter texts already end in the zero fill; a full 1024 bytes must give up the last one for
  // the NUL.
  if (terminate && n == 1024) f[12 + 1023] = '\0';
  if (!terminate && n < 1024) memset(&f[12 + n], 'x', 1024 - n);
  Put32(&f, 1036, trailing);
  return f;
}

std::string ConsoleDescribe(uint32_t id, const std::string& d) {
  std::string line = "CONSOLE RECV id=" + std::to_string(id) + " len=" + std::to_string(d.size());
  // Must come before the field reads, which reach up to offset 1039.
  if (d.size() != kFrame) return line + " frame=bad";
  const uint32_t magic = Get32(d, 0), version = Get32(d, 4), count = Get32(d, 8), trailing = Get32(d, 1036);
  const char* text = d.data() + 12;
  const size_t n = strnlen(text, 1024);
  // Magic and version are not printed, so a mismatch there shows only as frame=bad.
  const bool ok = magic == 0x05011154 && version == 0x1001 && count == 1024 && trailing == 0 && n < 1024;
  return line + " count=" + std::to_string(count) + " trailing=" + std::to_string(trailing) +
         " nul=" + (n < 1024 ? "1" : "0") + " frame=" + (ok ? "ok" : "bad") + " text=" + Escape(text, n);
}

// Puts exactly one line in `out` per call, starting with OK or ERR.
void ConsoleExecute(const std::string& line, const std::vector<std::string>& words,
                    const std::function<void(const std::string&)>& log, std::vector<std::string>* out) {
  const std::string sub = words.size() >= 2 ? words[1] : "";
  std::string err;
  if (sub == "open") {
    uint64_t port = 0;
    if (words.size() < 3 || !Number(words[2], &port) || port == 0 || port > 65535) {
      out->push_back("ERR usage: console open PORT [from=ADDR] [bind=P] [reuse=1] [uid=N]");
      return;
    }
    const Words w = Parse(words, 3);
    const std::string from = w.kv.count("from") ? w.kv.at("from") : "127.0.0.1";
    uint64_t bindPort = 0, uid = 0;
    // A failed parse may leave a partial number, so it is reset; port 0 lets the kernel choose.
    if (w.kv.count("bind") && !Number(w.kv.at("bind"), &bindPort)) bindPort = 0;
    const bool otherUser = w.kv.count("uid") && Number(w.kv.at("uid"), &uid);
    // The socket's owner is the creating thread's file-system user.
    if (otherUser) setfsuid(static_cast<uid_t>(uid));
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (otherUser) setfsuid(geteuid());
    if (fd < 0) {
      out->push_back("ERR socket");
      return;
    }
    int size = 1 << 21;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (w.kv.count("reuse")) {
      int one = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(bindPort));
    if (inet_pton(AF_INET, from.c_str(), &a.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      out->push_back("ERR bind " + from);
      return;
    }
    // Reads the address back so that the reply names the real port even when the kernel chose it.
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    auto c = std::make_shared<ConsoleSocket>();
    c->fd = fd;
    c->target = static_cast<uint16_t>(port);
    {
      std::lock_guard<std::mutex> lk(g_mu);
      // The id is set before the reader starts, since the reader puts it in its log lines.
      c->id = g_next++;
      g_sockets[c->id] = c;
    }
    c->reader = std::thread(ReadLoop, c, log);
    out->push_back("OK id=" + std::to_string(c->id) + " port=" + std::to_string(ntohs(a.sin_port)));
  } else if (sub == "send" || sub == "raw") {
    const Words w = Parse(words, 2);
    std::shared_ptr<ConsoleSocket> c = Pick(w, &err);
    if (!c) {
      out->push_back("ERR " + err);
      return;
    }
    const std::string text = TextFrom(line, words, w.textWord);
    std::string bytes = ConsoleFrame(text);
    uint64_t times = 1;
    if (sub == "raw") {
      uint64_t magic = 0x05011154, version = 0x1001, count = 1024, trailing = 0, size = kFrame;
      auto get = [&](const char* k, uint64_t* v) {
        if (w.kv.count(k)) Number(w.kv.at(k), v);
      };
      get("magic", &magic);
      get("version", &version);
      get("count", &count);
      get("trailing", &trailing);
      get("size", &size);
      get("times", &times);
      // The IPv4 limit: 65535 less 20 bytes of IP header and 8 of UDP header.
      if (size > 65507) size = 65507;
      bytes = ConsoleFrame(text, static_cast<uint32_t>(magic), static_cast<uint32_t>(version),
                           static_cast<uint32_t>(count), static_cast<uint32_t>(trailing), !w.kv.count("nonul"));
      // The size applies after the frame is built: size=100 keeps the 12 header bytes and 88 of
      // text, while the count word is unchanged.
      bytes.resize(static_cast<size_t>(size), '\0');
    }
    uint64_t sent = 0;
    for (uint64_t i = 0; i < times; ++i)
      if (SendTo(*c, bytes)) ++sent;
    out->push_back("OK sent=" + std::to_string(sent));
  } else if (sub == "close") {
    const Words w = Parse(words, 2);
    std::shared_ptr<ConsoleSocket> c = Pick(w, &err);
    if (!c) {
      out->push_back("ERR " + err);
      return;
    }
    {
      std::lock_guard<std::mutex> lk(g_mu);
      g_sockets.erase(c->id);
    }
    c->stop.store(true);
    if (c->reader.joinable()) c->reader.join();
    // Closing before the join could leave the reader polling a descriptor number already given to
    // something else.
    close(c->fd);
    out->push_back("OK");
  } else {
    out->push_back("ERR usage: console open|send|raw|close");
  }
}

void ConsoleShutdown() {
  std::map<uint32_t, std::shared_ptr<ConsoleSocket>> all;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    // Emptying the map under the lock lets the joins run without it, and a second call finds
    // nothing to do.
    all.swap(g_sockets);
  }
  for (auto& kv : all) {
    kv.second->stop.store(true);
    if (kv.second->reader.joinable()) kv.second->reader.join();
    close(kv.second->fd);
  }
}

}  // namespace kst_emu
