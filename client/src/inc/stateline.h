// A progress marker: loops and operations store a fixed code for the point they have
// reached, and a value (0, 1 or a socket's low 16 bits). The diagnostic console reads
// markers from its own thread and prints them as "[value:%d line:%d]".
#pragma once
#include <atomic>
#include <cstdint>

namespace ZEP_System {

struct tagStateLine {
    tagStateLine() noexcept : m_wValue(0), m_wLine(0) {}
    tagStateLine(const tagStateLine& other) noexcept : m_wValue(other.Value()), m_wLine(other.Line()) {}
    tagStateLine& operator=(const tagStateLine& other) noexcept
    {
        Set(other.Value(), other.Line());
        return *this;
    }

    void Set(uint16_t value, uint16_t line) noexcept
    {
        m_wValue.store(value, std::memory_order_relaxed);
        m_wLine.store(line, std::memory_order_relaxed);
    }
    uint16_t Value() const noexcept { return m_wValue.load(std::memory_order_relaxed); }
    uint16_t Line() const noexcept { return m_wLine.load(std::memory_order_relaxed); }

    // Written by one thread, read by another: only visibility is needed.
    std::atomic<uint16_t> m_wValue;
    std::atomic<uint16_t> m_wLine;
};

} // namespace ZEP_System
