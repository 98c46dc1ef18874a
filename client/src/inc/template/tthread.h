// The thread template: a worker that calls its owner's RunTask until stopped.
//
// Owner contract: T provides uint32_t RunTask(), returning 0 to be called again at
// once and any other value to end the thread. RunTask must return from time to time
// (or block on something Stop's caller can wake) for Stop to complete.
#pragma once
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

#include "platformcrash.h"
#include "signal.h"
#include "trace.h"
#include "utility.h"

namespace ZEP_System {

template <class T>
class TThread {
public:
    TThread() : m_bRunning(0), m_pOwner(nullptr), m_dwThreadID(0), m_hThread(), m_bHandle(0) {}
    ~TThread()
    {
        m_bRunning.store(0);
        m_pOwner = nullptr;
        m_dwThreadID.store(0);
    }
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // 0 when the thread runs, 1 on failure.
    uint32_t Start(T* owner)
    {
        std::lock_guard<std::mutex> serial(m_StartStop);
        if (m_bHandle != 0) {
            if (m_bRunning.load() == 1) {
                // Started twice: the thread already runs; no second one is made.
                KST_WARNING();
                return 0;
            }
            if (pthread_equal(pthread_self(), m_hThread) != 0) {
                // From the ending thread's own task: it cannot collect itself.
                KST_FAILED();
                return 1;
            }
            Release(); // a thread that has ended (or was told to) is collected first
        }
        m_pOwner = owner;
        m_bRunning.store(1);
        if (m_EndSignal.create() != 0) {
            m_bRunning.store(0);
            return 1;
        }
        int rc = pthread_create(&m_hThread, nullptr, &TThread::ThreadProc, this);
        if (rc != 0) {
            errno = rc;
            KST_SYSERR(rc);
            m_EndSignal.destroy();
            m_bRunning.store(0);
            return 1;
        }
        m_bHandle = 1;
        return 0;
    }

    // Always 0; returns when the thread has ended and its resources are released.
    uint32_t Stop()
    {
        std::lock_guard<std::mutex> serial(m_StartStop);
        for (int i = 0; i < 10 && m_bHandle == 0 && m_bRunning.load() == 1; ++i)
            CUtility::Sleep(10);
        if (m_bHandle == 0)
            return 0;
        m_bRunning.store(0);
        if (pthread_equal(pthread_self(), m_hThread) != 0) {
            // Called from the task itself: the loop ends when the task returns; the
            // next Start (or a Stop from another thread) collects the thread.
            return 0;
        }
        Release();
        return 0;
    }

    static void* ThreadProc(void* parameter)
    {
        TThread* self = static_cast<TThread*>(parameter);
        self->m_dwThreadID.store(static_cast<uint32_t>(::gettid()));
        // a stack overflow on a library thread must still reach the crash report
        PlatformPrepareCrashStack();
        uint32_t code = self->Run();
        return reinterpret_cast<void*>(static_cast<uintptr_t>(code));
    }

    uint32_t Run()
    {
        if (m_pOwner == nullptr) {
            m_EndSignal.signal();
            return 1;
        }
        while (m_bRunning.load() == 1 && m_pOwner != nullptr) {
            if (m_pOwner->RunTask() != 0)
                m_bRunning.store(0);
        }
        m_bRunning.store(0);
        m_EndSignal.signal();
        return 0;
    }

    uint8_t IsRunning() const { return m_bRunning.load(); }
    uint32_t GetThreadId() const { return m_dwThreadID.load(); }

private:
    // Waits for the loop's end, joins the thread and releases the end signal.
    void Release()
    {
        pthread_t thread = m_hThread;
        m_bHandle = 0;
        m_bRunning.store(0);
        m_EndSignal.wait(0xFFFFFFFFu);
        pthread_join(thread, nullptr);
        m_EndSignal.destroy();
        m_dwThreadID.store(0);
        m_pOwner = nullptr;
    }

    std::atomic<uint8_t> m_bRunning;
    T* m_pOwner;
    std::atomic<uint32_t> m_dwThreadID;
    CSignal m_EndSignal;
    pthread_t m_hThread;
    uint8_t m_bHandle; // the thread handle is held
    std::mutex m_StartStop; // Start and Stop of one instance never overlap
};

} // namespace ZEP_System
