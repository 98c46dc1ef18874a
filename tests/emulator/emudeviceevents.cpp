// Events: the subscriptions 68 and 70 and the extended subscription 271, checked and
// logged with their masks; 271 answered by 272 with a fresh media session (or refused,
// or without it), whose media connection becomes the event channel; notices (72,
// serial 0) and event depicts with chosen words and a deterministic payload, once or at
// a rate; a wrong-length depict; a kill of the channel.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <time.h>

#include <cstring>

#include "emudeviceparts.h"

namespace kst_emu {

// One event channel, from the 271 request that asks for it to the close of its media connection.
// HandleEventRequest registers it in eventChannels_ under its session number, BindEventChannel
// attaches the media connection that names this number, the depict command writes through that
// connection, and EventMediaClosed removes the entry. session, conn and mask are set before the
// channel enters the map and stay fixed, so they are read without mu. Where both locks are held,
// streamMu_ comes before mu. The weak pointer lets a connection go away while its channel is still
// listed.
struct Device::EventChannel {
  uint32_t session = 0;
  uint32_t conn = 0;  // the command connection that asked for it
  uint32_t mask = 0;
  std::mutex mu;      // the fields below
  std::weak_ptr<Conn> media;
  uint32_t mconn = 0;  // 0 not bound yet
  uint64_t sent = 0;   // depicts written
};

namespace {

constexpr uint32_t kEventDepictSize = 36;
constexpr size_t kBatchBytes = 64 * 1024;  // a flood goes out in writes of about this size
constexpr uint32_t kMaxEventCount = 10000000;

// The monotonic clock does not jump when the wall time is set, but its values compare only with
// readings of the same clock on the same machine. The cast comes before the multiplication so that
// the product is formed in 64 bits.
uint64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// The words of a notice or depict line; p1 of packet k is k unless given.
struct EventWords {
  uint32_t type = 1, add = 0, p1 = 0, p2 = 0, p3 = 0;
  bool p1Given = false;
  bool stamp = false;  // notices: Param2/Param3 the send time; depicts: data bytes 0..7
  uint32_t count = 1, rate = 0;
};

// Fills the words shared by notice and depict. On false, err holds the text for the ERR reply and
// w may be partly filled, so callers drop it.
bool ReadEventWords(const Args& a, EventWords* w, std::string* err) {
  if (!GetWord(a, "type", 1, &w->type, err) || !GetWord(a, "add", 0, &w->add, err) ||
      !GetWord(a, "p1", 0, &w->p1, err) || !GetWord(a, "p2", 0, &w->p2, err) || !GetWord(a, "p3", 0, &w->p3, err) ||
      !GetWord(a, "count", 1, &w->count, err) || !GetWord(a, "rate", 0, &w->rate, err))
    return false;
  // Keeps a given p1=0 apart from no p1 at all: the first sends 0 in each packet, the second sends
  // 0, 1, 2 and so on.
  w->p1Given = a.kv.count("p1") != 0;
  const std::string stamp = Get(a, "stamp", "off");
  if (stamp != "on" && stamp != "off") {
    *err = "stamp=on|off";
    return false;
  }
  w->stamp = stamp == "on";
  if (w->count == 0 || w->count > kMaxEventCount || w->rate > kMaxFlowRate) {
    *err = "count 1.." + std::to_string(kMaxEventCount) + ", rate 0.." + std::to_string(kMaxFlowRate);
    return false;
  }
  return true;
}

// Sends `count` packets built by `build` on `c` at `rate` a second (0: batched as fast
// as the socket takes them); the number written.
template <class Build>
uint64_t PacedSend(Device::Conn& c, const EventWords& w, const std::atomic<bool>& stop, Build build) {
  // Packets collect in batch and leave through flush. A packet counts as done only when the batch
  // that holds it has been written whole, so packets still collected when stop is set, or lost in
  // a failed write, are not in the result.
  Pacer pacer;
  uint64_t done = 0;
  std::vector<uint8_t> batch;
  auto flush = [&]() {
    if (batch.empty()) return true;
    // The lock covers the whole batch, so another writer that takes sendMu cannot put bytes into
    // the middle of a packet. It also guards fd, which is negative once the connection has no
    // socket.
    std::lock_guard<std::mutex> lk(c.sendMu);
    const bool ok = c.fd >= 0 && WriteAll(c.fd, batch.data(), batch.size());
    batch.clear();
    return ok;
  };
  uint64_t queued = 0;
  for (uint32_t k = 0; k < w.count && !stop.load(); ++k) {
    // The wait comes before build, so a time stamp taken in build is the time of sending and not
    // the time before the sleep.
    if (!pacer.Due(w.rate)) {
      std::this_thread::sleep_until(pacer.next);
      pacer.Due(w.rate);
    }
    build(k, &batch);
    ++queued;
    // With a rate each packet goes out alone. Without one, packets of 100 bytes are written after
    // 656 of them, when the batch passes 65536 bytes; the last packet flushes whatever is left.
    if (w.rate != 0 || batch.size() >= kBatchBytes || k + 1 == w.count) {
      if (!flush()) break;
      done = queued;
    }
    pacer.Sent(w.rate);
  }
  return done;
}

}  // namespace

// Checks the mask, logs it and answers. The event knobs shape only the answer to 271; the other
// subscriptions get their partner reply with default attributes and no channel.
void Device::HandleEventRequest(const Request& r) {
  const uint32_t id = r.type->id;
  const std::string who = "conn=" + std::to_string(r.conn->id) + " serial=" + std::to_string(r.header.serial);
  // One attribute, "EventType", a u32 in signed decimal.
  const std::vector<Attr>& attrs = r.doc.packet.attrs;
  uint32_t mask = 0;
  // Comparing the text written back from the number refuses a second spelling of it, such as one
  // with leading zeros.
  if (attrs.size() != 1 || attrs[0].name != "EventType" || !ParseWord(attrs[0].value, &mask) ||
      WordText(mask) != attrs[0].value) {
    Refuse(*r.conn, r.header.serial, "attrs", "want EventType=<u32>, got " + ElementText(r.doc.packet));
    AnswerError(r, 0);
    return;
  }
  Log("EVENTMASK " + who + " id=" + std::to_string(id) + " mask=" + std::to_string(mask));
  if (id != 271) {
    Answer(r, r.type->partner, DefaultAttrs(r.type->partner), 0);
    return;
  }
  EventKnobs knobs;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    // A copy under the lock, so that an "event channel" command arriving meanwhile cannot mix old
    // and new settings within one answer.
    knobs = eventKnobs_;
  }
  if (knobs.answer == EventKnobs::kSilent) {
    Log("NOANSWER " + who + " id=271 reason=event-channel");
    return;
  }
  if (knobs.answer == EventKnobs::kError) {
    AnswerError(r, 0);
    return;
  }
  std::vector<Attr> reply = {{"CmdReply", WordText(knobs.reply)}};
  // Without a session the reply carries CmdReply alone and no channel is registered, even when
  // CmdReply is 0.
  if (knobs.session != EventKnobs::kSessionNone) {
    uint32_t session = knobs.sessionValue;
    {
      std::lock_guard<std::mutex> lk(streamMu_);
      if (knobs.session == EventKnobs::kSessionFresh) session = FreshNumberLocked();
      // A reply other than 0 may still name a session, but it registers no channel for it.
      if (knobs.reply == 0) {
        auto ch = std::make_shared<EventChannel>();
        ch->session = session;
        ch->conn = r.conn->id;
        ch->mask = mask;
        // A fixed session number used twice replaces the earlier entry; the older channel then
        // lives on only in the senders that hold it.
        eventChannels_[session] = ch;
      }
    }
    reply.push_back({"MediaSession", WordText(session)});
    if (knobs.reply == 0)
      Log("EVCHAN session=" + std::to_string(session) + " conn=" + std::to_string(r.conn->id) +
          " mask=" + std::to_string(mask));
  }
  // Sent after the channel is in the map, so a client that connects at once with this number finds
  // it.
  Answer(r, 272, reply, knobs.delayMs);
}

// Returns false only when no channel has this number. A channel that already has a live connection
// also gives true: the newcomer is logged as "taken" and not attached.
bool Device::BindEventChannel(const std::shared_ptr<Conn>& c, uint32_t flag) {
  std::shared_ptr<EventChannel> ch;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    auto it = eventChannels_.find(flag);
    if (it != eventChannels_.end()) ch = it->second;
  }
  if (!ch) return false;
  std::string result = "bound";
  {
    std::lock_guard<std::mutex> lk(ch->mu);
    auto old = ch->media.lock();
    // A connection that has finished no longer holds the channel, so a new one may take its place
    // before the old one's close has been handled.
    if (old && !old->finished.load()) {
      result = "taken";
    } else {
      ch->media = c;
      ch->mconn = c->id;
    }
  }
  if (result == "bound") {
    // Events go out one by one as they happen, not held back for the previous one's ack.
    std::lock_guard<std::mutex> lk(c->sendMu);
    const int one = 1;
    if (c->fd >= 0) ::setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  Log("EVCHANBIND session=" + std::to_string(flag) + " mconn=" + std::to_string(c->id) + " result=" + result);
  return true;
}

// A look without a reservation: the answer can be out of date as soon as the locks are released,
// which is why BindEventChannel tests the connection again.
bool Device::EventChannelFree(uint32_t flag) {
  std::shared_ptr<EventChannel> ch;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    auto it = eventChannels_.find(flag);
    if (it == eventChannels_.end()) return false;
    ch = it->second;
  }
  std::lock_guard<std::mutex> lk(ch->mu);
  auto m = ch->media.lock();
  return !m || m->finished.load();
}

void Device::EventMediaClosed(const std::shared_ptr<Conn>& c) {
  std::shared_ptr<EventChannel> gone;
  {
    std::lock_guard<std::mutex> lk(streamMu_);
    for (auto it = eventChannels_.begin(); it != eventChannels_.end(); ++it) {
      std::lock_guard<std::mutex> clk(it->second->mu);
      // Matching by mconn leaves the channel in place when a connection closes that was "taken" or
      // has since been replaced.
      if (it->second->mconn == c->id) {
        // This reference has to be taken before the erase: the map may hold the last one, and clk
        // still has to unlock the channel's mutex at the end of the loop body.
        gone = it->second;
        eventChannels_.erase(it);
        break;
      }
    }
  }
  if (!gone) return;
  uint64_t sent = 0;
  {
    std::lock_guard<std::mutex> lk(gone->mu);
    sent = gone->sent;
  }
  Log("EVCHANGONE session=" + std::to_string(gone->session) + " mconn=" + std::to_string(c->id) +
      " sent=" + std::to_string(sent));
}

// The senders of one queue (a connection, a channel) write one after another, in the
// order of their control lines; all are joined at the device's end.
void Device::StartEventSender(const std::string& queue, std::function<void()> body) {
  std::lock_guard<std::mutex> lk(eventSenderMu_);
  // A ticket per queue: first is the next number to hand out, second the number whose turn it is.
  // Two lines for "conn 3" draw 0 and 1, and the second thread waits until the first has raised
  // second to 1. Other queues run side by side.
  const uint64_t turn = eventTurns_[queue].first++;
  eventSenders_.emplace_back([this, queue, turn, body]() {
    {
      std::unique_lock<std::mutex> wait(eventSenderMu_);
      eventTurnCv_.wait(wait, [&] { return eventTurns_[queue].second == turn || stopping_.load(); });
    }
    // Runs without eventSenderMu_, so a long flood does not hold up other queues or new control
    // lines.
    if (!stopping_.load()) body();
    std::lock_guard<std::mutex> done(eventSenderMu_);
    // Raised even when the body was skipped; otherwise the next sender of this queue could wait
    // for a turn that never comes.
    ++eventTurns_[queue].second;
    eventTurnCv_.notify_all();
  });
}

// stopping_ has to be set before this call: it ends the waits and the send loops. Otherwise the
// joins last until every queued sender has written its full count.
void Device::StopEventSenders() {
  std::vector<std::thread> all;
  {
    std::lock_guard<std::mutex> lk(eventSenderMu_);
    // The threads are moved out and joined without the lock, because each of them needs
    // eventSenderMu_ to finish its turn.
    all.swap(eventSenders_);
    eventTurnCv_.notify_all();
  }
  for (auto& t : all)
    if (t.joinable()) t.join();
  std::lock_guard<std::mutex> lk(streamMu_);
  eventChannels_.clear();
}

// Runs one control line. For notice and depict the OK means that the senders are queued, not that
// anything was written; the EVSENT log line gives the number written.
void Device::CmdEvent(const std::vector<std::string>& words, std::vector<std::string>* out) {
  const std::string usage =
      "ERR usage: event notice|depict|channel|kill|list (see the emulator's help at the top of emulator_main.cpp)";
  if (words.size() < 2) {
    out->push_back(usage);
    return;
  }
  const std::string& sub = words[1];
  Args a;
  std::string err;
  if (sub == "notice") {
    if (!ParseArgs(words, 2, {"conn", "type", "p1", "p2", "p3", "message", "size", "count", "rate", "stamp"}, &a,
                   &err)) {
      out->push_back("ERR " + err);
      return;
    }
    EventWords w;
    uint32_t size = 0;
    if (!ReadEventWords(a, &w, &err) || !GetWord(a, "size", 0, &size, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    std::string message = Get(a, "message", "");
    // A size replaces the message text: size=5 sends "mmmmm", and sizes beyond 100000 are cut to
    // that.
    if (size > 0) message.assign(std::min<uint32_t>(size, 100000), 'm');
    std::vector<std::shared_ptr<Conn>> targets = Targets(a.kv, &err);
    if (targets.empty()) {
      out->push_back("ERR " + err);
      return;
    }
    for (auto& c : targets) {
      // Everything is captured by value, since the sender outlives this call; the shared pointer
      // keeps the connection object alive until the sender is done.
      StartEventSender("conn " + std::to_string(c->id), [this, c, w, message]() {
        const uint64_t sent = PacedSend(*c, w, stopping_, [&](uint32_t k, std::vector<uint8_t>* batch) {
          uint32_t p2 = w.p2, p3 = w.p3;
          if (w.stamp) {
            // Read for each packet, in place of the given p2 and p3. 5000000000 ns splits into
            // Param2 = 1 and Param3 = 705032704.
            const uint64_t ns = MonotonicNs();
            p2 = static_cast<uint32_t>(ns >> 32);
            p3 = static_cast<uint32_t>(ns);
          }
          Element e;
          e.name = "EventNotice";
          e.attrs = {{"EventType", WordText(w.type)}, {"Param1", WordText(w.p1Given ? w.p1 : k)},
                     {"Param2", WordText(p2)},        {"Param3", WordText(p3)},
                     {"EventMessage", message}};
          const std::vector<uint8_t> bytes = BuildPacket(0, 0, BuildDocument("72", e));
          batch->insert(batch->end(), bytes.begin(), bytes.end());
        });
        Log("EVSENT kind=notice conn=" + std::to_string(c->id) + " sent=" + std::to_string(sent));
      });
    }
    out->push_back("OK count=" + std::to_string(targets.size()));
    return;
  }
  if (sub == "depict") {
    if (!ParseArgs(words, 2,
                   {"chan", "type", "add", "p1", "p2", "p3", "size", "count", "rate", "stamp", "depict"}, &a, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    EventWords w;
    uint32_t size = 0, depictLength = kEventDepictSize;
    if (!ReadEventWords(a, &w, &err) || !GetWord(a, "size", 0, &size, &err) ||
        !GetWord(a, "depict", kEventDepictSize, &depictLength, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    // Added in 64 bits, because a 32-bit sum could wrap: 4294967295 + 36 would come out as 35 and
    // pass. A stamp takes the first 8 data bytes, hence the least size.
    if (static_cast<uint64_t>(size) + depictLength > kMaxMediaBody || (w.stamp && size < 8)) {
      out->push_back("ERR depict + size at most " + std::to_string(kMaxMediaBody) + ", size 8 or more with stamp");
      return;
    }
    std::vector<std::shared_ptr<EventChannel>> chans = PickOf(streamMu_, eventChannels_, a.kv, "chan", "channel", &err);
    std::vector<std::pair<std::shared_ptr<EventChannel>, std::shared_ptr<Conn>>> bound;
    for (auto& ch : chans) {
      std::lock_guard<std::mutex> lk(ch->mu);
      auto m = ch->media.lock();
      // Only channels with a live connection are used, and the strong pointer taken here serves
      // the whole run, so a later rebinding does not redirect a sender that is already queued.
      if (m && !m->finished.load()) bound.emplace_back(ch, m);
    }
    if (bound.empty()) {
      out->push_back("ERR " + (err.empty() ? std::string("no bound channel") : err));
      return;
    }
    for (auto& b : bound) {
      StartEventSender("channel " + std::to_string(b.first->session), [this, b, w, size, depictLength]() {
        const std::shared_ptr<EventChannel>& ch = b.first;
        const uint64_t sent = PacedSend(*b.second, w, stopping_, [&](uint32_t k, std::vector<uint8_t>* batch) {
          const size_t at = batch->size();
          // Grows by one whole packet of header, depict and data, filled with zeros. The pointer
          // below is taken after this, since resize may move the buffer.
          batch->resize(at + kMediaHeaderSize + depictLength + size, 0);
          uint8_t* p = batch->data() + at;
          PutU32(p, kMediaMagic);
          PutU32(p + 4, kMediaSingle);
          // The header states the length actually sent, so a depict of unusual length still leaves
          // the packet's framing intact.
          PutU32(p + 8, depictLength);
          PutU32(p + 12, size);
          PutU32(p + 16, 3);
          uint8_t depict[kEventDepictSize] = {0};
          const uint32_t fields[6] = {w.type, w.add, w.p1Given ? w.p1 : k, w.p2, w.p3, 3};
          for (int i = 0; i < 6; ++i) PutU32(depict + 4 * i, fields[i]);
          // depict=20 sends the first 20 bytes; depict=50 sends all 36 and leaves 14 zeros behind
          // them.
          std::memcpy(p + kMediaHeaderSize, depict, std::min<uint32_t>(depictLength, kEventDepictSize));
          uint8_t* data = p + kMediaHeaderSize + depictLength;
          // Computable from k and i alone, so a receiver can check it: packet 2 starts at 262 &
          // 0xFF = 6, then 7, 8. With a stamp this holds from byte 8 on.
          for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((k * 131u + i) & 0xFFu);
          if (w.stamp) {
            const uint64_t ns = MonotonicNs();
            PutU32(data, static_cast<uint32_t>(ns >> 32));
            PutU32(data + 4, static_cast<uint32_t>(ns));
          }
        });
        {
          std::lock_guard<std::mutex> lk(ch->mu);
          ch->sent += sent;
        }
        Log("EVSENT kind=depict session=" + std::to_string(ch->session) + " sent=" + std::to_string(sent));
      });
    }
    out->push_back("OK count=" + std::to_string(bound.size()));
    return;
  }
  if (sub == "channel") {
    // How the next 271 are answered.
    if (!ParseArgs(words, 2, {"reply", "session", "delay"}, &a, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    // The settings are changed in a copy that is stored only at the end, so a line with an error
    // leaves them as they were.
    EventKnobs k;
    {
      std::lock_guard<std::mutex> lk(streamMu_);
      k = eventKnobs_;
    }
    // Plain words take effect before the key words, so "default reply=5" resets everything and
    // then sets the reply. An earlier "silent" or "error" lasts until "default", or the other of
    // the two, is given.
    for (const std::string& p : a.plain) {
      if (p == "default") {
        k = EventKnobs();
      } else if (p == "silent") {
        k.answer = EventKnobs::kSilent;
      } else if (p == "error") {
        k.answer = EventKnobs::kError;
      } else {
        out->push_back("ERR event channel [default|silent|error] [reply=R] [session=auto|none|N] [delay=MS]");
        return;
      }
    }
    // The current value serves as the default, so a key left out keeps its setting.
    if (!GetWord(a, "reply", k.reply, &k.reply, &err) || !GetWord(a, "delay", k.delayMs, &k.delayMs, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    const std::string session = Get(a, "session", "");
    if (session == "auto") {
      k.session = EventKnobs::kSessionFresh;
    } else if (session == "none") {
      k.session = EventKnobs::kSessionNone;
    } else if (!session.empty()) {
      if (!ParseWord(session, &k.sessionValue)) {
        out->push_back("ERR bad session");
        return;
      }
      k.session = EventKnobs::kSessionValue;
    }
    std::lock_guard<std::mutex> lk(streamMu_);
    eventKnobs_ = k;
    out->push_back("OK");
    return;
  }
  if (sub == "kill") {
    if (!ParseArgs(words, 2, {"chan", "how"}, &a, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    std::string how;
    if (!GetHow(a, &how, out)) return;
    std::vector<std::shared_ptr<EventChannel>> chans = PickOf(streamMu_, eventChannels_, a.kv, "chan", "channel", &err);
    size_t n = 0;
    for (auto& ch : chans) {
      std::shared_ptr<Conn> m;
      {
        std::lock_guard<std::mutex> lk(ch->mu);
        // The strong pointer keeps the connection alive once mu is released; KillMedia is then
        // called without the channel's lock, which the close handling needs too.
        m = ch->media.lock();
      }
      if (m && KillMedia(how, m->sendMu, m->fd, m->closeReason)) ++n;
    }
    if (n == 0) {
      out->push_back("ERR " + (err.empty() ? std::string("no bound channel") : err));
      return;
    }
    out->push_back("OK count=" + std::to_string(n));
    return;
  }
  if (sub == "list" && words.size() == 2) {
    const std::vector<std::shared_ptr<EventChannel>> chans = AllOf(streamMu_, eventChannels_);
    for (auto& ch : chans) {
      std::lock_guard<std::mutex> lk(ch->mu);
      auto m = ch->media.lock();
      // A channel whose connection has finished but is not yet removed is listed as "waiting",
      // like one never bound.
      const bool live = m && !m->finished.load();
      out->push_back("EVCHAN session=" + std::to_string(ch->session) + " conn=" + std::to_string(ch->conn) +
                     " mconn=" + std::to_string(ch->mconn) + " mask=" + std::to_string(ch->mask) +
                     " sent=" + std::to_string(ch->sent) + " state=" + (live ? "bound" : "waiting"));
    }
    out->push_back("OK count=" + std::to_string(chans.size()));
    return;
  }
  out->push_back(usage);
}

}  // namespace kst_emu
