// The destroyer: jobs run on its own thread, one at a time, in the order pushed; Stop
// lets the job in hand finish and drops the rest; jobs outside a run are dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "destroyer.h"
#include "service/service_support.h"

using namespace ZEP_ApplicationLayer;
using service_test::WaitFor;

namespace {

// The type the recorder is registered under. A job finds its handler through this value in word 0.
const eDestroyResourceType kTestType = static_cast<eDestroyResourceType>(200);

tagDestroyParameter Job(uint32_t type, uint32_t mark)
{
    tagDestroyParameter job = {};
    job.m_adwWord[0] = type;
    job.m_adwWord[1] = mark;
    return job;
}

// Records the mark (word 1) and the thread of every job it runs. A job whose mark is the
// gate mark waits until Release.
class CRecorder : public IDestroy {
public:
    // Runs on the destroyer's thread while the test thread watches. The gate mark, chain mark and
    // chain target are read without the lock, so a test must set them before it pushes the job
    // they concern.
    uint32_t Destroy(const tagDestroyParameter* parameter) override
    {
        uint32_t mark = parameter->m_adwWord[1];
        if (mark == m_dwGateMark) {
            std::unique_lock<std::mutex> lock(m_Lock);
            m_bEntered = true;
            m_Cond.notify_all();
            // The wait gives up the lock, so Release and Marks can get in. It is bounded because a
            // test that fails before Release still reaches Stop in TearDown, which waits for this
            // job. A gated job's mark is recorded only after the gate opens.
            m_Cond.wait_for(lock, std::chrono::seconds(10), [this] { return m_bReleased; });
        }
        // The push is made with the recorder's lock free. The follower's mark is one higher and so
        // no longer the chain mark, which ends the chain after one step: 10 pushes 11, and 11
        // pushes nothing.
        if (mark == m_dwChainMark && m_pChainTarget != nullptr) {
            tagDestroyParameter next = Job(kTestType, mark + 1);
            m_pChainTarget->Push(&next);
        }
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Marks.push_back(mark);
        m_Threads.push_back(static_cast<uint32_t>(::gettid()));
        return 1; // the destroyer ignores the result
    }
    std::vector<uint32_t> Marks()
    {
        // Returns a copy taken under the lock, so the caller can examine it while the worker goes
        // on appending.
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Marks;
    }
    std::vector<uint32_t> Threads()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Threads;
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Cond.wait_for(lock, std::chrono::seconds(5), [this] { return m_bEntered; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bReleased = true;
        // WaitEntered and the gate wait on the same condition variable, each with its own flag,
        // hence notify_all.
        m_Cond.notify_all();
    }

    // No test pushes a job with this mark, so gate and chain stay off until a test sets them.
    uint32_t m_dwGateMark = 0xFFFFFFFFu;
    uint32_t m_dwChainMark = 0xFFFFFFFFu;
    IDestroyer* m_pChainTarget = nullptr;

private:
    std::mutex m_Lock;
    std::condition_variable m_Cond;
    bool m_bEntered = false;
    bool m_bReleased = false;
    std::vector<uint32_t> m_Marks;
    std::vector<uint32_t> m_Threads;
};

class DestroyerTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test early. The recorder is declared after the
    // destroyer and so is destroyed first; the worker must have stopped by then or it could call a
    // dead recorder.
    void TearDown() override { m_Destroyer.Stop(); }

    CDestroyer m_Destroyer;
    CRecorder m_Recorder;
};

} // namespace

TEST_F(DestroyerTest, RunsJobsInPushOrderOnItsOwnThread)
{
    ASSERT_EQ(m_Destroyer.Start(), 0u);
    ASSERT_EQ(m_Destroyer.Register(kTestType, &m_Recorder), 0u);
    for (uint32_t mark : {1u, 2u, 3u}) {
        tagDestroyParameter job = Job(kTestType, mark);
        EXPECT_EQ(m_Destroyer.Push(&job), 0u);
    }
    // Push returns before the job has run, so the result has to be waited for.
    ASSERT_TRUE(WaitFor([&] { return m_Recorder.Marks().size() == 3; }));
    EXPECT_EQ(m_Recorder.Marks(), (std::vector<uint32_t>{1, 2, 3}));
    uint32_t worker = m_Destroyer.GetThreadId();
    EXPECT_NE(worker, 0u);
    EXPECT_NE(worker, static_cast<uint32_t>(::gettid()));
    for (uint32_t thread : m_Recorder.Threads())
        EXPECT_EQ(thread, worker);
}

TEST_F(DestroyerTest, JobOfUnregisteredTypeIsDroppedAndTheNextStillRuns)
{
    ASSERT_EQ(m_Destroyer.Start(), 0u);
    ASSERT_EQ(m_Destroyer.Register(kTestType, &m_Recorder), 0u);
    tagDestroyParameter unknown = Job(5, 1);
    tagDestroyParameter known = Job(kTestType, 2);
    // Push also returns 0 for a type with no handler, so its result cannot show the drop. The
    // known job queued behind does: once mark 2 is there, the unknown job has been passed over.
    EXPECT_EQ(m_Destroyer.Push(&unknown), 0u);
    EXPECT_EQ(m_Destroyer.Push(&known), 0u);
    ASSERT_TRUE(WaitFor([&] { return !m_Recorder.Marks().empty(); }));
    EXPECT_EQ(m_Recorder.Marks(), (std::vector<uint32_t>{2}));
}

TEST_F(DestroyerTest, JobMayPushAFurtherJobThatRunsAfterIt)
{
    m_Recorder.m_dwChainMark = 10;
    m_Recorder.m_pChainTarget = &m_Destroyer;
    ASSERT_EQ(m_Destroyer.Start(), 0u);
    ASSERT_EQ(m_Destroyer.Register(kTestType, &m_Recorder), 0u);
    // A gate job holds the worker until both jobs are queued, so that the first cannot
    // run (and push its follower) before the second is in the queue.
    m_Recorder.m_dwGateMark = 5;
    tagDestroyParameter gate = Job(kTestType, 5);
    tagDestroyParameter first = Job(kTestType, 10);
    tagDestroyParameter second = Job(kTestType, 20);
    m_Destroyer.Push(&gate);
    ASSERT_TRUE(m_Recorder.WaitEntered());
    m_Destroyer.Push(&first);
    m_Destroyer.Push(&second);
    m_Recorder.Release();
    ASSERT_TRUE(WaitFor([&] { return m_Recorder.Marks().size() == 4; }));
    // Job 10 pushes 11 while 20 is already queued, so 11 goes to the tail. A push that ran the job
    // at once would put 11 ahead of 20.
    EXPECT_EQ(m_Recorder.Marks(), (std::vector<uint32_t>{5, 10, 20, 11}));
}

TEST_F(DestroyerTest, StopWaitsForTheJobInHandAndDropsTheQueuedOnes)
{
    m_Recorder.m_dwGateMark = 1;
    ASSERT_EQ(m_Destroyer.Start(), 0u);
    ASSERT_EQ(m_Destroyer.Register(kTestType, &m_Recorder), 0u);
    for (uint32_t mark : {1u, 2u, 3u}) {
        tagDestroyParameter job = Job(kTestType, mark);
        m_Destroyer.Push(&job);
    }
    // Job 1 must be in hand, not merely queued, before Stop is called, or Stop could drop it as
    // well.
    ASSERT_TRUE(m_Recorder.WaitEntered());
    std::atomic<bool> stopped{false};
    // Stop blocks until the gate opens, and this thread has to open it, so Stop needs a thread of
    // its own.
    std::thread stopper([&] {
        m_Destroyer.Stop();
        stopped = true;
    });
    // Time for a Stop that does not wait to show itself by returning. It also lets Stop take hold
    // before the release; otherwise the worker could go on to jobs 2 and 3.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(stopped.load()) << "Stop returned while a job was running";
    m_Recorder.Release();
    stopper.join();
    EXPECT_EQ(m_Recorder.Marks(), (std::vector<uint32_t>{1}));
}

TEST_F(DestroyerTest, JobsPushedWhileNotRunningNeverRun)
{
    tagDestroyParameter before = Job(kTestType, 1);
    // A stopped destroyer still answers 0 to a push, so the caller is not told that the job was
    // dropped.
    EXPECT_EQ(m_Destroyer.Push(&before), 0u);
    ASSERT_EQ(m_Destroyer.Start(), 0u);
    ASSERT_EQ(m_Destroyer.Register(kTestType, &m_Recorder), 0u);
    tagDestroyParameter during = Job(kTestType, 2);
    m_Destroyer.Push(&during);
    ASSERT_TRUE(WaitFor([&] { return m_Recorder.Marks().size() == 1; }));
    ASSERT_EQ(m_Destroyer.Stop(), 0u);
    tagDestroyParameter after = Job(kTestType, 3);
    EXPECT_EQ(m_Destroyer.Push(&after), 0u);
    // A restarted destroyer does not run what was pushed while it was stopped either.
    ASSERT_EQ(m_Destroyer.Start(), 0u);
    ASSERT_EQ(m_Destroyer.Register(kTestType, &m_Recorder), 0u);
    // Jobs run in push order, so a kept job 3 would have been recorded before this one. Seeing 4
    // directly after 2 proves it was dropped, with no need to wait for something not to happen.
    tagDestroyParameter marker = Job(kTestType, 4);
    m_Destroyer.Push(&marker);
    ASSERT_TRUE(WaitFor([&] { return m_Recorder.Marks().size() == 2; }));
    EXPECT_EQ(m_Recorder.Marks(), (std::vector<uint32_t>{2, 4}));
}

TEST_F(DestroyerTest, RegistryUsesTheFirstRegistrationAndUnregisterReportsAbsentTypes)
{
    CRecorder second;
    EXPECT_EQ(m_Destroyer.Unregister(kTestType), 1u);
    ASSERT_EQ(m_Destroyer.Register(kTestType, &m_Recorder), 0u);
    ASSERT_EQ(m_Destroyer.Register(kTestType, &second), 0u);
    // Both registrations were made before the start, so the registry can be filled while the
    // destroyer is stopped.
    ASSERT_EQ(m_Destroyer.Start(), 0u);
    tagDestroyParameter job = Job(kTestType, 1);
    m_Destroyer.Push(&job);
    ASSERT_TRUE(WaitFor([&] { return m_Recorder.Marks().size() == 1; }));
    EXPECT_TRUE(second.Marks().empty());
    // Each call removes one registration, so two succeed and the third finds none. They also take
    // out the pointer to the local recorder, which is destroyed before TearDown stops the worker.
    EXPECT_EQ(m_Destroyer.Unregister(kTestType), 0u);
    EXPECT_EQ(m_Destroyer.Unregister(kTestType), 0u);
    EXPECT_EQ(m_Destroyer.Unregister(kTestType), 1u);
}

TEST_F(DestroyerTest, StartTwiceFailsAndStopWhenStoppedIsHarmless)
{
    ASSERT_EQ(m_Destroyer.Start(), 0u);
    // The refused second start leaves the running one in place, and the Stop below still ends it.
    EXPECT_EQ(m_Destroyer.Start(), 1u);
    EXPECT_EQ(m_Destroyer.Stop(), 0u);
    EXPECT_EQ(m_Destroyer.Stop(), 0u);
    EXPECT_EQ(m_Destroyer.Start(), 0u);
}
