// The binary archive's own operations; the field operators are templates in the header.
#include "serializebinary/serializebinary.h"

#include <cstring>

#include "trace.h"

namespace ZEP_SerializeObject {

CSerializeBinary::CSerializeBinary()
    : m_pBuffer(nullptr), m_dwSize(0), m_dwPosition(0), m_cArrayCount(1), m_iMode(SERIALIZE_NONE)
{
}

CSerializeBinary::~CSerializeBinary()
{
    Clean();
}

CSerializeBinary& CSerializeBinary::GetArchive(uint32_t dwUnused)
{
    (void)dwUnused;
    return *this;
}

uint32_t CSerializeBinary::Initialize(int32_t iMode, void* pBuffer, uint32_t dwSize)
{
    if (IsInvalidMode(iMode) || pBuffer == nullptr || dwSize == 0)
        return 1;
    m_iMode = iMode;
    m_pBuffer = static_cast<uint8_t*>(pBuffer);
    m_dwSize = dwSize;
    m_dwPosition = 0;
    m_cArrayCount = 1;
    return 0;
}

uint32_t CSerializeBinary::Initialize(int32_t iMode, const void* pBuffer, uint32_t dwSize)
{
    // Bytes the caller cannot have written to are only ever read.
    if (iMode != SERIALIZE_DECODE)
        return 1;
    return Initialize(iMode, const_cast<void*>(pBuffer), dwSize);
}

uint32_t CSerializeBinary::Clean()
{
    m_pBuffer = nullptr;
    m_dwSize = 0;
    m_dwPosition = 0;
    m_cArrayCount = 1;
    m_iMode = SERIALIZE_NONE;
    return 0;
}

uint32_t CSerializeBinary::Write(const void* pSource, uint32_t dwCount)
{
    // The room test is done in 64 bits so that no count can wrap past the end.
    if (IsEnd() || m_pBuffer == nullptr || m_dwSize == 0 ||
        static_cast<uint64_t>(m_dwPosition) + dwCount > m_dwSize || (pSource == nullptr && dwCount != 0)) {
        KST_FAILED();
        return 1;
    }
    if (dwCount != 0)
        std::memcpy(m_pBuffer + m_dwPosition, pSource, dwCount);
    m_dwPosition += dwCount;
    return 0;
}

uint32_t CSerializeBinary::Read(void* pDestination, uint32_t dwCount)
{
    if (IsEnd() || m_pBuffer == nullptr || m_dwSize == 0 ||
        static_cast<uint64_t>(m_dwPosition) + dwCount > m_dwSize || (pDestination == nullptr && dwCount != 0))
        return 1;
    if (dwCount != 0)
        std::memcpy(pDestination, m_pBuffer + m_dwPosition, dwCount);
    m_dwPosition += dwCount;
    return 0;
}

} // namespace ZEP_SerializeObject
