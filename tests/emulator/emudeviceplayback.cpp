// The emulated device's playback and talk-back.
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

// Length of the depict that Media44 writes: channel at offset 0, the 16-byte time at 8, frame type
// at 24, the constant 3 at 28, two flag words at 32 and 36. The words at 4 and 40 stay zero, and
// the last of them ends at byte 44.
constexpr uint32_t kPlayDepictSize = 44;
// Marks a flowLeft that never runs down. A start whose frame settings have count 0 gets this
// value, and PlaybackLoop leaves it undecremented.
constexpr uint64_t kUnlimited = ~0ull;
// Upper bound of count in the frame settings and in the bursts of both commands.
constexpr uint32_t kMaxBurst = 1000000;
// Indexed by mediaState: BindTask sets 1 and TaskMediaClosed sets 2, so a further state needs an
// entry here before a list command prints it.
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

// Requests are the even ids of the range, so 126 passes and 127 does not; 185 is the second form
// of create and lies outside it. SetKnob gets this function as its filter for the REQ word.
bool IsPlaybackRequest(uint32_t id) { return id == 185 || (id >= 124 && id <= 134 && id % 2 == 0); }
bool IsTalkRequest(uint32_t id) { return id >= 148 && id <= 154 && id % 2 == 0; }

// The order matters twice: ReadWords demands it of the attributes, and ReadTime copies entry i
// into t[i], which later code reads as year to second.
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
  // Comparing whole lists catches a missing, extra, repeated or reordered attribute in one step.
  if (got != names) {
    *reason = "attributes";
    *detail = "<" + e.name + "> expected [" + JoinNames(names) + "] got [" + JoinNames(got) + "]";
    return false;
  }
  for (const Attr& a : e.attrs) {
    uint32_t x = 0;
    // Writing the number back and comparing rejects spellings that are not the canonical one:
    // "007" would parse as 7, whose text is "7", so it is refused.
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

// The set is ordered, so the text does not depend on the order of the inserts: inserting 7 and
// then 2 gives "2,7". An empty set gives "none" so that the log field is never blank.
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
  // These are the values of time mode 0. Mode 1 replaces them with the current UTC time, mode 2
  // with `begin`, and a higher mode with the time given in `cfg`.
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
    // Copies 12 bytes, so both sources must hold six 16-bit fields in the order year to second.
    std::memcpy(f, cfg.timeMode == 2 ? begin : cfg.time, sizeof f);
    ms = 0;
    weekday = 0;
  }
  // Frame 0 carries the base time untouched, and so does every frame when step is 0.
  if (cfg.step && index) {
    // Going through seconds lets minutes, hours and days carry over. With the fixed time, step 10
    // and index 3, 30 seconds are added to 10:20:30 and the frame carries 10:21:00.
    const time_t at = UtcSeconds(f) + static_cast<time_t>(cfg.step) * static_cast<time_t>(index);
    std::tm tm{};
    ::gmtime_r(&at, &tm);
    const int v[6] = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    for (int i = 0; i < 6; ++i) f[i] = static_cast<uint16_t>(v[i]);
    // The fixed time keeps its 5 even when the steps move it to another date; with the other modes
    // a stepped frame carries 0.
    if (cfg.timeMode != 0) weekday = 0;
  }
  // The weekday goes last on the wire. Each field is written high byte first, so 2019 (0x07E3)
  // becomes 07 E3.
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
  // The buffer starts zeroed, and the fields not written below rely on that, among them the depict
  // words at offsets 4 and 40 and, when `time` is null, the 16 time bytes.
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
  // Only the low byte of the start counts. For seq 2 it is 262 & 0xFF = 6, so the data runs 6, 7,
  // 8 and so on. As 131 is odd, 256 successive packets all start with a different byte, after
  // which the pattern repeats.
  const uint32_t start = static_cast<uint32_t>(seq * 131u);
  for (uint32_t i = 0; i < size; ++i) x[i] = static_cast<uint8_t>((start + i) & 0xFF);
  return b;
}

// Spells the special values as the command takes them: channel -1 is "own", -2 is "cycle", and a
// negative flag is "current".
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

// Milliseconds since born_, taken from the steady clock so that setting the system time cannot
// make the log's times jump.
std::string Device::AtText() const {
  return " at=" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - born_)
                                     .count());
}

// Hands out a number that no stream, playback, talk or event channel uses. They share one number
// space because a media connection names only the number, and BindMedia must find a single owner
// for it. The caller must hold streamMu_ until the number is in its map, or a second caller could
// be given the same one.
uint32_t Device::FreshNumberLocked() {
  uint32_t n = 1;
  for (uint32_t tries = 0; tries < 1000000; ++tries) {
    n = nextSession_++;
    // Wraps before 0xFFFFFFFF is handed out, and goes back to 1 rather than 0, since a refused
    // create answers with MediaFlag 0.
    if (nextSession_ == 0xFFFFFFFF) nextSession_ = 1;
    if (n != 0 && n != 0xFFFFFFFF && !streams_.count(n) && !playbacks_.count(n) && !talks_.count(n) &&
        !eventChannels_.count(n))
      break;
  }
  return n;
}

// Tells whether a media connection could still take `flag`. An owner found in one of the three
// maps is free when it has no live, unfinished media connection; a flag with no owner there is
// left to EventChannelFree.
bool Device::FlagIsFree(uint32_t flag) {
  if (TransferFlagFree(flag)) return true;
  std::shared_ptr<Stream> s;
  std::shared_ptr<Playback> p;
  std::shared_ptr<Talk> t;
  {
    // The owner is copied out and streamMu_ released before the owner's own mutex is taken below,
    // so the two locks are not nested. The shared_ptr keeps the owner alive if a destroy erases it
    // in between.
    std::lock_guard<std::mutex> lk(streamMu_);
    auto si = streams_.find(flag);
    if (si != streams_.end()) s = si->second;
    auto pi = playbacks_.find(flag);
    if (pi != playbacks_.end()) p = pi->second;
    auto ti = talks_.find(flag);
    if (ti != talks_.end()) t = ti->second;
  }
  auto none = [](const std::weak_ptr<Conn>& w) {
    // The link to the connection is weak, so a connection that is already gone counts as none, as
    // does one that still exists but has finished.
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
  return EventChannelFree(flag);
}

// Writes the whole buffer or returns false, which happens on an abort, on shutdown, on a closed
// descriptor or on a socket error. After false the peer may hold part of a packet, so nothing more
// may be sent on that connection. `waiting`, if given, is raised while the socket has no room and
// lowered at the next progress.
bool Device::PushBytes(Conn& c, const std::vector<uint8_t>& bytes, const std::atomic<bool>& abort,
                       std::atomic<bool>* waiting) {
  size_t done = 0;
  while (done < bytes.size()) {
    // Looked at before every attempt. As the poll below lasts at most 50 ms, a stop ends even a
    // write to a peer that has stopped reading.
    if (abort.load() || stopping_.load()) return false;
    int fd;
    ssize_t r;
    int err = 0;
    {
      std::lock_guard<std::mutex> lk(c.sendMu);
      if (c.fd < 0) return false;
      fd = c.fd;
      // MSG_DONTWAIT returns at once even on a blocking socket, so sendMu is held only briefly.
      // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that would end the
      // process. A short write is normal: after 600 of 1000 bytes, the next round sends from
      // offset 600.
      r = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      // Saved at once, since a later library call may overwrite errno.
      if (r < 0) err = errno;
    }
    if (r > 0) {
      done += static_cast<size_t>(r);
      if (waiting) waiting->store(false);
      continue;
    }
    if (r < 0 && err == EINTR) continue;
    if (r == 0 || (err != EAGAIN && err != EWOULDBLOCK)) return false;
    if (waiting) waiting->store(true);
    // The peer does not read (a paused playback holds its receive thread):
    // wait for room without the lock, so that closing the connection or a
    // kill is never held up. A closed and reused descriptor only wakes this
    // early; the next round sees fd < 0.
    pollfd pfd{fd, POLLOUT, 0};
    ::poll(&pfd, 1, 50);
  }
  return true;
}

// Handles a playback request in fixed stages: check the packet's form, ask the knobs, create or
// look up the playback, apply the operation, log, then answer. A malformed packet gets an error
// answer and is done before the knobs are asked, so it uses none up. A destroy stops the sender as
// a last step.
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
  // One map takes the attributes of the packet and of its HistoryStreamPara, so the create's log
  // line can read Version and Channel from the same place.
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
      // The leading `ok` guards the indexing: children[0] and children[1] are touched only once
      // the count is known to be 2.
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
    // Busy is asked first and wins, so a request answered busy leaves the refuse knob as it was.
    // The refuse knob supplies its own cmdreply, while busy is fixed at 2.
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
    // A create refused by a knob makes no playback; its reply carries MediaFlag 0 and the log says
    // "none".
    if (why.empty()) {
      auto p = std::make_shared<Playback>();
      p->conn = r.conn->id;
      p->request = id;
      p->channel = v["Channel"];
      for (int i = 0; i < 6; ++i) p->begin[i] = static_cast<uint16_t>(beginTime[i]);
      // One lock covers choosing the number and entering it in the map. The playback is completely
      // filled in before it becomes visible to other threads.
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
  // A knob's refusal goes out as it is, even for an unknown flag. Otherwise the playback must
  // exist and must have been created on this same connection.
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
  // True means that no knob refused and that `p` is set and belongs to this connection, so the
  // cases below may use `p` without a further test.
  const bool apply = why.empty();
  switch (id) {
    case 126:
      line += " Version=" + std::to_string(v["Version"]);
      if (apply) {
        // Taking it out of the map keeps a new media connection from finding it. The local `p`
        // keeps it alive until its sender is stopped after the answer. The map is searched again
        // because the lock was released since the first lookup.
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
        // PlaybackLoop reads this for every frame whose settings say flag "current", so a seek
        // shows from the next frame built, without restarting the flow.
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
          // The settings are copied and streamMu_ released before the playback's mutex is taken,
          // which keeps the two locks from nesting.
          std::lock_guard<std::mutex> lk(streamMu_);
          cfg = playFrames_;
        }
        std::lock_guard<std::mutex> lk(p->mu);
        if (op == 1) {
          // Every start takes the frame settings in force and a fresh count.
          p->started = true;
          p->flowCfg = cfg;
          // With the flow off nothing is sent; a count of 25 gives 25 frames; a count of 0 gives a
          // flow without end.
          p->flowLeft = !cfg.flow ? 0 : cfg.count ? cfg.count : kUnlimited;
          // Lets the loop notice a start that arrives during a running flow: the number no longer
          // matches the one it remembered, so it ends that flow as "restart" and begins a new one.
          ++p->flowGen;
        } else if (op == 2) {
          p->started = false;
        } else if (op == 3) {
          // Recorded for the list command; PlaybackLoop takes its pace from the frame settings and
          // does not read the speed.
          p->speed = v["Speed"];
        }
        // Wakes a sender that is idle or waiting for its next frame, so the change takes effect
        // without waiting out that time.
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
      // Set before StopTask, which fills in a reason only where there is none, so that
      // TaskMediaClosed can report "after-destroy". The block ends first because StopTask takes
      // ctlMu itself and a std::mutex cannot be locked twice by one thread.
      std::lock_guard<std::mutex> ctl(p->ctlMu);
      p->stopWhy = "destroy";
    }
    StopTask(*p);
  }
}

// Stops the sender thread and waits for it. The callers here hold ctlMu, which keeps two threads
// from joining at once. They must not hold t.mu, since the sender needs it to leave its loop.
// Notifying under t.mu closes the gap in which the sender has checked `stop` but is not yet
// waiting.
void Device::EndSender(MediaTask& t) {
  t.stop.store(true);
  {
    std::lock_guard<std::mutex> lk(t.mu);
    t.cv.notify_all();
  }
  // Not joinable when no media connection was ever bound or when the thread has already been
  // joined.
  if (t.thread.joinable()) t.thread.join();
}

// Writes one packet with the task's mutex released, so that requests and commands are not held up
// by a slow peer. `lk` must be locked on entry and is locked again on return, but the task's state
// may have changed in between. `failed` becomes true only for a real write failure, not for a
// write cut short by a stop or by shutdown.
bool Device::SendUnlocked(std::unique_lock<std::mutex>& lk, MediaTask& t, Conn& media,
                          const std::vector<uint8_t>& bytes, bool* failed) {
  lk.unlock();
  const bool written = PushBytes(media, bytes, t.stop, &t.waiting);
  lk.lock();
  if (!written) *failed = !t.stop.load() && !stopping_.load();
  return written;
}

void Device::StopTask(MediaTask& t) {
  std::lock_guard<std::mutex> ctl(t.ctlMu);
  // The first reason given stays, so a destroy is not overwritten by the general "stopping".
  if (!t.stopWhy) t.stopWhy = "stopping";
  EndSender(t);
}

// Binds a media connection to the playback or talk that owns `flag` and starts its sender. False
// means only that `all` has no such flag. A flag whose connection is still alive also returns
// true, but is logged as taken and leaves the new connection's slot empty.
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
  // Held over the whole change of connection, so that a destroy or the closing of the old
  // connection cannot interleave with it.
  std::lock_guard<std::mutex> ctl(t->ctlMu);
  {
    // This lock ends before EndSender is called, because the old sender needs the same mutex to
    // finish.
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
  // Cleared only after the old thread has been joined, which would otherwise miss its stop, and
  // before the new one starts, which would otherwise leave at once.
  t->stop.store(false);
  t->stopWhy = nullptr;
  Log(who + " result=bound");
  // Started last, when connection, state and stop flag are in place. The thread owns a reference
  // to both the task and the connection, so neither is freed while it runs.
  t->thread = std::thread(loop, this, t, c);
  return true;
}

// Detaches a closed media connection from its task, waits for the sender and logs the final
// counts. `slot` selects the playback or the talk of the connection, and an empty slot means there
// is nothing to do. The task itself stays in its map and can be bound to a later connection.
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
  // Read before the next line fills in a missing reason, so the log can tell a destroy from a
  // plain close.
  const bool destroyed = t->stopWhy && std::strcmp(t->stopWhy, "destroy") == 0;
  if (!t->stopWhy) t->stopWhy = "media";
  // The reason is stored before the flag, so a sender that leaves because of the flag finds the
  // reason already there.
  t->stop.store(true);
  if (t->thread.joinable()) t->thread.join();
  std::string tail;
  {
    // Read after the join, when the sender can no longer change `sent`.
    std::lock_guard<std::mutex> lk(t->mu);
    tail = counts(*t);
  }
  Log(std::string(tag) + " mediaflag=" + std::to_string(t->flag) + " mconn=" + std::to_string(c->id) +
      " reason=" + (destroyed ? "after-destroy" : "media-closed") + tail);
}

// Tries the playbacks first and the talks only if the flag is not among them. False tells the
// caller that the flag belongs to neither.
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

// The sender thread of one playback on one media connection. Each round ends a flow that is over,
// picks a queued burst or else the running flow, waits until the next frame is due, builds the
// frame and writes it. p->mu is held throughout, except in the waits and during the write.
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
    // The first reason that applies is the one logged, since endFlow clears `flowing` and the
    // later tests then fail.
    if (flowing && !p->started) endFlow("stop");
    if (flowing && gen != p->flowGen) endFlow("restart");
    if (flowing && p->flowLeft == 0) endFlow("count");
    // Bursts go before the flow, which pauses until the queue is empty and then continues with its
    // own count.
    const bool burst = !p->bursts.empty();
    const bool flow = !burst && p->started && p->flowLeft > 0;
    if (!burst && !flow) {
      pace.idle = true;
      // The wait has a limit, so stop and shutdown are checked again even if nobody notifies.
      p->cv.wait_for(lk, std::chrono::milliseconds(kPollSliceMs));
      continue;
    }
    if (flow && !flowing) {
      flowing = true;
      gen = p->flowGen;
      flowFrames = flowFirst = flowLast = 0;
      Log("PBFLOW " + who + " event=start " + FramesText(p->flowCfg) + " streamflag=" + std::to_string(p->streamFlag));
    }
    // Taken as a copy, because the last frame of a burst removes the burst from the queue below
    // while these settings are still needed.
    const PlaybackFrames cfg = burst ? p->bursts.front().cfg : p->flowCfg;
    if (!pace.Due(cfg.rate)) {
      // The wait releases the mutex. A stop, a restart or a new burst may arrive meanwhile, hence
      // the whole choice is made again instead of sending the frame planned before.
      p->cv.wait_until(lk, pace.next);
      continue;  // the state may have changed meanwhile
    }
    // Counts from 0 within each burst or flow and drives the time step and the channel cycle.
    // `seq`, by contrast, runs on over all bursts and flows of the playback.
    const uint64_t index = burst ? p->bursts.front().done : flowFrames;
    const uint64_t seq = ++p->seq;
    uint32_t channel = p->channel;
    if (cfg.channel >= 0) {
      channel = static_cast<uint32_t>(cfg.channel);
    } else if (cfg.channel == -2 && !p->channels.empty()) {
      // With channels 1, 4 and 7, index 5 gives 5 % 3 = 2 and so channel 7. An empty set leaves
      // the channel of the create in place.
      auto it = p->channels.begin();
      std::advance(it, static_cast<std::ptrdiff_t>(index % p->channels.size()));
      channel = *it;
    }
    uint8_t time[16];
    PutPlaybackTime(time, cfg, p->begin, index);
    const uint32_t flag0 = cfg.flag >= 0 ? static_cast<uint32_t>(cfg.flag) : p->streamFlag;
    const std::vector<uint8_t> bytes =
        Media44(channel, time, cfg.frameType, flag0, static_cast<uint32_t>(seq), seq, cfg.size);
    // Kept until the write has succeeded, so "done" is not logged for a burst whose last frame
    // failed.
    std::string burstDone;
    if (burst) {
      Playback::Burst& b = p->bursts.front();
      // The counts move before the write, because the mutex is released during it and the queue
      // must already be consistent by then.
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
  // Frames not yet tried are reported and thrown away, so a later connection does not inherit
  // them. A burst of 10 whose 4th write fails has done 4 and drops 6; the failed frame itself is
  // not among them.
  uint64_t left = 0;
  for (const Playback::Burst& b : p->bursts) left += b.cfg.count - b.done;
  p->bursts.clear();
  if (left) Log("PBSEND " + who + " event=dropped frames=" + std::to_string(left) + " reason=" + why);
}

std::vector<std::shared_ptr<Device::Playback>> Device::PickPlaybacks(const std::map<std::string, std::string>& kv,
                                                                     std::string* err) {
  return PickOf(streamMu_, playbacks_, kv, "mediaflag", "playback", err);
}

// The talk-back counterpart of HandlePlaybackRequest, with the same stages: form, knob, create or
// lookup, log, answer, and the sender's stop after a destroy. It has no busy knob.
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
  // The replies to start and stop carry their result under another name than those to create and
  // destroy.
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
  // Likewise in the requests: destroy names the flag MediaFlag, start and stop name it
  // MediaSession.
  const uint32_t flag = id == 154 ? v["MediaFlag"] : v["MediaSession"];
  line += " mediaflag=" + std::to_string(flag);
  std::shared_ptr<Talk> t;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    auto it = talks_.find(flag);
    if (it != talks_.end()) t = it->second;
    // The destroy erases within the same lock as the lookup. It therefore has to test the knob and
    // the owner here, ahead of the checks below that choose the refusal.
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
      // Start sets it and stop clears it. It is shown by the list command; TalkLoop sends its
      // queued bursts whatever it says.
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
      // As with a playback, the reason must be in place before StopTask, and ctlMu free again by
      // then.
      t->stopWhy = "destroy";
    }
    StopTask(*t);
  }
}

// Checks one audio packet received on a talk's media connection and counts it as received or
// refused. The connection must already be bound to a talk, and `body` must hold the depict
// followed by the data, with the lengths the header gives.
void Device::TalkAudio(const std::shared_ptr<Conn>& c, const uint8_t* hdr, const std::vector<uint8_t>& body) {
  const std::shared_ptr<Talk>& t = c->talk;
  const uint32_t version = GetU32(hdr + 4), depict = GetU32(hdr + 8), data = GetU32(hdr + 12);
  const uint32_t count = GetU32(hdr + 16), r0 = GetU32(hdr + 20), r1 = GetU32(hdr + 24), r2 = GetU32(hdr + 28);
  std::lock_guard<std::mutex> lk(t->mu);
  // Refused packets are numbered too, so the index in the log is the packet's place among all that
  // arrived, starting at 0.
  const uint64_t index = t->packets++;
  const std::string who = "mediaflag=" + std::to_string(t->flag) + " mconn=" + std::to_string(c->id) +
                          " index=" + std::to_string(index);
  std::string reason, detail;
  // The order of the checks matters: the depict is compared only after its length is known to be
  // 44, the number of bytes memcmp reads.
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
  // The hash covers the audio data alone, starting after the depict, so it can be compared with a
  // hash of the audio that was sent.
  Log("TALKAUDIO " + who + " length=" + std::to_string(data) + " fnv=" + Hex(Fnv1a(body.data() + depict, data)));
}

// The sender thread of a talk. It follows the pattern of PlaybackLoop, including the mutex that is
// released in waits and writes, but has only bursts to send and no continuous flow.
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
    // Also the seed of the data bytes: index 2 gives data starting with 6. It grows only after a
    // successful write and goes on counting across bursts.
    const uint64_t index = t->sent;
    // Copied because the burst may be removed before the size is used in the log line.
    const uint32_t size = b.size;
    // The depict as the device fills it: Channel, count 3, all else 0.
    const std::vector<uint8_t> bytes = Media44(t->channel, nullptr, 0, 0, 0, index, size);
    pace.Sent(b.rate);
    // `b` must not be used after this line, since the burst it refers to may be gone.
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
      // Turning the weak link into a shared_ptr keeps the connection alive after the task's mutex
      // is released, so KillMedia can work on it without holding that mutex.
      m = t->media.lock();
    }
    // A target without a connection, or one KillMedia did not act on, is passed over and not
    // counted. The answer can therefore be OK with a count of 0.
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
    // The first five fields end at a comma and the sixth takes the rest of the text. "2019,3,5"
    // fails when no third comma is found, and a seventh value would end up inside the sixth field.
    const size_t comma = i < 5 ? s.find(',', at) : s.size();
    // The range test is that of the 16-bit wire field, not of the calendar: 65536 is refused,
    // while a month of 13 passes.
    if (comma == std::string::npos || !ParseWord(s.substr(at, comma - at), &t[i]) || t[i] > 65535) return false;
    at = comma + 1;
  }
  if (at != s.size() + 1) return false;
  // The settings are touched only once all six fields have parsed, so a failure leaves them as
  // they were.
  c->timeMode = 3;
  for (int i = 0; i < 6; ++i) c->time[i] = static_cast<uint16_t>(t[i]);
  return true;
}

}  // namespace

// Runs one playback command and appends its answer lines to `out`, ending with OK or ERR. Settings
// and knobs belong to the device and are guarded by streamMu_; bursts go into the single playbacks
// under their own mutex, from where PlaybackLoop takes them.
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
      // Starting from the settings in force means that a key left out keeps its present value.
      c = playFrames_;
    }
    // A burst does not inherit rate and count: without these keys it is one frame with rate 0.
    if (sub == "send") {
      c.rate = 0;
      c.count = 1;
    }
    if (!a.plain.empty()) {
      if (sub != "frames" || a.plain.size() != 1 || a.plain[0] != "default") {
        out->push_back("ERR unexpected " + a.plain[0]);
        return;
      }
      // "default" resets first and the keys are applied afterwards, so "playback frames default
      // step=2" gives the built-in settings with only step changed.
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
    // The depict counts towards the body, so the data may take at most kMaxMediaBody less 44
    // bytes. Count 0 means an endless flow for "frames" but would be an empty burst for "send",
    // and is refused there.
    if (c.rate > kMaxFlowRate || c.size > kMaxMediaBody - kPlayDepictSize || c.count > kMaxBurst ||
        (sub == "send" && c.count == 0)) {
      out->push_back("ERR rate, size or count out of range");
      return;
    }
    if (sub == "frames") {
      std::lock_guard<std::mutex> lk(streamMu_);
      // Used from the next start request on. A running flow keeps the copy it was started with.
      playFrames_ = c;
      out->push_back("OK");
      return;
    }
    auto targets = PickPlaybacks(a.kv, &err);
    size_t n = 0;
    for (auto& p : targets) {
      std::lock_guard<std::mutex> lk(p->mu);
      // A playback without an open media connection has no sender to empty its queue, so it is
      // skipped.
      if (p->mediaState != 1) continue;
      Playback::Burst b;
      b.cfg = c;
      p->bursts.push_back(b);
      p->cv.notify_all();
      ++n;
      Log("PBSEND mediaflag=" + std::to_string(p->flag) + " mconn=" + std::to_string(p->mconn) +
          " event=queued " + FramesText(c));
    }
    // `err` explains why nothing was picked; if playbacks were picked but none is connected, it is
    // empty and a separate text is needed.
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
      // Frames still to be sent: a burst of 10 with 4 done and another of 5 not yet begun give 6 +
      // 5 = 11.
      for (const Playback::Burst& b : p->bursts) queued += b.cfg.count - b.done;
      out->push_back("PLAYBACK mediaflag=" + std::to_string(p->flag) + " conn=" + std::to_string(p->conn) +
                     " id=" + std::to_string(p->request) + " channel=" + std::to_string(p->channel) +
                     " channels=" + ChannelsText(p->channels) + " started=" + (p->started ? "1" : "0") +
                     " streamflag=" + std::to_string(p->streamFlag) + " speed=" + std::to_string(p->speed) +
                     " mconn=" + std::to_string(p->mconn) + " media=" + kMediaStateName[p->mediaState] +
                     " sent=" + std::to_string(p->sent) + " queued=" + std::to_string(queued) +
                     " waiting=" + (p->waiting.load() ? "1" : "0"));
    }
    out->push_back("OK count=" + std::to_string(all.size()));
    return;
  }
  if (sub == "kill") {
    std::string how;
    if (!GetHow(a, &how, out)) return;
    // KillTasks takes `err` by reference, so it sees the text PickPlaybacks writes there,
    // whichever argument is evaluated first.
    KillTasks(*this, how, PickPlaybacks(a.kv, &err), err, "PLAYBACKCTL", "playbacks", out);
    return;
  }
  out->push_back("ERR usage: playback frames|send|busy|refuse|list|kill ...");
}

// The talk-back command, built like CmdPlayback but without stored frame settings: each send
// carries its own count, size and rate.
void Device::CmdTalk(const std::vector<std::string>& words, std::vector<std::string>* out) {
  const std::string sub = words.size() > 1 ? words[1] : "";
  Args a;
  std::string err;
  if (!ParseArgs(words, 2, {"result", "count", "size", "rate", "mediaflag", "how"}, &a, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  // Handled before the check for plain words, because the request it names is itself a plain word.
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
    // Without keys, one packet with 320 data bytes is queued for each picked talk.
    if (!GetWord(a, "count", 1, &b.count, &err) || !GetWord(a, "size", 320, &b.size, &err) ||
        !GetWord(a, "rate", 0, &b.rate, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    // A count of at least 1 is required because TalkLoop sends a packet before it compares the
    // count.
    if (b.count < 1 || b.count > kMaxBurst || b.size > kMaxMediaBody - kPlayDepictSize || b.rate > kMaxFlowRate) {
      out->push_back("ERR count, size or rate out of range");
      return;
    }
    auto targets = PickTalks(a.kv, &err);
    size_t n = 0;
    for (auto& t : targets) {
      std::lock_guard<std::mutex> lk(t->mu);
      // As with playbacks, only a talk with an open media connection is given the burst; if none
      // has one, the command answers ERR.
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
