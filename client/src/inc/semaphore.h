// Counting semaphore with a maximum count of 255.
#pragma once
#include <cstdint>

namespace ZEP_System {

struct tagSemaphoreObject;

class CSemaphore {
public:
    static const int32_t kMaximumCount = 255;

    CSemaphore();
    ~CSemaphore();
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    uint32_t create(int32_t initialCount);
    uint32_t destroy();
    uint32_t signal(); // 1 when a count already at the maximum is raised
    // Milliseconds, 0xFFFFFFFF for ever: 0 taken, 9 time-out, 1 failure.
    uint32_t wait(uint32_t milliseconds);
    uint32_t wait() { return wait(0xFFFFFFFFu); }
    uint32_t trywait(); // 0 taken, 9 none available, 1 failure

private:
    tagSemaphoreObject* m_hSemaphore;
    uint8_t m_bCreated;
};

} // namespace ZEP_System
