/*
 * Watches logged-in handles for missing heartbeats. A timer started by Start calls RunTask, which
 * counts ticks and runs Pass once per kTicksPerPass of them. Pass visits each watched slot, finds
 * its user through the directory and drops the handle when no beat came since the last look. A
 * directory has to be set first, or a pass unwatches what it finds. The slots are atomics, so
 * handles can be added and removed while a pass runs.
 */
#include "heartbeatcheck.h"

#include "trace.h"

namespace ZEP_ApplicationLayer {

CHeartBeatCheck::CHeartBeatCheck() : m_dwTick(0), m_pDirectory(nullptr)
{
    for (std::atomic<uint32_t>& entry : m_adwUsers)
        entry.store(kNoUser, std::memory_order_relaxed);
}

CHeartBeatCheck::~CHeartBeatCheck()
{
    if (m_Timer.GetPeriod() != 0)
        m_Timer.Stop();
    for (std::atomic<uint32_t>& entry : m_adwUsers)
        entry.store(kNoUser, std::memory_order_relaxed);
    m_dwTick = 0;
}

uint32_t CHeartBeatCheck::Start()
{
    uint32_t result = m_Timer.Start(this, kPeriod);
    if (result != 0)
        KST_FAILED();
    return result;
}

uint32_t CHeartBeatCheck::Stop()
{
    uint32_t result = m_Timer.Stop();
    if (result != 0)
        KST_FAILED();
    return result;
}

uint32_t CHeartBeatCheck::AddUser(uint32_t handle)
{
    if (handle >= kUserCount) {
        ZEP_System::Trace("CHeartBeatCheck::AddUser Failed UserID : %d\n", static_cast<int32_t>(handle));
        return 1;
    }
    // A watched slot holds its own index, so slot 5 holds 5. A stored value of kUserCount or more
    // reads as unwatched in IsWatched and Pass.
    m_adwUsers[handle].store(handle);
    return 0;
}

uint32_t CHeartBeatCheck::DeleteUser(uint32_t handle)
{
    if (handle >= kUserCount) {
        ZEP_System::Trace("CHeartBeatCheck::DeleteUser Failed UserID : %d\n", static_cast<int32_t>(handle));
        return 1;
    }
    m_adwUsers[handle].store(kNoUser);
    return 0;
}

void CHeartBeatCheck::SetUserDirectory(IHeartBeatUserDirectory* directory)
{
    m_pDirectory.store(directory);
}

uint32_t CHeartBeatCheck::IsWatched(uint32_t handle) const
{
    if (handle >= kUserCount)
        return 0;
    return m_adwUsers[handle].load() < kUserCount ? 1 : 0;
}

uint32_t CHeartBeatCheck::RunTask()
{
    ++m_dwTick;
    // The first kTicksPerPass - 1 calls only count; the next one resets the counter and makes the
    // pass.
    if (m_dwTick < kTicksPerPass)
        return 0;
    m_dwTick = 0;
    Pass();
    return 0;
}

void CHeartBeatCheck::Pass()
{
    IHeartBeatUserDirectory* directory = m_pDirectory.load();
    for (uint32_t i = 0; i < kUserCount; ++i) {
        if (m_adwUsers[i].load() >= kUserCount)
            continue;
        IHeartBeatUser* user = nullptr;
        // A handle the directory no longer knows is dropped quietly, with no loss event, since
        // there is no user to tell.
        if (directory == nullptr || directory->FindHeartBeatUser(i, &user) != 0) {
            DeleteUser(i);
            continue;
        }
        if (user == nullptr) {
            KST_FAILED();
            DeleteUser(i);
            continue;
        }
        if (user->TakeHeartBeat() != 0)
            continue;
        // Without a session there is nothing to disconnect, so the handle stays watched and is
        // looked at again in the next pass.
        if (user->HasHeartBeatSession() == 0) {
            KST_FAILED();
            continue;
        }
        user->HeartBeatLostEvent(i);
        ZEP_System::Trace("CHeartBeatCheck::RunTask() p_cClient->SessionDisconnect UserID : %d\n",
                          static_cast<int32_t>(i));
        // Unwatched before the loss is reported: a recovery that logs in again (on the
        // reconnect thread) watches the handle anew and must not be undone here.
        DeleteUser(i);
        user->HeartBeatDisconnect();
    }
}

} // namespace ZEP_ApplicationLayer
