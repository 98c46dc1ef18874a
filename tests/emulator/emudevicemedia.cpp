// The emulated device's media port: the handshake and the media packets of a connection.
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

// Serves one media connection on its own thread until the socket closes, and lets control lines
// steer and feed such connections. The loop reads a header, checks it, reads the body and passes
// both on. The first packet is a handshake that can bind the connection to a session; later ones
// go to the talk-back, the transfer or the log. Control lines set the handshake answer under mu_,
// build and send packets, or shut sockets down under sendMu. A shutdown only ends the loop's read:
// the loop itself closes the descriptor, then tells the stream, task, event and transfer code.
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
    // Added in 64 bits, because two 32-bit lengths can wrap: 0xFFFFFFFF + 1 would come out as 0
    // and pass the size check.
    const uint64_t body = static_cast<uint64_t>(GetU32(hb + 8)) + GetU32(hb + 12);
    if (magic != kMediaMagic || (version != kMediaSingle && version != kMediaSegmented) || body > kMaxMediaBody) {
      Log("MREFUSE " + who + " reason=header detail=\"magic " + Hex(magic) + " version " + Hex(version) +
          " body " + std::to_string(body) + "\"");
      reason = "refused";
      break;
    }
    // Allocated only after the bound check, so a header can't ask for more than kMaxMediaBody.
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
    // Senders and control lines hold sendMu while they use the descriptor, so closing it and
    // setting -1 under the lock keeps them from a number the system has already given to another
    // socket.
    std::lock_guard<std::mutex> lk(c->sendMu);
    // A shutdown asked for from outside shows up in the loop as a plain end or error; the reason
    // stored by whoever asked wins over it in the log.
    if (!c->closeReason.empty()) reason = nullptr;
    if (c->fd >= 0) ::close(c->fd);
    c->fd = -1;
    Log("MCLOSE " + who + " reason=" + (reason ? std::string(reason) : c->closeReason));
  }
  c->finished.store(true);
  StreamMediaClosed(*c);
  TaskMediaClosed(c);
  EventMediaClosed(c);
  TransferMediaClosed(c);
}

// Returns false only to end the connection; other faults are logged and the connection stays open.
// The body must hold exactly depict + data bytes, as the caller has read them, since the offsets
// below rely on that.
bool Device::HandleMediaPacket(const std::shared_ptr<Conn>& c, const uint8_t* hdr, const std::vector<uint8_t>& body) {
  const std::string who = "mconn=" + std::to_string(c->id);
  const uint32_t version = GetU32(hdr + 4), depict = GetU32(hdr + 8), data = GetU32(hdr + 12);
  const uint32_t count = GetU32(hdr + 16), r0 = GetU32(hdr + 20), r1 = GetU32(hdr + 24), r2 = GetU32(hdr + 28);
  // Logged only: the packet is still handled.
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
    // Set whatever the answer turns out to be, so a peer that was answered with an error doesn't
    // get a second handshake: its next packet is treated as media.
    c->handshakeDone = true;
    const uint32_t flag = GetU32(body.data());
    int64_t reply, expect;
    {
      // Both values are copied under one lock, so an answer command can't change one between the
      // two reads.
      std::lock_guard<std::mutex> lk(mu_);
      reply = mediaReply_;
      expect = mediaExpect_;
    }
    // The checks only turn a success into 1; a configured error or silence stays as it is. With
    // expect=7, flag 9 gets 1 and flag 7 gets 0.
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
    // Binding happens only on reply 0. The binders are tried in turn until one takes the number,
    // and the stream binder comes last.
    if (reply == 0 && !BindMedia(c, flag) && !BindEventChannel(c, flag) && !BindTransfer(c, flag))
      BindStream(c, flag);
    return true;
  }
  // A bound talk-back takes every later packet, so the transfer code and the log line below never
  // see them.
  if (c->talk) {
    TalkAudio(c, hdr, body);
    return true;
  }
  if (TransferPacket(c, hdr, body)) return true;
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
      // The header must fit before its lengths are read, and both lengths must fit before the data
      // is hashed. The sums are 64-bit, so large 32-bit lengths can't wrap past the check.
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
      // Each segment is logged as depict length, data length and a hash of the data alone.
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
  // Each answer command sets both values, so an option left out goes back to its default: reply 0
  // and, as -1, any flag. A reply is kept in 64 bits, so 0xFFFFFFFF stays distinct from the -1
  // that means no reply.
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
    // An empty pick is no error here: the answer is then OK closed=0.
    auto targets = MediaTargets(a.kv, &err);
    for (auto& c : targets) {
      std::lock_guard<std::mutex> lk(c->sendMu);
      if (c->fd < 0) continue;
      c->closeReason = sub == "close" ? "control" : "reset";
      // With a zero linger the reset goes out when the connection's thread closes the socket. Only
      // the read side is shut down here, enough to end that thread's read; shutting the write side
      // too would send an orderly end first.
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
  // The type goes only into the log line, not into the packet.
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
  // The length of depicthex is only the default. Four given bytes with depict=6 get two zeros;
  // with depict=2 the last two are cut off.
  if (!GetWord(a, "depict", depict, &depict, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  depictBytes.resize(depict, 0);  // zeros after the given bytes
  // The chain tests n before it multiplies, so per * n stays far below 64 bits. The gap rule
  // limits the planned pauses to a minute: gap=1000 allows count=60 but not 61.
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
    // The bytes depend on the sequence number, which makes packets distinguishable by their hash:
    // number 2 starts at 262 & 0xFF, so 6, 7, 8 and so on.
    auto payload = [&](uint32_t forSeq) {
      for (uint32_t i = 0; i < data; ++i) bytes.push_back(static_cast<uint8_t>((forSeq * 131u + i) & 0xFF));
    };
    if (sub == "send") {
      bytes.insert(bytes.end(), depictBytes.begin(), depictBytes.end());
      payload(s);
      // The lengths are written after the body is appended, through a fresh data() pointer,
      // because growing the vector can move its storage.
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
      // In the segmented form the header's depict length stays 0 and the data length covers all
      // segments with their headers, as HandleMediaPacket expects of incoming packets.
      PutU32(bytes.data() + 12, static_cast<uint32_t>(bytes.size() - kMediaHeaderSize));
      PutU32(bytes.data() + 20, n);
    }
    // Written last for both forms, from the options, so a control line can send any magic or
    // version.
    PutU32(bytes.data(), magic);
    PutU32(bytes.data() + 4, version);
    PutU32(bytes.data() + 16, 3);
    for (auto& c : targets)
      SendNow(c, bytes,
              "MEDIASEND mconn=" + std::to_string(c->id) + " kind=" + sub + " type=" + std::to_string(type) +
                  " seq=" + std::to_string(s) + " bytes=" + std::to_string(bytes.size()));
    if (gap && k + 1 < count) std::this_thread::sleep_for(std::chrono::milliseconds(gap));
  }
  // Here packets counts the rounds, not the writes: three rounds to two connections give mconns=2
  // packets=3. It is below count when the deadline ended the loop.
  out->push_back("OK mconns=" + std::to_string(targets.size()) + " packets=" + std::to_string(sent));
}

}  // namespace kst_emu
