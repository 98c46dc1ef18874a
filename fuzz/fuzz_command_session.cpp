// A started command session, with the full registry of a command client, fed an
// arbitrary device byte stream through a socket pair while a caller waits for a
// reply. Whatever arrives, the session answers or drops it, reports the lost
// connection once the stream ends, and stops without leaking or hanging.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "cmdpacketdefine.h"
#include "commandsession.h"
#include "packetproxy.h"

namespace {

using ZEP_NWCommunicationEngine::CCommandSession;
using ZEP_NWCommunicationEngine::CPacketProxy;
using ZEP_NWCommunicationEngine::ICommandSession;
using ZEP_NWCommunicationEngine::ICommandSessionAction;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

class Owner : public ICommandSessionAction {
public:
    uint32_t SessionDisconnect(ICommandSession*) override
    {
        count.fetch_add(1);
        return 0;
    }
    std::atomic<uint32_t> count{0};
};

CPacketProxy& Proxy()
{
    static CPacketProxy* proxy = [] {
        auto* p = new CPacketProxy(ZEP_NWCommunicationEngine::ePacketProxyClient);
        p->Initialize();
        return p;
    }();
    return *proxy;
}

// Reads and drops whatever the session answered, so that its sends never block.
void Drain(int fd)
{
    char sink[65536];
    while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    Owner owner;
    CCommandSession session;
    session.SetPacketProxy(&Proxy());
    session.SetAction(&owner);
    Check(session.Start(static_cast<uint32_t>(fds[0])) == 0);

    // A caller waiting for a reply the stream may or may not carry (serial 1).
    std::thread caller([&] {
        ZEP_CmdPacket::CPacketLoginGetFlag request;
        ZEP_CmdPacket::CPacketLoginGetFlagReply reply;
        const uint32_t result = session.Call(&request, &reply, 20);
        Check(result == 0 || result == 1 || result == 9 || result == 30);
    });

    // The stream in pieces, bounded in time: a session that gave the connection up
    // reads no more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    size_t sent = 0;
    while (sent < size && owner.count.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        Drain(fds[1]);
        const ssize_t n = ::send(fds[1], data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        pollfd p{fds[1], POLLOUT | POLLIN, 0};
        ::poll(&p, 1, 10);
    }
    ::shutdown(fds[1], SHUT_WR);
    // The end of the stream is a lost connection, reported once.
    const auto lossDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (owner.count.load() == 0 && std::chrono::steady_clock::now() < lossDeadline) {
        Drain(fds[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Check(owner.count.load() == 1);
    caller.join();
    Check(session.Stop() == 0);
    Check(owner.count.load() == 1);
    ::close(fds[1]);
    return 0;
}
