// Host calls on logins racing the library's stop and start. The stop gives back the
// memory of every client it stopped; a host call that found its client just before must
// still be able to use it to the end of the call, and one that comes after must be
// refused cleanly. Several host threads log in to the emulated device and loop over
// exports that take a login (configuration read, remote command, live connect, start,
// stop and disconnect, a search of the device's log, logout) while another thread stops
// and starts the library over
// and over. The device answers the data-size query "busy" until told otherwise, so that
// the query sleeps between its retries with its client in hand, as a stop comes. Every
// call runs under a watchdog; a freed client shows under the address sanitizer.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "livemgr/livemgr_support.h"
#include "races/callwatch.h"

namespace livemgr_test {
namespace {

using racetest::CallWatch;

constexpr uint32_t kNoLogin = 0xFFFFFFFFu;
constexpr size_t kHosts = 4;
constexpr int kCycles = 25;

// What the host threads saw succeed, so that the test knows the calls reached the device.
struct Seen {
    std::atomic<uint32_t> logins{0};
    std::atomic<uint32_t> configs{0};
    std::atomic<uint32_t> commands{0};
    std::atomic<uint32_t> sizes{0};
    std::atomic<uint32_t> searches{0};
    std::atomic<uint32_t> streams{0};
    std::atomic<uint32_t> logouts{0};
};

// Which stops came while a host call was in flight. The stopping thread holds the phase
// odd for the length of each stop (stop k is phase 2k + 1); a host call that began at
// the even phase 2k, outside any stop, and ended at a later phase was in flight when
// stop k began: the race this test is about. Calls that merely began during a stop
// (and were refused at once) are not counted.
class StopOverlap {
public:
    void StopBegins() { m_Phase.fetch_add(1); }
    void StopEnds() { m_Phase.fetch_add(1); }
    template <class Fn>
    uint32_t Host(Fn fn)
    {
        const uint32_t begin = m_Phase.load();
        const uint32_t result = fn();
        const uint32_t end = m_Phase.load();
        if (begin % 2 == 0 && end > begin && begin / 2 < kCycles) {
            m_Calls.fetch_add(1);
            m_Stops[begin / 2].store(true);
        }
        return result;
    }
    uint32_t Calls() const { return m_Calls.load(); }
    uint32_t Stops() const
    {
        uint32_t n = 0;
        for (const std::atomic<bool>& s : m_Stops)
            n += s.load() ? 1 : 0;
        return n;
    }

private:
    std::atomic<uint32_t> m_Phase{0};
    std::atomic<uint32_t> m_Calls{0};
    std::atomic<bool> m_Stops[kCycles] = {};
};

class StopStartRace : public StreamFixture {
protected:
    // One host thread: logs in whenever it has no login, then runs each export once per
    // round; every other round ends with a logout.
    void Host(size_t id, CallWatch& watch, StopOverlap& overlap, const std::atomic<bool>& cycling, Seen& seen)
    {
        auto run = [&](const char* what, auto fn) { return overlap.Host([&] { return watch.Run(id, what, fn); }); };
        const KestrionLoginInfo info = client_test::LoginInfo(m_Emulator.CommandPort());
        uint32_t login = kNoLogin;
        for (uint32_t round = 0; cycling.load(); ++round) {
            if (login == kNoLogin) {
                uint32_t handle = kNoLogin;
                if (run("Kestrion_UserLogin", [&] { return Kestrion_UserLogin(&handle, &info); }) != 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                login = handle;
                seen.logins.fetch_add(1);
            }
            BlockV2Small block;
            if (run("Kestrion_GetConfigV2", [&] { return Kestrion_GetConfigV2(login, block.Head()); }) == 0)
                seen.configs.fetch_add(1);
            if (run("Kestrion_ForceIFrame", [&] { return Kestrion_ForceIFrame(login, 1); }) == 0)
                seen.commands.fetch_add(1);
            if (id < 2 && run("Kestrion_GetDataSize", [&] { return DataSize(login); }) == 2)
                seen.sizes.fetch_add(1);
            if (id >= 2 && Search(id, watch, login, &overlap))
                seen.searches.fetch_add(1);
            KestrionRealStreamPara para{};
            para.channel = 1;
            para.mode = 1;
            para.type = 1;
            uint32_t stream = kNoLogin;
            if (run("Kestrion_RealStreamConnect",
                          [&] { return Kestrion_RealStreamConnect(&stream, login, &para); }) == 0) {
                run("Kestrion_StreamMediaControl start", [&] { return Kestrion_StreamMediaControl(stream, 1); });
                run("Kestrion_StreamMediaControl stop", [&] { return Kestrion_StreamMediaControl(stream, 2); });
                if (run("Kestrion_RealStreamDisconnect", [&] { return Kestrion_RealStreamDisconnect(stream); }) == 0)
                    seen.streams.fetch_add(1);
            }
            if (round % 2 == 1) {
                if (run("Kestrion_UserLogout", [&] { return Kestrion_UserLogout(login); }) == 0)
                    seen.logouts.fetch_add(1);
                login = kNoLogin;
            }
        }
        if (login != kNoLogin)
            run("Kestrion_UserLogout", [&] { return Kestrion_UserLogout(login); });
    }

    // A search of the device's log: connect, three records, disconnect; true when all
    // three came.
    static bool Search(size_t id, CallWatch& watch, uint32_t login, StopOverlap* overlap = nullptr)
    {
        auto run = [&](const char* what, auto fn) {
            return overlap != nullptr ? overlap->Host([&] { return watch.Run(id, what, fn); }) : watch.Run(id, what, fn);
        };
        KestrionLogQueryCondition condition;
        std::memset(&condition, 0, sizeof condition);
        condition.channel = 1;
        std::memcpy(condition.startTime, "20190305000000", 14);
        std::memcpy(condition.stopTime, "20190305235959", 14);
        uint32_t search = kNoLogin;
        if (run("Kestrion_HistoryLogQueryConnect",
                      [&] { return Kestrion_HistoryLogQueryConnect(&search, login, &condition); }) != 0)
            return false;
        uint32_t records = 0;
        for (int i = 0; i < 3; ++i) {
            KestrionLogQueryRecord record;
            if (run("Kestrion_HistoryLogQueryNext", [&] { return Kestrion_HistoryLogQueryNext(search, &record); }) == 0)
                ++records;
        }
        run("Kestrion_HistoryLogQueryDisconnect", [&] { return Kestrion_HistoryLogQueryDisconnect(search); });
        return records == 3;
    }

    // The data-size query: 2 while the device stays busy to the end.
    static uint32_t DataSize(uint32_t login)
    {
        uint32_t size = 0;
        return Kestrion_GetDataSize(login, 0x0F, 4, 6, "20190305000000", "20190305235959", 0x12345678, &size);
    }

    // A read block of 36 bytes of the DNS part (read id 101, part 0x20).
    struct BlockV2Small {
        BlockV2Small()
        {
            std::memset(bytes, 0, sizeof bytes);
            Head()->mainCommand = 101;
            Head()->assistCommand = 0x20;
            Head()->configLen = 36;
        }
        KestrionCfgInfoBlockV2* Head() { return reinterpret_cast<KestrionCfgInfoBlockV2*>(bytes); }
        alignas(4) uint8_t bytes[sizeof(KestrionCfgInfoBlockV2) + 36];
    };
};

TEST_F(StopStartRace, HostCallsOnLoginsRacingStopAndStartUseNoFreedClient)
{
    ASSERT_TRUE(m_Emulator.Ok("command 114 busy=always")) << m_Emulator.LastError();
    ASSERT_TRUE(m_Emulator.Ok("query store kind=log channel=1 day=20190305 count=50")) << m_Emulator.LastError();
    CallWatch watch(kHosts + 1);
    std::atomic<bool> cycling{true};
    Seen seen;
    StopOverlap overlap;
    std::vector<std::thread> hosts;
    for (size_t i = 0; i < kHosts; ++i)
        hosts.emplace_back([&, i] { Host(i, watch, overlap, cycling, seen); });

    uint32_t stops = 0;
    uint32_t starts = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        // Time for the hosts to log in and get into their calls.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * (cycle % 5)));
        overlap.StopBegins();
        stops += watch.Run(kHosts, "Kestrion_Stop", [] { return Kestrion_Stop(); }) == 0 ? 1 : 0;
        overlap.StopEnds();
        std::this_thread::sleep_for(std::chrono::milliseconds(cycle % 3));
        starts += watch.Run(kHosts, "Kestrion_Start", [] { return Kestrion_Start(); }) == 0 ? 1 : 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(m_Emulator.Ok("command off"));
    cycling.store(false);
    for (std::thread& host : hosts)
        host.join();

    std::printf("seen: %u logins, %u reads, %u commands, %u busy queries, %u searches, %u streams, %u logouts\n",
                seen.logins.load(), seen.configs.load(), seen.commands.load(), seen.sizes.load(),
                seen.searches.load(), seen.streams.load(), seen.logouts.load());
    EXPECT_EQ(stops, static_cast<uint32_t>(kCycles)) << "a host thread's call never makes the stop fail";
    EXPECT_EQ(starts, static_cast<uint32_t>(kCycles));
    EXPECT_GT(seen.logins.load(), 0u);
    EXPECT_GT(seen.configs.load(), 0u);
    EXPECT_GT(seen.commands.load(), 0u);
    EXPECT_GT(seen.searches.load(), 0u);
    // The race happened: host calls were in flight while the library stopped.
    std::printf("overlaps: %u host calls were in flight as a stop began; %u of %d stops came so\n",
                overlap.Calls(), overlap.Stops(), kCycles);
    EXPECT_GE(overlap.Stops(), static_cast<uint32_t>(kCycles) / 2) << "too few stops raced a host call";

    // The library works on as before: a login of its own, every call answered.
    uint32_t login = kNoLogin;
    ASSERT_EQ(Login(&login), 0u);
    BlockV2Small block;
    EXPECT_EQ(Kestrion_GetConfigV2(login, block.Head()), 0u);
    EXPECT_EQ(Kestrion_ForceIFrame(login, 1), 0u);
    EXPECT_EQ(DataSize(login), 0u);
    CallWatch last(1);
    EXPECT_TRUE(Search(0, last, login));
    KestrionRealStreamPara para{};
    para.channel = 1;
    para.mode = 1;
    para.type = 1;
    uint32_t stream = kNoLogin;
    ASSERT_EQ(Kestrion_RealStreamConnect(&stream, login, &para), 0u);
    EXPECT_EQ(Kestrion_StreamMediaControl(stream, 1), 0u);
    EXPECT_EQ(Kestrion_RealStreamDisconnect(stream), 0u);
    EXPECT_EQ(Kestrion_UserLogout(login), 0u);
}

} // namespace
} // namespace livemgr_test
