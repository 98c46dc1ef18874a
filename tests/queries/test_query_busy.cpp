// A busy device: each Next asks again every 200 ms while the device answers busy, up to
// the kind's retries, and the last answer decides.
#include "queries/queries_support.h"

namespace queries_test {
namespace {

class QueryBusy : public QueryFixture {};

TEST_F(QueryBusy, BusyThreeTimesBeforeEveryFiftiethStillGivesEveryRecord)
{
    ASSERT_TRUE(m_Emulator.Ok("query answer kind=history busy=3 every=50"));
    const SearchKind& kind = Kinds()[0];
    uint32_t handle = 0;
    ASSERT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 0u);
    const auto begin = std::chrono::steady_clock::now();
    uint32_t last = 0;
    const std::vector<std::string> records = FetchAll(kind, handle, &last);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(last, kEndCode);
    EXPECT_EQ(records, DeviceRecords(kind));
    // Ten busy stretches of three answers: one request more per busy answer.
    EXPECT_EQ(Received(35), 500u + 1u + 30u);
    EXPECT_GE(ms, 30 * 200);
    size_t busy = 0;
    for (const std::string& line : QueryLines(35))
        busy += line.find(" answer=busy") != std::string::npos ? 1 : 0;
    EXPECT_EQ(busy, 30u);
}

TEST_F(QueryBusy, OneBusyAnswerCostsOnePause)
{
    for (const SearchKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(m_Emulator.Ok(std::string("query answer busy=1 every=1 kind=") + kind.name));
        uint32_t handle = 0;
        ASSERT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 0u);
        const auto begin = std::chrono::steady_clock::now();
        std::string record;
        EXPECT_EQ(kind.fetch(handle, &record), 0u);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_EQ(record, DeviceRecords(kind, 0, 1).at(0));
        EXPECT_EQ(Received(kind.next), 2u);
        EXPECT_GE(ms, 200);
        EXPECT_LT(ms, 2000);
        EXPECT_EQ(kind.disconnect(handle), 0u);
    }
}

} // namespace
} // namespace queries_test
