// Any HTTP response (status line, headers and body: chunked, close-delimited, with a
// length, in pieces, redirects) from a "device" into both page exports: a loopback server
// answers every request with the input and closes the connection. The first byte picks
// the export and the size of the pieces the response is written in; the rest is the
// response. A "Location" always points back to the same server, so a redirect reaches
// nothing else. Whatever the response:
// - each export answers 0, 1 (a required key missing), 4 (an empty page) or 29 (the page
//   could not be fetched);
// - what it fills stays in its structure: no entry past the page's count (or past 32) is
//   written, reserved bytes stay zero, and the two tail bytes are never touched;
// - the call ends within the run's per-input time limit.
// The server runs in a network namespace of its own where the process may make one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz_netns.h"
#include "kestrion.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Every line that names a location is replaced by one to this server's own page.
std::string PointHome(const std::string& response)
{
    std::string out;
    size_t begin = 0;
    while (begin < response.size()) {
        size_t end = response.find('\n', begin);
        end = end == std::string::npos ? response.size() : end + 1;
        std::string line = response.substr(begin, end - begin);
        std::string lower(line);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find("location") != std::string::npos)
            line = "Location: /again\r\n";
        out += line;
        begin = end;
    }
    return out;
}

class Server {
public:
    Server()
    {
        fuzz_support::OwnNetworkNamespace();
        m_iListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        Check(m_iListen >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Check(::bind(m_iListen, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
        Check(::listen(m_iListen, 16) == 0);
        socklen_t length = sizeof address;
        Check(::getsockname(m_iListen, reinterpret_cast<sockaddr*>(&address), &length) == 0);
        m_wPort = ntohs(address.sin_port);
        std::thread([this] { Run(); }).detach();
    }
    void Set(const std::string& response, size_t piece)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Response = response;
        m_Piece = piece;
    }
    uint16_t Port() const { return m_wPort; }

private:
    void Run()
    {
        for (;;) {
            const int fd = ::accept4(m_iListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            Serve(fd);
            ::close(fd);
        }
    }
    void Serve(int fd)
    {
        // The request up to its blank line (at most 2 s, 64 KiB).
        std::string request;
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                return;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<size_t>(n));
        }
        std::string response;
        size_t piece = 0;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            response = m_Response;
            piece = m_Piece;
        }
        for (size_t sent = 0; sent < response.size();) {
            const size_t n = response.size() - sent < piece ? response.size() - sent : piece;
            const ssize_t done = ::send(fd, response.data() + sent, n, MSG_NOSIGNAL);
            if (done <= 0)
                return;
            sent += static_cast<size_t>(done);
        }
        ::shutdown(fd, SHUT_WR);
    }

    int m_iListen = -1;
    uint16_t m_wPort = 0;
    std::mutex m_Lock;
    std::string m_Response;
    size_t m_Piece = 1;
};

bool AllZero(const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i] != 0)
            return false;
    }
    return true;
}

struct Setup {
    Setup()
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(name);
        Check(Kestrion_Start() == 0);
    }
    Server server;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    if (size < 1 || size > 8192)
        return 0;
    const bool protocol = (data[0] & 0x80) != 0;
    static const size_t kPieces[] = {1, 2, 3, 7, 16, 100, 1024, 65536};
    setup.server.Set(PointHome(std::string(reinterpret_cast<const char*>(data + 1), size - 1)), kPieces[data[0] & 7]);
    const std::string address = "127.0.0.1:" + std::to_string(setup.server.Port());

    if (protocol) {
        static tagHttpProtCap cap;
        std::memset(&cap, 0xA5, sizeof cap);
        const uint32_t result = Kestrion_GetProtCapFromHttp(address.c_str(), &cap);
        Check(result == 0 || result == 1 || result == 4 || result == 29);
        if (result == 0 || result == 1) {
            Check(cap.tail[0] == 0xA5 && cap.tail[1] == 0xA5); // never touched
            // Entries past the count (or past 32) are not touched after the clearing.
            const int32_t read = cap.Count < 0 ? 0 : (cap.Count < 32 ? cap.Count : 32);
            for (int32_t i = 0; i < 32; ++i) {
                const tagHttpProtItem& item = cap.items[i];
                Check(item.valid <= 1);
                Check(AllZero(item.reserved, sizeof item.reserved));
                if (i >= read)
                    Check(AllZero(&item, sizeof item));
            }
        }
    } else {
        tagHttpDeviceConfig config;
        std::memset(&config, 0xA5, sizeof config);
        const uint32_t result = Kestrion_GetDeviceConfigFromHttp(address.c_str(), &config);
        Check(result == 0 || result == 1 || result == 4 || result == 29);
        if (result == 0 || result == 1)
            Check(AllZero(config.reserved, sizeof config.reserved));
    }
    return 0;
}
