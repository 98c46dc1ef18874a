// The stream keep-alive over stand-in streams: ticks counted per registration, the
// examination at the tick limit and what each answer does, the list operations, the
// start and stop edges, and the real timer driving the ticks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "live/livepeer.h"
#include "template/tkeepalive.h"

namespace {

// A watched stream: counts its examinations and answers as told.
struct Watched {
    uint32_t CheckDeath()
    {
        calls.fetch_add(1);
        return answer.load();
    }
    std::atomic<uint32_t> calls{0};
    std::atomic<uint32_t> answer{0};
};

using KeepAlive = ZEP_CommonKit::TKeepAlive<Watched>;

// Running, with a period so long that only the test's own RunTask calls tick.
class KeepAliveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(keepAlive.Start(3600 * 1000, 6), 0u); }
    void TearDown() override { keepAlive.Stop(); }
    void Tick(int n)
    {
        for (int i = 0; i < n; ++i)
            keepAlive.RunTask();
    }
    KeepAlive keepAlive;
};

TEST_F(KeepAliveTest, ExaminedAtTheSixthSilentTickAndForgottenOnZero)
{
    Watched quiet, busy;
    keepAlive.Add(&quiet);
    keepAlive.Add(&busy);
    for (int round = 0; round < 4; ++round) {
        Tick(5);
        EXPECT_EQ(keepAlive.Refresh(&busy), 0u) << "refreshed more often than the limit";
    }
    // quiet was examined at its sixth silent tick and answered 0.
    EXPECT_EQ(quiet.calls.load(), 1u);
    EXPECT_EQ(keepAlive.Refresh(&quiet), 1u) << "its answer 0 made the keep-alive forget it";
    EXPECT_EQ(busy.calls.load(), 0u);

    Tick(5);
    EXPECT_EQ(busy.calls.load(), 0u);
    Tick(1);
    EXPECT_EQ(busy.calls.load(), 1u) << "the sixth tick after the last refresh";
}

TEST_F(KeepAliveTest, ANonZeroAnswerIsAskedAgainEveryTickUntilRefreshed)
{
    Watched stream;
    stream.answer.store(1);
    keepAlive.Add(&stream);
    Tick(8);
    EXPECT_EQ(stream.calls.load(), 3u) << "ticks 6, 7 and 8";
    EXPECT_EQ(keepAlive.Refresh(&stream), 0u);
    Tick(5);
    EXPECT_EQ(stream.calls.load(), 3u);
    stream.answer.store(0);
    Tick(1);
    EXPECT_EQ(stream.calls.load(), 4u);
    Tick(10);
    EXPECT_EQ(stream.calls.load(), 4u) << "gone after answering 0";
    EXPECT_EQ(keepAlive.Remove(&stream), 1u);
}

TEST_F(KeepAliveTest, ListOperations)
{
    Watched a, b;
    EXPECT_EQ(keepAlive.Refresh(&a), 1u) << "not registered: not added either";
    EXPECT_EQ(keepAlive.Remove(&a), 1u);
    Tick(10);
    EXPECT_EQ(a.calls.load(), 0u);

    // Added twice, it stands twice; one Remove erases one pair.
    keepAlive.Add(&a);
    keepAlive.Add(&a);
    keepAlive.Add(&b);
    Tick(6);
    EXPECT_EQ(a.calls.load(), 2u);
    EXPECT_EQ(b.calls.load(), 1u);

    keepAlive.Add(&a);
    keepAlive.Add(&a);
    EXPECT_EQ(keepAlive.Remove(&a), 0u);
    Tick(6);
    EXPECT_EQ(a.calls.load(), 3u) << "one pair left";
    EXPECT_EQ(keepAlive.Remove(&a), 1u);

    // Stop empties the list without telling the streams.
    keepAlive.Add(&a);
    keepAlive.Add(&b);
    EXPECT_EQ(keepAlive.Stop(), 0u);
    EXPECT_EQ(keepAlive.Refresh(&a), 1u);
    EXPECT_EQ(keepAlive.Refresh(&b), 1u);
    EXPECT_EQ(keepAlive.Start(3600 * 1000, 6), 0u);
}

TEST_F(KeepAliveTest, AStreamAddedTwiceIsFoundAtItsFirstPairThenAtItsSecond)
{
    Watched a;
    a.answer.store(1);
    keepAlive.Add(&a);
    Tick(3);
    keepAlive.Add(&a);
    Tick(2); // the pairs at 5 and 2
    EXPECT_EQ(keepAlive.Refresh(&a), 0u); // 0 and 2
    Tick(4); // 4 and 6
    EXPECT_EQ(a.calls.load(), 1u) << "the refresh reached the first pair only";
    EXPECT_EQ(keepAlive.Remove(&a), 0u); // the first goes, the second stays at 6
    EXPECT_EQ(keepAlive.Refresh(&a), 0u);
    Tick(5);
    EXPECT_EQ(a.calls.load(), 1u) << "the refresh reached the second pair";
    EXPECT_EQ(keepAlive.Remove(&a), 0u);

    // A first pair forgotten on its answer 0 hands the look-up on as well.
    Watched c;
    keepAlive.Add(&c);
    Tick(3);
    keepAlive.Add(&c); // 3 and 0
    Tick(3);           // the first examined at 6 and forgotten; the second at 3
    EXPECT_EQ(c.calls.load(), 1u);
    EXPECT_EQ(keepAlive.Refresh(&c), 0u);
    Tick(5);
    EXPECT_EQ(c.calls.load(), 1u);
    EXPECT_EQ(keepAlive.Remove(&c), 0u);
    EXPECT_EQ(keepAlive.Remove(&c), 1u);
    EXPECT_EQ(keepAlive.Refresh(&c), 1u);
}

TEST(KeepAlive, StartAndStopEdges)
{
    mediatest::LogCapture log;
    KeepAlive keepAlive;
    EXPECT_EQ(keepAlive.Stop(), 1u) << "never started";
    EXPECT_EQ(mediatest::LogCapture::Count({"client/src/inc/template/tkeepalive.h", "Stop", "Failed."}), 1u);
    EXPECT_EQ(keepAlive.Start(0, 6), 1u) << "the timer refuses a period of 0";
    EXPECT_EQ(keepAlive.IsRunning(), 0u);

    // The tick runs on the keep-alive's own thread, period after period.
    Watched stream;
    stream.answer.store(1);
    ASSERT_EQ(keepAlive.Start(10, 2), 0u);
    EXPECT_EQ(keepAlive.Start(10, 2), 1u) << "already running";
    keepAlive.Add(&stream);
    EXPECT_TRUE(livetest::WaitFor([&] { return stream.calls.load() >= 3; }, 5000));

    ZEP_System::tagStateLine control, thread;
    keepAlive.GetBlockState(&control, &thread);
    EXPECT_NE(control.Line(), 0u);
    EXPECT_NE(thread.Line(), 0u);

    EXPECT_EQ(keepAlive.Stop(), 0u);
    const uint32_t seen = stream.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stream.calls.load(), seen) << "no tick after Stop";
    EXPECT_EQ(keepAlive.Stop(), 1u);
}

} // namespace
