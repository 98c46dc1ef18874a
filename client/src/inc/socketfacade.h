// The one layer over the operating system's sockets. Stateless: any number of threads
// may use one instance at once. It never owns a socket: an operation that creates one
// hands it to the caller, who closes it through Close.
//
// Addresses: "host order" is a u32 whose top byte is the first number of the dotted
// text; "network order" is the value as the socket interface stores it. Ports are u16
// in host order. Time-outs are in milliseconds.
#pragma once
#include <cstdint>

namespace ZEP_System {

// Socket kinds chosen by the caller.
enum : uint32_t {
    SOCKET_KIND_TCP = 0,
    SOCKET_KIND_UDP = 1,
};

// The handle value of no socket.
constexpr uint32_t INVALID_SOCKET_HANDLE = 0xFFFFFFFFu;

class CSocketFacade {
public:
    CSocketFacade() = default;
    ~CSocketFacade() = default;

    // Creating and connecting. Each returns the new socket through its first argument;
    // on a failure after creation the socket is closed again before the result returns.

    // A listening TCP socket (backlog 5) or a bound UDP socket on every local address.
    uint32_t Server(uint32_t* pdwSocket, uint16_t wPort, uint32_t dwKind);
    // The same bound to one local address (dotted text; null means every address).
    uint32_t Server(uint32_t* pdwSocket, const char* pszAddress, uint16_t wPort, uint32_t dwKind);
    // A connected socket: a time-out of 0 connects blocking, any other value non-blocking.
    // 0, 4 (name not resolved), 7 (socket not made or bound), 14 (connection failed).
    uint32_t Client(uint32_t* pdwSocket, const char* pszAddress, uint16_t wPort, uint32_t dwKind,
                    uint32_t dwTimeout);
    uint32_t BlockClient(uint32_t* pdwSocket, const char* pszAddress, uint16_t wPort, uint32_t dwKind);
    uint32_t NoBlockClient(uint32_t* pdwSocket, const char* pszAddress, uint16_t wPort, uint32_t dwKind,
                           uint32_t dwTimeout);
    // A UDP socket allowed to broadcast, bound to the local address (any when null) and port.
    uint32_t Broadcast(uint32_t* pdwSocket, const char* pszLocalAddress, uint16_t wPort);
    // A UDP socket bound to any-address and the port that joined the group on each listed
    // interface (network order), or on the default interface when the list is empty.
    uint32_t Multicast(uint32_t* pdwSocket, const uint32_t* pdwInterfaces, uint32_t dwCount,
                       const char* pszGroup, uint16_t wPort);
    uint32_t Multicast(uint32_t* pdwSocket, const char* pszInterface, const char* pszGroup, uint16_t wPort);
    // One accepted connection with the peer's address (host order) and port.
    uint32_t Accept(uint32_t* pdwSocket, uint32_t dwListenSocket, uint32_t* pdwAddress, uint32_t* pdwPort);

    // Transferring.

    // Sends every byte (0) or fails (1); never reports a partial send. With the guarded
    // flag each system send is registered with the socket guard while it runs.
    uint32_t Send(uint32_t dwSocket, const void* pData, uint32_t dwLength, uint8_t byGuarded);
    uint32_t SendTo(uint32_t dwSocket, const void* pData, uint32_t dwLength, uint32_t dwAddress, uint16_t wPort,
                    const uint32_t* pdwInterfaces, uint32_t dwCount);
    uint32_t SendTo(uint32_t dwSocket, const void* pData, uint32_t dwLength, const char* pszAddress,
                    uint16_t wPort, const uint32_t* pdwInterfaces, uint32_t dwCount);
    // One blocking receive: 0 with the count in the length (0 when the peer closed), 1 on error.
    uint32_t Receive(uint32_t dwSocket, void* pBuffer, uint32_t* pdwLength, uint32_t dwUnused);
    // One receive of what is waiting, without waiting: 0 with the count in the length (0
    // when the peer closed), 2 when nothing is waiting (not logged), 1 on error.
    uint32_t ReceiveAvailable(uint32_t dwSocket, void* pBuffer, uint32_t* pdwLength);
    // One receive after waiting at most the time-out: 1 on a time-out or an error.
    uint32_t Receive(uint32_t dwSocket, void* pBuffer, uint32_t* pdwLength, uint32_t dwTimeout,
                     uint32_t dwUnused);
    // One blocking datagram receive with the sender; a datagram longer than the buffer fails.
    uint32_t ReceiveFrom(uint32_t dwSocket, void* pBuffer, uint32_t* pdwLength, uint32_t* pdwAddress,
                         uint32_t* pdwPort);
    uint32_t ReceiveFrom(uint32_t dwSocket, void* pBuffer, uint32_t* pdwLength, char* pszAddress,
                         uint32_t* pdwPort);
    // Shuts both directions down and closes; a socket of 0 is no socket. The second form
    // first leaves the multicast group (when a text is given).
    uint32_t Close(uint32_t dwSocket);
    uint32_t Close(uint32_t dwSocket, const char* pszGroup);
    // Shuts both directions down without closing: every call blocked on the socket (a wait,
    // a receive, a send) returns, and the handle stays the caller's to close.
    uint32_t Shutdown(uint32_t dwSocket);

    // Tuning and naming.

    // TCP keep-alive: on, 15 s idle, 15 s between probes, 10 probes.
    uint32_t SetSessionKeepalive(uint32_t dwSocket);
    // Non-zero: non-blocking. 0, or 7 on failure.
    uint32_t SetSessionBlock(uint32_t dwSocket, uint32_t dwNonBlocking);
    // The first port from first to last that a fresh socket of the kind can bind.
    uint32_t GetNextPort(uint16_t wFirst, uint16_t wLast, uint32_t dwKind, uint16_t* pwPort);
    uint32_t LocalPortIdle(uint32_t dwKind, uint16_t wPort);
    // The IPv4 addresses of this host's interfaces that are up, loopback left out, network
    // order; the list holds LOCAL_ADDRESS_MAX entries. The count is unchanged on failure.
    enum : uint32_t { LOCAL_ADDRESS_MAX = 32 };
    uint32_t GetLocalAddress(uint32_t* pdwList, uint32_t* pdwCount);
    // Local and peer address of a socket as dotted text (at least 16 bytes).
    uint32_t GetSocketAddress(uint32_t dwSocket, char* pszAddress);
    uint32_t GetPeerAddress(uint32_t dwSocket, char* pszAddress);
    uint32_t GetHostName(char* pszName, uint32_t dwSize);
    uint32_t GetIpAddress(char* pszAddress);
    // A dotted text or a host name to an address in host order; 4 when it cannot be resolved.
    uint32_t GetIpByName(const char* pszName, uint32_t* pdwAddress);
    // Host order to dotted text ("%d.%d.%d.%d"); 1 when the text does not fit the size.
    uint32_t ChangeIpAddress(uint32_t dwAddress, char* pszAddress, uint32_t dwSize);
    // Dotted text to host order; 0 (with a "Failed" line) for a text that does not parse.
    uint32_t ChangeIpAddress(const char* pszAddress);
    // The hardware address of the first network adapter, lower-case hexadecimal, with or
    // without colons (18 or 13 bytes).
    uint32_t GetMacAddress(char* pszMac, uint8_t byColon);
    // The hardware address (18 bytes) and name (128 bytes) of the adapter that owns the
    // address: 1 found, 0 not found (the first adapter's values are then left in place).
    enum : uint32_t { ADAPTER_NAME_SIZE = 128, MAC_TEXT_SIZE = 18, ADDRESS_TEXT_SIZE = 16 };
    uint32_t IP_to_MAC(const char* pszAddress, char* pszMac, char* pszAdapterName);

private:
    uint32_t OpenClientSocket(uint32_t* pdwSocket, const char* pszAddress, uint32_t dwKind,
                              uint32_t* pdwAddress);
    // The steps the socket-making operations share; each logs its own failure.
    // A fresh socket of the type into *pdwSocket: 0, or 1 when none was made.
    uint32_t OpenSocket(uint32_t* pdwSocket, int nType, int nProtocol);
    // Binds to the address (network order) and port: 0, or 1 with the socket closed.
    uint32_t BindOrClose(uint32_t dwSocket, uint32_t dwAddress, uint16_t wPort);
    // One socket option: 0, or 1 with the socket closed.
    uint32_t SetOptionOrClose(uint32_t dwSocket, int nLevel, int nName, const void* pValue, uint32_t dwSize);
    // A group member's sending options (no loop-back, time-to-live 255), then membership
    // of the group on the interface (both network order). The options only log a
    // failure; a refused membership gives 1 and the socket stays open.
    uint32_t JoinGroup(uint32_t dwSocket, uint32_t dwGroup, uint32_t dwInterface);
    // The socket's own (byPeer 0) or its peer's address as dotted text.
    uint32_t AddressText(uint32_t dwSocket, char* pszAddress, uint8_t byPeer);
};

} // namespace ZEP_System
