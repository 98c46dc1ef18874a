// The socket facade over loopback: connect outcomes and their log lines, names and
// address forms, the send retry rule, timed receives, datagrams (an oversized one fails),
// listening and accepting, socket options, and the adapter queries.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <string>
#include <thread>

#include "socketfacade.h"
#include "sockets/sockets_support.h"
#include "support/require.h"

using namespace sockets_test;
using kit_test::MatchesWithLineNumber;
using ZEP_System::CSocketFacade;
using ZEP_System::INVALID_SOCKET_HANDLE;
using ZEP_System::SOCKET_KIND_TCP;
using ZEP_System::SOCKET_KIND_UDP;

namespace {

// Answers -1 when the query itself fails. None of the values expected in these tests is -1, so a
// failed query can't pass for a match.
int IntOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t size = sizeof value;
    if (::getsockopt(fd, level, name, &value, &size) != 0)
        return -1;
    return value;
}

// Asks for the descriptor flags, a query that fails when the number is not open. A number that has
// been closed and then handed out again counts as open, so check right after the call under test.
bool IsOpen(uint32_t socket)
{
    return ::fcntl(static_cast<int>(socket), F_GETFD) >= 0;
}

bool HasCloseOnExec(uint32_t socket)
{
    // The sign has to be tested before the mask: a failed call gives -1, which has every bit set
    // and would look like FD_CLOEXEC.
    int flags = ::fcntl(static_cast<int>(socket), F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

// Used for both connected and accepted sockets. With these values a silent peer is given up after
// about 15 + 10 * 15 = 165 seconds.
void ExpectKeepAlive(uint32_t socket)
{
    const int fd = static_cast<int>(socket);
    EXPECT_EQ(IntOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 15);
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 15);
    EXPECT_EQ(IntOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 10);
}

std::string Text(int value)
{
    return std::to_string(value);
}

// Fills the accept queue of a listener that never accepts: the next connection attempt
// gets no answer and waits until its time-out.
struct CFullListener {
    CFullListener()
    {
        // Even with a backlog of 0 Linux queues a completed connection, so the constructor makes
        // several attempts rather than one.
        m_Listener.Reset(RawListener(0, &m_wPort));
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, because an attempt that finds the queue full would otherwise hold up
            // the constructor. The result of connect is ignored for the same reason: "in progress"
            // is the normal answer here.
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            struct sockaddr_in a = Loopback(m_wPort);
            ::connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a);
            m_Fill.emplace_back(fd);
        }
        // Gives the handshakes time to finish, so that the queue is full before a test connects.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    CFd m_Listener;
    uint16_t m_wPort = 0;
    // Keeps the filling sockets open for as long as the fixture lives. When the vector grows,
    // moving a CFd empties the old one, so no descriptor is closed twice.
    std::vector<CFd> m_Fill;
};

} // namespace

// Each table row makes one Client call and checks its result, its duration and its log output.
// Successful rows go on to check the state of the connected socket.
TEST(SocketFacade, ConnectOutcomesOverLoopback)
{
    uint16_t listenPort = 0;
    CFd listener(RawListener(8, &listenPort));
    const uint16_t closedPort = ClosedPort();
    CFullListener full;

    enum Target { kListener, kClosed, kFull };
    struct Case {
        const char* name;
        Target target;
        // 0 is expected to go through BlockClient, any other value through NoBlockClient; the
        // function name looked for in the log follows from this.
        uint32_t timeout;
        uint32_t result;
        const char* suffix; // the connect line after "<function> <line>", or null for none
        // The lower bound proves that a time-out was really waited for: 250 ms for a 300 ms
        // time-out leaves some slack for the timers. The upper bounds are wide so that a busy
        // machine does not fail the test.
        int64_t minMs;
        int64_t maxMs;
    } cases[] = {
        {"blocking to a listener", kListener, 0, 0, nullptr, 0, 5000},
        {"non-blocking to a listener", kListener, 1000, 0, nullptr, 0, 5000},
        {"blocking to a closed port", kClosed, 0, 14, " connect:127.0.0.1 %d Failed syserr:111\n", 0, 5000},
        // A refusal is known at once: it does not wait for the time-out.
        {"non-blocking to a closed port", kClosed, 5000, 14, " connect:127.0.0.1 %d timeout:5000ms syserr:111\n", 0,
         2500},
        {"non-blocking to a full backlog", kFull, 300, 14, " connect:127.0.0.1 %d timeout:300ms syserr:110\n", 250,
         5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t port = c.target == kListener ? listenPort : c.target == kClosed ? closedPort : full.m_wPort;
        // A fresh capture for each row keeps the lines of earlier rows out of the counts below.
        LogCapture log;
        CSocketFacade facade;
        uint32_t socket = INVALID_SOCKET_HANDLE;
        const int64_t begin = NowMs();
        uint32_t result = facade.Client(&socket, "127.0.0.1", port, SOCKET_KIND_TCP, c.timeout);
        const int64_t elapsed = NowMs() - begin;
        EXPECT_EQ(result, c.result);
        EXPECT_GE(elapsed, c.minMs);
        EXPECT_LE(elapsed, c.maxMs);
        // Counting and matching are separate, so a correct line accompanied by a second connect
        // line still fails, as does a single line with the wrong text.
        size_t connectLines = 0;
        bool matched = false;
        for (const std::string& line : log.Lines()) {
            if (line.find(" connect:") == std::string::npos)
                continue;
            ++connectLines;
            if (c.suffix != nullptr) {
                char suffix[128];
                snprintf(suffix, sizeof suffix, c.suffix, port);
                const char* function = c.timeout == 0 ? "ZEP_System::CSocketFacade::BlockClient "
                                                      : "ZEP_System::CSocketFacade::NoBlockClient ";
                matched = matched || MatchesWithLineNumber(line, function, suffix);
            }
        }
        EXPECT_EQ(connectLines, c.suffix != nullptr ? 1u : 0u);
        if (c.suffix != nullptr) {
            EXPECT_TRUE(matched);
            // Relies on Client leaving the number of the failed socket in the output, since that
            // number is what identifies the close line.
            const std::string closed = " h:" + Text(static_cast<int>(socket)) + ".\n";
            EXPECT_EQ(log.Count({closed.c_str()}), 1u) << "the failed socket is closed";
            // The checks below need a live connection, which a failed row does not have.
            continue;
        }
        ASSERT_NE(socket, INVALID_SOCKET_HANDLE);
        EXPECT_EQ(LocalPort(listener.Get()), listenPort);
        struct sockaddr_in peer;
        socklen_t size = sizeof peer;
        ASSERT_EQ(::getpeername(static_cast<int>(socket), reinterpret_cast<struct sockaddr*>(&peer), &size), 0);
        // The kernel reports the port in network byte order, while listenPort is in host order.
        EXPECT_EQ(ntohs(peer.sin_port), listenPort);
        ExpectKeepAlive(socket);
        EXPECT_TRUE(HasCloseOnExec(socket));
        // A connect with a time-out needs O_NONBLOCK while it waits, and a flag left on would make
        // later blocking calls return early. If the query fails, -1 leaves the bit set and the
        // check fails too.
        EXPECT_EQ(::fcntl(static_cast<int>(socket), F_GETFL) & O_NONBLOCK, 0) << "back in blocking mode";
        facade.Close(socket);
    }
}

TEST(SocketFacade, NamesAndUnresolvableNames)
{
    uint16_t port = 0;
    CFd listener(RawListener(4, &port));
    CSocketFacade facade;
    {
        LogCapture log;
        uint32_t socket = INVALID_SOCKET_HANDLE;
        // The call succeeds although one "Failed" line is logged: the name is not a dotted
        // address, so the parse fails first and the lookup then finds it.
        EXPECT_EQ(facade.Client(&socket, "localhost", port, SOCKET_KIND_TCP, 1000), 0u);
        EXPECT_EQ(log.Count({"ChangeIpAddress", "Failed.\n"}), 1u) << "the dotted parse is tried first";
        facade.Close(socket);
    }
    {
        LogCapture log;
        uint32_t socket = INVALID_SOCKET_HANDLE;
        // The top-level name "invalid" is reserved and never resolves, so the result does not
        // depend on the network's name server having no such host.
        EXPECT_EQ(facade.Client(&socket, "nosuchhost.invalid", port, SOCKET_KIND_TCP, 0), 4u);
        EXPECT_FALSE(IsOpen(socket)) << "closed again";
        EXPECT_EQ(log.Count({"GetIpByName", "Failed.\n"}), 1u);
    }
    uint32_t address = 0;
    EXPECT_EQ(facade.GetIpByName("localhost", &address), 0u);
    // The address comes back in host byte order, 127 in the top byte.
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(facade.GetIpByName(nullptr, &address), 4u);
}

// Covers both overloads of ChangeIpAddress, text to number and number to text, with numbers in
// host byte order. In the short form "10.1" the last part fills the remaining three bytes, which
// gives 10.0.0.1.
TEST(SocketFacade, AddressTextForms)
{
    CSocketFacade facade;
    struct {
        const char* text;
        uint32_t address;
        size_t failedLines;
    } parses[] = {
        {"127.0.0.1", 0x7F000001u, 0},
        {"192.168.1.100", 0xC0A80164u, 0},
        {"255.255.255.255", 0xFFFFFFFFu, 0}, // all ones is an address, not a failure
        {"10.1", 0x0A000001u, 0},            // a classic short form
        {"1.2.3.4.5", 0, 1},
        {"not an address", 0, 1},
    };
    for (const auto& p : parses) {
        SCOPED_TRACE(p.text);
        LogCapture log;
        EXPECT_EQ(facade.ChangeIpAddress(p.text), p.address);
        EXPECT_EQ(log.Count({"ZEP_System::CSocketFacade::ChangeIpAddress", "Failed.\n"}), p.failedLines);
    }

    struct {
        uint32_t address;
        // The size handed to the call, which includes the terminating zero. The longest address
        // has 15 characters and so needs 16 bytes.
        uint32_t size;
        uint32_t result;
        const char* text; // what the buffer holds afterwards
    } formats[] = {
        {0x7F000001u, 9, 1, "untouched"}, // "127.0.0.1" needs 10 bytes
        {0x7F000001u, 10, 0, "127.0.0.1"},
        {0xFFFFFFFFu, 16, 0, "255.255.255.255"},
        {0x0A000001u, 16, 0, "10.0.0.1"},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.text);
        // Filled beforehand so that a refused call can be seen to have written nothing.
        char buffer[32] = "untouched";
        EXPECT_EQ(facade.ChangeIpAddress(f.address, buffer, f.size), f.result);
        EXPECT_STREQ(buffer, f.text);
    }
}

TEST(SocketFacade, NextFreePort)
{
    CSocketFacade facade;
    uint16_t port = 77;
    {
        LogCapture log;
        // Both refused ranges are covered: one that starts at port 0 and one whose start lies
        // above its end.
        EXPECT_EQ(facade.GetNextPort(0, 100, SOCKET_KIND_UDP, &port), 1u);
        EXPECT_EQ(facade.GetNextPort(101, 100, SOCKET_KIND_UDP, &port), 1u);
        EXPECT_EQ(log.Count({"h:"}), 0u) << "nothing probed";
        EXPECT_EQ(log.Count({"GetNextPort", "Failed.\n"}), 2u);
    }
    uint16_t busy = 0;
    // Held until the test ends, so the first port of the range stays busy during the search.
    CFd occupied(RawUdp(&busy));
    // Keeps the end of the range inside 16 bits: at most 64999 + 50 = 65049. Without it the cast
    // below could wrap to an end below the start.
    ASSERT_LT(busy, 65000);
    LogCapture log;
    ASSERT_EQ(facade.GetNextPort(busy, static_cast<uint16_t>(busy + 50), SOCKET_KIND_UDP, &port), 0u);
    EXPECT_GT(port, busy) << "the busy first port is skipped";
    EXPECT_LE(port, busy + 50);
    // At least one line, for the busy port; there are more when neighbouring ports happen to be
    // taken as well.
    EXPECT_GE(log.Count({"LocalPortIdle", "Failed:"}), 1u);
    EXPECT_EQ(facade.LocalPortIdle(7, port), 1u) << "an unknown kind";
}

TEST(SocketFacade, SendRules)
{
    CSocketFacade facade;
    EXPECT_EQ(facade.Send(INVALID_SOCKET_HANDLE, "x", 1, 0), 1u);
    CFd a, b;
    ASSERT_TRUE(RawPair(&a, &b));
    // A null buffer is accepted when the length is 0.
    EXPECT_EQ(facade.Send(static_cast<uint32_t>(a.Get()), nullptr, 0, 0), 0u) << "nothing to send";

    // One mebibyte for each send, so that the 64 rounds below offer far more than the socket
    // buffers usually hold.
    std::vector<char> data(1 << 20, 'd');
    {
        // A non-blocking socket whose peer never reads: "would block" is retried six times
        // with five pauses of 30 ms, then the send fails.
        int flags = ::fcntl(a.Get(), F_GETFL);
        ::fcntl(a.Get(), F_SETFL, flags | O_NONBLOCK);
        LogCapture log;
        int64_t begin = NowMs();
        uint32_t result = 0;
        // The first sends may fit into the buffers, so the loop runs until one fails; only that
        // last one goes through the retries.
        for (int i = 0; i < 64 && result == 0; ++i)
            result = facade.Send(static_cast<uint32_t>(a.Get()), data.data(), static_cast<uint32_t>(data.size()), 0);
        EXPECT_EQ(result, 1u);
        // Five pauses of 30 ms make 150 ms; the bound is a little lower to allow for clock
        // rounding.
        EXPECT_GE(NowMs() - begin, 140);
        // One line for the whole call: the retries in between must not log their own failures.
        EXPECT_EQ(log.Count({"ZEP_System::CSocketFacade::Send", ("Failed:" + Text(a.Get()) + " syserr:" + Text(EAGAIN)).c_str()}), 1u);
    }
    {
        // A connection the peer has reset ends the send at once with a fatal error.
        struct linger hard = {1, 0};
        ::setsockopt(b.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        // With linger on and a time of 0, closing sends a reset instead of an orderly end.
        b.Reset();
        // The reset has to reach the other end before the next send, or that send could still see
        // a merely full buffer.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        LogCapture log;
        uint32_t result = 0;
        for (int i = 0; i < 4 && result == 0; ++i)
            result = facade.Send(static_cast<uint32_t>(a.Get()), "after", 5, 0);
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(log.Count({"ZEP_System::CSocketFacade::Send", "Failed:"}), 1u);
        // The socket is still non-blocking, so this shows that the failure came from the reset and
        // not from used-up "would block" retries.
        EXPECT_EQ(log.Count({("syserr:" + Text(EAGAIN) + "\n").c_str()}), 0u);
    }
}

TEST(SocketFacade, ReceiveForms)
{
    CSocketFacade facade;
    CFd a, b;
    ASSERT_TRUE(RawPair(&a, &b));
    const uint32_t socket = static_cast<uint32_t>(b.Get());
    char buffer[64];
    // Goes in as the buffer's capacity and comes back as the number of bytes received, so it is
    // set again before each call that follows.
    uint32_t length = sizeof buffer;
    {
        LogCapture log;
        EXPECT_EQ(facade.Receive(socket, buffer, &length, 0, 0), 1u) << "a time-out of 0 polls once";
        EXPECT_EQ(log.Count({"ZEP_System::CSocketFacade::Receive", ("Failed:" + Text(b.Get()) + " syserr:").c_str()}), 1u);
    }
    ASSERT_EQ(::send(a.Get(), "abc", 3, MSG_NOSIGNAL), 3);
    length = sizeof buffer;
    EXPECT_EQ(facade.Receive(socket, buffer, &length, 1000, 0), 0u);
    EXPECT_EQ(length, 3u);
    ASSERT_EQ(::send(a.Get(), "defg", 4, MSG_NOSIGNAL), 4);
    length = sizeof buffer;
    // The form with four arguments, called without a time-out. The data has already been sent, so
    // the call does not have to wait.
    EXPECT_EQ(facade.Receive(socket, buffer, &length, 0), 0u);
    EXPECT_EQ(std::string(buffer, length), "defg");
    a.Reset();
    length = sizeof buffer;
    // An orderly close is reported as success with length 0, so a caller has to look at the length
    // to notice the end of the connection.
    EXPECT_EQ(facade.Receive(socket, buffer, &length, 1000, 0), 0u) << "a closed peer is not an error";
    EXPECT_EQ(length, 0u);
    length = sizeof buffer;
    EXPECT_EQ(facade.Receive(INVALID_SOCKET_HANDLE, buffer, &length, 0), 1u);
}

TEST(SocketFacade, DatagramsAndOversizedDatagram)
{
    CSocketFacade facade;
    uint32_t server = INVALID_SOCKET_HANDLE;
    // Port 0 lets the kernel choose; LocalPort reads the choice back further down.
    ASSERT_EQ(facade.Server(&server, "127.0.0.1", 0, SOCKET_KIND_UDP), 0u);
    EXPECT_TRUE(HasCloseOnExec(server));
    char text[16] = {0};
    ASSERT_EQ(facade.GetSocketAddress(server, text), 0u);
    EXPECT_STREQ(text, "127.0.0.1") << "bound to the loopback address only";
    const uint16_t serverPort = LocalPort(static_cast<int>(server));

    uint16_t peerPort = 0;
    CFd peer(RawUdp(&peerPort));
    uint32_t client = INVALID_SOCKET_HANDLE;
    // A datagram client has its destination fixed here, which is why Send can be used on it below
    // without an address.
    ASSERT_EQ(facade.Client(&client, "127.0.0.1", serverPort, SOCKET_KIND_UDP, 0), 0u);

    // Numeric and text forms of SendTo; ReceiveFrom reports the sender.
    ASSERT_EQ(facade.SendTo(static_cast<uint32_t>(peer.Get()), "one", 3, 0x7F000001u, serverPort, nullptr, 0), 0u);
    ASSERT_EQ(facade.SendTo(static_cast<uint32_t>(peer.Get()), "two!", 4, "127.0.0.1", serverPort, nullptr, 0), 0u);
    char buffer[64];
    uint32_t length = sizeof buffer;
    uint32_t address = 0;
    uint32_t port = 0;
    // This overload gives the sender's address as a number in host byte order; the one used for
    // the second datagram writes it as text.
    ASSERT_EQ(facade.ReceiveFrom(server, buffer, &length, &address, &port), 0u);
    EXPECT_EQ(std::string(buffer, length), "one");
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(port, peerPort);
    char from[16] = {0};
    length = sizeof buffer;
    ASSERT_EQ(facade.ReceiveFrom(server, buffer, &length, from, &port), 0u);
    EXPECT_EQ(std::string(buffer, length), "two!");
    EXPECT_STREQ(from, "127.0.0.1");

    // A datagram larger than the buffer fails and is lost; the next one arrives whole.
    std::string big(100, 'B');
    ASSERT_EQ(facade.Send(client, big.data(), static_cast<uint32_t>(big.size()), 0), 0u);
    // Both datagrams are queued before the first read, so the read after the failure shows that
    // only the large one was lost.
    ASSERT_EQ(facade.Send(client, "small", 5, 0), 0u);
    {
        LogCapture log;
        // Half of the 100 bytes waiting, so the datagram can't fit.
        length = 50;
        EXPECT_EQ(facade.ReceiveFrom(server, buffer, &length, &address, &port), 1u);
        EXPECT_EQ(log.Count({"ReceiveFrom", ("syserr:" + Text(EMSGSIZE) + "\n").c_str()}), 1u);
    }
    // Set again because the length may have been changed by the failed call.
    length = 50;
    ASSERT_EQ(facade.ReceiveFrom(server, buffer, &length, &address, &port), 0u);
    EXPECT_EQ(std::string(buffer, length), "small");

    // nullptr does not convert to a number, so this picks the overload that takes the address as
    // text.
    EXPECT_EQ(facade.SendTo(static_cast<uint32_t>(peer.Get()), "x", 1, nullptr, serverPort, nullptr, 0), 1u);
    facade.Close(client);
    facade.Close(server);
}

TEST(SocketFacade, ListenAcceptAndClose)
{
    CSocketFacade facade;
    uint32_t listener = INVALID_SOCKET_HANDLE;
    ASSERT_EQ(facade.Server(&listener, "127.0.0.1", 0, SOCKET_KIND_TCP), 0u);
    EXPECT_EQ(IntOption(static_cast<int>(listener), SOL_SOCKET, SO_REUSEADDR), 1);
    // Shows that the socket is really listening and not merely bound.
    EXPECT_EQ(IntOption(static_cast<int>(listener), SOL_SOCKET, SO_ACCEPTCONN), 1);
    EXPECT_TRUE(HasCloseOnExec(listener));
    const uint16_t port = LocalPort(static_cast<int>(listener));

    CFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    struct sockaddr_in a = Loopback(port);
    // The kernel completes the handshake into the listener's queue, so connect returns before
    // anyone accepts and one thread is enough.
    ASSERT_EQ(::connect(client.Get(), reinterpret_cast<struct sockaddr*>(&a), sizeof a), 0);
    uint32_t accepted = INVALID_SOCKET_HANDLE;
    uint32_t address = 0;
    uint32_t peerPort = 0;
    ASSERT_EQ(facade.Accept(&accepted, listener, &address, &peerPort), 0u);
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_EQ(peerPort, LocalPort(client.Get()));
    ExpectKeepAlive(accepted);
    EXPECT_TRUE(HasCloseOnExec(accepted));
    char text[16] = {0};
    ASSERT_EQ(facade.GetPeerAddress(accepted, text), 0u);
    EXPECT_STREQ(text, "127.0.0.1");

    {
        LogCapture log;
        uint32_t none = 0;
        // The accepted socket is valid and open but merely connected, so the failure comes from
        // accept itself and not from a bad descriptor.
        EXPECT_EQ(facade.Accept(&none, accepted, &address, &peerPort), 1u) << "not a listening socket";
        EXPECT_EQ(log.Count({"Accept", ("Failed:" + Text(static_cast<int>(accepted))).c_str()}), 1u);
    }
    {
        LogCapture log;
        EXPECT_EQ(facade.Close(0), 0u);
        EXPECT_EQ(log.Lines().size(), 0u) << "0 is no socket";
        EXPECT_EQ(facade.Close(accepted), 0u);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_TRUE(MatchesWithLineNumber(log.Lines()[0],
                                          "[Brannock] client/src/src/socketfacade.cpp ZEP_System::CSocketFacade::Close ",
                                          " h:" + Text(static_cast<int>(accepted)) + ".\n"));
    }
    char byte = 0;
    // A blocking read that returns 0 once the other end has closed. Close logging its line would
    // not prove this by itself.
    EXPECT_EQ(::recv(client.Get(), &byte, 1, 0), 0) << "the peer sees the close";
    facade.Close(listener);

    // A port that is taken cannot be listened on again.
    uint16_t busy = 0;
    CFd taken(RawListener(1, &busy));
    LogCapture log;
    uint32_t second = INVALID_SOCKET_HANDLE;
    // The address reuse option seen on the facade's listener above does not let two sockets listen
    // on the same port on Linux.
    EXPECT_EQ(facade.Server(&second, "127.0.0.1", busy, SOCKET_KIND_TCP), 1u);
    EXPECT_FALSE(IsOpen(second));
    EXPECT_EQ(facade.Server(&second, "127.0.0.1", 0, 5), 1u) << "an unknown kind";
}

// The waits use poll, so sockets numbered above 1024 connect and receive normally.
TEST(SocketFacade, HighDescriptorsConnectAndReceive)
{
    ASSERT_TRUE(RaiseFdLimit(4096));
    // New descriptors get the lowest free number, so with 1100 held open the sockets made
    // afterwards are numbered above 1024.
    CFdFiller filler(1100);
    // The filler stops quietly at the first failed open, so its size has to be checked before the
    // test means anything.
    ASSERT_EQ(filler.Size(), 1100u);
    uint16_t port = 0;
    CFd listener(RawListener(4, &port));
    CSocketFacade facade;
    uint32_t socket = INVALID_SOCKET_HANDLE;
    ASSERT_EQ(facade.Client(&socket, "127.0.0.1", port, SOCKET_KIND_TCP, 1000), 0u);
    EXPECT_GT(socket, 1024u);
    // The connection already waits in the queue when Client returns, so this does not block.
    CFd server(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_EQ(::send(server.Get(), "hi", 2, MSG_NOSIGNAL), 2);
    char buffer[8];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(facade.Receive(socket, buffer, &length, 1000, 0), 0u);
    EXPECT_EQ(length, 2u);
    facade.Close(socket);
}

TEST(SocketFacade, BroadcastAndMulticastSockets)
{
    CSocketFacade facade;
    uint32_t broadcast = INVALID_SOCKET_HANDLE;
    ASSERT_EQ(facade.Broadcast(&broadcast, "127.0.0.1", 0), 0u);
    // Without this option the system refuses to send to a broadcast address.
    EXPECT_EQ(IntOption(static_cast<int>(broadcast), SOL_SOCKET, SO_BROADCAST), 1);
    char text[16] = {0};
    ASSERT_EQ(facade.GetSocketAddress(broadcast, text), 0u);
    EXPECT_STREQ(text, "127.0.0.1");
    facade.Close(broadcast);

    // Joining on the loopback interface works everywhere; whether datagrams to the group
    // travel needs a real multicast network and is not exercised here.
    uint32_t interfaces[1] = {htonl(INADDR_LOOPBACK)};
    uint32_t multicast = INVALID_SOCKET_HANDLE;
    ASSERT_EQ(facade.Multicast(&multicast, interfaces, 1, "239.239.239.51", 0), 0u);
    // With looping off, datagrams sent to the group are not delivered back to this host.
    EXPECT_EQ(IntOption(static_cast<int>(multicast), IPPROTO_IP, IP_MULTICAST_LOOP), 0);
    EXPECT_EQ(IntOption(static_cast<int>(multicast), IPPROTO_IP, IP_MULTICAST_TTL), 255);
    // The overload of Close that is also given the group, the same one that was joined above.
    EXPECT_EQ(facade.Close(multicast, "239.239.239.51"), 0u);
    EXPECT_EQ(facade.Multicast(&multicast, interfaces, 1, nullptr, 0), 1u);
}

TEST(SocketFacade, LocalAddressesAndAdapters)
{
    CSocketFacade facade;
    uint32_t list[CSocketFacade::LOCAL_ADDRESS_MAX];
    // A start value that shows whether the call sets the count, even when there are no addresses
    // to report.
    uint32_t count = 99;
    ASSERT_EQ(facade.GetLocalAddress(list, &count), 0u);
    ASSERT_LE(count, CSocketFacade::LOCAL_ADDRESS_MAX);
    // The list is in network byte order; after ntohl the top byte is the first part of the
    // address, 127 for loopback.
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_NE(ntohl(list[i]) >> 24, 127u) << "no loopback address";

    // Six pairs of digits and five separators make 17 characters, plus the terminating zero. The
    // form without separators below needs 12 + 1.
    char first[18] = {0};
    KST_SKIP_UNLESS(facade.GetMacAddress(first, 1) == 0, "KST_REQUIRE_ADAPTER",
                    "this host has no network adapter besides loopback");
    char bare[13] = {0};
    ASSERT_EQ(facade.GetMacAddress(bare, 0), 0u);
    EXPECT_EQ(strlen(first), 17u);
    EXPECT_EQ(strlen(bare), 12u);

    // An address no adapter owns: 0, and the first adapter's values stay in the outputs.
    char mac[18] = {0};
    char name[128] = {0};
    {
        LogCapture log;
        EXPECT_EQ(facade.IP_to_MAC("127.0.0.1", mac, name), 0u);
        EXPECT_EQ(log.Count({"IP_to_MAC", "Failed.\n"}), 1u);
    }
    // Comparable because IP_to_MAC writes the form with separators, the same one that
    // GetMacAddress gave for 1.
    EXPECT_STREQ(mac, first);
    EXPECT_GT(strlen(name), 0u);
    // A host can have an adapter without any address outside loopback; the last part needs one to
    // look up.
    if (count == 0)
        return;
    char owned[16] = {0};
    // Converted first because the list holds network byte order while ChangeIpAddress takes host
    // order.
    ASSERT_EQ(facade.ChangeIpAddress(ntohl(list[0]), owned, sizeof owned), 0u);
    // Here 1 means that an adapter owns the address and 0 that none does, the reverse of the calls
    // above, where 0 is success.
    EXPECT_EQ(facade.IP_to_MAC(owned, mac, name), 1u);
    // Just the length is checked, since the adapter that owns this address need not be the first
    // one.
    EXPECT_EQ(strlen(mac), 17u);
}
