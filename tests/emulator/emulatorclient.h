// Test-side handle on the emulated device process (kestrion-emulator).
//
//   kst_emu::Emulator emu;
//   ASSERT_TRUE(emu.Start({"--login-flag", "7"})) << emu.LastError();
//   emu.Control("reply 68 69 delay=500");
//   ... connect the library to 127.0.0.1:emu.CommandPort() ...
//   auto p = emu.WaitForPacket(24, 2000);
//
// The process is started with fork/exec and armed to die with the thread that
// started it (so start it from the test's own thread, not from a short-lived
// worker); it also ends after its maximum lifetime. Stop() asks it to quit and
// kills it when it does not; Kill() is a real loss (SIGKILL), and Restart()
// brings the device back on the same ports.
// See the top of emulator_main.cpp for the control language and the log lines.
#ifndef KST_EMULATOR_EMULATORCLIENT_H
#define KST_EMULATOR_EMULATORCLIENT_H

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kst_emu {

// One "RECV" line of the emulator's log, parsed.
struct PacketRecord {
  uint32_t conn = 0;
  uint32_t serial = 0;
  uint32_t flag = 0;
  uint32_t length = 0;
  bool hasDocument = false;  // false when the body did not parse
  int64_t id = -1;
  std::string element;
  uint32_t children = 0;
  std::vector<std::pair<std::string, std::string>> attrs;  // in document order, unescaped
  std::string line;                                        // the log line itself

  // The value of attribute `name`, or `def` when absent.
  std::string Attr(const std::string& name, const std::string& def = "") const;
};

// Parses a "RECV ..." (or "SEND ...") log line; false for any other line.
bool ParsePacketLine(const std::string& line, PacketRecord* out);

// Value of `key=` in a log line ("reason" of a REFUSE line, ...); "" when absent.
std::string LogField(const std::string& line, const std::string& key);

// Path of the emulator executable: $KST_BUILD_DIR/kestrion-emulator when that
// exists, else the path the build compiled in.
std::string EmulatorPath();

class Emulator {
 public:
  Emulator() = default;
  ~Emulator();
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Starts the process with `args` added to the command line (a lifetime of
  // 300 s unless args set one) and reads its ports. False with LastError().
  bool Start(const std::vector<std::string>& args = {}, uint32_t timeoutMs = 10000);

  uint16_t CommandPort() const { return cmdPort_; }
  uint16_t ControlPort() const { return controlPort_; }
  uint16_t BlackholePort() const { return blackholePort_; }
  uint16_t MediaPort() const { return mediaPort_; }  // 0 without --media
  uint16_t HttpPort() const { return httpPort_; }    // the web pages (emuhttp.h)
  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0; }
  const std::string& LastError() const { return error_; }

  // Sends one control line and waits for its final line, which it returns
  // ("OK ..." or "ERR ..."; "ERR no answer" when the emulator is gone). Data
  // lines before it go to `data` when given.
  std::string Control(const std::string& line, std::vector<std::string>* data = nullptr,
                      uint32_t timeoutMs = 15000);
  // Control() that must answer OK; false (with LastError()) otherwise.
  bool Ok(const std::string& line);

  // Every log line so far (fetched anew on each call).
  std::vector<std::string> Log();
  // Parsed RECV lines so far.
  std::vector<PacketRecord> Received();
  // Log lines that start with `prefix` ("REFUSE", "CLOSE", ...).
  std::vector<std::string> LogLines(const std::string& prefix);

  // Waits until a log line satisfies `pred`, polling every 10 ms up to
  // `timeoutMs`. Returns the line, or "" after the time-out.
  std::string WaitForLine(const std::function<bool(const std::string&)>& pred, uint32_t timeoutMs);
  std::string WaitForLine(const std::string& prefix, uint32_t timeoutMs);
  // Waits for the earliest RECV of type `id` (any id when -1) that no earlier
  // call returned; false after the time-out.
  bool WaitForPacket(int64_t id, uint32_t timeoutMs, PacketRecord* out = nullptr);

  // Asks the process to quit, waits up to `timeoutMs`, then kills it. Returns
  // its exit status (as waitpid gives it), or -1 when it was not running.
  int Stop(uint32_t timeoutMs = 3000);
  // SIGKILL and reap: the device disappears without closing anything itself.
  int Kill();
  // Waits up to `timeoutMs` for the process to end by itself (lifetime,
  // parent); its exit status, or -1 while it still runs.
  int WaitExit(uint32_t timeoutMs);

  // Starts a new process on the ports of the last one (command, control and,
  // when it had one, media), with the arguments of the last Start plus
  // `extraArgs`; kills the old one first when it still runs. Retries for up
  // to `timeoutMs` while the ports are still taken. The log starts afresh.
  bool Restart(const std::vector<std::string>& extraArgs = {}, uint32_t timeoutMs = 10000);

 private:
  bool ConnectControl();
  void FetchLog();
  int Reap(uint32_t timeoutMs);

  pid_t pid_ = -1;
  uint16_t cmdPort_ = 0;
  uint16_t controlPort_ = 0;
  uint16_t blackholePort_ = 0;
  uint16_t mediaPort_ = 0;
  uint16_t httpPort_ = 0;
  std::vector<std::string> args_;  // of the last Start
  std::string error_;

  std::mutex mu_;  // control connection and log cache
  int controlFd_ = -1;
  std::string controlPending_;
  std::vector<std::string> log_;
  size_t logNext_ = 0;
  std::set<size_t> returned_;  // log indexes of the packets WaitForPacket returned
};

}  // namespace kst_emu

#endif
