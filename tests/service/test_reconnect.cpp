// The reconnect scheduler: ids, the walk (oldest first, every entry once per walk, a
// failing entry again on every walk), removal (queued, from inside a Recover, while a
// walk runs), Stop, and the guarded status-and-id step of a resource.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "reconnect.h"
#include "service/service_support.h"

using namespace ZEP_ApplicationLayer;
using kit_test::LogCapture;
using service_test::WaitFor;

namespace {

// Drives a CReconnect, which walks its queue on a timer thread, through scripted IRecover objects
// and checks the outcome from the test's own thread. The fixture starts the scheduler, registers
// the recover object for one type and gives it a pointer back, so that a recovery can call the
// scheduler in the middle of a walk. A test scripts failures, gates and removals first and queues
// entries after that, because a walk may begin at any moment once an entry is in. Results are then
// polled through the queue length and the recorded calls. The CReconnectState tests put a status
// in front of the same queue.
tagReconnectParameter Parameter(uint32_t type, uint32_t index)
{
    tagReconnectParameter parameter = {};
    parameter.m_eType = type;
    parameter.m_dwIndex = index;
    return parameter;
}

// Records the index of every entry it is asked to recover; an index fails as many times
// as its budget says (-1: for ever), then succeeds.
class CScriptedRecover : public IRecover {
public:
    uint32_t Recover(const tagReconnectParameter* parameter) override
    {
        uint32_t index = parameter->m_dwIndex;
        if (index == m_dwGateIndex) {
            // Holds the walk inside this recovery until Release. The wait gives m_Lock back while
            // it sleeps, so the test can go on calling Calls and Release. After ten seconds the
            // walk continues even without a release.
            std::unique_lock<std::mutex> lock(m_Lock);
            m_bEntered = true;
            m_Cond.notify_all();
            m_Cond.wait_for(lock, std::chrono::seconds(10), [this] { return m_bReleased; });
        }
        // Runs with m_Lock free, so no call into the scheduler is made while this object's own
        // lock is held.
        if (m_pReconnect != nullptr) {
            tagReconnectParameter current = {};
            uint32_t tick = 0;
            m_pReconnect->GetCurrentRecover(&current);
            m_pReconnect->GetRecoverTick(&tick);
            // While a recovery runs, the scheduler must name this very entry as the current one
            // and give a tick other than 0.
            if (current.m_dwID != parameter->m_dwID || current.m_dwIndex != index || tick == 0)
                m_bCurrentWrong = true;
            if (index == m_dwRemoveSelfIndex)
                m_pReconnect->RemoveReconnect(parameter->m_dwID);
            if (index == m_dwRemoveOtherIndex)
                m_pReconnect->RemoveReconnect(m_dwOtherID.load());
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        // Recorded after the gate, so an entry that is still held there does not show in Calls
        // yet.
        m_Calls.push_back(index);
        // An index without a script gets a new map entry of 0 here and so succeeds on its first
        // try.
        int& budget = m_Failures[index];
        if (budget == 0)
            return 0;
        // A budget of 2 gives failure, failure, success, which is three calls. A budget of -1 is
        // never counted down, so it never reaches 0.
        if (budget > 0)
            --budget;
        return 1;
    }
    // Returns a copy made under the lock, so a test can compare it while the timer thread goes on
    // recording.
    std::vector<uint32_t> Calls()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Calls;
    }
    size_t CallsOf(uint32_t index)
    {
        size_t n = 0;
        for (uint32_t call : Calls())
            n += call == index ? 1 : 0;
        return n;
    }
    void SetFailures(uint32_t index, int failures)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Failures[index] = failures;
    }
    // Waits on a flag that stays set, so it also returns true when the walk reached the gate
    // before this call.
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Cond.wait_for(lock, std::chrono::seconds(5), [this] { return m_bEntered; });
    }
    // The flag is never cleared: later walks pass the gate without stopping. All waiters are woken
    // because the gate and WaitEntered share one condition variable.
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bReleased = true;
        m_Cond.notify_all();
    }

    // Null turns off the calls back into the scheduler; the fixture sets it before anything is
    // queued.
    IReconnect* m_pReconnect = nullptr;
    // The default of this and the next two fields is an index that no test queues, so the gate and
    // the removals stay off until a test picks one.
    uint32_t m_dwGateIndex = 0xFFFFFFFFu;
    uint32_t m_dwRemoveSelfIndex = 0xFFFFFFFFu;
    uint32_t m_dwRemoveOtherIndex = 0xFFFFFFFFu;
    // Atomic because the id is known only after its entry was queued, when a walk may already be
    // running on the timer thread.
    std::atomic<uint32_t> m_dwOtherID{0};
    std::atomic<bool> m_bCurrentWrong{false};

private:
    std::mutex m_Lock;
    std::condition_variable m_Cond;
    bool m_bEntered = false;
    bool m_bReleased = false;
    std::vector<uint32_t> m_Calls;
    std::map<uint32_t, int> m_Failures;
};

class ReconnectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_Reconnect.Start(), 0u);
        ASSERT_EQ(m_Reconnect.Register(eReconnectRealStream, &m_Recover), 0u);
        m_Recover.m_pReconnect = &m_Reconnect;
    }
    void TearDown() override
    {
        // The gate is opened before Stop, so a test that ended early does not leave the walk held
        // while the scheduler is being stopped.
        m_Recover.Release();
        m_Reconnect.Stop();
    }

    // Queues one entry and checks that its id comes back both through the pointer and in the
    // parameter. It uses EXPECT because a fatal assertion cannot be used in a function that
    // returns a value.
    uint32_t Queue(uint32_t index, uint32_t type = eReconnectRealStream)
    {
        tagReconnectParameter parameter = Parameter(type, index);
        uint32_t id = 0;
        EXPECT_EQ(m_Reconnect.Reconnect(&parameter, &id), 0u);
        EXPECT_EQ(parameter.m_dwID, id);
        return id;
    }
    uint32_t QueueLength()
    {
        // Preset to a value no test expects, so a call that wrote nothing would not look like an
        // empty queue.
        uint32_t count = 0xFFFFFFFFu;
        m_Reconnect.GetQueueLength(&count);
        return count;
    }

    CReconnect m_Reconnect;
    CScriptedRecover m_Recover;
};

} // namespace

TEST_F(ReconnectTest, IdsStartAtOneAndStartAgainAfterARestart)
{
    EXPECT_EQ(Queue(1), 1u);
    EXPECT_EQ(Queue(2), 2u);
    ASSERT_EQ(m_Reconnect.Stop(), 0u);
    ASSERT_EQ(m_Reconnect.Start(), 0u);
    // The count of ids belongs to one run: after ids 1 and 2 the next run gives 1 again, not 3.
    EXPECT_EQ(Queue(3), 1u);
}

// Id 0 and a null parameter are refused even while the scheduler runs; a stopped scheduler refuses
// requests that are otherwise valid.
TEST_F(ReconnectTest, RefusesRequestsWhileStoppedAndIdZero)
{
    tagReconnectParameter parameter = Parameter(eReconnectRealStream, 1);
    uint32_t id = 0;
    EXPECT_EQ(m_Reconnect.RemoveReconnect(0), 1u);
    EXPECT_EQ(m_Reconnect.RemoveReconnect(77), 0u); // not queued
    EXPECT_EQ(m_Reconnect.Reconnect(nullptr, &id), 1u);
    ASSERT_EQ(m_Reconnect.Stop(), 0u);
    EXPECT_EQ(m_Reconnect.Reconnect(&parameter, &id), 1u);
    // An unknown id gave 0 above while running. Once stopped, the answer is 1 whatever the id.
    EXPECT_EQ(m_Reconnect.RemoveReconnect(1), 1u);
    EXPECT_EQ(QueueLength(), 0u);
}

TEST_F(ReconnectTest, FailingEntryIsTriedOnEveryWalkUntilItRecovers)
{
    // Entry 10 fails in walks 1 and 2 and succeeds in walk 3, so the queue empties only after
    // three walks. That is why the wait below gets ten seconds.
    m_Recover.SetFailures(10, 2);
    Queue(10);
    Queue(20);
    Queue(30);
    ASSERT_TRUE(WaitFor([&] { return QueueLength() == 0; }, 10000));
    // Walk 1: all three in queue order; walks 2 and 3: only the entry that failed.
    EXPECT_EQ(m_Recover.Calls(), (std::vector<uint32_t>{10, 20, 30, 10, 10}));
    EXPECT_FALSE(m_Recover.m_bCurrentWrong.load());
    // Filled with values other than zero, so the zeros expected below must have been written by
    // the two calls once no recovery runs.
    tagReconnectParameter current = Parameter(9, 9);
    uint32_t tick = 1;
    m_Reconnect.GetCurrentRecover(&current);
    m_Reconnect.GetRecoverTick(&tick);
    EXPECT_EQ(current.m_eType, 0u);
    EXPECT_EQ(current.m_dwIndex, 0u);
    EXPECT_EQ(tick, 0u);
}

TEST_F(ReconnectTest, EntryOfATypeWithoutRecoverLeavesOnTheNextWalk)
{
    // Nothing is registered for type 5, so the entry is dropped instead of being kept for another
    // try.
    Queue(1, 5);
    ASSERT_TRUE(WaitFor([&] { return QueueLength() == 0; }));
    EXPECT_TRUE(m_Recover.Calls().empty());
}

TEST_F(ReconnectTest, RemoveReconnectCancelsAQueuedEntry)
{
    // Entry 1 never recovers, so it is still queued when the test removes it after its first try.
    m_Recover.SetFailures(1, -1);
    uint32_t tried = Queue(1);
    uint32_t waiting = Queue(2);
    ASSERT_EQ(m_Reconnect.RemoveReconnect(waiting), 0u); // before any walk took it over
    ASSERT_TRUE(WaitFor([&] { return m_Recover.CallsOf(1) >= 1; }));
    ASSERT_EQ(m_Reconnect.RemoveReconnect(tried), 0u); // after a walk tried it
    EXPECT_EQ(QueueLength(), 0u);
    // Taken after the removal has returned. The count must stay the same through the pause, which
    // shows that the removed entry is not tried again.
    size_t calls = m_Recover.Calls().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(m_Recover.Calls().size(), calls);
    EXPECT_EQ(m_Recover.CallsOf(2), 0u);
}

// Removals made here run on the thread of the walk itself. Waiting for the running recovery to end
// would mean waiting for itself, so these calls must return at once.
TEST_F(ReconnectTest, RemovalFromInsideRecoverDoesNotBlock)
{
    m_Recover.SetFailures(1, -1);
    m_Recover.SetFailures(3, -1);
    m_Recover.m_dwRemoveSelfIndex = 1;  // removes itself and fails: it leaves anyway
    m_Recover.m_dwRemoveOtherIndex = 2; // removes the entry behind it
    Queue(1);
    Queue(2);
    m_Recover.m_dwOtherID = Queue(3);
    ASSERT_TRUE(WaitFor([&] { return QueueLength() == 0; }));
    // Entry 1 removes itself and returns a failure, entry 2 removes entry 3 and succeeds. Entry 3
    // is therefore never called, although its budget would have kept it failing for ever.
    EXPECT_EQ(m_Recover.Calls(), (std::vector<uint32_t>{1, 2}));
}

TEST_F(ReconnectTest, PendingRemovalEndsTheWalkAfterTheRunningRecovery)
{
    LogCapture log;
    // Keeps the walk inside entry 1, so that entries 2 and 3 are queued and the removal is asked
    // for while a recovery is running.
    m_Recover.m_dwGateIndex = 1;
    m_Recover.SetFailures(1, -1);
    Queue(1);
    Queue(2);
    uint32_t third = Queue(3);
    ASSERT_TRUE(m_Recover.WaitEntered());
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        m_Reconnect.RemoveReconnect(third);
        removed = true;
    });
    // Gives the remover time to reach the scheduler and block there; without the pause the check
    // below could pass before the thread had even called.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(removed.load()) << "the removal did not wait for the running recovery";
    m_Recover.Release();
    remover.join();
    // The walk ended at the pending removal: entry 2 waits for the next walk.
    EXPECT_EQ(m_Recover.Calls(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(log.Count({"[Velmarkit] ", "CReconnect::RunTask", " 1.\n"}), 1u);
    // Entry 2 has no failures scripted, so it succeeds on its first call and the count stays at 1.
    // Entry 1 goes on failing but passes the open gate.
    ASSERT_TRUE(WaitFor([&] { return m_Recover.CallsOf(2) == 1; }));
    EXPECT_EQ(m_Recover.CallsOf(3), 0u);
}

// Entry 1 is held in its recovery while the other two wait. Only that running recovery may finish.
TEST_F(ReconnectTest, StopDropsQueuedEntriesWithoutTryingThem)
{
    m_Recover.m_dwGateIndex = 1;
    Queue(1);
    Queue(2);
    Queue(3);
    ASSERT_TRUE(m_Recover.WaitEntered());
    std::thread stopper([&] { m_Reconnect.Stop(); });
    // Lets Stop get under way before the gate opens; otherwise the walk could go on to entry 2
    // first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    m_Recover.Release();
    stopper.join();
    EXPECT_EQ(QueueLength(), 0u);
    EXPECT_EQ(m_Recover.Calls(), (std::vector<uint32_t>{1}));
}

TEST_F(ReconnectTest, StatusMoveAndReconnectIdChangeTogether)
{
    const uint32_t kOnline = 4, kStopping = 5, kLost = 7;
    // The entry must stay queued for the whole test, whatever number of walks reach it, so that
    // only CancelRecovery takes it out.
    m_Recover.SetFailures(1, -1);
    CReconnectState state(kOnline);
    tagReconnectParameter parameter = Parameter(eReconnectRealStream, 1);
    // Moves the status from kOnline to kLost and stores the new id in one call. A status other
    // than kOnline makes it return 1 and queue nothing, as the second report shows.
    ASSERT_EQ(state.QueueRecovery(&m_Reconnect, kOnline, kLost, &parameter), 0u);
    uint32_t id = state.GetReconnectID();
    EXPECT_EQ(id, parameter.m_dwID);
    EXPECT_EQ(state.GetStatus(), kLost);
    // A second loss report finds the resource lost already and queues nothing.
    tagReconnectParameter again = Parameter(eReconnectRealStream, 1);
    EXPECT_EQ(state.QueueRecovery(&m_Reconnect, kOnline, kLost, &again), 1u);
    EXPECT_EQ(QueueLength(), 1u);

    // A recovery may go on only if both id and status match. The first case matches; the others
    // have a foreign id, the wrong status and id 0, and each gives 1.
    struct Case {
        uint32_t id;
        uint32_t expected;
        uint32_t result;
    } cases[] = {{id, kLost, 0}, {id + 1, kLost, 1}, {id, kOnline, 1}, {0, kLost, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(state.CheckRecovery(c.id, c.expected), c.result) << c.id << " " << c.expected;

    ASSERT_EQ(state.CancelRecovery(&m_Reconnect, kStopping), 0u);
    EXPECT_EQ(state.GetStatus(), kStopping);
    EXPECT_EQ(QueueLength(), 0u);
    EXPECT_EQ(state.CheckRecovery(id, kLost), 1u);
    // A recovery that finishes late must not bring back a resource that is being stopped: the call
    // is refused and the status stays kStopping.
    EXPECT_EQ(state.CompleteRecovery(id, kOnline), 1u);
    EXPECT_EQ(state.GetStatus(), kStopping);
}

// Both orders must end alike. If the loss report comes first, the cancel removes its entry; if the
// cancel comes first, the status is no longer kOnline and the report queues nothing.
TEST_F(ReconnectTest, StopRacingALossReportNeverLeavesAnEntryBehind)
{
    const uint32_t kOnline = 4, kStopping = 5, kLost = 7;
    m_Recover.SetFailures(1, -1);
    for (int round = 0; round < 200; ++round) {
        CReconnectState state(kOnline);
        std::atomic<bool> go{false};
        std::thread loss([&] {
            // Spins instead of sleeping, so that the report and the cancel start as close together
            // as possible. The rounds are repeated to meet different interleavings.
            while (!go.load()) {
            }
            tagReconnectParameter parameter = Parameter(eReconnectRealStream, 1);
            state.QueueRecovery(&m_Reconnect, kOnline, kLost, &parameter);
        });
        go = true;
        state.CancelRecovery(&m_Reconnect, kStopping);
        loss.join();
        ASSERT_EQ(QueueLength(), 0u) << "round " << round;
        ASSERT_EQ(state.GetStatus(), kStopping);
    }
}

namespace {

// A recover whose first call holds the walk until released. Its gate is a relaxed flag,
// so nothing it does orders the test's thread against the timer's: what the walk reads
// after it is ordered only by the scheduler's own locks.
class CHoldingRecover : public IRecover {
public:
    uint32_t Recover(const tagReconnectParameter*) override
    {
        m_iCalls.fetch_add(1, std::memory_order_relaxed);
        // The exchange lets just the first call see false and wait; later calls return at once.
        // The loop ends after 10000 sleeps of 1 ms even if no release comes.
        if (!m_bEntered.exchange(true, std::memory_order_relaxed)) {
            for (int i = 0; i < 10000 && !m_bRelease.load(std::memory_order_relaxed); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
    std::atomic<int> m_iCalls{0};
    std::atomic<bool> m_bEntered{false};
    std::atomic<bool> m_bRelease{false};
};

} // namespace

// Services register and unregister their recover objects while a walk runs on the timer
// thread: the walk then finds the registry as changed, and (under the thread sanitizer)
// nothing of the list is read and written unordered.
TEST_F(ReconnectTest, RegistryChangedWhileAWalkRunsIsSeenByIt)
{
    CHoldingRecover holding;
    CHoldingRecover later;
    later.m_bEntered = true; // never holds
    ASSERT_EQ(m_Reconnect.Register(eReconnectVoiceStream, &holding), 0u);
    // Entry 1 holds the walk. Behind it waits one entry whose type has no recover object yet and
    // one whose type has one now; the test swaps this before the walk reaches them.
    Queue(1, eReconnectVoiceStream);
    Queue(2, eReconnectEventChannel);
    Queue(3, eReconnectRealStream);
    ASSERT_TRUE(WaitFor([&] { return holding.m_bEntered.load(std::memory_order_relaxed); }));
    ASSERT_EQ(m_Reconnect.Register(eReconnectEventChannel, &later), 0u);
    ASSERT_EQ(m_Reconnect.Unregister(eReconnectRealStream), 0u);
    holding.m_bRelease.store(true, std::memory_order_relaxed);
    // The queue also empties of entry 3: its type has no recover object any more, so it leaves
    // without a call.
    ASSERT_TRUE(WaitFor([&] { return QueueLength() == 0; }));
    EXPECT_EQ(later.m_iCalls.load(), 1) << "the type registered during the walk is recovered in it";
    EXPECT_TRUE(m_Recover.Calls().empty()) << "the type unregistered during the walk is not";
    // Both recover objects are locals that end before TearDown stops the scheduler, so it must not
    // keep pointers to them.
    m_Reconnect.Unregister(eReconnectVoiceStream);
    m_Reconnect.Unregister(eReconnectEventChannel);
}
