// File download against the emulated device: a 50 MB file in 32 KiB packets byte for
// byte with one checked acknowledgement per packet, the window the device chooses, the
// keep-alive in both directions, the result codes, the device's failures, the local file
// (0600, never through a planted link, none at all) and releases from inside the
// callback and by a logout.
#include <sys/stat.h>

#include "transfers/transfers_support.h"

using namespace transfers_test;

namespace {

// Plays two parts: the value of a handle that was never filled in, and the code under which the
// recorder counts losses and failures. CountEnds(0) counts proper ends of file.
constexpr uint32_t kFailure = 0xFFFFFFFFu;

class Download : public TransferFixture {
protected:
    // Runs one whole download of the device's file into `local`; the handle stays open.
    void RunToEnd(uint32_t* handle, const std::string& local, uint32_t ms = 60000)
    {
        // The callback is in place before the start goes out, so the end call cannot be missed.
        // The ASSERT macros require this helper to return void.
        ASSERT_EQ(OpenDownload(handle, local), 0u);
        ASSERT_EQ(Kestrion_FileDownloadControl(*handle, 1), 0u);
        ASSERT_TRUE(WaitFor([] { return DownloadRecorder::Get().CountEnds(0) == 1; }, ms));
    }
};

TEST_F(Download, FiftyMegabytesInPacketsArriveByteForByteWithOneAckEach)
{
    struct Case {
        const char* knobs;
        uint64_t size;
        uint32_t packet;
    };
    // The sizes cover an exact multiple (52428800 / 32768 = 1600 packets), a short last packet
    // (5000000 gives 153, 5000001 in 65536-byte packets gives 77) and an empty file, which has an
    // end but no packet.
    const Case cases[] = {
        {"window=1", 52428800, 32768},
        {"window=4", 5000000, 32768},
        {"window=open", 5000001, 65536},
        {"window=open", 0, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.knobs) + " size " + std::to_string(c.size));
        // The recorder is shared by all cases; without this the end of the previous case would
        // already satisfy the wait in RunToEnd.
        DownloadRecorder::Get().Clear();
        // The seed follows from the size (9, 38, 39 and 0 for the four cases), so content left
        // from another case cannot pass the hash comparison.
        ASSERT_TRUE(m_Emulator.Ok("transfer file " + std::string(c.knobs) + " size=" + std::to_string(c.size) +
                                  " packet=" + std::to_string(c.packet) + " seed=" + std::to_string(c.size % 97)));
        const std::string local = Path("big.bin");
        uint32_t handle = kFailure;
        RunToEnd(&handle, local);
        // Rounds up: 5000000 bytes fill 152 packets of 32768 and leave 19264 bytes for one more. A
        // size of 0 stays 0.
        const uint64_t packets = (c.size + c.packet - 1) / c.packet;
        EXPECT_EQ(DownloadRecorder::Get().Bytes(), c.size);
        EXPECT_EQ(DownloadRecorder::Get().Packets(), packets);
        const std::vector<DownloadCall> ends = DownloadRecorder::Get().Ends();
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].handle, handle);
        EXPECT_EQ(DownloadRecorder::Get().User(), this);
        // The file and the callback are fed separately, so each is compared with the device's
        // hash.
        EXPECT_EQ(FileSha(local), DeviceSha());
        EXPECT_EQ(DownloadRecorder::Get().DataSha(), DeviceSha());
        const std::string flag = LastFlag();
        // The last acknowledgement can reach the device after the callback has seen the end, so
        // the count is waited for and not read once.
        ASSERT_TRUE(WaitFor([&] { return TransferCount("acks", flag) == packets; }, 3000)) << TransferLine(flag);
        EXPECT_EQ(TransferCount("packets", flag), packets);
        EXPECT_EQ(TransferCount("badacks", flag), 0u) << TransferLine(flag);
        EXPECT_EQ(TransferCount("started", flag), 1u);
        struct stat st;
        ASSERT_EQ(::stat(local.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(static_cast<uint64_t>(st.st_size), c.size);
        ASSERT_EQ(Kestrion_FileDownloadDisconnect(handle), 0u);
        EXPECT_TRUE(m_Emulator.WaitForLine("XFERRELEASE kind=download", 2000) != "");
        EXPECT_EQ(TransferLine(flag).find("released=1") != std::string::npos, true);
        EXPECT_EQ(Kestrion_FileDownloadDisconnect(handle), 3u) << "a released handle is unknown";
        ::unlink(local.c_str());
    }
}

TEST_F(Download, ResultCodesOfTheFourExports)
{
    const std::string local = Path("codes.bin");
    uint32_t handle = kFailure;
    tagFileTransferInfo info = TransferInfo(1, "a", local);
    EXPECT_EQ(Kestrion_FileDownloadConnect(nullptr, m_dwLogin, &info), 4u);
    EXPECT_EQ(Kestrion_FileDownloadConnect(&handle, m_dwLogin, nullptr), 4u);
    EXPECT_EQ(Kestrion_FileDownloadConnect(&handle, 512, &info), 18u);
    EXPECT_EQ(Kestrion_FileDownloadConnect(&handle, m_dwLogin == 0 ? 1 : 0, &info), 18u);
    // No download has been opened yet, so 77 is an unknown handle, and the callback setter, the
    // control and the disconnect all answer 3.
    EXPECT_EQ(Kestrion_FileDownloadCB(77, &DownloadRecorder::Callback, nullptr), 3u);
    EXPECT_EQ(Kestrion_FileDownloadControl(77, 1), 3u);
    EXPECT_EQ(Kestrion_FileDownloadDisconnect(77), 3u);
    EXPECT_EQ(Kestrion_FileDownloadDisconnect(kFailure), 3u);

    // A remote name of 255 characters goes out whole; one of 256 never leaves.
    std::memset(info.remoteName, 'n', 255);
    // The terminator sits in the 256th byte, so this is the longest name that fits the field.
    info.remoteName[255] = '\0';
    ASSERT_EQ(Kestrion_FileDownloadConnect(&handle, m_dwLogin, &info), 0u);
    kst_emu::PacketRecord create;
    ASSERT_TRUE(m_Emulator.WaitForPacket(56, 2000, &create));
    EXPECT_EQ(create.Attr("FileName"), std::string(255, 'n'));
    EXPECT_EQ(create.Attr("FileType"), "1");
    // The handle is valid here: a null callback gets the same 3 as an unknown handle.
    EXPECT_EQ(Kestrion_FileDownloadCB(handle, nullptr, nullptr), 3u);
    // An unknown operation is refused with 31 and does not use up the single start, which still
    // succeeds on the next line.
    EXPECT_EQ(Kestrion_FileDownloadControl(handle, 2), 31u);
    EXPECT_EQ(Kestrion_FileDownloadControl(handle, 1), 0u);
    EXPECT_EQ(Kestrion_FileDownloadControl(handle, 1), 1u) << "the start goes out once";
    ASSERT_EQ(Kestrion_FileDownloadDisconnect(handle), 0u);
    kst_emu::PacketRecord release;
    ASSERT_TRUE(m_Emulator.WaitForPacket(59, 2000, &release));
    // The release must name the flag logged for the create, since that ties it to this transfer.
    EXPECT_EQ(release.Attr("MediaFlag"), kst_emu::LogField(m_Emulator.LogLines("XFERCREATE").back(), "flag"));
    // Overwriting the terminator leaves 256 characters without an end. The connect fails with 1
    // before a create is sent.
    info.remoteName[255] = 'n';
    EXPECT_EQ(Kestrion_FileDownloadConnect(&handle, m_dwLogin, &info), 1u);
    EXPECT_FALSE(m_Emulator.WaitForPacket(56, 300)) << "nothing reaches the device";

    // The device's answers to the create and the release.
    struct Case {
        const char* knobs;
        uint32_t connect;
        uint32_t disconnect;
    };
    // A refusal by the device gives 20; silence or an error answer gives 19. The same two codes
    // apply to the release, where they come from the disconnect.
    const Case cases[] = {
        {"transfer answer default reply=5", 20, 0},
        {"transfer answer default silent", 19, 0},
        {"transfer answer default error", 19, 0},
        {"transfer answer default release=9", 0, 20},
        {"transfer answer default release=silent", 0, 19},
    };
    // Rebuilt because the remote name was left unterminated above.
    info = TransferInfo(1, "a", local);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knobs);
        ASSERT_TRUE(m_Emulator.Ok(c.knobs));
        // Reset for each case, so the check below can tell that a failed connect wrote no handle.
        handle = kFailure;
        EXPECT_EQ(Kestrion_FileDownloadConnect(&handle, m_dwLogin, &info), c.connect);
        if (c.connect == 0) {
            EXPECT_EQ(Kestrion_FileDownloadDisconnect(handle), c.disconnect);
            // Even a refused or unanswered release frees the handle: after 20 or 19 the second
            // disconnect finds nothing and answers 3.
            EXPECT_EQ(Kestrion_FileDownloadDisconnect(handle), 3u);
        } else {
            EXPECT_EQ(handle, kFailure) << "no handle after a failure";
        }
    }
    ASSERT_TRUE(m_Emulator.Ok("transfer answer default"));

    // A refused media connection: 1, and the device hears that the transfer is off.
    ASSERT_TRUE(m_Emulator.Ok("media answer reply=1"));
    // The create has already succeeded when the media connection is refused, so the device must be
    // told. The count is compared without a wait: the release is logged by the time the connect
    // returns.
    const size_t releases = m_Emulator.LogLines("XFERRELEASE").size();
    EXPECT_EQ(Kestrion_FileDownloadConnect(&handle, m_dwLogin, &info), 1u);
    EXPECT_EQ(m_Emulator.LogLines("XFERRELEASE").size(), releases + 1);
    ASSERT_TRUE(m_Emulator.Ok("media answer reply=0"));

    // Eight per login; the ninth gets 8, and a freed slot serves again.
    uint32_t handles[8];
    // All eight must succeed, which also shows that the failed connects above kept no slot.
    for (uint32_t& h : handles)
        ASSERT_EQ(Kestrion_FileDownloadConnect(&h, m_dwLogin, &info), 0u);
    EXPECT_EQ(Kestrion_FileDownloadConnect(&handle, m_dwLogin, &info), 8u);
    ASSERT_EQ(Kestrion_FileDownloadDisconnect(handles[3]), 0u);
    // The new handle is stored back in the array so that the loop below closes exactly the eight
    // open ones.
    ASSERT_EQ(Kestrion_FileDownloadConnect(&handles[3], m_dwLogin, &info), 0u);
    for (uint32_t h : handles)
        EXPECT_EQ(Kestrion_FileDownloadDisconnect(h), 0u);

    Kestrion_Stop();
    EXPECT_EQ(Kestrion_FileDownloadControl(handle, 2), 31u) << "the operation is tested first";
    // This handle is not open, yet the answer is 2 and not 3, so the stopped library is noticed
    // before the handle is looked up.
    EXPECT_EQ(Kestrion_FileDownloadControl(handle, 1), 2u);
    EXPECT_EQ(Kestrion_FileDownloadConnect(&handle, m_dwLogin, &info), 2u);
    EXPECT_EQ(Kestrion_FileDownloadCB(handle, &DownloadRecorder::Callback, nullptr), 2u);
    EXPECT_EQ(Kestrion_FileDownloadDisconnect(handle), 2u);
}

TEST_F(Download, KeepAlivesGoOutWithoutCallbackAndLossesStopAtTheEnd)
{
    // The device sends no keep-alive: the loss comes from the third tick (6 s) on.
    ASSERT_TRUE(m_Emulator.Ok("transfer file keepalive=off size=1000"));
    uint32_t handle = kFailure;
    const auto begin = std::chrono::steady_clock::now();
    // The last argument leaves the callback unset.
    ASSERT_EQ(OpenDownload(&handle, Path("ka.bin"), false), 0u);
    const std::string flag = LastFlag();
    // No callback yet: the library keeps sending its own keep-alive all the same.
    ASSERT_TRUE(WaitFor([&] { return TransferCount("libkeepalives", flag) >= 2; }, 5000)) << TransferLine(flag);
    // The wait above is capped at 5 s, below the 6 s of the first loss, so the callback is set in
    // time to hear it.
    ASSERT_EQ(Kestrion_FileDownloadCB(handle, &DownloadRecorder::Callback, nullptr), 0u);
    // At least one, because the loss can be reported again on later ticks.
    ASSERT_TRUE(WaitFor([] { return DownloadRecorder::Get().CountEnds(kFailure) >= 1; }, 9000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The clock started before the connect. The window is centred a little above 6 s to allow for
    // the length of a tick and for scheduling.
    EXPECT_GE(seconds, 5.5);
    EXPECT_LE(seconds, 8.5);
    EXPECT_EQ(DownloadRecorder::Get().CountEnds(0), 0u);
    EXPECT_EQ(Kestrion_FileDownloadDisconnect(handle), 0u);

    // After the end of the file a silent device is no loss any more.
    DownloadRecorder::Get().Clear();
    ASSERT_TRUE(m_Emulator.Ok("transfer file keepalive=off size=70000"));
    ASSERT_EQ(OpenDownload(&handle, Path("ka2.bin")), 0u);
    ASSERT_EQ(Kestrion_FileDownloadControl(handle, 1), 0u);
    ASSERT_TRUE(WaitFor([] { return DownloadRecorder::Get().CountEnds(0) == 1; }, 3000));
    // Longer than the 6 s after which the first half saw its loss, so a check still running after
    // the end of the file would have reported one.
    std::this_thread::sleep_for(std::chrono::milliseconds(7000));
    EXPECT_EQ(DownloadRecorder::Get().CountEnds(kFailure), 0u);
    EXPECT_EQ(Kestrion_FileDownloadDisconnect(handle), 0u);
}

TEST_F(Download, DeviceKeepAlivesHoldTheDownloadAndAKilledConnectionIsALoss)
{
    // Without an end the download stays open after its 100 bytes, and only the keep-alives can
    // hold it.
    ASSERT_TRUE(m_Emulator.Ok("transfer file end=never size=100"));
    uint32_t handle = kFailure;
    ASSERT_EQ(OpenDownload(&handle, Path("hold.bin")), 0u);
    ASSERT_EQ(Kestrion_FileDownloadControl(handle, 1), 0u);
    // Runs past the 6 s limit that a silent device hits in the test above.
    std::this_thread::sleep_for(std::chrono::milliseconds(7000));
    EXPECT_EQ(DownloadRecorder::Get().CountEnds(kFailure), 0u) << "the device's keep-alives keep it";
    EXPECT_EQ(DownloadRecorder::Get().Bytes(), 100u);
    ASSERT_TRUE(m_Emulator.Ok("transfer kill"));
    // A broken connection is reported with the same code as missing keep-alives, and the handle
    // still has to be disconnected by the host.
    ASSERT_TRUE(WaitFor([] { return DownloadRecorder::Get().CountEnds(kFailure) >= 1; }, 9000));
    EXPECT_EQ(Kestrion_FileDownloadDisconnect(handle), 0u);
}

TEST_F(Download, DevicePacketsOutsideTheFile)
{
    // Packets before the start are written and acknowledged; a failure {6}; an empty
    // data packet acknowledged with 0 and not passed on; a wrong depict dropped; a
    // second end is a second end call. The early packets can come before the host has
    // set its callback (the device sends them as soon as the media connection is
    // bound), so the callback's count is compared with itself and the file holds all.
    ASSERT_TRUE(m_Emulator.Ok("transfer file early=2 packet=1000 size=5000 window=open end=twice"));
    const std::string local = Path("odd.bin");
    uint32_t handle = kFailure;
    ASSERT_EQ(OpenDownload(&handle, local), 0u);
    const std::string flag = LastFlag();
    ASSERT_TRUE(WaitFor([&] { return TransferCount("acks", flag) == 2; }, 3000)) << TransferLine(flag);
    // Read once both early packets are acknowledged. It can be 0, 1000 or 2000, depending on how
    // many came before the callback was set.
    const uint64_t early = DownloadRecorder::Get().Bytes();
    EXPECT_LE(early, 2000u);
    ASSERT_TRUE(m_Emulator.Ok("transfer send op=2 data=0"));
    ASSERT_TRUE(m_Emulator.Ok("transfer send op=2 data=10 depict=12"));
    ASSERT_TRUE(m_Emulator.Ok("transfer send op=77 data=3"));
    // Sent last on purpose: packets are handled in order, so once this failure is reported the
    // three before it have been dealt with and the byte count can be checked.
    ASSERT_TRUE(m_Emulator.Ok("transfer send op=6"));
    ASSERT_TRUE(WaitFor([] { return DownloadRecorder::Get().CountEnds(kFailure) == 1; }, 3000));
    EXPECT_EQ(DownloadRecorder::Get().Bytes(), early) << "none of the odd packets is data";
    EXPECT_EQ(DownloadRecorder::Get().CountEnds(0), 0u) << "an empty packet is no end";
    ASSERT_TRUE(m_Emulator.WaitForLine("XFERBAD flag=" + flag + " reason=ack", 2000) != "")
        << "the empty packet's ack (0) is not the one the device waits for";
    ASSERT_EQ(Kestrion_FileDownloadControl(handle, 1), 0u);
    ASSERT_TRUE(WaitFor([] { return DownloadRecorder::Get().CountEnds(0) == 2; }, 3000));
    // The callback's total depends on early, while the file size below must be 5000 whatever early
    // was.
    EXPECT_EQ(DownloadRecorder::Get().Bytes(), early + 3000u);
    struct stat st = {};
    ASSERT_EQ(::stat(local.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5000) << "the early packets are in the file";
    EXPECT_EQ(Kestrion_FileDownloadDisconnect(handle), 0u);
}

TEST_F(Download, LocalFileNeverThroughALinkAndDataWithoutOne)
{
    // A link planted at the local path: not followed, its target stays as it was, and
    // the data still reach the callback.
    const std::string target = Path("target.txt");
    {
        std::ofstream out(target);
        out << "keep me";
    }
    const std::string link = Path("planted.bin");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    struct Case {
        std::string local;
    };
    // A link, a directory that does not exist, and a 255-character name that just fits the field
    // with its terminator. What happens to the local file must not affect the data that reach the
    // callback.
    const Case cases[] = {{link}, {Path("no/such/dir/x.bin")}, {std::string(255, 'p')}};
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=3000 packet=1024"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        DownloadRecorder::Get().Clear();
        uint32_t handle = kFailure;
        tagFileTransferInfo info = TransferInfo(1, "x", "");
        // Copies the terminator too: 256 bytes for the longest path.
        std::memcpy(info.localPath, c.local.c_str(), c.local.size() + 1);
        ASSERT_EQ(Kestrion_FileDownloadConnect(&handle, m_dwLogin, &info), 0u);
        ASSERT_EQ(Kestrion_FileDownloadCB(handle, &DownloadRecorder::Callback, nullptr), 0u);
        ASSERT_EQ(Kestrion_FileDownloadControl(handle, 1), 0u);
        ASSERT_TRUE(WaitFor([] { return DownloadRecorder::Get().CountEnds(0) == 1; }, 3000));
        EXPECT_EQ(DownloadRecorder::Get().Bytes(), 3000u);
        EXPECT_EQ(Kestrion_FileDownloadDisconnect(handle), 0u);
    }
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep me");
    struct stat st;
    // Uses lstat because stat would follow the link. Together with the text check it shows that
    // the link was neither written through nor replaced by a regular file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(Download, DisconnectInsideTheCallbackAndByLogout)
{
    // 200 packets, so a disconnect from the first callback falls in the middle of the transfer.
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=200000 packet=1000"));
    uint32_t handle = kFailure;
    ASSERT_EQ(OpenDownload(&handle, Path("self.bin")), 0u);
    // kFailure means no call yet and 1 means the disconnect is in progress; other values are its
    // result. The exchange lets one callback make the call, and later ones pass by.
    std::atomic<uint32_t> inside{kFailure};
    DownloadRecorder::Get().SetAction([&](uint32_t h, const uint8_t*, uint32_t) {
        uint32_t expected = kFailure;
        if (inside.load() == kFailure && inside.compare_exchange_strong(expected, 1))
            inside.store(Kestrion_FileDownloadDisconnect(h));
    });
    ASSERT_EQ(Kestrion_FileDownloadControl(handle, 1), 0u);
    ASSERT_TRUE(WaitFor([&] { return inside.load() != kFailure && inside.load() != 1; }, 3000));
    EXPECT_EQ(inside.load(), 0u) << "handed to the destroyer";
    // Control serves as a probe: the start has already gone out, so a live handle answers 1 and a
    // freed one 3. It has to be polled because the disconnect returned while its own callback was
    // still running.
    ASSERT_TRUE(WaitFor([&] { return Kestrion_FileDownloadControl(handle, 1) == 3; }, 3000))
        << "the handle is freed soon after";
    EXPECT_TRUE(m_Emulator.WaitForLine("XFERRELEASE kind=download", 2000) != "");
    // The action captures locals of this test and must not run for the second download.
    DownloadRecorder::Get().SetAction(nullptr);

    // A logout releases every download of the login towards the device.
    uint32_t second = kFailure;
    // This download is opened but never started; the logout has to release it all the same.
    ASSERT_EQ(OpenDownload(&second, Path("logout.bin")), 0u);
    const size_t releases = m_Emulator.LogLines("XFERRELEASE").size();
    ASSERT_EQ(Kestrion_UserLogout(m_dwLogin), 0u);
    // Compared without a wait, so the release must have reached the device by the time the logout
    // returns.
    EXPECT_EQ(m_Emulator.LogLines("XFERRELEASE").size(), releases + 1);
    EXPECT_EQ(Kestrion_FileDownloadDisconnect(second), 3u);
    m_dwLogin = 0xFFFFFFFFu;
}

} // namespace
