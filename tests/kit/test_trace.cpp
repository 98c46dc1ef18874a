// The log: line formats, the 1023-character cut, the three sinks (standard output,
// debugger hook, console peer), whole lines under concurrency, and the function
// names the log macros print.
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "commandrpcserver.h"
#include "globalobject.h"
#include "kit/kit_support.h"
#include "trace.h"

using namespace ZEP_System;
using kit_test::LogCapture;

namespace {

// Redirects fd 1 into a pipe for its lifetime; a reader thread drains the pipe so
// that writers never block.
class StdoutCapture {
public:
    StdoutCapture()
    {
        fflush(stdout);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        m_iSaved = dup(STDOUT_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        m_iRead = fds[0];
        m_Reader = std::thread([this] {
            char chunk[4096];
            for (;;) {
                ssize_t n = read(m_iRead, chunk, sizeof chunk);
                if (n <= 0)
                    break;
                m_Text.append(chunk, static_cast<size_t>(n));
            }
        });
    }
    ~StdoutCapture() { Finish(); }
    // Restores fd 1 and returns everything written meanwhile.
    std::string Finish()
    {
        if (m_iSaved >= 0) {
            fflush(stdout);
            dup2(m_iSaved, STDOUT_FILENO); // closes the pipe's last write end
            close(m_iSaved);
            m_iSaved = -1;
            m_Reader.join();
            close(m_iRead);
        }
        return m_Text;
    }

private:
    int m_iSaved = -1;
    int m_iRead = -1;
    std::thread m_Reader;
    std::string m_Text;
};

// A loopback UDP socket that the console server takes as its peer. The console's
// frames come back as their text with its terminating zero.
class ConsolePeer {
public:
    ConsolePeer()
    {
        if (!GetGlobalObject().GetCommandRPCServer().IsStarted())
            GetGlobalObject().GetCommandRPCServer().Start();
        m_iSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = 1 << 20;
        setsockopt(m_iSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        bind(m_iSocket, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&addr), &len);
        GetGlobalObject().GetCommandRPCServer().SetPeer(INADDR_LOOPBACK, ntohs(addr.sin_port));
    }
    ~ConsolePeer()
    {
        GetGlobalObject().GetCommandRPCServer().ClearPeer();
        GetGlobalObject().GetCommandRPCServer().Stop();
        close(m_iSocket);
    }
    // The datagrams that arrive within the wait (each as its raw bytes).
    std::vector<std::string> Receive(int waitMs = 200, size_t atMost = 100000)
    {
        std::vector<std::string> messages;
        char buffer[4096];
        while (messages.size() < atMost) {
            pollfd p{m_iSocket, POLLIN, 0};
            if (poll(&p, 1, waitMs) <= 0)
                break;
            ssize_t n = recv(m_iSocket, buffer, sizeof buffer, 0);
            if (n < 0)
                break;
            if (n != 1040)
                break;
            messages.push_back(std::string(buffer + 12, strnlen(buffer + 12, 1024)) + std::string(1, '\0'));
        }
        return messages;
    }

private:
    int m_iSocket = -1;
};

std::string WithZero(const std::string& text)
{
    return text + std::string(1, '\0');
}

} // namespace

namespace ZEP_TestKit {

// Call sites of the log macros with names known to the test.
struct CLogSite {
    static int Failed()
    {
        int line = __LINE__ + 1;
        KST_FAILED();
        return line;
    }
    static int Warning()
    {
        int line = __LINE__ + 1;
        KST_WARNING();
        return line;
    }
    static int Number(uint32_t n)
    {
        int line = __LINE__ + 1;
        KST_TRACE_U32(n);
        return line;
    }
    static int SysErr(int error)
    {
        int line = __LINE__ + 1;
        KST_SYSERR(error);
        return line;
    }
    static int SockErr(int socket, int error)
    {
        int line = __LINE__ + 1;
        KST_SOCKERR(socket, error);
        return line;
    }
};

template <class T>
struct TNamed {
    std::string Member() { return KST_FUNC; }
    template <class U>
    std::string Nested(U) { return KST_FUNC; }
};
struct CInner {
    CInner() : m_Name(KST_FUNC) {}
    ~CInner() { s_Destroyed = KST_FUNC; }
    bool operator==(const CInner&) const
    {
        s_Operator = KST_FUNC;
        return true;
    }
    void operator()(int) { s_Operator = KST_FUNC; }
    std::string m_Name;
    static std::string s_Destroyed;
    static std::string s_Operator;
};
std::string CInner::s_Destroyed;
std::string CInner::s_Operator;

std::string FreeFunction(int, const char*) { return KST_FUNC; }

} // namespace ZEP_TestKit

using ZEP_TestKit::CLogSite;

// The standard formats, byte for byte, on standard output and the debugger sink.
TEST(KitTrace, StandardFormatsAreExact)
{
    const std::string file = "tests/kit/test_trace.cpp";
    const std::string site = "[Velmarkit] " + file + " ZEP_TestKit::CLogSite::";
    struct Case {
        const char* label;
        std::function<int()> log;
        std::string prefix;
        std::string suffix;
    };
    const Case cases[] = {
        {"failed", [] { return CLogSite::Failed(); }, site + "Failed ", " Failed.\n"},
        {"warning", [] { return CLogSite::Warning(); }, site + "Warning ", " Warning.\n"},
        {"number", [] { return CLogSite::Number(4294967295u); }, site + "Number ", " 4294967295.\n"},
        {"syserr", [] { return CLogSite::SysErr(13); },
         "[Brannock] " + file + " ZEP_TestKit::CLogSite::SysErr ", " Failed syserr:13\n"},
        {"sockerr", [] { return CLogSite::SockErr(7, 104); },
         "[Brannock] " + file + " ZEP_TestKit::CLogSite::SockErr ", " Failed:7 syserr:104\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture log;
        StdoutCapture out;
        int line = c.log();
        std::string expected = c.prefix + std::to_string(line) + c.suffix;
        EXPECT_EQ(expected, out.Finish());
        ASSERT_EQ(1u, log.Lines().size());
        EXPECT_EQ(expected, log.Lines()[0]);
    }
}

// Nothing is added to a line: a format without "\n" runs into the next one, and a
// "%" inside an argument is printed as it stands.
TEST(KitTrace, TextIsPrintedAsFormattedOnly)
{
    StdoutCapture out;
    EXPECT_EQ(0u, Trace("abc"));
    EXPECT_EQ(0u, Trace("def\n"));
    EXPECT_EQ(0u, Trace("[x] %s %d\n", "a%s%n%d%%", 5));
    EXPECT_EQ(0u, TraceLocal("%s", "100%\n"));
    EXPECT_EQ("abcdef\n[x] a%s%n%d%% 5\n100%\n", out.Finish());
}

// A line holds at most 1023 characters: exactly 1023 are printed whole, anything
// longer is cut after the 1023rd, on every sink.
TEST(KitTrace, LinesAreCutAfter1023Characters)
{
    ConsolePeer peer;
    for (size_t length : {1022u, 1023u, 1024u, 1025u, 5000u}) {
        SCOPED_TRACE(length);
        std::string text(length, 'x');
        for (size_t i = 0; i < length; i += 97)
            text[i] = static_cast<char>('a' + (i % 26));
        std::string expected = text.substr(0, std::min<size_t>(length, 1023));
        LogCapture log;
        StdoutCapture out;
        EXPECT_EQ(0u, Trace("%s", text.c_str()));
        EXPECT_EQ(expected, out.Finish());
        ASSERT_EQ(1u, log.Lines().size());
        EXPECT_EQ(expected, log.Lines()[0]);
        std::vector<std::string> sent = peer.Receive();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(WithZero(expected), sent[0]);
    }
}

// Without a console peer, nothing goes to the console; ConsoleTrace then produces
// no output anywhere.
TEST(KitTrace, NoConsoleOutputWithoutPeer)
{
    GetGlobalObject().GetCommandRPCServer().ClearPeer();
    int listener = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr));

    LogCapture log;
    StdoutCapture out;
    EXPECT_EQ(0u, Trace("to the local sinks\n"));
    EXPECT_EQ(0u, ConsoleTrace("to the console only\n"));
    EXPECT_EQ(1u, ConsoleWriteString("abc"));
    EXPECT_EQ("to the local sinks\n", out.Finish());
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_EQ("to the local sinks\n", log.Lines()[0]);
    pollfd p{listener, POLLIN, 0};
    EXPECT_EQ(0, poll(&p, 1, 100));
    close(listener);
}

// With a peer: Trace and ConsoleTrace lines arrive (with their terminating zero),
// TraceLocal and syserr lines never do, and the raw writes send exactly their bytes.
TEST(KitTrace, ConsolePeerGetsTheMirroredLines)
{
    ConsolePeer peer;
    LogCapture log;
    StdoutCapture out;
    EXPECT_EQ(0u, Trace("first %d\n", 1));
    EXPECT_EQ(0u, TraceLocal("local only\n"));
    CLogSite::SysErr(2);
    EXPECT_EQ(0u, ConsoleTrace("console %s\n", "answer"));
    EXPECT_EQ(0u, ConsoleWriteString("abc"));
    EXPECT_EQ(0u, ConsoleWrite("xyz", 3));
    EXPECT_EQ(0u, Trace("last\n"));
    std::string printed = out.Finish();

    std::vector<std::string> sent = peer.Receive();
    const std::vector<std::string> expected = {WithZero("first 1\n"), WithZero("console answer\n"), WithZero("abc"),
                                               WithZero("xyz"), WithZero("last\n")};
    EXPECT_EQ(expected, sent);
    ASSERT_EQ(5u, sent.size());
    EXPECT_EQ(4u, sent[2].size());

    // The console's own answers never reach the local sinks.
    EXPECT_EQ(std::string::npos, printed.find("console answer"));
    EXPECT_EQ(0u, log.Count({"console answer"}));
    EXPECT_NE(std::string::npos, printed.find("local only\n"));
    EXPECT_EQ(1u, log.Count({"Failed syserr:2\n"}));
}

// A raw write longer than a console message's text field is cut to the field, its last
// byte a terminating zero; nothing past the caller's data is read.
TEST(KitTrace, OversizeConsoleWriteIsCutToTheTextField)
{
    ConsolePeer peer;
    std::string big(5000, 'q');
    EXPECT_EQ(0u, ConsoleWrite(big.data(), static_cast<uint32_t>(big.size())));
    std::vector<std::string> sent = peer.Receive();
    ASSERT_EQ(1u, sent.size());
    ASSERT_EQ(1024u, sent[0].size());
    EXPECT_EQ(std::string(1023, 'q'), sent[0].substr(0, 1023));
    EXPECT_EQ('\0', sent[0][1023]);
}

// The debugger sink gets what Trace and TraceLocal print, nothing else, and only
// while a hook is set.
TEST(KitTrace, DebuggerHookSink)
{
    StdoutCapture out;
    {
        LogCapture log;
        Trace("one\n");
        TraceLocal("two\n");
        ConsoleTrace("three\n");
        ConsoleWriteString("four\n");
        EXPECT_EQ((std::vector<std::string>{"one\n", "two\n"}), log.Lines());
    }
    LogCapture after;
    SetDebugOutputHook(nullptr);
    Trace("five\n");
    EXPECT_TRUE(after.Lines().empty());
    EXPECT_EQ("one\ntwo\nfive\n", out.Finish());
}

// Two threads logging at once: every line on standard output and every console
// message is one whole line, none interleaved, none lost.
TEST(KitTrace, ConcurrentLinesStayWhole)
{
    const int kLines = 300;
    ConsolePeer peer;
    std::atomic<bool> go{false};
    StdoutCapture out;
    auto writer = [&](char mark) {
        std::string body(400, mark);
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < kLines; ++i)
            Trace("<%c%04d %s>\n", mark, i, body.c_str());
    };
    std::thread a(writer, 'A');
    std::thread b(writer, 'B');
    go = true;
    a.join();
    b.join();
    std::string printed = out.Finish();

    auto checkLine = [](const std::string& line, int counts[2]) {
        // "<" mark, four digits, blank, 400 marks, ">"
        if (line.size() != 408 || line[0] != '<' || (line[1] != 'A' && line[1] != 'B') || line[6] != ' ' ||
            line.back() != '>')
            return false;
        if (line.find_first_not_of(line[1], 7) != 407)
            return false;
        ++counts[line[1] == 'A' ? 0 : 1];
        return true;
    };
    int printedCounts[2] = {0, 0};
    size_t begin = 0;
    while (begin < printed.size()) {
        size_t end = printed.find('\n', begin);
        ASSERT_NE(std::string::npos, end);
        ASSERT_TRUE(checkLine(printed.substr(begin, end - begin), printedCounts)) << printed.substr(begin, 80);
        begin = end + 1;
    }
    EXPECT_EQ(kLines, printedCounts[0]);
    EXPECT_EQ(kLines, printedCounts[1]);

    int sentCounts[2] = {0, 0};
    for (const std::string& message : peer.Receive(300, 2 * kLines)) {
        ASSERT_EQ(410u, message.size());
        ASSERT_EQ('\0', message.back());
        ASSERT_EQ('\n', message[408]);
        ASSERT_TRUE(checkLine(message.substr(0, 408), sentCounts));
    }
    EXPECT_EQ(kLines, sentCounts[0]);
    EXPECT_EQ(kLines, sentCounts[1]);
}

// The qualified name without return type and parameters, template arguments filled in.
TEST(KitTrace, FunctionNamesFromPrettyFunction)
{
    struct Case {
        const char* pretty;
        const char* name;
    };
    const Case cases[] = {
        {"uint32_t ZEP_System::CMutex::lock()", "ZEP_System::CMutex::lock"},
        {"static uint32_t ZEP_System::CUtility::GetFileSize_Window(const char*, uint64_t*)",
         "ZEP_System::CUtility::GetFileSize_Window"},
        {"uint32_t ZEP_System::TTimer<T>::Start(T*, uint32_t) [with T = ZEP_ApplicationLayer::CHeartBeatCheck; "
         "uint32_t = unsigned int]",
         "ZEP_System::TTimer<ZEP_ApplicationLayer::CHeartBeatCheck>::Start"},
        {"uint32_t ZEP_System::TThread<T>::Stop() [with T = ZEP_System::TTimer<ZEP_NWFileDownload::CFileDownload>; "
         "uint32_t = unsigned int]",
         "ZEP_System::TThread<ZEP_System::TTimer<ZEP_NWFileDownload::CFileDownload>>::Stop"},
        {"uint32_t ZEP_System::TSelector<T, N>::Insert(uint32_t, T*) [with T = "
         "ZEP_NWCommunicationEngine::CCommandServer; int N = 1; uint32_t = unsigned int]",
         "ZEP_System::TSelector<ZEP_NWCommunicationEngine::CCommandServer, 1>::Insert"},
        {"ZEP_CommonKit::CBuffer::CBuffer(uint32_t)", "ZEP_CommonKit::CBuffer::CBuffer"},
        {"virtual ZEP_CommonKit::CBuffer::~CBuffer()", "ZEP_CommonKit::CBuffer::~CBuffer"},
        {"bool ZEP_CommonKit::CBuffer::operator==(const ZEP_CommonKit::CBuffer&) const",
         "ZEP_CommonKit::CBuffer::operator=="},
        {"ZEP_SerializeObject::CSerializeXML& ZEP_SerializeObject::CSerializeXML::operator&(T&) [with T = int]",
         "ZEP_SerializeObject::CSerializeXML::operator&"},
        {"void ZEP_TestKit::CInner::operator()(int)", "ZEP_TestKit::CInner::operator()"},
        {"bool ZEP_TestKit::CKey::operator<(const ZEP_TestKit::CKey&) const", "ZEP_TestKit::CKey::operator<"},
        {"std::vector<int> ZEP_TestKit::CList::Items() const", "ZEP_TestKit::CList::Items"},
        {"uint32_t Kestrion_Start()", "Kestrion_Start"},
        {"int main(int, char**)", "main"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pretty);
        EXPECT_STREQ(c.name, CFuncName(c.pretty).c_str());
    }
}

// The same on names the compiler itself produces at real call sites.
TEST(KitTrace, FunctionNamesAtRealCallSites)
{
    using namespace ZEP_TestKit;
    TNamed<CInner> named;
    EXPECT_EQ("ZEP_TestKit::TNamed<ZEP_TestKit::CInner>::Member", named.Member());
    // A member template's own arguments are not part of the name the compiler gives.
    EXPECT_EQ("ZEP_TestKit::TNamed<ZEP_TestKit::CInner>::Nested", named.Nested(5));
    {
        CInner inner;
        EXPECT_EQ("ZEP_TestKit::CInner::CInner", inner.m_Name);
        EXPECT_TRUE(inner == inner);
        EXPECT_EQ("ZEP_TestKit::CInner::operator==", CInner::s_Operator);
        inner(3);
        EXPECT_EQ("ZEP_TestKit::CInner::operator()", CInner::s_Operator);
    }
    EXPECT_EQ("ZEP_TestKit::CInner::~CInner", CInner::s_Destroyed);
    EXPECT_EQ("ZEP_TestKit::FreeFunction", FreeFunction(1, "x"));
}
