// Talk-back audio through the exports against the emulated device: a thousand host blocks
// reach the device in order and intact, a thousand device packets reach the voice
// callback, and a block that does not fit is refused alone.
#include "talkbacke2e/talkbacke2e_support.h"

namespace talkbacke2e {
namespace {

class TalkBackAudio : public TalkBackFixture {};

TEST_F(TalkBackAudio, ThousandHostBlocksArriveInOrderByteForByte)
{
    uint32_t handle = 0;
    ASSERT_EQ(Open(&handle, 3), 0u);
    const std::string flag = OneMediaFlag();
    ASSERT_FALSE(flag.empty());

    const uint32_t blocks = 1000;
    ASSERT_EQ(SendBlocks(handle, 0, blocks, 320), blocks);
    ASSERT_TRUE(WaitFor([&] { return AudioLines(flag).size() >= blocks; }, 10000))
        << AudioLines(flag).size() << " blocks arrived";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<std::string> lines = AudioLines(flag);
    ASSERT_EQ(lines.size(), blocks) << "each queued block is sent once";
    for (uint32_t k = 0; k < blocks; ++k)
        ASSERT_EQ(kst_emu::LogField(lines[k], "index"), std::to_string(k)) << lines[k];
    ExpectBlocksArrived(lines, 0, 0, blocks, 320);
    EXPECT_TRUE(m_Emulator.LogLines("TALKREFUSE").empty()) << "every packet and depict passed the device's check";
    EXPECT_EQ(Received(flag), int64_t{blocks});
    EXPECT_EQ(Kestrion_VoiceStreamDisconnect(handle), 0u);
}

TEST_F(TalkBackAudio, ThousandDevicePacketsReachTheCallback)
{
    uint32_t handle = 0;
    ASSERT_EQ(Open(&handle, 0x4242), 0u);
    ASSERT_FALSE(OneMediaFlag().empty());
    ASSERT_EQ(m_Emulator.Control("talk send count=1000"), "OK talks=1 packets=1000");
    ASSERT_TRUE(WaitFor([] { return VoiceRecorder::Get().Size() >= 1000; }, 10000))
        << VoiceRecorder::Get().Size() << " callbacks";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<SeenVoice> seen = VoiceRecorder::Get().All();
    ASSERT_EQ(seen.size(), 1000u);
    for (size_t k = 0; k < seen.size(); ++k) {
        SCOPED_TRACE("packet " + std::to_string(k));
        ASSERT_EQ(seen[k].handle, handle);
        ASSERT_EQ(seen[k].kind, 2u);
        ASSERT_EQ(seen[k].userData, 0x4242u);
        ASSERT_EQ(seen[k].length, 320u);
        ASSERT_TRUE(seen[k].dataOk) << "the device's bytes";
        ASSERT_EQ(seen[k].indexLow, static_cast<uint8_t>(k)) << "in the device's order";
    }
    EXPECT_EQ(Kestrion_VoiceStreamDisconnect(handle), 0u);
}

TEST_F(TalkBackAudio, BlockThatDoesNotFitIsRefusedAloneAndTheQueueKept)
{
    uint32_t handle = 0;
    ASSERT_EQ(Open(&handle, 1), 0u);
    const std::string flag = OneMediaFlag();
    ASSERT_FALSE(flag.empty());

    // A burst of 4000-byte blocks that outruns the socket (the ring holds six), then at once
    // one over the ring's size, then more. A full ring refuses only the new block: every
    // block that returned 0 arrives, in order, and no refused one does.
    constexpr uint32_t kBurst = 200;
    std::vector<std::vector<uint8_t>> burst;
    for (uint32_t k = 0; k < kBurst; ++k)
        burst.push_back(HostBlock(k, 4000));
    std::vector<uint32_t> accepted;
    uint32_t refusedInBurst = 0;
    for (uint32_t k = 0; k < kBurst; ++k) {
        KestrionVoiceData block{burst[k].data(), 4000};
        const uint32_t result = Kestrion_VoiceStreamSend(handle, &block);
        ASSERT_TRUE(result == 0 || result == 1) << result;
        if (result == 0)
            accepted.push_back(k);
        else
            ++refusedInBurst;
    }
    RecordProperty("refused_in_burst", static_cast<int>(refusedInBurst));
    std::vector<uint8_t> huge(24577, 0x77);
    KestrionVoiceData tooBig{huge.data(), 24577};
    EXPECT_EQ(Kestrion_VoiceStreamSend(handle, &tooBig), 1u);
    ASSERT_FALSE(accepted.empty());
    ASSERT_EQ(SendBlocks(handle, kBurst, 3, 4000), 3u);
    const size_t want = accepted.size() + 3;
    ASSERT_TRUE(WaitFor([&] { return AudioLines(flag).size() >= want; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<std::string> lines = AudioLines(flag);
    ASSERT_EQ(lines.size(), want) << "nothing else was sent (" << refusedInBurst << " refused in the burst)";
    for (size_t j = 0; j < accepted.size(); ++j) {
        const std::vector<uint8_t> data = HostBlock(accepted[j], 4000);
        ASSERT_EQ(kst_emu::LogField(lines[j], "fnv"), HexWord(Fnv(data.data(), data.size())))
            << "accepted block " << accepted[j] << ": " << lines[j];
    }
    ExpectBlocksArrived(lines, accepted.size(), kBurst, 3, 4000);

    // On an empty ring the largest block fits; alone, it arrives whole.
    ASSERT_TRUE(WaitFor([&] { return Received(flag) == static_cast<int64_t>(want); }, 2000));
    std::vector<uint8_t> largest = HostBlock(99, 24576);
    KestrionVoiceData fits{largest.data(), 24576};
    uint32_t fitResult = 1;
    // The sender removes a sent block just after the device has it: give it a moment.
    for (int tries = 0; tries < 100 && fitResult == 1; ++tries) {
        fitResult = Kestrion_VoiceStreamSend(handle, &fits);
        if (fitResult == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(fitResult, 0u);
    ASSERT_FALSE(m_Emulator
                     .WaitForLine("TALKAUDIO mediaflag=" + flag + " mconn=" +
                                      kst_emu::LogField(lines[0], "mconn") + " index=" + std::to_string(want) +
                                      " length=24576 fnv=" + HexWord(Fnv(largest.data(), largest.size())),
                                  3000)
                     .empty());
    EXPECT_TRUE(m_Emulator.LogLines("TALKREFUSE").empty());
    EXPECT_EQ(Kestrion_VoiceStreamDisconnect(handle), 0u);
}

// Sends are taken from connect on, started or not, and both directions run at once.
TEST_F(TalkBackAudio, AudioFlowsBothWaysAtOnceBeforeAndAfterStart)
{
    uint32_t handle = 0;
    ASSERT_EQ(Open(&handle, 9, false), 0u);
    const std::string flag = OneMediaFlag();
    ASSERT_FALSE(flag.empty());
    ASSERT_EQ(SendBlocks(handle, 0, 10, 320), 10u);
    ASSERT_TRUE(WaitFor([&] { return AudioLines(flag).size() >= 10; }, 3000)) << "sent before any start";

    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    ASSERT_EQ(m_Emulator.Control("talk send count=300 size=640 rate=1000"), "OK talks=1 packets=300");
    ASSERT_EQ(SendBlocks(handle, 10, 300, 640), 300u);
    ASSERT_TRUE(WaitFor([&] { return AudioLines(flag).size() >= 310 && VoiceRecorder::Get().Size() >= 300; },
                        8000));
    const std::vector<std::string> lines = AudioLines(flag);
    ExpectBlocksArrived(lines, 0, 0, 10, 320);
    ExpectBlocksArrived(lines, 10, 10, 300, 640);
    const std::vector<SeenVoice> seen = VoiceRecorder::Get().All();
    ASSERT_EQ(seen.size(), 300u);
    for (size_t k = 0; k < seen.size(); ++k) {
        ASSERT_TRUE(seen[k].dataOk && seen[k].length == 640u) << "packet " << k;
        ASSERT_EQ(seen[k].indexLow, static_cast<uint8_t>(k));
    }
    EXPECT_EQ(Kestrion_VoiceStreamDisconnect(handle), 0u);
}

} // namespace
} // namespace talkbacke2e
