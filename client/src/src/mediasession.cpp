// The media session of one TCP media connection.
#include "mediasession.h"

#include <cstring>

#include "mediapacketproxy.h"
#include "template/tthreadmark.h"
#include "trace.h"

namespace ZEP_NWCommunicationEngine {

namespace {

// Marks the session whose Receive or ReceiveDisconnect runs on this thread: a Stop from
// inside a receive action would wait for the very thread it runs on.
using CReceivingScope = ZEP_CommonKit::TThreadMark<CMediaSession>;

// Closes an archive at the end of a scope.
class CArchiveScope {
public:
    explicit CArchiveScope(ZEP_SerializeObject::CSerializeBinary& archive) : m_Archive(archive) {}
    // Runs on every way out of the scope, early returns included, so the shared archive is cleaned
    // before its next Initialize.
    ~CArchiveScope() { m_Archive.Clean(); }
    // A copy would clean the same archive a second time when it went out of scope.
    CArchiveScope(const CArchiveScope&) = delete;
    CArchiveScope& operator=(const CArchiveScope&) = delete;

private:
    // Held by reference, so the archive must outlive the scope object.
    ZEP_SerializeObject::CSerializeBinary& m_Archive;
};

uint32_t DepictSize(IMediaPacketBase* pDepict, uint32_t* pdwSize)
{
    // A missing depict counts as 0 bytes, which lets the framing code use one formula with or
    // without a depict.
    if (pDepict == nullptr) {
        *pdwSize = 0;
        return 0;
    }
    return pDepict->GetSize(pdwSize);
}

// Encodes the record, then the depict when there is one, into the dwRoom bytes at pTarget:
// 0 when the two took exactly qwExpected bytes, 1 otherwise (the caller logs).
uint32_t EncodeFront(ZEP_SerializeObject::CSerializeBinary& archive, IMediaPacketBase& record,
                     IMediaPacketBase* pDepict, uint8_t* pTarget, uint32_t dwRoom, uint64_t qwExpected)
{
    // The archive is given dwRoom as its limit, so callers pass just the space they have set
    // aside.
    if (archive.Initialize(ZEP_SerializeObject::CSerializeBinary::SERIALIZE_ENCODE, pTarget, dwRoom) != 0)
        return 1;
    CArchiveScope archiveScope(archive);
    archive & record;
    if (pDepict != nullptr)
        archive & *pDepict;
    // The results of the & operators are not looked at; the final position is the check. It starts
    // at 0, so a position that could not be read also counts as a mismatch.
    uint32_t dwPosition = 0;
    archive.GetPosition(&dwPosition);
    return dwPosition == qwExpected ? 0 : 1;
}

// Decodes the record from the dwLength bytes at pData and gives the bytes it took:
// 1 when the archive cannot be set on them (the caller logs).
uint32_t DecodeRecord(ZEP_SerializeObject::CSerializeBinary& archive, IMediaPacketBase& record, uint8_t* pData,
                      uint32_t dwLength, uint32_t* pdwPosition = nullptr)
{
    // Only setting up the archive is reported as a failure. A caller that must know whether the
    // record took all its bytes passes pdwPosition and compares, as ReadDepict does.
    if (archive.Initialize(ZEP_SerializeObject::CSerializeBinary::SERIALIZE_DECODE, pData, dwLength) != 0)
        return 1;
    CArchiveScope archiveScope(archive);
    archive & record;
    if (pdwPosition != nullptr)
        archive.GetPosition(pdwPosition);
    return 0;
}

} // namespace

CMediaSession::CMediaSession()
    : m_dwStatus(MEDIA_SESSION_IDLE), m_dwUserData(0), m_byHandshake(0), m_pTransfer(nullptr),
      m_pReceiveAction(nullptr), m_pDepict(nullptr), m_dwMediaType(0), m_bSendLockCreated(false)
{
}

CMediaSession::~CMediaSession()
{
    // The status is cleared first, so the public methods that test it see an idle session before
    // the members go.
    m_dwStatus.store(MEDIA_SESSION_IDLE);
    m_dwMediaType = 0;
    m_pTransfer = nullptr;
    m_pReceiveAction.store(nullptr);
    delete m_pDepict.exchange(nullptr);
    m_byHandshake.store(0);
    m_SendBuffer.Destroy();
    m_ReplySignal.destroy();
    // The lock exists only after a successful Start, so a session that never started must not
    // destroy it.
    if (m_bSendLockCreated)
        m_SendLock.destroy();
}

// ---------------------------------------------------------------------------
// Lifecycle

uint32_t CMediaSession::Start(ZEP_System::ITransferSession* pTransfer)
{
    // Each failure below undoes this signal, and pTransfer is stored only after the last step that
    // can fail. A caller whose Start failed thus still owns its transfer session.
    if (m_ReplySignal.create() != 0) {
        KST_FAILED();
        return 1;
    }
    // The send lock is created once and survives Stop, so a sender arriving late can still take it
    // and find the changed status. A second Start reuses it.
    if (!m_bSendLockCreated) {
        if (m_SendLock.create() != 0) {
            KST_FAILED();
            m_ReplySignal.destroy();
            return 1;
        }
        m_bSendLockCreated = true;
    }
    {
        ZEP_System::CGuard guard(&m_SendLock);
        if (m_SendBuffer.Create(SEND_BUFFER_SIZE) != 0) {
            KST_FAILED();
            m_ReplySignal.destroy();
            return 1;
        }
        m_SendBuffer.SetLength(0);
        m_SendHeader.Reset();
    }
    m_ReceiveHeader.Reset();
    m_FlagReply.SetReply(0);
    m_pTransfer = pTransfer;
    m_byHandshake.store(0);
    m_pReceiveAction.store(nullptr);
    // Set last: Receive and the senders turn calls away until this value appears, so they do not
    // meet a half-prepared session.
    m_dwStatus.store(MEDIA_SESSION_STARTED);
    return 0;
}

uint32_t CMediaSession::Stop()
{
    const uint32_t dwStatus = m_dwStatus.load();
    // A session that never started or is already stopped has nothing to release, so repeated calls
    // succeed.
    if (dwStatus == MEDIA_SESSION_STOPPED || dwStatus == MEDIA_SESSION_IDLE)
        return 0;
    if (CReceivingScope::IsInside(this)) {
        // Stopping the transfer session waits for this thread to end.
        KST_FAILED();
        return 1;
    }
    // The status changes before anything is torn down, so new senders are refused while the
    // transfer session is stopping.
    m_dwStatus.store(MEDIA_SESSION_STOPPED);
    // A failure is logged and the teardown goes on, so the session does not stay half stopped.
    if (m_pTransfer != nullptr && m_pTransfer->Stop() != 0)
        KST_FAILED();
    {
        // Taking the lock waits for a sender already at work in the buffer. One that was waiting
        // for the lock repeats its status test and leaves before touching the destroyed buffer.
        ZEP_System::CGuard guard(&m_SendLock);
        m_SendBuffer.Destroy();
        m_SendHeader.Reset();
    }
    m_ReplySignal.destroy();
    m_ReceiveHeader.Reset();
    m_byHandshake.store(0);
    m_pReceiveAction.store(nullptr);
    delete m_pDepict.exchange(nullptr);
    // Start passed ownership of the transfer session to this object, so it is deleted here and the
    // caller must not use it afterwards.
    delete m_pTransfer;
    m_pTransfer = nullptr;
    return 0;
}

uint32_t CMediaSession::SetUserData(uint32_t dwUserData)
{
    m_dwUserData = dwUserData;
    return 0;
}

uint32_t CMediaSession::GetUserData(uint32_t* pdwUserData)
{
    if (pdwUserData == nullptr)
        return 1;
    *pdwUserData = m_dwUserData;
    return 0;
}

uint32_t CMediaSession::SetReceiveAction(uint32_t dwMediaType, IMediaSessionReceiveAction* pAction)
{
    if (pAction == nullptr) {
        KST_FAILED();
        return 1;
    }
    // One action per run: a second one is refused until Stop or Start has cleared the first.
    if (m_pReceiveAction.load() != nullptr) {
        KST_FAILED();
        return 1;
    }
    // The old depict goes before the new one is created, so if creation fails the session has
    // neither depict nor action.
    delete m_pDepict.exchange(nullptr);
    CMediaPacketFactoryAssemble* pAssemble = nullptr;
    IMediaPacketBase* pDepict = nullptr;
    // The media type selects the factory, and the depict it creates becomes the session's
    // property. The receive side decodes into this one object again and again.
    if (GetMediaPacketProxy().GetFactoryAssemble(&pAssemble) != 0 || pAssemble == nullptr ||
        pAssemble->Create(dwMediaType, &pDepict) != 0 || pDepict == nullptr) {
        KST_FAILED();
        return 1;
    }
    m_dwMediaType = dwMediaType;
    // The depict is published before the action: a receive thread that sees the action
    // sees its depict.
    m_pDepict.store(pDepict);
    m_pReceiveAction.store(pAction);
    return 0;
}

CMediaSession* CMediaSession::GetMediaSession(uint32_t dwUnused)
{
    (void)dwUnused;
    return this;
}

// ---------------------------------------------------------------------------
// Sending

uint32_t CMediaSession::Send(IMediaPacketBase* pDepict, tagMediaData* pData)
{
    // The cheap test spares a stopped session the lock. The test is repeated after locking because
    // Stop may have run while this thread waited.
    if (m_dwStatus.load() != MEDIA_SESSION_STARTED)
        return 1;
    ZEP_System::CGuard guard(&m_SendLock);
    if (m_dwStatus.load() != MEDIA_SESSION_STARTED)
        return 1;
    return SendLocked(pDepict, pData);
}

uint32_t CMediaSession::SendLocked(IMediaPacketBase* pDepict, tagMediaData* pData)
{
    uint32_t dwEnd = 0;
    // The packet is built at the start of the send buffer, and dwEnd comes back as its full
    // length.
    const uint32_t dwFramed = FrameLocked(pDepict, pData, 0, &dwEnd);
    if (dwFramed == 2)
        KST_FAILED(); // larger than the send buffer
    if (dwFramed != 0)
        return 1;
    if (m_pTransfer == nullptr) {
        KST_FAILED();
        return 1;
    }
    if (m_pTransfer->Send(m_SendBuffer.GetData(), dwEnd) != 0)
        return 1;
    return 0;
}

// Builds one packet at offset dwAt of the send buffer; the caller holds the send lock. Returns 0
// on success, 1 on an error already logged and 2 when the packet does not fit, which the caller
// handles because SendEach may retry. With dwAt 140, a depict of 8 and data of 100, the header
// takes 140 to 172, the data starts at 180 and *pdwEnd is 280.
uint32_t CMediaSession::FrameLocked(IMediaPacketBase* pDepict, tagMediaData* pData, uint32_t dwAt, uint32_t* pdwEnd)
{
    // A packet needs a depict or data. Either may be missing, as in the flag handshake, which has
    // only a depict.
    if (pDepict == nullptr && pData == nullptr) {
        KST_FAILED();
        return 1;
    }
    // A null data pointer is accepted only with length 0.
    if (pData != nullptr && pData->pData == nullptr && pData->dwLength != 0) {
        KST_FAILED();
        return 1;
    }
    uint32_t dwHeaderLength = 0;
    if (m_SendHeader.GetSize(&dwHeaderLength) != 0) {
        KST_FAILED();
        return 1;
    }
    uint32_t dwDepictLength = 0;
    if (DepictSize(pDepict, &dwDepictLength) != 0) {
        KST_FAILED();
        return 1;
    }
    const uint32_t dwDataLength = pData != nullptr ? pData->dwLength : 0;
    uint8_t* pBuffer = m_SendBuffer.GetData();
    const uint32_t dwSize = m_SendBuffer.GetSize();
    // Rejecting an offset past the end also keeps the later dwSize - dwAt from wrapping.
    if (pBuffer == nullptr || dwAt > dwSize) {
        KST_FAILED();
        return 1;
    }
    // Summed in 64 bits, so large lengths cannot wrap to a small total that passes the size test.
    const uint64_t qwTotal = static_cast<uint64_t>(dwHeaderLength) + dwDepictLength + dwDataLength;
    if (qwTotal == 0) {
        KST_FAILED();
        return 1;
    }
    if (qwTotal > dwSize - dwAt)
        return 2;
    m_SendHeader.SetDepictLength(dwDepictLength);
    m_SendHeader.SetDataLength(dwDataLength);
    // The header object is shared with the segment flush, which leaves the segment version in it,
    // so the version is set anew for each packet.
    m_SendHeader.SetVersion(CMediaPacketHeader::MEDIA_VERSION);
    if (EncodeFront(m_SendArchive, m_SendHeader, pDepict, pBuffer + dwAt, dwSize - dwAt,
                    static_cast<uint64_t>(dwHeaderLength) + dwDepictLength) != 0) {
        KST_FAILED();
        return 1;
    }
    const uint32_t dwData = dwAt + dwHeaderLength + dwDepictLength; // within the buffer: checked above
    if (dwDataLength != 0)
        std::memcpy(pBuffer + dwData, pData->pData, dwDataLength);
    *pdwEnd = dwData + dwDataLength;
    return 0;
}

// Tells SendEach whether flushing would help. A packet larger than the whole buffer gives false,
// so it does not force out a half-filled buffer for nothing.
bool CMediaSession::FitsAlone(IMediaPacketBase* pDepict, const tagMediaData* pData)
{
    uint32_t dwHeaderLength = 0;
    uint32_t dwDepictLength = 0;
    if (m_SendHeader.GetSize(&dwHeaderLength) != 0 || DepictSize(pDepict, &dwDepictLength) != 0)
        return false;
    const uint64_t qwTotal = static_cast<uint64_t>(dwHeaderLength) + dwDepictLength + pData->dwLength;
    return qwTotal <= m_SendBuffer.GetSize();
}

// Packs as many packets as fit into one transfer, in their given order. With room for 1000 bytes
// and three packets of 400, the first two leave as one 800-byte write and the third goes out
// alone. The result is 1 if any packet or write failed, though the remaining packets are still
// tried.
uint32_t CMediaSession::SendEach(IMediaPacketBase* const* ppDepicts, tagMediaData* pData, uint32_t dwCount)
{
    if (dwCount == 0)
        return 0;
    if (ppDepicts == nullptr || pData == nullptr) {
        KST_FAILED();
        return 1;
    }
    if (m_dwStatus.load() != MEDIA_SESSION_STARTED)
        return 1;
    ZEP_System::CGuard guard(&m_SendLock);
    if (m_dwStatus.load() != MEDIA_SESSION_STARTED)
        return 1;
    if (m_pTransfer == nullptr) {
        KST_FAILED();
        return 1;
    }
    uint32_t dwResult = 0;
    uint32_t dwUsed = 0; // bytes framed and not yet written
    for (uint32_t i = 0; i < dwCount; ++i) {
        uint32_t dwEnd = 0;
        uint32_t dwFramed = FrameLocked(ppDepicts[i], &pData[i], dwUsed, &dwEnd);
        if (dwFramed == 2 && dwUsed != 0 && FitsAlone(ppDepicts[i], &pData[i])) {
            // The buffer is full: write what it holds and frame this one at its start.
            if (m_pTransfer->Send(m_SendBuffer.GetData(), dwUsed) != 0)
                dwResult = 1;
            // Reset even when the write failed: those packets are given up, and the next one needs
            // the space.
            dwUsed = 0;
            dwFramed = FrameLocked(ppDepicts[i], &pData[i], 0, &dwEnd);
        }
        if (dwFramed == 2)
            KST_FAILED(); // larger than the send buffer
        if (dwFramed != 0) {
            dwResult = 1;
            // dwUsed has not moved, so the next packet overwrites whatever the failed one left
            // behind.
            continue;
        }
        dwUsed = dwEnd;
    }
    // Writes the last batch, which no later packet pushed out.
    if (dwUsed != 0 && m_pTransfer->Send(m_SendBuffer.GetData(), dwUsed) != 0)
        dwResult = 1;
    return dwResult;
}

uint32_t CMediaSession::Send(uint32_t dwFlag, uint32_t dwTimeout)
{
    if (m_dwStatus.load() != MEDIA_SESSION_STARTED) {
        KST_FAILED();
        return 1;
    }
    CMediaPacketFlag cFlag;
    cFlag.SetFlag(dwFlag);
    // This call takes and releases the send lock by itself, so other threads can send while this
    // one waits for the reply.
    if (Send(&cFlag, nullptr) != 0) {
        KST_FAILED();
        return 1;
    }
    // Receive raises this signal on the receive thread, so waiting on that same thread would block
    // the reply it waits for. Receive accepts one handshake reply per Start.
    if (m_ReplySignal.wait(dwTimeout) != 0) {
        KST_TRACE_U32(dwTimeout);
        return 1;
    }
    if (m_FlagReply.GetReply() != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// Sends without copying the data. The payload starts dwOffset bytes into the caller's buffer, and
// header and depict are written into the space just before it. dwLength counts the payload alone,
// and the bytes in front of it are overwritten.
uint32_t CMediaSession::Send(IMediaPacketBase* pDepict, tagMediaData* pData, uint32_t dwOffset)
{
    if (m_dwStatus.load() != MEDIA_SESSION_STARTED)
        return 1;
    ZEP_System::CGuard guard(&m_SendLock);
    if (m_dwStatus.load() != MEDIA_SESSION_STARTED)
        return 1;
    if (pData == nullptr || pData->pData == nullptr) {
        KST_FAILED();
        return 1;
    }
    uint32_t dwHeaderLength = 0;
    uint32_t dwDepictLength = 0;
    if (m_SendHeader.GetSize(&dwHeaderLength) != 0 || DepictSize(pDepict, &dwDepictLength) != 0) {
        KST_FAILED();
        return 1;
    }
    const uint64_t qwFront = static_cast<uint64_t>(dwHeaderLength) + dwDepictLength;
    const uint64_t qwTotal = qwFront + pData->dwLength;
    // The space in front must hold header and depict, or the start would lie before the buffer.
    // The total must also fit the 32-bit length passed to the transfer session.
    if (dwOffset < qwFront || qwTotal > 0xFFFFFFFFull) {
        KST_FAILED();
        return 1;
    }
    m_SendHeader.SetVersion(CMediaPacketHeader::MEDIA_VERSION);
    m_SendHeader.SetDepictLength(dwDepictLength);
    m_SendHeader.SetDataLength(pData->dwLength);
    // With a depict of 8 the front is 32 + 8 = 40 bytes. For an offset of 64 the packet starts at
    // byte 24 and its front ends exactly where the payload begins.
    uint8_t* pStart = pData->pData + (dwOffset - qwFront);
    if (EncodeFront(m_SendArchive, m_SendHeader, pDepict, pStart, static_cast<uint32_t>(qwFront), qwFront) != 0) {
        KST_FAILED();
        return 1;
    }
    if (m_pTransfer == nullptr) {
        KST_FAILED();
        return 1;
    }
    if (m_pTransfer->Send(pStart, static_cast<uint32_t>(qwTotal)) != 0)
        return 1;
    return 0;
}

// Appends one segment to the send buffer and sends nothing; Send() without arguments writes the
// collected segments as one packet. The buffer length and the segment count carry the state
// between calls.
uint32_t CMediaSession::Insert(IMediaPacketBase* pDepict, tagMediaData* pData)
{
    if (m_dwStatus.load() != MEDIA_SESSION_STARTED) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_SendLock);
    if (m_dwStatus.load() != MEDIA_SESSION_STARTED) {
        KST_FAILED();
        return 1;
    }
    if (pData == nullptr || pData->pData == nullptr || pData->dwLength == 0) {
        KST_FAILED();
        return 1;
    }
    uint8_t* pBuffer = m_SendBuffer.GetData();
    if (pBuffer == nullptr) {
        KST_FAILED();
        return 1;
    }
    uint32_t dwCount = 0;
    m_SendHeader.GetSegmentCount(&dwCount);
    // A count of 0 means a new packet, so the fill level is set just past the space that Send()
    // later fills with the packet header.
    if (dwCount == 0)
        m_SendBuffer.SetLength(HEADER_LENGTH); // room for the packet header
    const uint32_t dwUsed = m_SendBuffer.GetLength();

    uint32_t dwDepictLength = 0;
    if (DepictSize(pDepict, &dwDepictLength) != 0) {
        KST_FAILED();
        return 1;
    }
    // A segment with a depict of 8 and data of 100 takes 28 + 8 + 100 = 136 bytes, so the first
    // one moves the fill level from 32 to 168.
    const uint64_t qwSegment = static_cast<uint64_t>(SEGMENT_HEADER_LENGTH) + dwDepictLength + pData->dwLength;
    if (dwUsed > m_SendBuffer.GetSize() || qwSegment > m_SendBuffer.GetSize() - dwUsed) {
        KST_FAILED();
        return 1;
    }
    uint32_t dwSegmentType = 0;
    // The segment type is the depict's own type id; without a depict it stays 0.
    if (pDepict != nullptr && pDepict->GetTypeID(&dwSegmentType) != 0) {
        KST_FAILED();
        return 1;
    }
    CMediaPacketSegmentHeader cSegment;
    cSegment.SetSegmentType(dwSegmentType);
    cSegment.SetDepictLength(dwDepictLength);
    cSegment.SetDataLength(pData->dwLength);

    const uint32_t dwFront = SEGMENT_HEADER_LENGTH + dwDepictLength;
    if (EncodeFront(m_SendArchive, cSegment, pDepict, pBuffer + dwUsed, dwFront, dwFront) != 0) {
        KST_FAILED();
        return 1;
    }
    std::memcpy(pBuffer + dwUsed + dwFront, pData->pData, pData->dwLength);
    // Length and count change only after everything is written, so a failed Insert leaves the
    // earlier segments as they were.
    m_SendBuffer.SetLength(static_cast<uint32_t>(dwUsed + qwSegment));
    m_SendHeader.SetSegmentCount(dwCount + 1);
    return 0;
}

uint32_t CMediaSession::Send()
{
    if (m_dwStatus.load() != MEDIA_SESSION_STARTED) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_SendLock);
    if (m_dwStatus.load() != MEDIA_SESSION_STARTED) {
        KST_FAILED();
        return 1;
    }
    uint8_t* pBuffer = m_SendBuffer.GetData();
    const uint32_t dwUsed = m_SendBuffer.GetLength();
    // A length of 32 or less means that no segment was added, and such a packet is refused.
    if (pBuffer == nullptr || dwUsed <= HEADER_LENGTH) {
        KST_FAILED();
        return 1;
    }
    m_SendHeader.SetVersion(CMediaPacketHeader::MEDIA_VERSION_SEGMENT);
    // Each segment carries its own depict, so the packet has none. For a fill level of 168 the
    // data length is 136.
    m_SendHeader.SetDepictLength(0);
    m_SendHeader.SetDataLength(dwUsed - HEADER_LENGTH);
    if (m_SendArchive.Initialize(ZEP_SerializeObject::CSerializeBinary::SERIALIZE_ENCODE, pBuffer,
                                 HEADER_LENGTH) != 0) {
        KST_FAILED();
        return 1;
    }
    {
        CArchiveScope archiveScope(m_SendArchive);
        m_SendArchive & m_SendHeader;
    }
    if (m_pTransfer == nullptr) {
        KST_FAILED();
        return 1;
    }
    if (m_pTransfer->Send(pBuffer, dwUsed) != 0)
        return 1; // the segments stay for a later flush
    // With length and count back at 0, the next Insert starts a new packet.
    m_SendBuffer.SetLength(0);
    m_SendHeader.SetSegmentCount(0);
    return 0;
}

// ---------------------------------------------------------------------------
// Receiving (the connection's receive thread only)

uint32_t CMediaSession::ReceiveConnect(ZEP_System::ITransferSession* pTransfer)
{
    (void)pTransfer;
    return 0;
}

uint32_t CMediaSession::Receive(ZEP_System::ITransferSession* pTransfer, uint8_t* pData, uint32_t dwSize)
{
    (void)pTransfer;
    // Marks this thread for as long as the packet is handled, which is what Stop tests to refuse a
    // call from inside the action.
    CReceivingScope receiving(this);
    if (m_dwStatus.load() != MEDIA_SESSION_STARTED) {
        // Not yet (or no longer) started: nothing here may be touched.
        KST_FAILED();
        return 1;
    }
    // Only the first 32 bytes are decoded here; the size test before it keeps the archive within
    // the received bytes.
    if (pData == nullptr || dwSize < HEADER_LENGTH ||
        DecodeRecord(m_ReceiveArchive, m_ReceiveHeader, pData, HEADER_LENGTH) != 0) {
        KST_FAILED();
        return 1;
    }
    uint32_t dwHeaderLength = 0;
    uint32_t dwDepictLength = 0;
    uint32_t dwDataLength = 0;
    if (m_ReceiveHeader.GetSize(&dwHeaderLength) != 0 || m_ReceiveHeader.GetDepictLength(&dwDepictLength) != 0 ||
        m_ReceiveHeader.GetDataLength(&dwDataLength) != 0) {
        KST_FAILED();
        return 1;
    }
    // The whole packet must lie within the bytes we were given.
    const uint64_t qwPacketLength = static_cast<uint64_t>(dwHeaderLength) + dwDepictLength + dwDataLength;
    // The 64-bit sum matters: a depict length of 0xFFFFFFF0 and a data length of 0x20 would wrap
    // to 48 with the header and pass. Extra bytes behind the packet are ignored.
    if (qwPacketLength > dwSize) {
        KST_FAILED();
        return 1;
    }

    uint32_t dwReplySize = 0;
    m_FlagReply.GetSize(&dwReplySize);
    // Until the first reply has come, a depict of exactly 4 bytes is taken as the handshake reply.
    // Packets with another depict length go on to normal handling even before that.
    if (m_byHandshake.load() == 0 && dwDepictLength == dwReplySize) {
        if (DecodeRecord(m_ReceiveArchive, m_FlagReply, pData + dwHeaderLength, dwDepictLength) != 0) {
            KST_FAILED();
            return 1;
        }
        // The reply is decoded before the signal, so the waiting sender reads a finished value.
        m_byHandshake.store(1);
        m_ReplySignal.signal();
        return 0;
    }

    uint32_t dwVersion = 0;
    if (m_ReceiveHeader.GetVersion(&dwVersion) != 0) {
        KST_FAILED();
        return 1;
    }
    if (dwVersion == CMediaPacketHeader::MEDIA_VERSION)
        return ReceiveSingle(pData, qwPacketLength);
    if (dwVersion == CMediaPacketHeader::MEDIA_VERSION_SEGMENT)
        return ReceiveSegments(pData, qwPacketLength);
    KST_FAILED();
    return 1;
}

uint32_t CMediaSession::ReadDepict(IMediaPacketBase* pDepict, uint8_t* pData, uint32_t dwLength)
{
    uint32_t dwDepictSize = 0;
    // The received length must match the depict of the registered media type exactly; this is
    // tested before decoding, so a packet of another type does not change the depict.
    if (pDepict->GetSize(&dwDepictSize) != 0 || dwDepictSize != dwLength) {
        ZEP_System::Trace("dwRecvDepictLength = %d  dwDepictLength = %d\n", static_cast<int>(dwLength),
                          static_cast<int>(dwDepictSize));
        return 1;
    }
    uint32_t dwPosition = 0;
    if (DecodeRecord(m_ReceiveArchive, *pDepict, pData, dwLength, &dwPosition) != 0) {
        KST_FAILED();
        return 1;
    }
    // The size was right, but the decoder must also have used every byte, or fields and length
    // disagree.
    if (dwPosition != dwLength) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

void CMediaSession::DeliverMedia(IMediaPacketBase* pDepict, uint8_t* pData, uint32_t dwLength)
{
    IMediaSessionReceiveAction* pAction = m_pReceiveAction.load();
    // Media that arrives before an action is set is dropped without an error.
    if (pAction == nullptr)
        return;
    tagMediaData cData = {pData, dwLength};
    // The action gets pointers into the received bytes and to the session's single depict. The
    // next segment or packet decodes into that same depict, so an action that needs its values
    // later has to copy them.
    pAction->ReceiveMediaStream(pDepict, &cData, this);
}

uint32_t CMediaSession::ReceiveSingle(uint8_t* pData, uint64_t qwPacketLength)
{
    (void)qwPacketLength; // checked by Receive: 32 + depict + data lies within the bytes given
    uint32_t dwDepictLength = 0;
    uint32_t dwDataLength = 0;
    m_ReceiveHeader.GetDepictLength(&dwDepictLength);
    m_ReceiveHeader.GetDataLength(&dwDataLength);
    IMediaPacketBase* pDepict = m_pDepict.load();
    // Without a registered depict the bytes are skipped, and the action would get a null depict.
    if (pDepict != nullptr && ReadDepict(pDepict, pData + HEADER_LENGTH, dwDepictLength) != 0)
        return 1;
    DeliverMedia(pDepict, pData + HEADER_LENGTH + dwDepictLength, dwDataLength);
    return 0;
}

uint32_t CMediaSession::ReceiveSegments(uint8_t* pData, uint64_t qwPacketLength)
{
    uint32_t dwCount = 0;
    uint32_t dwDataLength = 0;
    if (m_ReceiveHeader.GetSegmentCount(&dwCount) != 0 || m_ReceiveHeader.GetDataLength(&dwDataLength) != 0) {
        KST_FAILED();
        return 1;
    }
    // The segments lie in the data part; the packet's real length bounds it as well.
    uint64_t qwEnd = static_cast<uint64_t>(HEADER_LENGTH) + dwDataLength;
    if (qwEnd > qwPacketLength)
        qwEnd = qwPacketLength;
    uint64_t qwPosition = HEADER_LENGTH;
    IMediaPacketBase* pDepict = m_pDepict.load();
    CMediaPacketSegmentHeader cSegment;
    // The count comes from the peer, but each round needs at least 28 bytes, so a count that is
    // too large ends in an error. For a data part of 136 bytes the position runs 32, 60, 68, 168
    // for a depict of 8 and data of 100; a second round finds nothing left. Segments delivered
    // before an error stay delivered.
    for (uint32_t i = 0; i < dwCount; ++i) {
        if (qwPosition > qwEnd || qwEnd - qwPosition < SEGMENT_HEADER_LENGTH) {
            KST_FAILED();
            return 1;
        }
        if (DecodeRecord(m_ReceiveArchive, cSegment, pData + qwPosition, SEGMENT_HEADER_LENGTH) != 0) {
            KST_FAILED();
            return 1;
        }
        qwPosition += SEGMENT_HEADER_LENGTH;
        uint32_t dwSegmentDepict = 0;
        uint32_t dwSegmentData = 0;
        if (cSegment.GetDepictLength(&dwSegmentDepict) != 0 || cSegment.GetDataLength(&dwSegmentData) != 0) {
            KST_FAILED();
            return 1;
        }
        // Subtraction form: nothing here can wrap.
        if (dwSegmentDepict > qwEnd - qwPosition) {
            KST_FAILED();
            return 1;
        }
        if (pDepict != nullptr && ReadDepict(pDepict, pData + qwPosition, dwSegmentDepict) != 0)
            return 1;
        qwPosition += dwSegmentDepict;
        // Measured after the depict has been stepped over, so the data has to fit in what really
        // remains.
        if (dwSegmentData > qwEnd - qwPosition) {
            KST_FAILED();
            return 1;
        }
        DeliverMedia(pDepict, pData + qwPosition, dwSegmentData);
        qwPosition += dwSegmentData;
    }
    return 0;
}

uint32_t CMediaSession::ReceiveDisconnect(ZEP_System::ITransferSession* pTransfer)
{
    (void)pTransfer;
    // SessionDisconnect runs under the same mark as a receive action, so a Stop called from inside
    // it is refused too.
    CReceivingScope receiving(this);
    IMediaSessionReceiveAction* pAction = m_pReceiveAction.load();
    if (pAction == nullptr) {
        KST_FAILED();
        return 1;
    }
    // The action's own result is passed on to the transfer session.
    return pAction->SessionDisconnect(this);
}

} // namespace ZEP_NWCommunicationEngine
