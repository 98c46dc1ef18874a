// The reply events of a command session: signal and wait by serial, matching by
// serial and reply type id, serial choice, and a Destroy that never frees an event
// a thread still waits on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "sequenceeventset.h"

using ZEP_NWCommunicationEngine::CSequenceEvent;
using ZEP_NWCommunicationEngine::CSequenceEventSet;

namespace {

class SequenceEventSetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_set.Initialize(), 0u); }
    CSequenceEventSet m_set;
};

int64_t ElapsedMs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TEST(SequenceEvent, NotCreatedRefusesEveryOperation)
{
    CSequenceEvent event;
    EXPECT_EQ(event.signal(), 1u);
    EXPECT_EQ(event.wait(0), 1u);
    EXPECT_EQ(event.destroy(), 1u);
    EXPECT_NE(event.Compare(5), 0u);

    ASSERT_EQ(event.create(5), 0u);
    EXPECT_EQ(event.Compare(5), 0u);
    EXPECT_NE(event.Compare(6), 0u);
    EXPECT_EQ(event.signal(), 0u);
    EXPECT_EQ(event.wait(0), 0u); // the earlier signal was kept
    EXPECT_EQ(event.wait(0), 9u); // auto-reset
    EXPECT_EQ(event.destroy(), 0u);
    EXPECT_NE(event.Compare(5), 0u); // back to "not created"
}

TEST(SequenceEventSet, UnusableBeforeInitialize)
{
    CSequenceEventSet set;
    EXPECT_EQ(set.Add(1), 1u);
    EXPECT_EQ(set.Wait(1, 0), 1u);
    EXPECT_EQ(set.Signal(1), 1u);
    EXPECT_EQ(set.GetNumber(), 0u);
    EXPECT_EQ(set.Destroy(), 0u);
}

TEST_F(SequenceEventSetTest, UnknownSerialsFailAtOnce)
{
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_set.Wait(42, 5000), 1u);
    EXPECT_LT(ElapsedMs(start), 1000);
    EXPECT_EQ(m_set.Signal(42), 1u);
    EXPECT_EQ(m_set.Find(42), nullptr);

    ASSERT_EQ(m_set.Add(7), 0u);
    EXPECT_EQ(m_set.Remove(42), 1u);
    EXPECT_EQ(m_set.GetNumber(), 1u);
    EXPECT_EQ(m_set.SignalAll(), 0u);
    EXPECT_EQ(m_set.Add(0), 1u) << "serial 0 means not created";
}

TEST_F(SequenceEventSetTest, SignalBeforeWaitIsKeptAndTimeOutIsNine)
{
    ASSERT_EQ(m_set.Add(3), 0u);
    EXPECT_EQ(m_set.Signal(3), 0u);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_set.Wait(3, 5000), 0u);
    EXPECT_LT(ElapsedMs(start), 1000);

    start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_set.Wait(3, 100), 9u);
    int64_t elapsed = ElapsedMs(start);
    EXPECT_GE(elapsed, 90);
    EXPECT_LT(elapsed, 2000);
    EXPECT_EQ(m_set.Remove(3), 0u);
    EXPECT_EQ(m_set.GetNumber(), 0u);
}

TEST_F(SequenceEventSetTest, SignalWakesOnlyTheWaiterOfItsSerial)
{
    ASSERT_EQ(m_set.Add(10), 0u);
    ASSERT_EQ(m_set.Add(11), 0u);
    std::atomic<uint32_t> result10{99}, result11{99};
    std::thread waiter10([&] { result10 = m_set.Wait(10, 5000); });
    std::thread waiter11([&] { result11 = m_set.Wait(11, 300); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_set.Signal(10), 0u);
    waiter10.join();
    waiter11.join();
    EXPECT_EQ(result10.load(), 0u);
    EXPECT_EQ(result11.load(), 9u);
}

TEST_F(SequenceEventSetTest, MatchNeedsSerialAndReplyType)
{
    ASSERT_EQ(m_set.Add(20, 25), 0u); // awaits a reply of type 25
    ASSERT_EQ(m_set.Add(21), 0u);     // awaits no particular type
    struct Case {
        uint32_t serial;
        uint32_t typeId;
        uint32_t expected;
    } cases[] = {
        {20, 25, 0}, // serial and type match
        {20, 78, 1}, // a device notice that carries a pending serial
        {22, 25, 1}, // no such serial
        {21, 78, 0}, // the request recorded no reply type
        {0, 25, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_set.Match(c.serial, c.typeId), c.expected) << c.serial << "/" << c.typeId;
}

TEST_F(SequenceEventSetTest, ReserveSkipsZeroAndPendingSerials)
{
    std::set<uint32_t> seen;
    for (int i = 0; i < 33; ++i) {
        uint32_t serial = 0;
        ASSERT_EQ(m_set.Reserve(25, &serial), 0u);
        EXPECT_NE(serial, 0u);
        EXPECT_LE(serial, CSequenceEventSet::kMaxSerial);
        EXPECT_TRUE(seen.insert(serial).second) << "serial " << serial << " handed out twice";
        EXPECT_EQ(m_set.Match(serial, 25), 0u);
    }
    EXPECT_EQ(m_set.GetNumber(), 33u);

    // Keep one serial pending while the counter runs through the whole range and
    // wraps: the pending one is never handed out again and 0 never appears.
    uint32_t held = *seen.begin();
    for (uint32_t s : seen) {
        if (s != held) {
            ASSERT_EQ(m_set.Remove(s), 0u);
        }
    }
    for (uint32_t i = 0; i < CSequenceEventSet::kMaxSerial + 10; ++i) {
        uint32_t serial = 0;
        ASSERT_EQ(m_set.Reserve(25, &serial), 0u);
        ASSERT_NE(serial, 0u);
        ASSERT_NE(serial, held);
        ASSERT_EQ(m_set.Remove(serial), 0u);
    }
    EXPECT_EQ(m_set.GetNumber(), 1u);
}

TEST_F(SequenceEventSetTest, ConcurrentReservationsNeverShareASerial)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    std::vector<std::vector<uint32_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                uint32_t serial = 0;
                if (m_set.Reserve(25, &serial) == 0)
                    got[t].push_back(serial);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    std::set<uint32_t> all;
    for (auto& v : got) {
        EXPECT_EQ(v.size(), static_cast<size_t>(kPerThread));
        all.insert(v.begin(), v.end());
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
    EXPECT_EQ(m_set.GetNumber(), static_cast<uint32_t>(kThreads * kPerThread));
}

TEST_F(SequenceEventSetTest, SignalAllWakesEveryWaiter)
{
    constexpr int kWaiters = 6;
    std::vector<std::thread> threads;
    std::atomic<int> woken{0};
    for (int i = 0; i < kWaiters; ++i) {
        ASSERT_EQ(m_set.Add(100 + i), 0u);
        threads.emplace_back([&, i] {
            if (m_set.Wait(100 + i, 10000) == 0)
                ++woken;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_set.SignalAll(), 0u);
    for (auto& th : threads)
        th.join();
    EXPECT_LT(ElapsedMs(start), 5000);
    EXPECT_EQ(woken.load(), kWaiters);
    EXPECT_EQ(m_set.GetNumber(), static_cast<uint32_t>(kWaiters));
}

// Destroy while threads sleep on their events (or are about to): every waiter
// wakes with 1, Destroy returns only after all have left, and nothing is freed
// under them (the sanitizers would report it).
TEST_F(SequenceEventSetTest, DestroyWaitsUntilEveryWaiterHasLeft)
{
    constexpr int kWaiters = 8;
    std::atomic<int> inside{0}, left{0};
    std::vector<uint32_t> results(kWaiters, 99);
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        ASSERT_EQ(m_set.Add(200 + i), 0u);
        threads.emplace_back([&, i] {
            ++inside;
            results[i] = m_set.Wait(200 + i, 20000);
            ++left;
        });
    }
    while (inside.load() < kWaiters)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_set.Destroy(), 0u);
    EXPECT_LT(ElapsedMs(start), 5000);
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(left.load(), kWaiters);
    for (uint32_t r : results)
        EXPECT_EQ(r, 1u);
    EXPECT_EQ(m_set.GetNumber(), 0u);

    // A caller that comes after Destroy fails at once; Initialize reopens the set.
    EXPECT_EQ(m_set.Wait(200, 5000), 1u);
    EXPECT_EQ(m_set.Add(1), 1u);
    ASSERT_EQ(m_set.Initialize(), 0u);
    EXPECT_EQ(m_set.Add(1), 0u);
}

TEST_F(SequenceEventSetTest, RemoveRefusesAnEventSomeoneWaitsOn)
{
    ASSERT_EQ(m_set.Add(9), 0u);
    std::atomic<uint32_t> result{99};
    std::thread waiter([&] {
        // Retries while the event is briefly missing (see below); bounded in time.
        auto begin = std::chrono::steady_clock::now();
        uint32_t r = 1;
        while (r == 1 && ElapsedMs(begin) < 5000)
            r = m_set.Wait(9, 5000);
        result = r;
    });
    // Until the waiter is inside Wait, Remove succeeds: put the event back and
    // try again. Once it is inside, Remove refuses the event.
    auto start = std::chrono::steady_clock::now();
    bool refused = false;
    while (!refused && ElapsedMs(start) < 3000) {
        if (m_set.Remove(9) != 0) {
            refused = true;
        } else {
            ASSERT_EQ(m_set.Add(9), 0u);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(m_set.GetNumber(), 1u);
    EXPECT_EQ(m_set.Signal(9), 0u);
    waiter.join();
    EXPECT_EQ(result.load(), 0u);
    EXPECT_EQ(m_set.Remove(9), 0u);
}
