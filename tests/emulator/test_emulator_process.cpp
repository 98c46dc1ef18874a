// The emulator as a process: ports, command line, the listener that never
// accepts, closing from the control channel, stop, kill, its own lifetime and
// the death of its parent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "emulator/emulatorclient.h"
#include "emulator/rawpeer.h"

namespace {

using rawpeer::Doc;
using rawpeer::Packet;
using rawpeer::Peer;

// Non-blocking connect; true when it completes within ms.
bool ConnectsWithin(uint16_t port, int ms) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  // A loopback connect may succeed at once; otherwise EINPROGRESS means the handshake is still
  // under way, and other errors leave ok false.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    // A poll that times out returns 0 and leaves ok false, so the caller sees an unanswered
    // connect and a refused one alike.
    if (::poll(&p, 1, ms) == 1) {
      // A socket also becomes writable when its connect has failed, so SO_ERROR has to decide.
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      ok = err == 0;
    }
  }
  ::close(fd);
  return ok;
}

// Repeats because a port can go on listening for a moment after the process was told to end. A
// probe that fails or takes longer than 200 ms counts as refused; those that succeed are closed at
// once by ConnectsWithin.
bool RefusedWithin(uint16_t port, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!ConnectsWithin(port, 200)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(EmulatorProcess, ReportsItsPortsAndTheBlackholeNeverAccepts) {
  kst_emu::Emulator emu;
  ASSERT_TRUE(emu.Start({"--blackhole"})) << emu.LastError();
  const uint16_t cmd = emu.CommandPort(), control = emu.ControlPort(), hole = emu.BlackholePort();
  const uint16_t http = emu.HttpPort();
  EXPECT_NE(cmd, 0);
  EXPECT_NE(hole, 0);
  EXPECT_NE(http, 0);
  EXPECT_NE(cmd, control);
  EXPECT_NE(cmd, hole);
  EXPECT_NE(http, cmd);
  // The exact text fixes the order of the ports as well as their values.
  EXPECT_EQ(emu.Control("ports"), "OK cmd=" + std::to_string(cmd) + " control=" + std::to_string(control) +
                                       " blackhole=" + std::to_string(hole) + " http=" + std::to_string(http));

  EXPECT_TRUE(ConnectsWithin(cmd, 2000));
  // The kernel normally completes a handshake before the program accepts, so a listener that
  // merely does not accept would still let this connect through. The blackhole has to stop the
  // handshake itself, and for the second attempt as well.
  EXPECT_FALSE(ConnectsWithin(hole, 500)) << "a connect to the blackhole completed";
  EXPECT_FALSE(ConnectsWithin(hole, 500)) << "the second one too";
  EXPECT_TRUE(emu.Running());
}

TEST(EmulatorProcess, ChosenPortsAndStartupRules) {
  // Ask the kernel for two free ports, then hand them to the emulator.
  uint16_t ports[2] = {0, 0};
  // Binding with port 0, left by sa{}, makes the kernel choose one, and getsockname tells which.
  // The socket is closed again so that the emulator can bind the port.
  for (uint16_t& p : ports) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    p = ntohs(sa.sin_port);
    ::close(fd);
  }
  kst_emu::Emulator emu;
  // The --exec text is a control line that has to be in force before the first request arrives.
  ASSERT_TRUE(emu.Start({"--port", std::to_string(ports[0]), "--control-port", std::to_string(ports[1]), "--exec",
                         "reply 26 27 Ret=5 !LoginFlag"}))
      << emu.LastError();
  EXPECT_EQ(emu.CommandPort(), ports[0]);
  EXPECT_EQ(emu.ControlPort(), ports[1]);

  Peer peer(emu.CommandPort());
  ASSERT_TRUE(peer.Send(Packet(3, Doc("26", "<LoginGetFlag />"))));
  std::string h, b;
  ASSERT_TRUE(peer.ReadPacket(3000, &h, &b));
  // Comparing the whole body proves that Ret="5" is the only attribute in the answer.
  EXPECT_EQ(b, Doc("27", "<LoginGetFlagReply Ret=\"5\" />") + std::string(1, '\0'));
}

TEST(EmulatorProcess, RefusesABadCommandLine) {
  // Covers bind addresses other than loopback, numbers out of range, an unknown option, and --exec
  // lines that are incomplete or unknown. A bad --exec line has to stop the startup, not just be
  // reported.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--bind", "10.0.0.1"},
                                             {"--bind", "0.0.0.0"},
                                             {"--port", "70000"},
                                             {"--max-lifetime", "0"},
                                             {"--frobnicate"},
                                             {"--exec", "reply 26"},
                                             {"--exec", "nonsense"}}) {
    SCOPED_TRACE(args.back());
    kst_emu::Emulator emu;
    EXPECT_FALSE(emu.Start(args, 5000));
    EXPECT_FALSE(emu.Running());
  }
}

TEST(EmulatorProcess, ControlCloseStopAndKill) {
  kst_emu::Emulator emu;
  ASSERT_TRUE(emu.Start()) << emu.LastError();
  {
    Peer peer(emu.CommandPort());
    // The peer's connect can complete in the kernel before the emulator has accepted it. Without
    // this wait the close could find nothing and answer closed=0.
    ASSERT_NE(emu.WaitForLine("CONNECT conn=1", 2000), "");
    EXPECT_EQ(emu.Control("close"), "OK closed=1");
    EXPECT_TRUE(peer.ClosedWithin(2000));
    EXPECT_NE(emu.WaitForLine("CLOSE conn=1 reason=control", 2000), "");
  }
  // An unknown connection is no error, it just closes none, whereas an unknown command gives ERR.
  EXPECT_EQ(emu.Control("close conn=7"), "OK closed=0");
  EXPECT_EQ(emu.Control("frobnicate").compare(0, 3, "ERR"), 0);

  // A clean stop: status 0, ports gone.
  const uint16_t cmd = emu.CommandPort();
  const int status = emu.Stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(RefusedWithin(cmd, 2000));

  // A real loss: the open connection breaks.
  kst_emu::Emulator lost;
  ASSERT_TRUE(lost.Start()) << lost.LastError();
  Peer peer(lost.CommandPort());
  // Waits until the connection is accepted, so that the kill breaks one the emulator really holds.
  ASSERT_NE(lost.WaitForLine("CONNECT", 2000), "");
  const int killed = lost.Kill();
  EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
  EXPECT_TRUE(peer.ClosedWithin(2000));
  // With the process dead, the client still returns an error text of its own.
  EXPECT_EQ(lost.Control("ports"), "ERR no answer");
}

TEST(EmulatorProcess, TakesControlLinesOnStdin) {
  int in[2], out[2];
  // The close-on-exec flag does not pass to the copies dup2 makes, so the new process keeps only
  // descriptors 0 and 1. The original pipe ends vanish at exec.
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const std::string path = kst_emu::EmulatorPath();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execl(path.c_str(), path.c_str(), "--max-lifetime", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // Three short lines fit in the pipe, so the write finishes before a line is read. in[1] stays
  // open until the output has ended, so it is "quit" that ends the process and not the end of its
  // input.
  const std::string lines = "ports\nreply 26\nquit\n";
  ASSERT_EQ(::write(in[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  std::string got;
  char buf[512];
  // Ends when the last write end of the pipe is closed, which needs both the parent's close above
  // and the emulator's exit.
  for (ssize_t r; got.size() < 4096 && (r = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, r);
  ::close(in[1]);
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // PORTS line, the answer to "ports" repeating it, the refusal, the quit.
  const size_t nl = got.find('\n');
  ASSERT_NE(nl, std::string::npos) << got;
  // Skips the six characters of "PORTS ", leaving the list that the answer to "ports" has to
  // repeat after "OK ".
  const std::string ports = got.substr(6, nl - 6);
  EXPECT_EQ(got.substr(0, 6), "PORTS ");
  EXPECT_EQ(got.substr(nl + 1), "OK " + ports + "\nERR usage: reply REQ REP ...\nOK\n");
}

TEST(EmulatorProcess, EndsAfterItsLifetime) {
  kst_emu::Emulator emu;
  ASSERT_TRUE(emu.Start({"--max-lifetime", "1"})) << emu.LastError();
  const int status = emu.WaitExit(10000);
  // Status 2 tells an expired lifetime from a clean stop, which ends with 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_FALSE(emu.Running());
}

TEST(EmulatorProcess, EndsWithItsParent) {
  int ports[2];
  ASSERT_EQ(::pipe(ports), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The parent of the emulator: start it, report its control port, vanish.
    ::close(ports[0]);
    kst_emu::Emulator* emu = new kst_emu::Emulator;  // never destroyed: no stop
    // Port 0 reports a failed start, and the test stops on it after reaping the child.
    const uint16_t port = emu->Start() ? emu->ControlPort() : 0;
    (void)!::write(ports[1], &port, sizeof port);
    ::_exit(0);
  }
  ::close(ports[1]);
  uint16_t control = 0;
  ASSERT_EQ(::read(ports[0], &control, sizeof control), static_cast<ssize_t>(sizeof control));
  ::close(ports[0]);
  int status = 0;
  // Once the child is reaped, the emulator's parent is certainly gone, so the five seconds below
  // count from its death.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_NE(control, 0);
  EXPECT_TRUE(RefusedWithin(control, 5000)) << "the emulator outlived its parent";
}

}  // namespace
