// The command packet header.
#include "packetheader.h"

#include "trace.h"

namespace ZEP_NWCommunicationEngine {

CPacketHeader::CPacketHeader()
    : IMediaPacketBase(0), m_dwMagic(PACKET_MAGIC), m_dwVersion(PACKET_VERSION), m_dwSerial(0), m_dwFlag(0),
      m_dwLength(0), m_dwReserved{0, 0, 0}
{
}

// The base is built with 0 and the assignment then copies its state together with the fields. A
// field added to the class has to be added to operator= as well, or a copy would hold an
// indeterminate value in it.
CPacketHeader::CPacketHeader(const CPacketHeader& other) : IMediaPacketBase(0)
{
    *this = other;
}

CPacketHeader& CPacketHeader::operator=(const CPacketHeader& other)
{
    if (this == &other)
        return *this;
    IMediaPacketBase::operator=(other);
    m_dwMagic = other.m_dwMagic;
    m_dwVersion = other.m_dwVersion;
    m_dwSerial = other.m_dwSerial;
    m_dwFlag = other.m_dwFlag;
    m_dwLength = other.m_dwLength;
    for (int i = 0; i < 3; ++i)
        m_dwReserved[i] = other.m_dwReserved[i];
    return *this;
}

CPacketHeader::~CPacketHeader() {}

// The chain fixes the order of the fields in the archive, with the reserved words last. Moving a
// field changes the layout that the other end of the exchange has to match.
uint32_t CPacketHeader::Serialize(ZEP_SerializeObject::CSerializeBinary& archive)
{
    archive & m_dwMagic & m_dwVersion & m_dwSerial & m_dwFlag & m_dwLength & m_dwReserved;
    return 1;
}

// Gives a constant that does not depend on any field, so m_dwLength plays no part in it. A null
// pointer gives 1.
uint32_t CPacketHeader::GetSize(uint32_t* pSize)
{
    if (pSize == nullptr)
        return 1;
    *pSize = 36;
    return 0;
}

// 0 means a match and 1 a mismatch, so the result must not be read as a boolean "valid". Both
// values are traced as signed numbers, so one of 0x80000000 or more shows up negative.
uint32_t CPacketHeader::CheckMagic()
{
    if (m_dwMagic == PACKET_MAGIC)
        return 0;
    ZEP_System::Trace("[%s]:%d Magic = %d  m_dwMagic = %d\n", KST_FUNC, __LINE__, static_cast<int>(PACKET_MAGIC),
                      static_cast<int>(m_dwMagic));
    return 1;
}

uint32_t CPacketHeader::CheckVersion()
{
    if (m_dwVersion == PACKET_VERSION)
        return 0;
    ZEP_System::Trace("[%s]:%d Version = %d  m_dwVersion = %d\n", KST_FUNC, __LINE__,
                      static_cast<int>(PACKET_VERSION), static_cast<int>(m_dwVersion));
    return 1;
}

uint32_t CPacketHeader::GetSerial(uint32_t* pSerial)
{
    if (pSerial == nullptr)
        return 1;
    *pSerial = m_dwSerial;
    return 0;
}

uint32_t CPacketHeader::SetSerial(uint32_t dwSerial)
{
    m_dwSerial = dwSerial;
    return 0;
}

uint32_t CPacketHeader::GetLength(uint32_t* pLength)
{
    if (pLength == nullptr)
        return 1;
    *pLength = m_dwLength;
    return 0;
}

uint32_t CPacketHeader::SetLength(uint32_t dwLength)
{
    m_dwLength = dwLength;
    return 0;
}

uint32_t CPacketHeader::GetFlag(uint32_t* pFlag)
{
    if (pFlag == nullptr)
        return 1;
    *pFlag = m_dwFlag;
    return 0;
}

uint32_t CPacketHeader::SetFlag(uint32_t dwFlag)
{
    m_dwFlag = dwFlag;
    return 0;
}

} // namespace ZEP_NWCommunicationEngine
