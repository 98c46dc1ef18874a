/*
 * Holds one 32-bit setting and a mark that it has been set, so that reading an unset one fails.
 */
#include "attribute.h"

#include "trace.h"

namespace ZEP_Attribute {

CAttribute::CAttribute() : m_bSet(0), m_dwValue(0)
{
}

CAttribute::~CAttribute()
{
}

uint32_t CAttribute::Set(uint32_t value)
{
    m_dwValue.store(value, std::memory_order_relaxed);
    // The mark follows the value: a reader that sees it through the acquire load sees the value
    // too.
    m_bSet.store(1, std::memory_order_release);
    return 0;
}

uint32_t CAttribute::Get(uint32_t* value)
{
    if (value == nullptr || m_bSet.load(std::memory_order_acquire) == 0) {
        KST_FAILED();
        return 1;
    }
    *value = m_dwValue.load(std::memory_order_relaxed);
    return 0;
}

uint32_t CAttribute::State(uint8_t* flag)
{
    if (flag == nullptr) {
        KST_FAILED();
        return 1;
    }
    *flag = m_bSet.load(std::memory_order_acquire);
    return 0;
}

} // namespace ZEP_Attribute
