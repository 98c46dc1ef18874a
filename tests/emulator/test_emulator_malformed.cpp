// The faulty packets the emulated device sends on demand, as a bare socket
// receives them.
#include <gtest/gtest.h>

#include <poll.h>

#include <functional>
#include <thread>

#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"

namespace {

using rawpeer::Doc;
using rawpeer::Packet;
using rawpeer::Peer;
using rawpeer::WordAt;

// Intact body that the faulty packets are measured against. The checks compare raw strings, so it
// has to equal the device's own notice byte for byte.
const std::string kNotice = Doc("78", "<HeartBeatNotice UserData=\"0\" HeartBeatMessage=\"\" />");

// Everything that arrives until the peer closes or stays quiet for 300 ms,
// with the number of reads it took.
struct Arrival {
  std::string bytes;
  int reads = 0;
  // Set on an orderly end of stream and also when recv fails; a quiet timeout or a failed poll
  // leaves it false.
  bool closed = false;
};

Arrival Collect(Peer& peer) {
  Arrival a;
  // The bound ends the loop even if the device never stops sending.
  for (int i = 0; i < 100000; ++i) {
    pollfd p{peer.Fd(), POLLIN, 0};
    // The 300 ms start anew after each read, so a slow stream may last much longer in total, but
    // its first byte must also come within 300 ms of the first poll.
    if (::poll(&p, 1, 300) <= 0) break;
    char buf[65536];
    const ssize_t r = ::recv(peer.Fd(), buf, sizeof buf, 0);
    if (r <= 0) {
      a.closed = true;
      break;
    }
    a.bytes.append(buf, static_cast<size_t>(r));
    ++a.reads;
  }
  return a;
}

TEST(EmulatorMalformed, EachKnobSendsItsFault) {
  kst_emu::Emulator emu;
  ASSERT_TRUE(emu.Start()) << emu.LastError();

  // Serial 5 is the one the loop below appends to each command, so the untouched parts of a faulty
  // packet can be compared with this good one.
  const std::string notice5 = Packet(5, kNotice);
  struct Case {
    const char* command;
    // An ASSERT inside one of these functions returns from that function alone; the loop then goes
    // on to the next case.
    std::function<void(const Arrival&)> check;
  };
  const std::vector<Case> cases = {
      {"badmagic", [&](const Arrival& a) {
         EXPECT_EQ(WordAt(a.bytes, 0), 0x05011150u);
         // Apart from the first word the packet must be intact, so a receiver can reject it for
         // the magic alone.
         EXPECT_EQ(a.bytes.substr(4), notice5.substr(4));
       }},
      {"badmagic magic=0x01020304", [&](const Arrival& a) { EXPECT_EQ(WordAt(a.bytes, 0), 0x01020304u); }},
      {"badversion", [&](const Arrival& a) {
         EXPECT_EQ(WordAt(a.bytes, 4), 0x1002u);
         EXPECT_EQ(a.bytes.substr(8), notice5.substr(8));
       }},
      {"badcount", [&](const Arrival& a) {
         // The word at offset 20 is overwritten with 7, while everything from offset 24 on stays
         // as in the good packet.
         EXPECT_EQ(WordAt(a.bytes, 20), 7u);
         EXPECT_EQ(a.bytes.substr(24), notice5.substr(24));
       }},
      {"headeronly", [&](const Arrival& a) { EXPECT_EQ(a.bytes, notice5.substr(0, 16) + std::string(4, '\0') +
                                                                    notice5.substr(20, 16)); }},
      {"headeronly flag=1", [&](const Arrival& a) { EXPECT_EQ(a.bytes, rawpeer::ErrorHeader(5)); }},
      {"oversize", [&](const Arrival& a) {
         // Just the 36 header bytes arrive although the word at offset 16 announces 524253 more,
         // and the connection stays open, which leaves a receiver waiting for the rest.
         ASSERT_EQ(a.bytes.size(), 36u);
         EXPECT_EQ(WordAt(a.bytes, 16), 524253u);
         EXPECT_FALSE(a.closed);
       }},
      {"oversize length=1048576", [&](const Arrival& a) { EXPECT_EQ(WordAt(a.bytes, 16), 1048576u); }},
      {"dribble gap=1", [&](const Arrival& a) {
         EXPECT_EQ(a.bytes, notice5);
         // The kernel may merge neighbouring bytes into one read, so the check asks for more than
         // a quarter as many reads as bytes instead of one read per byte.
         EXPECT_GT(a.reads, static_cast<int>(notice5.size() / 4)) << "not sent byte by byte";
       }},
      {"unknownid", [&](const Arrival& a) { EXPECT_EQ(a.bytes, Packet(5, Doc("999", "<Unknown />"))); }},
      {"unknownid value=abc element=HeartBeatNotice",
       [&](const Arrival& a) { EXPECT_EQ(a.bytes, Packet(5, Doc("abc", "<HeartBeatNotice />"))); }},
      {"unknownid value=0123456789012345678901234567890123456789012345678901234567890123",
       [&](const Arrival& a) {
         EXPECT_NE(a.bytes.find("ID=\"0123456789012345678901234567890123456789012345678901234567890123\""),
                   std::string::npos);
       }},
      {"deep depth=70", [&](const Arrival& a) {
         size_t levels = 0;
         // The empty innermost element is not counted here, because the search needs the closing
         // bracket right after the name.
         for (size_t at = a.bytes.find("<Level>"); at != std::string::npos; at = a.bytes.find("<Level>", at + 1))
           ++levels;
         EXPECT_EQ(levels, 67u);  // levels 3 to 69 open; level 70 is the empty innermost one
         EXPECT_NE(a.bytes.find("<Level />"), std::string::npos);
         // The length word covers what follows the 36-byte header, so it must have grown with the
         // nesting.
         EXPECT_EQ(WordAt(a.bytes, 16), a.bytes.size() - 36);
       }},
      {"notxml", [&](const Arrival& a) { EXPECT_EQ(a.bytes.substr(36), std::string("this is not a command document") +
                                                                          std::string(1, '\0')); }},
      {"nonul", [&](const Arrival& a) {
         EXPECT_EQ(a.bytes.substr(36), kNotice);
         // The announced length shrinks with the text: no zero byte follows the document and none
         // is counted.
         EXPECT_EQ(WordAt(a.bytes, 16), kNotice.size());
       }},
      {"coalesce", [&](const Arrival& a) {
         // The second packet takes the next serial, 6, and starts right where the first one ends.
         EXPECT_EQ(a.bytes, notice5 + Packet(6, kNotice));
       }},
      {"cuthdr", [&](const Arrival& a) {
         // 18 bytes stop in the middle of the length word, which occupies offsets 16 to 19.
         EXPECT_EQ(a.bytes, notice5.substr(0, 18));
         EXPECT_TRUE(a.closed);
       }},
      {"cutbody", [&](const Arrival& a) {
         // The header is complete and still announces the full body, but the stream ends halfway
         // through the text.
         EXPECT_EQ(a.bytes, notice5.substr(0, 36 + kNotice.size() / 2));
         EXPECT_TRUE(a.closed);
       }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Peer peer(emu.CommandPort());
    ASSERT_TRUE(peer.Connected());
    // Steer only once this peer is the one open connection: the previous
    // peers closed theirs, and the device notices that on its own time.
    std::string status;
    // Up to 200 tries 10 ms apart give the device about two seconds to drop the earlier peers.
    for (int i = 0; i < 200; ++i) {
      std::vector<std::string> data;
      status = emu.Control("conns", &data);
      if (status == "OK count=1") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(status, "OK count=1");
    // Read while the device sends: a dribble is complete when its command returns.
    Arrival arrival;
    std::thread reader([&] { arrival = Collect(peer); });
    const std::string answer = emu.Control(std::string("malformed ") + c.command + " serial=5");
    // Join before any ASSERT: a failing one returns from the test, and destroying a joinable
    // thread would terminate the process. The join also makes the arrival readable here.
    reader.join();
    ASSERT_EQ(answer.compare(0, 2, "OK"), 0) << answer;
    c.check(arrival);
  }

  // Compares the first 22 characters, so the device may add more text after the rejected kind.
  EXPECT_EQ(emu.Control("malformed bogus").compare(0, 22, "ERR unknown kind bogus"), 0);
  EXPECT_EQ(emu.Control("malformed deep depth=1"), "ERR depth out of range 2..1000");
}

}  // namespace
