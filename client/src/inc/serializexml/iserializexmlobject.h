#ifndef KST_SERIALIZEXML_ISERIALIZEXMLOBJECT_H
#define KST_SERIALIZEXML_ISERIALIZEXMLOBJECT_H

#include <cstdint>

namespace ZEP_SerializeObject
{
class CSerializeXML;

// Base of every object that travels as XML. The caption names the element under
// which the object is written and looked for; the pointer is kept, never copied.
struct ISerializeXMLObject
{
    ISerializeXMLObject() : m_pszCaption(nullptr) {}
    virtual ~ISerializeXMLObject() {}

    // The one entry through which the element codec runs an object.
    virtual uint32_t DoSerialize(CSerializeXML& archive) { return Serialize(archive); }
    virtual uint32_t Serialize(CSerializeXML& archive) = 0;
    // Every decode that reaches the object calls this first, before its element is
    // looked for, whatever static type the caller holds the object by: an object
    // that must not keep an earlier document's data past a decode clears it here.
    virtual void BeforeDecode() {}

    virtual uint32_t SetCaption(const char* pszCaption)
    {
        m_pszCaption = pszCaption;
        return 0;
    }

    virtual uint32_t GetCaption(const char** ppszCaption)
    {
        if (m_pszCaption == nullptr || ppszCaption == nullptr)
            return 1;
        *ppszCaption = m_pszCaption;
        return 0;
    }

protected:
    const char* m_pszCaption;
};
} // namespace ZEP_SerializeObject

#endif
