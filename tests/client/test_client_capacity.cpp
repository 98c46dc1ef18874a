// 512 logins at once, each with its own handle, the 513th refused; the library's stop
// with every login open ends them all and leaves none of the library's threads behind.
#include "client/client_support.h"

#include <atomic>
#include <set>

#include "kit/kit_support.h"

using namespace client_test;

TEST(ClientCapacity, FiveHundredTwelveLoginsThenRefusalAndAStopThatEndsThemAll)
{
    kst_emu::Emulator emulator;
    // The emulator's limit lies well above 512, leaving the library's own limit to refuse the next
    // login.
    ASSERT_TRUE(emulator.Start({"--user", std::string(kUser) + ":" + kPassword, "--max-connections", "1100",
                                "--heartbeat", "5000"}))
        << emulator.LastError();
    // Counted before Kestrion_Start, so the library's threads are not part of it.
    const int baseline = kit_test::ThreadCount();
    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 10000);
    ASSERT_EQ(Kestrion_Start(), 0u);

    constexpr int kThreads = 16;
    constexpr int kPerThread = 32;
    // Sized before the threads start and never grown. Each thread writes only its own 32 slots, so
    // no lock is needed: thread 2, login 5 uses slot 69.
    std::vector<uint32_t> handles(kThreads * kPerThread, 0xFFFFFFFFu);
    std::vector<uint32_t> results(kThreads * kPerThread, 0xFFFFFFFFu);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                KestrionLoginInfo info = LoginInfo(emulator.CommandPort());
                const int k = t * kPerThread + i;
                results[k] = Kestrion_UserLogin(&handles[k], &info);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 512 different handles, all below 512, mean that each number from 0 to 511 was given out
    // once.
    std::set<uint32_t> distinct;
    for (size_t k = 0; k < handles.size(); ++k) {
        EXPECT_EQ(results[k], 0u) << k;
        EXPECT_LT(handles[k], 512u) << k;
        distinct.insert(handles[k]);
    }
    EXPECT_EQ(distinct.size(), 512u);
    EXPECT_EQ(ClientCount(), 512u);

    // A refused login must leave the caller's handle as it was, hence the odd starting value.
    uint32_t extra = 77;
    KestrionLoginInfo info = LoginInfo(emulator.CommandPort());
    EXPECT_EQ(Kestrion_UserLogin(&extra, &info), 1u);
    EXPECT_EQ(extra, 77u);

    EXPECT_EQ(Kestrion_Stop(), 0u);
    // Handle 0 was in use until the stop, which ended its login.
    EXPECT_EQ(Kestrion_UserLogout(0), 2u);
    EXPECT_TRUE(WaitFor([&] { return kit_test::ThreadCount() <= baseline; }, 5000))
        << kit_test::ThreadCount() << " threads, " << baseline << " before the start";
    // Every connection was closed by the stop.
    EXPECT_TRUE(WaitFor([&] { return emulator.LogLines("CLOSE").size() >= 512; }, 10000));
    // The attribute outlives the stop, so later tests get their usual timeout back.
    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 3000);
    emulator.Stop();
}
