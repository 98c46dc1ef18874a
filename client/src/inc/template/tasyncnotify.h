// A queue with a worker: Push appends a copy of a job from any thread, the worker thread
// takes the jobs one at a time, oldest first, and hands each to its owner.
//
// Owner contract: T provides uint32_t HandleNotify(const P* job), called on the worker
// thread only, without the list lock held (so a job may push further jobs); its result
// is ignored.
#pragma once
#include <atomic>
#include <cstdint>
#include <list>

#include "mutex.h"
#include "signal.h"
#include "template/tthread.h"
#include "trace.h"

namespace ZEP_System {

template <class T, class P>
class TAsyncNotify {
public:
    // The list lock lives as long as the worker, so a Push that races a Stop (or comes
    // after it) always finds a valid lock and sees the worker as not running.
    TAsyncNotify() : m_bRunning(0), m_pOwner(nullptr) { m_Lock.create(); }
    ~TAsyncNotify()
    {
        Stop();
        m_Lock.destroy();
    }
    TAsyncNotify(const TAsyncNotify&) = delete;
    TAsyncNotify& operator=(const TAsyncNotify&) = delete;

    // 0 when the worker runs; 1 when it already runs or a resource failed.
    uint32_t Start(T* owner)
    {
        CGuard guard(&m_Lock);
        if (m_bRunning.load() != 0)
            return 1;
        if (m_WakeSignal.create() != 0) {
            KST_FAILED();
            return 1;
        }
        m_pOwner = owner;
        m_List.clear();
        m_bRunning.store(1);
        if (m_Thread.Start(this) != 0) {
            m_bRunning.store(0);
            m_pOwner = nullptr;
            m_WakeSignal.destroy();
            KST_FAILED();
            return 1;
        }
        return 0;
    }

    // 0 after the worker has finished the job in hand; jobs still queued are dropped
    // without being run. 1 when the worker does not run.
    uint32_t Stop()
    {
        {
            CGuard guard(&m_Lock);
            if (m_bRunning.load() == 0)
                return 1;
            m_bRunning.store(0);
            m_WakeSignal.signal();
        }
        m_Thread.Stop();
        CGuard guard(&m_Lock);
        m_WakeSignal.destroy();
        m_List.clear();
        m_pOwner = nullptr;
        return 0;
    }

    // 0 queued; 1 dropped because the worker does not run.
    uint32_t Push(const P& job)
    {
        CGuard guard(&m_Lock);
        if (m_bRunning.load() == 0)
            return 1;
        m_List.push_back(job);
        m_WakeSignal.signal();
        return 0;
    }

    // One turn of the worker thread: wait for a wake, then empty the list. 1 ends the thread.
    uint32_t RunTask()
    {
        m_WakeSignal.wait(0xFFFFFFFFu);
        if (m_bRunning.load() == 0)
            return 1;
        m_Lock.lock();
        while (m_bRunning.load() != 0 && !m_List.empty()) {
            P job = m_List.front();
            m_List.pop_front();
            T* owner = m_pOwner;
            m_Lock.unlock();
            if (owner != nullptr)
                owner->HandleNotify(&job);
            m_Lock.lock();
        }
        m_Lock.unlock();
        return 0;
    }

    uint8_t IsRunning() const { return m_bRunning.load(); }
    uint32_t GetThreadId() const { return m_Thread.GetThreadId(); }

private:
    std::atomic<uint8_t> m_bRunning;
    T* m_pOwner;
    std::list<P> m_List;
    CMutex m_Lock;
    CSignal m_WakeSignal;
    TThread<TAsyncNotify<T, P>> m_Thread;
};

} // namespace ZEP_System
