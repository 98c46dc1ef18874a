// The remote-desktop exports, and the two stream kinds that share one record type
// refusing each other's handles.
#include "livemgr/livemgr_support.h"

namespace livemgr_test {
namespace {

// Runs the remote-desktop exports from connect to disconnect, then checks how they live side by
// side with live streams and what a library stop does to both kinds. The calls go through the
// public functions, and the effect is read from the return codes, the requests counted at the
// emulator and the frames logged by the callback. Handles of both kinds come from one number
// range, so an export has to check the kind of stream behind a handle as well as the number.
class DesktopExports : public StreamFixture {};

TEST_F(DesktopExports, ConnectMouseDisconnect)
{
    // A marker value: it must survive the four refused connects below, which may not write to the
    // output.
    uint32_t handle = 0xFFFF;
    KestrionRemoteDesktopPara para{1, {0, 0, 0}};
    EXPECT_EQ(Kestrion_RemoteDesktopConnect(nullptr, m_dwLogin, &para), 4u);
    EXPECT_EQ(Kestrion_RemoteDesktopConnect(&handle, m_dwLogin, nullptr), 4u);
    // 0xFFFFFFFF is no login handle and 300 has no client behind it; both give 3, while a null
    // pointer gives 4.
    EXPECT_EQ(Kestrion_RemoteDesktopConnect(&handle, 0xFFFFFFFFu, &para), 3u);
    EXPECT_EQ(Kestrion_RemoteDesktopConnect(&handle, 300, &para), 3u);
    EXPECT_EQ(handle, 0xFFFFu);

    ASSERT_EQ(ConnectDesktop(&handle), 0u);
    EXPECT_TRUE(WaitCount(261, 1, 2000));
    // The start request follows without a further call from the host, unlike a live stream, which
    // waits for its control export.
    EXPECT_TRUE(WaitCount(267, 1, 2000));
    uint32_t second = 0xABCD;
    EXPECT_EQ(ConnectDesktop(&second), 3u) << "one remote desktop per login";
    EXPECT_EQ(second, 0xABCDu);

    ASSERT_EQ(Kestrion_RemoteDesktopMediaCB(handle, &OnFrame, 5), 0u);
    ASSERT_TRUE(SendFrames(2, 40));
    ASSERT_TRUE(client_test::WaitFor([] { return Frames().Size() >= 2; }, 2000));
    EXPECT_EQ(Frames().All().front().handle, handle);

    KestrionRemoteDesktopMouse mouse{1, 2, 100, 200, 9};
    EXPECT_EQ(Kestrion_RemoteDesktopMouseOperate(handle, &mouse), 0u);
    kst_emu::PacketRecord record;
    ASSERT_TRUE(m_Emulator.WaitForPacket(265, 2000, &record));
    EXPECT_EQ(record.Attr("PosX"), "100");
    EXPECT_EQ(record.Attr("PosY"), "200");
    // A refusal of the device reaches the host.
    ASSERT_TRUE(m_Emulator.Ok("reply 265 266 Result=5 count=1"));
    // The host does not see the device's 5 but the library's own code, 20.
    EXPECT_EQ(Kestrion_RemoteDesktopMouseOperate(handle, &mouse), 20u);
    // Accepting again, so the next call shows that a refusal did not harm the stream.
    ASSERT_TRUE(m_Emulator.Ok("reply 265 266 Result=0"));
    EXPECT_EQ(Kestrion_RemoteDesktopMouseOperate(handle, &mouse), 0u);
    EXPECT_EQ(Kestrion_RemoteDesktopMouseOperate(handle, nullptr), 4u);
    EXPECT_EQ(Kestrion_RemoteDesktopMouseOperate(0xFFFFFFFFu, &mouse), 3u);
    EXPECT_EQ(Kestrion_RemoteDesktopMediaCB(handle, nullptr, 0), 4u);

    EXPECT_EQ(Kestrion_RemoteDesktopDisconnect(handle), 0u);
    EXPECT_TRUE(WaitCount(269, 1, 2000));
    EXPECT_TRUE(WaitCount(263, 1, 2000));
    // The codes for a closed handle depend on the export: a second disconnect gives 3, the mouse
    // call below gives 1.
    EXPECT_EQ(Kestrion_RemoteDesktopDisconnect(handle), 3u);
    EXPECT_EQ(Kestrion_RemoteDesktopMouseOperate(handle, &mouse), 1u);

    uint32_t again = 0;
    // Would still be 3, as for the second connect above, if the disconnect had not released the
    // login's one remote desktop.
    EXPECT_EQ(ConnectDesktop(&again), 0u) << "the slot is free again";
}

TEST_F(DesktopExports, EachKindRefusesTheOthersHandle)
{
    uint32_t live = 0;
    uint32_t desktop = 0;
    ASSERT_EQ(Connect(&live), 0u);
    ASSERT_EQ(ConnectDesktop(&desktop), 0u);
    // Both streams are open under different numbers, so the refusals below are due to the kind of
    // stream and not to an unused handle.
    ASSERT_NE(live, desktop);
    KestrionRemoteDesktopMouse mouse{1, 2, 3, 4, 0};
    EXPECT_EQ(Kestrion_RealStreamDisconnect(desktop), 3u);
    EXPECT_EQ(Kestrion_StreamMediaCB(desktop, &OnFrame, 0), 3u);
    EXPECT_EQ(Kestrion_StreamMediaRawCB(desktop, &OnRaw, 0), 3u);
    // 3 stands for the wrong kind here; an unused handle gives 4 from this same export.
    EXPECT_EQ(Kestrion_StreamMediaControl(desktop, 2), 3u);
    EXPECT_EQ(Kestrion_RemoteDesktopDisconnect(live), 3u);
    EXPECT_EQ(Kestrion_RemoteDesktopMediaCB(live, &OnFrame, 0), 3u);
    EXPECT_EQ(Kestrion_RemoteDesktopMouseOperate(live, &mouse), 3u);
    // Nothing was torn down or sent by the refused calls.
    EXPECT_EQ(Count(142) + Count(140) + Count(263) + Count(269) + Count(265), 0u);
    // Each stream still works through the exports of its own kind after the refused calls.
    EXPECT_EQ(Kestrion_StreamMediaControl(live, 1), 0u);
    EXPECT_EQ(Kestrion_RealStreamDisconnect(live), 0u);
    EXPECT_EQ(Kestrion_RemoteDesktopDisconnect(desktop), 0u);
}

TEST_F(DesktopExports, StopWithStreamsOpenClosesThemAll)
{
    std::vector<uint32_t> handles(10);
    for (uint32_t i = 0; i < handles.size(); ++i) {
        // Channels 1 to 10, one stream on each.
        ASSERT_EQ(Connect(&handles[i], i + 1), 0u);
        ASSERT_EQ(Kestrion_StreamMediaControl(handles[i], 1), 0u);
    }
    uint32_t desktop = 0;
    ASSERT_EQ(ConnectDesktop(&desktop), 0u);
    ASSERT_EQ(Kestrion_Stop(), 0u);
    // Read straight after the stop, without waiting: the destroy requests must have reached the
    // device by the time Kestrion_Stop returns.
    EXPECT_EQ(Count(142), handles.size()) << "every live stream is destroyed on the device";
    EXPECT_EQ(Count(263), 1u);
    // While the library is stopped the answer is 2, whatever the handle. After the restart the
    // same handle is merely unknown, which gives 3.
    EXPECT_EQ(Kestrion_RealStreamDisconnect(handles[0]), 2u);
    // Started again, the library holds no stream of before.
    ASSERT_EQ(Kestrion_Start(), 0u);
    EXPECT_EQ(Kestrion_RealStreamDisconnect(handles[0]), 3u);
}

} // namespace
} // namespace livemgr_test
