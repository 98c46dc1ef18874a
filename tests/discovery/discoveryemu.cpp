/*
 * Runs the emulated devices as a child process in another network namespace and talks to it in
 * text lines over two pipes. Start forks the child and waits for its READY line; Control writes
 * one command and reads up to the line that closes its answer; Captures turns the data lines in
 * between into records. All reading goes through pending_, which keeps bytes past the current line
 * for the next call. Stop, which the destructor also runs, asks the child to quit, kills it if it
 * lingers, and reaps it.
 */
#include "discovery/discoveryemu.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "emulator/emulatorclient.h"

namespace kst_discovery {

pid_t PeerNamespace()
{
    const char* peer = std::getenv("KST_NETNS_PEER");
    // Text that holds no number gives 0 here, the same answer as an unset variable.
    return peer != nullptr ? static_cast<pid_t>(std::atoi(peer)) : 0;
}

bool NamespaceRequired()
{
    const char* required = std::getenv("KST_REQUIRE_NETNS");
    return required != nullptr && std::strcmp(required, "1") == 0;
}

void SleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint16_t Capture::ToPort() const
{
    // The last colon splits off the port: text ending in ":6000" gives 6000, and text without a
    // colon gives 0.
    const size_t colon = to.rfind(':');
    return colon == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(to.c_str() + colon + 1));
}

std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> out;
    // Two digits make one byte and an odd last digit is dropped, so "0A1" gives the single byte
    // 0x0A.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

DiscoveryEmu::~DiscoveryEmu()
{
    Stop();
}

bool DiscoveryEmu::Start(const std::vector<std::string>& args)
{
    const pid_t peer = PeerNamespace();
    if (peer == 0) {
        error_ = "no peer namespace";
        return false;
    }
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the original pipe ends out of the emulator. The copies that dup2 puts on
    // descriptors 0 and 1 do not inherit the flag, so they survive the exec.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) {
        error_ = "pipe";
        return false;
    }
    const std::string emulator = kst_emu::EmulatorPath();
    const std::string target = std::to_string(peer);
    std::vector<std::string> argv = {"nsenter", "-t", target, "-n", "--", emulator, "--discovery"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = "fork";
        return false;
    }
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        // The pointers lead into the strings of argv, which must stay alive and unchanged until
        // the exec.
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(&a[0]);
        raw.push_back(nullptr);
        ::execvp("nsenter", raw.data());
        // Reached only when the exec failed. _exit skips the exit handlers and stdio buffers
        // inherited from the test process; the parent then reads end of file and reports that the
        // start failed.
        _exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // Stored before the wait for READY, so that Stop can end the child if that wait fails.
    pid_ = pid;
    in_ = toChild[1];
    out_ = fromChild[0];
    std::string line;
    // Other lines are skipped, and the ten seconds count anew for each line.
    while (ReadLine(&line, 10000)) {
        if (line == "READY")
            return true;
    }
    error_ = "the emulated devices did not start";
    Stop();
    return false;
}

bool DiscoveryEmu::ReadLine(std::string* line, int timeoutMs)
{
    // The deadline is fixed once, so output that trickles in without a newline cannot prolong the
    // wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            *line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || out_ < 0)
            return false;
        pollfd p{out_, POLLIN, 0};
        // A time-out or an interrupted poll goes round again, where the remaining time is worked
        // out afresh.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[65536];
        const ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0)
            return false;
        pending_.append(buf, static_cast<size_t>(n));
    }
}

std::string DiscoveryEmu::Control(const std::string& line, std::vector<std::string>* data)
{
    if (in_ < 0)
        return "ERR not running";
    const std::string text = line + "\n";
    if (::write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return "ERR write";
    std::string answer;
    while (ReadLine(&answer, 10000)) {
        // These two prefixes end an answer, so a data line must not begin with either of them.
        if (answer.rfind("OK", 0) == 0 || answer.rfind("ERR", 0) == 0)
            return answer;
        if (data != nullptr)
            data->push_back(answer);
    }
    return "ERR no answer";
}

std::vector<Capture> DiscoveryEmu::Captures()
{
    std::vector<std::string> lines;
    // The closing line is ignored: a failed command simply leaves fewer or no lines to parse.
    Control("captures", &lines);
    std::vector<Capture> out;
    for (const std::string& l : lines) {
        std::istringstream in(l);
        std::string word;
        Capture c;
        while (in >> word) {
            const size_t eq = word.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string k = word.substr(0, eq), v = word.substr(eq + 1);
            if (k == "from")
                c.from = v;
            else if (k == "to")
                c.to = v;
            else if (k == "way")
                c.way = v;
            else if (k == "hex")
                c.data = FromHex(v);
        }
        out.push_back(c);
    }
    return out;
}

void DiscoveryEmu::Stop()
{
    if (pid_ <= 0)
        return;
    Control("quit");
    ::close(in_);
    in_ = -1;
    // The child gets about one second (100 turns of 10 ms) to leave by itself before it is killed.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        SleepMs(10);
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    ::close(out_);
    out_ = -1;
}

} // namespace kst_discovery
