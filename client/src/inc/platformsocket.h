// The Linux layer under the socket facade: socket creation, waits, the fatal send
// errors and the adapter list.
#pragma once
#include <cstdint>
#include <vector>

namespace ZEP_System {
namespace PlatformSocket {

// A new socket of the type and protocol, close-on-exec, never handle 0 (which the facade
// treats as no socket): -1 with errno set on failure.
int Open(int type, int protocol);

// Waits at most timeout milliseconds (0xFFFFFFFF: for ever) for the events on fd,
// continuing across interrupting signals. The poll result; revents gets the events seen.
int Wait(int fd, short events, uint32_t timeout, short* revents);

// The send errors that end a send at once (not connected, not a socket, shut down,
// message too long, connection aborted or reset, timed out); any other is retried.
bool IsFatalSendError(int error);

struct tagAdapter {
    char m_szName[128];
    uint8_t m_abyMac[6];
    uint8_t m_byUp;
    uint32_t m_dwAddressCount;
    uint32_t m_adwAddress[32]; // IPv4, network order
};

// The non-loopback adapters in the system's order, the first of which counts as "the
// first adapter": an adapter that is up comes before all that are down. 0, or -1 with
// errno set when the list cannot be read. ListAdapters reads the system's list at most
// once a second and hands out a copy of the last reading meanwhile.
int ListAdapters(std::vector<tagAdapter>* adapters);
// The adapters as the system lists them now.
int ReadAdapters(std::vector<tagAdapter>* adapters);

// IPv4 addresses of interfaces that are up, loopback left out, network order, at most
// max: 0, or -1 with errno set.
int LocalAddresses(uint32_t* list, uint32_t max, uint32_t* count);

} // namespace PlatformSocket
} // namespace ZEP_System
