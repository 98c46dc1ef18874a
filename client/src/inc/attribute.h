// One library setting: a 32-bit value with a flag telling whether it was set.
#pragma once
#include <atomic>
#include <cstdint>

namespace ZEP_Attribute {

struct IAttribute {
    virtual uint32_t Set(uint32_t value) = 0;
    virtual uint32_t Get(uint32_t* value) = 0;
    virtual uint32_t State(uint8_t* flag) = 0;
    virtual ~IAttribute() {}
};

// Every value is accepted. Set and Get run on any thread without a lock: a reader
// sees the old value or the new one.
class CAttribute : public IAttribute {
public:
    CAttribute();
    ~CAttribute() override;

    // Stores the value and marks the attribute as set; 0.
    uint32_t Set(uint32_t value) override;
    // 0 with the value once set; 1 ("Failed") before, or for a null pointer.
    uint32_t Get(uint32_t* value) override;
    // Copies the set flag; 0 (1 for a null pointer).
    uint32_t State(uint8_t* flag) override;

private:
    std::atomic<uint8_t> m_bSet;
    std::atomic<uint32_t> m_dwValue;
};

} // namespace ZEP_Attribute
