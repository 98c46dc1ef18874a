// The emulated device: serves command connections, answers requests by rule or
// by the built-in handler of their type id, injects packets on demand, and
// logs everything it receives.
#ifndef KST_EMULATOR_EMUDEVICE_H
#define KST_EMULATOR_EMUDEVICE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emutypes.h"
#include "emuwire.h"

namespace kst_emu {

struct DeviceOptions {
  uint32_t maxBody = kDefaultMaxBody;
  uint32_t loginFlag = 0x12345678;
  uint32_t loginRet = 0;
  uint32_t maxConnections = 256;
};

class Device {
 public:
  struct Conn;

  // One decoded request as a handler sees it.
  struct Request {
    std::shared_ptr<Conn> conn;
    Header header;
    Document doc;
    const PacketType* type;
  };
  using Handler = std::function<void(Device&, const Request&)>;

  explicit Device(const DeviceOptions& options);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Serves a freshly accepted command connection on a thread of its own.
  void Adopt(int fd, const std::string& peer);

  // Executes one control line. Appends the answer lines to `out`: data lines
  // first, then one line that starts with "OK" or "ERR".
  void Execute(const std::string& line, std::vector<std::string>* out);

  bool QuitRequested() const { return quit_.load(); }
  void SetPortsText(const std::string& text);
  void SetLogFile(FILE* f) { logFile_ = f; }
  void SetVerbose(bool v) { verbose_ = v; }
  void Log(const std::string& line);

  // Built-in answer of a request type; a control rule for the id wins over it.
  void RegisterHandler(uint32_t requestId, Handler handler);

  // Answers `r` with a packet of `replyId` carrying `attrs`, after `delayMs`.
  void Answer(const Request& r, uint32_t replyId, const std::vector<Attr>& attrs, uint32_t delayMs);
  // Answers `r` with the error header (flag 1, length 0, the request's serial).
  void AnswerError(const Request& r, uint32_t delayMs);
  // The attributes a packet of `id` carries unless told otherwise.
  std::vector<Attr> DefaultAttrs(uint32_t id) const;

  // Closes every connection, stops the sender and joins every thread.
  void Shutdown();

 private:
  // A control rule for one request type id.
  struct Rule {
    enum Kind { kReply, kError, kDrop } kind = kReply;
    uint32_t replyId = 0;
    uint32_t delayMs = 0;
    uint32_t times = 1;      // answers per request (2 answers twice)
    int64_t remaining = -1;  // requests it still applies to; -1 for ever
    std::vector<Attr> set;   // attributes set or added
    std::vector<std::string> omit;
    std::string echoField;   // reply attribute that carries the request's serial ...
    std::string echoFrom;    // ... or the value of this request attribute
  };
  struct Job {
    std::shared_ptr<Conn> conn;
    std::vector<uint8_t> bytes;
    std::string what;
  };

  void Serve(std::shared_ptr<Conn> c);
  void HandlePacket(const std::shared_ptr<Conn>& c, const Header& h, std::vector<uint8_t>& body);
  void Dispatch(const Request& r);
  void Refuse(const Conn& c, uint32_t serial, const std::string& reason, const std::string& detail);
  void SendError(const std::shared_ptr<Conn>& c, uint32_t serial, uint32_t delayMs);
  void SendNow(const std::shared_ptr<Conn>& c, const std::vector<uint8_t>& bytes, const std::string& what);
  void Schedule(const std::shared_ptr<Conn>& c, std::vector<uint8_t> bytes, std::string what, uint32_t delayMs);
  void SenderLoop();
  void CloseConn(Conn& c, const char* reason);
  std::vector<std::shared_ptr<Conn>> Targets(const std::map<std::string, std::string>& kv, std::string* err);

  // Control commands.
  void CmdLog(const std::map<std::string, std::string>& kv, std::vector<std::string>* out);
  void CmdRule(const std::vector<std::string>& words, std::vector<std::string>* out);
  void CmdSend(const std::vector<std::string>& words, std::vector<std::string>* out);
  void CmdMalformed(const std::vector<std::string>& words, std::vector<std::string>* out);
  void CmdClose(const std::map<std::string, std::string>& kv, std::vector<std::string>* out);

  uint32_t NextDeviceSerial();

  DeviceOptions options_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> silence_{false};
  FILE* logFile_ = nullptr;
  bool verbose_ = false;

  std::mutex logMu_;
  std::vector<std::string> log_;
  size_t logBase_ = 0;  // index of log_[0]; the oldest lines are dropped past a bound

  mutable std::mutex mu_;  // rules, handlers, connections, ports text, login flag
  std::map<uint32_t, Handler> handlers_;
  std::map<uint32_t, Rule> rules_;
  std::vector<std::shared_ptr<Conn>> conns_;
  uint32_t nextConnId_ = 1;
  uint32_t nextDeviceSerial_ = 0x10000;
  std::string portsText_;

  std::mutex jobMu_;
  std::condition_variable jobCv_;
  std::multimap<std::chrono::steady_clock::time_point, Job> jobs_;
  std::thread sender_;
};

// Splits a control line into words; "..." quotes a word (with \" and \\ inside).
std::vector<std::string> SplitWords(const std::string& line);

}  // namespace kst_emu

#endif
