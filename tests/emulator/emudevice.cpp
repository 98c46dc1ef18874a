// The emulated device's core: connections and their framing, the document check,
// the rules, the sender of scheduled packets and the control language.
#include "emudeviceparts.h"
#include "emuconsole.h"
#include "emuhttp.h"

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

// Runs the device side of the command connections and obeys a line-based control language. AdoptAs
// gives a socket its own thread, where Serve reads frames and HandlePacket checks them before
// Dispatch picks a control rule or, failing that, a handler. Answers leave through SendNow, or
// through Schedule and SenderLoop when delayed. Execute finds a control line's row in
// ControlTable, whose commands change the state Dispatch reads. The mutex mu_ guards connection
// lists, rules, handlers and login options; a connection's sendMu guards its descriptor and
// writes, its deviceMu the login state and open device serials.
bool ParseWord(const std::string& s, uint32_t* out) {
  if (s.empty()) return false;
  // strtoll and strtoull set errno on overflow but do not clear it on success, so an old error
  // would otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  // A minus sign selects a signed base 10 reading, stored as two's complement: "-1" gives
  // 0xFFFFFFFF, while "-2147483649" falls below INT32_MIN and fails. A lone "-" fails too, because
  // strtoll then stops at the sign.
  if (s[0] == '-') {
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end || v < INT32_MIN) return false;
    *out = static_cast<uint32_t>(static_cast<int32_t>(v));
    return true;
  }
  // Base 0 lets the prefix choose the base: "31" and "0x1f" both give 31, and "010" gives 8. The
  // wider type keeps a large value visible, so "4294967296" is refused instead of wrapping to 0.
  const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  // The result is stored just before a true return, so the caller's value survives a failed parse.
  if (errno || *end || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// Reads two digits per byte, upper or lower case: "0aFF" gives 0x0A, 0xFF. An empty text is valid
// and gives no bytes; an odd length fails before the output is touched, a bad digit after the
// earlier bytes were stored.
bool ParseHexBytes(const std::string& s, std::vector<uint8_t>* out) {
  if (s.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    char* end = nullptr;
    const std::string two = s.substr(i, 2);
    const unsigned long v = std::strtoul(two.c_str(), &end, 16);
    // strtoul would skip a leading blank or sign, so " 5" and "+5" need the test of the first
    // character. A bad second character shows in the end pointer, as in "0g" or "0x".
    if (!end || *end || !std::isxdigit(static_cast<unsigned char>(two[0]))) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// The inverse of ParseHexBytes, with two lower-case digits for each byte; the buffer holds those
// two and the NUL.
std::string HexBytes(const uint8_t* p, size_t n) {
  std::string s;
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", p[i]);
    s += buf;
  }
  return s;
}

// 32-bit FNV-1a: the byte is mixed in before the multiplication, and the product wraps modulo
// 2^32. With n of 0 the start value comes back unchanged.
uint32_t Fnv1a(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// Pads to eight digits, so 31 becomes "0x0000001f" and words line up in the log.
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

// Starts with a blank because callers append it straight to a RECV or SEND line. Children are
// counted but not printed, and values are escaped since they stand between quotes.
std::string ElementText(const Element& e) {
  std::string s = " element=" + e.name + " children=" + std::to_string(e.children.size());
  for (const Attr& a : e.attrs) s += " @" + a.name + "=\"" + LogEscape(a.value) + "\"";
  return s;
}

// Splits at blanks; runs of them, and blanks at either end, give no empty names. "A  B " becomes
// A, B.
std::vector<std::string> SplitNames(const char* list) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = list; *p; ++p) {
    if (*p == ' ') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Puts a blank before a name once something has been written, so there is none at the start or the
// end.
std::string JoinNames(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& n : v) s += (s.empty() ? "" : " ") + n;
  return s;
}

// Replaces the value where the attribute stands and appends it only when the name is new. An
// override therefore leaves the table's attribute order intact.
void SetAttr(std::vector<Attr>* attrs, const Attr& a) {
  for (Attr& x : *attrs)
    if (x.name == a.name) {
      x.value = a.value;
      return;
    }
  attrs->push_back(a);
}

// Removes the first attribute of that name and returns at once, since the erase invalidates the
// iterator. A name that is not there is no error.
void OmitAttr(std::vector<Attr>* attrs, const std::string& name) {
  for (auto it = attrs->begin(); it != attrs->end(); ++it)
    if (it->name == name) {
      attrs->erase(it);
      return;
    }
}

// Sorts the words from index `from` on into four groups: "!Name" to omit, "Name=V" with a capital
// first letter as a packet attribute, "key=V" as an option that must be in `allowed`, and the rest
// as plain words. On an unknown option it stops, with the earlier words already stored.
bool ParseArgs(const std::vector<std::string>& words, size_t from, const std::set<std::string>& allowed,
               Args* out, std::string* err) {
  for (size_t i = from; i < words.size(); ++i) {
    const std::string& w = words[i];
    // Tested before the "=" split, so "!Ret" means leave out Ret. A lone "!" is too short for that
    // and ends up as a plain word.
    if (w.size() > 1 && w[0] == '!') {
      out->omit.push_back(w.substr(1));
      continue;
    }
    // The first "=" splits the word, so a value may contain more of them: "Name=a=b" has the value
    // "a=b". A word that starts with "=" has no key and counts as plain.
    const size_t eq = w.find('=');
    if (eq == std::string::npos || eq == 0) {
      out->plain.push_back(w);
      continue;
    }
    const std::string key = w.substr(0, eq);
    const std::string value = w.substr(eq + 1);
    if (key[0] >= 'A' && key[0] <= 'Z') {
      out->attrs.push_back(Attr{key, value});
    } else if (allowed.count(key)) {
      // A repeated option keeps its last value. Repeated attributes are both kept in order, and
      // SetAttr later lets the last one win.
      out->kv[key] = value;
    } else {
      *err = "unknown option " + key;
      return false;
    }
  }
  return true;
}

// An absent option yields the default and counts as success; false means the option was given but
// is not a number. The default is passed by value, so a caller may give the output variable itself
// as its own default.
bool GetWord(const Args& a, const char* key, uint32_t def, uint32_t* out, std::string* err) {
  auto it = a.kv.find(key);
  if (it == a.kv.end()) {
    *out = def;
    return true;
  }
  if (!ParseWord(it->second, out)) {
    *err = std::string("bad number for ") + key + ": " + it->second;
    return false;
  }
  return true;
}

std::string Get(const Args& a, const char* key, const std::string& def) {
  auto it = a.kv.find(key);
  return it == a.kv.end() ? def : it->second;
}

// Builds the element for a control command in three layers: defaults, then the given attributes,
// then the omissions.
Element ControlElement(const std::string& name, std::vector<Attr> defaults, const Args& a) {
  Element e;
  e.name = name;
  e.attrs = std::move(defaults);
  for (const Attr& x : a.attrs) SetAttr(&e.attrs, x);
  // Omissions come last, so "Ret=1 !Ret" on one line sends no Ret.
  for (const std::string& n : a.omit) OmitAttr(&e.attrs, n);
  return e;
}

// Builds the packet and the log line that describes it together, so that a delayed packet can
// carry its line along. The logged length is the text plus one for the closing NUL that belongs to
// the body.
std::vector<uint8_t> CommandPacket(uint32_t connId, uint32_t serial, uint32_t id, const Element& e,
                                   std::string* what) {
  const std::string text = BuildDocument(WordText(id), e);
  *what = "SEND conn=" + std::to_string(connId) + " serial=" + std::to_string(serial) +
          " flag=0 length=" + std::to_string(text.size() + 1) + " id=" + WordText(id) + ElementText(e);
  return BuildPacket(serial, 0, text);
}

// Collects exactly n bytes, however the socket splits them. kEof is returned even when part of
// them had arrived, and n of 0 succeeds without touching the socket.
ReadResult ReadFull(int fd, uint8_t* p, size_t n, const std::atomic<bool>& stopping) {
  size_t got = 0;
  while (got < n) {
    if (stopping.load()) return ReadResult::kStopping;
    // Waiting in short slices lets the loop look at `stopping` again even when the peer stays
    // silent; a plain recv could block for as long as the peer likes.
    pollfd pfd{fd, POLLIN, 0};
    const int pr = ::poll(&pfd, 1, kPollSliceMs);
    if (pr < 0) {
      if (errno == EINTR) continue;
      return ReadResult::kError;
    }
    if (pr == 0) continue;
    const ssize_t r = ::recv(fd, p + got, n - got, 0);
    if (r == 0) return ReadResult::kEof;
    if (r < 0) {
      // A signal, or a wakeup that finds no data after all, is not a fault of the connection; the
      // loop polls again.
      if (errno == EINTR || errno == EAGAIN) continue;
      return ReadResult::kError;
    }
    got += static_cast<size_t>(r);
  }
  return ReadResult::kOk;
}

// Sends the whole buffer across short writes. After a false return part of it may already be on
// the wire, so the peer can be left in the middle of a packet. Callers hold the connection's
// sendMu to keep packets from mixing.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE would
    // end the process by default. A send timeout also comes back as an error here, not as a retry.
    const ssize_t r = ::send(fd, p + done, n - done, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

// Reads how=, with "close" as the default, and pushes the ERR line itself, so a caller just
// returns on false.
bool GetHow(const Args& a, std::string* how, std::vector<std::string>* out) {
  *how = Get(a, "how", "close");
  if (*how == "close" || *how == "reset") return true;
  out->push_back("ERR how=close|reset");
  return false;
}

// Ends a connection from outside its own thread. The descriptor is shut down but not closed here,
// and the reason is stored under the same lock before the shutdown can wake the reader. False
// means it was already closed.
bool KillMedia(const std::string& how, std::mutex& mu, int& fd, std::string& closeReason) {
  std::lock_guard<std::mutex> lk(mu);
  if (fd < 0) return false;
  closeReason = how == "close" ? "kill" : "kill-reset";
  if (how == "reset") {
    // Linger switched on with zero seconds makes the later close send a reset instead of an
    // orderly end. That is why the reset case shuts down reading alone: shutting the write side
    // would send a FIN first.
    linger lg{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  }
  ::shutdown(fd, how == "close" ? SHUT_RDWR : SHUT_RD);
  return true;
}

// Looks up the setting for a request id and uses up one of its counted uses. It takes no lock
// itself, so the caller must hold the mutex that guards the map.
bool TakeKnob(std::map<uint32_t, Device::Knob>& knobs, uint32_t id, uint32_t* value) {
  auto k = knobs.find(id);
  if (k == knobs.end()) return false;
  *value = k->second.value;
  // The value is copied above because the erase destroys the entry. With count=2 the first call
  // leaves 1 and the second removes the entry; a negative count means no limit and is not
  // decremented.
  if (k->second.remaining > 0 && --k->second.remaining == 0) knobs.erase(k);
  return true;
}

// Shared parser for commands of the form "REQ [key=V] [count=N]" and "REQ off". The id must pass
// isRequest, and `key` is refused when keyAllowed is false. Parsing ends before the mutex is
// taken, so a bad line changes nothing.
void SetKnob(const Args& a, bool (*isRequest)(uint32_t), const char* key, bool keyAllowed, uint32_t defCount,
             const std::string& usage, std::mutex& mu, std::map<uint32_t, Device::Knob>& knobs,
             std::vector<std::string>* out) {
  uint32_t id = 0, value = 5, count = defCount;
  std::string err;
  // "off" counts only as the second plain word; the size test below therefore admits two plain
  // words with it and one without.
  const bool off = a.plain.size() == 2 && a.plain[1] == "off";
  if (a.plain.empty() || a.plain.size() > (off ? 2u : 1u) || !ParseWord(a.plain[0], &id) || !isRequest(id) ||
      (!keyAllowed && a.kv.count(key))) {
    out->push_back(usage);
    return;
  }
  if (!GetWord(a, key, 5, &value, &err) || !GetWord(a, "count", count, &count, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  // A new setting replaces the old one along with what was left of its count. A count of 0 is
  // stored as -1, no limit, and "off" for an id without a setting still answers OK.
  std::lock_guard<std::mutex> lk(mu);
  if (off)
    knobs.erase(id);
  else
    knobs[id] = Device::Knob{value, count ? static_cast<int64_t>(count) : -1};
  out->push_back("OK");
}

// Splits a control line at blanks, tabs and line ends. Quotes keep blanks inside a word and may
// start in its middle: message="a b" is the single word message=a b. A quote left open runs to the
// end of the line.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool inWord = false;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // A backslash is special inside quotes alone, where it takes the next character literally,
      // so \" gives a quote. Outside quotes it is an ordinary character.
      if (c == '\\' && i + 1 < line.size()) {
        cur += line[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = true;
      // Marks a word as begun even if nothing follows, so that "" yields an empty word instead of
      // vanishing.
      inWord = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) out.push_back(cur);
      cur.clear();
      inWord = false;
    } else {
      cur += c;
      inWord = true;
    }
  }
  if (inWord) out.push_back(cur);
  return out;
}

Device::Device(const DeviceOptions& options)
    : options_(options), functions_(DefaultFunctions()), probeReply_{0x01, 0x00, 0x02, 0x00} {
  // Built-in answers; streams add theirs as handlers of their request ids.
  auto plain = [](uint32_t replyId) {
    return [replyId](Device& d, const Request& r) { d.Answer(r, replyId, d.DefaultAttrs(replyId), 0); };
  };
  handlers_[26] = plain(27);  // LoginGetFlag -> LoginGetFlagReply with the configured flag
  handlers_[24] = [](Device& d, const Request& r) { d.HandleLogin(r); };
  // Logout. The login state is cleared in its own block, so deviceMu is free again before the
  // answer is sent. A logout without a login gets the same answer but no LOGOUT line.
  handlers_[28] = [](Device& d, const Request& r) {
    {
      std::lock_guard<std::mutex> lk(r.conn->deviceMu);
      if (r.conn->loggedIn)
        d.Log("LOGOUT conn=" + std::to_string(r.conn->id) + " user=\"" + LogEscape(r.conn->user) + "\"");
      r.conn->loggedIn = false;
      r.conn->beatSerial = 0;
    }
    d.Answer(r, 29, d.DefaultAttrs(29), 0);
  };
  // EventSubscribe, EventUnsubscribe -> their replies with CmdReply 0; 271 -> 272.
  for (uint32_t id : {68u, 70u, 271u})
    handlers_[id] = [](Device& d, const Request& r) { d.HandleEventRequest(r); };
  handlers_[116] = plain(117);  // CPacketEditionCheck -> its reply, Version 1 and CmdReply 0
  for (uint32_t id : {136u, 138u, 140u, 142u, 261u, 263u, 265u, 267u, 269u})
    handlers_[id] = [](Device& d, const Request& r) { d.HandleStreamRequest(r); };
  for (uint32_t id : {124u, 126u, 128u, 130u, 132u, 134u, 185u})
    handlers_[id] = [](Device& d, const Request& r) { d.HandlePlaybackRequest(r); };
  for (uint32_t id : {148u, 150u, 152u, 154u})
    handlers_[id] = [](Device& d, const Request& r) { d.HandleTalkRequest(r); };
  for (uint32_t id : {51u, 54u, 56u, 59u})
    handlers_[id] = [](Device& d, const Request& r) { d.HandleTransferRequest(r); };
  for (uint32_t id : CommandRequestIds())
    handlers_[id] = [](Device& d, const Request& r) { d.HandleCommandRequest(r); };
  for (uint32_t id : QueryRequestIds())
    handlers_[id] = [](Device& d, const Request& r) { d.HandleQueryRequest(r); };
  for (uint32_t id : {12u, 14u})
    handlers_[id] = [](Device& d, const Request& r) { d.HandleConfigRequest(r); };
  handlers_[259] = [](Device& d, const Request& r) { d.HandleTransparentRequest(r); };
  // The threads start last, when the handler table is filled; that is why the constructor can
  // write to handlers_ without taking mu_.
  sender_ = std::thread(&Device::SenderLoop, this);
  beater_ = std::thread(&Device::HeartbeatLoop, this);
}

// The command port is reported in the default attributes of type 80, so it must be set before such
// a packet is built.
void Device::SetListeningPorts(uint16_t cmd, uint16_t media) {
  std::lock_guard<std::mutex> lk(mu_);
  cmdPort_ = cmd;
  mediaPort_ = media;
}

Device::~Device() { Shutdown(); }

// Replaces an earlier handler for the same id. Dispatch copies the handler under mu_ before
// calling it, so a request already running keeps the one it started with.
void Device::RegisterHandler(uint32_t requestId, Handler handler) {
  std::lock_guard<std::mutex> lk(mu_);
  handlers_[requestId] = std::move(handler);
}

void Device::SetPortsText(const std::string& text) {
  std::lock_guard<std::mutex> lk(mu_);
  portsText_ = text;
}

// Takes logMu_ and no other lock, which lets callers log while holding a connection's deviceMu, as
// the logout handler does.
void Device::Log(const std::string& line) {
  std::lock_guard<std::mutex> lk(logMu_);
  log_.push_back(line);
  // Old lines are dropped from the front and counted in logBase_, so a line keeps its number for
  // CmdLog: after 3 drops the oldest line still held is number 3 above the start.
  while (log_.size() > kLogBound) {
    log_.pop_front();
    ++logBase_;
  }
  if (logFile_) {
    std::fprintf(logFile_, "%s\n", line.c_str());
    // Flushed after each line, so another process reading the file sees it at once and little is
    // lost if this one dies.
    std::fflush(logFile_);
  }
  if (verbose_) std::fprintf(stderr, "[emulator] %s\n", line.c_str());
}

// Serials for packets the device starts itself. One counter serves all connections, so the lock
// keeps two threads from getting the same number.
uint32_t Device::NextDeviceSerial() {
  std::lock_guard<std::mutex> lk(mu_);
  const uint32_t s = nextDeviceSerial_++;
  // After 0xFFFFFFFF the counter overflows to 0 and restarts at 0x10000, so the wrap does not hand
  // out serial 0, which HandlePacket refuses in requests.
  if (nextDeviceSerial_ == 0) nextDeviceSerial_ = 0x10000;
  return s;
}

void Device::Adopt(int fd, const std::string& peer) { AdoptAs(fd, peer, Kind::kCommand); }

void Device::AdoptMedia(int fd, const std::string& peer) { AdoptAs(fd, peer, Kind::kMedia); }

// Takes ownership of fd: it is either stored in a Conn with its own thread or closed here, in
// which case the result is null. Finished connections of the same kind are cleared out first, so
// they do not count against the limit.
std::shared_ptr<Device::Conn> Device::AdoptAs(int fd, const std::string& peer, Kind kind) {
  std::vector<std::shared_ptr<Conn>> done;
  std::shared_ptr<Conn> c;
  const bool media = kind == Kind::kMedia;
  {
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<std::shared_ptr<Conn>>& list = media ? mediaConns_ : conns_;
    for (auto it = list.begin(); it != list.end();) {
      if ((*it)->finished.load()) {
        // Finished connections are moved to a separate list, because joining a thread while
        // holding mu_ could block against code in that thread that needs mu_.
        done.push_back(*it);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
    // Shutdown sets stopping_ before it takes mu_ to collect the connections. Testing it under mu_
    // means a socket is either in the list Shutdown collects or refused here.
    if (stopping_.load() || list.size() >= options_.maxConnections) {
      ::close(fd);
      fd = -1;
    } else {
      c = std::make_shared<Conn>();
      // Media and command connections have separate counters, so the same number can stand for one
      // of each; the log tells them apart as mconn= and conn=.
      c->id = media ? nextMediaConnId_++ : nextConnId_++;
      c->fd = fd;
      c->peer = peer;
      c->kind = kind;
      // Bounds how long a send may block. A peer that stops reading would otherwise hold up
      // WriteAll, and with it everyone waiting for the connection's sendMu.
      timeval tv{kSendTimeoutSec, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      // The fields above are set before the connection becomes visible in the list, so the id and
      // peer can be read later without a lock. The thread is started while mu_ is still held, so
      // Shutdown finds it ready to join.
      list.push_back(c);
      if (media)
        c->thread = std::thread(&Device::ServeMedia, this, c);
      else
        c->thread = std::thread(&Device::Serve, this, c);
    }
  }
  for (auto& d : done)
    if (d->thread.joinable()) d->thread.join();
  if (fd < 0)
    Log(std::string(media ? "REFUSE mconn=0" : "REFUSE conn=0") + " serial=0 reason=too-many-connections peer=" + peer);
  return c;
}

// Closes the descriptor and logs why. A reason stored by CmdClose or SenderLoop wins over the
// caller's, which would merely say "eof" after their shutdown of the socket.
void Device::CloseConn(Conn& c, const char* reason) {
  std::string why = reason;
  {
    std::lock_guard<std::mutex> lk(c.sendMu);
    if (!c.closeReason.empty()) why = c.closeReason;
    // Closing and setting -1 happen under sendMu, where senders test fd >= 0. Otherwise a late
    // send could reach a new socket to which the system had given the same number.
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
  }
  Log("CLOSE conn=" + std::to_string(c.id) + " reason=" + why);
}

// The thread of one command or register connection: it reads a header, then its body, and hands
// both to HandlePacket, until the peer leaves, the device stops or the framing is lost. Packets
// are handled one after another, so a slow handler delays reading the next one.
void Device::Serve(std::shared_ptr<Conn> c) {
  Log("CONNECT conn=" + std::to_string(c->id) + " peer=" + c->peer +
      (c->kind == Kind::kRegister ? " role=register" : ""));
  const char* reason = "eof";
  static const uint8_t kProbe[5] = {0x00, 0x00, 0x01, 0x00, 0x00};
  // A register connection starts directly with a header and skips the probe test.
  bool first = c->kind == Kind::kCommand;
  for (;;) {
    uint8_t hb[kHeaderSize];
    ReadResult rr;
    if (first) {
      // The first five bytes may be the version probe rather than a header.
      first = false;
      // Reads just the probe's length, since a client that sends a probe may wait for the answer
      // before sending more. If it is no probe, these bytes stay in hb as the start of the header.
      rr = ReadFull(c->fd, hb, sizeof kProbe, stopping_);
      bool probe = rr == ReadResult::kOk && std::memcmp(hb, kProbe, sizeof kProbe) == 0;
      bool answer = false;
      std::vector<uint8_t> reply;
      if (probe) {
        // The setting and the reply are copied together under mu_, and the network write happens
        // after the lock is released.
        std::lock_guard<std::mutex> lk(mu_);
        answer = options_.probeV1;
        reply = probeReply_;
      }
      if (probe && answer) {
        bool ok;
        {
          std::lock_guard<std::mutex> lk(c->sendMu);
          ok = c->fd >= 0 && WriteAll(c->fd, reply.data(), reply.size());
        }
        Log("PROBE conn=" + std::to_string(c->id) + " answered=" + (ok ? "1" : "0") + " reply=" +
            HexBytes(reply.data(), reply.size()));
        first = true;  // a probe may be followed by anything; read afresh
        continue;
      }
      // Not a probe, or probes are left unanswered: the remaining header bytes are read behind the
      // first five. A client waiting for a probe answer sends nothing more, so this wait ends when
      // it leaves, and answered=0 is logged.
      if (rr == ReadResult::kOk) rr = ReadFull(c->fd, hb + sizeof kProbe, sizeof hb - sizeof kProbe, stopping_);
      if (probe && rr != ReadResult::kOk) Log("PROBE conn=" + std::to_string(c->id) + " answered=0 reply=");
    } else {
      rr = ReadFull(c->fd, hb, sizeof hb, stopping_);
    }
    if (rr != ReadResult::kOk) {
      reason = rr == ReadResult::kEof ? "eof" : rr == ReadResult::kStopping ? "stopping" : "error";
      break;
    }
    const Header h = ReadHeader(hb);
    // Faults that leave the stream without a frame end the connection, as the
    // library's own receiver does.
    if (h.magic != kCommandMagic) {
      Refuse(*c, h.serial, "magic", Hex(h.magic));
      reason = "refused";
      break;
    }
    if (h.version != kCommandVersion) {
      Refuse(*c, h.serial, "version", Hex(h.version));
      reason = "refused";
      break;
    }
    // The length comes from the peer and is checked before the body is allocated. A body of
    // exactly maxBody bytes is still accepted.
    if (static_cast<uint64_t>(h.length) > static_cast<uint64_t>(options_.maxBody)) {
      Refuse(*c, h.serial, "length", std::to_string(h.length) + " > " + std::to_string(options_.maxBody));
      reason = "refused";
      break;
    }
    // A length of 0 skips the read and still goes to HandlePacket, where a packet without a body
    // can be an error answer.
    std::vector<uint8_t> body(h.length);
    if (h.length > 0) {
      rr = ReadFull(c->fd, body.data(), body.size(), stopping_);
      if (rr != ReadResult::kOk) {
        Log("TRUNCATED conn=" + std::to_string(c->id) + " serial=" + std::to_string(h.serial) +
            " length=" + std::to_string(h.length));
        reason = rr == ReadResult::kEof ? "eof" : rr == ReadResult::kStopping ? "stopping" : "error";
        break;
      }
    }
    HandlePacket(c, h, body);
  }
  CloseConn(*c, reason);
  // Set as the last step: from here on AdoptAs may drop the connection from its list and join this
  // thread, which has nothing left to do.
  c->finished.store(true);
}

// Logs the fault and nothing else. The caller decides whether to send an error header, end the
// connection or stay silent.
void Device::Refuse(const Conn& c, uint32_t serial, const std::string& reason, const std::string& detail) {
  Log("REFUSE conn=" + std::to_string(c.id) + " serial=" + std::to_string(serial) + " reason=" + reason +
      " detail=\"" + LogEscape(detail) + "\"");
}

// Checks one framed packet step by step and passes a valid request to Dispatch. The frame was read
// in full, so a fault here costs just this packet: it is logged, mostly answered with an error
// header under the same serial, and the connection goes on.
void Device::HandlePacket(const std::shared_ptr<Conn>& c, const Header& h, std::vector<uint8_t>& body) {
  const std::string conn = std::to_string(c->id);
  std::string line = "RECV conn=" + conn + " serial=" + std::to_string(h.serial) +
                     " flag=" + std::to_string(h.flag) + " length=" + std::to_string(h.length);
  Document doc;
  std::string docDetail;
  DocError docError = DocError::kNone;
  if (h.length > 0) {
    // The document is parsed before the header checks so that the RECV line can show its id and
    // attributes. A parse error is kept and reported further down, after the header faults.
    docError = ParseDocument(body.data(), body.size(), &doc, &docDetail);
    if (docError == DocError::kNone) line += " id=" + doc.idText + ElementText(doc.packet);
  }
  Log(line);

  // Header words the library always writes the same way.
  if (h.count != kReservedCount) {
    Refuse(*c, h.serial, "count", std::to_string(h.count));
    SendError(c, h.serial, 0);
    return;
  }
  if (h.reserved[0] || h.reserved[1] || h.reserved[2]) {
    Refuse(*c, h.serial, "reserved", Hex(h.reserved[0]) + " " + Hex(h.reserved[1]) + " " + Hex(h.reserved[2]));
    SendError(c, h.serial, 0);
    return;
  }
  if (h.flag > 1) {
    Refuse(*c, h.serial, "flag", std::to_string(h.flag));
    SendError(c, h.serial, 0);
    return;
  }
  if (h.length == 0) {
    if (h.flag == 1) {
      // The library's error answer to something the device sent.
      Log("ERRHDR conn=" + conn + " serial=" + std::to_string(h.serial));
      std::lock_guard<std::mutex> lk(c->deviceMu);
      // An error answer closes the matter for that serial. Nothing is sent back, since it is
      // itself an answer.
      c->deviceRequests.erase(h.serial);
      return;
    }
    Refuse(*c, h.serial, "header-only", "flag 0 and no body");
    SendError(c, h.serial, 0);
    return;
  }
  if (h.flag == 1) {
    Refuse(*c, h.serial, "flag", "error flag on a packet with a body");
    SendError(c, h.serial, 0);
    return;
  }
  if (docError != DocError::kNone) {
    Refuse(*c, h.serial, DocErrorName(docError), docDetail);
    SendError(c, h.serial, 0);
    return;
  }
  // An id of zero or below cannot be a table key and is treated like an unknown one, before the
  // cast could turn it into a large number.
  const PacketType* t = doc.id > 0 ? FindType(static_cast<uint32_t>(doc.id)) : nullptr;
  if (!t) {
    Refuse(*c, h.serial, "unknown-id", doc.idText);
    SendError(c, h.serial, 0);
    return;
  }
  if (doc.packet.name != t->element) {
    Refuse(*c, h.serial, "element", "expected " + std::string(t->element) + " got " + doc.packet.name);
    SendError(c, h.serial, 0);
    return;
  }
  if (!SentByLibrary(t->direction)) {
    Refuse(*c, h.serial, "direction", std::string(t->element) + " is sent by a device, not to it");
    SendError(c, h.serial, 0);
    return;
  }
  // A row without an attribute list is not checked. Otherwise names, order and number must match
  // exactly: with [A B] expected, [B A] is refused, and so is a child element.
  if (t->attrs) {
    const std::vector<std::string> want = SplitNames(t->attrs);
    std::vector<std::string> got;
    for (const Attr& a : doc.packet.attrs) got.push_back(a.name);
    if (got != want || !doc.packet.children.empty()) {
      Refuse(*c, h.serial, "attributes",
             "expected [" + JoinNames(want) + "] got [" + JoinNames(got) + "]" +
                 (doc.packet.children.empty() ? "" : " and child elements"));
      SendError(c, h.serial, 0);
      return;
    }
  }

  if (t->direction == Direction::kReplyOut) {
    // The library's answer to a device request or notice: it must carry the
    // serial of something the device sent, and be that packet's answer type.
    uint32_t sentType = 0;
    {
      std::lock_guard<std::mutex> lk(c->deviceMu);
      auto it = c->deviceRequests.find(h.serial);
      if (it != c->deviceRequests.end()) {
        sentType = it->second;
        // Taken out as soon as it is found, so a second answer with the same serial is unmatched.
        // An answer of the wrong type uses up the serial as well. Neither fault is answered with
        // an error header, unlike those above.
        c->deviceRequests.erase(it);
      }
    }
    if (!sentType) {
      Refuse(*c, h.serial, "unmatched-serial", "no device packet with this serial is waiting for an answer");
      return;
    }
    const PacketType* st = FindType(sentType);
    if (!st || st->partner != t->id) {
      Refuse(*c, h.serial, "wrong-answer",
             "expected id " + std::to_string(st ? st->partner : 0) + " got " + std::to_string(t->id));
      return;
    }
    HandleDeviceAnswer(c, h.serial, sentType, doc);
    return;
  }
  if (h.serial == 0) {
    Refuse(*c, h.serial, "serial", "a request with serial 0");
    SendError(c, h.serial, 0);
    return;
  }
  // The document is moved into the request, so doc is not to be used after this line.
  Request r{c, h, std::move(doc), t};
  Dispatch(r);
}

// Decides who answers a valid request: silence first, then a rule set by the control language,
// then the registered handler. If none applies, the library gets an error header.
void Device::Dispatch(const Request& r) {
  const uint32_t id = r.type->id;
  const std::string who = "conn=" + std::to_string(r.conn->id) + " serial=" + std::to_string(r.header.serial) +
                          " id=" + std::to_string(id);
  // Tested before the rules, so requests swallowed by silence do not use up a rule's count.
  if (silence_.load()) {
    Log("NOANSWER " + who + " reason=silence");
    return;
  }
  Rule rule;
  bool haveRule = false;
  Handler handler;
  {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = rules_.find(id);
    if (it != rules_.end()) {
      // The rule is copied because it may be erased two lines below, and because the answer must
      // be built without mu_: DefaultAttrs locks it too.
      rule = it->second;
      haveRule = true;
      // With count=2 the first request leaves 1 and the second removes the rule, yet still gets
      // its answer from the copy; the third goes to the handler. A rule without a limit holds -1
      // and stays.
      if (it->second.remaining > 0 && --it->second.remaining == 0) rules_.erase(it);
    } else {
      auto hi = handlers_.find(id);
      if (hi != handlers_.end()) handler = hi->second;
    }
  }
  if (haveRule) {
    switch (rule.kind) {
      case Rule::kDrop:
        Log("NOANSWER " + who + " reason=drop");
        return;
      case Rule::kError:
        for (uint32_t i = 0; i < rule.times; ++i) AnswerError(r, rule.delayMs);
        return;
      case Rule::kReply: {
        std::vector<Attr> attrs = DefaultAttrs(rule.replyId);
        // Later steps override earlier ones: defaults, then the rule's values, then its omissions,
        // and last the echo, which puts its field back even if it was omitted.
        for (const Attr& a : rule.set) SetAttr(&attrs, a);
        for (const std::string& n : rule.omit) OmitAttr(&attrs, n);
        if (!rule.echoField.empty()) {
          // Without echofrom the field repeats the request's serial. With it, the field takes that
          // attribute of the request, or an empty text if the request does not have it.
          std::string v = std::to_string(r.header.serial);
          if (!rule.echoFrom.empty()) {
            const Attr* from = r.doc.packet.Find(rule.echoFrom);
            v = from ? from->value : "";
          }
          SetAttr(&attrs, Attr{rule.echoField, v});
        }
        // times repeats the same answer under the same serial. With a delay the copies are
        // scheduled one by one and fall due at nearly the same moment, not one delay apart.
        for (uint32_t i = 0; i < rule.times; ++i) Answer(r, rule.replyId, attrs, rule.delayMs);
        return;
      }
    }
  }
  if (handler) {
    handler(*this, r);
    return;
  }
  Refuse(*r.conn, r.header.serial, "unhandled", "no rule or handler for id " + std::to_string(id));
  SendError(r.conn, r.header.serial, 0);
}

// Fills in the attributes the table lists for a type, in the table's order. An unknown type, or
// one without a list, gives an empty result.
std::vector<Attr> Device::DefaultAttrs(uint32_t id) const {
  std::vector<Attr> out;
  const PacketType* t = FindType(id);
  if (!t || !t->attrs) return out;
  for (const std::string& n : SplitNames(t->attrs)) {
    // Names ending in "Message" hold text and start empty, the others start as "0". The size test
    // keeps n.size() - 7 from wrapping for short names.
    const bool text = n.size() >= 7 && n.compare(n.size() - 7, 7, "Message") == 0;
    out.push_back(Attr{n, text ? "" : "0"});
  }
  // Needed from here on, because the login options, the random state and the command port can
  // change from other threads. Callers must not hold mu_ themselves.
  std::lock_guard<std::mutex> lk(mu_);
  if (id == 27) {
    uint32_t flag = options_.loginFlag;
    if (options_.loginFlagRandom) {
      // splitmix64 over a seed from the clock: a new flag for every request.
      if (!flagState_)
        flagState_ = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) | 1;
      uint64_t z = (flagState_ += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      flag = static_cast<uint32_t>(z ^ (z >> 31));
    }
    SetAttr(&out, Attr{"LoginFlag", WordText(flag)});
    SetAttr(&out, Attr{"Ret", WordText(options_.loginRet)});
  } else if (id == 117) {
    SetAttr(&out, Attr{"Version", "1"});
  } else if (id == 80) {
    // Replaces the whole list instead of editing it, so the table's defaults are dropped for this
    // type.
    out = {{"DeviceID", "1001"},   {"DeviceIP", "127.0.0.1"}, {"DeviceMAC", "00:11:22:33:44:55"},
           {"DeviceCmdPort", std::to_string(cmdPort_)}, {"HTTPPort", "80"}, {"DeviceType", "1"},
           {"DeviceVersion", "1.0.0"}, {"DeviceMaxConnect", "512"}};
  }
  return out;
}

// Wraps the attributes in the element name of the reply type. A type the table lacks gets a
// made-up name, such as Packet999 for 999, so a rule can send an unknown reply.
void Device::Answer(const Request& r, uint32_t replyId, const std::vector<Attr>& attrs, uint32_t delayMs) {
  const PacketType* t = FindType(replyId);
  Element e;
  e.name = t ? t->element : "Packet" + std::to_string(replyId);
  e.attrs = attrs;
  AnswerElement(r, replyId, e, delayMs);
}

void Device::AnswerElement(const Request& r, uint32_t replyId, const Element& e, uint32_t delayMs) {
  // The flag is taken from the element about to be sent, not from the options, so one set by a
  // reply rule counts as well. It is stored before the send, because the login may follow at once
  // on receipt.
  if (replyId == 27) {
    // The flag handed out is what the proof of the next login must carry.
    const Attr* f = e.Find("LoginFlag");
    uint32_t flag = 0;
    std::lock_guard<std::mutex> lk(r.conn->deviceMu);
    // If LoginFlag is omitted or not a number, flagGiven becomes false and the stored flag 0,
    // which also wipes a flag handed out earlier.
    r.conn->flagGiven = f && ParseWord(f->value, &flag);
    r.conn->flag = flag;
  }
  std::string what;
  std::vector<uint8_t> bytes = CommandPacket(r.conn->id, r.header.serial, replyId, e, &what);
  if (delayMs)
    Schedule(r.conn, std::move(bytes), std::move(what), delayMs);
  else
    SendNow(r.conn, bytes, what);
}

void Device::AnswerError(const Request& r, uint32_t delayMs) { SendError(r.conn, r.header.serial, delayMs); }

// The error answer is a bare header with flag 1 and the serial of the packet it refers to.
void Device::SendError(const std::shared_ptr<Conn>& c, uint32_t serial, uint32_t delayMs) {
  std::string what = "SEND conn=" + std::to_string(c->id) + " serial=" + std::to_string(serial) + " flag=1 length=0";
  if (delayMs)
    Schedule(c, BuildHeaderOnly(serial, 1), std::move(what), delayMs);
  else
    SendNow(c, BuildHeaderOnly(serial, 1), what);
}

// Writes one packet under sendMu, so packets from different threads cannot mix on the wire. The
// log line follows after the lock is released; a quick answer can therefore appear as RECV before
// the SEND it belongs to.
void Device::SendNow(const std::shared_ptr<Conn>& c, const std::vector<uint8_t>& bytes, const std::string& what) {
  bool ok = false;
  {
    std::lock_guard<std::mutex> lk(c->sendMu);
    ok = c->fd >= 0 && WriteAll(c->fd, bytes.data(), bytes.size());
  }
  // On failure "SEND conn=3 ..." becomes "SENDFAIL conn=3 ...": substr(4) keeps everything from
  // the blank on. A line that does not start with "SEND " gets the word put in front.
  Log(ok ? what : what.compare(0, 5, "SEND ") == 0 ? "SENDFAIL" + what.substr(4) : "SENDFAIL " + what);
}

// Queues a packet under its due time, capped at kMaxDelayMs from now. The job holds the connection
// by shared pointer, so it stays valid until then; if the socket has closed meanwhile, SendNow
// logs SENDFAIL.
void Device::Schedule(const std::shared_ptr<Conn>& c, std::vector<uint8_t> bytes, std::string what,
                      uint32_t delayMs) {
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(delayMs, kMaxDelayMs));
  {
    std::lock_guard<std::mutex> lk(jobMu_);
    jobs_.emplace(due, Job{c, std::move(bytes), std::move(what)});
  }
  jobCv_.notify_all();
}

// One thread sends the delayed packets and carries out the delayed closes of all connections,
// earliest due time first. A send that blocks therefore holds up the later jobs too.
void Device::SenderLoop() {
  std::unique_lock<std::mutex> lk(jobMu_);
  while (!stopping_.load()) {
    const auto now = std::chrono::steady_clock::now();
    const auto slice = now + std::chrono::milliseconds(kPollSliceMs);
    if (jobs_.empty() || jobs_.begin()->first > now) {
      // Waits for the next due time but no longer than one slice. stopping_ is set without jobMu_,
      // so a notification could be missed, and the slice makes sure the flag is seen soon after.
      const auto until = jobs_.empty() ? slice : std::min(slice, jobs_.begin()->first);
      jobCv_.wait_until(lk, until);
      continue;
    }
    // The job is moved out before its entry is erased, and jobMu_ is released for the send, so
    // Schedule does not have to wait for a slow peer.
    Job j = std::move(jobs_.begin()->second);
    jobs_.erase(jobs_.begin());
    lk.unlock();
    if (j.closeReason) {
      std::lock_guard<std::mutex> clk(j.conn->sendMu);
      if (j.conn->fd >= 0) {
        // The reason is stored before the shutdown. Serve then sees the end of the stream, and
        // CloseConn closes the descriptor and logs this reason instead of "eof".
        j.conn->closeReason = j.closeReason;
        ::shutdown(j.conn->fd, SHUT_RDWR);
      }
    } else {
      SendNow(j.conn, j.bytes, j.what);
    }
    lk.lock();
  }
  // Jobs not yet due are dropped at the stop, which also releases their hold on the connections.
  // The loop ends with jobMu_ held.
  jobs_.clear();
}

// Copies the connections that are still being served, so callers can work on them without mu_. A
// `want` of 0 selects them all; one may still close after the copy, hence the fd tests at the
// point of use.
std::vector<std::shared_ptr<Device::Conn>> Device::OpenConns(const std::vector<std::shared_ptr<Conn>>& pool,
                                                              uint32_t want) {
  std::vector<std::shared_ptr<Conn>> out;
  std::lock_guard<std::mutex> lk(mu_);
  for (auto& c : pool)
    if (!c->finished.load() && (want == 0 || c->id == want)) out.push_back(c);
  return out;
}

// Resolves an option such as conn=N to connections. Without the option, or with 0, it picks all
// open ones. An empty result means failure, with the reason in err, so callers test just for
// empty.
std::vector<std::shared_ptr<Device::Conn>> Device::PickConns(const std::vector<std::shared_ptr<Conn>>& pool,
                                                              const std::map<std::string, std::string>& kv,
                                                              const std::string& key, const std::string& none,
                                                              std::string* err) {
  std::vector<std::shared_ptr<Conn>> out;
  uint32_t want = 0;
  auto it = kv.find(key);
  if (it != kv.end() && !ParseWord(it->second, &want)) {
    *err = "bad " + key;
    return out;
  }
  out = OpenConns(pool, want);
  // With none of "no connection" and want of 7 the message is "no connection 7"; without a number
  // it is the bare text.
  if (out.empty()) *err = want ? none + " " + std::to_string(want) : none;
  return out;
}

std::vector<std::shared_ptr<Device::Conn>> Device::Targets(const std::map<std::string, std::string>& kv,
                                                            std::string* err) {
  return PickConns(conns_, kv, "conn", "no connection", err);
}

// Sends a packet the device starts itself and returns its serial, which the library's answer must
// repeat.
uint32_t Device::SendDeviceRequest(const std::shared_ptr<Conn>& c, uint32_t id, const Element& e) {
  const uint32_t serial = NextDeviceSerial();
  {
    std::lock_guard<std::mutex> lk(c->deviceMu);
    // Entered before the send: the answer is read on another thread and would be refused as
    // unmatched if it came before the entry.
    c->deviceRequests[serial] = id;
  }
  std::string what;
  const std::vector<uint8_t> bytes = CommandPacket(c->id, serial, id, e, &what);
  SendNow(c, bytes, what);
  return serial;
}

// Stops the device and joins its threads. The destructor runs it too; a second pass finds the
// lists emptied and the threads already joined. Lists are emptied under their locks, but the
// stopping and joining is done outside, since the threads need those locks to finish.
void Device::Shutdown() {
  ConsoleShutdown();
  // Set before the connection lists are collected, so AdoptAs refuses a socket that arrives later
  // and no connection thread is left behind.
  stopping_.store(true);
  std::vector<std::shared_ptr<Conn>> all;
  {
    std::lock_guard<std::mutex> lk(mu_);
    all = conns_;
    all.insert(all.end(), mediaConns_.begin(), mediaConns_.end());
    conns_.clear();
    mediaConns_.clear();
  }
  if (beater_.joinable()) beater_.join();
  std::vector<std::shared_ptr<Stream>> streams;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    for (auto& e : streams_) streams.push_back(e.second);
    streams_.clear();
  }
  for (auto& s : streams) StopFlow(s, "stopping");
  std::vector<std::shared_ptr<Playback>> plays;
  std::vector<std::shared_ptr<Talk>> talks;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    for (auto& e : playbacks_) plays.push_back(e.second);
    for (auto& e : talks_) talks.push_back(e.second);
    playbacks_.clear();
    talks_.clear();
  }
  for (auto& p : plays) StopTask(*p);
  for (auto& t : talks) StopTask(*t);
  for (auto& c : all) {
    std::lock_guard<std::mutex> lk(c->sendMu);
    // Wakes a thread blocked on the socket. The close itself stays with the connection's own
    // thread, which still uses the descriptor.
    if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
  }
  StopEventSenders();
  StopTransfers();
  for (auto& c : all)
    if (c->thread.joinable()) c->thread.join();
  // Cuts the sender's wait short; it is joined after the connection threads, which can still queue
  // jobs until they end.
  jobCv_.notify_all();
  if (sender_.joinable()) sender_.join();
}

// Queues a close in the same list as the delayed packets, with no bytes and a reason instead.
// SenderLoop tells the two kinds apart by that reason.
void Device::ScheduleClose(const std::shared_ptr<Conn>& c, const char* reason, uint32_t delayMs) {
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(delayMs, kMaxDelayMs));
  {
    std::lock_guard<std::mutex> lk(jobMu_);
    Job j;
    j.conn = c;
    // The pointer is kept, not the text, so the reason must outlive the delay, as a string literal
    // does.
    j.closeReason = reason;
    jobs_.emplace(due, std::move(j));
  }
  jobCv_.notify_all();
}

// ---------------------------------------------------------------------------
// Control commands

// One row per control command: its name, the lines "help" (and the emulator's --help)
// shows for it, and what it runs. Execute finds the row by the line's first word.
struct ControlTable {
  using Words = std::vector<std::string>;
  using Out = std::vector<std::string>;
  using Run = void (*)(Device&, const std::string& line, const Words&, Out*);
  // `run` is a plain function pointer, so the lambdas in the table cannot capture and get the
  // device as an argument. They receive the raw line as well as the words, because splitting loses
  // quotes and repeated blanks.
  struct Command {
    const char* name;
    std::vector<const char*> usage;
    Run run;
  };
  static const std::vector<Command>& Commands();
};

const std::vector<ControlTable::Command>& ControlTable::Commands() {
  // Built once, on the first call. The order of the rows is the order in which help prints them.
  static const std::vector<Command> commands = {
      {"help", {"help"},
       [](Device&, const std::string&, const Words&, Out* out) {
         for (const std::string& line : Device::ControlUsage()) out->push_back("HELP " + line);
         out->push_back("OK");
       }},
      {"ports", {"ports"},
       [](Device& d, const std::string&, const Words&, Out* out) {
         std::lock_guard<std::mutex> lk(d.mu_);
         out->push_back("OK " + d.portsText_);
       }},
      {"conns", {"conns"},
       [](Device& d, const std::string&, const Words&, Out* out) {
         const std::vector<std::shared_ptr<Device::Conn>> open = d.OpenConns(d.conns_);
         for (auto& c : open) out->push_back("CONN conn=" + std::to_string(c->id) + " peer=" + c->peer);
         out->push_back("OK count=" + std::to_string(open.size()));
       }},
      {"log", {"log [from=N] [max=N]"},
       [](Device& d, const std::string&, const Words& words, Out* out) {
         Args a;
         std::string err;
         if (!ParseArgs(words, 1, {"from", "max"}, &a, &err)) {
           out->push_back("ERR " + err);
           return;
         }
         d.CmdLog(a.kv, out);
       }},
      {"loginflag", {"loginflag N|random [ret=R]"},
       [](Device& d, const std::string&, const Words& words, Out* out) {
         Args a;
         std::string err;
         uint32_t flag = 0, ret = 0;
         const bool random = words.size() >= 2 && words[1] == "random";
         if (words.size() < 2 || (!random && !ParseWord(words[1], &flag))) {
           out->push_back("ERR usage: loginflag N|random [ret=R]");
           return;
         }
         if (!ParseArgs(words, 2, {"ret"}, &a, &err) || !GetWord(a, "ret", 0, &ret, &err)) {
           out->push_back("ERR " + err);
           return;
         }
         {
           std::lock_guard<std::mutex> lk(d.mu_);
           // "random" leaves the fixed flag as it was. The return code is written each time, so
           // leaving out ret= sets it back to 0.
           if (!random) d.options_.loginFlag = flag;
           d.options_.loginFlagRandom = random;
           d.options_.loginRet = ret;
         }
         out->push_back("OK");
       }},
      {"reply",
       {"reply REQ REP [delay=MS] [times=N] [count=N] [echo=Field] [echofrom=Attr] [Name=V] [!Name]"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdRule(words, out); }},
      {"error", {"error REQ [delay=MS] [times=N] [count=N]"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdRule(words, out); }},
      {"drop", {"drop REQ [count=N]"}, [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdRule(words, out); }},
      {"default", {"default REQ|all"},
       [](Device& d, const std::string&, const Words& words, Out* out) {
         uint32_t id = 0;
         if (words.size() == 2 && words[1] == "all") {
           std::lock_guard<std::mutex> lk(d.mu_);
           // With its rule gone, a request id falls back to the registered handler. Removing a
           // rule that does not exist also answers OK.
           d.rules_.clear();
         } else if (words.size() == 2 && ParseWord(words[1], &id)) {
           std::lock_guard<std::mutex> lk(d.mu_);
           d.rules_.erase(id);
         } else {
           out->push_back("ERR usage: default REQ|all");
           return;
         }
         out->push_back("OK");
       }},
      {"silence", {"silence on|off"},
       [](Device& d, const std::string&, const Words& words, Out* out) {
         if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) {
           out->push_back("ERR usage: silence on|off");
           return;
         }
         d.silence_.store(words[1] == "on");
         out->push_back("OK");
       }},
      {"send", {"send [conn=N] [id=T] [serial=S] [flag=F] [delay=MS] [Name=V] [!Name]"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdSend(words, out); }},
      {"malformed", {"malformed KIND [conn=N] [serial=S] [id=T] ..."},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdMalformed(words, out); }},
      {"close", {"close [conn=N]"},
       [](Device& d, const std::string&, const Words& words, Out* out) {
         Args a;
         std::string err;
         if (!ParseArgs(words, 1, {"conn"}, &a, &err)) {
           out->push_back("ERR " + err);
           return;
         }
         d.CmdClose(a.kv, out);
       }},
      {"user", {"user add NAME:PASSWORD | user remove NAME"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdUser(words, out); }},
      {"login",
       {"login [refuse=CODE] [count=N] [check=right|wrong|N] [cmdport=N|actual] [tcpport=N|actual] "
        "[rtpport=N|actual] [maxlogins=N]"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdLogin(words, out); }},
      {"function", {"function NAME|INDEX MAJOR.MINOR.REVISION|on|off | function default|list"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdFunction(words, out); }},
      {"logins", {"logins"},
       [](Device& d, const std::string&, const Words&, Out* out) {
         const std::vector<std::shared_ptr<Device::Conn>> open = d.OpenConns(d.conns_);
         size_t n = 0;
         for (auto& c : open) {
           // The login state is changed by the connection's own thread, so both it and the user
           // name are read under deviceMu.
           std::lock_guard<std::mutex> lk(c->deviceMu);
           if (!c->loggedIn) continue;
           out->push_back("LOGGEDIN conn=" + std::to_string(c->id) + " user=\"" + LogEscape(c->user) + "\"");
           ++n;
         }
         out->push_back("OK count=" + std::to_string(n));
       }},
      {"heartbeat", {"heartbeat MS|off|now [conn=N]"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdHeartbeat(words, out); }},
      {"forcedelete", {"forcedelete [conn=N] [close=MS|never]"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdForceDelete(words, out); }},
      {"probe", {"probe v1|off [reply=HEX]"}, [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdProbe(words, out); }},
      {"media",
       {"media answer [reply=0|1|N|none] [expect=N|any|session]",
        "media send [mconn=N] [type=T] [depict=LEN] [depicthex=HEX] [data=LEN] [seq=S] [count=K] "
        "[gap=MS] [magic=X] [version=X]",
        "media segments [mconn=N] [n=K] [depict=LEN] [depicthex=HEX] [data=LEN] [seq=S] [count=K]",
        "media close|reset [mconn=N]"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdMedia(words, out); }},
      {"mconns", {"mconns"},
       [](Device& d, const std::string&, const Words&, Out* out) {
         const std::vector<std::shared_ptr<Device::Conn>> open = d.OpenConns(d.mediaConns_);
         for (auto& c : open) out->push_back("MCONN mconn=" + std::to_string(c->id) + " peer=" + c->peer);
         out->push_back("OK count=" + std::to_string(open.size()));
       }},
      {"stream",
       {"stream refuse REQ [result=R] [count=N] | stream refuse REQ off", "stream session auto|none|N [count=N]",
        "stream frames [default] [rate=N] [size=N] [segments=K] [frametype=T] "
        "[channel=C|request] [stamp=on|off] [time=now|fixed] [count=N] [serial=S]",
        "stream list", "stream gap [session=N] [skip=K]", "stream serial value=S [session=N]",
        "stream mute on|off [session=N]", "stream kill [session=N] [how=close|reset]"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdStream(words, out); }},
      {"playback",
       {"playback frames [default] [rate=N] [size=N] [count=N] [frametype=T] "
        "[channel=own|cycle|C] [flag=current|F] [time=fixed|now|begin|Y,M,D,h,m,s] [step=S] [flow=on|off]",
        "playback send [mediaflag=M] [count=N] [rate=N] [size=N] [frametype=T] "
        "[channel=own|cycle|C] [flag=current|F] [time=...] [step=S]",
        "playback busy REQ [count=N] | playback busy REQ off",
        "playback refuse REQ [cmdreply=R] [count=N] | playback refuse REQ off", "playback list",
        "playback kill [mediaflag=M] [how=close|reset]"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdPlayback(words, out); }},
      {"talk",
       {"talk refuse REQ [result=R] [count=N] | talk refuse REQ off",
        "talk send [mediaflag=M] [count=N] [size=N] [rate=N]", "talk list",
        "talk kill [mediaflag=M] [how=close|reset]"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdTalk(words, out); }},
      {"event",
       {"event channel [default|silent|error] [reply=R] [session=auto|none|N] [delay=MS]",
        "event notice [conn=N] [type=T] [p1=A] [p2=B] [p3=C] [message=TEXT] [size=N] [count=K] [rate=R] "
        "[stamp=on]",
        "event depict [chan=S] [type=T] [add=A] [p1=] [p2=] [p3=] [size=N] [count=K] [rate=R] [depict=LEN] "
        "[stamp=on]",
        "event kill [chan=S] [how=close|reset]", "event list"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdEvent(words, out); }},
      {"transfer",
       {"transfer answer|file|upload [default|reply|silent|error] [reply=R] [delay=MS] [release=R|silent] "
        "[size=N] [seed=S] [path=FILE] [packet=N] [window=N|open] [keepalive=on|off] "
        "[end=normal|never|twice|fail] [early=N] [ask=auto|manual]",
        "transfer keepalive on|off [flag=M]", "transfer ask [flag=M] [count=N]",
        "transfer send [flag=M] op=N [value=V] [data=N] [depict=LEN] [count=N]",
        "transfer kill [flag=M] [how=close|reset]", "transfer list"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdTransfer(words, out); }},
      {"command",
       {"command REQ [answer=reply|silent|error] [delay=MS] [jitter=MS] [busy=N|always] "
        "[count=N] [reserve=A,B,C|none] [echo=FIELD echofrom=ATTR] [Name=V] [!Name] | "
        "command REQ off | command off"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdCommand(words, out); }},
      {"query",
       {"query store kind=history|log|file channel=C day=YYYYMMDD count=N [namelen=L]",
        "query answer [kind=K] [end=CODE] [busy=N|always] [every=K] [create=reply|silent|error] "
        "[createreply=R] [next=M] [release=M] [releasereply=R]",
        "query records kind=K channel=C day=D [from=N] [max=N] [filetype=T]",
        "query recordset [default] [header=T] [size=N] [wide=on|off] [datasize=T] [name=N]", "query open",
        "query off"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdQuery(words, out); }},
      {"config",
       {"config put GET SEL [len=N] XML | config dump GET SEL | config fixture 101/0x8000|161|121/0x8|105[/SEED]|"
        "107/0x8|107/0x40|107/0x80|107/0x100|107/0x800|109/0x4|135/0x1|135/0x2|135/0x8|504/0x1 | config clear",
        "config script [get|set|both] [count=N] [cmdreply=N] [replymsg=N] [configlen=N] "
        "[answer=reply|silent|error|othertype] [nocfginfo=1] [cfgmain=N] [cfgassist=N] [deep=1] "
        "[dropattr=A,..] [dropelem=E,..] [rename=OLD:NEW,..] [oversize=ATTR:LEN,..] [extra=ARRAY:N,..] | "
        "config script off"},
       // The XML of a put is taken from the line as typed.
       [](Device& d, const std::string& line, const Words& words, Out* out) { d.CmdConfig(line, words, out); }},
      {"transparent",
       {"transparent [cmdreply=N] [responselen=N|echo] [response=TEXT|echo] [size=N] | transparent default"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdTransparent(words, out); }},
      {"register",
       {"register port=N [host=ADDR] [from=ADDR] [count=N] [repeat=N] [silent=1] [bare=1] [Name=V] [!Name]"},
       [](Device& d, const std::string&, const Words& words, Out* out) { d.CmdRegister(words, out); }},
      {"console", {"console open PORT [from=ADDR] [bind=P] [reuse=1] [uid=N] | console send|raw|close ..."},
       // The console's texts are taken from the line as typed, blanks kept.
       [](Device& d, const std::string& line, const Words& words, Out* out) {
         ConsoleExecute(line, words, [&d](const std::string& l) { d.Log(l); }, out);
       }},
      {"http", {"http page|silent PATH [status=N] [mode=length|close|chunked] [length=N] [split=N] [pause=MS] "
                "[redirects=N] [body=TEXT] | http clear | http pages"},
       [](Device&, const std::string&, const Words& words, Out* out) { HttpExecute(words, out); }},
      {"quit", {"quit"},
       [](Device& d, const std::string&, const Words&, Out* out) {
         // Sets the flag and answers OK; no thread is stopped here, so the sender of the command
         // still gets its reply.
         d.quit_.store(true);
         out->push_back("OK");
       }},
  };
  return commands;
}

std::vector<std::string> Device::ControlUsage() {
  std::vector<std::string> lines;
  for (const ControlTable::Command& c : ControlTable::Commands())
    for (const char* u : c.usage) lines.push_back(u);
  return lines;
}

// Runs one control line and appends its result to `out`. An empty line answers OK. Command names
// must match exactly, including case.
void Device::Execute(const std::string& line, std::vector<std::string>* out) {
  const std::vector<std::string> words = SplitWords(line);
  if (words.empty()) {
    out->push_back("OK");
    return;
  }
  for (const ControlTable::Command& c : ControlTable::Commands()) {
    if (words[0] == c.name) {
      c.run(*this, line, words, out);
      return;
    }
  }
  out->push_back("ERR unknown command " + words[0]);
}

// Returns log lines by number, starting at `from` and up to `max`, followed by the number to ask
// for next. Polling with from= set to the last next= gives each line once, as long as it has not
// been dropped in between.
void Device::CmdLog(const std::map<std::string, std::string>& kv, std::vector<std::string>* out) {
  uint32_t from = 0, max = 10000;
  auto f = kv.find("from");
  auto m = kv.find("max");
  if ((f != kv.end() && !ParseWord(f->second, &from)) || (m != kv.end() && !ParseWord(m->second, &max))) {
    out->push_back("ERR bad number");
    return;
  }
  std::lock_guard<std::mutex> lk(logMu_);
  // Numbers below logBase_ belong to dropped lines, so the start moves up to the oldest line held.
  // With 50 lines from number 100 on, from=0 starts at 100, and from=120 max=10 gives 120 to 129
  // and next=130.
  size_t i = std::max<size_t>(from, logBase_);
  const size_t end = logBase_ + log_.size();
  size_t n = 0;
  for (; i < end && n < max; ++i, ++n) out->push_back("LOG " + std::to_string(i) + " " + log_[i - logBase_]);
  // If `from` lies past the end, nothing is printed and next= repeats it unchanged.
  out->push_back("OK next=" + std::to_string(i));
}

// Shared by reply, error and drop, told apart by the first word. For example, "reply 26 27 count=2
// LoginFlag=5" answers the next two requests of type 26 with type 27 and that flag, after which
// Dispatch removes the rule.
void Device::CmdRule(const std::vector<std::string>& words, std::vector<std::string>* out) {
  const std::string& cmd = words[0];
  Rule rule;
  uint32_t req = 0;
  // Index of the first option word: 2 after "error REQ" or "drop REQ", 3 after "reply REQ REP".
  size_t next = 2;
  std::string err;
  if (words.size() < 2 || !ParseWord(words[1], &req)) {
    out->push_back("ERR usage: " + cmd + " REQ ...");
    return;
  }
  std::set<std::string> allowed = {"count"};
  if (cmd == "reply") {
    if (words.size() < 3 || !ParseWord(words[2], &rule.replyId)) {
      out->push_back("ERR usage: reply REQ REP ...");
      return;
    }
    next = 3;
    rule.kind = Rule::kReply;
    allowed.insert({"delay", "times", "echo", "echofrom"});
  } else if (cmd == "error") {
    rule.kind = Rule::kError;
    allowed.insert({"delay", "times"});
  } else {
    rule.kind = Rule::kDrop;
  }
  Args a;
  uint32_t count = 0;
  // Options that do not fit the command were left out of `allowed`, so ParseArgs refuses them and
  // the GetWord calls here just supply the defaults, such as one answer without delay.
  if (!ParseArgs(words, next, allowed, &a, &err) || !GetWord(a, "delay", 0, &rule.delayMs, &err) ||
      !GetWord(a, "times", 1, &rule.times, &err) || !GetWord(a, "count", 0, &count, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  // Attributes and omissions shape a reply and make no sense for error and drop. A plain word here
  // is most likely a mistyped option, so it is refused instead of ignored.
  if (!a.plain.empty() || (cmd != "reply" && (!a.attrs.empty() || !a.omit.empty()))) {
    out->push_back("ERR unexpected " + (a.plain.empty() ? std::string("attributes") : a.plain[0]));
    return;
  }
  if (rule.delayMs > kMaxDelayMs || rule.times > 16) {
    out->push_back("ERR delay or times out of range");
    return;
  }
  // Dispatch counts down from a positive number; -1 marks a rule that stays until it is replaced
  // or removed.
  rule.remaining = count ? static_cast<int64_t>(count) : -1;
  rule.set = a.attrs;
  rule.omit = a.omit;
  rule.echoFrom = Get(a, "echofrom", "");
  rule.echoField = Get(a, "echo", "");
  if (!rule.echoFrom.empty() && rule.echoField.empty()) {
    out->push_back("ERR echofrom needs echo");
    return;
  }
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Replaces an earlier rule for the same request, including what was left of its count.
    rules_[req] = rule;
  }
  out->push_back("OK");
}

// Sends a packet of the device's own making to one or all connections. Without id= it is a bare
// header, which is why attributes then are an error. All targets get the same serial.
void Device::CmdSend(const std::vector<std::string>& words, std::vector<std::string>* out) {
  Args a;
  std::string err;
  uint32_t id = 0, serial = 0, flag = 0, delay = 0;
  if (!ParseArgs(words, 1, {"conn", "id", "serial", "flag", "delay"}, &a, &err) ||
      !GetWord(a, "id", 0, &id, &err) || !GetWord(a, "flag", 0, &flag, &err) ||
      !GetWord(a, "delay", 0, &delay, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  // A given serial may be any value, 0 or one already in use included, so a test can answer a
  // chosen request by hand.
  if (a.kv.count("serial")) {
    if (!GetWord(a, "serial", 0, &serial, &err)) {
      out->push_back("ERR " + err);
      return;
    }
  } else {
    serial = NextDeviceSerial();
  }
  const PacketType* t = nullptr;
  if (a.kv.count("id")) {
    t = FindType(id);
    if (!t) {
      out->push_back("ERR unknown id " + std::to_string(id));
      return;
    }
  } else if (!a.attrs.empty() || !a.omit.empty()) {
    out->push_back("ERR attributes need an id");
    return;
  }
  auto targets = Targets(a.kv, &err);
  if (targets.empty()) {
    out->push_back("ERR " + err);
    return;
  }
  for (auto& c : targets) {
    std::vector<uint8_t> bytes;
    std::string what = "SEND conn=" + std::to_string(c->id) + " serial=" + std::to_string(serial) +
                       " flag=" + std::to_string(flag);
    if (t) {
      // Built anew for each target, so random default values, such as the login flag, can differ
      // between connections.
      const Element e = ControlElement(t->element, DefaultAttrs(t->id), a);
      const std::string text = BuildDocument(WordText(t->id), e);
      bytes = BuildPacket(serial, flag, text);
      what += " length=" + std::to_string(text.size() + 1) + " id=" + WordText(t->id) + ElementText(e);
      // Notices and requests expect an answer, so the serial is entered before the send, as in
      // SendDeviceRequest. A reply type sent by hand is not entered.
      if (t->direction == Direction::kNoticeIn || t->direction == Direction::kRequestIn) {
        std::lock_guard<std::mutex> lk(c->deviceMu);
        c->deviceRequests[serial] = t->id;
      }
    } else {
      bytes = BuildHeaderOnly(serial, flag);
      what += " length=0";
    }
    if (delay)
      Schedule(c, std::move(bytes), std::move(what), delay);
    else
      SendNow(c, bytes, what);
  }
  out->push_back("OK serial=" + std::to_string(serial) + " conns=" + std::to_string(targets.size()));
}

// Builds a valid packet, spoils it in the way `kind` names and writes it directly, without the
// queue. The log line starts with INJECT instead of SEND and gives the number of bytes.
void Device::CmdMalformed(const std::vector<std::string>& words, std::vector<std::string>* out) {
  if (words.size() < 2) {
    out->push_back("ERR usage: malformed KIND ...");
    return;
  }
  const std::string kind = words[1];
  Args a;
  std::string err;
  uint32_t serial = 0, id = 0, depth = 0, length = 0, gap = 0, magic = 0, version = 0, count = 0, flag = 0;
  // Options are accepted for whichever kind is named, and those it does not use have no effect.
  // The default length lies one above the device's own body limit.
  if (!ParseArgs(words, 2,
                 {"conn", "serial", "id", "value", "element", "depth", "length", "gap", "magic", "version", "count",
                  "flag"},
                 &a, &err) ||
      !GetWord(a, "id", 78, &id, &err) || !GetWord(a, "depth", 80, &depth, &err) ||
      !GetWord(a, "length", options_.maxBody + 1, &length, &err) || !GetWord(a, "gap", 2, &gap, &err) ||
      !GetWord(a, "magic", 0x05011150, &magic, &err) || !GetWord(a, "version", 0x1002, &version, &err) ||
      !GetWord(a, "count", 7, &count, &err) || !GetWord(a, "flag", 0, &flag, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  if (!a.kv.count("serial")) {
    serial = NextDeviceSerial();
  } else if (!GetWord(a, "serial", 0, &serial, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  const PacketType* t = FindType(id);
  if (!t) {
    out->push_back("ERR unknown id " + std::to_string(id));
    return;
  }
  if (depth < 2 || depth > 1000) {
    out->push_back("ERR depth out of range 2..1000");
    return;
  }

  // The well-formed packet most kinds start from.
  const Element e = ControlElement(t->element, DefaultAttrs(t->id), a);
  const std::string text = BuildDocument(WordText(t->id), e);
  std::vector<uint8_t> bytes = BuildPacket(serial, 0, text);
  bool cut = false;
  bool dribble = false;
  bool answerable = false;  // a well-formed device packet the library may answer

  if (kind == "badmagic") {
    // Overwrites single header words in the finished packet: the magic at offset 0, the version at
    // 4, the body length at 16 and the count at 20.
    PutU32(bytes.data(), magic);
  } else if (kind == "badversion") {
    PutU32(bytes.data() + 4, version);
  } else if (kind == "badcount") {
    PutU32(bytes.data() + 20, count);
    answerable = true;
  } else if (kind == "headeronly") {
    bytes = BuildHeaderOnly(serial, flag);
  } else if (kind == "oversize") {
    bytes = BuildHeaderOnly(serial, 0);
    // Announces a body that does not follow, so the receiver must judge by the length word alone.
    PutU32(bytes.data() + 16, length);
  } else if (kind == "dribble") {
    dribble = true;
    answerable = true;
  } else if (kind == "unknownid") {
    Element u;
    u.name = Get(a, "element", "Unknown");
    u.attrs = a.attrs;
    // The id is passed as text, so value= may also be something that is not a number. The table's
    // defaults are not used; the element holds just the given attributes.
    bytes = BuildPacket(serial, 0, BuildDocument(Get(a, "value", "999"), u));
  } else if (kind == "deep") {
    Element top = e;
    Element* cur = &top;
    for (uint32_t level = 3; level <= depth; ++level) {  // Command is level 1, the packet level 2
      // Each pass adds one child and steps into it. The pointer stays valid because the parent's
      // list does not grow again. depth=4 gives Command, the packet and two Level elements;
      // depth=2 adds none.
      cur->children.emplace_back();
      cur = &cur->children.back();
      cur->name = "Level";
    }
    bytes = BuildPacket(serial, 0, BuildDocument(WordText(t->id), top));
  } else if (kind == "notxml") {
    bytes = BuildPacket(serial, 0, "this is not a command document");
  } else if (kind == "nonul") {
    bytes.pop_back();
    // The length word is lowered by the one byte removed, so the frame is still consistent and the
    // absent NUL is the single fault.
    PutU32(bytes.data() + 16, static_cast<uint32_t>(text.size()));
  } else if (kind == "coalesce") {
    // Two complete packets with consecutive serials go out in one write, so the receiver has to
    // find the border between them itself.
    std::vector<uint8_t> second = BuildPacket(serial + 1, 0, text);
    bytes.insert(bytes.end(), second.begin(), second.end());
    answerable = true;
  } else if (kind == "cuthdr") {
    // Half a header goes out, then the connection is shut down below, so the receiver's read ends
    // early.
    bytes.resize(kHeaderSize / 2);
    cut = true;
  } else if (kind == "cutbody") {
    // The header still announces the full length: for a text of 100 characters it says 101, but 50
    // bytes follow before the shutdown.
    bytes.resize(kHeaderSize + text.size() / 2);
    cut = true;
  } else {
    out->push_back("ERR unknown kind " + kind +
                   " (badmagic badversion badcount headeronly oversize dribble unknownid deep notxml nonul "
                   "coalesce cuthdr cutbody)");
    return;
  }

  auto targets = Targets(a.kv, &err);
  if (targets.empty()) {
    out->push_back("ERR " + err);
    return;
  }
  // Limits the total time, since the loop below holds sendMu throughout and blocks other senders.
  // 500 bytes at a gap of 2 ms take about one second; if the total passes kMaxDribbleMs, the gap
  // is reduced to fit.
  if (dribble && gap * bytes.size() > kMaxDribbleMs) gap = static_cast<uint32_t>(kMaxDribbleMs / bytes.size());
  for (auto& c : targets) {
    // A packet the library may accept is entered like a normal device request, so its answer is
    // matched; for coalesce that means both serials. The kinds that are damaged beyond an answer
    // leave no entry.
    if (answerable && (t->direction == Direction::kNoticeIn || t->direction == Direction::kRequestIn)) {
      std::lock_guard<std::mutex> lk(c->deviceMu);
      c->deviceRequests[serial] = t->id;
      if (kind == "coalesce") c->deviceRequests[serial + 1] = t->id;
    }
    bool ok = true;
    {
      // Held for the whole packet, even when it goes out byte by byte, so that no other packet
      // lands in its middle.
      std::lock_guard<std::mutex> lk(c->sendMu);
      if (c->fd < 0) {
        ok = false;
      } else if (dribble) {
        for (size_t i = 0; i < bytes.size() && ok; ++i) {
          ok = WriteAll(c->fd, bytes.data() + i, 1);
          if (gap) std::this_thread::sleep_for(std::chrono::milliseconds(gap));
        }
      } else {
        ok = WriteAll(c->fd, bytes.data(), bytes.size());
      }
      // The shutdown lets the bytes already written go out and then ends the stream. Serve notices
      // it, closes the descriptor and logs the reason stored here.
      if (cut && c->fd >= 0) {
        c->closeReason = "control";
        ::shutdown(c->fd, SHUT_RDWR);
      }
    }
    Log(std::string(ok ? "INJECT" : "INJECTFAIL") + " conn=" + std::to_string(c->id) + " kind=" + kind +
        " serial=" + std::to_string(serial) + " bytes=" + std::to_string(bytes.size()));
  }
  out->push_back("OK serial=" + std::to_string(serial) + " conns=" + std::to_string(targets.size()) +
                 " bytes=" + std::to_string(bytes.size()));
}

// Shuts the chosen connections down and leaves the closing to their own threads, so the CLOSE
// line, with reason=control, may come after the OK.
void Device::CmdClose(const std::map<std::string, std::string>& kv, std::vector<std::string>* out) {
  std::string err;
  auto targets = Targets(kv, &err);
  for (auto& c : targets) {
    std::lock_guard<std::mutex> lk(c->sendMu);
    if (c->fd >= 0) {
      c->closeReason = "control";
      ::shutdown(c->fd, SHUT_RDWR);
    }
  }
  // Having nothing to close is not treated as an error; the answer is then closed=0.
  out->push_back("OK closed=" + std::to_string(targets.size()));
}

}  // namespace kst_emu
