// The pool of 128 media clients of one login.
#include <gtest/gtest.h>

#include "media/mediapeer.h"
#include "mediaclientmanager.h"

using namespace mediatest;
using ZEP_NWCommunicationEngine::CMediaClient;
using ZEP_NWCommunicationEngine::CMediaClientManager;

// Checks the client pool through its return codes, 0 for success and 1 for refusal, and through
// the captured log. The first test fills every slot, asks for one too many, then frees a slot and
// sees it handed out again. The second goes through the pool's life in order: refused before
// Initialize, range checks and lookups once it is up, refused again after Destroy, and empty after
// the next Initialize.
TEST(MediaClientManager, PoolOf128LowestFreeFirst)
{
    LogCapture logCapture;
    CMediaClientManager pool;
    ASSERT_EQ(0u, pool.Initialize());
    uint32_t index = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < 128; ++i) {
        ASSERT_EQ(0u, pool.Create(&index));
        ASSERT_EQ(i, index);
        // Here 1 means the slot is in use and 0 that it is free, as slot 5 shows after its
        // Destroy.
        EXPECT_EQ(1u, pool.CheckResourceIdle(i));
    }
    LogCapture::Clear();
    // No slot has this index, so finding it unchanged shows that the refused Create wrote nothing.
    index = 0xFFFFFFFFu;
    EXPECT_EQ(1u, pool.Create(&index)); // the 129th
    EXPECT_EQ(0xFFFFFFFFu, index);
    EXPECT_EQ(1u, LogCapture::Count({"client/src/src/mediaclientmanager.cpp", "Create", "Failed"}));

    uint32_t count = 0;
    EXPECT_EQ(0u, pool.GetClientNumber(&count));
    EXPECT_EQ(128u, count);

    ASSERT_EQ(0u, pool.Destroy(5));
    EXPECT_EQ(0u, pool.CheckResourceIdle(5));
    EXPECT_EQ(1u, pool.Destroy(5)); // not in use any more
    // Slots 0 to 4 and 6 to 127 are still taken, so 5 is the only index Create can give.
    ASSERT_EQ(0u, pool.Create(&index));
    EXPECT_EQ(5u, index);
}

TEST(MediaClientManager, LookupsAndRefusals)
{
    LogCapture logCapture;
    CMediaClientManager pool;
    uint32_t index = 0;
    uint32_t count = 0;
    CMediaClient* client = nullptr;

    // Not initialised: every operation but operator[] fails; operator[] warns.
    EXPECT_EQ(1u, pool.Create(&index));
    EXPECT_EQ(1u, pool.Destroy(0));
    EXPECT_EQ(1u, pool.Destroy());
    EXPECT_EQ(1u, pool.CheckResourceIdle(0));
    EXPECT_EQ(1u, pool.GetClientNumber(&count));
    EXPECT_EQ(1u, pool.Client(0, &client));
    LogCapture::Clear();
    EXPECT_NE(nullptr, pool[0]);
    EXPECT_EQ(1u, LogCapture::Count({"operator[]", "Warning"}));

    ASSERT_EQ(0u, pool.Initialize());
    for (uint32_t bad : {128u, 1000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(nullptr, pool[bad]) << bad;
        EXPECT_EQ(1u, pool.Destroy(bad)) << bad;
        // An index out of range gives 0, the same answer as a free slot, so 0 does not prove that
        // the index is valid.
        EXPECT_EQ(0u, pool.CheckResourceIdle(bad)) << bad;
    }
    for (int32_t bad : {-1, 128}) {
        LogCapture::Clear();
        EXPECT_EQ(1u, pool.Client(bad, &client)) << bad;
        EXPECT_EQ(1u, LogCapture::Count({"Client", "Failed"}));
    }
    // The same object through every lookup, and it stays put.
    ASSERT_EQ(0u, pool.Client(17, &client));
    EXPECT_EQ(pool[17], client);
    EXPECT_EQ(client, client->GetMediaClient(0));

    // Destroy frees every slot; a new Initialize starts empty.
    ASSERT_EQ(0u, pool.Create(&index));
    ASSERT_EQ(0u, pool.Destroy());
    EXPECT_EQ(1u, pool.Create(&index));
    ASSERT_EQ(0u, pool.Initialize());
    ASSERT_EQ(0u, pool.Create(&index));
    EXPECT_EQ(0u, index);
    EXPECT_EQ(0u, pool.GetClientNumber(&count));
    // Only the client created after the second Initialize counts; the one taken before Destroy is
    // gone.
    EXPECT_EQ(1u, count);
}
