// The emulated device's answers, seen from a bare socket: the login-flag
// exchange byte for byte, the echo mode under concurrent requests, the rule
// knobs (error, another reply class, twice, drop, silence, delay) and packets
// sent unasked.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"

namespace {

using rawpeer::Doc;
using rawpeer::ErrorHeader;
using rawpeer::Packet;
using rawpeer::Peer;
using rawpeer::WordAt;

// The flag is 0x12345678 in decimal. No test here logs in, so what gets answered is what the
// device answers before a login, or what a rule makes it answer.
class EmulatorExchange : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(emu_.Start({"--login-flag", "305419896"})) << emu_.LastError(); }

  kst_emu::Emulator emu_;
};

TEST_F(EmulatorExchange, LoginGetFlagByteForByte) {
  Peer peer(emu_.CommandPort());
  ASSERT_TRUE(peer.Connected());

  // The request exactly as the library sends it: serial 258.
  const std::string request = std::string("\x05\x01\x11\x54\x00\x00\x10\x01\x00\x00\x01\x02\x00\x00\x00\x00"
                                          "\x00\x00\x00\x6d\x00\x00\x00\x03",
                                          24) +
                              std::string(12, '\0') +
                              "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\n"
                              "<Command ID=\"26\">\n"
                              "    <LoginGetFlag />\n"
                              "</Command>\n" +
                              std::string(1, '\0');
  // Checks the handwritten bytes themselves: a header of 24 + 12 = 36 bytes, then a body of 0x6d =
  // 109 bytes, the closing NUL included. The explicit 24 above is needed because the literal holds
  // NULs and would otherwise end at the first one.
  ASSERT_EQ(request.size(), 36u + 0x6d);
  ASSERT_TRUE(peer.Send(request));

  // The reply carries the request's serial. In the header only the length differs: 0x90 = 144, as
  // the reply's element line is 35 bytes longer.
  const std::string expected = std::string("\x05\x01\x11\x54\x00\x00\x10\x01\x00\x00\x01\x02\x00\x00\x00\x00"
                                           "\x00\x00\x00\x90\x00\x00\x00\x03",
                                           24) +
                               std::string(12, '\0') +
                               "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\n"
                               "<Command ID=\"27\">\n"
                               "    <LoginGetFlagReply LoginFlag=\"305419896\" Ret=\"0\" />\n"
                               "</Command>\n" +
                               std::string(1, '\0');
  std::string got;
  ASSERT_TRUE(peer.Read(expected.size(), 3000, &got));
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(peer.QuietFor(100));

  // The device's own record of the request, which shows that it read the header words and the
  // element as they were sent.
  kst_emu::PacketRecord r;
  ASSERT_TRUE(emu_.WaitForPacket(26, 2000, &r));
  EXPECT_EQ(r.serial, 258u);
  EXPECT_EQ(r.flag, 0u);
  EXPECT_EQ(r.length, 0x6du);
  EXPECT_EQ(r.element, "LoginGetFlag");
  EXPECT_TRUE(r.attrs.empty());
  EXPECT_TRUE(emu_.LogLines("REFUSE").empty());

  // A flag with the top bit set travels as signed decimal, as every u32 does.
  ASSERT_TRUE(emu_.Ok("loginflag 0xFFFFFFF0 ret=28"));
  ASSERT_TRUE(peer.Send(Packet(9, Doc("26", "<LoginGetFlag />"))));
  std::string header, body;
  ASSERT_TRUE(peer.ReadPacket(3000, &header, &body));
  // 0xFFFFFFF0 is 16 below 2^32, so it is printed as -16.
  EXPECT_EQ(body, Doc("27", "<LoginGetFlagReply LoginFlag=\"-16\" Ret=\"28\" />") + std::string(1, '\0'));
  EXPECT_EQ(WordAt(header, 8), 9u);
}

// Eight threads share one connection; every reply must carry its own request's
// serial (or its own request's attribute value) in the echoed field.
TEST_F(EmulatorExchange, EchoMatchesEveryRequestUnderConcurrentCalls) {
  // The rule decides which value the device copies into CmdReply; fromAttribute tells the final
  // check which value to expect.
  struct Mode {
    const char* rule;
    bool fromAttribute;
  };
  for (const Mode& mode : {Mode{"reply 68 69 echo=CmdReply", false},
                           Mode{"reply 68 69 echo=CmdReply echofrom=EventType", true}}) {
    SCOPED_TRACE(mode.rule);
    // The rule for the second mode replaces the first one for request 68. It also gets 68 answered
    // on a connection that never logged in, so no refusal may show up.
    ASSERT_TRUE(emu_.Ok(mode.rule));
    Peer peer(emu_.CommandPort());
    ASSERT_TRUE(peer.Connected());
    constexpr uint32_t kThreads = 8, kCalls = 200, kTotal = kThreads * kCalls;

    // Only the reader thread touches the map and readOk until it is joined, so neither needs a
    // lock.
    std::map<uint32_t, std::string> replies;  // serial -> CmdReply text
    bool readOk = true;
    // Started before the writers, so that replies are drained while requests still go out. With
    // nobody reading, full socket buffers could stall both sides.
    std::thread reader([&] {
      for (uint32_t i = 0; i < kTotal; ++i) {
        std::string h, b;
        if (!peer.ReadPacket(10000, &h, &b)) {
          readOk = false;
          return;
        }
        // CmdReply=" is 10 characters long, so the value starts at at + 10. A reply without the
        // attribute is stored as "?", which can never equal an expected number.
        const size_t at = b.find("CmdReply=\"");
        const size_t end = at == std::string::npos ? at : b.find('"', at + 10);
        replies[WordAt(h, 8)] = end == std::string::npos ? "?" : b.substr(at + 10, end - at - 10);
      }
    });
    std::mutex sendMu;
    std::vector<std::thread> writers;
    for (uint32_t t = 0; t < kThreads; ++t) {
      writers.emplace_back([&, t] {
        for (uint32_t i = 0; i < kCalls; ++i) {
          // Each thread has its own block of 200 serials: thread 0 sends 1 to 200, thread 7 sends
          // 1401 to 1600. No serial is used twice.
          const uint32_t serial = 1 + t * kCalls + i;
          // Three times the serial, so that echoing the wrong field shows: request 5 must bring
          // back 15 in the attribute mode and 5 in the other.
          const std::string p =
              Packet(serial, Doc("68", "<EventSubscribe EventType=\"" + std::to_string(serial * 3) + "\" />"));
          // Keeps each packet whole on the shared stream. The packet is built outside the lock, so
          // the threads' requests still mix freely.
          std::lock_guard<std::mutex> lk(sendMu);
          peer.Send(p);
        }
      });
    }
    // All threads are joined before the first ASSERT below, because a failing one returns from the
    // test, and destroying a thread that is still joinable ends the process.
    for (auto& w : writers) w.join();
    reader.join();
    ASSERT_TRUE(readOk);
    // The reader took exactly 1600 packets, so 1600 different serials mean that none was answered
    // twice and none was left out.
    ASSERT_EQ(replies.size(), kTotal);
    for (const auto& kv : replies)
      ASSERT_EQ(kv.second, std::to_string(mode.fromAttribute ? kv.first * 3 : kv.first)) << "serial " << kv.first;
    EXPECT_TRUE(emu_.LogLines("REFUSE").empty());
  }
}

TEST_F(EmulatorExchange, RuleKnobsShapeTheAnswer) {
  struct Case {
    const char* setup;          // control lines separated by ';'
    std::string request;        // id and element line
    std::vector<std::string> answers;  // expected packets, in order
    const char* logPrefix;      // a log line that must appear, or ""
  };
  const std::string flagReply = Doc("27", "<LoginGetFlagReply LoginFlag=\"305419896\" Ret=\"0\" />");
  // A name with ! takes a default attribute away, and a new name is added after the defaults.
  // Naming another reply class brings that class's own defaults, as 29 does with CmdReply. The
  // last four rows set no rule and show the built-in answers before a login.
  const std::vector<Case> cases = {
      {"error 26", "26", {ErrorHeader(40)}, ""},
      {"reply 26 27 Ret=28 !LoginFlag", "26", {Packet(40, Doc("27", "<LoginGetFlagReply Ret=\"28\" />"))}, ""},
      {"reply 26 27 Extra=\"a b\"", "26",
       {Packet(40, Doc("27", "<LoginGetFlagReply LoginFlag=\"305419896\" Ret=\"0\" Extra=\"a b\" />"))}, ""},
      {"reply 26 29", "26", {Packet(40, Doc("29", "<LogoutReply CmdReply=\"0\" />"))}, ""},
      {"reply 26 27 times=2", "26", {Packet(40, flagReply), Packet(40, flagReply)}, ""},
      {"drop 26", "26", {}, "NOANSWER conn=1 serial=40 id=26 reason=drop"},
      {"silence on", "26", {}, "NOANSWER conn=1 serial=40 id=26 reason=silence"},
      {"", "28", {Packet(40, Doc("29", "<LogoutReply CmdReply=\"0\" />"))}, ""},
      {"", "74", {ErrorHeader(40)}, "REFUSE conn=1 serial=40 reason=unhandled"},
      {"", "259", {ErrorHeader(40)}, "REFUSE conn=1 serial=40 reason=transparent"},
      {"", "92", {ErrorHeader(40)}, "REFUSE conn=1 serial=40 reason=not-logged-in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setup) + " / request " + c.request);
    kst_emu::Emulator emu;
    // A new device for each case, so no knob carries over and the peer is conn=1 as the log lines
    // expect. It starts without options, so the flag in flagReply is the device's default.
    ASSERT_TRUE(emu.Start()) << emu.LastError();
    std::string setup = c.setup;
    // Sends the control lines one by one. For "a;b" the first pass sends "a" and moves to 2, the
    // second finds no semicolon, sends "b" and ends the loop. An empty setup sends nothing.
    for (size_t at = 0; at < setup.size();) {
      const size_t semi = setup.find(';', at);
      const std::string line = setup.substr(at, semi == std::string::npos ? std::string::npos : semi - at);
      ASSERT_TRUE(emu.Ok(line)) << emu.LastError();
      at = semi == std::string::npos ? setup.size() : semi + 1;
    }
    Peer peer(emu.CommandPort());
    ASSERT_TRUE(peer.Connected());
    const std::string element = c.request == "26"    ? "<LoginGetFlag />"
                                : c.request == "28"  ? "<Logout />"
                                : c.request == "259" ? "<TransparentData />"
                                : c.request == "74"  ? "<HeartBeatSubscribe Interval=\"5\" />"
                                                     : "<RemoteImageCapture Channel=\"1\" ImageFormat=\"1\" />";
    ASSERT_TRUE(peer.Send(Packet(40, Doc(c.request, element))));
    // Reading exactly the expected size keeps back-to-back packets apart, as with times=2. For
    // drop and silence the list is empty and the quiet check below does the work.
    for (const std::string& want : c.answers) {
      std::string got;
      ASSERT_TRUE(peer.Read(want.size(), 3000, &got));
      EXPECT_EQ(got, want);
    }
    EXPECT_TRUE(peer.QuietFor(200));
    if (*c.logPrefix) {
      EXPECT_NE(emu.WaitForLine(c.logPrefix, 2000), "");
    }
  }
}

TEST_F(EmulatorExchange, DelayedReplyDoesNotHoldUpOthersAndCountExpires) {
  // The delay is well above the 150 ms of quiet checked next, so the first reply is still held
  // back when the second request goes out.
  ASSERT_TRUE(emu_.Ok("reply 26 27 delay=400 count=1"));
  Peer peer(emu_.CommandPort());
  ASSERT_TRUE(peer.Connected());
  ASSERT_TRUE(peer.Send(Packet(1, Doc("26", "<LoginGetFlag />"))));
  EXPECT_TRUE(peer.QuietFor(150));
  ASSERT_TRUE(peer.Send(Packet(2, Doc("28", "<Logout />"))));

  std::string h, b;
  ASSERT_TRUE(peer.ReadPacket(3000, &h, &b));
  EXPECT_EQ(WordAt(h, 8), 2u);  // the later request is answered first
  ASSERT_TRUE(peer.ReadPacket(3000, &h, &b));
  EXPECT_EQ(WordAt(h, 8), 1u);
  EXPECT_NE(b.find("<LoginGetFlagReply"), std::string::npos);

  // The rule applied once: the next request gets the built-in answer at once.
  ASSERT_TRUE(peer.Send(Packet(3, Doc("26", "<LoginGetFlag />"))));
  ASSERT_TRUE(peer.ReadPacket(3000, &h, &b));
  EXPECT_EQ(WordAt(h, 8), 3u);
}

TEST_F(EmulatorExchange, UnaskedPacketsAndTheLibrarysAnswers) {
  Peer peer(emu_.CommandPort());
  ASSERT_TRUE(peer.Connected());
  // A client's connect can return before the device has registered the connection. Without this
  // wait the first send could find nobody to send to and report conns=0.
  ASSERT_NE(emu_.WaitForLine("CONNECT conn=1", 2000), "");

  ASSERT_EQ(emu_.Control("send id=173 serial=7"), "OK serial=7 conns=1");
  const std::string notice = Packet(7, Doc("173", "<DeleteUserForceDefine Reserver=\"0\" />"));
  std::string got;
  ASSERT_TRUE(peer.Read(notice.size(), 3000, &got));
  EXPECT_EQ(got, notice);

  // With flag=1 and no id the packet is a bare 36-byte error header with no body.
  ASSERT_EQ(emu_.Control("send serial=9 flag=1"), "OK serial=9 conns=1");
  ASSERT_TRUE(peer.Read(36, 3000, &got));
  EXPECT_EQ(got, ErrorHeader(9));

  // Unasked packets without a serial count up from 0x10000.
  ASSERT_EQ(emu_.Control("send id=78 UserData=5"), "OK serial=65536 conns=1");
  const std::string heartbeat = Packet(65536, Doc("78", "<HeartBeatNotice UserData=\"5\" HeartBeatMessage=\"\" />"));
  ASSERT_TRUE(peer.Read(heartbeat.size(), 3000, &got));
  EXPECT_EQ(got, heartbeat);

  // Answers: matched by serial and type; a reply nobody waits for, or of the
  // wrong type, is refused (and, being a reply, not answered).
  struct Answer {
    uint32_t serial;
    std::string id;
    std::string element;
    const char* reason;  // "" for accepted
  };
  // The order matters. The first answer settles serial 7, so the same answer again finds nobody
  // waiting. Serial 65536 still waits for the reply to its heartbeat notice, so a 174 there is the
  // wrong type.
  for (const Answer& a : {Answer{7, "174", "<DeleteUserForceReply Reserver=\"0\" />", ""},
                          Answer{7, "174", "<DeleteUserForceReply Reserver=\"0\" />", "unmatched-serial"},
                          Answer{65536, "174", "<DeleteUserForceReply Reserver=\"0\" />", "wrong-answer"}}) {
    SCOPED_TRACE(a.id + " serial " + std::to_string(a.serial));
    // REFUSE lines pile up over the loop, so each case compares with the count from before its own
    // packet.
    const size_t before = emu_.LogLines("REFUSE").size();
    ASSERT_TRUE(peer.Send(Packet(a.serial, Doc(a.id, a.element))));
    kst_emu::PacketRecord r;
    ASSERT_TRUE(emu_.WaitForPacket(std::stoll(a.id), 2000, &r));
    EXPECT_EQ(r.serial, a.serial);
    EXPECT_TRUE(peer.QuietFor(100));
    const auto refusals = emu_.LogLines("REFUSE");
    if (*a.reason) {
      ASSERT_EQ(refusals.size(), before + 1);
      EXPECT_EQ(kst_emu::LogField(refusals.back(), "reason"), a.reason);
    } else {
      EXPECT_EQ(refusals.size(), before);
    }
  }

  EXPECT_EQ(emu_.Control("send id=5"), "ERR unknown id 5");
  EXPECT_EQ(emu_.Control("send conn=9 id=78"), "ERR no connection 9");
}

}  // namespace
