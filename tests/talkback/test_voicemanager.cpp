// The talk-back pool, the operations' handle checks, the recover object's checks that an
// entry still belongs to its stream, and the disconnect asked for from inside the
// stream's own voice callback, all on the global object (no device).
#include <gtest/gtest.h>

#include <atomic>

#include "client.h"
#include "clientmanager.h"
#include "globalobject.h"
#include "live/livepeer.h"
#include "voicestreammanager.h"
#include "voicestreamoperation.h"
#include "voicestreamrecover.h"

namespace {

using livetest::FakeClient;
using livetest::FakeReconnect;
using livetest::WaitFor;
using ZEP_ApplicationLayer::CClient;
using ZEP_ApplicationLayer::CClientLease;
using ZEP_ApplicationLayer::CVoiceStream;
using ZEP_ApplicationLayer::CVoiceStreamManager;
using ZEP_ApplicationLayer::CVoiceStreamOperation;
using ZEP_ApplicationLayer::IVoiceStream;
using ZEP_ApplicationLayer::tagMediaResource;
using ZEP_ApplicationLayer::tagReconnectParameter;
using ZEP_ApplicationLayer::tagVoiceData;
using ZEP_ApplicationLayer::tagVoiceStreamPara;

std::atomic<int> g_calls{0};
std::atomic<uint32_t> g_disconnectResult{99};
std::atomic<uint32_t> g_handle{0};

uint32_t CountVoice(uint32_t, uint32_t, tagVoiceData*, uint32_t)
{
    g_calls.fetch_add(1);
    return 0;
}

uint32_t DisconnectFromInside(uint32_t handle, uint32_t, tagVoiceData*, uint32_t)
{
    g_calls.fetch_add(1);
    g_disconnectResult.store(CVoiceStreamOperation().Disconnect(handle));
    return 0;
}

uint32_t Feed(CVoiceStream* stream)
{
    uint8_t byte = 1;
    ZEP_NWCommunicationEngine::tagMediaData data{&byte, 1};
    return stream->ReceiveMediaStream(nullptr, &data, nullptr);
}

TEST(VoicePool, TwoSlotsFirstFreeAndAFreshStreamPerSlot)
{
    FakeReconnect reconnect;
    CVoiceStreamManager pool;
    pool.SetServices(&reconnect);
    uint32_t index = 99;
    ASSERT_EQ(pool.CreateStream(&index), 0u);
    EXPECT_EQ(index, 0u);
    ASSERT_EQ(pool.CreateStream(&index), 0u);
    EXPECT_EQ(index, 1u);
    index = 99;
    EXPECT_EQ(pool.CreateStream(&index), 1u);
    EXPECT_EQ(index, 99u);
    EXPECT_EQ(pool.IsIdle(0), 0u);
    EXPECT_EQ(pool.IsIdle(2), 1u);

    CVoiceStream* stream = nullptr;
    for (uint32_t bad : {2u, 0xFFFFFFFFu}) {
        EXPECT_EQ(pool.Stream(bad, &stream), 1u) << bad;
        EXPECT_EQ(pool.DestroyStream(bad), 1u) << bad;
    }
    ASSERT_EQ(pool.Stream(0, &stream), 0u);
    stream->SetCallback(&CountVoice, 7);
    g_calls.store(0);
    Feed(stream);
    EXPECT_EQ(g_calls.load(), 1);

    ASSERT_EQ(pool.DestroyStream(0), 0u);
    EXPECT_EQ(pool.DestroyStream(0), 1u);
    EXPECT_EQ(pool.IsIdle(0), 1u);
    EXPECT_EQ(pool.Stream(0, &stream), 1u);
    ASSERT_EQ(pool.CreateStream(&index), 0u);
    EXPECT_EQ(index, 0u) << "the lowest free slot comes first";
    ASSERT_EQ(pool.Stream(0, &stream), 0u);
    EXPECT_EQ(Feed(stream), 0u);
    EXPECT_EQ(g_calls.load(), 1) << "the slot's new talk-back keeps no callback of the old one";

    // Destroy disconnects what is in use and frees every slot.
    FakeClient client(nullptr, 1);
    EXPECT_EQ(pool.Destroy(&client), 0u);
    EXPECT_EQ(pool.IsIdle(0), 1u);
    EXPECT_EQ(pool.IsIdle(1), 1u);
    EXPECT_EQ(stream->GetStatus(), IVoiceStream::STATE_DISCONNECTED);
}

// A client slot of the global client manager (idle, never logged in) and a talk-back
// record for it.
class VoiceGlobal : public ::testing::Test {
protected:
    void SetUp() override
    {
        CZEP_GlobalObject& global = GetGlobalObject();
        ASSERT_EQ(global.GetMediaResourceManager().Initialize(), 0u);
        global.GetClientManager().Initialize();
        ASSERT_EQ(global.GetClientManager().Create(&login), 0u);
        ASSERT_EQ(global.GetClientManager().Client(static_cast<int32_t>(login), &client), 0u);
        manager = client->GetVoiceStreamManager();
        manager->SetServices(&reconnect);
        ASSERT_EQ(manager->CreateStream(&slot), 0u);
        ASSERT_EQ(manager->Stream(slot, &stream), 0u);
        handle = Record(2, login, slot);
        ASSERT_NE(handle, 0xFFFFFFFFu);
        // A connect that fails at its create request leaves the handle with the stream.
        FakeClient noDevice(nullptr, 1);
        ASSERT_EQ(stream->Connect(&noDevice, handle, &para), 1u);
        ASSERT_EQ(stream->GetHandle(), handle);
    }
    void TearDown() override
    {
        manager->Destroy(client->GetStreamLink());
        GetGlobalObject().GetClientManager().Destroy(static_cast<int32_t>(login));
        GetGlobalObject().GetMediaResourceManager().Destroy();
    }
    uint32_t Record(uint32_t type, uint32_t loginHandle, uint32_t index)
    {
        tagMediaResource record{};
        record.dwType = type;
        record.dwLoginHandle = loginHandle;
        record.dwIndex = index;
        uint32_t h = 0xFFFFFFFFu;
        GetGlobalObject().GetMediaResourceManager().CreateMedia(&h, &record);
        return h;
    }
    bool RecordExists(uint32_t h)
    {
        tagMediaResource record;
        return GetGlobalObject().GetMediaResourceManager().GetMediaResource(static_cast<int32_t>(h), &record) == 0;
    }

    FakeReconnect reconnect;
    uint32_t login = 0;
    CClientLease client;
    CVoiceStreamManager* manager = nullptr;
    uint32_t slot = 0;
    CVoiceStream* stream = nullptr;
    uint32_t handle = 0;
    tagVoiceStreamPara para{1, 1, 1, {0, 0, 0}};
};

TEST_F(VoiceGlobal, OperationsRefuseHandlesThatAreNoTalkBack)
{
    const uint32_t playback = Record(3, login, slot);
    const uint32_t otherLogin = Record(2, 511, 0);
    uint8_t byte = 0;
    tagVoiceData block{&byte, 1};
    CVoiceStreamOperation op;
    for (uint32_t bad : {playback, otherLogin, 0xFFFFFFFFu, 600u}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(op.Send(bad, &block), 3u);
        EXPECT_EQ(op.CaptureStream(bad, &CountVoice, 0), 1u);
        EXPECT_EQ(op.Start(bad), 1u);
        EXPECT_EQ(op.Stop(bad), 1u);
        EXPECT_EQ(op.Control(bad, 1), 1u);
        EXPECT_EQ(op.Disconnect(bad), 3u);
    }
    EXPECT_TRUE(RecordExists(playback)) << "another kind's record is left alone";
    // The talk-back itself: not connected, so a block is not queued and a start has no
    // media connection.
    EXPECT_EQ(op.Send(handle, &block), 1u);
    EXPECT_EQ(op.Send(handle, nullptr), 1u);
    EXPECT_EQ(op.Start(handle), 1u);
    EXPECT_EQ(op.CaptureStream(handle, &CountVoice, 5), 0u);

    uint32_t out = 77;
    EXPECT_EQ(op.Connect(&out, login, nullptr), 4u);
    EXPECT_EQ(op.Connect(&out, 511, &para), 3u);
    EXPECT_EQ(out, 77u);

    EXPECT_EQ(op.Disconnect(handle), 0u);
    EXPECT_FALSE(RecordExists(handle));
    EXPECT_EQ(manager->IsIdle(slot), 1u);
    EXPECT_EQ(op.Disconnect(handle), 3u);
    ASSERT_EQ(manager->CreateStream(&slot), 0u); // for TearDown
}

TEST_F(VoiceGlobal, RecoverDropsEntriesThatAreNotTheStreamsOwn)
{
    // The stream queues itself (state 1 here, as no device is involved).
    ASSERT_EQ(stream->SessionDisconnect(nullptr), 0u);
    ASSERT_EQ(reconnect.Queued().size(), 1u);
    const tagReconnectParameter own = reconnect.Queued()[0];
    ASSERT_EQ(stream->GetReconnectID(), own.m_dwID);

    ZEP_ApplicationLayer::CVoiceStreamRecover& recover = ZEP_ApplicationLayer::GetVoiceStreamRecover();
    // Its own entry passes the checks and waits while the client is offline.
    EXPECT_EQ(recover.Recover(&own), 1u);

    tagReconnectParameter otherId = own;
    otherId.m_dwID = own.m_dwID + 1;
    EXPECT_EQ(recover.Recover(&otherId), 0u) << "another reconnect id";

    tagReconnectParameter otherHandle = own;
    otherHandle.m_dwIndex = Record(2, login, slot);
    EXPECT_EQ(recover.Recover(&otherHandle), 0u) << "a record of the slot, but not the stream's handle";

    tagReconnectParameter otherType = own;
    otherType.m_dwIndex = Record(3, login, slot);
    EXPECT_EQ(recover.Recover(&otherType), 0u) << "the handle names a playback";

    tagReconnectParameter noRecord = own;
    noRecord.m_dwIndex = 600;
    EXPECT_EQ(recover.Recover(&noRecord), 1u);
    EXPECT_EQ(recover.Recover(nullptr), 1u);

    // The handle released and handed out again for the same login and slot: everything the
    // entry names matches but the handle's generation.
    ASSERT_EQ(GetGlobalObject().GetMediaResourceManager().DestroyMedia(handle), 0u);
    ASSERT_EQ(Record(2, login, slot), handle) << "the lowest free handle is handed out again";
    EXPECT_EQ(recover.Recover(&own), 0u) << "an entry of the handle's earlier use";

    EXPECT_EQ(stream->GetStatus(), IVoiceStream::STATE_RECONNECTING) << "no check touched the stream";
}

TEST_F(VoiceGlobal, ADisconnectFromInsideTheVoiceCallbackIsDeferred)
{
    CZEP_GlobalObject& global = GetGlobalObject();
    g_calls.store(0);
    g_disconnectResult.store(99);
    ASSERT_EQ(CVoiceStreamOperation().CaptureStream(handle, &DisconnectFromInside, 0), 0u);
    // Without a running destroyer the job is dropped: nothing was disconnected inline.
    EXPECT_EQ(Feed(stream), 0u);
    EXPECT_EQ(g_calls.load(), 1);
    EXPECT_EQ(g_disconnectResult.load(), 0u);
    EXPECT_TRUE(RecordExists(handle));
    EXPECT_EQ(manager->IsIdle(slot), 0u);

    ASSERT_EQ(global.GetDestroyer().Start(), 0u);
    ASSERT_EQ(ZEP_ApplicationLayer::RegisterVoiceStreamServices(), 0u);
    g_calls.store(0);
    g_disconnectResult.store(99);
    ASSERT_EQ(CVoiceStreamOperation().CaptureStream(handle, &DisconnectFromInside, 0), 0u);
    // The block arrives on this thread, as if on the stream's receive thread.
    EXPECT_EQ(Feed(stream), 0u);
    EXPECT_EQ(g_calls.load(), 1);
    EXPECT_EQ(g_disconnectResult.load(), 0u);
    // The destroyer thread runs the disconnect.
    EXPECT_TRUE(WaitFor([&] { return !RecordExists(handle); }, 3000));
    EXPECT_TRUE(WaitFor([&] { return manager->IsIdle(slot) == 1; }, 3000));
    EXPECT_EQ(stream->GetStatus(), IVoiceStream::STATE_DISCONNECTED);
    ZEP_ApplicationLayer::UnregisterVoiceStreamServices();
    global.GetDestroyer().Stop();
    ASSERT_EQ(manager->CreateStream(&slot), 0u); // for TearDown
}

} // namespace
