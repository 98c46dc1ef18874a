// The media packet header, the segment header, the handshake flags, the two-word
// depict and the stream time record.
#include "mediapacketheader.h"

#include "trace.h"

namespace ZEP_NWCommunicationEngine {

namespace {

// Backs the word getters and most GetSize methods below. A null pOut gives 1 and nothing is
// written; otherwise the value is stored and 0 returned. A caller that ignores the result
// therefore keeps whatever its variable held before the call.
uint32_t StoreWord(uint32_t* pOut, uint32_t dwValue)
{
    if (pOut == nullptr)
        return 1;
    *pOut = dwValue;
    return 0;
}

// depict + data, refused rather than wrapped when it does not fit 32 bits.
uint32_t StoreSum(uint32_t* pOut, uint32_t dwDepict, uint32_t dwData)
{
    if (pOut == nullptr)
        return 1;
    // One operand is widened before the addition. 0xFFFFFFFF + 1 gives 0x100000000 here, while
    // 32-bit arithmetic would give 0 and look like an empty packet.
    const uint64_t qwSum = static_cast<uint64_t>(dwDepict) + dwData;
    if (qwSum > 0xFFFFFFFFull) {
        *pOut = 0xFFFFFFFFu;
        // The caller gets the error code and the largest 32-bit value together, so even one that
        // ignores the code does not see a small, plausible length.
        return 1;
    }
    *pOut = static_cast<uint32_t>(qwSum);
    return 0;
}

// Two 32-bit words add up to at most 0x1FFFFFFFE, which fits the 64-bit result, so this overload
// can fail only on a null pointer.
uint32_t StoreSum(uint64_t* pOut, uint32_t dwDepict, uint32_t dwData)
{
    if (pOut == nullptr)
        return 1;
    *pOut = static_cast<uint64_t>(dwDepict) + dwData;
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
CMediaPacketHeader::CMediaPacketHeader() : IMediaPacketBase(0)
{
    // The starting values are set in Reset alone, so a new header and a reused one begin in the
    // same state.
    Reset();
}

// The base starts at 0 and the fields at their Reset values; the assignment then copies both the
// base part and the fields from the other header.
CMediaPacketHeader::CMediaPacketHeader(const CMediaPacketHeader& other) : IMediaPacketBase(0)
{
    Reset();
    *this = other;
}

CMediaPacketHeader& CMediaPacketHeader::operator=(const CMediaPacketHeader& other)
{
    if (this == &other)
        return *this;
    // The base class copies its own state here; the lines below cover just the fields this class
    // adds.
    IMediaPacketBase::operator=(other);
    m_dwMagic = other.m_dwMagic;
    m_dwVersion = other.m_dwVersion;
    m_dwDepictLength = other.m_dwDepictLength;
    m_dwDataLength = other.m_dwDataLength;
    for (int i = 0; i < 3; ++i)
        m_dwReserved[i] = other.m_dwReserved[i];
    return *this;
}

CMediaPacketHeader::~CMediaPacketHeader() {}

// One method serves both directions, because the archive's Initialize decides whether the fields
// are encoded or decoded. The order of the operands is the order on the wire, so moving one
// changes the format for both ends.
uint32_t CMediaPacketHeader::Serialize(ZEP_SerializeObject::CSerializeBinary& archive)
{
    archive & m_dwMagic & m_dwVersion & m_dwDepictLength & m_dwDataLength & m_dwReserved;
    return 0;
}

uint32_t CMediaPacketHeader::GetSize(uint32_t* pSize)
{
    // This number must equal the bytes Serialize moves. The session's EncodeFront compares the
    // archive position with it and refuses the packet on any difference, so a new field needs a
    // change in both places.
    return StoreWord(pSize, 32);
}

// The session calls this on Start and Stop, so neither lengths nor a segment count from an earlier
// run can leak into the next one.
uint32_t CMediaPacketHeader::Reset()
{
    m_dwMagic = MEDIA_MAGIC;
    m_dwVersion = MEDIA_VERSION;
    m_dwDepictLength = 0;
    m_dwDataLength = 0;
    m_dwReserved[0] = m_dwReserved[1] = m_dwReserved[2] = 0;
    return 0;
}

// The result is an error code, not a truth value: 0 means the magic matches, 1 means it does not
// and both values were traced.
uint32_t CMediaPacketHeader::CheckMagic()
{
    if (m_dwMagic == MEDIA_MAGIC)
        return 0;
    ZEP_System::Trace("[%s]:%d Magic = %d Remote Magic = %d\n", KST_FUNC, __LINE__, static_cast<int>(MEDIA_MAGIC),
                      static_cast<int>(m_dwMagic));
    return 1;
}

uint32_t CMediaPacketHeader::CheckVersion()
{
    // Either version is valid. The first marks a packet with one depict and one data block, the
    // second a packet holding a run of segments; CMediaSession::Receive branches on the same two
    // values.
    if (m_dwVersion == MEDIA_VERSION || m_dwVersion == MEDIA_VERSION_SEGMENT)
        return 0;
    ZEP_System::Trace("[%s]:%d Version = %d Version2 = %d Remote Version = %d\n", KST_FUNC, __LINE__,
                      static_cast<int>(MEDIA_VERSION), static_cast<int>(MEDIA_VERSION_SEGMENT),
                      static_cast<int>(m_dwVersion));
    return 1;
}

uint32_t CMediaPacketHeader::SetVersion(uint32_t dwVersion)
{
    // Any value is stored unchecked; CheckVersion is the place where a version is judged.
    m_dwVersion = dwVersion;
    return 0;
}

uint32_t CMediaPacketHeader::GetVersion(uint32_t* pVersion)
{
    return StoreWord(pVersion, m_dwVersion);
}

uint32_t CMediaPacketHeader::GetDepictLength(uint32_t* pLength)
{
    return StoreWord(pLength, m_dwDepictLength);
}

uint32_t CMediaPacketHeader::SetDepictLength(uint32_t dwLength)
{
    m_dwDepictLength = dwLength;
    return 0;
}

uint32_t CMediaPacketHeader::GetDataLength(uint32_t* pLength)
{
    return StoreWord(pLength, m_dwDataLength);
}

uint32_t CMediaPacketHeader::SetDataLength(uint32_t dwLength)
{
    m_dwDataLength = dwLength;
    return 0;
}

uint32_t CMediaPacketHeader::GetLength(uint32_t* pLength)
{
    // The header's own 32 bytes are not counted: a depict of 8 and data of 100 give 108. Code that
    // needs the whole packet has to add GetSize itself.
    return StoreSum(pLength, m_dwDepictLength, m_dwDataLength);
}

uint32_t CMediaPacketHeader::GetLength(uint64_t* pLength)
{
    return StoreSum(pLength, m_dwDepictLength, m_dwDataLength);
}

uint32_t CMediaPacketHeader::SetSegmentCount(uint32_t dwCount)
{
    // The count lives in the first reserved word, so Serialize carries it to the peer without a
    // field of its own, and Reset brings it back to 0.
    m_dwReserved[0] = dwCount;
    return 0;
}

uint32_t CMediaPacketHeader::GetSegmentCount(uint32_t* pCount)
{
    return StoreWord(pCount, m_dwReserved[0]);
}

// ---------------------------------------------------------------------------
CMediaPacketSegmentHeader::CMediaPacketSegmentHeader()
    : IMediaPacketBase(0), m_dwSegmentType(0), m_dwDepictLength(0), m_dwDataLength(0), m_dwReserved{0, 0, 0}
{
}

// Delegating to the default constructor zeroes the fields first, so the assignment works on a
// fully built object.
CMediaPacketSegmentHeader::CMediaPacketSegmentHeader(const CMediaPacketSegmentHeader& other)
    : CMediaPacketSegmentHeader()
{
    *this = other;
}

CMediaPacketSegmentHeader& CMediaPacketSegmentHeader::operator=(const CMediaPacketSegmentHeader& other)
{
    if (this == &other)
        return *this;
    IMediaPacketBase::operator=(other);
    m_dwSegmentType = other.m_dwSegmentType;
    m_dwDepictLength = other.m_dwDepictLength;
    m_dwDataLength = other.m_dwDataLength;
    for (int i = 0; i < 3; ++i)
        m_dwReserved[i] = other.m_dwReserved[i];
    return *this;
}

CMediaPacketSegmentHeader::~CMediaPacketSegmentHeader() {}

// Wire order is type, depict length, data length, reserved words. The same call reads or writes,
// depending on how the archive was initialized.
uint32_t CMediaPacketSegmentHeader::Serialize(ZEP_SerializeObject::CSerializeBinary& archive)
{
    archive & m_dwSegmentType & m_dwDepictLength & m_dwDataLength & m_dwReserved;
    return 0;
}

uint32_t CMediaPacketSegmentHeader::GetSize(uint32_t* pSize)
{
    // The session steps over segment headers by SEGMENT_HEADER_LENGTH, and EncodeFront checks that
    // encoding took that many bytes, so this size, that constant and Serialize have to stay equal.
    return StoreWord(pSize, 28);
}

uint32_t CMediaPacketSegmentHeader::GetSegmentType(uint32_t* pType)
{
    return StoreWord(pType, m_dwSegmentType);
}

uint32_t CMediaPacketSegmentHeader::SetSegmentType(uint32_t dwType)
{
    m_dwSegmentType = dwType;
    return 0;
}

uint32_t CMediaPacketSegmentHeader::GetDepictLength(uint32_t* pLength)
{
    return StoreWord(pLength, m_dwDepictLength);
}

uint32_t CMediaPacketSegmentHeader::SetDepictLength(uint32_t dwLength)
{
    m_dwDepictLength = dwLength;
    return 0;
}

uint32_t CMediaPacketSegmentHeader::GetDataLength(uint32_t* pLength)
{
    return StoreWord(pLength, m_dwDataLength);
}

uint32_t CMediaPacketSegmentHeader::SetDataLength(uint32_t dwLength)
{
    m_dwDataLength = dwLength;
    return 0;
}

uint32_t CMediaPacketSegmentHeader::GetLength(uint32_t* pLength)
{
    // Depict and data of this one segment, without its 28-byte header; a sum beyond 32 bits is
    // refused as in the packet header.
    return StoreSum(pLength, m_dwDepictLength, m_dwDataLength);
}

uint32_t CMediaPacketSegmentHeader::GetLength(uint64_t* pLength)
{
    // The 64-bit form gives the true sum where the 32-bit overload would report an error.
    return StoreSum(pLength, m_dwDepictLength, m_dwDataLength);
}

// ---------------------------------------------------------------------------
CMediaPacketFlag::CMediaPacketFlag() : IMediaPacketBase(0), m_dwFlag(0) {}

// The base is copied through its own copy constructor, so no default state has to be built and
// then overwritten.
CMediaPacketFlag::CMediaPacketFlag(const CMediaPacketFlag& other) : IMediaPacketBase(other), m_dwFlag(other.m_dwFlag)
{
}

CMediaPacketFlag& CMediaPacketFlag::operator=(const CMediaPacketFlag& other)
{
    IMediaPacketBase::operator=(other);
    m_dwFlag = other.m_dwFlag;
    return *this;
}

CMediaPacketFlag::~CMediaPacketFlag() {}

uint32_t CMediaPacketFlag::Serialize(ZEP_SerializeObject::CSerializeBinary& archive)
{
    archive & m_dwFlag;
    return 0;
}

uint32_t CMediaPacketFlag::GetSize(uint32_t* pSize)
{
    // The flag travels as the depict of an ordinary packet, so this size becomes the depict length
    // in the packet header: 4 bytes for the one word.
    return StoreWord(pSize, 4);
}

uint32_t CMediaPacketFlag::GetFlag(uint32_t* pFlag)
{
    return StoreWord(pFlag, m_dwFlag);
}

uint32_t CMediaPacketFlag::SetFlag(uint32_t dwFlag)
{
    m_dwFlag = dwFlag;
    return 0;
}

// ---------------------------------------------------------------------------
CMediaPacketFlagReply::CMediaPacketFlagReply() : IMediaPacketBase(0), m_dwReply(0) {}

CMediaPacketFlagReply::CMediaPacketFlagReply(const CMediaPacketFlagReply& other)
    : IMediaPacketBase(other), m_dwReply(other.m_dwReply)
{
}

CMediaPacketFlagReply& CMediaPacketFlagReply::operator=(const CMediaPacketFlagReply& other)
{
    IMediaPacketBase::operator=(other);
    m_dwReply = other.m_dwReply;
    return *this;
}

CMediaPacketFlagReply::~CMediaPacketFlagReply() {}

uint32_t CMediaPacketFlagReply::Serialize(ZEP_SerializeObject::CSerializeBinary& archive)
{
    archive & m_dwReply;
    return 1;
}

uint32_t CMediaPacketFlagReply::GetSize(uint32_t* pSize)
{
    // CMediaSession::Receive recognizes the handshake reply by this size: until one has arrived, a
    // packet whose depict length is 4 is decoded as a reply. A change here changes what counts as
    // one.
    return StoreWord(pSize, 4);
}

// ---------------------------------------------------------------------------
CPacketDepict::CPacketDepict() : IMediaPacketBase(0), m_dwFirst(0), m_dwSecond(0) {}

CPacketDepict::CPacketDepict(const CPacketDepict& other)
    : IMediaPacketBase(other), m_dwFirst(other.m_dwFirst), m_dwSecond(other.m_dwSecond)
{
}

CPacketDepict& CPacketDepict::operator=(const CPacketDepict& other)
{
    IMediaPacketBase::operator=(other);
    m_dwFirst = other.m_dwFirst;
    m_dwSecond = other.m_dwSecond;
    return *this;
}

CPacketDepict::~CPacketDepict() {}

// The first word goes before the second, in both directions; the two 4-byte words make up the 8
// bytes that GetSize reports.
uint32_t CPacketDepict::Serialize(ZEP_SerializeObject::CSerializeBinary& archive)
{
    archive & m_dwFirst & m_dwSecond;
    return 0;
}

uint32_t CPacketDepict::GetSize(uint32_t* pSize)
{
    return StoreWord(pSize, 8);
}

uint32_t CPacketDepict::GetFirst(uint32_t* pValue)
{
    return StoreWord(pValue, m_dwFirst);
}

uint32_t CPacketDepict::SetFirst(uint32_t dwValue)
{
    m_dwFirst = dwValue;
    return 0;
}

uint32_t CPacketDepict::GetSecond(uint32_t* pValue)
{
    return StoreWord(pValue, m_dwSecond);
}

uint32_t CPacketDepict::SetSecond(uint32_t dwValue)
{
    m_dwSecond = dwValue;
    return 0;
}

} // namespace ZEP_NWCommunicationEngine

// ---------------------------------------------------------------------------
namespace ZEP_NWRealStream {

CMediaPacketStreamTime::CMediaPacketStreamTime() : ZEP_NWCommunicationEngine::IMediaPacketBase(0), m_wTime{} {}

CMediaPacketStreamTime::CMediaPacketStreamTime(const CMediaPacketStreamTime& other)
    : ZEP_NWCommunicationEngine::IMediaPacketBase(other)
{
    // The base constructor does not know this array, so its eight values are copied one by one.
    for (int i = 0; i < 8; ++i)
        m_wTime[i] = other.m_wTime[i];
}

CMediaPacketStreamTime& CMediaPacketStreamTime::operator=(const CMediaPacketStreamTime& other)
{
    ZEP_NWCommunicationEngine::IMediaPacketBase::operator=(other);
    for (int i = 0; i < 8; ++i)
        m_wTime[i] = other.m_wTime[i];
    return *this;
}

CMediaPacketStreamTime::~CMediaPacketStreamTime() {}

// Encoding and decoding both pass through this order, so a value returns to the index it came
// from: the third place on the wire holds m_wTime[3], and the eighth holds m_wTime[2].
uint32_t CMediaPacketStreamTime::Serialize(ZEP_SerializeObject::CSerializeBinary& archive)
{
    // The third field of the object travels last.
    archive & m_wTime[0] & m_wTime[1] & m_wTime[3] & m_wTime[4] & m_wTime[5] & m_wTime[6] & m_wTime[7] & m_wTime[2];
    return 1;
}

uint32_t CMediaPacketStreamTime::GetSize(uint32_t* pSize)
{
    // Eight 2-byte values make 16 bytes; the changed order on the wire does not affect the size.
    if (pSize == nullptr)
        return 1;
    *pSize = 16;
    return 0;
}

uint32_t CMediaPacketStreamTime::CopyTo(ZEP_NWCommunicationEngine::IMediaPacketBase* pTarget)
{
    if (pTarget == nullptr)
        return 1;
    // The cast finds out at run time whether the target is a stream time too. If so, the
    // assignment below copies the base part and all eight values; a target of another type is left
    // to the base class's CopyTo.
    CMediaPacketStreamTime* pTime = dynamic_cast<CMediaPacketStreamTime*>(pTarget);
    if (pTime == nullptr)
        return ZEP_NWCommunicationEngine::IMediaPacketBase::CopyTo(pTarget);
    *pTime = *this;
    return 0;
}

} // namespace ZEP_NWRealStream
