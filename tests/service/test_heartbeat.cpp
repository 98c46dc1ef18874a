// The heartbeat watch, driven tick by tick: a pass on every ninth tick, a silent login
// declared lost (with the grace a new login gets), a login that sends notices kept, and
// the watch list's edges.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "heartbeatcheck.h"
#include "kit/kit_support.h"

using namespace ZEP_ApplicationLayer;
using kit_test::LogCapture;

namespace {

// A login whose counter is the real CHeartBeatCounter; only the session state and the loss calls
// are faked. The calls go into one list, so a test can check their order as well as their number.
class CFakeUser : public IHeartBeatUser {
public:
    uint32_t IncreaseHeartBeat() override { return m_Counter.Increase(); }
    uint32_t TakeHeartBeat() override { return m_Counter.Take(); }
    uint32_t HasHeartBeatSession() override { return m_bHasSession ? 1 : 0; }
    uint32_t HeartBeatLostEvent(uint32_t handle) override
    {
        m_Steps.push_back("event " + std::to_string(handle));
        return 0;
    }
    uint32_t HeartBeatDisconnect() override
    {
        m_Steps.push_back("disconnect");
        return 0;
    }

    CHeartBeatCounter m_Counter;
    bool m_bHasSession = true;
    std::vector<std::string> m_Steps;
};

// Can give the check three answers: a user, success with a null user, or 1 for an unknown handle.
// It does not own the users, which live in the tests.
class CFakeDirectory : public IHeartBeatUserDirectory {
public:
    uint32_t FindHeartBeatUser(uint32_t handle, IHeartBeatUser** user) override
    {
        // Counted before the search, so failed lookups count too. With one login watched, the
        // number shows how many passes have looked.
        ++m_dwLookups;
        auto it = m_Users.find(handle);
        if (it == m_Users.end())
            return 1;
        *user = it->second;
        return 0;
    }

    std::map<uint32_t, IHeartBeatUser*> m_Users;
    uint32_t m_dwLookups = 0;
};

class HeartBeatTest : public ::testing::Test {
protected:
    void SetUp() override { m_Check.SetUserDirectory(&m_Directory); }

    // Runs ticks until the user is unwatched; the tick that did it, or 0 within limit.
    uint32_t TicksUntilLost(uint32_t handle, uint32_t limit)
    {
        // Ticks count from 1, which leaves 0 free to mean that the user was still watched at the
        // limit.
        for (uint32_t tick = 1; tick <= limit; ++tick) {
            m_Check.RunTask();
            if (m_Check.IsWatched(handle) == 0)
                return tick;
        }
        return 0;
    }

    CHeartBeatCheck m_Check;
    CFakeDirectory m_Directory;
};

} // namespace

TEST_F(HeartBeatTest, SilentLoginIsLostAtTheFirstPassAfterItsGrace)
{
    struct Case {
        bool noticeAtLogin;
        // With a notice at login the count is 1: the pass at tick 9 takes it and keeps the login,
        // and the pass at tick 18 finds 0. Without one, the pass at tick 9 already finds 0.
        uint32_t lostAtTick;
    } cases[] = {
        {true, 18}, // the login's own count survives one pass: lost 18 to 36 s after it
        {false, 9},
    };
    for (const Case& c : cases) {
        // Each case gets its own check, because ticks left over from the case before would shift
        // the pass away from every ninth tick.
        CHeartBeatCheck check;
        CFakeDirectory directory;
        CFakeUser user;
        directory.m_Users[7] = &user;
        check.SetUserDirectory(&directory);
        ASSERT_EQ(check.AddUser(7), 0u);
        if (c.noticeAtLogin)
            user.IncreaseHeartBeat();
        uint32_t lost = 0;
        for (uint32_t tick = 1; tick <= 40 && lost == 0; ++tick) {
            check.RunTask();
            if (check.IsWatched(7) == 0)
                lost = tick;
        }
        EXPECT_EQ(lost, c.lostAtTick) << "notice at login " << c.noticeAtLogin;
        // The loss is reported first and the connection closed after it, each exactly once and
        // with the login's own handle.
        EXPECT_EQ(user.m_Steps, (std::vector<std::string>{"event 7", "disconnect"}));
    }
}

TEST_F(HeartBeatTest, EightTicksPassWithoutLookingTheNinthRunsThePass)
{
    CFakeUser user;
    m_Directory.m_Users[3] = &user;
    ASSERT_EQ(m_Check.AddUser(3), 0u);
    // Keeps the login through the pass at tick 9, and gives the counter a value whose reset can be
    // seen.
    user.IncreaseHeartBeat();
    for (int tick = 1; tick <= 8; ++tick)
        m_Check.RunTask();
    EXPECT_EQ(m_Directory.m_dwLookups, 0u);
    EXPECT_EQ(user.m_Counter.Get(), 1u);
    m_Check.RunTask();
    EXPECT_EQ(m_Directory.m_dwLookups, 1u);
    EXPECT_EQ(user.m_Counter.Get(), 0u); // reset by the pass
    EXPECT_EQ(m_Check.IsWatched(3), 1u);
}

TEST_F(HeartBeatTest, LoginSendingANoticeEveryFiveTicksIsNeverLost)
{
    CFakeUser user;
    m_Directory.m_Users[0] = &user;
    ASSERT_EQ(m_Check.AddUser(0), 0u);
    user.IncreaseHeartBeat();
    for (int tick = 1; tick <= 100; ++tick) {
        // Passes fall on ticks 9, 18, 27 and so on, and nine ticks in a row always contain a
        // multiple of five, so each pass finds a notice. On tick 45 both fall together; the notice
        // comes first and counts for that pass.
        if (tick % 5 == 0)
            user.IncreaseHeartBeat();
        m_Check.RunTask();
    }
    EXPECT_EQ(m_Check.IsWatched(0), 1u);
    EXPECT_TRUE(user.m_Steps.empty());
}

TEST_F(HeartBeatTest, LossIsLoggedBetweenTheEventAndTheDisconnect)
{
    LogCapture log;
    const char* kLine = "CHeartBeatCheck::RunTask() p_cClient->SessionDisconnect UserID : 511\n";
    // Notes how many times the loss line has been logged at the moment of each call, then lets the
    // base class record the step.
    class CLoggingUser : public CFakeUser {
    public:
        uint32_t HeartBeatLostEvent(uint32_t handle) override
        {
            m_LinesAtStep.push_back(m_pLog->Count({m_pLine}));
            return CFakeUser::HeartBeatLostEvent(handle);
        }
        uint32_t HeartBeatDisconnect() override
        {
            m_LinesAtStep.push_back(m_pLog->Count({m_pLine}));
            return CFakeUser::HeartBeatDisconnect();
        }
        LogCapture* m_pLog = nullptr;
        const char* m_pLine = nullptr;
        std::vector<size_t> m_LinesAtStep;
    } user;
    // Both pointers are used inside the callbacks, so they must be set before the first tick.
    user.m_pLog = &log;
    user.m_pLine = kLine;
    m_Directory.m_Users[511] = &user;
    ASSERT_EQ(m_Check.AddUser(511), 0u);
    ASSERT_EQ(TicksUntilLost(511, 9), 9u);
    // No line yet at the event and one at the disconnect, so the line is written between the two
    // calls.
    EXPECT_EQ(user.m_LinesAtStep, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(log.Count({kLine}), 1u);
}

TEST_F(HeartBeatTest, VanishedClientsAreDroppedAndALoginWithoutSessionStays)
{
    LogCapture log;
    CFakeUser noSession;
    noSession.m_bHasSession = false;
    // Its count is 0, as for a lost login, but without a session it is neither reported nor
    // removed from the watch.
    m_Directory.m_Users[1] = &noSession; // silent, but no session to report lost
    m_Directory.m_Users[2] = nullptr;    // the manager has no client there
    // 4: the lookup fails
    for (uint32_t handle : {1u, 2u, 4u})
        ASSERT_EQ(m_Check.AddUser(handle), 0u);
    for (int tick = 1; tick <= 9; ++tick)
        m_Check.RunTask();
    EXPECT_EQ(m_Check.IsWatched(1), 1u);
    EXPECT_EQ(m_Check.IsWatched(2), 0u);
    EXPECT_EQ(m_Check.IsWatched(4), 0u);
    EXPECT_TRUE(noSession.m_Steps.empty());
    // Two lines for three odd logins: handle 4, whose lookup fails, is dropped without one of
    // these lines.
    EXPECT_EQ(log.Count({"CHeartBeatCheck::Pass", "Failed."}), 2u); // no session, no client
}

TEST_F(HeartBeatTest, HandlesOutsideTheTableAreRefusedWithTheirLogLines)
{
    LogCapture log;
    // 512 is the first handle refused and 511 the last accepted. The accepted calls log nothing,
    // so exactly two lines are expected.
    EXPECT_EQ(m_Check.AddUser(512), 1u);
    EXPECT_EQ(m_Check.DeleteUser(600), 1u);
    EXPECT_EQ(m_Check.AddUser(511), 0u);
    EXPECT_EQ(m_Check.DeleteUser(511), 0u);
    EXPECT_EQ(m_Check.IsWatched(511), 0u);
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "CHeartBeatCheck::AddUser Failed UserID : 512\n");
    EXPECT_EQ(lines[1], "CHeartBeatCheck::DeleteUser Failed UserID : 600\n");
}

TEST(HeartBeatCounter, TakeLosesNoNoticeCountedMeanwhile)
{
    CHeartBeatCounter counter;
    constexpr uint32_t kThreads = 4, kPerThread = 20000;
    std::atomic<bool> done{false};
    // Needs no atomic: only the taker changes it until the join, and this thread touches it only
    // afterwards.
    uint64_t taken = 0;
    std::thread taker([&] {
        // If Take read the count and cleared it in two steps, a notice arriving between them would
        // vanish and the sum would fall short of 4 * 20000 = 80000.
        while (!done.load())
            taken += counter.Take();
    });
    std::vector<std::thread> notices;
    for (uint32_t t = 0; t < kThreads; ++t)
        notices.emplace_back([&] {
            for (uint32_t i = 0; i < kPerThread; ++i)
                counter.Increase();
        });
    for (std::thread& thread : notices)
        thread.join();
    done = true;
    taker.join();
    // The taker may see the flag and leave without another Take, so notices counted after its last
    // one are collected here.
    taken += counter.Take();
    EXPECT_EQ(taken, uint64_t{kThreads} * kPerThread);
}

TEST(HeartBeatTimer, StartsAndStopsItsTimer)
{
    CHeartBeatCheck check;
    // Compared as a difference, since the test process may already have other threads. Start must
    // add exactly one.
    int before = kit_test::ThreadCount();
    EXPECT_EQ(check.Start(), 0u);
    EXPECT_EQ(kit_test::ThreadCount(), before + 1);
    EXPECT_EQ(check.Stop(), 0u);
    EXPECT_EQ(kit_test::SettledThreadCount(before), before);
    // Stopping a heartbeat check that is not running returns 1, whereas the destroyer answers 0 to
    // a repeated Stop.
    EXPECT_EQ(check.Stop(), 1u);
}
