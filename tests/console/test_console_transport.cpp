// The console's frame, its loopback endpoint with the sender check, and the command
// line, seen from a console at the other end of the port.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "commandrpcserver.h"
#include "console/consoletestpeer.h"
#include "globalobject.h"
#include "messageserver.h"
#include "trace.h"
#include "support/require.h"

using namespace kst_console_test;
using ZEP_CommandRPC::CCommandRPCServer;
using ZEP_CommandRPC::CCommandToken;
using ZEP_NWCommunicationEngine::CCommandRPCPacketHeader;
using ZEP_NWCommunicationEngine::CheckUdpOwners;
using ZEP_NWCommunicationEngine::CheckUdpOwnersText;
using ZEP_NWCommunicationEngine::CMessageServer;
using ZEP_NWCommunicationEngine::IMessageAction;
using ZEP_NWCommunicationEngine::tagUdpOwner;

namespace {

// What reached OnMessage.
struct Recorder : IMessageAction {
    uint32_t OnMessage(const char* text, uint32_t length, uint32_t address, uint32_t port) override
    {
        texts.push_back(text);
        lengths.push_back(length);
        senders.push_back(port);
        (void)address;
        return 0;
    }
    std::vector<std::string> texts;
    std::vector<uint32_t> lengths;
    std::vector<uint32_t> senders;
};

// The library's console, started on its own for each test.
class Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0u, Server().Start());
        m_wPort = Server().GetPort();
        ASSERT_GE(m_wPort, 7257);
        ASSERT_LE(m_wPort, 7500);
    }
    void TearDown() override { Server().Stop(); }
    static CCommandRPCServer& Server() { return GetGlobalObject().GetCommandRPCServer(); }
    uint16_t m_wPort = 0;
};

std::string WithoutLine(const std::string& text)
{
    // "[Velmarkit] file function LINE Failed.\n" without the line number
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (isdigit(static_cast<unsigned char>(text[i])) && i > 0 && text[i - 1] == ' ') {
            while (i < text.size() && isdigit(static_cast<unsigned char>(text[i])))
                ++i;
            out += "N";
            --i;
            continue;
        }
        out += text[i];
    }
    return out;
}

const char* const kReceiveFailed =
    "[Velmarkit] client/src/src/messageserver.cpp ZEP_NWCommunicationEngine::CMessageServer::handle_recv N Failed.\n";

// In a child that becomes `uid`: sends the frames to the console from 127.0.0.1 at
// `bindPort` (0: any) and exits with the number of datagrams that came back within
// `waitMs` (100 when the port could not be bound). Only system calls run in the child,
// since the parent has threads.
pid_t SendAsOtherUser(uid_t uid, uint16_t target, uint16_t bindPort, const std::vector<std::string>& frames,
                      int waitMs)
{
    std::vector<const std::string*> list;
    for (const std::string& f : frames)
        list.push_back(&f);
    pid_t child = fork();
    if (child != 0)
        return child;
    if (setgid(uid) != 0 || setuid(uid) != 0)
        _exit(101);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(bindPort);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        _exit(100);
    sockaddr_in to = a;
    to.sin_port = htons(target);
    for (const std::string* f : list)
        (void)!sendto(fd, f->data(), f->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    int got = 0;
    char buffer[2048];
    pollfd p{fd, POLLIN, 0};
    while (got < 99 && poll(&p, 1, waitMs) > 0 && recv(fd, buffer, sizeof buffer, 0) >= 0)
        ++got;
    _exit(got);
}

int ChildResult(pid_t child)
{
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

// ---- the frame ---------------------------------------------------------------------------

// "abc" with its NUL: the bytes of the frame table, nothing of an earlier longer text.
TEST_F(Console, SendFramesTheTextAsTheTableSays)
{
    Peer peer(m_wPort);
    peer.Send("exit");
    peer.Receive(100);
    Server().Send(std::string(900, 'z').c_str(), 901); // a longer line first
    Server().Send("abc", 4);
    std::vector<std::string> frames = peer.ReceiveRaw();
    ASSERT_EQ(2u, frames.size());
    const std::string& f = frames[1];
    ASSERT_EQ(1040u, f.size());
    const unsigned char head[] = {0x05, 0x01, 0x11, 0x54, 0x00, 0x00, 0x10, 0x01, 0x00, 0x00, 0x04, 0x00,
                                  0x61, 0x62, 0x63, 0x00};
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(head), sizeof head), f.substr(0, 16));
    EXPECT_EQ(std::string(1040 - 16, '\0'), f.substr(16)) << "the rest of the text field is zero";

    // Bytes behind a text's terminator never travel.
    const char behind[] = "ab\0secret";
    Server().Send(behind, sizeof behind);
    frames = peer.ReceiveRaw();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(std::string(1040 - 14, '\0'), frames[0].substr(14));
}

// The frame rule apart from the socket: the count and trailing words are not looked at;
// a bad magic or version is logged and dropped; a text without NUL loses its last byte;
// every size but 1040 is refused whole.
TEST(ConsoleFrame, DispatchRule)
{
    CMessageServer server;
    Recorder recorder;
    server.SetAction(&recorder);
    std::string good = Frame("ls", 0x05011154, 0x1001, 7, 0xDEADBEEF);
    EXPECT_EQ(0u, server.Dispatch(reinterpret_cast<const uint8_t*>(good.data()), 1040, 0x7F000001, 5000));
    ASSERT_EQ(1u, recorder.texts.size());
    EXPECT_EQ("ls", recorder.texts[0]);
    EXPECT_EQ(3u, recorder.lengths[0]);

    for (uint32_t magic : {0x05011150u, 0u}) {
        std::string f = Frame("ls", magic);
        EXPECT_EQ(1u, server.Dispatch(reinterpret_cast<const uint8_t*>(f.data()), 1040, 0x7F000001, 5000));
    }
    std::string v = Frame("ls", 0x05011154, 0x1002);
    EXPECT_EQ(1u, server.Dispatch(reinterpret_cast<const uint8_t*>(v.data()), 1040, 0x7F000001, 5000));
    EXPECT_EQ(1u, recorder.texts.size());

    std::string full = Frame(std::string(1024, 'a'), 0x05011154, 0x1001, 1024, 0, false);
    EXPECT_EQ(0u, server.Dispatch(reinterpret_cast<const uint8_t*>(full.data()), 1040, 0x7F000001, 5000));
    ASSERT_EQ(2u, recorder.texts.size());
    EXPECT_EQ(std::string(1023, 'a'), recorder.texts[1]);
    EXPECT_EQ(1024u, recorder.lengths[1]);

    std::string big(65507, '\0');
    memcpy(&big[0], good.data(), good.size());
    for (uint32_t size : {0u, 100u, 1039u, 1041u, 8192u, 65507u})
        EXPECT_EQ(1u, server.Dispatch(reinterpret_cast<const uint8_t*>(big.data()), size, 0x7F000001, 5000))
            << size;
    EXPECT_EQ(2u, recorder.texts.size());
}

// Over the socket: bad sizes and bad frames cost a "Failed" line (mirrored to the peer),
// a short datagram is never joined with the next, and the next good frame is served.
TEST_F(Console, BadDatagramsAreRefusedWholeAndTheNextIsServed)
{
    Peer peer(m_wPort);
    peer.Send("exit");
    ASSERT_TRUE(peer.Receive(100).empty());
    std::string good = Frame("echo served");
    for (size_t size : {0u, 100u, 1039u, 1041u, 8192u, 65507u}) {
        std::string bytes(size, '\0');
        memcpy(&bytes[0], good.data(), size < good.size() ? size : good.size());
        ASSERT_TRUE(peer.SendRaw(bytes)) << size;
        std::vector<std::string> got = peer.Receive(150);
        ASSERT_EQ(1u, got.size()) << size;
        EXPECT_EQ(kReceiveFailed, WithoutLine(got[0])) << size;
    }
    // 100 bytes, then a whole frame: the frame is served on its own.
    peer.SendRaw(std::string(100, 'x'));
    peer.SendRaw(good);
    std::vector<std::string> got = peer.Receive();
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(kReceiveFailed, WithoutLine(got[0]));
    EXPECT_EQ("served ", got[1]);

    peer.SendRaw(Frame("echo x", 0x05011150));
    got = peer.Receive();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(0u, got[0].find("[ZEP_NWCommunicationEngine::CCommandRPCPacketHeader::CheckMagic]:"));
    EXPECT_NE(std::string::npos, got[0].find(" Magic = 83956052  m_dwMagic = 83956048\n"));
    EXPECT_EQ(kReceiveFailed, WithoutLine(got[1]));
    peer.SendRaw(Frame("echo x", 0x05011154, 0x2002));
    got = peer.Receive();
    ASSERT_EQ(2u, got.size());
    EXPECT_NE(std::string::npos, got[0].find("Version = 4097  m_dwVersion = 8194\n"));
    EXPECT_EQ(2u, peer.Ask("echo next").size());
}

// Stop while the selector waits returns at once and frees the port.
TEST(ConsoleFrame, StopWhileWaitingReturns)
{
    CMessageServer server;
    Recorder recorder;
    ASSERT_EQ(0u, server.Start(7257, 7500, &recorder));
    const uint16_t port = server.GetPort();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, server.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    Peer again(0, "127.0.0.1", port);
    EXPECT_TRUE(again.Bound()) << "the port is free again";
    EXPECT_EQ(1u, server.Send("x", 2, 0x7F000001, port)) << "a stopped server sends nothing";
}

// ---- the sender check ---------------------------------------------------------------------

TEST(ConsoleSender, OwnerTable)
{
    const uint32_t me = 1000, other = 1001, lo = 0x7F000001;
    struct Case {
        const char* what;
        std::vector<tagUdpOwner> table;
        uint32_t expected;
    };
    const Case cases[] = {
        {"own socket", {{lo, 5000, me}}, 0},
        {"own wildcard", {{0, 5000, me}}, 0},
        {"another user's", {{lo, 5000, other}}, 1},
        {"none at the port", {{lo, 5001, me}}, 1},
        {"none at all", {}, 1},
        {"mixed owners", {{lo, 5000, me}, {0, 5000, other}}, 1},
        {"other address does not count", {{lo, 5000, me}, {0x7F000002, 5000, other}}, 0},
        {"foreign wildcard", {{0, 5000, other}}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, CheckUdpOwners(c.table.data(), static_cast<uint32_t>(c.table.size()), lo, 5000, me))
            << c.what;
}

TEST(ConsoleSender, TableText)
{
    const std::string head =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref "
        "pointer drops\n";
    const std::string own = "  10: 0100007F:1388 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000 "
                            "       0 111 2 0000000000000000 0\n";
    const std::string foreign = "  11: 00000000:1388 00000000:0000 07 00000000:00000000 00:00000000 00000000  "
                                "1001        0 112 2 0000000000000000 0\n";
    const std::string mapped6 =
        "  12: 0000000000000000FFFF00000100007F:1388 00000000000000000000000000000000:0000 07 00000000:00000000 "
        "00:00000000 00000000  1001        0 113 2 0000000000000000 0\n";
    EXPECT_EQ(0u, CheckUdpOwnersText(head + own, 0x7F000001, 5000, 1000));
    EXPECT_EQ(1u, CheckUdpOwnersText(head + own + foreign, 0x7F000001, 5000, 1000));
    EXPECT_EQ(1u, CheckUdpOwnersText(head + own + mapped6, 0x7F000001, 5000, 1000));
    EXPECT_EQ(1u, CheckUdpOwnersText(own, 0x7F000001, 5000, 1000)) << "no table heading";
    EXPECT_EQ(1u, CheckUdpOwnersText("", 0x7F000001, 5000, 1000));
    EXPECT_EQ(1u, CheckUdpOwnersText(head + own, 0x7F000001, 5001, 1000));
}

// The live check: our own socket passes, the console's own address and port do not,
// nor does any source outside 127.0.0.0/8; a table that cannot be read refuses.
TEST(ConsoleSender, LiveCheck)
{
    Peer mine(9);
    EXPECT_EQ(0u, ZEP_NWCommunicationEngine::CheckConsoleSender(0x7F000001, mine.Port(), 7257));
    EXPECT_EQ(1u, ZEP_NWCommunicationEngine::CheckConsoleSender(0x7F000001, 7257, 7257));
    EXPECT_EQ(1u, ZEP_NWCommunicationEngine::CheckConsoleSender(0x0A000001, mine.Port(), 7257));
    ZEP_NWCommunicationEngine::SetUdpTablePaths("/nonexistent/udp", "/nonexistent/udp6");
    EXPECT_EQ(1u, ZEP_NWCommunicationEngine::CheckConsoleSender(0x7F000001, mine.Port(), 7257));
    ZEP_NWCommunicationEngine::SetUdpTablePaths(nullptr, nullptr);
}

// A failed lookup refuses the datagram: no answer, no peer.
TEST_F(Console, FailedLookupRefuses)
{
    Peer peer(m_wPort);
    ZEP_NWCommunicationEngine::SetUdpTablePaths("/nonexistent/udp", "/nonexistent/udp6");
    EXPECT_TRUE(peer.Ask("ls").empty());
    EXPECT_EQ(0u, Server().GetPeerPort());
    ZEP_NWCommunicationEngine::SetUdpTablePaths(nullptr, nullptr);
    EXPECT_EQ(9u, peer.Ask("ls").size());
}

// Another user's console gets nothing and does not take the log over (root only: the
// sender becomes another user in a child).
TEST_F(Console, AnotherUserGetsNothing)
{
    KST_REQUIRE_ROOT(); // to send as another user
    Peer mine(m_wPort);
    ASSERT_EQ(9u, mine.Ask("ls").size());
    const int got = ChildResult(SendAsOtherUser(
        65534, m_wPort, 0, {Frame("cd CCmdAttributeProxy"), Frame("SetAttribute 2 1234"), Frame("ls")}, 500));
    EXPECT_EQ(0, got) << "the other user got datagrams";
    EXPECT_EQ(mine.Port(), Server().GetPeerPort());
    uint32_t value = 0;
    GetGlobalObject().GetAttributeProxy().Get(2, &value);
    EXPECT_NE(1234u, value);
    EXPECT_STREQ("", Server().GetCurrentInterface());
    // The real console still has its mirror.
    ZEP_System::Trace("still mine\n");
    std::vector<std::string> lines = mine.Receive();
    EXPECT_EQ(1u, CountContaining(lines, "still mine"));
}

// A sender outside the loopback network (bound to one of this host's other addresses)
// gets nothing either.
TEST_F(Console, NonLoopbackSenderGetsNothing)
{
    uint32_t list[32] = {};
    uint32_t count = 32;
    ZEP_System::CSocketFacade facade;
    KST_SKIP_UNLESS(facade.GetLocalAddress(list, &count) == 0 && count != 0, "KST_REQUIRE_ADAPTER",
                    "no address besides loopback");
    char text[16] = {};
    inet_ntop(AF_INET, &list[0], text, sizeof text);
    Peer outside(m_wPort, text);
    ASSERT_TRUE(outside.Bound()) << "cannot bind " << text;
    EXPECT_TRUE(outside.Ask("ls").empty());
    EXPECT_EQ(0u, Server().GetPeerPort());
}

// ---- the command line ---------------------------------------------------------------------

TEST(ConsoleLine, SplitTable)
{
    struct Case {
        const char* text;
        std::vector<std::string> tokens;
        uint32_t firstEnd;
    };
    const std::string seventy(70, 'w');
    const Case cases[] = {
        {"ls", {"ls"}, 2},
        {"SayHi3 1,2,3", {"SayHi3", "1", "2", "3"}, 6},
        {"sayhi3 (1)(2)(3)", {"sayhi3", "1", "2", "3"}, 6},
        {"Say;Hi1 5", {"SayHi1", "5"}, 7},
        {"( , )", {}, 0},
        {"  cd \t x\t ", {"cd", "x"}, 4},
        {"a b c d e f g h i j k l m", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}, 1},
        {"echo\n", {"echo"}, 5},
    };
    for (const Case& c : cases) {
        CCommandToken t;
        EXPECT_EQ(0u, t.Split(c.text, " ,()", ";")) << c.text;
        std::vector<std::string> got;
        for (uint32_t i = 0; i < t.Count(); ++i)
            got.push_back(t.At(i));
        EXPECT_EQ(c.tokens, got) << c.text;
        if (!c.tokens.empty()) {
            EXPECT_EQ(c.firstEnd, t.FirstEnd()) << c.text;
        }
    }
    CCommandToken t;
    EXPECT_EQ(1u, t.Split("", " ", ";"));
    EXPECT_EQ(1u, t.Split(nullptr, " ", ";"));
    EXPECT_EQ(0u, t.Split(("x " + seventy).c_str(), " ,()", ";"));
    ASSERT_EQ(2u, t.Count());
    EXPECT_EQ(std::string(63, 'w'), t.At(1));
    const char* p = nullptr;
    EXPECT_EQ(1u, t.Get(2, &p));
    EXPECT_EQ(0u, t.Get(1, &p));
}

TEST_F(Console, FindControlIgnoresCase)
{
    CCommandRPCServer::Handler h = nullptr;
    for (const char* name : {"exit", "cd", "dir", "ls", "echo", "LS", "Echo", "CD", "eXiT"})
        EXPECT_EQ(0u, Server().FindControl(name, &h)) << name;
    for (const char* name : {"", "l", "lss", "quit"})
        EXPECT_EQ(1u, Server().FindControl(name, &h)) << name;
}

TEST_F(Console, BuiltIns)
{
    Peer peer(m_wPort);
    EXPECT_EQ((std::vector<std::string>{"interface list\n{", "\n\tCCmdSayHi", "\n\tCCmdReconnect",
                                        "\n\tCCmdClientManager", "\n\tCCmdSocketGuard", "\n\tCCmdClientService",
                                        "\n\tCCmdAttributeProxy", "\n\tCCmdRealStreamMonitor", "\n};\n"}),
              peer.Ask("ls"));
    EXPECT_EQ(peer.Port(), Server().GetPeerPort());
    EXPECT_TRUE(peer.Ask("\nls").empty()) << "a line that begins with a line feed";
    EXPECT_TRUE(peer.Ask("exit").empty());
    EXPECT_EQ((std::vector<std::string>{"error: invalid parameter:cd.\n"}), peer.Ask("cd"));
    EXPECT_EQ((std::vector<std::string>{"error: invalid parameter:cd nowhere.\n"}), peer.Ask("cd nowhere"));
    EXPECT_EQ((std::vector<std::string>{"error: invalid parameter:dir nowhere.\n"}), peer.Ask("dir nowhere"));
    EXPECT_EQ((std::vector<std::string>{"error: invalid command:SayHi1 5.\n"}), peer.Ask("SayHi1 5"));
    EXPECT_EQ((std::vector<std::string>{"enter:ccmdsayhi\n"}), peer.Ask("cd ccmdsayhi"));
    std::vector<std::string> hi = peer.Ask("SayHi0");
    ASSERT_EQ(1u, hi.size());
    EXPECT_EQ("[ZEP_CommandRPCInterface::CCmdSayHi::SayHi0 : N].\n", WithoutLine(hi[0]));
    EXPECT_EQ((std::vector<std::string>{"enter:/\n"}), peer.Ask("cd .."));
    EXPECT_EQ((std::vector<std::string>{"enter:/\n"}), peer.Ask("CD /"));
    std::vector<std::string> echo = peer.Ask("echo a b");
    ASSERT_EQ(3u, echo.size());
    EXPECT_EQ("a ", echo[0]);
    EXPECT_EQ("b ", echo[1]);
    EXPECT_EQ(0u, echo[2].find("process:" + std::to_string(getpid()) + " thread:"));
    // A received "%s%n%s" is only ever text.
    EXPECT_EQ((std::vector<std::string>{"error: invalid command:%s%n%s.\n"}), peer.Ask("%s%n%s"));
}

// A line without tokens is answered to the previous peer and adopts nobody; a new
// sender's line moves the peer; a sender on the peer's port at another address does not.
TEST_F(Console, PeerChanges)
{
    Peer first(m_wPort, "127.0.0.1", 0, true);
    Peer second(m_wPort);
    EXPECT_TRUE(first.Ask("exit").empty());
    second.Send("( , )");
    EXPECT_TRUE(second.Receive().empty());
    EXPECT_EQ((std::vector<std::string>{"error: invalid command:( , ).\n"}), first.Receive());
    EXPECT_EQ(first.Port(), Server().GetPeerPort());

    Peer same(m_wPort, "127.0.0.2", first.Port(), true);
    if (same.Bound()) {
        same.Send("echo x");
        EXPECT_TRUE(same.Receive().empty());
        EXPECT_EQ(2u, first.Receive().size()) << "the replies still go to the first console";
    }
    EXPECT_EQ(2u, second.Ask("echo y").size());
    EXPECT_EQ(second.Port(), Server().GetPeerPort());
    EXPECT_TRUE(first.Receive(100).empty());
}

// Nothing is mirrored before the first command line, nor after the console stops.
TEST_F(Console, MirrorOnlyWhileAPeerIsKnown)
{
    Peer peer(m_wPort);
    ZEP_System::Trace("before any line\n");
    EXPECT_TRUE(peer.Receive(100).empty());
    peer.Ask("exit");
    ZEP_System::Trace("mirrored\n");
    EXPECT_EQ((std::vector<std::string>{"mirrored\n"}), peer.Receive());
    Server().Stop();
    ZEP_System::Trace("after stop\n");
    EXPECT_TRUE(peer.Receive(100).empty());
    EXPECT_EQ(1u, Server().Send("x", 2));
    ASSERT_EQ(0u, Server().Start());
    m_wPort = Server().GetPort();
    EXPECT_EQ(1u, Server().Start()) << "a second start while started";
}

// Eight threads logging at once: every line arrives whole, once.
TEST_F(Console, ConcurrentLinesArriveWhole)
{
    Peer peer(m_wPort);
    peer.Ask("exit");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                ZEP_System::ConsoleTrace("thread %d line %d %s\n", t, i, std::string(200, 'a' + t).c_str());
        });
    for (auto& th : threads)
        th.join();
    std::vector<std::string> lines = peer.Receive(300);
    ASSERT_EQ(400u, lines.size());
    for (const std::string& l : lines) {
        int t = -1, i = -1;
        ASSERT_EQ(2, sscanf(l.c_str(), "thread %d line %d", &t, &i)) << l;
        EXPECT_EQ("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                      std::string(200, static_cast<char>('a' + t)) + "\n",
                  l);
    }
}

// A sender's port given up and taken by another user straight after a good check is
// refused at once: the socket behind the port is looked up for every datagram (root only).
TEST_F(Console, PortRetakenByAnotherUserIsRefused)
{
    KST_REQUIRE_ROOT(); // to send as another user
    int got = 100;
    // 100: something else took the port between the two sends; another port is tried.
    for (int attempt = 0; attempt < 10 && got == 100; ++attempt) {
        uint16_t port = 0;
        {
            Peer mine(m_wPort);
            ASSERT_EQ(9u, mine.Ask("ls").size());
            port = mine.Port();
        }
        Server().ClearPeer();
        got = ChildResult(SendAsOtherUser(65534, m_wPort, port, {Frame("ls")}, 400));
    }
    ASSERT_NE(100, got) << "the port was taken by someone else ten times over";
    EXPECT_EQ(0, got) << "the other user got answers";
    EXPECT_EQ(0u, Server().GetPeerPort());
}
