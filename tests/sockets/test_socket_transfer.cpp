// The socket transfer: a datagram transfer answers the last sender, a stream transfer
// receives blocking or with a time-out, and Close forgets the socket before closing it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "socketfacade.h"
#include "sockets/sockets_support.h"
#include "sockettransfer.h"

using namespace sockets_test;
using ZEP_System::CSocketFacade;
using ZEP_System::CSocketTransfer;
using ZEP_System::INVALID_SOCKET_HANDLE;
using ZEP_System::SOCKET_KIND_UDP;

namespace {

// Polls for up to 1000 ms, so a packet still on its way is not missed, then reads at most 128
// bytes without blocking. A time-out or an error gives "<nothing>", while an empty string means an
// empty datagram or, on a stream, the end of the connection.
std::string ReceiveNow(int fd)
{
    char buffer[128];
    struct pollfd p = {fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0)
        return "<nothing>";
    ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return n < 0 ? "<nothing>" : std::string(buffer, static_cast<size_t>(n));
}

// Looks once without waiting, so call it only after a packet would have arrived. EAGAIN alone
// counts as nothing waiting: an ended stream gives 0 and so false. A byte that is there gets
// consumed.
bool NothingWaiting(int fd)
{
    char byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
}

void SendRaw(int fd, const char* text, uint16_t port)
{
    struct sockaddr_in to = Loopback(port);
    ::sendto(fd, text, strlen(text), 0, reinterpret_cast<struct sockaddr*>(&to), sizeof to);
}

} // namespace

TEST(SocketTransfer, DatagramModeAnswersTheLastSender)
{
    CSocketFacade facade;
    uint32_t socket = INVALID_SOCKET_HANDLE;
    // Port 0 lets the kernel pick a free port, which is read back below for the senders to aim at.
    ASSERT_EQ(facade.Server(&socket, "127.0.0.1", 0, SOCKET_KIND_UDP), 0u);
    const uint16_t port = LocalPort(static_cast<int>(socket));
    CSocketTransfer transfer;
    transfer.SetSocket(socket);
    transfer.SetMode(CSocketTransfer::MODE_DATAGRAM);

    uint16_t portA = 0;
    uint16_t portB = 0;
    CFd a(RawUdp(&portA));
    CFd b(RawUdp(&portB));
    // B has the last turn, so B is the stored peer that the checks after the loop rely on.
    struct {
        CFd* from;
        uint16_t fromPort;
        CFd* other;
    } turns[] = {{&a, portA, &b}, {&b, portB, &a}};
    for (const auto& turn : turns) {
        SCOPED_TRACE(turn.fromPort);
        SendRaw(turn.from->Get(), "ask", port);
        char buffer[64];
        // Goes in as the buffer's capacity and comes back as the datagram's size, so it is set
        // afresh before each receive.
        uint32_t length = sizeof buffer;
        ASSERT_EQ(transfer.Receive(buffer, &length, 0, 0), 0u) << "the time-out is not used";
        EXPECT_EQ(std::string(buffer, length), "ask");
        uint32_t address = 0;
        uint32_t peerPort = 0;
        transfer.GetAddress(&address, &peerPort);
        // The address is in host byte order: 0x7F000001 is 127.0.0.1.
        EXPECT_EQ(address, 0x7F000001u);
        EXPECT_EQ(peerPort, turn.fromPort);
        ASSERT_EQ(transfer.Send("answer", 6, 1), 0u);
        EXPECT_EQ(ReceiveNow(turn.from->Get()), "answer");
        EXPECT_TRUE(NothingWaiting(turn.other->Get()));
    }

    // SendTo and ReceiveFrom leave the stored peer (now B) as it is.
    ASSERT_EQ(transfer.SendTo("direct", 6, 0x7F000001u, portA, nullptr, 0), 0u);
    EXPECT_EQ(ReceiveNow(a.Get()), "direct");
    ASSERT_EQ(transfer.SendTo("text", 4, "127.0.0.1", portA, nullptr, 0), 0u);
    EXPECT_EQ(ReceiveNow(a.Get()), "text");
    SendRaw(a.Get(), "side", port);
    char buffer[64];
    uint32_t length = sizeof buffer;
    uint32_t address = 0;
    uint32_t from = 0;
    // The sender A comes back through the call's own arguments; GetAddress below still reports B.
    ASSERT_EQ(transfer.ReceiveFrom(buffer, &length, &address, &from), 0u);
    EXPECT_EQ(from, portA);
    uint32_t peerPort = 0;
    transfer.GetAddress(&address, &peerPort);
    EXPECT_EQ(peerPort, portB);

    // An oversized datagram fails and leaves the peer unchanged.
    SendRaw(a.Get(), "a datagram longer than the buffer", port);
    // The limit is this length, not the 64-byte array: the 33-byte datagram does not fit in 8.
    length = 8;
    EXPECT_EQ(transfer.Receive(buffer, &length, -1, 0), 1u);
    transfer.GetAddress(&address, &peerPort);
    EXPECT_EQ(peerPort, portB);

    {
        LogCapture log;
        // Five parts do not parse, so the address becomes 0, yet the port 9 is stored all the
        // same.
        transfer.SetAddress("1.2.3.4.5", 9);
        transfer.GetAddress(&address, &peerPort);
        EXPECT_EQ(address, 0u);
        EXPECT_EQ(peerPort, 9u);
        EXPECT_EQ(log.Count({"ChangeIpAddress", "Failed.\n"}), 1u);
    }
    transfer.SetAddress("127.0.0.1", portA);
    ASSERT_EQ(transfer.Send("set", 3, 0), 0u);
    EXPECT_EQ(ReceiveNow(a.Get()), "set");
    transfer.Close();
}

TEST(SocketTransfer, StreamModeReceives)
{
    CFd a, b;
    ASSERT_TRUE(RawPair(&a, &b));
    CSocketTransfer transfer;
    // Release gives up the CFd's ownership, so the descriptor is closed once, by the transfer's
    // Close at the end.
    transfer.SetSocket(static_cast<uint32_t>(b.Release()));
    char buffer[64];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(transfer.Receive(buffer, &length, 0, 0), 1u) << "a time-out of 0 polls once";

    ASSERT_EQ(::send(a.Get(), "ping", 4, MSG_NOSIGNAL), 4);
    length = sizeof buffer;
    ASSERT_EQ(transfer.Receive(buffer, &length, -1, 0), 0u);
    EXPECT_EQ(std::string(buffer, length), "ping");
    ASSERT_EQ(transfer.Send("pong", 4, 0), 0u);
    EXPECT_EQ(ReceiveNow(a.Get()), "pong");

    // A blocking receive returns when the owner shuts the socket down from another thread.
    std::atomic<int> result{-1};
    // Needs no atomic, unlike result: it is read only after the join, whereas result is also read
    // while the thread runs.
    uint32_t got = 99;
    std::thread receiver([&] {
        char local[16];
        uint32_t n = sizeof local;
        result = static_cast<int>(transfer.Receive(local, &n, -1, 0));
        got = n;
    });
    // Gives the thread time to enter the blocking receive; the -1 below shows that it has not
    // returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(result.load(), -1);
    transfer.Shutdown();
    receiver.join();
    // The end of the connection is a success with length 0, unlike a time-out, which returns 1.
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(transfer.IsInvalid()) << "shutdown keeps the handle for Close";
    transfer.Close();
}

TEST(SocketTransfer, CloseForgetsTheSocketFirst)
{
    CSocketTransfer transfer;
    EXPECT_TRUE(transfer.IsInvalid());
    {
        LogCapture log;
        EXPECT_EQ(transfer.Close(), 0u);
        EXPECT_EQ(transfer.Close("239.239.239.51"), 0u);
        EXPECT_EQ(log.Lines().size(), 0u) << "no socket: nothing to close";
    }
    CFd a, b;
    ASSERT_TRUE(RawPair(&a, &b));
    const int fd = b.Release();
    transfer.SetSocket(static_cast<uint32_t>(fd));
    EXPECT_EQ(transfer.GetSocket(), static_cast<uint32_t>(fd));
    LogCapture log;
    EXPECT_EQ(transfer.Close(), 0u);
    EXPECT_TRUE(transfer.IsInvalid());
    EXPECT_EQ(log.Count({("h:" + std::to_string(fd) + ".\n").c_str()}), 1u);
    EXPECT_EQ(transfer.Close(), 0u);
    // The count covers both closes. A second real close could hit an unrelated descriptor that had
    // been given the same number.
    EXPECT_EQ(log.Lines().size(), 1u) << "a second close does nothing";
    char byte = 0;
    // A result of 0 is the end of the stream, which shows that the descriptor was really closed
    // and not just forgotten.
    EXPECT_EQ(::recv(a.Get(), &byte, 1, 0), 0);
}
