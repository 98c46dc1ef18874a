// Auto-reset event with a timed wait.
#pragma once
#include <cstdint>

namespace ZEP_System {

struct tagSignalObject;

// Not set when made. A signal with no waiter stays set until the next wait, which
// returns at once and resets it; several signals before a wait count as one.
class CSignal {
public:
    CSignal();
    virtual ~CSignal();
    CSignal(const CSignal&) = delete;
    CSignal& operator=(const CSignal&) = delete;

    uint32_t create();
    uint32_t destroy();
    uint32_t signal();
    // Milliseconds, 0xFFFFFFFF for ever: 0 set (and now reset), 9 time-out, 1 failure.
    uint32_t wait(uint32_t milliseconds);

private:
    tagSignalObject* m_hEvent;
    uint8_t m_bCreated;
};

} // namespace ZEP_System
