// Waits on the fixed 5000 ms set time-out.
#include <chrono>

#include "discovery/discoveryfixture.h"

using namespace kst_discovery;
using Clock = std::chrono::steady_clock;

// The set waits 5000 ms on each path when no answer comes.
TEST_F(DiscoveryConfigTest, SetTimesOutAfterFiveSecondsOnEachPath)
{
    ASSERT_TRUE(emu.Ok("knob wrongserial 1"));
    const tagProbeUserAuth auth = Auth("admin", "secret");
    auto set = Block(KESTRION_PROBE_SET, KESTRION_PROBE_BASE_NETWORK);
    set->length = 252;
    const auto begin = Clock::now();
    EXPECT_EQ(Kestrion_DeviceProbeSetConfig(kMacBytes0, kPort, &auth, set.get()), 9u);
    const auto took = Clock::now() - begin;
    EXPECT_GE(took, std::chrono::milliseconds(9900));
    EXPECT_LT(took, std::chrono::milliseconds(12000));
    EXPECT_EQ(OfType(emu.Captures(), 0x12, 0x5B).size(), 2u);
}
