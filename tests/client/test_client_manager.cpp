// The pool of 512 clients and the client's own edges: lowest free slot first, lookups
// of handles out of range, free or after the stop, and a client that is not online.
#include <gtest/gtest.h>

#include <memory>

#include "clientmanager.h"
#include "globalobject.h"
#include "kit/kit_support.h"

using namespace ZEP_ApplicationLayer;

TEST(ClientManager, HandsOutTheLowestFreeSlotUntilAllAreTaken)
{
    GetGlobalObject();
    std::unique_ptr<CClientManager> manager(new CClientManager());
    uint32_t handle = 77;
    EXPECT_EQ(manager->Create(&handle), 1u); // not initialised
    EXPECT_EQ(handle, 77u);
    ASSERT_EQ(manager->Initialize(), 0u);
    for (uint32_t i = 0; i < CClientManager::kClientCount; ++i) {
        ASSERT_EQ(manager->Create(&handle), 0u);
        ASSERT_EQ(handle, i);
    }
    handle = 77;
    EXPECT_EQ(manager->Create(&handle), 1u);
    EXPECT_EQ(handle, 77u);
    uint32_t count = 0;
    ASSERT_EQ(manager->GetClientNumber(&count), 0u);
    EXPECT_EQ(count, 512u);
    ASSERT_EQ(manager->Destroy(300), 0u);
    ASSERT_EQ(manager->Destroy(0), 0u);
    ASSERT_EQ(manager->Destroy(0), 0u); // a free slot stays free
    ASSERT_EQ(manager->Create(&handle), 0u);
    EXPECT_EQ(handle, 0u);
    ASSERT_EQ(manager->Create(&handle), 0u);
    EXPECT_EQ(handle, 300u);
    EXPECT_EQ(manager->Destroy(512), 1u);
    EXPECT_EQ(manager->Destroy(-1), 1u);
}

TEST(ClientManager, LooksUpOnlySlotsInUseAndNothingAfterTheStop)
{
    GetGlobalObject();
    std::unique_ptr<CClientManager> manager(new CClientManager());
    ASSERT_EQ(manager->Initialize(), 0u);
    uint32_t a = 0, b = 0;
    ASSERT_EQ(manager->Create(&a), 0u);
    ASSERT_EQ(manager->Create(&b), 0u);
    CClientLease first;
    CClientLease second;
    ASSERT_EQ(manager->Client(static_cast<int32_t>(a), &first), 0u);
    ASSERT_EQ(manager->Client(static_cast<int32_t>(b), &second), 0u);
    EXPECT_NE(first.get(), second.get());
    CClientLease out;
    for (int32_t handle : {512, -1, 2, 511})
        EXPECT_EQ(manager->Client(handle, &out), 1u) << handle;
    IHeartBeatUser* user = nullptr;
    ASSERT_EQ(manager->FindHeartBeatUser(a, &user), 0u);
    EXPECT_EQ(user, static_cast<IHeartBeatUser*>(first->GetLoginUser()));
    EXPECT_EQ(manager->FindHeartBeatUser(5, &user), 1u);
    // The stop frees every slot (idle clients only log it) and refuses every call after;
    // it returns once no lease stands.
    first.Reset();
    second.Reset();
    ASSERT_EQ(manager->Destroy(), 0u);
    EXPECT_EQ(manager->Client(static_cast<int32_t>(a), &out), 1u);
    EXPECT_EQ(manager->Destroy(), 1u);
    uint32_t handle = 0;
    EXPECT_EQ(manager->Create(&handle), 1u);
    ASSERT_EQ(manager->Initialize(), 0u);
    ASSERT_EQ(manager->Create(&handle), 0u);
    EXPECT_EQ(handle, 0u);
}

TEST(Client, EdgesOfAClientThatIsNotOnline)
{
    GetGlobalObject();
    std::unique_ptr<CClient> client(new CClient());
    EXPECT_EQ(client->GetStatus(), 1u);
    EXPECT_EQ(client->Stop(), 12u);
    EXPECT_EQ(client->CheckOnline(), 1u);
    // Without an address or with port 0 no connection is tried; the client stays idle.
    tagClientAddress address = {};
    ASSERT_EQ(client->SetAddress(&address), 0u);
    EXPECT_EQ(client->Start(3), 4u);
    std::strcpy(address.szAddress, "127.0.0.1");
    ASSERT_EQ(client->SetAddress(&address), 0u);
    EXPECT_EQ(client->Start(3), 4u);
    EXPECT_EQ(client->GetStatus(), 1u);
    // A loss report on an idle client queues nothing.
    ZEP_NWCommunicationEngine::ICommandSession* session = nullptr;
    client->GetCommandClient()->GetSession(&session);
    EXPECT_EQ(client->SessionDisconnect(session), 0u);
    EXPECT_EQ(client->GetStatus(), 1u);
    EXPECT_EQ(client->GetReconnectID(), 0u);
    // Every handle of the global table can be recorded.
    tagMediaResource record = {};
    record.dwType = 1;
    EXPECT_EQ(client->AddMediaResource(-1, &record), 1u);
    EXPECT_EQ(client->AddMediaResource(512, &record), 1u);
    EXPECT_EQ(client->AddMediaResource(511, &record), 0u);
    EXPECT_EQ(client->AddMediaResource(127, &record), 0u);
    EXPECT_EQ(client->DelMediaResource(512), 1u);
    EXPECT_EQ(client->DelMediaResource(127), 0u);
    // Data flow counters add up and reset.
    client->AddDataFlow(0, 0, 10);
    client->AddDataFlow(0, 0, 5);
    client->AddHistoryDataFlow(0, 0, 7);
    EXPECT_EQ(client->GetDataFlow(), 15u);
    EXPECT_EQ(client->GetHistoryDataFlow(), 7u);
    client->ResetDataFlow();
    client->ResetHistoryDataFlow();
    EXPECT_EQ(client->GetDataFlow() + client->GetHistoryDataFlow(), 0u);
}
