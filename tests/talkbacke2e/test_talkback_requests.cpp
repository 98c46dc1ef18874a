// A talk-back through the exports against the emulated device: the create request and the
// media bind, start and stop through the stream control export, the parameter and handle
// checks, the pool of two per login and a refused create.
#include "talkbacke2e/talkbacke2e_support.h"

namespace talkbacke2e {
namespace {

// Adds nothing to the shared fixture; the derived name gives these tests their own suite, while
// the login, the emulator and the helpers come from the base.
class TalkBackRequests : public TalkBackFixture {};

// The media flag the device logs for the create runs through this test: the bind, the start and
// the stop must carry the same value, which ties them to one talk-back.
TEST_F(TalkBackRequests, ConnectCreatesThenBindsAndControlStartsAndStops)
{
    uint32_t handle = 0xFFFFFFFFu;
    ASSERT_EQ(Connect(&handle), 0u);
    kst_emu::PacketRecord create;
    ASSERT_TRUE(m_Emulator.WaitForPacket(148, 2000, &create));
    ASSERT_EQ(create.element, "VoiceStreamCreateRequest");
    // The count is asserted, not just expected, because the next checks index attrs[0] to
    // attrs[2]; a shorter list must end the test here.
    ASSERT_EQ(create.attrs.size(), 3u) << create.line;
    EXPECT_EQ(create.attrs[0], std::make_pair(std::string("Channel"), std::string("1")));
    EXPECT_EQ(create.attrs[1], std::make_pair(std::string("VoiceMode"), std::string("1")));
    EXPECT_EQ(create.attrs[2], std::make_pair(std::string("TransferMode"), std::string("1")));
    EXPECT_EQ(create.children, 0u);

    // The blank after TALK matters: it keeps TALKBIND and TALKAUDIO lines from being taken for the
    // create's line.
    const std::string created = m_Emulator.WaitForLine("TALK ", 2000);
    ASSERT_NE(created.find("op=create Channel=1 VoiceMode=1 TransferMode=1 "), std::string::npos) << created;
    const std::string flag = kst_emu::LogField(created, "mediaflag");
    ASSERT_FALSE(m_Emulator.WaitForLine("TALKBIND", 2000).empty());
    // The log is copied only once the bind line has appeared, so the request and the bind are both
    // in this one copy and their positions can be compared.
    const std::vector<std::string> log = m_Emulator.Log();
    const int64_t request = livetests::LineIndex(log, "RECV", "id=148 ");
    const int64_t bind = livetests::LineIndex(log, "TALKBIND", "mediaflag=" + flag + " result=bound");
    ASSERT_GE(bind, 0) << "the media connection is bound with the create's MediaFlag";
    EXPECT_LT(request, bind);
    EXPECT_EQ(OneMediaFlag(), flag);
    EXPECT_EQ(TalkBackRecords(), 1u);

    ASSERT_EQ(Kestrion_VoiceStreamCB(handle, &VoiceRecorder::Callback, 7), 0u);
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    kst_emu::PacketRecord start;
    ASSERT_TRUE(m_Emulator.WaitForPacket(150, 2000, &start));
    EXPECT_EQ(start.Attr("MediaSession"), flag);
    ASSERT_EQ(TalkLines().size(), 1u);
    EXPECT_NE(TalkLines()[0].find(" started=1 "), std::string::npos) << TalkLines()[0];

    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 2), 0u);
    kst_emu::PacketRecord stop;
    ASSERT_TRUE(m_Emulator.WaitForPacket(152, 2000, &stop));
    EXPECT_EQ(stop.Attr("MediaSession"), flag);
    // The handle is valid and its talk-back exists, so the 4 comes from the control code: 1 and 2
    // worked above, their neighbours 3 and 0 are refused.
    EXPECT_EQ(Kestrion_StreamMediaControl(handle, 3), 4u);
    EXPECT_EQ(Kestrion_StreamMediaControl(handle, 0), 4u);
    // A stopped talk-back starts again.
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    ASSERT_TRUE(m_Emulator.WaitForPacket(150, 2000));

    ASSERT_EQ(Kestrion_VoiceStreamDisconnect(handle), 0u);
    EXPECT_EQ(TalkBackRecords(), 0u);
}

TEST_F(TalkBackRequests, ParametersAndHandlesAreCheckedBeforeAnythingIsSent)
{
    struct Case {
        uint32_t voiceMode, transferMode, want;
    };
    // Transfer mode 2 has its own result, 31, but only with a valid voice mode: {1, 2} gives 31
    // while {7, 2} gives 4, so the voice mode error wins.
    const Case cases[] = {{1, 2, 31}, {1, 3, 4}, {1, 0, 4}, {7, 1, 4}, {0, 1, 4}, {7, 2, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE("VoiceMode " + std::to_string(c.voiceMode) + " TransferMode " + std::to_string(c.transferMode));
        const KestrionVoiceStreamPara para = Para(1, c.voiceMode, c.transferMode);
        // A recognisable start value, neither 0 nor 0xFFFFFFFF, so that a failing connect that
        // writes either of those is noticed.
        uint32_t handle = 0x5A5A5A5Au;
        EXPECT_EQ(Kestrion_VoiceStreamConnect(&handle, m_dwLogin, &para), c.want);
        EXPECT_EQ(handle, 0x5A5A5A5Au) << "no handle is written";
    }
    const KestrionVoiceStreamPara para = Para();
    uint32_t handle = 0;
    EXPECT_EQ(Kestrion_VoiceStreamConnect(nullptr, m_dwLogin, &para), 4u);
    EXPECT_EQ(Kestrion_VoiceStreamConnect(&handle, 0xFFFFFFFFu, &para), 4u);
    EXPECT_EQ(Kestrion_VoiceStreamConnect(&handle, m_dwLogin, nullptr), 4u);
    EXPECT_EQ(Kestrion_VoiceStreamConnect(&handle, m_dwLogin + 1000, &para), 3u) << "no login behind the handle";

    uint8_t byte = 1;
    // One real byte with a matching length, so the refusal can only be due to the handle.
    KestrionVoiceData block{&byte, 1};
    EXPECT_EQ(Kestrion_VoiceStreamSend(0xFFFFFFFFu, &block), 4u);
    EXPECT_EQ(Kestrion_VoiceStreamCB(0xFFFFFFFFu, &VoiceRecorder::Callback, 0), 4u);
    // The same invalid handle gets a different result from each export: 4 from send and callback,
    // 1 from disconnect, 3 from the stream control.
    EXPECT_EQ(Kestrion_VoiceStreamDisconnect(0xFFFFFFFFu), 1u);
    EXPECT_EQ(Kestrion_StreamMediaControl(0xFFFFFFFFu, 1), 3u);

    // Nothing of these reached the device.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(CountLines("RECV", "id=148 "), 0u);
    EXPECT_EQ(TalkBackRecords(), 0u);

    // From here the handle is valid, so the results depend on the other arguments: a null pointer
    // gives 4, a block with nothing to send gives 1.
    ASSERT_EQ(Connect(&handle), 0u);
    EXPECT_EQ(Kestrion_VoiceStreamSend(handle, nullptr), 4u);
    EXPECT_EQ(Kestrion_VoiceStreamCB(handle, nullptr, 0), 4u);
    KestrionVoiceData empty{&byte, 0};
    EXPECT_EQ(Kestrion_VoiceStreamSend(handle, &empty), 1u) << "an empty block is not queued";
    KestrionVoiceData noData{nullptr, 4};
    EXPECT_EQ(Kestrion_VoiceStreamSend(handle, &noData), 1u) << "a block without data is not queued";
    EXPECT_EQ(Kestrion_VoiceStreamDisconnect(handle), 0u);
}

TEST_F(TalkBackRequests, PlaybackAndFreedHandlesAreNoTalkBack)
{
    // The playback has to open, since the test needs a live handle that belongs to another kind of
    // object.
    KestrionHistoryStreamPara para{};
    para.diskGroup = 1;
    para.channel = 2;
    para.enableEndTime = 1;
    para.beginTime = {2019, 3, 5, 10, 20, 30};
    para.endTime = {2019, 3, 5, 11, 0, 0};
    para.streamType = 1;
    para.transportType = 1;
    para.streamMediaType = 1;
    uint32_t playback = 0xFFFFFFFFu;
    ASSERT_EQ(Kestrion_HistoryStreamCreate(&playback, m_dwLogin, &para, 5), 0u);

    uint32_t talk = 0xFFFFFFFFu;
    // Opened and closed at once, which leaves a handle that was valid but no longer has a
    // talk-back behind it.
    ASSERT_EQ(Connect(&talk), 0u);
    ASSERT_EQ(Kestrion_VoiceStreamDisconnect(talk), 0u);
    const size_t audioBefore = m_Emulator.LogLines("TALKAUDIO").size();

    std::vector<uint8_t> data = HostBlock(0, 320);
    KestrionVoiceData block{data.data(), 320};
    // A live handle of another kind, a freed one and a plain number that no create returned must
    // be treated alike.
    for (uint32_t handle : {playback, talk, uint32_t{511}}) {
        SCOPED_TRACE("handle " + std::to_string(handle));
        EXPECT_EQ(Kestrion_VoiceStreamSend(handle, &block), 3u);
        EXPECT_EQ(Kestrion_VoiceStreamCB(handle, &VoiceRecorder::Callback, 0), 1u);
        EXPECT_EQ(Kestrion_VoiceStreamDisconnect(handle), 3u);
    }
    // The talk-back control of a freed handle finds no record.
    EXPECT_EQ(Kestrion_StreamMediaControl(talk, 1), 4u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(m_Emulator.LogLines("TALKAUDIO").size(), audioBefore);
    EXPECT_EQ(CountLines("RECV", "id=126 "), 0u) << "the playback was left alone";
    // Success here shows that the playback survived the talk-back disconnect tried on its handle.
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(playback), 0u);
}

TEST_F(TalkBackRequests, ThirdConnectOnOneLoginGivesEightAndTakesNoRecord)
{
    uint32_t first = 0xFFFFFFFFu, second = 0xFFFFFFFFu, third = 0x5A5A5A5Au;
    ASSERT_EQ(Connect(&first, 1), 0u);
    ASSERT_EQ(Connect(&second, 2), 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(TalkBackRecords(), 2u);
    EXPECT_EQ(Connect(&third, 3), 8u);
    EXPECT_EQ(third, 0x5A5A5A5Au);
    EXPECT_EQ(TalkBackRecords(), 2u) << "no media resource record is taken";
    EXPECT_EQ(CountLines("RECV", "id=148 "), 2u) << "the third never reaches the device";

    // A freed slot is handed out again.
    ASSERT_EQ(Kestrion_VoiceStreamDisconnect(first), 0u);
    // Channel 3 was refused above and is accepted now, so the 8 came from the number of open
    // talk-backs and not from the channel.
    ASSERT_EQ(Connect(&third, 3), 0u);
    EXPECT_EQ(TalkBackRecords(), 2u);
    EXPECT_EQ(TalkLines().size(), 2u);
    EXPECT_EQ(Kestrion_VoiceStreamDisconnect(second), 0u);
    EXPECT_EQ(Kestrion_VoiceStreamDisconnect(third), 0u);
    // Polled, because the device may drop its entry slightly after the disconnect has returned.
    EXPECT_TRUE(WaitFor([&] { return TalkLines().empty(); }, 2000)) << "the device forgot every talk-back";
}

TEST_F(TalkBackRequests, RefusedCreateGivesOneWithoutDestroyAndFreesTheSlot)
{
    // Three refusals are one more than the pool of two: if a refused create kept its slot, the
    // third pass would give 8 instead of 1 and send no request.
    ASSERT_TRUE(m_Emulator.Ok("talk refuse 148 count=3"));
    for (int i = 0; i < 3; ++i) {
        uint32_t handle = 0x5A5A5A5Au;
        EXPECT_EQ(Connect(&handle), 1u);
        EXPECT_EQ(handle, 0x5A5A5A5Au);
    }
    EXPECT_EQ(CountLines("RECV", "id=148 "), 3u);
    EXPECT_EQ(CountLines("RECV", "id=154 "), 0u) << "a refused create is not destroyed";
    EXPECT_TRUE(m_Emulator.LogLines("MCONNECT").empty()) << "no media connection is opened";
    EXPECT_EQ(TalkBackRecords(), 0u);

    // Neither slot stayed taken; a refused start gives 1 and the talk-back stays usable.
    uint32_t first = 0, second = 0;
    // The three refusals are used up, so these two go through, and together they fill the pool.
    ASSERT_EQ(Connect(&first), 0u);
    ASSERT_EQ(Connect(&second), 0u);
    // Only one start is refused, so the second attempt on the same handle succeeds without a new
    // connect.
    ASSERT_TRUE(m_Emulator.Ok("talk refuse 150 count=1"));
    EXPECT_EQ(Kestrion_StreamMediaControl(first, 1), 1u);
    EXPECT_EQ(Kestrion_StreamMediaControl(first, 1), 0u);
    EXPECT_EQ(Kestrion_VoiceStreamDisconnect(first), 0u);
    EXPECT_EQ(Kestrion_VoiceStreamDisconnect(second), 0u);
}

} // namespace
} // namespace talkbacke2e
