/*
 * Wraps one socket handle and a remembered peer address, and passes the work to m_Facade. The mode
 * set by SetMode decides whether Send and Receive use the stream calls or the datagram calls with
 * the stored peer. The handle is atomic, so Close can take it away while another thread is about
 * to use it; the mode and peer are plain fields.
 */
#include "sockettransfer.h"

namespace ZEP_System {

CSocketTransfer::CSocketTransfer()
    : m_dwSocket(INVALID_SOCKET_HANDLE), m_dwMode(MODE_STREAM), m_dwPeerAddress(0), m_dwPeerPort(0)
{
}

CSocketTransfer::~CSocketTransfer()
{
    // Only forgets the handle. The socket itself is closed by Close, which has to run before this.
    m_dwSocket.store(INVALID_SOCKET_HANDLE);
}

uint32_t CSocketTransfer::SetSocket(uint32_t dwSocket)
{
    // Replaces the stored handle without closing the previous one.
    m_dwSocket.store(dwSocket);
    return 0;
}

uint32_t CSocketTransfer::SetMode(uint32_t dwMode)
{
    m_dwMode = dwMode;
    return 0;
}

uint32_t CSocketTransfer::SetAddress(const char* pszAddress, uint32_t dwPort)
{
    m_dwPeerAddress = m_Facade.ChangeIpAddress(pszAddress);
    m_dwPeerPort = dwPort;
    return 0;
}

uint32_t CSocketTransfer::SetAddress(uint32_t dwAddress, uint32_t dwPort)
{
    m_dwPeerAddress = dwAddress;
    m_dwPeerPort = dwPort;
    return 0;
}

uint32_t CSocketTransfer::GetAddress(uint32_t* pdwAddress, uint32_t* pdwPort)
{
    if (pdwAddress != nullptr)
        *pdwAddress = m_dwPeerAddress;
    if (pdwPort != nullptr)
        *pdwPort = m_dwPeerPort;
    return 0;
}

uint32_t CSocketTransfer::Send(const void* pData, uint32_t dwLength, uint8_t byGuarded)
{
    // A datagram goes to the stored peer, so SetAddress or a successful Receive must come first.
    // byGuarded matters only for a stream.
    if (m_dwMode == MODE_DATAGRAM)
        return m_Facade.SendTo(m_dwSocket.load(), pData, dwLength, m_dwPeerAddress,
                               static_cast<uint16_t>(m_dwPeerPort), nullptr, 0);
    return m_Facade.Send(m_dwSocket.load(), pData, dwLength, byGuarded);
}

uint32_t CSocketTransfer::Receive(void* pBuffer, uint32_t* pdwLength, int32_t iTimeout, uint8_t byFlag)
{
    // Datagram mode uses neither iTimeout nor byFlag.
    if (m_dwMode == MODE_DATAGRAM) {
        uint32_t address = 0;
        uint32_t port = 0;
        uint32_t result = m_Facade.ReceiveFrom(m_dwSocket.load(), pBuffer, pdwLength, &address, &port);
        if (result == 0) {
            // The next Send answers the last sender.
            m_dwPeerAddress = address;
            m_dwPeerPort = port;
        }
        return result;
    }
    // -1 selects the call without a timeout. Other values are cast to unsigned, so -2 would be
    // passed on as 4294967294.
    if (iTimeout == -1)
        return m_Facade.Receive(m_dwSocket.load(), pBuffer, pdwLength, static_cast<uint32_t>(byFlag));
    return m_Facade.Receive(m_dwSocket.load(), pBuffer, pdwLength, static_cast<uint32_t>(iTimeout),
                            static_cast<uint32_t>(byFlag));
}

uint32_t CSocketTransfer::SendTo(const void* pData, uint32_t dwLength, const char* pszAddress, uint32_t dwPort,
                                 const uint32_t* pdwInterfaces, uint32_t dwCount)
{
    return m_Facade.SendTo(m_dwSocket.load(), pData, dwLength, pszAddress, static_cast<uint16_t>(dwPort),
                           pdwInterfaces, dwCount);
}

uint32_t CSocketTransfer::SendTo(const void* pData, uint32_t dwLength, uint32_t dwAddress, uint32_t dwPort,
                                 const uint32_t* pdwInterfaces, uint32_t dwCount)
{
    return m_Facade.SendTo(m_dwSocket.load(), pData, dwLength, dwAddress, static_cast<uint16_t>(dwPort),
                           pdwInterfaces, dwCount);
}

uint32_t CSocketTransfer::ReceiveFrom(void* pBuffer, uint32_t* pdwLength, uint32_t* pdwAddress, uint32_t* pdwPort)
{
    // Hands the sender to the caller and leaves the stored peer as it was, unlike Receive in
    // datagram mode.
    return m_Facade.ReceiveFrom(m_dwSocket.load(), pBuffer, pdwLength, pdwAddress, pdwPort);
}

uint32_t CSocketTransfer::Shutdown()
{
    return m_Facade.Shutdown(m_dwSocket.load());
}

uint32_t CSocketTransfer::Close()
{
    // The exchange gives the handle to one caller only. When two threads close together, the
    // second gets INVALID_SOCKET_HANDLE and returns 0, so a number the system may have reused is
    // not closed again.
    uint32_t socket = m_dwSocket.exchange(INVALID_SOCKET_HANDLE);
    if (socket == INVALID_SOCKET_HANDLE)
        return 0;
    m_Facade.Close(socket);
    return 0;
}

uint32_t CSocketTransfer::Close(const char* pszGroup)
{
    uint32_t socket = m_dwSocket.exchange(INVALID_SOCKET_HANDLE);
    if (socket == INVALID_SOCKET_HANDLE)
        return 0;
    m_Facade.Close(socket, pszGroup);
    return 0;
}

} // namespace ZEP_System
