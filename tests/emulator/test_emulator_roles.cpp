// The emulated device's other roles: the five-byte version probe, the edition
// check, the registration client towards a command server, many logins over
// several loopback addresses, and a restart on the same ports after a kill.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "emulator/emudes.h"
#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"

namespace {

using rawpeer::Doc;
using rawpeer::Packet;
using rawpeer::Peer;
using rawpeer::WordAt;

// Unsigned 32 bits, so that adding a login flag to it, as in 99 + kK, wraps around instead of
// overflowing a signed type.
constexpr uint32_t kK = static_cast<uint32_t>(KESTRION_LOGIN_CONSTANT);
// The length is stated because the string starts with a zero byte; built from the pointer alone it
// would be empty.
const std::string kProbe("\x00\x00\x01\x00\x00", 5);

// Adds the zero byte that ends a body on the wire. Doc's text lacks it and std::string counts it
// when comparing, so an expected body needs it.
std::string Z(const std::string& text) { return text + std::string(1, '\0'); }

// The caller owns the returned descriptor and closes it; on failure nothing is left open and the
// result is -1. A failed socket() needs no check of its own, since connect() on -1 fails too. The
// near end is not bound, so the kernel picks the source address.
int ConnectTo(const char* addr, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  ::inet_pton(AF_INET, addr, &sa.sin_addr);
  sa.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A listening socket on a free port of 127.0.0.1, standing in for a command server; -1
// when it cannot be made.
int LoopbackListener(std::string* port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  // The port stays 0 from the initialiser, which lets bind() choose a free one; getsockname()
  // below reads it back.
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  // The order matters: a failed step skips the later ones, and the socket listens before its port
  // is handed out. Connections then complete in the backlog before the test accepts them.
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listener, 8) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    if (listener >= 0) ::close(listener);
    return -1;
  }
  *port = std::to_string(ntohs(sa.sin_port));
  return listener;
}

TEST(EmulatorRoles, VersionProbeAndEditionCheck) {
  kst_emu::Emulator emu;
  ASSERT_TRUE(emu.Start({"--probe-v1"})) << emu.LastError();
  {
    Peer p(emu.CommandPort());
    ASSERT_TRUE(p.Send(kProbe));
    std::string got;
    ASSERT_TRUE(p.Read(4, 3000, &got));
    EXPECT_EQ(got, std::string("\x01\x00\x02\x00", 4));
    // The probe's answer is four bytes and nothing after them, so silence is checked as well as
    // content.
    EXPECT_TRUE(p.QuietFor(100));
  }
  // Connections are numbered from 1 in the log. The peer's scope has ended by now, which is what
  // brings the eof line waited for next.
  EXPECT_NE(emu.WaitForLine("PROBE conn=1 answered=1 reply=01000200", 2000), "");
  EXPECT_NE(emu.WaitForLine("CLOSE conn=1 reason=eof", 2000), "");

  // A command-protocol device: the five bytes are half a header; no answer,
  // and the end of the connection is logged. The next connection speaks
  // commands, the edition check among them.
  ASSERT_TRUE(emu.Ok("probe off"));
  {
    Peer p(emu.CommandPort());
    ASSERT_TRUE(p.Send(kProbe));
    // A command header is 36 bytes, so the device must go on waiting for the other 31 instead of
    // answering.
    EXPECT_TRUE(p.QuietFor(300));
  }
  EXPECT_NE(emu.WaitForLine("PROBE conn=2 answered=0", 2000), "");
  {
    Peer p(emu.CommandPort());
    ASSERT_TRUE(p.Send(Packet(5, Doc("116", "<CPacketEditionCheck m_dwCheckout=\"0\" m_dwVersion=\"0\" />"))));
    std::string h, b;
    ASSERT_TRUE(p.ReadPacket(3000, &h, &b));
    // The word at offset 8 of a header is the serial; a reply repeats the serial of its request,
    // here 5.
    EXPECT_EQ(WordAt(h, 8), 5u);
    EXPECT_EQ(b, Z(Doc("117", "<CPacketEditionCheckReply Version=\"1\" CmdReply=\"0\" />")));
  }

  // Another answer on request, with bytes after the four that count.
  ASSERT_TRUE(emu.Ok("probe v1 reply=01000300ffff"));
  Peer p(emu.CommandPort());
  ASSERT_TRUE(p.Send(kProbe));
  std::string got;
  // All six bytes are read, which shows that the configured reply goes out whole and is not cut to
  // four.
  ASSERT_TRUE(p.Read(6, 3000, &got));
  EXPECT_EQ(got, std::string("\x01\x00\x03\x00\xff\xff", 6));
  // "0g" is not hexadecimal, so the line is rejected with the usage text.
  EXPECT_EQ(emu.Control("probe v1 reply=0g"), "ERR usage: probe v1|off [reply=HEX]");
  EXPECT_TRUE(emu.LogLines("REFUSE").empty());
}

TEST(EmulatorRoles, RegistersWithACommandServer) {
  kst_emu::Emulator emu;
  ASSERT_TRUE(emu.Start()) << emu.LastError();
  std::string port;
  const int listener = LoopbackListener(&port);
  ASSERT_GE(listener, 0);

  // The command reports both connections as made although none has been accepted yet: they wait in
  // the listener's backlog until the loop below takes them.
  ASSERT_EQ(emu.Control("register port=" + port + " count=2 DeviceID=77"), "OK conns=1,2 made=2");
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char centerTime[32];
  // The fields are padded with blanks, not zeros, and are in UTC. 5 March, 07:08:09 gives the year
  // followed by " 3 5 7 8 9", 14 characters in all.
  std::snprintf(centerTime, sizeof centerTime, "%4d%2d%2d%2d%2d%2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  struct Case {
    std::string centerTime;
    const char* ok;
  };
  // The first server time is the present and is accepted; the second lies years back and must be
  // refused.
  const Case cases[] = {{centerTime, "1"}, {"20200101000000", "0"}};
  std::vector<int> fds;
  for (const Case& c : cases) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
    std::string h(36, '\0'), b;
    // MSG_WAITALL waits for the full header, since a stream socket may deliver it in pieces. The
    // word at offset 16 then gives the length of the body.
    ASSERT_EQ(::recv(fd, &h[0], 36, MSG_WAITALL), 36);
    b.resize(WordAt(h, 16));
    ASSERT_EQ(::recv(fd, &b[0], b.size(), MSG_WAITALL), static_cast<ssize_t>(b.size()));
    const uint32_t serial = WordAt(h, 8);
    // Serials of requests the device itself sends lie at 0x10000 or above.
    EXPECT_GE(serial, 0x10000u);
    EXPECT_EQ(b, Z(Doc("80",
                       "<DeviceRegister DeviceID=\"77\" DeviceIP=\"127.0.0.1\" DeviceMAC=\"00:11:22:33:44:55\" "
                       "DeviceCmdPort=\"" +
                           std::to_string(emu.CommandPort()) +
                           "\" HTTPPort=\"80\" DeviceType=\"1\" DeviceVersion=\"1.0.0\" "
                           "DeviceMaxConnect=\"512\" />")));
    // The reply carries the serial of the registration it answers, which is how the log line below
    // can be tied to this case.
    const std::string reply = Packet(serial, Doc("81", "<DeviceRegisterReply CenterTime=\"" + c.centerTime + "\" />"));
    ASSERT_EQ(::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL), static_cast<ssize_t>(reply.size()));
    // The three parts must stand in the same line; the serial keeps one registration's result from
    // passing for the other's.
    EXPECT_NE(emu.WaitForLine(
                  [&](const std::string& l) {
                    return l.compare(0, 11, "REGISTERED ") == 0 &&
                           l.find("serial=" + std::to_string(serial)) != std::string::npos &&
                           l.find(" ok=" + std::string(c.ok)) != std::string::npos;
                  },
                  3000),
              "")
        << c.centerTime;
  }
  // Just the outdated server time leaves a refusal; the accepted one leaves none.
  EXPECT_EQ(emu.LogLines("REFUSE").size(), 1u);
  EXPECT_EQ(kst_emu::LogField(emu.LogLines("REFUSE")[0], "reason"), "centertime");
  // The connections stay open until the log has been checked. With the listener closed too, the
  // next registration finds nobody on the port.
  for (int fd : fds) ::close(fd);
  ::close(listener);
  EXPECT_EQ(emu.Control("register port=" + port), "ERR no connection to port " + port);
  EXPECT_EQ(emu.Control("register port=1 host=10.0.0.1"), "ERR host must be a loopback address");
}

// The registering device's knobs: the source address, several registrations on one
// connection, none at all, and an element without attributes.
TEST(EmulatorRoles, RegistrationKnobs) {
  kst_emu::Emulator emu;
  ASSERT_TRUE(emu.Start()) << emu.LastError();
  std::string port;
  const int listener = LoopbackListener(&port);
  ASSERT_GE(listener, 0);
  struct Case {
    const char* knobs;
    const char* from;  // the peer address the listener sees
    size_t packets;    // registrations sent on the connection
    const char* element;
  };
  const Case cases[] = {
      {"from=127.0.0.3 repeat=2 DeviceID=5", "127.0.0.3", 2, "<DeviceRegister DeviceID=\"5\" "},
      {"silent=1", "127.0.0.1", 0, ""},
      {"bare=1", "127.0.0.1", 1, "<DeviceRegister />"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.knobs);
    // The connection numbers grow from case to case, so only the start of the answer is compared.
    ASSERT_EQ(emu.Control("register port=" + port + " " + c.knobs).compare(0, 3, "OK "), 0);
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC);
    ASSERT_GE(fd, 0);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    EXPECT_STREQ(text, c.from);
    // A one-second limit on receiving, so that the check for further bytes below ends even when
    // the device keeps the connection open.
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    for (size_t i = 0; i < c.packets; ++i) {
      std::string h(36, '\0'), b;
      ASSERT_EQ(::recv(fd, &h[0], 36, MSG_WAITALL), 36);
      b.resize(WordAt(h, 16));
      ASSERT_EQ(::recv(fd, &b[0], b.size(), MSG_WAITALL), static_cast<ssize_t>(b.size()));
      // The text is searched for, not compared whole: the first case gives just the beginning of
      // an element that has more attributes.
      EXPECT_NE(b.find(c.element), std::string::npos) << b;
    }
    char extra = 0;
    // 0 means the device closed, -1 that the second ran out; both are fine. A stray byte returns 1
    // and fails.
    EXPECT_LT(::recv(fd, &extra, 1, 0), 1) << "nothing more";
    ::close(fd);
  }
  ::close(listener);
  EXPECT_EQ(emu.Control("register port=1 from=10.0.0.1"), "ERR from must be a loopback address");
  EXPECT_EQ(emu.Control("register port=1 repeat=17").compare(0, 4, "ERR "), 0);
}

TEST(EmulatorRoles, FiveHundredTwelveLoginsOverFourAddresses) {
  kst_emu::Emulator emu;
  // A login flag fixed at 99 lets the test work out each proof in advance, without reading the
  // flag reply first.
  ASSERT_TRUE(emu.Start({"--user", "u:p", "--heartbeat", "0", "--login-flag", "99", "--also-bind", "127.0.0.2",
                         "--also-bind", "127.0.0.3", "--also-bind", "127.0.0.4"}))
      << emu.LastError();
  const char* addrs[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
  std::vector<int> fds;
  for (uint32_t i = 0; i < 512; ++i) {
    // Going round the four addresses puts 128 connections on each.
    const int fd = ConnectTo(addrs[i % 4], emu.CommandPort());
    ASSERT_GE(fd, 0) << i;
    fds.push_back(fd);
    // The address the library states is its own end of the connection.
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
    char ip[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &local.sin_addr, ip, sizeof ip);
    // The proof depends on the connection's number, counted from 1 in the order of connecting. The
    // connections are therefore made one after another.
    const uint32_t client = 1 + i;
    const std::string proof = kst_emu::LoginProof(kst_emu::LoginChallenge(99 + kK, client), "p");
    // Both requests go out in one send, so the device has to split them by their lengths.
    const std::string out = Packet(1, Doc("26", "<LoginGetFlag />")) +
                            Packet(2, Doc("24", std::string("<UserLogin UserName=\"u\" UserIP=\"") + ip +
                                                    "\" UserMAC=\"\" LoginFlag=\"" + proof + "\" />"));
    ASSERT_EQ(::send(fd, out.data(), out.size(), MSG_NOSIGNAL), static_cast<ssize_t>(out.size()));
  }
  // Both replies on every connection; the login reply says 0.
  for (uint32_t i = 0; i < fds.size(); ++i) {
    for (uint32_t serial = 1; serial <= 2; ++serial) {
      std::string h(36, '\0'), b;
      ASSERT_EQ(::recv(fds[i], &h[0], 36, MSG_WAITALL), 36) << i;
      EXPECT_EQ(WordAt(h, 8), serial);
      b.resize(WordAt(h, 16));
      ASSERT_EQ(::recv(fds[i], &b[0], b.size(), MSG_WAITALL), static_cast<ssize_t>(b.size()));
      if (serial == 2) {
        ASSERT_NE(b.find("CmdReply=\"0\""), std::string::npos) << i;
      }
    }
  }
  // Counted while the sockets are still open, so the 512 logins exist at the same time.
  EXPECT_EQ(emu.Control("logins"), "OK count=512");
  EXPECT_TRUE(emu.LogLines("REFUSE").empty());
  for (int fd : fds) ::close(fd);

  // An address outside loopback must make the start itself fail.
  kst_emu::Emulator bad;
  EXPECT_FALSE(bad.Start({"--also-bind", "10.0.0.1"}, 5000));
}

TEST(EmulatorRoles, RestartsOnTheSamePortsAfterAKill) {
  kst_emu::Emulator emu;
  ASSERT_TRUE(emu.Start({"--media", "--login-flag", "5"})) << emu.LastError();
  // Saved before the kill, to compare with the ports after the restart.
  const uint16_t cmd = emu.CommandPort(), control = emu.ControlPort(), media = emu.MediaPort();
  {
    Peer p(emu.CommandPort());
    // Waits until the device has taken the connection, so that the kill hits an accepted one.
    ASSERT_NE(emu.WaitForLine("CONNECT", 2000), "");
    const int status = emu.Kill();
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    // The kernel closes a dead process's sockets, so the peer sees the end without any goodbye
    // from the device.
    EXPECT_TRUE(p.ClosedWithin(2000));
  }
  ASSERT_TRUE(emu.Restart({"--login-flag", "6"})) << emu.LastError();
  EXPECT_EQ(emu.CommandPort(), cmd);
  EXPECT_EQ(emu.ControlPort(), control);
  EXPECT_EQ(emu.MediaPort(), media);
  Peer p(emu.CommandPort());
  ASSERT_TRUE(p.Send(Packet(3, Doc("26", "<LoginGetFlag />"))));
  std::string h, b;
  ASSERT_TRUE(p.ReadPacket(3000, &h, &b));
  // The flag 6 instead of 5 proves that the new process and its new option gave this answer.
  EXPECT_EQ(b, Z(Doc("27", "<LoginGetFlagReply LoginFlag=\"6\" Ret=\"0\" />")));
  // The log is the new process's: one connection so far.
  EXPECT_EQ(emu.LogLines("CONNECT").size(), 1u);
  Peer m(emu.MediaPort());
  EXPECT_TRUE(m.Connected());
}

}  // namespace
