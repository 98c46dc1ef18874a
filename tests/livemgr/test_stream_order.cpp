// A live stream against the device's own streams: the order of the disconnect, the data
// flow the heartbeat answers report, and a host callback that holds the receive thread.
#include "livemgr/livetests_support.h"

namespace livetests {
namespace {

using client_test::WaitFor;

class StreamOrder : public DeviceStreamFixture {
protected:
    // Opens a started stream, lets frames flow, optionally stops it, disconnects it and
    // checks from the device's log that its requests came while the media connection was
    // still open.
    void DisconnectAndCheckOrder(bool stopFirst)
    {
        ASSERT_TRUE(m_Emulator.Ok("stream frames rate=50 size=64"));
        uint32_t handle = 0;
        ASSERT_EQ(Open(&handle, 5), 0u);
        ASSERT_TRUE(WaitFor([] { return Seen().Size() >= 3; }, 3000));
        const std::string stream = StreamLine();
        const std::string mconn = kst_emu::LogField(stream, "mconn");
        const std::string session = kst_emu::LogField(stream, "session");
        ASSERT_FALSE(mconn.empty()) << stream;
        if (stopFirst) {
            ASSERT_EQ(Kestrion_StreamMediaControl(handle, 2), 0u);
        }
        ASSERT_EQ(Kestrion_RealStreamDisconnect(handle), 0u);
        ASSERT_FALSE(m_Emulator
                         .WaitForLine([&](const std::string& line) {
                             return line.rfind("MCLOSE mconn=" + mconn + " ", 0) == 0;
                         }, 3000)
                         .empty())
            << "the media connection is released";

        const std::vector<std::string> log = m_Emulator.Log();
        const int64_t close = LineIndex(log, "MCLOSE", "mconn=" + mconn + " ");
        const int64_t stop = LineIndex(log, "STREAM", "op=stop ");
        const int64_t destroy = LineIndex(log, "STREAM", "op=destroy ");
        ASSERT_GE(destroy, 0) << "the destroy request is sent";
        EXPECT_NE(log[static_cast<size_t>(destroy)].find("session=" + session + " "), std::string::npos)
            << log[static_cast<size_t>(destroy)];
        EXPECT_LT(destroy, close) << "destroy before the media connection closes";
        if (stopFirst) {
            EXPECT_GE(stop, 0) << "the stop request is sent";
        }
        if (stop >= 0) {
            EXPECT_LT(stop, close) << "stop before the media connection closes";
        }
        EXPECT_TRUE(WaitFor([&] { return m_Emulator.Control("stream list") == "OK count=0"; }, 2000))
            << "the device has no stream left";
    }
};

TEST_F(StreamOrder, DisconnectOfAStartedStreamDestroysBeforeTheMediaCloses)
{
    DisconnectAndCheckOrder(false);
}

TEST_F(StreamOrder, StopThenDisconnectReachTheDeviceBeforeTheMediaCloses)
{
    DisconnectAndCheckOrder(true);
}

class StreamDataFlow : public DeviceStreamFixture {
protected:
    const char* HeartbeatMs() override { return "300"; }
    // The NetDataFlow figures of the heartbeat answers logged so far, in order.
    std::vector<uint64_t> Flows()
    {
        std::vector<uint64_t> flows;
        for (const std::string& line : m_Emulator.LogLines("HEARTBEAT "))
            flows.push_back(std::stoull(kst_emu::LogField(line, "NetDataFlow")));
        return flows;
    }
};

TEST_F(StreamDataFlow, HeartbeatAnswersCountTheFrameBytesReceived)
{
    ASSERT_TRUE(client_test::WaitFor([&] { return Flows().size() >= 2; }, 3000));
    for (uint64_t flow : Flows())
        EXPECT_EQ(flow, 0u) << "nothing received yet";

    const uint32_t frames = 20;
    const uint32_t size = 1000;
    ASSERT_TRUE(m_Emulator.Ok("stream frames rate=0 size=" + std::to_string(size) + " count=" +
                              std::to_string(frames)));
    const size_t before = Flows().size();
    uint32_t handle = 0;
    ASSERT_EQ(Open(&handle, 1), 0u);
    ASSERT_TRUE(client_test::WaitFor([&] { return Seen().Size() >= frames; }, 3000));
    // Two more answers after the last frame: its bytes are reported by then.
    const size_t afterFrames = Flows().size();
    ASSERT_TRUE(client_test::WaitFor([&] { return Flows().size() >= afterFrames + 2; }, 3000));

    const std::vector<uint64_t> flows = Flows();
    uint64_t total = 0;
    for (size_t i = before; i < flows.size(); ++i)
        total += flows[i];
    EXPECT_GE(total, uint64_t{frames} * size) << "every frame's data is counted";
    EXPECT_LE(total, uint64_t{frames} * (size + 48 + 32)) << "and counted once";
    EXPECT_EQ(flows.back(), 0u) << "an answer reports the bytes since the one before";
}

// A host callback that holds the receive thread for a while.
std::atomic<int> g_BlockOnFrame{-1};  // the index of the frame whose callback waits
std::atomic<uint32_t> g_BlockMs{0};
std::atomic<int> g_BlockedFrames{0};  // frames of the blocking stream seen so far
std::atomic<bool> g_InBlock{false};
std::atomic<bool> g_BlockDone{false};

uint32_t OnBlockingFrame(uint32_t handle, KestrionRealFrameInfo* info, uint32_t userData)
{
    Seen().Add(handle, info, userData);
    if (g_BlockedFrames.fetch_add(1) == g_BlockOnFrame.load()) {
        g_InBlock = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(g_BlockMs.load()));
        g_InBlock = false;
        g_BlockDone = true;
    }
    return 0;
}

SeenFrames& Other()
{
    static SeenFrames frames;
    return frames;
}
uint32_t OnOtherFrame(uint32_t handle, KestrionRealFrameInfo* info, uint32_t userData)
{
    Other().Add(handle, info, userData);
    return 0;
}

// Serials (low bytes) follow one another without a gap; every frame's data is intact.
void ExpectUnbroken(const std::vector<SeenFrame>& frames, uint32_t handle, uint32_t userData)
{
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i].dataOk) << "frame " << i;
        EXPECT_EQ(frames[i].handle, handle);
        EXPECT_EQ(frames[i].userData, userData);
        if (i > 0) {
            EXPECT_EQ(static_cast<uint8_t>(frames[i - 1].serialLow + 1), frames[i].serialLow)
                << "frame " << i << " follows frame " << i - 1;
        }
    }
}

class StreamSlowCallback : public DeviceStreamFixture {
protected:
    void TearDown() override
    {
        // The callback returns before the library is stopped.
        client_test::WaitFor([] { return !g_InBlock.load(); }, 40000);
        DeviceStreamFixture::TearDown();
        g_BlockOnFrame = -1;
    }
};

TEST_F(StreamSlowCallback, BlockedCallbackLosesNothingAndHoldsNoOtherStream)
{
    g_BlockOnFrame = 2;
    g_BlockMs = 2000;
    g_BlockedFrames = 0;
    g_BlockDone = false;
    Other().Clear();
    ASSERT_TRUE(m_Emulator.Ok("stream frames rate=50 size=200"));

    KestrionRealStreamPara para{};
    para.channel = 1;
    para.mode = 1;
    para.type = 1;
    uint32_t blocked = 0;
    uint32_t other = 0;
    ASSERT_EQ(Kestrion_RealStreamConnect(&blocked, m_dwLogin, &para), 0u);
    para.channel = 2;
    ASSERT_EQ(Kestrion_RealStreamConnect(&other, m_dwLogin, &para), 0u);
    ASSERT_EQ(Kestrion_StreamMediaCB(blocked, &OnBlockingFrame, 0x51), 0u);
    ASSERT_EQ(Kestrion_StreamMediaCB(other, &OnOtherFrame, 0x52), 0u);
    ASSERT_EQ(Kestrion_StreamMediaControl(blocked, 1), 0u);
    ASSERT_EQ(Kestrion_StreamMediaControl(other, 1), 0u);

    ASSERT_TRUE(client_test::WaitFor([] { return g_InBlock.load(); }, 3000));
    const size_t otherAtBlock = Other().Size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(g_InBlock.load());
    EXPECT_EQ(Seen().Size(), 3u) << "the blocked stream delivers nothing while its callback runs";
    EXPECT_GE(Other().Size(), otherAtBlock + 20) << "the other stream goes on meanwhile";

    ASSERT_TRUE(client_test::WaitFor([] { return g_BlockDone.load(); }, 5000));
    // What queued up during the block arrives, then the flow goes on.
    ASSERT_TRUE(client_test::WaitFor([] { return Seen().Size() >= 200; }, 8000));
    EXPECT_EQ(Kestrion_StreamMediaControl(blocked, 2), 0u);
    EXPECT_EQ(Kestrion_StreamMediaControl(other, 2), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ExpectUnbroken(Seen().All(), blocked, 0x51);
    ExpectUnbroken(Other().All(), other, 0x52);

    // The stream was neither declared lost nor rebuilt: one create per stream, no MCLOSE.
    size_t creates = 0;
    for (const std::string& line : m_Emulator.LogLines("STREAM "))
        creates += line.find("op=create ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(creates, 2u);
    EXPECT_TRUE(m_Emulator.LogLines("MCLOSE").empty());
    EXPECT_EQ(Kestrion_RealStreamDisconnect(blocked), 0u);
    EXPECT_EQ(Kestrion_RealStreamDisconnect(other), 0u);
}

} // namespace
} // namespace livetests
