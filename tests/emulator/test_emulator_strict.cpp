// The emulated device checks what it receives as strictly as a device would:
// a header that breaks the framing closes the connection; any other fault is
// logged as a refusal and answered with the error header of its serial.
#include <gtest/gtest.h>

#include <thread>

#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"

namespace {

using rawpeer::Doc;
using rawpeer::ErrorHeader;
using rawpeer::Hdr;
using rawpeer::Packet;
using rawpeer::Peer;

// Ends in its own line break, so callers append the root element straight after it. The cases that
// leave this text out or name another encoding are refused as "declaration".
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\n";

// Puts a header in front of any bytes without checking them or adding a NUL, so a case can break
// one rule of the text while the length word still matches. The length counts the body exactly as
// passed, including a NUL added by Z().
std::string WithHeader(uint32_t serial, const std::string& body, uint32_t flag = 0) {
  Hdr h;
  h.serial = serial;
  h.flag = flag;
  h.length = static_cast<uint32_t>(body.size());
  return h.Bytes() + body;
}

// The length of a packet counts a closing NUL, so the text gets one real zero byte. Appending the
// literal "\0" instead would add nothing, because it reads as an empty C string.
std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

// A document nested `levels` deep, Command counted as level 1.
std::string Nested(const std::string& id, const std::string& element, int levels) {
  // Command is level 1 and the element level 2, so the loop starts at 3: 65 levels give 63 pairs
  // of L, 64 levels give 62. A value below 3 adds no L and still yields two levels.
  std::string open, close;
  for (int i = 3; i <= levels; ++i) {
    open += "<L>";
    close = "</L>" + close;
  }
  return kDecl + "<Command ID=\"" + id + "\"><" + element + ">" + open + close + "</" + element + "></Command>";
}

// What the peer must see after sending: the error header, the end of the connection, or silence.
// The switch in the first test turns each value into its own checks.
enum class Outcome { kErrorHeader, kClosed, kNothing };

TEST(EmulatorStrict, RefusesFaultyPacketsAsADeviceWould) {
  // One emulator serves every case, so its log keeps growing; the loop therefore compares refusal
  // counts before and after each packet instead of expecting absolute numbers.
  kst_emu::Emulator emu;
  ASSERT_TRUE(emu.Start()) << emu.LastError();

  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;  // expected REFUSE reason; "" for none
    Outcome outcome;
  };
  // The valid request that the header cases start from. It carries no NUL, so each row decides
  // whether to add one through Z().
  const std::string flagDoc = Doc("26", "<LoginGetFlag />");
  // Sets the header words that the rows vary and pins the serial at 77, so the expected answer and
  // the logged serial are the same in every row. The length is independent of what is sent: one
  // row announces 524253 bytes and sends the header alone.
  auto header = [](uint32_t magic, uint32_t version, uint32_t length, uint32_t count, uint32_t r0, uint32_t flag) {
    Hdr h;
    h.magic = magic;
    h.version = version;
    h.serial = 77;
    h.length = length;
    h.count = count;
    h.r0 = r0;
    h.flag = flag;
    return h.Bytes();
  };
  // The extra 1 is the NUL that Z() appends. Without it that byte would fall outside the announced
  // body, and each header case would carry a second fault besides the one it is named after.
  const uint32_t flagLen = static_cast<uint32_t>(flagDoc.size() + 1);
  const std::vector<Case> cases = {
      // Framing faults: the connection ends, as the library's own receiver ends it.
      {"media magic", header(0x05011150, 0x1001, flagLen, 3, 0, 0) + Z(flagDoc), "magic", Outcome::kClosed},
      {"version 0x1002", header(0x05011154, 0x1002, flagLen, 3, 0, 0) + Z(flagDoc), "version", Outcome::kClosed},
      {"body over the limit", header(0x05011154, 0x1001, 524253, 3, 0, 0), "length", Outcome::kClosed},
      // Header words the library always writes alike.
      {"count word 4", header(0x05011154, 0x1001, flagLen, 4, 0, 0) + Z(flagDoc), "count", Outcome::kErrorHeader},
      {"reserved word set", header(0x05011154, 0x1001, flagLen, 3, 1, 0) + Z(flagDoc), "reserved",
       Outcome::kErrorHeader},
      {"flag 2", header(0x05011154, 0x1001, flagLen, 3, 0, 2) + Z(flagDoc), "flag", Outcome::kErrorHeader},
      {"error flag with a body", header(0x05011154, 0x1001, flagLen, 3, 0, 1) + Z(flagDoc), "flag",
       Outcome::kErrorHeader},
      {"header only, flag 0", header(0x05011154, 0x1001, 0, 3, 0, 0), "header-only", Outcome::kErrorHeader},
      {"header only, flag 1 (an error answer)", header(0x05011154, 0x1001, 0, 3, 0, 1), "", Outcome::kNothing},
      // The counted NUL and the text.
      {"no NUL", WithHeader(77, flagDoc), "no-nul", Outcome::kErrorHeader},
      {"NUL inside", WithHeader(77, Z(flagDoc.substr(0, 70) + std::string(1, '\0') + flagDoc.substr(70))),
       "embedded-nul", Outcome::kErrorHeader},
      {"not XML", WithHeader(77, Z("hello")), "declaration", Outcome::kErrorHeader},
      {"UTF-8 declaration",
       WithHeader(77, Z("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<Command ID=\"26\">\n"
                        "    <LoginGetFlag />\n</Command>\n")),
       "declaration", Outcome::kErrorHeader},
      {"unclosed root", WithHeader(77, Z(kDecl + "<Command ID=\"26\">\n    <LoginGetFlag />\n")), "not-xml",
       Outcome::kErrorHeader},
      {"two-space indent", WithHeader(77, Z(kDecl + "<Command ID=\"26\">\n  <LoginGetFlag />\n</Command>\n")),
       "format", Outcome::kErrorHeader},
      {"CRLF inside", WithHeader(77, Z(kDecl + "<Command ID=\"26\">\r\n    <LoginGetFlag />\r\n</Command>\r\n")),
       "format", Outcome::kErrorHeader},
      {"no blank before />", Packet(77, Doc("26", "<LoginGetFlag/>")), "format", Outcome::kErrorHeader},
      {"no final line break", WithHeader(77, Z(flagDoc.substr(0, flagDoc.size() - 1))), "format",
       Outcome::kErrorHeader},
      {"other root", WithHeader(77, Z(kDecl + "<Cmd ID=\"26\">\n    <LoginGetFlag />\n</Cmd>\n")), "root",
       Outcome::kErrorHeader},
      {"second root attribute",
       WithHeader(77, Z(kDecl + "<Command ID=\"26\" Seq=\"1\">\n    <LoginGetFlag />\n</Command>\n")),
       "root-attributes", Outcome::kErrorHeader},
      {"ID abc", Packet(77, Doc("abc", "<LoginGetFlag />")), "bad-id", Outcome::kErrorHeader},
      {"ID with a leading zero", Packet(77, Doc("026", "<LoginGetFlag />")), "bad-id", Outcome::kErrorHeader},
      {"ID empty", Packet(77, Doc("", "<LoginGetFlag />")), "bad-id", Outcome::kErrorHeader},
      {"ID of no type", Packet(77, Doc("999", "<LoginGetFlag />")), "unknown-id", Outcome::kErrorHeader},
      {"ID 0", Packet(77, Doc("0", "<LoginGetFlag />")), "unknown-id", Outcome::kErrorHeader},
      {"no packet element", WithHeader(77, Z(kDecl + "<Command ID=\"26\" />\n")), "no-element",
       Outcome::kErrorHeader},
      {"two packet elements",
       WithHeader(77, Z(kDecl + "<Command ID=\"26\">\n    <LoginGetFlag />\n    <LoginGetFlag />\n</Command>\n")),
       "extra-content", Outcome::kErrorHeader},
      {"element of another type", Packet(77, Doc("26", "<Logout />")), "element", Outcome::kErrorHeader},
      {"a type only devices send", Packet(77, Doc("27", "<LoginGetFlagReply LoginFlag=\"1\" Ret=\"0\" />")),
       "direction", Outcome::kErrorHeader},
      {"attributes out of order",
       Packet(77, Doc("24", "<UserLogin UserIP=\"127.0.0.1\" UserName=\"u\" UserMAC=\"\" LoginFlag=\"x\" />")),
       "attributes", Outcome::kErrorHeader},
      {"attribute missing", Packet(77, Doc("24", "<UserLogin UserName=\"u\" UserIP=\"127.0.0.1\" LoginFlag=\"x\" />")),
       "attributes", Outcome::kErrorHeader},
      {"attribute on a bare request", Packet(77, Doc("26", "<LoginGetFlag X=\"1\" />")), "attributes",
       Outcome::kErrorHeader},
      {"65 levels", WithHeader(77, Z(Nested("92", "RemoteImageCapture", 65))), "too-deep", Outcome::kErrorHeader},
      // 64 levels pass the depth check; the flat text then fails the printed form.
      {"64 levels", WithHeader(77, Z(Nested("92", "RemoteImageCapture", 64))), "format", Outcome::kErrorHeader},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens its own connection, because the framing cases end theirs and bytes left over
    // from one faulty packet must not reach the next.
    Peer peer(emu.CommandPort());
    ASSERT_TRUE(peer.Connected());
    // Taken before the send, so that the refusal of this packet alone makes up the difference
    // checked below.
    const size_t before = emu.LogLines("REFUSE").size();
    ASSERT_TRUE(peer.Send(c.bytes));
    switch (c.outcome) {
      case Outcome::kErrorHeader: {
        std::string got;
        // 36 bytes are one whole header. Comparing all of them with the expected error header
        // checks every word, not just the serial, and the quiet period then shows that no ordinary
        // reply follows it.
        ASSERT_TRUE(peer.Read(36, 3000, &got));
        EXPECT_EQ(got, ErrorHeader(77));
        EXPECT_TRUE(peer.QuietFor(50));
        break;
      }
      case Outcome::kClosed:
        // A framing fault gets no error header check, but its refusal must still appear in the log
        // with serial 77, as the checks after the switch require.
        EXPECT_TRUE(peer.ClosedWithin(3000));
        break;
      case Outcome::kNothing:
        // Nothing is sent back in this case, so the log line is the positive sign that the header
        // was taken in. Silence alone would also be seen if the emulator had not processed
        // anything.
        EXPECT_NE(emu.WaitForLine("ERRHDR", 2000), "");
        EXPECT_TRUE(peer.QuietFor(100));
        break;
    }
    const auto refusals = emu.LogLines("REFUSE");
    if (*c.reason) {
      // Exactly one more refusal: a fault logged twice fails just as one not logged does. It is an
      // ASSERT because the next lines call back(), which is undefined on an empty list.
      ASSERT_EQ(refusals.size(), before + 1);
      EXPECT_EQ(kst_emu::LogField(refusals.back(), "reason"), c.reason) << refusals.back();
      EXPECT_EQ(kst_emu::LogField(refusals.back(), "serial"), "77");
    } else {
      EXPECT_EQ(refusals.size(), before);
    }
  }
}

// One connection carries all the steps, so bytes wrongly consumed in one step would upset the
// next. The requests use serials 5 to 8, and from the second request on the serial in the reply
// header ties each answer to its request.
TEST(EmulatorStrict, AcceptsWhatThePrinterProducesHoweverItArrives) {
  kst_emu::Emulator emu;
  ASSERT_TRUE(emu.Start()) << emu.LastError();
  // Has to be in place before the login is sent, since the test then waits for an answer to it.
  ASSERT_TRUE(emu.Ok("reply 24 25"));
  Peer peer(emu.CommandPort());
  ASSERT_TRUE(peer.Connected());

  // A value with a double quote is printed inside single quotes.
  const std::string login = Packet(
      5, Doc("24", "<UserLogin UserName='a&quot;b' UserIP=\"127.0.0.1\" UserMAC=\"00:00:00:00:00:00\" "
                   "LoginFlag=\"0123456789abcdef0123456789abcdef\" />"));
  ASSERT_TRUE(peer.Send(login));
  std::string h, b;
  ASSERT_TRUE(peer.ReadPacket(3000, &h, &b));
  EXPECT_EQ(rawpeer::WordAt(h, 12), 0u) << "answered with an error header";
  kst_emu::PacketRecord r;
  ASSERT_TRUE(emu.WaitForPacket(24, 2000, &r));
  // Checks the value after decoding: the text a&quot;b on the wire must reach the record as a, a
  // double quote and b, without the single quotes around it.
  EXPECT_EQ(r.Attr("UserName"), "a\"b");
  // Asserted first because the next line indexes entry 3. The record keeps the order of the wire,
  // so LoginFlag, the last of the four, sits there.
  ASSERT_EQ(r.attrs.size(), 4u);
  EXPECT_EQ(r.attrs[3].first, "LoginFlag");

  // One byte per write, then two packets in one write.
  const std::string flag = Packet(6, Doc("26", "<LoginGetFlag />"));
  // The pause makes it likely that the bytes arrive separately instead of being merged by TCP. The
  // receiver then has to gather a partial header, and after it a partial body, before it may judge
  // the packet.
  for (char ch : flag) {
    ASSERT_TRUE(peer.Send(std::string(1, ch)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(peer.ReadPacket(3000, &h, &b));
  EXPECT_EQ(rawpeer::WordAt(h, 8), 6u);
  // Both packets reach the socket in one write, so the receiver must cut them apart by the length
  // word and keep the rest for the next packet. The answers are expected in the order of the
  // requests, 7 and then 8.
  ASSERT_TRUE(peer.Send(Packet(7, Doc("26", "<LoginGetFlag />")) + Packet(8, Doc("28", "<Logout />"))));
  ASSERT_TRUE(peer.ReadPacket(3000, &h, &b));
  EXPECT_EQ(rawpeer::WordAt(h, 8), 7u);
  ASSERT_TRUE(peer.ReadPacket(3000, &h, &b));
  EXPECT_EQ(rawpeer::WordAt(h, 8), 8u);
  EXPECT_NE(b.find("<LogoutReply CmdReply=\"0\" />"), std::string::npos);

  // Covers the whole test: neither the quoted value nor the split or joined arrival may be taken
  // for a fault, even one that was answered properly afterwards.
  EXPECT_TRUE(emu.LogLines("REFUSE").empty());
}

// The document is the same valid request that the test above gets accepted with serials 6 and 7,
// so the serial is the only possible cause of the refusal. The error header repeats the serial it
// was sent, here 0.
TEST(EmulatorStrict, RequestWithSerialZeroIsRefused) {
  kst_emu::Emulator emu;
  ASSERT_TRUE(emu.Start()) << emu.LastError();
  Peer peer(emu.CommandPort());
  ASSERT_TRUE(peer.Send(Packet(0, Doc("26", "<LoginGetFlag />"))));
  std::string got;
  ASSERT_TRUE(peer.Read(36, 3000, &got));
  EXPECT_EQ(got, ErrorHeader(0));
  // Waits for the line instead of reading the log at once, because the answer may reach the peer
  // before the refusal has been logged.
  EXPECT_EQ(kst_emu::LogField(emu.WaitForLine("REFUSE", 2000), "reason"), "serial");
}

}  // namespace
