#ifndef KST_SERIALIZEXML_SERIALIZESIZE_H
#define KST_SERIALIZEXML_SERIALIZESIZE_H

#include <cstdint>
#include <type_traits>

#include "serializebinary/iserializebinaryobject.h"

namespace ZEP_SerializeObject
{
// The size a field reports about itself: only binary objects do, through GetSize.
template <typename T>
uint32_t SerializeSizeTrait(T& field)
{
    if constexpr (std::is_base_of_v<ISerializeBinaryObject, std::remove_cv_t<T>>)
    {
        uint32_t dwSize = 0;
        if (field.GetSize(&dwSize) != 0)
            return 0;
        return dwSize;
    }
    else
    {
        (void)field;
        return 0;
    }
}

// The number of bytes one field counts for in its packet's size: a fixed array
// counts the count word in front of it, a text pointer counts 8, a record its
// in-memory size.
template <typename T>
uint32_t SerializeSize(T& field)
{
    const uint32_t dwTrait = SerializeSizeTrait(field);
    if (dwTrait != 0)
        return dwTrait;
    if constexpr (std::is_array_v<T>)
        return static_cast<uint32_t>(sizeof(T)) + 4;
    else if constexpr (std::is_pointer_v<T>)
        return 8;
    else
        return static_cast<uint32_t>(sizeof(T));
}
} // namespace ZEP_SerializeObject

#endif
