// Starting and stopping the library: the result codes, a restart, the threads it leaves
// behind (none), a start that fails part-way (undone, so the library can start again),
// and a stop from inside a callback thread of the library.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "functionmanager.h"
#include "kestrion.h"
#include "globalobject.h"
#include "service/service_support.h"

using namespace ZEP_ApplicationLayer;
using kit_test::SettledThreadCount;
using kit_test::ThreadCount;
using service_test::WaitFor;

namespace {

// Starts and stops the whole library through its public calls and checks the result codes, the
// service state and the number of threads in the process. Start failures are forced by a step
// filter that compares each step it is asked about with this number, so a test picks the failing
// step by storing it here. The fixture counts the threads first; at the end it clears the filter,
// stops a library that still runs and requires the old count again. The services come from one
// global object, so their state carries over from test to test.
std::atomic<uint32_t> g_failingStep{0};

// A plain function without context, because the filter is set as a function pointer; the chosen
// step therefore has to be a global. Returning 1 makes the step fail.
uint32_t FailSelectedStep(uint32_t step)
{
    return step == g_failingStep.load() ? 1 : 0;
}

// The type number under which the tests register their job. A pushed parameter must carry the same
// value in its first word to reach it.
const eDestroyResourceType kTestType = static_cast<eDestroyResourceType>(201);

// A destroy job that stands for a host callback on a library thread.
class CCallbackJob : public IDestroy {
public:
    uint32_t Destroy(const tagDestroyParameter* parameter) override
    {
        // The second word chooses the behaviour: 1 calls Kestrion_Stop from this thread, 0 only
        // counts the run.
        if (parameter->m_adwWord[1] == 1) {
            // Marks the thread as being inside a host callback until the end of the block, so the
            // stop has to be called while this object lives.
            CHostCallbackScope scope;
            m_dwStopResult = Kestrion_Stop();
        }
        // Counted last: a test that has seen the run can rely on the stop result being stored
        // already.
        m_dwRuns.fetch_add(1);
        return 0;
    }
    std::atomic<uint32_t> m_dwStopResult{0xFFFFFFFFu};
    std::atomic<uint32_t> m_dwRuns{0};
};

class StartStopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CCorvaneService::SetStartStepFilter(nullptr);
        m_iThreadsBefore = ThreadCount();
    }
    void TearDown() override
    {
        CCorvaneService::SetStartStepFilter(nullptr);
        // Only a library that is still running is stopped here, so tests may end in either state.
        if (Service().CheckStarted() == 0)
            Kestrion_Stop();
        // The count is compared after the stop and given time to settle, since an ended thread may
        // take a moment to leave the process's list.
        EXPECT_EQ(SettledThreadCount(m_iThreadsBefore), m_iThreadsBefore);
    }
    static CCorvaneService& Service() { return GetGlobalObject().GetClientService(); }
    static tagFunctionRecord Record(int32_t index)
    {
        // Filled with nines, so a Get that wrote nothing would not pass for a default record.
        tagFunctionRecord record = {9, 9, 9, 9};
        GetGlobalObject().GetFunctionManager().Get(index, &record);
        return record;
    }
    static bool Equal(const tagFunctionRecord& record, uint32_t major, uint32_t minor)
    {
        return record.Major == major && record.Minor == minor && record.Revision == 0 && record.Reserved == 0;
    }

    int m_iThreadsBefore = 0;
};

} // namespace

TEST_F(StartStopTest, StopBeforeAnyStartAndTwiceGivesTwo)
{
    // A stop leaves eServiceStopping, not this state, so the check holds only while no earlier
    // test has started the library.
    EXPECT_EQ(Service().GetServiceState(), uint32_t{CCorvaneService::eServiceStopped});
    EXPECT_EQ(Kestrion_Stop(), 2u);
    ASSERT_EQ(Kestrion_Start(), 0u);
    EXPECT_EQ(Kestrion_Stop(), 0u);
    EXPECT_EQ(Service().GetServiceState(), uint32_t{CCorvaneService::eServiceStopping});
    EXPECT_NE(Service().CheckStarted(), 0u);
    EXPECT_EQ(Kestrion_Stop(), 2u);
    // The attributes do not need a started library.
    EXPECT_EQ(Kestrion_SetAttribute(2, 4500), 0u);
    uint32_t value = 0;
    EXPECT_EQ(Kestrion_GetAttribute(2, &value), 0u);
    EXPECT_EQ(value, 4500u);
    // Attributes outlive a stop and the test itself, so the value is put back for the tests that
    // follow.
    EXPECT_EQ(Kestrion_SetAttribute(2, 3000), 0u);
}

// Each direction works once: a second install and a restore with nothing installed both give 1.
TEST_F(StartStopTest, CaptureDumpSwitchInstallsAndRestoresTheFilterOnce)
{
    EXPECT_EQ(Service().SetCaptureDump(0), 1u); // nothing installed yet
    EXPECT_EQ(Service().SetCaptureDump(1), 0u);
    EXPECT_EQ(Service().SetCaptureDump(1), 1u);
    EXPECT_EQ(Service().SetCaptureDump(0), 0u);
    EXPECT_EQ(Service().SetCaptureDump(0), 1u);
}

TEST_F(StartStopTest, SecondStartGivesThirteenAndChangesNothing)
{
    ASSERT_EQ(Kestrion_Start(), 0u);
    // Taken after the first start, so the comparison below shows that the refused start neither
    // added nor ended a thread.
    int running = ThreadCount();
    EXPECT_GE(running, m_iThreadsBefore + 4); // socket guard, destroyer, reconnect, heartbeat
    EXPECT_EQ(Kestrion_Start(), 13u);
    EXPECT_EQ(ThreadCount(), running);
    EXPECT_EQ(Service().CheckStarted(), 0u);
}

TEST_F(StartStopTest, StopEndsEveryThreadTheStartMade)
{
    ASSERT_EQ(Kestrion_Start(), 0u);
    // Makes sure the start really added threads; otherwise the final check would prove nothing.
    EXPECT_GT(ThreadCount(), m_iThreadsBefore);
    ASSERT_EQ(Kestrion_Stop(), 0u);
    EXPECT_EQ(SettledThreadCount(m_iThreadsBefore), m_iThreadsBefore);
}

TEST_F(StartStopTest, RestartWorksAndRestoresTheFunctionDefaults)
{
    ASSERT_EQ(Kestrion_Start(), 0u);
    EXPECT_TRUE(Equal(Record(17), 1, 1));
    // Changed to 3.3.3, so that the 1.1 found after the restart must come from the start setting
    // the defaults again.
    tagFunctionRecord changed = {3, 3, 3, 0};
    ASSERT_EQ(GetGlobalObject().GetFunctionManager().Set(17, &changed), 0u);
    ASSERT_EQ(Kestrion_Stop(), 0u);
    ASSERT_EQ(Kestrion_Start(), 0u);
    EXPECT_EQ(Service().CheckStarted(), 0u);
    EXPECT_TRUE(Equal(Record(17), 1, 1));
    EXPECT_TRUE(Equal(Record(1), 1, 0));
    for (int32_t index : {14, 25, 26})
        EXPECT_TRUE(Equal(Record(index), 0, 0)) << index;
}

TEST_F(StartStopTest, StartThatFailsPartWayIsUndoneAndALaterStartSucceeds)
{
    CCorvaneService::SetStartStepFilter(&FailSelectedStep);
    for (uint32_t step = CCorvaneService::eStepSocketLibrary; step <= CCorvaneService::eStepCount; ++step) {
        // A console failure does not fail the start, so this step would break the expectations
        // below; it has its own test.
        if (step == CCorvaneService::eStepConsole)
            continue;
        SCOPED_TRACE(step);
        uint32_t stateBefore = Service().GetServiceState();
        g_failingStep = step;
        EXPECT_EQ(Kestrion_Start(), 1u);
        EXPECT_EQ(Service().GetServiceState(), stateBefore);
        ZEP_System::tagStateLine progress;
        EXPECT_EQ(Service().GetState(&progress), 0u);
        // The progress record names the step that failed as 100 plus its number, so a failure at
        // step 3 gives 103.
        EXPECT_EQ(progress.Line(), 100 + step);
        EXPECT_EQ(Kestrion_Stop(), 2u);
        EXPECT_EQ(SettledThreadCount(m_iThreadsBefore), m_iThreadsBefore);
        // The filter stays installed but now matches no step, so the same library must start after
        // the undone attempt.
        g_failingStep = 0;
        ASSERT_EQ(Kestrion_Start(), 0u);
        ASSERT_EQ(Kestrion_Stop(), 0u);
    }
}

TEST_F(StartStopTest, ConsoleThatCannotStartDoesNotStopTheLibrary)
{
    CCorvaneService::SetStartStepFilter(&FailSelectedStep);
    g_failingStep = CCorvaneService::eStepConsole;
    EXPECT_EQ(Kestrion_Start(), 0u);
    EXPECT_EQ(Service().CheckStarted(), 0u);
    EXPECT_EQ(Kestrion_Stop(), 0u);
}

TEST_F(StartStopTest, ServiceThatRefusesToStartTwiceUndoesTheEarlierSteps)
{
    // The destroyer already runs, so the start fails at its step; the socket guard that
    // was started before it must be stopped again.
    IDestroyer& destroyer = GetGlobalObject().GetDestroyer();
    ASSERT_EQ(destroyer.Start(), 0u);
    EXPECT_EQ(Kestrion_Start(), 1u);
    ZEP_System::CSocketGuard& guard = GetGlobalObject().GetSocketGuard();
    // Starting the guard by hand succeeds only if the failed start had stopped it. It is stopped
    // again so that the full start at the end finds it free.
    EXPECT_EQ(guard.Start(10000, 6), 0u) << "the socket guard was left running";
    EXPECT_EQ(guard.Stop(), 0u);
    ASSERT_EQ(destroyer.Stop(), 0u);
    EXPECT_EQ(Kestrion_Start(), 0u);
}

TEST_F(StartStopTest, ServicesRunOnlyBetweenStartAndStop)
{
    IDestroyer& destroyer = GetGlobalObject().GetDestroyer();
    IReconnect& reconnect = GetGlobalObject().GetReconnect();
    CCallbackJob job;
    tagDestroyParameter parameter = {};
    parameter.m_adwWord[0] = kTestType;
    tagReconnectParameter request = {};
    request.m_eType = 99;
    uint32_t id = 0;

    EXPECT_EQ(reconnect.Reconnect(&request, &id), 1u);
    ASSERT_EQ(destroyer.Register(kTestType, &job), 0u);
    destroyer.Push(&parameter); // before the start: dropped
    ASSERT_EQ(Kestrion_Start(), 0u);
    EXPECT_EQ(reconnect.Reconnect(&request, &id), 0u);
    EXPECT_EQ(id, 1u);
    destroyer.Push(&parameter);
    ASSERT_TRUE(WaitFor([&] { return job.m_dwRuns.load() == 1; }));
    ASSERT_EQ(Kestrion_Stop(), 0u);
    destroyer.Push(&parameter); // after the stop: dropped
    EXPECT_EQ(reconnect.Reconnect(&request, &id), 1u);
    // A second run gives the job pushed after the stop a chance to show up. The count must still
    // be 1, so neither dropped push was kept.
    ASSERT_EQ(Kestrion_Start(), 0u);
    ASSERT_EQ(Kestrion_Stop(), 0u);
    EXPECT_EQ(job.m_dwRuns.load(), 1u);
    // The job is a local object, while the destroyer lives on in the global object and must not
    // keep a pointer to it.
    destroyer.Unregister(kTestType);
}

TEST_F(StartStopTest, StopFromInsideACallbackFailsFastWithOne)
{
    ASSERT_EQ(Kestrion_Start(), 0u);
    IDestroyer& destroyer = GetGlobalObject().GetDestroyer();
    CCallbackJob job;
    ASSERT_EQ(destroyer.Register(kTestType, &job), 0u);
    tagDestroyParameter parameter = {};
    parameter.m_adwWord[0] = kTestType;
    parameter.m_adwWord[1] = 1;
    destroyer.Push(&parameter);
    ASSERT_TRUE(WaitFor([&] { return job.m_dwRuns.load() == 1; }));
    EXPECT_EQ(job.m_dwStopResult.load(), 1u);
    // The refused stop must leave the library running, so that the stop from the test's own thread
    // below succeeds.
    EXPECT_EQ(Service().CheckStarted(), 0u);
    EXPECT_FALSE(IsInHostCallback());
    EXPECT_EQ(Kestrion_Stop(), 0u);
    destroyer.Unregister(kTestType);
}
