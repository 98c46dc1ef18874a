// Every remote-command export sends its one document, attributes in their order and
// numbers as signed decimal text, and hands the device's default answer to the host.
#include "commands/commands_support.h"

namespace commands_test {
namespace {

// The expected traffic of one export, paired with the entry at the same index in Exports().
struct Golden {
    const char* name;
    // Compared as a whole string, so attribute order, blanks and escapes all count.
    const char* document;  // the packet element as the device received it
    // In the form the table's Words() gives, such as "8,165" for a count and its bits; empty for
    // an export without outputs.
    const char* outputs;   // what the host got from the device's default reply
};

// The values follow from the fixed arguments in Exports(): 0x80000000 is expected as -2147483648
// and 0x12345678 as 305419896.
const Golden kGolden[] = {
    {"DeviceControl", "<RemoteReboot OperationCode=\"7\" />", ""},
    {"ForceIFrame", "<RemoteForceIFrame Channel=\"3\" />", ""},
    {"RecordControl", "<RemoteRecordControl Channel=\"2\" RecordType=\"6\" />", ""},
    {"FileLock", "<RemoteFileLock FileName=\"ch01/2019-03-05 10.dav\" OperationCode=\"1\" />", ""},
    {"DataExistCheck", "<DataExistCheck Channel=\"4\" MajorType=\"-1\" MinorType=\"2\" YearMonth=\"2019-03\" />", "1"},
    {"AlarmClear", "<RemoteAlarmClear Channel=\"5\" AlarmType=\"9\" />", ""},
    {"AlarmoutControl", "<RemoteAlarmoutControl Channel=\"1\" Switch=\"0\" />", ""},
    {"AlarminStateGet", "<RemoteAlarminStateGet Reserved=\"0\" />", "8,165"},
    {"AlarmoutStateGet", "<RemoteAlarmoutStateGet Reserved=\"0\" />", "4,5"},
    {"ImageCapture", "<RemoteImageCapture Channel=\"2\" ImageFormat=\"4\" />", "1024,capture.jpg,20190305102030"},
    {"PTZControl",
     "<PtzControl Channel=\"2\" ImageFormat=\"21\" Param1=\"0\" Param2=\"5\" Param3=\"0\" Param4=\"0\" />", ""},
    {"DiskGroupManage", "<DiskGroupManage OperationCode=\"9\" Param1=\"1\" Param2=\"-2147483648\" Param3=\"3\" />", ""},
    {"SetScreenSplitMode", "<SetScreenSplitMode ScreenDev=\"1\" SplitNum=\"4\" ChanList=\":;&lt;=\" />", ""},
    {"SetChromaDefault", "<SetImageChromaDefault Channel=\"6\" TimeSection=\"2\" />", ""},
    {"PanelGetStatus", "<PanelGetStatusRequest />", "3,7,8,9"},
    {"PanelSetStatus",
     "<PanelSetStatusRequest Status=\"3\"><Reserve Reserve_0=\"7\" Reserve_1=\"8\" Reserve_2=\"-1\" />"
     "</PanelSetStatusRequest>",
     ""},
    {"PanelControl",
     "<PanelControlRequest Control=\"1\" KeyBoardCode=\"32\"><Reserve Reserve_0=\"0\" Reserve_1=\"0\" "
     "Reserve_2=\"0\" /></PanelControlRequest>",
     ""},
    {"GetDataSize",
     "<RemoteGetDataSize ChannelBits=\"15\" DiskGroupType=\"4\" StreamType=\"6\" UserData=\"305419896\" "
     "StartTime=\"20190305000000\" EndTime=\"20190305235959\" />",
     "4096"},
    {"GetMultiTypeDataSize",
     "<RemoteGetDataSizeMultiType ChannelBits=\"-2147483647\" DiskGroupType=\"1\" StreamType=\"31\" UserData=\"7\" "
     "StartTime=\"20190305000000\" EndTime=\"2019 3 5 1 2 3\" />",
     "4096"},
};

class CommandDocuments : public CommandFixture {};

TEST_F(CommandDocuments, EveryExportSendsItsGoldenDocumentAndTakesTheAnswer)
{
    // Checked before the loop, as kGolden[i] would run past its end if Exports() had more entries.
    ASSERT_EQ(Exports().size(), sizeof kGolden / sizeof kGolden[0]);
    for (size_t i = 0; i < Exports().size(); ++i) {
        const Export& e = Exports()[i];
        const Golden& g = kGolden[i];
        // Stops at the first row out of step, since the rows after it would be compared with the
        // wrong export.
        ASSERT_STREQ(e.name, g.name);
        SCOPED_TRACE(e.name);
        // The device's lines pile up over the loop, so the count is taken before each call and
        // must grow by exactly one.
        const size_t before = CommandLines().size();
        const CallResult r = e.call(m_dwLogin);
        EXPECT_EQ(r.result, 0u);
        EXPECT_EQ(r.outputs, g.outputs);
        // Looked up by request id, so a document sent under another id is not found and the
        // comparison fails.
        EXPECT_EQ(LastDocument(e.request), g.document);
        EXPECT_EQ(CommandLines().size(), before + 1) << "one request per call";
    }
    // The message is built only when the check fails, that is when the list has an entry, so
    // reading element 0 does not touch an empty list.
    EXPECT_TRUE(m_Emulator.LogLines("REFUSE").empty()) << m_Emulator.LogLines("REFUSE")[0];
    // Covers the whole loop, because the log was last cleared in SetUp.
    EXPECT_EQ(LibraryLog::Get().Count("Failed"), 0u);
}

} // namespace
} // namespace commands_test
