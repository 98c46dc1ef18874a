// The thread and timer templates: start, stop, self-ending tasks, the fixed-delay
// period, and a clean stop that leaves no thread behind.
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

#include "kit/kit_support.h"
#include "template/tthread.h"
#include "template/ttimer.h"

using namespace ZEP_System;
using kit_test::LogCapture;
using kit_test::NowMs;
using kit_test::SettledThreadCount;
using kit_test::ThreadCount;

namespace ZEP_TestKit {

// A thread owner that runs until stopped or until it has run `limit` tasks.
class CWorker {
public:
    explicit CWorker(int limit = -1, int taskMs = 1) : m_iLimit(limit), m_iTaskMs(taskMs) {}
    uint32_t RunTask()
    {
        int n = ++m_iCalls;
        if (m_iTaskMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_iTaskMs));
        return (m_iLimit >= 0 && n >= m_iLimit) ? 1 : 0;
    }
    std::atomic<int> m_iCalls{0};

private:
    int m_iLimit;
    int m_iTaskMs;
};

// A timer owner that records when each task began and ended.
class CTicker {
public:
    explicit CTicker(int taskMs = 0) : m_iTaskMs(taskMs) {}
    uint32_t RunTask()
    {
        int64_t begin = NowMs();
        m_bInTask = true;
        if (m_iTaskMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_iTaskMs));
        int64_t end = NowMs();
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Begins.push_back(begin);
            m_Ends.push_back(end);
        }
        m_bInTask = false;
        ++m_iCalls;
        return 7; // ignored by the timer
    }
    std::vector<int64_t> Begins()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Begins;
    }
    std::vector<int64_t> Ends()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Ends;
    }
    std::atomic<int> m_iCalls{0};
    std::atomic<bool> m_bInTask{false};

private:
    int m_iTaskMs;
    std::mutex m_Lock;
    std::vector<int64_t> m_Begins;
    std::vector<int64_t> m_Ends;
};

} // namespace ZEP_TestKit

using ZEP_TestKit::CTicker;
using ZEP_TestKit::CWorker;

namespace {

// Waits (bounded) until the predicate holds.
template <class Pred>
bool WaitFor(Pred pred, int timeoutMs = 5000)
{
    int64_t end = NowMs() + timeoutMs;
    while (!pred()) {
        if (NowMs() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace

TEST(KitThread, StopWithoutStartReturnsAtOnce)
{
    TThread<CWorker> thread;
    int64_t begin = NowMs();
    EXPECT_EQ(0u, thread.Stop());
    EXPECT_LT(NowMs() - begin, 1000);
}

// The loop calls the owner until stopped; Stop ends the thread (no thread left
// behind), and the instance can be started again.
TEST(KitThread, RunsUntilStoppedAndRestarts)
{
    const int baseline = ThreadCount();
    CWorker worker;
    TThread<CWorker> thread;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        int before = worker.m_iCalls.load();
        ASSERT_EQ(0u, thread.Start(&worker));
        EXPECT_TRUE(WaitFor([&] { return worker.m_iCalls.load() > before + 3; }));
        EXPECT_NE(0u, thread.GetThreadId());
        EXPECT_EQ(baseline + 1, ThreadCount());
        EXPECT_EQ(0u, thread.Stop());
        int after = worker.m_iCalls.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(after, worker.m_iCalls.load()); // not called after Stop returned
        EXPECT_EQ(baseline, SettledThreadCount(baseline));
        EXPECT_EQ(0u, thread.GetThreadId());
    }
}

// A task that asks to end finishes the thread by itself; Stop then just collects it.
TEST(KitThread, TaskThatEndsStopsTheLoop)
{
    const int baseline = ThreadCount();
    for (int limit : {1, 5}) {
        SCOPED_TRACE(limit);
        CWorker worker(limit, 0);
        TThread<CWorker> thread;
        ASSERT_EQ(0u, thread.Start(&worker));
        EXPECT_TRUE(WaitFor([&] { return thread.IsRunning() == 0; }));
        int64_t begin = NowMs();
        EXPECT_EQ(0u, thread.Stop());
        EXPECT_LT(NowMs() - begin, 1000);
        EXPECT_EQ(limit, worker.m_iCalls.load());
        EXPECT_EQ(baseline, SettledThreadCount(baseline));
    }
}

// Start and Stop of one instance racing from two threads: whatever the order, a
// final Stop leaves no thread and the owner is no longer called.
TEST(KitThread, StartAndStopFromTwoThreadsNeverLeaveAThread)
{
    const int baseline = ThreadCount();
    CWorker worker(-1, 0);
    TThread<CWorker> thread;
    for (int i = 0; i < 100; ++i) {
        std::atomic<bool> go{false};
        std::thread starter([&] {
            while (!go.load())
                std::this_thread::yield();
            thread.Start(&worker);
        });
        std::thread stopper([&] {
            while (!go.load())
                std::this_thread::yield();
            thread.Stop();
        });
        go = true;
        starter.join();
        stopper.join();
        EXPECT_EQ(0u, thread.Stop());
        ASSERT_EQ(0, thread.IsRunning()) << i;
    }
    int calls = worker.m_iCalls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls, worker.m_iCalls.load());
    EXPECT_EQ(baseline, SettledThreadCount(baseline));
}

namespace ZEP_TestKit {
// An owner whose third task stops its own thread.
class CSelfStopper {
public:
    uint32_t RunTask()
    {
        if (++m_iCalls == 3)
            m_Result = m_pThread->Stop();
        return 0;
    }
    TThread<CSelfStopper>* m_pThread = nullptr;
    std::atomic<int> m_iCalls{0};
    std::atomic<uint32_t> m_Result{99};
};
} // namespace ZEP_TestKit

// A Stop from the thread's own task cannot wait for itself: it ends the loop after
// that task and returns; a later Stop (or Start) collects the thread.
TEST(KitThread, StopFromItsOwnTaskDoesNotHang)
{
    const int baseline = ThreadCount();
    ZEP_TestKit::CSelfStopper owner;
    TThread<ZEP_TestKit::CSelfStopper> thread;
    owner.m_pThread = &thread;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        owner.m_iCalls = 0;
        ASSERT_EQ(0u, thread.Start(&owner));
        ASSERT_TRUE(WaitFor([&] { return thread.IsRunning() == 0; }));
        EXPECT_EQ(0u, owner.m_Result.load());
        EXPECT_EQ(3, owner.m_iCalls.load());
    }
    EXPECT_EQ(0u, thread.Stop());
    EXPECT_EQ(baseline, SettledThreadCount(baseline));
}

TEST(KitTimer, ZeroPeriodIsRefused)
{
    const int baseline = ThreadCount();
    LogCapture log;
    CTicker ticker;
    TTimer<CTicker> timer;
    EXPECT_EQ(1u, timer.Start(&ticker, 0));
    EXPECT_EQ(1u, log.Count({"[Velmarkit] client/src/inc/template/ttimer.h ZEP_System::TTimer<ZEP_TestKit::CTicker>::Start ",
                             " Failed.\n"}));
    EXPECT_EQ(baseline, ThreadCount());
    // Not started, so Stop fails too.
    EXPECT_EQ(1u, timer.Stop());
    EXPECT_EQ(1u, log.Count({"ZEP_System::TTimer<ZEP_TestKit::CTicker>::Stop ", " Failed.\n"}));
}

// The first task runs one full period after Start, not at once; a second Stop fails.
TEST(KitTimer, FirstTaskAfterOnePeriodAndStopTwiceFails)
{
    const int baseline = ThreadCount();
    CTicker ticker;
    TTimer<CTicker> timer;
    int64_t started = NowMs();
    ASSERT_EQ(0u, timer.Start(&ticker, 300));
    EXPECT_EQ(baseline + 1, ThreadCount());
    ASSERT_TRUE(WaitFor([&] { return ticker.m_iCalls.load() >= 2; }));
    std::vector<int64_t> begins = ticker.Begins();
    EXPECT_GE(begins[0] - started, 290);
    EXPECT_GE(begins[1] - begins[0], 290);
    EXPECT_EQ(0u, timer.Stop());
    EXPECT_EQ(baseline, SettledThreadCount(baseline));

    LogCapture log;
    EXPECT_EQ(1u, timer.Stop());
    EXPECT_EQ(1u, log.Count({"client/src/inc/template/ttimer.h ZEP_System::TTimer<ZEP_TestKit::CTicker>::Stop ",
                             " Failed.\n"}));
}

// Stop cuts the period wait short: a 20 s timer stops without waiting it out and
// without running its task.
TEST(KitTimer, StopWhileWaitingReturnsPromptly)
{
    const int baseline = ThreadCount();
    CTicker ticker;
    TTimer<CTicker> timer;
    ASSERT_EQ(0u, timer.Start(&ticker, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int64_t begin = NowMs();
    EXPECT_EQ(0u, timer.Stop());
    EXPECT_LT(NowMs() - begin, 5000);
    EXPECT_EQ(0, ticker.m_iCalls.load());
    EXPECT_EQ(baseline, SettledThreadCount(baseline));
}

// Stop during a task waits for that task to return and never calls it again.
TEST(KitTimer, StopDuringTaskWaitsForIt)
{
    CTicker ticker(400);
    TTimer<CTicker> timer;
    ASSERT_EQ(0u, timer.Start(&ticker, 20));
    ASSERT_TRUE(WaitFor([&] { return ticker.m_bInTask.load(); }));
    EXPECT_EQ(0u, timer.Stop());
    EXPECT_FALSE(ticker.m_bInTask.load());
    EXPECT_EQ(1, ticker.m_iCalls.load());
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(1, ticker.m_iCalls.load());
}

// The period is a fixed delay from the end of one task to the start of the next:
// a 300 ms task on a 200 ms timer starts again 200 ms after it returned.
TEST(KitTimer, PeriodIsFixedDelayNotFixedRate)
{
    CTicker ticker(300);
    TTimer<CTicker> timer;
    ASSERT_EQ(0u, timer.Start(&ticker, 200));
    ASSERT_TRUE(WaitFor([&] { return ticker.m_iCalls.load() >= 3; }, 10000));
    EXPECT_EQ(0u, timer.Stop());
    std::vector<int64_t> begins = ticker.Begins();
    std::vector<int64_t> ends = ticker.Ends();
    ASSERT_GE(begins.size(), 3u);
    for (size_t i = 1; i < begins.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(begins[i] - ends[i - 1], 190);
        EXPECT_GE(begins[i] - begins[i - 1], 490);
    }
}

// A second Start of a running thread or timer warns and makes no second thread;
// one Stop ends it.
TEST(KitTimer, StartedTwiceKeepsOneThread)
{
    const int baseline = ThreadCount();
    LogCapture log;
    CTicker ticker;
    TTimer<CTicker> timer;
    ASSERT_EQ(0u, timer.Start(&ticker, 20));
    EXPECT_EQ(0u, timer.Start(&ticker, 20));
    EXPECT_EQ(1u, log.Count({"ZEP_System::TTimer<ZEP_TestKit::CTicker>::Start ", " Warning.\n"}));
    CWorker worker;
    TThread<CWorker> thread;
    ASSERT_EQ(0u, thread.Start(&worker));
    EXPECT_EQ(0u, thread.Start(&worker));
    EXPECT_EQ(1u, log.Count({"client/src/inc/template/tthread.h ZEP_System::TThread<ZEP_TestKit::CWorker>::Start ",
                             " Warning.\n"}));
    EXPECT_EQ(baseline + 2, ThreadCount());
    EXPECT_TRUE(WaitFor([&] { return ticker.m_iCalls.load() > 2; }));
    EXPECT_EQ(0u, timer.Stop());
    EXPECT_EQ(0u, thread.Stop());
    EXPECT_EQ(baseline, SettledThreadCount(baseline));
}

// A timer can be started again after Stop, and several timers run side by side.
TEST(KitTimer, RestartAndSeveralTimers)
{
    const int baseline = ThreadCount();
    CTicker a;
    CTicker b;
    TTimer<CTicker> timerA;
    TTimer<CTicker> timerB;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        int beforeA = a.m_iCalls.load();
        int beforeB = b.m_iCalls.load();
        ASSERT_EQ(0u, timerA.Start(&a, 20));
        ASSERT_EQ(0u, timerB.Start(&b, 30));
        EXPECT_EQ(baseline + 2, ThreadCount());
        EXPECT_TRUE(WaitFor([&] { return a.m_iCalls.load() > beforeA + 2 && b.m_iCalls.load() > beforeB + 2; }));
        EXPECT_EQ(0u, timerA.Stop());
        EXPECT_EQ(0u, timerB.Stop());
        EXPECT_EQ(baseline, SettledThreadCount(baseline));
    }
}
