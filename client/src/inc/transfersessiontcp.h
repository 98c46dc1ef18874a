// One TCP media connection: a connected socket, a select loop of its own that cuts
// media packets out of the stream, and an owner that receives every whole packet and
// the notice of a lost connection. Every byte read from the socket belongs to the
// session: the flag handshake's answer and the media behind it come through the same
// receiver, so nothing read ahead is ever left behind.
#pragma once
#include <atomic>
#include <cstdint>

#include "buffer.h"
#include "mediapacketheader.h"
#include "serializebinary/serializebinary.h"
#include "sockettransfer.h"
#include "template/treadaheadreceiver.h"
#include "template/tselector.h"

namespace ZEP_System {

class ITransferSession;

// What a transfer session calls on its owner, on the session's selector thread.
class ISessionAction {
public:
    // Never called by the TCP transfer session.
    virtual uint32_t ReceiveConnect(ITransferSession* pSession) = 0;
    // One whole packet at the start of data; size is the receive buffer's capacity,
    // not the packet's length: the owner decodes the header and bounds every length by
    // the packet's real size (32 + depict + data) itself.
    virtual uint32_t Receive(ITransferSession* pSession, uint8_t* pData, uint32_t dwSize) = 0;
    // The connection is lost (closed, broken, a bad header or a packet too large).
    virtual uint32_t ReceiveDisconnect(ITransferSession* pSession) = 0;

protected:
    ~ISessionAction() {}
};

class ITransferSession {
public:
    virtual ~ITransferSession() {}
    virtual uint32_t Send(const void* pData, uint32_t dwLength) = 0;
    virtual uint32_t Receive(void* pBuffer, uint32_t* pdwLength) = 0;
    virtual uint32_t SendTo(const void* pData, uint32_t dwLength, uint32_t dwAddress, uint32_t dwPort) = 0;
    virtual uint32_t ReceiveFrom(void* pBuffer, uint32_t* pdwLength, uint32_t dwAddress, uint32_t dwPort) = 0;
    virtual uint32_t Disconnect() = 0;
    virtual uint32_t Stop() = 0;
};

class CTransferSessionTCP : public ITransferSession {
public:
    enum : uint32_t {
        RECEIVE_BUFFER_SIZE = 1048576, // header and body of the largest packet
    };

    // Reads ahead and hands on every whole packet before the thread waits again.
    typedef ZEP_CommonKit::TReadAheadReceiver<CSocketTransfer, ZEP_CommonKit::CBuffer,
                                           ZEP_NWCommunicationEngine::CMediaPacketHeader,
                                           ZEP_SerializeObject::CSerializeBinary>
        CMediaReceiver;

    CTransferSessionTCP();
    // Stops nothing and frees no storage: owners call Stop first.
    ~CTransferSessionTCP() override;
    CTransferSessionTCP(const CTransferSessionTCP&) = delete;
    CTransferSessionTCP& operator=(const CTransferSessionTCP&) = delete;

    // 0 when the session runs; 1 on failure, with the socket closed.
    uint32_t Start(uint32_t dwSocket, ISessionAction* pAction, uint8_t byReceive);

    uint32_t Send(const void* pData, uint32_t dwLength) override;
    uint32_t Receive(void* pBuffer, uint32_t* pdwLength) override;
    // A guarded send; the address and port are not used (the peer is fixed).
    uint32_t SendTo(const void* pData, uint32_t dwLength, uint32_t dwAddress, uint32_t dwPort) override;
    uint32_t ReceiveFrom(void* pBuffer, uint32_t* pdwLength, uint32_t dwAddress, uint32_t dwPort) override;
    uint32_t Disconnect() override;
    uint32_t Stop() override;

    // The selector's owner callback: 0 keeps the registration, anything else drops it.
    uint32_t handle_recv(uint32_t dwSocket);

private:
    std::atomic<uint32_t> m_dwSocket;
    ISessionAction* m_pAction;
    uint8_t m_byReceive;
    ZEP_CommonKit::CBuffer m_ReceiveBuffer;
    ZEP_SerializeObject::CSerializeBinary m_Archive;
    ZEP_NWCommunicationEngine::CMediaPacketHeader m_Header;
    CSocketTransfer m_Transfer;
    TSelector<CTransferSessionTCP, 1> m_Selector;
    CMediaReceiver m_Receiver;
};

} // namespace ZEP_System
