// Playback create against the device: the request's fields and their order, the task
// type a multi-frame device gets, the media bind and channel insert that follow, the
// parameter checks of both create exports, a refused create, and the fixed file header.
#include "playbacke2e/playbacke2e_support.h"

namespace pbe2e {
namespace {

// Creates playbacks with valid, altered and refused parameters and checks the return code together
// with what the device logged. An accepted create leads to a chain on the device: the create
// request, a media connection bound to the MediaFlag, then a channel insert with the same flag. A
// refused one must leave no such trace. The file header test stands apart, as it calls its export
// without the fixture, a login or a device.
class PlaybackCreate : public PlaybackFixture {};

TEST_F(PlaybackCreate, RequestFieldsThenBindThenInsertInOrder)
{
    uint32_t handle = 0;
    std::string flag;
    ASSERT_EQ(Create(&handle, 2, 0x11, &flag), 0u);
    ASSERT_FALSE(flag.empty());

    kst_emu::PacketRecord create;
    ASSERT_TRUE(m_Emulator.WaitForPacket(124, 2000, &create));
    EXPECT_EQ(create.Attr("Version"), "-1") << create.line;
    // Version is the only attribute of the request itself; the other fields the device prints
    // below are not attributes, and the packet has one child element.
    ASSERT_EQ(create.attrs.size(), 1u) << create.line;
    EXPECT_EQ(create.children, 1u);
    const std::string line = WaitLine("PLAYBACK ", {" op=create "});
    // Create passes task type 5. It arrives as 1005 because the fixture's login offers function 26
    // in version 1.0.0; with 1.0.1 it stays 5, as the single-frame test shows.
    EXPECT_NE(line.find(" id=124 Version=4294967295 DiskGroup=1 Channel=2 EnableEndTime=1 StreamType=1 "
                        "TransportType=1 StreamMediaType=1 TaskType=1005 BeginTime=2019,3,5,10,20,30 "
                        "EndTime=2019,3,5,11,0,0 mediaflag=" + flag + " cmdreply=0 "),
              std::string::npos)
        << line;
    const std::string bind = MconnOf(flag);
    EXPECT_FALSE(bind.empty()) << "the media connection carries the MediaFlag";

    kst_emu::PacketRecord insert;
    // Waiting for the insert, the last step of the chain, comes before the log is copied for the
    // order checks.
    ASSERT_TRUE(m_Emulator.WaitForPacket(132, 2000, &insert));
    ASSERT_EQ(insert.attrs.size(), 2u) << insert.line;
    EXPECT_EQ(insert.attrs[0].first, "MediaFlag");
    EXPECT_EQ(insert.attrs[0].second, flag);
    EXPECT_EQ(insert.attrs[1].first, "Channel");
    EXPECT_EQ(insert.attrs[1].second, "2");

    const std::vector<std::string> log = m_Emulator.Log();
    const int64_t iCreate = IndexOf(log, "PLAYBACK ", {" op=create "});
    // The space after the flag ends the value, so that a flag of 7 would not match a line with 71.
    const int64_t iBind = IndexOf(log, "PLAYBACKBIND ", {"mediaflag=" + flag + " "});
    const int64_t iInsert = IndexOf(log, "PLAYBACK ", {" op=insert ", "mediaflag=" + flag + " ", "Channel=2 "});
    // IndexOf gives -1 for a missing line, and -1 would pass as earlier than anything. These
    // asserts rule that out before the order is compared.
    ASSERT_GE(iCreate, 0);
    ASSERT_GE(iBind, 0);
    ASSERT_GE(iInsert, 0);
    EXPECT_LT(iCreate, iBind) << "create, then the media connection";
    EXPECT_LT(iBind, iInsert) << "then the channel insert";
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 0u);
}

// SetUp reads this virtual before it logs in, so the override is enough to make the login offer
// another version.
class PlaybackCreateSingleFrame : public PlaybackFixture {
protected:
    const char* MultiFramesVersion() override { return "1.0.1"; }
};

TEST_F(PlaybackCreateSingleFrame, OtherMultiFrameVersionKeepsTheTaskType)
{
    uint32_t handle = 0;
    ASSERT_EQ(Create(&handle, 2, 0x11), 0u);
    const std::string line = WaitLine("PLAYBACK ", {" op=create "});
    EXPECT_NE(line.find(" TaskType=5 "), std::string::npos) << line;
    EXPECT_NE(line.find(" cmdreply=0 "), std::string::npos) << line;
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 0u);
}

// One row of the parameter table. The change is applied to an otherwise valid Para(1), so the
// result depends on that change alone. devicePiece is read only when expected is 0 and is null for
// refused rows.
struct ParaCase {
    const char* name;
    bool multiType;
    std::function<void(KestrionHistoryStreamPara*)> change;
    uint32_t expected;
    const char* devicePiece; // in the device's create line when accepted
};

// The rows sit on the edges of the ranges. Hour 24, minute 60 and second 60 are accepted and sent
// unchanged. The multi-type create takes stream types 1 to 31, so 31 passes while 0 and 32 fail;
// it also accepts media type 2, which the plain create refuses.
TEST_F(PlaybackCreate, ParameterChecksOfBothCreates)
{
    const std::vector<ParaCase> cases = {
        {"hour 24 minute 60 second 60", false,
         [](KestrionHistoryStreamPara* p) { p->beginTime = Time(2019, 3, 5, 24, 60, 60); }, 0,
         " BeginTime=2019,3,5,24,60,60 "},
        {"month 13", false, [](KestrionHistoryStreamPara* p) { p->beginTime.month = 13; }, 4, nullptr},
        {"day 0", false, [](KestrionHistoryStreamPara* p) { p->beginTime.day = 0; }, 4, nullptr},
        {"end month 13 with the end time on", false, [](KestrionHistoryStreamPara* p) { p->endTime.month = 13; },
         4, nullptr},
        {"end time off and zero", false,
         [](KestrionHistoryStreamPara* p) {
             // An all-zero end time has month 0 and day 0, yet it passes because the end time is
             // switched off; the row above shows that a bad end month is refused when it is on.
             p->enableEndTime = 0;
             std::memset(&p->endTime, 0, sizeof p->endTime);
         },
         0, " EnableEndTime=0 "},
        {"stream media type 2", false, [](KestrionHistoryStreamPara* p) { p->streamMediaType = 2; }, 4, nullptr},
        {"stream type 7", false, [](KestrionHistoryStreamPara* p) { p->streamType = 7; }, 4, nullptr},
        {"transport type 3", false, [](KestrionHistoryStreamPara* p) { p->transportType = 3; }, 4, nullptr},
        {"multi: stream media type 2", true, [](KestrionHistoryStreamPara* p) { p->streamMediaType = 2; }, 0,
         " id=185 "},
        {"multi: stream type 31", true, [](KestrionHistoryStreamPara* p) { p->streamType = 31; }, 0,
         " StreamType=31 "},
        {"multi: stream type 32", true, [](KestrionHistoryStreamPara* p) { p->streamType = 32; }, 4, nullptr},
        {"multi: stream type 0", true, [](KestrionHistoryStreamPara* p) { p->streamType = 0; }, 4, nullptr},
    };
    for (const ParaCase& c : cases) {
        SCOPED_TRACE(c.name);
        KestrionHistoryStreamPara para = Para(1);
        c.change(&para);
        // The log grows over all rows, so the count taken here marks where this row's lines begin.
        const size_t creates = m_Emulator.LogLines("PLAYBACK ").size();
        uint32_t handle = 0xFFFFFFFF;
        const uint32_t result = c.multiType ? Kestrion_HistoryStreamMultiTypeCreate(&handle, m_dwLogin, &para, 5)
                                            : Kestrion_HistoryStreamCreate(&handle, m_dwLogin, &para, 5);
        EXPECT_EQ(result, c.expected);
        std::vector<std::string> lines = m_Emulator.LogLines("PLAYBACK ");
        if (c.expected != 0) {
            EXPECT_EQ(lines.size(), creates) << "nothing is sent";
            // A refused create gave no playback, so there is no device line to search and nothing
            // to destroy.
            continue;
        }
        std::string line;
        // Starts at the mark to skip the creates of earlier rows. The filter is needed because an
        // accepted create can also add other PLAYBACK lines, such as the insert.
        for (size_t i = creates; i < lines.size(); ++i)
            if (lines[i].find(" op=create ") != std::string::npos)
                line = lines[i];
        EXPECT_NE(line.find(c.devicePiece), std::string::npos) << line;
        // The request number shows which export was used: 185 for the multi-type create and 124
        // for the plain one.
        EXPECT_NE(line.find(c.multiType ? " id=185 " : " id=124 "), std::string::npos) << line;
        EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 0u);
    }
}

TEST_F(PlaybackCreate, RefusedCreateGivesOneAndLeavesNothing)
{
    ASSERT_TRUE(m_Emulator.Ok("playback refuse 124"));
    uint32_t handle = 0;
    KestrionHistoryStreamPara para = Para(1);
    EXPECT_EQ(Kestrion_HistoryStreamCreate(&handle, m_dwLogin, &para, 5), 1u);
    // A media connection could still come in after the call returned, so the log is given time
    // before it is checked for being empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(m_Emulator.LogLines("PLAYBACKBIND ").empty()) << "no media connection for a refused create";
    EXPECT_EQ(m_Emulator.Control("playback list"), "OK count=0");
    // The slot was given back: the next create works.
    ASSERT_TRUE(m_Emulator.Ok("playback refuse 124 off"));
    EXPECT_EQ(Create(&handle, 1, 0), 0u);
    EXPECT_EQ(Kestrion_HistoryStreamDestroy(handle), 0u);
}

const uint8_t kFileHeader[19] = {0x00, 0x00, 0x01, 0xB6, 0x48, 0x32, 0x36, 0x34, 0x00, 0x00,
                                 0x00, 0x13, 0x01, 0x01, 0x00, 0x60, 0x01, 0x20, 0x01};

// Runs in its own process (each test does), so the library was never started here.
TEST(PlaybackFileHeader, WrittenBeforeStartAndChecked)
{
    uint8_t buffer[32];
    // 0xEE does not occur in the expected header, so a byte that still holds it was not written.
    std::memset(buffer, 0xEE, sizeof buffer);
    // The length works both ways: it goes in as the size of the buffer and comes back as the size
    // of the header, here 32 in and 19 out.
    uint32_t length = sizeof buffer;
    ASSERT_EQ(Kestrion_GetFileHeader(0, buffer, &length), 0u);
    EXPECT_EQ(length, 19u);
    EXPECT_EQ(std::memcmp(buffer, kFileHeader, sizeof kFileHeader), 0);
    EXPECT_EQ(buffer[19], 0xEE) << "nothing past the header";

    EXPECT_EQ(Kestrion_GetFileHeader(0, nullptr, &length), 4u);
    EXPECT_EQ(Kestrion_GetFileHeader(0, buffer, nullptr), 4u);

    std::memset(buffer, 0xEE, sizeof buffer);
    // One byte too short. The call fails with 4 but still reports 19, so a caller can learn the
    // size it needs and call again.
    length = 18;
    EXPECT_EQ(Kestrion_GetFileHeader(0, buffer, &length), 4u);
    EXPECT_EQ(length, 19u) << "the needed length is written back";
    EXPECT_EQ(buffer[0], 0xEE) << "nothing written to a short buffer";

    // A buffer of exactly 19 bytes must be enough, which makes 18 and 19 the two sides of the
    // limit.
    length = 19;
    EXPECT_EQ(Kestrion_GetFileHeader(0, buffer, &length), 0u);
    EXPECT_EQ(std::memcmp(buffer, kFileHeader, sizeof kFileHeader), 0);
}

} // namespace
} // namespace pbe2e
