// The timer template: waits a fixed period, calls its owner's RunTask, waits again.
// The period is a fixed delay between the end of one task and the start of the next.
//
// Owner contract: T provides RunTask(); its result is ignored and it is called only
// on the timer's thread, never twice at once. It must return without blocking.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "signal.h"
#include "template/tthread.h"
#include "trace.h"

namespace ZEP_System {

template <class T>
class TTimer {
public:
    TTimer() { Reset(); }
    ~TTimer() { Clear(); }
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    // 0 when the timer runs, 1 on failure (a period of 0, no wake signal, no thread).
    uint32_t Start(T* owner, uint32_t period)
    {
        std::lock_guard<std::mutex> serial(m_StartStop);
        if (period == 0) {
            KST_FAILED();
            return 1;
        }
        if (m_dwPeriod.load() != 0 && m_Thread.IsRunning() != 0) {
            // Started twice: the timer keeps running as it was started.
            KST_WARNING();
            return 0;
        }
        if (m_WakeSignal.create() != 0) {
            KST_FAILED();
            return 1;
        }
        m_bRunning.store(1);
        m_pOwner = owner;
        m_dwPeriod.store(period);
        if (m_Thread.Start(this) != 0) {
            m_WakeSignal.destroy();
            KST_FAILED();
            return 1;
        }
        return 0;
    }

    // 0 when a started timer was stopped; 1 when it was not started.
    uint32_t Stop()
    {
        std::lock_guard<std::mutex> serial(m_StartStop);
        if (m_dwPeriod.load() == 0) {
            KST_FAILED();
            return 1;
        }
        m_bRunning.store(0);
        m_WakeSignal.signal();
        m_Thread.Stop();
        m_dwPeriod.store(0);
        m_WakeSignal.destroy();
        return 0;
    }

    // The loop of the timer's thread; returns 1, which ends that thread.
    uint32_t RunTask()
    {
        while (m_bRunning.load() == 1 && m_pOwner != nullptr) {
            m_WakeSignal.wait(m_dwPeriod.load());
            if (m_bRunning.load() == 1 && m_pOwner != nullptr)
                m_pOwner->RunTask();
        }
        return 1;
    }

    uint8_t IsRunning() const { return m_bRunning.load(); }
    uint32_t GetPeriod() const { return m_dwPeriod.load(); }

private:
    void Reset()
    {
        m_bRunning.store(0);
        m_pOwner = nullptr;
        m_dwPeriod.store(0);
    }
    void Clear() { Reset(); }

    std::atomic<uint8_t> m_bRunning;
    T* m_pOwner;
    std::atomic<uint32_t> m_dwPeriod;
    CSignal m_WakeSignal;
    TThread<TTimer<T>> m_Thread;
    std::mutex m_StartStop; // Start and Stop of one instance never overlap
};

} // namespace ZEP_System
