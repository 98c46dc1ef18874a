// What each remote-command export returns for each way a command can end, one table:
// a refusal (20, the panel 1) with the host's outputs kept, no answer (19 after the
// time-out), the error header (19 at once), a stopped library (2), a handle that
// names no client (18), a late answer that must not reach a later call.
#include "commands/commands_support.h"

namespace commands_test {
namespace {

// Sets how the emulated device answers, calls the entries of Exports() with the fixture's login,
// and compares the returned code and the text of the outputs with what Untouched predicts.
// ForEvery is the loop for tests with a running library and a good login: it sets a knob, times
// one call, checks it, and sends "command off" before the next entry. The stopped-library and
// wrong-handle tests loop by themselves and compare the emulator's message count before and after.
// The last tests call named functions directly, and there the order of knobs, time-outs and calls
// matters.
const std::string kA5 = std::to_string(0xA5A5A5A5u);

// The outputs of an export when nothing was written to them; the data-size queries
// set theirs to 0 once their arguments passed.
std::string Untouched(const Export& e, bool argumentsPassed)
{
    // Held as std::string so that the comparisons below go by characters, not by pointer.
    const std::string name = e.name;
    if (name == "DataExistCheck")
        return kA5;
    if (name == "AlarminStateGet" || name == "AlarmoutStateGet")
        return kA5 + "," + kA5;
    // The number is followed by 256 and 15 raw 0xA5 bytes, the full widths of the two text fields,
    // so even a lone terminator written into either of them would show.
    if (name == "ImageCapture")
        return kA5 + "," + std::string(256, '\xA5') + "," + std::string(15, '\xA5');
    if (name == "PanelGetStatus")
        return kA5 + "," + kA5 + "," + kA5 + "," + kA5;
    // The flag is true as well for calls that fail later: an unknown handle (18) already leaves 0,
    // while a stopped library (2) leaves the fill value.
    if (name == "GetDataSize" || name == "GetMultiTypeDataSize")
        return argumentsPassed ? "0" : kA5;
    // An entry without a branch above must report an empty text, so an export that gains outputs
    // needs its own branch here.
    return "";
}

// The reply attribute that carries a request's result.
std::string ResultWord(const Export& e) { return e.panel ? "Result" : "CmdReply"; }

class CommandOutcomes : public CommandFixture {
protected:
    // A failed ASSERT returns from this helper alone; ForEvery still goes on to its call.
    void Knob(const Export& e, const std::string& words)
    {
        ASSERT_TRUE(m_Emulator.Ok("command " + std::to_string(e.request) + " " + words)) << m_Emulator.LastError();
    }
    // Runs every export under a knob, checking the result, the outputs and the time taken.
    void ForEvery(const std::string& knobWords, uint32_t expected, uint32_t panelExpected, uint32_t minMs,
                  uint32_t maxMs)
    {
        for (const Export& e : Exports()) {
            SCOPED_TRACE(e.name);
            // A fresh copy per entry, because the placeholder is replaced by a name that differs
            // between panel and other exports.
            std::string words = knobWords;
            const size_t at = words.find("RESULT=");
            // Six characters are replaced, so the equals sign stays: "RESULT=5" becomes "Result=5"
            // for a panel export and "CmdReply=5" for the others. Knobs without the placeholder
            // pass unchanged.
            if (at != std::string::npos)
                words.replace(at, 6, ResultWord(e));
            Knob(e, words);
            // The steady clock cannot jump with the system time, which the bounds below rely on.
            const auto begin = std::chrono::steady_clock::now();
            const CallResult r = e.call(m_dwLogin);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  begin)
                                .count();
            EXPECT_EQ(r.result, e.panel ? panelExpected : expected);
            // The library is running and the arguments are good, so the data-size queries have set
            // their output to 0 even though the call then fails.
            EXPECT_EQ(r.outputs, Untouched(e, true));
            EXPECT_GE(ms, minMs);
            EXPECT_LE(ms, maxMs);
            // Ends this entry's knob before the next one sets its own; if the device does not
            // accept that, the loop stops here.
            ASSERT_TRUE(m_Emulator.Ok("command off"));
        }
        EXPECT_TRUE(m_Emulator.LogLines("REFUSE").empty());
    }
};

TEST_F(CommandOutcomes, ARefusalGivesTwentyAndKeepsTheOutputs)
{
    // The device's 5 is not handed through: the caller sees 20, or 1 from a panel export.
    ForEvery("RESULT=5", 20, 1, 0, 1500);
}

TEST_F(CommandOutcomes, NoAnswerGivesNineteenAfterTheTimeOut)
{
    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 300);
    // The lower bound lies 20 ms under the 300 ms time-out to allow for timer tolerance; the upper
    // one leaves room for a slow machine.
    ForEvery("answer=silent", 19, 1, 280, 2500);
}

TEST_F(CommandOutcomes, TheErrorHeaderGivesNineteenAtOnce)
{
    // The time-out is twice the 1500 ms upper bound, so a call that sat it out would fail on time
    // although it returns the same 19.
    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 3000);
    ForEvery("answer=error", 19, 1, 0, 1500);
}

TEST_F(CommandOutcomes, AStoppedLibraryGivesTwoAndSendsNothing)
{
    ASSERT_EQ(Kestrion_Stop(), 0u);
    // Counted after the stop, so messages the stop itself caused are not charged to the calls
    // below.
    const size_t before = m_Emulator.Received().size();
    for (const Export& e : Exports()) {
        SCOPED_TRACE(e.name);
        const CallResult r = e.call(m_dwLogin);
        EXPECT_EQ(r.result, 2u);
        // False here: the started test comes before the data-size queries clear their output.
        EXPECT_EQ(r.outputs, Untouched(e, false));
    }
    EXPECT_EQ(m_Emulator.Received().size(), before);
}

TEST_F(CommandOutcomes, AHandleWithoutClientGivesEighteen)
{
    const size_t before = m_Emulator.Received().size();
    // The last value is the direct neighbour of the valid login, so a lookup that accepts a nearby
    // handle would be noticed.
    for (uint32_t handle : {512u, 0xFFFFFFFFu, m_dwLogin + 1}) {
        for (const Export& e : Exports()) {
            SCOPED_TRACE(std::string(e.name) + " handle " + std::to_string(handle));
            const CallResult r = e.call(handle);
            EXPECT_EQ(r.result, 18u);
            EXPECT_EQ(r.outputs, Untouched(e, true));
        }
    }
    EXPECT_EQ(m_Emulator.Received().size(), before);
}

TEST_F(CommandOutcomes, ALateAnswerNeverReachesTheNextCall)
{
    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 300);
    // The first call gives up at about 300 ms, but its answer is due at 700 ms. The second call
    // starts right after and gets its own answer 600 ms later, at about 900 ms, so the stale 99/99
    // arrives first and must be passed over for 2/3.
    ASSERT_TRUE(m_Emulator.Ok("command 199 delay=700 count=1 ChanNum=99 StateBits=99"));
    uint32_t count = 1, bits = 1;
    EXPECT_EQ(Kestrion_AlarminStateGet(m_dwLogin, &count, &bits), 19u);
    EXPECT_EQ(count, 1u);
    // The late answer comes while these calls wait for their own.
    ASSERT_TRUE(m_Emulator.Ok("command 199 delay=600 count=1 ChanNum=2 StateBits=3"));
    // Raised because the next answer takes 600 ms, longer than the 300 ms allowed so far.
    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 3000);
    EXPECT_EQ(Kestrion_AlarminStateGet(m_dwLogin, &count, &bits), 0u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(bits, 3u);
    // This request has no knob, so 4 and 5 are the device's own values and show that nothing left
    // over from the alarm-in calls is taken.
    EXPECT_EQ(Kestrion_AlarmoutStateGet(m_dwLogin, &count, &bits), 0u);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(bits, 5u);
}

// An answer with the request's serial but of another type is not the reply: the call
// waits for its own reply type (the multi-type data size awaits 115 as the single one).
TEST_F(CommandOutcomes, OnlyTheAwaitedReplyTypeIsTheAnswer)
{
    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 400);
    // Request 186 is answered once with type 113 in place of 115; the call ignores it and runs
    // into the 400 ms time-out.
    ASSERT_TRUE(m_Emulator.Ok("reply 186 113 count=1"));
    uint32_t size = 0xA5A5A5A5;
    EXPECT_EQ(Kestrion_GetMultiTypeDataSize(m_dwLogin, 1, 1, 1, "a", "b", 0, &size), 19u);
    EXPECT_EQ(size, 0u);
    // Type 101 is the alarm-out reply, which has the same ChanNum and StateBits attributes as the
    // awaited 200. Its content would fit, so the type number alone must rule it out.
    ASSERT_TRUE(m_Emulator.Ok("reply 199 101 count=1 ChanNum=7 StateBits=7"));
    uint32_t count = 1, bits = 1;
    EXPECT_EQ(Kestrion_AlarminStateGet(m_dwLogin, &count, &bits), 19u);
    EXPECT_EQ(count, 1u);
    // The rules ran out: the device's own answers are taken again.
    EXPECT_EQ(Kestrion_GetMultiTypeDataSize(m_dwLogin, 1, 1, 1, "a", "b", 0, &size), 0u);
    EXPECT_EQ(size, 4096u);
    EXPECT_EQ(Kestrion_AlarminStateGet(m_dwLogin, &count, &bits), 0u);
    EXPECT_EQ(count, 8u);
}

// An argument that fails an export's own check gives 4 before the handle is looked at.
TEST_F(CommandOutcomes, ABadArgumentGivesFourEvenWithABadHandle)
{
    // The cases share this word and the record below as outputs. They keep their fill value
    // through the whole table and are compared once at the end.
    uint32_t word = 0xA5A5A5A5;
    KestrionImageCaptureInfo info;
    std::memset(&info, 0xA5, sizeof info);
    const uint32_t channels[2] = {1, 1};
    const KestrionPanelStatus status = {};
    struct Case {
        const char* name;
        // std::function lets lambdas with and without captures stand in one table; those with
        // captures refer to the locals above and must run while these exist.
        std::function<uint32_t(uint32_t)> call;
    };
    // Several entries sit one step past a limit: 16 windows, disk group 4, a name of 255
    // characters and a month text of 14 are still accepted.
    const std::vector<Case> cases = {
        {"DeviceControl 0", [](uint32_t h) { return Kestrion_DeviceControl(h, 0); }},
        {"DeviceControl 30", [](uint32_t h) { return Kestrion_DeviceControl(h, 30); }},
        {"DeviceControl -1", [](uint32_t h) { return Kestrion_DeviceControl(h, 0xFFFFFFFF); }},
        {"FileLock op 2, null name", [](uint32_t h) { return Kestrion_FileLock(h, nullptr, 2); }},
        {"FileLock null name", [](uint32_t h) { return Kestrion_FileLock(h, nullptr, 0); }},
        {"FileLock 256 characters",
         [](uint32_t h) { return Kestrion_FileLock(h, std::string(256, 'f').c_str(), 0); }},
        {"DataExistCheck null result", [](uint32_t h) { return Kestrion_DataExistCheck(h, 0, 0, 0, "2019", nullptr); }},
        {"DataExistCheck null month", [&](uint32_t h) { return Kestrion_DataExistCheck(h, 0, 0, 0, nullptr, &word); }},
        {"DataExistCheck 15 characters",
         [&](uint32_t h) { return Kestrion_DataExistCheck(h, 0, 0, 0, "2019-03-0512345", &word); }},
        {"AlarminStateGet null bits", [&](uint32_t h) { return Kestrion_AlarminStateGet(h, &word, nullptr); }},
        {"AlarmoutStateGet null count", [&](uint32_t h) { return Kestrion_AlarmoutStateGet(h, nullptr, &word); }},
        {"ImageCapture format 0", [&](uint32_t h) { return Kestrion_ImageCapture(h, 0, 0, &info); }},
        {"ImageCapture format 5", [&](uint32_t h) { return Kestrion_ImageCapture(h, 0, 5, &info); }},
        {"ImageCapture null record", [](uint32_t h) { return Kestrion_ImageCapture(h, 0, 1, nullptr); }},
        {"DiskGroupManage 0", [](uint32_t h) { return Kestrion_DiskGroupManage(h, 0, 0, 0, 0); }},
        {"DiskGroupManage 10", [](uint32_t h) { return Kestrion_DiskGroupManage(h, 10, 0, 0, 0); }},
        {"DiskGroupManage -1", [](uint32_t h) { return Kestrion_DiskGroupManage(h, -1, 0, 0, 0); }},
        {"SetScreenSplitMode 0 windows", [&](uint32_t h) { return Kestrion_SetScreenSplitMode(h, 0, 0, channels); }},
        {"SetScreenSplitMode 17 windows", [&](uint32_t h) { return Kestrion_SetScreenSplitMode(h, 0, 17, channels); }},
        {"SetScreenSplitMode null list", [](uint32_t h) { return Kestrion_SetScreenSplitMode(h, 0, 1, nullptr); }},
        {"SetScreenSplitMode {1, 1}", [&](uint32_t h) { return Kestrion_SetScreenSplitMode(h, 0, 2, channels); }},
        {"PanelGetStatus null", [](uint32_t h) { return Kestrion_PanelGetStatus(h, nullptr); }},
        {"PanelSetStatus null", [](uint32_t h) { return Kestrion_PanelSetStatus(h, nullptr); }},
        {"PanelControl null", [](uint32_t h) { return Kestrion_PanelControl(h, nullptr); }},
        {"GetDataSize disk group 0",
         [&](uint32_t h) { return Kestrion_GetDataSize(h, 1, 0, 1, "a", "b", 0, &word); }},
        {"GetDataSize disk group 5",
         [&](uint32_t h) { return Kestrion_GetDataSize(h, 1, 5, 1, "a", "b", 0, &word); }},
        {"GetDataSize stream type 7",
         [&](uint32_t h) { return Kestrion_GetDataSize(h, 1, 1, 7, "a", "b", 0, &word); }},
        {"GetMultiTypeDataSize stream type 0x80000000",
         [&](uint32_t h) { return Kestrion_GetMultiTypeDataSize(h, 1, 1, 0x80000000u, "a", "b", 0, &word); }},
        {"GetDataSize stream type 0x80000000",
         [&](uint32_t h) { return Kestrion_GetDataSize(h, 1, 1, 0x80000000u, "a", "b", 0, &word); }},
        {"GetDataSize null size", [](uint32_t h) { return Kestrion_GetDataSize(h, 1, 1, 1, "a", "b", 0, nullptr); }},
        {"GetDataSize null time", [&](uint32_t h) { return Kestrion_GetDataSize(h, 1, 1, 1, nullptr, "b", 0, &word); }},
    };
    const size_t before = m_Emulator.Received().size();
    for (const Case& c : cases) {
        // The valid login shows that the argument is what fails. The other two would give 18 if
        // the handle were looked up first, so 4 proves the order.
        for (uint32_t handle : {m_dwLogin, 512u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(std::string(c.name) + " handle " + std::to_string(handle));
            EXPECT_EQ(c.call(handle), 4u);
        }
    }
    EXPECT_EQ(m_Emulator.Received().size(), before) << "nothing sent";
    // One write by any case would change this; the data-size queries too must leave it alone,
    // since they clear their output after the argument check.
    EXPECT_EQ(word, 0xA5A5A5A5u);
    EXPECT_EQ(info.fileSize, 0xA5A5A5A5u);
    (void)status;
}

} // namespace
} // namespace commands_test
