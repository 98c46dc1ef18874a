/*
 * Finds a setting by its number and passes set, get and state on to it. The settings are members
 * of the proxy, so the table only points at them and owns nothing. A number beyond the table or
 * with a null entry is refused with 1.
 */
#include "attributeproxy.h"

#include "globalobject.h"
#include "kestrion.h"
#include "trace.h"

namespace ZEP_Attribute {

CAttributeProxy::CAttributeProxy()
{
    // Number 0 is inside the table but stands for no setting, so Entry returns null for it.
    m_apAttribute[0] = nullptr;
    m_apAttribute[eAttributeConnectTimeout] = &m_cConnectTimeout;
    m_apAttribute[eAttributeCommandTimeout] = &m_cCommandTimeout;
    m_apAttribute[eAttributeMediaTimeout] = &m_cMediaTimeout;
    m_apAttribute[eAttributeDiscoveryTimeout] = &m_cDiscoveryTimeout;
    // Setting the defaults here also marks them as set, so Get succeeds before the host has chosen
    // a value.
    m_cConnectTimeout.Set(10000);
    m_cCommandTimeout.Set(3000);
    m_cMediaTimeout.Set(30000);
    m_cDiscoveryTimeout.Set(3000);
}

CAttributeProxy::~CAttributeProxy()
{
}

IAttribute* CAttributeProxy::Entry(uint32_t index)
{
    if (index >= kTableSize)
        return nullptr;
    return m_apAttribute[index];
}

uint32_t CAttributeProxy::Set(uint32_t index, uint32_t value)
{
    IAttribute* attribute = Entry(index);
    if (attribute == nullptr) {
        KST_TRACE_U32(index);
        return 1;
    }
    return attribute->Set(value);
}

uint32_t CAttributeProxy::Get(uint32_t index, uint32_t* value)
{
    IAttribute* attribute = Entry(index);
    if (attribute == nullptr) {
        KST_TRACE_U32(index);
        return 1;
    }
    return attribute->Get(value);
}

uint32_t CAttributeProxy::State(uint32_t index, uint8_t* flag)
{
    IAttribute* attribute = Entry(index);
    if (attribute == nullptr) {
        KST_TRACE_U32(index);
        return 1;
    }
    return attribute->State(flag);
}

CAttributeProxy& GetAttributeProxy()
{
    return GetGlobalObject().GetAttributeProxy();
}

} // namespace ZEP_Attribute
