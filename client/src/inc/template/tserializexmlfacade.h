#ifndef KST_TEMPLATE_TSERIALIZEXMLFACADE_H
#define KST_TEMPLATE_TSERIALIZEXMLFACADE_H

#include <cstdint>

#include "serializexml/serializexmlattribute.h"
#include "trace.h"

namespace ZEP_SerializeObject
{
// Turns a plain field and its attribute name into an attribute object; the
// caller wraps the result at once in a CSerializeXmlAttributeHolder.
template <int I>
struct build_xml_element;

template <>
struct build_xml_element<1>
{
    template <typename T>
    static ISerializeXMLAttribute* build(T& value, const char* pszName)
    {
        TSerializeXmlAttribute<T>* pAttribute = Make<T>();
        if (pAttribute == nullptr)
            return nullptr;
        pAttribute->SetCaption(pszName);
        pAttribute->SetValue(&value);
        return pAttribute;
    }

    // A text pointer reads at most dwCapacity - 1 characters into its buffer.
    static ISerializeXMLAttribute* build(char*& value, const char* pszName, uint32_t dwCapacity)
    {
        TSerializeXmlAttribute<char*>* pAttribute = Make<char*>();
        if (pAttribute == nullptr)
            return nullptr;
        pAttribute->SetCaption(pszName);
        pAttribute->SetValue(&value);
        pAttribute->SetCapacity(dwCapacity);
        return pAttribute;
    }

private:
    template <typename T>
    static TSerializeXmlAttribute<T>* Make()
    {
        try
        {
            return new TSerializeXmlAttribute<T>();
        }
        catch (...)
        {
            ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, "ZEP_SerializeObject::build_xml_element<1>::build",
                              620, "Failed");
            return nullptr;
        }
    }
};
} // namespace ZEP_SerializeObject

#endif
