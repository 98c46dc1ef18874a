// The media client against a device's media port on loopback: the flag handshake and
// its outcomes, the traffic that reaches the borrower, hostile packets, the lost
// connection, and that nothing (socket, thread) is left behind.
#include <gtest/gtest.h>

#include <thread>

#include "attributeproxy.h"
#include "media/mediapeer.h"
#include "mediaclient.h"
#include "mediapacketproxy.h"

using namespace mediatest;
using ZEP_NWCommunicationEngine::CMediaClient;
using ZEP_NWCommunicationEngine::GetMediaPacketProxy;
using ZEP_NWCommunicationEngine::IMediaSession;

namespace {

constexpr uint32_t kSessionNumber = 0x00C0FFEEu;

class MediaClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetMediaPacketProxy().Initialize();
        ZEP_Attribute::GetAttributeProxy().Set(ZEP_Attribute::eAttributeMediaTimeout, 300);
        ZEP_Attribute::GetAttributeProxy().Set(ZEP_Attribute::eAttributeConnectTimeout, 2000);
        ASSERT_TRUE(peer.Listen());
        // A first thread lets a sanitiser runtime start its own helper threads before
        // the count is taken.
        std::thread([] {}).join();
        baseline = ThreadCount();
    }
    void TearDown() override
    {
        client.Stop();
        if (device.joinable())
            device.join();
        ZEP_Attribute::GetAttributeProxy().Set(ZEP_Attribute::eAttributeMediaTimeout, 30000);
        ZEP_Attribute::GetAttributeProxy().Set(ZEP_Attribute::eAttributeConnectTimeout, 10000);
        GetMediaPacketProxy().Uninitialize();
    }
    // The device's side of the handshake on its own thread: accept, read the flag,
    // answer with the value (or stay silent when reply is negative).
    void DeviceHandshake(int64_t reply)
    {
        device = std::thread([this, reply] {
            if (!peer.Accept(3000))
                return;
            if (!peer.ReadFlag(&flag, 3000))
                return;
            if (reply >= 0)
                peer.Write(FlagReply(static_cast<uint32_t>(reply)));
        });
    }
    uint32_t StartClient(uint32_t mediaType = 2)
    {
        return client.Start("127.0.0.1", peer.Port(), kSessionNumber, mediaType, &recorder, 1);
    }
    // Started and bound, with the device's thread done.
    void StartAccepted()
    {
        DeviceHandshake(0);
        ASSERT_EQ(0u, StartClient());
        device.join();
    }

    LogCapture logCapture;
    MediaPeer peer;
    Recorder recorder;
    CMediaClient client;
    std::thread device;
    Bytes flag;
    int baseline = 0;
};

LiveDepict Live(uint32_t serial)
{
    LiveDepict d;
    d.channel = 3;
    d.serial = serial;
    d.info = 1;
    d.time[0] = 2026;
    d.time[1] = 12;
    d.time[2] = 27;
    d.frameType = serial % 4;
    d.flags[0] = serial * 10;
    return d;
}

} // namespace

TEST_F(MediaClientTest, HandshakeOutcomes)
{
    struct Case {
        int64_t reply; // negative: silence
        uint32_t expected;
    } cases[] = {{0, 0}, {1, 9}, {-1, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        LogCapture::Clear();
        flag.clear();
        DeviceHandshake(c.reply);
        EXPECT_EQ(c.expected, StartClient());
        device.join();

        // The flag packet: header with depict length 4, then the session number.
        Bytes want = MediaHeader(0x1001, 4, 0);
        PutU32(want, kSessionNumber);
        EXPECT_EQ(want, flag);

        if (c.expected == 9) {
            // The numeric line with the session index, and the connection is closed.
            EXPECT_EQ(1u, LogCapture::Count({"client/src/src/mediaclient.cpp", "CMediaClient::Start", " 0.\n"}));
            EXPECT_TRUE(peer.WaitClosed(2000));
            if (c.reply < 0) {
                EXPECT_EQ(1u, LogCapture::Count({"client/src/src/mediasession.cpp", " 300.\n"}));
            }
        } else {
            IMediaSession* session = nullptr;
            EXPECT_EQ(0u, client.GetSession(&session));
            EXPECT_NE(nullptr, session);
            EXPECT_EQ(baseline + 1, ThreadCount()); // the connection's receive thread
            EXPECT_EQ(0u, client.Stop());
            EXPECT_TRUE(peer.WaitClosed(2000));
        }
        EXPECT_TRUE(WaitThreadCount(baseline, 10000));
        peer.CloseConnection();
    }
}

TEST_F(MediaClientTest, RefusalsBeforeOrAtTheConnect)
{
    // A transport kind other than TCP, or a port beyond 16 bits: no connection at all.
    EXPECT_EQ(1u, client.Start("127.0.0.1", peer.Port(), kSessionNumber, 2, &recorder, 2));
    EXPECT_EQ(1u, client.Start("127.0.0.1", 0x10000u + peer.Port(), kSessionNumber, 2, &recorder, 1));
    EXPECT_FALSE(peer.Pending(100));

    // A media type without depict: connected, then refused and closed again.
    device = std::thread([this] {
        if (peer.Accept(3000))
            peer.WaitClosed(3000);
    });
    EXPECT_EQ(1u, StartClient(7));
    device.join();
    peer.CloseConnection();

    // Nobody listening.
    uint16_t port = 0;
    {
        MediaPeer closed;
        ASSERT_TRUE(closed.Listen());
        port = closed.Port();
    }
    EXPECT_EQ(1u, client.Start("127.0.0.1", port, kSessionNumber, 2, &recorder, 1));

    EXPECT_TRUE(WaitThreadCount(baseline, 10000));
    // After every failure the media client is idle and can start again.
    StartAccepted();
    EXPECT_EQ(0u, client.Stop());
}

TEST_F(MediaClientTest, TrafficReachesTheBorrowerInOrderAndBadPacketsAreDropped)
{
    StartAccepted();
    const Bytes d1 = Pattern(1000, 1), d2 = Pattern(7, 2), d3 = Pattern(70000, 3), d4 = Pattern(3, 4);
    const Bytes good = EncodeLive(Live(1));
    Segment overrun{EncodeLive(Live(9)), Pattern(10, 9), true, 48, 0xFFFFFFF0u};

    ASSERT_TRUE(peer.Write(SinglePacket(EncodeLive(Live(1)), d1)));
    ASSERT_TRUE(peer.Write(SinglePacket(EncodeLive(Live(2)), Bytes())));
    ASSERT_TRUE(peer.Write(SegmentedPacket({{EncodeLive(Live(3)), d2}, {EncodeLive(Live(4)), d3}, {EncodeLive(Live(5)), d4}})));
    ASSERT_TRUE(peer.Write(SegmentedPacket({})));
    ASSERT_TRUE(peer.Write(SinglePacket(Bytes(good.begin(), good.begin() + 44), d1))); // 44 on a 48-byte depict
    ASSERT_TRUE(peer.Write(SinglePacket(Bytes(), d2)));                                // no depict
    ASSERT_TRUE(peer.Write(SegmentedPacket({{EncodeLive(Live(6)), d2}, overrun})));
    ASSERT_TRUE(peer.Write(SinglePacket(EncodeLive(Live(7)), d4))); // the last one

    ASSERT_TRUE(recorder.WaitDeliveries(7, 5000));
    auto got = recorder.Deliveries();
    ASSERT_EQ(7u, got.size());
    const uint32_t serials[] = {1, 2, 3, 4, 5, 6, 7};
    const Bytes* datas[] = {&d1, nullptr, &d2, &d3, &d4, &d2, &d4};
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(serials[i], got[i].live.m_dwSerial);
        EXPECT_EQ(3u, got[i].live.m_dwChannel);
        EXPECT_EQ(2026, got[i].live.m_Time.m_wTime[0]);
        EXPECT_EQ(27, got[i].live.m_Time.m_wTime[2]);
        EXPECT_EQ(serials[i] * 10, got[i].live.m_dwFlags[0]);
        EXPECT_EQ(datas[i] != nullptr ? *datas[i] : Bytes(), got[i].data);
    }
    EXPECT_EQ(1u, LogCapture::Count({"dwRecvDepictLength = 44  dwDepictLength = 48"}));
    EXPECT_EQ(1u, LogCapture::Count({"dwRecvDepictLength = 0  dwDepictLength = 48"}));
    EXPECT_GE(LogCapture::Count({"client/src/src/mediasession.cpp", "ReceiveSegments", "Failed"}), 1u);

    // The device closes: reported once, the client stays started until it is stopped.
    EXPECT_EQ(0, recorder.Disconnects());
    peer.CloseConnection();
    ASSERT_TRUE(recorder.WaitDisconnects(1, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1, recorder.Disconnects());
    EXPECT_EQ(0u, client.Stop());
    EXPECT_TRUE(WaitThreadCount(baseline, 10000));
    EXPECT_EQ(1, recorder.Disconnects());
}

TEST_F(MediaClientTest, ABrokenStreamIsOneLostConnection)
{
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"body larger than the receive buffer", MediaHeader(0x1001, 48, 1048576 - 32 - 48 + 1)},
        {"lengths that wrap 32 bits", MediaHeader(0x1001, 0xFFFFFFF0u, 0x20)},
        {"wrong magic", MediaHeader(0x1001, 48, 0, 0, 0x05011151)},
        {"wrong version", MediaHeader(0x1003, 48, 0)},
        {"closed in the middle of a packet", MediaHeader(0x1001, 48, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder fresh;
        device = std::thread([this] {
            if (peer.Accept(3000) && peer.ReadFlag(&flag, 3000))
                peer.Write(FlagReply(0));
        });
        ASSERT_EQ(0u, client.Start("127.0.0.1", peer.Port(), kSessionNumber, 2, &fresh, 1));
        device.join();
        ASSERT_TRUE(peer.Write(c.bytes));
        peer.CloseConnection();
        ASSERT_TRUE(fresh.WaitDisconnects(1, 3000));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(1, fresh.Disconnects());
        EXPECT_TRUE(fresh.Deliveries().empty());
        EXPECT_EQ(0u, client.Stop());
        EXPECT_TRUE(WaitThreadCount(baseline, 10000));
    }
}

TEST_F(MediaClientTest, StopFromInsideTheBorrowersCallbackIsRefusedNotDeadlocked)
{
    StartAccepted();
    recorder.inside = [this] { return client.Stop(); };
    ASSERT_TRUE(peer.Write(SinglePacket(EncodeLive(Live(1)), Pattern(10, 1))));
    ASSERT_TRUE(recorder.WaitDeliveries(1, 3000));
    EXPECT_EQ(1u, recorder.insideResult.load());
    recorder.inside = nullptr;
    // Still connected and delivering.
    ASSERT_TRUE(peer.Write(SinglePacket(EncodeLive(Live(2)), Pattern(10, 2))));
    ASSERT_TRUE(recorder.WaitDeliveries(2, 3000));
    EXPECT_EQ(0u, client.Stop());
    EXPECT_TRUE(peer.WaitClosed(2000));
    EXPECT_TRUE(WaitThreadCount(baseline, 10000));
}
