// A client's event subscriptions and the delivery of events to the host's callbacks:
// the entry of the lowest set bit, the plain callback before the extended one, the
// refusals, and what an unsubscription keeps for the subscription after a reconnect.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "client.h"
#include "globalobject.h"
#include "kestrionservice.h"

using namespace ZEP_ApplicationLayer;

namespace {

struct Call {
    char kind; // 'p' plain, 'x' extended
    uint32_t handle, code, w1, w2, w3, w4;
    const uint8_t* data;
    uint32_t length;
    uint32_t user;
    bool inCallbackScope;
};

std::mutex g_lock;
std::vector<Call> g_calls;

void Plain(uint32_t handle, uint32_t code, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t user)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_calls.push_back({'p', handle, code, w1, w2, w3, 0, nullptr, 0, user, IsInHostCallback()});
}

void Extended(uint32_t handle, uint32_t code, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4,
              const tagEventData* data, uint32_t user)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_calls.push_back({'x', handle, code, w1, w2, w3, w4, data ? data->pData : nullptr, data ? data->dwLength : 99,
                       user, IsInHostCallback()});
}

class CFakeChannel : public IClientEventChannel {
public:
    uint32_t Connect(IClient*, uint32_t, uint32_t mask) override
    {
        m_Steps.push_back(mask);
        return m_dwConnectResult;
    }
    uint32_t Disconnect() override
    {
        m_Steps.push_back(0xD15C);
        return 0;
    }
    std::vector<uint32_t> m_Steps;
    uint32_t m_dwConnectResult = 0;
};

class ClientEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetGlobalObject();
        m_pClient.reset(new CClient());
        std::lock_guard<std::mutex> guard(g_lock);
        g_calls.clear();
    }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> guard(g_lock);
        return g_calls;
    }
    std::unique_ptr<CClient> m_pClient;
};

} // namespace

TEST_F(ClientEvents, DeliversToTheLowestSetBitOnceInsideACallbackScope)
{
    ASSERT_EQ(m_pClient->EventSubscribe(1, &Plain, 0x111), 0u);
    ASSERT_EQ(m_pClient->EventSubscribe(2, &Plain, 0x222), 0u);
    EXPECT_EQ(m_pClient->EventCallBack(7, 6, 1, 2, 3), 0u); // bits 1 and 2: index 1 only
    EXPECT_EQ(m_pClient->EventCallBack(7, 0, 1, 2, 3), 1u); // code 0 reaches nobody
    EXPECT_EQ(m_pClient->EventCallBack(7, 8, 1, 2, 3), 1u); // nobody listens on index 3
    std::vector<Call> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, 'p');
    EXPECT_EQ(calls[0].handle, 7u);
    EXPECT_EQ(calls[0].code, 6u);
    EXPECT_EQ(calls[0].w1 + calls[0].w2 * 10 + calls[0].w3 * 100, 321u);
    EXPECT_EQ(calls[0].user, 0x111u);
    EXPECT_TRUE(calls[0].inCallbackScope); // a logout or stop from inside fails fast
    EXPECT_FALSE(IsInHostCallback());
    EXPECT_EQ(m_pClient->GetEventMask(), 6u);
}

TEST_F(ClientEvents, ExtendedCallbackTakesPlainEventsButPlainNeverTakesExtended)
{
    // Without an event channel the extended subscription goes the plain way.
    ASSERT_EQ(m_pClient->EventSubscribeEx(0x30, &Extended, 0x77), 0u);
    EXPECT_EQ(m_pClient->IsEventSubscribed(), 1u);
    EXPECT_EQ(m_pClient->IsEventExSubscribed(), 0u);
    ASSERT_EQ(m_pClient->EventSubscribe(1, &Plain, 5), 0u);
    EXPECT_EQ(m_pClient->EventCallBack(3, 0x10, 4, 5, 6), 0u);
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(m_pClient->EventExCallBack(3, 0x20, 1, 2, 3, 4, bytes, 3), 0u);
    EXPECT_EQ(m_pClient->EventExCallBack(3, 0x2, 1, 2, 3, 4, bytes, 3), 1u); // index 1 is plain only
    EXPECT_EQ(m_pClient->EventExCallBack(3, 0, 1, 2, 3, 4, bytes, 3), 1u);
    std::vector<Call> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    // A plain event to an extended callback: word 1 is 0, then the three words, no data.
    EXPECT_EQ(calls[0].kind, 'x');
    EXPECT_EQ(calls[0].w1, 0u);
    EXPECT_EQ(calls[0].w2 * 100 + calls[0].w3 * 10 + calls[0].w4, 456u);
    EXPECT_EQ(calls[0].data, nullptr);
    EXPECT_EQ(calls[0].length, 0u);
    EXPECT_EQ(calls[0].user, 0x77u);
    EXPECT_EQ(calls[1].code, 0x20u);
    EXPECT_EQ(calls[1].w1 * 1000 + calls[1].w2 * 100 + calls[1].w3 * 10 + calls[1].w4, 1234u);
    EXPECT_EQ(calls[1].data, bytes);
    EXPECT_EQ(calls[1].length, 3u);
}

TEST_F(ClientEvents, RefusesIndexesOutsideTheTableAndMissingCallbacks)
{
    EventCallBackFunc out = &Plain;
    const struct {
        uint32_t got, want;
    } cases[] = {
        {m_pClient->EventSubscribe(32, &Plain, 0), 4},
        {m_pClient->EventSubscribe(0, nullptr, 0), 4},
        {m_pClient->EventUnsubscribe(32), 4},
        {m_pClient->SetEventCB(32, &Plain), 1},
        {m_pClient->SetEventCB(0, nullptr), 1},
        {m_pClient->GetEventCB(32, &out), 1},
        {m_pClient->SetEventUserData(32, 1), 1},
        {m_pClient->SetEventCB(31, &Plain), 0},
        {m_pClient->SetEventUserData(31, 9), 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].got, cases[i].want) << i;
    EXPECT_EQ(m_pClient->IsEventSubscribed(), 0u);
    EXPECT_EQ(m_pClient->GetEventMask(), 0u);
    ASSERT_EQ(m_pClient->GetEventCB(31, &out), 0u);
    EXPECT_EQ(out, &Plain);
    EXPECT_EQ(m_pClient->EventCallBack(1, 0x80000000u, 0, 0, 0), 0u);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].user, 9u);
}

TEST_F(ClientEvents, UnsubscribingOneEventKeepsTheOthersSubscribed)
{
    ASSERT_EQ(m_pClient->EventSubscribe(1, &Plain, 0), 0u);
    ASSERT_EQ(m_pClient->EventSubscribe(5, &Plain, 0), 0u);
    ASSERT_EQ(m_pClient->EventUnsubscribe(1), 0u);
    EXPECT_EQ(m_pClient->IsEventSubscribed(), 1u);
    EXPECT_EQ(m_pClient->GetEventMask(), 0x20u);
    // The callback stays in its table; only the subscription is gone.
    EventCallBackFunc out = nullptr;
    ASSERT_EQ(m_pClient->GetEventCB(1, &out), 0u);
    EXPECT_EQ(out, &Plain);
    ASSERT_EQ(m_pClient->EventUnsubscribe(5), 0u);
    EXPECT_EQ(m_pClient->IsEventSubscribed(), 0u);
    EXPECT_EQ(m_pClient->GetEventMask(), 0u);
}

TEST_F(ClientEvents, ExtendedChannelOpensWithTheMaskAndClosesWithItsLastEvent)
{
    // Before a login every device function reads 0.0.0, as does the library's table
    // before the start, so the channel counts as offered.
    CFakeChannel channel;
    m_pClient->SetEventChannel(&channel);
    channel.m_dwConnectResult = 31;
    EXPECT_EQ(m_pClient->EventSubscribeEx(0x6, &Extended, 1), 31u);
    EXPECT_EQ(m_pClient->GetEventMask(), 0u); // a failed connect changes nothing
    EXPECT_EQ(m_pClient->IsEventExSubscribed(), 0u);
    channel.m_dwConnectResult = 0;
    ASSERT_EQ(m_pClient->EventSubscribeEx(0x6, &Extended, 1), 0u);
    EXPECT_EQ(m_pClient->IsEventExSubscribed(), 1u);
    EXPECT_EQ(m_pClient->IsEventSubscribed(), 0u);
    EXPECT_EQ(m_pClient->GetEventMask(), 0x6u);
    ASSERT_EQ(m_pClient->EventUnsubscribe(1), 0u);
    EXPECT_EQ(m_pClient->IsEventExSubscribed(), 1u); // index 2 still wants the channel
    ASSERT_EQ(m_pClient->EventUnsubscribe(2), 0u);
    EXPECT_EQ(m_pClient->IsEventExSubscribed(), 0u);
    EXPECT_EQ(channel.m_Steps, (std::vector<uint32_t>{0x6, 0x6, 0xD15C}));
    m_pClient->SetEventChannel(nullptr);
}
