// The emulated device's remote commands, seen from a bare socket: a request must
// come on a logged-in connection with its fields in order and in range, else it is
// refused with the error header; a good one gets its default reply; the busy knob
// answers result 2 first.
#include <gtest/gtest.h>

#include <string>

#include "emulator/emudes.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"

namespace {

using rawpeer::Doc;
using rawpeer::ErrorHeader;
using rawpeer::Packet;
using rawpeer::Peer;
using rawpeer::WordAt;

// Unsigned, so that adding it to a login flag wraps at 32 bits instead of overflowing a signed
// number.
constexpr uint32_t kK = static_cast<uint32_t>(KESTRION_LOGIN_CONSTANT);

// The bodies ReadPacket hands back end in this NUL, so an expected body needs it too. Appending
// the literal "\0" would add nothing, hence the counted string.
std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

// A packet element with the Reserve child, printed as the library prints it.
std::string WithReserve(const std::string& open, const std::string& name, const std::string& reserve) {
  // The caller leaves the closing bracket off the opening tag. Bodies are compared byte for byte,
  // so the spaces before the child and the closing tag count.
  return open + ">\n        <Reserve " + reserve + " />\n    </" + name + ">";
}

// Each test gets its own device, so its first peer is conn=1 and its log starts empty; the log
// checks rely on both.
class EmulatorCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed flag 99 lets LogIn work out its proof before reading anything. Heartbeat 0 keeps
    // notices from landing between a request and its answer.
    ASSERT_TRUE(emu_.Start({"--user", "u:p", "--heartbeat", "0", "--login-flag", "99"})) << emu_.LastError();
  }
  // Logs the peer in as client 1.
  void LogIn(Peer& p) {
    const std::string proof = kst_emu::LoginProof(kst_emu::LoginChallenge(99 + kK, 1), "p");
    // Both packets leave in one send, so the device has to split them. The flag request must come
    // first: a login on a connection that asked for no flag is refused.
    ASSERT_TRUE(p.Send(Packet(1, Doc("26", "<LoginGetFlag />")) +
                       Packet(2, Doc("24", "<UserLogin UserName=\"u\" UserIP=\"127.0.0.1\" UserMAC=\"\" LoginFlag=\"" +
                                               proof + "\" />"))));
    std::string h, b;
    ASSERT_TRUE(p.ReadPacket(3000, &h, &b));
    ASSERT_TRUE(p.ReadPacket(3000, &h, &b));
    ASSERT_NE(b.find("CmdReply=\"0\""), std::string::npos);
  }
  // Sends one request and returns the answer's header and body.
  void Exchange(Peer& p, uint32_t serial, const std::string& id, const std::string& element, std::string* h,
                std::string* b) {
    // One request is under way at a time, so the next packet is taken as its answer; the serial at
    // byte 8 of the header confirms it.
    ASSERT_TRUE(p.Send(Packet(serial, Doc(id, element))));
    ASSERT_TRUE(p.ReadPacket(3000, h, b));
    EXPECT_EQ(WordAt(*h, 8), serial);
  }
  kst_emu::Emulator emu_;
};

TEST_F(EmulatorCommands, ARequestBeforeTheLoginIsRefused) {
  Peer p(emu_.CommandPort());
  std::string h, b;
  Exchange(p, 5, "106", "<RemoteForceIFrame Channel=\"1\" />", &h, &b);
  EXPECT_EQ(h, ErrorHeader(5));
  EXPECT_NE(emu_.WaitForLine("REFUSE conn=1 serial=5 reason=not-logged-in", 2000), "");
}

TEST_F(EmulatorCommands, FaultyFieldsAreRefusedWithTheErrorHeader) {
  Peer p(emu_.CommandPort());
  LogIn(p);
  struct Case {
    const char* id;
    std::string element;
    const char* reason;
  };
  // The reason tells which part failed. For 193 an attribute that the good request in the next
  // test lacks gives command-attributes; 197 without its Reserve child gives command-children, and
  // with a child that skips from Reserve_0 to Reserve_2 it gives command-reserve.
  const std::vector<Case> cases = {
      {"108", "<PtzControl ImageFormat=\"21\" Channel=\"2\" Param1=\"0\" Param2=\"5\" Param3=\"0\" Param4=\"0\" />",
       "command-attributes"},
      {"104", "<RemoteReboot OperationCode=\"30\" />", "command-value"},
      {"104", "<RemoteReboot OperationCode=\"0x5\" />", "command-value"},
      {"94", "<RemoteFileLock FileName=\"" + std::string(256, 'f') + "\" OperationCode=\"0\" />", "command-value"},
      {"94", "<RemoteFileLock FileName=\"f\" OperationCode=\"2\" />", "command-value"},
      {"92", "<RemoteImageCapture Channel=\"1\" ImageFormat=\"5\" />", "command-value"},
      {"189", "<SetScreenSplitMode ScreenDev=\"0\" SplitNum=\"2\" ChanList=\":\" />", "command-value"},
      {"189", "<SetScreenSplitMode ScreenDev=\"0\" SplitNum=\"1\" ChanList=\"@\" />", "command-value"},
      {"189", "<SetScreenSplitMode ScreenDev=\"0\" SplitNum=\"2\" ChanList=\"11\" />", "command-value"},
      {"199", "<RemoteAlarminStateGet Reserved=\"1\" />", "command-value"},
      {"193", "<PanelGetStatusRequest Status=\"0\" />", "command-attributes"},
      {"197", "<PanelControlRequest Control=\"1\" KeyBoardCode=\"32\" />", "command-children"},
      {"197",
       WithReserve("<PanelControlRequest Control=\"1\" KeyBoardCode=\"32\"", "PanelControlRequest",
                   "Reserve_0=\"0\" Reserve_2=\"0\""),
       "command-reserve"},
      {"114",
       "<RemoteGetDataSize ChannelBits=\"1\" DiskGroupType=\"1\" StreamType=\"7\" UserData=\"0\" StartTime=\"a\" "
       "EndTime=\"b\" />",
       "command-value"},
      {"186",
       "<RemoteGetDataSizeMultiType ChannelBits=\"1\" DiskGroupType=\"5\" StreamType=\"7\" UserData=\"0\" "
       "StartTime=\"a\" EndTime=\"b\" />",
       "command-value"},
  };
  // LogIn used serials 1 and 2. The cases count up from 11, so each awaited log line can belong to
  // one case only.
  uint32_t serial = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    std::string h, b;
    Exchange(p, ++serial, c.id, c.element, &h, &b);
    EXPECT_EQ(h, ErrorHeader(serial));
    EXPECT_NE(emu_.WaitForLine("REFUSE conn=1 serial=" + std::to_string(serial) + " reason=" + c.reason, 2000), "");
  }
  // A refused request leaves no COMMAND line. All cases ran on one connection, so a refusal does
  // not end the login either.
  EXPECT_TRUE(emu_.LogLines("COMMAND").empty());
}

TEST_F(EmulatorCommands, AGoodRequestGetsItsDefaultReplyAndTheKnobsChangeIt) {
  Peer p(emu_.CommandPort());
  LogIn(p);
  std::string h, b;
  const std::string dataSize =
      "<RemoteGetDataSizeMultiType ChannelBits=\"1\" DiskGroupType=\"4\" StreamType=\"31\" UserData=\"9\" "
      "StartTime=\"a\" EndTime=\"b\" />";
  Exchange(p, 20, "186", dataSize, &h, &b);
  EXPECT_EQ(b, Z(Doc("115", "<RemoteGetDataSizeReply DataSize=\"4096\" CmdReply=\"0\" />")));

  Exchange(p, 21, "193", "<PanelGetStatusRequest />", &h, &b);
  EXPECT_EQ(b, Z(Doc("194", WithReserve("<PanelGetStatusReply Result=\"0\" Status=\"3\"", "PanelGetStatusReply",
                                        "Reserve_0=\"7\" Reserve_1=\"8\" Reserve_2=\"9\""))));

  // The busy answer does not use up the count: serial 22 gets result 2 with the default 4096,
  // serial 23 gets the 9 echoed from UserData, and serial 24 is back to the default.
  ASSERT_TRUE(emu_.Ok("command 186 busy=1 echo=DataSize echofrom=UserData count=1"));
  Exchange(p, 22, "186", dataSize, &h, &b);
  EXPECT_EQ(b, Z(Doc("115", "<RemoteGetDataSizeReply DataSize=\"4096\" CmdReply=\"2\" />")));
  Exchange(p, 23, "186", dataSize, &h, &b);
  EXPECT_EQ(b, Z(Doc("115", "<RemoteGetDataSizeReply DataSize=\"9\" CmdReply=\"0\" />")));
  Exchange(p, 24, "186", dataSize, &h, &b);
  EXPECT_EQ(b, Z(Doc("115", "<RemoteGetDataSizeReply DataSize=\"4096\" CmdReply=\"0\" />"))) << "count=1 ran out";

  ASSERT_TRUE(emu_.Ok("command 106 answer=error"));
  Exchange(p, 25, "106", "<RemoteForceIFrame Channel=\"1\" />", &h, &b);
  EXPECT_EQ(h, ErrorHeader(25));
  ASSERT_TRUE(emu_.Ok("command 106 answer=silent"));
  // Sent without Exchange, which would fail waiting for an answer. The new rule has taken the
  // place of answer=error.
  ASSERT_TRUE(p.Send(Packet(26, Doc("106", "<RemoteForceIFrame Channel=\"1\" />"))));
  EXPECT_TRUE(p.QuietFor(300));
  ASSERT_TRUE(emu_.Ok("command 106 off"));
  Exchange(p, 27, "106", "<RemoteForceIFrame Channel=\"1\" />", &h, &b);
  EXPECT_EQ(b, Z(Doc("107", "<RemoteForceIFrameReply CmdReply=\"0\" />")));

  // Serials 20 to 27 make eight. The requests answered busy, with an error or not at all were
  // still accepted, so they count here and leave no REFUSE line.
  EXPECT_EQ(emu_.LogLines("COMMAND").size(), 8u);
  EXPECT_NE(emu_.Control("command 999"), "OK");
  EXPECT_NE(emu_.Control("command 106 answer=maybe"), "OK");
  EXPECT_TRUE(emu_.LogLines("REFUSE").empty());
}

}  // namespace
