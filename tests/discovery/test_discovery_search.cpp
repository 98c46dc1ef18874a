// Searching over the veth pair: what goes out, what comes back through each callback,
// and which datagrams the library drops.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "discovery/discoveryfixture.h"
#include "globalobject.h"
#include "races/watched.h"

using namespace kst_discovery;

namespace {

// Guards g_OnlineInside, which the test thread sets and the callback thread takes.
std::mutex g_OnlineLock;
std::function<void()> g_OnlineInside; // run inside the next online callback, once

// Takes the stored function under the lock but runs it after release, so that it can wait or call
// the library without holding the mutex.
void OnOnlineInside(const tagProbeOnlineConfig*)
{
    std::function<void()> inside;
    {
        std::lock_guard<std::mutex> guard(g_OnlineLock);
        // The swap leaves the global empty, so a second notice finds nothing to run.
        inside.swap(g_OnlineInside);
    }
    // Calling an empty std::function would throw, here on the library's receive thread.
    if (inside)
        inside();
}

// Counts the captures whose header carries the given pair in bytes 6 and 7.
size_t CountType(const std::vector<Capture>& c, uint8_t hi, uint8_t lo)
{
    return static_cast<size_t>(std::count_if(c.begin(), c.end(), [&](const Capture& x) {
        // The size test comes first so that a capture shorter than the header is not indexed past
        // its end.
        return x.data.size() >= 8 && x.data[6] == hi && x.data[7] == lo;
    }));
}

} // namespace

// Fixes the order of a search: the group request first, then one broadcast for each port of the
// range from the lowest up.
TEST_F(DiscoveryTest, SearchSendsOneGroupRequestAndOneBroadcastPerPortAscending)
{
    ASSERT_TRUE(StartDevices());
    ASSERT_EQ(Kestrion_DeviceProbeStart(&kRange, &OnV1), 0u);
    // The wait ends at four or more captures, or after three seconds; the next line insists on
    // exactly four.
    const auto caps = emu.WaitCaptures([](const std::vector<Capture>& c) { return c.size() >= 4; }, 3000);
    ASSERT_EQ(caps.size(), 4u);
    EXPECT_EQ(caps[0].way, "group");
    EXPECT_EQ(caps[0].ToPort(), 5555);
    EXPECT_EQ(caps[0].data, Bytes({1, 0, 0, 0, 0, 0, 0x01, 0x5B}));
    // The request leaves from port 5556, which is also where the search receives its answers.
    EXPECT_EQ(caps[0].from, "10.77.0.1:5556");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(caps[1 + i].way, "bcast");
        EXPECT_EQ(caps[1 + i].ToPort(), 5000 + i);
        EXPECT_EQ(caps[1 + i].data, Bytes({0, 0, 0, 0, 0, 0, 0x01, 0x5B}));
    }
    Seen& s = Received();
    ASSERT_TRUE(s.WaitFor([&] { return DistinctMacs(s.v1) == 3; }, 3000));
    // Three distinct MACs can be reached while answers to the later requests still arrive, so the
    // list is read under its mutex. For the same reason its size is checked only from below.
    std::lock_guard<std::mutex> lock(s.mu);
    // Each device answered each of the four requests; answers are not de-duplicated.
    EXPECT_GE(s.v1.size(), 3u);
    for (const tagProbeDeviceConfig& r : s.v1) {
        const uint32_t word0 = r.word0, word1 = r.word1;
        const uint16_t number1 = r.number1, number3 = r.number3;
        // The mask leaves out the lowest byte, so one expected value fits the records of all three
        // devices.
        EXPECT_EQ(word0 & 0xFFFFFF00u, 0x01020300u); // big-endian on the wire
        EXPECT_EQ(number1, 0x1122);                  // little-endian on the wire
        EXPECT_EQ(number3, 5556);
        EXPECT_EQ(word1, 0x55667788u);
        EXPECT_EQ(std::string(r.text1), "10.77.0.2");
        EXPECT_EQ(r.byte3, 0x13);
    }
}

// Follows the second request kind through the V2 and V3 callbacks, then shows that a plain refresh
// makes the V3 callback receive first-kind records as well.
TEST_F(DiscoveryTest, SearchV2AndV3DeliverTheirRecordKinds)
{
    ASSERT_TRUE(StartDevices());
    ASSERT_EQ(Kestrion_DeviceProbeStartV2(&kRange, &OnV2), 0u);
    Seen& s = Received();
    ASSERT_TRUE(s.WaitFor([&] { return DistinctMacs(s.v2) == 3; }, 3000));
    {
        // The lock ends with this block. Held across the stop below, it could block a callback
        // that the stop has to wait for.
        std::lock_guard<std::mutex> lock(s.mu);
        const tagProbeDeviceConfigV2& r = s.v2.front();
        EXPECT_EQ(r.word0 & 0xFFFFFF00u, 0x02030400u);
        EXPECT_EQ(r.byte4[0], 0x24);
        EXPECT_EQ(r.numbers[3], 0xD1D2);
        EXPECT_EQ(r.word2, 0x05060708u);
        EXPECT_EQ(std::string(r.longTexts[6]), "long-6");
        EXPECT_EQ(r.oneChar, 'C');
        // 778 * 7 is 5446, or 0x1546, so the expected byte is 0x46. A position far into the block
        // shows that the long record arrived in full.
        EXPECT_EQ(static_cast<uint8_t>(r.block[778]), static_cast<uint8_t>(778 * 7));
        EXPECT_EQ(r.word3, 0x0A0B0C0Du);
    }
    const auto caps = emu.Captures();
    EXPECT_EQ(CountType(caps, 0x02, 0x5B), 4u);
    // The V2 search has to end first, because a start while another search runs answers 1.
    EXPECT_EQ(Kestrion_DeviceProbeStop(), 0u);

    // V3: the user data comes back with every record, version 1 for the V2 answers and
    // version 0 once a refresh asks with the first request kind.
    int marker = 0;
    // The captures of the V2 search are dropped, so the two counts of four at the end belong to
    // the V3 start and its refresh.
    emu.Ok("clear");
    ASSERT_EQ(Kestrion_DeviceProbeStartV3(&kRange, &OnV3, &marker), 0u);
    // Three records are enough here, whichever devices sent them; distinct MACs are required after
    // the refresh.
    ASSERT_TRUE(s.WaitFor([&] { return s.v3Records1.size() >= 3; }, 3000));
    ASSERT_EQ(Kestrion_DeviceProbeRefresh(&kRange), 0u);
    ASSERT_TRUE(s.WaitFor([&] { return DistinctMacs(s.v3Records0) == 3; }, 3000));
    std::lock_guard<std::mutex> lock(s.mu);
    // The pointer is compared by address for both record versions, since the refresh must not lose
    // the user data given at the start.
    for (const auto& call : s.v3)
        EXPECT_EQ(call.second, &marker);
    const uint32_t word1 = s.v3Records0.front().word1;
    EXPECT_EQ(word1, 0x55667788u);
    const auto after = emu.Captures();
    EXPECT_EQ(CountType(after, 0x02, 0x5B), 4u); // the start
    EXPECT_EQ(CountType(after, 0x01, 0x5B), 4u); // the refresh: its own kind
}

// The kind of a refresh follows from the export called, not from how the search was started.
TEST_F(DiscoveryTest, RefreshV2SendsTheSecondKindAfterAFirstKindStart)
{
    ASSERT_TRUE(StartDevices());
    ASSERT_EQ(Kestrion_DeviceProbeStart(&kRange, &OnV1), 0u);
    // The start's four requests are awaited before the clear. A late one would otherwise be
    // counted as first kind at the end.
    emu.WaitCaptures([](const std::vector<Capture>& c) { return c.size() >= 4; }, 3000);
    emu.Ok("clear");
    ASSERT_EQ(Kestrion_DeviceProbeRefreshV2(&kRange), 0u);
    const auto caps = emu.WaitCaptures([](const std::vector<Capture>& c) { return c.size() >= 4; }, 3000);
    EXPECT_EQ(CountType(caps, 0x02, 0x5B), 4u);
    EXPECT_EQ(CountType(caps, 0x01, 0x5B), 0u);
}

// Bad arguments answer 4 from these exports and leave no search or watch behind.
TEST_F(DiscoveryTest, BadRangesAndNullsCreateNothing)
{
    // 999 lies below the lowest accepted port, 1000. The other two ranges are reversed, the last
    // by a single port.
    const tagProbePortRange bad[] = {{999, 2000}, {3000, 2000}, {1000, 999}};
    for (const tagProbePortRange& r : bad) {
        EXPECT_EQ(Kestrion_DeviceProbeStart(&r, &OnV1), 4u);
        EXPECT_EQ(Kestrion_DeviceProbeStartV2(&r, &OnV2), 4u);
        EXPECT_EQ(Kestrion_DeviceProbeStartV3(&r, &OnV3, nullptr), 4u);
        EXPECT_EQ(Kestrion_DeviceProbeRefresh(&r), 4u);
        EXPECT_EQ(Kestrion_DeviceOnlineStart(&r, &OnOnline), 4u);
    }
    EXPECT_EQ(Kestrion_DeviceProbeStart(nullptr, &OnV1), 4u);
    EXPECT_EQ(Kestrion_DeviceProbeStart(&kRange, nullptr), 4u);
    EXPECT_EQ(Kestrion_DeviceProbeStartV2(&kRange, nullptr), 4u);
    EXPECT_EQ(Kestrion_DeviceProbeStartV3(&kRange, nullptr, nullptr), 4u);
    EXPECT_EQ(Kestrion_DeviceProbeRefresh(nullptr), 4u);
    EXPECT_EQ(Kestrion_DeviceProbeRefreshV2(nullptr), 4u);
    EXPECT_EQ(Kestrion_DeviceOnlineStart(nullptr, &OnOnline), 4u);
    EXPECT_EQ(Kestrion_DeviceOnlineStart(&kRange, nullptr), 4u);
    // Nothing was created: the stop finds no search, the refresh no instance.
    EXPECT_EQ(Kestrion_DeviceProbeStop(), 4u);
    // The range is valid here, so the 1 reports that there is no search to refresh.
    EXPECT_EQ(Kestrion_DeviceProbeRefresh(&kRange), 1u);
    EXPECT_EQ(Kestrion_DeviceProbeSetAllDeviceConfig(&kRange, nullptr), 4u);
    tagProbeDeviceConfig record{};
    // With a valid record and nothing created, the set to all devices answers 2, whereas the null
    // record before it gave 4. The argument is therefore checked first.
    EXPECT_EQ(Kestrion_DeviceProbeSetAllDeviceConfig(&kRange, &record), 2u);
    EXPECT_EQ(Kestrion_DeviceProbeSetDeviceConfig(kMacBytes0, 6000, &record), 4u);
}

// A plain TEST without the fixture, so nothing here starts the library.
TEST(DiscoveryNotStarted, EveryExportAnswersTwo)
{
    const tagProbePortRange range = {5000, 5002};
    tagProbeDeviceConfig record{};
    tagProbeUserAuth auth{};
    // make_unique zeroes the block, so its codes are 0. A started library refuses minor code 0
    // with 1; the 2 expected from the get below shows that the started check comes before the code
    // check.
    auto block = std::make_unique<tagProbeConfigBlock>();
    const uint8_t mac[6] = {};
    EXPECT_EQ(Kestrion_DeviceProbeStart(&range, &OnV1), 2u);
    EXPECT_EQ(Kestrion_DeviceProbeStartV2(&range, &OnV2), 2u);
    EXPECT_EQ(Kestrion_DeviceProbeStartV3(&range, &OnV3, nullptr), 2u);
    EXPECT_EQ(Kestrion_DeviceProbeRefresh(&range), 2u);
    EXPECT_EQ(Kestrion_DeviceProbeRefresh(nullptr), 4u); // the range is checked first
    EXPECT_EQ(Kestrion_DeviceProbeRefreshV2(&range), 2u);
    EXPECT_EQ(Kestrion_DeviceProbeStop(), 2u);
    EXPECT_EQ(Kestrion_DeviceProbeStopV2(), 2u);
    EXPECT_EQ(Kestrion_DeviceProbeSetDeviceConfig(mac, 6000, &record), 2u);
    EXPECT_EQ(Kestrion_DeviceProbeSetAllDeviceConfig(&range, &record), 2u);
    EXPECT_EQ(ORVEX_API_DeviceProbeGetConfig(mac, 6000, &auth, block.get()), 2u);
    EXPECT_EQ(Kestrion_DeviceProbeSetConfig(mac, 6000, &auth, block.get()), 2u);
    EXPECT_EQ(Kestrion_DeviceOnlineStart(&range, &OnOnline), 2u);
    EXPECT_EQ(Kestrion_DeviceOnlineStop(), 2u);
}

// One search can run at a time, whichever version starts it, and a refused start must not replace
// the callback in use.
TEST_F(DiscoveryTest, SecondStartFailsAndKeepsTheFirstCallback)
{
    ASSERT_TRUE(StartDevices());
    ASSERT_EQ(Kestrion_DeviceProbeStart(&kRange, &OnV1), 0u);
    EXPECT_EQ(Kestrion_DeviceProbeStart(&kRange, &OnV1Other), 1u);
    EXPECT_EQ(Kestrion_DeviceProbeStartV2(&kRange, &OnV2), 1u);
    Seen& s = Received();
    // Clears the first search's records, so that the refresh has to deliver to OnV1 again to fill
    // the list.
    Received().Clear();
    ASSERT_EQ(Kestrion_DeviceProbeRefresh(&kRange), 0u);
    EXPECT_TRUE(s.WaitFor([&] { return DistinctMacs(s.v1) == 3; }, 3000));
    // Either stop ends the search, whichever start created it. The second stop then finds none and
    // answers 4.
    EXPECT_EQ(Kestrion_DeviceProbeStopV2(), 0u);
    EXPECT_EQ(Kestrion_DeviceProbeStop(), 4u);
    // A new start after the stop works again.
    ASSERT_EQ(Kestrion_DeviceProbeStart(&kRange, &OnV1), 0u);
}

// Guards the end of the port range. A 16-bit counter compared with <= 65535 would wrap to 0 and
// sweep forever.
TEST_F(DiscoveryTest, SweepToTheLastPortEnds)
{
    const tagProbePortRange top = {65533, 65535};
    ASSERT_TRUE(emu.Start({"--ports", "65533-65535", "--device", kMac0}));
    ASSERT_EQ(Kestrion_DeviceProbeStart(&top, &OnV1), 0u);
    const auto caps = emu.WaitCaptures([](const std::vector<Capture>& c) { return c.size() >= 4; }, 3000);
    std::vector<uint16_t> ports;
    for (const Capture& c : caps)
        if (c.way == "bcast")
            ports.push_back(c.ToPort());
    // The exact list catches a skipped last port as well as a wrap to port 0.
    EXPECT_EQ(ports, (std::vector<uint16_t>{65533, 65534, 65535}));
}

// A well-formed answer whose source is the host's own address must not reach the callback.
TEST_F(DiscoveryTest, DatagramsFromTheHostsOwnAddressAreDropped)
{
    ASSERT_TRUE(StartDevices());
    ASSERT_EQ(Kestrion_DeviceProbeStart(&kRange, &OnV1), 0u);
    Seen& s = Received();
    ASSERT_TRUE(s.WaitFor([&] { return DistinctMacs(s.v1) == 3; }, 3000));
    // Lets the remaining answers of the start arrive before the list is cleared.
    SleepMs(200);
    Received().Clear();
    // A valid search answer sent from this host's own address to the search port.
    std::vector<uint8_t> answer = {0, 0, 0, 0, 117, 0, 0x01, 0x5C};
    answer.resize(8 + 99, 0);
    // Marks the forged record: this byte lands in mac[0], which the last check compares with 0x42.
    answer[8 + 7] = 0x42;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr("10.77.0.1");
    // Binding fixes the source address to the host's own. The port was left at 0, so the system
    // picks a free one.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(5556);
    to.sin_addr.s_addr = inet_addr("10.77.0.1");
    ASSERT_EQ(::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(answer.size()));
    ::close(fd);
    // A valid answer from a device right after it still arrives.
    ASSERT_EQ(Kestrion_DeviceProbeRefresh(&kRange), 0u);
    // Without this proof that receiving still works, the final loop could pass on an empty list.
    ASSERT_TRUE(s.WaitFor([&] { return DistinctMacs(s.v1) == 3; }, 3000));
    SleepMs(100);
    std::lock_guard<std::mutex> lock(s.mu);
    for (const tagProbeDeviceConfig& r : s.v1)
        EXPECT_NE(r.mac[0], 0x42);
}

// Each bad datagram is dropped and logged; the valid answer right after it is delivered.
TEST_F(DiscoveryTest, BadAnswersAreDroppedAndTheNextValidOneDelivered)
{
    // One device and one port make the numbers exact: each refresh sends one group and one
    // broadcast request and so brings two answers.
    ASSERT_TRUE(emu.Start({"--ports", "5000-5000", "--device", kMac0}));
    const tagProbePortRange one = {5000, 5000};
    ASSERT_EQ(Kestrion_DeviceProbeStart(&one, &OnV1), 0u);
    Seen& s = Received();
    ASSERT_TRUE(s.WaitFor([&] { return s.v1.size() >= 2; }, 3000));
    for (const char* kind : {"flag2", "unknowntype", "huge"}) {
        // Late answers of the previous round get time to arrive before the list is cleared, or
        // they would spoil the exact count of 2.
        SleepMs(100);
        Received().Clear();
        ASSERT_TRUE(emu.Ok(std::string("knob bad ") + kind));
        ASSERT_EQ(Kestrion_DeviceProbeRefresh(&one), 0u);
        EXPECT_TRUE(s.WaitFor([&] { return s.v1.size() >= 2; }, 3000)) << kind;
        // A bad datagram delivered by mistake would come as a third record; the pause gives it
        // time to appear.
        SleepMs(100);
        std::lock_guard<std::mutex> lock(s.mu);
        EXPECT_EQ(s.v1.size(), 2u) << kind; // the group and the broadcast request's answers
        for (const tagProbeDeviceConfig& r : s.v1)
            EXPECT_EQ(std::memcmp(r.mac, kMacBytes0, 6), 0) << kind;
        const bool logged = std::any_of(s.log.begin(), s.log.end(), [](const std::string& l) {
            return l.find("CPartnerProbe::RunTask") != std::string::npos;
        });
        EXPECT_TRUE(logged) << kind;
    }
    // Answer flags 0 and 1 are both taken; a short body and a zero length reach the
    // host with zero fields.
    for (const char* knob : {"knob flag 1", "knob short 20", "knob length0 1"}) {
        // Only the bad knob is reset in this loop. The flag, short and length0 knobs are not
        // turned back between its rounds.
        ASSERT_TRUE(emu.Ok("knob bad none"));
        ASSERT_TRUE(emu.Ok(knob));
        SleepMs(100);
        Received().Clear();
        ASSERT_EQ(Kestrion_DeviceProbeRefresh(&one), 0u);
        EXPECT_TRUE(s.WaitFor([&] { return s.v1.size() >= 2; }, 3000)) << knob;
        std::lock_guard<std::mutex> lock(s.mu);
        // The flag round sends a whole record, so word1 is checked only for the other two. The
        // empty test protects front(), because the failed wait above does not end the test.
        if (!s.v1.empty() && std::string(knob) != "knob flag 1") {
            const uint32_t word1 = s.v1.front().word1;
            EXPECT_EQ(word1, 0u) << knob;
        }
    }
}

TEST_F(DiscoveryTest, AnAccessPointListClaimingAHugeCountHoldsNoReceiveThread)
{
    // Before every answer the device sends, unasked, a 1773-byte access-point list whose
    // count says 2^32-1: the answers behind it still arrive, and the stop returns at once.
    ASSERT_TRUE(emu.Start({"--ports", "5000-5000", "--device", kMac0}));
    // A loop that believed this count would run over four billion steps on the receive thread, and
    // the stop, which waits for that thread, would hang with it.
    ASSERT_TRUE(emu.Ok("knob bad apcount"));
    const tagProbePortRange one = {5000, 5000};
    ASSERT_EQ(Kestrion_DeviceProbeStart(&one, &OnV1), 0u);
    Seen& s = Received();
    EXPECT_TRUE(s.WaitFor([&] { return s.v1.size() >= 2; }, 3000));
    EXPECT_EQ(racetest::Watched("Kestrion_DeviceProbeStop", [] { return Kestrion_DeviceProbeStop(); }), 0u);

    // The same before an online notice, on the online watch's port.
    ASSERT_EQ(Kestrion_DeviceOnlineStart(&kRange, &OnOnline), 0u);
    ASSERT_TRUE(emu.Ok("online dev=0"));
    // The notice behind the bad datagram must still come through, which shows that the watch's
    // thread got past it.
    EXPECT_TRUE(s.WaitFor([&] { return !s.online.empty(); }, 3000));
    EXPECT_EQ(racetest::Watched("Kestrion_DeviceOnlineStop", [] { return Kestrion_DeviceOnlineStop(); }), 0u);
}

// The group request is sent once from each local address, so a second address on the interface
// doubles it.
TEST_F(DiscoveryTest, TwoLocalAddressesSendTwoGroupCopies)
{
    // The command needs the right to change interfaces and fails if the address is already there;
    // either case ends the test here.
    ASSERT_EQ(std::system("ip addr add 10.77.0.3/24 dev kstv0 2>/dev/null"), 0);
    ASSERT_TRUE(StartDevices());
    ASSERT_EQ(Kestrion_DeviceProbeStart(&kRange, &OnV1), 0u);
    const auto caps = emu.WaitCaptures(
        [](const std::vector<Capture>& c) {
            // Counts the group copies rather than the total, since the broadcasts arrive in the
            // same list.
            return std::count_if(c.begin(), c.end(), [](const Capture& x) { return x.way == "group"; }) >= 2;
        },
        3000);
    const size_t groups = static_cast<size_t>(
        std::count_if(caps.begin(), caps.end(), [](const Capture& x) { return x.way == "group"; }));
    EXPECT_EQ(groups, 2u);
}

// Inside a callback the stop would have to wait for the thread it is running on, so the library
// answers 1 instead.
TEST_F(DiscoveryTest, StopFromInsideACallbackReturnsOne)
{
    ASSERT_TRUE(StartDevices());
    Seen& s = Received();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        s.inside = [] {
            Seen& seen = Received();
            tagProbeUserAuth auth{};
            auto block = std::make_unique<tagProbeConfigBlock>();
            // The codes are valid and the zeroed texts are terminated, so the get's 1 comes from
            // where it is called and not from its arguments.
            block->major = KESTRION_PROBE_GET;
            block->minor = KESTRION_PROBE_BASE_NETWORK;
            const uint32_t stop = Kestrion_DeviceProbeStop();
            const uint32_t get = ORVEX_API_DeviceProbeGetConfig(kMacBytes0, 6000, &auth, block.get());
            const uint32_t online = Kestrion_DeviceOnlineStop();
            // The lock is taken after the three calls, so no library call is made while holding
            // it. The three results are stored together, and the waiting test sees none or all of
            // them.
            std::lock_guard<std::mutex> inner(seen.mu);
            seen.fromCallback = {stop, get, online};
        };
    }
    ASSERT_EQ(Kestrion_DeviceProbeStart(&kRange, &OnV1), 0u);
    ASSERT_TRUE(s.WaitFor([&] { return s.fromCallback.size() == 3; }, 3000));
    {
        std::lock_guard<std::mutex> lock(s.mu);
        EXPECT_EQ(s.fromCallback, (std::vector<uint32_t>{1, 1, 1}));
    }
    // The refused stop left the search running, so a stop from outside still finds it and
    // succeeds.
    EXPECT_EQ(Kestrion_DeviceProbeStop(), 0u);
}

// A call from inside the online callback while another thread stops the watch: the stop
// holds the watch's create lock while it waits for the very thread the callback runs on,
// so a call that would take that lock answers 1 at once.
TEST_F(DiscoveryTest, InsideTheOnlineCallbackWhileAnotherThreadStopsTheWatch)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        uint32_t (*call)();
    };
    const Case cases[] = {
        {"Kestrion_DeviceOnlineStart", [] { return Kestrion_DeviceOnlineStart(&kRange, &OnOnlineInside); }},
        {"Kestrion_DeviceOnlineStop", [] { return Kestrion_DeviceOnlineStop(); }},
        {"Kestrion_DeviceProbeStart", [] { return Kestrion_DeviceProbeStart(&kRange, &OnV1); }},
    };
    ASSERT_TRUE(StartDevices());
    for (const Case& c : cases) {
        std::atomic<bool> inside{false};
        // 0xFF marks that the call has not returned yet; the expected result is 1.
        std::atomic<uint32_t> result{0xFFu};
        {
            std::lock_guard<std::mutex> guard(g_OnlineLock);
            // The lambda holds references to this round's locals. They stay valid because the stop
            // below waits for the callback before the round ends.
            g_OnlineInside = [&] {
                inside.store(true);
                // Cleared by the stop once it holds the create lock, before it joins.
                const auto begin = std::chrono::steady_clock::now();
                // Holds the callback until the main thread's stop is under way, so that the call
                // really meets the held lock. The five-second limit keeps a missing stop from
                // hanging the thread.
                while (GetGlobalObject().GetOnlinePartnerProbe().IsCreated() != 0 &&
                       std::chrono::steady_clock::now() - begin < std::chrono::seconds(5))
                    SleepMs(5);
                result.store(c.call());
            };
        }
        ASSERT_EQ(Kestrion_DeviceOnlineStart(&kRange, &OnOnlineInside), 0u) << c.what;
        ASSERT_TRUE(emu.Ok("online dev=0"));
        // Polls for up to 300 steps of 10 ms until the callback is running. Stopping earlier could
        // end the watch before the notice arrives.
        for (int waited = 0; !inside.load() && waited < 3000; waited += 10)
            SleepMs(10);
        ASSERT_TRUE(inside.load()) << c.what;
        EXPECT_EQ(racetest::Watched("Kestrion_DeviceOnlineStop", [] { return Kestrion_DeviceOnlineStop(); }), 0u)
            << c.what;
        EXPECT_EQ(result.load(), 1u) << c.what;
        // Ends a search in case the third call wrongly started one, so that it cannot affect what
        // follows. The result does not matter.
        Kestrion_DeviceProbeStop();
    }
}

// A stop must interrupt a refresh that is still sending its broadcasts.
TEST_F(DiscoveryTest, StopDuringAFullSweepReturnsPromptly)
{
    // The widest accepted range, 64536 ports, keeps the sweep busy long enough to be interrupted.
    const tagProbePortRange all = {1000, 65535};
    // A search has to exist first, as a refresh without one returns 1 and sends nothing.
    ASSERT_EQ(Kestrion_DeviceProbeStart(&kRange, &OnV1), 0u);
    std::thread sweeper([&] { Kestrion_DeviceProbeRefresh(&all); });
    SleepMs(20);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Kestrion_DeviceProbeStop(), 0u);
    // The time is taken before the join, so the limit applies to the stop alone.
    const auto took = std::chrono::steady_clock::now() - begin;
    sweeper.join();
    EXPECT_LT(took, std::chrono::seconds(2));
}

// The watch reports a device's notice through its callback and prints its address, and a refused
// second start leaves the first watch working.
TEST_F(DiscoveryTest, OnlineNoticesAndASecondStartThatLeavesTheWatchRunning)
{
    ASSERT_TRUE(StartDevices());
    ASSERT_EQ(Kestrion_DeviceOnlineStart(&kRange, &OnOnline), 0u);
    EXPECT_EQ(Kestrion_DeviceOnlineStart(&kRange, &OnOnline), 1u);
    ASSERT_TRUE(emu.Ok("online dev=1"));
    Seen& s = Received();
    ASSERT_TRUE(s.WaitFor([&] { return !s.online.empty(); }, 3000));
    std::lock_guard<std::mutex> lock(s.mu);
    const tagProbeOnlineConfig& r = s.online.front();
    EXPECT_EQ(std::memcmp(r.mac, kMacBytes1, 6), 0);
    EXPECT_EQ(std::string(r.texts[0]), "10.77.0.2");
    EXPECT_EQ(std::string(r.longText2), "online-2");
    // 1023 * 3 is 3069, or 0xBFD, so the expected byte is 0xFD.
    EXPECT_EQ(static_cast<uint8_t>(r.block[1023]), static_cast<uint8_t>(1023 * 3));
    EXPECT_EQ(r.word4, 0x12131415u);
    const bool printed = std::any_of(s.log.begin(), s.log.end(), [](const std::string& l) {
        // The whole line is compared, including the newline, so a change of the wording breaks
        // this test.
        return l == "ip = 10.77.0.2 is online\n";
    });
    EXPECT_TRUE(printed);
}

TEST_F(DiscoveryTest, OnlineStopThenStartAgain)
{
    ASSERT_TRUE(StartDevices());
    ASSERT_EQ(Kestrion_DeviceOnlineStart(&kRange, &OnOnline), 0u);
    EXPECT_EQ(Kestrion_DeviceOnlineStop(), 0u);
    // A repeated online stop still answers 0, unlike the search's stop, which answers 4 when
    // nothing runs.
    EXPECT_EQ(Kestrion_DeviceOnlineStop(), 0u);
    ASSERT_TRUE(emu.Ok("online"));
    // Time for a notice to come through by mistake, before the list is expected to be empty.
    SleepMs(200);
    Seen& s = Received();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        EXPECT_TRUE(s.online.empty());
    }
    ASSERT_EQ(Kestrion_DeviceOnlineStart(&kRange, &OnOnline), 0u);
    ASSERT_TRUE(emu.Ok("online"));
    // Without a dev argument the notice comes from all three devices, hence three records from the
    // restarted watch.
    EXPECT_TRUE(s.WaitFor([&] { return s.online.size() == 3; }, 3000));
}

// Once stopped, the library refuses the discovery stops (2): its own stop must end the
// search and the watch, their sockets and threads, so that the next start can start both.
TEST_F(DiscoveryTest, LibraryStopEndsTheSearchAndTheOnlineWatch)
{
    ASSERT_TRUE(StartDevices());
    // Counts a directory's entries, leaving out names that begin with a dot. The descriptor opened
    // for the listing appears in /proc/self/fd too, but it does so in both measurements and
    // cancels out.
    auto entries = [](const char* dir) {
        size_t n = 0;
        if (DIR* d = ::opendir(dir)) {
            while (dirent* e = ::readdir(d))
                n += e->d_name[0] != '.' ? 1 : 0;
            ::closedir(d);
        }
        return n;
    };
    // The baseline is taken with the library stopped, so that it holds none of the library's own
    // sockets or threads.
    ASSERT_EQ(Kestrion_Stop(), 0u);
    const size_t descriptors = entries("/proc/self/fd");
    const size_t threads = entries("/proc/self/task");
    ASSERT_EQ(Kestrion_Start(), 0u);
    ASSERT_EQ(Kestrion_DeviceProbeStart(&kRange, &OnV1), 0u);
    ASSERT_EQ(Kestrion_DeviceOnlineStart(&kRange, &OnOnline), 0u);
    Seen& s = Received();
    // Shows the search at work before the library stops, so the counts below compare against
    // sockets and threads that really existed.
    ASSERT_TRUE(s.WaitFor([&] { return DistinctMacs(s.v1) == 3; }, 3000));
    ASSERT_EQ(Kestrion_Stop(), 0u);
    EXPECT_EQ(entries("/proc/self/fd"), descriptors);
    EXPECT_EQ(entries("/proc/self/task"), threads);
    EXPECT_EQ(Kestrion_DeviceProbeStop(), 2u);

    // A second cycle in the same process: a search or watch left over from the first would make
    // these starts answer 1.
    ASSERT_EQ(Kestrion_Start(), 0u);
    ASSERT_EQ(Kestrion_DeviceProbeStartV2(&kRange, &OnV2), 0u);
    ASSERT_EQ(Kestrion_DeviceOnlineStart(&kRange, &OnOnline), 0u);
    EXPECT_TRUE(s.WaitFor([&] { return DistinctMacs(s.v2) == 3; }, 3000));
    s.Clear();
    ASSERT_TRUE(emu.Ok("online"));
    EXPECT_TRUE(s.WaitFor([&] { return s.online.size() == 3; }, 3000));
}

// Runs the load, search and unload in a separate process, where a hang or crash shows as its exit
// status instead of ending this test program.
TEST_F(DiscoveryTest, AChildThatLoadsSearchesAndUnloadsEndsCleanly)
{
    ASSERT_TRUE(StartDevices());
    const std::string build = std::getenv("KST_BUILD_DIR") != nullptr ? std::getenv("KST_BUILD_DIR") : ".";
    // Both paths are built before the fork. This process has several threads, and in a forked
    // child a lock held by another of them, such as the heap's, would stay locked.
    const std::string child = build + "/discovery_child";
    const std::string library = build + "/libkestrion.so.1";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(child.c_str(), child.c_str(), library.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and buffered output inherited
        // from the parent, and 127 fails the status check below.
        _exit(127);
    }
    int status = -1;
    bool ended = false;
    // Waits at most 1000 times 10 ms, about ten seconds. WNOHANG makes waitpid return 0 while the
    // child still runs.
    for (int i = 0; i < 1000 && !ended; ++i) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            SleepMs(10);
    }
    // A hung child is killed and then reaped, so neither it nor a zombie outlives the test.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(ended) << "the child hung";
    // The exit code means something only after a normal exit; a child ended by a signal fails here
    // with its raw status.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child's search reached the devices.
    EXPECT_FALSE(emu.Captures().empty());
}
