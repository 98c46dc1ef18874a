// What the files of the emulated device share: the connection, stream,
// playback and talk-back records, and the helpers of their control lines.
#ifndef KST_EMULATOR_EMUDEVICEPARTS_H
#define KST_EMULATOR_EMUDEVICEPARTS_H

#include <sys/socket.h>

#include <ctime>
#include <deque>
#include <set>

#include "emudevice.h"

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
  std::shared_ptr<Transfer> transfer;  // the file transfer this connection is bound to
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
  // A send waits for room: the peer has stopped reading and the socket is full.
  std::atomic<bool> waiting{false};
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

// The device functions the login reply lists unless told otherwise.
std::vector<FunctionRecord> DefaultFunctions();

// The type ids of the remote-command requests the device answers.
std::vector<uint32_t> CommandRequestIds();

// The type ids of the search requests the device answers.
std::vector<uint32_t> QueryRequestIds();

constexpr size_t kLogBound = 200000;        // lines kept in memory
constexpr uint32_t kMaxDelayMs = 600000;
constexpr uint32_t kMaxDribbleMs = 10000;   // a dribble never takes longer than this
constexpr int kPollSliceMs = 200;
constexpr int kSendTimeoutSec = 5;
constexpr uint32_t kMaxFlowRate = 100000;   // packets a second of a flow, a playback or a talk-back

enum class ReadResult { kOk, kEof, kError, kStopping };

// Unsigned decimal, 0x hex, or a negative decimal taken as its 32-bit two's complement.
bool ParseWord(const std::string& s, uint32_t* out);

bool ParseHexBytes(const std::string& s, std::vector<uint8_t>* out);

std::string HexBytes(const uint8_t* p, size_t n);

uint32_t Fnv1a(const uint8_t* p, size_t n);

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

std::string Hex(uint32_t v);

std::string ElementText(const Element& e);

std::vector<std::string> SplitNames(const char* list);

std::string JoinNames(const std::vector<std::string>& v);

void SetAttr(std::vector<Attr>* attrs, const Attr& a);

void OmitAttr(std::vector<Attr>* attrs, const std::string& name);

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
               Args* out, std::string* err);

bool GetWord(const Args& a, const char* key, uint32_t def, uint32_t* out, std::string* err);

std::string Get(const Args& a, const char* key, const std::string& def);

// The element a control line sends: `defaults` with the line's attributes set
// and its omissions taken out.
Element ControlElement(const std::string& name, std::vector<Attr> defaults, const Args& a);

// The command packet of type `id` that carries `e` under `serial` (flag 0), with
// the SEND line that logs it in *what.
std::vector<uint8_t> CommandPacket(uint32_t connId, uint32_t serial, uint32_t id, const Element& e,
                                   std::string* what);

ReadResult ReadFull(int fd, uint8_t* p, size_t n, const std::atomic<bool>& stopping);

// Writes everything or fails; the socket carries a send time-out.
bool WriteAll(int fd, const uint8_t* p, size_t n);

// Option "how" of a kill, "close" unless given; false after "ERR how=close|reset".
bool GetHow(const Args& a, std::string* how, std::vector<std::string>* out);

// Shuts a media connection down as a kill: orderly, or with a reset.
bool KillMedia(const std::string& how, std::mutex& mu, int& fd, std::string& closeReason);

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
bool TakeKnob(std::map<uint32_t, Device::Knob>& knobs, uint32_t id, uint32_t* value);

// "REQ [KEY=V] [count=N]" or "REQ off" (words from 2 on): sets or clears the knob of
// request REQ in `knobs` under `mu`; V is 5 unless given, and KEY is refused unless
// `keyAllowed`. Answers "OK", `usage` or "ERR ...".
void SetKnob(const Args& a, bool (*isRequest)(uint32_t), const char* key, bool keyAllowed, uint32_t defCount,
             const std::string& usage, std::mutex& mu, std::map<uint32_t, Device::Knob>& knobs,
             std::vector<std::string>* out);

// Every entry of `all`, taken under `mu`.
template <class T>
std::vector<std::shared_ptr<T>> AllOf(std::mutex& mu, const std::map<uint32_t, std::shared_ptr<T>>& all) {
  std::vector<std::shared_ptr<T>> out;
  std::lock_guard<std::mutex> lk(mu);
  for (auto& e : all) out.push_back(e.second);
  return out;
}

// The full-size picture configuration of 32 channels (emudeviceconfigpicture.cpp).
std::vector<Element> PictureFixture(uint32_t seed);
// A read-only platform part for "config fixture NAME" (135/0x1, 135/0x2, 135/0x8):
// its key, records and "ConfigLen"; false for another name.
bool PlatformConfigFixture(const std::string& name, uint32_t* id, uint32_t* selector, std::vector<Element>* records,
                           std::string* configLen);

}  // namespace kst_emu

#endif
