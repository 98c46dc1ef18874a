// The TCP transfer session of a media connection.
#include "transfersessiontcp.h"

#include "trace.h"
#include "utility.h"

namespace ZEP_System {

CTransferSessionTCP::CTransferSessionTCP()
    : m_dwSocket(INVALID_SOCKET_HANDLE), m_pAction(nullptr), m_byReceive(1)
{
}

CTransferSessionTCP::~CTransferSessionTCP()
{
    m_dwSocket.store(INVALID_SOCKET_HANDLE);
    m_pAction = nullptr;
    m_byReceive = 1;
}

// Builds the receive path before the socket goes into the selector, because handle_recv may run on
// the selector's thread from that moment. A step that fails undoes the ones before it, so a caller
// that gets 1 has no running selector, open transfer or receive buffer to clean up.
uint32_t CTransferSessionTCP::Start(uint32_t dwSocket, ISessionAction* pAction, uint8_t byReceive)
{
    m_dwSocket.store(dwSocket);
    m_pAction = pAction;
    m_byReceive = byReceive;
    m_Transfer.SetMode(CSocketTransfer::MODE_STREAM);
    m_Transfer.SetSocket(dwSocket);

    if (m_byReceive == 0) {
        KST_FAILED();
        m_Transfer.Close();
        return 1;
    }
    if (m_ReceiveBuffer.Create(RECEIVE_BUFFER_SIZE) != 0) {
        KST_FAILED();
        m_Transfer.Close();
        return 1;
    }
    m_Receiver.Initialize();
    if (m_Receiver.SetBuffer(&m_ReceiveBuffer) != 0 || m_Receiver.SetHeader(&m_Header) != 0 ||
        m_Receiver.SetSerialize(&m_Archive) != 0) {
        KST_FAILED();
        m_Transfer.Close();
        m_ReceiveBuffer.Destroy();
        return 1;
    }
    if (m_Selector.Start() != 0) {
        KST_FAILED();
        m_Transfer.Close();
        m_ReceiveBuffer.Destroy();
        return 1;
    }
    if (m_Selector.Insert(dwSocket, this) != 0) {
        KST_FAILED();
        m_Transfer.Close();
        m_Selector.Stop();
        m_ReceiveBuffer.Destroy();
        return 1;
    }
    return 0;
}

uint32_t CTransferSessionTCP::Send(const void* pData, uint32_t dwLength)
{
    if (m_dwSocket.load() == INVALID_SOCKET_HANDLE)
        return 1;
    return m_Transfer.Send(pData, dwLength, 0);
}

uint32_t CTransferSessionTCP::Receive(void* pBuffer, uint32_t* pdwLength)
{
    if (m_dwSocket.load() == INVALID_SOCKET_HANDLE)
        return 1;
    return m_Transfer.Receive(pBuffer, pdwLength, -1, 0);
}

// A TCP stream has one fixed peer, so address and port play no part and the data goes to the other
// end of the connection.
uint32_t CTransferSessionTCP::SendTo(const void* pData, uint32_t dwLength, uint32_t dwAddress, uint32_t dwPort)
{
    (void)dwAddress;
    (void)dwPort;
    return m_Transfer.Send(pData, dwLength, 1);
}

uint32_t CTransferSessionTCP::ReceiveFrom(void* pBuffer, uint32_t* pdwLength, uint32_t dwAddress, uint32_t dwPort)
{
    (void)dwAddress;
    (void)dwPort;
    return m_Transfer.Receive(pBuffer, pdwLength, -1, 0);
}

// Closes nothing itself: the owner is told through ReceiveDisconnect, and its answer becomes the
// result.
uint32_t CTransferSessionTCP::Disconnect()
{
    ISessionAction* pAction = m_pAction;
    if (pAction == nullptr) {
        KST_FAILED();
        return 1;
    }
    return pAction->ReceiveDisconnect(this);
}

uint32_t CTransferSessionTCP::Stop()
{
    // The exchange lets one caller through: a second or concurrent Stop finds the invalid handle
    // and returns 1, so the teardown runs once per Start. From here on Send, Receive and
    // handle_recv refuse new work.
    const uint32_t dwSocket = m_dwSocket.exchange(INVALID_SOCKET_HANDLE);
    if (dwSocket == INVALID_SOCKET_HANDLE)
        return 1;
    if (m_Selector.Remove(dwSocket, this) != 0)
        KST_FAILED(); // already dropped after a lost connection
    // Shut the socket down first so that a read blocked on the selector's thread
    // returns; the handle is closed only once that thread has ended.
    m_Transfer.Shutdown();
    if (m_Selector.Stop() != 0)
        KST_FAILED();
    m_Transfer.Close();
    // Freed only after the selector has stopped, since handle_recv hands the owner a pointer into
    // this buffer.
    m_ReceiveBuffer.Destroy();
    m_pAction = nullptr;
    return 0;
}

uint32_t CTransferSessionTCP::handle_recv(uint32_t dwSocket)
{
    const uint32_t dwOwn = m_dwSocket.load();
    ISessionAction* pAction = m_pAction;
    if (dwOwn == INVALID_SOCKET_HANDLE || dwSocket != dwOwn || pAction == nullptr) {
        KST_FAILED();
        return 1;
    }
    // Every whole packet the socket holds goes to the owner before the next wait; a stop
    // that has begun ends the wake-up before the next packet.
    const uint32_t result = m_Receiver.Drain(&m_Transfer, [this, pAction, dwOwn]() -> uint32_t {
        // Relaxed order suffices because the test merely cuts the drain short; Stop ends the
        // selector's thread before it frees the buffer this callback reads.
        if (m_dwSocket.load(std::memory_order_relaxed) != dwOwn)
            return 1;
        pAction->Receive(this, m_ReceiveBuffer.GetData(), m_ReceiveBuffer.GetSize());
        return 0;
    });
    // Only this result counts as a lost connection: the owner is told and 1 goes back to the
    // selector, while other outcomes of the drain return 0.
    if (result == CMediaReceiver::RECEIVE_DISCONNECT) {
        KST_FAILED();
        pAction->ReceiveDisconnect(this);
        CUtility::Sleep(10);
        return 1;
    }
    return 0;
}

} // namespace ZEP_System
