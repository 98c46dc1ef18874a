// The reply events of a command session: one event per waiting request, keyed by
// the request's serial.
#pragma once
#include <cstdint>
#include <list>

#include "mutex.h"
#include "signal.h"

namespace ZEP_NWCommunicationEngine {

// One waiting request's event. Serial 0 means "not created", so serial 0 never
// names a waiting request.
class CSequenceEvent {
public:
    // The reply type id an event expects when its request named none.
    static constexpr uint32_t kAnyReplyType = 0xFFFFFFFFu;

    CSequenceEvent();
    ~CSequenceEvent();
    CSequenceEvent(const CSequenceEvent&) = delete;
    CSequenceEvent& operator=(const CSequenceEvent&) = delete;

    uint32_t create(uint32_t serial);
    uint32_t destroy();
    // 0 when the serial is this event's, nonzero otherwise.
    uint32_t Compare(uint32_t serial) const;
    uint32_t signal();
    // 0 signalled, 9 timed out, 1 not created or wait error.
    uint32_t wait(uint32_t milliseconds);

    // The type id of the reply the request awaits (kAnyReplyType: not recorded).
    void SetReplyTypeID(uint32_t typeId) { m_dwReplyTypeID = typeId; }
    uint32_t GetReplyTypeID() const { return m_dwReplyTypeID; }

private:
    friend class CSequenceEventSet;

    uint32_t m_dwSerial;
    ZEP_System::CSignal m_cEvent;
    uint32_t m_dwReplyTypeID;
    // Threads inside CSequenceEventSet::Wait on this event (guarded by the set's lock).
    uint32_t m_dwWaiters;
};

// The pending serials of one session, in the order they were added. Lookups walk
// the list from its front. Waiters sleep without the set's lock; Destroy wakes
// every waiter and waits until all have left before it frees the events.
//
// How a session uses it: a caller takes its serial and event in one step with
// Reserve (passing the type id of the reply object it waits with), sends, waits
// with Wait and, once the wait is over, removes its own event with Remove. The
// receive thread takes an incoming packet for a waiter's reply only when Match
// (serial, the packet's type id) is 0 - anything else is a device request - and
// wakes the waiter with Signal after recording the outcome. Stop calls Destroy,
// which returns only after every waiter has left Wait; a Wait after that returns 1.
// The session's own lock, when held, is taken before the set's.
class CSequenceEventSet {
public:
    // Serials handed out by Reserve run from 1 to kMaxSerial and wrap.
    static constexpr uint32_t kMaxSerial = 32767;

    CSequenceEventSet();
    ~CSequenceEventSet();
    CSequenceEventSet(const CSequenceEventSet&) = delete;
    CSequenceEventSet& operator=(const CSequenceEventSet&) = delete;

    uint32_t Initialize();
    uint32_t Destroy();
    uint32_t Add(uint32_t serial);
    // Add, recording the type id of the reply the request awaits.
    uint32_t Add(uint32_t serial, uint32_t replyTypeId);
    // Picks the session's next serial (1..kMaxSerial, skipping those pending) and
    // adds its event in the same step; nothing sleeps. 0, or 1 when no event could
    // be made or the set is closed.
    uint32_t Reserve(uint32_t replyTypeId, uint32_t* serial);
    uint32_t Remove(uint32_t serial);
    // The first event of the serial, or null. The pointer may be used only by the
    // thread that owns the serial's request.
    CSequenceEvent* Find(uint32_t serial);
    // 0 when an event of the serial is pending and awaits replies of this type id
    // (or recorded none); 1 otherwise.
    uint32_t Match(uint32_t serial, uint32_t typeId);
    uint32_t Signal(uint32_t serial);
    uint32_t SignalAll();
    uint32_t Wait(uint32_t serial, uint32_t milliseconds);
    uint32_t GetNumber();

private:
    CSequenceEvent* FindLocked(uint32_t serial);
    void FreeAllLocked();

    std::list<CSequenceEvent*> m_lstEvents;
    ZEP_System::CMutex m_cLock;
    // Signalled whenever a waiter leaves while Destroy is under way.
    ZEP_System::CSignal m_cLeave;
    uint8_t m_bLockCreated;
    uint8_t m_bClosed;
    uint32_t m_dwWaiters;
    uint32_t m_dwNextSerial;
};

} // namespace ZEP_NWCommunicationEngine
