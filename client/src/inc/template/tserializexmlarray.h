/*
 * Moves a fixed array to or from an XML archive through one Serialize call for both directions.
 * The caption must be set first; Serialize then forms each item's name from it and passes name and
 * item to SerializeItem, which picks attribute or child element at compile time. An item that
 * fails does not stop the others: only its validity flag is cleared, so the outcome is read per
 * item with IsValid.
 */
#ifndef KST_TEMPLATE_TSERIALIZEXMLARRAY_H
#define KST_TEMPLATE_TSERIALIZEXMLARRAY_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "serializexml/serializexml.h"
#include "template/tserializexmlfacade.h"
#include "trace.h"

namespace ZEP_SerializeObject
{
// A fixed array of N records or 32-bit values that travels as one element named
// by the array's caption. Record items become child elements "%s_%d", values
// attributes "%s_%d" of the array's element.
template <typename T, uint32_t N>
class TSerializeXMLArray : public ISerializeXMLObject
{
    static_assert(N > 0, "an array holds at least one item");
    // A float counts as a value item too; a double or a bool fails the size check below.
    static constexpr bool kValueItems = std::is_arithmetic_v<T>;
    static_assert(!kValueItems || sizeof(T) == 4, "value items are 32-bit numbers");

public:
    static constexpr uint32_t ITEM_NAME_SIZE = 64;

    TSerializeXMLArray() : m_pCaption(nullptr), m_aElement{} { Init(); }
    virtual ~TSerializeXMLArray() { Uninit(); }
    TSerializeXMLArray(const TSerializeXMLArray&) = delete;

    // Item names are not copied, as Serialize forms them again before use.
    TSerializeXMLArray& operator=(const TSerializeXMLArray& other)
    {
        if (this == &other)
            return *this;
        m_pCaption = other.m_pCaption;
        for (uint32_t i = 0; i < N; ++i)
        {
            m_abValid[i] = other.m_abValid[i];
            m_aElement[i] = other.m_aElement[i];
        }
        return *this;
    }

    // Never yields an item outside the array: a bad index stops the process
    // with a report instead of reaching foreign memory.
    T& operator[](int32_t nIndex) { return m_aElement[CheckIndex(nIndex)]; }
    const T& operator[](int32_t nIndex) const { return m_aElement[CheckIndex(nIndex)]; }

    uint32_t SetCaption(const char* pszCaption) override
    {
        if (pszCaption == nullptr)
            return 1;
        // Only the pointer is kept, so the text must outlive its use here.
        m_pCaption = pszCaption;
        return 0;
    }

    uint32_t GetCaption(const char** ppszCaption) override
    {
        if (ppszCaption != nullptr)
            *ppszCaption = m_pCaption;
        return 0;
    }

    // Returns 1 only without a caption; failed items still give 0. Flags are never set back to
    // true here, so call SetAllValid(true) before a decode that is to be judged alone.
    uint32_t Serialize(CSerializeXML& archive) override
    {
        if (m_pCaption == nullptr)
            return 1;
        for (uint32_t i = 0; i < N; ++i)
        {
            // Caption "Port" and i = 2 give "Port_2"; a longer name is cut to 63 characters. The
            // name lives in a member, not on the stack, because an item may keep the pointer, as
            // SetCaption above does.
            snprintf(m_acItemName[i], ITEM_NAME_SIZE, "%s_%d", m_pCaption, static_cast<int>(i));
            if (archive.IsDecode() || archive.IsEncode())
            {
                if (SerializeItem(archive, &m_aElement[i], m_acItemName[i]) != 0)
                    m_abValid[i] = false;
            }
            else
            {
                ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, KST_FUNC, 213, "Failed");
            }
        }
        return 0;
    }

    static uint32_t SerializeItem(CSerializeXML& archive, T* pItem, const char* pszName)
    {
        if constexpr (kValueItems)
        {
            // The attribute gets the address of the item itself, so a decode writes straight into
            // the array.
            CSerializeXmlAttributeHolder holder(build_xml_element<1>::build(*pItem, pszName));
            return archive.Serialize(holder);
        }
        else
        {
            if (pItem->SetCaption(pszName) != 0)
                return 1;
            return archive.Serialize(*pItem);
        }
    }

    // Leaves the items as they are. Since Uninit runs this too, a new caption is needed after
    // either before Serialize works again.
    uint32_t Init()
    {
        m_pCaption = nullptr;
        SetAllValid(true);
        return 0;
    }
    uint32_t Uninit() { return Init(); }

    uint32_t SetAllValid(bool bValid)
    {
        for (uint32_t i = 0; i < N; ++i)
            m_abValid[i] = bValid;
        return 0;
    }

    // Does not touch the validity flags.
    uint32_t SetAllValue(const T& value)
    {
        for (uint32_t i = 0; i < N; ++i)
            m_aElement[i] = value;
        return 0;
    }

    // Whether every decode since construction (or the last assignment) found item i.
    bool IsValid(int32_t nIndex) const { return m_abValid[CheckIndex(nIndex)]; }
    // The name that the last Serialize formed for item i.
    const char* GetItemName(int32_t nIndex) const { return m_acItemName[CheckIndex(nIndex)]; }

private:
    static uint32_t CheckIndex(int32_t nIndex)
    {
        // With N = 8, indexes 0 to 7 pass, while -1 and 8 end the process.
        if (nIndex < 0 || static_cast<uint32_t>(nIndex) >= N)
        {
            ZEP_System::Trace("[Velmarkit] %s %s %d index:%d size:%u out of range.\n", __FILE__, KST_FUNC, __LINE__,
                              static_cast<int>(nIndex), static_cast<unsigned>(N));
            fprintf(stderr, "%s: index %d out of range 0..%u\n", KST_FUNC, static_cast<int>(nIndex),
                    static_cast<unsigned>(N - 1));
            std::abort();
        }
        return static_cast<uint32_t>(nIndex);
    }

    const char* m_pCaption;
    T m_aElement[N];
    bool m_abValid[N];
    char m_acItemName[N][ITEM_NAME_SIZE] = {};
};
} // namespace ZEP_SerializeObject

#endif
