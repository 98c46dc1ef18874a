// The emulated device's registration client: it connects out and registers.
#include "emudeviceparts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <ctime>
#include <deque>
#include <set>

#include "emudes.h"

namespace kst_emu {

namespace {

// "%4d%2d%2d%2d%2d%2d" of a UTC time, as the library's command server writes it.
bool CenterTimeOk(const std::string& text, std::string* why) {
  // Six fixed-width fields (4, then 2 each); sscanf cannot read them, since its
  // width counts only after the blanks it skips.
  int f[6] = {0};
  // The length test must come first: the fields take 4 + 5 * 2 = 14 characters, and the loop reads
  // text by index without another check.
  bool ok = text.size() == 14;
  for (size_t i = 0, at = 0; ok && i < 6; ++i) {
    const size_t width = i == 0 ? 4 : 2;
    bool digits = false;
    for (size_t k = at; k < at + width; ++k) {
      const char ch = text[k];
      // Blanks may stand just before the first digit of a field, so " 3" reads as 3 while "3 "
      // fails.
      if (ch == ' ' && !digits) continue;
      if (ch < '0' || ch > '9') ok = false;
      digits = true;
      f[i] = f[i] * 10 + (ch - '0');
    }
    // A field of blanks alone has no digit and fails.
    ok = ok && digits;
    at += width;
  }
  if (!ok) {
    *why = "not six numbers in 14 characters";
    return false;
  }
  char again[32];
  // Printing the numbers again catches zero padding, which the loop above lets through: "03" reads
  // as 3 but prints as " 3", so the texts differ.
  std::snprintf(again, sizeof again, "%4d%2d%2d%2d%2d%2d", f[0], f[1], f[2], f[3], f[4], f[5]);
  if (text != again) {
    *why = "not blank-padded fields";
    return false;
  }
  const int64_t diff = static_cast<int64_t>(UtcSeconds(f)) - static_cast<int64_t>(std::time(nullptr));
  // Both clocks are this machine's: the reply must carry the time it was sent at.
  if (diff > 2 || diff < -2) {
    *why = "not the current UTC time (" + std::to_string(diff) + " s off)";
    return false;
  }
  return true;
}

}  // namespace

// A bad time is refused and still logged as REGISTERED, with ok=0, so the log shows that an answer
// came.
void Device::RegistrationAnswered(const Conn& c, const std::string& who, uint32_t serial,
                                  const std::string& centerTime) {
  std::string why;
  const bool ok = CenterTimeOk(centerTime, &why);
  if (!ok) Refuse(c, serial, "centertime", why);
  Log("REGISTERED " + who + " CenterTime=\"" + LogEscape(centerTime) + "\" ok=" + (ok ? "1" : "0"));
}

void Device::CmdRegister(const std::vector<std::string>& words, std::vector<std::string>* out) {
  Args a;
  std::string err;
  uint32_t port = 0, count = 1, repeat = 1, silent = 0, bare = 0;
  // Port has no usable default: left out, it becomes 0 and gives the usage text.
  if (!ParseArgs(words, 1, {"port", "host", "from", "count", "repeat", "silent", "bare"}, &a, &err) ||
      !a.plain.empty() || !GetWord(a, "port", 0, &port, &err) || !GetWord(a, "count", 1, &count, &err) ||
      !GetWord(a, "repeat", 1, &repeat, &err) || !GetWord(a, "silent", 0, &silent, &err) ||
      !GetWord(a, "bare", 0, &bare, &err) || port == 0 || port > 65535 || count < 1 || count > 1024 ||
      repeat < 1 || repeat > 16) {
    out->push_back("ERR " + (err.empty() ? "usage: register port=N [host=127.x.y.z] [from=127.x.y.z] [count=N] "
                                           "[repeat=N] [silent=1] [bare=1] [Name=V] [!Name]"
                                         : err));
    return;
  }
  in_addr addr{}, source{};
  const std::string host = Get(a, "host", "127.0.0.1");
  const std::string from = Get(a, "from", "");
  // The address is in network order, so ntohl brings its first byte to the top; 127 there keeps
  // the connection on this machine.
  if (::inet_pton(AF_INET, host.c_str(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127) {
    out->push_back("ERR host must be a loopback address");
    return;
  }
  if (!from.empty() && (::inet_pton(AF_INET, from.c_str(), &source) != 1 || (ntohl(source.s_addr) >> 24) != 127)) {
    out->push_back("ERR from must be a loopback address");
    return;
  }
  // The element sent: the defaults with the line's changes, or none of its attributes.
  Element e = ControlElement("DeviceRegister", bare ? std::vector<Attr>{} : DefaultAttrs(80), a);
  std::string ids;
  uint32_t made = 0;
  // The deadline is looked at before each connection, not during one, so a connect under way can
  // run past it by its own timeout of 2 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (uint32_t k = 0; k < count && std::chrono::steady_clock::now() < deadline; ++k) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A failure ends the loop but keeps the connections made before it, and these are still
    // reported.
    if (fd < 0) break;
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);  // bounds the connect as well
    if (!from.empty()) {
      // Any 127.x address is this machine's: the device appears to come from there.
      sockaddr_in local{};
      // The port stays 0, so the system picks a free one for each connection.
      local.sin_family = AF_INET;
      local.sin_addr = source;
      if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // errno is saved first because close and the building of the log line may change it.
        const int errBind = errno;
        ::close(fd);
        Log("REGISTERFAIL from=" + from + " errno=" + std::to_string(errBind));
        break;
      }
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      const int errConnect = errno;
      ::close(fd);
      Log("REGISTERFAIL port=" + std::to_string(port) + " errno=" + std::to_string(errConnect));
      break;
    }
    const std::string peer = (from.empty() ? host : from + "->" + host) + ":" + std::to_string(port);
    // From here on the descriptor is left to the connection object, so no later path in this loop
    // closes it.
    std::shared_ptr<Conn> c = AdoptAs(fd, peer, Kind::kRegister);
    if (!c) break;
    // With silent set, the connection is made but no request is sent. Otherwise the same element
    // goes out `repeat` times on this one connection.
    for (uint32_t r = 0; silent == 0 && r < repeat; ++r) SendDeviceRequest(c, 80, e);
    ids += (ids.empty() ? "" : ",") + std::to_string(c->id);
    ++made;
  }
  // One connection is enough for OK, so a caller that needs all of them must compare made with the
  // count it asked for.
  if (made == 0) {
    out->push_back("ERR no connection to port " + std::to_string(port));
    return;
  }
  out->push_back("OK conns=" + ids + " made=" + std::to_string(made));
}

}  // namespace kst_emu
