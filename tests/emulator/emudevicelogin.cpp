// The emulated device's login, heartbeat and forced deletion.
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

// The device functions the login reply lists, at the versions the library
// expects by default; indexes 14 and 25 have no name, 26 is not offered.
std::vector<FunctionRecord> DefaultFunctions() {
  // The position in this list is the index that the "function" command accepts, so the entries
  // without a name have to keep their places. HandleLogin leaves out entries that have no name or
  // are not listed.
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

// Judges one login in a fixed order: user, flag, proof, client number, number of logins, then a
// refusal set by command, which overrides them all. A result of 0 marks the connection as logged
// in and starts its heartbeat; every result is answered with 25. mu_ and a connection's deviceMu
// nest only in that order here, so values are copied out of one lock before the other is taken the
// opposite way round.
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
  // rfind cuts the port off the peer text. A mismatch here, or in the MAC address below, is
  // reported but does not change the login result.
  if (!ipAttr || ipAttr->value != peerIp)
    Refuse(*c, r.header.serial, "login-ip", "UserIP " + (ipAttr ? ipAttr->value : "") + " but the peer is " + peerIp);
  if (macAttr && !macAttr->value.empty()) {
    bool ok = macAttr->value.size() == 17;
    for (size_t i = 0; ok && i < 17; ++i) {
      const char ch = macAttr->value[i];
      // Six pairs with colons at positions 2, 5, 8, 11 and 14. Upper-case hex digits do not pass,
      // while an empty or absent address does.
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
    // Counts the other live connections only, so a client that logs in again on the same
    // connection does not use up a place of its own.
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
  // The first failing test decides the result, so an unknown user gets 21 even when the proof is
  // bad as well.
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
    // Only the first half is compared as text; it has to match the flag handed out on this very
    // connection. The second half brings the client number, which is not known beforehand and has
    // to be parsed.
    const std::string want = LoginChallenge(flag + kLoginConstant, 0).substr(0, 8);
    const std::string field = challenge.substr(8, 8);
    size_t lead = 0;
    while (lead < 8 && field[lead] == ' ') ++lead;
    // Eight blanks hold no number at all, so lead = 8 fails. Client 291 arrives as five blanks and
    // "123": lead is 5 and strtoul reads 0x123.
    bool hex = lead < 8;
    for (size_t i = lead; hex && i < 8; ++i)
      hex = std::isdigit(static_cast<unsigned char>(field[i])) || (field[i] >= 'a' && field[i] <= 'f');
    if (hex) client = static_cast<uint32_t>(std::strtoul(field.c_str() + lead, nullptr, 16));
    // Writing the number back catches spellings that parse but are not in the padded form:
    // "00000123" is valid hex, yet the challenge has blanks in place of the zeros.
    if (challenge.compare(0, 8, want) != 0 || !hex || LoginChallenge(0, client).substr(8) != field) {
      result = 22;
      detail = "the proof does not open to the challenge (wrong password or flag)";
    } else if (client < 1 || client > 32767) {
      result = 22;
      detail = "client number " + std::to_string(client) + " outside 1..32767";
    }
  }
  // 0 means no limit. The count leaves this login out, hence >=: with maxlogins=2 and two others
  // logged in, this one gets 25.
  if (result == 0 && knobs.maxLogins && loggedIn >= knobs.maxLogins) {
    result = 25;
    detail = "more than " + std::to_string(knobs.maxLogins) + " logins";
  }
  if (knobs.refuse) {
    std::lock_guard<std::mutex> lk(mu_);
    // Read again under the lock, because another login may have used up the last refusal since the
    // copy was made. A count of 2 refuses two logins and then clears the code; a negative count
    // never runs out. Logins that had already failed use up the count too.
    if (login_.refuse && login_.refuseCount != 0) {
      result = login_.refuse;
      detail = "refused on request";
      if (login_.refuseCount > 0 && --login_.refuseCount == 0) login_.refuse = 0;
    }
  }

  // Proves to the client that the device read its number. The knobs spoil it on request: 1 is off
  // by one, 2 is a fixed value.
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
  // A negative knob means the real port, so 0 can be announced as a chosen value.
  auto port = [](int64_t knob, uint16_t actual) { return std::to_string(knob >= 0 ? knob : actual); };
  Element e;
  e.name = "UserLoginReply";
  e.attrs = {{"CmdReply", WordText(result)},
             {"TCPPort", port(knobs.tcpPort, mediaPort)},
             {"RTPPort", port(knobs.rtpPort, mediaPort)},
             {"CmdPort", port(knobs.cmdPort, cmdPort)},
             {"LoginFlagClient", result == 0 ? WordText(check) : "0"}};
  // A failed login gets neither the function list nor any change to the logged-in state.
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
    // Forgets a heartbeat still open from before, so it is not reported as missed in the new
    // login.
    c->beatSerial = 0;
    // A period set for this connection wins, 0 included; a negative one means that the device's
    // period applies.
    const int64_t ms = c->heartbeatMs >= 0 ? c->heartbeatMs : period;
    c->nextBeat = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  }
  {
    std::lock_guard<std::mutex> lk(c->deviceMu);
    // Cleared after failures too, so a second try with the same flag gets 22.
    c->flagGiven = false;  // every login needs a flag of its own
  }
  Log("LOGIN " + who + " result=" + std::to_string(result) + " client=" + std::to_string(client) +
      (detail.empty() ? "" : " detail=\"" + LogEscape(detail) + "\""));
  AnswerElement(r, 25, e, 0);
}

// Takes the client's answer to a request the device sent itself; sentType is the type of that
// request, not of the answer. Types other than 78, 173 and 80 are passed over.
void Device::HandleDeviceAnswer(const std::shared_ptr<Conn>& c, uint32_t serial, uint32_t sentType,
                                const Document& doc) {
  const std::string who = "conn=" + std::to_string(c->id) + " serial=" + std::to_string(serial);
  auto value = [&](const char* name) {
    const Attr* a = doc.packet.Find(name);
    // A missing attribute reads as empty text, which the checks below then report like a wrong
    // value.
    return a ? a->value : std::string();
  };
  if (sentType == 78) {
    {
      std::lock_guard<std::mutex> lk(c->deviceMu);
      // Only the answer to the newest heartbeat clears it; a late answer to an older one leaves
      // the newest still awaited.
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
      // Remembered so that HandleLogin can log this user's later logins as RELOGIN.
      if (!user.empty()) forcedUsers_.insert(user);
    }
    Log("FORCED " + who + " user=\"" + LogEscape(user) + "\" Reserver=" + value("Reserver"));
    // The connection closes only after the client has answered, and not at all when the delay is
    // negative.
    if (closeMs >= 0) ScheduleClose(c, "forced", static_cast<uint32_t>(closeMs));
  } else if (sentType == 80) {
    RegistrationAnswered(*c, who, serial, value("CenterTime"));
  }
}

// Takes deviceMu itself, so the caller must not hold it. At most one heartbeat per connection is
// awaited at a time.
void Device::SendHeartbeat(const std::shared_ptr<Conn>& c) {
  const uint32_t serial = NextDeviceSerial();
  uint32_t missed = 0;
  {
    std::lock_guard<std::mutex> lk(c->deviceMu);
    // A serial still stored here was not answered before this heartbeat. Its request entry is
    // dropped, so unanswered heartbeats do not pile up.
    missed = c->beatSerial;
    if (missed) c->deviceRequests.erase(missed);
    c->beatSerial = serial;
    // Entered before the packet is sent, so even an immediate answer finds its request.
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

// Looks at the connections about every 20 ms, so a heartbeat can be late by roughly that much, and
// periods below it are not reached. The list is copied under mu_ so that sending happens without
// it.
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
        // A period of 0 turns heartbeats off, and a connection that is not logged in gets none.
        if (c->loggedIn && ms > 0 && now >= c->nextBeat) {
          due = true;
          // Counted from now and not from the missed time, so a delay is not followed by a burst
          // of heartbeats.
          c->nextBeat = now + std::chrono::milliseconds(ms);
        }
      }
      if (due && !stopping_.load()) SendHeartbeat(c);
    }
  }
}

void Device::CmdUser(const std::vector<std::string>& words, std::vector<std::string>* out) {
  if (words.size() == 3 && words[1] == "add") {
    // The first colon divides the two, so "u:a:b" gives user "u" the password "a:b". The password
    // may be empty, the name may not.
    const size_t colon = words[2].find(':');
    if (colon == std::string::npos || colon == 0) {
      out->push_back("ERR usage: user add NAME:PASSWORD");
      return;
    }
    std::lock_guard<std::mutex> lk(mu_);
    // Replaces the password of a user who exists. Connections already logged in are not touched,
    // since it is read only at login.
    options_.users[words[2].substr(0, colon)] = words[2].substr(colon + 1);
  } else if (words.size() == 3 && words[1] == "remove") {
    std::lock_guard<std::mutex> lk(mu_);
    // Removing a name that does not exist is answered with OK too.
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
    // Starts from the current settings, so options left out keep their values, and an error
    // further down stores nothing.
    k = login_;
  }
  uint32_t v = 0;
  // count is read only together with refuse. refuse=0 ends a refusal.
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
    // Without a count, or with 0, the refusal goes on until it is changed; -1 stands for that.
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
  // The three port options follow the same rule, so each name is paired with the knob it sets:
  // "actual" stores -1, a number up to 65535 is stored as it is.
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
  // Held for the whole command, because f points into functions_. HandleLogin copies the list
  // under the same lock, so a change shows from the next login on.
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
  // Matches by name or by position: "17" and "RealtimeView" choose the same entry. Entries without
  // a name cannot be chosen, so "14" finds nothing.
  for (size_t i = 0; i < functions_.size(); ++i)
    if (functions_[i].name && (words[1] == functions_[i].name || (ParseWord(words[1], &index) && index == i)))
      f = &functions_[i];
  if (!f) {
    out->push_back("ERR no function " + words[1]);
    return;
  }
  unsigned major = 0, minor = 0, revision = 0;
  // Catches text after the version: "1.2.3x" fills tail, sscanf returns 4 instead of 3, and the
  // line is refused.
  char tail = 0;
  if (words[2] == "off" || words[2] == "on") {
    f->listed = words[2] == "on";
  } else if (std::sscanf(words[2].c_str(), "%u.%u.%u%c", &major, &minor, &revision, &tail) == 3) {
    f->major = major;
    f->minor = minor;
    f->revision = revision;
    // Setting a version also lists the function again if it was off; "on" and "off" leave the
    // version alone.
    f->listed = true;
  } else {
    out->push_back("ERR bad version " + words[2]);
    return;
  }
  out->push_back("OK");
}

// Sets a period for the device or for chosen connections, or sends one heartbeat at once; "now"
// leaves the schedule as it is.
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
    // Without conn the period becomes the device's. Connections with a period of their own keep it
    // and their next time; the others start a full new period now.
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
        // Also stored for a connection that is not logged in yet; HandleLogin then uses it when
        // the login succeeds.
        c->heartbeatMs = ms;
        c->nextBeat = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      }
    }
    // Called after the block above has released deviceMu, since SendHeartbeat locks it again and a
    // std::mutex cannot be taken twice by one thread.
    if (now && loggedIn) SendHeartbeat(c);
    // A new period counts for every target, "now" only for those that are logged in, so "now" with
    // no login ends in an error.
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
  // The delay in milliseconds between the client's answer and the close; "never" stores -1, and
  // the connection then stays open.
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
      // Stored before the request goes out, because the answer is handled elsewhere and reads the
      // delay from the connection.
      c->forceCloseMs = closeMs;
    }
    Element e;
    e.name = "DeleteUserForceDefine";
    e.attrs = DefaultAttrs(173);
    const uint32_t serial = SendDeviceRequest(c, 173, e);
    // One serial per connection asked, such as "5,6". An empty list afterwards means that no
    // target was logged in.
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
  // Used when no reply is given, for "off" as well, so each valid command without one brings these
  // bytes back in place of an earlier reply.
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

}  // namespace kst_emu
