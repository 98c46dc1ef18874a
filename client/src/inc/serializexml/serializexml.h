#ifndef KST_SERIALIZEXML_SERIALIZEXML_H
#define KST_SERIALIZEXML_SERIALIZEXML_H

#include <cstdint>
#include <list>
#include <new>

#include <tinyxml.h>

#include "serializexml/iserializexmlobject.h"
#include "serializexml/serializexmlattribute.h"
#include "trace.h"

namespace ZEP_NWCommunicationEngine
{
struct IPacketBase;
}

namespace ZEP_SerializeObject
{
// Carries objects to and from one XML command document: mode 2 builds a
// document from the objects and prints it into the caller's buffer, mode 1
// parses the caller's text and lets the objects read their fields from it.
class CSerializeXML
{
public:
    enum
    {
        MODE_DECODE = 1,
        MODE_ENCODE = 2,
    };
    // Documents from devices nest at most this deep; deeper ones are refused.
    static constexpr uint32_t MAX_DECODE_DEPTH = 64;

    // The owner's growing buffer for an encode: Room(size) gives a place of at least size
    // bytes for the printed text (its NUL included), or null when there is none.
    class IRoom
    {
    public:
        virtual char* Room(uint32_t dwSize) = 0;

    protected:
        ~IRoom() {}
    };

    CSerializeXML();
    virtual ~CSerializeXML();
    CSerializeXML(const CSerializeXML&) = delete;
    CSerializeXML& operator=(const CSerializeXML&) = delete;

    uint32_t Initialize(uint32_t dwMode, char* pBuffer, uint32_t dwSize);
    // An encode whose text is printed into the owner's room once its size is known; the
    // text fits as it would a fixed buffer of dwSize bytes.
    uint32_t InitializeEncode(IRoom* pRoom, uint32_t dwSize);
    uint32_t Clean();

    bool IsDecode() const { return m_dwMode == MODE_DECODE; }
    bool IsEncode() const { return m_dwMode == MODE_ENCODE; }
    static bool IsInvalidMode(uint32_t dwMode) { return dwMode != MODE_DECODE && dwMode != MODE_ENCODE; }
    bool IsEnd() const { return IsInvalidMode(m_dwMode) || m_dwLength >= m_dwSize; }
    uint32_t ResetLength()
    {
        m_dwLength = 0;
        return 0;
    }
    uint32_t GetLength(uint32_t* pdwLength)
    {
        if (pdwLength != nullptr)
            *pdwLength = m_dwLength;
        return 0;
    }

    uint32_t SetAttributeValue(uint32_t dwCount, const char* pszElement, const char* pszAttribute,
                               const char* pszValue);
    uint32_t GetAttributeValue(uint32_t dwCount, const char* pszElement, const char* pszAttribute, char* pszOut,
                               uint32_t dwCapacity);
    uint32_t Flush();

    // One attribute of the current element.
    uint32_t Write(CSerializeXmlAttributeHolder& holder);
    uint32_t Read(CSerializeXmlAttributeHolder& holder);

    // Field dispatch: read when decoding, write when encoding.
    template <typename T>
    CSerializeXML& operator&(T& object);
    template <typename T>
    uint32_t Serialize(T& object);
    // A holder made in the statement that hands its field over.
    CSerializeXML& operator&(CSerializeXmlAttributeHolder&& holder) { return operator&<CSerializeXmlAttributeHolder>(holder); }
    uint32_t Serialize(CSerializeXmlAttributeHolder&& holder) { return Serialize<CSerializeXmlAttributeHolder>(holder); }

    // The packet render: the body of a command always encoded, respectively decoded.
    CSerializeXML& operator<<(ZEP_NWCommunicationEngine::IPacketBase& packet);
    CSerializeXML& operator>>(ZEP_NWCommunicationEngine::IPacketBase& packet);

    // Element codec.
    template <typename T>
    static uint32_t Encoder(CSerializeXML& archive, T& object);
    template <typename T>
    static uint32_t Decoder(CSerializeXML& archive, T& object);
    template <typename T>
    uint32_t EncoderBegin(T& object) { return EncoderBeginObject(object); }
    template <typename T>
    uint32_t EncoderEnd(T&) { return EncoderEndObject(); }
    template <typename T>
    uint32_t DecoderBegin(T& object) { return DecoderBeginObject(object); }
    template <typename T>
    uint32_t DecoderEnd(T&) { return DecoderEndObject(); }

    // For tests and diagnostics: the element being read or written.
    TiXmlElement* GetCurrentElement() const { return m_pCurrentElement; }

private:
    uint32_t EncoderBeginObject(ISerializeXMLObject& object);
    uint32_t EncoderEndObject();
    uint32_t DecoderBeginObject(ISerializeXMLObject& object);
    uint32_t DecoderEndObject();
    void ReleaseUnlinked();

    char* m_pBuffer;
    IRoom* m_pRoom;
    uint32_t m_dwSize;
    uint32_t m_dwLength;
    uint32_t m_dwMode;
    TiXmlElement* m_pCurrentElement;
    TiXmlDocument m_Document;
    // The length of the text the document's tree was parsed from or printed to: the
    // tree of a large one is given back to the system when it is cleared.
    size_t m_nTreeText = 0;
    void ClearDocument();
    std::list<TiXmlElement*> m_ElementStack;
};

// Nesting depth check of a document text before it is parsed: 0 when no element
// of the text lies deeper than dwMaxDepth levels, else 1.
uint32_t CheckXmlNestingDepth(const char* pText, size_t nLength, uint32_t dwMaxDepth);

template <typename T>
uint32_t CSerializeXML::Encoder(CSerializeXML& archive, T& object)
{
    uint32_t dwResult = archive.EncoderBegin(object);
    if (dwResult != 0)
        return dwResult;
    dwResult = object.DoSerialize(archive);
    archive.EncoderEnd(object);
    return dwResult;
}

template <typename T>
uint32_t CSerializeXML::Decoder(CSerializeXML& archive, T& object)
{
    object.BeforeDecode();
    uint32_t dwResult = archive.DecoderBegin(object);
    if (dwResult != 0)
        return dwResult;
    dwResult = object.DoSerialize(archive);
    archive.DecoderEnd(object);
    return dwResult;
}

// A holder opens no element: it reads or writes one attribute of the current one.
template <>
inline uint32_t CSerializeXML::Encoder<CSerializeXmlAttributeHolder>(CSerializeXML& archive,
                                                                     CSerializeXmlAttributeHolder& holder)
{
    return archive.Write(holder);
}

template <>
inline uint32_t CSerializeXML::Decoder<CSerializeXmlAttributeHolder>(CSerializeXML& archive,
                                                                     CSerializeXmlAttributeHolder& holder)
{
    return archive.Read(holder);
}

inline uint32_t CSerializeXML::Write(CSerializeXmlAttributeHolder& holder)
{
    if (m_pCurrentElement == nullptr)
    {
        ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, "ZEP_SerializeObject::CSerializeXML::Write", 204,
                          "Failed");
        return 1;
    }
    return holder.Write(m_pCurrentElement);
}

inline uint32_t CSerializeXML::Read(CSerializeXmlAttributeHolder& holder)
{
    if (m_pCurrentElement == nullptr)
    {
        ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, "ZEP_SerializeObject::CSerializeXML::Read", 215,
                          "Failed");
        return 1;
    }
    return holder.Read(m_pCurrentElement);
}

template <typename T>
CSerializeXML& CSerializeXML::operator&(T& object)
{
    if (IsDecode())
        Decoder<T>(*this, object);
    else if (IsEncode())
        Encoder<T>(*this, object);
    else
        ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, "ZEP_SerializeObject::CSerializeXML::operator &",
                          68, "Failed");
    return *this;
}

template <typename T>
uint32_t CSerializeXML::Serialize(T& object)
{
    if (IsDecode())
        return Decoder<T>(*this, object);
    if (IsEncode())
        return Encoder<T>(*this, object);
    ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, "ZEP_SerializeObject::CSerializeXML::Serialize", 86,
                      "Failed");
    return 1;
}

inline uint32_t CSerializeXML::EncoderBeginObject(ISerializeXMLObject& object)
{
    const char* pszCaption = nullptr;
    object.GetCaption(&pszCaption);
    if (pszCaption == nullptr)
        return 1;
    if (m_pCurrentElement != nullptr)
    {
        m_ElementStack.push_back(m_pCurrentElement);
        m_pCurrentElement = nullptr;
    }
    TiXmlElement* pElement = nullptr;
    try
    {
        pElement = new TiXmlElement(pszCaption);
    }
    catch (...)
    {
        ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, "ZEP_SerializeObject::CSerializeXML::EncoderBegin",
                          111, "Failed");
        return 1;
    }
    if (pElement == nullptr)
    {
        ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, "ZEP_SerializeObject::CSerializeXML::EncoderBegin",
                          116, "Failed");
        return 1;
    }
    m_pCurrentElement = pElement;
    return 0;
}

inline uint32_t CSerializeXML::EncoderEndObject()
{
    if (m_pCurrentElement == nullptr)
        return 0;
    if (!m_ElementStack.empty())
    {
        TiXmlElement* pParent = m_ElementStack.back();
        m_ElementStack.pop_back();
        pParent->LinkEndChild(m_pCurrentElement);
        m_pCurrentElement = pParent;
    }
    else
    {
        m_Document.LinkEndChild(m_pCurrentElement);
        m_pCurrentElement = nullptr;
    }
    return 0;
}

// The element is looked for among the children of the current element and,
// failing that, among the children of its first child element. Either way the
// current element is what the stack receives, so it is current again afterwards.
inline uint32_t CSerializeXML::DecoderBeginObject(ISerializeXMLObject& object)
{
    if (m_pCurrentElement == nullptr)
    {
        m_pCurrentElement = m_Document.RootElement();
        if (m_pCurrentElement == nullptr)
            return 1;
    }
    const char* pszCaption = nullptr;
    object.GetCaption(&pszCaption);
    if (pszCaption == nullptr)
        return 1;
    TiXmlElement* pParent = m_pCurrentElement;
    TiXmlElement* pFound = pParent->FirstChildElement(pszCaption);
    if (pFound == nullptr)
    {
        TiXmlElement* pFirst = pParent->FirstChildElement();
        if (pFirst == nullptr)
            return 1;
        pFound = pFirst->FirstChildElement(pszCaption);
        if (pFound == nullptr)
            return 1;
    }
    m_ElementStack.push_back(pParent);
    m_pCurrentElement = pFound;
    return 0;
}

inline uint32_t CSerializeXML::DecoderEndObject()
{
    m_pCurrentElement = nullptr;
    if (!m_ElementStack.empty())
    {
        m_pCurrentElement = m_ElementStack.back();
        m_ElementStack.pop_back();
    }
    return 0;
}
} // namespace ZEP_SerializeObject

#endif
