// One socket together with its way of transferring: a stream socket that sends and
// receives on its connection, or a datagram socket that sends to and receives from a
// stored peer (the last sender). It does not own its socket's life: only Close closes.
#pragma once
#include <atomic>
#include <cstdint>

#include "socketfacade.h"

namespace ZEP_System {

class CSocketTransfer {
public:
    enum : uint32_t { MODE_STREAM = 0, MODE_DATAGRAM = 1 };

    CSocketTransfer();
    ~CSocketTransfer();
    CSocketTransfer(const CSocketTransfer&) = delete;
    CSocketTransfer& operator=(const CSocketTransfer&) = delete;

    uint32_t GetSocket() const { return m_dwSocket.load(); }
    // Stores the socket; one held before is neither closed nor checked.
    uint32_t SetSocket(uint32_t dwSocket);
    // 1 datagram, any other value stream.
    uint32_t SetMode(uint32_t dwMode);
    uint32_t GetMode() const { return m_dwMode; }
    bool IsInvalid() const { return m_dwSocket.load() == INVALID_SOCKET_HANDLE; }

    // The stored peer (host order address, port).
    uint32_t SetAddress(const char* pszAddress, uint32_t dwPort);
    uint32_t SetAddress(uint32_t dwAddress, uint32_t dwPort);
    uint32_t GetAddress(uint32_t* pdwAddress, uint32_t* pdwPort);

    // Datagram mode: one datagram to the stored peer (the guarded flag is not used).
    // Stream mode: every byte on the connection, guarded when asked.
    uint32_t Send(const void* pData, uint32_t dwLength, uint8_t byGuarded);
    // Datagram mode: one blocking datagram receive; the sender becomes the stored peer.
    // Stream mode: a time-out of -1 receives blocking, any other value waits at most that
    // long. 0 with the length set (0 when the peer closed a stream), 1 on error or time-out.
    uint32_t Receive(void* pBuffer, uint32_t* pdwLength, int32_t iTimeout, uint8_t byFlag);
    // Stream mode: what is waiting, without waiting (CSocketFacade::ReceiveAvailable).
    uint32_t ReceiveAvailable(void* pBuffer, uint32_t* pdwLength)
    {
        return m_Facade.ReceiveAvailable(m_dwSocket.load(), pBuffer, pdwLength);
    }
    // Either mode; the stored peer is neither used nor changed.
    uint32_t SendTo(const void* pData, uint32_t dwLength, const char* pszAddress, uint32_t dwPort,
                    const uint32_t* pdwInterfaces, uint32_t dwCount);
    uint32_t SendTo(const void* pData, uint32_t dwLength, uint32_t dwAddress, uint32_t dwPort,
                    const uint32_t* pdwInterfaces, uint32_t dwCount);
    uint32_t ReceiveFrom(void* pBuffer, uint32_t* pdwLength, uint32_t* pdwAddress, uint32_t* pdwPort);

    // Shuts the held socket down without forgetting or closing it, so that a thread
    // blocked on it (a selector's wait, a receive, a send) returns; Close follows.
    uint32_t Shutdown();
    // Forgets the socket (the field becomes all ones first), then closes it; nothing when
    // no socket is held. The second form leaves the multicast group first.
    uint32_t Close();
    uint32_t Close(const char* pszGroup);

private:
    std::atomic<uint32_t> m_dwSocket;
    uint32_t m_dwMode;
    uint32_t m_dwPeerAddress;
    uint32_t m_dwPeerPort;
    CSocketFacade m_Facade;
};

} // namespace ZEP_System
