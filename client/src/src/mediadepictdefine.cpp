// The media depicts.
#include "mediadepictdefine.h"

#include <cstring>

namespace {

using ZEP_NWCommunicationEngine::IMediaPacketBase;

// Shared by the GetSize methods: 1 for a null target, else 0 and the size stored.
uint32_t StoreSize(uint32_t* pSize, uint32_t dwSize)
{
    if (pSize == nullptr)
        return 1;
    *pSize = dwSize;
    return 0;
}

// Copies every field into a target of the same class; a target of another class gets
// the type id only, as the base does.
template <class T>
uint32_t CopyFields(const T& source, IMediaPacketBase* pTarget)
{
    if (pTarget == nullptr)
        return 1;
    // The cast also accepts a class derived from T; the assignment then fills just the T part of
    // it.
    T* pSame = dynamic_cast<T*>(pTarget);
    if (pSame == nullptr) {
        // The qualified name calls the base's operator even if the target's class has its own. The
        // result is 0 as for a full copy, so a caller cannot tell from it that the fields were
        // left out.
        pTarget->IMediaPacketBase::operator=(source);
        return 0;
    }
    *pSame = source;
    return 0;
}

} // namespace

namespace ZEP_NWRealStream {

// ---------------------------------------------------------------------------
CMediaPacketRealStreamDepict::CMediaPacketRealStreamDepict()
    : IMediaPacketBase(0), m_dwChannel(0), m_dwSerial(0), m_iInfo(0), m_dwFrameType(0), m_dwFlags{0, 0, 0}
{
}

// The flags are copied in the body because an array member cannot be initialized from another
// array. A field added to this class has to be added here, in operator= and in Serialize as well,
// or copies and archives lose it.
CMediaPacketRealStreamDepict::CMediaPacketRealStreamDepict(const CMediaPacketRealStreamDepict& other)
    : IMediaPacketBase(other), m_dwChannel(other.m_dwChannel), m_dwSerial(other.m_dwSerial),
      m_iInfo(other.m_iInfo), m_Time(other.m_Time), m_dwFrameType(other.m_dwFrameType)
{
    std::memcpy(m_dwFlags, other.m_dwFlags, sizeof m_dwFlags);
}

CMediaPacketRealStreamDepict& CMediaPacketRealStreamDepict::operator=(const CMediaPacketRealStreamDepict& other)
{
    // CopyTo with the object itself as target ends up here; returning early also keeps memcpy from
    // getting the same memory as source and destination.
    if (this == &other)
        return *this;
    IMediaPacketBase::operator=(other);
    m_dwChannel = other.m_dwChannel;
    m_dwSerial = other.m_dwSerial;
    m_iInfo = other.m_iInfo;
    m_Time = other.m_Time;
    m_dwFrameType = other.m_dwFrameType;
    std::memcpy(m_dwFlags, other.m_dwFlags, sizeof m_dwFlags);
    return *this;
}

CMediaPacketRealStreamDepict::~CMediaPacketRealStreamDepict() {}

uint32_t CMediaPacketRealStreamDepict::Serialize(ZEP_SerializeObject::CSerializeBinary& archive)
{
    // The order of this chain is the order of the fields in the archive, so changing it changes
    // the layout for whoever handles the other end. The base's type id is not part of it.
    archive & m_dwChannel & m_dwSerial & m_iInfo & m_Time & m_dwFrameType & m_dwFlags;
    return 0;
}

uint32_t CMediaPacketRealStreamDepict::GetSize(uint32_t* pSize)
{
    return StoreSize(pSize, DEPICT_SIZE);
}

// CopyFields takes T from the static type of *this, here the real stream depict, so a target of
// that class gets every field that operator= copies.
uint32_t CMediaPacketRealStreamDepict::CopyTo(IMediaPacketBase* pTarget)
{
    return CopyFields(*this, pTarget);
}

// ---------------------------------------------------------------------------
CMediaPacketFrameDepict::CMediaPacketFrameDepict()
    : IMediaPacketBase(0), m_dwChannel(0), m_iInfo(0), m_dwFrameType(0), m_dwFlags{0, 0, 0}
{
}

// Copies the same fields as the real stream depict except for a serial number, which this class
// does not have.
CMediaPacketFrameDepict::CMediaPacketFrameDepict(const CMediaPacketFrameDepict& other)
    : IMediaPacketBase(other), m_dwChannel(other.m_dwChannel), m_iInfo(other.m_iInfo), m_Time(other.m_Time),
      m_dwFrameType(other.m_dwFrameType)
{
    std::memcpy(m_dwFlags, other.m_dwFlags, sizeof m_dwFlags);
}

CMediaPacketFrameDepict& CMediaPacketFrameDepict::operator=(const CMediaPacketFrameDepict& other)
{
    if (this == &other)
        return *this;
    // The base part is assigned explicitly, since a handwritten operator= does not do so by
    // itself; without this line the target would keep its old type id.
    IMediaPacketBase::operator=(other);
    m_dwChannel = other.m_dwChannel;
    m_iInfo = other.m_iInfo;
    m_Time = other.m_Time;
    m_dwFrameType = other.m_dwFrameType;
    std::memcpy(m_dwFlags, other.m_dwFlags, sizeof m_dwFlags);
    return *this;
}

CMediaPacketFrameDepict::~CMediaPacketFrameDepict() {}

uint32_t CMediaPacketFrameDepict::Serialize(ZEP_SerializeObject::CSerializeBinary& archive)
{
    // Without a serial, m_iInfo follows the channel directly. An archive of this depict therefore
    // cannot be read as one of the real stream depict, where the serial stands second.
    archive & m_dwChannel & m_iInfo & m_Time & m_dwFrameType & m_dwFlags;
    return 0;
}

uint32_t CMediaPacketFrameDepict::GetSize(uint32_t* pSize)
{
    return StoreSize(pSize, DEPICT_SIZE);
}

uint32_t CMediaPacketFrameDepict::CopyTo(IMediaPacketBase* pTarget)
{
    return CopyFields(*this, pTarget);
}

// The body is repeated for each class on purpose: a CopyTo taken over from a base class would look
// for the base's type and copy only the base's fields.
uint32_t CMediaPacketHistoryStreamDepict::CopyTo(IMediaPacketBase* pTarget)
{
    return CopyFields(*this, pTarget);
}

// Here T is the voice depict, so a target that is neither this class nor derived from it receives
// the type id alone.
uint32_t CMediaPacketVoiceStreamDepict::CopyTo(IMediaPacketBase* pTarget)
{
    return CopyFields(*this, pTarget);
}

} // namespace ZEP_NWRealStream

namespace ZEP_NWCommunicationEngine {

// Starts with type id 0 and both words 0, so a depict that was never filled serializes as two zero
// words.
CMediaPacketOperationDepict::CMediaPacketOperationDepict() : IMediaPacketBase(0), m_dwOperation(0), m_dwValue(0) {}

CMediaPacketOperationDepict::CMediaPacketOperationDepict(const CMediaPacketOperationDepict& other)
    : IMediaPacketBase(other), m_dwOperation(other.m_dwOperation), m_dwValue(other.m_dwValue)
{
}

CMediaPacketOperationDepict& CMediaPacketOperationDepict::operator=(const CMediaPacketOperationDepict& other)
{
    if (this == &other)
        return *this;
    // Assigns the base first and then both words, which need no memcpy as there is no array.
    IMediaPacketBase::operator=(other);
    m_dwOperation = other.m_dwOperation;
    m_dwValue = other.m_dwValue;
    return *this;
}

CMediaPacketOperationDepict::~CMediaPacketOperationDepict() {}

uint32_t CMediaPacketOperationDepict::Serialize(ZEP_SerializeObject::CSerializeBinary& archive)
{
    // The operation comes first and its value second; both sides of an archive have to keep to
    // that order.
    archive & m_dwOperation & m_dwValue;
    return 0;
}

uint32_t CMediaPacketOperationDepict::GetSize(uint32_t* pSize)
{
    return StoreSize(pSize, DEPICT_SIZE);
}

uint32_t CMediaPacketOperationDepict::CopyTo(IMediaPacketBase* pTarget)
{
    return CopyFields(*this, pTarget);
}

} // namespace ZEP_NWCommunicationEngine

namespace ZEP_NWFileUpload {
// The target has to be an upload depict to receive the fields; for another class the call still
// returns 0, and for null it returns 1.
uint32_t CMediaPacketFileUploadDepict::CopyTo(ZEP_NWCommunicationEngine::IMediaPacketBase* pTarget)
{
    return CopyFields(*this, pTarget);
}
} // namespace ZEP_NWFileUpload

namespace ZEP_NWFileDownload {
// The fields are copied by the download depict's own assignment, so this method needs no change
// when that class gains a field its assignment covers.
uint32_t CMediaPacketFileDownloadDepict::CopyTo(ZEP_NWCommunicationEngine::IMediaPacketBase* pTarget)
{
    return CopyFields(*this, pTarget);
}
} // namespace ZEP_NWFileDownload

namespace ZEP_NWLogoUpload {
// Follows the same rule for the logo depict: full copy for its own class, type id only for
// another.
uint32_t CMediaPacketLogoUploadDepict::CopyTo(ZEP_NWCommunicationEngine::IMediaPacketBase* pTarget)
{
    return CopyFields(*this, pTarget);
}
} // namespace ZEP_NWLogoUpload

namespace ZEP_StreamPacket {

CMediaPacketEventNoticeDepict::CMediaPacketEventNoticeDepict()
    : IMediaPacketBase(0), m_dwEventType(0), m_dwParameter(0), m_dwParam1(0), m_dwParam2(0), m_dwParam3(0),
      m_dwReserved{0, 0, 0}
{
}

// The reserved words are copied along with the named fields, so that a copy serializes to the same
// values as its source.
CMediaPacketEventNoticeDepict::CMediaPacketEventNoticeDepict(const CMediaPacketEventNoticeDepict& other)
    : IMediaPacketBase(other), m_dwEventType(other.m_dwEventType), m_dwParameter(other.m_dwParameter),
      m_dwParam1(other.m_dwParam1), m_dwParam2(other.m_dwParam2), m_dwParam3(other.m_dwParam3)
{
    std::memcpy(m_dwReserved, other.m_dwReserved, sizeof m_dwReserved);
}

CMediaPacketEventNoticeDepict& CMediaPacketEventNoticeDepict::operator=(const CMediaPacketEventNoticeDepict& other)
{
    if (this == &other)
        return *this;
    IMediaPacketBase::operator=(other);
    // m_dwParameter and m_dwParam1 to m_dwParam3 are separate fields despite their similar names;
    // each has to be assigned on its own.
    m_dwEventType = other.m_dwEventType;
    m_dwParameter = other.m_dwParameter;
    m_dwParam1 = other.m_dwParam1;
    m_dwParam2 = other.m_dwParam2;
    m_dwParam3 = other.m_dwParam3;
    std::memcpy(m_dwReserved, other.m_dwReserved, sizeof m_dwReserved);
    return *this;
}

CMediaPacketEventNoticeDepict::~CMediaPacketEventNoticeDepict() {}

uint32_t CMediaPacketEventNoticeDepict::Serialize(ZEP_SerializeObject::CSerializeBinary& archive)
{
    // m_dwParameter stands ahead of the three numbered parameters, and the reserved words close
    // the layout. Leaving them out would shorten the archive.
    archive & m_dwEventType & m_dwParameter & m_dwParam1 & m_dwParam2 & m_dwParam3 & m_dwReserved;
    return 0;
}

uint32_t CMediaPacketEventNoticeDepict::GetSize(uint32_t* pSize)
{
    // The size is a constant of the class, not a count of what an archive has written.
    return StoreSize(pSize, DEPICT_SIZE);
}

uint32_t CMediaPacketEventNoticeDepict::CopyTo(ZEP_NWCommunicationEngine::IMediaPacketBase* pTarget)
{
    return CopyFields(*this, pTarget);
}

} // namespace ZEP_StreamPacket
