// The stream keep-alive: counts timer ticks for every registered stream and asks a
// stream whether it is dead once its count reaches the tick limit. Media on a stream
// sets its count back to 0 (Refresh).
//
// T contract: uint32_t CheckDeath(), called on the keep-alive's timer thread with the
// list lock held: 0 means the stream is dead and has dealt with it (its pair is
// forgotten), any other value keeps it watched (it is asked again on every later tick
// until refreshed). CheckDeath must not call Add, Remove or Refresh of the same
// keep-alive.
//
// The keep-alive does not own its streams. The same stream may be added twice and then
// stands in the list twice.
//
// The list lock is made with the object (or, should that fail, by Start) and kept for
// the object's life rather than destroyed by Stop, so that a Refresh from a media
// thread racing a Stop always finds a working lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <iterator>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "mutex.h"
#include "stateline.h"
#include "template/ttimer.h"
#include "trace.h"

namespace ZEP_CommonKit {

template <class T>
class TKeepAlive {
public:
    TKeepAlive() : m_bRunning(0), m_dwTickLimit(0), m_bLockCreated(0)
    {
        if (m_Lock.create() == 0)
            m_bLockCreated = 1;
    }
    ~TKeepAlive()
    {
        if (m_bRunning.load() != 0)
            Stop();
        if (m_bLockCreated != 0)
            m_Lock.destroy();
    }
    TKeepAlive(const TKeepAlive&) = delete;
    TKeepAlive& operator=(const TKeepAlive&) = delete;

    // 0 when watching; 1 when already running, or the lock or the timer cannot be made.
    uint32_t Start(uint32_t dwPeriod, uint32_t dwTickLimit)
    {
        std::lock_guard<std::mutex> serial(m_StartStop);
        m_ControlMarker.Set(0, 1);
        if (m_bRunning.load() != 0) {
            KST_FAILED();
            return 1;
        }
        if (m_bLockCreated == 0) {
            m_ControlMarker.Set(0, 2);
            if (m_Lock.create() != 0) {
                KST_FAILED();
                return 1;
            }
            m_bLockCreated = 1;
        }
        m_ControlMarker.Set(0, 3);
        m_dwTickLimit = dwTickLimit; // before the first tick can run
        m_bRunning.store(1);
        if (m_Timer.Start(this, dwPeriod) != 0) {
            m_bRunning.store(0);
            m_ControlMarker.Set(0, 4);
            KST_FAILED();
            return 1;
        }
        m_ControlMarker.Set(0, 5);
        return 0;
    }

    // 0 when a running keep-alive stopped (its timer thread has ended and the list is
    // empty; the streams still in it are not told); 1 when not running.
    uint32_t Stop()
    {
        std::lock_guard<std::mutex> serial(m_StartStop);
        m_ControlMarker.Set(0, 11);
        if (m_bRunning.load() == 0) {
            KST_FAILED();
            return 1;
        }
        m_bRunning.store(0);
        m_ControlMarker.Set(0, 12);
        m_Timer.Stop(); // wakes the thread at once and waits for its end
        m_ControlMarker.Set(0, 13);
        {
            ZEP_System::CGuard guard(&m_Lock);
            m_lstStreams.clear();
            m_First.clear();
        }
        m_ControlMarker.Set(0, 14);
        return 0;
    }

    // Appends {0, stream}; always 0.
    uint32_t Add(T* pStream)
    {
        ZEP_System::CGuard guard(&m_Lock);
        m_lstStreams.emplace_back(0u, pStream);
        m_First.emplace(pStream, std::prev(m_lstStreams.end())); // kept when it stands already
        return 0;
    }

    // Erases the first pair of the stream: 0, or 1 when there is none.
    uint32_t Remove(T* pStream)
    {
        ZEP_System::CGuard guard(&m_Lock);
        auto first = m_First.find(pStream);
        if (first == m_First.end())
            return 1;
        Forget(first->second);
        return 0;
    }

    // Sets the count of the first pair of the stream to 0: 0, or 1 when there is none
    // (the stream is not added). Called for every media packet: a look-up, not a walk.
    uint32_t Refresh(T* pStream)
    {
        ZEP_System::CGuard guard(&m_Lock);
        auto first = m_First.find(pStream);
        if (first == m_First.end())
            return 1;
        first->second->first = 0;
        return 0;
    }

    // One tick, on the timer's thread; always 0.
    uint32_t RunTask()
    {
        m_ThreadMarker.Set(0, 21);
        ZEP_System::CGuard guard(&m_Lock);
        m_ThreadMarker.Set(0, 22);
        for (auto it = m_lstStreams.begin(); it != m_lstStreams.end();) {
            it->first += 1;
            if (it->first >= m_dwTickLimit && it->second != nullptr && it->second->CheckDeath() == 0) {
                it = Forget(it);
                continue;
            }
            ++it;
        }
        m_ThreadMarker.Set(0, 23);
        return 0;
    }

    // The progress markers, for the diagnostic console.
    uint32_t GetBlockState(ZEP_System::tagStateLine* pControl, ZEP_System::tagStateLine* pThread) const
    {
        if (pControl != nullptr)
            *pControl = m_ControlMarker;
        if (pThread != nullptr)
            *pThread = m_ThreadMarker;
        return 0;
    }

    // The same two marks for the console's keep-alive interface.
    uint32_t GetState(ZEP_System::tagStateLine* pControl, ZEP_System::tagStateLine* pThread) const
    {
        return GetBlockState(pControl, pThread);
    }

    uint8_t IsRunning() const { return m_bRunning.load(); }

private:
    using Pairs = std::list<std::pair<uint32_t, T*>>;

    // Erases one pair under the lock; a stream's first pair passes the index on to its
    // next pair, if any. The pair behind the erased one.
    typename Pairs::iterator Forget(typename Pairs::iterator pair)
    {
        auto first = m_First.find(pair->second);
        if (first != m_First.end() && first->second == pair) {
            auto next = std::next(pair);
            while (next != m_lstStreams.end() && next->second != pair->second)
                ++next;
            if (next != m_lstStreams.end())
                first->second = next;
            else
                m_First.erase(first);
        }
        return m_lstStreams.erase(pair);
    }

    std::atomic<uint8_t> m_bRunning; // changed under m_StartStop
    uint32_t m_dwTickLimit;
    ZEP_System::CMutex m_Lock;
    uint8_t m_bLockCreated;
    Pairs m_lstStreams; // {silent ticks, stream}, in order of registration
    std::unordered_map<T*, typename Pairs::iterator> m_First; // each stream's first pair
    ZEP_System::TTimer<TKeepAlive<T>> m_Timer;
    ZEP_System::tagStateLine m_ControlMarker;
    ZEP_System::tagStateLine m_ThreadMarker;
    std::mutex m_StartStop;
};

} // namespace ZEP_CommonKit
