/*
 * Answers HTTP GET requests from a table of scripted pages, including delayed, split, redirected,
 * wrongly sized or never-sent replies. Control commands reach HttpExecute, which edits the table;
 * HttpStart launches an acceptor thread that gives each connection its own worker. A worker reads
 * one request head, logs it, answers from a copy of the matching page and closes, so no connection
 * carries a second request. The global state's mutex guards the page table, the open descriptors
 * and the stop flag. HttpShutdown raises that flag, wakes whatever waits on it and joins the
 * threads.
 */
#include "emuhttp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "emudeviceparts.h"
#include "emuwire.h"

namespace kst_emu {

namespace {

// Checked before each read, so a head may pass it by up to one 2048-byte buffer and still be
// accepted if its empty line came in that read.
constexpr size_t kMaxHead = 16384;
constexpr int kHeadTimeoutMs = 10000;
constexpr uint32_t kDefaultPauseMs = 300;
constexpr uint32_t kMaxPauseMs = 60000;

struct Page {
  uint32_t status = 200;
  std::string mode = "length";  // length | close | chunked
  int64_t length = -1;          // Content-Length sent; -1 the body's own
  uint32_t split = 0;           // bytes of the first piece; 0 one piece
  uint32_t pauseMs = kDefaultPauseMs;
  uint32_t redirects = 0;
  bool silent = false;
  std::string body;
};

// The flag is shared with the thread's lambda, so the acceptor can tell a finished worker and join
// it without blocking for long.
struct Worker {
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> done;
};

struct Server {
  std::mutex mu;
  std::condition_variable cv;  // stopping
  bool stopping = false;
  std::map<std::string, Page> pages;
  // Called from several worker threads at once and without mu held, so the callback must cope with
  // concurrent calls.
  std::function<void(const std::string&)> log;
  int listenFd = -1;
  // Pipe whose read end sits in the acceptor's poll; one byte written by HttpShutdown ends that
  // otherwise unlimited wait.
  int wake[2] = {-1, -1};
  std::thread acceptor;
  std::list<Worker> workers;  // touched by the acceptor and by HttpShutdown after it ended
  std::set<int> open;         // connection descriptors, closed under mu
  uint32_t nextConn = 1;
};

Server g;

void Log(const std::string& line) {
  if (g.log) g.log(line);
}

const char* Reason(uint32_t status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

// Waits `ms` unless the server stops first; false when it stops.
bool Pause(uint32_t ms) {
  std::unique_lock<std::mutex> lk(g.mu);
  return !g.cv.wait_for(lk, std::chrono::milliseconds(ms), [] { return g.stopping; });
}

bool Send(int fd, const std::string& bytes) {
  return WriteAll(fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The request head up to its empty line; "" with *why set when none came.
std::string ReadHead(int fd, std::string* why) {
  std::string head;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHeadTimeoutMs);
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kMaxHead) {
      *why = "head-too-long";
      return std::string();
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *why = "timeout";
      return std::string();
    }
    {
      // Reached at least once per poll slice, so a client that sends nothing delays shutdown by
      // about one slice rather than the whole head timeout.
      std::lock_guard<std::mutex> lk(g.mu);
      if (g.stopping) {
        *why = "stopping";
        return std::string();
      }
    }
    pollfd p{fd, POLLIN, 0};
    // Both a slice that ran out and an interrupted poll go back to the checks above; neither
    // counts as a failure.
    if (::poll(&p, 1, kPollSliceMs) <= 0) continue;
    char buf[2048];
    const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    // Covers a closed peer, a receive error and the socket shutdown done by HttpShutdown, all
    // reported as eof.
    if (r <= 0) {
      *why = "eof";
      return std::string();
    }
    head.append(buf, static_cast<size_t>(r));
  }
  // Bytes received after the empty line are dropped, so a request body is never looked at.
  return head.substr(0, head.find("\r\n\r\n"));
}

std::string Answer(uint32_t status, const std::vector<std::string>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  for (const std::string& h : headers) out += h + "\r\n";
  return out + "\r\n";
}

// The size line is in hex and counts the piece alone: 26 bytes give "1A", the piece, then a line
// end that the size leaves out.
std::string Chunk(const std::string& piece) {
  char size[16];
  std::snprintf(size, sizeof size, "%zX\r\n", piece.size());
  return size + piece + "\r\n";
}

// Sends the page: its head, then its body in one or two pieces; the bytes sent.
size_t ServePage(int fd, const Page& page) {
  std::vector<std::string> headers = {"Content-Type: text/html", "Connection: close"};
  // A length set by the command is sent as it is, even if it disagrees with the body: length=100
  // with a 5-byte body leaves the client waiting for 95 bytes until the connection closes. Mode
  // "close" adds no header, so there the end of the connection marks the end of the body.
  if (page.mode == "length")
    headers.push_back("Content-Length: " +
                      std::to_string(page.length >= 0 ? static_cast<uint64_t>(page.length) : page.body.size()));
  else if (page.mode == "chunked")
    headers.push_back("Transfer-Encoding: chunked");
  std::vector<std::string> pieces;
  // With split=5, "hello world" goes out as "hello" and " world". A split at or past the body's
  // size leaves one piece.
  if (page.split > 0 && page.split < page.body.size()) {
    pieces.push_back(page.body.substr(0, page.split));
    pieces.push_back(page.body.substr(page.split));
  } else {
    pieces.push_back(page.body);
  }
  std::string first = Answer(page.status, headers);
  size_t sent = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // An empty body must not become a chunk, because a chunk of size 0 already means the end of
    // the body.
    std::string bytes = page.mode == "chunked" ? (pieces[i].empty() ? std::string() : Chunk(pieces[i])) : pieces[i];
    if (i == 0) bytes = first + bytes;
    // The closing chunk travels in the same send as the last piece, so no pause falls between
    // them.
    if (page.mode == "chunked" && i + 1 == pieces.size()) bytes += "0\r\n\r\n";
    // The pause comes before the second piece only; the head always leaves together with the
    // first.
    if (i > 0 && !Pause(page.pauseMs)) return sent;
    if (!Send(fd, bytes)) return sent;
    sent += bytes.size();
  }
  return sent;
}

void Serve(int fd, uint32_t id) {
  const std::string tag = "conn=" + std::to_string(id);
  std::string why;
  const std::string head = ReadHead(fd, &why);
  if (head.empty()) {
    Log("HTTP BAD " + tag + " reason=" + why);
    return;
  }
  std::vector<std::string> lines;
  for (size_t at = 0; at <= head.size();) {
    // The last line has no line end, so find gives npos and min turns it into the head's size; the
    // next start then lies past the end and stops the loop. At least one line always results.
    const size_t end = std::min(head.find("\r\n", at), head.size());
    lines.push_back(head.substr(at, end - at));
    at = end + 2;
  }
  Log("HTTP REQ " + tag + " line=\"" + LogEscape(lines[0]) + "\"");
  for (size_t i = 1; i < lines.size(); ++i) Log("HTTP HDR " + tag + " text=\"" + LogEscape(lines[i]) + "\"");

  // "GET TARGET HTTP/1.x", one blank between the parts, as a device's server wants it.
  const std::string& line = lines[0];
  const size_t s1 = line.find(' ');
  const size_t s2 = s1 == std::string::npos ? s1 : line.find(' ', s1 + 1);
  const std::string target = s2 == std::string::npos ? std::string() : line.substr(s1 + 1, s2 - s1 - 1);
  // Accepts exactly two blanks, an upper-case GET, version 1.0 or 1.1 and a target starting with a
  // slash; anything else gets a 400.
  if (s2 == std::string::npos || line.compare(0, s1, "GET") != 0 || line.find(' ', s2 + 1) != std::string::npos ||
      (line.compare(s2 + 1, std::string::npos, "HTTP/1.1") != 0 && line.compare(s2 + 1, std::string::npos, "HTTP/1.0") != 0) ||
      target.empty() || target[0] != '/') {
    Log("HTTP BAD " + tag + " reason=request-line");
    Send(fd, Answer(400, {"Content-Length: 0", "Connection: close"}));
    return;
  }
  const size_t q = target.find('?');
  const std::string path = target.substr(0, q);
  uint32_t hop = 0;
  // The redirect count lives in the URL, not in the server. With redirects=2, /a leads to
  // /a?hop=1, then to /a?hop=2, where 2 < 2 fails and the page itself is served.
  if (q != std::string::npos && target.compare(q + 1, 4, "hop=") == 0) ParseWord(target.substr(q + 5), &hop);

  Page page;
  {
    // The page is copied so that slow sends and pauses run without mu, and a command that replaces
    // or clears it cannot disturb an answer under way.
    std::lock_guard<std::mutex> lk(g.mu);
    auto it = g.pages.find(path);
    if (it != g.pages.end()) {
      page = it->second;
    } else {
      page.status = 404;
      page.body = "<html><body>Not Found</body></html>\r\n";
    }
  }
  if (page.silent) {
    Log("HTTP SILENT " + tag);
    std::unique_lock<std::mutex> lk(g.mu);
    // Holds the connection open without a reply until the server stops; a client that hangs up
    // does not end this wait.
    g.cv.wait(lk, [] { return g.stopping; });
    return;
  }
  size_t sent;
  uint32_t status = page.status;
  if (hop < page.redirects) {
    status = 302;
    const std::string bytes =
        Answer(302, {"Location: " + path + "?hop=" + std::to_string(hop + 1), "Content-Length: 0", "Connection: close"});
    sent = Send(fd, bytes) ? bytes.size() : 0;
  } else {
    sent = ServePage(fd, page);
  }
  Log("HTTP ANSWER " + tag + " status=" + std::to_string(status) + " bytes=" + std::to_string(sent));
}

void CloseConn(int fd) {
  // Erasing and closing under one lock keeps HttpShutdown from shutting down a descriptor number
  // that the system has already given to something else.
  std::lock_guard<std::mutex> lk(g.mu);
  g.open.erase(fd);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

void AcceptLoop() {
  for (;;) {
    pollfd p[2] = {{g.listenFd, POLLIN, 0}, {g.wake[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
    if (p[1].revents != 0) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int fd = ::accept4(g.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Bounds each blocking send, so a client that stops reading cannot hold its worker forever.
    timeval tv{kSendTimeoutSec, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    uint32_t id;
    {
      std::lock_guard<std::mutex> lk(g.mu);
      // A connection accepted after HttpShutdown has walked the open set would miss its shutdown
      // call, so it is closed here and gets no worker.
      if (g.stopping) {
        ::close(fd);
        return;
      }
      g.open.insert(fd);
      id = g.nextConn++;
    }
    // Finished workers are joined at each new connection, which keeps the list from growing over a
    // long run.
    for (auto it = g.workers.begin(); it != g.workers.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = g.workers.erase(it);
      } else {
        ++it;
      }
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    g.workers.push_back({std::thread([fd, id, done] {
                           Serve(fd, id);
                           CloseConn(fd);
                           // Set last, after the descriptor is closed, so that a join on a
                           // finished worker returns almost at once.
                           done->store(true);
                         }),
                         done});
  }
}

bool SetPage(const std::vector<std::string>& words, bool silent, std::vector<std::string>* out) {
  Args a;
  std::string err;
  if (words.size() < 3 || words[2].empty() || words[2][0] != '/') {
    out->push_back("ERR usage: http page|silent PATH ...");
    return false;
  }
  const std::set<std::string> allowed =
      silent ? std::set<std::string>{}
             : std::set<std::string>{"status", "mode", "length", "split", "pause", "redirects", "body"};
  if (!ParseArgs(words, 3, allowed, &a, &err) || !a.attrs.empty() || !a.omit.empty() || !a.plain.empty()) {
    out->push_back("ERR " + (err.empty() ? std::string("bad word") : err));
    return false;
  }
  Page page;
  page.silent = silent;
  uint32_t length = 0;
  // Tells length=0, which sends a zero Content-Length, from no length at all, which sends the
  // body's own size.
  const bool lengthGiven = a.kv.count("length") != 0;
  if (!GetWord(a, "status", 200, &page.status, &err) || !GetWord(a, "split", 0, &page.split, &err) ||
      !GetWord(a, "pause", kDefaultPauseMs, &page.pauseMs, &err) ||
      !GetWord(a, "redirects", 0, &page.redirects, &err) || !GetWord(a, "length", 0, &length, &err)) {
    out->push_back("ERR " + err);
    return false;
  }
  page.mode = Get(a, "mode", "length");
  if (page.mode != "length" && page.mode != "close" && page.mode != "chunked") {
    out->push_back("ERR mode=length|close|chunked");
    return false;
  }
  if (page.pauseMs > kMaxPauseMs || page.status < 100 || page.status > 999) {
    out->push_back("ERR bad pause or status");
    return false;
  }
  if (!HttpPercentDecode(Get(a, "body", ""), &page.body)) {
    out->push_back("ERR bad body escape");
    return false;
  }
  page.length = lengthGiven ? static_cast<int64_t>(length) : -1;
  std::lock_guard<std::mutex> lk(g.mu);
  // Replaces the whole entry, so options left out of a repeated command return to their defaults.
  // Nothing is stored unless every check above has passed.
  g.pages[words[2]] = page;
  return true;
}

}  // namespace

// "a%20b" becomes "a b", while a plus sign stays as it is. On a bad or cut-off escape it returns
// false and leaves the part decoded so far in out.
bool HttpPercentDecode(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // Both digits are checked first because stoi throws when it finds no digit and would quietly
    // stop after one good digit.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return false;
    out->push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
    i += 2;
  }
  return true;
}

bool HttpStart(const in_addr& addr, uint16_t wanted, uint16_t* port, std::function<void(const std::string&)> log) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr = addr;
  sa.sin_port = htons(wanted);
  socklen_t len = sizeof sa;
  // With a wanted port of 0 the system picks one, and getsockname reads it back for the caller.
  // The pipe is made last, so any failure leaves only the socket to close.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || ::pipe2(g.wake, O_CLOEXEC) != 0) {
    ::close(fd);
    return false;
  }
  g.listenFd = fd;
  g.log = std::move(log);
  *port = ntohs(sa.sin_port);
  // Started after the descriptor and the log callback are set, since the new threads read both
  // without a lock.
  g.acceptor = std::thread(AcceptLoop);
  return true;
}

void HttpExecute(const std::vector<std::string>& words, std::vector<std::string>* out) {
  const std::string sub = words.size() > 1 ? words[1] : std::string();
  if (sub == "page" || sub == "silent") {
    if (SetPage(words, sub == "silent", out)) out->push_back("OK");
  } else if (sub == "clear" && words.size() == 2) {
    std::lock_guard<std::mutex> lk(g.mu);
    g.pages.clear();
    out->push_back("OK");
  } else if (sub == "pages" && words.size() == 2) {
    std::lock_guard<std::mutex> lk(g.mu);
    // The bytes shown are those of the decoded body, not a Content-Length set by the command.
    for (const auto& p : g.pages)
      out->push_back("PAGE path=" + p.first + " status=" + std::to_string(p.second.status) + " mode=" + p.second.mode +
                     " bytes=" + std::to_string(p.second.body.size()) + (p.second.silent ? " silent=1" : ""));
    out->push_back("OK count=" + std::to_string(g.pages.size()));
  } else {
    out->push_back("ERR usage: http page|silent PATH ... | http clear | http pages");
  }
}

void HttpShutdown() {
  // Makes the call harmless when the server never started or has already been shut down.
  if (g.listenFd < 0) return;
  {
    std::lock_guard<std::mutex> lk(g.mu);
    g.stopping = true;
    // Wakes workers blocked in a receive or send; the descriptors stay open, since each worker
    // closes its own.
    for (int fd : g.open) ::shutdown(fd, SHUT_RDWR);
  }
  g.cv.notify_all();
  const char byte = 1;
  (void)!::write(g.wake[1], &byte, 1);
  // The acceptor must end first, as it alone adds to the worker list. Both joins run without mu,
  // because workers need it in CloseConn before they can finish.
  if (g.acceptor.joinable()) g.acceptor.join();
  for (Worker& w : g.workers) w.thread.join();
  g.workers.clear();
  ::close(g.listenFd);
  ::close(g.wake[0]);
  ::close(g.wake[1]);
  g.listenFd = -1;
}

}  // namespace kst_emu
