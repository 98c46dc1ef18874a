// The per-client stream pools: slots handed out in index order, their bounds, and a
// freed slot handed out again.
#include <gtest/gtest.h>

#include "globalobject.h"
#include "realstreammanager.h"
#include "remotedesktoprealstreammanager.h"

namespace {

using ZEP_ApplicationLayer::CRealStreamManager;
using ZEP_ApplicationLayer::CRemoteDesktopRealStreamManager;

// Exercises the live and the desktop stream pools directly, without a login or a device. Each pool
// gets its keep-alive and reconnect services first, is then filled until a create fails, and is
// probed at and beyond its last index. Result 0 means the slot was handed out, found or freed; 1
// means it is full, out of range or not in use.
TEST(StreamPools, LivePoolHandsOutSixtyFourSlotsInOrder)
{
    CZEP_GlobalObject& global = GetGlobalObject();
    CRealStreamManager pool;
    pool.SetServices(&global.GetRealStreamKeepAlive(), &global.GetReconnect());
    for (uint32_t i = 0; i < CRealStreamManager::STREAM_COUNT; ++i) {
        uint32_t index = 99;
        ASSERT_EQ(pool.CreateStream(&index), 0u);
        ASSERT_EQ(index, i);
    }
    uint32_t index = 99;
    EXPECT_EQ(pool.CreateStream(&index), 1u);
    // A refused create leaves the caller's index alone: still the 99 set above.
    EXPECT_EQ(index, 99u);

    ZEP_ApplicationLayer::IRealStream* stream = nullptr;
    struct Case {
        uint32_t index;
        uint32_t expected;
    };
    // 63 is the last slot and 64 the first index outside. The destroy has to come last in the
    // body, since the two lookups need the slot still in use.
    for (const Case& c : {Case{0, 0}, Case{63, 0}, Case{64, 1}, Case{0xFFFFFFFFu, 1}}) {
        EXPECT_EQ(pool.CheckStream(c.index), c.expected) << c.index;
        EXPECT_EQ(pool.Stream(c.index, &stream), c.expected) << c.index;
        EXPECT_EQ(pool.DestroyStream(c.index), c.expected) << c.index;
    }
    // 0 and 63 are free now: a second destroy fails, the lowest free slot comes first.
    EXPECT_EQ(pool.DestroyStream(0), 1u);
    EXPECT_EQ(pool.Stream(63, &stream), 1u);
    ASSERT_EQ(pool.CreateStream(&index), 0u);
    EXPECT_EQ(index, 0u);
    // Slots 1 to 62 are still taken, so after 0 the next free one is 63.
    ASSERT_EQ(pool.CreateStream(&index), 0u);
    EXPECT_EQ(index, 63u);
}

TEST(StreamPools, DesktopPoolHoldsOneStream)
{
    CZEP_GlobalObject& global = GetGlobalObject();
    CRemoteDesktopRealStreamManager pool;
    pool.SetServices(&global.GetRemoteDesktopKeepAlive(), &global.GetReconnect());
    ZEP_ApplicationLayer::IRemoteDesktopRealStream* stream = nullptr;
    // Index 0 is in range here, but nothing has been created yet, so the lookup fails.
    EXPECT_EQ(pool.Stream(0, &stream), 1u);
    uint32_t index = 99;
    ASSERT_EQ(pool.CreateStream(&index), 0u);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(pool.CreateStream(&index), 1u) << "the one slot is taken";
    EXPECT_EQ(pool.Stream(0, &stream), 0u);
    EXPECT_EQ(pool.Stream(1, &stream), 1u);
    EXPECT_EQ(pool.DestroyStream(1), 1u);
    EXPECT_EQ(pool.DestroyStream(0), 0u);
    EXPECT_EQ(pool.DestroyStream(0), 1u);
    EXPECT_EQ(pool.CheckStream(0), 1u);
}

} // namespace
