// A device that stays busy through every retry (about 15 s, 8 s and 10 s a kind).
#include "queries/queries_support.h"

namespace queries_test {
namespace {

class QueryBusySlow : public QueryFixture {};

// Busy for ever: 2 after the retries and one request more; the search stays open.
// Recordings and files log the exhaustion, the log search does not.
TEST_F(QueryBusySlow, BusyForEverGivesTwoAfterTheRetries)
{
    for (const SearchKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(m_Emulator.Ok(std::string("query answer busy=always kind=") + kind.name));
        uint32_t handle = 0;
        ASSERT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 0u);
        commands_test::LibraryLog::Get().Clear();
        const auto begin = std::chrono::steady_clock::now();
        std::string record;
        EXPECT_EQ(kind.fetch(handle, &record), 2u);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_EQ(Received(kind.next), kind.retries + 1);
        EXPECT_GE(ms, static_cast<int64_t>(kind.retries) * 200);
        const size_t failed = commands_test::LibraryLog::Get().Count(std::string(" Failed."));
        if (kind.logsExhaustion)
            EXPECT_GE(failed, 1u);
        else
            EXPECT_EQ(failed, 0u);
        ASSERT_TRUE(m_Emulator.Ok(std::string("query answer busy=0 kind=") + kind.name));
        EXPECT_EQ(kind.fetch(handle, &record), 0u);
        EXPECT_EQ(record, DeviceRecords(kind, 0, 1).at(0));
        EXPECT_EQ(kind.disconnect(handle), 0u);
    }
}

// A record that comes with the last retry is kept, not lost.
TEST_F(QueryBusySlow, ARecordOnTheLastRetryIsKept)
{
    for (const SearchKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(m_Emulator.Ok(std::string("query answer every=1 busy=") + Word(kind.retries) +
                                  " kind=" + kind.name));
        uint32_t handle = 0;
        ASSERT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 0u);
        std::string record;
        EXPECT_EQ(kind.fetch(handle, &record), 0u);
        EXPECT_EQ(record, DeviceRecords(kind, 0, 1).at(0));
        EXPECT_EQ(Received(kind.next), kind.retries + 1);
        EXPECT_EQ(kind.disconnect(handle), 0u);
    }
}

} // namespace
} // namespace queries_test
