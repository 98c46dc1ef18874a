// The client pool commits memory with use: a slot's client is built when the slot is
// first taken, the same client serves the slot's next user, and the library's stop
// gives every built client back, so that a later start begins empty again. Every lookup
// is a lease, and the stop gives back no client while a lease on it stands.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "clientmanager.h"
#include "globalobject.h"
#include "kestrion.h"
#include "kestrionservice.h"

using namespace ZEP_ApplicationLayer;

namespace client_pool_test {

// Polls cond every 5 ms for up to 5 s; true once it holds.
template <class Cond>
bool WaitUntil(Cond cond)
{
    for (int i = 0; i < 1000; ++i) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

} // namespace client_pool_test

namespace {

// The client of a slot as a plain pointer, its lease ended at once.
CClient* Peek(CClientManager& manager, uint32_t handle)
{
    CClientLease lease;
    if (manager.Client(static_cast<int32_t>(handle), &lease) != 0)
        return nullptr;
    return lease.get();
}

} // namespace

TEST(ClientPool, ClientsAreBuiltAtFirstUseKeptForTheNextUserAndGivenBackAtTheStop)
{
    GetGlobalObject();
    std::unique_ptr<CClientManager> manager(new CClientManager());
    ASSERT_EQ(manager->Initialize(), 0u);
    EXPECT_EQ(manager->GetBuiltCount(), 0u);
    uint32_t a = 0, b = 0;
    ASSERT_EQ(manager->Create(&a), 0u);
    ASSERT_EQ(manager->Create(&b), 0u);
    EXPECT_EQ(manager->GetBuiltCount(), 2u);
    CClient* first = Peek(*manager, a);
    ASSERT_NE(first, nullptr);
    // Given back and taken again: the same client, nothing built anew.
    ASSERT_EQ(manager->Destroy(static_cast<int32_t>(a)), 0u);
    EXPECT_EQ(manager->Release(), 1u) << "only a stopped manager gives clients back";
    uint32_t again = 99;
    ASSERT_EQ(manager->Create(&again), 0u);
    EXPECT_EQ(again, a);
    EXPECT_EQ(Peek(*manager, again), first);
    EXPECT_EQ(manager->GetBuiltCount(), 2u);

    // The stop frees the slots; the release gives the clients back; a new start
    // builds them again at their first use.
    ASSERT_EQ(manager->Destroy(), 0u);
    EXPECT_EQ(manager->GetBuiltCount(), 2u);
    ASSERT_EQ(manager->Release(), 0u);
    EXPECT_EQ(manager->GetBuiltCount(), 0u);
    ASSERT_EQ(manager->Initialize(), 0u);
    ASSERT_EQ(manager->Create(&a), 0u);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(manager->GetBuiltCount(), 1u);
    EXPECT_NE(Peek(*manager, a), nullptr);
    ASSERT_EQ(manager->Destroy(), 0u);
}

// A lease taken before the stop keeps its client until it ends: the stop of every client
// returns, and the release gives clients back, only once no lease stands, while lookups
// after the stop find nothing. Leases count once, move whole and end once.
TEST(ClientPool, TheStopWaitsForEveryLeaseAndNoLeaseBeginsAfterIt)
{
    GetGlobalObject();
    std::unique_ptr<CClientManager> manager(new CClientManager());
    ASSERT_EQ(manager->Initialize(), 0u);
    uint32_t a = 0;
    ASSERT_EQ(manager->Create(&a), 0u);

    uint32_t count = 0;
    CClientLease held;
    EXPECT_FALSE(held);
    EXPECT_FALSE(CClientManager::ThreadHoldsLease());
    ASSERT_EQ(manager->Client(static_cast<int32_t>(a), &held), 0u);
    ASSERT_TRUE(held);
    EXPECT_TRUE(CClientManager::ThreadHoldsLease());
    {
        CClientLease second;
        ASSERT_EQ(manager->Client(static_cast<int32_t>(a), &second), 0u);
        EXPECT_EQ(manager->GetLeaseCount(), 2u);
        CClientLease moved(std::move(second));
        EXPECT_FALSE(second);
        EXPECT_EQ(moved.get(), held.get());
        EXPECT_EQ(manager->GetLeaseCount(), 2u) << "a move hands the lease on";
        second = std::move(moved);
        moved.Reset();
        EXPECT_EQ(manager->GetLeaseCount(), 2u);
    }
    EXPECT_EQ(manager->GetLeaseCount(), 1u);
    CClientLease refused;
    EXPECT_EQ(manager->Client(512, &refused), 1u);
    EXPECT_EQ(manager->Client(static_cast<int32_t>(a + 1), &refused), 1u) << "a free slot";
    EXPECT_FALSE(refused);
    EXPECT_EQ(manager->GetLeaseCount(), 1u);

    std::atomic<bool> stopping{false};
    std::atomic<bool> released{false};
    std::thread stop([&] {
        stopping.store(true);
        EXPECT_EQ(manager->Destroy(), 0u);
        EXPECT_EQ(manager->Release(), 0u);
        released.store(true);
    });
    while (!stopping.load())
        std::this_thread::yield();
    EXPECT_TRUE(client_pool_test::WaitUntil([&] { return manager->GetClientNumber(&count) != 0; }))
        << "the stop has begun";
    EXPECT_EQ(manager->Client(static_cast<int32_t>(a), &refused), 1u) << "after the stop began";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(released.load()) << "the stop went on, or gave back a client, under a lease";
    EXPECT_EQ(manager->GetBuiltCount(), 1u);
    EXPECT_EQ(held->GetStatus(), static_cast<uint32_t>(CClient::eStatusIdle)) << "the client is still whole";
    held.Reset();
    held.Reset();
    EXPECT_FALSE(CClientManager::ThreadHoldsLease());
    stop.join();
    EXPECT_TRUE(released.load());
    EXPECT_EQ(manager->GetBuiltCount(), 0u);
    EXPECT_EQ(manager->GetLeaseCount(), 0u);
}

// A library stop asked for on a thread that holds a lease would wait for itself: it is
// refused and the library stays started; once the lease ends the stop runs.
TEST(ClientPool, AStopFromAThreadHoldingALeaseIsRefused)
{
    ASSERT_EQ(Kestrion_Start(), 0u);
    CClientManager& manager = GetGlobalObject().GetClientManager();
    uint32_t slot = 0;
    ASSERT_EQ(manager.Create(&slot), 0u);
    {
        CClientLease lease = FindClient(slot);
        ASSERT_TRUE(lease);
        EXPECT_EQ(Kestrion_Stop(), 1u);
        EXPECT_EQ(GetGlobalObject().GetClientService().CheckStarted(), 0u) << "still started";
    }
    EXPECT_EQ(Kestrion_Stop(), 0u);
    EXPECT_EQ(manager.GetBuiltCount(), 0u);
    EXPECT_TRUE(FindClient(slot) == nullptr);
}
