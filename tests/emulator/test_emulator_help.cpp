// The emulator's --help: every option and control line it lists is one it takes, and the
// control lines are the same ones the device's "help" answers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "emulator/emulatorclient.h"

namespace {

struct ProcessRun {
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs the emulator with args to its end (every case here ends while parsing the command line).
ProcessRun RunEmulator(const std::vector<std::string>& args) {
  ProcessRun run;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return run;
  const std::string path = kst_emu::EmulatorPath();
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  char buf[4096];
  for (ssize_t r; (r = ::read(out[0], buf, sizeof buf)) > 0;) run.output.append(buf, static_cast<size_t>(r));
  ::close(out[0]);
  if (pid > 0) ::waitpid(pid, &run.status, 0);
  return run;
}

struct HelpText {
  std::vector<std::pair<std::string, bool>> options;  // name, takes a value
  std::vector<std::string> controlLines;
};

HelpText ParseHelp(const std::string& text) {
  HelpText help;
  std::istringstream in(text);
  std::string line;
  bool control = false;
  while (std::getline(in, line)) {
    if (line.rfind("Control lines", 0) == 0) control = true;
    if (line.rfind("  ", 0) != 0) continue;
    const std::string body = line.substr(2);
    if (control) {
      help.controlLines.push_back(body);
    } else if (body.rfind("--", 0) == 0) {
      const size_t space = body.find(' ');
      const std::string name = body.substr(0, space);
      // "--port N   text": a value follows the name after one space; a switch is followed by the padding.
      const bool value = space != std::string::npos && space + 1 < body.size() && body[space + 1] != ' ';
      help.options.emplace_back(name, value);
    }
  }
  return help;
}

TEST(EmulatorHelp, ListsEveryOptionItTakes) {
  const ProcessRun help = RunEmulator({"--help"});
  ASSERT_TRUE(WIFEXITED(help.status) && WEXITSTATUS(help.status) == 0) << help.status << help.output;
  const HelpText text = ParseHelp(help.output);
  ASSERT_GE(text.options.size(), 20u) << help.output;
  for (const auto& option : text.options) {
    // --help, and a role with a command line of its own ("--discovery ...").
    if (option.first == "--help" || help.output.find(option.first + " ...") != std::string::npos) continue;
    SCOPED_TRACE(option.first);
    // A value option without its value says what it needs; a switch is taken, so the
    // parser goes on to the next word.
    const ProcessRun run = option.second ? RunEmulator({option.first}) : RunEmulator({option.first, "--frobnicate"});
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.status;
    if (option.second)
      EXPECT_NE(run.output.find(option.first + " needs "), std::string::npos) << run.output;
    else
      EXPECT_NE(run.output.find("unknown option --frobnicate"), std::string::npos) << run.output;
  }
  const ProcessRun unknown = RunEmulator({"--frobnicate"});
  EXPECT_NE(unknown.output.find("--help lists the options"), std::string::npos) << unknown.output;
}

TEST(EmulatorHelp, ControlLinesAreTheDevicesOwnAndEachIsACommand) {
  const HelpText text = ParseHelp(RunEmulator({"--help"}).output);
  kst_emu::Emulator emu;
  ASSERT_TRUE(emu.Start({"--media"})) << emu.LastError();
  std::vector<std::string> data;
  ASSERT_EQ(emu.Control("help", &data), "OK");
  std::vector<std::string> fromDevice;
  for (const std::string& line : data) fromDevice.push_back(line.substr(line.rfind("HELP ", 0) == 0 ? 5 : 0));
  EXPECT_EQ(text.controlLines, fromDevice);

  ASSERT_FALSE(text.controlLines.empty());
  for (const std::string& line : text.controlLines) {
    const std::string name = line.substr(0, line.find(' '));
    if (name == "quit") continue;
    SCOPED_TRACE(line);
    // Without its arguments a command may refuse, but never as an unknown one.
    EXPECT_EQ(emu.Control(name).rfind("ERR unknown command", 0), std::string::npos);
  }
  EXPECT_EQ(emu.Control("frobnicate"), "ERR unknown command frobnicate");
  EXPECT_EQ(emu.Control("quit"), "OK");
}

// --sample-device seeds what its help promises; each of its lines is one the device takes at
// start (a line it refused would end the start).
TEST(EmulatorHelp, SampleDeviceSeedsItsListedStore) {
  const std::string help = RunEmulator({"--help"}).output;
  ASSERT_NE(help.find("The control lines --sample-device runs\n  config put 123 "), std::string::npos) << help;
  kst_emu::Emulator emu;
  ASSERT_TRUE(emu.Start({"--media", "--sample-device"})) << emu.LastError();
  struct Case {
    const char* line;
    const char* expect;  // in the data lines
    size_t lines;
  };
  const Case cases[] = {
      {"config dump 123 0xFFFFFFFF", "XML <DeviceInfo ", 2},
      {"config dump 101 0x1", "XML <DHCPCfg ", 2},
      {"config dump 101 0x4", "IPAddress=\"192.168.1.64\"", 2},
      {"config dump 101 0x20", "PrimaryDNS=\"192.168.1.1\"", 2},
      {"query records kind=history channel=1 day=20260105 max=100", "20260105", 48},
      {"query records kind=file channel=1 day=20260105 max=100", "20260105", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> data;
    EXPECT_EQ(emu.Control(c.line, &data).rfind("OK", 0), 0u);
    ASSERT_EQ(data.size(), c.lines);
    std::string all;
    for (const std::string& d : data) all += d + "\n";
    EXPECT_NE(all.find(c.expect), std::string::npos) << all;
  }
}

}  // namespace
