// A talk-back whose media connection the device kills is re-established by the library
// under the same handle (started again only when it had been started); a disconnect from
// the host, from inside the voice callback, or by a logout ends it for good.
#include "races/watched.h"
#include "talkbacke2e/talkbacke2e_support.h"

namespace talkbacke2e {
namespace {

class TalkBackRecovery : public TalkBackFixture {
protected:
    // Waits for the old talk-back's destroy and a new create, bind (and start) after a kill.
    // The new MediaFlag, "" when the sequence did not come within `ms`.
    std::string WaitForRecovery(const std::string& oldFlag, bool started, uint32_t ms)
    {
        std::string newFlag;
        const bool done = WaitFor(
            [&] {
                const std::vector<std::string> log = m_Emulator.Log();
                const int64_t destroy = livetests::LineIndex(log, "TALK ", "op=destroy mediaflag=" + oldFlag + " ");
                if (destroy < 0)
                    return false;
                const int64_t create = IndexFrom(log, static_cast<size_t>(destroy), "TALK ", "op=create ");
                if (create < 0)
                    return false;
                newFlag = kst_emu::LogField(log[static_cast<size_t>(create)], "mediaflag");
                const int64_t bind = IndexFrom(log, static_cast<size_t>(create), "TALKBIND",
                                               "mediaflag=" + newFlag + " result=bound");
                if (bind < 0)
                    return false;
                return !started || IndexFrom(log, static_cast<size_t>(bind), "TALK ",
                                             "op=start mediaflag=" + newFlag + " result=0") >= 0;
            },
            ms);
        return done ? newFlag : "";
    }
};

TEST_F(TalkBackRecovery, KilledStartedTalkBackIsRecreatedAndStartedUnderTheSameHandle)
{
    uint32_t handle = 0;
    ASSERT_EQ(Open(&handle, 0x77), 0u);
    const std::string oldFlag = OneMediaFlag();
    ASSERT_FALSE(oldFlag.empty());
    ASSERT_EQ(SendBlocks(handle, 0, 5, 320), 5u);
    ASSERT_TRUE(WaitFor([&] { return AudioLines(oldFlag).size() >= 5; }, 3000));

    ASSERT_EQ(m_Emulator.Control("talk kill mediaflag=" + oldFlag), "OK talks=1");
    // The reconnect timer picks the entry up at its next tick; the budget only bounds a hang.
    const std::string newFlag = WaitForRecovery(oldFlag, true, 10000);
    ASSERT_FALSE(newFlag.empty()) << "154 for the old flag, 148, the bind and 150";
    EXPECT_NE(newFlag, oldFlag);
    // The new create carries the parameters of the first.
    const std::string create = m_Emulator.WaitForLine(
        [&](const std::string& line) {
            return line.rfind("TALK ", 0) == 0 && line.find("mediaflag=" + newFlag + " ") != std::string::npos &&
                   line.find("op=create ") != std::string::npos;
        },
        100);
    EXPECT_NE(create.find("Channel=1 VoiceMode=1 TransferMode=1 "), std::string::npos) << create;

    // Audio flows again both ways under the same handle.
    ASSERT_EQ(SendBlocks(handle, 5, 20, 320), 20u);
    ASSERT_TRUE(WaitFor([&] { return AudioLines(newFlag).size() >= 20; }, 3000));
    ExpectBlocksArrived(AudioLines(newFlag), 0, 5, 20, 320);
    ASSERT_EQ(m_Emulator.Control("talk send mediaflag=" + newFlag + " count=20"), "OK talks=1 packets=20");
    ASSERT_TRUE(WaitFor([] { return VoiceRecorder::Get().Size() >= 20; }, 3000));
    for (const SeenVoice& seen : VoiceRecorder::Get().All()) {
        EXPECT_EQ(seen.handle, handle);
        EXPECT_EQ(seen.userData, 0x77u);
        EXPECT_TRUE(seen.dataOk);
    }
    EXPECT_EQ(TalkBackRecords(), 1u) << "the handle's record was kept";
    EXPECT_EQ(TalkLines().size(), 1u) << "the device holds only the new talk-back";
    EXPECT_EQ(Kestrion_VoiceStreamDisconnect(handle), 0u);
}

TEST_F(TalkBackRecovery, ConnectedOnlyTalkBackIsRecreatedWithoutStart)
{
    uint32_t handle = 0;
    ASSERT_EQ(Open(&handle, 1, false), 0u);
    const std::string oldFlag = OneMediaFlag();
    ASSERT_FALSE(oldFlag.empty());
    ASSERT_EQ(m_Emulator.Control("talk kill how=reset"), "OK talks=1");
    const std::string newFlag = WaitForRecovery(oldFlag, false, 10000);
    ASSERT_FALSE(newFlag.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(CountLines("RECV", "id=150 "), 0u) << "a talk-back that was not started is not started";
    EXPECT_EQ(CountLines("TALK ", "op=create "), 2u) << "re-created once";
    ASSERT_EQ(SendBlocks(handle, 0, 3, 320), 3u);
    EXPECT_TRUE(WaitFor([&] { return AudioLines(newFlag).size() >= 3; }, 3000));
    EXPECT_EQ(Kestrion_VoiceStreamDisconnect(handle), 0u);
}

TEST_F(TalkBackRecovery, DisconnectDestroysBeforeTheMediaClosesAndEndsRecovery)
{
    uint32_t handle = 0;
    ASSERT_EQ(Open(&handle, 1), 0u);
    const std::string flag = OneMediaFlag();
    const std::vector<std::string> lines = TalkLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string mconn = kst_emu::LogField(lines[0], "mconn");
    ASSERT_EQ(Kestrion_VoiceStreamDisconnect(handle), 0u);
    ASSERT_FALSE(m_Emulator.WaitForLine("MCLOSE mconn=" + mconn + " ", 3000).empty());
    const std::vector<std::string> log = m_Emulator.Log();
    const int64_t destroy = livetests::LineIndex(log, "TALK ", "op=destroy mediaflag=" + flag + " cmdreply=0");
    const int64_t close = livetests::LineIndex(log, "MCLOSE", "mconn=" + mconn + " ");
    ASSERT_GE(destroy, 0) << "154 with the MediaFlag";
    EXPECT_LT(destroy, close) << "154 before the media connection closes";
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(CountLines("TALK ", "op=create "), 1u) << "no recovery after a disconnect";
    EXPECT_TRUE(TalkLines().empty());
}

TEST_F(TalkBackRecovery, DisconnectCancelsARecoveryThatKeepsFailing)
{
    uint32_t handle = 0;
    ASSERT_EQ(Open(&handle, 1), 0u);
    const std::string flag = OneMediaFlag();
    ASSERT_TRUE(m_Emulator.Ok("talk refuse 148 count=1000"));
    ASSERT_EQ(m_Emulator.Control("talk kill"), "OK talks=1");
    // The recovery retries on every pass of the reconnect timer.
    ASSERT_TRUE(WaitFor([&] { return CountLines("RECV", "id=148 ") >= 3; }, 4000));
    ASSERT_EQ(Kestrion_VoiceStreamDisconnect(handle), 0u);
    const size_t attempts = CountLines("RECV", "id=148 ");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LE(CountLines("RECV", "id=148 "), attempts + 1) << "at most a pass already under way";
    const size_t after = CountLines("RECV", "id=148 ");
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(CountLines("RECV", "id=148 "), after) << "the queued recovery was cancelled";
    EXPECT_EQ(TalkBackRecords(), 0u);
    (void)flag;
}

// A voice callback that disconnects its own talk-back on the first block.
std::atomic<uint32_t> g_OwnHandle{0xFFFFFFFFu};
std::atomic<uint32_t> g_InsideResult{0xFFFFFFFFu};
std::atomic<int> g_InsideCalls{0};

uint32_t DisconnectInside(uint32_t handle, uint32_t, KestrionVoiceData*, uint32_t)
{
    if (g_InsideCalls.fetch_add(1) == 0 && handle == g_OwnHandle.load())
        g_InsideResult = Kestrion_VoiceStreamDisconnect(handle);
    return 0;
}

TEST_F(TalkBackRecovery, DisconnectFromInsideTheVoiceCallbackCompletes)
{
    g_InsideResult = 0xFFFFFFFFu;
    g_InsideCalls = 0;
    uint32_t handle = 0;
    ASSERT_EQ(Connect(&handle), 0u);
    g_OwnHandle = handle;
    ASSERT_EQ(Kestrion_VoiceStreamCB(handle, &DisconnectInside, 0), 0u);
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    const std::string flag = OneMediaFlag();
    const std::string mconn = kst_emu::LogField(TalkLines().at(0), "mconn");
    ASSERT_EQ(m_Emulator.Control("talk send count=5"), "OK talks=1 packets=5");
    ASSERT_TRUE(WaitFor([] { return g_InsideResult.load() != 0xFFFFFFFFu; }, 3000)) << "the callback ran";
    EXPECT_EQ(g_InsideResult.load(), 0u);
    EXPECT_FALSE(m_Emulator
                     .WaitForLine([&](const std::string& line) {
                         return line.rfind("TALK ", 0) == 0 &&
                                line.find("op=destroy mediaflag=" + flag + " ") != std::string::npos;
                     },
                                  3000)
                     .empty())
        << "the device sees 154";
    EXPECT_FALSE(m_Emulator.WaitForLine("MCLOSE mconn=" + mconn + " ", 3000).empty());
    EXPECT_TRUE(WaitFor([] { return TalkBackRecords() == 0; }, 2000)) << "the handle is freed";
    uint8_t byte = 0;
    KestrionVoiceData block{&byte, 1};
    EXPECT_EQ(Kestrion_VoiceStreamSend(handle, &block), 3u);
    // The slot is free again.
    uint32_t again = 0;
    EXPECT_EQ(Connect(&again), 0u);
    EXPECT_EQ(Kestrion_VoiceStreamDisconnect(again), 0u);
}

// A start or stop from inside the voice callback. The callback may first wait until the
// host has begun a disconnect on another thread (which holds the talk-back's operation
// lock while it waits for the callback's thread); it times the call.
struct ControlInside {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> handle{0};
    std::atomic<uint32_t> operation{0};
    std::atomic<uint32_t> result{0xFFFFFFFFu};
    std::atomic<int64_t> tookMs{-1};
    std::atomic<bool> awaitDisconnect{false};
    std::atomic<bool> disconnecting{false};
    std::atomic<bool> returned{false};
};
ControlInside g_Control;

uint32_t ControlFromInside(uint32_t handle, uint32_t, KestrionVoiceData*, uint32_t)
{
    if (handle != g_Control.handle.load() || g_Control.calls.fetch_add(1) != 0)
        return 0;
    if (g_Control.awaitDisconnect.load()) {
        WaitFor([] { return g_Control.disconnecting.load(); }, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // into the wait for this thread
    }
    const auto begin = std::chrono::steady_clock::now();
    g_Control.result = Kestrion_StreamMediaControl(handle, g_Control.operation.load());
    g_Control.tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin)
                           .count();
    g_Control.returned = true;
    return 0;
}

void ArmControl(uint32_t handle, uint32_t operation, bool awaitDisconnect)
{
    g_Control.calls = 0;
    g_Control.handle = handle;
    g_Control.operation = operation;
    g_Control.result = 0xFFFFFFFFu;
    g_Control.tookMs = -1;
    g_Control.awaitDisconnect = awaitDisconnect;
    g_Control.disconnecting = false;
    g_Control.returned = false;
}

// Run at once on the receive thread, a start or stop would take the operation lock that a
// disconnect may hold while it waits for that thread: it is handed to a library thread
// and returns 0 without waiting for the device, which answers it only after 1.5 s here;
// the request still reaches the device.
TEST_F(TalkBackRecovery, StartAndStopFromInsideTheVoiceCallbackAreHandedOnAndReturnAtOnce)
{
    for (const uint32_t operation : {1u, 2u}) {
        SCOPED_TRACE(operation == 1 ? "start" : "stop");
        const uint16_t packet = operation == 1 ? 150 : 152;
        uint32_t handle = 0;
        ASSERT_EQ(Connect(&handle), 0u);
        if (operation == 2)
            ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
        ASSERT_TRUE(m_Emulator.Ok("reply " + std::to_string(packet) + " " + std::to_string(packet + 1) +
                                  " delay=1500 Result=0"));
        ArmControl(handle, operation, false);
        ASSERT_EQ(Kestrion_VoiceStreamCB(handle, &ControlFromInside, 0), 0u);
        ASSERT_FALSE(OneMediaFlag().empty());
        ASSERT_EQ(m_Emulator.Control("talk send count=1"), "OK talks=1 packets=1");
        ASSERT_TRUE(WaitFor([] { return g_Control.returned.load(); }, 5000)) << "the callback ran";
        EXPECT_EQ(g_Control.result.load(), 0u);
        EXPECT_LT(g_Control.tookMs.load(), 750) << "the call did not wait for the device's answer";
        EXPECT_TRUE(m_Emulator.WaitForPacket(packet, 3000)) << "the request reaches the device";
        std::this_thread::sleep_for(std::chrono::milliseconds(1600)); // its answer, before the disconnect
        ASSERT_TRUE(m_Emulator.Ok("default " + std::to_string(packet)));
        ASSERT_EQ(Kestrion_VoiceStreamDisconnect(handle), 0u);
    }
}

// The same while the host disconnects the talk-back: the disconnect returns (under a
// watchdog), the callback's call returns 0, and the job handed on finds its handle gone.
TEST_F(TalkBackRecovery, StartAndStopFromInsideTheVoiceCallbackDuringADisconnect)
{
    for (const uint32_t operation : {1u, 2u}) {
        SCOPED_TRACE(operation == 1 ? "start" : "stop");
        uint32_t handle = 0;
        ASSERT_EQ(Connect(&handle), 0u);
        if (operation == 2)
            ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
        ArmControl(handle, operation, true);
        ASSERT_EQ(Kestrion_VoiceStreamCB(handle, &ControlFromInside, 0), 0u);
        ASSERT_FALSE(OneMediaFlag().empty());
        ASSERT_EQ(m_Emulator.Control("talk send count=1"), "OK talks=1 packets=1");
        ASSERT_TRUE(WaitFor([] { return g_Control.calls.load() != 0; }, 3000)) << "the callback ran";
        g_Control.disconnecting = true;
        EXPECT_EQ(racetest::Watched("talk-back disconnect", [handle] { return Kestrion_VoiceStreamDisconnect(handle); }),
                  0u);
        ASSERT_TRUE(WaitFor([] { return g_Control.returned.load(); }, 3000));
        EXPECT_EQ(g_Control.result.load(), 0u) << "handed on, not refused";
        EXPECT_TRUE(WaitFor([] { return TalkBackRecords() == 0; }, 2000)) << "the handle is freed";
        EXPECT_EQ(Kestrion_StreamMediaControl(handle, operation), 4u) << "no talk-back behind the handle";
    }
}

TEST_F(TalkBackRecovery, LogoutWithOpenTalkBacksDestroysThemPromptly)
{
    uint32_t first = 0, second = 0;
    ASSERT_EQ(Open(&first, 1), 0u);
    ASSERT_EQ(Connect(&second, 2), 0u);
    ASSERT_EQ(TalkLines().size(), 2u);
    ASSERT_EQ(m_Emulator.Control("talk send count=50 rate=200"), "OK talks=2 packets=50");
    ASSERT_EQ(SendBlocks(first, 0, 50, 320), 50u);

    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Kestrion_UserLogout(m_dwLogin), 0u);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 5000);
    EXPECT_TRUE(WaitFor([&] { return CountLines("TALK ", "op=destroy ") >= 2; }, 2000))
        << "154 for each talk-back";
    EXPECT_TRUE(WaitFor([&] { return TalkLines().empty(); }, 2000));
    uint8_t byte = 0;
    KestrionVoiceData block{&byte, 1};
    EXPECT_EQ(Kestrion_VoiceStreamSend(first, &block), 3u);
    EXPECT_EQ(Kestrion_VoiceStreamDisconnect(second), 3u);
}

} // namespace
} // namespace talkbacke2e
