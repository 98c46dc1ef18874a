// The login exchange of the emulated device from a bare socket: the proof
// check byte for byte, every refusal, the check-value and record knobs,
// heartbeat notices and their answers, logout, forced deletion and the event
// subscription after a new login.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "emulator/emudes.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"

#ifndef KESTRION_LOGIN_CONSTANT
#error "the tests need the build's login constant"
#endif

namespace {

using rawpeer::Doc;
using rawpeer::Packet;
using rawpeer::Peer;
using rawpeer::WordAt;

// Both sides add this constant: to the login flag inside the proof, and to the client number in
// the reply's check value. Unsigned, so the sums wrap at 32 bits.
constexpr uint32_t kK = static_cast<uint32_t>(KESTRION_LOGIN_CONSTANT);

// The device prints 32-bit values as signed decimals, so an expected sum with the top bit set must
// turn negative here too: 0xFFFFFFF0 becomes -16.
std::string Signed(uint32_t v) { return std::to_string(static_cast<int32_t>(v)); }

// Finds the first attribute of that exact name. The leading space and the =" in the key keep
// LoginFlag from matching inside LoginFlagClient. A missing attribute gives "<absent>", so it can
// be told from one that is present but empty.
std::string AttrOf(const std::string& body, const std::string& name) {
  const std::string key = " " + name + "=\"";
  const size_t at = body.find(key);
  if (at == std::string::npos) return "<absent>";
  const size_t end = body.find('"', at + key.size());
  return body.substr(at + key.size(), end - at - key.size());
}

std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

// Asks for the login flag; returns it (as the reply's text) or "" on failure.
std::string GetFlag(Peer& p, uint32_t serial) {
  // An empty result means that the exchange failed; a reply that came without the attribute gives
  // "<absent>" instead. Callers that go on to compute with the flag have to rule out both.
  if (!p.Send(Packet(serial, Doc("26", "<LoginGetFlag />")))) return "";
  std::string h, b;
  if (!p.ReadPacket(3000, &h, &b) || WordAt(h, 8) != serial) return "";
  return AttrOf(b, "LoginFlag");
}

std::string LoginPacket(uint32_t serial, const std::string& user, const std::string& proof,
                        const std::string& ip = "127.0.0.1") {
  return Packet(serial, Doc("24", "<UserLogin UserName=\"" + user + "\" UserIP=\"" + ip +
                                      "\" UserMAC=\"00:00:00:00:00:00\" LoginFlag=\"" + proof + "\" />"));
}

// A whole login as the library makes it; the reply body in *body.
bool Login(Peer& p, const std::string& user, const std::string& password, uint32_t client, std::string* body,
           uint32_t serial = 10) {
  // Uses two serials, serial for the flag request and serial + 1 for the login. True only means
  // that a reply to the login came back: a refused login returns true as well, so callers must
  // look at CmdReply themselves.
  const std::string flag = GetFlag(p, serial);
  if (flag.empty() || flag == "<absent>") return false;
  // The text may be negative. The cast turns "-16" back into 0xFFFFFFF0, so that the sum with the
  // constant is formed in unsigned arithmetic, as the challenge needs it.
  const uint32_t f = static_cast<uint32_t>(std::stoll(flag));
  const std::string proof = kst_emu::LoginProof(kst_emu::LoginChallenge(f + kK, client), password);
  std::string h;
  return p.Send(LoginPacket(serial + 1, user, proof)) && p.ReadPacket(3000, &h, body) && WordAt(h, 8) == serial + 1;
}

// The records the device lists by default, as the printer writes them.
std::string DefaultRecords() {
  // Each entry is name, major and minor; the revision is 0 throughout. The order counts, because
  // the result is compared as one piece of text.
  const char* records[] = {"RemoteReboot 1 1",
                           "ForceIFrame 1 0",
                           "ClearAlarm 1 0",
                           "ImageCapture 1 0",
                           "FileLock 1 0",
                           "RecordControl 1 0",
                           "AlarmoutControl 1 0",
                           "PtzControl 1 0",
                           "DataExistCheck 1 0",
                           "HistoryQuery 1 0",
                           "FileQuery 1 0",
                           "LogQuery 1 0",
                           "FileUpload 1 0",
                           "FileDownload 1 0",
                           "EventNotice 1 0",
                           "HistoryChannel 1 0",
                           "RealtimeView 1 1",
                           "VoiceTalk 1 0",
                           "DiskGroupManage 1 0",
                           "GetDataSize 1 0",
                           "HistoryQueryMultiType 1 1",
                           "HistoryChannelMultiType 1 1",
                           "DiskGroupManageMultiType 1 1",
                           "SetChromaDefault 1 0",
                           "EventNoticeEx 1 0"};
  std::string s;
  for (const char* r : records) {
    const std::string t = r;
    // The first and last space split the entry: in "RemoteReboot 1 1" they are at 12 and 14, which
    // leaves the major between them and the minor after them.
    const size_t a = t.find(' '), b = t.rfind(' ');
    s += "        <" + t.substr(0, a) + " Major=\"" + t.substr(a + 1, b - a - 1) + "\" Minor=\"" + t.substr(b + 1) +
         "\" Revision=\"0\" />\n";
  }
  return s;
}

class EmulatorLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The operator's password is 20 characters long on purpose, as only its first 16 take part in
    // the proof. With heartbeat 0, notices cannot get in among the replies the tests read.
    ASSERT_TRUE(emu_.Start({"--media", "--login-flag", "305419896", "--user", "admin:12345", "--user",
                            "operator:0123456789abcdefTAIL", "--heartbeat", "0"}))
        << emu_.LastError();
  }
  kst_emu::Emulator emu_;
};

TEST_F(EmulatorLogin, FullExchangeByteForByte) {
  Peer peer(emu_.CommandPort());
  ASSERT_TRUE(peer.Connected());
  ASSERT_EQ(GetFlag(peer, 1), "305419896");

  // The sum of flag and constant and the client number are each written in hex, padded with spaces
  // to eight characters: 1234 becomes "     4d2".
  const std::string challenge = kst_emu::LoginChallenge(0x12345678u + kK, 1234);
  const std::string proof = kst_emu::LoginProof(challenge, "12345");
  // The 16-character challenge is two cipher blocks, 16 bytes, which make 32 hex digits.
  ASSERT_EQ(proof.size(), 32u);
  ASSERT_TRUE(peer.Send(LoginPacket(2, "admin", proof)));

  const std::string media = std::to_string(emu_.MediaPort());
  // Written out in full instead of through Doc, so the layout is checked on its own. The ports are
  // asked from the running device, which by default names its media port for both TCPPort and
  // RTPPort.
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\n"
      "<Command ID=\"25\">\n"
      "    <UserLoginReply CmdReply=\"0\" TCPPort=\"" +
      media + "\" RTPPort=\"" + media + "\" CmdPort=\"" + std::to_string(emu_.CommandPort()) + "\" LoginFlagClient=\"" +
      Signed(1234 + kK) + "\">\n" + DefaultRecords() +
      "    </UserLoginReply>\n"
      "</Command>\n";
  // The remaining header fields keep their defaults. The length counts the closing NUL, hence the
  // + 1.
  rawpeer::Hdr h;
  h.serial = 2;
  h.length = static_cast<uint32_t>(text.size() + 1);
  const std::string expected = h.Bytes() + Z(text);
  std::string got;
  ASSERT_TRUE(peer.Read(expected.size(), 3000, &got));
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(peer.QuietFor(100));

  EXPECT_NE(emu_.WaitForLine("LOGIN conn=1 user=\"admin\" result=0 client=1234", 2000), "");
  EXPECT_TRUE(emu_.LogLines("REFUSE").empty());
  std::vector<std::string> data;
  EXPECT_EQ(emu_.Control("logins", &data), "OK count=1");
  EXPECT_EQ(data, std::vector<std::string>{"LOGGEDIN conn=1 user=\"admin\""});
  // The password never shows in the log.
  for (const std::string& l : emu_.Log()) EXPECT_EQ(l.find("12345\""), std::string::npos) << l;
}

TEST_F(EmulatorLogin, RefusalsAndProofChecks) {
  struct Case {
    const char* name;
    std::string user;
    std::string password;  // the one the client enciphers with
    uint32_t client;
    std::string challenge;  // instead of the right one, when not empty
    uint32_t want;
  };
  // The right sum of flag and constant. Cases with no challenge of their own use it together with
  // their client number.
  const uint32_t fk = 0x12345678u + kK;
  char zeroPadded[32];
  // The same two numbers, but filled with zeros: 1234 becomes "000004d2". The device must insist
  // on the spaces, so this proof is refused although its numbers are right.
  std::snprintf(zeroPadded, sizeof zeroPadded, "%08x%08x", fk, 1234u);
  // Both operator rows test the 16-character limit: a different tail after it still passes, while
  // a change in the 16th character fails. Client numbers run from 1 to 32767, so 0 and 32768 are
  // refused just outside each end. An unknown user gives 21, a wrong proof for a known one 22.
  const std::vector<Case> cases = {
      {"right", "admin", "12345", 77, "", 0},
      {"long password, first 16 characters", "operator", "0123456789abcdefOTHER", 77, "", 0},
      {"unknown user", "nobody", "12345", 77, "", 21},
      {"wrong password", "admin", "12346", 77, "", 22},
      {"second key half wrong", "operator", "0123456789abcdeX", 77, "", 22},
      {"client number 0", "admin", "12345", 0, "", 22},
      {"client number 32768", "admin", "12345", 32768, "", 22},
      {"zero-padded challenge", "admin", "12345", 1234, zeroPadded, 22},
      {"flag without the constant", "admin", "12345", 1234, kst_emu::LoginChallenge(0x12345678u, 1234), 22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each case, which has to ask for its own flag before it may log in.
    Peer peer(emu_.CommandPort());
    ASSERT_EQ(GetFlag(peer, 1), "305419896");
    const std::string challenge = c.challenge.empty() ? kst_emu::LoginChallenge(fk, c.client) : c.challenge;
    ASSERT_TRUE(peer.Send(LoginPacket(2, c.user, kst_emu::LoginProof(challenge, c.password))));
    std::string h, b;
    ASSERT_TRUE(peer.ReadPacket(3000, &h, &b));
    EXPECT_EQ(AttrOf(b, "CmdReply"), std::to_string(c.want));
    if (c.want == 0) {
      // The check value lets the client see that the device knows the constant too: it is the
      // client's own number plus the constant. A refusal carries 0 there instead.
      EXPECT_EQ(AttrOf(b, "LoginFlagClient"), Signed(c.client + kK));
      EXPECT_NE(b.find("<RemoteReboot "), std::string::npos);
    } else {
      EXPECT_EQ(AttrOf(b, "LoginFlagClient"), "0");
      EXPECT_EQ(b.find("<RemoteReboot "), std::string::npos);  // no records with a refusal
    }
  }

  // A proof that is not 32 lower-case digits, and a login without a flag.
  for (const std::string& proof : {std::string("ABCDEF0123456789ABCDEF0123456789"), std::string("12")}) {
    Peer peer(emu_.CommandPort());
    ASSERT_FALSE(GetFlag(peer, 1).empty());
    ASSERT_TRUE(peer.Send(LoginPacket(2, "admin", proof)));
    std::string h, b;
    ASSERT_TRUE(peer.ReadPacket(3000, &h, &b));
    EXPECT_EQ(AttrOf(b, "CmdReply"), "22") << proof;
  }
  {
    Peer peer(emu_.CommandPort());
    // The proof itself is right, since the flag is fixed. Only the missing flag request makes it
    // fail, and as the reply is the usual 22, the log line is what tells the cause.
    ASSERT_TRUE(peer.Send(LoginPacket(2, "admin", kst_emu::LoginProof(kst_emu::LoginChallenge(fk, 5), "12345"))));
    std::string h, b;
    ASSERT_TRUE(peer.ReadPacket(3000, &h, &b));
    EXPECT_EQ(AttrOf(b, "CmdReply"), "22");
    EXPECT_NE(emu_.WaitForLine([](const std::string& l) { return l.find("no login flag") != std::string::npos; }, 2000),
              "");
  }

  // Every refusal code on request, once each; then the login passes again.
  for (uint32_t code = 21; code <= 28; ++code) {
    // The login below is correct in every way, so the code in the reply can only come from the
    // knob. With count=1 it is used up by that one login, which the second connection then proves.
    ASSERT_TRUE(emu_.Ok("login refuse=" + std::to_string(code) + " count=1"));
    Peer peer(emu_.CommandPort());
    std::string b;
    ASSERT_TRUE(Login(peer, "admin", "12345", 9, &b));
    EXPECT_EQ(AttrOf(b, "CmdReply"), std::to_string(code));
    Peer again(emu_.CommandPort());
    ASSERT_TRUE(Login(again, "admin", "12345", 9, &b));
    EXPECT_EQ(AttrOf(b, "CmdReply"), "0") << code;
  }

  // Too many logins: 25 for the one past the limit.
  ASSERT_TRUE(emu_.Ok("login maxlogins=1"));
  // Both peers stay in scope, so the first login still counts against the limit when the second
  // one arrives.
  Peer first(emu_.CommandPort()), second(emu_.CommandPort());
  std::string b;
  ASSERT_TRUE(Login(first, "admin", "12345", 3, &b));
  EXPECT_EQ(AttrOf(b, "CmdReply"), "0");
  ASSERT_TRUE(Login(second, "admin", "12345", 4, &b));
  EXPECT_EQ(AttrOf(b, "CmdReply"), "25");

  // The flag with the top bit set travels as a negative number; the proof
  // still carries its unsigned sum.
  ASSERT_TRUE(emu_.Ok("login maxlogins=0"));
  ASSERT_TRUE(emu_.Ok("loginflag 0xFFFFFFF0"));
  Peer high(emu_.CommandPort());
  // 32767 is the highest client number allowed, so this covers the upper end of both fields of the
  // challenge.
  ASSERT_TRUE(Login(high, "admin", "12345", 32767, &b));
  EXPECT_EQ(AttrOf(b, "CmdReply"), "0");
  EXPECT_EQ(AttrOf(b, "LoginFlagClient"), Signed(32767 + kK));

  // Accounts added and removed from the control channel.
  ASSERT_TRUE(emu_.Ok("user add guest:pw:with:colons"));
  Peer guest(emu_.CommandPort());
  ASSERT_TRUE(Login(guest, "guest", "pw:with:colons", 6, &b));
  EXPECT_EQ(AttrOf(b, "CmdReply"), "0");
  ASSERT_TRUE(emu_.Ok("user remove guest"));
  // The same connection tries again, with serials 30 and 31. The account list is looked up at each
  // login, so the removed user is now unknown.
  ASSERT_TRUE(Login(guest, "guest", "pw:with:colons", 6, &b, 30));
  EXPECT_EQ(AttrOf(b, "CmdReply"), "21");

  // Random flags: a new one for every request, and the proof must carry the
  // last one handed out.
  ASSERT_TRUE(emu_.Ok("loginflag random"));
  Peer random(emu_.CommandPort());
  // The second request makes the first flag stale. A proof built on f1 must then fail even though
  // user, password and client number are right.
  const std::string f1 = GetFlag(random, 1), f2 = GetFlag(random, 2);
  EXPECT_NE(f1, f2);
  const std::string stale =
      kst_emu::LoginProof(kst_emu::LoginChallenge(static_cast<uint32_t>(std::stoll(f1)) + kK, 5), "12345");
  ASSERT_TRUE(random.Send(LoginPacket(3, "admin", stale)));
  std::string h;
  ASSERT_TRUE(random.ReadPacket(3000, &h, &b));
  EXPECT_EQ(AttrOf(b, "CmdReply"), "22");
  // A refusal does not spoil the connection: Login asks for another flag here and passes with it.
  ASSERT_TRUE(Login(random, "admin", "12345", 5, &b, 20));
  EXPECT_EQ(AttrOf(b, "CmdReply"), "0");
}

TEST_F(EmulatorLogin, CheckValuePortsAndRecordKnobs) {
  struct Case {
    const char* setup;
    const char* attr;
    std::string want;
  };
  // The rows depend on each other, because login settings stay until changed. The third row sets
  // all three ports, and the two rows with an empty setup only read back what it set. check=wrong
  // gives one more than the right value, here 500 plus the constant plus 1.
  const std::vector<Case> cases = {
      {"login check=wrong", "LoginFlagClient", Signed(500 + kK + 1)},
      {"login check=77", "LoginFlagClient", "77"},
      {"login check=right cmdport=4000 tcpport=4001 rtpport=4002", "CmdPort", "4000"},
      {"", "TCPPort", "4001"},
      {"", "RTPPort", "4002"},
      {"login cmdport=actual", "CmdPort", std::to_string(emu_.CommandPort())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    if (*c.setup) {
      ASSERT_TRUE(emu_.Ok(c.setup)) << emu_.LastError();
    }
    Peer peer(emu_.CommandPort());
    std::string b;
    ASSERT_TRUE(Login(peer, "admin", "12345", 500, &b));
    EXPECT_EQ(AttrOf(b, c.attr), c.want);
  }

  // A record can be named or given by number. 27 stands for EventNoticeEx, as the check below
  // shows, and MultiFramesSessionSend is not in the default list, so setting it adds it.
  ASSERT_TRUE(emu_.Ok("function RealtimeView 1.2.3"));
  ASSERT_TRUE(emu_.Ok("function 27 off"));
  ASSERT_TRUE(emu_.Ok("function MultiFramesSessionSend 1.0.0"));
  EXPECT_EQ(emu_.Control("function 14 1.0.0"), "ERR no function 14");
  // A bad line changes nothing: the login below still shows RealtimeView as 1.2.3.
  EXPECT_EQ(emu_.Control("function RealtimeView 1.x"), "ERR bad version 1.x");
  Peer peer(emu_.CommandPort());
  std::string b;
  ASSERT_TRUE(Login(peer, "admin", "12345", 500, &b));
  EXPECT_NE(b.find("<RealtimeView Major=\"1\" Minor=\"2\" Revision=\"3\" />"), std::string::npos);
  EXPECT_EQ(b.find("<EventNoticeEx"), std::string::npos);
  EXPECT_NE(b.find("<MultiFramesSessionSend Major=\"1\" Minor=\"0\" Revision=\"0\" />"), std::string::npos);

  ASSERT_TRUE(emu_.Ok("function default"));
  Peer fresh(emu_.CommandPort());
  ASSERT_TRUE(Login(fresh, "admin", "12345", 500, &b));
  // Cuts out just the records. The search for the end of the opening tag starts at UserLoginReply,
  // because the Command line above it ends in the same three characters; + 3 steps over them.
  const size_t open = b.find("\">\n", b.find("<UserLoginReply")) + 3, close = b.find("    </UserLoginReply>");
  EXPECT_EQ(b.substr(open, close - open), DefaultRecords());
}

// Reads the notices that arrive within ms, answering each (unless told not
// to) with the counters the library would send.
std::vector<uint32_t> CollectNotices(Peer& p, uint32_t ms, bool answer, uint32_t* next) {
  // Collects the serials in order of arrival. The caller owns *next and passes it on from call to
  // call, so the counters keep rising; without answering it is left alone.
  std::vector<uint32_t> serials;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    // QuietFor serves as the wait for the next packet: true means that the rest of the time passed
    // without one. The time left can round down to 0 or below, so at least 1 ms is asked for.
    if (p.QuietFor(static_cast<uint32_t>(std::max<int64_t>(left.count(), 1)))) break;
    std::string h, b;
    if (!p.ReadPacket(2000, &h, &b)) break;
    EXPECT_EQ(b, Z(Doc("78", "<HeartBeatNotice UserData=\"0\" HeartBeatMessage=\"\" />")));
    serials.push_back(WordAt(h, 8));
    if (answer) {
      const uint32_t n = (*next)++;
      // The answer carries the notice's own serial, by which the device matches it. The first
      // answer sends 100 and 1, the second 200 and 2.
      p.Send(Packet(WordAt(h, 8),
                    Doc("79", "<HeartBeatNoticeReply CmdReply=\"0\" NetDataFlow=\"" + std::to_string(n * 100) +
                                  "\" NetHistoryDataFlow=\"" + std::to_string(n) + "\" />")));
    }
  }
  return serials;
}

TEST_F(EmulatorLogin, HeartbeatNoticesAnswersAndLogout) {
  ASSERT_TRUE(emu_.Ok("heartbeat 150"));
  // Connects first and so takes conn=1, which is why the log lines below speak of conn=2.
  Peer idle(emu_.CommandPort());  // never logs in: never gets a notice
  Peer peer(emu_.CommandPort());
  std::string b;
  ASSERT_TRUE(Login(peer, "admin", "12345", 42, &b));
  ASSERT_EQ(AttrOf(b, "CmdReply"), "0");

  uint32_t next = 1;
  const std::vector<uint32_t> serials = CollectNotices(peer, 1200, true, &next);
  // About eight periods; bounds loose enough for a loaded machine.
  EXPECT_GE(serials.size(), 3u);
  EXPECT_LE(serials.size(), 10u);
  for (size_t i = 0; i < serials.size(); ++i) {
    // Notices take their serials from the device's own counter, which starts at 0x10000 and rises.
    EXPECT_GE(serials[i], 0x10000u);
    if (i) {
      EXPECT_GT(serials[i], serials[i - 1]);
    }
  }
  EXPECT_TRUE(idle.QuietFor(50));

  // Every answer is logged with its counters, and none is refused.
  ASSERT_NE(emu_.WaitForLine("HEARTBEAT conn=2 serial=" + std::to_string(serials.back()), 2000), "");
  const auto beats = emu_.LogLines("HEARTBEAT conn=2");
  ASSERT_EQ(beats.size(), serials.size());
  EXPECT_EQ(beats[0], "HEARTBEAT conn=2 serial=" + std::to_string(serials[0]) +
                          " CmdReply=0 NetDataFlow=100 NetHistoryDataFlow=1");
  EXPECT_TRUE(emu_.LogLines("REFUSE").empty());

  // An unanswered notice is reported when the next one goes out; a wrong
  // CmdReply or serial is refused.
  std::vector<uint32_t> unanswered = CollectNotices(peer, 400, false, &next);
  // Two are needed, since the first is reported missing only once the second is sent. 400 ms has
  // room for them at a period of 150 ms.
  ASSERT_GE(unanswered.size(), 2u);
  EXPECT_NE(emu_.WaitForLine("HEARTBEAT-MISSED conn=2 serial=" + std::to_string(unanswered[0]), 2000), "");
  // The periodic notices are stopped first, so that one sent by hand can be answered twice.
  ASSERT_TRUE(emu_.Ok("heartbeat off"));
  ASSERT_TRUE(emu_.Ok("heartbeat now conn=2"));
  std::string h;
  ASSERT_TRUE(peer.ReadPacket(2000, &h, &b));
  // One answer with two faults, a CmdReply of 1 and a counter in hex, and each gets its own REFUSE
  // line. It still settles the serial, so the well-formed answer sent next finds nothing waiting
  // and is refused as unmatched.
  ASSERT_TRUE(peer.Send(Packet(WordAt(h, 8), Doc("79",
                                                 "<HeartBeatNoticeReply CmdReply=\"1\" NetDataFlow=\"0x10\" "
                                                 "NetHistoryDataFlow=\"0\" />"))));
  ASSERT_TRUE(peer.Send(Packet(WordAt(h, 8), Doc("79",
                                                 "<HeartBeatNoticeReply CmdReply=\"0\" NetDataFlow=\"0\" "
                                                 "NetHistoryDataFlow=\"0\" />"))));
  EXPECT_NE(
      emu_.WaitForLine("REFUSE conn=2 serial=" + std::to_string(WordAt(h, 8)) + " reason=heartbeat-cmdreply", 2000),
      "");
  EXPECT_NE(emu_.WaitForLine("REFUSE conn=2 serial=" + std::to_string(WordAt(h, 8)) + " reason=unmatched-serial", 2000),
            "");
  EXPECT_NE(
      emu_.WaitForLine("REFUSE conn=2 serial=" + std::to_string(WordAt(h, 8)) + " reason=heartbeat-counter", 2000),
      "");
  EXPECT_TRUE(peer.QuietFor(400));

  // Logout: the reply, and no more notices on that connection.
  ASSERT_TRUE(emu_.Ok("heartbeat 100"));
  ASSERT_TRUE(peer.Send(Packet(30, Doc("28", "<Logout />"))));
  std::string got;
  // Notices sent before the logout may still be on the way; skip them.
  for (int i = 0; i < 5; ++i) {
    // Stops at the answer to the logout, serial 30, and leaves its body in got. Notices cannot be
    // mistaken for it, as their serials start at 0x10000.
    ASSERT_TRUE(peer.ReadPacket(2000, &h, &got));
    if (WordAt(h, 8) == 30) break;
  }
  EXPECT_EQ(got, Z(Doc("29", "<LogoutReply CmdReply=\"0\" />")));
  EXPECT_NE(emu_.WaitForLine("LOGOUT conn=2 user=\"admin\"", 2000), "");
  // Four periods of 100 ms, so a notice that was still being sent would show up.
  EXPECT_TRUE(peer.QuietFor(400));
  // Both peers are still connected, but neither is logged in any more, and only logged-in ones
  // count for heartbeat now.
  EXPECT_EQ(emu_.Control("heartbeat now"), "ERR no logged-in connection");
}

TEST_F(EmulatorLogin, ForcedDeletionClosesAndAReloginIsReported) {
  EXPECT_EQ(emu_.Control("forcedelete"), "ERR no connection");
  std::string b, h;
  {
    Peer peer(emu_.CommandPort());
    ASSERT_TRUE(Login(peer, "admin", "12345", 8, &b));
    const std::string ok = emu_.Control("forcedelete close=50");
    ASSERT_EQ(ok.compare(0, 10, "OK serial="), 0) << ok;
    // "OK serial=" is 10 characters long, so the number starts at 10.
    const uint32_t serial = static_cast<uint32_t>(std::stoul(ok.substr(10)));
    ASSERT_TRUE(peer.ReadPacket(2000, &h, &b));
    EXPECT_EQ(WordAt(h, 8), serial);
    EXPECT_EQ(b, Z(Doc("173", "<DeleteUserForceDefine Reserver=\"0\" />")));
    // The 50 ms of close=50 run from the client's answer, not from the notice: after 200 ms
    // without an answer the connection must still be open.
    EXPECT_TRUE(peer.QuietFor(200)) << "closed before the answer";
    ASSERT_TRUE(peer.Send(Packet(serial, Doc("174", "<DeleteUserForceReply Reserver=\"0\" />"))));
    EXPECT_TRUE(peer.ClosedWithin(2000));
    EXPECT_NE(emu_.WaitForLine("FORCED conn=1 serial=" + std::to_string(serial) + " user=\"admin\" Reserver=0", 2000),
              "");
    EXPECT_NE(emu_.WaitForLine("CLOSE conn=1 reason=forced", 2000), "");
  }
  // The deletion alone is not a RELOGIN; that line needs a new login by the same user.
  EXPECT_TRUE(emu_.LogLines("RELOGIN").empty());

  // The same user logs in again: reported; its subscription is answered.
  Peer again(emu_.CommandPort());
  // A new connection, so the device has to remember the deleted user beyond the connection that
  // was closed.
  ASSERT_TRUE(Login(again, "admin", "12345", 9, &b));
  EXPECT_EQ(AttrOf(b, "CmdReply"), "0");
  EXPECT_NE(emu_.WaitForLine("RELOGIN conn=2 user=\"admin\" after=forced", 2000), "");
  ASSERT_TRUE(again.Send(Packet(40, Doc("68", "<EventSubscribe EventType=\"6\" />"))));
  ASSERT_TRUE(again.ReadPacket(2000, &h, &b));
  EXPECT_EQ(WordAt(h, 8), 40u);
  EXPECT_EQ(b, Z(Doc("69", "<EventSubscribeReply CmdReply=\"0\" />")));

  // close=never keeps the connection after the answer.
  const std::string ok = emu_.Control("forcedelete close=never");
  ASSERT_EQ(ok.compare(0, 10, "OK serial="), 0) << ok;
  ASSERT_TRUE(again.ReadPacket(2000, &h, &b));
  ASSERT_TRUE(again.Send(Packet(WordAt(h, 8), Doc("174", "<DeleteUserForceReply Reserver=\"0\" />"))));
  EXPECT_NE(emu_.WaitForLine("FORCED conn=2", 2000), "");
  // QuietFor also fails when the connection is closed, so this shows that it stayed open after the
  // answer.
  EXPECT_TRUE(again.QuietFor(300));
}

}  // namespace
