// An upload whose device stops its keep-alives: 19 ticks report nothing, the 20th and
// every later one report status 6.
#include "transfers/transfers_support.h"

using namespace transfers_test;

namespace {

// Connects an upload without ever starting it, with a device that neither asks for data nor sends
// keep-alives, and times the first status 6 from just before the connect.
class UploadSilence : public TransferFixture {};

TEST_F(UploadSilence, TwentyMissedTicksGiveStatusSix)
{
    ASSERT_TRUE(m_Emulator.Ok("transfer upload keepalive=off ask=manual"));
    const std::string local = Path("s.bin");
    WriteSeeded(local, 10, 1);
    uint32_t handle = 0xFFFFFFFFu;
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(OpenUpload(&handle, local), 0u);
    ASSERT_TRUE(WaitFor([] { return UploadRecorder::Get().Count(6) >= 1; }, 45000));
    const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The bounds fit ticks of about two seconds: the 19th falls near 38 s, the 20th near 40 s.
    EXPECT_GE(first, 38.5) << "19 ticks report nothing";
    EXPECT_LE(first, 42.5);
    ASSERT_TRUE(WaitFor([] { return UploadRecorder::Get().Count(6) >= 2; }, 3000)) << "and every later tick";
    EXPECT_GE(TransferCount("libkeepalives", LastFlag("upload")), 19u);
    EXPECT_EQ(Kestrion_FileUploadDisconnect(handle), 0u);
}

} // namespace
