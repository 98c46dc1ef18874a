// The heartbeat watch: a logged-in device proves it is alive by sending heartbeat notices;
// every ninth tick of a 2000 ms timer one pass looks at every watched login, and a login
// that received no notice since the previous pass is declared lost.
#pragma once
#include <atomic>
#include <cstdint>

#include "template/ttimer.h"

namespace ZEP_ApplicationLayer {

// What the watch needs from a login.
class IHeartBeatUser {
public:
    // One notice arrived (the notice process, and the login itself once, so that a new
    // login is given a whole pass before it can be declared lost).
    virtual uint32_t IncreaseHeartBeat() = 0;
    // The notices counted since the previous call; the counter is 0 afterwards, in the
    // same step, so a notice counted meanwhile is never lost.
    virtual uint32_t TakeHeartBeat() = 0;
    // 1 when the login has a command session whose loss can be reported, else 0.
    virtual uint32_t HasHeartBeatSession() = 0;
    // The host's client event for a silent device (code 2) on login handle.
    virtual uint32_t HeartBeatLostEvent(uint32_t handle) = 0;
    // The login's command session reported lost, exactly as a dropped connection is
    // (the login queues its recovery).
    virtual uint32_t HeartBeatDisconnect() = 0;
    virtual ~IHeartBeatUser() = default;
};

// Where the watch finds the login of a handle (the client manager).
class IHeartBeatUserDirectory {
public:
    // Nonzero when the lookup fails; 0 with the login, or with null when no login
    // stands behind the handle.
    virtual uint32_t FindHeartBeatUser(uint32_t handle, IHeartBeatUser** user) = 0;
    virtual ~IHeartBeatUserDirectory() = default;
};

// A heartbeat counter without a lock: nothing a logout destroys is ever touched by a
// notice that arrives at the same time.
class CHeartBeatCounter {
public:
    CHeartBeatCounter() : m_dwCount(0) {}

    uint32_t Increase() { return m_dwCount.fetch_add(1) + 1; }
    uint32_t Take() { return m_dwCount.exchange(0); }
    uint32_t Get() const { return m_dwCount.load(); }
    void Reset() { m_dwCount.store(0); }

private:
    std::atomic<uint32_t> m_dwCount;
};

class CHeartBeatCheck {
public:
    static constexpr uint32_t kUserCount = 512;
    static constexpr uint32_t kNoUser = 0xFFFFFFFFu;
    static constexpr uint32_t kPeriod = 2000;
    static constexpr uint32_t kTicksPerPass = 9;

    CHeartBeatCheck();
    ~CHeartBeatCheck();
    CHeartBeatCheck(const CHeartBeatCheck&) = delete;
    CHeartBeatCheck& operator=(const CHeartBeatCheck&) = delete;

    // Start and stop the 2000 ms timer; a failure is logged and returned.
    uint32_t Start();
    uint32_t Stop();
    // Watch or stop watching a login handle; 0, or 1 (logged) for a handle of 512 or more.
    uint32_t AddUser(uint32_t handle);
    uint32_t DeleteUser(uint32_t handle);
    // The timer's task: a pass over the watched logins on every ninth call; always 0.
    uint32_t RunTask();

    void SetUserDirectory(IHeartBeatUserDirectory* directory);
    // 1 when the handle is watched.
    uint32_t IsWatched(uint32_t handle) const;

private:
    void Pass();

    ZEP_System::TTimer<CHeartBeatCheck> m_Timer;
    std::atomic<uint32_t> m_adwUsers[kUserCount];
    uint32_t m_dwTick; // on the timer thread only
    std::atomic<IHeartBeatUserDirectory*> m_pDirectory;
};

} // namespace ZEP_ApplicationLayer
