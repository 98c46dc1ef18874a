// A watchdog over blocking sends. A guarded send registers its socket for the length of
// each system send; the guard's timer ages the registrations and, while ageing is on,
// shuts down a socket whose send has been blocked longer than the tick limit, which
// makes the send fail. The socket is only shut down, never closed here: its owner
// closes it, so no thread ever acts on a handle number that has been reused.
#pragma once
#include <atomic>
#include <cstdint>
#include <list>

#include "mutex.h"
#include "socketfacade.h"
#include "stateline.h"
#include "template/ttimer.h"

namespace ZEP_System {

class CSocketGuard {
public:
    struct tagSessionState {
        uint32_t m_dwSocket;
        uint32_t m_dwCount;
    };

    CSocketGuard();
    virtual ~CSocketGuard();
    CSocketGuard(const CSocketGuard&) = delete;
    CSocketGuard& operator=(const CSocketGuard&) = delete;

    // 0 started; 1 already started or a resource failed. Ageing is off after every start.
    uint32_t Start(uint32_t dwPeriod, uint32_t dwTickLimit);
    // 0 stopped; 1 not started.
    uint32_t Stop();
    uint32_t AddSession(uint32_t dwSocket);
    uint32_t RemoveSession(uint32_t dwSocket);
    // The timer task, once per period on the timer's thread; always 0.
    uint32_t RunTask();
    uint32_t SetWorkState(uint8_t byState);
    uint32_t GetWorkState(uint8_t* pbyState);
    // The control marker, then the thread marker.
    uint32_t GetState(tagStateLine* pControl, tagStateLine* pThread);
    uint32_t Reset();

    // The number of registrations (for the console and tests).
    uint32_t GetSessionCount(uint32_t* pdwCount);

private:
    std::atomic<uint8_t> m_byStarted;
    std::atomic<uint8_t> m_byWorkState;
    std::atomic<uint32_t> m_dwTickLimit;
    CSocketFacade m_Facade;
    CMutex m_Lock;
    std::list<tagSessionState> m_Sessions;
    TTimer<CSocketGuard> m_Timer;
    tagStateLine m_ThreadState;
    tagStateLine m_ControlState;
};

} // namespace ZEP_System
