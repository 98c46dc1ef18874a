// Requests that wait for an answer datagram: the requester adds an entry under its key
// before it sends, waits on it, and removes it; the receive thread that decodes the
// answer notifies the entry with the same key. An answer that comes before the wait is
// kept (the signal stays set), a second one before the wait replaces the first, an
// answer without an entry is dropped.
//
// The set's mutex is held while an entry is found and notified, and only the requester
// deletes its own entry, so an answer is either handed to the waiting requester or
// dropped: an entry never ends under a notify or a wait.
#pragma once
#include <cstdint>
#include <cstring>
#include <list>
#include <new>

#include "mutex.h"
#include "signal.h"

namespace ZEP_CommonKit {

// One key, compared byte by byte as a whole.
template <class K>
class TBinaryEventIndex {
public:
    TBinaryEventIndex() { std::memset(&m_Key, 0, sizeof m_Key); }
    explicit TBinaryEventIndex(const K& key) { std::memcpy(&m_Key, &key, sizeof m_Key); }
    TBinaryEventIndex(const TBinaryEventIndex& other) { std::memcpy(&m_Key, &other.m_Key, sizeof m_Key); }
    TBinaryEventIndex& operator=(const TBinaryEventIndex& other)
    {
        std::memcpy(&m_Key, &other.m_Key, sizeof m_Key);
        return *this;
    }
    bool operator==(const TBinaryEventIndex& other) const { return std::memcmp(&m_Key, &other.m_Key, sizeof m_Key) == 0; }
    const K& Get() const { return m_Key; }

private:
    K m_Key;
};

// One waiting entry.
template <class TIndex, class TParameter>
class TEvent {
public:
    TEvent() : m_bAnswered(0), m_bCancelled(0), m_Index(), m_Parameter() {}
    ~TEvent() { destroy(); }
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    uint32_t create(const TIndex& index)
    {
        if (m_Signal.create() != 0)
            return 1;
        m_Index = index;
        m_bAnswered = 0;
        m_bCancelled = 0;
        return 0;
    }
    uint32_t notify(const TParameter& parameter)
    {
        m_bAnswered = 1;
        std::memcpy(&m_Parameter, &parameter, sizeof m_Parameter);
        return m_Signal.signal() == 0 ? 0 : 1;
    }
    // Wakes the waiter without an answer: its wait returns 1.
    uint32_t cancel()
    {
        m_bCancelled = 1;
        return m_Signal.signal() == 0 ? 0 : 1;
    }
    uint8_t cancelled() const { return m_bCancelled; }
    // 0 with the answer; 9 time-out; 1 a wait error or a wake without an answer.
    uint32_t wait(TParameter& parameter, uint32_t dwTimeout, ZEP_System::CMutex& lock)
    {
        const uint32_t result = m_Signal.wait(dwTimeout);
        if (result == 9)
            return 9;
        if (result != 0)
            return 1;
        ZEP_System::CGuard guard(&lock);
        if (m_bAnswered == 0)
            return 1;
        m_bAnswered = 0;
        std::memcpy(&parameter, &m_Parameter, sizeof parameter);
        return 0;
    }
    uint32_t destroy()
    {
        m_Signal.signal();
        m_Signal.destroy();
        return 0;
    }
    const TIndex& index() const { return m_Index; }
    // The stored answer holds data a requester asked for: cleared before the entry goes.
    void wipe() { std::memset(static_cast<void*>(&m_Parameter), 0, sizeof m_Parameter); }

private:
    uint8_t m_bAnswered;
    uint8_t m_bCancelled;
    TIndex m_Index;
    TParameter m_Parameter;
    ZEP_System::CSignal m_Signal;
};

template <class TIndex, class TParameter>
class TEventSet {
public:
    using Event = TEvent<TIndex, TParameter>;

    TEventSet() : m_bCreated(0) {}
    ~TEventSet() { Destroy(); }
    TEventSet(const TEventSet&) = delete;
    TEventSet& operator=(const TEventSet&) = delete;

    uint32_t Create()
    {
        if (m_bCreated == 0) {
            if (m_Mutex.create() != 0)
                return 1;
            m_bCreated = 1;
        }
        CGuard guard(&m_Mutex);
        Clear();
        return 0;
    }
    // Only when no requester is inside Add .. Remove any more (the owner makes sure).
    uint32_t Destroy()
    {
        if (m_bCreated == 0)
            return 0;
        {
            CGuard guard(&m_Mutex);
            Clear();
        }
        m_Mutex.destroy();
        m_bCreated = 0;
        return 0;
    }
    uint32_t Add(const TIndex& index)
    {
        Event* event = new (std::nothrow) Event();
        if (event == nullptr)
            return 1;
        if (event->create(index) != 0) {
            delete event;
            return 1;
        }
        CGuard guard(&m_Mutex);
        m_Events.push_back(event);
        return 0;
    }
    uint32_t Remove(const TIndex& index)
    {
        Event* found = nullptr;
        {
            CGuard guard(&m_Mutex);
            for (auto it = m_Events.begin(); it != m_Events.end(); ++it) {
                if ((*it)->index() == index) {
                    found = *it;
                    m_Events.erase(it);
                    break;
                }
            }
        }
        if (found == nullptr)
            return 1;
        found->wipe();
        delete found;
        return 0;
    }
    uint32_t Notify(const TIndex& index, const TParameter& parameter)
    {
        CGuard guard(&m_Mutex);
        Event* event = Find(index);
        if (event == nullptr || event->cancelled() != 0)
            return 1;
        return event->notify(parameter);
    }
    uint32_t Wait(const TIndex& index, TParameter& parameter, uint32_t dwTimeout)
    {
        Event* event = nullptr;
        {
            CGuard guard(&m_Mutex);
            event = Find(index);
        }
        // Only the requester, on this thread, deletes its entry.
        if (event == nullptr)
            return 1;
        return event->wait(parameter, dwTimeout, m_Mutex);
    }
    // Wakes every waiting requester without an answer (their waits return 1).
    uint32_t CancelAll()
    {
        CGuard guard(&m_Mutex);
        for (Event* event : m_Events)
            event->cancel();
        return 0;
    }
    // True when any waiting entry's key satisfies the test.
    template <class TTest>
    bool Any(const TTest& test)
    {
        CGuard guard(&m_Mutex);
        for (Event* event : m_Events) {
            if (test(event->index().Get()))
                return true;
        }
        return false;
    }

private:
    using CGuard = ZEP_System::CGuard;

    Event* Find(const TIndex& index)
    {
        for (Event* event : m_Events) {
            if (event->index() == index)
                return event;
        }
        return nullptr;
    }
    void Clear()
    {
        for (Event* event : m_Events) {
            event->wipe();
            delete event;
        }
        m_Events.clear();
    }

    uint8_t m_bCreated;
    std::list<Event*> m_Events;
    ZEP_System::CMutex m_Mutex;
};

} // namespace ZEP_CommonKit
