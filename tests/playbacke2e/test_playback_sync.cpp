// Two playbacks of one login played in step (sync and unsync, their requests in order,
// the synchronised frames' handle and word, the refusals), and the loss of a playback's
// media connection reported through event 0x40.
#include "playbacke2e/playbacke2e_support.h"

namespace pbe2e {
namespace {

class PlaybackSync : public PlaybackFixture {
protected:
    // Creates and starts A on channel 1 and B on channel 2. With flow=off the device sends frames
    // only when a test asks for them, which is why the tests can expect exact frame counts. A
    // fatal failure in the base SetUp only leaves that function, so it has to be checked for here
    // before m_dwLogin is relied on.
    void SetUp() override
    {
        PlaybackFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_Emulator.Ok("playback frames flow=off size=48"));
        ASSERT_EQ(Create(&m_A, 1, 0xA1, &m_FlagA), 0u);
        ASSERT_EQ(Create(&m_B, 2, 0xB2, &m_FlagB), 0u);
        ASSERT_FALSE(MconnOf(m_FlagA).empty());
        ASSERT_FALSE(MconnOf(m_FlagB).empty());
        ASSERT_EQ(Kestrion_StreamMediaControl(m_A, 1), 0u);
        ASSERT_EQ(Kestrion_StreamMediaControl(m_B, 1), 0u);
    }
    uint32_t m_A = 0;
    uint32_t m_B = 0;
    std::string m_FlagA;
    std::string m_FlagB;
};

TEST_F(PlaybackSync, SyncPlaysTheSecondChannelInsideTheFirstAndUnsyncRestoresIt)
{
    // The log already holds SetUp's requests. Searching from this mark keeps those older lines
    // from being taken for the ones the sync causes.
    const size_t mark = m_Emulator.Log().size();
    ASSERT_EQ(Kestrion_HistoryStreamSync(m_A, m_B), 0u);
    std::vector<std::string> log = m_Emulator.Log();
    const int64_t pauseB = IndexOf(log, "PLAYBACK ", {" op=ctl ", "mediaflag=" + m_FlagB + " ", " Operation=2 "}, mark);
    const int64_t insertA =
        IndexOf(log, "PLAYBACK ", {" op=insert ", "mediaflag=" + m_FlagA + " ", " Channel=2 "}, mark);
    // A missing line gives a negative index. Without these two checks a pause that was never sent
    // would count as earlier than the insert, and the order check below would pass.
    ASSERT_GE(pauseB, 0) << "B is paused";
    ASSERT_GE(insertA, 0) << "B's channel is added to A";
    EXPECT_LT(pauseB, insertA);

    EXPECT_EQ(Kestrion_HistoryStreamSync(m_A, m_B), 1u) << "already synchronised";

    // Channel-2 frames on A's connection go to B's handle with B's word; A's own to A.
    ASSERT_EQ(m_Emulator.Control("playback send mediaflag=" + m_FlagA + " count=4 channel=2"),
              "OK playbacks=1 frames=4");
    ASSERT_EQ(m_Emulator.Control("playback send mediaflag=" + m_FlagA + " count=2 channel=1"),
              "OK playbacks=1 frames=2");
    // The device's reply only says that it sent the frames; their callbacks run on another thread,
    // so the test waits for all six before it compares them.
    ASSERT_TRUE(WaitFor([&] { return Frames().Size() >= 6; }, 3000)) << Frames().Size();
    const std::vector<PlayFrame> frames = Frames().All();
    ASSERT_EQ(frames.size(), 6u);
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        // The four channel-2 frames were sent first and both channels share A's connection, so the
        // counter runs on across them: i=3 is B's frame with counter 4, i=4 is A's frame with
        // counter 5.
        const bool toB = i < 4;
        EXPECT_EQ(frames[i].channel, toB ? 2u : 1u);
        EXPECT_EQ(frames[i].handle, toB ? m_B : m_A);
        EXPECT_EQ(frames[i].userData, toB ? 0xB2u : 0xA1u);
        EXPECT_EQ(frames[i].flags[1], i + 1);
        EXPECT_TRUE(frames[i].dataOk);
    }

    // A fresh mark is essential here: SetUp already started B with Operation=1, and that line,
    // found from the beginning of the log, would come before the remove and break the order check.
    const size_t mark2 = m_Emulator.Log().size();
    ASSERT_EQ(Kestrion_HistoryStreamUnSync(m_A, m_B), 0u);
    log = m_Emulator.Log();
    const int64_t removeA =
        IndexOf(log, "PLAYBACK ", {" op=remove ", "mediaflag=" + m_FlagA + " ", " Channel=2 "}, mark2);
    const int64_t seekA = IndexOf(log, "PLAYBACK ", {" op=seek ", "mediaflag=" + m_FlagA + " "}, mark2);
    const int64_t startB =
        IndexOf(log, "PLAYBACK ", {" op=ctl ", "mediaflag=" + m_FlagB + " ", " Operation=1 "}, mark2);
    ASSERT_GE(removeA, 0);
    ASSERT_GE(seekA, 0);
    ASSERT_GE(startB, 0);
    // B's channel must leave A before A is repositioned, and B starts on its own again only after
    // that seek.
    EXPECT_LT(removeA, seekA);
    EXPECT_LT(seekA, startB);
    EXPECT_NE(log[static_cast<size_t>(seekA)].find(" Operation=2 StreamFlag=1 PosTime=2019,3,5,10,20,30 "),
              std::string::npos)
        << "A goes back to its begin time with the next counter: " << log[static_cast<size_t>(seekA)];
    // The remove request is also checked as a packet: it has exactly two attributes, Channel
    // before MediaFlag, so an added or reordered attribute fails the test.
    kst_emu::PacketRecord remove;
    ASSERT_TRUE(m_Emulator.WaitForPacket(134, 1000, &remove));
    ASSERT_EQ(remove.attrs.size(), 2u) << remove.line;
    EXPECT_EQ(remove.attrs[0].first, "Channel");
    EXPECT_EQ(remove.attrs[1].first, "MediaFlag");

    EXPECT_EQ(Kestrion_HistoryStreamUnSync(m_A, m_B), 1u) << "no longer synchronised";
}

TEST_F(PlaybackSync, RefusedSyncs)
{
    // The third playback is created but never started, so the device has logged no ctl request for
    // it. Any ctl line found at the end would therefore come from a sync that paused it before
    // refusing.
    uint32_t c16 = 0;
    std::string flag16;
    ASSERT_EQ(Create(&c16, 16, 0xC3, &flag16), 0u);
    // Counted after the create, so that only requests caused by the refused calls below could
    // raise it.
    const size_t before = RecvCount();
    EXPECT_EQ(Kestrion_HistoryStreamSync(m_A, m_A), 4u) << "itself";
    EXPECT_EQ(Kestrion_HistoryStreamSync(m_A, c16), 4u) << "a destination on channel 16";
    EXPECT_EQ(Kestrion_HistoryStreamUnSync(m_A, m_B), 1u) << "a pair never synchronised";
    EXPECT_EQ(Kestrion_HistoryStreamSync(m_A, 0xFFFFFFFF), 4u);
    // Gives a request sent by mistake time to reach the device before the counts are compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(RecvCount(), before) << "nothing is sent for a refused sync";
    EXPECT_TRUE(OpLines("ctl", flag16).empty()) << "the channel-16 playback was not paused";
}

// The events of index 6 a host callback saw.
struct LossEvent {
    // The three words arrive in the callback's order: for event 0x40, word2 is the playback's
    // handle and word3 its callback word. A destroyResult still at 0xDEAD means that the callback
    // tried no destroy.
    uint32_t login, code, word1, word2, word3, user;
    std::thread::id thread;
    uint32_t destroyResult;
};
// Guards g_Loss, which the event callback fills on a library thread while the test thread polls
// it.
std::mutex g_LossLock;
std::vector<LossEvent> g_Loss;
std::atomic<bool> g_DestroyInEvent{false};

// The destroy runs before the lock is taken and before the event is stored. A test that sees the
// event therefore sees the final destroyResult, and no lock of the test is held during the call
// into the library.
void OnLoss(uint32_t login, uint32_t code, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t user)
{
    LossEvent event{login, code, w1, w2, w3, user, std::this_thread::get_id(), 0xDEAD};
    if (g_DestroyInEvent.load())
        event.destroyResult = Kestrion_HistoryStreamDestroy(w2);
    std::lock_guard<std::mutex> guard(g_LossLock);
    g_Loss.push_back(event);
}
// Hands out a copy made under the lock, so the caller can inspect it while further events arrive.
std::vector<LossEvent> LossEvents()
{
    std::lock_guard<std::mutex> guard(g_LossLock);
    return g_Loss;
}

class PlaybackLoss : public PlaybackFixture {
protected:
    void SetUp() override
    {
        PlaybackFixture::SetUp();
        if (HasFatalFailure())
            return;
        {
            // The list is global and outlives a test, so events of an earlier test are dropped
            // before this one subscribes.
            std::lock_guard<std::mutex> guard(g_LossLock);
            g_Loss.clear();
        }
        // The subscription goes straight to the login's client object. The 0x66 comes back as the
        // callback's last argument, which shows that an event belongs to this subscription.
        ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(m_dwLogin);
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(client->EventSubscribe(6, &OnLoss, 0x66), 0u);
    }
    void TearDown() override
    {
        PlaybackFixture::TearDown();
        // Reset for the next test: if the flag stayed set, the callback would destroy the playback
        // before a test that destroys it itself got to do so.
        g_DestroyInEvent = false;
    }
};

TEST_F(PlaybackLoss, LostMediaIsReportedOnAnotherThreadAndDestroyFromTheEventWorks)
{
    // Set before the playback exists, so that the callback finds it set whenever the loss is
    // reported.
    g_DestroyInEvent = true;
    ASSERT_TRUE(m_Emulator.Ok("playback frames rate=50 size=64"));
    uint32_t a = 0;
    std::string flag;
    ASSERT_EQ(Create(&a, 1, 0xA1, &flag), 0u);
    ASSERT_EQ(Kestrion_StreamMediaControl(a, 1), 0u);
    ASSERT_TRUE(WaitFor([&] { return Frames().Size() >= 3; }, 3000));
    // Frame callbacks run on the receive thread, so its id can be taken from a frame, but only
    // once one has arrived. It must be read before the connection is killed.
    const std::thread::id receiveThread = Frames().All().front().thread;

    ASSERT_EQ(m_Emulator.Control("playback kill mediaflag=" + flag), "OK playbacks=1");
    ASSERT_TRUE(WaitFor([] { return !LossEvents().empty(); }, 1000)) << "reported within 1 s";
    const LossEvent event = LossEvents().front();
    EXPECT_EQ(event.login, m_dwLogin);
    EXPECT_EQ(event.code, 0x40u);
    EXPECT_EQ(event.word1, 0u);
    EXPECT_EQ(event.word2, a);
    EXPECT_EQ(event.word3, 0xA1u);
    EXPECT_EQ(event.user, 0x66u);
    EXPECT_NE(event.thread, receiveThread) << "not on the playback's receive thread";
    EXPECT_EQ(event.destroyResult, 0u);
    EXPECT_FALSE(WaitLine("PLAYBACK ", {" op=destroy ", "mediaflag=" + flag + " "}).empty());
    // The destroy made inside the callback has to remove the playback from the device too; the
    // test never destroys it from its own thread.
    EXPECT_TRUE(WaitFor([&] { return m_Emulator.Control("playback list") == "OK count=0"; }, 2000));
    // Leaves time for a second notice, which the wait above would miss because it ends at the
    // first event.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(LossEvents().size(), 1u) << "one notice per loss";
}

// This playback is created without a frame callback and never started, so neither a callback word
// nor a frame can have told the library which handle to report.
TEST_F(PlaybackLoss, LossOfAPlaybackWithoutCallbackNamesItsHandle)
{
    KestrionHistoryStreamPara para = Para(3);
    uint32_t handle = 0;
    ASSERT_EQ(Kestrion_HistoryStreamCreate(&handle, m_dwLogin, &para, 5), 0u);
    const std::string flag = LastCreateFlag();
    ASSERT_FALSE(MconnOf(flag).empty());
    ASSERT_EQ(m_Emulator.Control("playback kill mediaflag=" + flag + " how=reset"), "OK playbacks=1");
    ASSERT_TRUE(WaitFor([] { return !LossEvents().empty(); }, 1000)) << "reported within 1 s";
    const LossEvent event = LossEvents().front();
    EXPECT_EQ(event.code, 0x40u);
    EXPECT_EQ(event.word2, handle) << "the handle is known from the create";
    EXPECT_EQ(event.word3, 0xFFFFFFFFu) << "no callback word was ever set";
    // The loss alone does not free the handle: the host still has to destroy the playback, and the
    // device still receives that destroy.
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 0u);
    EXPECT_FALSE(WaitLine("PLAYBACK ", {" op=destroy ", "mediaflag=" + flag + " "}).empty());
}

} // namespace
} // namespace pbe2e
