// The searches of a login: 64 of recordings and 8 each of log entries and files, taken
// by concurrent hosts without sharing a slot, and all ended when the login ends or is
// re-established, so that no old handle reaches a later search.
#include <atomic>
#include <set>
#include <thread>

#include "queries/queries_support.h"

namespace queries_test {
namespace {

class QueryPools : public QueryFixture {};

TEST_F(QueryPools, PoolsAreFullAtTheirSizeForOneLoginOnly)
{
    uint32_t other = 0;
    ASSERT_EQ(Login(&other), 0u);
    for (const SearchKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        std::vector<uint32_t> handles;
        for (uint32_t i = 0; i < kind.pool; ++i) {
            uint32_t handle = 0;
            ASSERT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 0u) << i;
            handles.push_back(handle);
        }
        uint32_t handle = 0xFFFFFFFF;
        EXPECT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 8u);
        EXPECT_EQ(handle, 0xFFFFFFFFu);
        EXPECT_EQ(kind.connect(&handle, other, kStart, kStop), 0u);
        handles.push_back(handle);
        for (uint32_t h : handles)
            EXPECT_EQ(kind.disconnect(h), 0u);
    }
    EXPECT_EQ(OpenOnDevice(), 0u);
}

TEST_F(QueryPools, EightHostThreadsConnectingAtOnceGetDistinctSlots)
{
    for (const SearchKind& kind : {Kinds()[0], Kinds()[1]}) {
        SCOPED_TRACE(kind.name);
        std::atomic<int> ready{0};
        std::vector<uint32_t> results(8, 0xDEAD), handles(8, 0xFFFFFFFF);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < 8) {
                }
                results[i] = kind.connect(&handles[i], m_dwLogin, kStart, kStop);
            });
        }
        for (std::thread& t : threads)
            t.join();
        std::set<uint32_t> distinct(handles.begin(), handles.end());
        EXPECT_EQ(distinct.size(), 8u);
        for (uint32_t r : results)
            EXPECT_EQ(r, 0u);
        // Each search has a cursor of its own: the first record of each is record 0.
        const std::string first = DeviceRecords(kind, 0, 1).at(0);
        for (uint32_t h : handles) {
            std::string record;
            EXPECT_EQ(kind.fetch(h, &record), 0u);
            EXPECT_EQ(record, first);
            EXPECT_EQ(kind.disconnect(h), 0u);
        }
    }
}

// With the 512 handles of the process in use, a search the device has opened cannot get
// one: it is released on the device again, its slot is free and serves again later.
TEST_F(QueryPools, AFullHandleTableReleasesTheSearchTheDeviceOpened)
{
    const SearchKind& history = Kinds()[0];
    const SearchKind& log = Kinds()[1];
    std::vector<uint32_t> logins = {m_dwLogin};
    for (int i = 1; i < 8; ++i) {
        uint32_t login = 0;
        ASSERT_EQ(Login(&login), 0u);
        logins.push_back(login);
    }
    std::vector<uint32_t> handles;
    for (uint32_t login : logins) {
        for (uint32_t i = 0; i < history.pool; ++i) {
            uint32_t handle = 0;
            ASSERT_EQ(history.connect(&handle, login, kStart, kStop), 0u);
            handles.push_back(handle);
        }
    }
    ASSERT_EQ(handles.size(), 512u);
    uint32_t handle = 0xFFFFFFFF;
    EXPECT_EQ(log.connect(&handle, m_dwLogin, kStart, kStop), 8u);
    EXPECT_EQ(handle, 0xFFFFFFFFu);
    EXPECT_EQ(Received(log.create), 1u);
    EXPECT_EQ(Received(log.release), 1u);
    EXPECT_EQ(OpenOnDevice(), 512u);
    EXPECT_EQ(client_test::ClientOf(m_dwLogin)->GetLogQueryPool()->UsedCount(), 0u);
    ASSERT_EQ(history.disconnect(handles.back()), 0u);
    ASSERT_EQ(log.connect(&handle, m_dwLogin, kStart, kStop), 0u);
    std::string record;
    EXPECT_EQ(log.fetch(handle, &record), 0u);
    EXPECT_EQ(log.disconnect(handle), 0u);
}

// A logout releases every open search on the device and frees every slot, so a new
// login has all its searches again; the old handles are refused.
TEST_F(QueryPools, LogoutReleasesEverySearchAndFreesEverySlot)
{
    std::vector<std::pair<const SearchKind*, uint32_t>> open;
    for (const SearchKind& kind : Kinds()) {
        for (uint32_t i = 0; i < kind.pool; ++i) {
            uint32_t handle = 0;
            ASSERT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 0u);
            open.emplace_back(&kind, handle);
        }
    }
    ASSERT_EQ(OpenOnDevice(), 80u);
    ASSERT_EQ(Kestrion_UserLogout(m_dwLogin), 0u);
    EXPECT_EQ(OpenOnDevice(), 0u);
    for (const SearchKind& kind : Kinds())
        EXPECT_EQ(Received(kind.release), kind.pool) << kind.name;
    ASSERT_EQ(Login(&m_dwLogin), 0u);
    for (auto& [kind, handle] : open) {
        std::string record;
        EXPECT_EQ(kind->fetch(handle, &record), 3u);
    }
    for (const SearchKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        std::vector<uint32_t> handles(kind.pool);
        for (uint32_t& h : handles)
            ASSERT_EQ(kind.connect(&h, m_dwLogin, kStart, kStop), 0u);
        for (uint32_t h : handles)
            EXPECT_EQ(kind.disconnect(h), 0u);
    }
}

// A logout while a Next rides out a busy device: the Next gives up at its next retry
// (19) and the logout goes on at once, instead of waiting up to 15 s for it.
TEST_F(QueryPools, ALogoutEndsANextThatWaitsForABusyDevice)
{
    ASSERT_TRUE(m_Emulator.Ok("query answer busy=always"));
    const SearchKind& kind = Kinds()[0];
    uint32_t handle = 0;
    ASSERT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 0u);
    uint32_t result = 0xDEAD;
    std::thread next([&] {
        std::string record;
        result = kind.fetch(handle, &record);
    });
    ASSERT_TRUE(client_test::WaitFor([&] { return Received(kind.next) >= 3; }, 3000));
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Kestrion_UserLogout(m_dwLogin), 0u);
    next.join();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(result, 19u);
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(Received(kind.release), 1u);
}

// A lost command connection is re-established with a new login: the searches of the
// old one are over, and their handles, which outlive it, never reach the searches that
// take their slots now.
TEST_F(QueryPools, AfterAReLoginOldHandlesCannotTouchNewSearches)
{
    std::vector<uint32_t> old;
    for (const SearchKind& kind : Kinds()) {
        uint32_t handle = 0;
        ASSERT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 0u);
        std::string record;
        ASSERT_EQ(kind.fetch(handle, &record), 0u);
        old.push_back(handle);
    }
    ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(m_dwLogin);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(m_Emulator.WaitForPacket(24, 2000));
    ASSERT_TRUE(m_Emulator.Ok("close"));
    ASSERT_TRUE(m_Emulator.WaitForPacket(24, 10000));
    ASSERT_TRUE(client_test::WaitFor([&] { return client->GetStatus() == 4u; }, 5000));
    EXPECT_EQ(client->GetHistoryQueryPool()->UsedCount(), 0u);
    EXPECT_EQ(client->GetLogQueryPool()->UsedCount(), 0u);
    EXPECT_EQ(client->GetFileQueryPool()->UsedCount(), 0u);
    std::vector<uint32_t> fresh;
    for (size_t i = 0; i < Kinds().size(); ++i) {
        const SearchKind& kind = Kinds()[i];
        SCOPED_TRACE(kind.name);
        uint32_t handle = 0;
        ASSERT_EQ(kind.connect(&handle, m_dwLogin, kStart, kStop), 0u);
        EXPECT_NE(handle, old[i]);
        fresh.push_back(handle);
        std::string record;
        EXPECT_EQ(kind.fetch(old[i], &record), 3u);
        EXPECT_EQ(kind.disconnect(old[i]), kind.closedCode);
        EXPECT_EQ(kind.disconnect(old[i]), 3u);
    }
    // The new searches are untouched: each reads from its first record and closes.
    for (size_t i = 0; i < Kinds().size(); ++i) {
        const SearchKind& kind = Kinds()[i];
        std::string record;
        EXPECT_EQ(kind.fetch(fresh[i], &record), 0u) << kind.name;
        EXPECT_EQ(record, DeviceRecords(kind, 0, 1).at(0)) << kind.name;
        EXPECT_EQ(kind.disconnect(fresh[i]), 0u) << kind.name;
    }
}

// A Connect whose open fails gives its slot back with the ticket it took. When the
// client's stop ended the search meanwhile and a later search took the slot, that give
// back leaves the later search alone.
template <class TPool>
void ExpectStaleGiveBackLeavesTheNextSearch(const SearchKind& kind, uint32_t login, TPool* pool,
                                            ZEP_ApplicationLayer::CClient* client)
{
    SCOPED_TRACE(kind.name);
    uint32_t slot = 0, ticket = 0;
    ASSERT_EQ(pool->Create(&slot, &ticket), 0u);
    client->EndSearches(false);
    uint32_t handle = 0;
    ASSERT_EQ(kind.connect(&handle, login, kStart, kStop), 0u);
    EXPECT_EQ(pool->Destroy(slot, ticket), 1u);
    EXPECT_EQ(pool->UsedCount(), 1u);
    std::string record;
    EXPECT_EQ(kind.fetch(handle, &record), 0u) << "the later search keeps its slot";
    EXPECT_EQ(kind.disconnect(handle), 0u);
    EXPECT_EQ(pool->UsedCount(), 0u);
}

TEST_F(QueryPools, AGiveBackWithAnEndedSearchsTicketLeavesTheNextSearch)
{
    ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(m_dwLogin);
    ASSERT_NE(client, nullptr);
    ExpectStaleGiveBackLeavesTheNextSearch(Kinds()[0], m_dwLogin, client->GetHistoryQueryPool(), client);
    ExpectStaleGiveBackLeavesTheNextSearch(Kinds()[1], m_dwLogin, client->GetLogQueryPool(), client);
    ExpectStaleGiveBackLeavesTheNextSearch(Kinds()[2], m_dwLogin, client->GetFileQueryPool(), client);
}

} // namespace
} // namespace queries_test
