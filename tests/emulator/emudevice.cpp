#include "emudevice.h"
#include "emuconsole.h"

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

struct Device::Conn {
  uint32_t id = 0;
  int fd = -1;  // closed only by the connection's own thread, under sendMu
  std::string peer;
  std::mutex sendMu;
  std::string closeReason;  // set under sendMu by whoever shuts the socket down
  std::atomic<bool> finished{false};
  std::thread thread;
  std::mutex deviceMu;
  std::map<uint32_t, uint32_t> deviceRequests;  // serial -> type id of what the device sent unasked
  Kind kind = Kind::kCommand;

  // Login state and device-sent traffic, under deviceMu.
  bool flagGiven = false;
  uint32_t flag = 0;         // the login flag last handed out on this connection
  bool loggedIn = false;
  std::string user;
  int64_t heartbeatMs = -1;  // -1: the device's period; 0: none
  std::chrono::steady_clock::time_point nextBeat;
  uint32_t beatSerial = 0;   // the notice that waits for its answer; 0 none
  int64_t forceCloseMs = -1; // after the answer to a forced deletion: close after this; -1 stay open

  // Media connection state (its own thread only).
  bool handshakeDone = false;
  std::shared_ptr<Playback> playback;  // the playback this connection is bound to
  std::shared_ptr<Talk> talk;          // the talk-back this connection is bound to
};

struct Device::Stream {
  uint32_t session = 0;
  bool desktop = false;
  uint32_t conn = 0;  // the command connection that created it
  uint32_t channel = 0, mode = 0, type = 0;
  // Under mu.
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  std::weak_ptr<Conn> media;
  uint32_t mconn = 0;  // 0 not bound
  bool flowRunning = false;
  bool flowStop = false;
  const char* flowWhy = nullptr;  // why the flow was asked to end
  uint32_t nextSerial = 1;
  uint32_t skip = 0;              // serials left out before the next frame
  bool muted = false;
  uint64_t sent = 0;              // packets sent by every flow of the stream
  // Serialises starting and stopping the flow; not taken by the flow itself.
  std::mutex ctlMu;
  std::thread flow;
};

// What a playback and a talk-back share: the sender thread on their media connection.
struct Device::MediaTask {
  uint32_t flag = 0;       // MediaFlag
  uint32_t conn = 0;       // the command connection that created it
  uint32_t channel = 0;    // of the create
  std::atomic<bool> stop{false};  // the sender ends
  const char* stopWhy = nullptr;
  // Serialises starting and stopping the sender; not taken by the sender.
  std::mutex ctlMu;
  std::thread thread;
  // Under mu.
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  std::weak_ptr<Conn> media;
  uint32_t mconn = 0;
  int mediaState = 0;           // 0 none yet, 1 open, 2 closed
  uint64_t sent = 0;            // packets written
};

struct Device::Playback : MediaTask {
  uint32_t request = 124;  // 124 or 185
  uint16_t begin[6] = {0, 0, 0, 0, 0, 0};
  // Under mu.
  std::set<uint32_t> channels;  // of its media connection (132 adds, 134 takes out)
  uint32_t streamFlag = 0;      // of the last seek
  uint32_t speed = 0;
  uint64_t seq = 0;             // frames built so far: Flags[1] of the last one
  struct Burst {
    PlaybackFrames cfg;
    uint32_t done = 0;
    uint64_t first = 0;
  };
  std::deque<Burst> bursts;     // frames a control line asked for, sent whatever the state
  PlaybackFrames flowCfg;       // of the start in force
  uint64_t flowLeft = 0;        // frames that start may still send
  uint64_t flowGen = 0;         // raised by every start
};

struct Device::Talk : MediaTask {
  uint32_t voiceMode = 0, transferMode = 0;
  // Under mu.
  uint64_t packets = 0;         // media packets of the library, good or not (the next index)
  uint64_t received = 0, refused = 0, bytes = 0;
  struct Burst {
    uint32_t count = 1, size = 320, rate = 0, done = 0;
  };
  std::deque<Burst> bursts;
};

namespace {

constexpr size_t kLogBound = 200000;        // lines kept in memory
constexpr uint32_t kMaxDelayMs = 600000;
constexpr uint32_t kMaxDribbleMs = 10000;   // a dribble never takes longer than this
constexpr int kPollSliceMs = 200;
constexpr int kSendTimeoutSec = 5;

enum class ReadResult { kOk, kEof, kError, kStopping };

// Unsigned decimal, 0x hex, or a negative decimal taken as its 32-bit two's complement.
bool ParseWord(const std::string& s, uint32_t* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  if (s[0] == '-') {
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end || v < INT32_MIN) return false;
    *out = static_cast<uint32_t>(static_cast<int32_t>(v));
    return true;
  }
  const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  if (errno || *end || v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// The device functions the login reply lists, at the versions the library
// expects by default; indexes 14 and 25 have no name, 26 is not offered.
std::vector<FunctionRecord> DefaultFunctions() {
  return {
      {"RemoteReboot", 1, 1, 0, true},          {"ForceIFrame", 1, 0, 0, true},
      {"ClearAlarm", 1, 0, 0, true},            {"ImageCapture", 1, 0, 0, true},
      {"FileLock", 1, 0, 0, true},              {"RecordControl", 1, 0, 0, true},
      {"AlarmoutControl", 1, 0, 0, true},       {"PtzControl", 1, 0, 0, true},
      {"DataExistCheck", 1, 0, 0, true},        {"HistoryQuery", 1, 0, 0, true},
      {"FileQuery", 1, 0, 0, true},             {"LogQuery", 1, 0, 0, true},
      {"FileUpload", 1, 0, 0, true},            {"FileDownload", 1, 0, 0, true},
      {nullptr, 0, 0, 0, false},                {"EventNotice", 1, 0, 0, true},
      {"HistoryChannel", 1, 0, 0, true},        {"RealtimeView", 1, 1, 0, true},
      {"VoiceTalk", 1, 0, 0, true},             {"DiskGroupManage", 1, 0, 0, true},
      {"GetDataSize", 1, 0, 0, true},           {"HistoryQueryMultiType", 1, 1, 0, true},
      {"HistoryChannelMultiType", 1, 1, 0, true}, {"DiskGroupManageMultiType", 1, 1, 0, true},
      {"SetChromaDefault", 1, 0, 0, true},      {nullptr, 0, 0, 0, false},
      {"MultiFramesSessionSend", 0, 0, 0, false}, {"EventNoticeEx", 1, 0, 0, true},
  };
}

bool ParseHexBytes(const std::string& s, std::vector<uint8_t>* out) {
  if (s.size() % 2) return false;
  out->clear();
  for (size_t i = 0; i < s.size(); i += 2) {
    char* end = nullptr;
    const std::string two = s.substr(i, 2);
    const unsigned long v = std::strtoul(two.c_str(), &end, 16);
    if (!end || *end || !std::isxdigit(static_cast<unsigned char>(two[0]))) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

std::string HexBytes(const uint8_t* p, size_t n) {
  std::string s;
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", p[i]);
    s += buf;
  }
  return s;
}

uint32_t Fnv1a(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// "%4d%2d%2d%2d%2d%2d" of a UTC time, as the library's command server writes it.
// The UTC seconds of year, month, day, hour, minute and second.
template <class F>
time_t UtcSeconds(const F f[6]) {
  std::tm tm{};
  tm.tm_year = f[0] - 1900;
  tm.tm_mon = f[1] - 1;
  tm.tm_mday = f[2];
  tm.tm_hour = f[3];
  tm.tm_min = f[4];
  tm.tm_sec = f[5];
  return ::timegm(&tm);
}

// The pace of a sender: `rate` packets a second, 0 as fast as the socket takes them.
struct Pacer {
  std::chrono::steady_clock::time_point next, now;
  bool idle = true;  // a sender back from idle sends at once
  // Whether the next packet is due; else wait until `next`.
  bool Due(uint32_t rate) {
    now = std::chrono::steady_clock::now();
    if (idle) {
      next = now;
      idle = false;
    }
    return !rate || now >= next;
  }
  // After a packet: when the next one is due (no burst after a long stall).
  void Sent(uint32_t rate) {
    if (!rate) return;
    const auto period = std::chrono::nanoseconds(1000000000ull / rate);
    next += period;
    if (next + period * 100 < now) next = now;
  }
};

bool CenterTimeOk(const std::string& text, std::string* why) {
  // Six fixed-width fields (4, then 2 each); sscanf cannot read them, since its
  // width counts only after the blanks it skips.
  int f[6] = {0};
  bool ok = text.size() == 14;
  for (size_t i = 0, at = 0; ok && i < 6; ++i) {
    const size_t width = i == 0 ? 4 : 2;
    bool digits = false;
    for (size_t k = at; k < at + width; ++k) {
      const char ch = text[k];
      if (ch == ' ' && !digits) continue;
      if (ch < '0' || ch > '9') ok = false;
      digits = true;
      f[i] = f[i] * 10 + (ch - '0');
    }
    ok = ok && digits;
    at += width;
  }
  if (!ok) {
    *why = "not six numbers in 14 characters";
    return false;
  }
  char again[32];
  std::snprintf(again, sizeof again, "%4d%2d%2d%2d%2d%2d", f[0], f[1], f[2], f[3], f[4], f[5]);
  if (text != again) {
    *why = "not blank-padded fields";
    return false;
  }
  const int64_t diff = static_cast<int64_t>(UtcSeconds(f)) - static_cast<int64_t>(std::time(nullptr));
  if (diff > 120 || diff < -120) {
    *why = "not the current UTC time (" + std::to_string(diff) + " s off)";
    return false;
  }
  return true;
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

std::string ElementText(const Element& e) {
  std::string s = " element=" + e.name + " children=" + std::to_string(e.children.size());
  for (const Attr& a : e.attrs) s += " @" + a.name + "=\"" + LogEscape(a.value) + "\"";
  return s;
}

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

std::string JoinNames(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& n : v) s += (s.empty() ? "" : " ") + n;
  return s;
}

void SetAttr(std::vector<Attr>* attrs, const Attr& a) {
  for (Attr& x : *attrs)
    if (x.name == a.name) {
      x.value = a.value;
      return;
    }
  attrs->push_back(a);
}

void OmitAttr(std::vector<Attr>* attrs, const std::string& name) {
  for (auto it = attrs->begin(); it != attrs->end(); ++it)
    if (it->name == name) {
      attrs->erase(it);
      return;
    }
}

// Words after the command: lower-case key=value options, attributes
// (Name=Value, the name starting with an upper-case letter), omissions (!Name)
// and plain words.
struct Args {
  std::map<std::string, std::string> kv;
  std::vector<Attr> attrs;
  std::vector<std::string> omit;
  std::vector<std::string> plain;
};

bool ParseArgs(const std::vector<std::string>& words, size_t from, const std::set<std::string>& allowed,
               Args* out, std::string* err) {
  for (size_t i = from; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() > 1 && w[0] == '!') {
      out->omit.push_back(w.substr(1));
      continue;
    }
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
      out->kv[key] = value;
    } else {
      *err = "unknown option " + key;
      return false;
    }
  }
  return true;
}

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

// The element a control line sends: `defaults` with the line's attributes set
// and its omissions taken out.
Element ControlElement(const std::string& name, std::vector<Attr> defaults, const Args& a) {
  Element e;
  e.name = name;
  e.attrs = std::move(defaults);
  for (const Attr& x : a.attrs) SetAttr(&e.attrs, x);
  for (const std::string& n : a.omit) OmitAttr(&e.attrs, n);
  return e;
}

// The command packet of type `id` that carries `e` under `serial` (flag 0), with
// the SEND line that logs it in *what.
std::vector<uint8_t> CommandPacket(uint32_t connId, uint32_t serial, uint32_t id, const Element& e,
                                   std::string* what) {
  const std::string text = BuildDocument(WordText(id), e);
  *what = "SEND conn=" + std::to_string(connId) + " serial=" + std::to_string(serial) +
          " flag=0 length=" + std::to_string(text.size() + 1) + " id=" + WordText(id) + ElementText(e);
  return BuildPacket(serial, 0, text);
}

ReadResult ReadFull(int fd, uint8_t* p, size_t n, const std::atomic<bool>& stopping) {
  size_t got = 0;
  while (got < n) {
    if (stopping.load()) return ReadResult::kStopping;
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
      if (errno == EINTR || errno == EAGAIN) continue;
      return ReadResult::kError;
    }
    got += static_cast<size_t>(r);
  }
  return ReadResult::kOk;
}

// Writes everything or fails; the socket carries a send time-out.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::send(fd, p + done, n - done, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(r);
  }
  return true;
}

// Option "how" of a kill, "close" unless given; false after "ERR how=close|reset".
bool GetHow(const Args& a, std::string* how, std::vector<std::string>* out) {
  *how = Get(a, "how", "close");
  if (*how == "close" || *how == "reset") return true;
  out->push_back("ERR how=close|reset");
  return false;
}

// Shuts a media connection down as a kill: orderly, or with a reset.
bool KillMedia(const std::string& how, std::mutex& mu, int& fd, std::string& closeReason) {
  std::lock_guard<std::mutex> lk(mu);
  if (fd < 0) return false;
  closeReason = how == "close" ? "kill" : "kill-reset";
  if (how == "reset") {
    linger lg{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  }
  ::shutdown(fd, how == "close" ? SHUT_RDWR : SHUT_RD);
  return true;
}

// The entries of `all` (under `mu`) that option `key` picks, all when it is absent;
// none gives *err: "bad KEY", "no NOUN" or "no NOUN N".
template <class T>
std::vector<std::shared_ptr<T>> PickOf(std::mutex& mu, const std::map<uint32_t, std::shared_ptr<T>>& all,
                                       const std::map<std::string, std::string>& kv, const std::string& key,
                                       const std::string& noun, std::string* err) {
  std::vector<std::shared_ptr<T>> out;
  uint32_t want = 0;
  auto it = kv.find(key);
  if (it != kv.end() && !ParseWord(it->second, &want)) {
    *err = "bad " + key;
    return out;
  }
  std::lock_guard<std::mutex> lk(mu);
  for (auto& e : all)
    if (it == kv.end() || e.first == want) out.push_back(e.second);
  if (out.empty()) *err = it == kv.end() ? "no " + noun : "no " + noun + " " + std::to_string(want);
  return out;
}

// The value of the knob for request `id`, one use of it spent (it goes with its last);
// false when there is none.
bool TakeKnob(std::map<uint32_t, Device::Knob>& knobs, uint32_t id, uint32_t* value) {
  auto k = knobs.find(id);
  if (k == knobs.end()) return false;
  *value = k->second.value;
  if (k->second.remaining > 0 && --k->second.remaining == 0) knobs.erase(k);
  return true;
}

// "REQ [KEY=V] [count=N]" or "REQ off" (words from 2 on): sets or clears the knob of
// request REQ in `knobs` under `mu`; V is 5 unless given, and KEY is refused unless
// `keyAllowed`. Answers "OK", `usage` or "ERR ...".
void SetKnob(const Args& a, bool (*isRequest)(uint32_t), const char* key, bool keyAllowed, uint32_t defCount,
             const std::string& usage, std::mutex& mu, std::map<uint32_t, Device::Knob>& knobs,
             std::vector<std::string>* out) {
  uint32_t id = 0, value = 5, count = defCount;
  std::string err;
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
  std::lock_guard<std::mutex> lk(mu);
  if (off)
    knobs.erase(id);
  else
    knobs[id] = Device::Knob{value, count ? static_cast<int64_t>(count) : -1};
  out->push_back("OK");
}

// Every entry of `all`, taken under `mu`.
template <class T>
std::vector<std::shared_ptr<T>> AllOf(std::mutex& mu, const std::map<uint32_t, std::shared_ptr<T>>& all) {
  std::vector<std::shared_ptr<T>> out;
  std::lock_guard<std::mutex> lk(mu);
  for (auto& e : all) out.push_back(e.second);
  return out;
}

}  // namespace

std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool inWord = false;
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\' && i + 1 < line.size()) {
        cur += line[++i];
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = true;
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
  handlers_[68] = plain(69);    // EventSubscribe -> EventSubscribeReply CmdReply 0
  handlers_[70] = plain(71);    // EventUnsubscribe -> EventUnsubscribeReply CmdReply 0
  handlers_[116] = plain(117);  // CPacketEditionCheck -> its reply, Version 1 and CmdReply 0
  for (uint32_t id : {136u, 138u, 140u, 142u, 261u, 263u, 265u, 267u, 269u})
    handlers_[id] = [](Device& d, const Request& r) { d.HandleStreamRequest(r); };
  for (uint32_t id : {124u, 126u, 128u, 130u, 132u, 134u, 185u})
    handlers_[id] = [](Device& d, const Request& r) { d.HandlePlaybackRequest(r); };
  for (uint32_t id : {148u, 150u, 152u, 154u})
    handlers_[id] = [](Device& d, const Request& r) { d.HandleTalkRequest(r); };
  sender_ = std::thread(&Device::SenderLoop, this);
  beater_ = std::thread(&Device::HeartbeatLoop, this);
}

void Device::SetListeningPorts(uint16_t cmd, uint16_t media) {
  std::lock_guard<std::mutex> lk(mu_);
  cmdPort_ = cmd;
  mediaPort_ = media;
}

Device::~Device() { Shutdown(); }

void Device::RegisterHandler(uint32_t requestId, Handler handler) {
  std::lock_guard<std::mutex> lk(mu_);
  handlers_[requestId] = std::move(handler);
}

void Device::SetPortsText(const std::string& text) {
  std::lock_guard<std::mutex> lk(mu_);
  portsText_ = text;
}

void Device::Log(const std::string& line) {
  std::lock_guard<std::mutex> lk(logMu_);
  log_.push_back(line);
  while (log_.size() > kLogBound) {
    log_.pop_front();
    ++logBase_;
  }
  if (logFile_) {
    std::fprintf(logFile_, "%s\n", line.c_str());
    std::fflush(logFile_);
  }
  if (verbose_) std::fprintf(stderr, "[emulator] %s\n", line.c_str());
}

uint32_t Device::NextDeviceSerial() {
  std::lock_guard<std::mutex> lk(mu_);
  const uint32_t s = nextDeviceSerial_++;
  if (nextDeviceSerial_ == 0) nextDeviceSerial_ = 0x10000;
  return s;
}

void Device::Adopt(int fd, const std::string& peer) { AdoptAs(fd, peer, Kind::kCommand); }

void Device::AdoptMedia(int fd, const std::string& peer) { AdoptAs(fd, peer, Kind::kMedia); }

std::shared_ptr<Device::Conn> Device::AdoptAs(int fd, const std::string& peer, Kind kind) {
  std::vector<std::shared_ptr<Conn>> done;
  std::shared_ptr<Conn> c;
  const bool media = kind == Kind::kMedia;
  {
    std::lock_guard<std::mutex> lk(mu_);
    std::vector<std::shared_ptr<Conn>>& list = media ? mediaConns_ : conns_;
    for (auto it = list.begin(); it != list.end();) {
      if ((*it)->finished.load()) {
        done.push_back(*it);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
    if (stopping_.load() || list.size() >= options_.maxConnections) {
      ::close(fd);
      fd = -1;
    } else {
      c = std::make_shared<Conn>();
      c->id = media ? nextMediaConnId_++ : nextConnId_++;
      c->fd = fd;
      c->peer = peer;
      c->kind = kind;
      timeval tv{kSendTimeoutSec, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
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

void Device::CloseConn(Conn& c, const char* reason) {
  std::string why = reason;
  {
    std::lock_guard<std::mutex> lk(c.sendMu);
    if (!c.closeReason.empty()) why = c.closeReason;
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
  }
  Log("CLOSE conn=" + std::to_string(c.id) + " reason=" + why);
}

void Device::Serve(std::shared_ptr<Conn> c) {
  Log("CONNECT conn=" + std::to_string(c->id) + " peer=" + c->peer +
      (c->kind == Kind::kRegister ? " role=register" : ""));
  const char* reason = "eof";
  static const uint8_t kProbe[5] = {0x00, 0x00, 0x01, 0x00, 0x00};
  bool first = c->kind == Kind::kCommand;
  for (;;) {
    uint8_t hb[kHeaderSize];
    ReadResult rr;
    if (first) {
      // The first five bytes may be the version probe rather than a header.
      first = false;
      rr = ReadFull(c->fd, hb, sizeof kProbe, stopping_);
      bool probe = rr == ReadResult::kOk && std::memcmp(hb, kProbe, sizeof kProbe) == 0;
      bool answer = false;
      std::vector<uint8_t> reply;
      if (probe) {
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
    if (static_cast<uint64_t>(h.length) > static_cast<uint64_t>(options_.maxBody)) {
      Refuse(*c, h.serial, "length", std::to_string(h.length) + " > " + std::to_string(options_.maxBody));
      reason = "refused";
      break;
    }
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
  c->finished.store(true);
}

void Device::Refuse(const Conn& c, uint32_t serial, const std::string& reason, const std::string& detail) {
  Log("REFUSE conn=" + std::to_string(c.id) + " serial=" + std::to_string(serial) + " reason=" + reason +
      " detail=\"" + LogEscape(detail) + "\"");
}

void Device::HandlePacket(const std::shared_ptr<Conn>& c, const Header& h, std::vector<uint8_t>& body) {
  const std::string conn = std::to_string(c->id);
  std::string line = "RECV conn=" + conn + " serial=" + std::to_string(h.serial) +
                     " flag=" + std::to_string(h.flag) + " length=" + std::to_string(h.length);
  Document doc;
  std::string docDetail;
  DocError docError = DocError::kNone;
  if (h.length > 0) {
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
  Request r{c, h, std::move(doc), t};
  Dispatch(r);
}

void Device::Dispatch(const Request& r) {
  const uint32_t id = r.type->id;
  const std::string who = "conn=" + std::to_string(r.conn->id) + " serial=" + std::to_string(r.header.serial) +
                          " id=" + std::to_string(id);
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
      rule = it->second;
      haveRule = true;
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
        for (const Attr& a : rule.set) SetAttr(&attrs, a);
        for (const std::string& n : rule.omit) OmitAttr(&attrs, n);
        if (!rule.echoField.empty()) {
          std::string v = std::to_string(r.header.serial);
          if (!rule.echoFrom.empty()) {
            const Attr* from = r.doc.packet.Find(rule.echoFrom);
            v = from ? from->value : "";
          }
          SetAttr(&attrs, Attr{rule.echoField, v});
        }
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

std::vector<Attr> Device::DefaultAttrs(uint32_t id) const {
  std::vector<Attr> out;
  const PacketType* t = FindType(id);
  if (!t || !t->attrs) return out;
  for (const std::string& n : SplitNames(t->attrs)) {
    const bool text = n.size() >= 7 && n.compare(n.size() - 7, 7, "Message") == 0;
    out.push_back(Attr{n, text ? "" : "0"});
  }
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
    out = {{"DeviceID", "1001"},   {"DeviceIP", "127.0.0.1"}, {"DeviceMAC", "00:11:22:33:44:55"},
           {"DeviceCmdPort", std::to_string(cmdPort_)}, {"HTTPPort", "80"}, {"DeviceType", "1"},
           {"DeviceVersion", "1.0.0"}, {"DeviceMaxConnect", "512"}};
  }
  return out;
}

void Device::Answer(const Request& r, uint32_t replyId, const std::vector<Attr>& attrs, uint32_t delayMs) {
  const PacketType* t = FindType(replyId);
  Element e;
  e.name = t ? t->element : "Packet" + std::to_string(replyId);
  e.attrs = attrs;
  AnswerElement(r, replyId, e, delayMs);
}

void Device::AnswerElement(const Request& r, uint32_t replyId, const Element& e, uint32_t delayMs) {
  if (replyId == 27) {
    // The flag handed out is what the proof of the next login must carry.
    const Attr* f = e.Find("LoginFlag");
    uint32_t flag = 0;
    std::lock_guard<std::mutex> lk(r.conn->deviceMu);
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

void Device::SendError(const std::shared_ptr<Conn>& c, uint32_t serial, uint32_t delayMs) {
  std::string what = "SEND conn=" + std::to_string(c->id) + " serial=" + std::to_string(serial) + " flag=1 length=0";
  if (delayMs)
    Schedule(c, BuildHeaderOnly(serial, 1), std::move(what), delayMs);
  else
    SendNow(c, BuildHeaderOnly(serial, 1), what);
}

void Device::SendNow(const std::shared_ptr<Conn>& c, const std::vector<uint8_t>& bytes, const std::string& what) {
  bool ok = false;
  {
    std::lock_guard<std::mutex> lk(c->sendMu);
    ok = c->fd >= 0 && WriteAll(c->fd, bytes.data(), bytes.size());
  }
  Log(ok ? what : what.compare(0, 5, "SEND ") == 0 ? "SENDFAIL" + what.substr(4) : "SENDFAIL " + what);
}

void Device::Schedule(const std::shared_ptr<Conn>& c, std::vector<uint8_t> bytes, std::string what,
                      uint32_t delayMs) {
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(delayMs, kMaxDelayMs));
  {
    std::lock_guard<std::mutex> lk(jobMu_);
    jobs_.emplace(due, Job{c, std::move(bytes), std::move(what)});
  }
  jobCv_.notify_all();
}

void Device::SenderLoop() {
  std::unique_lock<std::mutex> lk(jobMu_);
  while (!stopping_.load()) {
    const auto now = std::chrono::steady_clock::now();
    const auto slice = now + std::chrono::milliseconds(kPollSliceMs);
    if (jobs_.empty() || jobs_.begin()->first > now) {
      const auto until = jobs_.empty() ? slice : std::min(slice, jobs_.begin()->first);
      jobCv_.wait_until(lk, until);
      continue;
    }
    Job j = std::move(jobs_.begin()->second);
    jobs_.erase(jobs_.begin());
    lk.unlock();
    if (j.closeReason) {
      std::lock_guard<std::mutex> clk(j.conn->sendMu);
      if (j.conn->fd >= 0) {
        j.conn->closeReason = j.closeReason;
        ::shutdown(j.conn->fd, SHUT_RDWR);
      }
    } else {
      SendNow(j.conn, j.bytes, j.what);
    }
    lk.lock();
  }
  jobs_.clear();
}

std::vector<std::shared_ptr<Device::Conn>> Device::OpenConns(const std::vector<std::shared_ptr<Conn>>& pool,
                                                              uint32_t want) {
  std::vector<std::shared_ptr<Conn>> out;
  std::lock_guard<std::mutex> lk(mu_);
  for (auto& c : pool)
    if (!c->finished.load() && (want == 0 || c->id == want)) out.push_back(c);
  return out;
}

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
  if (out.empty()) *err = want ? none + " " + std::to_string(want) : none;
  return out;
}

std::vector<std::shared_ptr<Device::Conn>> Device::Targets(const std::map<std::string, std::string>& kv,
                                                            std::string* err) {
  return PickConns(conns_, kv, "conn", "no connection", err);
}

uint32_t Device::SendDeviceRequest(const std::shared_ptr<Conn>& c, uint32_t id, const Element& e) {
  const uint32_t serial = NextDeviceSerial();
  {
    std::lock_guard<std::mutex> lk(c->deviceMu);
    c->deviceRequests[serial] = id;
  }
  std::string what;
  const std::vector<uint8_t> bytes = CommandPacket(c->id, serial, id, e, &what);
  SendNow(c, bytes, what);
  return serial;
}

void Device::Shutdown() {
  ConsoleShutdown();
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
    if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
  }
  for (auto& c : all)
    if (c->thread.joinable()) c->thread.join();
  jobCv_.notify_all();
  if (sender_.joinable()) sender_.join();
}

// ---------------------------------------------------------------------------
// Login, heartbeat, forced deletion and registration

void Device::HandleLogin(const Request& r) {
  const std::shared_ptr<Conn>& c = r.conn;
  const Attr* userAttr = r.doc.packet.Find("UserName");
  const Attr* ipAttr = r.doc.packet.Find("UserIP");
  const Attr* macAttr = r.doc.packet.Find("UserMAC");
  const Attr* proofAttr = r.doc.packet.Find("LoginFlag");
  const std::string user = userAttr ? userAttr->value : "";
  const std::string who = "conn=" + std::to_string(c->id) + " user=\"" + LogEscape(user) + "\"";

  // What the library states about itself: its address on this connection and
  // a MAC address in the socket facade's form (or none).
  const std::string peerIp = c->peer.substr(0, c->peer.rfind(':'));
  if (!ipAttr || ipAttr->value != peerIp)
    Refuse(*c, r.header.serial, "login-ip", "UserIP " + (ipAttr ? ipAttr->value : "") + " but the peer is " + peerIp);
  if (macAttr && !macAttr->value.empty()) {
    bool ok = macAttr->value.size() == 17;
    for (size_t i = 0; ok && i < 17; ++i) {
      const char ch = macAttr->value[i];
      ok = i % 3 == 2 ? ch == ':' : (std::isdigit(static_cast<unsigned char>(ch)) || (ch >= 'a' && ch <= 'f'));
    }
    if (!ok) Refuse(*c, r.header.serial, "login-mac", macAttr->value);
  }

  bool flagGiven;
  uint32_t flag;
  {
    std::lock_guard<std::mutex> lk(c->deviceMu);
    flagGiven = c->flagGiven;
    flag = c->flag;
  }
  bool known;
  std::string password;
  LoginKnobs knobs;
  bool relogin;
  uint32_t loggedIn = 0;
  {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = options_.users.find(user);
    known = it != options_.users.end();
    if (known) password = it->second;
    knobs = login_;
    relogin = forcedUsers_.count(user) > 0;
    for (auto& x : conns_)
      if (x != c && !x->finished.load()) {
        std::lock_guard<std::mutex> xl(x->deviceMu);
        loggedIn += x->loggedIn ? 1 : 0;
      }
  }
  if (relogin) Log("RELOGIN " + who + " after=forced");

  // The proof: the challenge "%8x%8x" of flag + K and the client number,
  // enciphered with the password.
  uint32_t result = 0;
  uint32_t client = 0;
  std::string detail;
  std::string challenge;
  if (!known) {
    result = 21;
    detail = "unknown user";
  } else if (!flagGiven) {
    result = 22;
    detail = "no login flag was handed out on this connection";
  } else if (!proofAttr || !OpenLoginProof(proofAttr->value, password, &challenge)) {
    result = 22;
    detail = "the proof is not 32 lower-case hex digits";
  } else {
    const std::string want = LoginChallenge(flag + kLoginConstant, 0).substr(0, 8);
    const std::string field = challenge.substr(8, 8);
    size_t lead = 0;
    while (lead < 8 && field[lead] == ' ') ++lead;
    bool hex = lead < 8;
    for (size_t i = lead; hex && i < 8; ++i)
      hex = std::isdigit(static_cast<unsigned char>(field[i])) || (field[i] >= 'a' && field[i] <= 'f');
    if (hex) client = static_cast<uint32_t>(std::strtoul(field.c_str() + lead, nullptr, 16));
    if (challenge.compare(0, 8, want) != 0 || !hex || LoginChallenge(0, client).substr(8) != field) {
      result = 22;
      detail = "the proof does not open to the challenge (wrong password or flag)";
    } else if (client < 1 || client > 32767) {
      result = 22;
      detail = "client number " + std::to_string(client) + " outside 1..32767";
    }
  }
  if (result == 0 && knobs.maxLogins && loggedIn >= knobs.maxLogins) {
    result = 25;
    detail = "more than " + std::to_string(knobs.maxLogins) + " logins";
  }
  if (knobs.refuse) {
    std::lock_guard<std::mutex> lk(mu_);
    if (login_.refuse && login_.refuseCount != 0) {
      result = login_.refuse;
      detail = "refused on request";
      if (login_.refuseCount > 0 && --login_.refuseCount == 0) login_.refuse = 0;
    }
  }

  uint32_t check = client + kLoginConstant;
  if (knobs.check == 1) check += 1;
  if (knobs.check == 2) check = knobs.checkValue;
  uint16_t cmdPort, mediaPort;
  std::vector<FunctionRecord> functions;
  {
    std::lock_guard<std::mutex> lk(mu_);
    cmdPort = cmdPort_;
    mediaPort = mediaPort_;
    functions = functions_;
  }
  auto port = [](int64_t knob, uint16_t actual) { return std::to_string(knob >= 0 ? knob : actual); };
  Element e;
  e.name = "UserLoginReply";
  e.attrs = {{"CmdReply", WordText(result)},
             {"TCPPort", port(knobs.tcpPort, mediaPort)},
             {"RTPPort", port(knobs.rtpPort, mediaPort)},
             {"CmdPort", port(knobs.cmdPort, cmdPort)},
             {"LoginFlagClient", result == 0 ? WordText(check) : "0"}};
  if (result == 0) {
    for (const FunctionRecord& f : functions) {
      if (!f.name || !f.listed) continue;
      Element fe;
      fe.name = f.name;
      fe.attrs = {{"Major", WordText(f.major)}, {"Minor", WordText(f.minor)}, {"Revision", WordText(f.revision)}};
      e.children.push_back(fe);
    }
    uint32_t period;
    {
      std::lock_guard<std::mutex> lk(mu_);
      period = options_.heartbeatMs;
    }
    std::lock_guard<std::mutex> lk(c->deviceMu);
    c->loggedIn = true;
    c->user = user;
    c->beatSerial = 0;
    const int64_t ms = c->heartbeatMs >= 0 ? c->heartbeatMs : period;
    c->nextBeat = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  }
  {
    std::lock_guard<std::mutex> lk(c->deviceMu);
    c->flagGiven = false;  // every login needs a flag of its own
  }
  Log("LOGIN " + who + " result=" + std::to_string(result) + " client=" + std::to_string(client) +
      (detail.empty() ? "" : " detail=\"" + LogEscape(detail) + "\""));
  AnswerElement(r, 25, e, 0);
}

void Device::HandleDeviceAnswer(const std::shared_ptr<Conn>& c, uint32_t serial, uint32_t sentType,
                                const Document& doc) {
  const std::string who = "conn=" + std::to_string(c->id) + " serial=" + std::to_string(serial);
  auto value = [&](const char* name) {
    const Attr* a = doc.packet.Find(name);
    return a ? a->value : std::string();
  };
  if (sentType == 78) {
    {
      std::lock_guard<std::mutex> lk(c->deviceMu);
      if (c->beatSerial == serial) c->beatSerial = 0;
    }
    if (value("CmdReply") != "0") Refuse(*c, serial, "heartbeat-cmdreply", value("CmdReply"));
    // The byte counters are u32 words, written as the library writes every one.
    for (const char* counter : {"NetDataFlow", "NetHistoryDataFlow"}) {
      const std::string v = value(counter);
      uint32_t w = 0;
      if (!ParseWord(v, &w) || WordText(w) != v)
        Refuse(*c, serial, "heartbeat-counter", std::string(counter) + "=" + v);
    }
    Log("HEARTBEAT " + who + " CmdReply=" + value("CmdReply") + " NetDataFlow=" + value("NetDataFlow") +
        " NetHistoryDataFlow=" + value("NetHistoryDataFlow"));
  } else if (sentType == 173) {
    int64_t closeMs;
    std::string user;
    {
      std::lock_guard<std::mutex> lk(c->deviceMu);
      closeMs = c->forceCloseMs;
      user = c->user;
    }
    {
      std::lock_guard<std::mutex> lk(mu_);
      if (!user.empty()) forcedUsers_.insert(user);
    }
    Log("FORCED " + who + " user=\"" + LogEscape(user) + "\" Reserver=" + value("Reserver"));
    if (closeMs >= 0) ScheduleClose(c, "forced", static_cast<uint32_t>(closeMs));
  } else if (sentType == 80) {
    std::string why;
    const bool ok = CenterTimeOk(value("CenterTime"), &why);
    if (!ok) Refuse(*c, serial, "centertime", why);
    Log("REGISTERED " + who + " CenterTime=\"" + LogEscape(value("CenterTime")) + "\" ok=" + (ok ? "1" : "0"));
  }
}

void Device::ScheduleClose(const std::shared_ptr<Conn>& c, const char* reason, uint32_t delayMs) {
  const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(delayMs, kMaxDelayMs));
  {
    std::lock_guard<std::mutex> lk(jobMu_);
    Job j;
    j.conn = c;
    j.closeReason = reason;
    jobs_.emplace(due, std::move(j));
  }
  jobCv_.notify_all();
}

void Device::SendHeartbeat(const std::shared_ptr<Conn>& c) {
  const uint32_t serial = NextDeviceSerial();
  uint32_t missed = 0;
  {
    std::lock_guard<std::mutex> lk(c->deviceMu);
    missed = c->beatSerial;
    if (missed) c->deviceRequests.erase(missed);
    c->beatSerial = serial;
    c->deviceRequests[serial] = 78;
  }
  if (missed) Log("HEARTBEAT-MISSED conn=" + std::to_string(c->id) + " serial=" + std::to_string(missed));
  Element e;
  e.name = "HeartBeatNotice";
  e.attrs = DefaultAttrs(78);
  std::string what;
  const std::vector<uint8_t> bytes = CommandPacket(c->id, serial, 78, e, &what);
  SendNow(c, bytes, what);
}

void Device::HeartbeatLoop() {
  while (!stopping_.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::shared_ptr<Conn>> open;
    uint32_t period;
    {
      std::lock_guard<std::mutex> lk(mu_);
      for (auto& c : conns_)
        if (!c->finished.load()) open.push_back(c);
      period = options_.heartbeatMs;
    }
    const auto now = std::chrono::steady_clock::now();
    for (auto& c : open) {
      bool due = false;
      {
        std::lock_guard<std::mutex> lk(c->deviceMu);
        const int64_t ms = c->heartbeatMs >= 0 ? c->heartbeatMs : period;
        if (c->loggedIn && ms > 0 && now >= c->nextBeat) {
          due = true;
          c->nextBeat = now + std::chrono::milliseconds(ms);
        }
      }
      if (due && !stopping_.load()) SendHeartbeat(c);
    }
  }
}

// ---------------------------------------------------------------------------
// Media connections

void Device::ServeMedia(std::shared_ptr<Conn> c) {
  const std::string who = "mconn=" + std::to_string(c->id);
  Log("MCONNECT " + who + " peer=" + c->peer);
  const char* reason = "eof";
  for (;;) {
    uint8_t hb[kMediaHeaderSize];
    ReadResult rr = ReadFull(c->fd, hb, sizeof hb, stopping_);
    if (rr != ReadResult::kOk) {
      reason = rr == ReadResult::kEof ? "eof" : rr == ReadResult::kStopping ? "stopping" : "error";
      break;
    }
    const uint32_t magic = GetU32(hb), version = GetU32(hb + 4);
    const uint64_t body = static_cast<uint64_t>(GetU32(hb + 8)) + GetU32(hb + 12);
    if (magic != kMediaMagic || (version != kMediaSingle && version != kMediaSegmented) || body > kMaxMediaBody) {
      Log("MREFUSE " + who + " reason=header detail=\"magic " + Hex(magic) + " version " + Hex(version) +
          " body " + std::to_string(body) + "\"");
      reason = "refused";
      break;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(body));
    if (body > 0) {
      rr = ReadFull(c->fd, bytes.data(), bytes.size(), stopping_);
      if (rr != ReadResult::kOk) {
        Log("MTRUNCATED " + who + " body=" + std::to_string(body));
        reason = rr == ReadResult::kEof ? "eof" : rr == ReadResult::kStopping ? "stopping" : "error";
        break;
      }
    }
    if (!HandleMediaPacket(c, hb, bytes)) {
      reason = "refused";
      break;
    }
  }
  {
    std::lock_guard<std::mutex> lk(c->sendMu);
    if (!c->closeReason.empty()) reason = nullptr;
    if (c->fd >= 0) ::close(c->fd);
    c->fd = -1;
    Log("MCLOSE " + who + " reason=" + (reason ? std::string(reason) : c->closeReason));
  }
  c->finished.store(true);
  StreamMediaClosed(*c);
  TaskMediaClosed(c);
}

bool Device::HandleMediaPacket(const std::shared_ptr<Conn>& c, const uint8_t* hdr, const std::vector<uint8_t>& body) {
  const std::string who = "mconn=" + std::to_string(c->id);
  const uint32_t version = GetU32(hdr + 4), depict = GetU32(hdr + 8), data = GetU32(hdr + 12);
  const uint32_t count = GetU32(hdr + 16), r0 = GetU32(hdr + 20), r1 = GetU32(hdr + 24), r2 = GetU32(hdr + 28);
  if (count != 3 || r1 || r2) {
    Log("MREFUSE " + who + " reason=reserved detail=\"count " + std::to_string(count) + " words " + Hex(r1) + " " +
        Hex(r2) + "\"");
  }
  if (!c->handshakeDone) {
    // The first packet binds the connection: a single packet with a 4-byte
    // depict holding the media session number and no data.
    if (version != kMediaSingle || depict != 4 || data != 0 || r0 != 0) {
      Log("MREFUSE " + who + " reason=flag detail=\"version " + Hex(version) + " depict " + std::to_string(depict) +
          " data " + std::to_string(data) + "\"");
      return false;
    }
    c->handshakeDone = true;
    const uint32_t flag = GetU32(body.data());
    int64_t reply, expect;
    {
      std::lock_guard<std::mutex> lk(mu_);
      reply = mediaReply_;
      expect = mediaExpect_;
    }
    if (expect >= 0 && reply == 0 && flag != static_cast<uint32_t>(expect)) reply = 1;
    // Only the number of a stream, playback or talk-back that has no media
    // connection yet.
    if (expect == -2 && reply == 0 && !FlagIsFree(flag)) reply = 1;
    Log("MEDIAFLAG " + who + " flag=" + std::to_string(flag) +
        " reply=" + (reply < 0 ? "none" : std::to_string(reply)));
    if (reply >= 0) {
      uint8_t out[kMediaHeaderSize + 4] = {0};
      PutU32(out, kMediaMagic);
      PutU32(out + 4, kMediaSingle);
      PutU32(out + 8, 4);
      PutU32(out + 16, 3);
      PutU32(out + kMediaHeaderSize, static_cast<uint32_t>(reply));
      SendNow(c, std::vector<uint8_t>(out, out + sizeof out),
              "MEDIASEND " + who + " kind=flagreply value=" + std::to_string(reply));
    }
    if (reply == 0 && !BindMedia(c, flag)) BindStream(c, flag);
    return true;
  }
  if (c->talk) {
    TalkAudio(c, hdr, body);
    return true;
  }
  std::string line = "MEDIARECV " + who + " version=" + Hex(version);
  if (version == kMediaSingle) {
    line += " depict=" + std::to_string(depict) + " data=" + std::to_string(data) +
            " depicthex=" + HexBytes(body.data(), std::min<size_t>(depict, 64)) +
            " fnv=" + Hex(Fnv1a(body.data() + depict, data));
  } else {
    // Segments back to back, each with its own header, filling the body exactly.
    line += " segments=" + std::to_string(r0) + " data=" + std::to_string(data);
    uint64_t at = 0;
    for (uint32_t i = 0; i < r0; ++i) {
      if (at + kSegmentHeaderSize > body.size()) {
        Log("MREFUSE " + who + " reason=segment detail=\"segment " + std::to_string(i) + " header past the body\"");
        return true;
      }
      const uint8_t* sh = body.data() + at;
      const uint64_t sd = GetU32(sh + 4), sl = GetU32(sh + 8);
      at += kSegmentHeaderSize;
      if (at + sd + sl > body.size()) {
        Log("MREFUSE " + who + " reason=segment detail=\"segment " + std::to_string(i) + " past the body\"");
        return true;
      }
      line += " seg" + std::to_string(i) + "=" + std::to_string(sd) + "/" + std::to_string(sl) + "/" +
              Hex(Fnv1a(body.data() + at + sd, static_cast<size_t>(sl)));
      at += sd + sl;
    }
    if (depict != 0 || at != body.size())
      Log("MREFUSE " + who + " reason=segment detail=\"depict " + std::to_string(depict) + ", segments end at " +
          std::to_string(at) + " of " + std::to_string(body.size()) + "\"");
  }
  Log(line);
  return true;
}

std::vector<std::shared_ptr<Device::Conn>> Device::MediaTargets(const std::map<std::string, std::string>& kv,
                                                                 std::string* err) {
  return PickConns(mediaConns_, kv, "mconn", "no media connection", err);
}

// ---------------------------------------------------------------------------
// Control commands

void Device::Execute(const std::string& line, std::vector<std::string>* out) {
  const std::vector<std::string> words = SplitWords(line);
  if (words.empty()) {
    out->push_back("OK");
    return;
  }
  const std::string& cmd = words[0];
  std::string err;
  if (cmd == "help") {
    for (const char* h : {"ports", "conns", "log [from=N] [max=N]", "loginflag N|random [ret=R]",
                          "reply REQ REP [delay=MS] [times=N] [count=N] [echo=Field] [echofrom=Attr] [Name=V] [!Name]",
                          "error REQ [delay=MS] [times=N] [count=N]", "drop REQ [count=N]", "default REQ|all",
                          "silence on|off", "send [conn=N] [id=T] [serial=S] [flag=F] [delay=MS] [Name=V] [!Name]",
                          "malformed KIND [conn=N] [serial=S] [id=T] ...", "close [conn=N]",
                          "user add NAME:PASSWORD | user remove NAME",
                          "login [refuse=CODE] [count=N] [check=right|wrong|N] [cmdport=N|actual] [tcpport=N|actual] "
                          "[rtpport=N|actual] [maxlogins=N]",
                          "function NAME|INDEX MAJOR.MINOR.REVISION|on|off | function default|list",
                          "logins", "heartbeat MS|off|now [conn=N]", "forcedelete [conn=N] [close=MS|never]",
                          "probe v1|off [reply=HEX]", "media answer [reply=0|1|N|none] [expect=N|any]",
                          "media send [mconn=N] [type=T] [depict=LEN] [depicthex=HEX] [data=LEN] [seq=S] [count=K] "
                          "[gap=MS] [magic=X] [version=X]",
                          "media segments [mconn=N] [n=K] [depict=LEN] [depicthex=HEX] [data=LEN] [seq=S] [count=K]",
                          "media close|reset [mconn=N]", "mconns",
                          "stream refuse REQ [result=R] [count=N] | stream refuse REQ off",
                          "stream session auto|none|N [count=N]",
                          "stream frames [default] [rate=N] [size=N] [segments=K] [frametype=T] "
                          "[channel=C|request] [stamp=on|off] [time=now|fixed] [count=N] [serial=S]",
                          "stream list", "stream gap [session=N] [skip=K]", "stream serial value=S [session=N]",
                          "stream mute on|off [session=N]", "stream kill [session=N] [how=close|reset]",
                          "playback frames [default] [rate=N] [size=N] [count=N] [frametype=T] "
                          "[channel=own|cycle|C] [flag=current|F] [time=fixed|now|begin|Y,M,D,h,m,s] [step=S] "
                          "[flow=on|off]",
                          "playback send [mediaflag=M] [count=N] [rate=N] [size=N] [frametype=T] "
                          "[channel=own|cycle|C] [flag=current|F] [time=...] [step=S]",
                          "playback busy REQ [count=N] | playback busy REQ off",
                          "playback refuse REQ [cmdreply=R] [count=N] | playback refuse REQ off",
                          "playback list", "playback kill [mediaflag=M] [how=close|reset]",
                          "talk refuse REQ [result=R] [count=N] | talk refuse REQ off",
                          "talk send [mediaflag=M] [count=N] [size=N] [rate=N]", "talk list",
                          "talk kill [mediaflag=M] [how=close|reset]",
                          "register port=N [host=ADDR] [count=N] [Name=V] [!Name]", "quit"})
      out->push_back(std::string("HELP ") + h);
    out->push_back("OK");
  } else if (cmd == "ports") {
    std::lock_guard<std::mutex> lk(mu_);
    out->push_back("OK " + portsText_);
  } else if (cmd == "conns") {
    const std::vector<std::shared_ptr<Conn>> open = OpenConns(conns_);
    for (auto& c : open) out->push_back("CONN conn=" + std::to_string(c->id) + " peer=" + c->peer);
    out->push_back("OK count=" + std::to_string(open.size()));
  } else if (cmd == "log") {
    Args a;
    if (!ParseArgs(words, 1, {"from", "max"}, &a, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    CmdLog(a.kv, out);
  } else if (cmd == "loginflag") {
    Args a;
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
      std::lock_guard<std::mutex> lk(mu_);
      if (!random) options_.loginFlag = flag;
      options_.loginFlagRandom = random;
      options_.loginRet = ret;
    }
    out->push_back("OK");
  } else if (cmd == "reply" || cmd == "error" || cmd == "drop") {
    CmdRule(words, out);
  } else if (cmd == "default") {
    uint32_t id = 0;
    if (words.size() == 2 && words[1] == "all") {
      std::lock_guard<std::mutex> lk(mu_);
      rules_.clear();
    } else if (words.size() == 2 && ParseWord(words[1], &id)) {
      std::lock_guard<std::mutex> lk(mu_);
      rules_.erase(id);
    } else {
      out->push_back("ERR usage: default REQ|all");
      return;
    }
    out->push_back("OK");
  } else if (cmd == "silence") {
    if (words.size() != 2 || (words[1] != "on" && words[1] != "off")) {
      out->push_back("ERR usage: silence on|off");
      return;
    }
    silence_.store(words[1] == "on");
    out->push_back("OK");
  } else if (cmd == "send") {
    CmdSend(words, out);
  } else if (cmd == "malformed") {
    CmdMalformed(words, out);
  } else if (cmd == "close") {
    Args a;
    if (!ParseArgs(words, 1, {"conn"}, &a, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    CmdClose(a.kv, out);
  } else if (cmd == "user") {
    CmdUser(words, out);
  } else if (cmd == "login") {
    CmdLogin(words, out);
  } else if (cmd == "function") {
    CmdFunction(words, out);
  } else if (cmd == "logins") {
    const std::vector<std::shared_ptr<Conn>> open = OpenConns(conns_);
    size_t n = 0;
    for (auto& c : open) {
      std::lock_guard<std::mutex> lk(c->deviceMu);
      if (!c->loggedIn) continue;
      out->push_back("LOGGEDIN conn=" + std::to_string(c->id) + " user=\"" + LogEscape(c->user) + "\"");
      ++n;
    }
    out->push_back("OK count=" + std::to_string(n));
  } else if (cmd == "heartbeat") {
    CmdHeartbeat(words, out);
  } else if (cmd == "forcedelete") {
    CmdForceDelete(words, out);
  } else if (cmd == "probe") {
    CmdProbe(words, out);
  } else if (cmd == "media") {
    CmdMedia(words, out);
  } else if (cmd == "stream") {
    CmdStream(words, out);
  } else if (cmd == "playback") {
    CmdPlayback(words, out);
  } else if (cmd == "talk") {
    CmdTalk(words, out);
  } else if (cmd == "mconns") {
    const std::vector<std::shared_ptr<Conn>> open = OpenConns(mediaConns_);
    for (auto& c : open) out->push_back("MCONN mconn=" + std::to_string(c->id) + " peer=" + c->peer);
    out->push_back("OK count=" + std::to_string(open.size()));
  } else if (cmd == "register") {
    CmdRegister(words, out);
  } else if (cmd == "console") {
    ConsoleExecute(line, words, [this](const std::string& l) { Log(l); }, out);
  } else if (cmd == "quit") {
    quit_.store(true);
    out->push_back("OK");
  } else {
    out->push_back("ERR unknown command " + cmd);
  }
}

void Device::CmdLog(const std::map<std::string, std::string>& kv, std::vector<std::string>* out) {
  uint32_t from = 0, max = 10000;
  auto f = kv.find("from");
  auto m = kv.find("max");
  if ((f != kv.end() && !ParseWord(f->second, &from)) || (m != kv.end() && !ParseWord(m->second, &max))) {
    out->push_back("ERR bad number");
    return;
  }
  std::lock_guard<std::mutex> lk(logMu_);
  size_t i = std::max<size_t>(from, logBase_);
  const size_t end = logBase_ + log_.size();
  size_t n = 0;
  for (; i < end && n < max; ++i, ++n) out->push_back("LOG " + std::to_string(i) + " " + log_[i - logBase_]);
  out->push_back("OK next=" + std::to_string(i));
}

void Device::CmdRule(const std::vector<std::string>& words, std::vector<std::string>* out) {
  const std::string& cmd = words[0];
  Rule rule;
  uint32_t req = 0;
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
  if (!ParseArgs(words, next, allowed, &a, &err) || !GetWord(a, "delay", 0, &rule.delayMs, &err) ||
      !GetWord(a, "times", 1, &rule.times, &err) || !GetWord(a, "count", 0, &count, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  if (!a.plain.empty() || (cmd != "reply" && (!a.attrs.empty() || !a.omit.empty()))) {
    out->push_back("ERR unexpected " + (a.plain.empty() ? std::string("attributes") : a.plain[0]));
    return;
  }
  if (rule.delayMs > kMaxDelayMs || rule.times > 16) {
    out->push_back("ERR delay or times out of range");
    return;
  }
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
    rules_[req] = rule;
  }
  out->push_back("OK");
}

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
      const Element e = ControlElement(t->element, DefaultAttrs(t->id), a);
      const std::string text = BuildDocument(WordText(t->id), e);
      bytes = BuildPacket(serial, flag, text);
      what += " length=" + std::to_string(text.size() + 1) + " id=" + WordText(t->id) + ElementText(e);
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

void Device::CmdMalformed(const std::vector<std::string>& words, std::vector<std::string>* out) {
  if (words.size() < 2) {
    out->push_back("ERR usage: malformed KIND ...");
    return;
  }
  const std::string kind = words[1];
  Args a;
  std::string err;
  uint32_t serial = 0, id = 0, depth = 0, length = 0, gap = 0, magic = 0, version = 0, count = 0, flag = 0;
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
    PutU32(bytes.data() + 16, length);
  } else if (kind == "dribble") {
    dribble = true;
    answerable = true;
  } else if (kind == "unknownid") {
    Element u;
    u.name = Get(a, "element", "Unknown");
    u.attrs = a.attrs;
    bytes = BuildPacket(serial, 0, BuildDocument(Get(a, "value", "999"), u));
  } else if (kind == "deep") {
    Element top = e;
    Element* cur = &top;
    for (uint32_t level = 3; level <= depth; ++level) {  // Command is level 1, the packet level 2
      cur->children.emplace_back();
      cur = &cur->children.back();
      cur->name = "Level";
    }
    bytes = BuildPacket(serial, 0, BuildDocument(WordText(t->id), top));
  } else if (kind == "notxml") {
    bytes = BuildPacket(serial, 0, "this is not a command document");
  } else if (kind == "nonul") {
    bytes.pop_back();
    PutU32(bytes.data() + 16, static_cast<uint32_t>(text.size()));
  } else if (kind == "coalesce") {
    std::vector<uint8_t> second = BuildPacket(serial + 1, 0, text);
    bytes.insert(bytes.end(), second.begin(), second.end());
    answerable = true;
  } else if (kind == "cuthdr") {
    bytes.resize(kHeaderSize / 2);
    cut = true;
  } else if (kind == "cutbody") {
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
  if (dribble && gap * bytes.size() > kMaxDribbleMs) gap = static_cast<uint32_t>(kMaxDribbleMs / bytes.size());
  for (auto& c : targets) {
    if (answerable && (t->direction == Direction::kNoticeIn || t->direction == Direction::kRequestIn)) {
      std::lock_guard<std::mutex> lk(c->deviceMu);
      c->deviceRequests[serial] = t->id;
      if (kind == "coalesce") c->deviceRequests[serial + 1] = t->id;
    }
    bool ok = true;
    {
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
  out->push_back("OK closed=" + std::to_string(targets.size()));
}


void Device::CmdUser(const std::vector<std::string>& words, std::vector<std::string>* out) {
  if (words.size() == 3 && words[1] == "add") {
    const size_t colon = words[2].find(':');
    if (colon == std::string::npos || colon == 0) {
      out->push_back("ERR usage: user add NAME:PASSWORD");
      return;
    }
    std::lock_guard<std::mutex> lk(mu_);
    options_.users[words[2].substr(0, colon)] = words[2].substr(colon + 1);
  } else if (words.size() == 3 && words[1] == "remove") {
    std::lock_guard<std::mutex> lk(mu_);
    options_.users.erase(words[2]);
  } else {
    out->push_back("ERR usage: user add NAME:PASSWORD | user remove NAME");
    return;
  }
  out->push_back("OK");
}

void Device::CmdLogin(const std::vector<std::string>& words, std::vector<std::string>* out) {
  Args a;
  std::string err;
  if (!ParseArgs(words, 1, {"refuse", "count", "check", "cmdport", "tcpport", "rtpport", "maxlogins"}, &a, &err) ||
      !a.plain.empty() || !a.attrs.empty() || !a.omit.empty()) {
    out->push_back("ERR " + (err.empty() ? "usage: login [refuse=CODE] [count=N] [check=right|wrong|N] "
                                           "[cmdport=N|actual] [tcpport=N|actual] [rtpport=N|actual] [maxlogins=N]"
                                         : err));
    return;
  }
  LoginKnobs k;
  {
    std::lock_guard<std::mutex> lk(mu_);
    k = login_;
  }
  uint32_t v = 0;
  if (a.kv.count("refuse")) {
    if (!GetWord(a, "refuse", 0, &k.refuse, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    uint32_t count = 0;
    if (!GetWord(a, "count", 0, &count, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    k.refuseCount = count ? static_cast<int64_t>(count) : -1;
  }
  if (a.kv.count("check")) {
    const std::string c = a.kv["check"];
    if (c == "right") {
      k.check = 0;
    } else if (c == "wrong") {
      k.check = 1;
    } else if (ParseWord(c, &v)) {
      k.check = 2;
      k.checkValue = v;
    } else {
      out->push_back("ERR bad check " + c);
      return;
    }
  }
  for (auto p : {std::make_pair("cmdport", &k.cmdPort), std::make_pair("tcpport", &k.tcpPort),
                 std::make_pair("rtpport", &k.rtpPort)}) {
    if (!a.kv.count(p.first)) continue;
    const std::string val = a.kv[p.first];
    if (val == "actual") {
      *p.second = -1;
    } else if (ParseWord(val, &v) && v <= 65535) {
      *p.second = v;
    } else {
      out->push_back(std::string("ERR bad ") + p.first);
      return;
    }
  }
  if (!GetWord(a, "maxlogins", k.maxLogins, &k.maxLogins, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  {
    std::lock_guard<std::mutex> lk(mu_);
    login_ = k;
  }
  out->push_back("OK");
}

void Device::CmdFunction(const std::vector<std::string>& words, std::vector<std::string>* out) {
  std::lock_guard<std::mutex> lk(mu_);
  if (words.size() == 2 && words[1] == "default") {
    functions_ = DefaultFunctions();
    out->push_back("OK");
    return;
  }
  if (words.size() == 2 && words[1] == "list") {
    for (size_t i = 0; i < functions_.size(); ++i) {
      const FunctionRecord& f = functions_[i];
      if (!f.name) continue;
      out->push_back("FUNCTION " + std::to_string(i) + " " + f.name + " " + std::to_string(f.major) + "." +
                     std::to_string(f.minor) + "." + std::to_string(f.revision) + (f.listed ? "" : " off"));
    }
    out->push_back("OK");
    return;
  }
  if (words.size() != 3) {
    out->push_back("ERR usage: function NAME|INDEX MAJOR.MINOR.REVISION|on|off | function default|list");
    return;
  }
  FunctionRecord* f = nullptr;
  uint32_t index = 0;
  for (size_t i = 0; i < functions_.size(); ++i)
    if (functions_[i].name && (words[1] == functions_[i].name || (ParseWord(words[1], &index) && index == i)))
      f = &functions_[i];
  if (!f) {
    out->push_back("ERR no function " + words[1]);
    return;
  }
  unsigned major = 0, minor = 0, revision = 0;
  char tail = 0;
  if (words[2] == "off" || words[2] == "on") {
    f->listed = words[2] == "on";
  } else if (std::sscanf(words[2].c_str(), "%u.%u.%u%c", &major, &minor, &revision, &tail) == 3) {
    f->major = major;
    f->minor = minor;
    f->revision = revision;
    f->listed = true;
  } else {
    out->push_back("ERR bad version " + words[2]);
    return;
  }
  out->push_back("OK");
}

void Device::CmdHeartbeat(const std::vector<std::string>& words, std::vector<std::string>* out) {
  Args a;
  std::string err;
  uint32_t ms = 0;
  if (words.size() < 2 || !ParseArgs(words, 2, {"conn"}, &a, &err) || !a.plain.empty() ||
      (words[1] != "off" && words[1] != "now" && !ParseWord(words[1], &ms))) {
    out->push_back("ERR " + (err.empty() ? "usage: heartbeat MS|off|now [conn=N]" : err));
    return;
  }
  if (words[1] == "off") ms = 0;
  if (ms > kMaxDelayMs) {
    out->push_back("ERR period out of range");
    return;
  }
  const bool now = words[1] == "now";
  if (!a.kv.count("conn") && !now) {
    std::lock_guard<std::mutex> lk(mu_);
    options_.heartbeatMs = ms;
    for (auto& c : conns_) {
      std::lock_guard<std::mutex> cl(c->deviceMu);
      if (c->heartbeatMs < 0) c->nextBeat = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }
    out->push_back("OK");
    return;
  }
  auto targets = Targets(a.kv, &err);
  size_t n = 0;
  for (auto& c : targets) {
    bool loggedIn;
    {
      std::lock_guard<std::mutex> lk(c->deviceMu);
      loggedIn = c->loggedIn;
      if (!now) {
        c->heartbeatMs = ms;
        c->nextBeat = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      }
    }
    if (now && loggedIn) SendHeartbeat(c);
    n += !now || loggedIn;
  }
  if (n == 0) {
    out->push_back("ERR " + (err.empty() ? std::string("no logged-in connection") : err));
    return;
  }
  out->push_back("OK conns=" + std::to_string(n));
}

void Device::CmdForceDelete(const std::vector<std::string>& words, std::vector<std::string>* out) {
  Args a;
  std::string err;
  if (!ParseArgs(words, 1, {"conn", "close"}, &a, &err) || !a.plain.empty()) {
    out->push_back("ERR " + (err.empty() ? "usage: forcedelete [conn=N] [close=MS|never]" : err));
    return;
  }
  int64_t closeMs = 100;
  if (a.kv.count("close")) {
    uint32_t v = 0;
    if (a.kv["close"] == "never") {
      closeMs = -1;
    } else if (ParseWord(a.kv["close"], &v) && v <= kMaxDelayMs) {
      closeMs = v;
    } else {
      out->push_back("ERR bad close");
      return;
    }
  }
  auto targets = Targets(a.kv, &err);
  std::string serials;
  for (auto& c : targets) {
    {
      std::lock_guard<std::mutex> lk(c->deviceMu);
      if (!c->loggedIn) continue;
      c->forceCloseMs = closeMs;
    }
    Element e;
    e.name = "DeleteUserForceDefine";
    e.attrs = DefaultAttrs(173);
    const uint32_t serial = SendDeviceRequest(c, 173, e);
    serials += (serials.empty() ? "" : ",") + std::to_string(serial);
  }
  if (serials.empty()) {
    out->push_back("ERR " + (err.empty() ? std::string("no logged-in connection") : err));
    return;
  }
  out->push_back("OK serial=" + serials);
}

void Device::CmdProbe(const std::vector<std::string>& words, std::vector<std::string>* out) {
  Args a;
  std::string err;
  std::vector<uint8_t> reply = {0x01, 0x00, 0x02, 0x00};
  if (words.size() < 2 || (words[1] != "v1" && words[1] != "off") || !ParseArgs(words, 2, {"reply"}, &a, &err) ||
      !a.plain.empty() || (a.kv.count("reply") && (!ParseHexBytes(a.kv["reply"], &reply) || reply.size() > 100))) {
    out->push_back("ERR " + (err.empty() ? "usage: probe v1|off [reply=HEX]" : err));
    return;
  }
  std::lock_guard<std::mutex> lk(mu_);
  options_.probeV1 = words[1] == "v1";
  probeReply_ = reply;
  out->push_back("OK");
}

void Device::CmdMedia(const std::vector<std::string>& words, std::vector<std::string>* out) {
  const std::string sub = words.size() > 1 ? words[1] : "";
  Args a;
  std::string err;
  if (!ParseArgs(words, 2,
                 {"mconn", "reply", "expect", "depict", "depicthex", "data", "seq", "count", "n", "gap", "magic",
                  "version", "type"},
                 &a, &err) ||
      !a.plain.empty()) {
    out->push_back("ERR " + (err.empty() ? "unexpected " + a.plain[0] : err));
    return;
  }
  if (sub == "answer") {
    int64_t reply = 0, expect = -1;
    uint32_t v = 0;
    if (a.kv.count("reply")) {
      if (a.kv["reply"] == "none") {
        reply = -1;
      } else if (ParseWord(a.kv["reply"], &v)) {
        reply = v;
      } else {
        out->push_back("ERR bad reply");
        return;
      }
    }
    if (a.kv.count("expect") && a.kv["expect"] == "session") {
      expect = -2;
    } else if (a.kv.count("expect") && a.kv["expect"] != "any") {
      if (!ParseWord(a.kv["expect"], &v)) {
        out->push_back("ERR bad expect");
        return;
      }
      expect = v;
    }
    std::lock_guard<std::mutex> lk(mu_);
    mediaReply_ = reply;
    mediaExpect_ = expect;
    out->push_back("OK");
    return;
  }
  if (sub == "close" || sub == "reset") {
    auto targets = MediaTargets(a.kv, &err);
    for (auto& c : targets) {
      std::lock_guard<std::mutex> lk(c->sendMu);
      if (c->fd < 0) continue;
      c->closeReason = sub == "close" ? "control" : "reset";
      if (sub == "reset") {
        linger lg{1, 0};  // the peer sees a reset, not an orderly end
        ::setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
      }
      ::shutdown(c->fd, sub == "close" ? SHUT_RDWR : SHUT_RD);
    }
    out->push_back("OK closed=" + std::to_string(targets.size()));
    return;
  }
  if (sub != "send" && sub != "segments") {
    out->push_back("ERR usage: media answer|send|segments|close|reset ...");
    return;
  }
  uint32_t depict = 0, data = 0, seq = 0, count = 1, n = 1, gap = 0, magic = kMediaMagic, type = 0;
  uint32_t version = sub == "send" ? kMediaSingle : kMediaSegmented;
  std::vector<uint8_t> depictBytes;
  if (!GetWord(a, "data", 0, &data, &err) || !GetWord(a, "seq", 0, &seq, &err) ||
      !GetWord(a, "count", 1, &count, &err) || !GetWord(a, "n", 1, &n, &err) || !GetWord(a, "gap", 0, &gap, &err) ||
      !GetWord(a, "magic", kMediaMagic, &magic, &err) || !GetWord(a, "version", version, &version, &err) ||
      !GetWord(a, "type", 0, &type, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  if (a.kv.count("depicthex")) {
    if (!ParseHexBytes(a.kv["depicthex"], &depictBytes)) {
      out->push_back("ERR bad depicthex");
      return;
    }
    depict = static_cast<uint32_t>(depictBytes.size());
  }
  if (!GetWord(a, "depict", depict, &depict, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  depictBytes.resize(depict, 0);  // zeros after the given bytes
  const uint64_t per = static_cast<uint64_t>(depict) + data + (sub == "segments" ? kSegmentHeaderSize : 0);
  if (count < 1 || count > 100000 || n > 4096 || gap > 1000 || static_cast<uint64_t>(gap) * count > 60000 ||
      per * n > kMaxMediaBody) {
    out->push_back("ERR count, n, gap or size out of range");
    return;
  }
  auto targets = MediaTargets(a.kv, &err);
  if (targets.empty()) {
    out->push_back("ERR " + err);
    return;
  }
  // A peer that stops reading makes every write wait for its time-out: the
  // whole command ends after a minute at the latest.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  uint32_t sent = 0;
  for (uint32_t k = 0; k < count && std::chrono::steady_clock::now() < deadline; ++k, ++sent) {
    const uint32_t s = seq + k;
    std::vector<uint8_t> bytes(kMediaHeaderSize, 0);
    auto payload = [&](uint32_t forSeq) {
      for (uint32_t i = 0; i < data; ++i) bytes.push_back(static_cast<uint8_t>((forSeq * 131u + i) & 0xFF));
    };
    if (sub == "send") {
      bytes.insert(bytes.end(), depictBytes.begin(), depictBytes.end());
      payload(s);
      PutU32(bytes.data() + 8, depict);
      PutU32(bytes.data() + 12, data);
    } else {
      for (uint32_t j = 0; j < n; ++j) {
        uint8_t sh[kSegmentHeaderSize] = {0};
        PutU32(sh + 4, depict);
        PutU32(sh + 8, data);
        PutU32(sh + 12, 3);
        bytes.insert(bytes.end(), sh, sh + sizeof sh);
        bytes.insert(bytes.end(), depictBytes.begin(), depictBytes.end());
        payload(s + j);
      }
      PutU32(bytes.data() + 12, static_cast<uint32_t>(bytes.size() - kMediaHeaderSize));
      PutU32(bytes.data() + 20, n);
    }
    PutU32(bytes.data(), magic);
    PutU32(bytes.data() + 4, version);
    PutU32(bytes.data() + 16, 3);
    for (auto& c : targets)
      SendNow(c, bytes,
              "MEDIASEND mconn=" + std::to_string(c->id) + " kind=" + sub + " type=" + std::to_string(type) +
                  " seq=" + std::to_string(s) + " bytes=" + std::to_string(bytes.size()));
    if (gap && k + 1 < count) std::this_thread::sleep_for(std::chrono::milliseconds(gap));
  }
  out->push_back("OK mconns=" + std::to_string(targets.size()) + " packets=" + std::to_string(sent));
}

void Device::CmdRegister(const std::vector<std::string>& words, std::vector<std::string>* out) {
  Args a;
  std::string err;
  uint32_t port = 0, count = 1;
  if (!ParseArgs(words, 1, {"port", "host", "count"}, &a, &err) || !a.plain.empty() ||
      !GetWord(a, "port", 0, &port, &err) || !GetWord(a, "count", 1, &count, &err) || port == 0 || port > 65535 ||
      count < 1 || count > 1024) {
    out->push_back("ERR " + (err.empty() ? "usage: register port=N [host=127.x.y.z] [count=N] [Name=V] [!Name]" : err));
    return;
  }
  in_addr addr{};
  const std::string host = Get(a, "host", "127.0.0.1");
  if (::inet_pton(AF_INET, host.c_str(), &addr) != 1 || (ntohl(addr.s_addr) >> 24) != 127) {
    out->push_back("ERR host must be a loopback address");
    return;
  }
  std::string ids;
  uint32_t made = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (uint32_t k = 0; k < count && std::chrono::steady_clock::now() < deadline; ++k) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);  // bounds the connect as well
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr = addr;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      const int e = errno;
      ::close(fd);
      Log("REGISTERFAIL port=" + std::to_string(port) + " errno=" + std::to_string(e));
      break;
    }
    std::shared_ptr<Conn> c = AdoptAs(fd, host + ":" + std::to_string(port), Kind::kRegister);
    if (!c) break;
    SendDeviceRequest(c, 80, ControlElement("DeviceRegister", DefaultAttrs(80), a));
    ids += (ids.empty() ? "" : ",") + std::to_string(c->id);
    ++made;
  }
  if (made == 0) {
    out->push_back("ERR no connection to port " + std::to_string(port));
    return;
  }
  out->push_back("OK conns=" + ids + " made=" + std::to_string(made));
}

// ---------------------------------------------------------------------------
// Live and remote-desktop streams


namespace {

constexpr uint32_t kLiveDepictSize = 48;
constexpr uint32_t kMaxFlowRate = 100000;
constexpr uint32_t kMaxFlowSegments = 4096;

uint32_t NextSerial(uint32_t v) { return v + 1 == 0 ? 1 : v + 1; }

const char* StreamOp(uint32_t id) {
  switch (id) {
    case 136: return "create";
    case 138: case 267: return "start";
    case 140: case 269: return "stop";
    case 142: return "destroy";
    case 261: return "connect";
    case 263: return "disconnect";
    case 265: return "operate";
    default: return "?";
  }
}

bool IsStreamRequest(uint32_t id) {
  return (id >= 136 && id <= 142 && id % 2 == 0) || (id >= 261 && id <= 269 && id % 2 == 1);
}

// The 16-byte time record in its wire order (t0 t1 t3 t4 t5 t6 t7 t2): year,
// month, day, hour, minute, second, millisecond, weekday in UTC.
void PutStreamTime(uint8_t* p, bool fixed) {
  uint16_t t[8];
  if (fixed) {
    const uint16_t f[8] = {2019, 3, 5, 5, 10, 20, 30, 500};  // t0..t7
    std::memcpy(t, f, sizeof t);
  } else {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    ::gmtime_r(&ts.tv_sec, &tm);
    t[0] = static_cast<uint16_t>(tm.tm_year + 1900);
    t[1] = static_cast<uint16_t>(tm.tm_mon + 1);
    t[2] = static_cast<uint16_t>(tm.tm_wday);
    t[3] = static_cast<uint16_t>(tm.tm_mday);
    t[4] = static_cast<uint16_t>(tm.tm_hour);
    t[5] = static_cast<uint16_t>(tm.tm_min);
    t[6] = static_cast<uint16_t>(tm.tm_sec);
    t[7] = static_cast<uint16_t>(ts.tv_nsec / 1000000);
  }
  const int order[8] = {0, 1, 3, 4, 5, 6, 7, 2};
  for (int i = 0; i < 8; ++i) {
    p[2 * i] = static_cast<uint8_t>(t[order[i]] >> 8);
    p[2 * i + 1] = static_cast<uint8_t>(t[order[i]]);
  }
}

}  // namespace

void Device::HandleStreamRequest(const Request& r) {
  const uint32_t id = r.type->id;
  const uint32_t replyId = r.type->partner;
  const bool desktop = id >= 261;
  const char* op = StreamOp(id);
  std::string line = "STREAM conn=" + std::to_string(r.conn->id) + " serial=" + std::to_string(r.header.serial) +
                     " kind=" + (desktop ? "desktop" : "live") + " op=" + op;
  // Every field is a u32 the library writes as signed decimal text.
  std::map<std::string, uint32_t> v;
  for (const Attr& a : r.doc.packet.attrs) {
    uint32_t x = 0;
    if (!ParseWord(a.value, &x) || WordText(x) != a.value) {
      Refuse(*r.conn, r.header.serial, "value", a.name + "=\"" + a.value + "\" is not a 32-bit decimal");
      AnswerError(r, 0);
      return;
    }
    v[a.name] = x;
  }
  std::vector<Attr> reply = DefaultAttrs(replyId);
  uint32_t result = 0;
  std::string why;
  bool knob;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    knob = TakeKnob(streamRefuse_, id, &result);
  }
  if (knob) why = "knob";

  if (id == 136 || id == 261) {
    auto s = std::make_shared<Stream>();
    s->desktop = desktop;
    s->conn = r.conn->id;
    s->channel = v["Channel"];
    if (!desktop) {
      s->mode = v["Mode"];
      s->type = v["Type"];
    }
    line += " channel=" + std::to_string(s->channel);
    if (!desktop) line += " mode=" + std::to_string(s->mode) + " type=" + std::to_string(s->type);
    std::shared_ptr<Stream> replaced;
    int mode = 0;
    {
      std::lock_guard<std::mutex> lk(streamMu_);
      mode = sessionMode_;
      if (!knob && sessionMode_ != 0 && sessionRemaining_ > 0 && --sessionRemaining_ == 0) sessionMode_ = 0;
      s->nextSerial = flow_.firstSerial;
      if (!knob && mode != 1) {
        uint32_t n = sessionValue_;
        if (mode == 0) n = FreshNumberLocked();
        s->session = n;
        auto it = streams_.find(n);
        if (it != streams_.end()) replaced = it->second;
        streams_[n] = s;
      }
    }
    if (replaced) StopFlow(replaced, "replaced");
    if (knob) {
      OmitAttr(&reply, "MediaSession");
      reply.push_back(Attr{"MediaSession", "0"});
    } else if (mode == 1) {
      OmitAttr(&reply, "MediaSession");
      line += " session=none";
    } else {
      SetAttr(&reply, Attr{"MediaSession", WordText(s->session)});
      line += " session=" + std::to_string(s->session);
    }
  } else {
    const uint32_t session = v["MediaSession"];
    line += " session=" + std::to_string(session);
    std::shared_ptr<Stream> s;
    {
      std::lock_guard<std::mutex> lk(streamMu_);
      auto it = streams_.find(session);
      if (it != streams_.end()) s = it->second;
    }
    if (!s) {
      why = "unknown-session";
    } else if (s->desktop != desktop) {
      why = "other-kind";
    } else if (s->conn != r.conn->id) {
      why = "other-connection";
    }
    if (!why.empty() && !knob) {
      result = 1;
      Refuse(*r.conn, r.header.serial, "session", std::string(op) + " of session " + std::to_string(session) + ": " + why);
    }
    if (id == 265) {
      line = "OPERATE conn=" + std::to_string(r.conn->id) + " serial=" + std::to_string(r.header.serial) +
             " session=" + std::to_string(session);
      for (const char* n : {"OperateType", "Action", "PosX", "PosY"}) line += std::string(" ") + n + "=" + std::to_string(v[n]);
    }
    if (why.empty()) {
      if (id == 138 || id == 267) {
        {
          std::lock_guard<std::mutex> lk(s->mu);
          s->started = true;
        }
      } else if (id == 140 || id == 269 || id == 142 || id == 263) {
        const bool stop = id == 140 || id == 269;
        if (!stop) {
          std::lock_guard<std::mutex> lk(streamMu_);
          auto it = streams_.find(session);
          if (it != streams_.end() && it->second == s) streams_.erase(it);
        }
        // The flow stops sending at once; it is joined after the answer went
        // out, so a send blocked on a peer that does not read never delays it.
        {
          std::lock_guard<std::mutex> lk(s->mu);
          s->started = false;
          if (s->flowRunning && !s->flowStop) {
            s->flowStop = true;
            s->flowWhy = stop ? "stop" : "destroy";
          }
        }
        s->cv.notify_all();
      }
    }
    SetAttr(&reply, Attr{"Result", WordText(result)});
    Log(line + " result=" + std::to_string(result) + (why.empty() ? "" : " refused=" + why));
    Answer(r, replyId, reply, 0);
    if (s && why.empty() && (id == 138 || id == 267)) MaybeStartFlow(s);
    if (s && why.empty() && (id == 140 || id == 269 || id == 142 || id == 263)) StopFlow(s, "stop");
    return;
  }
  SetAttr(&reply, Attr{"Result", WordText(result)});
  Log(line + " result=" + std::to_string(result) + (why.empty() ? "" : " refused=" + why));
  Answer(r, replyId, reply, 0);
}

void Device::BindStream(const std::shared_ptr<Conn>& c, uint32_t flag) {
  std::shared_ptr<Stream> s;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    auto it = streams_.find(flag);
    if (it != streams_.end()) s = it->second;
  }
  const std::string who = "STREAMBIND mconn=" + std::to_string(c->id) + " session=" + std::to_string(flag);
  if (!s) {
    Log(who + " result=unknown");
    return;
  }
  {
    std::lock_guard<std::mutex> lk(s->mu);
    auto old = s->media.lock();
    if (old && !old->finished.load()) {
      Log(who + " result=taken mconn-bound=" + std::to_string(s->mconn));
      return;
    }
    s->media = c;
    s->mconn = c->id;
  }
  Log(who + " result=bound");
  MaybeStartFlow(s);
}

void Device::StreamMediaClosed(const Conn& c) {
  std::vector<std::shared_ptr<Stream>> gone;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    for (auto it = streams_.begin(); it != streams_.end();) {
      bool bound;
      {
        std::lock_guard<std::mutex> slk(it->second->mu);
        bound = it->second->mconn == c.id && it->second->media.lock().get() == &c;
      }
      if (bound) {
        gone.push_back(it->second);
        it = streams_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : gone) {
    StopFlow(s, "media");
    Log("STREAMGONE session=" + std::to_string(s->session) + " reason=media-closed");
  }
}

void Device::MaybeStartFlow(const std::shared_ptr<Stream>& s) {
  std::lock_guard<std::mutex> ctl(s->ctlMu);
  std::thread old;
  std::shared_ptr<Conn> media;
  {
    std::lock_guard<std::mutex> lk(s->mu);
    media = s->media.lock();
    if (!s->started || !media || media->finished.load() || s->flowRunning || stopping_.load()) return;
    old = std::move(s->flow);  // a flow that ended by itself
  }
  if (old.joinable()) old.join();
  std::lock_guard<std::mutex> lk(s->mu);
  s->flowRunning = true;
  s->flowStop = false;
  s->flowWhy = nullptr;
  s->flow = std::thread(&Device::FlowLoop, this, s, media);
}

void Device::StopFlow(const std::shared_ptr<Stream>& s, const char* why) {
  std::lock_guard<std::mutex> ctl(s->ctlMu);
  std::thread t;
  {
    std::lock_guard<std::mutex> lk(s->mu);
    if (s->flowRunning && !s->flowStop) {
      s->flowStop = true;
      s->flowWhy = why;
    }
    t = std::move(s->flow);
  }
  s->cv.notify_all();
  if (t.joinable()) {
    if (t.get_id() == std::this_thread::get_id())
      t.detach();  // never: the flow does not stop itself through here
    else
      t.join();
  }
}

void Device::FlowLoop(std::shared_ptr<Stream> s, std::shared_ptr<Conn> media) {
  FlowConfig cfg;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    cfg = flow_;
  }
  const uint32_t channel = cfg.channel >= 0 ? static_cast<uint32_t>(cfg.channel) : s->channel;
  const uint32_t frames = cfg.segments ? cfg.segments : 1;
  const std::string who = "FLOW session=" + std::to_string(s->session) + " mconn=" + std::to_string(media->id);
  Log(who + " event=start rate=" + std::to_string(cfg.rate) + " size=" + std::to_string(cfg.size) +
      " segments=" + std::to_string(cfg.segments) + " frametype=" + std::to_string(cfg.frameType) +
      " channel=" + std::to_string(channel));
  // Data byte i of the frame with serial n is (n * 131 + i) & 0xFF: a window of
  // this pattern, starting at (n * 131) & 0xFF.
  std::vector<uint8_t> pattern(static_cast<size_t>(cfg.size) + 256);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i & 0xFF);
  const size_t perFrame = kLiveDepictSize + cfg.size + (cfg.segments ? kSegmentHeaderSize : 0);
  std::vector<uint8_t> packet(kMediaHeaderSize + perFrame * frames, 0);
  PutU32(packet.data(), kMediaMagic);
  PutU32(packet.data() + 4, cfg.segments ? kMediaSegmented : kMediaSingle);
  PutU32(packet.data() + 8, cfg.segments ? 0 : kLiveDepictSize);
  PutU32(packet.data() + 12, cfg.segments ? static_cast<uint32_t>(perFrame * frames) : cfg.size);
  PutU32(packet.data() + 16, 3);
  PutU32(packet.data() + 20, cfg.segments);

  const auto period = cfg.rate ? std::chrono::nanoseconds(1000000000ull / cfg.rate) : std::chrono::nanoseconds(0);
  auto next = std::chrono::steady_clock::now();
  const char* reason = "count";
  uint64_t packets = 0;
  uint32_t lastSerial = 0;
  for (;;) {
    bool muted;
    {
      std::unique_lock<std::mutex> lk(s->mu);
      if (period.count()) s->cv.wait_until(lk, next, [&] { return s->flowStop || stopping_.load(); });
      if (s->flowStop || stopping_.load()) {
        reason = s->flowWhy ? s->flowWhy : "stopping";
        break;
      }
      muted = s->muted;
      if (!muted) {
        // Each frame takes the next serial; a gap asked for skips some first.
        uint8_t* p = packet.data() + kMediaHeaderSize;
        for (uint32_t j = 0; j < frames; ++j) {
          for (uint32_t k = 0; k < s->skip; ++k) s->nextSerial = NextSerial(s->nextSerial);
          s->skip = 0;
          const uint32_t serial = s->nextSerial;
          s->nextSerial = NextSerial(serial);
          lastSerial = serial;
          if (cfg.segments) {
            std::memset(p, 0, kSegmentHeaderSize);
            PutU32(p + 4, kLiveDepictSize);
            PutU32(p + 8, cfg.size);
            PutU32(p + 12, 3);
            p += kSegmentHeaderSize;
          }
          PutU32(p, channel);
          PutU32(p + 4, serial);
          PutU32(p + 8, 0);
          PutStreamTime(p + 12, cfg.fixedTime);
          PutU32(p + 28, cfg.frameType);
          PutU32(p + 32, 3);
          std::memset(p + 36, 0, 12);
          p += kLiveDepictSize;
          std::memcpy(p, pattern.data() + ((serial * 131u) & 0xFF), cfg.size);
          if (cfg.stamp) {
            timespec ts{};
            ::clock_gettime(CLOCK_MONOTONIC, &ts);
            const uint64_t ns = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
            for (int b = 0; b < 8; ++b) p[b] = static_cast<uint8_t>(ns >> (56 - 8 * b));
          }
          p += cfg.size;
        }
      }
    }
    if (period.count()) {
      next += period;
      const auto now = std::chrono::steady_clock::now();
      if (next + period * 100 < now) next = now;  // do not burst after a long stall
    }
    if (muted) {
      if (!period.count()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    bool ok;
    {
      std::lock_guard<std::mutex> lk(media->sendMu);
      ok = media->fd >= 0 && WriteAll(media->fd, packet.data(), packet.size());
    }
    if (!ok) {
      reason = "send";
      break;
    }
    ++packets;
    {
      std::lock_guard<std::mutex> lk(s->mu);
      ++s->sent;
    }
    if (cfg.count && packets >= cfg.count) break;
  }
  Log(who + " event=end reason=" + reason + " packets=" + std::to_string(packets) +
      " serial=" + std::to_string(lastSerial));
  std::lock_guard<std::mutex> lk(s->mu);
  s->flowRunning = false;
}

std::vector<std::shared_ptr<Device::Stream>> Device::PickStreams(const std::map<std::string, std::string>& kv,
                                                                 std::string* err) {
  return PickOf(streamMu_, streams_, kv, "session", "stream", err);
}

void Device::CmdStream(const std::vector<std::string>& words, std::vector<std::string>* out) {
  const std::string sub = words.size() > 1 ? words[1] : "";
  Args a;
  std::string err;
  if (!ParseArgs(words, 2,
                 {"result", "count", "session", "skip", "value", "how", "rate", "size", "segments", "frametype",
                  "channel", "stamp", "time", "serial"},
                 &a, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  if (sub == "refuse") {
    SetKnob(a, IsStreamRequest, "result", true, 0,
            "ERR usage: stream refuse REQ [result=R] [count=N] | stream refuse REQ off", streamMu_, streamRefuse_, out);
    return;
  }
  if (sub == "session") {
    uint32_t value = 0, count = 0;
    int mode;
    if (a.plain.size() != 1) {
      out->push_back("ERR usage: stream session auto|none|N [count=N]");
      return;
    }
    if (a.plain[0] == "auto") {
      mode = 0;
    } else if (a.plain[0] == "none") {
      mode = 1;
    } else if (ParseWord(a.plain[0], &value)) {
      mode = 2;
    } else {
      out->push_back("ERR bad session number " + a.plain[0]);
      return;
    }
    if (!GetWord(a, "count", 0, &count, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    std::lock_guard<std::mutex> lk(streamMu_);
    sessionMode_ = mode;
    sessionValue_ = value;
    sessionRemaining_ = count && mode ? static_cast<int64_t>(count) : -1;
    out->push_back("OK");
    return;
  }
  if (sub == "frames") {
    FlowConfig c;
    {
      std::lock_guard<std::mutex> lk(streamMu_);
      c = flow_;
    }
    uint32_t channel = 0;
    if (!a.plain.empty()) {
      if (a.plain.size() != 1 || a.plain[0] != "default") {
        out->push_back("ERR unexpected " + a.plain[0]);
        return;
      }
      c = FlowConfig();
    }
    if (!GetWord(a, "rate", c.rate, &c.rate, &err) || !GetWord(a, "size", c.size, &c.size, &err) ||
        !GetWord(a, "segments", c.segments, &c.segments, &err) ||
        !GetWord(a, "frametype", c.frameType, &c.frameType, &err) || !GetWord(a, "count", c.count, &c.count, &err) ||
        !GetWord(a, "serial", c.firstSerial, &c.firstSerial, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    const std::string ch = Get(a, "channel", "");
    if (ch == "request") {
      c.channel = -1;
    } else if (!ch.empty()) {
      if (!ParseWord(ch, &channel)) {
        out->push_back("ERR bad channel");
        return;
      }
      c.channel = channel;
    }
    const std::string stamp = Get(a, "stamp", c.stamp ? "on" : "off"), time = Get(a, "time", c.fixedTime ? "fixed" : "now");
    if ((stamp != "on" && stamp != "off") || (time != "now" && time != "fixed")) {
      out->push_back("ERR stamp=on|off, time=now|fixed");
      return;
    }
    c.stamp = stamp == "on";
    c.fixedTime = time == "fixed";
    const uint64_t body = (static_cast<uint64_t>(kLiveDepictSize) + c.size + (c.segments ? kSegmentHeaderSize : 0)) *
                          (c.segments ? c.segments : 1);
    if (c.rate > kMaxFlowRate || c.segments > kMaxFlowSegments || body > kMaxMediaBody || (c.stamp && c.size < 8)) {
      out->push_back("ERR rate, segments or size out of range (a stamp needs size 8 or more)");
      return;
    }
    std::lock_guard<std::mutex> lk(streamMu_);
    flow_ = c;
    out->push_back("OK");
    return;
  }
  if (sub == "list") {
    const std::vector<std::shared_ptr<Stream>> all = AllOf(streamMu_, streams_);
    for (auto& s : all) {
      std::lock_guard<std::mutex> lk(s->mu);
      out->push_back("STREAM session=" + std::to_string(s->session) + " kind=" + (s->desktop ? "desktop" : "live") +
                     " conn=" + std::to_string(s->conn) + " channel=" + std::to_string(s->channel) +
                     " mode=" + std::to_string(s->mode) + " type=" + std::to_string(s->type) +
                     " started=" + (s->started ? "1" : "0") + " mconn=" + std::to_string(s->mconn) +
                     " flowing=" + (s->flowRunning ? "1" : "0") + " muted=" + (s->muted ? "1" : "0") +
                     " sent=" + std::to_string(s->sent) + " next=" + std::to_string(s->nextSerial));
    }
    out->push_back("OK count=" + std::to_string(all.size()));
    return;
  }
  if (sub != "gap" && sub != "serial" && sub != "mute" && sub != "kill") {
    out->push_back("ERR usage: stream refuse|session|frames|list|gap|serial|mute|kill ...");
    return;
  }
  bool on = true;
  if (sub == "mute") {
    if (a.plain.size() != 1 || (a.plain[0] != "on" && a.plain[0] != "off")) {
      out->push_back("ERR usage: stream mute on|off [session=N]");
      return;
    }
    on = a.plain[0] == "on";
  } else if (!a.plain.empty()) {
    out->push_back("ERR unexpected " + a.plain[0]);
    return;
  }
  uint32_t skip = 1, value = 0;
  if (!GetWord(a, "skip", 1, &skip, &err) || !GetWord(a, "value", 0, &value, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  if (skip > 1000000 || (sub == "serial" && !a.kv.count("value"))) {
    out->push_back(sub == "serial" ? "ERR usage: stream serial value=S [session=N]" : "ERR skip at most 1000000");
    return;
  }
  std::string how;
  if (!GetHow(a, &how, out)) return;
  auto targets = PickStreams(a.kv, &err);
  if (targets.empty()) {
    out->push_back("ERR " + err);
    return;
  }
  size_t n = 0;
  for (auto& s : targets) {
    std::shared_ptr<Conn> m;
    {
      std::lock_guard<std::mutex> lk(s->mu);
      if (sub == "gap") s->skip += skip;
      if (sub == "serial") s->nextSerial = value, s->skip = 0;
      if (sub == "mute") s->muted = on;
      m = s->media.lock();
    }
    if (sub == "kill" && (!m || !KillMedia(how, m->sendMu, m->fd, m->closeReason))) continue;
    ++n;
    Log("STREAMCTL session=" + std::to_string(s->session) + " " + sub +
        (sub == "gap" ? " skip=" + std::to_string(skip)
         : sub == "serial" ? " value=" + std::to_string(value)
         : sub == "mute" ? std::string(on ? " on" : " off")
                         : " how=" + how));
  }
  out->push_back("OK streams=" + std::to_string(n));
}


// ---------------------------------------------------------------------------
// Playback and talk-back

namespace {

constexpr uint32_t kPlayDepictSize = 44;
constexpr uint64_t kUnlimited = ~0ull;
constexpr uint32_t kMaxBurst = 1000000;
const char* const kMediaStateName[3] = {"none", "open", "closed"};

const char* PlaybackOp(uint32_t id) {
  switch (id) {
    case 124: case 185: return "create";
    case 126: return "destroy";
    case 128: return "seek";
    case 130: return "ctl";
    case 132: return "insert";
    case 134: return "remove";
    default: return "?";
  }
}

const char* TalkOp(uint32_t id) {
  switch (id) {
    case 148: return "create";
    case 150: return "start";
    case 152: return "stop";
    case 154: return "destroy";
    default: return "?";
  }
}

bool IsPlaybackRequest(uint32_t id) { return id == 185 || (id >= 124 && id <= 134 && id % 2 == 0); }
bool IsTalkRequest(uint32_t id) { return id >= 148 && id <= 154 && id % 2 == 0; }

const std::vector<std::string> kTimeNames = {"Year", "Month", "Day", "Hour", "Minute", "Second"};
const std::vector<std::string> kParaNames = {"DiskGroup",     "Channel",         "EnableEndTime", "StreamType",
                                             "TransportType", "StreamMediaType", "TaskType"};

// Reads the attributes of `e`, which must be exactly `names` in that order,
// each the signed decimal text of a u32 as the library writes it. False with
// the refusal's reason and detail.
bool ReadWords(const Element& e, const std::vector<std::string>& names, std::map<std::string, uint32_t>* out,
               std::string* reason, std::string* detail) {
  std::vector<std::string> got;
  for (const Attr& a : e.attrs) got.push_back(a.name);
  if (got != names) {
    *reason = "attributes";
    *detail = "<" + e.name + "> expected [" + JoinNames(names) + "] got [" + JoinNames(got) + "]";
    return false;
  }
  for (const Attr& a : e.attrs) {
    uint32_t x = 0;
    if (!ParseWord(a.value, &x) || WordText(x) != a.value) {
      *reason = "value";
      *detail = a.name + "=\"" + a.value + "\" is not a 32-bit decimal";
      return false;
    }
    (*out)[a.name] = x;
  }
  return true;
}

// A time child (Year .. Second in order, no children of its own) named `name`.
bool ReadTime(const Element& e, const std::string& name, uint32_t t[6], std::string* reason, std::string* detail) {
  if (e.name != name || !e.children.empty()) {
    *reason = "children";
    *detail = "expected <" + name + "/> got <" + e.name + "> with " + std::to_string(e.children.size()) + " children";
    return false;
  }
  std::map<std::string, uint32_t> v;
  if (!ReadWords(e, kTimeNames, &v, reason, detail)) return false;
  for (size_t i = 0; i < 6; ++i) t[i] = v[kTimeNames[i]];
  return true;
}

std::string TimeText(const uint32_t t[6]) {
  std::string s;
  for (int i = 0; i < 6; ++i) s += (i ? "," : "") + std::to_string(t[i]);
  return s;
}

std::string TimeText(const uint16_t t[6]) {
  const uint32_t w[6] = {t[0], t[1], t[2], t[3], t[4], t[5]};
  return TimeText(w);
}

std::string ChannelsText(const std::set<uint32_t>& c) {
  std::string s;
  for (uint32_t x : c) s += (s.empty() ? "" : ",") + std::to_string(x);
  return s.empty() ? "none" : s;
}

// The 16-byte time record of frame `index` of a flow or send, in the wire
// order t0 t1 t3 t4 t5 t6 t7 t2: the base time of `cfg` plus `step` seconds
// per frame. The fixed time is 2019-03-05 10:20:30 with t7 500 and t2 5; a
// given time or the create's BeginTime carries t7 and t2 0.
void PutPlaybackTime(uint8_t* p, const Device::PlaybackFrames& cfg, const uint16_t begin[6], uint64_t index) {
  uint16_t f[6] = {2019, 3, 5, 10, 20, 30};
  uint16_t ms = 500, weekday = 5;
  if (cfg.timeMode == 1) {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    ::gmtime_r(&ts.tv_sec, &tm);
    const int v[6] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    for (int i = 0; i < 6; ++i) f[i] = static_cast<uint16_t>(v[i]);
    ms = static_cast<uint16_t>(ts.tv_nsec / 1000000);
    weekday = static_cast<uint16_t>(tm.tm_wday);
  } else if (cfg.timeMode >= 2) {
    std::memcpy(f, cfg.timeMode == 2 ? begin : cfg.time, sizeof f);
    ms = 0;
    weekday = 0;
  }
  if (cfg.step && index) {
    const time_t at = UtcSeconds(f) + static_cast<time_t>(cfg.step) * static_cast<time_t>(index);
    std::tm tm{};
    ::gmtime_r(&at, &tm);
    const int v[6] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    for (int i = 0; i < 6; ++i) f[i] = static_cast<uint16_t>(v[i]);
    if (cfg.timeMode != 0) weekday = 0;
  }
  const uint16_t wire[8] = {f[0], f[1], f[2], f[3], f[4], f[5], ms, weekday};
  for (int i = 0; i < 8; ++i) {
    p[2 * i] = static_cast<uint8_t>(wire[i] >> 8);
    p[2 * i + 1] = static_cast<uint8_t>(wire[i]);
  }
}

// Header, 44-byte depict and data of one single media packet; data byte i is
// (seq * 131 + i) & 0xFF.
std::vector<uint8_t> Media44(uint32_t channel, const uint8_t time[16], uint32_t frameType, uint32_t flag0,
                             uint32_t flag1, uint64_t seq, uint32_t size) {
  std::vector<uint8_t> b(kMediaHeaderSize + kPlayDepictSize + size, 0);
  PutU32(b.data(), kMediaMagic);
  PutU32(b.data() + 4, kMediaSingle);
  PutU32(b.data() + 8, kPlayDepictSize);
  PutU32(b.data() + 12, size);
  PutU32(b.data() + 16, 3);
  uint8_t* d = b.data() + kMediaHeaderSize;
  PutU32(d, channel);
  if (time) std::memcpy(d + 8, time, 16);
  PutU32(d + 24, frameType);
  PutU32(d + 28, 3);
  PutU32(d + 32, flag0);
  PutU32(d + 36, flag1);
  uint8_t* x = d + kPlayDepictSize;
  const uint32_t start = static_cast<uint32_t>(seq * 131u);
  for (uint32_t i = 0; i < size; ++i) x[i] = static_cast<uint8_t>((start + i) & 0xFF);
  return b;
}

std::string FramesText(const Device::PlaybackFrames& c) {
  return "rate=" + std::to_string(c.rate) + " size=" + std::to_string(c.size) +
         " frametype=" + std::to_string(c.frameType) + " count=" + std::to_string(c.count) + " channel=" +
         (c.channel == -1 ? std::string("own") : c.channel == -2 ? std::string("cycle") : std::to_string(c.channel)) +
         " flag=" + (c.flag < 0 ? std::string("current") : std::to_string(c.flag)) + " time=" +
         (c.timeMode == 0 ? std::string("fixed") : c.timeMode == 1 ? std::string("now")
          : c.timeMode == 2 ? std::string("begin") : TimeText(c.time)) +
         " step=" + std::to_string(c.step) + " flow=" + (c.flow ? "on" : "off");
}

}  // namespace

std::string Device::AtText() const {
  return " at=" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - born_)
                                     .count());
}

uint32_t Device::FreshNumberLocked() {
  uint32_t n = 1;
  for (uint32_t tries = 0; tries < 1000000; ++tries) {
    n = nextSession_++;
    if (nextSession_ == 0xFFFFFFFF) nextSession_ = 1;
    if (n != 0 && n != 0xFFFFFFFF && !streams_.count(n) && !playbacks_.count(n) && !talks_.count(n)) break;
  }
  return n;
}

bool Device::FlagIsFree(uint32_t flag) {
  std::shared_ptr<Stream> s;
  std::shared_ptr<Playback> p;
  std::shared_ptr<Talk> t;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    auto si = streams_.find(flag);
    if (si != streams_.end()) s = si->second;
    auto pi = playbacks_.find(flag);
    if (pi != playbacks_.end()) p = pi->second;
    auto ti = talks_.find(flag);
    if (ti != talks_.end()) t = ti->second;
  }
  auto none = [](const std::weak_ptr<Conn>& w) {
    auto m = w.lock();
    return !m || m->finished.load();
  };
  if (s) {
    std::lock_guard<std::mutex> lk(s->mu);
    return none(s->media);
  }
  if (p) {
    std::lock_guard<std::mutex> lk(p->mu);
    return none(p->media);
  }
  if (t) {
    std::lock_guard<std::mutex> lk(t->mu);
    return none(t->media);
  }
  return false;
}

bool Device::PushBytes(Conn& c, const std::vector<uint8_t>& bytes, const std::atomic<bool>& abort) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (abort.load() || stopping_.load()) return false;
    int fd;
    ssize_t r;
    int err = 0;
    {
      std::lock_guard<std::mutex> lk(c.sendMu);
      if (c.fd < 0) return false;
      fd = c.fd;
      r = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (r < 0) err = errno;
    }
    if (r > 0) {
      done += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && err == EINTR) continue;
    if (r == 0 || (err != EAGAIN && err != EWOULDBLOCK)) return false;
    // The peer does not read (a paused playback holds its receive thread):
    // wait for room without the lock, so that closing the connection or a
    // kill is never held up. A closed and reused descriptor only wakes this
    // early; the next round sees fd < 0.
    pollfd pfd{fd, POLLOUT, 0};
    ::poll(&pfd, 1, 50);
  }
  return true;
}

void Device::HandlePlaybackRequest(const Request& r) {
  const uint32_t id = r.type->id;
  const uint32_t replyId = r.type->partner;
  const Element& e = r.doc.packet;
  std::string line = "PLAYBACK conn=" + std::to_string(r.conn->id) + " serial=" + std::to_string(r.header.serial) +
                     " op=" + PlaybackOp(id) + " id=" + std::to_string(id);
  // The packet's attributes in the library's order, each a u32 in signed
  // decimal; the create's parameters and the seek's time as child elements.
  std::vector<std::string> names;
  if (id == 124 || id == 185)
    names = {"Version"};
  else if (id == 128)
    names = {"Operation", "MediaFlag", "StreamFlag"};
  else
    names = SplitNames(r.type->attrs);
  std::map<std::string, uint32_t> v;
  uint32_t beginTime[6] = {0}, endTime[6] = {0}, posTime[6] = {0};
  std::string reason, detail;
  bool ok = ReadWords(e, names, &v, &reason, &detail);
  if (ok && (id == 124 || id == 185)) {
    if (e.children.size() != 1 || e.children[0].name != "HistoryStreamPara") {
      ok = false;
      reason = "children";
      detail = "expected one <HistoryStreamPara> in <" + e.name + ">";
    } else {
      const Element& para = e.children[0];
      ok = ReadWords(para, kParaNames, &v, &reason, &detail);
      if (ok && para.children.size() != 2) {
        ok = false;
        reason = "children";
        detail = "expected <BeginTime/> and <EndTime/> in <HistoryStreamPara>, got " +
                 std::to_string(para.children.size()) + " children";
      }
      ok = ok && ReadTime(para.children[0], "BeginTime", beginTime, &reason, &detail) &&
           ReadTime(para.children[1], "EndTime", endTime, &reason, &detail);
    }
  } else if (ok && id == 128) {
    if (e.children.size() != 1) {
      ok = false;
      reason = "children";
      detail = "expected one <PosTime/> in <HistoryStreamPos>";
    } else {
      ok = ReadTime(e.children[0], "PosTime", posTime, &reason, &detail);
    }
  }
  if (!ok) {
    Refuse(*r.conn, r.header.serial, reason, detail);
    AnswerError(r, 0);
    return;
  }

  // Knobs first: a busy or refused answer changes nothing.
  uint32_t cmdreply = 0;
  std::string why;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    uint32_t unused = 0;
    if (TakeKnob(playBusy_, id, &unused)) {
      cmdreply = 2;
      why = "busy";
    } else if (TakeKnob(playRefuse_, id, &cmdreply)) {
      why = "knob";
    }
  }
  std::vector<Attr> reply = DefaultAttrs(replyId);

  if (id == 124 || id == 185) {
    for (const char* n : {"Version", "DiskGroup", "Channel", "EnableEndTime", "StreamType", "TransportType",
                          "StreamMediaType", "TaskType"})
      line += std::string(" ") + n + "=" + std::to_string(v[n]);
    line += " BeginTime=" + TimeText(beginTime) + " EndTime=" + TimeText(endTime);
    uint32_t flag = 0;
    if (why.empty()) {
      auto p = std::make_shared<Playback>();
      p->conn = r.conn->id;
      p->request = id;
      p->channel = v["Channel"];
      for (int i = 0; i < 6; ++i) p->begin[i] = static_cast<uint16_t>(beginTime[i]);
      std::lock_guard<std::mutex> lk(streamMu_);
      flag = FreshNumberLocked();
      p->flag = flag;
      playbacks_[flag] = p;
    }
    SetAttr(&reply, Attr{"CmdReply", WordText(cmdreply)});
    SetAttr(&reply, Attr{"MediaFlag", WordText(flag)});
    Log(line + " mediaflag=" + (why.empty() ? std::to_string(flag) : std::string("none")) +
        " cmdreply=" + std::to_string(cmdreply) + (why.empty() ? "" : " refused=" + why) + AtText());
    Answer(r, replyId, reply, 0);
    return;
  }

  const uint32_t flag = v["MediaFlag"];
  line += " mediaflag=" + std::to_string(flag);
  std::shared_ptr<Playback> p;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    auto it = playbacks_.find(flag);
    if (it != playbacks_.end()) p = it->second;
  }
  if (why.empty()) {
    if (!p)
      why = "unknown-mediaflag";
    else if (p->conn != r.conn->id)
      why = "other-connection";
    if (!why.empty()) {
      cmdreply = 1;
      Refuse(*r.conn, r.header.serial, "mediaflag", std::string(PlaybackOp(id)) + " of MediaFlag " +
                                                        std::to_string(flag) + ": " + why);
    }
  }
  const bool apply = why.empty();
  switch (id) {
    case 126:
      line += " Version=" + std::to_string(v["Version"]);
      if (apply) {
        std::lock_guard<std::mutex> lk(streamMu_);
        auto it = playbacks_.find(flag);
        if (it != playbacks_.end() && it->second == p) playbacks_.erase(it);
      }
      break;
    case 128:
      line += " Operation=" + std::to_string(v["Operation"]) + " StreamFlag=" + std::to_string(v["StreamFlag"]) +
              " PosTime=" + TimeText(posTime);
      if (apply) {
        std::lock_guard<std::mutex> lk(p->mu);
        p->streamFlag = v["StreamFlag"];
      }
      break;
    case 130: {
      const uint32_t op = v["Operation"];
      line += " Operation=" + std::to_string(op) + " Speed=" + std::to_string(v["Speed"]);
      SetAttr(&reply, Attr{"Operation", WordText(op)});
      if (apply && (op < 1 || op > 3)) {
        cmdreply = 1;
        why = "operation";
        Refuse(*r.conn, r.header.serial, "operation", "HistoryStreamCtl Operation " + std::to_string(op));
      } else if (apply) {
        PlaybackFrames cfg;
        {
          std::lock_guard<std::mutex> lk(streamMu_);
          cfg = playFrames_;
        }
        std::lock_guard<std::mutex> lk(p->mu);
        if (op == 1) {
          // Every start takes the frame settings in force and a fresh count.
          p->started = true;
          p->flowCfg = cfg;
          p->flowLeft = !cfg.flow ? 0 : cfg.count ? cfg.count : kUnlimited;
          ++p->flowGen;
        } else if (op == 2) {
          p->started = false;
        } else if (op == 3) {
          p->speed = v["Speed"];
        }
        p->cv.notify_all();
      }
      break;
    }
    case 132:
    case 134: {
      const uint32_t ch = v["Channel"];
      line += " Channel=" + std::to_string(ch);
      if (apply) {
        std::lock_guard<std::mutex> lk(p->mu);
        if (id == 132)
          p->channels.insert(ch);
        else
          p->channels.erase(ch);
        line += " channels=" + ChannelsText(p->channels);
      }
      break;
    }
    default:
      break;
  }
  SetAttr(&reply, Attr{"CmdReply", WordText(cmdreply)});
  Log(line + " cmdreply=" + std::to_string(cmdreply) + (why.empty() ? "" : " refused=" + why) + AtText());
  Answer(r, replyId, reply, 0);
  // The sender of a destroyed playback ends after the answer went out.
  if (id == 126 && apply) {
    {
      std::lock_guard<std::mutex> ctl(p->ctlMu);
      p->stopWhy = "destroy";
    }
    StopTask(*p);
  }
}

void Device::EndSender(MediaTask& t) {
  t.stop.store(true);
  {
    std::lock_guard<std::mutex> lk(t.mu);
    t.cv.notify_all();
  }
  if (t.thread.joinable()) t.thread.join();
}

bool Device::SendUnlocked(std::unique_lock<std::mutex>& lk, MediaTask& t, Conn& media,
                          const std::vector<uint8_t>& bytes, bool* failed) {
  lk.unlock();
  const bool written = PushBytes(media, bytes, t.stop);
  lk.lock();
  if (!written) *failed = !t.stop.load() && !stopping_.load();
  return written;
}

void Device::StopTask(MediaTask& t) {
  std::lock_guard<std::mutex> ctl(t.ctlMu);
  if (!t.stopWhy) t.stopWhy = "stopping";
  EndSender(t);
}

template <class T>
bool Device::BindTask(const std::shared_ptr<Conn>& c, uint32_t flag, const std::map<uint32_t, std::shared_ptr<T>>& all,
                      const char* tag, std::shared_ptr<T> Conn::*slot,
                      void (Device::*loop)(std::shared_ptr<T>, std::shared_ptr<Conn>)) {
  std::shared_ptr<T> t;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    auto it = all.find(flag);
    if (it != all.end()) t = it->second;
  }
  if (!t) return false;
  const std::string who = std::string(tag) + " mconn=" + std::to_string(c->id) + " mediaflag=" + std::to_string(flag);
  std::lock_guard<std::mutex> ctl(t->ctlMu);
  {
    std::lock_guard<std::mutex> lk(t->mu);
    auto old = t->media.lock();
    if (old && !old->finished.load()) {
      Log(who + " result=taken mconn-bound=" + std::to_string(t->mconn));
      return true;
    }
  }
  // A sender of an earlier connection that has not been told yet ends first.
  EndSender(*t);
  {
    std::lock_guard<std::mutex> lk(t->mu);
    t->media = c;
    t->mconn = c->id;
    t->mediaState = 1;
  }
  (*c).*slot = t;
  t->stop.store(false);
  t->stopWhy = nullptr;
  Log(who + " result=bound");
  t->thread = std::thread(loop, this, t, c);
  return true;
}

template <class T>
void Device::TaskMediaClosed(const std::shared_ptr<Conn>& c, std::shared_ptr<T> Conn::*slot, const char* tag,
                             std::string (*counts)(const T&)) {
  std::shared_ptr<T> t = (*c).*slot;
  if (!t) return;
  ((*c).*slot).reset();
  std::lock_guard<std::mutex> ctl(t->ctlMu);
  {
    std::lock_guard<std::mutex> lk(t->mu);
    if (t->mconn != c->id) return;  // bound anew meanwhile
    t->mediaState = 2;
    t->cv.notify_all();
  }
  const bool destroyed = t->stopWhy && std::strcmp(t->stopWhy, "destroy") == 0;
  if (!t->stopWhy) t->stopWhy = "media";
  t->stop.store(true);
  if (t->thread.joinable()) t->thread.join();
  std::string tail;
  {
    std::lock_guard<std::mutex> lk(t->mu);
    tail = counts(*t);
  }
  Log(std::string(tag) + " mediaflag=" + std::to_string(t->flag) + " mconn=" + std::to_string(c->id) +
      " reason=" + (destroyed ? "after-destroy" : "media-closed") + tail);
}

bool Device::BindMedia(const std::shared_ptr<Conn>& c, uint32_t flag) {
  return BindTask(c, flag, playbacks_, "PLAYBACKBIND", &Conn::playback, &Device::PlaybackLoop) ||
         BindTask(c, flag, talks_, "TALKBIND", &Conn::talk, &Device::TalkLoop);
}

void Device::TaskMediaClosed(const std::shared_ptr<Conn>& c) {
  TaskMediaClosed<Playback>(c, &Conn::playback, "PLAYBACKGONE",
                            [](const Playback& p) { return " sent=" + std::to_string(p.sent); });
  TaskMediaClosed<Talk>(c, &Conn::talk, "TALKGONE", [](const Talk& t) {
    return " received=" + std::to_string(t.received) + " refused=" + std::to_string(t.refused) +
           " sent=" + std::to_string(t.sent);
  });
}

void Device::PlaybackLoop(std::shared_ptr<Playback> p, std::shared_ptr<Conn> media) {
  const std::string who = "mediaflag=" + std::to_string(p->flag) + " mconn=" + std::to_string(media->id);
  std::unique_lock<std::mutex> lk(p->mu);
  Pacer pace;
  bool flowing = false;
  uint64_t flowFrames = 0, flowFirst = 0, flowLast = 0, gen = 0;
  auto endFlow = [&](const char* why) {
    if (!flowing) return;
    flowing = false;
    Log("PBFLOW " + who + " event=end reason=" + why + " frames=" + std::to_string(flowFrames) +
        " first=" + std::to_string(flowFirst) + " last=" + std::to_string(flowLast));
  };
  bool failed = false;
  while (!p->stop.load() && !stopping_.load()) {
    if (flowing && !p->started) endFlow("stop");
    if (flowing && gen != p->flowGen) endFlow("restart");
    if (flowing && p->flowLeft == 0) endFlow("count");
    const bool burst = !p->bursts.empty();
    const bool flow = !burst && p->started && p->flowLeft > 0;
    if (!burst && !flow) {
      pace.idle = true;
      p->cv.wait_for(lk, std::chrono::milliseconds(kPollSliceMs));
      continue;
    }
    if (flow && !flowing) {
      flowing = true;
      gen = p->flowGen;
      flowFrames = flowFirst = flowLast = 0;
      Log("PBFLOW " + who + " event=start " + FramesText(p->flowCfg) + " streamflag=" + std::to_string(p->streamFlag));
    }
    const PlaybackFrames cfg = burst ? p->bursts.front().cfg : p->flowCfg;
    if (!pace.Due(cfg.rate)) {
      p->cv.wait_until(lk, pace.next);
      continue;  // the state may have changed meanwhile
    }
    const uint64_t index = burst ? p->bursts.front().done : flowFrames;
    const uint64_t seq = ++p->seq;
    uint32_t channel = p->channel;
    if (cfg.channel >= 0) {
      channel = static_cast<uint32_t>(cfg.channel);
    } else if (cfg.channel == -2 && !p->channels.empty()) {
      auto it = p->channels.begin();
      std::advance(it, static_cast<std::ptrdiff_t>(index % p->channels.size()));
      channel = *it;
    }
    uint8_t time[16];
    PutPlaybackTime(time, cfg, p->begin, index);
    const uint32_t flag0 = cfg.flag >= 0 ? static_cast<uint32_t>(cfg.flag) : p->streamFlag;
    const std::vector<uint8_t> bytes =
        Media44(channel, time, cfg.frameType, flag0, static_cast<uint32_t>(seq), seq, cfg.size);
    std::string burstDone;
    if (burst) {
      Playback::Burst& b = p->bursts.front();
      if (b.done++ == 0) b.first = seq;
      if (b.done >= b.cfg.count) {
        burstDone = "PBSEND " + who + " event=done frames=" + std::to_string(b.done) +
                    " first=" + std::to_string(b.first) + " last=" + std::to_string(seq);
        p->bursts.pop_front();
      }
    } else {
      if (flowFrames++ == 0) flowFirst = seq;
      flowLast = seq;
      if (p->flowLeft != kUnlimited) --p->flowLeft;
    }
    pace.Sent(cfg.rate);
    if (!SendUnlocked(lk, *p, *media, bytes, &failed)) break;
    ++p->sent;
    if (!burstDone.empty()) Log(burstDone);
  }
  const char* why = failed ? "send" : p->stopWhy ? p->stopWhy : "stopping";
  endFlow(why);
  uint64_t left = 0;
  for (const Playback::Burst& b : p->bursts) left += b.cfg.count - b.done;
  p->bursts.clear();
  if (left) Log("PBSEND " + who + " event=dropped frames=" + std::to_string(left) + " reason=" + why);
}

std::vector<std::shared_ptr<Device::Playback>> Device::PickPlaybacks(const std::map<std::string, std::string>& kv,
                                                                     std::string* err) {
  return PickOf(streamMu_, playbacks_, kv, "mediaflag", "playback", err);
}

void Device::HandleTalkRequest(const Request& r) {
  const uint32_t id = r.type->id;
  const uint32_t replyId = r.type->partner;
  std::string line = "TALK conn=" + std::to_string(r.conn->id) + " serial=" + std::to_string(r.header.serial) +
                     " op=" + TalkOp(id);
  std::map<std::string, uint32_t> v;
  std::string reason, detail;
  if (!ReadWords(r.doc.packet, SplitNames(r.type->attrs), &v, &reason, &detail)) {
    Refuse(*r.conn, r.header.serial, reason, detail);
    AnswerError(r, 0);
    return;
  }
  const char* resultName = id == 150 || id == 152 ? "Result" : "CmdReply";
  uint32_t result = 0;
  std::string why;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    if (TakeKnob(talkRefuse_, id, &result)) why = "knob";
  }
  std::vector<Attr> reply = DefaultAttrs(replyId);
  if (id == 148) {
    line += " Channel=" + std::to_string(v["Channel"]) + " VoiceMode=" + std::to_string(v["VoiceMode"]) +
            " TransferMode=" + std::to_string(v["TransferMode"]);
    uint32_t flag = 0;
    if (why.empty()) {
      auto t = std::make_shared<Talk>();
      t->conn = r.conn->id;
      t->channel = v["Channel"];
      t->voiceMode = v["VoiceMode"];
      t->transferMode = v["TransferMode"];
      std::lock_guard<std::mutex> lk(streamMu_);
      flag = FreshNumberLocked();
      t->flag = flag;
      talks_[flag] = t;
    }
    SetAttr(&reply, Attr{"MediaFlag", WordText(flag)});
    SetAttr(&reply, Attr{"CmdReply", WordText(result)});
    Log(line + " mediaflag=" + (why.empty() ? std::to_string(flag) : std::string("none")) +
        " cmdreply=" + std::to_string(result) + (why.empty() ? "" : " refused=" + why) + AtText());
    Answer(r, replyId, reply, 0);
    return;
  }
  const uint32_t flag = id == 154 ? v["MediaFlag"] : v["MediaSession"];
  line += " mediaflag=" + std::to_string(flag);
  std::shared_ptr<Talk> t;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    auto it = talks_.find(flag);
    if (it != talks_.end()) t = it->second;
    if (why.empty() && t && t->conn == r.conn->id && id == 154) talks_.erase(it);
  }
  if (why.empty()) {
    if (!t)
      why = "unknown-mediaflag";
    else if (t->conn != r.conn->id)
      why = "other-connection";
    if (!why.empty()) {
      result = 1;
      Refuse(*r.conn, r.header.serial, "mediaflag",
             std::string(TalkOp(id)) + " of MediaFlag " + std::to_string(flag) + ": " + why);
    } else if (id != 154) {
      std::lock_guard<std::mutex> lk(t->mu);
      t->started = id == 150;
    }
  }
  SetAttr(&reply, Attr{resultName, WordText(result)});
  Log(line + " " + (id == 154 ? "cmdreply=" : "result=") + std::to_string(result) +
      (why.empty() ? "" : " refused=" + why) + AtText());
  Answer(r, replyId, reply, 0);
  if (id == 154 && why.empty()) {
    {
      std::lock_guard<std::mutex> ctl(t->ctlMu);
      t->stopWhy = "destroy";
    }
    StopTask(*t);
  }
}

void Device::TalkAudio(const std::shared_ptr<Conn>& c, const uint8_t* hdr, const std::vector<uint8_t>& body) {
  const std::shared_ptr<Talk>& t = c->talk;
  const uint32_t version = GetU32(hdr + 4), depict = GetU32(hdr + 8), data = GetU32(hdr + 12);
  const uint32_t count = GetU32(hdr + 16), r0 = GetU32(hdr + 20), r1 = GetU32(hdr + 24), r2 = GetU32(hdr + 28);
  std::lock_guard<std::mutex> lk(t->mu);
  const uint64_t index = t->packets++;
  const std::string who = "mediaflag=" + std::to_string(t->flag) + " mconn=" + std::to_string(c->id) +
                          " index=" + std::to_string(index);
  std::string reason, detail;
  if (version != kMediaSingle) {
    reason = "version";
    detail = "version " + Hex(version) + ", not a single packet";
  } else if (count != 3 || r0 || r1 || r2) {
    reason = "header";
    detail = "count " + std::to_string(count) + " words " + Hex(r0) + " " + Hex(r1) + " " + Hex(r2);
  } else if (depict != kPlayDepictSize) {
    reason = "depict-length";
    detail = "depict " + std::to_string(depict) + " bytes, not 44";
  } else {
    // Channel, Info 0, Time 0, FrameType 0, count 3, Flags 0 0 0.
    std::vector<uint8_t> want(kPlayDepictSize, 0);
    PutU32(want.data(), t->channel);
    PutU32(want.data() + 28, 3);
    if (std::memcmp(body.data(), want.data(), kPlayDepictSize) != 0) {
      reason = "depict";
      detail = "depict " + HexBytes(body.data(), kPlayDepictSize) + " but " + HexBytes(want.data(), want.size());
    }
  }
  if (!reason.empty()) {
    ++t->refused;
    Log("TALKREFUSE " + who + " reason=" + reason + " length=" + std::to_string(data) + " detail=\"" + detail + "\"");
    return;
  }
  ++t->received;
  t->bytes += data;
  Log("TALKAUDIO " + who + " length=" + std::to_string(data) + " fnv=" + Hex(Fnv1a(body.data() + depict, data)));
}

void Device::TalkLoop(std::shared_ptr<Talk> t, std::shared_ptr<Conn> media) {
  const std::string who = "mediaflag=" + std::to_string(t->flag) + " mconn=" + std::to_string(media->id);
  std::unique_lock<std::mutex> lk(t->mu);
  Pacer pace;
  bool failed = false;
  while (!t->stop.load() && !stopping_.load()) {
    if (t->bursts.empty()) {
      pace.idle = true;
      t->cv.wait_for(lk, std::chrono::milliseconds(kPollSliceMs));
      continue;
    }
    Talk::Burst& b = t->bursts.front();
    if (!pace.Due(b.rate)) {
      t->cv.wait_until(lk, pace.next);
      continue;
    }
    const uint64_t index = t->sent;
    const uint32_t size = b.size;
    // The depict as the device fills it: Channel, count 3, all else 0.
    const std::vector<uint8_t> bytes = Media44(t->channel, nullptr, 0, 0, 0, index, size);
    pace.Sent(b.rate);
    if (++b.done >= b.count) t->bursts.pop_front();
    if (!SendUnlocked(lk, *t, *media, bytes, &failed)) break;
    ++t->sent;
    Log("TALKSEND " + who + " index=" + std::to_string(index) + " length=" + std::to_string(size) +
        " fnv=" + Hex(Fnv1a(bytes.data() + kMediaHeaderSize + kPlayDepictSize, size)));
  }
  uint64_t left = 0;
  for (const Talk::Burst& b : t->bursts) left += b.count - b.done;
  t->bursts.clear();
  if (left)
    Log("TALKSEND " + who + " event=dropped packets=" + std::to_string(left) +
        " reason=" + (failed ? "send" : t->stopWhy ? t->stopWhy : "stopping"));
}

std::vector<std::shared_ptr<Device::Talk>> Device::PickTalks(const std::map<std::string, std::string>& kv,
                                                             std::string* err) {
  return PickOf(streamMu_, talks_, kv, "mediaflag", "talk-back", err);
}

namespace {

// Kills the media connection of each of `targets` ("TAG mediaflag=F kill how=HOW");
// answers "OK PLURAL=N", or "ERR `err`" when there are no targets.
template <class T>
void KillTasks(Device& d, const std::string& how, const std::vector<std::shared_ptr<T>>& targets,
               const std::string& err, const char* tag, const char* plural, std::vector<std::string>* out) {
  if (targets.empty()) {
    out->push_back("ERR " + err);
    return;
  }
  size_t n = 0;
  for (auto& t : targets) {
    std::shared_ptr<Device::Conn> m;
    {
      std::lock_guard<std::mutex> lk(t->mu);
      m = t->media.lock();
    }
    if (!m || !KillMedia(how, m->sendMu, m->fd, m->closeReason)) continue;
    ++n;
    d.Log(std::string(tag) + " mediaflag=" + std::to_string(t->flag) + " kill how=" + how);
  }
  out->push_back(std::string("OK ") + plural + "=" + std::to_string(n));
}

// "fixed", "now", "begin" or "Y,M,D,h,m,s" into the frame settings.
bool ParseFrameTime(const std::string& s, Device::PlaybackFrames* c) {
  if (s == "fixed" || s == "now" || s == "begin") {
    c->timeMode = s == "fixed" ? 0 : s == "now" ? 1 : 2;
    return true;
  }
  uint32_t t[6];
  size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    const size_t comma = i < 5 ? s.find(',', at) : s.size();
    if (comma == std::string::npos || !ParseWord(s.substr(at, comma - at), &t[i]) || t[i] > 65535) return false;
    at = comma + 1;
  }
  if (at != s.size() + 1) return false;
  c->timeMode = 3;
  for (int i = 0; i < 6; ++i) c->time[i] = static_cast<uint16_t>(t[i]);
  return true;
}

}  // namespace

void Device::CmdPlayback(const std::vector<std::string>& words, std::vector<std::string>* out) {
  const std::string sub = words.size() > 1 ? words[1] : "";
  Args a;
  std::string err;
  if (!ParseArgs(words, 2,
                 {"rate", "size", "count", "frametype", "channel", "flag", "time", "step", "mediaflag", "how",
                  "cmdreply", "flow"},
                 &a, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  if (sub == "busy") {
    SetKnob(a, IsPlaybackRequest, "cmdreply", false, 1,
            "ERR usage: playback busy REQ [count=N] | playback busy REQ off", streamMu_, playBusy_, out);
    return;
  }
  if (sub == "refuse") {
    SetKnob(a, IsPlaybackRequest, "cmdreply", true, 0,
            "ERR usage: playback refuse REQ [cmdreply=R] [count=N] | playback refuse REQ off", streamMu_,
            playRefuse_, out);
    return;
  }
  if (sub == "frames" || sub == "send") {
    PlaybackFrames c;
    {
      std::lock_guard<std::mutex> lk(streamMu_);
      c = playFrames_;
    }
    if (sub == "send") {
      c.rate = 0;
      c.count = 1;
    }
    if (!a.plain.empty()) {
      if (sub != "frames" || a.plain.size() != 1 || a.plain[0] != "default") {
        out->push_back("ERR unexpected " + a.plain[0]);
        return;
      }
      c = PlaybackFrames();
    }
    if (!GetWord(a, "rate", c.rate, &c.rate, &err) || !GetWord(a, "size", c.size, &c.size, &err) ||
        !GetWord(a, "frametype", c.frameType, &c.frameType, &err) || !GetWord(a, "count", c.count, &c.count, &err) ||
        !GetWord(a, "step", c.step, &c.step, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    const std::string ch = Get(a, "channel", ""), flag = Get(a, "flag", ""), time = Get(a, "time", "");
    uint32_t x = 0;
    if (ch == "own") {
      c.channel = -1;
    } else if (ch == "cycle") {
      c.channel = -2;
    } else if (!ch.empty()) {
      if (!ParseWord(ch, &x)) {
        out->push_back("ERR bad channel");
        return;
      }
      c.channel = x;
    }
    if (flag == "current") {
      c.flag = -1;
    } else if (!flag.empty()) {
      if (!ParseWord(flag, &x)) {
        out->push_back("ERR bad flag");
        return;
      }
      c.flag = x;
    }
    const std::string flow = Get(a, "flow", c.flow ? "on" : "off");
    if ((flow != "on" && flow != "off") || (sub == "send" && a.kv.count("flow"))) {
      out->push_back("ERR flow=on|off (playback frames only)");
      return;
    }
    c.flow = flow == "on";
    if (!time.empty() && !ParseFrameTime(time, &c)) {
      out->push_back("ERR time=fixed|now|begin|Y,M,D,h,m,s");
      return;
    }
    if (c.rate > kMaxFlowRate || c.size > kMaxMediaBody - kPlayDepictSize || c.count > kMaxBurst ||
        (sub == "send" && c.count == 0)) {
      out->push_back("ERR rate, size or count out of range");
      return;
    }
    if (sub == "frames") {
      std::lock_guard<std::mutex> lk(streamMu_);
      playFrames_ = c;
      out->push_back("OK");
      return;
    }
    auto targets = PickPlaybacks(a.kv, &err);
    size_t n = 0;
    for (auto& p : targets) {
      std::lock_guard<std::mutex> lk(p->mu);
      if (p->mediaState != 1) continue;
      Playback::Burst b;
      b.cfg = c;
      p->bursts.push_back(b);
      p->cv.notify_all();
      ++n;
      Log("PBSEND mediaflag=" + std::to_string(p->flag) + " mconn=" + std::to_string(p->mconn) +
          " event=queued " + FramesText(c));
    }
    if (!n) {
      out->push_back("ERR " + (targets.empty() ? err : "no playback with a media connection"));
      return;
    }
    out->push_back("OK playbacks=" + std::to_string(n) + " frames=" + std::to_string(c.count));
    return;
  }
  if (sub == "list") {
    const std::vector<std::shared_ptr<Playback>> all = AllOf(streamMu_, playbacks_);
    for (auto& p : all) {
      std::lock_guard<std::mutex> lk(p->mu);
      uint64_t queued = 0;
      for (const Playback::Burst& b : p->bursts) queued += b.cfg.count - b.done;
      out->push_back("PLAYBACK mediaflag=" + std::to_string(p->flag) + " conn=" + std::to_string(p->conn) +
                     " id=" + std::to_string(p->request) + " channel=" + std::to_string(p->channel) +
                     " channels=" + ChannelsText(p->channels) + " started=" + (p->started ? "1" : "0") +
                     " streamflag=" + std::to_string(p->streamFlag) + " speed=" + std::to_string(p->speed) +
                     " mconn=" + std::to_string(p->mconn) + " media=" + kMediaStateName[p->mediaState] +
                     " sent=" + std::to_string(p->sent) + " queued=" + std::to_string(queued));
    }
    out->push_back("OK count=" + std::to_string(all.size()));
    return;
  }
  if (sub == "kill") {
    std::string how;
    if (!GetHow(a, &how, out)) return;
    KillTasks(*this, how, PickPlaybacks(a.kv, &err), err, "PLAYBACKCTL", "playbacks", out);
    return;
  }
  out->push_back("ERR usage: playback frames|send|busy|refuse|list|kill ...");
}

void Device::CmdTalk(const std::vector<std::string>& words, std::vector<std::string>* out) {
  const std::string sub = words.size() > 1 ? words[1] : "";
  Args a;
  std::string err;
  if (!ParseArgs(words, 2, {"result", "count", "size", "rate", "mediaflag", "how"}, &a, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  if (sub == "refuse") {
    SetKnob(a, IsTalkRequest, "result", true, 0,
            "ERR usage: talk refuse REQ [result=R] [count=N] | talk refuse REQ off", streamMu_, talkRefuse_, out);
    return;
  }
  if (!a.plain.empty()) {
    out->push_back("ERR unexpected " + a.plain[0]);
    return;
  }
  if (sub == "send") {
    Talk::Burst b;
    if (!GetWord(a, "count", 1, &b.count, &err) || !GetWord(a, "size", 320, &b.size, &err) ||
        !GetWord(a, "rate", 0, &b.rate, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    if (b.count < 1 || b.count > kMaxBurst || b.size > kMaxMediaBody - kPlayDepictSize || b.rate > kMaxFlowRate) {
      out->push_back("ERR count, size or rate out of range");
      return;
    }
    auto targets = PickTalks(a.kv, &err);
    size_t n = 0;
    for (auto& t : targets) {
      std::lock_guard<std::mutex> lk(t->mu);
      if (t->mediaState != 1) continue;
      t->bursts.push_back(b);
      t->cv.notify_all();
      ++n;
    }
    if (!n) {
      out->push_back("ERR " + (targets.empty() ? err : "no talk-back with a media connection"));
      return;
    }
    out->push_back("OK talks=" + std::to_string(n) + " packets=" + std::to_string(b.count));
    return;
  }
  if (sub == "list") {
    const std::vector<std::shared_ptr<Talk>> all = AllOf(streamMu_, talks_);
    for (auto& t : all) {
      std::lock_guard<std::mutex> lk(t->mu);
      uint64_t queued = 0;
      for (const Talk::Burst& b : t->bursts) queued += b.count - b.done;
      out->push_back("TALK mediaflag=" + std::to_string(t->flag) + " conn=" + std::to_string(t->conn) +
                     " channel=" + std::to_string(t->channel) + " voicemode=" + std::to_string(t->voiceMode) +
                     " transfermode=" + std::to_string(t->transferMode) + " started=" + (t->started ? "1" : "0") +
                     " mconn=" + std::to_string(t->mconn) + " media=" + kMediaStateName[t->mediaState] +
                     " received=" + std::to_string(t->received) + " refused=" + std::to_string(t->refused) +
                     " bytes=" + std::to_string(t->bytes) + " sent=" + std::to_string(t->sent) +
                     " queued=" + std::to_string(queued));
    }
    out->push_back("OK count=" + std::to_string(all.size()));
    return;
  }
  if (sub == "kill") {
    std::string how;
    if (!GetHow(a, &how, out)) return;
    KillTasks(*this, how, PickTalks(a.kv, &err), err, "TALKCTL", "talks", out);
    return;
  }
  out->push_back("ERR usage: talk refuse|send|list|kill ...");
}

}  // namespace kst_emu
