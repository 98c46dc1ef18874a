/*
 * Lets threads wait for replies by serial number. An event is registered with Add or Reserve, its
 * owner sleeps in Wait, and the receiving side checks the reply with Match and wakes the owner
 * with Signal. One lock guards the list, the closed flag, the waiter counts and the next serial,
 * and it is not held while a thread sleeps. Initialize must come first; Wait leaves its event in
 * the list, so Remove has to follow it.
 */
#include "sequenceeventset.h"

#include <new>

#include "trace.h"

namespace ZEP_NWCommunicationEngine {

// ---- CSequenceEvent ---------------------------------------------------------------

CSequenceEvent::CSequenceEvent() : m_dwSerial(0), m_dwReplyTypeID(kAnyReplyType), m_dwWaiters(0)
{
}

CSequenceEvent::~CSequenceEvent()
{
    // A non-zero serial marks that the inner event exists; one never created or already destroyed
    // is left alone.
    if (m_dwSerial != 0)
        m_cEvent.destroy();
    m_dwSerial = 0;
}

uint32_t CSequenceEvent::create(uint32_t serial)
{
    if (m_dwSerial != 0)
        KST_WARNING();
    uint32_t result = m_cEvent.create();
    if (result != 0)
        return result;
    // Set only after the inner event exists, so a first create that fails leaves 0 here and signal
    // and wait keep refusing.
    m_dwSerial = serial;
    return 0;
}

uint32_t CSequenceEvent::destroy()
{
    if (m_dwSerial == 0) {
        KST_FAILED();
        return 1;
    }
    m_dwSerial = 0;
    m_cEvent.signal(); // a thread still waiting wakes up
    m_cEvent.destroy();
    return 0;
}

uint32_t CSequenceEvent::Compare(uint32_t serial) const
{
    // Zero means equal, so callers test the result against 0.
    return serial == m_dwSerial ? 0 : 1;
}

uint32_t CSequenceEvent::signal()
{
    if (m_dwSerial == 0) {
        KST_FAILED();
        return 1;
    }
    return m_cEvent.signal();
}

uint32_t CSequenceEvent::wait(uint32_t milliseconds)
{
    if (m_dwSerial == 0) {
        KST_FAILED();
        return 1;
    }
    return m_cEvent.wait(milliseconds);
}

// ---- CSequenceEventSet ------------------------------------------------------------
//
// The lock and the leave signal are made by the first Initialize and kept until the
// set itself is destroyed: a caller that comes late (after Destroy) still finds a
// working lock, sees the set closed and returns at once.

CSequenceEventSet::CSequenceEventSet()
    : m_bLockCreated(0), m_bClosed(1), m_dwWaiters(0), m_dwNextSerial(1)
{
}

CSequenceEventSet::~CSequenceEventSet()
{
    if (m_bLockCreated != 0) {
        // Destroy uses both the lock and the leave signal, so these go only after it has returned.
        Destroy();
        m_cLeave.destroy();
        m_cLock.destroy();
        m_bLockCreated = 0;
    }
}

uint32_t CSequenceEventSet::Initialize()
{
    if (m_bLockCreated == 0) {
        if (m_cLock.create() != 0)
            return 1;
        if (m_cLeave.create() != 0) {
            // Undone so that the flag stays 0 and a later Initialize can make both from the start.
            m_cLock.destroy();
            return 1;
        }
        m_bLockCreated = 1;
    }
    ZEP_System::CGuard guard(&m_cLock);
    if (m_dwWaiters != 0) {
        // Events that threads still wait on cannot be taken away.
        KST_FAILED();
        return 1;
    }
    // Events left from an earlier use go before the set opens again. The serial counter is not
    // reset, so numbering continues where it stopped.
    FreeAllLocked();
    m_bClosed = 0;
    return 0;
}

uint32_t CSequenceEventSet::Destroy()
{
    if (m_bLockCreated == 0)
        return 0;
    m_cLock.lock();
    m_bClosed = 1;
    // Wake every waiter and let each one leave before its event is freed. The
    // waiters need only this set's lock to leave, which is released while waiting.
    for (;;) {
        // Repeated on every round, so a waiter that has not left yet gets another wake-up.
        for (CSequenceEvent* event : m_lstEvents)
            event->signal();
        if (m_dwWaiters == 0)
            break;
        m_cLock.unlock();
        // The time limit makes the loop look at the waiter count again even if no leave signal
        // arrives.
        m_cLeave.wait(10);
        m_cLock.lock();
    }
    FreeAllLocked();
    m_cLock.unlock();
    return 0;
}

uint32_t CSequenceEventSet::Add(uint32_t serial)
{
    return Add(serial, CSequenceEvent::kAnyReplyType);
}

uint32_t CSequenceEventSet::Add(uint32_t serial, uint32_t replyTypeId)
{
    if (serial == 0 || m_bLockCreated == 0) {
        KST_FAILED();
        return 1;
    }
    CSequenceEvent* event = new (std::nothrow) CSequenceEvent;
    if (event == nullptr)
        return 1;
    if (event->create(serial) != 0) {
        delete event;
        return 1;
    }
    event->SetReplyTypeID(replyTypeId);
    ZEP_System::CGuard guard(&m_cLock);
    // Tested under the lock, after the event was built outside it: once Destroy has set the flag,
    // nothing more can join the list.
    if (m_bClosed != 0) {
        KST_FAILED();
        event->destroy();
        delete event;
        return 1;
    }
    m_lstEvents.push_back(event);
    return 0;
}

uint32_t CSequenceEventSet::Reserve(uint32_t replyTypeId, uint32_t* serial)
{
    if (serial == nullptr || m_bLockCreated == 0) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_cLock);
    if (m_bClosed != 0) {
        KST_FAILED();
        return 1;
    }
    // As many tries as there are serials, so each one is looked at once before giving up. If 5 and
    // 6 are pending and the counter stands at 5, both are passed over, 7 is reserved and the
    // counter moves to 8.
    for (uint32_t tries = 0; tries < kMaxSerial; ++tries) {
        uint32_t candidate = m_dwNextSerial;
        // Wraps from kMaxSerial to 1 and skips 0, which marks an event that was not created.
        m_dwNextSerial = candidate >= kMaxSerial ? 1 : candidate + 1;
        if (FindLocked(candidate) != nullptr)
            continue;
        CSequenceEvent* event = new (std::nothrow) CSequenceEvent;
        if (event == nullptr)
            return 1;
        if (event->create(candidate) != 0) {
            delete event;
            return 1;
        }
        event->SetReplyTypeID(replyTypeId);
        m_lstEvents.push_back(event);
        *serial = candidate;
        return 0;
    }
    KST_FAILED(); // every serial is pending
    return 1;
}

uint32_t CSequenceEventSet::Remove(uint32_t serial)
{
    if (m_bLockCreated == 0)
        return 1;
    ZEP_System::CGuard guard(&m_cLock);
    for (auto it = m_lstEvents.begin(); it != m_lstEvents.end(); ++it) {
        CSequenceEvent* event = *it;
        if (event->Compare(serial) != 0)
            continue;
        if (event->m_dwWaiters != 0) {
            // Only the waiter itself removes its event, after its wait.
            KST_FAILED();
            return 1;
        }
        event->destroy();
        delete event;
        m_lstEvents.erase(it);
        return 0;
    }
    return 1;
}

CSequenceEvent* CSequenceEventSet::Find(uint32_t serial)
{
    if (m_bLockCreated == 0)
        return nullptr;
    // The lock covers the lookup only; the returned pointer is good until the event is removed or
    // the set frees it.
    ZEP_System::CGuard guard(&m_cLock);
    return FindLocked(serial);
}

uint32_t CSequenceEventSet::Match(uint32_t serial, uint32_t typeId)
{
    if (m_bLockCreated == 0)
        return 1;
    ZEP_System::CGuard guard(&m_cLock);
    CSequenceEvent* event = FindLocked(serial);
    if (event == nullptr)
        return 1;
    uint32_t expected = event->GetReplyTypeID();
    // An event added without a reply type accepts whatever arrives; otherwise the type must be the
    // one registered.
    return (expected == CSequenceEvent::kAnyReplyType || expected == typeId) ? 0 : 1;
}

uint32_t CSequenceEventSet::Signal(uint32_t serial)
{
    if (m_bLockCreated == 0)
        return 1;
    // Signalled under the lock: the event cannot be freed between the lookup and
    // the signal, and a signal never sleeps.
    ZEP_System::CGuard guard(&m_cLock);
    CSequenceEvent* event = FindLocked(serial);
    if (event == nullptr)
        return 1;
    return event->signal();
}

uint32_t CSequenceEventSet::SignalAll()
{
    if (m_bLockCreated == 0)
        return 0;
    ZEP_System::CGuard guard(&m_cLock);
    for (CSequenceEvent* event : m_lstEvents)
        event->signal();
    return 0;
}

uint32_t CSequenceEventSet::Wait(uint32_t serial, uint32_t milliseconds)
{
    if (m_bLockCreated == 0)
        return 1;
    CSequenceEvent* event = nullptr;
    {
        ZEP_System::CGuard guard(&m_cLock);
        if (m_bClosed != 0)
            return 1;
        event = FindLocked(serial);
        if (event == nullptr)
            return 1;
        // Counted under the same lock as the lookup, so Remove, Initialize and Destroy see the
        // waiter and keep the event alive while it sleeps.
        ++event->m_dwWaiters;
        ++m_dwWaiters;
    }
    uint32_t result = event->wait(milliseconds); // without the set's lock
    ZEP_System::CGuard guard(&m_cLock);
    --event->m_dwWaiters;
    --m_dwWaiters;
    if (m_bClosed != 0) {
        // Destroy may be sleeping until the count just lowered reaches zero. Even a wait that got
        // its signal reports 1 in this case.
        m_cLeave.signal();
        return 1; // the set was closed under the waiter
    }
    return result;
}

uint32_t CSequenceEventSet::GetNumber()
{
    if (m_bLockCreated == 0)
        return 0;
    ZEP_System::CGuard guard(&m_cLock);
    return static_cast<uint32_t>(m_lstEvents.size());
}

CSequenceEvent* CSequenceEventSet::FindLocked(uint32_t serial)
{
    // The list is in order of adding, so if a serial was added twice the older event is found.
    for (CSequenceEvent* event : m_lstEvents) {
        if (event->Compare(serial) == 0)
            return event;
    }
    return nullptr;
}

void CSequenceEventSet::FreeAllLocked()
{
    // The caller holds the lock and has seen m_dwWaiters at 0; otherwise a sleeping thread would
    // come back to a freed event.
    for (CSequenceEvent* event : m_lstEvents) {
        event->destroy();
        delete event;
    }
    m_lstEvents.clear();
}

} // namespace ZEP_NWCommunicationEngine
