// The values of the remote commands both ways: state words as signed decimal text,
// texts cut to their fields, replies that lack attributes (the result word reads as
// a refusal, every other number as 0), the panel's reserved words, the argument edge
// cases of the screen split, the lock, the month and the data-size queries, and the
// data-size query's one busy retry.
#include "commands/commands_support.h"

namespace commands_test {
namespace {

// Follows values through the exported calls and checks them where they come out: in the caller's
// outputs, in the document the device received, or in the library's log. A test usually first sets
// a knob for one request number, with count=1 so that it applies to a single answer, and a name
// after an exclamation mark is left out of that answer. Outputs are often filled with 0xA5
// beforehand to tell a written 0 from an untouched field. Where a test stops the library it does
// so near its end, because calls with good arguments then return 2.
class CommandValues : public CommandFixture {};

TEST_F(CommandValues, StateBitsTravelAsSignedDecimalText)
{
    struct Case {
        const char* text;
        uint32_t expected;
    };
    // The text is read as a signed 32-bit number: 4294967295 is over the maximum and becomes
    // 2147483647, or 0x7FFFFFFF, while -1 gives all bits set and -2147483648 the top bit alone.
    for (const Case& c : {Case{"-1", 0xFFFFFFFFu}, Case{"4294967295", 0x7FFFFFFFu}, Case{"-2147483648", 0x80000000u},
                          Case{"5", 5u}}) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(m_Emulator.Ok(std::string("command 199 count=1 ChanNum=4 StateBits=") + c.text));
        uint32_t count = 0, bits = 0;
        EXPECT_EQ(Kestrion_AlarminStateGet(m_dwLogin, &count, &bits), 0u);
        EXPECT_EQ(count, 4u);
        EXPECT_EQ(bits, c.expected);
    }
}

TEST_F(CommandValues, ACaptureReplyIsCutToTheRecordAndMissingFieldsAreEmpty)
{
    const std::string name(300, 'n');
    // Both texts are too long for the record: the name has 300 characters for a field of 256, the
    // time 18 digits for a field of 15. One place goes to the terminator, so 255 and 14 remain.
    ASSERT_TRUE(m_Emulator.Ok("command 92 count=1 FileName=" + name + " CreateTime=201903051020301234"));
    KestrionImageCaptureInfo info;
    // The fill leaves no zero byte in the record, so the terminators that the string comparisons
    // depend on must come from the call.
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_EQ(Kestrion_ImageCapture(m_dwLogin, 1, 1, &info), 0u);
    EXPECT_EQ(std::string(info.fileName), std::string(255, 'n'));
    EXPECT_EQ(std::string(info.createTime), "20190305102030");

    ASSERT_TRUE(m_Emulator.Ok("command 92 count=1 FileName=abcde !CreateTime !FileSize"));
    // Filled again so that the long name and the time of the first capture cannot be mistaken for
    // results of the second.
    std::memset(&info, 0xA5, sizeof info);
    ASSERT_EQ(Kestrion_ImageCapture(m_dwLogin, 1, 1, &info), 0u);
    EXPECT_EQ(info.fileSize, 0u);
    EXPECT_EQ(std::string(info.fileName), "abcde");
    EXPECT_EQ(std::string(info.createTime), "");
}

TEST_F(CommandValues, AReplyWithoutItsResultWordIsARefusal)
{
    for (const Export& e : Exports()) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(m_Emulator.Ok("command " + std::to_string(e.request) + " count=1 !" +
                                  (e.panel ? "Result" : "CmdReply")));
        // With the attribute missing, the result word keeps the refused value the reply packet
        // starts with, so the call ends like a real refusal.
        EXPECT_EQ(e.call(m_dwLogin).result, e.panel ? 1u : 20u);
    }
}

TEST_F(CommandValues, OtherMissingNumbersReadAsZero)
{
    uint32_t word = 0xA5A5A5A5;
    // Here Result is the value asked for and CmdReply the result word, so leaving Result out still
    // gives success.
    ASSERT_TRUE(m_Emulator.Ok("command 110 count=1 !Result"));
    EXPECT_EQ(Kestrion_DataExistCheck(m_dwLogin, 1, 2, 3, "2019-03", &word), 0u);
    EXPECT_EQ(word, 0u);

    uint32_t count = 0xA5A5A5A5, bits = 0xA5A5A5A5;
    ASSERT_TRUE(m_Emulator.Ok("command 100 count=1 !ChanNum !StateBits"));
    EXPECT_EQ(Kestrion_AlarmoutStateGet(m_dwLogin, &count, &bits), 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(bits, 0u);

    word = 0xA5A5A5A5;
    ASSERT_TRUE(m_Emulator.Ok("command 114 count=1 !DataSize"));
    EXPECT_EQ(Kestrion_GetDataSize(m_dwLogin, 1, 1, 1, "a", "b", 0, &word), 0u);
    EXPECT_EQ(word, 0u);
}

TEST_F(CommandValues, ThePanelStatusCarriesItsReservedWords)
{
    struct Case {
        const char* knob;
        KestrionPanelStatus expected;
    };
    // The third row drops the middle word and expects 7, 0, 9: the later word does not move up.
    // The last row shows that a missing Status is no failure, since the panel's result word is
    // Result.
    const Case cases[] = {
        {"Status=3 reserve=7,8,9", {3, {7, 8, 9}}},
        {"Status=3 reserve=none", {3, {0, 0, 0}}},
        {"Status=-1 reserve=7,8,9 !Reserve_1", {0xFFFFFFFF, {7, 0, 9}}},
        {"!Status reserve=1,2,3", {0, {1, 2, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        ASSERT_TRUE(m_Emulator.Ok(std::string("command 193 count=1 ") + c.knob));
        KestrionPanelStatus status;
        std::memset(&status, 0xA5, sizeof status);
        ASSERT_EQ(Kestrion_PanelGetStatus(m_dwLogin, &status), 0u);
        EXPECT_EQ(status.status, c.expected.status);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(status.reserve[i], c.expected.reserve[i]) << i;
    }
    // A refusal leaves the record as it was.
    ASSERT_TRUE(m_Emulator.Ok("command 193 count=1 Result=5 Status=1"));
    // The refused answer carries Status=1, so keeping 11 shows that its content is not copied out.
    KestrionPanelStatus status = {11, {12, 13, 14}};
    EXPECT_EQ(Kestrion_PanelGetStatus(m_dwLogin, &status), 1u);
    EXPECT_EQ(status.status, 11u);
    EXPECT_EQ(status.reserve[2], 14u);
}

TEST_F(CommandValues, TextsAreSentWholeUpToTheirFields)
{
    // The longest name that fits: 255 characters plus the terminator fill the packet's 256.
    const std::string name(255, 'f');
    EXPECT_EQ(Kestrion_FileLock(m_dwLogin, name.c_str(), 0), 0u);
    EXPECT_EQ(LastDocument(94), "<RemoteFileLock FileName=\"" + name + "\" OperationCode=\"0\" />");
    uint32_t word = 0;
    EXPECT_EQ(Kestrion_DataExistCheck(m_dwLogin, 1, 2, 3, "20190305102030", &word), 0u);
    EXPECT_NE(LastDocument(110).find("YearMonth=\"20190305102030\""), std::string::npos);
    // One digit more than the call above. The text is refused with 4, not shortened, because 15
    // characters leave no place for the terminator.
    EXPECT_EQ(Kestrion_DataExistCheck(m_dwLogin, 1, 2, 3, "201903051020301", &word), 4u);
}

TEST_F(CommandValues, TheScreenSplitListIsCheckedBeforeAnything)
{
    uint32_t all[16];
    // 7 and 16 have no common factor, so this gives each channel from 0 to 15 once: 0, 7, 14, 5,
    // 12 and so on.
    for (uint32_t i = 0; i < 16; ++i)
        all[i] = (i * 7) % 16;
    EXPECT_EQ(Kestrion_SetScreenSplitMode(m_dwLogin, 2, 16, all), 0u);
    // A channel is sent as one character, '0' plus its number: 14 becomes '>' and 12 becomes '<',
    // which XML must escape. The sixteen channels thus need sixteen characters, whatever the
    // escaped text measures.
    EXPECT_EQ(LastDocument(189), "<SetScreenSplitMode ScreenDev=\"2\" SplitNum=\"16\" ChanList=\"07&gt;5&lt;3:18?6=4;29\" />");

    struct Case {
        std::vector<uint32_t> list;
        const char* line;     // logged
        const char* notLine;  // not logged
    };
    // The last row has two errors, an equal pair and a channel out of range. The pair is logged
    // and the 20 is not, so the check ends at the first error it meets.
    const Case cases[] = {
        {{16}, "Kestrion_SetScreenSplitMode parameter ChanList[0] 16 error\n", nullptr},
        {{3, 3}, "Kestrion_SetScreenSplitMode parameter ChanList[0] ChanList[1] is equal\n", nullptr},
        {{1, 1, 20}, "Kestrion_SetScreenSplitMode parameter ChanList[0] ChanList[1] is equal\n",
         "Kestrion_SetScreenSplitMode parameter ChanList[2] 20 error\n"},
    };
    for (const Case& c : cases) {
        // Cleared for each row, since the first row's line has the same form as the one the last
        // row must not produce.
        LibraryLog::Get().Clear();
        EXPECT_EQ(Kestrion_SetScreenSplitMode(m_dwLogin, 0, static_cast<uint32_t>(c.list.size()), c.list.data()), 4u);
        const std::vector<std::string> lines = LibraryLog::Get().Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.line;
        if (c.notLine) {
            EXPECT_EQ(std::find(lines.begin(), lines.end(), c.notLine), lines.end()) << c.notLine;
        }
    }

    ASSERT_TRUE(m_Emulator.Ok("command 189 count=1 CmdReply=5"));
    LibraryLog::Get().Clear();
    EXPECT_EQ(Kestrion_SetScreenSplitMode(m_dwLogin, 0, 1, all), 20u);
    // The log keeps the device's own 5, which the caller cannot see behind the 20.
    EXPECT_EQ(LibraryLog::Get().Count("Kestrion_SetScreenSplitMode call reply 5 error\n"), 1u);

    // The window count is tested even before the started test.
    ASSERT_EQ(Kestrion_Stop(), 0u);
    LibraryLog::Get().Clear();
    EXPECT_EQ(Kestrion_SetScreenSplitMode(m_dwLogin, 0, 0, all), 4u);
    EXPECT_EQ(Kestrion_SetScreenSplitMode(m_dwLogin, 0, 17, all), 4u);
    EXPECT_EQ(LibraryLog::Get().Count("Kestrion_SetScreenSplitMode parameter dwSplitNum 17 error\n"), 1u);
    // One window is a valid count, so this call gets as far as the started test, which the two
    // before it did not reach.
    EXPECT_EQ(Kestrion_SetScreenSplitMode(m_dwLogin, 0, 1, all), 2u);
}

TEST_F(CommandValues, TheDataSizeQueryLogsItsArgumentsFirstAndChecksInItsOrder)
{
    uint32_t size = 0xA5A5A5A5;
    // The argument line comes first, also for a null text and before the started test.
    EXPECT_EQ(Kestrion_GetDataSize(m_dwLogin, 1, 2, 3, nullptr, "b", 0, &size), 4u);
    const std::vector<std::string> lines = LibraryLog::Get().Lines();
    ASSERT_FALSE(lines.empty());
    // 67 is the length of the expected prefix, so what follows it on the line is left open.
    EXPECT_EQ(lines[0].compare(0, 67, "[Brannock] client/src/src/kestrioncommand.cpp Kestrion_GetDataSize "), 0)
        << lines[0];
    EXPECT_EQ(LibraryLog::Get().Count("channelbits:0x1   diskgrouptype:2 starttime:(null)      endtime:b.\n"), 1u);
    EXPECT_EQ(size, 0xA5A5A5A5u);

    // The handle is tested before the text lengths; both set the size to 0.
    const std::string fifteen(15, '1');
    // This call has two errors, an unknown handle and a start text of 15 characters. It returns
    // 18; with the valid login below, the same text gives 4.
    EXPECT_EQ(Kestrion_GetDataSize(512, 1, 4, 1, fifteen.c_str(), "b", 0, &size), 18u);
    EXPECT_EQ(size, 0u);
    size = 0xA5A5A5A5;
    EXPECT_EQ(Kestrion_GetDataSize(m_dwLogin, 1, 4, 1, fifteen.c_str(), "b", 0, &size), 4u);
    EXPECT_EQ(size, 0u);
    size = 0xA5A5A5A5;
    // Stream type 7 is accepted by the multi-type query but refused by Kestrion_GetDataSize. The 4
    // comes from the end text, as the next call with a short one succeeds.
    EXPECT_EQ(Kestrion_GetMultiTypeDataSize(m_dwLogin, 1, 4, 7, "a", fifteen.c_str(), 0, &size), 4u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Kestrion_GetMultiTypeDataSize(m_dwLogin, 1, 4, 7, "a", "b", 0, &size), 0u);
    EXPECT_EQ(size, 4096u);

    ASSERT_EQ(Kestrion_Stop(), 0u);
    LibraryLog::Get().Clear();
    size = 0xA5A5A5A5;
    // The stopped library decides the result despite the null end text. The arguments are logged
    // all the same, the channel bits in lower-case hexadecimal, and the size is not yet cleared.
    EXPECT_EQ(Kestrion_GetMultiTypeDataSize(m_dwLogin, 0xABC, 9, 1, "s", nullptr, 0, &size), 2u);
    EXPECT_EQ(LibraryLog::Get().Count("channelbits:0xabc   diskgrouptype:9 starttime:s      endtime:(null).\n"), 1u);
    EXPECT_EQ(size, 0xA5A5A5A5u);
}

TEST_F(CommandValues, ABusyDeviceIsAskedAgainAfterAPause)
{
    // One busy answer, then the normal one. The caller sees a single successful call.
    ASSERT_TRUE(m_Emulator.Ok("command 114 busy=1"));
    uint32_t size = 0;
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(Kestrion_GetDataSize(m_dwLogin, 1, 1, 1, "a", "b", 0, &size), 0u);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_EQ(size, 4096u);
    // This much time must lie between the two requests, so a retry without a pause would fail
    // here.
    EXPECT_GE(ms, 200);
    const std::vector<std::string> lines = CommandLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" answer=busy "), std::string::npos);
    EXPECT_NE(lines[1].find(" answer=reply "), std::string::npos);
    // The document is compared as the device logged it, so the retry may not change or drop an
    // argument.
    EXPECT_EQ(kst_emu::LogField(lines[0], "doc"), kst_emu::LogField(lines[1], "doc")) << "the same request again";
}

} // namespace
} // namespace commands_test
