// Playback and talk-back of the emulated device from bare sockets: the strict
// checks of the requests, create, bind, start, pause and seek with the frames
// they let through byte for byte, the busy and refusal knobs, a peer that does
// not read, and talk-back audio in both directions with its recovery sequence.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"

namespace {

using rawpeer::Doc;
using rawpeer::Packet;
using rawpeer::Peer;
using rawpeer::Word;
using rawpeer::WordAt;

// Eight words make 32 bytes: the depict length sits at byte 8, the data length at 12 and the count
// at 16. ReadFrame reads the data length back from byte 12, so the word order here and the offset
// there must agree.
std::string MediaHeader(uint32_t version, uint32_t depict, uint32_t data, uint32_t count = 3) {
  return Word(0x05011150) + Word(version) + Word(depict) + Word(data) + Word(count) + Word(0) + Word(0) + Word(0);
}

// 32 header bytes plus one word give 36. The same form serves both ways in Bind: the peer sends
// its media flag, and the device answers with the flag word 0.
std::string FlagPacket(uint32_t flag) { return MediaHeader(0x1001, 4, 0) + Word(flag); }

// The bytes depend on both the packet number and the position, so a lost, repeated or shifted
// packet shows up in a plain comparison. Number 1 starts at 131, number 2 at 262 & 0xFF = 6, and
// each following byte is one higher, wrapping after 255.
std::string Payload(uint32_t seq, uint32_t n) {
  std::string s;
  for (uint32_t i = 0; i < n; ++i) s += static_cast<char>((seq * 131 + i) & 0xFF);
  return s;
}

// FNV-1a in 32 bits: xor first, then multiply, with the product wrapping modulo 2^32. The loop
// variable has to be unsigned char, since a byte from 0x80 up would otherwise be sign-extended and
// change the upper bits of h. An empty string gives the start value.
uint32_t Fnv(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// Matches the log's fnv= field, which has eight lower-case digits with leading zeros: 255 becomes
// 0x000000ff. The ten characters and the NUL fit in buf.
std::string HexWord(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

// 2019-03-05 10:20:30, t7 500 and t2 5, in the record's wire order.
const std::string kFixedTime("\x07\xE3\x00\x03\x00\x05\x00\x0A\x00\x14\x00\x1E\x01\xF4\x00\x05", 16);

// Builds the same 16-byte record as kFixedTime, but with the last two fields zero, as frames sent
// with time=begin carry it.
std::string Time16(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
  std::string out;
  // The zeros are cast to uint16_t because a braced list in a range-for needs a single element
  // type.
  for (uint16_t v : {y, mo, d, h, mi, s, uint16_t(0), uint16_t(0)}) {
    // High byte first: 2019 is 0x07E3 and goes out as 07 E3.
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v & 0xFF);
  }
  return out;
}

// The 44-byte playback depict; Flags[1] is the frame's number on its playback.
std::string PlayDepict(uint32_t channel, const std::string& time, uint32_t frameType, uint32_t flag0, uint32_t seq) {
  // By offset: channel 0, time 8 to 23, frame type 24, the constant 3 at 28, Flags[0] at 32, the
  // frame number at 36, and a last zero word that makes 44. The tests read Flags[0] with WordAt(d,
  // 32), so a change of layout has to be followed there.
  return Word(channel) + Word(0) + time + Word(frameType) + Word(3) + Word(flag0) + Word(seq) + Word(0);
}

// 4 + 24 + 4 + 12 = 44 bytes, with the 3 at offset 28 as in PlayDepict. Everything but the channel
// and that word is zero; the talk-back test sets byte 35 to show that the device checks the rest
// too.
std::string VoiceDepict(uint32_t channel) { return Word(channel) + std::string(24, '\0') + Word(3) + std::string(12, '\0'); }

// The attribute order is part of what is tested: a create whose StreamMediaType and TaskType
// change places is refused. Keep the order when adding to this list.
const char kPara[] =
    "DiskGroup=\"1\" Channel=\"2\" EnableEndTime=\"1\" StreamType=\"1\" TransportType=\"1\" "
    "StreamMediaType=\"1\" TaskType=\"1005\"";
// Second 59 is deliberate use of a minute's edge: a frame one second later has to carry 10:21:00,
// which proves that the step carries over into the minute.
const char kBegin[] = "Year=\"2019\" Month=\"3\" Day=\"5\" Hour=\"10\" Minute=\"20\" Second=\"59\"";
const char kEnd[] = "Year=\"2019\" Month=\"3\" Day=\"5\" Hour=\"11\" Minute=\"0\" Second=\"0\"";

// A create element as the printer indents it inside <Command>.
std::string Create(const std::string& element, const std::string& rootAttrs, const std::string& para,
                   const std::string& children) {
  // rootAttrs brings its own leading blank or is empty, and children brings its own indentation
  // and line ends; nothing is inserted between the parts.
  return "<" + element + rootAttrs + ">\n        <HistoryStreamPara " + para + ">\n" + children +
         "        </HistoryStreamPara>\n    </" + element + ">";
}
// BeginTime has to come first. The strict test swaps the two and also leaves EndTime out, and both
// are refused with reason "children".
std::string Times(const std::string& begin, const std::string& end) {
  return "            <BeginTime " + begin + " />\n            <EndTime " + end + " />\n";
}
// The caller passes attrs in wire order, Operation, MediaFlag, StreamFlag, because another order
// is one of the refused cases.
std::string Seek(const std::string& attrs, const std::string& pos = kBegin) {
  return "<HistoryStreamPos " + attrs + ">\n        <PosTime " + pos + " />\n    </HistoryStreamPos>";
}

// Each test gets a new fixture and so a new emulator process. That is why the tests can name fixed
// numbers: the command connection is conn=1, the first create gets media flag 1, and the first
// media connection is mconn=1. Requests go through Ask on the command connection, frames arrive on
// separate media peers tied by Bind, and the log and control answers show what the device made of
// them.
class EmulatorPlayback : public ::testing::Test {
 protected:
  // The command port is known only once Start has succeeded, so the peer is made after it. A fatal
  // failure here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(emu_.Start({"--media", "--heartbeat", "0"})) << emu_.LastError();
    cmd_.reset(new Peer(emu_.CommandPort()));
    ASSERT_TRUE(cmd_->Connected());
  }

  // Sends one request; the answer's body once its header was checked, or
  // "<error header>".
  std::string Ask(const std::string& id, const std::string& element) {
    // Raised before sending, so the first request has serial 101. Log lines quoted in the tests
    // depend on this count: an extra Ask in a test shifts the serials after it.
    ++serial_;
    EXPECT_TRUE(cmd_->Send(Packet(serial_, Doc(id, element))));
    std::string h, b;
    // The next packet on the connection is taken as the answer. The bracketed texts returned on a
    // failure equal no real reply, so the caller's comparison prints what went wrong.
    if (!cmd_->ReadPacket(3000, &h, &b)) return "<no answer>";
    if (h == rawpeer::ErrorHeader(serial_) && b.empty()) return "<error header>";
    // Only serial and length are filled in; the other fields keep their defaults, and comparing
    // the whole header means that a deviation in one of them is reported as well.
    rawpeer::Hdr want;
    want.serial = serial_;
    want.length = static_cast<uint32_t>(b.size());
    if (h != want.Bytes()) return "<bad header>";
    return b;
  }
  // The device ends its XML answers with one NUL byte, and the length in the header counts it, as
  // Ask compares that length with the full body.
  static std::string Reply(const std::string& id, const std::string& element) {
    return Doc(id, element) + std::string(1, '\0');
  }
  // The parameters put the flag first, but the element has to carry Operation before MediaFlag,
  // since the reverse order is refused.
  std::string Ctl(uint32_t flag, uint32_t op, uint32_t speed = 0) {
    return Ask("130", "<HistoryStreamCtl Operation=\"" + std::to_string(op) + "\" MediaFlag=\"" +
                          std::to_string(flag) + "\" Speed=\"" + std::to_string(speed) + "\" />");
  }
  // The reply repeats the operation it answers, even one the device does not know: operation 4
  // comes back as 4 with CmdReply 1.
  static std::string CtlReply(uint32_t op, uint32_t cmdreply) {
    return Reply("131", "<HistoryStreamCtlReply Operation=\"" + std::to_string(op) + "\" CmdReply=\"" +
                            std::to_string(cmdreply) + "\" Version=\"0\" />");
  }
  // The reply's MediaFlag is the next free number, 1 for the first create of a test and 2 for the
  // second, so callers compare against a fixed value.
  std::string CreatePlayback() {
    return Ask("124", Create("HistoryStreamCreate", " Version=\"-1\"", kPara, Times(kBegin, kEnd)));
  }

  // Binds a media connection and waits until the device has tied it to the playback or
  // talk-back: the device answers the flag packet first and binds after.
  void Bind(Peer& p, uint32_t flag) {
    // The blank in front and the text behind the number keep flag 1 from matching a line about
    // flag 10 or 21.
    const std::string tail = " mediaflag=" + std::to_string(flag) + " result=";
    // "BIND mconn=" is found in both PLAYBACKBIND and TALKBIND lines, so one helper serves both
    // kinds. The result is left open here; tests that need result=bound wait for that line
    // themselves.
    auto bindings = [&] {
      size_t n = 0;
      for (const std::string& line : emu_.LogLines(""))
        n += line.find("BIND mconn=") != std::string::npos && line.find(tail) != std::string::npos;
      return n;
    };
    // Counted before the flag packet goes out. Counting later could already include the new line,
    // and the wait below would then run to its end and fail.
    const size_t before = bindings();
    ASSERT_TRUE(p.Connected());
    ASSERT_TRUE(p.Send(FlagPacket(flag)));
    std::string got;
    // 36 bytes are the whole answer, 32 of header and one flag word, so the frames that follow
    // start at a packet boundary for ReadFrame.
    ASSERT_TRUE(p.Read(36, 3000, &got));
    ASSERT_EQ(got, FlagPacket(0));
    // Polls for up to 300 * 10 ms = 3 s. Without the wait a start or send could reach the device
    // before the connection is tied to its number.
    for (int i = 0; i < 300 && bindings() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(bindings(), before) << "the device never bound mediaflag " << flag;
  }

  // One single media packet with a 44-byte depict.
  static bool ReadFrame(Peer& p, std::string* depict, std::string* data) {
    std::string h;
    // The expected header is built with the data length just received, so that length may vary
    // while every other header byte has to match. On a mismatch the rest of the packet stays
    // unread, and further reads on this peer would start in the middle of it.
    if (!p.Read(32, 3000, &h) || h != MediaHeader(0x1001, 44, WordAt(h, 12))) return false;
    return p.Read(44, 3000, depict) && p.Read(WordAt(h, 12), 3000, data);
  }

  // Declared before cmd_ on purpose of order: members are destroyed in reverse, so the command
  // connection closes before the emulator object goes.
  kst_emu::Emulator emu_;
  std::unique_ptr<Peer> cmd_;
  uint32_t serial_ = 100;
};

// Two good creates come first so that the refused requests have existing playbacks, flags 1 and 2,
// which they could wrongly change. The list at the end shows that they did not.
TEST_F(EmulatorPlayback, RequestsAreCheckedStrictly) {
  // The create in the library's form, single and multi-type, and its log line.
  EXPECT_EQ(CreatePlayback(), Reply("125", "<HistoryStreamCreateReply CmdReply=\"0\" Version=\"0\" MediaFlag=\"1\" />"));
  // Version="-1" is logged as 4294967295, the same 32 bits read unsigned. Writing 4294967295 in
  // the request is still refused below, so it is the spelling that is checked and not just the
  // number.
  EXPECT_NE(emu_.WaitForLine("PLAYBACK conn=1 serial=101 op=create id=124 Version=4294967295 DiskGroup=1 Channel=2 "
                             "EnableEndTime=1 StreamType=1 TransportType=1 StreamMediaType=1 TaskType=1005 "
                             "BeginTime=2019,3,5,10,20,59 EndTime=2019,3,5,11,0,0 mediaflag=1 cmdreply=0",
                             2000),
            "");
  // The multi-type create has its own request number 185 but shares the reply 125 and the sequence
  // of media flags.
  EXPECT_EQ(Ask("185", Create("HistoryStreamCreateMultiType", " Version=\"-1\"", kPara, Times(kBegin, kEnd))),
            Reply("125", "<HistoryStreamCreateReply CmdReply=\"0\" Version=\"0\" MediaFlag=\"2\" />"));

  const std::string swapped =
      "DiskGroup=\"1\" Channel=\"2\" EnableEndTime=\"1\" StreamType=\"1\" TransportType=\"1\" TaskType=\"5\" "
      "StreamMediaType=\"1\"";
  // A lenient number parser would take the plus sign and read 2019; the device has to refuse the
  // spelling.
  const std::string badYear = "Year=\"+2019\" Month=\"3\" Day=\"5\" Hour=\"10\" Minute=\"20\" Second=\"30\"";
  const std::string minuteFirst = "Year=\"2019\" Month=\"3\" Day=\"5\" Minute=\"20\" Hour=\"10\" Second=\"30\"";
  // On the wire the refusals look alike, a bare error header, so reason is compared with the log,
  // the one place that tells them apart.
  struct Case {
    const char* id;
    std::string element;
    const char* reason;
  };
  // "attributes" stands for a missing, misnamed or misplaced attribute, "value" for a right
  // attribute with a wrong spelling such as "01" or "0x1", and "children" for child elements
  // missing or out of order. Note that the talk-back start names its number MediaSession while the
  // destroy wants MediaFlag; the last case mixes them up.
  const Case cases[] = {
      {"124", Create("HistoryStreamCreate", "", kPara, Times(kBegin, kEnd)), "attributes"},
      {"124", Create("HistoryStreamCreate", " Version=\"-1\"", swapped, Times(kBegin, kEnd)), "attributes"},
      {"185", Create("HistoryStreamCreateMultiType", " Version=\"-1\"", kPara, Times(kBegin, minuteFirst)),
       "attributes"},
      {"124", Create("HistoryStreamCreate", " Version=\"-1\"", kPara, Times(badYear, kEnd)), "value"},
      {"124", Create("HistoryStreamCreate", " Version=\"4294967295\"", kPara, Times(kBegin, kEnd)), "value"},
      {"124",
       Create("HistoryStreamCreate", " Version=\"-1\"", kPara,
              "            <EndTime " + std::string(kEnd) + " />\n            <BeginTime " + kBegin + " />\n"),
       "children"},
      {"124", Create("HistoryStreamCreate", " Version=\"-1\"", kPara, "            <BeginTime " + std::string(kBegin) + " />\n"),
       "children"},
      {"128", Seek("MediaFlag=\"1\" Operation=\"2\" StreamFlag=\"1\""), "attributes"},
      {"128", "<HistoryStreamPos Operation=\"2\" MediaFlag=\"1\" StreamFlag=\"1\" />", "children"},
      {"130", "<HistoryStreamCtl MediaFlag=\"1\" Operation=\"1\" Speed=\"0\" />", "attributes"},
      {"130", "<HistoryStreamCtl Operation=\"1\" MediaFlag=\"0x1\" Speed=\"0\" />", "value"},
      {"132", "<HistoryStreamInsert Channel=\"2\" MediaFlag=\"1\" />", "attributes"},
      {"134", "<HistoryStreamRemove MediaFlag=\"1\" Channel=\"2\" />", "attributes"},
      {"126", "<HistoryStreamDestroy MediaFlag=\"1\" Version=\"-1\" />", "attributes"},
      {"148", "<VoiceStreamCreateRequest Channel=\"1\" TransferMode=\"1\" VoiceMode=\"1\" />", "attributes"},
      {"150", "<VoiceStreamStartRequest MediaSession=\"01\" />", "value"},
      {"154", "<VoiceStreamDestroyRequest MediaSession=\"1\" />", "attributes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(Ask(c.id, c.element), "<error header>");
    // Has to follow Ask, which raised serial_ to the number of this request. Exactly one line
    // means the request was refused once, for the expected reason.
    EXPECT_EQ(emu_.LogLines("REFUSE conn=1 serial=" + std::to_string(serial_) + " reason=" + c.reason).size(), 1u);
  }
  // Nothing of that made a playback or changed one.
  std::vector<std::string> list;
  ASSERT_EQ(emu_.Control("playback list", &list), "OK count=2");
  // Several refused requests named media flag 1: a seek with StreamFlag 1, a start and an insert.
  // started=0, streamflag=0 and channels=none show that none of them took effect.
  EXPECT_EQ(list[0], "PLAYBACK mediaflag=1 conn=1 id=124 channel=2 channels=none started=0 streamflag=0 speed=0 "
                     "mconn=0 media=none sent=0 queued=0 waiting=0");
  EXPECT_NE(list[1].find("mediaflag=2 conn=1 id=185 "), std::string::npos) << list[1];
}

TEST_F(EmulatorPlayback, FramesFollowStartPauseAndSeek) {
  // Set before the start, so that the flow begins with these values: three frames of 16 data
  // bytes, then an end with reason=count.
  ASSERT_TRUE(emu_.Ok("playback frames rate=0 count=3 size=16 frametype=2"));
  ASSERT_EQ(CreatePlayback(), Reply("125", "<HistoryStreamCreateReply CmdReply=\"0\" Version=\"0\" MediaFlag=\"1\" />"));
  Peer media(emu_.MediaPort());
  Bind(media, 1);
  EXPECT_NE(emu_.WaitForLine("PLAYBACKBIND mconn=1 mediaflag=1 result=bound", 2000), "");
  EXPECT_EQ(Ask("132", "<HistoryStreamInsert MediaFlag=\"1\" Channel=\"2\" />"),
            Reply("133", "<HistoryStreamInsertReply CmdReply=\"0\" Version=\"0\" />"));
  // The connection is bound and the channel inserted, yet only operation 1 may let frames through.
  EXPECT_TRUE(media.QuietFor(200)) << "no frames before the first start";

  // Start: the flow of the frame settings, Flags[0] the StreamFlag in force (0).
  EXPECT_EQ(Ctl(1, 1), CtlReply(1, 0));
  for (uint32_t seq = 1; seq <= 3; ++seq) {
    // One frame is 32 + 44 + 16 = 92 bytes. Header, depict and data are compared in one piece,
    // with the frame number in both the depict and the data pattern.
    const std::string want = MediaHeader(0x1001, 44, 16) + PlayDepict(2, kFixedTime, 2, 0, seq) + Payload(seq, 16);
    std::string got;
    ASSERT_TRUE(media.Read(want.size(), 3000, &got));
    EXPECT_EQ(got, want) << "frame " << seq;
  }
  EXPECT_TRUE(media.QuietFor(150));
  EXPECT_NE(emu_.WaitForLine("PBFLOW mediaflag=1 mconn=1 event=end reason=count frames=3 first=1 last=3", 2000), "");

  // Seek: frames from now on carry the new StreamFlag unless told otherwise.
  EXPECT_EQ(Ask("128", Seek("Operation=\"2\" MediaFlag=\"1\" StreamFlag=\"1\"")),
            Reply("129", "<HistoryStreamPosReply CmdReply=\"0\" Version=\"0\" />"));
  // Serial 104 follows from create 101, insert 102, start 103 and this seek.
  EXPECT_NE(emu_.WaitForLine("PLAYBACK conn=1 serial=104 op=seek id=128 mediaflag=1 Operation=2 StreamFlag=1 "
                             "PosTime=2019,3,5,10,20,59 cmdreply=0",
                             2000),
            "");
  // A send ignores the start state; here a stale flag, another channel, and
  // the create's BeginTime a second later per frame.
  ASSERT_EQ(emu_.Control("playback send count=2 flag=0 channel=5 time=begin step=1 size=4"),
            "OK playbacks=1 frames=2");
  std::string d, x;
  ASSERT_TRUE(ReadFrame(media, &d, &x));
  // The numbering goes on from the flow's last frame 3, so the sent frames are 4 and 5, and size=4
  // applies instead of the 16 set earlier.
  EXPECT_EQ(d, PlayDepict(5, Time16(2019, 3, 5, 10, 20, 59), 2, 0, 4));
  EXPECT_EQ(x, Payload(4, 4));
  ASSERT_TRUE(ReadFrame(media, &d, &x));
  // 10:20:59 plus one second: the carry reaches the minute.
  EXPECT_EQ(d, PlayDepict(5, Time16(2019, 3, 5, 10, 21, 0), 2, 0, 5));
  EXPECT_NE(emu_.WaitForLine("PBSEND mediaflag=1 mconn=1 event=done frames=2 first=4 last=5", 2000), "");

  // An unlimited flow runs until the pause; the socket stays open after it.
  ASSERT_TRUE(emu_.Ok("playback frames rate=500 count=0"));
  EXPECT_EQ(Ctl(1, 1), CtlReply(1, 0));
  ASSERT_TRUE(ReadFrame(media, &d, &x));
  // The options of the send applied to that send alone: channel 2 and the fixed time are back.
  // Flags[0] is now 1, the StreamFlag of the seek.
  EXPECT_EQ(d, PlayDepict(2, kFixedTime, 2, 1, 6));
  EXPECT_EQ(Ctl(1, 2), CtlReply(2, 0));
  // The pause is answered on the command connection while frames sent earlier may still wait in
  // the media socket, so they are read off until it falls quiet. The limit of 1000 ends the loop
  // should the flow not stop.
  for (int i = 0; i < 1000 && !media.QuietFor(150); ++i) {
    ASSERT_TRUE(ReadFrame(media, &d, &x));
    EXPECT_EQ(WordAt(d, 32), 1u);
  }
  // Asked again because the loop can also end at its limit with frames still coming.
  EXPECT_TRUE(media.QuietFor(300));
  EXPECT_NE(emu_.WaitForLine("PBFLOW mediaflag=1 mconn=1 event=end reason=stop", 2000), "");
  // With the flow off a start sends nothing by itself; sends still go out.
  ASSERT_TRUE(emu_.Ok("playback frames flow=off"));
  EXPECT_EQ(Ctl(1, 1), CtlReply(1, 0));
  EXPECT_TRUE(media.QuietFor(200));
  ASSERT_EQ(emu_.Control("playback send"), "OK playbacks=1 frames=1");
  ASSERT_TRUE(ReadFrame(media, &d, &x));
  EXPECT_EQ(WordAt(d, 32), 1u);
  EXPECT_EQ(Ctl(1, 2), CtlReply(2, 0));
  // Operation 3 is the one sent with a speed here; the value 4 shows up as speed=4 in the list
  // below.
  EXPECT_EQ(Ctl(1, 3, 4), CtlReply(3, 0));
  EXPECT_EQ(Ctl(1, 4), CtlReply(4, 1)) << "no such operation";
  EXPECT_EQ(Ask("134", "<HistoryStreamRemove Channel=\"2\" MediaFlag=\"1\" />"),
            Reply("135", "<HistoryStreamRemoveReply CmdReply=\"0\" Version=\"0\" />"));
  std::vector<std::string> list;
  ASSERT_EQ(emu_.Control("playback list", &list), "OK count=1");
  // Only the start of the line is compared, as the number of frames sent by the unlimited flow
  // differs from run to run.
  EXPECT_EQ(list[0].find("PLAYBACK mediaflag=1 conn=1 id=124 channel=2 channels=none started=0 streamflag=1 speed=4 "
                         "mconn=1 media=open sent="),
            0u)
      << list[0];
  // Has to stand before the destroy and the shutdown: up to here pauses, seeks and the remove must
  // have left the media connection open.
  EXPECT_TRUE(emu_.LogLines("MCLOSE").empty());

  // Destroy forgets the playback; the library then closes its socket.
  EXPECT_EQ(Ask("126", "<HistoryStreamDestroy Version=\"-1\" MediaFlag=\"1\" />"),
            Reply("127", "<HistoryStreamDestroyReply CmdReply=\"0\" Version=\"0\" />"));
  EXPECT_EQ(emu_.Control("playback list"), "OK count=0");
  // The number is no longer known, so the same start that was answered 0 before now gets 1.
  EXPECT_EQ(Ctl(1, 1), CtlReply(1, 1));
  ::shutdown(media.Fd(), SHUT_RDWR);
  // The reason tells this close from one that hits a living playback, which the kill in the next
  // test logs as media-closed.
  EXPECT_NE(emu_.WaitForLine("PLAYBACKGONE mediaflag=1 mconn=1 reason=after-destroy", 2000), "");
}

TEST_F(EmulatorPlayback, BusyRefuseAndUnknownFlags) {
  // An empty knob leaves the settings of earlier cases in force, so the cases form one sequence
  // and cannot be reordered.
  struct Case {
    const char* knob;
    const char* id;
    std::string element;
    std::string reply;
  };
  const std::string create = Create("HistoryStreamCreate", " Version=\"-1\"", kPara, Times(kBegin, kEnd));
  const std::string ctl = "<HistoryStreamCtl Operation=\"1\" MediaFlag=\"1\" Speed=\"0\" />";
  // A refused create uses up no number: the next one still gets flag 1. busy 130 with count=2
  // answers two requests with 2 and lets the third through with 0, while count=0 holds until
  // "off". Media flag 9 was not given out, so insert and destroy answer 1 for it.
  const Case cases[] = {
      {"playback refuse 124 cmdreply=5 count=1", "124", create,
       Reply("125", "<HistoryStreamCreateReply CmdReply=\"5\" Version=\"0\" MediaFlag=\"0\" />")},
      {"", "124", create, Reply("125", "<HistoryStreamCreateReply CmdReply=\"0\" Version=\"0\" MediaFlag=\"1\" />")},
      {"playback busy 130 count=2", "130", ctl, CtlReply(1, 2)},
      {"", "130", ctl, CtlReply(1, 2)},
      {"", "130", ctl, CtlReply(1, 0)},
      {"playback busy 128 count=0", "128", Seek("Operation=\"2\" MediaFlag=\"1\" StreamFlag=\"7\""),
       Reply("129", "<HistoryStreamPosReply CmdReply=\"2\" Version=\"0\" />")},
      {"playback busy 128 off", "128", Seek("Operation=\"2\" MediaFlag=\"1\" StreamFlag=\"8\""),
       Reply("129", "<HistoryStreamPosReply CmdReply=\"0\" Version=\"0\" />")},
      {"playback refuse 132 cmdreply=3", "132", "<HistoryStreamInsert MediaFlag=\"1\" Channel=\"3\" />",
       Reply("133", "<HistoryStreamInsertReply CmdReply=\"3\" Version=\"0\" />")},
      {"playback refuse 132 off", "132", "<HistoryStreamInsert MediaFlag=\"9\" Channel=\"3\" />",
       Reply("133", "<HistoryStreamInsertReply CmdReply=\"1\" Version=\"0\" />")},
      {"", "126", "<HistoryStreamDestroy Version=\"-1\" MediaFlag=\"9\" />",
       Reply("127", "<HistoryStreamDestroyReply CmdReply=\"1\" Version=\"0\" />")},
      {"", "134", "<HistoryStreamRemove Channel=\"3\" MediaFlag=\"1\" />",
       Reply("135", "<HistoryStreamRemoveReply CmdReply=\"0\" Version=\"0\" />")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.knob) + " / " + c.element);
    // An empty knob must not be sent as a control line.
    if (*c.knob) {
      ASSERT_TRUE(emu_.Ok(c.knob)) << emu_.LastError();
    }
    EXPECT_EQ(Ask(c.id, c.element), c.reply);
  }
  // Create requests took serials 101 and 102, so 103 is the first busy start; 109 below is the
  // insert with media flag 9.
  EXPECT_EQ(emu_.LogLines("PLAYBACK conn=1 serial=103 op=ctl id=130 mediaflag=1 Operation=1 Speed=0 cmdreply=2 "
                          "refused=busy")
                .size(),
            1u);
  EXPECT_EQ(emu_.LogLines("REFUSE conn=1 serial=109 reason=mediaflag").size(), 1u);
  // Every request line carries its time, so the library's retries can be timed.
  const std::vector<std::string> ctls = emu_.LogLines("PLAYBACK conn=1 serial=10");
  ASSERT_GE(ctls.size(), 5u);
  for (size_t i = 1; i < ctls.size(); ++i)
    EXPECT_LE(std::stoll(kst_emu::LogField(ctls[i - 1], "at")), std::stoll(kst_emu::LogField(ctls[i], "at")));
  // Busy and refused answers change nothing: the seek answered 0 set 8; the
  // refused insert added no channel.
  std::vector<std::string> list;
  ASSERT_EQ(emu_.Control("playback list", &list), "OK count=1");
  // streamflag=8 and not 7 separates the accepted seek from the busy one, and started=1 comes from
  // the third start.
  EXPECT_NE(list[0].find("channels=none started=1 streamflag=8 "), std::string::npos) << list[0];

  // A second command connection cannot steer this playback.
  Peer other(emu_.CommandPort());
  // The element is well formed and flag 1 exists, but it belongs to conn=1; the answer 1 is the
  // same as for an unknown number.
  ASSERT_TRUE(other.Send(Packet(5, Doc("130", ctl))));
  std::string h, b;
  ASSERT_TRUE(other.ReadPacket(3000, &h, &b));
  EXPECT_EQ(b, CtlReply(1, 1));
  EXPECT_EQ(emu_.Control("playback busy 131"), "ERR usage: playback busy REQ [count=N] | playback busy REQ off");
  // This test binds no media connection, so the playback exists but has nowhere to send.
  EXPECT_EQ(emu_.Control("playback send"), "ERR no playback with a media connection");
  EXPECT_EQ(emu_.Control("playback kill mediaflag=4"), "ERR no playback 4");
}

TEST_F(EmulatorPlayback, PeerThatDoesNotReadBlocksNothing) {
  // Large frames, 32 + 44 + 65536 = 65612 bytes each, fill the socket buffers after few sends.
  ASSERT_TRUE(emu_.Ok("playback frames rate=0 size=65536"));
  ASSERT_EQ(CreatePlayback(), Reply("125", "<HistoryStreamCreateReply CmdReply=\"0\" Version=\"0\" MediaFlag=\"1\" />"));
  Peer media(emu_.MediaPort());
  Bind(media, 1);
  EXPECT_EQ(Ctl(1, 1), CtlReply(1, 0));
  // The media peer reads nothing more: the flow fills the socket and waits for room.
  // A count that merely stood still for a while may be a sender that was not scheduled:
  // only a send that found the socket full, twice in a row with nothing sent between,
  // shows the flow stuck.
  ASSERT_NE(emu_.WaitForLine("PBFLOW mediaflag=1 mconn=1 event=start", 2000), "");
  std::vector<std::string> list;
  std::string sent, last;
  // Up to 200 polls 50 ms apart, about 10 s.
  for (int i = 0; i < 200; ++i) {
    list.clear();
    ASSERT_EQ(emu_.Control("playback list", &list), "OK count=1");
    const bool waiting = kst_emu::LogField(list[0], "waiting") == "1";
    last = sent;
    // A poll that finds the flow not waiting resets sent to empty, which breaks the run. Waiting
    // at 40, not waiting, waiting at 40 is therefore not enough; one more waiting poll at 40 is
    // needed.
    sent = waiting ? kst_emu::LogField(list[0], "sent") : "";
    if (waiting && sent == last) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The check for empty matters: two polls without waiting leave both strings empty and equal.
  ASSERT_TRUE(!sent.empty() && sent == last) << "the socket never filled: " << list[0];
  EXPECT_NE(list[0].find("started=1 "), std::string::npos) << list[0];
  // Requests, control lines and a second playback are all still served.
  EXPECT_EQ(emu_.Control("playback send mediaflag=1 count=3"), "OK playbacks=1 frames=3");
  list.clear();
  ASSERT_EQ(emu_.Control("playback list", &list), "OK count=1");
  // The three frames are queued behind the stuck one, or, where the kernel still found
  // the socket a little room meanwhile, sent: none is lost.
  const long long sentNow = std::stoll(kst_emu::LogField(list[0], "sent"));
  const long long queuedNow = std::stoll(kst_emu::LogField(list[0], "queued"));
  EXPECT_GE(sentNow, std::stoll(sent)) << list[0];
  // A lower bound, since the stuck frame may get through meanwhile: with 40 sent before, 40 + 3
  // and 41 + 3 pass, while 40 + 2 would mean a lost frame.
  EXPECT_GE(sentNow + queuedNow, std::stoll(sent) + 3) << list[0];
  EXPECT_LE(queuedNow, 3) << list[0];
  // The answer comes back on the command connection although the media connection of the same
  // playback is stuck.
  EXPECT_EQ(Ctl(1, 2), CtlReply(2, 0));
  EXPECT_EQ(CreatePlayback(), Reply("125", "<HistoryStreamCreateReply CmdReply=\"0\" Version=\"0\" MediaFlag=\"2\" />"));
  Peer second(emu_.MediaPort());
  Bind(second, 2);
  ASSERT_EQ(emu_.Control("playback send mediaflag=2 size=8"), "OK playbacks=1 frames=1");
  std::string d, x;
  ASSERT_TRUE(ReadFrame(second, &d, &x));
  // Frame numbers run per playback: flag 2 starts at 1 however many frames flag 1 has sent.
  EXPECT_EQ(x, Payload(1, 8));
  // A kill ends the stuck connection at once; its queued frames are dropped.
  EXPECT_EQ(emu_.Control("playback kill mediaflag=1 how=reset"), "OK playbacks=1");
  EXPECT_NE(emu_.WaitForLine("PLAYBACKGONE mediaflag=1 mconn=1 reason=media-closed", 3000), "");
  EXPECT_NE(emu_.WaitForLine("MCLOSE mconn=1 reason=kill-reset", 3000), "");
  list.clear();
  // Still two playbacks: losing the media connection marks flag 1 as closed but does not remove
  // it.
  ASSERT_EQ(emu_.Control("playback list", &list), "OK count=2");
  EXPECT_NE(list[0].find("mconn=1 media=closed"), std::string::npos) << list[0];
  EXPECT_NE(list[0].find("queued=0"), std::string::npos) << list[0];
  // The playback is kept until the library destroys it.
  EXPECT_EQ(Ask("126", "<HistoryStreamDestroy Version=\"-1\" MediaFlag=\"1\" />"),
            Reply("127", "<HistoryStreamDestroyReply CmdReply=\"0\" Version=\"0\" />"));
}

TEST_F(EmulatorPlayback, TalkBackAudioBothWaysAndRecovery) {
  // Talk-back numbers start at 1 in this fresh emulator; the create returns the number as
  // MediaFlag, and start and stop pass it on as MediaSession.
  EXPECT_EQ(Ask("148", "<VoiceStreamCreateRequest Channel=\"1\" VoiceMode=\"1\" TransferMode=\"1\" />"),
            Reply("149", "<VoiceStreamCreateReply MediaFlag=\"1\" CmdReply=\"0\" />"));
  EXPECT_NE(emu_.WaitForLine("TALK conn=1 serial=101 op=create Channel=1 VoiceMode=1 TransferMode=1 mediaflag=1 "
                             "cmdreply=0",
                             2000),
            "");
  Peer media(emu_.MediaPort());
  Bind(media, 1);
  EXPECT_NE(emu_.WaitForLine("TALKBIND mconn=1 mediaflag=1 result=bound", 2000), "");
  EXPECT_EQ(Ask("150", "<VoiceStreamStartRequest MediaSession=\"1\" />"),
            Reply("151", "<VoiceStreamStartReply Result=\"0\" />"));

  // The library's audio: each packet checked, logged with its index, length and FNV.
  const std::string block = Payload(77, 320);
  std::string flags1 = VoiceDepict(1);
  // Byte 35 is the last byte of the word at offset 32, Flags[0] in the playback depict.
  flags1[35] = 1;
  struct Case {
    std::string packet;
    const char* want;  // "" accepted, else the refusal's reason
  };
  // The refused packets still announce the lengths they really have, so the device finds the next
  // packet after them: 44 + 4 = 48 for the long depict, and 28 + 44 + 320 = 392 for the 0x1002
  // packet with its 28 bytes in front. The last case shows that a single byte of audio is enough.
  const Case cases[] = {
      {MediaHeader(0x1001, 44, 320) + VoiceDepict(1) + block, ""},
      {MediaHeader(0x1001, 44, 320) + VoiceDepict(2) + block, "depict"},
      {MediaHeader(0x1001, 44, 320) + flags1 + block, "depict"},
      {MediaHeader(0x1001, 48, 320) + VoiceDepict(1) + std::string(4, '\0') + block, "depict-length"},
      {MediaHeader(0x1001, 44, 320, 0) + VoiceDepict(1) + block, "header"},
      {MediaHeader(0x1002, 0, 28 + 44 + 320) + Word(0) + Word(44) + Word(320) + Word(3) + std::string(12, '\0') +
           VoiceDepict(1) + block,
       "version"},
      {MediaHeader(0x1001, 44, 1) + VoiceDepict(1) + "x", ""},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    ASSERT_TRUE(media.Send(c.packet));
    // Refused packets count in the index too, so it equals the position in the table.
    const std::string who = "mediaflag=1 mconn=1 index=" + std::to_string(i);
    if (*c.want) {
      EXPECT_NE(emu_.WaitForLine("TALKREFUSE " + who + " reason=" + c.want, 2000), "");
    } else {
      // The audio starts after 32 header and 44 depict bytes; the FNV is taken over the audio
      // alone.
      const std::string data = c.packet.substr(32 + 44);
      EXPECT_NE(emu_.WaitForLine("TALKAUDIO " + who + " length=" + std::to_string(data.size()) +
                                     " fnv=" + HexWord(Fnv(data)),
                                 2000),
                "");
    }
  }
  std::vector<std::string> list;
  ASSERT_EQ(emu_.Control("talk list", &list), "OK count=1");
  // bytes=321 is the accepted audio only, 320 + 1. media=open shows that five refusals did not
  // cost the connection.
  EXPECT_EQ(list[0], "TALK mediaflag=1 conn=1 channel=1 voicemode=1 transfermode=1 started=1 mconn=1 media=open "
                     "received=2 refused=5 bytes=321 sent=0 queued=0");

  // The device's audio: single packets, depict Channel and count 3, data by index.
  ASSERT_EQ(emu_.Control("talk send count=3 size=100"), "OK talks=1 packets=3");
  // The outgoing index counts by itself from 0, although seven packets have come in by now, and
  // the data pattern uses it as its number.
  for (uint32_t k = 0; k < 3; ++k) {
    const std::string want = MediaHeader(0x1001, 44, 100) + VoiceDepict(1) + Payload(k, 100);
    std::string got;
    ASSERT_TRUE(media.Read(want.size(), 3000, &got));
    EXPECT_EQ(got, want) << "packet " << k;
  }
  EXPECT_NE(emu_.WaitForLine("TALKSEND mediaflag=1 mconn=1 index=2 length=100 fnv=" +
                                 HexWord(Fnv(Payload(2, 100))),
                             2000),
            "");
  EXPECT_EQ(Ask("152", "<VoiceStreamStopRequest MediaSession=\"1\" />"),
            Reply("153", "<VoiceStreamStopReply Result=\"0\" />"));

  // A kill; the library then destroys the old talk-back and creates a new one.
  EXPECT_EQ(emu_.Control("talk kill"), "OK talks=1");
  EXPECT_TRUE(media.ClosedWithin(3000));
  EXPECT_NE(emu_.WaitForLine("TALKGONE mediaflag=1 mconn=1 reason=media-closed received=2 refused=5 sent=3", 2000),
            "");
  // The kill took only the connection; the talk-back was still there, as this destroy is answered
  // 0.
  EXPECT_EQ(Ask("154", "<VoiceStreamDestroyRequest MediaFlag=\"1\" />"),
            Reply("155", "<VoiceStreamDestroyReply CmdReply=\"0\" />"));
  EXPECT_EQ(Ask("148", "<VoiceStreamCreateRequest Channel=\"1\" VoiceMode=\"1\" TransferMode=\"1\" />"),
            Reply("149", "<VoiceStreamCreateReply MediaFlag=\"2\" CmdReply=\"0\" />"));
  Peer again(emu_.MediaPort());
  Bind(again, 2);
  EXPECT_EQ(Ask("150", "<VoiceStreamStartRequest MediaSession=\"2\" />"),
            Reply("151", "<VoiceStreamStartReply Result=\"0\" />"));
  ASSERT_TRUE(again.Send(MediaHeader(0x1001, 44, 320) + VoiceDepict(1) + block));
  // The new talk-back has number 2 and the second media connection, and its packet index starts
  // again at 0.
  EXPECT_NE(emu_.WaitForLine("TALKAUDIO mediaflag=2 mconn=2 index=0 length=320 fnv=" + HexWord(Fnv(block)), 2000), "");

  // Refusals and unknown numbers.
  ASSERT_TRUE(emu_.Ok("talk refuse 148 result=5 count=1"));
  EXPECT_EQ(Ask("148", "<VoiceStreamCreateRequest Channel=\"1\" VoiceMode=\"1\" TransferMode=\"1\" />"),
            Reply("149", "<VoiceStreamCreateReply MediaFlag=\"0\" CmdReply=\"5\" />"));
  ASSERT_TRUE(emu_.Ok("talk refuse 150 result=3"));
  EXPECT_EQ(Ask("150", "<VoiceStreamStartRequest MediaSession=\"2\" />"),
            Reply("151", "<VoiceStreamStartReply Result=\"3\" />"));
  EXPECT_EQ(Ask("152", "<VoiceStreamStopRequest MediaSession=\"7\" />"),
            Reply("153", "<VoiceStreamStopReply Result=\"1\" />"));
  // Number 1 was destroyed after the kill, so it counts as unknown. Number 2 survived its refused
  // start and is destroyed with 0 next.
  EXPECT_EQ(Ask("154", "<VoiceStreamDestroyRequest MediaFlag=\"1\" />"),
            Reply("155", "<VoiceStreamDestroyReply CmdReply=\"1\" />"));
  EXPECT_EQ(Ask("154", "<VoiceStreamDestroyRequest MediaFlag=\"2\" />"),
            Reply("155", "<VoiceStreamDestroyReply CmdReply=\"0\" />"));
  EXPECT_EQ(emu_.Control("talk list"), "OK count=0");
  EXPECT_EQ(emu_.Control("talk send"), "ERR no talk-back");
}

}  // namespace
