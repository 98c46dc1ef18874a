/*
 * Runs the emulator as a child process and drives it over a loopback control connection. Start
 * forks and execs it, reads its ports from a pipe on its stdout and connects to the control port.
 * Control then sends one command at a time and collects the reply, and FetchLog uses it to copy
 * new log lines into log_, which the Wait and query methods search. The mutex mu_ guards the
 * control socket, its unread bytes and the log copy. It is not recursive, so it must be released
 * before calling another method that takes it.
 */
#include "emulator/emulatorclient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <thread>

#ifndef KST_EMULATOR_PATH
#define KST_EMULATOR_PATH "kestrion-emulator"
#endif

namespace kst_emu {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down, so the last fraction of a millisecond already counts as expired. The clamp to 0
// matters because the result is unsigned and a passed deadline would wrap into a huge wait.
uint32_t MsLeft(Clock::time_point deadline) {
  const auto now = Clock::now();
  if (now >= deadline) return 0;
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
}

bool FileExists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads one token value of a log line starting at `p` (after "key="): a
// quoted, escaped value or a bare word. Advances p.
std::string ReadValue(const std::string& line, size_t* p) {
  std::string v;
  size_t i = *p;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') {
      if (line[i] == '\\' && i + 1 < line.size()) {
        const char n = line[i + 1];
        // The escape \x41 uses four characters of the line and yields A. Any other escaped
        // character stands for itself, so an escaped quote joins the value instead of ending it.
        if (n == 'x' && i + 3 < line.size()) {
          v += static_cast<char>(std::strtoul(line.substr(i + 2, 2).c_str(), nullptr, 16));
          i += 4;
        } else {
          v += n;
          i += 2;
        }
      } else {
        v += line[i++];
      }
    }
    if (i < line.size()) ++i;  // closing quote
  } else {
    while (i < line.size() && line[i] != ' ') v += line[i++];
  }
  *p = i;
  return v;
}

// Text without leading digits, including an empty string, gives 0, so callers see a missing field
// as 0.
uint32_t ToU32(const std::string& s) { return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10)); }

}  // namespace

std::string PacketRecord::Attr(const std::string& name, const std::string& def) const {
  for (const auto& a : attrs)
    if (a.first == name) return a.second;
  return def;
}

// Returns false for lines that are neither RECV nor SEND, and then leaves *out untouched. Unknown
// keys are skipped, so a new field in the log does not break parsing.
bool ParsePacketLine(const std::string& line, PacketRecord* out) {
  size_t p;
  if (line.compare(0, 5, "RECV ") == 0 || line.compare(0, 5, "SEND ") == 0)
    p = 5;
  else
    return false;
  PacketRecord r;
  r.line = line;
  while (p < line.size()) {
    while (p < line.size() && line[p] == ' ') ++p;
    // The key is everything up to the next equals sign. Trailing text without one ends the loop,
    // and the fields read so far are kept.
    const size_t eq = line.find('=', p);
    if (eq == std::string::npos) break;
    const std::string key = line.substr(p, eq - p);
    p = eq + 1;
    const std::string value = ReadValue(line, &p);
    // The @ marks an attribute, so @id="5" goes into attrs as id and cannot be confused with the
    // plain id field.
    if (!key.empty() && key[0] == '@') {
      r.attrs.emplace_back(key.substr(1), value);
    } else if (key == "conn") {
      r.conn = ToU32(value);
    } else if (key == "serial") {
      r.serial = ToU32(value);
    } else if (key == "flag") {
      r.flag = ToU32(value);
    } else if (key == "length") {
      r.length = ToU32(value);
    } else if (key == "id") {
      r.id = std::strtoll(value.c_str(), nullptr, 10);
      r.hasDocument = true;
    } else if (key == "element") {
      r.element = value;
    } else if (key == "children") {
      r.children = ToU32(value);
    }
  }
  *out = std::move(r);
  return true;
}

// The key must have a space before it, so asking for port does not match inside media-port. A
// field at the very start of the line is not found, which is why Start puts a space in front of
// its text.
std::string LogField(const std::string& line, const std::string& key) {
  const std::string k = " " + key + "=";
  const size_t at = line.find(k);
  if (at == std::string::npos) return "";
  size_t p = at + k.size();
  return ReadValue(line, &p);
}

std::string EmulatorPath() {
  const char* dir = std::getenv("KST_BUILD_DIR");
  if (dir && *dir) {
    const std::string p = std::string(dir) + "/kestrion-emulator";
    if (FileExists(p)) return p;
  }
  // execv does not search PATH, so a bare name here is looked up in the working directory.
  return KST_EMULATOR_PATH;
}

Emulator::~Emulator() { Stop(2000); }

bool Emulator::Start(const std::vector<std::string>& args, uint32_t timeoutMs) {
  if (pid_ > 0) {
    error_ = "already started";
    return false;
  }
  args_ = args;
  {
    // Log indexes begin again at 0 with each process, so the copied lines and the indexes in
    // returned_ must go together.
    std::lock_guard<std::mutex> lk(mu_);
    log_.clear();
    logNext_ = 0;
    returned_.clear();
  }
  const std::string path = EmulatorPath();
  const std::string parent = std::to_string(::getpid());
  std::vector<std::string> argv = {path, "--no-stdin", "--parent-pid", parent};
  bool lifetime = false;
  for (const std::string& a : args) lifetime = lifetime || a == "--max-lifetime";
  // A default limit of 300 is added only when the caller gave none.
  if (!lifetime) argv.insert(argv.end(), {"--max-lifetime", "300"});
  argv.insert(argv.end(), args.begin(), args.end());
  // These pointers refer into the strings of argv, so argv must not change after this. The array
  // is built before the fork because allocating memory in the child is not async-signal-safe.
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(&a[0]);
  cargv.push_back(nullptr);

  int out[2];
  // Both pipe ends close on exec. The copy that dup2 makes on descriptor 1 does not, so the
  // emulator keeps only its stdout.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t parentPid = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal will come. A changed parent pid
    // reveals that case.
    if (::getppid() != parentPid) ::_exit(127);
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::dup2(out[1], 1);
    ::execv(cargv[0], cargv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  pid_ = pid;

  // The first line: "PORTS cmd=N control=N blackhole=N".
  std::string first;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The size cap ends the wait if the child prints a lot without a newline.
  while (first.find('\n') == std::string::npos && first.size() < 1024) {
    const uint32_t left = MsLeft(deadline);
    if (left == 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[256];
    const ssize_t r = ::read(out[0], buf, sizeof buf);
    if (r <= 0) break;
    first.append(buf, static_cast<size_t>(r));
  }
  ::close(out[0]);  // nothing else comes on stdout; the emulator ignores SIGPIPE
  if (first.compare(0, 6, "PORTS ") != 0 || first.find('\n') == std::string::npos) {
    error_ = "no PORTS line from " + path + " (got \"" + first + "\")";
    Kill();
    return false;
  }
  // For example, "PORTS cmd=7001 control=7002" becomes " cmd=7001 control=7002", where LogField
  // can find both keys. Ports that are not listed become 0, and only cmd and control are required.
  const std::string line = " " + first.substr(6, first.find('\n') - 6);
  cmdPort_ = static_cast<uint16_t>(ToU32(LogField(line, "cmd")));
  controlPort_ = static_cast<uint16_t>(ToU32(LogField(line, "control")));
  blackholePort_ = static_cast<uint16_t>(ToU32(LogField(line, "blackhole")));
  mediaPort_ = static_cast<uint16_t>(ToU32(LogField(line, "media")));
  httpPort_ = static_cast<uint16_t>(ToU32(LogField(line, "http")));
  if (!cmdPort_ || !controlPort_ || !ConnectControl()) {
    error_ = "bad PORTS line or control port: " + first;
    Kill();
    return false;
  }
  return true;
}

bool Emulator::ConnectControl() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(controlPort_);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return false;
  }
  std::lock_guard<std::mutex> lk(mu_);
  controlFd_ = fd;
  // Bytes left from an earlier connection would otherwise be taken as the answer to the first new
  // command.
  controlPending_.clear();
  return true;
}

// Returns the final line, which starts with OK or ERR. Lines before it go to data, or are dropped
// if data is null. The lock is held for the whole exchange so that two threads cannot mix their
// commands and replies.
std::string Emulator::Control(const std::string& line, std::vector<std::string>* data, uint32_t timeoutMs) {
  std::lock_guard<std::mutex> lk(mu_);
  if (controlFd_ < 0) return "ERR no answer";
  const std::string msg = line + "\n";
  size_t done = 0;
  while (done < msg.size()) {
    // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE that would
    // end this process. A send may be partial, hence the loop.
    const ssize_t r = ::send(controlFd_, msg.data() + done, msg.size() - done, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return "ERR no answer";
    }
    done += static_cast<size_t>(r);
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t nl;
    while ((nl = controlPending_.find('\n')) != std::string::npos) {
      std::string l = controlPending_.substr(0, nl);
      controlPending_.erase(0, nl + 1);
      if (l.compare(0, 2, "OK") == 0 || l.compare(0, 3, "ERR") == 0) return l;
      if (data) data->push_back(std::move(l));
    }
    const uint32_t left = MsLeft(deadline);
    // Gives up at the deadline, or when more than 64 MiB has piled up without a newline.
    if (left == 0 || controlPending_.size() > (64u << 20)) return "ERR no answer";
    pollfd p{controlFd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[65536];
    const ssize_t r = ::recv(controlFd_, buf, sizeof buf, 0);
    if (r <= 0) {
      ::close(controlFd_);
      // Once the peer has closed, later calls fail at once instead of waiting for their timeout.
      controlFd_ = -1;
      return "ERR no answer";
    }
    controlPending_.append(buf, static_cast<size_t>(r));
  }
}

bool Emulator::Ok(const std::string& line) {
  const std::string r = Control(line);
  if (r.compare(0, 2, "OK") == 0) return true;
  error_ = line + ": " + r;
  return false;
}

// Copies lines from logNext_ onward in pages of 10000, at most 100 pages per call. If a request
// fails, the lines copied so far stay.
void Emulator::FetchLog() {
  for (int round = 0; round < 100; ++round) {
    size_t from;
    {
      // Released before Control, which takes the same mutex.
      std::lock_guard<std::mutex> lk(mu_);
      from = logNext_;
    }
    std::vector<std::string> data;
    const std::string r = Control("log from=" + std::to_string(from) + " max=10000", &data);
    if (r.compare(0, 7, "OK next") != 0) return;
    std::lock_guard<std::mutex> lk(mu_);
    for (const std::string& d : data) {
      // "LOG <index> <text>"
      const size_t sp = d.find(' ', 4);
      if (d.compare(0, 4, "LOG ") != 0 || sp == std::string::npos) continue;
      const size_t index = std::strtoull(d.c_str() + 4, nullptr, 10);
      // Another thread may have fetched the same page in the meantime. Accepting only the next
      // expected index drops duplicates and keeps log_[i] equal to the emulator's line i.
      if (index != logNext_) continue;
      log_.push_back(d.substr(sp + 1));
      ++logNext_;
    }
    // A page that is not full was the last one.
    if (data.size() < 10000) return;
  }
}

std::vector<std::string> Emulator::Log() {
  FetchLog();
  std::lock_guard<std::mutex> lk(mu_);
  return log_;
}

std::vector<PacketRecord> Emulator::Received() {
  std::vector<PacketRecord> out;
  for (const std::string& l : Log()) {
    PacketRecord r;
    if (l.compare(0, 5, "RECV ") == 0 && ParsePacketLine(l, &r)) out.push_back(std::move(r));
  }
  return out;
}

std::vector<std::string> Emulator::LogLines(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : Log())
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  return out;
}

// Lines already in the log count too. The predicate runs with mu_ held, so it must not call
// methods that take the lock. Returns an empty string if nothing matched.
std::string Emulator::WaitForLine(const std::function<bool(const std::string&)>& pred, uint32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Kept across rounds so that each line is tested only once.
  size_t checked = 0;
  for (;;) {
    FetchLog();
    {
      std::lock_guard<std::mutex> lk(mu_);
      for (; checked < log_.size(); ++checked)
        if (pred(log_[checked])) return log_[checked];
    }
    if (MsLeft(deadline) == 0 || !Running()) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string Emulator::WaitForLine(const std::string& prefix, uint32_t timeoutMs) {
  return WaitForLine([&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; }, timeoutMs);
}

// Hands out each received packet once, in log order. With two packets of id 7, the first call
// returns the earlier one and the second call the later one. A negative id accepts any packet, and
// out may be null.
bool Emulator::WaitForPacket(int64_t id, uint32_t timeoutMs, PacketRecord* out) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    FetchLog();
    {
      std::lock_guard<std::mutex> lk(mu_);
      for (size_t i = 0; i < log_.size(); ++i) {
        PacketRecord r;
        if (returned_.count(i) || log_[i].compare(0, 5, "RECV ") != 0 || !ParsePacketLine(log_[i], &r)) continue;
        if (id >= 0 && r.id != id) continue;
        returned_.insert(i);
        if (out) *out = std::move(r);
        return true;
      }
    }
    if (MsLeft(deadline) == 0 || !Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Returns the raw wait status, not the exit code, so callers need WIFEXITED and WEXITSTATUS. On a
// timeout it returns -1 but leaves pid_ set, which is how callers tell a running child from a
// reaped one.
int Emulator::Reap(uint32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return status;
    }
    if (r < 0 && errno != EINTR) {
      pid_ = -1;
      return -1;
    }
    if (MsLeft(deadline) == 0) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Asks the emulator to quit and falls back to Kill if it does not exit. The timeout applies to the
// command and to the wait separately, so both can use it in full.
int Emulator::Stop(uint32_t timeoutMs) {
  if (pid_ <= 0) return -1;
  Control("quit", nullptr, timeoutMs);
  int status = Reap(timeoutMs);
  if (pid_ > 0) status = Kill();
  {
    std::lock_guard<std::mutex> lk(mu_);
    if (controlFd_ >= 0) ::close(controlFd_);
    controlFd_ = -1;
  }
  return status;
}

int Emulator::WaitExit(uint32_t timeoutMs) {
  if (pid_ <= 0) return -1;
  const int status = Reap(timeoutMs);
  // After a timeout the child still runs, so the control connection stays open.
  if (pid_ <= 0) {
    std::lock_guard<std::mutex> lk(mu_);
    if (controlFd_ >= 0) ::close(controlFd_);
    controlFd_ = -1;
  }
  return status;
}

int Emulator::Kill() {
  // This check is essential, because kill with pid -1 would signal every process this user may
  // signal.
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGKILL);
  const int status = Reap(10000);
  std::lock_guard<std::mutex> lk(mu_);
  if (controlFd_ >= 0) ::close(controlFd_);
  controlFd_ = -1;
  return status;
}

// Starts a new process on the previous cmd, control and media ports, so clients can reconnect to
// the same addresses. Start stores the combined arguments, so extraArgs also apply to later
// restarts, and the log copy begins empty.
bool Emulator::Restart(const std::vector<std::string>& extraArgs, uint32_t timeoutMs) {
  if (!cmdPort_ || !controlPort_) {
    error_ = "never started";
    return false;
  }
  if (pid_ > 0) Kill();
  // The old ports replace whatever the old arguments chose.
  std::vector<std::string> args;
  const std::vector<std::string> old = args_;
  for (size_t i = 0; i < old.size(); ++i) {
    if (old[i] == "--port" || old[i] == "--control-port" || old[i] == "--media-port") {
      // Skips the option's value as well. With old arguments --port 0 --x and cmd port 7001, the
      // list becomes --x --port 7001 followed by the control port.
      ++i;
      continue;
    }
    if (old[i] == "--media") continue;
    args.push_back(old[i]);
  }
  args.insert(args.end(), {"--port", std::to_string(cmdPort_), "--control-port", std::to_string(controlPort_)});
  if (mediaPort_) args.insert(args.end(), {"--media-port", std::to_string(mediaPort_)});
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint16_t cmd = cmdPort_, control = controlPort_, media = mediaPort_;
    // Each attempt gets at least one second, so the total can exceed timeoutMs.
    if (Start(args, std::max<uint32_t>(MsLeft(deadline), 1000))) return true;
    // A failed Start may have overwritten the ports, even with 0, and the next Restart needs the
    // old ones.
    cmdPort_ = cmd;
    controlPort_ = control;
    mediaPort_ = media;
    if (MsLeft(deadline) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  error_ = "restart on the same ports failed: " + error_;
  return false;
}

}  // namespace kst_emu
