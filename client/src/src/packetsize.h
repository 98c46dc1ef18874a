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
