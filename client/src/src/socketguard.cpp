/*
 * Shuts down sockets whose guarded operation stays registered for too many timer ticks. A sender
 * puts its socket in the list with AddSession and takes it out with RemoveSession, while the timer
 * runs RunTask to age what is still listed. Ticks count only while the work state is non-zero, and
 * Start and Stop both set it to 0, so SetWorkState must follow Start. The list is changed only
 * under m_Lock, while the flags are atomics that can be tested without it.
 */
#include "socketguard.h"

#include "trace.h"

namespace ZEP_System {

// The lock lives as long as the guard: a send that registers its socket while the guard
// stops must still find a working lock, and sees the guard stopped under it.
CSocketGuard::CSocketGuard() : m_byStarted(0), m_byWorkState(0), m_dwTickLimit(0)
{
    m_Lock.create();
    Reset();
}

CSocketGuard::~CSocketGuard()
{
    Reset();
    m_Lock.destroy();
}

uint32_t CSocketGuard::Start(uint32_t dwPeriod, uint32_t dwTickLimit)
{
    if (m_byStarted.load() != 0) {
        KST_FAILED();
        return 1;
    }
    {
        CGuard guard(&m_Lock);
        m_Sessions.clear();
        m_byWorkState.store(0);
        m_dwTickLimit.store(dwTickLimit);
        m_byStarted.store(1);
    }
    // The started flag is already set here, so a first tick finds a prepared list. If the timer
    // fails, the flag and list are put back and Start can be tried again.
    if (m_Timer.Start(this, dwPeriod) != 0) {
        KST_FAILED();
        CGuard guard(&m_Lock);
        m_byStarted.store(0);
        m_Sessions.clear();
        return 1;
    }
    return 0;
}

uint32_t CSocketGuard::Stop()
{
    if (m_byStarted.load() == 0) {
        KST_FAILED();
        return 1;
    }
    {
        CGuard guard(&m_Lock);
        m_byStarted.store(0);
        m_byWorkState.store(0);
    }
    // Called without m_Lock, because a tick already under way may need that lock to finish.
    m_Timer.Stop();
    CGuard guard(&m_Lock);
    m_Sessions.clear();
    return 0;
}

uint32_t CSocketGuard::AddSession(uint32_t dwSocket)
{
    if (m_byStarted.load() == 0)
        return 0;
    m_ControlState.Set(1, 109);
    CGuard guard(&m_Lock);
    m_ControlState.Set(2, 111);
    // Stop may have cleared the flag while this thread waited for the lock; without this second
    // test an entry would be added to a stopped guard.
    if (m_byStarted.load() == 0) {
        m_ControlState.Set(0, 116);
        return 0;
    }
    m_Sessions.push_back(tagSessionState{dwSocket, 0});
    m_ControlState.Set(0, 116);
    return 0;
}

uint32_t CSocketGuard::RemoveSession(uint32_t dwSocket)
{
    if (m_byStarted.load() == 0)
        return 0;
    m_ControlState.Set(1, 132);
    CGuard guard(&m_Lock);
    m_ControlState.Set(2, 134);
    // Takes out one entry per call, so a socket added twice needs two removals. A socket RunTask
    // has already timed out is not found, which still returns 0.
    for (auto it = m_Sessions.begin(); it != m_Sessions.end(); ++it) {
        if (it->m_dwSocket == dwSocket) {
            m_Sessions.erase(it);
            break;
        }
    }
    m_ControlState.Set(0, 143);
    return 0;
}

uint32_t CSocketGuard::RunTask()
{
    if (m_byStarted.load() == 0 || m_byWorkState.load() == 0)
        return 0;
    m_ThreadState.Set(1, 159);
    CGuard guard(&m_Lock);
    m_ThreadState.Set(2, 161);
    if (m_byStarted.load() != 0 && m_byWorkState.load() != 0) {
        const uint32_t limit = m_dwTickLimit.load();
        for (auto it = m_Sessions.begin(); it != m_Sessions.end();) {
            // With a limit of 3, three ticks raise the count from 0 to 3 and the fourth shuts the
            // socket down.
            if (it->m_dwCount < limit) {
                ++it->m_dwCount;
                ++it;
                continue;
            }
            uint32_t socket = it->m_dwSocket;
            it = m_Sessions.erase(it);
            Trace("[Brannock] CSocketGuard::RunTask socket:%d Block TimeOut.\n", static_cast<int>(socket));
            // Shut down, not closed: the blocked send fails, and the handle stays its
            // owner's to close, so a reused number is never touched from here.
            m_Facade.Shutdown(socket);
        }
    }
    m_ThreadState.Set(0, 178);
    return 0;
}

uint32_t CSocketGuard::SetWorkState(uint8_t byState)
{
    m_byWorkState.store(byState);
    return 0;
}

uint32_t CSocketGuard::GetWorkState(uint8_t* pbyState)
{
    if (pbyState != nullptr)
        *pbyState = m_byWorkState.load();
    return 0;
}

uint32_t CSocketGuard::GetState(tagStateLine* pControl, tagStateLine* pThread)
{
    if (pControl != nullptr)
        *pControl = m_ControlState;
    if (pThread != nullptr)
        *pThread = m_ThreadState;
    return 0;
}

uint32_t CSocketGuard::Reset()
{
    CGuard guard(&m_Lock);
    m_byStarted.store(0);
    m_dwTickLimit.store(0);
    m_Sessions.clear();
    return 0;
}

uint32_t CSocketGuard::GetSessionCount(uint32_t* pdwCount)
{
    uint32_t count = 0;
    if (m_byStarted.load() != 0) {
        CGuard guard(&m_Lock);
        count = static_cast<uint32_t>(m_Sessions.size());
    }
    if (pdwCount != nullptr)
        *pdwCount = count;
    return 0;
}

} // namespace ZEP_System
