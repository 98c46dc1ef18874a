// The table of stream, query and transfer handles.
#include <gtest/gtest.h>

#include "media/mediapeer.h"
#include "mediaresourcemanager.h"

using namespace mediatest;
using ZEP_ApplicationLayer::CMediaResourceManager;
using ZEP_ApplicationLayer::tagMediaResource;

namespace {

// Checks the table that maps small integer handles to media records, where a handle is the
// record's position and the lowest free one is given out first. Record builds the input, and the
// fixture gives each test a freshly initialised table. The tests then create, read by copy or by
// pointer, and destroy, one handle at a time or all those of one login. Calls return 0 on success
// and 1 on refusal, and after Destroy the table refuses work until it is initialised again.
tagMediaResource Record(uint32_t type, uint32_t login, uint32_t index, void* object = nullptr)
{
    tagMediaResource r{};
    r.dwType = type;
    r.dwLoginHandle = login;
    r.dwIndex = index;
    // Only type 3 gets a channel, so reading 12 back later shows that the playback record was
    // returned and not its neighbour.
    r.dwChannel = type == 3 ? 12 : 0;
    r.pObject = object;
    return r;
}

class MediaResourceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0u, table.Initialize()); }
    // Declared before the table, so the capture is in place when the table is built and is
    // destroyed after it.
    LogCapture logCapture;
    CMediaResourceManager table;
};

} // namespace

TEST_F(MediaResourceTest, HandsOutTheLowestFreeRecordUpTo512)
{
    uint32_t handle = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < 512; ++i) {
        // The index repeats every 64 records, so eight records share each login and index pair;
        // the table accepts such duplicates.
        tagMediaResource r = Record(1, 7, i % 64);
        ASSERT_EQ(0u, table.CreateMedia(&handle, &r));
        ASSERT_EQ(i, handle);
    }
    LogCapture::Clear();
    handle = 0xFFFFFFFFu;
    tagMediaResource extra = Record(2, 7, 0);
    EXPECT_EQ(1u, table.CreateMedia(&handle, &extra));
    EXPECT_EQ(0xFFFFFFFFu, handle); // untouched
    EXPECT_EQ(1u, LogCapture::Count({"client/src/src/mediaresourcemanager.cpp", "CreateMedia", "Failed"}));

    // Freed handles come back lowest first.
    EXPECT_EQ(0u, table.DestroyMedia(300));
    // Freed after 300 but handed out before it, so the order of reuse follows the handle number
    // and not the order of release.
    EXPECT_EQ(0u, table.DestroyMedia(5));
    EXPECT_EQ(0u, table.CreateMedia(&handle, &extra));
    EXPECT_EQ(5u, handle);
    EXPECT_EQ(0u, table.CreateMedia(&handle, &extra));
    EXPECT_EQ(300u, handle);
}

TEST_F(MediaResourceTest, CopyAndPointerReads)
{
    int object = 0;
    uint32_t handle = 0;
    tagMediaResource query = Record(4, 3, 0, &object);
    tagMediaResource playback = Record(3, 3, 17);
    ASSERT_EQ(0u, table.CreateMedia(&handle, &query));
    ASSERT_EQ(0u, handle);
    ASSERT_EQ(0u, table.CreateMedia(&handle, &playback));
    ASSERT_EQ(1u, handle);

    tagMediaResource copy{};
    ASSERT_EQ(0u, table.GetMediaResource(0, &copy));
    EXPECT_EQ(4u, copy.dwType);
    EXPECT_EQ(3u, copy.dwLoginHandle);
    EXPECT_EQ(&object, copy.pObject); // a full native pointer survives

    tagMediaResource* pointer = nullptr;
    ASSERT_EQ(0u, table.GetMediaResource(1, &pointer));
    ASSERT_NE(nullptr, pointer);
    EXPECT_EQ(3u, pointer->dwType);
    EXPECT_EQ(17u, pointer->dwIndex);
    EXPECT_EQ(12u, pointer->dwChannel);

    // The record stays at its address; a destroyed handle is refused by both reads.
    ASSERT_EQ(0u, table.DestroyMedia(1));
    tagMediaResource* again = nullptr;
    EXPECT_EQ(1u, table.GetMediaResource(1, &again));
    EXPECT_EQ(nullptr, again);
    EXPECT_EQ(1u, table.GetMediaResource(1, &copy));
    // Handle 0 is still taken, so the new record lands in slot 1 again. A pointer kept from before
    // DestroyMedia therefore now shows the new record, type 4 instead of 3.
    ASSERT_EQ(0u, table.CreateMedia(&handle, &query));
    ASSERT_EQ(0u, table.GetMediaResource(1, &again));
    EXPECT_EQ(pointer, again);
}

TEST_F(MediaResourceTest, RefusesBadHandles)
{
    tagMediaResource out{};
    tagMediaResource* pointer = nullptr;
    // The handle 3 is within range but refused because its slot is empty; the other three lie
    // outside 0 to 511.
    for (int32_t bad : {-1, 512, 0x7FFFFFFF, 3 /* never created */}) {
        SCOPED_TRACE(bad);
        LogCapture::Clear();
        EXPECT_EQ(1u, table.GetMediaResource(bad, &out));
        EXPECT_EQ(1u, table.GetMediaResource(bad, &pointer));
        // One line from each of the two overloads; the log is cleared on every pass so that
        // earlier ones do not add up.
        EXPECT_EQ(2u, LogCapture::Count({"GetMediaResource", "Failed"}));
    }
    for (uint32_t bad : {3u, 512u, 0xFFFFFFFFu})
        EXPECT_EQ(1u, table.DestroyMedia(bad)) << bad;
}

TEST_F(MediaResourceTest, DestroyLeavesOnlyInitialize)
{
    uint32_t handle = 0;
    tagMediaResource r = Record(1, 0, 0);
    ASSERT_EQ(0u, table.CreateMedia(&handle, &r));
    ASSERT_EQ(0u, table.Destroy());
    tagMediaResource out{};
    tagMediaResource* pointer = nullptr;
    EXPECT_EQ(1u, table.Destroy());
    EXPECT_EQ(1u, table.CreateMedia(&handle, &r));
    EXPECT_EQ(1u, table.DestroyMedia(0));
    EXPECT_EQ(1u, table.GetMediaResource(0, &out));
    EXPECT_EQ(1u, table.GetMediaResource(0, &pointer));
    EXPECT_EQ(1u, table.DestroyClientMedia(0, nullptr));

    // A new start begins with an empty table; a second Initialize warns and goes on.
    ASSERT_EQ(0u, table.Initialize());
    LogCapture::Clear();
    // Initialising twice still returns 0, so the log is the only sign of it.
    ASSERT_EQ(0u, table.Initialize());
    EXPECT_EQ(1u, LogCapture::Count({"Initialize", "Warning"}));
    ASSERT_EQ(0u, table.CreateMedia(&handle, &r));
    EXPECT_EQ(0u, handle);
}

TEST_F(MediaResourceTest, AClientReleasesEveryHandleItOwns)
{
    // Handles above 127 too: the client's own note of them is not needed to free them.
    uint32_t handle = 0;
    // Logins 0, 1 and 2 take turns, so each owns 100 handles; login 1 has 1, 4, 7 and so on up to
    // 298.
    for (uint32_t i = 0; i < 300; ++i) {
        tagMediaResource r = Record(1, i % 3, i);
        ASSERT_EQ(0u, table.CreateMedia(&handle, &r));
    }
    uint32_t freed = 0;
    ASSERT_EQ(0u, table.DestroyClientMedia(1, &freed));
    EXPECT_EQ(100u, freed);
    tagMediaResource out{};
    // Reading every handle shows that login 1's are refused and that those of the other two logins
    // were left in place.
    for (uint32_t i = 0; i < 300; ++i)
        EXPECT_EQ(i % 3 == 1 ? 1u : 0u, table.GetMediaResource(static_cast<int32_t>(i), &out)) << i;
}
