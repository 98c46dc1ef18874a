// The protocol engine of one TCP media connection: frames outgoing media packets,
// performs the flag handshake that binds the connection to a media session number of
// the device, and parses incoming single and segmented packets with the depict object
// of the connection's media type.
//
// Below it sits a TCP transfer session (its receive thread calls Receive and
// ReceiveDisconnect); above it one receive action gets every depict with its data and
// the news that the connection is lost.
#pragma once
#include <atomic>
#include <cstdint>

#include "buffer.h"
#include "interface/imediapacketbase.h"
#include "mediapacketheader.h"
#include "mutex.h"
#include "serializebinary/serializebinary.h"
#include "signal.h"
#include "transfersessiontcp.h"

namespace ZEP_NWCommunicationEngine {

// One block of media. A received block points into the connection's receive buffer
// and is valid only during the call that hands it over.
struct tagMediaData {
    uint8_t* pData;
    uint32_t dwLength;
};

class IMediaSession;

// What a stream, transfer or media client implements to receive media. Both
// operations run on the connection's receive thread; their results are not read.
class IMediaSessionReceiveAction {
public:
    virtual uint32_t ReceiveMediaStream(IMediaPacketBase* pDepict, tagMediaData* pData, IMediaSession* pSession) = 0;
    virtual uint32_t SessionDisconnect(IMediaSession* pSession) = 0;

protected:
    ~IMediaSessionReceiveAction() {}
};

class IMediaSession : public ZEP_System::ISessionAction {
public:
    virtual uint32_t Start(ZEP_System::ITransferSession* pTransfer) = 0;
    virtual uint32_t Stop() = 0;
    virtual uint32_t SetUserData(uint32_t dwUserData) = 0;
    virtual uint32_t GetUserData(uint32_t* pdwUserData) = 0;
    virtual uint32_t SetReceiveAction(uint32_t dwMediaType, IMediaSessionReceiveAction* pAction) = 0;
    // Sends the segments inserted so far as one segmented packet.
    virtual uint32_t Send() = 0;
    // One single packet written in place in front of the caller's data (see CMediaSession).
    virtual uint32_t Send(IMediaPacketBase* pDepict, tagMediaData* pData, uint32_t dwOffset) = 0;
    // One single packet: a depict, a data block or both.
    virtual uint32_t Send(IMediaPacketBase* pDepict, tagMediaData* pData) = 0;
    // The flag handshake: sends the flag and waits up to the time-out for the reply.
    virtual uint32_t Send(uint32_t dwFlag, uint32_t dwTimeout) = 0;
    // Appends one segment for the next segmented Send().
    virtual uint32_t Insert(IMediaPacketBase* pDepict, tagMediaData* pData) = 0;
    // dwCount single packets, the i-th of depict i and data i, one behind the other: 0
    // when every one went out. This form sends each on its own; a session may join them
    // into fewer writes, the bytes on the wire being the same.
    virtual uint32_t SendEach(IMediaPacketBase* const* ppDepicts, tagMediaData* pData, uint32_t dwCount)
    {
        uint32_t dwResult = 0;
        for (uint32_t i = 0; i < dwCount; ++i)
            if (Send(ppDepicts[i], &pData[i]) != 0)
                dwResult = 1;
        return dwResult;
    }
    virtual ~IMediaSession() {}
};

class CMediaSession : public IMediaSession {
public:
    enum : uint32_t {
        MEDIA_SESSION_IDLE = 1,
        MEDIA_SESSION_STARTED = 4,
        MEDIA_SESSION_STOPPED = 5,
    };
    enum : uint32_t {
        SEND_BUFFER_SIZE = 32768,
        HEADER_LENGTH = 32,
        SEGMENT_HEADER_LENGTH = 28,
    };

    CMediaSession();
    // The owner stops a started session first.
    ~CMediaSession() override;
    CMediaSession(const CMediaSession&) = delete;
    CMediaSession& operator=(const CMediaSession&) = delete;

    // ISessionAction, called by the transfer session on its receive thread.
    uint32_t ReceiveConnect(ZEP_System::ITransferSession* pTransfer) override;
    // One whole packet at the start of data; size is what the caller lets us read. Every
    // length of the packet is bounded by that size before it is used: the packet
    // (32 + depict + data, in 64 bits) must lie within it, and every segment within the
    // packet.
    uint32_t Receive(ZEP_System::ITransferSession* pTransfer, uint8_t* pData, uint32_t dwSize) override;
    uint32_t ReceiveDisconnect(ZEP_System::ITransferSession* pTransfer) override;

    // Takes ownership of the transfer session, which already runs with this session as
    // its action.
    uint32_t Start(ZEP_System::ITransferSession* pTransfer) override;
    // Stops and deletes the transfer session (ending its receive thread), then the
    // depict. Refused with 1 when called on this session's own receive thread (from
    // inside a receive action), which would wait for itself.
    uint32_t Stop() override;
    uint32_t SetUserData(uint32_t dwUserData) override;
    uint32_t GetUserData(uint32_t* pdwUserData) override;
    uint32_t SetReceiveAction(uint32_t dwMediaType, IMediaSessionReceiveAction* pAction) override;
    uint32_t Send() override;
    // The caller's buffer starts at pData->pData; the media data lies at that pointer +
    // offset and is pData->dwLength bytes long; the bytes in front of it are free and
    // take the header and the depict.
    uint32_t Send(IMediaPacketBase* pDepict, tagMediaData* pData, uint32_t dwOffset) override;
    uint32_t Send(IMediaPacketBase* pDepict, tagMediaData* pData) override;
    uint32_t Send(uint32_t dwFlag, uint32_t dwTimeout) override;
    uint32_t Insert(IMediaPacketBase* pDepict, tagMediaData* pData) override;
    // Frames the packets one behind the other in the send buffer and writes each
    // buffer-full with one send; a packet larger than the buffer is refused as by the
    // single send, the others still go out.
    uint32_t SendEach(IMediaPacketBase* const* ppDepicts, tagMediaData* pData, uint32_t dwCount) override;

    // Ignores its argument and answers the session itself.
    virtual CMediaSession* GetMediaSession(uint32_t dwUnused);

    uint32_t GetStatus() const { return m_dwStatus.load(); }
    uint32_t GetMediaType() const { return m_dwMediaType; }

private:
    uint32_t SendLocked(IMediaPacketBase* pDepict, tagMediaData* pData);
    // Frames one single packet at dwAt in the send buffer: 0 framed, *pdwEnd its end; 2
    // when it does not fit behind dwAt (not logged); 1 on any other fault (logged).
    uint32_t FrameLocked(IMediaPacketBase* pDepict, tagMediaData* pData, uint32_t dwAt, uint32_t* pdwEnd);
    // Whether the packet fits the send buffer when it starts there.
    bool FitsAlone(IMediaPacketBase* pDepict, const tagMediaData* pData);
    uint32_t ReceiveSingle(uint8_t* pData, uint64_t qwPacketLength);
    uint32_t ReceiveSegments(uint8_t* pData, uint64_t qwPacketLength);
    // Reads the depict object from exactly dwLength bytes at pData; 1 when the object's
    // size differs (logged with the length line) or the bytes cannot be read.
    uint32_t ReadDepict(IMediaPacketBase* pDepict, uint8_t* pData, uint32_t dwLength);
    void DeliverMedia(IMediaPacketBase* pDepict, uint8_t* pData, uint32_t dwLength);

    std::atomic<uint32_t> m_dwStatus;
    uint32_t m_dwUserData;
    std::atomic<uint8_t> m_byHandshake;
    ZEP_CommonKit::CBuffer m_SendBuffer;
    ZEP_System::ITransferSession* m_pTransfer;
    std::atomic<IMediaSessionReceiveAction*> m_pReceiveAction;
    std::atomic<IMediaPacketBase*> m_pDepict;
    uint32_t m_dwMediaType;
    ZEP_SerializeObject::CSerializeBinary m_SendArchive;
    CMediaPacketHeader m_SendHeader;
    CMediaPacketHeader m_ReceiveHeader;
    CMediaPacketFlagReply m_FlagReply;
    ZEP_SerializeObject::CSerializeBinary m_ReceiveArchive;
    ZEP_System::CSignal m_ReplySignal;
    // Created by the first Start and kept for the object's life, so that a sender that
    // passed the status test never takes a destroyed lock.
    ZEP_System::CMutex m_SendLock;
    bool m_bSendLockCreated;
};

} // namespace ZEP_NWCommunicationEngine
