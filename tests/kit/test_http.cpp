// The one-shot HTTP GET against a small HTTP server of the test on 127.0.0.1.
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kit/kit_support.h"
#include "utility.h"

using ZEP_System::CUtility;
using kit_test::LogCapture;
using kit_test::NowMs;

namespace {

// A page with recognisable content at every offset.
std::string MakePage(size_t size)
{
    std::string page;
    page.reserve(size);
    for (size_t i = 0; page.size() < size; ++i)
        page += "[Network]\r\nCommandPort=" + std::to_string(30000 + i) + "\r\n";
    page.resize(size);
    return page;
}

struct Request {
    std::string line; // "GET /x HTTP/1.1"
    std::map<std::string, std::string> headers; // lower-case names
    std::string Path() const
    {
        size_t a = line.find(' ');
        size_t b = line.find(' ', a + 1);
        return a == std::string::npos ? std::string() : line.substr(a + 1, b - a - 1);
    }
};

// A small HTTP/1.1 server: one thread per connection, every answer closes the
// connection. Routes:
//   /Config.html  a 300-byte page sent in five writes
//   /big          a 5000-byte page
//   /empty        an empty page
//   /missing      404 with a short body
//   /redirect     302 to /Config.html with a Set-Cookie
//   /loop         302 to itself
//   /tofile       302 to a file: URL
//   /stall        headers and 10 of 1000 body bytes, then silence
//   /silent       reads the request and never answers
// A proxied request ("GET http://host/path") is served by its path.
class HttpServer {
public:
    static const size_t kConfigSize = 300;

    HttpServer()
    {
        m_iListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_iListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_iListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_iListen, 16);
        socklen_t len = sizeof addr;
        getsockname(m_iListen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_wPort = ntohs(addr.sin_port);
        m_Acceptor = std::thread([this] { AcceptLoop(); });
    }
    ~HttpServer()
    {
        m_bStop = true;
        m_Acceptor.join();
        std::vector<std::thread> connections;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            connections.swap(m_Connections);
        }
        for (std::thread& t : connections)
            t.join();
        close(m_iListen);
    }

    uint16_t Port() const { return m_wPort; }
    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_wPort) + path;
    }
    std::vector<Request> Requests()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Requests;
    }

private:
    void AcceptLoop()
    {
        for (int rounds = 0; rounds < 3000 && !m_bStop; ++rounds) { // at most 30 s
            pollfd p{m_iListen, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            int fd = accept4(m_iListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Connections.emplace_back([this, fd] { Serve(fd); });
        }
    }

    static void Send(int fd, const std::string& data)
    {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    static std::string Head(const char* status, size_t length, const std::string& extra = "")
    {
        return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: text/html\r\nContent-Length: " +
               std::to_string(length) + "\r\nConnection: close\r\n" + extra + "\r\n";
    }

    // Waits for the end of the test, bounded.
    void Linger()
    {
        for (int i = 0; i < 3000 && !m_bStop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    void Serve(int fd)
    {
        std::string text;
        char chunk[2048];
        int64_t deadline = NowMs() + 5000;
        while (text.find("\r\n\r\n") == std::string::npos && text.size() < 16384 && NowMs() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            ssize_t n = recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            text.append(chunk, static_cast<size_t>(n));
        }
        Request request;
        size_t pos = text.find("\r\n");
        request.line = text.substr(0, pos);
        while (pos != std::string::npos) {
            size_t next = text.find("\r\n", pos + 2);
            if (next == std::string::npos || next == pos + 2)
                break;
            std::string header = text.substr(pos + 2, next - pos - 2);
            size_t colon = header.find(':');
            if (colon != std::string::npos) {
                std::string name = header.substr(0, colon);
                for (char& c : name)
                    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                size_t value = header.find_first_not_of(' ', colon + 1);
                request.headers[name] = value == std::string::npos ? "" : header.substr(value);
            }
            pos = next;
        }
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Requests.push_back(request);
        }
        std::string path = request.Path();
        if (path.compare(0, 7, "http://") == 0) {
            size_t slash = path.find('/', 7);
            path = slash == std::string::npos ? "/" : path.substr(slash);
        }
        if (path == "/Config.html") {
            std::string page = MakePage(kConfigSize);
            Send(fd, Head("200 OK", page.size()));
            for (size_t i = 0; i < page.size(); i += 60) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                Send(fd, page.substr(i, 60));
            }
        } else if (path == "/big") {
            std::string page = MakePage(5000);
            Send(fd, Head("200 OK", page.size()) + page);
        } else if (path == "/empty") {
            Send(fd, Head("200 OK", 0));
        } else if (path == "/missing") {
            Send(fd, Head("404 Not Found", 12) + "no such page");
        } else if (path == "/redirect") {
            Send(fd, Head("302 Found", 0, "Location: /Config.html\r\nSet-Cookie: session=42; Path=/\r\n"));
        } else if (path == "/loop") {
            Send(fd, Head("302 Found", 0, "Location: /loop\r\n"));
        } else if (path == "/tofile") {
            Send(fd, Head("302 Found", 0, "Location: file:///etc/hostname\r\n"));
        } else if (path == "/stall") {
            Send(fd, Head("200 OK", 1000) + MakePage(10));
            Linger();
        } else if (path == "/silent") {
            Linger();
        } else {
            Send(fd, Head("400 Bad Request", 0));
        }
        shutdown(fd, SHUT_RDWR);
        close(fd);
    }

    int m_iListen = -1;
    uint16_t m_wPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_Acceptor;
    std::mutex m_Lock;
    std::vector<std::thread> m_Connections;
    std::vector<Request> m_Requests;
};

const size_t HttpServer::kConfigSize;

// Loopback never goes through a proxy, whatever the caller's environment says.
class KitHttp : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }
    HttpServer m_Server;
};

// A port on 127.0.0.1 that nothing listens on.
uint16_t ClosedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

} // namespace

// A page that arrives in several pieces is read whole; the request carries the
// agent and the no-cache headers and no cookie.
TEST_F(KitHttp, PageInSeveralWritesIsReadWhole)
{
    char buffer[1024];
    uint32_t length = sizeof buffer;
    ASSERT_EQ(0u, CUtility::GetHttpContent(m_Server.Url("/Config.html").c_str(), buffer, &length));
    EXPECT_EQ(HttpServer::kConfigSize, length);
    EXPECT_EQ(MakePage(HttpServer::kConfigSize), std::string(buffer));

    std::vector<Request> requests = m_Server.Requests();
    ASSERT_EQ(1u, requests.size());
    const Request& r = requests[0];
    EXPECT_EQ("GET /Config.html HTTP/1.1", r.line);
    EXPECT_EQ("HTTP Downloader", r.headers.at("user-agent"));
    EXPECT_EQ("no-cache", r.headers.at("cache-control"));
    EXPECT_EQ("no-cache", r.headers.at("pragma"));
    EXPECT_EQ(0u, r.headers.count("cookie"));
}

// The text takes at most the buffer's size less one, is terminated right after,
// and nothing beyond the buffer is touched.
TEST_F(KitHttp, TextIsBoundedByTheBuffer)
{
    struct Case {
        const char* path;
        uint32_t size;
        size_t pageSize;
    };
    const Case cases[] = {
        {"/big", 1024, 5000}, {"/big", 5000, 5000}, {"/big", 5001, 5000}, {"/big", 1, 5000},
        {"/empty", 16, 0},    {"/Config.html", 301, HttpServer::kConfigSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.size));
        std::vector<char> memory(c.size + 64, '\x5a');
        uint32_t length = c.size;
        ASSERT_EQ(0u, CUtility::GetHttpContent(m_Server.Url(c.path).c_str(), memory.data(), &length));
        size_t expected = std::min<size_t>(c.pageSize, c.size - 1);
        EXPECT_EQ(expected, length);
        EXPECT_EQ('\0', memory[length]);
        EXPECT_EQ(MakePage(c.pageSize).substr(0, expected), std::string(memory.data(), length));
        for (size_t i = c.size; i < memory.size(); ++i)
            ASSERT_EQ('\x5a', memory[i]) << i;
    }
}

// The configuration exports pass one buffer as URL and as destination.
TEST_F(KitHttp, SameBufferForUrlAndPage)
{
    char buffer[1024];
    snprintf(buffer, sizeof buffer, "%s", m_Server.Url("/Config.html").c_str());
    uint32_t length = sizeof buffer;
    ASSERT_EQ(0u, CUtility::GetHttpContent(buffer, buffer, &length));
    EXPECT_EQ(MakePage(HttpServer::kConfigSize), std::string(buffer, length));
}

// An error page is a page: its body comes back as text.
TEST_F(KitHttp, NotFoundBodyIsReturned)
{
    char buffer[256];
    uint32_t length = sizeof buffer;
    ASSERT_EQ(0u, CUtility::GetHttpContent(m_Server.Url("/missing").c_str(), buffer, &length));
    EXPECT_STREQ("no such page", buffer);
    EXPECT_EQ(12u, length);
}

// A redirect is followed; the cookie it sets is not sent back.
TEST_F(KitHttp, RedirectIsFollowedWithoutCookies)
{
    char buffer[1024];
    uint32_t length = sizeof buffer;
    ASSERT_EQ(0u, CUtility::GetHttpContent(m_Server.Url("/redirect").c_str(), buffer, &length));
    EXPECT_EQ(MakePage(HttpServer::kConfigSize), std::string(buffer, length));
    std::vector<Request> requests = m_Server.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("GET /redirect HTTP/1.1", requests[0].line);
    EXPECT_EQ("GET /Config.html HTTP/1.1", requests[1].line);
    for (const Request& r : requests) {
        EXPECT_EQ(0u, r.headers.count("cookie"));
        EXPECT_EQ("HTTP Downloader", r.headers.at("user-agent"));
    }
}

// Failures before the page: 29 and the URL-open line; the length stays as it was.
TEST_F(KitHttp, FailuresBeforeThePageGive29)
{
    struct Case {
        const char* label;
        std::string url;
        size_t maxRequests;
    };
    const Case cases[] = {
        {"endless redirect", m_Server.Url("/loop"), 6},
        {"redirect to a file", m_Server.Url("/tofile"), 1},
        {"file url", "file:///etc/hostname", 0},
        {"ftp url", "ftp://127.0.0.1:" + std::to_string(m_Server.Port()) + "/", 0},
        {"refused", "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/Config.html", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        size_t before = m_Server.Requests().size();
        LogCapture log;
        char buffer[512];
        uint32_t length = sizeof buffer;
        EXPECT_EQ(29u, CUtility::GetHttpContent(c.url.c_str(), buffer, &length));
        EXPECT_EQ(sizeof buffer, length);
        std::vector<std::string> lines = log.Lines();
        ASSERT_EQ(1u, lines.size());
        EXPECT_TRUE(kit_test::MatchesWithLineNumber(lines[0], "Quellum GetHttpContent InternetOpenUrl Failed:", ".\n"))
            << lines[0];
        EXPECT_LE(m_Server.Requests().size() - before, c.maxRequests);
    }
}

TEST_F(KitHttp, MissingArgumentsAreRefused)
{
    LogCapture log;
    char buffer[16];
    uint32_t length = sizeof buffer;
    uint32_t zero = 0;
    std::string url = m_Server.Url("/big");
    EXPECT_EQ(29u, CUtility::GetHttpContent(nullptr, buffer, &length));
    EXPECT_EQ(29u, CUtility::GetHttpContent(url.c_str(), nullptr, &length));
    EXPECT_EQ(29u, CUtility::GetHttpContent(url.c_str(), buffer, nullptr));
    EXPECT_EQ(29u, CUtility::GetHttpContent(url.c_str(), buffer, &zero));
    EXPECT_TRUE(m_Server.Requests().empty());
    EXPECT_EQ(0u, zero);
    EXPECT_EQ(4u, log.Count({"[Velmarkit] client/src/src/utility.cpp ZEP_System::CUtility::GetHttpContent ", " Failed.\n"}));
}

// A device that stops sending in mid-page does not hold the caller for ever.
TEST_F(KitHttp, StallInThePageFailsWithReadLine)
{
    LogCapture log;
    char buffer[2048];
    uint32_t length = sizeof buffer;
    int64_t begin = NowMs();
    EXPECT_EQ(29u, CUtility::GetHttpContent(m_Server.Url("/stall").c_str(), buffer, &length));
    EXPECT_LT(NowMs() - begin, 25000);
    EXPECT_EQ(sizeof buffer, length);
    EXPECT_EQ(1u, log.Count({"Quellum GetHttpContent InternetReadFile Failed:"}));
}

// A device that accepts and never answers does not hold the caller for ever either.
TEST_F(KitHttp, SilentServerFailsWithOpenLine)
{
    LogCapture log;
    char buffer[2048];
    uint32_t length = sizeof buffer;
    int64_t begin = NowMs();
    EXPECT_EQ(29u, CUtility::GetHttpContent(m_Server.Url("/silent").c_str(), buffer, &length));
    EXPECT_LT(NowMs() - begin, 25000);
    EXPECT_EQ(1u, log.Count({"Quellum GetHttpContent InternetOpenUrl Failed:"}));
}

// The proxy comes from the environment: with http_proxy naming the test server,
// the request reaches it in proxy form.
TEST_F(KitHttp, ProxyFromTheEnvironment)
{
    std::string proxy = "http://127.0.0.1:" + std::to_string(m_Server.Port());
    setenv("http_proxy", proxy.c_str(), 1);
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    char buffer[1024];
    uint32_t length = sizeof buffer;
    uint32_t result = CUtility::GetHttpContent("http://device.invalid/Config.html", buffer, &length);
    unsetenv("http_proxy");
    ASSERT_EQ(0u, result);
    EXPECT_EQ(MakePage(HttpServer::kConfigSize), std::string(buffer, length));
    std::vector<Request> requests = m_Server.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ("GET http://device.invalid/Config.html HTTP/1.1", requests[0].line);
}

// Hosts write addresses as "http:\host/..."; that form is read as "http://".
TEST_F(KitHttp, BackslashAfterSchemeIsAccepted)
{
    std::string url = "http:\\127.0.0.1:" + std::to_string(m_Server.Port()) + "/Config.html";
    char buffer[1024];
    uint32_t length = sizeof buffer;
    ASSERT_EQ(0u, CUtility::GetHttpContent(url.c_str(), buffer, &length));
    EXPECT_EQ(HttpServer::kConfigSize, length);
}

// URLs that go into the log carry no credentials.
TEST(KitHttpMask, UserInfoIsMasked)
{
    struct Case {
        const char* url;
        const char* masked;
    };
    const Case cases[] = {
        {"http://admin:secret@10.0.0.5/Config.html", "http://***@10.0.0.5/Config.html"},
        {"http://admin@10.0.0.5:8080/Protocol.html", "http://***@10.0.0.5:8080/Protocol.html"},
        {"http://a:b@c@10.0.0.5/", "http://***@10.0.0.5/"},
        {"http://10.0.0.5/page?mail=x@y", "http://10.0.0.5/page?mail=x@y"},
        {"http://10.0.0.5/Config.html", "http://10.0.0.5/Config.html"},
        {"user:pw@10.0.0.5/Config.html", "***@10.0.0.5/Config.html"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        char out[128];
        CUtility::MaskUrlUserInfo(c.url, out, sizeof out);
        EXPECT_STREQ(c.masked, out);
    }
    char small[12];
    CUtility::MaskUrlUserInfo("http://u:p@host/x", small, sizeof small);
    EXPECT_STREQ("http://***@", small);
}
