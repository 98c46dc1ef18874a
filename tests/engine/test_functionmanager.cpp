// The library's own version of each device function.
#include <gtest/gtest.h>

#include <cstring>

#include "functionmanager.h"

using ZEP_ApplicationLayer::FunctionManager;
using ZEP_ApplicationLayer::tagFunctionRecord;

namespace {

// Compares raw bytes, so it suits this record only while all of its bytes are set by the
// initialisers; padding could make equal records differ.
bool Equal(const tagFunctionRecord& a, const tagFunctionRecord& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(FunctionManager, IndexBoundsAndCopies)
{
    FunctionManager manager;
    const tagFunctionRecord zero = {0, 0, 0, 0};
    const tagFunctionRecord marker = {9, 8, 7, 6};
    tagFunctionRecord out = marker;
    // Valid indexes run from 0 to 31, so -1 and 32 are the nearest misses. A refused Get must not
    // touch the output, which still holds the marker.
    for (int32_t index : {-1, 32, 1000}) {
        EXPECT_EQ(manager.Get(index, &out), 1u) << index;
        EXPECT_TRUE(Equal(out, marker));
        EXPECT_EQ(manager.Set(index, &marker), 1u) << index;
    }
    EXPECT_EQ(manager.Get(0, nullptr), 1u);
    EXPECT_EQ(manager.Set(0, nullptr), 1u);

    // A slot nobody has set is not an error: Get succeeds and gives an all-zero record.
    EXPECT_EQ(manager.Get(31, &out), 0u);
    EXPECT_TRUE(Equal(out, zero));
    EXPECT_EQ(manager.Set(31, &marker), 0u);
    EXPECT_EQ(manager.Get(31, &out), 0u);
    EXPECT_TRUE(Equal(out, marker));
}

TEST(FunctionManager, DefaultsPerIndex)
{
    FunctionManager manager;
    // Here 1 is the expected result although the defaults checked below are in place, while for
    // Get and Set a 1 means refusal.
    EXPECT_EQ(manager.SetDefault(), 1u);
    const tagFunctionRecord v110 = {1, 1, 0, 0};
    const tagFunctionRecord v100 = {1, 0, 0, 0};
    const tagFunctionRecord zero = {0, 0, 0, 0};
    for (int32_t index = 0; index < 32; ++index) {
        // Starts from the most common record and replaces it for the listed indexes. Index 27, for
        // example, matches neither condition and keeps {1, 0, 0, 0}, while 28 and above are zero.
        const tagFunctionRecord* expected = &v100;
        if (index == 0 || index == 17 || index == 21 || index == 22 || index == 23)
            expected = &v110;
        else if (index == 14 || index == 25 || index == 26 || index >= 28)
            expected = &zero;
        // Filled with fives so that the zero records expected for some indexes must really be
        // written by Get.
        tagFunctionRecord out = {5, 5, 5, 5};
        ASSERT_EQ(manager.Get(index, &out), 0u);
        EXPECT_TRUE(Equal(out, *expected)) << "index " << index;
    }
}

// Names and default versions are independent: index 26 has a name here although its default record
// is all zero, while 14 and 25 have neither. Indexes outside the table give null.
TEST(FunctionManager, NamesOfTheLoginReply)
{
    struct Case {
        int32_t index;
        const char* name;
    } cases[] = {
        {0, "RemoteReboot"}, {13, "FileDownload"}, {14, nullptr},  {15, "EventNotice"},
        {17, "RealtimeView"}, {23, "DiskGroupManageMultiType"}, {25, nullptr},
        {26, "MultiFramesSessionSend"}, {27, "EventNoticeEx"}, {28, nullptr}, {31, nullptr}, {-1, nullptr}, {32, nullptr},
    };
    for (const Case& c : cases) {
        const char* name = FunctionManager::GetFunctionName(c.index);
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr) << c.index;
        else
            EXPECT_STREQ(name, c.name) << c.index;
    }
}
