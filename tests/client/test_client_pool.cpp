// The client pool commits memory with use: a slot's client is built when the slot is
// first taken, the same client serves the slot's next user, and the library's stop
// gives every built client back, so that a later start begins empty again.
#include <gtest/gtest.h>

#include <memory>

#include "clientmanager.h"
#include "globalobject.h"

using namespace ZEP_ApplicationLayer;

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
    CClient* first = nullptr;
    ASSERT_EQ(manager->Client(static_cast<int32_t>(a), &first), 0u);
    ASSERT_NE(first, nullptr);
    // Given back and taken again: the same client, nothing built anew.
    ASSERT_EQ(manager->Destroy(static_cast<int32_t>(a)), 0u);
    EXPECT_EQ(manager->Release(), 1u) << "only a stopped manager gives clients back";
    uint32_t again = 99;
    ASSERT_EQ(manager->Create(&again), 0u);
    EXPECT_EQ(again, a);
    CClient* reused = nullptr;
    ASSERT_EQ(manager->Client(static_cast<int32_t>(again), &reused), 0u);
    EXPECT_EQ(reused, first);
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
    CClient* fresh = nullptr;
    ASSERT_EQ(manager->Client(static_cast<int32_t>(a), &fresh), 0u);
    EXPECT_NE(fresh, nullptr);
    ASSERT_EQ(manager->Destroy(), 0u);
}
