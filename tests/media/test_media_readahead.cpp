// The flag handshake's answer and the media behind it in one TCP segment: the media
// client binds, and every packet that came with the answer reaches the borrower, whole
// and in order, none lost to the handshake.
#include <gtest/gtest.h>

#include <thread>

#include "attributeproxy.h"
#include "media/mediapeer.h"
#include "mediaclient.h"
#include "mediapacketproxy.h"

using namespace mediatest;
using ZEP_NWCommunicationEngine::CMediaClient;
using ZEP_NWCommunicationEngine::GetMediaPacketProxy;

namespace {

constexpr uint32_t kSessionNumber = 0x00C0FFEEu;

LiveDepict Live(uint32_t serial)
{
    LiveDepict d;
    d.channel = 5;
    d.serial = serial;
    d.frameType = serial % 3;
    return d;
}

TEST(MediaReadAhead, HandshakeAnswerFollowedByMediaInOneSegmentLosesNone)
{
    LogCapture log;
    GetMediaPacketProxy().Initialize();
    ZEP_Attribute::GetAttributeProxy().Set(ZEP_Attribute::eAttributeMediaTimeout, 3000);
    ZEP_Attribute::GetAttributeProxy().Set(ZEP_Attribute::eAttributeConnectTimeout, 2000);
    // Small frames only, one whole segment with the answer in front; then a second
    // round where a large frame follows the small ones in the same write.
    for (uint32_t large : {0u, 200000u}) {
        SCOPED_TRACE(large);
        MediaPeer peer;
        ASSERT_TRUE(peer.Listen());
        Recorder recorder;
        CMediaClient client;
        std::vector<Bytes> datas;
        Bytes segment = FlagReply(0);
        for (uint32_t i = 0; i < 40; ++i) {
            datas.push_back(Pattern(i == 39 && large != 0 ? large : 64 + i * 13, i));
            const Bytes packet = SinglePacket(EncodeLive(Live(i + 1)), datas.back());
            segment.insert(segment.end(), packet.begin(), packet.end());
        }
        std::thread device([&] {
            Bytes flag;
            if (peer.Accept(3000) && peer.ReadFlag(&flag, 3000))
                peer.Write(segment);
        });
        ASSERT_EQ(0u, client.Start("127.0.0.1", peer.Port(), kSessionNumber, 2, &recorder, 1));
        device.join();
        ASSERT_TRUE(recorder.WaitDeliveries(datas.size(), 5000));
        const std::vector<Delivery> got = recorder.Deliveries();
        ASSERT_EQ(datas.size(), got.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(i + 1, got[i].live.m_dwSerial) << i;
            EXPECT_EQ(5u, got[i].live.m_dwChannel) << i;
            EXPECT_TRUE(datas[i] == got[i].data) << i;
        }
        EXPECT_EQ(0, recorder.Disconnects());
        EXPECT_EQ(0u, client.Stop());
    }
    ZEP_Attribute::GetAttributeProxy().Set(ZEP_Attribute::eAttributeMediaTimeout, 30000);
    ZEP_Attribute::GetAttributeProxy().Set(ZEP_Attribute::eAttributeConnectTimeout, 10000);
    GetMediaPacketProxy().Uninitialize();
}

} // namespace
