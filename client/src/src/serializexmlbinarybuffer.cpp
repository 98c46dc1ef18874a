/*
 * Carries binary data through XML as Base64 text. To send, Write encodes the data into a text
 * buffer and Serialize puts it into an element named by the caption; to receive, Serialize fills
 * the buffer and Read decodes it. The buffer has a fixed size, is allocated on first need and
 * belongs to the object.
 */
#include "serializexml/serializexmlbinarybuffer.h"

#include <cstring>
#include <new>
#include <string>

#include "codecbase64.h"
#include "template/tserializexmlfacade.h"
#include "trace.h"

namespace ZEP_SerializeObject
{
CSerializeXMLBinaryBuffer::CSerializeXMLBinaryBuffer() : m_pCaption(nullptr), m_pTextBuffer(nullptr) {}

CSerializeXMLBinaryBuffer::CSerializeXMLBinaryBuffer(const char* pszCaption)
    : m_pCaption(pszCaption), m_pTextBuffer(nullptr)
{
}

CSerializeXMLBinaryBuffer::~CSerializeXMLBinaryBuffer()
{
    delete[] m_pTextBuffer;
    m_pTextBuffer = nullptr;
}

// The target ends up holding what the source holds, also when it had no text
// buffer of its own yet.
CSerializeXMLBinaryBuffer& CSerializeXMLBinaryBuffer::operator=(const CSerializeXMLBinaryBuffer& other)
{
    if (this == &other)
        return *this;
    // Only the pointer is copied: the caption string belongs to neither object and must outlive
    // both.
    m_pCaption = other.m_pCaption;
    if (other.m_pTextBuffer == nullptr)
    {
        EmptyText();
        return *this;
    }
    if (m_pTextBuffer == nullptr && ReallocBuffer() != 0)
        return *this;
    // Bounded one short of the buffer size, so the terminator below has its place.
    const size_t nText = strnlen(other.m_pTextBuffer, TEXT_BUFFER_SIZE - 1);
    memcpy(m_pTextBuffer, other.m_pTextBuffer, nText);
    m_pTextBuffer[nText] = '\0';
    return *this;
}

uint32_t CSerializeXMLBinaryBuffer::SetCaption(const char* pszCaption)
{
    if (pszCaption == nullptr)
    {
        KST_FAILED();
        return 1;
    }
    m_pCaption = pszCaption;
    return 0;
}

uint32_t CSerializeXMLBinaryBuffer::GetCaption(const char** ppszCaption)
{
    if (ppszCaption != nullptr)
        *ppszCaption = m_pCaption;
    return 0;
}

void CSerializeXMLBinaryBuffer::EmptyText()
{
    // The first zero byte already ends the text; what lies behind the four bytes is not cleared.
    if (m_pTextBuffer != nullptr)
        memset(m_pTextBuffer, 0, 4);
}

uint32_t CSerializeXMLBinaryBuffer::ReallocBuffer()
{
    delete[] m_pTextBuffer;
    // The old text is gone by now. If this allocation fails the pointer is null, so a later call
    // tries again and the destructor has nothing to free.
    m_pTextBuffer = new (std::nothrow) char[TEXT_BUFFER_SIZE];
    if (m_pTextBuffer == nullptr)
    {
        KST_FAILED();
        return 1;
    }
    memset(m_pTextBuffer, 0, 4);
    return 0;
}

uint32_t CSerializeXMLBinaryBuffer::Write(const void* pData, uint32_t dwLength)
{
    if (dwLength > MAX_DATA_LENGTH || (pData == nullptr && dwLength != 0))
    {
        KST_FAILED();
        return 1;
    }
    if (m_pTextBuffer == nullptr && ReallocBuffer() != 0)
    {
        KST_FAILED();
        return 1;
    }
    std::string strText;
    try
    {
        ZEP_CommonKit::CBase64 codec;
        codec.Encode(pData, static_cast<int32_t>(dwLength), strText);
    }
    catch (...)
    {
        strText.clear();
    }
    // An exception in the encoder ends here too, as empty text. The longest text that fits has
    // TEXT_BUFFER_SIZE - 1 characters, and a failure leaves the earlier text in place.
    if (strText.empty() || strText.size() >= TEXT_BUFFER_SIZE)
    {
        KST_FAILED();
        return 1;
    }
    memcpy(m_pTextBuffer, strText.c_str(), strText.size() + 1);
    return 0;
}

uint32_t CSerializeXMLBinaryBuffer::Read(void* pOutput, uint32_t dwCapacity, uint32_t* pdwLength)
{
    if (m_pTextBuffer == nullptr || pOutput == nullptr || pdwLength == nullptr)
    {
        KST_FAILED();
        return 1;
    }
    const size_t nText = strnlen(m_pTextBuffer, TEXT_BUFFER_SIZE);
    ZEP_CommonKit::CBase64 codec;
    const uint32_t dwDecoded =
        codec.Decode(m_pTextBuffer, static_cast<uint32_t>(nText), static_cast<uint8_t*>(pOutput), dwCapacity);
    *pdwLength = dwDecoded;
    // A decoded length of zero counts as failure, so empty data cannot be told from text that did
    // not decode.
    if (dwDecoded == 0)
    {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CSerializeXMLBinaryBuffer::Serialize(CSerializeXML& archive)
{
    if (m_pCaption == nullptr)
    {
        KST_FAILED();
        return 1;
    }
    if (archive.IsDecode())
    {
        if (m_pTextBuffer == nullptr && ReallocBuffer() != 0)
        {
            KST_FAILED();
            return 1;
        }
        // Emptied first, so that text from an earlier message does not remain if the archive
        // delivers nothing.
        EmptyText();
        archive & CSerializeXmlAttributeHolder(build_xml_element<1>::build(m_pTextBuffer, m_pCaption, TEXT_BUFFER_SIZE));
        return 0;
    }
    // Encoding needs the buffer that Write or an assignment has filled; without one, or with an
    // archive in neither mode, the call fails.
    if (archive.IsEncode() && m_pTextBuffer != nullptr)
    {
        archive & CSerializeXmlAttributeHolder(build_xml_element<1>::build(m_pTextBuffer, m_pCaption, TEXT_BUFFER_SIZE));
        return 0;
    }
    KST_FAILED();
    return 1;
}
} // namespace ZEP_SerializeObject
