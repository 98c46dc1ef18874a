// One TCP command connection to a device, from either end: requests out with their
// replies matched by serial and reply type, device requests and notices in, each
// packet handed to the processor registered for its type id.
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

#include "buffer.h"
#include "mutex.h"
#include "packetheader.h"
#include "packetprocessor.h"
#include "packetrender.h"
#include "sequenceeventset.h"
#include "serializebinary/serializebinary.h"
#include "serializexml/serializexml.h"
#include "sockettransfer.h"
#include "stateline.h"
#include "template/tpacketreceiver.h"
#include "template/tselector.h"

namespace ZEP_NWCommunicationEngine {

struct IPacketBase;
class CPacketProxy;
class ICommandSession;

// An empty base through which processors and visitors see their parameter.
class IPacketVisitorParameter {
public:
    virtual ~IPacketVisitorParameter() {}
};

// What the owner of a session implements to learn of a lost connection. It runs on the
// session's receive thread, so it must not stop the session itself.
class ICommandSessionAction {
public:
    virtual uint32_t SessionDisconnect(ICommandSession* pSession) = 0;

protected:
    virtual ~ICommandSessionAction() {}
};

// The command session as features and processors see it. Results: 0 success, 9 no reply
// in time, 30 the device answered with its error header, 1 any other failure.
class ICommandSession : public IPacketVisitorParameter {
public:
    virtual uint32_t Call(IPacketBase* pRequest, IPacketBase* pReply, uint32_t dwTimeout) = 0;
    // The time-out is library attribute 2.
    virtual uint32_t Call(IPacketBase* pRequest, IPacketBase* pReply) = 0;
    virtual uint32_t Request(IPacketBase* pRequest, uint32_t dwTimeout) = 0;
    virtual uint32_t Request(IPacketBase* pRequest) = 0;
    // Answers the device request being processed (its serial), without waiting.
    virtual uint32_t Reply(IPacketBase* pPacket) = 0;
    // Sends with serial 0, without waiting.
    virtual uint32_t Event(IPacketBase* pPacket) = 0;
    virtual uint32_t SetUserData(uint32_t dwUserData) = 0;
    virtual uint32_t GetUserData(uint32_t* pdwUserData) = 0;
    virtual uint32_t SetAction(ICommandSessionAction* pAction) = 0;
    // Dotted text with its NUL; the buffer holds 16 bytes.
    virtual uint32_t GetLocalAddress(char* pszAddress) = 0;
    virtual uint32_t GetPeerAddress(char* pszAddress) = 0;
};

// One request waiting for its reply.
struct tagPendingRequest {
    enum : uint32_t {
        STATE_WAITING = 0,
        STATE_REPLIED = 1,
        STATE_ERROR = 2,
    };
    uint32_t dwSerial;
    IPacketBase* pReply;  // null for Request
    uint32_t dwState;
    uint32_t dwReplyTypeID; // the type id a reply must have (CSequenceEvent::kAnyReplyType: any)
};

class CCommandSession : public ICommandSession {
public:
    enum : uint32_t {
        STATUS_IDLE = 2,
        STATUS_STARTED = 4,
        STATUS_STOPPED = 5,
    };
    // A session's user data before its owner sets one.
    static constexpr uint32_t kNoOwner = 0xFFFFFFFFu;
    static constexpr uint32_t kBufferSize = 0x80000;

    CCommandSession();
    ~CCommandSession() override;
    CCommandSession(const CCommandSession&) = delete;
    CCommandSession& operator=(const CCommandSession&) = delete;

    uint32_t Call(IPacketBase* pRequest, IPacketBase* pReply, uint32_t dwTimeout) override;
    uint32_t Call(IPacketBase* pRequest, IPacketBase* pReply) override;
    uint32_t Request(IPacketBase* pRequest, uint32_t dwTimeout) override;
    uint32_t Request(IPacketBase* pRequest) override;
    uint32_t Reply(IPacketBase* pPacket) override;
    uint32_t Event(IPacketBase* pPacket) override;
    uint32_t SetUserData(uint32_t dwUserData) override;
    uint32_t GetUserData(uint32_t* pdwUserData) override;
    uint32_t SetAction(ICommandSessionAction* pAction) override;
    uint32_t GetLocalAddress(char* pszAddress) override;
    uint32_t GetPeerAddress(char* pszAddress) override;

    uint32_t SetPacketProxy(CPacketProxy* pProxy);
    // Runs the session on a connected socket; the socket is closed by Stop.
    uint32_t Start(uint32_t dwSocket);
    // Never from the session's own receive thread (it waits for that thread).
    uint32_t Stop();
    uint32_t GetStatus() const { return m_dwStatus.load(); }

    // For the diagnostic console.
    uint32_t GetState(ZEP_System::tagStateLine* pControl, ZEP_System::tagStateLine* pDispose,
                      ZEP_System::tagStateLine* pSend, ZEP_System::tagStateLine* pReceive);
    uint32_t GetSelectorState(uint32_t* pdwCount, ZEP_System::tagStateLine* pControl,
                              ZEP_System::tagStateLine* pLoop);
    uint32_t ShowRequestNumber();

    // Called by the selector whenever the socket is readable.
    uint32_t handle_recv(uint32_t dwSocket);

    // The session whose packet is being encoded (on the sending thread) or decoded (on
    // its receive thread) on the calling thread; null outside of that. Packets reach
    // their session's owner through it (its user data).
    static ICommandSession* SerializingSession();
    class CSerializingScope {
    public:
        explicit CSerializingScope(ICommandSession* pSession);
        ~CSerializingScope();
        CSerializingScope(const CSerializingScope&) = delete;
        CSerializingScope& operator=(const CSerializingScope&) = delete;

    private:
        ICommandSession* m_pPrevious;
    };

private:
    using Receiver = ZEP_CommonKit::TPacketReceiver<ZEP_System::CSocketTransfer, ZEP_CommonKit::CBuffer,
                                                    CPacketHeader, ZEP_SerializeObject::CSerializeBinary>;

    uint32_t Initialize();
    uint32_t Clean();
    uint32_t ExpectedReplyType(IPacketBase* pRequest, IPacketBase* pReply);
    uint32_t WaitReply(uint32_t dwSerial, uint32_t dwTimeout, uint32_t dwGeneration);
    uint32_t Send(IPacketBase* pPacket, uint32_t dwSerial);
    uint32_t SendPacketHeader(uint32_t dwSerial, uint32_t dwFlag);
    uint32_t EncoderHeader(uint32_t dwLength, uint32_t dwSerial, uint32_t dwFlag);
    uint32_t DecoderPacket(IPacketBase** ppPacket, uint32_t* pdwSerial);
    uint32_t DisposePacket(IPacketBase* pPacket, uint32_t dwSerial);
    uint32_t ReceiveDisconnect();
    tagPendingRequest* FindPending(uint32_t dwSerial);
    void RemovePending(uint32_t dwSerial);

    std::atomic<uint32_t> m_dwStatus;
    uint32_t m_dwSocket;
    ZEP_CommonKit::CBuffer m_cSendBuffer;
    ZEP_CommonKit::CBuffer m_cReceiveBuffer;
    ZEP_SerializeObject::CSerializeXML m_cSendDocument;
    ZEP_SerializeObject::CSerializeXML m_cReceiveDocument;
    ZEP_SerializeObject::CSerializeBinary m_cSendHeader;
    ZEP_SerializeObject::CSerializeBinary m_cReceiveHeader;
    CPacketProxy* m_pPacketProxy;
    // Set by a server after the session's receive thread runs: read there as it stands.
    std::atomic<ICommandSessionAction*> m_pAction;
    CPacketProcessor* m_pProcessor;
    std::atomic<uint32_t> m_dwUserData;
    uint32_t m_dwPeerSerial;
    std::list<tagPendingRequest> m_lstPending;
    CPacketHeader m_cHeader;
    CPacketRender m_cRender;
    ZEP_System::CSocketTransfer m_cTransfer;
    // Made with the session and kept for its whole life: a caller that comes late
    // always finds a working lock and sees the status under it.
    ZEP_System::CMutex m_cLock;
    CSequenceEventSet m_cEvents;
    ZEP_System::TSelector<CCommandSession, 1> m_cSelector;
    Receiver m_cReceiver;
    ZEP_System::tagStateLine m_cDisposeState;
    ZEP_System::tagStateLine m_cSendState;
    ZEP_System::tagStateLine m_cReceiveState;
    ZEP_System::tagStateLine m_cControlState;
    // Bumped by every Start: a caller of an earlier run never touches the records of a
    // later one.
    std::atomic<uint32_t> m_dwGeneration;
    uint8_t m_bLockCreated;
    // Start and Stop of one session never overlap.
    std::mutex m_cStartStop;
};

} // namespace ZEP_NWCommunicationEngine
