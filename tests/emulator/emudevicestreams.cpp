// The emulated device's live and remote-desktop streams.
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

// Written by FlowLoop ahead of a frame's data: channel at 0, serial at 4, a zero word at 8, the
// 16-byte time at 12, the frame type at 28, a word 3 at 32 and 12 zero bytes from 36. A change of
// size must go with those offsets.
constexpr uint32_t kLiveDepictSize = 48;
constexpr uint32_t kMaxFlowSegments = 4096;

// 0xFFFFFFFF is followed by 1, so stepping does not yield 0. A control line can still set 0 as the
// serial to start from.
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

// Admits the even ids 136 to 142 and the odd ids 261 to 269, so 137 or 262 is turned down.
// CmdStream hands it to SetKnob for "stream refuse".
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
  // High byte first: 2019 is 0x07E3 and goes out as 07 E3.
  for (int i = 0; i < 8; ++i) {
    p[2 * i] = static_cast<uint8_t>(t[order[i]] >> 8);
    p[2 * i + 1] = static_cast<uint8_t>(t[order[i]]);
  }
}

}  // namespace

// Serves both kinds of stream: check the attributes, take a refusal knob, then either make a
// Stream (136, 261) or look one up by MediaSession. For requests that name a session, the flow
// thread is started or joined after Answer was called. Frames travel on a separate media
// connection, which BindStream attaches.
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
    // The value must also survive the way back to text, so a spelling that parses but is not in
    // the library's form, such as one with a leading zero, is refused. The request ends here,
    // before a knob is taken.
    if (!ParseWord(a.value, &x) || WordText(x) != a.value) {
      Refuse(*r.conn, r.header.serial, "value", a.name + "=\"" + a.value + "\" is not a 32-bit decimal");
      AnswerError(r, 0);
      return;
    }
    // A repeated name keeps its last value. A missing one reads as 0 later, because v[...] inserts
    // a zero.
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
  // A non-empty why also keeps the session branch from touching the stream: a stop refused by a
  // knob is answered with the knob's result and the flow goes on.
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
    // Stopped after streamMu_ is released: StopFlow joins the flow thread, and FlowLoop takes
    // streamMu_ when it begins, so a join under that lock could hang both.
    std::shared_ptr<Stream> replaced;
    int mode = 0;
    {
      std::lock_guard<std::mutex> lk(streamMu_);
      // Copied before the countdown can clear sessionMode_. After "stream session none count=1"
      // this create still sees mode 1; the next one sees 0 and gets a number of its own.
      mode = sessionMode_;
      if (!knob && sessionMode_ != 0 && sessionRemaining_ > 0 && --sessionRemaining_ == 0) sessionMode_ = 0;
      s->nextSerial = flow_.firstSerial;
      // With a knob or mode 1 the Stream is not entered in streams_ and goes away with this call,
      // so no later request or media connection can find it.
      if (!knob && mode != 1) {
        uint32_t n = sessionValue_;
        if (mode == 0) n = FreshNumberLocked();
        s->session = n;
        auto it = streams_.find(n);
        // In mode 2 successive creates get the same number. The earlier holder loses its place in
        // the map and its flow is stopped.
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
    // A knob keeps its own result; without one a failed check answers Result 1.
    if (!why.empty() && !knob) {
      result = 1;
      Refuse(*r.conn, r.header.serial, "session", std::string(op) + " of session " + std::to_string(session) + ": " + why);
    }
    if (id == 265) {
      line = "OPERATE conn=" + std::to_string(r.conn->id) + " serial=" + std::to_string(r.header.serial) +
             " session=" + std::to_string(session);
      // Attributes the request left out show as 0, and negative ones in unsigned form, so -1 is
      // logged as 4294967295.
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
          // streamMu_ was free since the lookup, so a create may have put another Stream under
          // this number; that one must stay.
          if (it != streams_.end() && it->second == s) streams_.erase(it);
        }
        // The flow stops sending at once; it is joined after the answer went
        // out, so a send blocked on a peer that does not read never delays it.
        {
          std::lock_guard<std::mutex> lk(s->mu);
          s->started = false;
          // The first reason recorded is the one FlowLoop logs. The StopFlow call after the answer
          // finds flowStop set and leaves "destroy" in place.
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

// Attaches media connection c to the stream whose session is flag. Binding and the start request
// may come in either order: both end in MaybeStartFlow, and whichever comes second finds both
// conditions met.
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
    // An expired pointer or a finished connection counts as free, so the stream can be bound
    // again; a live connection keeps its place.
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

// Takes the streams bound to the closed connection out of the map, then ends their flows.
// streamMu_ is taken before a stream's mu here; code that nested them the other way round could
// deadlock with it.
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

// Does nothing unless the stream is started, has a live media connection and has no flow, so
// callers need no check of their own. ctlMu is held throughout, which keeps a second start or a
// StopFlow out of the gap where mu is released for the join.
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
  // A thread that ended by itself, on its count or a failed send, is still joinable, and assigning
  // over a joinable std::thread terminates the program. mu is free here because FlowLoop needs it
  // for its last step.
  if (old.joinable()) old.join();
  std::lock_guard<std::mutex> lk(s->mu);
  s->flowRunning = true;
  s->flowStop = false;
  s->flowWhy = nullptr;
  s->flow = std::thread(&Device::FlowLoop, this, s, media);
}

// Asks the flow to end and waits until it has. The caller must not hold s->mu or streamMu_, since
// the flow may need either to finish. If the flow is blocked in a send, the wait lasts until that
// write returns.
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

// Prepares one packet buffer, then repeats: wait for the due time, fill in serials, times and data
// under s->mu, send with s->mu free. The pointers passed by value keep the stream and the
// connection object alive until the flow ends.
void Device::FlowLoop(std::shared_ptr<Stream> s, std::shared_ptr<Conn> media) {
  FlowConfig cfg;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    // A copy for the whole flow: what "stream frames" sets later applies from the next start on.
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
  // The 256 spare bytes let a window begin at any offset up to 255 and still hold size bytes.
  // Serial 2 gives 262 & 0xFF = 6, so its data starts 06 07 08.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(i & 0xFF);
  const size_t perFrame = kLiveDepictSize + cfg.size + (cfg.segments ? kSegmentHeaderSize : 0);
  std::vector<uint8_t> packet(kMediaHeaderSize + perFrame * frames, 0);
  PutU32(packet.data(), kMediaMagic);
  PutU32(packet.data() + 4, cfg.segments ? kMediaSegmented : kMediaSingle);
  // A segmented packet states depict length 0 and counts segment headers, depicts and data
  // together as data. A single one of size 1000 states 48 and 1000.
  PutU32(packet.data() + 8, cfg.segments ? 0 : kLiveDepictSize);
  PutU32(packet.data() + 12, cfg.segments ? static_cast<uint32_t>(perFrame * frames) : cfg.size);
  PutU32(packet.data() + 16, 3);
  PutU32(packet.data() + 20, cfg.segments);

  // The rate counts packets: 25 gives a period of 40 ms, and with 10 segments 250 frames a second.
  // Rate 0 turns pacing off.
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
          // With next serial 5 and skip 2 the frame carries 7. skip is then cleared, so the later
          // frames of the packet follow on without a gap.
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
          // The first eight data bytes give way to the monotonic time in nanoseconds, high byte
          // first, which is why CmdStream demands a size of 8 or more with stamp=on.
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
      // Due times advance by whole periods, so time spent sending does not lower the rate and a
      // short delay is caught up. At 25 packets a second a lag beyond 4 s restarts the schedule
      // from now.
      next += period;
      const auto now = std::chrono::steady_clock::now();
      if (next + period * 100 < now) next = now;  // do not burst after a long stall
    }
    if (muted) {
      // Muted rounds use up no serials. Without a period nothing else in the round waits, and the
      // sleep keeps the loop from spinning.
      if (!period.count()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    bool ok;
    {
      // sendMu keeps packets from different threads from mixing on the socket. s->mu is not held,
      // so a stop can be recorded while the write blocks.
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
    // Counts packets, not frames; 0 means no limit. Leaving here keeps the initial reason "count".
    if (cfg.count && packets >= cfg.count) break;
  }
  Log(who + " event=end reason=" + reason + " packets=" + std::to_string(packets) +
      " serial=" + std::to_string(lastSerial));
  std::lock_guard<std::mutex> lk(s->mu);
  // Cleared after the end line is logged, so this flow's end stands in the log before the start of
  // the next. s->flow stays joinable for MaybeStartFlow or StopFlow.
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
    // -1 means no limit. "none count=2" covers two creates, after which HandleStreamRequest falls
    // back to auto.
    sessionRemaining_ = count && mode ? static_cast<int64_t>(count) : -1;
    out->push_back("OK");
    return;
  }
  if (sub == "frames") {
    FlowConfig c;
    {
      std::lock_guard<std::mutex> lk(streamMu_);
      // Options not given keep the value in force, unless "default" resets them first. The checks
      // run on this copy, so an ERR leaves flow_ as it was.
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
    // In 64 bits because the product can outgrow 32: 3000000-byte frames in 4096 segments come to
    // more than 12 billion bytes.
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
  // FlowLoop steps through a gap one serial at a time while holding the stream's mu, which is why
  // a gap is limited. The serial command needs an explicit value, as the default 0 could not be
  // told from a given one.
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
      // Dropping a pending gap makes the next frame carry exactly value. Gaps themselves add up:
      // two of 3 skip 6 serials.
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

}  // namespace kst_emu
