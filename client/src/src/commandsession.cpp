/*
 * Runs one device connection: packets go out as a 36-byte header with an XML document behind it,
 * and incoming replies are matched to the calls that wait for them. Call records a serial, sends
 * and sleeps in WaitReply. The receive thread enters at handle_recv and decodes the packet;
 * DisposePacket then fills the caller's reply object, runs the packet processor and wakes the
 * caller. Packets that answer no call go to the processor too, and can be answered through Reply.
 * m_cLock covers sending, the pending list and the peer serial, while m_cStartStop keeps Start and
 * Stop apart.
 */
#include "commandsession.h"

#include "attributeproxy.h"
#include "interface/ipacketbase.h"
#include "packetdefine.h"
#include "packetproxy.h"
#include "socketfacade.h"
#include "trace.h"
#include "utility.h"

namespace ZEP_NWCommunicationEngine {

namespace {

// The socket of a started session, read under the session lock (a stop marks the
// session stopped under it before it closes the socket); none otherwise. An address
// call on it runs outside the lock, which a blocked send may hold.
uint32_t StartedSocket(ZEP_System::CMutex& lock, const std::atomic<uint32_t>& status, const uint32_t& socket)
{
    ZEP_System::CGuard guard(&lock);
    return status.load() == CCommandSession::STATUS_STARTED ? socket : ZEP_System::INVALID_SOCKET_HANDLE;
}

// The document starts at this offset in both buffers.
constexpr uint32_t kHeaderSize = 36;

inline uint16_t Line(int line)
{
    return static_cast<uint16_t>(line);
}

// The reply type a request without reply object awaits: the reply of the type table
// that answers the request's id, or any type when the table names none.
uint32_t ReplyTypeFromTable(uint32_t dwRequestID)
{
    const tagPacketTypeInfo* table = nullptr;
    uint32_t count = 0;
    if (GetPacketTypeTable(&table, &count) != 0 || table == nullptr)
        return CSequenceEvent::kAnyReplyType;
    // An entry can name two request ids, and the first reply entry that names this one wins. With
    // entries answering {5, 0} and {5, 6}, request 5 awaits the type of the first and request 6
    // that of the second.
    for (uint32_t i = 0; i < count; ++i) {
        const tagPacketTypeInfo& entry = table[i];
        if (entry.eDirection != ePacketReplyIn && entry.eDirection != ePacketReplyInNeverAwaited)
            continue;
        if (entry.adwAnswers[0] == dwRequestID || entry.adwAnswers[1] == dwRequestID)
            return entry.dwTypeID;
    }
    return CSequenceEvent::kAnyReplyType;
}

} // namespace

CCommandSession::CCommandSession()
    : m_dwStatus(STATUS_IDLE), m_dwSocket(ZEP_System::INVALID_SOCKET_HANDLE), m_pPacketProxy(nullptr),
      m_pAction(nullptr), m_pProcessor(nullptr), m_dwUserData(kNoOwner), m_dwPeerSerial(0), m_dwGeneration(0),
      m_bLockCreated(0)
{
    // A failed lock does not stop construction: m_bLockCreated stays 0, Start then refuses, and
    // the destructor leaves the lock alone.
    if (m_cLock.create() == 0)
        m_bLockCreated = 1;
    else
        KST_FAILED();
    Initialize();
}

CCommandSession::~CCommandSession()
{
    // An owner stops its session first; a running one is stopped here rather than left
    // with a receive thread on a freed object.
    if (m_dwStatus.load() == STATUS_STARTED)
        Stop();
    Clean();
    m_cEvents.Destroy();
    if (m_bLockCreated != 0) {
        m_cLock.destroy();
        m_bLockCreated = 0;
    }
}

uint32_t CCommandSession::Initialize()
{
    m_dwStatus.store(STATUS_IDLE);
    m_pPacketProxy = nullptr;
    m_pAction.store(nullptr);
    m_pProcessor = nullptr;
    m_dwSocket = ZEP_System::INVALID_SOCKET_HANDLE;
    m_dwUserData.store(kNoOwner);
    m_dwPeerSerial = 0;
    m_lstPending.clear();
    return 0;
}

// The owner stops a started session before destroying it; nothing here stops the
// receive thread or closes the socket.
uint32_t CCommandSession::Clean()
{
    m_dwStatus.store(STATUS_IDLE);
    m_dwSocket = ZEP_System::INVALID_SOCKET_HANDLE;
    m_dwUserData.store(kNoOwner);
    m_cSendBuffer.Destroy();
    m_cReceiveBuffer.Destroy();
    m_dwPeerSerial = 0;
    m_lstPending.clear();
    return 0;
}

// ---- set-up ------------------------------------------------------------------------

uint32_t CCommandSession::SetPacketProxy(CPacketProxy* pProxy)
{
    // Kept as a plain pointer and not freed by the session. Start takes the factory assemble and
    // the processor from it, so it must be set before Start and outlast the session's run.
    m_pPacketProxy = pProxy;
    return 0;
}

uint32_t CCommandSession::SetAction(ICommandSessionAction* pAction)
{
    m_pAction.store(pAction);
    return 0;
}

uint32_t CCommandSession::SetUserData(uint32_t dwUserData)
{
    m_dwUserData.store(dwUserData);
    return 0;
}

uint32_t CCommandSession::GetUserData(uint32_t* pdwUserData)
{
    if (pdwUserData == nullptr) {
        KST_FAILED();
        return 1;
    }
    *pdwUserData = m_dwUserData.load();
    return 0;
}

uint32_t CCommandSession::GetLocalAddress(char* pszAddress)
{
    ZEP_System::CSocketFacade facade;
    // No buffer size is passed on, so the caller must provide room for the whole address text. A
    // session that is not started gives 1 and leaves the text untouched.
    const uint32_t dwSocket = StartedSocket(m_cLock, m_dwStatus, m_dwSocket);
    if (pszAddress == nullptr || dwSocket == ZEP_System::INVALID_SOCKET_HANDLE ||
        facade.GetSocketAddress(dwSocket, pszAddress) != 0)
        return 1;
    return 0;
}

uint32_t CCommandSession::GetPeerAddress(char* pszAddress)
{
    ZEP_System::CSocketFacade facade;
    const uint32_t dwSocket = StartedSocket(m_cLock, m_dwStatus, m_dwSocket);
    if (pszAddress == nullptr || dwSocket == ZEP_System::INVALID_SOCKET_HANDLE ||
        facade.GetPeerAddress(dwSocket, pszAddress) != 0)
        return 1;
    return 0;
}

uint32_t CCommandSession::GetState(ZEP_System::tagStateLine* pControl, ZEP_System::tagStateLine* pDispose,
                                   ZEP_System::tagStateLine* pSend, ZEP_System::tagStateLine* pReceive)
{
    // Null arguments are skipped, so a caller can ask for just the lines it needs. The copies are
    // taken without the session lock, so this still answers while a send blocks under it.
    if (pControl != nullptr)
        *pControl = m_cControlState;
    if (pDispose != nullptr)
        *pDispose = m_cDisposeState;
    if (pSend != nullptr)
        *pSend = m_cSendState;
    if (pReceive != nullptr)
        *pReceive = m_cReceiveState;
    return 0;
}

uint32_t CCommandSession::GetSelectorState(uint32_t* pdwCount, ZEP_System::tagStateLine* pControl,
                                           ZEP_System::tagStateLine* pLoop)
{
    m_cSelector.GetSocketCount(pdwCount);
    m_cSelector.GetState(pControl, pLoop);
    return 0;
}

uint32_t CCommandSession::ShowRequestNumber()
{
    const uint32_t number = m_cEvents.GetNumber();
    if (number >= 33)
        KST_TRACE_U32(number);
    return 0;
}

// ---- life --------------------------------------------------------------------------

uint32_t CCommandSession::Start(uint32_t dwSocket)
{
    // Held for the whole of Start, so that a Stop on another thread cannot mix with half-finished
    // steps. m_cLock alone would not do, as Stop lets go of it while the receive thread ends.
    std::lock_guard<std::mutex> serial(m_cStartStop);
    if (m_dwStatus.load() == STATUS_STARTED) {
        KST_TRACE_U32(m_dwStatus.load());
        return 1;
    }
    // On failure the caller keeps the socket and must close it, as CCommandServer does; after
    // success it belongs to the session until Stop closes it.
    if (m_bLockCreated == 0 || m_pPacketProxy == nullptr || dwSocket == ZEP_System::INVALID_SOCKET_HANDLE) {
        KST_FAILED();
        return 1;
    }
    // The state line is set just before the lock is asked for and again once it is held, so a
    // reader of GetState can tell a thread waiting for the lock from one that got it.
    m_cControlState.Set(100, Line(__LINE__));
    m_cLock.lock();
    m_cControlState.Set(200, Line(__LINE__));

    CPacketFactoryAssemble* pAssemble = nullptr;
    CPacketProcessor* pProcessor = nullptr;
    uint8_t bSelectorStarted = 0;
    do {
        if (m_cEvents.Initialize() != 0)
            break;
        if (m_pPacketProxy->GetFactoryAssemble(&pAssemble) != 0 || pAssemble == nullptr)
            break;
        m_cRender.SetFactoryAssemble(pAssemble);
        if (m_pPacketProxy->GetPacketProcessor(&pProcessor) != 0 || pProcessor == nullptr)
            break;
        m_pProcessor = pProcessor;
        m_dwSocket = dwSocket;
        m_lstPending.clear();
        m_dwPeerSerial = 0;

        // The buffers of an earlier connection are kept for this one.
        if ((m_cSendBuffer.IsEmpty() && m_cSendBuffer.Create(kBufferSize) != 0) ||
            (m_cReceiveBuffer.IsEmpty() && m_cReceiveBuffer.Create(kBufferSize) != 0))
            break;
        m_cSendBuffer.SetLength(0);
        m_cReceiveBuffer.SetLength(0);
        m_cTransfer.SetSocket(dwSocket);
        if (m_cReceiver.SetHeader(&m_cHeader) != 0 || m_cReceiver.SetSerialize(&m_cReceiveHeader) != 0 ||
            m_cReceiver.SetBuffer(&m_cReceiveBuffer) != 0)
            break;
        m_cReceiver.Reset();

        // Numbers this run. A Call that was waiting when the session stopped may wake only after a
        // new Start; by comparing the number it leaves the new run's records alone.
        m_dwGeneration.fetch_add(1);
        // Set before the selector starts, because the receive thread may enter handle_recv as soon
        // as the socket is inserted, and the handlers it runs can send only in a started session.
        m_dwStatus.store(STATUS_STARTED);
        if (m_cSelector.Start() != 0) {
            m_dwStatus.store(STATUS_STOPPED);
            break;
        }
        bSelectorStarted = 1;
        if (m_cSelector.Insert(dwSocket, this) != 0) {
            m_dwStatus.store(STATUS_STOPPED);
            break;
        }
        m_cLock.unlock();
        m_cControlState.Set(1, Line(__LINE__));
        return 0;
    } while (false);

    KST_FAILED();
    // Whichever step failed, the session ends up not started, with no socket and no buffers, so a
    // later Start builds them afresh.
    if (bSelectorStarted != 0)
        m_cSelector.Stop();
    if (m_dwStatus.load() == STATUS_STARTED)
        m_dwStatus.store(STATUS_STOPPED);
    m_dwSocket = ZEP_System::INVALID_SOCKET_HANDLE;
    m_cTransfer.SetSocket(ZEP_System::INVALID_SOCKET_HANDLE);
    m_cSendBuffer.Destroy();
    m_cReceiveBuffer.Destroy();
    m_cEvents.Destroy();
    m_lstPending.clear();
    m_cLock.unlock();
    m_cControlState.Set(1, Line(__LINE__));
    return 1;
}

uint32_t CCommandSession::Stop()
{
    std::lock_guard<std::mutex> serial(m_cStartStop);
    m_cControlState.Set(100, Line(__LINE__));
    m_cLock.lock();
    m_cControlState.Set(200, Line(__LINE__));
    const uint32_t status = m_dwStatus.load();
    if (status != STATUS_STARTED) {
        m_cLock.unlock();
        KST_TRACE_U32(status);
        m_cControlState.Set(1, Line(__LINE__));
        return 1;
    }
    // Marked under the lock, so a Call, Reply or Event that gets the lock afterwards sees it and
    // sends nothing. The lock is then let go because the receive thread may need it to finish its
    // packet, and the steps below wait for that thread.
    m_dwStatus.store(STATUS_STOPPED);
    const uint32_t dwSocket = m_dwSocket;
    m_cLock.unlock();

    // Every waiting caller wakes and returns 1.
    m_cEvents.SignalAll();

    // Out of the selector, shut down (a send blocked under the session lock and the
    // receive thread both return), the thread ended, and only then closed.
    m_cControlState.Set(202, Line(__LINE__));
    ZEP_System::CSocketFacade facade;
    if (m_cSelector.Remove(dwSocket, this) != 0)
        KST_TRACE_U32(dwSocket); // already dropped after a lost connection
    facade.Shutdown(dwSocket);
    m_cSelector.Stop();
    m_cTransfer.SetSocket(ZEP_System::INVALID_SOCKET_HANDLE);
    facade.Close(dwSocket);

    // A woken caller tests the status in WaitReply before it asks for this lock, so Destroy below
    // can wait for the callers while the lock is held.
    m_cLock.lock();
    m_dwSocket = ZEP_System::INVALID_SOCKET_HANDLE;
    // The buffers stay for the session's next connection; the destructor frees them.
    // Returns once every waiter has left its wait; later waits return 1 at once.
    m_cEvents.Destroy();
    m_lstPending.clear();
    m_dwPeerSerial = 0;
    m_cReceiver.Reset();
    m_cLock.unlock();
    m_cControlState.Set(1, Line(__LINE__));
    return 0;
}

// ---- requests ----------------------------------------------------------------------

uint32_t CCommandSession::ExpectedReplyType(IPacketBase* pRequest, IPacketBase* pReply)
{
    uint32_t dwTypeID = 0;
    // A reply object fixes the awaited type by itself; without one, the request's id is looked up
    // in the type table. If an id cannot be read, a packet of any type is accepted.
    if (pReply != nullptr) {
        if (pReply->GetTypeID(&dwTypeID) != 0)
            return CSequenceEvent::kAnyReplyType;
        return dwTypeID;
    }
    if (pRequest->GetTypeID(&dwTypeID) != 0)
        return CSequenceEvent::kAnyReplyType;
    return ReplyTypeFromTable(dwTypeID);
}

tagPendingRequest* CCommandSession::FindPending(uint32_t dwSerial)
{
    // Callers hold m_cLock, and may use the returned pointer only while they do, since another
    // thread can remove the record as soon as the lock is free.
    for (tagPendingRequest& pending : m_lstPending) {
        if (pending.dwSerial == dwSerial)
            return &pending;
    }
    return nullptr;
}

void CCommandSession::RemovePending(uint32_t dwSerial)
{
    for (auto it = m_lstPending.begin(); it != m_lstPending.end(); ++it) {
        if (it->dwSerial == dwSerial) {
            m_lstPending.erase(it);
            return;
        }
    }
}

// Blocks until the reply, an error answer, a stop or the time-out. The result is 0 once replied,
// 30 for the device's error header, and otherwise 1, 9 or the code of the event wait. pReply must
// live until the call returns, as the receive thread writes into it.
uint32_t CCommandSession::Call(IPacketBase* pRequest, IPacketBase* pReply, uint32_t dwTimeout)
{
    if (pRequest == nullptr || m_dwStatus.load() != STATUS_STARTED) {
        KST_FAILED();
        return 1;
    }
    const uint32_t dwReplyType = ExpectedReplyType(pRequest, pReply);
    uint32_t dwSerial = 0;
    uint32_t dwGeneration = 0;

    m_cSendState.Set(100, Line(__LINE__));
    m_cLock.lock();
    m_cSendState.Set(200, Line(__LINE__));
    // Tested again under the lock: a Stop may have come in between.
    if (m_dwStatus.load() != STATUS_STARTED) {
        m_cLock.unlock();
        KST_FAILED();
        return 1;
    }
    dwGeneration = m_dwGeneration.load();
    if (m_cEvents.Reserve(dwReplyType, &dwSerial) != 0) {
        m_cLock.unlock();
        KST_FAILED();
        return 1;
    }
    ShowRequestNumber();
    try {
        // Recorded before the packet goes out, with the lock held until it is sent: a quick reply
        // then finds its record instead of being taken for a request from the device.
        m_lstPending.push_back(tagPendingRequest{dwSerial, pReply, tagPendingRequest::STATE_WAITING, dwReplyType});
    } catch (...) {
        m_cEvents.Remove(dwSerial);
        m_cLock.unlock();
        KST_FAILED();
        return 1;
    }
    if (Send(pRequest, dwSerial) != 0) {
        RemovePending(dwSerial);
        m_cEvents.Remove(dwSerial);
        m_cLock.unlock();
        KST_FAILED();
        return 1;
    }
    m_cLock.unlock();

    m_cSendState.Set(201, Line(__LINE__));
    // The lock must be free during the wait, since the receive thread takes it to find the record
    // and wake this caller.
    const uint32_t result = WaitReply(dwSerial, dwTimeout, dwGeneration);
    m_cSendState.Set(2, Line(__LINE__));

    // The record goes under the lock, so the receive thread copies nothing into the
    // caller's reply object once this returns. A later run's records are not ours.
    m_cLock.lock();
    if (m_dwGeneration.load() == dwGeneration) {
        RemovePending(dwSerial);
        m_cEvents.Remove(dwSerial);
    }
    m_cLock.unlock();
    if (result != 0)
        KST_FAILED();
    return result;
}

uint32_t CCommandSession::Call(IPacketBase* pRequest, IPacketBase* pReply)
{
    uint32_t dwTimeout = 0;
    if (ZEP_Attribute::GetAttributeProxy().Get(ZEP_Attribute::eAttributeCommandTimeout, &dwTimeout) != 0) {
        KST_FAILED();
        return 1;
    }
    return Call(pRequest, pReply, dwTimeout);
}

uint32_t CCommandSession::Request(IPacketBase* pRequest, uint32_t dwTimeout)
{
    return Call(pRequest, nullptr, dwTimeout);
}

uint32_t CCommandSession::Request(IPacketBase* pRequest)
{
    return Call(pRequest, nullptr);
}

// The time-out is unsigned: any value waits that long, 0 returns 1 at once.
uint32_t CCommandSession::WaitReply(uint32_t dwSerial, uint32_t dwTimeout, uint32_t dwGeneration)
{
    uint32_t dwRemaining = dwTimeout;
    uint32_t result = 1;
    const uint32_t dwStart = ZEP_System::CUtility::GetTickCount();
    while (dwRemaining > 0 && m_dwStatus.load() == STATUS_STARTED) {
        result = m_cEvents.Wait(dwSerial, dwRemaining);
        if (m_dwStatus.load() != STATUS_STARTED || m_dwGeneration.load() != dwGeneration) {
            KST_FAILED();
            return 1;
        }
        uint32_t dwState = tagPendingRequest::STATE_WAITING;
        {
            // The record decides before the wait's result does, so a reply that came just as the
            // wait ran out still counts.
            ZEP_System::CGuard guard(&m_cLock);
            tagPendingRequest* pending = FindPending(dwSerial);
            if (pending == nullptr) {
                KST_FAILED();
                return 1;
            }
            dwState = pending->dwState;
        }
        if (dwState == tagPendingRequest::STATE_REPLIED)
            return 0;
        if (dwState == tagPendingRequest::STATE_ERROR) {
            KST_FAILED();
            return 30;
        }
        if (result == 1)
            return 1; // the wait itself failed
        const uint32_t dwNow = ZEP_System::CUtility::GetTickCount();
        // Unsigned subtraction is right across a wrap of the tick count.
        const uint32_t dwElapsed = dwNow - dwStart;
        // With a time-out of 1000 begun at tick 5000, a wake-up at 5300 without an answer leaves
        // 700 to wait; one at 6050 leaves 0 and ends the loop.
        dwRemaining = dwElapsed >= dwTimeout ? 0 : dwTimeout - dwElapsed;
    }
    // A wait that ended with 0 although no reply was recorded must not look like success, so it
    // becomes 9. With a time-out of 0 the loop never runs and the initial 1 comes back.
    return result == 0 ? 9 : result;
}

uint32_t CCommandSession::Reply(IPacketBase* pPacket)
{
    if (pPacket == nullptr || m_dwStatus.load() != STATUS_STARTED) {
        KST_FAILED();
        return 1;
    }
    m_cSendState.Set(100, Line(__LINE__));
    ZEP_System::CGuard guard(&m_cLock);
    m_cSendState.Set(200, Line(__LINE__));
    if (m_dwStatus.load() != STATUS_STARTED) {
        KST_FAILED();
        return 1;
    }
    // The serial is that of the device's packet being handled, stored by DisposePacket. Only a
    // successful send uses it up, so a failed Reply can be repeated; a second Reply after a good
    // one carries 0, as an Event does.
    if (Send(pPacket, m_dwPeerSerial) != 0) {
        KST_FAILED();
        return 1;
    }
    m_dwPeerSerial = 0;
    return 0;
}

uint32_t CCommandSession::Event(IPacketBase* pPacket)
{
    if (pPacket == nullptr || m_dwStatus.load() != STATUS_STARTED) {
        KST_FAILED();
        return 1;
    }
    m_cSendState.Set(100, Line(__LINE__));
    ZEP_System::CGuard guard(&m_cLock);
    m_cSendState.Set(200, Line(__LINE__));
    if (m_dwStatus.load() != STATUS_STARTED || Send(pPacket, 0) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// ---- sending (under the session lock) ---------------------------------------------

uint32_t CCommandSession::EncoderHeader(uint32_t dwLength, uint32_t dwSerial, uint32_t dwFlag)
{
    CPacketHeader header;
    header.SetSerial(dwSerial);
    header.SetFlag(dwFlag);
    header.SetLength(dwLength);
    // The header is written through m_cSendHeader, which the caller must have opened on the send
    // buffer. Any size other than 36 bytes would not meet the start of the document, so it counts
    // as a failure.
    m_cSendHeader.Encode(header);
    uint32_t dwPosition = 0;
    m_cSendHeader.GetPosition(&dwPosition);
    return dwPosition == kHeaderSize ? 0 : 1;
}

namespace {
// One pointer per thread, so a thread that encodes and the receive thread that decodes do not see
// each other's session.
thread_local ICommandSession* t_pSerializing = nullptr;
} // namespace

// Keeps the pointer it replaces, so that scopes nest: with session B serializing inside session A,
// the end of B brings back A, and the end of A brings back null.
CCommandSession::CSerializingScope::CSerializingScope(ICommandSession* pSession) : m_pPrevious(t_pSerializing)
{
    t_pSerializing = pSession;
}

CCommandSession::CSerializingScope::~CSerializingScope()
{
    t_pSerializing = m_pPrevious;
}

ICommandSession* CCommandSession::SerializingSession()
{
    return t_pSerializing;
}

uint32_t CCommandSession::Send(IPacketBase* pPacket, uint32_t dwSerial)
{
    uint8_t* pData = m_cSendBuffer.GetData();
    // The size test keeps the subtraction of kHeaderSize below from going under zero. The transfer
    // has no socket once handle_recv has found the connection lost, so sending fails even before
    // Stop is called.
    if (pPacket == nullptr || pData == nullptr || m_cSendBuffer.GetSize() <= kHeaderSize || m_cTransfer.IsInvalid()) {
        KST_FAILED();
        return 1;
    }
    uint32_t result = 1;
    uint32_t dwLength = 0;
    do {
        if (m_cSendHeader.Initialize(ZEP_SerializeObject::CSerializeBinary::SERIALIZE_ENCODE, pData, kHeaderSize) != 0)
            break;
        if (m_cSendDocument.Initialize(ZEP_SerializeObject::CSerializeXML::MODE_ENCODE,
                                       reinterpret_cast<char*>(pData + kHeaderSize),
                                       m_cSendBuffer.GetSize() - kHeaderSize) != 0)
            break;
        const CSerializingScope scope(this);
        // The document is encoded first, behind the room left for the header, because the header
        // carries its length. A document of 500 bytes gives length 500 and a single send of 536
        // bytes.
        if (m_cRender.Encoder(m_cSendDocument, &dwLength, pPacket) != 0)
            break;
        // Added in 64 bits: a length of 0xFFFFFFF0 plus 36 would wrap to 20 in 32 bits and pass
        // the test.
        if (static_cast<uint64_t>(dwLength) + kHeaderSize > m_cSendBuffer.GetSize())
            break;
        if (EncoderHeader(dwLength, dwSerial, 0) != 0)
            break;
        m_cSendState.Set(203, Line(__LINE__));
        result = m_cTransfer.Send(pData, kHeaderSize + dwLength, 1);
        m_cSendState.Set(4, Line(__LINE__));
    } while (false);
    m_cSendHeader.Clean();
    m_cSendDocument.Clean();
    if (result != 0)
        KST_FAILED();
    return result;
}

// Sends a header without a document, which DecoderPacket uses as its error answer. It takes
// m_cLock itself, unlike Send, whose callers already hold it.
uint32_t CCommandSession::SendPacketHeader(uint32_t dwSerial, uint32_t dwFlag)
{
    if (m_dwStatus.load() != STATUS_STARTED) {
        KST_FAILED();
        return 1;
    }
    m_cSendState.Set(100, Line(__LINE__));
    ZEP_System::CGuard guard(&m_cLock);
    m_cSendState.Set(200, Line(__LINE__));
    uint8_t* pData = m_cSendBuffer.GetData();
    if (m_dwStatus.load() != STATUS_STARTED || pData == nullptr || m_cTransfer.IsInvalid()) {
        KST_FAILED();
        return 1;
    }
    uint32_t result = 1;
    if (m_cSendHeader.Initialize(ZEP_SerializeObject::CSerializeBinary::SERIALIZE_ENCODE, pData, kHeaderSize) == 0 &&
        EncoderHeader(0, dwSerial, dwFlag) == 0) {
        m_cSendState.Set(203, Line(__LINE__));
        result = m_cTransfer.Send(pData, kHeaderSize, 1);
        m_cSendState.Set(4, Line(__LINE__));
    }
    m_cSendHeader.Clean();
    if (result != 0)
        KST_FAILED();
    return result;
}

// ---- the receive thread ------------------------------------------------------------

uint32_t CCommandSession::ReceiveDisconnect()
{
    ICommandSessionAction* pAction = m_pAction.load();
    if (pAction == nullptr) {
        KST_FAILED();
        return 1;
    }
    return pAction->SessionDisconnect(this);
}

uint32_t CCommandSession::handle_recv(uint32_t dwSocket)
{
    if (dwSocket != m_dwSocket) {
        KST_FAILED();
        return 1;
    }
    m_cReceiveState.Set(204, Line(__LINE__));
    const uint32_t result = m_cReceiver.Receive(&m_cTransfer, 0xFFFFFFFFu);
    m_cReceiveState.Set(5, Line(__LINE__));
    if (result == Receiver::RECEIVE_MORE) {
        m_cReceiveState.Set(0, Line(__LINE__));
        return 0;
    }
    if (result != Receiver::RECEIVE_COMPLETE) {
        // Closed, broken, a bad header or a packet that does not fit: the connection is
        // given up. The session's own socket stays for Stop to close.
        m_cTransfer.SetSocket(ZEP_System::INVALID_SOCKET_HANDLE);
        // A Stop in progress shut the socket down itself: that is no loss to report.
        if (m_dwStatus.load() == STATUS_STARTED)
            ReceiveDisconnect();
        ZEP_System::CUtility::Sleep(10);
        KST_TRACE_U32(dwSocket);
        m_cReceiveState.Set(0, Line(__LINE__));
        return 1;
    }

    IPacketBase* pPacket = nullptr;
    uint32_t dwSerial = 0;
    m_cReceiveState.Set(206, Line(__LINE__));
    // A packet that cannot be decoded or handled is dropped and the connection kept, unlike a
    // failure to receive, which gives the connection up.
    if (DecoderPacket(&pPacket, &dwSerial) == 0 && pPacket != nullptr) {
        if (DisposePacket(pPacket, dwSerial) != 0)
            KST_FAILED();
    } else {
        KST_FAILED();
    }
    {
        // The device's serial is good only while its packet is being handled; without this a later
        // Reply would answer a request long finished.
        ZEP_System::CGuard guard(&m_cLock);
        m_dwPeerSerial = 0;
    }
    // The packet ends here, so a handler that needs its data later must copy it.
    delete pPacket;
    m_cReceiveState.Set(7, Line(__LINE__));
    m_cReceiveState.Set(0, Line(__LINE__));
    return 0;
}

uint32_t CCommandSession::DecoderPacket(IPacketBase** ppPacket, uint32_t* pdwSerial)
{
    *ppPacket = nullptr;
    uint32_t dwLength = 0;
    uint32_t dwSerial = 0;
    uint32_t dwFlag = 0;
    m_cHeader.GetLength(&dwLength);
    m_cHeader.GetSerial(&dwSerial);
    m_cHeader.GetFlag(&dwFlag);
    *pdwSerial = dwSerial;

    if (dwLength == 0 && dwFlag == 1) {
        // The device's error answer to one of our requests.
        KST_TRACE_U32(dwSerial);
        if (dwSerial == 0)
            return 1;
        ZEP_System::CGuard guard(&m_cLock);
        tagPendingRequest* pending = FindPending(dwSerial);
        if (pending != nullptr) {
            // WaitReply turns this state into the result 30. The 1 returned below tells
            // handle_recv that there is no packet to dispose of.
            pending->dwState = tagPendingRequest::STATE_ERROR;
            m_cEvents.Signal(dwSerial);
        }
        return 1;
    }

    uint8_t* pData = m_cReceiveBuffer.GetData();
    // Summed in 64 bits so that a huge length cannot wrap and pass the size test. A length of 0
    // with a flag other than 1 is refused too and ends in the error answer below.
    const uint64_t qwEnd = static_cast<uint64_t>(kHeaderSize) + dwLength;
    uint32_t result = 1;
    if (pData != nullptr && dwLength != 0 && qwEnd <= m_cReceiveBuffer.GetSize() &&
        m_cReceiveDocument.Initialize(ZEP_SerializeObject::CSerializeXML::MODE_DECODE,
                                      reinterpret_cast<char*>(pData + kHeaderSize), dwLength) == 0) {
        const CSerializingScope scope(this);
        result = m_cRender.Decoder(m_cReceiveDocument, ppPacket);
    }
    m_cReceiveDocument.Clean();
    if (result != 0 || *ppPacket == nullptr) {
        delete *ppPacket;
        *ppPacket = nullptr;
        // Undecodable: answered with the error header carrying the device's serial.
        SendPacketHeader(dwSerial, 1);
        return 1;
    }
    return 0;
}

uint32_t CCommandSession::DisposePacket(IPacketBase* pPacket, uint32_t dwSerial)
{
    uint32_t dwTypeID = 0;
    if (pPacket->GetTypeID(&dwTypeID) != 0) {
        KST_FAILED();
        return 1;
    }
    uint8_t bMatched = 0;
    // A packet with serial 0 matches no call and leaves nothing for Reply to answer. If serial 12
    // awaits type 7, packet 12 of type 7 is the reply, while packet 12 of type 8 is taken as the
    // device's own and 12 is kept for Reply.
    if (dwSerial != 0) {
        ZEP_System::CGuard guard(&m_cLock);
        tagPendingRequest* pending = FindPending(dwSerial);
        // A reply is the packet of the awaited type with the awaited serial; anything
        // else is a request or notice from the device.
        if (pending != nullptr && pending->dwState == tagPendingRequest::STATE_WAITING &&
            (pending->dwReplyTypeID == CSequenceEvent::kAnyReplyType || pending->dwReplyTypeID == dwTypeID) &&
            m_cEvents.Match(dwSerial, dwTypeID) == 0) {
            bMatched = 1;
            if (pending->pReply != nullptr && pPacket->CopyTo(pending->pReply) != 0) {
                // Not the class the caller waits with: no reply to it after all.
                KST_FAILED();
                bMatched = 0;
                m_dwPeerSerial = dwSerial;
            }
        } else {
            m_dwPeerSerial = dwSerial;
        }
    }

    // Runs without m_cLock, since Reply and Event take it, and sees matched replies as well as the
    // device's own packets. A Call made on this thread from within would wait for a reply that
    // this thread itself has to read.
    if (m_pProcessor != nullptr) {
        m_cDisposeState.Set(static_cast<uint16_t>(dwTypeID & 0xFFFFu), Line(__LINE__));
        m_pProcessor->Process(dwTypeID, this, pPacket);
        m_cDisposeState.Set(static_cast<uint16_t>(dwTypeID & 0xFFFFu), Line(__LINE__));
    }

    // The caller is woken only now, so the processor has returned before Call does. The record is
    // looked up again because the caller may have timed out and removed it meanwhile; then nothing
    // is signalled.
    if (bMatched != 0) {
        ZEP_System::CGuard guard(&m_cLock);
        tagPendingRequest* pending = FindPending(dwSerial);
        if (pending != nullptr) {
            pending->dwState = tagPendingRequest::STATE_REPLIED;
            m_cEvents.Signal(dwSerial);
        }
    }
    return 0;
}

} // namespace ZEP_NWCommunicationEngine
