/*
 * Wraps IPv4 TCP and UDP sockets behind calls that return 0 for success and mostly small error
 * codes otherwise; IP_to_MAC is the exception, with 1 for a match. The opening calls create a
 * descriptor, set options, then bind, listen, connect or join a group, and close the descriptor
 * again if a required step fails. Sockets travel as uint32_t, and 0 stands for no socket, which is
 * why Accept moves a descriptor 0 elsewhere. Single peer addresses and ports cross the interface
 * in host byte order, while interface lists are copied unconverted into in_addr and so must be in
 * network order. errno is saved before any reporting or closing that could change it.
 */
#include "socketfacade.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "globalobject.h"
#include "platformsocket.h"
#include "socketguard.h"
#include "trace.h"
#include "utility.h"

namespace ZEP_System {
namespace {

// Send makes up to six attempts without progress: the first plus five retries, with a pause before
// each retry.
constexpr uint32_t kSendRetries = 5;
constexpr uint32_t kSendPause = 30;
constexpr uint32_t kAcceptPause = 10;
constexpr int kListenBacklog = 5;
// A silent TCP peer is given up after about 165 seconds: 15 idle before the first probe, then 10
// unanswered probes 15 seconds apart.
constexpr int kKeepIdleSeconds = 15;
constexpr int kKeepIntervalSeconds = 15;
constexpr int kKeepProbes = 10;

// Leaves both outputs untouched for an unknown kind, so callers must check the result before
// opening a socket.
bool KindToType(uint32_t kind, int* type, int* protocol)
{
    if (kind == SOCKET_KIND_TCP) {
        *type = SOCK_STREAM;
        *protocol = IPPROTO_TCP;
        return true;
    }
    if (kind == SOCKET_KIND_UDP) {
        *type = SOCK_DGRAM;
        *protocol = IPPROTO_UDP;
        return true;
    }
    return false;
}

// The address must already be in network order while the port is in host order; mixing these up
// connects to a byte-swapped address. Callers holding a host-order address apply htonl first.
struct sockaddr_in MakeAddress(uint32_t networkAddress, uint16_t port)
{
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = networkAddress;
    address.sin_port = htons(port);
    return address;
}

int SetIntOption(uint32_t socket, int level, int name, int value)
{
    return ::setsockopt(static_cast<int>(socket), level, name, &value, sizeof value);
}

int Bind(uint32_t socket, uint32_t networkAddress, uint16_t port)
{
    struct sockaddr_in address = MakeAddress(networkAddress, port);
    return ::bind(static_cast<int>(socket), reinterpret_cast<const struct sockaddr*>(&address), sizeof address);
}

// The classic dotted-text parse; false for a text that is not an address (all ones is one).
bool ParseDotted(const char* text, uint32_t* networkAddress)
{
    // inet_addr returns network order and also takes shortened forms, so "127.1" yields 127.0.0.1.
    // Its error value equals the all-ones address, hence the text comparison.
    in_addr_t value = ::inet_addr(text);
    if (value == INADDR_NONE && strcmp(text, "255.255.255.255") != 0)
        return false;
    *networkAddress = value;
    return true;
}

} // namespace

uint32_t CSocketFacade::Server(uint32_t* pdwSocket, uint16_t wPort, uint32_t dwKind)
{
    return Server(pdwSocket, nullptr, wPort, dwKind);
}

// The kind and the address text are checked before a socket exists, so those failures have nothing
// to close. A null address means all local interfaces. Only a return of 0 makes *pdwSocket usable,
// since later failures close the descriptor already stored there.
uint32_t CSocketFacade::Server(uint32_t* pdwSocket, const char* pszAddress, uint16_t wPort, uint32_t dwKind)
{
    int type = 0;
    int protocol = 0;
    if (pdwSocket == nullptr || !KindToType(dwKind, &type, &protocol)) {
        KST_FAILED();
        return 1;
    }
    uint32_t local = htonl(INADDR_ANY);
    if (pszAddress != nullptr && !ParseDotted(pszAddress, &local)) {
        KST_FAILED();
        return 1;
    }
    if (OpenSocket(pdwSocket, type, protocol) != 0)
        return 1;
    uint32_t socket = *pdwSocket;
    // Address reuse is looked at during bind, so it must be set first; it lets a restarted server
    // take its port while old connections still sit in TIME_WAIT.
    if (dwKind == SOCKET_KIND_TCP)
        SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
    if (BindOrClose(socket, local, wPort) != 0)
        return 1;
    // Only TCP listens; a UDP socket is ready to receive once it is bound.
    if (dwKind == SOCKET_KIND_TCP && ::listen(static_cast<int>(socket), kListenBacklog) != 0) {
        int err = errno;
        KST_SOCKERR(socket, err);
        Close(socket);
        return 1;
    }
    // A datagram socket here never reports a peer's port-unreachable answer as a receive
    // error, so there is nothing to switch off.
    return 0;
}

// A timeout of 0 means a plain blocking connect, which lasts as long as the system allows, not an
// immediate give-up. Failures come back as 1 for bad arguments, 7 for socket set-up, 4 for a name
// that can't be resolved and 14 for a failed connection.
uint32_t CSocketFacade::Client(uint32_t* pdwSocket, const char* pszAddress, uint16_t wPort, uint32_t dwKind,
                               uint32_t dwTimeout)
{
    if (dwTimeout == 0)
        return BlockClient(pdwSocket, pszAddress, wPort, dwKind);
    return NoBlockClient(pdwSocket, pszAddress, wPort, dwKind, dwTimeout);
}

// The part both connect forms share: a socket of the kind, for TCP with address reuse
// and bound to an ephemeral local port, and the peer's address resolved. On failure
// nothing is left open.
uint32_t CSocketFacade::OpenClientSocket(uint32_t* pdwSocket, const char* pszAddress, uint32_t dwKind,
                                         uint32_t* pdwAddress)
{
    int type = 0;
    int protocol = 0;
    if (pdwSocket == nullptr || !KindToType(dwKind, &type, &protocol)) {
        KST_FAILED();
        return 1;
    }
    if (OpenSocket(pdwSocket, type, protocol) != 0)
        return 7;
    uint32_t socket = *pdwSocket;
    if (dwKind == SOCKET_KIND_TCP) {
        SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
        // The ephemeral port is picked by the connect, not by the bind: a bind to port 0
        // searches every bound port for a free one, which grows with each connection
        // that lingers in TIME_WAIT.
        SetIntOption(socket, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, 1);
        if (BindOrClose(socket, htonl(INADDR_ANY), 0) != 0)
            return 7;
    }
    uint32_t address = 0;
    // The result is in host order, so both connect forms pass it through htonl before building the
    // peer address. The lookup's own code is handed on to the caller.
    uint32_t result = GetIpByName(pszAddress, &address);
    if (result != 0) {
        KST_FAILED();
        Close(socket);
        return result;
    }
    *pdwAddress = address;
    return 0;
}

uint32_t CSocketFacade::BlockClient(uint32_t* pdwSocket, const char* pszAddress, uint16_t wPort, uint32_t dwKind)
{
    uint32_t address = 0;
    uint32_t result = OpenClientSocket(pdwSocket, pszAddress, dwKind, &address);
    if (result != 0)
        return result;
    uint32_t socket = *pdwSocket;
    int fd = static_cast<int>(socket);
    struct sockaddr_in peer = MakeAddress(htonl(address), wPort);
    // For UDP, connect sends nothing; it only fixes the peer, so success here does not show that
    // anyone is listening.
    if (::connect(fd, reinterpret_cast<const struct sockaddr*>(&peer), sizeof peer) != 0) {
        // Close runs system calls that can overwrite errno, so the reason is kept before closing.
        int err = errno;
        Close(socket);
        TraceLocal("%s %d connect:%s %d Failed syserr:%d\n", KST_FUNC, __LINE__, pszAddress,
                   static_cast<int>(wPort), err);
        return 14;
    }
    // Keepalive is a best-effort extra: its failure is reported by SetSessionKeepalive but does
    // not undo the connection.
    if (dwKind == SOCKET_KIND_TCP)
        SetSessionKeepalive(socket);
    return 0;
}

// Connects with a time limit by switching the socket to non-blocking, starting the connect,
// polling for the outcome and then switching back, so the caller receives an ordinary blocking
// socket. dwTimeout limits only the poll; name resolution happens before it and takes its own
// time.
uint32_t CSocketFacade::NoBlockClient(uint32_t* pdwSocket, const char* pszAddress, uint16_t wPort,
                                      uint32_t dwKind, uint32_t dwTimeout)
{
    uint32_t address = 0;
    uint32_t result = OpenClientSocket(pdwSocket, pszAddress, dwKind, &address);
    if (result != 0)
        return result;
    uint32_t socket = *pdwSocket;
    int fd = static_cast<int>(socket);
    result = SetSessionBlock(socket, 1);
    if (result != 0) {
        KST_FAILED();
        Close(socket);
        return result;
    }
    struct sockaddr_in peer = MakeAddress(htonl(address), wPort);
    int err = 0;
    if (::connect(fd, reinterpret_cast<const struct sockaddr*>(&peer), sizeof peer) != 0) {
        err = errno;
        // EINPROGRESS is the normal answer of a non-blocking connect, and after EINTR the attempt
        // carries on in the background; in both cases the poll below waits for the outcome.
        if (err != EINPROGRESS && err != EINTR && err != EAGAIN) {
            // Refused before the wait (the pending error is already consumed).
            TraceLocal("%s %d connect:%s %d timeout:%dms syserr:%d\n", KST_FUNC, __LINE__, pszAddress,
                       static_cast<int>(wPort), static_cast<int>(dwTimeout), err);
            Close(socket);
            return 14;
        }
    }
    short revents = 0;
    // A connect that succeeded at once passes through here too, as a connected socket is writable
    // and the wait ends immediately.
    int ready = PlatformSocket::Wait(fd, POLLIN | POLLOUT, dwTimeout, &revents);
    if (ready <= 0) {
        // A timeout does not set errno, so ETIMEDOUT is supplied for the trace; a negative result
        // has its reason in errno.
        err = ready == 0 ? ETIMEDOUT : errno;
        TraceLocal("%s %d connect:%s %d timeout:%dms syserr:%d\n", KST_FUNC, __LINE__, pszAddress,
                   static_cast<int>(wPort), static_cast<int>(dwTimeout), err);
        Close(socket);
        return 14;
    }
    // A refused or reset attempt is also "ready": only a socket without a pending error
    // that has a peer counts as connected.
    int pending = 0;
    socklen_t size = sizeof pending;
    // Reading SO_ERROR also clears it, so the value has to be kept in pending for the checks and
    // the trace that follow.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &size) != 0)
        pending = errno;
    if (pending == 0 && dwKind == SOCKET_KIND_TCP) {
        struct sockaddr_in name;
        socklen_t nameSize = sizeof name;
        if (::getpeername(fd, reinterpret_cast<struct sockaddr*>(&name), &nameSize) != 0)
            pending = errno;
    }
    if (pending != 0) {
        TraceLocal("%s %d connect:%s %d timeout:%dms syserr:%d\n", KST_FUNC, __LINE__, pszAddress,
                   static_cast<int>(wPort), static_cast<int>(dwTimeout), pending);
        Close(socket);
        return 14;
    }
    // Without this the caller's later recv calls would fail with EAGAIN whenever no data had
    // arrived yet, instead of waiting.
    result = SetSessionBlock(socket, 0);
    if (result != 0) {
        KST_FAILED();
        Close(socket);
        return result;
    }
    if (dwKind == SOCKET_KIND_TCP)
        SetSessionKeepalive(socket);
    return 0;
}

// Opens a UDP socket that may send to broadcast addresses. A null local address binds to all
// interfaces, and the port is the local one; the destination is given later to SendTo.
uint32_t CSocketFacade::Broadcast(uint32_t* pdwSocket, const char* pszLocalAddress, uint16_t wPort)
{
    if (pdwSocket == nullptr) {
        KST_FAILED();
        return 1;
    }
    uint32_t local = htonl(INADDR_ANY);
    if (pszLocalAddress != nullptr && !ParseDotted(pszLocalAddress, &local)) {
        KST_FAILED();
        return 1;
    }
    if (OpenSocket(pdwSocket, SOCK_DGRAM, IPPROTO_UDP) != 0)
        return 1;
    uint32_t socket = *pdwSocket;
    SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
    const int on = 1;
    // Required, not optional: the system refuses a send to a broadcast address with EACCES unless
    // this option is set.
    if (SetOptionOrClose(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        return 1;
    return BindOrClose(socket, local, wPort);
}

// Joins the group on each listed interface, or on one the system picks when the list is empty or
// null. The list entries are in network order. With a list, join failures are reported but the
// result is still 0; without one, a failed join closes the socket and returns 1.
uint32_t CSocketFacade::Multicast(uint32_t* pdwSocket, const uint32_t* pdwInterfaces, uint32_t dwCount,
                                  const char* pszGroup, uint16_t wPort)
{
    if (pdwSocket == nullptr || pszGroup == nullptr) {
        KST_FAILED();
        return 1;
    }
    if (OpenSocket(pdwSocket, SOCK_DGRAM, IPPROTO_UDP) != 0)
        return 1;
    uint32_t socket = *pdwSocket;
    // Set before bind so that several sockets on this host can share the group's port.
    SetIntOption(socket, SOL_SOCKET, SO_REUSEADDR, 1);
    if (BindOrClose(socket, htonl(INADDR_ANY), wPort) != 0)
        return 1;
    struct in_addr any;
    any.s_addr = htonl(INADDR_ANY);
    if (SetOptionOrClose(socket, IPPROTO_IP, IP_MULTICAST_IF, &any, sizeof any) != 0)
        return 1;
    const uint32_t group = ::inet_addr(pszGroup);
    if (dwCount > 0 && pdwInterfaces != nullptr) {
        for (uint32_t i = 0; i < dwCount; ++i) {
            struct in_addr local;
            local.s_addr = pdwInterfaces[i];
            // Each pass replaces the outgoing interface, so after the loop multicast sends leave
            // through the last one that was accepted. SendTo can choose again for each send
            // through its own list.
            if (::setsockopt(static_cast<int>(socket), IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0) {
                int err = errno;
                KST_SOCKERR(socket, err);
            }
            JoinGroup(socket, group, pdwInterfaces[i]); // a failed interface leaves the others
        }
        return 0;
    }
    if (JoinGroup(socket, group, htonl(INADDR_ANY)) != 0) {
        Close(socket);
        return 1;
    }
    return 0;
}

// The single-interface form: one address serves for the bind, for outgoing multicast and for the
// membership. A null interface means INADDR_ANY for all three, and a failed join closes the
// socket.
uint32_t CSocketFacade::Multicast(uint32_t* pdwSocket, const char* pszInterface, const char* pszGroup,
                                  uint16_t wPort)
{
    if (pdwSocket == nullptr || pszGroup == nullptr) {
        KST_FAILED();
        return 1;
    }
    uint32_t local = htonl(INADDR_ANY);
    if (pszInterface != nullptr && !ParseDotted(pszInterface, &local)) {
        KST_FAILED();
        return 1;
    }
    if (OpenSocket(pdwSocket, SOCK_DGRAM, IPPROTO_UDP) != 0)
        return 1;
    uint32_t socket = *pdwSocket;
    if (BindOrClose(socket, local, wPort) != 0)
        return 1;
    struct in_addr sending;
    sending.s_addr = local;
    if (SetOptionOrClose(socket, IPPROTO_IP, IP_MULTICAST_IF, &sending, sizeof sending) != 0)
        return 1;
    if (JoinGroup(socket, ::inet_addr(pszGroup), local) != 0) {
        Close(socket);
        return 1;
    }
    return 0;
}

// Writes *pdwSocket only on success; from then on the calling method owns the descriptor and must
// close it on its own failures.
uint32_t CSocketFacade::OpenSocket(uint32_t* pdwSocket, int nType, int nProtocol)
{
    int fd = PlatformSocket::Open(nType, nProtocol);
    if (fd < 0) {
        int err = errno;
        KST_SYSERR(err);
        return 1;
    }
    *pdwSocket = static_cast<uint32_t>(fd);
    return 0;
}

// On failure the descriptor is already closed when this returns 1, so callers just return; closing
// again could hit a descriptor that another thread has since been given.
uint32_t CSocketFacade::BindOrClose(uint32_t dwSocket, uint32_t dwAddress, uint16_t wPort)
{
    if (Bind(dwSocket, dwAddress, wPort) == 0)
        return 0;
    int err = errno;
    KST_SOCKERR(dwSocket, err);
    Close(dwSocket);
    return 1;
}

// Meant for options the socket can't do without, with the same closing rule as BindOrClose.
// Options that are merely useful go through SetIntOption, whose result callers may ignore.
uint32_t CSocketFacade::SetOptionOrClose(uint32_t dwSocket, int nLevel, int nName, const void* pValue,
                                         uint32_t dwSize)
{
    if (::setsockopt(static_cast<int>(dwSocket), nLevel, nName, pValue, dwSize) == 0)
        return 0;
    int err = errno;
    KST_SOCKERR(dwSocket, err);
    Close(dwSocket);
    return 1;
}

// Only the membership decides the result; loopback and TTL failures are reported and passed over.
// The socket stays open on failure, because one caller goes on with its other interfaces while the
// others close it. Both addresses are in network order.
uint32_t CSocketFacade::JoinGroup(uint32_t dwSocket, uint32_t dwGroup, uint32_t dwInterface)
{
    const int fd = static_cast<int>(dwSocket);
    // Turned off so that datagrams sent from this socket are not delivered back to group members
    // on the same host.
    if (SetIntOption(dwSocket, IPPROTO_IP, IP_MULTICAST_LOOP, 0) != 0) {
        int err = errno;
        KST_SOCKERR(dwSocket, err);
    }
    const uint8_t ttl = 255;
    if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) {
        int err = errno;
        KST_SOCKERR(dwSocket, err);
    }
    struct ip_mreq membership;
    memset(&membership, 0, sizeof membership);
    membership.imr_multiaddr.s_addr = dwGroup;
    membership.imr_interface.s_addr = dwInterface;
    if (::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        int err = errno;
        KST_SOCKERR(dwSocket, err);
        return 1;
    }
    return 0;
}

// Hands back the new connection with the peer's address and port in host order. The outputs are
// written only once a descriptor is in hand, and the new socket is the caller's to close.
uint32_t CSocketFacade::Accept(uint32_t* pdwSocket, uint32_t dwListenSocket, uint32_t* pdwAddress,
                               uint32_t* pdwPort)
{
    if (pdwSocket == nullptr || pdwAddress == nullptr || pdwPort == nullptr) {
        KST_FAILED();
        return 1;
    }
    struct sockaddr_in peer;
    socklen_t size = sizeof peer;
    memset(&peer, 0, sizeof peer);
    int fd = -1;
    // A signal can interrupt the wait without anything being wrong, so EINTR just starts it again.
    do {
        fd = ::accept4(static_cast<int>(dwListenSocket), reinterpret_cast<struct sockaddr*>(&peer), &size,
                       SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // accept can return descriptor 0 if standard input was closed, but Close treats 0 as no socket
    // and would leak it. The duplicate gets the lowest free number from 3 up, clear of the
    // standard streams. If duplication fails, moved is -1 and its errno is restored past the
    // close, so the check below reports the real cause.
    if (fd == 0) {
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        int err = errno;
        ::close(fd);
        errno = err;
        fd = moved;
    }
    if (fd < 0) {
        int err = errno;
        KST_SOCKERR(dwListenSocket, err);
        // Keeps a caller that accepts in a loop from spinning when the failure persists, such as
        // when the process has run out of descriptors.
        CUtility::Sleep(kAcceptPause);
        return 1;
    }
    uint32_t socket = static_cast<uint32_t>(fd);
    *pdwSocket = socket;
    SetSessionKeepalive(socket);
    *pdwAddress = ntohl(peer.sin_addr.s_addr);
    *pdwPort = ntohs(peer.sin_port);
    return 0;
}

// Sends the whole buffer or fails. If 1000 bytes are asked for and the system takes 600, the next
// round sends the remaining 400. After a failure part of the data may already be out, and the
// caller isn't told how much. A length of 0 returns 0 without calling send.
uint32_t CSocketFacade::Send(uint32_t dwSocket, const void* pData, uint32_t dwLength, uint8_t byGuarded)
{
    if (dwSocket == INVALID_SOCKET_HANDLE || (pData == nullptr && dwLength != 0)) {
        KST_FAILED();
        return 1;
    }
    const char* data = static_cast<const char*>(pData);
    uint32_t remaining = dwLength;
    uint32_t retries = 0;
    while (remaining > 0) {
        // The session is registered with the socket guard only around the send call itself and is
        // taken off again before any pause, so add and remove stay paired on every path through
        // the loop.
        if (byGuarded != 0)
            GetGlobalObject().GetSocketGuard().AddSession(dwSocket);
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE
        // would by default end the process.
        ssize_t sent = ::send(static_cast<int>(dwSocket), data, remaining, MSG_NOSIGNAL);
        // Saved at once, since removing the session may change errno before it is examined.
        int err = errno;
        if (byGuarded != 0)
            GetGlobalObject().GetSocketGuard().RemoveSession(dwSocket);
        if (sent > 0) {
            data += sent;
            remaining -= static_cast<uint32_t>(sent);
            // The limit applies to attempts in a row without progress, so a slow peer that keeps
            // taking some data is never cut off by it.
            retries = 0;
            continue;
        }
        if (sent == 0)
            err = EAGAIN; // nothing went out: counts as a retry, never as progress
        if (PlatformSocket::IsFatalSendError(err) || retries >= kSendRetries) {
            KST_SOCKERR(dwSocket, err);
            return 1;
        }
        ++retries;
        CUtility::Sleep(kSendPause);
    }
    return 0;
}

// Without interfaces the data goes out once; with a list it goes out once per entry, so three
// interfaces mean three copies. dwAddress is in host order but the list entries are in network
// order. The first failed send ends the loop, though copies for earlier interfaces have already
// gone.
uint32_t CSocketFacade::SendTo(uint32_t dwSocket, const void* pData, uint32_t dwLength, uint32_t dwAddress,
                               uint16_t wPort, const uint32_t* pdwInterfaces, uint32_t dwCount)
{
    if (dwSocket == INVALID_SOCKET_HANDLE || (pData == nullptr && dwLength != 0)) {
        KST_FAILED();
        return 1;
    }
    const int fd = static_cast<int>(dwSocket);
    struct sockaddr_in peer = MakeAddress(htonl(dwAddress), wPort);
    auto sendAll = [&]() -> uint32_t {
        const char* data = static_cast<const char*>(pData);
        uint32_t remaining = dwLength;
        while (remaining > 0) {
            ssize_t sent = ::sendto(fd, data, remaining, MSG_NOSIGNAL,
                                    reinterpret_cast<const struct sockaddr*>(&peer), sizeof peer);
            if (sent <= 0) {
                int err = sent == 0 ? EIO : errno;
                KST_SOCKERR(dwSocket, err);
                return 1;
            }
            data += sent;
            remaining -= static_cast<uint32_t>(sent);
        }
        return 0;
    };
    if (dwCount == 0 || pdwInterfaces == nullptr)
        return sendAll();
    for (uint32_t i = 0; i < dwCount; ++i) {
        struct in_addr local;
        local.s_addr = pdwInterfaces[i];
        // A refused interface is only reported; the copy is still sent, through whichever outgoing
        // interface was in force before.
        if (::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0) {
            int err = errno;
            KST_SYSERR(err);
        }
        if (sendAll() != 0)
            return 1;
    }
    return 0;
}

// Resolves a dotted address or host name on each call and passes the host-order result to the
// numeric form, which does the remaining checks.
uint32_t CSocketFacade::SendTo(uint32_t dwSocket, const void* pData, uint32_t dwLength, const char* pszAddress,
                               uint16_t wPort, const uint32_t* pdwInterfaces, uint32_t dwCount)
{
    if (pszAddress == nullptr) {
        KST_FAILED();
        return 1;
    }
    uint32_t address = 0;
    if (GetIpByName(pszAddress, &address) != 0) {
        KST_FAILED();
        return 1;
    }
    return SendTo(dwSocket, pData, dwLength, address, wPort, pdwInterfaces, dwCount);
}

// Blocks until something arrives. *pdwLength is the buffer size on entry and the byte count on
// return, so it must be set again before each call. Success with a count of 0 means the peer has
// closed a TCP connection. The last argument has no effect here; a time limit needs the
// five-argument form.
uint32_t CSocketFacade::Receive(uint32_t dwSocket, void* pBuffer, uint32_t* pdwLength, uint32_t dwUnused)
{
    if (dwSocket == INVALID_SOCKET_HANDLE || pBuffer == nullptr || pdwLength == nullptr) {
        KST_FAILED();
        return 1;
    }
    ssize_t received = -1;
    do {
        received = ::recv(static_cast<int>(dwSocket), pBuffer, *pdwLength, 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        int err = errno;
        KST_SOCKERR(dwSocket, err);
        return 1;
    }
    *pdwLength = static_cast<uint32_t>(received);
    return 0;
}

// Like Receive but never waits: 2 means nothing is there yet and leaves *pdwLength as it was. That
// is distinct from 0 with a length of 0, which on TCP is the end of the stream.
uint32_t CSocketFacade::ReceiveAvailable(uint32_t dwSocket, void* pBuffer, uint32_t* pdwLength)
{
    if (dwSocket == INVALID_SOCKET_HANDLE || pBuffer == nullptr || pdwLength == nullptr) {
        KST_FAILED();
        return 1;
    }
    ssize_t received = -1;
    do {
        received = ::recv(static_cast<int>(dwSocket), pBuffer, *pdwLength, MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    if (received < 0) {
        int err = errno;
        if (err == EAGAIN || err == EWOULDBLOCK)
            return 2;
        KST_SOCKERR(dwSocket, err);
        return 1;
    }
    *pdwLength = static_cast<uint32_t>(received);
    return 0;
}

// Waits up to dwTimeout for the socket to become ready, then reads through the untimed form.
// Running out of time returns 1 like any other failure, with ETIMEDOUT reported.
uint32_t CSocketFacade::Receive(uint32_t dwSocket, void* pBuffer, uint32_t* pdwLength, uint32_t dwTimeout,
                                uint32_t dwUnused)
{
    if (dwSocket == INVALID_SOCKET_HANDLE || pBuffer == nullptr || pdwLength == nullptr) {
        KST_FAILED();
        return 1;
    }
    short revents = 0;
    int ready = PlatformSocket::Wait(static_cast<int>(dwSocket), POLLIN, dwTimeout, &revents);
    if (ready <= 0) {
        int err = ready == 0 ? ETIMEDOUT : errno;
        KST_SOCKERR(dwSocket, err);
        return 1;
    }
    // Any event passes, not just POLLIN, so a hang-up or socket error is left for recv to turn
    // into a proper result.
    if (revents == 0) {
        KST_FAILED();
        return 1;
    }
    return Receive(dwSocket, pBuffer, pdwLength, dwUnused);
}

namespace {

// One datagram into the buffer; a datagram longer than the buffer fails with EMSGSIZE
// (and is lost) instead of arriving cut short.
ssize_t ReceiveDatagram(int fd, void* buffer, uint32_t length, struct sockaddr_in* from)
{
    struct iovec part;
    part.iov_base = buffer;
    part.iov_len = length;
    struct msghdr message;
    memset(&message, 0, sizeof message);
    memset(from, 0, sizeof *from);
    message.msg_name = from;
    message.msg_namelen = sizeof *from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t received = -1;
    do {
        received = ::recvmsg(fd, &message, 0);
    } while (received < 0 && errno == EINTR);
    // The system fills the buffer and flags the rest as cut: a 600-byte datagram read into 512
    // bytes returns 512 with MSG_TRUNC set. The flag is the only sign of the loss, so it is made
    // into an error here. An empty datagram returns 0 and is a success.
    if (received >= 0 && (message.msg_flags & MSG_TRUNC) != 0) {
        errno = EMSGSIZE;
        return -1;
    }
    return received;
}

} // namespace

// *pdwLength goes in as the buffer size and comes out as the datagram's length; the sender's
// address and port are in host order. On failure none of these outputs is changed, though the
// buffer may have been written.
uint32_t CSocketFacade::ReceiveFrom(uint32_t dwSocket, void* pBuffer, uint32_t* pdwLength, uint32_t* pdwAddress,
                                    uint32_t* pdwPort)
{
    if (dwSocket == INVALID_SOCKET_HANDLE || pBuffer == nullptr || pdwLength == nullptr || pdwAddress == nullptr ||
        pdwPort == nullptr) {
        KST_FAILED();
        return 1;
    }
    struct sockaddr_in from;
    ssize_t received = ReceiveDatagram(static_cast<int>(dwSocket), pBuffer, *pdwLength, &from);
    if (received < 0) {
        int err = errno;
        KST_SOCKERR(dwSocket, err);
        return 1;
    }
    *pdwLength = static_cast<uint32_t>(received);
    *pdwAddress = ntohl(from.sin_addr.s_addr);
    *pdwPort = ntohs(from.sin_port);
    return 0;
}

// Same as the numeric form but with the sender as dotted text; pszAddress must have room for
// ADDRESS_TEXT_SIZE characters, as no size is passed.
uint32_t CSocketFacade::ReceiveFrom(uint32_t dwSocket, void* pBuffer, uint32_t* pdwLength, char* pszAddress,
                                    uint32_t* pdwPort)
{
    if (pBuffer == nullptr || pdwLength == nullptr || pszAddress == nullptr || pdwPort == nullptr) {
        KST_FAILED();
        return 1;
    }
    struct sockaddr_in from;
    ssize_t received = ReceiveDatagram(static_cast<int>(dwSocket), pBuffer, *pdwLength, &from);
    if (received < 0) {
        int err = errno;
        KST_SOCKERR(dwSocket, err);
        return 1;
    }
    if (ChangeIpAddress(ntohl(from.sin_addr.s_addr), pszAddress, ADDRESS_TEXT_SIZE) != 0) {
        KST_FAILED();
        return 1;
    }
    *pdwLength = static_cast<uint32_t>(received);
    *pdwPort = ntohs(from.sin_port);
    return 0;
}

// Shutting down first ends the connection for everyone, even where a duplicate descriptor exists,
// and wakes a thread blocked in recv on it; close alone would not. Returns 0 in every case, and a
// socket of 0 is skipped.
uint32_t CSocketFacade::Close(uint32_t dwSocket)
{
    if (dwSocket == 0)
        return 0;
    Trace("[Brannock] %s %s %d h:%d.\n", __FILE__, KST_FUNC, __LINE__, static_cast<int>(dwSocket));
    ::shutdown(static_cast<int>(dwSocket), SHUT_RDWR);
    ::close(static_cast<int>(dwSocket));
    return 0;
}

// Leaves the multicast group before closing. The membership is looked up with INADDR_ANY as the
// interface, and a failed drop is only reported, since the system ends a socket's memberships when
// it is closed for good.
uint32_t CSocketFacade::Close(uint32_t dwSocket, const char* pszGroup)
{
    if (dwSocket == 0)
        return 0;
    Trace("[Brannock] %s %s %d h:%d.\n", __FILE__, KST_FUNC, __LINE__, static_cast<int>(dwSocket));
    if (pszGroup != nullptr) {
        struct ip_mreq membership;
        memset(&membership, 0, sizeof membership);
        membership.imr_multiaddr.s_addr = ::inet_addr(pszGroup);
        membership.imr_interface.s_addr = htonl(INADDR_ANY);
        if (::setsockopt(static_cast<int>(dwSocket), IPPROTO_IP, IP_DROP_MEMBERSHIP, &membership,
                         sizeof membership) != 0) {
            int err = errno;
            KST_SOCKERR(dwSocket, err);
        }
    }
    ::shutdown(static_cast<int>(dwSocket), SHUT_RDWR);
    ::close(static_cast<int>(dwSocket));
    return 0;
}

// Stops traffic but keeps the descriptor, so its number can't be reused while another thread is
// still working with it. Close must still follow to free it.
uint32_t CSocketFacade::Shutdown(uint32_t dwSocket)
{
    if (dwSocket == 0 || dwSocket == INVALID_SOCKET_HANDLE)
        return 0;
    Trace("[Brannock] %s %s %d h:%d.\n", __FILE__, KST_FUNC, __LINE__, static_cast<int>(dwSocket));
    ::shutdown(static_cast<int>(dwSocket), SHUT_RDWR);
    return 0;
}

// Stops at the first option that fails, so the ones before it stay in force. The TCP_ options
// apply to TCP sockets only, which is why the connect forms check the kind before calling this.
uint32_t CSocketFacade::SetSessionKeepalive(uint32_t dwSocket)
{
    if (SetIntOption(dwSocket, SOL_SOCKET, SO_KEEPALIVE, 1) != 0 ||
        SetIntOption(dwSocket, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSeconds) != 0 ||
        SetIntOption(dwSocket, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSeconds) != 0 ||
        SetIntOption(dwSocket, IPPROTO_TCP, TCP_KEEPCNT, kKeepProbes) != 0) {
        int err = errno;
        KST_SOCKERR(dwSocket, err);
        return 1;
    }
    return 0;
}

// A nonzero second argument makes the socket non-blocking, 0 makes it blocking. The current flags
// are read first so that only O_NONBLOCK changes and other status flags survive.
uint32_t CSocketFacade::SetSessionBlock(uint32_t dwSocket, uint32_t dwNonBlocking)
{
    const int fd = static_cast<int>(dwSocket);
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        flags = dwNonBlocking != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        if (::fcntl(fd, F_SETFL, flags) == 0)
            return 0;
    }
    int err = errno;
    KST_SOCKERR(dwSocket, err);
    return 7;
}

// Finds the first idle port in the range, both ends included, and writes 0 to *pwPort if there is
// none. The port is only tested, not held, so the caller's own bind can still fail.
uint32_t CSocketFacade::GetNextPort(uint16_t wFirst, uint16_t wLast, uint32_t dwKind, uint16_t* pwPort)
{
    if (pwPort == nullptr || wFirst == 0 || wFirst > wLast) {
        KST_FAILED();
        return 1;
    }
    // The counter is wider than a port on purpose: with wLast at 65535 a 16-bit counter would wrap
    // to 0 and the loop would never end.
    for (uint32_t port = wFirst; port <= wLast; ++port) {
        if (LocalPortIdle(dwKind, static_cast<uint16_t>(port)) == 0) {
            *pwPort = static_cast<uint16_t>(port);
            return 0;
        }
    }
    *pwPort = 0;
    KST_FAILED();
    return 1;
}

// Returns 0 for idle, so the result reads like an error code, not like a boolean. The test is a
// real bind on all interfaces without address reuse, so a port with connections lingering in
// TIME_WAIT counts as busy.
uint32_t CSocketFacade::LocalPortIdle(uint32_t dwKind, uint16_t wPort)
{
    int type = 0;
    int protocol = 0;
    if (!KindToType(dwKind, &type, &protocol))
        return 1;
    int fd = PlatformSocket::Open(type, protocol);
    if (fd < 0) {
        int err = errno;
        KST_SYSERR(err);
        return 1;
    }
    uint32_t socket = static_cast<uint32_t>(fd);
    if (Bind(socket, htonl(INADDR_ANY), wPort) != 0) {
        int err = errno;
        KST_SOCKERR(socket, err);
        Close(socket);
        return 1;
    }
    Close(socket);
    return 0;
}

// The caller's list must have room for LOCAL_ADDRESS_MAX entries, because that limit, not the
// incoming *pdwCount, is what is passed on. The count is written only on success.
uint32_t CSocketFacade::GetLocalAddress(uint32_t* pdwList, uint32_t* pdwCount)
{
    if (pdwList == nullptr || pdwCount == nullptr) {
        KST_FAILED();
        return 1;
    }
    uint32_t count = 0;
    if (PlatformSocket::LocalAddresses(pdwList, LOCAL_ADDRESS_MAX, &count) != 0) {
        int err = errno;
        KST_SYSERR(err);
        return 1;
    }
    *pdwCount = count;
    return 0;
}

uint32_t CSocketFacade::GetSocketAddress(uint32_t dwSocket, char* pszAddress)
{
    return AddressText(dwSocket, pszAddress, 0);
}

uint32_t CSocketFacade::GetPeerAddress(uint32_t dwSocket, char* pszAddress)
{
    return AddressText(dwSocket, pszAddress, 1);
}

// Serves both address queries; byPeer selects the remote end. The text is built in a local buffer
// and copied only when complete, so a failure leaves the caller's buffer alone. That buffer needs
// up to 16 bytes.
uint32_t CSocketFacade::AddressText(uint32_t dwSocket, char* pszAddress, uint8_t byPeer)
{
    if (dwSocket == 0 || pszAddress == nullptr) {
        KST_FAILED();
        return 1;
    }
    struct sockaddr_in name;
    socklen_t size = sizeof name;
    memset(&name, 0, sizeof name);
    struct sockaddr* raw = reinterpret_cast<struct sockaddr*>(&name);
    const int fd = static_cast<int>(dwSocket);
    if ((byPeer != 0 ? ::getpeername(fd, raw, &size) : ::getsockname(fd, raw, &size)) != 0) {
        int err = errno;
        KST_SOCKERR(dwSocket, err);
        return 1;
    }
    char text[ADDRESS_TEXT_SIZE] = {0};
    if (name.sin_family != AF_INET || ChangeIpAddress(ntohl(name.sin_addr.s_addr), text, sizeof text) != 0) {
        KST_FAILED();
        return 1;
    }
    memcpy(pszAddress, text, strlen(text) + 1);
    return 0;
}

uint32_t CSocketFacade::GetHostName(char* pszName, uint32_t dwSize)
{
    if (pszName == nullptr || dwSize == 0) {
        KST_FAILED();
        return 1;
    }
    if (::gethostname(pszName, dwSize) != 0) {
        int err = errno;
        KST_SYSERR(err);
        return 1;
    }
    // A name that fills the buffer may come back without a terminator, so the last byte is always
    // set; at worst the name is cut short.
    pszName[dwSize - 1] = '\0';
    return 0;
}

// Gives the address this host's own name resolves to, which depends on the name set-up and may be
// a loopback address.
uint32_t CSocketFacade::GetIpAddress(char* pszAddress)
{
    if (pszAddress == nullptr) {
        KST_FAILED();
        return 1;
    }
    char text[256] = {0};
    uint32_t address = 0;
    // The one buffer holds first the host name and then the dotted text; that works because the
    // name is no longer needed once it has been resolved.
    if (GetHostName(text, sizeof text) != 0 || GetIpByName(text, &address) != 0 ||
        ChangeIpAddress(address, text, sizeof text) != 0) {
        KST_FAILED();
        return 1;
    }
    memcpy(pszAddress, text, strlen(text) + 1);
    return 0;
}

// Tries the text as a dotted address first and asks the resolver only if that gives 0, so plain
// addresses need no lookup. The result is in host order, and the failure code 4 is what Client
// hands to its callers.
uint32_t CSocketFacade::GetIpByName(const char* pszName, uint32_t* pdwAddress)
{
    if (pszName == nullptr || pdwAddress == nullptr) {
        KST_FAILED();
        return 4;
    }
    uint32_t address = ChangeIpAddress(pszName);
    if (address != 0) {
        *pdwAddress = address;
        return 0;
    }
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    struct addrinfo* found = nullptr;
    if (::getaddrinfo(pszName, nullptr, &hints, &found) == 0 && found != nullptr) {
        // The first IPv4 entry wins. The address is copied out before the list is freed, since the
        // entries belong to that list.
        for (struct addrinfo* it = found; it != nullptr; it = it->ai_next) {
            if (it->ai_family == AF_INET && it->ai_addrlen >= sizeof(struct sockaddr_in)) {
                *pdwAddress = ntohl(reinterpret_cast<const struct sockaddr_in*>(it->ai_addr)->sin_addr.s_addr);
                ::freeaddrinfo(found);
                return 0;
            }
        }
    }
    if (found != nullptr)
        ::freeaddrinfo(found);
    KST_FAILED();
    return 4;
}

uint32_t CSocketFacade::ChangeIpAddress(uint32_t dwAddress, char* pszAddress, uint32_t dwSize)
{
    if (pszAddress == nullptr) {
        KST_FAILED();
        return 1;
    }
    char text[16];
    int length = snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>((dwAddress >> 24) & 0xFF),
                          static_cast<int>((dwAddress >> 16) & 0xFF), static_cast<int>((dwAddress >> 8) & 0xFF),
                          static_cast<int>(dwAddress & 0xFF));
    if (length < 0 || static_cast<uint32_t>(length) >= dwSize) {
        KST_FAILED();
        return 1;
    }
    memcpy(pszAddress, text, static_cast<size_t>(length) + 1);
    return 0;
}

uint32_t CSocketFacade::ChangeIpAddress(const char* pszAddress)
{
    uint32_t address = 0;
    if (pszAddress == nullptr || !ParseDotted(pszAddress, &address)) {
        KST_FAILED();
        return 0;
    }
    return ntohl(address);
}

// Writes the hardware address of the first adapter listed as lower-case hex, with colons if
// byColon is nonzero. An empty adapter list is a failure.
uint32_t CSocketFacade::GetMacAddress(char* pszMac, uint8_t byColon)
{
    if (pszMac == nullptr) {
        KST_FAILED();
        return 1;
    }
    char name[256] = {0};
    if (GetHostName(name, sizeof name) != 0)
        return 1;
    std::vector<PlatformSocket::tagAdapter> adapters;
    if (PlatformSocket::ListAdapters(&adapters) != 0) {
        int err = errno;
        KST_SYSERR(err);
        return 1;
    }
    if (adapters.empty()) {
        KST_SYSERR(ENODEV);
        return 1;
    }
    const uint8_t* mac = adapters.front().m_abyMac;
    // The sizes follow the format: six pairs of digits, five colons and a terminator make 18, and
    // without the colons 13. The caller's buffer must be at least that large.
    snprintf(pszMac, byColon != 0 ? 18 : 13,
             byColon != 0 ? "%02x:%02x:%02x:%02x:%02x:%02x" : "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2],
             mac[3], mac[4], mac[5]);
    return 0;
}

namespace {

// Both buffers must have the full sizes named here. A longer adapter name is cut to fit and still
// terminated.
void WriteAdapter(const PlatformSocket::tagAdapter& adapter, char* mac, char* name)
{
    const uint8_t* b = adapter.m_abyMac;
    snprintf(mac, CSocketFacade::MAC_TEXT_SIZE, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    snprintf(name, CSocketFacade::ADAPTER_NAME_SIZE, "%s", adapter.m_szName);
}

} // namespace

// Looks for the local adapter that owns the address; it does not ask the network about other
// hosts. Unlike the other calls, 1 means found and 0 means not found or failed.
uint32_t CSocketFacade::IP_to_MAC(const char* pszAddress, char* pszMac, char* pszAdapterName)
{
    if (pszAddress == nullptr || pszMac == nullptr || pszAdapterName == nullptr) {
        KST_FAILED();
        return 0;
    }
    const in_addr_t target = ::inet_addr(pszAddress);
    std::vector<PlatformSocket::tagAdapter> adapters;
    if (PlatformSocket::ListAdapters(&adapters) != 0) {
        KST_FAILED();
        return 0;
    }
    for (size_t i = 0; i < adapters.size(); ++i) {
        const PlatformSocket::tagAdapter& adapter = adapters[i];
        // The first adapter is written as a default, so a return of 0 can still leave its details
        // in the outputs; only the result tells whether they belong to the address.
        if (i == 0)
            WriteAdapter(adapter, pszMac, pszAdapterName);
        for (uint32_t k = 0; k < adapter.m_dwAddressCount; ++k) {
            // Both sides are compared unconverted, so the adapter's addresses have to be in
            // network order, as inet_addr returns them.
            if (adapter.m_adwAddress[k] == target) {
                WriteAdapter(adapter, pszMac, pszAdapterName);
                return 1;
            }
        }
    }
    KST_FAILED();
    return 0;
}

} // namespace ZEP_System
