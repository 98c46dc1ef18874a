// Live and remote-desktop streams of the emulated device from bare sockets:
// the create, bind, start, frames, stop and destroy exchange byte for byte, the
// refusal and session-number knobs, serial gaps and wrap, silence with the
// socket kept open, the kill of the media connection, and the mouse operation.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"

namespace {

using rawpeer::Doc;
using rawpeer::Packet;
using rawpeer::Peer;
using rawpeer::Word;
using rawpeer::WordAt;

// Eight words, 32 bytes. The version is at offset 4, the depict length at 8 and the data length at
// 12. Version 0x1001 marks a single packet and 0x1002 a segmented one, where r0 holds the number
// of segments.
std::string MediaHeader(uint32_t version, uint32_t depict, uint32_t data, uint32_t r0 = 0) {
  return Word(0x05011150) + Word(version) + Word(depict) + Word(data) + Word(3) + Word(r0) + Word(0) + Word(0);
}

// A flag travels as a single packet with a 4-byte depict and no data, 36 bytes in all. The
// client's flag and the device's answer have the same form.
std::string FlagPacket(uint32_t flag) { return MediaHeader(0x1001, 4, 0) + Word(flag); }

// Byte i is (serial * 131 + i) mod 256. Serial 5 starts at 655 mod 256 = 143 and serial 8 at 1048
// mod 256 = 24, so data that belongs to another frame shows up as a mismatch.
std::string Payload(uint32_t serial, uint32_t n) {
  std::string s;
  for (uint32_t i = 0; i < n; ++i) s += static_cast<char>((serial * 131 + i) & 0xFF);
  return s;
}

// 2019-03-05 10:20:30.500, weekday word 5, in the record's wire order.
const std::string kFixedTime("\x07\xE3\x00\x03\x00\x05\x00\x0A\x00\x14\x00\x1E\x01\xF4\x00\x05", 16);

// 48 bytes: the channel at offset 0, the serial at 4, the time at 12 and the frame type at 28. The
// tests below read single fields by these offsets.
std::string LiveDepict(uint32_t channel, uint32_t serial, uint32_t frameType, const std::string& time = kFixedTime) {
  return Word(channel) + Word(serial) + Word(0) + time + Word(frameType) + Word(3) + std::string(12, '\0');
}

// The monotonic clock is common to the processes of one machine, so stamps made by the emulator
// can be compared with it. The seconds are widened to 64 bits before the multiplication.
uint64_t MonotonicNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Each test gets an emulator of its own with one command connection, which is why the log lines
// say conn=1 and session numbers start from 1. Ask drives the command connection; Bind, ReadFrame
// and Serials work on media connections that the tests open themselves.
class EmulatorStreams : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests may use cmd_ without
  // checking it.
  void SetUp() override {
    ASSERT_TRUE(emu_.Start({"--media", "--heartbeat", "0"})) << emu_.LastError();
    cmd_.reset(new Peer(emu_.CommandPort()));
    ASSERT_TRUE(cmd_->Connected());
  }

  // Sends one request and returns the answer's body, once its header was
  // checked byte for byte; "<error header>" for the error answer.
  std::string Ask(const std::string& id, const std::string& element) {
    // Raised before use, so the first request of a test has serial 101 and serial_ afterwards
    // names the latest request. Log checks rely on both.
    ++serial_;
    EXPECT_TRUE(cmd_->Send(Packet(serial_, Doc(id, element))));
    std::string h, b;
    if (!cmd_->ReadPacket(3000, &h, &b)) return "<no answer>";
    // Failures come back as marker texts, not as test failures. An unexpected one then shows in
    // the caller's comparison, and a test that wants the error header can ask for it by name.
    if (h == rawpeer::ErrorHeader(serial_) && b.empty()) return "<error header>";
    rawpeer::Hdr want;
    want.serial = serial_;
    want.length = static_cast<uint32_t>(b.size());
    // Only serial and length are set; the other header fields must match the defaults of Hdr.
    if (h != want.Bytes()) return "<bad header>";
    return b;
  }
  static std::string Reply(const std::string& id, const std::string& element) {
    return Doc(id, element) + std::string(1, '\0');
  }

  // A media connection bound by `flag`, its flag accepted.
  void Bind(Peer& p, uint32_t flag, uint32_t answer = 0) {
    // An ASSERT here leaves Bind but not the calling test, which goes on after the recorded
    // failure. The answer 0 means bound, 1 refused.
    ASSERT_TRUE(p.Connected());
    ASSERT_TRUE(p.Send(FlagPacket(flag)));
    std::string got;
    // 32 bytes of header and 4 of flag.
    ASSERT_TRUE(p.Read(36, 3000, &got));
    ASSERT_EQ(got, FlagPacket(answer));
  }

  // One single media packet: its depict in *depict, its data in *data.
  static bool ReadFrame(Peer& p, std::string* depict, std::string* data) {
    // The header comes first because it holds the two lengths; the depict precedes the data on the
    // wire, so the reads must keep this order. A segmented packet gives false after its header,
    // with the rest left unread.
    std::string h;
    if (!p.Read(32, 3000, &h) || WordAt(h, 4) != 0x1001) return false;
    return p.Read(WordAt(h, 8), 3000, depict) && p.Read(WordAt(h, 12), 3000, data);
  }

  // Serials of `n` single frames.
  static std::vector<uint32_t> Serials(Peer& p, int n) {
    // Stops at the first frame that cannot be read, so the result may be shorter than n; callers
    // compare the size or the contents.
    std::vector<uint32_t> out;
    std::string d, x;
    for (int i = 0; i < n && ReadFrame(p, &d, &x); ++i) out.push_back(WordAt(d, 4));
    return out;
  }

  // Declared before cmd_ and so destroyed after it: the command connection closes before the
  // emulator object goes.
  kst_emu::Emulator emu_;
  std::unique_ptr<Peer> cmd_;
  uint32_t serial_ = 100;
};

TEST_F(EmulatorStreams, LiveExchangeByteForByte) {
  // Three frames from serial 5 on, so 5, 6 and 7. The fixed time makes the depict predictable to
  // the last byte.
  ASSERT_TRUE(emu_.Ok("stream frames rate=0 size=40 count=3 time=fixed serial=5 frametype=2"));
  EXPECT_EQ(Ask("136", "<RealStreamCreateRequest Channel=\"3\" Mode=\"1\" Type=\"2\" />"),
            Reply("137", "<RealStreamCreateReply Result=\"0\" MediaSession=\"1\" />"));
  EXPECT_NE(emu_.WaitForLine("STREAM conn=1 serial=101 kind=live op=create channel=3 mode=1 type=2 session=1 result=0",
                             2000),
            "");
  Peer media(emu_.MediaPort());
  Bind(media, 1);
  EXPECT_NE(emu_.WaitForLine("STREAMBIND mconn=1 session=1 result=bound", 2000), "");
  // Binding alone must not set the frames going; the start request does that.
  EXPECT_TRUE(media.QuietFor(150)) << "no frames before the start";

  EXPECT_EQ(Ask("138", "<RealStreamStartRequest MediaSession=\"1\" />"),
            Reply("139", "<RealStreamStartReply Result=\"0\" />"));
  for (uint32_t serial = 5; serial < 8; ++serial) {
    // 32 + 48 + 40 = 120 bytes a packet. The channel 3 is the one named in the create request.
    const std::string want = MediaHeader(0x1001, 48, 40) + LiveDepict(3, serial, 2) + Payload(serial, 40);
    std::string got;
    ASSERT_TRUE(media.Read(want.size(), 3000, &got));
    EXPECT_EQ(got, want) << "serial " << serial;
  }
  EXPECT_TRUE(media.QuietFor(150));
  // The log tells a flow that ran out of its count from one that was stopped, further down.
  EXPECT_NE(emu_.WaitForLine("FLOW session=1 mconn=1 event=end reason=count packets=3 serial=7", 2000), "");

  // A flow without a count runs until the stop; the socket stays open after it.
  ASSERT_TRUE(emu_.Ok("stream frames count=0 rate=500 channel=9"));
  // The count has already ended the flow, yet a stop is still accepted, and the same session can
  // be started again.
  EXPECT_EQ(Ask("140", "<RealStreamStopRequest MediaSession=\"1\" />"),
            Reply("141", "<RealStreamStopReply Result=\"0\" />"));
  EXPECT_EQ(Ask("138", "<RealStreamStartRequest MediaSession=\"1\" />"),
            Reply("139", "<RealStreamStartReply Result=\"0\" />"));
  std::string d, x;
  ASSERT_TRUE(ReadFrame(media, &d, &x));
  // Channel 9 comes from the knob and overrides the 3 of the create request. Frame type, size and
  // fixed time were not named in the second command and keep their earlier values.
  EXPECT_EQ(d, LiveDepict(9, 8, 2)) << "the serial goes on from the last flow";
  EXPECT_EQ(x, Payload(8, 40));
  EXPECT_EQ(Ask("140", "<RealStreamStopRequest MediaSession=\"1\" />"),
            Reply("141", "<RealStreamStopReply Result=\"0\" />"));
  EXPECT_NE(emu_.WaitForLine("FLOW session=1 mconn=1 event=end reason=stop", 2000), "");
  // Frames already sent before the stop drain, then nothing comes.
  for (int i = 0; i < 1000 && !media.QuietFor(100); ++i) ASSERT_TRUE(ReadFrame(media, &d, &x));
  EXPECT_TRUE(emu_.LogLines("MCLOSE").empty());

  EXPECT_EQ(Ask("142", "<RealStreamDestroyRequest MediaSession=\"1\" />"),
            Reply("143", "<RealStreamDestroyReply Result=\"0\" />"));
  EXPECT_EQ(emu_.Control("stream list"), "OK count=0");
  // The destroyed number is unknown from now on.
  EXPECT_EQ(Ask("138", "<RealStreamStartRequest MediaSession=\"1\" />"),
            Reply("139", "<RealStreamStartReply Result=\"1\" />"));
  // Serial 107 is the seventh request: create, start, stop, start, stop, destroy, and this start.
  EXPECT_NE(emu_.WaitForLine("REFUSE conn=1 serial=107 reason=session", 2000), "");
}

TEST_F(EmulatorStreams, SegmentedFramesCarryTheSendStamp) {
  // The count is in packets: two packets of three segments use up the serials 20 to 25.
  ASSERT_TRUE(emu_.Ok("stream frames rate=0 size=16 segments=3 count=2 stamp=on frametype=4 serial=20"));
  ASSERT_EQ(Ask("136", "<RealStreamCreateRequest Channel=\"1\" Mode=\"1\" Type=\"1\" />"),
            Reply("137", "<RealStreamCreateReply Result=\"0\" MediaSession=\"1\" />"));
  Peer media(emu_.MediaPort());
  Bind(media, 1);
  // Taken before the start request, so no frame can carry an earlier stamp.
  const uint64_t before = MonotonicNs();
  ASSERT_EQ(Ask("138", "<RealStreamStartRequest MediaSession=\"1\" />"),
            Reply("139", "<RealStreamStartReply Result=\"0\" />"));
  uint32_t serial = 20;
  for (int packet = 0; packet < 2; ++packet) {
    std::string h, body;
    ASSERT_TRUE(media.Read(32, 3000, &h));
    // The outer header has no depict of its own. Its data length covers the segments with their
    // headers, 3 * 92 = 276 bytes.
    EXPECT_EQ(h, MediaHeader(0x1002, 0, 3 * (28 + 48 + 16), 3));
    ASSERT_TRUE(media.Read(3 * (28 + 48 + 16), 3000, &body));
    // One step is a whole segment of 92 bytes, and the serial rises per segment, not per packet.
    for (size_t at = 0; at < body.size(); at += 28 + 48 + 16, ++serial) {
      SCOPED_TRACE("serial " + std::to_string(serial));
      // A segment header is 28 bytes, with the depict length in its second word and the data
      // length in its third.
      EXPECT_EQ(body.substr(at, 28), Word(0) + Word(48) + Word(16) + Word(3) + std::string(12, '\0'));
      const std::string depict = body.substr(at + 28, 48), data = body.substr(at + 76, 16);
      EXPECT_EQ(WordAt(depict, 0), 1u);
      EXPECT_EQ(WordAt(depict, 4), serial);
      // Bytes 12 to 27 hold the time, which is not fixed in this test, so the comparison resumes
      // at 28.
      EXPECT_EQ(depict.substr(28), Word(4) + Word(3) + std::string(12, '\0'));
      // The stamp is a 64-bit number of nanoseconds, high word first.
      const uint64_t stamp = (static_cast<uint64_t>(WordAt(data, 0)) << 32) | WordAt(data, 4);
      EXPECT_GE(stamp, before);
      EXPECT_LE(stamp, MonotonicNs());
      // The stamp replaces the first 8 data bytes; the rest keeps the pattern at its usual
      // positions, counted from the start of the data.
      EXPECT_EQ(data.substr(8), Payload(serial, 16).substr(8));
    }
  }
  // Frame sizes up to what a receive buffer holds; a stamp needs 8 data bytes.
  EXPECT_EQ(emu_.Control("stream frames default"), "OK");
  EXPECT_EQ(emu_.Control("stream frames stamp=on size=4").compare(0, 3, "ERR"), 0);
  // 1048496 + 48 + 32 = 1048576, so the largest frame fills exactly 1 MiB with depict and header;
  // one byte more is rejected.
  EXPECT_EQ(emu_.Control("stream frames size=1048496"), "OK");
  EXPECT_EQ(emu_.Control("stream frames size=1048497").compare(0, 3, "ERR"), 0);
}

TEST_F(EmulatorStreams, RefusalAndSessionKnobs) {
  const std::string create = "<RealStreamCreateRequest Channel=\"0\" Mode=\"1\" Type=\"1\" />";
  struct Case {
    const char* knob;  // control line before the request ("" none)
    const char* id;
    std::string element;
    const char* replyId;
    const char* reply;
  };
  // The rows run in order on one device and build on each other. Neither the refused create, the
  // one without a number nor the one with a forced number uses up a session number, so the last
  // create gets 2. A refusal with count=1 applies once, the one without a count lasts until "off",
  // and a refused destroy leaves session 1 in place for the next row.
  const Case cases[] = {
      {"stream refuse 136 result=5 count=1", "136", create, "137",
       "<RealStreamCreateReply Result=\"5\" MediaSession=\"0\" />"},
      {"", "136", create, "137", "<RealStreamCreateReply Result=\"0\" MediaSession=\"1\" />"},
      {"stream session none count=1", "136", create, "137", "<RealStreamCreateReply Result=\"0\" />"},
      {"stream session 0xFFFFFFFF count=1", "136", create, "137",
       "<RealStreamCreateReply Result=\"0\" MediaSession=\"-1\" />"},
      {"", "138", "<RealStreamStartRequest MediaSession=\"-1\" />", "139", "<RealStreamStartReply Result=\"0\" />"},
      {"stream refuse 140 result=7", "140", "<RealStreamStopRequest MediaSession=\"-1\" />", "141",
       "<RealStreamStopReply Result=\"7\" />"},
      {"stream refuse 140 off", "140", "<RealStreamStopRequest MediaSession=\"-1\" />", "141",
       "<RealStreamStopReply Result=\"0\" />"},
      {"stream refuse 138 result=2 count=1", "138", "<RealStreamStartRequest MediaSession=\"1\" />", "139",
       "<RealStreamStartReply Result=\"2\" />"},
      {"", "138", "<RealStreamStartRequest MediaSession=\"55\" />", "139", "<RealStreamStartReply Result=\"1\" />"},
      {"", "263", "<RemoteDesktopStreamDisconnect MediaSession=\"1\" />", "264",
       "<RemoteDesktopStreamDisconnectReply Result=\"1\" />"},
      {"stream refuse 142 result=9 count=1", "142", "<RealStreamDestroyRequest MediaSession=\"1\" />", "143",
       "<RealStreamDestroyReply Result=\"9\" />"},
      {"", "142", "<RealStreamDestroyRequest MediaSession=\"1\" />", "143", "<RealStreamDestroyReply Result=\"0\" />"},
      {"", "136", create, "137", "<RealStreamCreateReply Result=\"0\" MediaSession=\"2\" />"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.knob) + " / " + c.element);
    if (*c.knob) {
      ASSERT_TRUE(emu_.Ok(c.knob)) << emu_.LastError();
    }
    EXPECT_EQ(Ask(c.id, c.element), Reply(c.replyId, c.reply));
  }
  std::vector<std::string> list;
  // Session 1 is destroyed by now, which leaves 2 and the forced 0xFFFFFFFF.
  ASSERT_EQ(emu_.Control("stream list", &list), "OK count=2");
  EXPECT_EQ(list[0].find("STREAM session=2 kind=live conn=1 channel=0 "), 0u) << list[0];
  // The requests write this number as -1, the list as unsigned. It was started and then stopped,
  // hence started=0.
  EXPECT_NE(list[1].find("session=4294967295 kind=live conn=1 channel=0 mode=1 type=1 started=0 mconn=0"),
            std::string::npos)
      << list[1];

  // Values not written as the library writes a u32, and a wrong attribute
  // order, get the error header.
  for (const std::string& bad : {std::string("<RealStreamStartRequest MediaSession=\"4294967295\" />"),
                                 std::string("<RealStreamStartRequest MediaSession=\"+2\" />"),
                                 std::string("<RealStreamCreateRequest Mode=\"1\" Channel=\"0\" Type=\"1\" />"),
                                 std::string("<RealStreamCreateRequest Channel=\"0\" Mode=\"1\" />")}) {
    SCOPED_TRACE(bad);
    // The request number has to fit the element, so that the refusal comes from the attributes and
    // not from a wrong pairing.
    const std::string id = bad.find("Create") != std::string::npos ? "136" : "138";
    EXPECT_EQ(Ask(id, bad), "<error header>");
  }
  // The loop sent four requests, so serial_ - 3 is the first of them, refused for its value, and
  // serial_ is the last, refused for the missing Type.
  EXPECT_EQ(emu_.LogLines("REFUSE conn=1 serial=" + std::to_string(serial_ - 3) + " reason=value").size(), 1u);
  EXPECT_EQ(emu_.LogLines("REFUSE conn=1 serial=" + std::to_string(serial_) + " reason=attributes").size(), 1u);
  // 137 is the number of a reply, not of a request that could be refused.
  EXPECT_EQ(emu_.Control("stream refuse 137"), "ERR usage: stream refuse REQ [result=R] [count=N] | stream refuse REQ off");

  // With expect=session only a handed-out number without a media connection binds.
  ASSERT_TRUE(emu_.Ok("media answer expect=session"));
  Peer unknown(emu_.MediaPort());
  Bind(unknown, 77, 1);
  Peer first(emu_.MediaPort());
  Bind(first, 2);
  Peer second(emu_.MediaPort());
  Bind(second, 2, 1);
  // The refused connection before it counts as well, so the first one bound here is media
  // connection 2.
  EXPECT_NE(emu_.WaitForLine("STREAMBIND mconn=2 session=2 result=bound", 2000), "");
}

TEST_F(EmulatorStreams, SerialGapsAndWrap) {
  // Starting two serials short of the wrap puts it inside the first four frames. A device counting
  // by itself never sends 0; the test sets that value by hand further down.
  ASSERT_TRUE(emu_.Ok("stream frames rate=400 size=8 serial=0xFFFFFFFE"));
  ASSERT_EQ(Ask("136", "<RealStreamCreateRequest Channel=\"2\" Mode=\"1\" Type=\"1\" />"),
            Reply("137", "<RealStreamCreateReply Result=\"0\" MediaSession=\"1\" />"));
  Peer media(emu_.MediaPort());
  Bind(media, 1);
  ASSERT_EQ(Ask("138", "<RealStreamStartRequest MediaSession=\"1\" />"),
            Reply("139", "<RealStreamStartReply Result=\"0\" />"));
  // The serial runs from 0xFFFFFFFF on to 1.
  std::vector<uint32_t> run = Serials(media, 4);
  EXPECT_EQ(run, (std::vector<uint32_t>{0xFFFFFFFE, 0xFFFFFFFF, 1, 2}));

  // A gap of three serials shows once in an otherwise steady run.
  ASSERT_EQ(emu_.Control("stream gap skip=3"), "OK streams=1");
  // Frames sent before the command may still wait in the socket, so the gap can appear well into
  // the run; 40 frames leave room for that.
  std::vector<uint32_t> more = Serials(media, 40);
  ASSERT_EQ(more.size(), 40u);
  run = {run.back()};  // the gap may come right after the frames read so far
  run.insert(run.end(), more.begin(), more.end());
  int gaps = 0;
  for (size_t i = 1; i < run.size(); ++i) {
    // Skipping three serials means a step of four: 10 would be followed by 14.
    if (run[i] == run[i - 1] + 4) {
      ++gaps;
    } else {
      EXPECT_EQ(run[i], run[i - 1] + 1) << "at " << i;
    }
  }
  EXPECT_EQ(gaps, 1) << ::testing::PrintToString(run);

  // A serial set to 0, then the run goes on from 1.
  ASSERT_EQ(emu_.Control("stream serial value=0 session=1"), "OK streams=1");
  run = Serials(media, 40);
  bool zero = false;
  // The last serial has no successor to compare with, so the loop ends one short. Written as i + 1
  // < size, it also holds for an empty run, where size - 1 would wrap.
  for (size_t i = 0; i + 1 < run.size(); ++i)
    if (run[i] == 0) {
      zero = true;
      EXPECT_EQ(run[i + 1], 1u);
    }
  EXPECT_TRUE(zero);
  // A session named explicitly must exist, otherwise the command is an error.
  EXPECT_EQ(emu_.Control("stream gap session=5"), "ERR no stream 5");
}

TEST_F(EmulatorStreams, SilenceKeepsTheSocketAndKillClosesIt) {
  ASSERT_TRUE(emu_.Ok("stream frames rate=200 size=8 serial=1"));
  ASSERT_EQ(Ask("136", "<RealStreamCreateRequest Channel=\"2\" Mode=\"1\" Type=\"1\" />"),
            Reply("137", "<RealStreamCreateReply Result=\"0\" MediaSession=\"1\" />"));
  Peer media(emu_.MediaPort());
  Bind(media, 1);
  ASSERT_EQ(Ask("138", "<RealStreamStartRequest MediaSession=\"1\" />"),
            Reply("139", "<RealStreamStartReply Result=\"0\" />"));
  const std::vector<uint32_t> first = Serials(media, 2);
  ASSERT_EQ(first.size(), 2u);

  ASSERT_EQ(emu_.Control("stream mute on"), "OK streams=1");
  std::string d, x;
  uint32_t last = first.back();
  // Reads off the frames sent before the mute took hold and remembers the last serial. The bound
  // of 100 rounds keeps the test finite if the mute does nothing.
  for (int i = 0; i < 100 && !media.QuietFor(100); ++i) {
    ASSERT_TRUE(ReadFrame(media, &d, &x));
    last = WordAt(d, 4);
  }
  EXPECT_TRUE(media.QuietFor(400));
  std::vector<std::string> list;
  ASSERT_EQ(emu_.Control("stream list", &list), "OK count=1");
  // A muted stream still counts as started, bound and flowing; just its frames are held back.
  EXPECT_NE(list[0].find("started=1 mconn=1 flowing=1 muted=1"), std::string::npos) << list[0];
  // Unmuted, the serials go on without a gap.
  ASSERT_EQ(emu_.Control("stream mute off"), "OK streams=1");
  ASSERT_TRUE(ReadFrame(media, &d, &x));
  // Nothing was numbered during the silence, so a client sees no loss after it, unlike with a gap.
  EXPECT_EQ(WordAt(d, 4), last + 1);

  ASSERT_EQ(emu_.Control("stream kill"), "OK streams=1");
  EXPECT_TRUE(media.ClosedWithin(3000));
  EXPECT_NE(emu_.WaitForLine("MCLOSE mconn=1 reason=kill", 2000), "");
  // Losing the media connection ends the stream by itself, without a destroy request.
  EXPECT_NE(emu_.WaitForLine("STREAMGONE session=1 reason=media-closed", 2000), "");
  EXPECT_EQ(emu_.Control("stream list"), "OK count=0");
  // The command connection is untouched; a new stream gets a new number.
  EXPECT_EQ(Ask("136", "<RealStreamCreateRequest Channel=\"2\" Mode=\"1\" Type=\"1\" />"),
            Reply("137", "<RealStreamCreateReply Result=\"0\" MediaSession=\"2\" />"));
  // The new stream has no media connection yet, so there is nothing to kill; without a named
  // session this is no error.
  EXPECT_EQ(emu_.Control("stream kill"), "OK streams=0");
}

TEST_F(EmulatorStreams, RemoteDesktopOperate) {
  ASSERT_TRUE(emu_.Ok("stream frames rate=0 size=12 count=1 time=fixed serial=3"));
  EXPECT_EQ(Ask("261", "<RemoteDesktopStreamConnect Channel=\"4\" />"),
            Reply("262", "<RemoteDesktopStreamConnectReply Result=\"0\" MediaSession=\"1\" />"));
  Peer media(emu_.MediaPort());
  Bind(media, 1);
  EXPECT_EQ(Ask("267", "<RemoteDesktopStreamStart MediaSession=\"1\" />"),
            Reply("268", "<RemoteDesktopStreamStartReply Result=\"0\" />"));
  std::string got;
  // No frame type was set in this test, so the default 1 is expected.
  const std::string want = MediaHeader(0x1001, 48, 12) + LiveDepict(4, 3, 1) + Payload(3, 12);
  ASSERT_TRUE(media.Read(want.size(), 3000, &got));
  EXPECT_EQ(got, want);
  // A repeated start is accepted.
  EXPECT_EQ(Ask("267", "<RemoteDesktopStreamStart MediaSession=\"1\" />"),
            Reply("268", "<RemoteDesktopStreamStartReply Result=\"0\" />"));

  struct Case {
    const char* knob;
    std::string session;
    const char* result;
  };
  // A plain success, a refusal that applies once, and a session that was never handed out, which
  // gives 1.
  const Case cases[] = {{"", "1", "0"}, {"stream refuse 265 result=3 count=1", "1", "3"}, {"", "9", "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.knob);
    if (*c.knob) {
      ASSERT_TRUE(emu_.Ok(c.knob));
    }
    EXPECT_EQ(Ask("265", "<RemoteDesktopStreamOperate MediaSession=\"" + c.session +
                             "\" OperateType=\"1\" Action=\"2\" PosX=\"100\" PosY=\"-1\" />"),
              Reply("266", std::string("<RemoteDesktopStreamOperateReply Result=\"") + c.result + "\" />"));
    // The operation is logged whatever its result. PosY="-1" is logged as 4294967295 because the
    // value is taken as an unsigned 32-bit number.
    EXPECT_NE(emu_.WaitForLine("OPERATE conn=1 serial=" + std::to_string(serial_) + " session=" + c.session +
                                   " OperateType=1 Action=2 PosX=100 PosY=4294967295 result=" + c.result,
                               2000),
              "");
  }
  // A live request on a desktop session is refused.
  EXPECT_EQ(Ask("140", "<RealStreamStopRequest MediaSession=\"1\" />"),
            Reply("141", "<RealStreamStopReply Result=\"1\" />"));
  // Four attributes are not an operate request.
  EXPECT_EQ(Ask("265", "<RemoteDesktopStreamOperate MediaSession=\"1\" OperateType=\"1\" Action=\"2\" PosX=\"1\" />"),
            "<error header>");

  EXPECT_EQ(Ask("269", "<RemoteDesktopStreamStop MediaSession=\"1\" />"),
            Reply("270", "<RemoteDesktopStreamStopReply Result=\"0\" />"));
  EXPECT_EQ(Ask("263", "<RemoteDesktopStreamDisconnect MediaSession=\"1\" />"),
            Reply("264", "<RemoteDesktopStreamDisconnectReply Result=\"0\" />"));
  // Ask raised serial_ for the disconnect just sent, so it names that request here.
  EXPECT_NE(emu_.WaitForLine("STREAM conn=1 serial=" + std::to_string(serial_) +
                                 " kind=desktop op=disconnect session=1 result=0",
                             2000),
            "");
  EXPECT_EQ(emu_.Control("stream list"), "OK count=0");
}

}  // namespace
