#ifndef KST_SERIALIZEXML_SERIALIZEXMLBINARYBUFFER_H
#define KST_SERIALIZEXML_SERIALIZEXMLBINARYBUFFER_H

#include <cstdint>

#include "serializexml/iserializexmlobject.h"
#include "serializexml/serializexml.h"

namespace ZEP_SerializeObject
{
// A block of bytes carried as Base64 text in one attribute of its own element;
// the caption names both.
class CSerializeXMLBinaryBuffer : public ISerializeXMLObject
{
public:
    static constexpr uint32_t TEXT_BUFFER_SIZE = 1048576;
    static constexpr uint32_t MAX_DATA_LENGTH = 524288;

    CSerializeXMLBinaryBuffer();
    explicit CSerializeXMLBinaryBuffer(const char* pszCaption);
    virtual ~CSerializeXMLBinaryBuffer();
    CSerializeXMLBinaryBuffer(const CSerializeXMLBinaryBuffer&) = delete;
    CSerializeXMLBinaryBuffer& operator=(const CSerializeXMLBinaryBuffer& other);

    uint32_t Serialize(CSerializeXML& archive) override;
    uint32_t SetCaption(const char* pszCaption) override;
    uint32_t GetCaption(const char** ppszCaption) override;
    // Every decode that reaches the buffer, also through a record that holds it by its
    // base class, empties its text first, so that a reply without the buffer's element
    // or attribute never hands back an earlier reply's bytes.
    void BeforeDecode() override { EmptyText(); }

    uint32_t Write(const void* pData, uint32_t dwLength);
    uint32_t Read(void* pOutput, uint32_t dwCapacity, uint32_t* pdwLength);
    uint32_t ReallocBuffer();

    // The held Base64 text, or null before the text buffer is made.
    const char* GetText() const { return m_pTextBuffer; }

private:
    friend class CSerializeXML;
    void EmptyText();

    const char* m_pCaption;
    char* m_pTextBuffer;
};

} // namespace ZEP_SerializeObject

#endif
