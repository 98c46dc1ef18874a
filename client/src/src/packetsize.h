// The size a command packet reports for its fields, for GetSize.
#pragma once
#include <cstdint>

#include "serializexml/serializesize.h"

namespace ZEP_NWCommunicationEngine {

// Stores the sum of the fields' sizes in *size: 0, or 1 when size is null.
template <typename... TFields>
uint32_t StoreFieldSizes(uint32_t* size, TFields&... fields)
{
    if (size == nullptr)
        return 1;
    *size = (0u + ... + ZEP_SerializeObject::SerializeSize(fields));
    return 0;
}

} // namespace ZEP_NWCommunicationEngine

// A command packet of one u32 attribute m_dw<Field>, written as Name and starting at
// 0xFFFFFFFF ("-1"): its constructor, Serialize and GetSize. XmlAttribute and
// CSerializeXML must be visible where it is used.
#define KST_ONE_ATTRIBUTE_PACKET(Class, Field, Name)                                                                  \
    Class::Class() : m_dw##Field(0xFFFFFFFFu) {}                                                                     \
    uint32_t Class::Serialize(CSerializeXML& archive)                                                                \
    {                                                                                                                 \
        archive & XmlAttribute(m_dw##Field, Name);                                                                   \
        return 0;                                                                                                     \
    }                                                                                                                 \
    uint32_t Class::GetSize(uint32_t* size) { return ZEP_NWCommunicationEngine::StoreFieldSizes(size, m_dw##Field); }
