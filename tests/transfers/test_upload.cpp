// File upload against the emulated device: files of 0, 30720, 30721 and 1 707 x 30720 + 1
// bytes in blocks of 30720 and a tail, byte for byte, one status 0 per block; the create's
// fields; the device's notices; the result codes; a file of 4 GiB refused without a word
// to the device.
#include <fcntl.h>
#include <sys/stat.h>

#include "transfers/transfers_support.h"

using namespace transfers_test;

namespace {

// Sends seeded local files through connect, control and disconnect, and checks each upload from
// both sides: the host's, through the calls UploadRecorder keeps, and the device's, through the
// emulator's packets and log lines. The flag that LastFlag reads from the latest create ties an
// upload to its log lines. Control is a step of its own after the connect, which leaves room to
// check the create or a refusal before any data is asked for.
constexpr uint32_t kBlock = 30720;

class Upload : public TransferFixture {
protected:
    // Gives the log line of the finished upload, or an empty string after 60 s. `ends` must match
    // exactly, so a wait for "2" passes over the line of the first end.
    std::string WaitUploaded(const std::string& flag, const std::string& ends = "1")
    {
        return m_Emulator.WaitForLine(
            [&](const std::string& line) {
                return line.compare(0, 13, "XFERUPLOADED ") == 0 && kst_emu::LogField(line, "flag") == flag &&
                       kst_emu::LogField(line, "ends") == ends;
            },
            60000);
    }
};

TEST_F(Upload, FilesArriveInBlocksByteForByte)
{
    // In blocks and tail: 1708 and 1 for the largest, none for the empty file, 1 and 30720, then 2
    // and 1.
    const uint64_t sizes[] = {1707ull * kBlock + 1, 0, kBlock, kBlock + 1};
    for (uint64_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        UploadRecorder::Get().Clear();
        const std::string local = Path("up.bin");
        const std::string sha = WriteSeeded(local, size, static_cast<uint32_t>(size % 89));
        uint32_t handle = 0xFFFFFFFFu;
        ASSERT_EQ(OpenUpload(&handle, local), 0u);
        kst_emu::PacketRecord create;
        ASSERT_TRUE(m_Emulator.WaitForPacket(51, 2000, &create));
        EXPECT_EQ(create.Attr("FileName"), "upgrade/image.bin");
        EXPECT_EQ(create.Attr("FileSize"), std::to_string(size));
        EXPECT_EQ(create.Attr("FileUse"), "3");
        EXPECT_EQ(create.Attr("Version", "absent"), "");
        ASSERT_EQ(Kestrion_FileUploadControl(handle, 1), 0u);
        const std::string line = WaitUploaded(LastFlag("upload"));
        ASSERT_NE(line, "");
        // Rounds up: 30721 + 30719 = 61440, which is 2 blocks. Size 0 gives 0 blocks, and the tail
        // then needs its own case: blocks - 1 would wrap and the formula would yield 30720.
        const uint64_t blocks = (size + kBlock - 1) / kBlock;
        EXPECT_EQ(kst_emu::LogField(line, "blocks"), std::to_string(blocks));
        EXPECT_EQ(kst_emu::LogField(line, "bytes"), std::to_string(size));
        EXPECT_EQ(kst_emu::LogField(line, "tail"), std::to_string(size == 0 ? 0 : size - (blocks - 1) * kBlock));
        EXPECT_EQ(kst_emu::LogField(line, "badblocks"), "0");
        EXPECT_EQ(kst_emu::LogField(line, "sha256"), sha);
        const std::vector<UploadRecorder::Call> calls = UploadRecorder::Get().All();
        ASSERT_EQ(calls.size(), blocks) << "one status 0 per block, nothing for the end";
        for (size_t i = 0; i < calls.size(); ++i) {
            ASSERT_EQ(calls[i].status, 0u);
            // A running total, not the length of the block: 30721 bytes give 30720 and then 30721.
            ASSERT_EQ(calls[i].bytesSent, std::min<uint64_t>(size, (i + 1) * kBlock));
            ASSERT_EQ(calls[i].handle, handle);
            ASSERT_TRUE(calls[i].zeroReserved);
        }
        // The empty file causes no callback, so the user pointer is still the null left by Clear.
        if (!calls.empty())
            EXPECT_EQ(UploadRecorder::Get().User(), this);
        // A request after the end draws the end again.
        ASSERT_TRUE(m_Emulator.Ok("transfer ask flag=" + LastFlag("upload")));
        EXPECT_NE(WaitUploaded(LastFlag("upload"), "2"), "");
        EXPECT_EQ(UploadRecorder::Get().All().size(), blocks);
        EXPECT_EQ(Kestrion_FileUploadDisconnect(handle), 0u);
        EXPECT_NE(m_Emulator.WaitForLine("XFERRELEASE kind=upload", 2000), "");
    }
}

TEST_F(Upload, DeviceNoticesBecomeStatuses)
{
    // The device asks for no data until told to, so the notices arrive while bytesSent is still 0.
    ASSERT_TRUE(m_Emulator.Ok("transfer upload ask=manual"));
    const std::string local = Path("n.bin");
    WriteSeeded(local, 100, 1);
    uint32_t handle = 0xFFFFFFFFu;
    ASSERT_EQ(OpenUpload(&handle, local), 0u);
    ASSERT_EQ(Kestrion_FileUploadControl(handle, 1), 0u);
    ASSERT_NE(m_Emulator.WaitForLine("XFERSTART", 2000), "");
    // The device's op and the status the host should hear. 99 is never compared: it marks ops 77
    // and 10, which must cause no callback.
    const struct {
        uint32_t op, status;
    } notices[] = {{4, 5}, {5, 1}, {7, 4}, {8, 2}, {9, 3}, {77, 99}, {10, 99}};
    for (const auto& n : notices)
        ASSERT_TRUE(m_Emulator.Ok("transfer send op=" + std::to_string(n.op)));
    ASSERT_TRUE(m_Emulator.Ok("transfer ask"));
    ASSERT_TRUE(WaitFor([] { return UploadRecorder::Get().All().size() >= 6; }, 3000));
    // Six calls could be there with a seventh on its way; the pause lets a stray one show before
    // the exact count.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<UploadRecorder::Call> calls = UploadRecorder::Get().All();
    ASSERT_EQ(calls.size(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(calls[i].status, notices[i].status) << "op " << notices[i].op;
        EXPECT_EQ(calls[i].bytesSent, 0u);
    }
    EXPECT_EQ(calls[5].status, 0u);
    EXPECT_EQ(calls[5].bytesSent, 100u);
    EXPECT_EQ(Kestrion_FileUploadDisconnect(handle), 0u);
}

TEST_F(Upload, ResultCodes)
{
    const std::string local = Path("c.bin");
    WriteSeeded(local, 10, 1);
    uint32_t handle = 0xFFFFFFFFu;
    tagFileTransferInfo info = TransferInfo(3, "x", local);
    EXPECT_EQ(Kestrion_FileUploadConnect(nullptr, m_dwLogin, &info), 4u);
    EXPECT_EQ(Kestrion_FileUploadConnect(&handle, m_dwLogin, nullptr), 4u);
    EXPECT_EQ(Kestrion_FileUploadConnect(&handle, 512, &info), 18u);
    EXPECT_EQ(Kestrion_FileUploadConnect(&handle, m_dwLogin == 0 ? 1 : 0, &info), 18u);
    // Handle 9 is not open, yet a null callback gives 4 and not 3, so the argument is judged
    // before the handle. Control does the same: a second argument of 0 gives 31 and not 3.
    EXPECT_EQ(Kestrion_FileUploadCB(9, nullptr, nullptr), 4u);
    EXPECT_EQ(Kestrion_FileUploadCB(9, &UploadRecorder::Callback, nullptr), 3u);
    EXPECT_EQ(Kestrion_FileUploadControl(9, 1), 3u);
    EXPECT_EQ(Kestrion_FileUploadControl(9, 0), 31u);
    EXPECT_EQ(Kestrion_FileUploadDisconnect(9), 3u);

    // Local files that cannot be sent: nothing reaches the device.
    const int big = ::open(Path("big.bin").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(big, 0);
    ASSERT_EQ(::ftruncate(big, 1ll << 32), 0) << "a sparse file of 4 GiB";
    ::close(big);
    ::mkdir(Path("dir").c_str(), 0700);
    const struct {
        std::string local;
        std::string remote;
        uint32_t result;
    } refused[] = {
        {Path("missing.bin"), "x", 1},
        {Path("dir"), "x", 1},
        {Path("big.bin"), "x", 4},
        {local, std::string(256, 'r'), 1},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.local);
        tagFileTransferInfo bad = TransferInfo(3, "", r.local);
        // Copies without the terminator that TransferInfo guarantees: 256 characters fill a field
        // of up to 256 bytes completely, while "x" takes its terminating zero along.
        std::memcpy(bad.remoteName, r.remote.c_str(), std::min<size_t>(r.remote.size() + 1, sizeof bad.remoteName));
        handle = 0xFFFFFFFFu;
        EXPECT_EQ(Kestrion_FileUploadConnect(&handle, m_dwLogin, &bad), r.result);
        EXPECT_EQ(handle, 0xFFFFFFFFu);
    }
    EXPECT_FALSE(m_Emulator.WaitForPacket(51, 300));
    // One byte less than 4 GiB fits the size field.
    ASSERT_EQ(::truncate(Path("big.bin").c_str(), (1ll << 32) - 1), 0);
    tagFileTransferInfo edge = TransferInfo(3, "x", Path("big.bin"));
    ASSERT_EQ(Kestrion_FileUploadConnect(&handle, m_dwLogin, &edge), 0u);
    kst_emu::PacketRecord create;
    ASSERT_TRUE(m_Emulator.WaitForPacket(51, 2000, &create));
    // 4294967295 has all 32 bits set, which reads as -1 when signed.
    EXPECT_EQ(create.Attr("FileSize"), "-1") << "a u32 travels as signed decimal";
    EXPECT_EQ(Kestrion_FileUploadDisconnect(handle), 0u);

    ASSERT_EQ(Kestrion_FileUploadConnect(&handle, m_dwLogin, &info), 0u);
    EXPECT_EQ(Kestrion_FileUploadControl(handle, 1), 0u);
    EXPECT_EQ(Kestrion_FileUploadControl(handle, 1), 1u);
    EXPECT_EQ(Kestrion_FileUploadDisconnect(handle), 0u);
    EXPECT_EQ(Kestrion_FileUploadDisconnect(handle), 3u);

    // A device that answers with an error or not at all fails the connect. If only the release
    // goes wrong, the disconnect gives 1. The disconnect value of the first two rows is not
    // checked.
    const struct {
        const char* knobs;
        uint32_t connect, disconnect;
    } answers[] = {
        {"transfer answer default reply=5", 20, 0},
        {"transfer answer default silent", 19, 0},
        {"transfer answer default release=9", 0, 1},
        {"transfer answer default release=silent", 0, 1},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.knobs);
        ASSERT_TRUE(m_Emulator.Ok(a.knobs));
        handle = 0xFFFFFFFFu;
        EXPECT_EQ(Kestrion_FileUploadConnect(&handle, m_dwLogin, &info), a.connect);
        if (a.connect == 0)
            EXPECT_EQ(Kestrion_FileUploadDisconnect(handle), a.disconnect);
    }
    // With the silent release of the last row still set, the disconnects below would give 1.
    ASSERT_TRUE(m_Emulator.Ok("transfer answer default"));
    // Eight uploads fit at once and the ninth gives 8. That all eight connect also shows that the
    // two disconnects which gave 1 still freed their slots.
    uint32_t handles[8];
    for (uint32_t& h : handles)
        ASSERT_EQ(Kestrion_FileUploadConnect(&h, m_dwLogin, &info), 0u);
    EXPECT_EQ(Kestrion_FileUploadConnect(&handle, m_dwLogin, &info), 8u);
    for (uint32_t h : handles)
        EXPECT_EQ(Kestrion_FileUploadDisconnect(h), 0u);
}

} // namespace
