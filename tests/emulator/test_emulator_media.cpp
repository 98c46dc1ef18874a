// The emulated device's media port from a bare socket: the flag handshake and
// its answer modes, the single and segmented packets it sends, what it logs of
// the packets it receives, and closing or resetting the connection.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"

namespace {

using rawpeer::Peer;
using rawpeer::Word;
using rawpeer::WordAt;

// Builds the 32-byte header of eight words: the version at offset 4, the depict length at 8, the
// data length at 12 and, for segmented packets, the segment count r0 at 20. The lengths are not
// checked against what the caller appends, which lets tests send contradictory headers.
std::string MediaHeader(uint32_t version, uint32_t depict, uint32_t data, uint32_t r0 = 0,
                        uint32_t magic = 0x05011150) {
  return Word(magic) + Word(version) + Word(depict) + Word(data) + Word(3) + Word(r0) + Word(0) + Word(0);
}

// A flag travels as a 4-byte depict with no data, 36 bytes in all; the device's answer has the
// same form.
std::string FlagPacket(uint32_t flag) { return MediaHeader(0x1001, 4, 0) + Word(flag); }

// Byte i is the low byte of seq * 131 + i, the pattern the device must generate too. Sequence 2
// with three bytes gives 06 07 08; longer payloads wrap after FF, and neighbouring sequence
// numbers start at different values, so swapped packets show up.
std::string Payload(uint32_t seq, uint32_t n) {
  std::string s;
  for (uint32_t i = 0; i < n; ++i) s += static_cast<char>((seq * 131 + i) & 0xFF);
  return s;
}

// 32-bit FNV-1a, printed as the device logs it, with lower-case digits padded to eight. The
// product is meant to wrap at 32 bits, and bytes are taken as unsigned so that values above 0x7F
// are not sign-extended before the xor. Empty input yields the start value, 0x811c9dc5.
std::string Fnv(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", h);
  return buf;
}

class EmulatorMedia : public ::testing::Test {
 protected:
  // Each test gets its own emulator, so media connections are numbered from 1 again. If the start
  // fails, the test body is skipped.
  void SetUp() override { ASSERT_TRUE(emu_.Start({"--media"})) << emu_.LastError(); }

  // A media connection whose flag was accepted.
  void Bind(Peer& p, uint32_t flag = 7) {
    ASSERT_TRUE(p.Connected());
    ASSERT_TRUE(p.Send(FlagPacket(flag)));
    std::string got;
    ASSERT_TRUE(p.Read(36, 3000, &got));
    // A reply of 0 means accepted. Reading exactly 36 bytes leaves the stream at a packet boundary
    // for the caller.
    ASSERT_EQ(got, FlagPacket(0));
  }

  kst_emu::Emulator emu_;
};

TEST_F(EmulatorMedia, FlagHandshakeAnswers) {
  ASSERT_NE(emu_.MediaPort(), 0);
  EXPECT_NE(emu_.MediaPort(), emu_.CommandPort());
  // The flag packet of media session number 7, byte for byte.
  ASSERT_EQ(FlagPacket(7), std::string("\x05\x01\x11\x50\x00\x00\x10\x01\x00\x00\x00\x04\x00\x00\x00\x00"
                                       "\x00\x00\x00\x03",
                                       20) +
                               std::string(12, '\0') + std::string("\x00\x00\x00\x07", 4));
  struct Case {
    // Each setup replaces the previous answer mode as a whole: expect=9 is answered again although
    // reply=none came just before it.
    const char* setup;
    uint32_t flag;
    int64_t reply;  // -1: none
  };
  const Case cases[] = {
      {"media answer", 7, 0},
      {"media answer reply=1", 7, 1},
      {"media answer reply=0x10", 7, 16},
      {"media answer reply=none", 7, -1},
      {"media answer expect=9", 7, 1},
      {"media answer expect=9", 9, 0},
      {"media answer expect=any", 0xFFFFFFFF, 0},
  };
  // Follows the device's own connection numbers, which the log lines carry. It must go up once per
  // connection, refused ones included: the seven cases use 1 to 7, the bad packets 8 to 10.
  uint32_t mconn = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setup) + " flag " + std::to_string(c.flag));
    ASSERT_TRUE(emu_.Ok(c.setup)) << emu_.LastError();
    Peer p(emu_.MediaPort());
    ++mconn;
    ASSERT_TRUE(p.Send(FlagPacket(c.flag)));
    if (c.reply >= 0) {
      std::string got;
      ASSERT_TRUE(p.Read(36, 3000, &got));
      EXPECT_EQ(got, FlagPacket(static_cast<uint32_t>(c.reply)));
    }
    // Catches a second answer, and for reply=none any answer at all.
    EXPECT_TRUE(p.QuietFor(150));
    // An empty string means the line did not appear in time. Numbers are logged in decimal, so
    // reply=0x10 is expected as reply=16.
    EXPECT_NE(emu_.WaitForLine("MEDIAFLAG mconn=" + std::to_string(mconn) + " flag=" + std::to_string(c.flag) +
                                   " reply=" + (c.reply < 0 ? "none" : std::to_string(c.reply)),
                               2000),
              "");
  }

  // A first packet that is not a flag packet ends the connection.
  for (const std::string& bad : {MediaHeader(0x1001, 8, 0) + std::string(8, '\0'), MediaHeader(0x1002, 4, 0) + Word(7),
                                 MediaHeader(0x1001, 4, 4) + Word(7) + Word(1)}) {
    // Each bad packet departs from a flag packet in one header field: depict length 8, version
    // 0x1002, or data length 4. The last case left expect=any in force, so the flag value cannot
    // be the cause of the refusal.
    Peer p(emu_.MediaPort());
    ++mconn;
    ASSERT_TRUE(p.Send(bad));
    EXPECT_TRUE(p.ClosedWithin(2000));
    EXPECT_NE(emu_.WaitForLine("MREFUSE mconn=" + std::to_string(mconn) + " reason=flag", 2000), "");
  }
}

TEST_F(EmulatorMedia, SendsSingleAndSegmentedPackets) {
  Peer p(emu_.MediaPort());
  Bind(p);
  std::string got;

  // The two hex bytes are padded with zeros to the depict length of 4, and count=3 raises the
  // sequence number per packet, giving 5, 6 and 7.
  ASSERT_EQ(emu_.Control("media send type=2 depicthex=0a0b depict=4 data=300 seq=5 count=3"), "OK mconns=1 packets=3");
  for (uint32_t seq = 5; seq < 8; ++seq) {
    const std::string want = MediaHeader(0x1001, 4, 300) + std::string("\x0a\x0b\x00\x00", 4) + Payload(seq, 300);
    ASSERT_TRUE(p.Read(want.size(), 3000, &got));
    EXPECT_EQ(got, want) << "seq " << seq;
  }

  // Depict only, data only.
  ASSERT_TRUE(emu_.Ok("media send depicthex=01020304"));
  // With no depict length given it follows from the hex digits: four bytes after the 32-byte
  // header make 36.
  ASSERT_TRUE(p.Read(36, 3000, &got));
  EXPECT_EQ(got, MediaHeader(0x1001, 4, 0) + std::string("\x01\x02\x03\x04", 4));
  ASSERT_TRUE(emu_.Ok("media send data=3 seq=2"));
  ASSERT_TRUE(p.Read(35, 3000, &got));
  EXPECT_EQ(got, MediaHeader(0x1001, 0, 3) + Payload(2, 3));

  // Three segments, each with its own header, depict and data.
  ASSERT_TRUE(emu_.Ok("media segments n=3 depict=2 data=10 seq=1"));
  // For a segmented packet the data length spans the whole body, segment headers included: 3 * (28
  // + 2 + 10) = 120. The outer depict length is 0 and the last argument is the segment count.
  std::string want = MediaHeader(0x1002, 0, 3 * (28 + 2 + 10), 3);
  for (uint32_t j = 0; j < 3; ++j)
    want += Word(0) + Word(2) + Word(10) + Word(3) + std::string(12, '\0') + std::string(2, '\0') + Payload(1 + j, 10);
  ASSERT_TRUE(p.Read(want.size(), 3000, &got));
  EXPECT_EQ(got, want);

  // Faulty headers on request.
  ASSERT_TRUE(emu_.Ok("media send magic=0x05011154 data=1"));
  ASSERT_TRUE(p.Read(33, 3000, &got));
  EXPECT_EQ(WordAt(got, 0), 0x05011154u);
  ASSERT_TRUE(emu_.Ok("media send version=0x1003"));
  ASSERT_TRUE(p.Read(32, 3000, &got));
  EXPECT_EQ(WordAt(got, 4), 0x1003u);
  // Nothing may be left over, which shows that the commands above sent no more than the bytes
  // read.
  EXPECT_TRUE(p.QuietFor(100));

  EXPECT_EQ(emu_.Control("media send mconn=9"), "ERR no media connection 9");
  EXPECT_EQ(emu_.Control("media send data=2000000").compare(0, 3, "ERR"), 0);
}

TEST_F(EmulatorMedia, LogsWhatTheLibrarySendsAndClosesOrResets) {
  Peer p(emu_.MediaPort());
  Bind(p, 21);
  const std::string data = Payload(9, 100);
  // The depict comes back in the log as hex and the data as a checksum, so both can be compared
  // without logging the payload.
  ASSERT_TRUE(p.Send(MediaHeader(0x1001, 4, 100) + std::string("\x00\x00\x00\x05", 4) + data));
  EXPECT_NE(emu_.WaitForLine(
                "MEDIARECV mconn=1 version=0x00001001 depict=4 data=100 depicthex=00000005 fnv=" + Fnv(data), 2000),
            "");
  // A packet with a 4-byte depict after the handshake is media, not a flag.
  ASSERT_TRUE(p.Send(FlagPacket(1)));
  EXPECT_NE(emu_.WaitForLine("MEDIARECV mconn=1 version=0x00001001 depict=4 data=0", 2000), "");

  const std::string a = "abc", b = std::string(40, 'z');
  // Two segments, each a 28-byte header with its own lengths: 28 + 0 + 3 and 28 + 2 + 40 make a
  // body of 101 bytes. The log gives each as depict length, data length and checksum of the data.
  const std::string segments = Word(0) + Word(0) + Word(3) + Word(3) + std::string(12, '\0') + a + Word(0) + Word(2) +
                               Word(40) + Word(3) + std::string(12, '\0') + "dd" + b;
  ASSERT_TRUE(p.Send(MediaHeader(0x1002, 0, static_cast<uint32_t>(segments.size()), 2) + segments));
  EXPECT_NE(emu_.WaitForLine("MEDIARECV mconn=1 version=0x00001002 segments=2 data=" + std::to_string(segments.size()) +
                                 " seg0=0/3/" + Fnv(a) + " seg1=2/40/" + Fnv(b),
                             2000),
            "");
  // A segment count that runs past the body is refused, the connection stays.
  ASSERT_TRUE(p.Send(MediaHeader(0x1002, 0, static_cast<uint32_t>(segments.size()), 3) + segments));
  EXPECT_NE(emu_.WaitForLine("MREFUSE mconn=1 reason=segment", 2000), "");
  // Looked up after the refusal has been logged, so the device has already dealt with the packet.
  EXPECT_TRUE(emu_.LogLines("MCLOSE").empty());

  // Close, then reset of a second connection.
  ASSERT_EQ(emu_.Control("media close mconn=1"), "OK closed=1");
  EXPECT_TRUE(p.ClosedWithin(2000));
  EXPECT_NE(emu_.WaitForLine("MCLOSE mconn=1 reason=control", 2000), "");

  Peer q(emu_.MediaPort());
  Bind(q);
  // Names no connection; the first one is already closed, so the count of 1 stands for q.
  ASSERT_EQ(emu_.Control("media reset"), "OK closed=1");
  char buf[16];
  ssize_t r = 0;
  int err = 0;
  // Waits up to about two seconds for the socket to become readable. If nothing comes, r stays 0
  // and the check below fails.
  for (int i = 0; i < 100; ++i) {
    if (!q.QuietFor(20)) {
      r = ::recv(q.Fd(), buf, sizeof buf, 0);
      // Saved at once, since later calls may overwrite errno.
      err = errno;
      break;
    }
  }
  EXPECT_EQ(r, -1);
  // An orderly close would make recv return 0; the error shows that the connection was really
  // reset.
  EXPECT_EQ(err, ECONNRESET);
  EXPECT_NE(emu_.WaitForLine("MCLOSE mconn=2 reason=reset", 2000), "");

  // A broken header from the library ends the connection.
  Peer bad(emu_.MediaPort());
  Bind(bad);
  // Differs from an acceptable header in the magic alone, and comes after the handshake, so the
  // logged reason is header and not flag.
  ASSERT_TRUE(bad.Send(MediaHeader(0x1001, 0, 0, 0, 0x05011154)));
  EXPECT_TRUE(bad.ClosedWithin(2000));
  EXPECT_NE(emu_.WaitForLine("MREFUSE mconn=3 reason=header", 2000), "");
  Peer big(emu_.MediaPort());
  Bind(big);
  // None of the announced data is sent, so the refusal has to come from the length in the header,
  // before any body is read.
  ASSERT_TRUE(big.Send(MediaHeader(0x1001, 0, 1048545)));
  EXPECT_TRUE(big.ClosedWithin(2000));
  EXPECT_NE(emu_.WaitForLine("MREFUSE mconn=4 reason=header", 2000), "");
}

}  // namespace
