/*
 * Retries lost resources from a timer until their recovery succeeds. Reconnect puts an entry in
 * m_Incoming; RunTask moves it to m_Queue and calls the recover object registered for its type,
 * and an entry that fails stays for the next round. m_QueueLock is held for a whole round,
 * m_AppendLock only briefly, and when both are needed the queue lock is taken first.
 * CReconnectState keeps a resource's status together with the number of its entry, so late or
 * cancelled recoveries can be told apart. Start must come before Reconnect.
 */
#include "reconnect.h"

#include <cstring>

#include "trace.h"
#include "utility.h"

namespace ZEP_ApplicationLayer {

namespace {
constexpr uint32_t kReconnectPeriod = 500;
}

// ---- recover proxy -------------------------------------------------------------------

CRecoverProxy::CRecoverProxy()
{
}

CRecoverProxy::~CRecoverProxy()
{
}

// Stops at the first failure and leaves earlier registrations in place; Start then clears the
// registry.
uint32_t CRecoverProxy::Register(IReconnect* reconnect)
{
    if (reconnect == nullptr) {
        KST_FAILED();
        return 1;
    }
    for (const Entry& entry : m_Table) {
        if (reconnect->Register(entry.GetFirst(), entry.GetSecond()) != 0) {
            KST_FAILED();
            return 1;
        }
    }
    return 0;
}

uint32_t CRecoverProxy::Unregister(IReconnect* reconnect)
{
    if (reconnect == nullptr) {
        KST_FAILED();
        return 1;
    }
    for (const Entry& entry : m_Table)
        reconnect->Unregister(entry.GetFirst());
    return 0;
}

// ---- scheduler ---------------------------------------------------------------------

CReconnect::CReconnect()
    : m_byStarted(0), m_dwRecoverTick(0), m_dwIDCounter(0), m_dwPendingRemovals(0), m_byWalking(0),
      m_dwWalkingID(0), m_byWalkingRemoved(0)
{
    for (std::atomic<uint32_t>& word : m_adwCurrent)
        word.store(0, std::memory_order_relaxed);
    m_QueueLock.create();
    m_AppendLock.create();
}

CReconnect::~CReconnect()
{
    // The timer has to stop before the locks are destroyed, because its task takes them.
    if (m_byStarted.load() != 0)
        Stop();
    m_AppendLock.destroy();
    m_QueueLock.destroy();
}

void CReconnect::ClearQueues()
{
    // RunTask holds this lock while a Recover runs, so a call from inside that Recover takes it a
    // second time on the same thread and relies on it being re-entrant.
    ZEP_System::CGuard queue(&m_QueueLock);
    ZEP_System::CGuard append(&m_AppendLock);
    m_Incoming.clear();
    // Clearing m_Queue here would destroy the entry that the walk's iterator still points to.
    if (m_byWalking != 0) {
        // From inside a Recover on the timer thread: the walk ends at its next entry
        // (the scheduler is no longer started) and the queue is emptied then.
        m_byWalkingRemoved = 1;
        return;
    }
    m_Queue.clear();
}

uint32_t CReconnect::Start()
{
    if (m_byStarted.load() != 0) {
        KST_FAILED();
        return 1;
    }
    // Also drops recover objects registered before Start, so apart from the proxy's own, they have
    // to be registered after it.
    ClearQueues();
    ClearRegistry();
    {
        ZEP_System::CGuard append(&m_AppendLock);
        m_dwIDCounter = 0;
    }
    m_dwPendingRemovals.store(0);
    SetCurrent(nullptr);
    m_dwRecoverTick.store(0);
    if (m_RecoverProxy.Register(this) != 0) {
        KST_FAILED();
        ClearRegistry();
        return 1;
    }
    // Set before the timer starts, because RunTask returns 1 when it finds the scheduler not
    // started.
    m_byStarted.store(1);
    if (m_Timer.Start(this, kReconnectPeriod) != 0) {
        KST_FAILED();
        m_byStarted.store(0);
        m_RecoverProxy.Unregister(this);
        ClearRegistry();
        return 1;
    }
    return 0;
}

uint32_t CReconnect::Stop()
{
    // Cleared first, so that new entries are refused and a running walk ends before its next
    // entry.
    m_byStarted.store(0);
    if (m_Timer.Stop() != 0)
        KST_FAILED();
    if (m_RecoverProxy.Unregister(this) != 0)
        KST_FAILED();
    ClearQueues();
    {
        // With the queue lock held, m_byWalking can be set only if this call comes from inside a
        // Recover. The registry is then left for RunTask to clear.
        ZEP_System::CGuard queue(&m_QueueLock);
        if (m_byWalking == 0)
            ClearRegistry();
    }
    {
        ZEP_System::CGuard append(&m_AppendLock);
        m_dwIDCounter = 0;
    }
    return 0;
}

// Duplicates are accepted. Lookup and removal both take the oldest, so with A and then B under one
// type, A is used until one Unregister, and B after that.
uint32_t CReconnect::Register(eReconnectResourceType type, IRecover* recover)
{
    std::lock_guard<std::mutex> guard(m_RegistryLock);
    m_Registry.emplace_back(type, recover);
    return 0;
}

void CReconnect::ClearRegistry()
{
    std::lock_guard<std::mutex> guard(m_RegistryLock);
    m_Registry.clear();
}

// Removes at most one entry and returns 0 even if none matched, so a caller can't use the result
// to loop until all are gone.
uint32_t CReconnect::Unregister(eReconnectResourceType type)
{
    std::lock_guard<std::mutex> guard(m_RegistryLock);
    for (auto it = m_Registry.begin(); it != m_Registry.end(); ++it) {
        if (it->GetFirst() == type) {
            m_Registry.erase(it);
            break;
        }
    }
    return 0;
}

// Takes only the append lock, so a caller need not wait for a Recover that is running. The new
// number is also written into the caller's parameter.
uint32_t CReconnect::Reconnect(tagReconnectParameter* parameter, uint32_t* id)
{
    if (parameter == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard append(&m_AppendLock);
    // Tested under the append lock: Stop clears the flag before ClearQueues takes this lock, so an
    // entry is either refused here or cleared there.
    if (m_byStarted.load() == 0) {
        KST_FAILED();
        return 1;
    }
    // 0 stands for no entry, so a counter that wraps from 0xFFFFFFFF goes on to 1.
    ++m_dwIDCounter;
    if (m_dwIDCounter == 0)
        ++m_dwIDCounter;
    parameter->m_dwID = m_dwIDCounter;
    if (id != nullptr)
        *id = m_dwIDCounter;
    m_Incoming.push_back(*parameter);
    return 0;
}

// From another thread this waits for the Recover in progress, as that holds the queue lock. An
// unknown number also gives 0.
uint32_t CReconnect::RemoveReconnect(uint32_t id)
{
    if (m_byStarted.load() == 0) {
        KST_FAILED();
        return 1;
    }
    if (id == 0) {
        KST_FAILED();
        return 1;
    }
    // Raised before waiting for the lock: the walk sees it and stops before its next entry,
    // instead of making this caller wait for the whole queue.
    m_dwPendingRemovals.fetch_add(1);
    {
        ZEP_System::CGuard queue(&m_QueueLock);
        bool found = false;
        if (m_byWalking != 0 && m_dwWalkingID == id) {
            // The entry whose Recover is on the stack of this very thread: it leaves
            // the queue when that Recover returns.
            m_byWalkingRemoved = 1;
            found = true;
        }
        for (auto it = m_Queue.begin(); !found && it != m_Queue.end(); ++it) {
            if (it->m_dwID == id) {
                m_Queue.erase(it);
                found = true;
                break;
            }
        }
        // The entry may not have been moved over yet. The queue lock is still held, so RunTask
        // can't move it between the two searches.
        if (!found) {
            ZEP_System::CGuard append(&m_AppendLock);
            for (auto it = m_Incoming.begin(); it != m_Incoming.end(); ++it) {
                if (it->m_dwID == id) {
                    m_Incoming.erase(it);
                    break;
                }
            }
        }
    }
    m_dwPendingRemovals.fetch_sub(1);
    return 0;
}

void CReconnect::SetCurrent(const tagReconnectParameter* parameter)
{
    // The parameter is kept as eight atomic 32-bit words, 32 bytes in all, so it can be read
    // during a long Recover without the queue lock. Null stores zeros, meaning nothing is running.
    uint32_t words[8] = {};
    if (parameter != nullptr)
        std::memcpy(words, parameter, sizeof words);
    for (int i = 0; i < 8; ++i)
        m_adwCurrent[i].store(words[i], std::memory_order_relaxed);
}

uint32_t CReconnect::GetCurrentRecover(tagReconnectParameter* parameter)
{
    if (parameter == nullptr) {
        KST_FAILED();
        return 1;
    }
    uint32_t words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = m_adwCurrent[i].load(std::memory_order_relaxed);
    std::memcpy(parameter, words, sizeof words);
    return 0;
}

// Gives the tick at which the current Recover began, or 0 when none is running.
uint32_t CReconnect::GetRecoverTick(uint32_t* tick)
{
    if (tick == nullptr) {
        KST_FAILED();
        return 1;
    }
    *tick = m_dwRecoverTick.load();
    return 0;
}

uint32_t CReconnect::GetQueueLength(uint32_t* count)
{
    if (count == nullptr) {
        KST_FAILED();
        return 1;
    }
    // Both locks are held so that an entry moving between the lists is counted once. The call
    // waits for a walk in progress.
    ZEP_System::CGuard queue(&m_QueueLock);
    ZEP_System::CGuard append(&m_AppendLock);
    *count = static_cast<uint32_t>(m_Queue.size() + m_Incoming.size());
    return 0;
}

// The registry lock is released on return, before Recover is called, so a Recover may itself
// register or unregister.
IRecover* CReconnect::FindRecover(uint32_t type) const
{
    std::lock_guard<std::mutex> guard(m_RegistryLock);
    for (const Entry& entry : m_Registry) {
        if (static_cast<uint32_t>(entry.GetFirst()) == type)
            return entry.GetSecond();
    }
    return nullptr;
}

uint32_t CReconnect::RunTask()
{
    if (m_byStarted.load() == 0)
        return 1;
    ZEP_System::CGuard queue(&m_QueueLock);
    {
        ZEP_System::CGuard append(&m_AppendLock);
        // Moves the waiting entries without copying them. Entries added during the walk wait in
        // m_Incoming for the next round.
        m_Queue.splice(m_Queue.end(), m_Incoming);
    }
    m_byWalking = 1;
    auto it = m_Queue.begin();
    while (it != m_Queue.end() && m_byStarted.load() != 0) {
        // A remover is waiting for the queue lock: the walk gives way, and the remaining entries
        // are tried in the next round.
        uint32_t pending = m_dwPendingRemovals.load();
        if (pending != 0) {
            KST_TRACE_U32(pending);
            break;
        }
        // Starts at 0 so that an entry whose type has no recover object is dropped rather than
        // kept for ever.
        uint32_t result = 0;
        IRecover* recover = FindRecover(it->m_eType);
        if (recover != nullptr) {
            // Recover works on a copy, so its changes do not reach the queued entry or a later
            // retry.
            tagReconnectParameter entry = *it;
            m_dwWalkingID = entry.m_dwID;
            m_byWalkingRemoved = 0;
            SetCurrent(&entry);
            m_dwRecoverTick.store(ZEP_System::CUtility::GetTickCount());
            result = recover->Recover(&entry);
            SetCurrent(nullptr);
            m_dwRecoverTick.store(0);
        }
        // 0 ends the entry and any other result keeps it. If A, B and C return 0, 1 and 0, only B
        // is left. An entry removed during its own Recover goes whatever the result.
        if (result == 0 || m_byWalkingRemoved != 0)
            it = m_Queue.erase(it);
        else
            ++it;
        m_dwWalkingID = 0;
        m_byWalkingRemoved = 0;
    }
    m_byWalking = 0;
    if (m_byStarted.load() == 0) {
        // Stopped from inside a Recover: what Stop could not empty goes now.
        m_Queue.clear();
        ClearRegistry();
    }
    return 0;
}

// ---- a resource's status and reconnect id ---------------------------------------------

CReconnectState::CReconnectState(uint32_t status) : m_dwStatus(status), m_dwReconnectID(0)
{
}

uint32_t CReconnectState::GetStatus() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_dwStatus;
}

uint32_t CReconnectState::GetReconnectID() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_dwReconnectID;
}

void CReconnectState::SetStatus(uint32_t status)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_dwStatus = status;
}

// Queues a recovery only when the status equals from, so of two callers reporting the same loss
// just the first adds an entry. On failure the status and number stay as they were.
uint32_t CReconnectState::QueueRecovery(IReconnect* reconnect, uint32_t from, uint32_t to,
                                        tagReconnectParameter* parameter)
{
    if (reconnect == nullptr || parameter == nullptr) {
        KST_FAILED();
        return 1;
    }
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_dwStatus != from)
        return 1;
    uint32_t id = 0;
    // The lock stays held across this call, so a Recover that starts at once can't check the
    // number before it is stored below.
    uint32_t result = reconnect->Reconnect(parameter, &id);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    m_dwStatus = to;
    m_dwReconnectID = id;
    return 0;
}

uint32_t CReconnectState::CancelRecovery(IReconnect* reconnect, uint32_t to)
{
    uint32_t id = 0;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_dwStatus = to;
        id = m_dwReconnectID;
        m_dwReconnectID = 0;
    }
    // Called after the lock is released: RemoveReconnect may wait for a running Recover, which may
    // itself need this lock to check or complete its recovery.
    if (id != 0 && reconnect != nullptr)
        reconnect->RemoveReconnect(id);
    return 0;
}

uint32_t CReconnectState::CheckRecovery(uint32_t id, uint32_t expected) const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // The test for 0 matters because m_dwReconnectID is 0 when nothing is queued, and 0 would
    // otherwise match.
    return (id != 0 && id == m_dwReconnectID && m_dwStatus == expected) ? 0 : 1;
}

uint32_t CReconnectState::CompleteRecovery(uint32_t id, uint32_t to)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // A recovery cancelled in the meantime no longer matches: if entry 7 was cancelled, completing
    // 7 returns 1 and the status set by the cancel stays.
    if (id == 0 || id != m_dwReconnectID)
        return 1;
    m_dwStatus = to;
    m_dwReconnectID = 0;
    return 0;
}

} // namespace ZEP_ApplicationLayer
