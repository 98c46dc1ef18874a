/*
 * Moves one plain field of a record to or from one attribute of an XML element. The archive passes
 * its current element to a holder, which forwards Write or Read to the attribute object it owns,
 * and that object converts the value through its static WriteValue or ReadValue. The field's type
 * picks the conversion at compile time. Caption and value must be set before the transfer, and a
 * text pointer also needs its capacity before a read. Results are 0 for success and 1 when a
 * pointer is null or the attribute is absent.
 */
#ifndef KST_SERIALIZEXML_SERIALIZEXMLATTRIBUTE_H
#define KST_SERIALIZEXML_SERIALIZEXMLATTRIBUTE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include <tinyxml.h>

namespace ZEP_SerializeObject
{
// Number conversions of the attribute fields, always in the C locale.
int32_t XmlTextToInt32(const char* pszText);     // base-10 strtol clamped to 32 bits
double XmlTextToDouble(const char* pszText);     // atof
void XmlDoubleToText(double dValue, char* pszOut, size_t nSize); // "%f"

// The calling thread runs in the C locale while one lives: for the few conversions a
// record makes of its own texts (a list of numbers, a grid of hex groups), so that a
// host's locale never reaches a device's document.
class CXmlCLocaleScope
{
public:
    CXmlCLocaleScope();
    ~CXmlCLocaleScope();
    CXmlCLocaleScope(const CXmlCLocaleScope&) = delete;
    CXmlCLocaleScope& operator=(const CXmlCLocaleScope&) = delete;

private:
    // Opaque here so that this header needs no locale header.
    void* m_pPrevious; // the thread's locale before, or null
};

// How a value type converts to and from its attribute text.
enum EXmlValueKind
{
    // Covers signed, unsigned and enumeration fields alike; the text is always a signed decimal.
    XML_KIND_NUMBER32,
    XML_KIND_NUMBER16,
    XML_KIND_NUMBER8,
    XML_KIND_FLOAT,
    XML_KIND_FIXED_TEXT,
    XML_KIND_TEXT_POINTER,
};

// Left undefined on purpose: a field of an unlisted type, such as bool, double or a 16-bit signed
// integer, stops the build instead of being converted wrongly.
template <typename T, typename = void>
struct TXmlValueKind; // no conversion for other types

template <> struct TXmlValueKind<int32_t> { static constexpr EXmlValueKind value = XML_KIND_NUMBER32; };
template <> struct TXmlValueKind<uint32_t> { static constexpr EXmlValueKind value = XML_KIND_NUMBER32; };
template <> struct TXmlValueKind<uint16_t> { static constexpr EXmlValueKind value = XML_KIND_NUMBER16; };
// A char counts as a small number, not as a letter: 'A' is written as "65". Writing goes through
// unsigned char, so a char of -1 becomes "255", and the mask on reading restores the same byte.
template <> struct TXmlValueKind<char> { static constexpr EXmlValueKind value = XML_KIND_NUMBER8; };
template <> struct TXmlValueKind<unsigned char> { static constexpr EXmlValueKind value = XML_KIND_NUMBER8; };
template <> struct TXmlValueKind<float> { static constexpr EXmlValueKind value = XML_KIND_FLOAT; };
template <> struct TXmlValueKind<char*> { static constexpr EXmlValueKind value = XML_KIND_TEXT_POINTER; };
template <size_t N> struct TXmlValueKind<char[N]> { static constexpr EXmlValueKind value = XML_KIND_FIXED_TEXT; };
template <typename T>
struct TXmlValueKind<T, std::enable_if_t<std::is_enum_v<T>>>
{
    // The 32-bit conversion copies exactly four bytes, so an enumeration of another size would be
    // read or overwritten past its end.
    static_assert(sizeof(T) == 4, "enumerations travel as 32-bit numbers");
    static constexpr EXmlValueKind value = XML_KIND_NUMBER32;
};

struct ISerializeXmlOperator
{
    virtual uint32_t Write(TiXmlElement* pElement) = 0;
    virtual uint32_t Read(TiXmlElement* pElement) = 0;
    // Attributes are deleted through this interface by their holder.
    virtual ~ISerializeXmlOperator() {}
};

// Adds nothing to its base; it is the type under which a holder stores and deletes an attribute.
struct ISerializeXMLAttribute : public ISerializeXmlOperator
{
};

// One plain field bound to its attribute name; it owns neither.
template <typename T>
class TSerializeXmlAttribute : public ISerializeXMLAttribute
{
public:
    // Starts with null caption and value, so an attribute that was never bound fails with 1
    // instead of touching memory.
    TSerializeXmlAttribute() { Init(); }
    virtual ~TSerializeXmlAttribute() { Init(); }

    uint32_t Write(TiXmlElement* pElement) override { return WriteValue(pElement, m_pCaption, m_pValue); }
    uint32_t Read(TiXmlElement* pElement) override { return ReadValue(pElement, m_pCaption, m_pValue); }
    virtual TSerializeXmlAttribute* GetThis(uint32_t) { return this; }

    uint32_t Init()
    {
        m_pCaption = nullptr;
        m_pValue = nullptr;
        return 0;
    }
    // Keeps the pointer only, so the caption text must live until the transfer is done.
    uint32_t SetCaption(const char* pszCaption)
    {
        m_pCaption = pszCaption;
        return 0;
    }
    uint32_t SetValue(T* pValue)
    {
        m_pValue = pValue;
        return 0;
    }

    static uint32_t WriteValue(TiXmlElement* pElement, const char* pszCaption, T* pValue)
    {
        constexpr EXmlValueKind eKind = TXmlValueKind<T>::value;
        static_assert(eKind != XML_KIND_TEXT_POINTER, "text pointers carry a capacity");
        if (pElement == nullptr || pszCaption == nullptr || pValue == nullptr)
            return 1;
        if constexpr (eKind == XML_KIND_NUMBER32)
        {
            // Copies the bits instead of converting the value, which suits any four-byte type: an
            // unsigned 0xFFFFFFFF is written as "-1", and reading "-1" gives 0xFFFFFFFF again.
            int32_t nBits;
            std::memcpy(&nBits, pValue, sizeof(nBits));
            pElement->SetAttribute(pszCaption, static_cast<int>(nBits));
        }
        else if constexpr (eKind == XML_KIND_NUMBER16)
            pElement->SetAttribute(pszCaption, static_cast<int>(*pValue));
        else if constexpr (eKind == XML_KIND_NUMBER8)
            pElement->SetAttribute(pszCaption, static_cast<int>(static_cast<unsigned char>(*pValue)));
        else if constexpr (eKind == XML_KIND_FLOAT)
        {
            // "%f" prints large values in full: the largest float takes 39 digits, a point and 6
            // decimals, well within this buffer. Only six decimals survive, so 0.0000001 is
            // written as "0.000000".
            char acText[512];
            XmlDoubleToText(static_cast<double>(*pValue), acText, sizeof(acText));
            pElement->SetAttribute(pszCaption, acText);
        }
        else
        {
            // The array may be full and lack a NUL. The length is bounded by the array's size, and
            // the string supplies the terminator that SetAttribute needs: a char[4] holding A, B,
            // C, D gives "ABCD".
            const std::string strText(*pValue, strnlen(*pValue, sizeof(T)));
            pElement->SetAttribute(pszCaption, strText.c_str());
        }
        return 0;
    }

    static uint32_t ReadValue(TiXmlElement* pElement, const char* pszCaption, T* pValue)
    {
        constexpr EXmlValueKind eKind = TXmlValueKind<T>::value;
        static_assert(eKind != XML_KIND_TEXT_POINTER, "text pointers carry a capacity");
        if (pElement == nullptr || pszCaption == nullptr || pValue == nullptr)
            return 1;
        // An absent attribute leaves the field as it was, so a default set before the decode stays
        // in place.
        const char* pszText = pElement->Attribute(pszCaption);
        if (pszText == nullptr)
            return 1;
        // The narrower kinds keep only the low bits of the parsed number: "70000" read into 16
        // bits gives 4464, and "300" read into 8 bits gives 44.
        if constexpr (eKind == XML_KIND_NUMBER32)
        {
            const int32_t nBits = XmlTextToInt32(pszText);
            std::memcpy(pValue, &nBits, sizeof(nBits));
        }
        else if constexpr (eKind == XML_KIND_NUMBER16)
            *pValue = static_cast<T>(static_cast<uint32_t>(XmlTextToInt32(pszText)) & 0xFFFFu);
        else if constexpr (eKind == XML_KIND_NUMBER8)
            *pValue = static_cast<T>(static_cast<uint32_t>(XmlTextToInt32(pszText)) & 0xFFu);
        else if constexpr (eKind == XML_KIND_FLOAT)
            *pValue = static_cast<float>(XmlTextToDouble(pszText));
        else
        {
            // One byte is kept for the NUL, so longer text is cut: "ABCDEFGHIJ" read into a
            // char[8] becomes "ABCDEFG". The cut counts bytes and can split a multi-byte
            // character.
            const size_t nCopy = strnlen(pszText, sizeof(T) - 1);
            std::memcpy(*pValue, pszText, nCopy);
            (*pValue)[nCopy] = '\0';
        }
        return 0;
    }

private:
    const char* m_pCaption;
    T* m_pValue;
};

// A text pointer: the field points at a buffer of the given capacity (NUL included).
template <>
class TSerializeXmlAttribute<char*> : public ISerializeXMLAttribute
{
public:
    TSerializeXmlAttribute() { Init(); }
    virtual ~TSerializeXmlAttribute() { Init(); }

    uint32_t Write(TiXmlElement* pElement) override { return WriteValue(pElement, m_pCaption, m_pValue); }
    uint32_t Read(TiXmlElement* pElement) override
    {
        return ReadValue(pElement, m_pCaption, m_pValue, m_dwCapacity);
    }
    virtual TSerializeXmlAttribute* GetThis(uint32_t) { return this; }

    uint32_t Init()
    {
        m_pCaption = nullptr;
        m_pValue = nullptr;
        m_dwCapacity = 0;
        return 0;
    }
    uint32_t SetCaption(const char* pszCaption)
    {
        m_pCaption = pszCaption;
        return 0;
    }
    // Takes the address of the pointer, which is followed only at the transfer. Reading fills the
    // buffer it points at and never changes the pointer itself.
    uint32_t SetValue(char** pValue)
    {
        m_pValue = pValue;
        return 0;
    }
    uint32_t SetCapacity(uint32_t dwCapacity)
    {
        m_dwCapacity = dwCapacity;
        return 0;
    }

    // No capacity is consulted here, so the buffer must hold NUL-terminated text.
    static uint32_t WriteValue(TiXmlElement* pElement, const char* pszCaption, char** pValue)
    {
        if (pElement == nullptr || pszCaption == nullptr || pValue == nullptr || *pValue == nullptr)
            return 1;
        pElement->SetAttribute(pszCaption, *pValue);
        return 0;
    }

    static uint32_t ReadValue(TiXmlElement* pElement, const char* pszCaption, char** pValue, uint32_t dwCapacity)
    {
        if (pElement == nullptr || pszCaption == nullptr || pValue == nullptr || *pValue == nullptr)
            return 1;
        const char* pszText = pElement->Attribute(pszCaption);
        if (pszText == nullptr)
            return 1;
        // Zero is also the capacity when SetCapacity was not called. Leaving here, with success
        // and nothing stored, keeps the subtraction below from wrapping to 0xFFFFFFFF and lifting
        // the bound on the copy.
        if (dwCapacity == 0)
            return 0;
        const size_t nCopy = strnlen(pszText, dwCapacity - 1);
        std::memcpy(*pValue, pszText, nCopy);
        (*pValue)[nCopy] = '\0';
        return 0;
    }

private:
    const char* m_pCaption;
    char** m_pValue;
    uint32_t m_dwCapacity;
};

// Owns one attribute for the length of the statement that hands a field over.
class CSerializeXmlAttributeHolder
{
public:
    // Takes ownership, so the attribute must come from new and belong to no other holder. Null is
    // accepted.
    explicit CSerializeXmlAttributeHolder(ISerializeXMLAttribute* pAttribute) : m_pAttribute(pAttribute) {}
    ~CSerializeXmlAttributeHolder()
    {
        if (m_pAttribute != nullptr)
            delete m_pAttribute;
        m_pAttribute = nullptr;
    }
    // A copy would delete the same attribute a second time.
    CSerializeXmlAttributeHolder(const CSerializeXmlAttributeHolder&) = delete;
    CSerializeXmlAttributeHolder& operator=(const CSerializeXmlAttributeHolder&) = delete;

    // A holder whose attribute could not be made touches nothing and fails.
    uint32_t Write(TiXmlElement* pElement) { return m_pAttribute != nullptr ? m_pAttribute->Write(pElement) : 1; }
    uint32_t Read(TiXmlElement* pElement) { return m_pAttribute != nullptr ? m_pAttribute->Read(pElement) : 1; }

private:
    ISerializeXMLAttribute* m_pAttribute;
};
} // namespace ZEP_SerializeObject

#endif
