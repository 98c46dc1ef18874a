// The library's four settings, all time-outs in milliseconds.
#pragma once
#include <cstdint>

#include "attribute.h"

namespace ZEP_Attribute {

enum eAttributeIndex : uint32_t {
    eAttributeConnectTimeout = 1,   // TCP connections, default 10000
    eAttributeCommandTimeout = 2,   // reply to a command request, default 3000
    eAttributeMediaTimeout = 3,     // media connections, default 30000
    eAttributeDiscoveryTimeout = 4, // discovery replies, default 3000
};

// Entries 1 to 4 of the table point to the four attributes; entry 0 stays empty.
// Every attribute is set to its default by the constructor.
class CAttributeProxy {
public:
    static constexpr uint32_t kTableSize = 5;

    CAttributeProxy();
    virtual ~CAttributeProxy();
    CAttributeProxy(const CAttributeProxy&) = delete;
    CAttributeProxy& operator=(const CAttributeProxy&) = delete;

    // Each gives the attribute's own result, or 1 (index logged) for index 0 or
    // an index above 4.
    uint32_t Set(uint32_t index, uint32_t value);
    uint32_t Get(uint32_t index, uint32_t* value);
    uint32_t State(uint32_t index, uint8_t* flag);

private:
    IAttribute* Entry(uint32_t index);

    IAttribute* m_apAttribute[kTableSize];
    CAttribute m_cConnectTimeout;
    CAttribute m_cCommandTimeout;
    CAttribute m_cMediaTimeout;
    CAttribute m_cDiscoveryTimeout;
};

// The process's attribute proxy (the global object's member).
CAttributeProxy& GetAttributeProxy();

} // namespace ZEP_Attribute
