// The emulated device: serves command connections, answers requests by rule or
// by the built-in handler of their type id, injects packets on demand, and
// logs everything it receives.
#ifndef KST_EMULATOR_EMUDEVICE_H
#define KST_EMULATOR_EMUDEVICE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "emutypes.h"
#include "emuwire.h"

namespace kst_emu {

#ifndef KESTRION_LOGIN_CONSTANT
#define KESTRION_LOGIN_CONSTANT 0x4B455354
#endif

// The family's login constant K; the check value of client number c is c + K.
constexpr uint32_t kLoginConstant = static_cast<uint32_t>(KESTRION_LOGIN_CONSTANT);

// Media framing as the device sees it.
constexpr uint32_t kMediaMagic = 0x05011150;
constexpr uint32_t kMediaSingle = 0x1001;
constexpr uint32_t kMediaSegmented = 0x1002;
constexpr uint32_t kMediaHeaderSize = 32;
constexpr uint32_t kSegmentHeaderSize = 28;
constexpr uint32_t kMaxMediaBody = 1048544;  // a 1 MiB receive buffer less the header

struct DeviceOptions {
  uint32_t maxBody = kDefaultMaxBody;
  uint32_t loginFlag = 0x12345678;
  bool loginFlagRandom = false;              // a fresh random flag for every request
  uint32_t loginRet = 0;
  uint32_t maxConnections = 1024;
  std::map<std::string, std::string> users;  // name -> password
  uint32_t heartbeatMs = 5000;               // period of the notices after a login; 0 none
  bool probeV1 = false;                      // answer the five-byte version probe
};

// One device function as the login reply lists it.
struct FunctionRecord {
  const char* name;  // nullptr: the index has no name and is never listed
  uint32_t major, minor, revision;
  bool listed;
};

struct ControlTable;

class Device {
  friend struct ControlTable;  // the control commands, one row each (emudevice.cpp)

 public:
  struct Conn;
  struct Stream;  // a media session handed out by a live or remote-desktop create
  struct MediaTask;  // a playback's or a talk-back's sender and media connection
  struct Playback;  // a playback handed out by a history stream create (its MediaFlag)
  struct Talk;      // a talk-back handed out by a voice stream create (its MediaFlag)
  struct ConfigStore;  // the configuration store (emudeviceconfig.cpp)

  // One decoded request as a handler sees it.
  struct Request {
    std::shared_ptr<Conn> conn;
    Header header;
    Document doc;
    const PacketType* type;
  };
  using Handler = std::function<void(Device&, const Request&)>;

  explicit Device(const DeviceOptions& options);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  enum class Kind { kCommand, kMedia, kRegister };

  // Serves a freshly accepted command connection on a thread of its own.
  void Adopt(int fd, const std::string& peer);
  // The same for a connection accepted on a media port.
  void AdoptMedia(int fd, const std::string& peer);
  // The ports the login reply advertises unless told otherwise.
  void SetListeningPorts(uint16_t cmd, uint16_t media);

  // Executes one control line. Appends the answer lines to `out`: data lines
  // first, then one line that starts with "OK" or "ERR".
  void Execute(const std::string& line, std::vector<std::string>* out);
  // The control lines "help" lists, one per line ("ports", "log [from=N] [max=N]", ...).
  static std::vector<std::string> ControlUsage();

  bool QuitRequested() const { return quit_.load(); }
  void SetPortsText(const std::string& text);
  void SetLogFile(FILE* f) { logFile_ = f; }
  void SetVerbose(bool v) { verbose_ = v; }
  void Log(const std::string& line);

  // Built-in answer of a request type; a control rule for the id wins over it.
  void RegisterHandler(uint32_t requestId, Handler handler);

  // Answers `r` with a packet of `replyId` carrying `attrs`, after `delayMs`.
  void Answer(const Request& r, uint32_t replyId, const std::vector<Attr>& attrs, uint32_t delayMs);
  // The same with a whole packet element (attributes and child records).
  void AnswerElement(const Request& r, uint32_t replyId, const Element& e, uint32_t delayMs);
  // Answers `r` with the error header (flag 1, length 0, the request's serial).
  void AnswerError(const Request& r, uint32_t delayMs);
  // The attributes a packet of `id` carries unless told otherwise.
  std::vector<Attr> DefaultAttrs(uint32_t id) const;

  // Closes every connection, stops the sender and joins every thread.
  void Shutdown();

 private:
  // A control rule for one request type id.
  struct Rule {
    enum Kind { kReply, kError, kDrop } kind = kReply;
    uint32_t replyId = 0;
    uint32_t delayMs = 0;
    uint32_t times = 1;      // answers per request (2 answers twice)
    int64_t remaining = -1;  // requests it still applies to; -1 for ever
    std::vector<Attr> set;   // attributes set or added
    std::vector<std::string> omit;
    std::string echoField;   // reply attribute that carries the request's serial ...
    std::string echoFrom;    // ... or the value of this request attribute
  };
  struct Job {
    std::shared_ptr<Conn> conn;
    std::vector<uint8_t> bytes;
    std::string what;
    const char* closeReason = nullptr;  // not null: close the connection instead of sending
  };
  // How the login request is answered besides the checks.
  struct LoginKnobs {
    uint32_t refuse = 0;          // CmdReply forced on the next logins; 0 none
    int64_t refuseCount = -1;     // logins it still applies to; -1 for ever
    int check = 0;                // 0 the right check value, 1 the right one plus 1, 2 `checkValue`
    uint32_t checkValue = 0;
    int64_t cmdPort = -1, tcpPort = -1, rtpPort = -1;  // -1: the ports listened on
    uint32_t maxLogins = 0;       // logged-in connections allowed; 0 no limit (25 beyond it)
  };

  std::shared_ptr<Conn> AdoptAs(int fd, const std::string& peer, Kind kind);
  void Serve(std::shared_ptr<Conn> c);
  void ServeMedia(std::shared_ptr<Conn> c);
  bool HandleMediaPacket(const std::shared_ptr<Conn>& c, const uint8_t* hdr, const std::vector<uint8_t>& body);
  void HandleLogin(const Request& r);
  void HandleDeviceAnswer(const std::shared_ptr<Conn>& c, uint32_t serial, uint32_t sentType, const Document& doc);
  // The answer to a registration the device sent: its CenterTime checked and logged.
  void RegistrationAnswered(const Conn& c, const std::string& who, uint32_t serial, const std::string& centerTime);
  void HeartbeatLoop();
  void SendHeartbeat(const std::shared_ptr<Conn>& c);
  void ScheduleClose(const std::shared_ptr<Conn>& c, const char* reason, uint32_t delayMs);
  void CmdLogin(const std::vector<std::string>& words, std::vector<std::string>* out);
  void CmdFunction(const std::vector<std::string>& words, std::vector<std::string>* out);
  void CmdHeartbeat(const std::vector<std::string>& words, std::vector<std::string>* out);
  void CmdForceDelete(const std::vector<std::string>& words, std::vector<std::string>* out);
  void CmdMedia(const std::vector<std::string>& words, std::vector<std::string>* out);
  void CmdRegister(const std::vector<std::string>& words, std::vector<std::string>* out);
  void CmdUser(const std::vector<std::string>& words, std::vector<std::string>* out);
  void CmdProbe(const std::vector<std::string>& words, std::vector<std::string>* out);
  void CmdStream(const std::vector<std::string>& words, std::vector<std::string>* out);

  // Live and remote-desktop streams: the requests 136..142 and 261..269, the
  // binding of a media connection by its flag, and the frames of a started stream.
  void HandleStreamRequest(const Request& r);
  // After the flag `flag` of `c` was accepted: binds the connection to its stream.
  void BindStream(const std::shared_ptr<Conn>& c, uint32_t flag);
  // A media connection ended: its stream stops and is forgotten.
  void StreamMediaClosed(const Conn& c);
  // Starts the frames of `s` when it is started and bound and none flow yet.
  void MaybeStartFlow(const std::shared_ptr<Stream>& s);
  void StopFlow(const std::shared_ptr<Stream>& s, const char* why);
  void FlowLoop(std::shared_ptr<Stream> s, std::shared_ptr<Conn> media);
  // Playback: the requests 124..134 and 185, the binding of its media
  // connection, and the frames pushed on it.
  void HandlePlaybackRequest(const Request& r);
  void PlaybackLoop(std::shared_ptr<Playback> p, std::shared_ptr<Conn> media);
  std::vector<std::shared_ptr<Playback>> PickPlaybacks(const std::map<std::string, std::string>& kv, std::string* err);
  void CmdPlayback(const std::vector<std::string>& words, std::vector<std::string>* out);
  // Talk-back: the requests 148..154, the binding, the audio in both directions.
  void HandleTalkRequest(const Request& r);
  // One media packet of the library on a talk-back connection: checked and logged.
  void TalkAudio(const std::shared_ptr<Conn>& c, const uint8_t* hdr, const std::vector<uint8_t>& body);
  void TalkLoop(std::shared_ptr<Talk> t, std::shared_ptr<Conn> media);
  // Playback and talk-back alike: binds `c` when `flag` is a playback's or a
  // talk-back's MediaFlag (false when it is neither) and starts its sender ...
  bool BindMedia(const std::shared_ptr<Conn>& c, uint32_t flag);
  template <class T>
  bool BindTask(const std::shared_ptr<Conn>& c, uint32_t flag, const std::map<uint32_t, std::shared_ptr<T>>& all,
                const char* tag, std::shared_ptr<T> Conn::*slot,
                void (Device::*loop)(std::shared_ptr<T>, std::shared_ptr<Conn>));
  // ... forgets the binding when the media connection `c` ended, its sender ended ...
  void TaskMediaClosed(const std::shared_ptr<Conn>& c);
  template <class T>
  void TaskMediaClosed(const std::shared_ptr<Conn>& c, std::shared_ptr<T> Conn::*slot, const char* tag,
                       std::string (*counts)(const T&));
  // ... and ends the sender (StopTask: for good, "stopping" unless a reason is set).
  void EndSender(MediaTask& t);
  void StopTask(MediaTask& t);
  // Writes `bytes` of `t`'s sender on `media` with `t`'s lock `lk` let go meanwhile;
  // false when they did not go out, *failed then unless `t` or the device stops.
  bool SendUnlocked(std::unique_lock<std::mutex>& lk, MediaTask& t, Conn& media, const std::vector<uint8_t>& bytes,
                    bool* failed);
  std::vector<std::shared_ptr<Talk>> PickTalks(const std::map<std::string, std::string>& kv, std::string* err);
  void CmdTalk(const std::vector<std::string>& words, std::vector<std::string>* out);
  // Remote commands: a request checked field by field, then answered by its knob or
  // by the default reply of its type.
  struct CommandKnob {
    enum Mode { kReply, kSilent, kError } mode = kReply;
    std::vector<Attr> set;          // reply attributes set or added
    std::vector<std::string> omit;  // reply attributes (or Reserve_i) left out
    std::string reserve;            // "A,B,C" the reply's Reserve words, "none" no Reserve; "" the default
    uint32_t delayMs = 0;
    uint32_t jitterMs = 0;          // a further delay of 0..jitterMs, fixed per serial
    int64_t busy = 0;               // busy answers before the others; -1 for ever
    int64_t remaining = -1;         // requests (after the busy ones) it applies to; -1 for ever
    std::string echoField, echoFrom;  // reply attribute that carries a request attribute
  };
  void HandleCommandRequest(const Request& r);
  // Configuration (emudeviceconfig.cpp): SetCfg kept in the store, GetCfg answered from it.
  void HandleConfigRequest(const Request& r);
  void CmdConfig(const std::string& line, const std::vector<std::string>& words, std::vector<std::string>* out);
  std::shared_ptr<ConfigStore> Config();
  std::shared_ptr<ConfigStore> config_;  // made on first use, under mu_
  void CmdCommand(const std::vector<std::string>& words, std::vector<std::string>* out);
  std::map<uint32_t, CommandKnob> commandKnobs_;  // by request id, under mu_
  // Transparent data (emudevicetransparent.cpp): 259 checked and answered with 260,
  // the text and RequestLen echoed unless a control line scripts the answer.
  struct TransparentKnob {
    uint32_t cmdReply = 0;
    int64_t responseLen = -1;  // -1: RequestLen echoed
    int64_t size = -1;         // >= 0: a generated text of that many characters
    std::string response;      // used when set (and size is -1); else the text echoed
    bool haveResponse = false;
  };
  void HandleTransparentRequest(const Request& r);
  void CmdTransparent(const std::vector<std::string>& words, std::vector<std::string>* out);
  TransparentKnob transparentKnob_;  // under mu_
  // Record searches (emudevicequeries.cpp): stores, cursors and knobs, made on first use.
  struct QueryState;
  QueryState& Queries();
  void HandleQueryRequest(const Request& r);
  void CmdQuery(const std::vector<std::string>& words, std::vector<std::string>* out);
  std::shared_ptr<QueryState> queries_;  // set under mu_
 public:
  // The bytes of the record-set file `name` a 257 wrote; false when there is none.
  bool RecordSetFile(const std::string& name, std::vector<uint8_t>* out);

 private:
  // Events (emudeviceevents.cpp): 68, 70 and 271 checked and logged, 271 answered
  // with an event channel's media session; the channel's media connection bound by
  // it; notices and depicts sent by control lines on sender threads of their own.
  struct EventChannel;
  void HandleEventRequest(const Request& r);
  bool BindEventChannel(const std::shared_ptr<Conn>& c, uint32_t flag);
  bool EventChannelFree(uint32_t flag);
  void EventMediaClosed(const std::shared_ptr<Conn>& c);
  // Runs `body` on a sender thread of its own after every earlier one of `queue`.
  void StartEventSender(const std::string& queue, std::function<void()> body);
  void StopEventSenders();
  void CmdEvent(const std::vector<std::string>& words, std::vector<std::string>* out);
  // File transfers (emudevicetransfers.cpp): the creates 51 and 56 and the releases 54
  // and 59; a transfer's media connection bound by its MediaFlag; its packets.
 public:
  struct Transfer;
  struct Transfers;

 private:
  static std::shared_ptr<Transfers> MakeTransfers();
  void HandleTransferRequest(const Request& r);
  bool BindTransfer(const std::shared_ptr<Conn>& c, uint32_t flag);
  // One media packet on a transfer's connection; false when `c` carries no transfer.
  bool TransferPacket(const std::shared_ptr<Conn>& c, const uint8_t* hdr, const std::vector<uint8_t>& body);
  void TransferMediaClosed(const std::shared_ptr<Conn>& c);
  bool TransferFlagFree(uint32_t flag);
  void TransferLoop(std::shared_ptr<Transfer> t, std::shared_ptr<Conn> media);
  void StopTransfers();
  void CmdTransfer(const std::vector<std::string>& words, std::vector<std::string>* out);
  std::shared_ptr<Transfers> xfer_ = MakeTransfers();
  std::mutex xferCtlMu_;  // one transfer control line at a time
  // Writes all of `bytes` on `c` without holding anything across a full send
  // buffer: the connection's send lock is held for one short wait at a time,
  // and the write gives up when `abort` says so, the device stops or the
  // connection closes.
  // Writes all of `bytes`; `waiting`, when given, tells whether the last try found the
  // socket full.
  bool PushBytes(Conn& c, const std::vector<uint8_t>& bytes, const std::atomic<bool>& abort,
                 std::atomic<bool>* waiting = nullptr);
  // A fresh media number (never 0 or 0xFFFFFFFF, none in use by any kind); under streamMu_.
  uint32_t FreshNumberLocked();
  // Whether `flag` names a stream, playback or talk-back without a media connection.
  bool FlagIsFree(uint32_t flag);
  std::vector<std::shared_ptr<Stream>> PickStreams(const std::map<std::string, std::string>& kv, std::string* err);
  std::vector<std::shared_ptr<Conn>> MediaTargets(const std::map<std::string, std::string>& kv, std::string* err);
  void HandlePacket(const std::shared_ptr<Conn>& c, const Header& h, std::vector<uint8_t>& body);
  void Dispatch(const Request& r);
  void Refuse(const Conn& c, uint32_t serial, const std::string& reason, const std::string& detail);
  void SendError(const std::shared_ptr<Conn>& c, uint32_t serial, uint32_t delayMs);
  void SendNow(const std::shared_ptr<Conn>& c, const std::vector<uint8_t>& bytes, const std::string& what);
  void Schedule(const std::shared_ptr<Conn>& c, std::vector<uint8_t> bytes, std::string what, uint32_t delayMs);
  void SenderLoop();
  void CloseConn(Conn& c, const char* reason);
  std::vector<std::shared_ptr<Conn>> Targets(const std::map<std::string, std::string>& kv, std::string* err);
  // The connections of `pool` (conns_ or mediaConns_) not yet finished; only number
  // `want` unless it is 0.
  std::vector<std::shared_ptr<Conn>> OpenConns(const std::vector<std::shared_ptr<Conn>>& pool, uint32_t want = 0);
  // The open connections of `pool` that option `key` picks (all when it is absent);
  // none gives *err: "bad KEY", or `none` (with the number asked for).
  std::vector<std::shared_ptr<Conn>> PickConns(const std::vector<std::shared_ptr<Conn>>& pool,
                                               const std::map<std::string, std::string>& kv, const std::string& key,
                                               const std::string& none, std::string* err);
  // Sends `e` as a packet of type `id` that the device itself starts, keeping its
  // serial for the library's answer; returns the serial.
  uint32_t SendDeviceRequest(const std::shared_ptr<Conn>& c, uint32_t id, const Element& e);

  // Control commands.
  void CmdLog(const std::map<std::string, std::string>& kv, std::vector<std::string>* out);
  void CmdRule(const std::vector<std::string>& words, std::vector<std::string>* out);
  void CmdSend(const std::vector<std::string>& words, std::vector<std::string>* out);
  void CmdMalformed(const std::vector<std::string>& words, std::vector<std::string>* out);
  void CmdClose(const std::map<std::string, std::string>& kv, std::vector<std::string>* out);

  uint32_t NextDeviceSerial();

  DeviceOptions options_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> silence_{false};
  FILE* logFile_ = nullptr;
  bool verbose_ = false;

  std::mutex logMu_;
  std::deque<std::string> log_;  // dropping the oldest lines costs nothing per line
  size_t logBase_ = 0;  // index of log_[0]; the oldest lines are dropped past a bound

  mutable std::mutex mu_;  // rules, handlers, connections, ports text, login flag
  std::map<uint32_t, Handler> handlers_;
  std::map<uint32_t, Rule> rules_;
  std::vector<std::shared_ptr<Conn>> conns_;
  std::vector<std::shared_ptr<Conn>> mediaConns_;
  uint32_t nextMediaConnId_ = 1;
  uint16_t cmdPort_ = 0;
  uint16_t mediaPort_ = 0;
  LoginKnobs login_;
  std::vector<FunctionRecord> functions_;
  std::set<std::string> forcedUsers_;  // users the device forced out
  int64_t mediaReply_ = 0;             // answer to the flag packet; -1 none
  int64_t mediaExpect_ = -1;           // the one flag accepted (others get 1); -1 any
  std::vector<uint8_t> probeReply_;    // the answer to the five-byte probe
  std::thread beater_;

  // Streams (under streamMu_; taken after mu_ where both are held, never before it).
  struct FlowConfig {
    uint32_t rate = 25;          // packets per second; 0 as fast as the socket takes them
    uint32_t size = 1024;        // data bytes per frame
    uint32_t segments = 0;       // 0 single packets, else segmented packets of this many frames
    uint32_t frameType = 1;
    int64_t channel = -1;        // -1: the channel of the create request
    bool stamp = false;          // send time (CLOCK_MONOTONIC ns, big-endian) in data bytes 0..7
    bool fixedTime = false;      // a fixed time record instead of the clock's
    uint32_t count = 0;          // packets per flow; 0 until stopped
    uint32_t firstSerial = 1;    // serial of the first frame of a new stream
  };

 public:
  struct Knob {  // a refusal or busy knob (public: helpers outside the class set and spend it)
    uint32_t value = 0;
    int64_t remaining = -1;    // requests it still applies to; -1 for ever
  };

 private:
  std::mutex streamMu_;
  std::map<uint32_t, std::shared_ptr<Stream>> streams_;  // by media session number
  uint32_t nextSession_ = 1;
  FlowConfig flow_;
  std::map<uint32_t, Knob> streamRefuse_;        // request id -> Result of a refusal
  int sessionMode_ = 0;                          // 0 allocate, 1 leave "MediaSession" out, 2 `sessionValue_`
  uint32_t sessionValue_ = 0;
  int64_t sessionRemaining_ = -1;                // creates the mode still applies to; -1 for ever
  // Playback and talk-back (under streamMu_ too; their numbers share the
  // streams' range).
  // (Public: the frame builders outside the class read them.)
 public:
  struct PlaybackFrames {
    uint32_t rate = 25;        // frames a second; 0 as fast as the socket takes them
    uint32_t size = 1024;      // data bytes per frame
    uint32_t frameType = 1;
    uint32_t count = 0;        // frames per start (flows) or in all (a send); 0 no limit (flows only)
    int64_t channel = -1;      // -1 the playback's own channel, -2 cycle over its channel set
    int64_t flag = -1;         // Flags[0]; -1 the StreamFlag in force
    int timeMode = 0;          // 0 fixed, 1 now, 2 the create's BeginTime, 3 `time`
    uint16_t time[6] = {0, 0, 0, 0, 0, 0};
    uint32_t step = 0;         // seconds added per frame of one flow or send
    bool flow = true;          // a start sends frames by itself
  };

 private:
  // " at=MS": milliseconds since the device started, on the request lines of
  // playback and talk-back (the library's retries are timed by them).
  std::string AtText() const;
  const std::chrono::steady_clock::time_point born_ = std::chrono::steady_clock::now();
  std::map<uint32_t, std::shared_ptr<Playback>> playbacks_;  // by MediaFlag
  std::map<uint32_t, std::shared_ptr<Talk>> talks_;          // by MediaFlag
  PlaybackFrames playFrames_;
  std::map<uint32_t, Knob> playBusy_;    // request id -> busy answers left
  std::map<uint32_t, Knob> playRefuse_;  // request id -> CmdReply of a refusal
  std::map<uint32_t, Knob> talkRefuse_;  // request id -> CmdReply/Result of a refusal
  // How 271 is answered (under streamMu_).
  struct EventKnobs {
    enum Answer { kReply, kSilent, kError } answer = kReply;
    uint32_t reply = 0;  // CmdReply
    enum Session { kSessionFresh, kSessionNone, kSessionValue } session = kSessionFresh;
    uint32_t sessionValue = 0;
    uint32_t delayMs = 0;  // the 272 goes out this much later
  };
  EventKnobs eventKnobs_;
  std::map<uint32_t, std::shared_ptr<EventChannel>> eventChannels_;  // by media session, under streamMu_
  std::mutex eventSenderMu_;
  std::condition_variable eventTurnCv_;
  std::vector<std::thread> eventSenders_;
  std::map<std::string, std::pair<uint64_t, uint64_t>> eventTurns_;  // queue -> sends given out, done
  mutable uint64_t flagState_ = 0;  // generator of random login flags (under mu_)
  uint32_t nextConnId_ = 1;
  uint32_t nextDeviceSerial_ = 0x10000;
  std::string portsText_;

  std::mutex jobMu_;
  std::condition_variable jobCv_;
  std::multimap<std::chrono::steady_clock::time_point, Job> jobs_;
  std::thread sender_;
};

// Splits a control line into words; "..." quotes a word (with \" and \\ inside).
std::vector<std::string> SplitWords(const std::string& line);

}  // namespace kst_emu

#endif
