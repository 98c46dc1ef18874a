// The client service: the library's started state and the fixed sequences that start and
// stop every long-lived service; and the platform resource, the first and last step.
#pragma once
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "stateline.h"

namespace ZEP_ApplicationLayer {

// Start-up and clean-up of the socket library (nothing to do on this platform).
class CPlatformResource {
public:
    CPlatformResource();
    virtual ~CPlatformResource();
    CPlatformResource(const CPlatformResource&) = delete;
    CPlatformResource& operator=(const CPlatformResource&) = delete;

    uint32_t Start();
    uint32_t Stop();
};

class CCorvaneService {
public:
    enum eServiceState : uint32_t {
        eServiceStopped = 2,
        eServiceStarted = 4,
        eServiceStopping = 5,
    };

    // The steps of the start sequence, in their order.
    enum eStartStep : uint32_t {
        eStepSocketLibrary = 1,
        eStepSocketGuard = 2,
        eStepRealStreamKeepAlive = 3,
        eStepRemoteDesktopKeepAlive = 4,
        eStepConsole = 5,
        eStepMediaPacketProxy = 6,
        eStepDestroyer = 7,
        eStepReconnect = 8,
        eStepHeartBeatCheck = 9,
        eStepClientManager = 10,
        eStepMediaResourceManager = 11,
        eStepCount = 11,
    };

    CCorvaneService();
    virtual ~CCorvaneService();
    CCorvaneService(const CCorvaneService&) = delete;
    CCorvaneService& operator=(const CCorvaneService&) = delete;

    // The start sequence: 0, state 4. On a failing step (other than the console's, which
    // is only logged) 1: the steps already done are undone in reverse order and the state
    // is left as it was, so that a later start can succeed.
    uint32_t Start();
    // The stop sequence: state 5 (kept afterwards); every step runs even when an earlier
    // one fails, except that a failing socket guard stop ends it with 1.
    uint32_t Stop();
    // 0 when started (state 4), else 1.
    uint32_t CheckStarted() const;
    // Copies the progress marker out; 0.
    uint32_t GetState(ZEP_System::tagStateLine* progress) const;
    // Nonzero installs the crash-dump filter, zero puts back the one it replaced; the
    // result of that call.
    uint32_t SetCaptureDump(uint32_t flag);
    // The state word: 2, 4 or 5.
    uint32_t GetServiceState() const { return m_eState.load(); }

    // Test seam: when set, a step of the start sequence for which the filter returns
    // nonzero fails without running.
    using StartStepFilter = uint32_t (*)(uint32_t step);
    static void SetStartStepFilter(StartStepFilter filter);

private:
    std::atomic<uint32_t> m_eState;
    ZEP_System::tagStateLine m_Progress;
};

// Marks the calling thread as running a host callback for the extent of one scope. A
// host call that would wait for the very thread it runs on (the library stop, a logout)
// asks IsInHostCallback and fails fast instead.
class CHostCallbackScope {
public:
    CHostCallbackScope();
    ~CHostCallbackScope();
    CHostCallbackScope(const CHostCallbackScope&) = delete;
    CHostCallbackScope& operator=(const CHostCallbackScope&) = delete;
};

bool IsInHostCallback();

// The one way the library calls a host function: the call runs inside a host-callback
// scope, so that whatever the host calls back into the library from there (a logout, the
// library stop, its own stream's stop) takes the fail-fast or hand-off path. A null
// function is not called; the result is then a value-initialised one.
template <class Fn, class... Args>
auto CallHost(Fn fn, Args&&... args) -> decltype(fn(std::forward<Args>(args)...))
{
    using Result = decltype(fn(std::forward<Args>(args)...));
    if constexpr (std::is_pointer_v<Fn>) {
        if (fn == nullptr)
            return Result();
    }
    CHostCallbackScope scope;
    return fn(std::forward<Args>(args)...);
}

// The destroyer job of a playback destroyed from inside its own frame callback; the
// exports define it, the client manager's start step registers it.
uint32_t RegisterPlaybackServices();
void UnregisterPlaybackServices();

} // namespace ZEP_ApplicationLayer
