// The developer's end of the diagnostic console.
//
//   kestrion-console --port N [--wait MS]
//   kestrion-console --line "command rpc server process P port:N." [--wait MS]
//       reads command lines from standard input, sends each to the console on
//       127.0.0.1 and prints every answer and mirrored log line. The port is best taken
//       from the library's own start line (--line), so that no other program that took
//       a port of the range first is talked to.
//   kestrion-console shm-serve NAME
//       the command end of a shared-memory channel: answers each request with
//       "re:<request>" until standard input closes.
//   kestrion-console shm-ask NAME TEXT
//       the console end: sends TEXT and prints the first reply.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "messageclient.h"

namespace {

int Usage()
{
    fprintf(stderr, "usage: kestrion-console --port N | --line START-LINE [--wait MS]\n"
                    "       kestrion-console shm-serve NAME\n"
                    "       kestrion-console shm-ask NAME TEXT\n");
    return 2;
}

// The port of "command rpc server process %u port:%u."; 0 when the text has none.
unsigned PortOfStartLine(const std::string& line)
{
    const size_t at = line.find("command rpc server process ");
    if (at == std::string::npos)
        return 0;
    const size_t port = line.find(" port:", at);
    if (port == std::string::npos)
        return 0;
    return static_cast<unsigned>(strtoul(line.c_str() + port + 6, nullptr, 10));
}

int Console(unsigned port, unsigned waitMs)
{
    if (port == 0 || port > 65535)
        return Usage();
    ZEP_CommandRPC::CCommandRPCClient client;
    if (client.Start("127.0.0.1", port) != 0) {
        fprintf(stderr, "kestrion-console: cannot reach 127.0.0.1:%u\n", port);
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        // A line feed first would make the console ignore the line; a trailing one is trimmed.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty())
            continue;
        client.Send(line.c_str(), static_cast<uint32_t>(line.size() + 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    client.Stop();
    return 0;
}

struct Answerer : ZEP_CommandRPC::IChannelAction {
    uint32_t OnChannelData(const void* data, uint32_t length) override
    {
        const std::string request(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), length));
        const std::string reply = "re:" + request.substr(0, 120);
        printf("request: %s\n", request.c_str());
        fflush(stdout);
        return end->Send(reply.c_str(), static_cast<uint32_t>(reply.size() + 1));
    }
    ZEP_CommandRPC::CCommandRPC* end = nullptr;
};

struct Reader : ZEP_CommandRPC::IChannelAction {
    uint32_t OnChannelData(const void* data, uint32_t length) override
    {
        std::lock_guard<std::mutex> guard(lock);
        reply.assign(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), length));
        got = true;
        wake.notify_all();
        return 0;
    }
    std::mutex lock;
    std::condition_variable wake;
    std::string reply;
    bool got = false;
};

int Serve(const char* name)
{
    ZEP_CommandRPC::CCommandRPC end;
    Answerer answerer;
    answerer.end = &end;
    if (end.Start(name, &answerer) != 0) {
        fprintf(stderr, "kestrion-console: channel %s cannot be made (it exists, or the name is refused)\n", name);
        return 1;
    }
    printf("serving %s\n", name);
    fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    end.Stop();
    return 0;
}

int Ask(const char* name, const char* text)
{
    ZEP_CommandRPC::CMessageRPC end;
    Reader reader;
    if (end.Start(name, &reader) != 0) {
        fprintf(stderr, "kestrion-console: channel %s cannot be joined\n", name);
        return 1;
    }
    int status = 1;
    if (end.Send(text, static_cast<uint32_t>(strnlen(text, 255) + 1)) == 0) {
        std::unique_lock<std::mutex> guard(reader.lock);
        if (reader.wake.wait_for(guard, std::chrono::seconds(3), [&] { return reader.got; })) {
            printf("%s\n", reader.reply.c_str());
            status = 0;
        }
    }
    end.Stop();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "shm-serve") == 0)
        return Serve(argv[2]);
    if (argc >= 4 && strcmp(argv[1], "shm-ask") == 0)
        return Ask(argv[2], argv[3]);
    unsigned port = 0;
    unsigned waitMs = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--port") == 0)
            port = static_cast<unsigned>(strtoul(argv[i + 1], nullptr, 10));
        else if (strcmp(argv[i], "--line") == 0)
            port = PortOfStartLine(argv[i + 1]);
        else if (strcmp(argv[i], "--wait") == 0)
            waitMs = static_cast<unsigned>(strtoul(argv[i + 1], nullptr, 10));
        else
            return Usage();
    }
    return Console(port, waitMs);
}
