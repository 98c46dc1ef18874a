// The console's frame, its loopback endpoint with the sender check, and the command
// line, seen from a console at the other end of the port.
#include <gtest/gtest.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "commandrpcserver.h"
#include "console/consoletestpeer.h"
#include "globalobject.h"
#include "messageserver.h"
#include "support/require.h"
#include "trace.h"
#include "support/require.h"

using namespace kst_console_test;
using ZEP_CommandRPC::CCommandRPCServer;
using ZEP_CommandRPC::CCommandToken;
using ZEP_NWCommunicationEngine::CCommandRPCPacketHeader;
using ZEP_NWCommunicationEngine::CheckConsoleSender;
using ZEP_NWCommunicationEngine::CheckUdpOwners;
using ZEP_NWCommunicationEngine::CMessageServer;
using ZEP_NWCommunicationEngine::CUdpPortOwners;
using ZEP_NWCommunicationEngine::IMessageAction;
using ZEP_NWCommunicationEngine::ReadUdpDiagBatch;
using ZEP_NWCommunicationEngine::SetUdpLookupFailure;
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

// The system's answer to a dump, batch by batch: entries at the port kept (IPv4, IPv6
// wildcard and IPv4-mapped), others passed over, and any bad or failed answer refused.
TEST(ConsoleSender, DiagnosticsAnswer)
{
    const uint32_t seq = 77;
    auto entry = [](uint8_t family, std::vector<uint32_t> src, uint16_t port, uint32_t uid, uint32_t sequence) {
        std::string m(NLMSG_LENGTH(sizeof(inet_diag_msg)), '\0');
        nlmsghdr h{};
        h.nlmsg_len = static_cast<uint32_t>(m.size());
        h.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        h.nlmsg_seq = sequence;
        inet_diag_msg d{};
        d.idiag_family = family;
        d.id.idiag_sport = htons(port);
        for (size_t i = 0; i < src.size() && i < 4; ++i)
            d.id.idiag_src[i] = htonl(src[i]);
        d.idiag_uid = uid;
        memcpy(&m[0], &h, sizeof h);
        memcpy(&m[NLMSG_HDRLEN], &d, sizeof d);
        return m;
    };
    auto control = [](uint16_t type, int32_t code, uint32_t sequence) {
        std::string m(NLMSG_LENGTH(sizeof(int32_t)), '\0');
        nlmsghdr h{};
        h.nlmsg_len = static_cast<uint32_t>(m.size());
        h.nlmsg_type = type;
        h.nlmsg_seq = sequence;
        memcpy(&m[0], &h, sizeof h);
        memcpy(&m[NLMSG_HDRLEN], &code, sizeof code);
        return m;
    };
    const uint32_t lo = 0x7F000001;
    const std::string done = control(NLMSG_DONE, 0, seq);
    const std::string v4 = entry(AF_INET, {lo}, 5000, 1000, seq);
    struct Case {
        const char* what;
        std::string batch;
        uint32_t max;
        uint32_t result;
        std::vector<tagUdpOwner> owners;
    };
    const Case cases[] = {
        {"one IPv4 socket, then the end", v4 + done, 8, 2, {{lo, 5000, 1000}}},
        {"more to come", v4, 8, 0, {{lo, 5000, 1000}}},
        {"IPv6 wildcard and mapped kept, loopback ::1 left out",
         entry(AF_INET6, {0, 0, 0, 0}, 5000, 1001, seq) + entry(AF_INET6, {0, 0, 0xFFFF, lo}, 5000, 1002, seq) +
             entry(AF_INET6, {0, 0, 0, 1}, 5000, 1003, seq) + done,
         8, 2, {{0, 5000, 1001}, {lo, 5000, 1002}}},
        {"another port left out", entry(AF_INET, {lo}, 5001, 1000, seq) + done, 8, 2, {}},
        {"an abandoned dump's answer passed over", entry(AF_INET, {lo}, 5000, 1, seq - 1) + done, 8, 2, {}},
        {"an error answer", control(NLMSG_ERROR, -1, seq), 8, 1, {}},
        {"a dump that failed part way", v4 + control(NLMSG_DONE, -16, seq), 8, 1, {{lo, 5000, 1000}}},
        {"a message longer than the batch", v4.substr(0, v4.size() - 4), 8, 1, {}},
        {"a length below the header", std::string(NLMSG_HDRLEN, '\0'), 8, 1, {}},
        {"an entry cut short", control(SOCK_DIAG_BY_FAMILY, 0, seq), 8, 1, {}},
        {"bytes after the last message", v4 + "xy", 8, 1, {{lo, 5000, 1000}}},
        {"more entries than allowed", v4 + v4 + v4, 2, 1, {{lo, 5000, 1000}, {lo, 5000, 1000}}},
    };
    for (const Case& c : cases) {
        std::vector<tagUdpOwner> owners;
        EXPECT_EQ(c.result, ReadUdpDiagBatch(reinterpret_cast<const uint8_t*>(c.batch.data()),
                                             static_cast<uint32_t>(c.batch.size()), seq, 5000, &owners, c.max))
            << c.what;
        ASSERT_EQ(c.owners.size(), owners.size()) << c.what;
        for (size_t i = 0; i < owners.size(); ++i) {
            EXPECT_EQ(c.owners[i].dwAddress, owners[i].dwAddress) << c.what;
            EXPECT_EQ(c.owners[i].dwUid, owners[i].dwUid) << c.what;
            EXPECT_EQ(5000, owners[i].wPort) << c.what;
        }
    }
}

// The live check: our own socket passes, as does our IPv6 wildcard; the console's own
// address and port do not, nor a port without a socket, nor any source outside
// 127.0.0.0/8; a lookup that is closed or fails refuses.
TEST(ConsoleSender, LiveCheck)
{
    Peer mine(9);
    CUdpPortOwners owners;
    EXPECT_EQ(1u, CheckConsoleSender(owners, 0x7F000001, mine.Port(), 7257)) << "not open";
    ASSERT_EQ(0u, owners.Open());
    EXPECT_EQ(0u, CheckConsoleSender(owners, 0x7F000001, mine.Port(), 7257));
    EXPECT_EQ(1u, CheckConsoleSender(owners, 0x7F000001, 7257, 7257));
    EXPECT_EQ(1u, CheckConsoleSender(owners, 0x0A000001, mine.Port(), 7257));
    EXPECT_EQ(1u, CheckConsoleSender(owners, 0x7F000002, mine.Port(), 7257)) << "bound to another address";
    uint16_t gone = 0;
    {
        Peer closed(9);
        gone = closed.Port();
    }
    EXPECT_EQ(1u, CheckConsoleSender(owners, 0x7F000001, gone, 7257)) << "no socket at the port";
    const int six = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    socklen_t length = sizeof any;
    if (six >= 0 && bind(six, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
        getsockname(six, reinterpret_cast<sockaddr*>(&any), &length) == 0) {
        EXPECT_EQ(0u, CheckConsoleSender(owners, 0x7F000001, ntohs(any.sin6_port), 7257)) << "own IPv6 wildcard";
    }
    if (six >= 0)
        close(six);
    SetUdpLookupFailure(true);
    EXPECT_EQ(1u, CheckConsoleSender(owners, 0x7F000001, mine.Port(), 7257));
    SetUdpLookupFailure(false);
    owners.Close();
    EXPECT_EQ(1u, CheckConsoleSender(owners, 0x7F000001, mine.Port(), 7257)) << "closed";
}

// More sockets at one port than a lookup reads: refused (a lookup stays bounded whatever
// the system holds), and the next lookup is answered afresh.
TEST(ConsoleSender, TooManySocketsAtOnePortRefuse)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < CUdpPortOwners::MAX_SOCKETS + 64)
        GTEST_SKIP() << "too few descriptors allowed";
    std::vector<std::unique_ptr<Peer>> crowd;
    crowd.emplace_back(new Peer(9, "127.0.0.1", 0, true));
    const uint16_t port = crowd[0]->Port();
    while (crowd.size() <= CUdpPortOwners::MAX_SOCKETS) {
        crowd.emplace_back(new Peer(9, "127.0.0.1", port, true));
        ASSERT_TRUE(crowd.back()->Bound()) << crowd.size();
    }
    CUdpPortOwners owners;
    ASSERT_EQ(0u, owners.Open());
    EXPECT_EQ(1u, CheckConsoleSender(owners, 0x7F000001, port, 7257));
    crowd.resize(2);
    EXPECT_EQ(0u, CheckConsoleSender(owners, 0x7F000001, port, 7257)) << "the next lookup after one given up";
}

// A failed lookup refuses the datagram: no answer, no peer.
TEST_F(Console, FailedLookupRefuses)
{
    Peer peer(m_wPort);
    SetUdpLookupFailure(true);
    EXPECT_TRUE(peer.Ask("ls").empty());
    EXPECT_EQ(0u, Server().GetPeerPort());
    SetUdpLookupFailure(false);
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

// ---- what another local user can still reach -------------------------------------------

namespace {

// In a child: becomes the other user (exit 101 when it cannot) and binds a socket to
// 127.0.0.1 at `port` (0: any); the socket, or -1, and the port it got.
int OtherUsersSocket(uint16_t port, uint16_t* pBound)
{
    if (setgid(65534) != 0 || setuid(65534) != 0)
        _exit(101);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t length = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *pBound = ntohs(a.sin_port);
    return fd;
}

// A socket of another user bound to 127.0.0.1 at `port`, in a child: it counts the
// frames whose text holds `marker` until a frame "GATE-END" comes (sent by the test
// straight to the port, after everything it wants to see or not see). Exit code: the
// count, 100 when the port could not be bound, 102 when the gate never came.
struct ForeignListener {
    pid_t child = -1;
    bool Start(uint16_t port, const char* marker)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return false;
        child = fork();
        if (child == 0) {
            close(ready[0]);
            uint16_t taken = 0;
            const int fd = OtherUsersSocket(port, &taken);
            const char bound = fd >= 0 ? 1 : 0;
            (void)!write(ready[1], &bound, 1);
            if (bound == 0)
                _exit(100);
            int got = 0;
            char buffer[2048];
            pollfd p{fd, POLLIN, 0};
            while (poll(&p, 1, 10000) > 0) {
                const ssize_t n = recv(fd, buffer, sizeof buffer - 1, 0);
                if (n < 0)
                    break;
                buffer[n] = '\0';
                const char* text = n == 1040 ? buffer + 12 : buffer;
                if (strstr(text, "GATE-END") != nullptr)
                    _exit(got);
                if (strstr(text, marker) != nullptr && got < 99)
                    ++got;
            }
            _exit(102);
        }
        close(ready[1]);
        char bound = 0;
        const bool ok = read(ready[0], &bound, 1) == 1 && bound == 1;
        close(ready[0]);
        return ok;
    }
    // Sends the gate and gives the child's count.
    int Finish(uint16_t port)
    {
        Peer gate(port);
        gate.SendRaw(Frame("GATE-END"));
        return ChildResult(child);
    }
};

// Mirrors filler lines until the console has no peer any more, or the wait is over.
bool MirrorUntilNoPeer(CCommandRPCServer& server, int waitMs = 3000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (server.GetPeerPort() != 0 && std::chrono::steady_clock::now() < end) {
        ZEP_System::Trace("filler line\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return server.GetPeerPort() == 0;
}

} // namespace

// The developer's console goes away. Its port stays free, or another user takes it: the
// peer is dropped at the next look, and no later line of the library reaches the port.
// While the console's socket lives, it stays the peer across the looks.
TEST_F(Console, PeerIsDroppedOnceItsSocketIsGoneOrAnotherUsers)
{
    enum Then { KEEP, CLOSE, TAKE };
    const struct {
        const char* what;
        Then then;
    } cases[] = {{"the socket lives on", KEEP}, {"the socket is gone", CLOSE}, {"another user took the port", TAKE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.then == TAKE) {
            KST_REQUIRE_ROOT();
        }
        std::unique_ptr<Peer> mine(new Peer(m_wPort));
        ASSERT_EQ(9u, mine->Ask("ls").size());
        const uint16_t port = mine->Port();
        if (c.then == KEEP) {
            // Long past the look-up's interval: still the peer, still mirrored to.
            const auto end = std::chrono::steady_clock::now() +
                             std::chrono::milliseconds(3 * CCommandRPCServer::PEER_RECHECK_MS);
            while (std::chrono::steady_clock::now() < end) {
                ZEP_System::Trace("filler line\n");
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_EQ(port, Server().GetPeerPort());
            ZEP_System::Trace("MARK kept\n");
            EXPECT_EQ(1u, CountContaining(mine->ReceiveUntil("MARK kept"), "MARK kept"));
            continue;
        }
        mine.reset();
        ForeignListener other;
        if (c.then == TAKE) {
            ASSERT_TRUE(other.Start(port, "MARK")) << "the port was taken meanwhile";
        }
        EXPECT_TRUE(MirrorUntilNoPeer(Server())) << "the peer stays while its socket is gone or another user's";
        ZEP_System::Trace("MARK a line of the library\n");
        if (c.then == TAKE) {
            EXPECT_EQ(0, other.Finish(port)) << "another user's socket received the library's line";
        }
    }
}

namespace {

// Holds the selector thread in each text "hold" until released; records every text.
struct HeldRecorder : IMessageAction {
    uint32_t OnMessage(const char* text, uint32_t length, uint32_t address, uint32_t port) override
    {
        (void)length;
        (void)address;
        (void)port;
        std::unique_lock<std::mutex> guard(lock);
        texts.push_back(text);
        wake.notify_all();
        if (strcmp(text, "hold") == 0) {
            const uint32_t release = releases;
            wake.wait(guard, [&] { return releases != release; });
        }
        return 0;
    }
    bool WaitFor(const std::string& text, int ms = 5000)
    {
        std::unique_lock<std::mutex> guard(lock);
        return wake.wait_for(guard, std::chrono::milliseconds(ms),
                             [&] { return std::find(texts.begin(), texts.end(), text) != texts.end(); });
    }
    // Ends the hold under way (each "hold" waits for the next release).
    void Release()
    {
        std::lock_guard<std::mutex> guard(lock);
        ++releases;
        wake.notify_all();
    }
    size_t Count(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
    }
    bool WaitForCount(const std::string& text, size_t count, int ms = 5000)
    {
        std::unique_lock<std::mutex> guard(lock);
        return wake.wait_for(guard, std::chrono::milliseconds(ms), [&] {
            return static_cast<size_t>(std::count(texts.begin(), texts.end(), text)) >= count;
        });
    }
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::string> texts;
    uint32_t releases = 0;
};

} // namespace

// Another user's datagram waits in the queue while the console is busy; its port is
// given up and then held by a socket of the library's own user. Once it has waited past
// the bound, it is dropped unread instead of being judged by the port's new holder.
TEST(ConsoleQueue, AnotherUsersDatagramThatWaitedTooLongIsDropped)
{
    KST_REQUIRE_ROOT();
    CMessageServer server;
    HeldRecorder recorder;
    ASSERT_EQ(0u, server.Start(7257, 7500, &recorder));
    Peer dev(server.GetPort());
    dev.Send("hold");
    ASSERT_TRUE(recorder.WaitFor("hold"));
    int ports[2];
    ASSERT_EQ(0, pipe(ports));
    const std::string frame = Frame("from another user");
    const uint16_t target = server.GetPort();
    pid_t child = fork();
    if (child == 0) {
        uint16_t port = 0;
        const int fd = OtherUsersSocket(0, &port);
        if (fd < 0)
            _exit(100);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(target);
        (void)!sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(fd);
        (void)!write(ports[1], &port, sizeof port);
        _exit(0);
    }
    uint16_t port = 0;
    ASSERT_EQ(static_cast<ssize_t>(sizeof port), read(ports[0], &port, sizeof port));
    close(ports[0]);
    close(ports[1]);
    ASSERT_EQ(0, ChildResult(child));
    Peer later(target, "127.0.0.1", port); // any socket of the library's user
    ASSERT_TRUE(later.Bound());
    // The datagram's wait, past the bound, is what this test is about.
    std::this_thread::sleep_for(std::chrono::milliseconds(CMessageServer::MAX_QUEUE_AGE_MS + 200));
    recorder.Release();
    dev.Send("end");
    ASSERT_TRUE(recorder.WaitFor("end"));
    {
        std::lock_guard<std::mutex> guard(recorder.lock);
        EXPECT_EQ(0, std::count(recorder.texts.begin(), recorder.texts.end(), "from another user"))
            << "the other user's datagram was judged by the port's new holder";
    }
    server.Stop();
}

// Another user binds the wildcard (IPv4, or IPv6 with its IPv4-mapped reach) at the
// developer's port, both with address reuse, and speaks straight after the developer:
// every socket at that port is judged, so its line is refused.
TEST_F(Console, AnotherUsersWildcardOnTheSamePortIsRefused)
{
    KST_REQUIRE_ROOT();
    for (const int family : {AF_INET, AF_INET6}) {
        SCOPED_TRACE(family == AF_INET ? "0.0.0.0" : "[::]");
        Peer dev(m_wPort, "127.0.0.1", 0, true);
        ASSERT_EQ((std::vector<std::string>{"enter:CCmdAttributeProxy\n"}), dev.Ask("cd CCmdAttributeProxy", 100));
        uint32_t before = 0;
        GetGlobalObject().GetAttributeProxy().Get(2, &before);
        const uint32_t value = before == 4321 ? 4322 : 4321;
        const std::string frame = Frame("SetAttribute 2 " + std::to_string(value));
        const uint16_t port = dev.Port(), target = m_wPort;
        int sent[2], go[2];
        ASSERT_EQ(0, pipe(sent));
        ASSERT_EQ(0, pipe(go));
        pid_t child = fork();
        if (child == 0) {
            close(sent[0]);
            close(go[1]);
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(101);
            const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            int one = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_storage any{};
            sockaddr_storage to{};
            socklen_t length = 0;
            if (family == AF_INET) {
                auto* a = reinterpret_cast<sockaddr_in*>(&any);
                a->sin_family = AF_INET;
                a->sin_port = htons(port);
                auto* t = reinterpret_cast<sockaddr_in*>(&to);
                t->sin_family = AF_INET;
                t->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                t->sin_port = htons(target);
                length = sizeof(sockaddr_in);
            } else {
                auto* a = reinterpret_cast<sockaddr_in6*>(&any);
                a->sin6_family = AF_INET6;
                a->sin6_port = htons(port);
                auto* t = reinterpret_cast<sockaddr_in6*>(&to);
                t->sin6_family = AF_INET6;
                inet_pton(AF_INET6, "::ffff:127.0.0.1", &t->sin6_addr);
                t->sin6_port = htons(target);
                length = sizeof(sockaddr_in6);
            }
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&any), length) != 0)
                _exit(100);
            const bool ok = sendto(fd, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), length) ==
                            static_cast<ssize_t>(frame.size());
            (void)!write(sent[1], "s", 1);
            char c = 0;
            (void)!read(go[0], &c, 1); // the socket stays until the console has read the line
            _exit(ok ? 0 : 103);
        }
        close(sent[1]);
        close(go[0]);
        char c = 0;
        const bool childSent = read(sent[0], &c, 1) == 1;
        // The console reads in order: once a later line is answered, the other user's was read.
        Peer gate(m_wPort);
        const std::vector<std::string> answer = childSent ? gate.Ask("echo gate", 100) : std::vector<std::string>{};
        close(sent[0]);
        (void)!write(go[1], "g", 1);
        close(go[1]);
        const int result = ChildResult(child);
        if (family == AF_INET6 && result == 100)
            continue; // no IPv6 here
        ASSERT_EQ(0, result);
        EXPECT_EQ(1u, CountContaining(answer, "gate "));
        uint32_t after = 0;
        GetGlobalObject().GetAttributeProxy().Get(2, &after);
        EXPECT_NE(value, after) << "the other user's SetAttribute ran";
        GetGlobalObject().GetAttributeProxy().Set(2, before);
        dev.Ask("cd /", 50);
    }
}

// Datagrams from sockets closed straight after sending (nothing of theirs is left to
// judge) are refused. Within one second only a budget of them costs a lookup; the
// developer's console, the last sender accepted, is still looked up and served.
TEST(ConsoleQueue, RefusalsSpendABoundedNumberOfLookups)
{
    CMessageServer server;
    HeldRecorder recorder;
    ASSERT_EQ(0u, server.Start(7257, 7500, &recorder));
    Peer dev(server.GetPort());
    const uint32_t before = server.GetLookups();
    const std::string frame = Frame("from a closed socket");
    const uint32_t bursts = 5, perBurst = 40; // a burst fits the console's queue
    for (uint32_t b = 0; b < bursts; ++b) {
        // The selector thread waits in "hold" while the burst's sockets send and close.
        dev.Send("hold");
        ASSERT_TRUE(recorder.WaitForCount("hold", b + 1)) << "the developer's console is served in burst " << b;
        for (uint32_t i = 0; i < perBurst; ++i) {
            Peer gone(server.GetPort());
            ASSERT_TRUE(gone.SendRaw(frame));
        }
        recorder.Release();
    }
    dev.Send("end");
    ASSERT_TRUE(recorder.WaitFor("end"));
    EXPECT_EQ(0u, recorder.Count("from a closed socket"));
    const uint32_t spent = server.GetLookups() - before;
    // Two dumps (IPv4, IPv6) per look: the refusals' within at most two seconds, and one
    // look for each of the developer's lines.
    const uint32_t allowed = 2 * (2 * CMessageServer::REFUSAL_BUDGET + bursts + 1);
    EXPECT_LE(spent, allowed) << "of " << bursts * perBurst << " refused datagrams";
    server.Stop();
}
