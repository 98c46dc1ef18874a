// File transfers: the download creates 56 (answered by 57 with a fresh MediaFlag, or
// refused, late or not at all) and the upload creates 51 (answered by 52), checked field
// by field; the transfer's media connection bound by its flag; a download's file (seeded
// random bytes of a chosen size, or the bytes of a file the test wrote) sent after the
// start {1} in data packets {2} of a chosen size, window 1, k or open, every
// acknowledgement {3, length} checked against the oldest packet not yet acknowledged and
// counted, then the end {4} (or never, twice, or the failure {6}); an upload asked for
// block by block {3}, every block {2, n} checked (n at most 30720, n data bytes) and
// hashed, its end {4} logged with the SHA-256; keep-alives {10} every 2 s unless off, the
// library's counted; notices and malformed packets injected by control lines; the
// releases 59 and 54 checked against the flag and answered.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "emudeviceparts.h"
#include "emusha256.h"

namespace kst_emu {

namespace {

// An operation and its value, one 32-bit word each. TransferPacket turns down another length,
// while "transfer send depict=" can produce one.
constexpr uint32_t kOperationDepictSize = 8;
constexpr uint32_t kUploadBlock = 30720;
constexpr uint32_t kKeepAliveMs = 2000;
constexpr uint32_t kFirstFlag = 0x70000001u;
constexpr uint64_t kMaxFileSize = 1ull << 31;

// Builds a whole media packet: header, depict, data. data may be null when length is 0. The header
// states depictLength as given, so the packet's lengths agree with its bytes even when the depict
// has an unusual size.
std::vector<uint8_t> OperationPacket(uint32_t op, uint32_t value, const uint8_t* data, uint32_t length,
                                     uint32_t depictLength = kOperationDepictSize) {
  std::vector<uint8_t> out(kMediaHeaderSize + depictLength + length, 0);
  PutU32(out.data(), kMediaMagic);
  PutU32(out.data() + 4, kMediaSingle);
  PutU32(out.data() + 8, depictLength);
  PutU32(out.data() + 12, length);
  PutU32(out.data() + 16, 3);
  uint8_t depict[kOperationDepictSize];
  PutU32(depict, op);
  PutU32(depict + 4, value);
  // A depict of 4 carries the operation alone; one of 12 carries operation, value and four zero
  // bytes from the initial fill.
  std::memcpy(out.data() + kMediaHeaderSize, depict, std::min(depictLength, kOperationDepictSize));
  if (length != 0) std::memcpy(out.data() + kMediaHeaderSize + depictLength, data, length);
  return out;
}

}  // namespace

// How the next creates are answered and what a download sends.
struct Device::Transfers {
  // Set by control lines. HandleTransferRequest copies the whole set into the Transfer, so a later
  // control line affects transfers created after it, not those under way.
  struct Knobs {
    enum Answer { kReply, kSilent, kError } answer = kReply;
    uint32_t reply = 0;         // CmdReply of the create
    uint32_t delayMs = 0;       // of the create's answer
    uint32_t releaseReply = 0;  // CmdReply of the release
    bool releaseSilent = false;
    // Download.
    uint64_t size = 1024;       // bytes of a seeded file
    uint32_t seed = 1;
    std::string path;           // the file's bytes from here instead
    uint32_t packet = 32768;
    uint32_t window = 1;        // 0 open
    bool keepAlive = true;
    enum End { kEndNormal, kEndNever, kEndTwice, kEndFail } end = kEndNormal;
    uint32_t early = 0;         // packets sent before the start
    // Upload.
    bool askAuto = true;        // every block is asked for at once
  };
  std::mutex mu;  // the fields below
  Knobs knobs;
  // The download file of the knobs in force, made when they are set, so that a create
  // is answered at once.
  std::shared_ptr<std::vector<uint8_t>> content;
  std::string contentSha;
  // Entries are not taken out when a transfer ends, so it still shows in a list and its flag is
  // still known to a release.
  std::map<uint32_t, std::shared_ptr<Transfer>> all;  // by MediaFlag
  uint32_t nextFlag = kFirstFlag;
  // One per bound transfer, kept for StopTransfers to join.
  std::vector<std::thread> threads;
};

namespace {

// The download file of the knobs: the bytes of `path`, or `size` seeded bytes.
void MakeContentLocked(Device::Transfers& x);

}  // namespace

// One file transfer from its create on. The fields above mu are filled in before the transfer
// enters the map and then stay as they are, so threads read them without a lock. Those below are
// shared by TransferPacket, TransferLoop and the control lines, and changes that concern the loop
// wake it through cv.
struct Device::Transfer {
  bool upload = false;
  uint32_t flag = 0, conn = 0, type = 0, announced = 0;
  std::string name;
  Transfers::Knobs knobs;  // as they were at the create
  std::shared_ptr<std::vector<uint8_t>> content;  // a download's file
  std::string contentSha;
  std::mutex mu;  // the fields below
  std::condition_variable cv;
  // Weak, because the connection holds its transfer by an owning pointer; two owning pointers
  // would keep both objects alive.
  std::weak_ptr<Conn> media;
  // 0 until bound, and not reset when the connection closes, so a flag can be bound once.
  uint32_t mconn = 0;
  bool started = false, gone = false, released = false, keepAlive = true;
  uint64_t packets = 0, bytes = 0, acks = 0, badAcks = 0, libKeepAlives = 0, ends = 0, starts = 0, other = 0;
  // Lengths of the loop's data packets still to be acknowledged, oldest first. Their number is
  // what the window limits.
  std::deque<uint32_t> unacked;
  uint32_t asks = 0;  // upload requests still to send
  uint64_t blocks = 0, badBlocks = 0, received = 0, tail = 0;
  Sha256 sha;
  std::string receivedSha;
};

namespace {

// Call with x.mu held. A new vector is made instead of refilling the old one, so transfers that
// share the old one keep the bytes whose size and digest were logged for them. A path that cannot
// be opened gives an empty file, not an error.
void MakeContentLocked(Device::Transfers& x) {
  auto content = std::make_shared<std::vector<uint8_t>>();
  if (!x.knobs.path.empty()) {
    std::ifstream in(x.knobs.path, std::ios::binary);
    content->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    content->resize(static_cast<size_t>(x.knobs.size));
    FillSeeded(x.knobs.seed, 0, content->data(), content->size());
  }
  Sha256 sha;
  sha.Update(content->data(), content->size());
  x.contentSha = sha.HexDigest();
  x.content = content;
}

}  // namespace

std::shared_ptr<Device::Transfers> Device::MakeTransfers() { return std::make_shared<Transfers>(); }

// Checks the attributes first and answers an error if they do not fit. An accepted create gets its
// content and a flag here, but no data moves until BindTransfer has a media connection for that
// flag. A release just looks up the flag and marks the transfer.
void Device::HandleTransferRequest(const Request& r) {
  const uint32_t id = r.type->id;
  const std::string who = "conn=" + std::to_string(r.conn->id) + " serial=" + std::to_string(r.header.serial);
  const std::vector<Attr>& attrs = r.doc.packet.attrs;
  // Count, order and names must agree, so an extra or swapped attribute is refused as well.
  auto attrsAre = [&](const std::vector<std::string>& names) {
    if (attrs.size() != names.size()) return false;
    for (size_t i = 0; i < names.size(); ++i)
      if (attrs[i].name != names[i]) return false;
    return true;
  };
  // Indexes attrs without a check, so attrsAre must stand before it in a condition, where || skips
  // it after a mismatch. The number must also be in the form WordText gives it.
  auto word = [&](size_t i, uint32_t* v) { return ParseWord(attrs[i].value, v) && WordText(*v) == attrs[i].value; };
  Transfers::Knobs knobs;
  {
    std::lock_guard<std::mutex> lk(xfer_->mu);
    knobs = xfer_->knobs;
  }
  if (id == 59 || id == 54) {
    uint32_t flag = 0;
    if (!attrsAre({"MediaFlag"}) || !word(0, &flag)) {
      Refuse(*r.conn, r.header.serial, "attrs", "want MediaFlag=<u32>, got " + ElementText(r.doc.packet));
      AnswerError(r, 0);
      return;
    }
    std::shared_ptr<Transfer> t;
    {
      std::lock_guard<std::mutex> lk(xfer_->mu);
      auto it = xfer_->all.find(flag);
      if (it != xfer_->all.end()) t = it->second;
    }
    // The kind must match too: release 59 naming an upload's flag counts as unknown and is
    // answered with CmdReply 7.
    const bool known = t && t->upload == (id == 54);
    if (known) {
      std::lock_guard<std::mutex> lk(t->mu);
      // A mark for the list. TransferLoop does not look at it and goes on until the connection
      // closes, a send fails or the device stops.
      t->released = true;
      t->cv.notify_all();
    }
    Log("XFERRELEASE kind=" + std::string(id == 54 ? "upload" : "download") + " " + who + " flag=" +
        std::to_string(flag) + " known=" + (known ? "1" : "0"));
    if (knobs.releaseSilent) return;
    Answer(r, id + 1, {{"CmdReply", WordText(known ? knobs.releaseReply : 7)}}, 0);
    return;
  }
  auto t = std::make_shared<Transfer>();
  t->upload = id == 51;
  t->conn = r.conn->id;
  t->knobs = knobs;
  if (t->upload) {
    if (!attrsAre({"FileName", "FileSize", "FileUse", "Version"}) || !word(1, &t->announced) ||
        !word(2, &t->type) || attrs[3].value != "" || attrs[0].value.size() >= 256) {
      Refuse(*r.conn, r.header.serial, "attrs",
             "want FileName=<under 256> FileSize=<u32> FileUse=<u32> Version=\"\", got " + ElementText(r.doc.packet));
      AnswerError(r, 0);
      return;
    }
    t->name = attrs[0].value;
  } else {
    if (!attrsAre({"FileType", "FileName"}) || !word(0, &t->type) || attrs[1].value.size() >= 256) {
      Refuse(*r.conn, r.header.serial, "attrs",
             "want FileType=<u32> FileName=<under 256>, got " + ElementText(r.doc.packet));
      AnswerError(r, 0);
      return;
    }
    t->name = attrs[1].value;
    std::vector<uint8_t> recordSet;
    // For type 5 a record set found under this name takes the place of the configured file; when
    // there is none, the download falls back to that file.
    if (t->type == 5 && RecordSetFile(t->name, &recordSet)) {
      // The record set a search wrote.
      auto content = std::make_shared<std::vector<uint8_t>>(std::move(recordSet));
      Sha256 sha;
      sha.Update(content->data(), content->size());
      t->contentSha = sha.HexDigest();
      t->content = content;
    } else {
      std::lock_guard<std::mutex> lk(xfer_->mu);
      // A given file is read afresh at every create (the test may write it meanwhile).
      if (!xfer_->content || !xfer_->knobs.path.empty()) MakeContentLocked(*xfer_);
      // The bytes are shared, not copied, so several downloads of a large seeded file hold it in
      // memory once.
      t->content = xfer_->content;
      t->contentSha = xfer_->contentSha;
    }
  }
  const char* kind = t->upload ? "upload" : "download";
  // The silent and the error answer both return before a flag is assigned, so such a create leaves
  // no transfer behind.
  if (knobs.answer == Transfers::Knobs::kSilent) {
    Log("NOANSWER " + who + " id=" + std::to_string(id) + " reason=transfer");
    return;
  }
  if (knobs.answer == Transfers::Knobs::kError) {
    AnswerError(r, knobs.delayMs);
    return;
  }
  // With another reply the answer carries MediaFlag 0 and the transfer is not stored. An accepted
  // one is stored before the answer goes out, so a media connection that follows at once finds its
  // flag.
  if (knobs.reply == 0) {
    std::lock_guard<std::mutex> lk(xfer_->mu);
    t->flag = xfer_->nextFlag++;
    t->keepAlive = knobs.keepAlive;
    xfer_->all[t->flag] = t;
  }
  Log("XFERCREATE kind=" + std::string(kind) + " " + who + " flag=" + std::to_string(t->flag) + " type=" +
      std::to_string(t->type) + " name=\"" + LogEscape(t->name) + "\"" +
      (t->upload ? " announced=" + std::to_string(t->announced)
                 : " size=" + std::to_string(t->content->size()) + " sha256=" + t->contentSha) +
      " reply=" + std::to_string(knobs.reply));
  Answer(r, id + 1, {{"MediaFlag", WordText(t->flag)}, {"CmdReply", WordText(knobs.reply)}}, knobs.delayMs);
}

// True for a known transfer that is not gone and has no live media connection. The two locks are
// taken one after the other, not nested; the shared pointer keeps the transfer alive in between.
bool Device::TransferFlagFree(uint32_t flag) {
  std::shared_ptr<Transfer> t;
  {
    std::lock_guard<std::mutex> lk(xfer_->mu);
    auto it = xfer_->all.find(flag);
    if (it == xfer_->all.end()) return false;
    t = it->second;
  }
  std::lock_guard<std::mutex> lk(t->mu);
  auto m = t->media.lock();
  return !t->gone && (!m || m->finished.load());
}

// The result tells whether flag names a transfer, not whether the bind took place: a second
// connection for a bound flag also gets true, but is left without a transfer.
bool Device::BindTransfer(const std::shared_ptr<Conn>& c, uint32_t flag) {
  std::shared_ptr<Transfer> t;
  {
    std::lock_guard<std::mutex> lk(xfer_->mu);
    auto it = xfer_->all.find(flag);
    if (it != xfer_->all.end()) t = it->second;
  }
  if (!t) return false;
  {
    std::lock_guard<std::mutex> lk(t->mu);
    if (t->mconn != 0) {
      Log("XFERBIND flag=" + std::to_string(flag) + " mconn=" + std::to_string(c->id) + " result=taken");
      return true;
    }
    t->media = c;
    t->mconn = c->id;
  }
  // TransferPacket and TransferMediaClosed find the transfer through this pointer, so it is set
  // before the loop can send anything that draws a reply.
  c->transfer = t;
  Log("XFERBIND flag=" + std::to_string(flag) + " mconn=" + std::to_string(c->id) + " result=bound");
  std::lock_guard<std::mutex> lk(xfer_->mu);
  xfer_->threads.emplace_back(&Device::TransferLoop, this, t, c);
  return true;
}

// The device's side of one transfer: keep-alives every 2 s; a download's packets after
// the start; an upload's requests.
void Device::TransferLoop(std::shared_ptr<Transfer> t, std::shared_ptr<Conn> media) {
  const std::string tag = "flag=" + std::to_string(t->flag);
  // Called with t->mu released: a write can block until the peer reads, and meanwhile
  // TransferPacket needs t->mu to take in what the peer sent.
  auto send = [&](const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lk(media->sendMu);
    return media->fd >= 0 && WriteAll(media->fd, bytes.data(), bytes.size());
  };
  auto nextKeepAlive = std::chrono::steady_clock::now() + std::chrono::milliseconds(kKeepAliveMs);
  uint64_t offset = 0;   // of a download's next packet
  uint32_t early = t->upload ? 0 : t->knobs.early;
  bool ended = false;
  std::unique_lock<std::mutex> lk(t->mu);
  // A turn takes at most one step and then returns to this test, because t->mu is free during a
  // send and the state may have changed: connection gone, packet acknowledged, block asked for.
  while (!t->gone && !stopping_.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextKeepAlive) {
      // Moves on even with keep-alives off; otherwise the wait at the bottom would have a deadline
      // in the past and the loop would spin.
      nextKeepAlive = now + std::chrono::milliseconds(kKeepAliveMs);
      if (t->keepAlive) {
        lk.unlock();
        send(OperationPacket(10, 0, nullptr, 0));
        lk.lock();
        continue;
      }
    }
    if (t->upload) {
      if (t->started && t->asks > 0) {
        --t->asks;
        lk.unlock();
        const bool ok = send(OperationPacket(3, 0, nullptr, 0));
        lk.lock();
        if (!ok) break;
        continue;
      }
    } else if ((t->started || early > 0) && !ended) {
      const std::vector<uint8_t>& file = *t->content;
      // Window 1 waits for an acknowledgement after each packet, 3 lets three be outstanding, 0
      // sets no limit. Early packets obey it too: with early=2 and window 1 the second goes out
      // only after the first was acknowledged.
      const bool windowOpen = t->knobs.window == 0 || t->unacked.size() < t->knobs.window;
      if (offset < file.size() && windowOpen) {
        // A file of 100000 bytes in packets of 32768 gives three full ones and a last one of 1696.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(t->knobs.packet, file.size() - offset));
        // Entered before the send, since the acknowledgement may be handled before send returns
        // and would then find no packet to match.
        t->unacked.push_back(n);
        ++t->packets;
        t->bytes += n;
        if (early > 0) --early;
        lk.unlock();
        // The file and offset are read without t->mu: the content is not changed once made, and
        // offset belongs to this thread.
        const bool ok = send(OperationPacket(2, 0, file.data() + offset, n));
        lk.lock();
        offset += n;
        if (!ok) break;
        continue;
      }
      // The end waits for the start and for the last acknowledgement. An empty file has no data
      // packets, so its end follows the start directly.
      if (offset >= file.size() && t->started && t->unacked.empty()) {
        // Set even when no end is to be sent, so this step runs once. After it the loop sends
        // keep-alives alone.
        ended = true;
        const Transfers::Knobs::End end = t->knobs.end;
        lk.unlock();
        if (end == Transfers::Knobs::kEndFail) {
          send(OperationPacket(6, 0, nullptr, 0));
        } else if (end != Transfers::Knobs::kEndNever) {
          send(OperationPacket(4, 0, nullptr, 0));
          if (end == Transfers::Knobs::kEndTwice) send(OperationPacket(4, 0, nullptr, 0));
        }
        Log("XFERSENT " + tag + " packets=" + std::to_string(t->packets) + " bytes=" + std::to_string(t->bytes) +
            " end=" + std::to_string(static_cast<int>(end)));
        lk.lock();
        continue;
      }
    }
    // Woken early by TransferPacket, a control line or the closing of the connection. No predicate
    // is needed, as the top of the loop tests the state again.
    t->cv.wait_until(lk, nextKeepAlive);
  }
}

// Takes one packet the library sent. False means the connection has no transfer and the packet was
// not looked at; a packet found wrong is logged and still gives true. The caller must pass a body
// as long as the depict and data lengths in hdr.
bool Device::TransferPacket(const std::shared_ptr<Conn>& c, const uint8_t* hdr, const std::vector<uint8_t>& body) {
  std::shared_ptr<Transfer> t = c->transfer;
  if (!t) return false;
  const std::string tag = "flag=" + std::to_string(t->flag);
  const uint32_t version = GetU32(hdr + 4), depict = GetU32(hdr + 8), data = GetU32(hdr + 12);
  // Checked before the body is read, because the offsets below assume a depict of eight bytes.
  if (version != kMediaSingle || depict != kOperationDepictSize) {
    Log("XFERBAD " + tag + " reason=depict detail=\"version " + Hex(version) + " depict " + std::to_string(depict) +
        "\"");
    return true;
  }
  const uint32_t op = GetU32(body.data()), value = GetU32(body.data() + 4);
  const uint8_t* bytes = body.data() + kOperationDepictSize;
  std::lock_guard<std::mutex> lk(t->mu);
  // A keep-alive that carries data or a value is not counted as one; it ends in the last branch
  // and is logged as a bad operation.
  if (op == 10 && data == 0 && value == 0) {
    ++t->libKeepAlives;
  } else if (op == 1 && data == 0 && value == 0) {
    ++t->starts;
    if (t->started) {
      Log("XFERBAD " + tag + " reason=start detail=\"a second start\"");
    } else {
      t->started = true;
      // One request sets the exchange going, and each block that arrives adds the next.
      if (t->upload && t->knobs.askAuto) t->asks = 1;
      Log("XFERSTART " + tag);
    }
  } else if (!t->upload && op == 3 && data == 0) {
    ++t->acks;
    // The value must be the length of the oldest outstanding packet. With 32768 and 1696 sent, an
    // acknowledgement of 1696 coming first is bad.
    if (t->unacked.empty() || t->unacked.front() != value) {
      ++t->badAcks;
      Log("XFERBAD " + tag + " reason=ack detail=\"value " + std::to_string(value) + " want " +
          (t->unacked.empty() ? std::string("none") : std::to_string(t->unacked.front())) + "\"");
    }
    // Taken off even on a mismatch, so a wrong acknowledgement still opens the window instead of
    // stalling the transfer.
    if (!t->unacked.empty()) t->unacked.pop_front();
  } else if (t->upload && op == 2) {
    if (value != data || data == 0 || data > kUploadBlock || !t->started) {
      ++t->badBlocks;
      Log("XFERBAD " + tag + " reason=block detail=\"value " + std::to_string(value) + " data " +
          std::to_string(data) + "\"");
    }
    // A bad block is counted, hashed and followed by the next request as well, so totals and
    // digest describe what really arrived.
    ++t->blocks;
    t->received += data;
    t->tail = data;
    t->sha.Update(bytes, data);
    if (t->knobs.askAuto) ++t->asks;
  } else if (t->upload && op == 4 && data == 0) {
    ++t->ends;
    // The digest is taken at the first end; a repeated end logs the same one with a higher ends
    // count.
    if (t->ends == 1) t->receivedSha = t->sha.HexDigest();
    Log("XFERUPLOADED " + tag + " blocks=" + std::to_string(t->blocks) + " bytes=" + std::to_string(t->received) +
        " tail=" + std::to_string(t->tail) + " badblocks=" + std::to_string(t->badBlocks) +
        " sha256=" + t->receivedSha + " ends=" + std::to_string(t->ends));
  } else {
    ++t->other;
    Log("XFERBAD " + tag + " reason=operation detail=\"op " + std::to_string(op) + " value " +
        std::to_string(value) + " data " + std::to_string(data) + "\"");
  }
  t->cv.notify_all();
  return true;
}

namespace {

// The caller must hold t.mu. "started" prints the number of start packets, so a repeated start
// shows as 2. In "state", gone takes precedence over bound.
std::string TransferLine(Device::Transfer& t) {
  return "XFER kind=" + std::string(t.upload ? "upload" : "download") + " flag=" + std::to_string(t.flag) +
         " conn=" + std::to_string(t.conn) + " mconn=" + std::to_string(t.mconn) + " type=" + std::to_string(t.type) +
         " started=" + std::to_string(t.starts) + " packets=" + std::to_string(t.packets) +
         " bytes=" + std::to_string(t.bytes) + " acks=" + std::to_string(t.acks) +
         " badacks=" + std::to_string(t.badAcks) + " libkeepalives=" + std::to_string(t.libKeepAlives) +
         " blocks=" + std::to_string(t.blocks) + " received=" + std::to_string(t.received) +
         " badblocks=" + std::to_string(t.badBlocks) + " ends=" + std::to_string(t.ends) +
         " other=" + std::to_string(t.other) + " released=" + (t.released ? "1" : "0") +
         " state=" + (t.gone ? "gone" : t.mconn ? "bound" : "waiting");
}

}  // namespace

// Setting gone ends TransferLoop at its next test. The thread is not joined here, so closing a
// connection does not wait for a send in progress.
void Device::TransferMediaClosed(const std::shared_ptr<Conn>& c) {
  std::shared_ptr<Transfer> t = c->transfer;
  if (!t) return;
  std::string line;
  {
    std::lock_guard<std::mutex> lk(t->mu);
    t->gone = true;
    t->cv.notify_all();
    line = TransferLine(*t);
  }
  // substr(5) drops the leading "XFER ", which gives "XFERGONE kind=...". It depends on how
  // TransferLine begins.
  Log("XFERGONE " + line.substr(5));
}

// Marks the transfers gone, wakes their loops and joins them with no lock held, as a loop must get
// t->mu back from its wait to see the mark. The thread list is swapped out, so a second call has
// nothing to join.
void Device::StopTransfers() {
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<Transfer>> all;
  {
    std::lock_guard<std::mutex> lk(xfer_->mu);
    threads.swap(xfer_->threads);
    for (auto& e : xfer_->all) all.push_back(e.second);
  }
  for (auto& t : all) {
    std::lock_guard<std::mutex> lk(t->mu);
    t->gone = true;
    t->cv.notify_all();
  }
  for (auto& th : threads)
    if (th.joinable()) th.join();
}

// The subcommands answer, file and upload share one branch, which sets the knobs for coming
// creates; the others act on transfers that exist.
void Device::CmdTransfer(const std::vector<std::string>& words, std::vector<std::string>* out) {
  const std::string usage = "ERR usage: transfer answer|file|upload|keepalive|send|ask|kill|list ...";
  const std::string sub = words.size() > 1 ? words[1] : "";
  Args a;
  std::string err;
  if (!ParseArgs(words, 2,
                 {"reply", "delay", "release", "size", "seed", "path", "packet", "window", "keepalive", "end",
                  "early", "ask", "flag", "op", "value", "data", "depict", "count", "how"},
                 &a, &err)) {
    out->push_back("ERR " + err);
    return;
  }
  // Held for the whole command, so two control lines cannot both copy the knobs and then overwrite
  // each other's change.
  std::lock_guard<std::mutex> serial(xferCtlMu_);
  if (sub == "answer" || sub == "file" || sub == "upload") {
    Transfers::Knobs k;
    {
      std::lock_guard<std::mutex> lk(xfer_->mu);
      k = xfer_->knobs;
    }
    // Words apply in their order and before the name=value options: "default silent" ends silent,
    // while "silent default" ends with a normal reply.
    for (const std::string& p : a.plain) {
      if (p == "default") {
        k = Transfers::Knobs();
      } else if (p == "silent") {
        k.answer = Transfers::Knobs::kSilent;
      } else if (p == "error") {
        k.answer = Transfers::Knobs::kError;
      } else if (p == "reply") {
        k.answer = Transfers::Knobs::kReply;
      } else {
        out->push_back("ERR unexpected " + p);
        return;
      }
    }
    // The size is kept in 64 bits but read as 32. Clipping the current value for the default loses
    // nothing, since accepted sizes are at most 2^31.
    uint32_t size32 = 0;
    const std::string release = Get(a, "release", "");
    if (!GetWord(a, "reply", k.reply, &k.reply, &err) || !GetWord(a, "delay", k.delayMs, &k.delayMs, &err) ||
        !GetWord(a, "seed", k.seed, &k.seed, &err) || !GetWord(a, "packet", k.packet, &k.packet, &err) ||
        !GetWord(a, "early", k.early, &k.early, &err) ||
        !GetWord(a, "size", static_cast<uint32_t>(std::min<uint64_t>(k.size, 0xFFFFFFFFu)), &size32, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    k.size = size32;
    if (release == "silent") {
      k.releaseSilent = true;
    } else if (!release.empty()) {
      // Giving a number also turns release answers back on after "silent".
      k.releaseSilent = false;
      if (!ParseWord(release, &k.releaseReply)) {
        out->push_back("ERR release=R|silent");
        return;
      }
    }
    if (a.kv.count("path")) k.path = a.kv["path"];
    const std::string window = Get(a, "window", "");
    if (window == "open") {
      // 0 is the stored form of an open window, so a literal window=0 is refused.
      k.window = 0;
    } else if (!window.empty() && (!ParseWord(window, &k.window) || k.window == 0)) {
      out->push_back("ERR window=N|open");
      return;
    }
    const std::string ka = Get(a, "keepalive", "");
    if (ka == "on" || ka == "off") {
      k.keepAlive = ka == "on";
    } else if (!ka.empty()) {
      out->push_back("ERR keepalive=on|off");
      return;
    }
    const std::string end = Get(a, "end", "");
    if (end == "normal") k.end = Transfers::Knobs::kEndNormal;
    else if (end == "never") k.end = Transfers::Knobs::kEndNever;
    else if (end == "twice") k.end = Transfers::Knobs::kEndTwice;
    else if (end == "fail") k.end = Transfers::Knobs::kEndFail;
    else if (!end.empty()) {
      out->push_back("ERR end=normal|never|twice|fail");
      return;
    }
    const std::string ask = Get(a, "ask", "");
    if (ask == "auto" || ask == "manual") {
      k.askAuto = ask == "auto";
    } else if (!ask.empty()) {
      out->push_back("ERR ask=auto|manual");
      return;
    }
    if (k.size > kMaxFileSize || k.packet == 0 || k.packet + kOperationDepictSize > kMaxMediaBody) {
      out->push_back("ERR size at most " + std::to_string(kMaxFileSize) + ", packet 1.." +
                     std::to_string(kMaxMediaBody - kOperationDepictSize));
      return;
    }
    std::lock_guard<std::mutex> lk(xfer_->mu);
    // Worked out before the knobs are overwritten. Seeded content of the same size and seed is
    // kept, which saves filling and hashing up to 2 GiB again. A path does not count as the same
    // file, since its bytes may have changed.
    const bool sameFile = xfer_->content && k.path == xfer_->knobs.path && k.size == xfer_->knobs.size &&
                          k.seed == xfer_->knobs.seed && k.path.empty();
    xfer_->knobs = k;
    if (!sameFile) xfer_->content.reset();
    // MakeContentLocked reads xfer_->knobs, so the new ones must be in place by now. With a path
    // the reading is left to the create.
    if (k.path.empty() && !xfer_->content) MakeContentLocked(*xfer_);
    out->push_back("OK");
    return;
  }
  std::vector<std::shared_ptr<Transfer>> picked;
  if (sub == "keepalive" || sub == "send" || sub == "ask" || sub == "kill" || sub == "list") {
    if (sub == "list") {
      picked = AllOf(xfer_->mu, xfer_->all);
    } else {
      picked = PickOf(xfer_->mu, xfer_->all, a.kv, "flag", "transfer", &err);
      // Finding nothing is an error for these subcommands, while list answers "OK count=0".
      if (picked.empty()) {
        out->push_back("ERR " + err);
        return;
      }
    }
  } else {
    out->push_back(usage);
    return;
  }
  if (sub == "list") {
    for (auto& t : picked) {
      std::lock_guard<std::mutex> lk(t->mu);
      out->push_back(TransferLine(*t));
    }
    out->push_back("OK count=" + std::to_string(picked.size()));
    return;
  }
  if (sub == "keepalive") {
    if (a.plain.size() != 1 || (a.plain[0] != "on" && a.plain[0] != "off")) {
      out->push_back("ERR transfer keepalive on|off [flag=M]");
      return;
    }
    for (auto& t : picked) {
      std::lock_guard<std::mutex> lk(t->mu);
      // Changes existing transfers. The keepalive= option of the knob commands sets what new ones
      // begin with.
      t->keepAlive = a.plain[0] == "on";
      t->cv.notify_all();
    }
    out->push_back("OK count=" + std::to_string(picked.size()));
    return;
  }
  if (sub == "ask") {
    uint32_t count = 1;
    if (!GetWord(a, "count", 1, &count, &err)) {
      out->push_back("ERR " + err);
      return;
    }
    for (auto& t : picked) {
      std::lock_guard<std::mutex> lk(t->mu);
      // Just queues the requests; TransferLoop sends them once the upload has started. A
      // download's loop does not look at asks.
      t->asks += count;
      t->cv.notify_all();
    }
    out->push_back("OK count=" + std::to_string(picked.size()));
    return;
  }
  if (sub == "kill") {
    std::string how;
    if (!GetHow(a, &how, out)) return;
    size_t n = 0;
    for (auto& t : picked) {
      std::shared_ptr<Conn> m;
      {
        std::lock_guard<std::mutex> lk(t->mu);
        m = t->media.lock();
      }
      // A transfer whose connection is missing is passed over. If that leaves no kill at all, the
      // answer is ERR.
      if (m && KillMedia(how, m->sendMu, m->fd, m->closeReason)) ++n;
    }
    out->push_back(n ? "OK count=" + std::to_string(n) : "ERR no bound transfer");
    return;
  }
  // send: one packet {op, value} with `data` bytes (seeded 0) and a depict of `depict` bytes.
  uint32_t op = 0, value = 0, data = 0, depict = kOperationDepictSize, count = 1;
  // op must be given although it has a default. When that is the sole failure err is empty, and
  // the usage text is sent instead.
  if (!GetWord(a, "op", 0, &op, &err) || !GetWord(a, "value", 0, &value, &err) ||
      !GetWord(a, "data", 0, &data, &err) || !GetWord(a, "depict", depict, &depict, &err) ||
      !GetWord(a, "count", 1, &count, &err) || !a.kv.count("op")) {
    out->push_back("ERR " + (err.empty() ? std::string("transfer send op=N ...") : err));
    return;
  }
  // Added in 64 bits, so two large values cannot wrap round to a small sum.
  if (static_cast<uint64_t>(data) + depict > kMaxMediaBody || count == 0 || count > 100000) {
    out->push_back("ERR data + depict at most " + std::to_string(kMaxMediaBody) + ", count 1..100000");
    return;
  }
  std::vector<uint8_t> payload(data);
  FillSeeded(0, 0, payload.data(), payload.size());
  const std::vector<uint8_t> bytes = OperationPacket(op, value, payload.data(), data, depict);
  size_t sent = 0;
  for (auto& t : picked) {
    std::shared_ptr<Conn> m;
    {
      std::lock_guard<std::mutex> lk(t->mu);
      m = t->media.lock();
    }
    if (!m) continue;
    for (uint32_t i = 0; i < count; ++i) {
      // Locked packet by packet, so the loop's own packets may fall in between. Injected packets
      // are not entered in unacked: an acknowledgement drawn by an injected operation 2 is
      // compared with the loop's packets and can count as bad.
      std::lock_guard<std::mutex> lk(m->sendMu);
      if (m->fd >= 0 && WriteAll(m->fd, bytes.data(), bytes.size())) ++sent;
    }
  }
  out->push_back(sent ? "OK packets=" + std::to_string(sent) : "ERR no bound transfer");
}

}  // namespace kst_emu
