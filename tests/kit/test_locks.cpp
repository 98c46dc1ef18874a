// Locks, scoped guards, auto-reset events and counting semaphores.
#include <atomic>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include "kit/kit_support.h"
#include "mutex.h"
#include "semaphore.h"
#include "signal.h"

using namespace ZEP_System;
using kit_test::LogCapture;
using kit_test::NowMs;

namespace {

// All bits set in a uint32_t, the timeout that makes wait block without limit. Use it only where
// the wait is sure to end: on an uncreated object, on an event already set, or with a signal to
// follow from another thread. Otherwise the test run hangs.
const uint32_t kForever = 0xFFFFFFFFu;

// One row of the table below: a call to make, and the source file and qualified function name its
// log line must carry. The call may hold references to a test's local objects, so a row must not
// outlive them.
struct UncreatedCase {
    const char* label;
    std::function<uint32_t()> call;
    const char* file;
    const char* function;
};

} // namespace

// Every operation on an object that was never created fails with 1 at once and logs
// one "Failed" line naming its file and function.
TEST(KitLocks, OperationsOnUncreatedObjectsFailAndLog)
{
    CMutex mutex;
    CSignal event;
    CSemaphore semaphore;
    // The lambdas capture the three objects by reference, so the objects are declared first. The
    // "wait forever" row also shows that an uncreated event is rejected before any blocking, since
    // nothing would ever signal it.
    const UncreatedCase cases[] = {
        {"lock", [&] { return mutex.lock(); }, "client/src/src/mutex.cpp", "ZEP_System::CMutex::lock"},
        {"trylock", [&] { return mutex.trylock(); }, "client/src/src/mutex.cpp", "ZEP_System::CMutex::trylock"},
        {"unlock", [&] { return mutex.unlock(); }, "client/src/src/mutex.cpp", "ZEP_System::CMutex::unlock"},
        {"signal", [&] { return event.signal(); }, "client/src/src/signal.cpp", "ZEP_System::CSignal::signal"},
        {"wait forever", [&] { return event.wait(kForever); }, "client/src/src/signal.cpp", "ZEP_System::CSignal::wait"},
        {"sem signal", [&] { return semaphore.signal(); }, "client/src/src/semaphore.cpp",
         "ZEP_System::CSemaphore::signal"},
        {"sem wait", [&] { return semaphore.wait(); }, "client/src/src/semaphore.cpp", "ZEP_System::CSemaphore::wait"},
        {"sem trywait", [&] { return semaphore.trywait(); }, "client/src/src/semaphore.cpp",
         "ZEP_System::CSemaphore::trywait"},
    };
    for (const UncreatedCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh capture for each row, so that the count of one line below covers this call
        // alone.
        LogCapture log;
        EXPECT_EQ(1u, c.call());
        std::vector<std::string> lines = log.Lines();
        // ASSERT rather than EXPECT, because lines[0] is read next and must exist.
        ASSERT_EQ(1u, lines.size());
        EXPECT_TRUE(kit_test::MatchesWithLineNumber(
            lines[0], std::string("[Velmarkit] ") + c.file + " " + c.function + " ", " Failed.\n"))
            << lines[0];
    }
}

// destroy never logs and may be repeated; a second create warns and yields a
// working object.
TEST(KitLocks, DestroyIsSilentAndCreateTwiceWarns)
{
    LogCapture log;
    CMutex mutex;
    CSignal event;
    CSemaphore semaphore;
    EXPECT_EQ(0u, mutex.destroy());
    EXPECT_EQ(0u, event.destroy());
    EXPECT_EQ(0u, semaphore.destroy());
    EXPECT_TRUE(log.Lines().empty());

    ASSERT_EQ(0u, mutex.create());
    ASSERT_EQ(0u, event.create());
    // Starts at 0 units while the second create below asks for 1, so a successful wait afterwards
    // can only come from the second create.
    ASSERT_EQ(0u, semaphore.create(0));
    EXPECT_TRUE(log.Lines().empty());

    // A repeated create still returns 0; only the warning in the log tells it from a first one.
    EXPECT_EQ(0u, mutex.create());
    EXPECT_EQ(0u, event.create());
    EXPECT_EQ(0u, semaphore.create(1));
    EXPECT_EQ(1u, log.Count({"[Velmarkit] client/src/src/mutex.cpp ZEP_System::CMutex::create ", " Warning.\n"}));
    EXPECT_EQ(1u, log.Count({"[Velmarkit] client/src/src/signal.cpp ZEP_System::CSignal::create ", " Warning.\n"}));
    EXPECT_EQ(1u,
              log.Count({"[Velmarkit] client/src/src/semaphore.cpp ZEP_System::CSemaphore::create ", " Warning.\n"}));

    // The new objects work: the semaphore holds its new count of 1.
    EXPECT_EQ(0u, mutex.lock());
    EXPECT_EQ(0u, mutex.unlock());
    EXPECT_EQ(0u, event.signal());
    EXPECT_EQ(0u, event.wait(0));
    EXPECT_EQ(0u, semaphore.wait(0));
    // The wait before took the single unit, so this poll finds none and returns 9, the code for a
    // timeout or a busy object, as opposed to 1 for a failure.
    EXPECT_EQ(9u, semaphore.wait(0));

    // Drops the three create warnings so that the check for silence after the loop sees only what
    // destroy logs.
    log.Clear();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(0u, mutex.destroy());
        EXPECT_EQ(0u, event.destroy());
        EXPECT_EQ(0u, semaphore.destroy());
    }
    EXPECT_TRUE(log.Lines().empty());
    // Destroyed means not created again.
    EXPECT_EQ(1u, mutex.lock());
    EXPECT_EQ(1u, event.signal());
    EXPECT_EQ(1u, semaphore.signal());
}

// The holder may lock again; the mutex stays held until as many unlocks.
TEST(KitLocks, MutexIsRecursiveAndExcludesOtherThreads)
{
    CMutex mutex;
    ASSERT_EQ(0u, mutex.create());
    // Probes the mutex from a new thread, because the holder's own trylock would succeed on a
    // recursive mutex. Returns 0 if the mutex was free and 9 if it was held. The join orders the
    // write to result before the read, so result needs no atomic.
    auto tryFromOtherThread = [&] {
        uint32_t result = 0;
        std::thread other([&] {
            result = mutex.trylock();
            // Gives the mutex back before the thread ends; otherwise it would stay locked by a
            // finished thread and later probes would return 9.
            if (result == 0)
                mutex.unlock();
        });
        other.join();
        return result;
    };
    EXPECT_EQ(0u, tryFromOtherThread());
    ASSERT_EQ(0u, mutex.lock());
    ASSERT_EQ(0u, mutex.lock());
    // A successful trylock adds a level like lock does, so the depth is now 3. Two unlocks bring
    // it to 1, where the probe still gets 9; the third brings it to 0 and the probe gets 0.
    EXPECT_EQ(0u, mutex.trylock());
    EXPECT_EQ(9u, tryFromOtherThread());
    EXPECT_EQ(0u, mutex.unlock());
    EXPECT_EQ(0u, mutex.unlock());
    EXPECT_EQ(9u, tryFromOtherThread());
    EXPECT_EQ(0u, mutex.unlock());
    EXPECT_EQ(0u, tryFromOtherThread());
    mutex.destroy();
}

TEST(KitLocks, UnlockByNonOwnerFailsWithSyserr)
{
    CMutex mutex;
    ASSERT_EQ(0u, mutex.create());
    ASSERT_EQ(0u, mutex.lock());
    LogCapture log;
    uint32_t result = 0;
    std::thread other([&] { result = mutex.unlock(); });
    other.join();
    EXPECT_EQ(1u, result);
    // The refused unlock is logged with the system's error number: EPERM, the POSIX answer when a
    // thread unlocks a mutex it does not own.
    EXPECT_EQ(1u, log.Count({"[Brannock] client/src/src/mutex.cpp ZEP_System::CMutex::unlock ",
                             (" Failed syserr:" + std::to_string(EPERM) + "\n").c_str()}));
    // Still held by this thread.
    EXPECT_EQ(0u, mutex.unlock());
    mutex.destroy();
}

TEST(KitLocks, GuardHoldsForItsScope)
{
    CMutex mutex;
    ASSERT_EQ(0u, mutex.create());
    // True only for the code 9, so a trylock that fails with 1 does not count as held.
    auto heldElsewhere = [&] {
        uint32_t result = 0;
        std::thread other([&] {
            result = mutex.trylock();
            if (result == 0)
                mutex.unlock();
        });
        other.join();
        return result == 9;
    };
    {
        CGuard guard(&mutex);
        EXPECT_TRUE(heldElsewhere());
    }
    EXPECT_FALSE(heldElsewhere());
    mutex.destroy();
}

// A guard over a mutex never created logs twice and still runs its scope.
TEST(KitLocks, GuardOverUncreatedMutexRunsUnprotected)
{
    CMutex mutex;
    LogCapture log;
    bool ran = false;
    {
        CGuard guard(&mutex);
        ran = true;
    }
    EXPECT_TRUE(ran);
    // The lock line comes from the guard's constructor and the unlock line from its destructor, so
    // both can be counted only after the inner block has closed.
    EXPECT_EQ(1u, log.Count({"ZEP_System::CMutex::lock ", " Failed.\n"}));
    EXPECT_EQ(1u, log.Count({"ZEP_System::CMutex::unlock ", " Failed.\n"}));
    EXPECT_EQ(2u, log.Lines().size());
}

// Auto-reset: several signals count as one; a wait of 0 polls.
TEST(KitLocks, SignalIsAutoResetAndTimesOut)
{
    CSignal event;
    ASSERT_EQ(0u, event.create());
    EXPECT_EQ(9u, event.wait(0)); // not set when made
    EXPECT_EQ(0u, event.signal());
    EXPECT_EQ(0u, event.signal());
    EXPECT_EQ(0u, event.wait(0));
    int64_t begin = NowMs();
    // Both signals came before the one successful wait, so running into the timeout here shows
    // that the second signal left nothing behind.
    EXPECT_EQ(9u, event.wait(150));
    int64_t waited = NowMs() - begin;
    EXPECT_GE(waited, 140);
    EXPECT_LT(waited, 5000);

    EXPECT_EQ(0u, event.signal());
    EXPECT_EQ(0u, event.wait(kForever)); // set: returns at once and resets
    EXPECT_EQ(9u, event.wait(0));
    event.destroy();
}

TEST(KitLocks, SignalWakesWaiterOnAnotherThread)
{
    CSignal event;
    ASSERT_EQ(0u, event.create());
    for (uint32_t timeout : {kForever, 10000u}) {
        SCOPED_TRACE(timeout);
        // 0 until the thread runs, 1 just before it waits, 2 once the wait has returned. It is
        // atomic because this thread reads it while the waiter runs; result is read only after
        // join.
        std::atomic<int> stage{0};
        uint32_t result = 1;
        std::thread waiter([&] {
            stage = 1;
            result = event.wait(timeout);
            stage = 2;
        });
        while (stage.load() == 0)
            std::this_thread::yield();
        // Stage 1 is set before wait is entered, so the pause gives the waiter time to block. Were
        // it still late, the signal would stay set and the wait would return at once, so the join
        // does not hang.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(1, stage.load()); // still waiting
        EXPECT_EQ(0u, event.signal());
        waiter.join();
        EXPECT_EQ(0u, result);
        EXPECT_EQ(9u, event.wait(0)); // the waiter's wake reset it
    }
    event.destroy();
}

// An event or semaphore destroyed while a thread waits on it stays until that waiter
// has timed out, and the waiter then frees it (the leak check of the sanitizer build
// sees it go); a new create meanwhile makes a fresh object.
TEST(KitLocks, DestroyedWhileWaitedOnIsFreedByTheLastWaiter)
{
    CSignal event;
    CSemaphore semaphore;
    ASSERT_EQ(0u, event.create());
    ASSERT_EQ(0u, semaphore.create(0));
    std::atomic<int> waiting{0};
    uint32_t eventResult = 0, semaphoreResult = 0;
    std::thread a([&] {
        ++waiting;
        eventResult = event.wait(300);
    });
    std::thread b([&] {
        ++waiting;
        semaphoreResult = semaphore.wait(300);
    });
    while (waiting.load() < 2)
        std::this_thread::yield();
    // Both threads must be inside wait before destroy runs. A thread arriving later would find the
    // semaphore not created and get 1 instead of 9.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(0u, event.destroy());
    EXPECT_EQ(0u, semaphore.destroy());
    ASSERT_EQ(0u, event.create());
    EXPECT_EQ(0u, event.signal()) << "the new object is not the one waited on";
    a.join();
    b.join();
    EXPECT_EQ(9u, eventResult);
    EXPECT_EQ(9u, semaphoreResult);
    // The signal is still pending on the new event: the old waiter timed out without consuming it.
    EXPECT_EQ(0u, event.wait(0));
    event.destroy();
}

TEST(KitLocks, SemaphoreCountsUnits)
{
    CSemaphore semaphore;
    ASSERT_EQ(0u, semaphore.create(2));
    EXPECT_EQ(0u, semaphore.wait(0));
    EXPECT_EQ(0u, semaphore.wait(0));
    EXPECT_EQ(9u, semaphore.wait(0));
    EXPECT_EQ(9u, semaphore.trywait());
    int64_t begin = NowMs();
    EXPECT_EQ(9u, semaphore.wait(120));
    EXPECT_GE(NowMs() - begin, 110);

    EXPECT_EQ(0u, semaphore.signal());
    EXPECT_EQ(0u, semaphore.signal());
    EXPECT_EQ(0u, semaphore.trywait());
    // Two signals gave two units and trywait took one, so this wait without limit takes the second
    // and does not block.
    EXPECT_EQ(0u, semaphore.wait());
    EXPECT_EQ(9u, semaphore.trywait());

    // A waiter without limit is released by another thread's signal.
    uint32_t result = 1;
    std::thread waiter([&] { result = semaphore.wait(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(0u, semaphore.signal());
    waiter.join();
    EXPECT_EQ(0u, result);
    EXPECT_EQ(9u, semaphore.trywait());
    semaphore.destroy();
}

// 255 units is the most a semaphore holds; a count outside 0..255 is refused.
TEST(KitLocks, SemaphoreMaximumIs255)
{
    struct Case {
        int32_t initial;
        uint32_t created;
        int signalsAccepted;
    };
    // In the accepted rows signalsAccepted is 255 minus the initial count: 254 leaves room for 1
    // signal, 255 for none. The rows 256 and -1 lie just outside the range and expect create to
    // return 1.
    const Case cases[] = {{255, 0, 0}, {254, 0, 1}, {0, 0, 255}, {256, 1, 0}, {-1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        LogCapture log;
        CSemaphore semaphore;
        ASSERT_EQ(c.created, semaphore.create(c.initial));
        if (c.created != 0) {
            EXPECT_EQ(1u, log.Count({"ZEP_System::CSemaphore::create ", " Failed syserr:"}));
            EXPECT_EQ(1u, semaphore.signal()); // not created
            continue;
        }
        for (int i = 0; i < c.signalsAccepted; ++i)
            ASSERT_EQ(0u, semaphore.signal()) << i;
        // The semaphore is full at this point, so one more signal is refused and logged once with
        // a system error.
        EXPECT_EQ(1u, semaphore.signal());
        EXPECT_EQ(1u, log.Count({"[Brannock] client/src/src/semaphore.cpp ZEP_System::CSemaphore::signal ",
                                 " Failed syserr:"}));
        int taken = 0;
        // The bound of 300 ends the loop even if trywait kept succeeding.
        while (semaphore.trywait() == 0 && taken < 300)
            ++taken;
        // The same total for each accepted row, for example 254 + 1 or 0 + 255, which also shows
        // that the refused signal added no unit.
        EXPECT_EQ(255, taken);
        semaphore.destroy();
    }
}
