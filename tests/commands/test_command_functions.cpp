// The device-function check of the remote commands: a device whose record of an
// export's function is higher gives 10, lower (or none) 11, and nothing is sent; each
// export checks its own function only; the reboot command applies the check to
// operation 5 alone; the panel's function has no record on either side and passes.
#include "commands/commands_support.h"

namespace commands_test {
namespace {

// The login-reply function each export checks ("" none: the panel's index 25).
const char* FunctionOf(const std::string& name)
{
    static const std::vector<std::pair<const char*, const char*>> table = {
        {"DeviceControl", "RemoteReboot"},
        {"ForceIFrame", "ForceIFrame"},
        {"RecordControl", "RecordControl"},
        {"FileLock", "FileLock"},
        {"DataExistCheck", "DataExistCheck"},
        {"AlarmClear", "ClearAlarm"},
        {"AlarmoutControl", "AlarmoutControl"},
        {"AlarminStateGet", "AlarmoutControl"},
        {"AlarmoutStateGet", "AlarmoutControl"},
        {"ImageCapture", "ImageCapture"},
        {"PTZControl", "PtzControl"},
        {"DiskGroupManage", "DiskGroupManage"},
        {"SetScreenSplitMode", "ClearAlarm"},
        {"SetChromaDefault", "SetChromaDefault"},
        {"PanelGetStatus", ""},
        {"PanelSetStatus", ""},
        {"PanelControl", ""},
        {"GetDataSize", "DiskGroupManage"},
        {"GetMultiTypeDataSize", "DiskGroupManageMultiType"},
    };
    for (const auto& row : table)
        if (name == row.first)
            return row.second;
    return nullptr;
}

class CommandFunctions : public CommandFixture {
protected:
    // Logs in again after the device changed its function records.
    void Relogin()
    {
        ASSERT_EQ(Kestrion_UserLogout(m_dwLogin), 0u);
        ASSERT_EQ(Login(&m_dwLogin), 0u);
    }
};

TEST_F(CommandFunctions, EachExportIsHeldBackByItsOwnFunctionOnly)
{
    std::vector<std::string> functions;
    for (const Export& e : Exports()) {
        const char* f = FunctionOf(e.name);
        ASSERT_NE(f, nullptr) << e.name;
        if (*f && std::find(functions.begin(), functions.end(), f) == functions.end())
            functions.push_back(f);
    }
    functions.push_back("GetDataSize");  // consulted by no export
    struct Version {
        const char* record;   // MAJOR.MINOR.REVISION, or "off" for no record at all
        uint32_t expected;
    };
    for (const std::string& f : functions) {
        const bool defaultHigh = f == "RemoteReboot" || f == "DiskGroupManageMultiType";
        for (const Version& v : {Version{"1.2.0", 10}, Version{defaultHigh ? "1.0.9" : "0.9.9", 11},
                                 Version{"off", 11}}) {
            ASSERT_TRUE(m_Emulator.Ok("function default"));
            ASSERT_TRUE(m_Emulator.Ok("function " + f + " " + v.record));
            Relogin();
            LibraryLog::Get().Clear();
            for (const Export& e : Exports()) {
                SCOPED_TRACE(f + " " + v.record + ": " + e.name);
                const bool checked = f == FunctionOf(e.name);
                // The reboot command sends operation 7 whatever the check says.
                const bool blocked = checked && f != "RemoteReboot";
                const size_t before = CommandLines().size();
                const CallResult r = e.call(m_dwLogin);
                EXPECT_EQ(r.result, blocked ? v.expected : 0u);
                EXPECT_EQ(CommandLines().size(), before + (blocked ? 0 : 1));
            }
            if (f != "GetDataSize")
                EXPECT_GE(LibraryLog::Get().Count("[Brannock] client/src/src/user.cpp"), 1u);
            else
                EXPECT_EQ(LibraryLog::Get().Count("[Brannock] client/src/src/user.cpp"), 0u);
        }
    }
}

TEST_F(CommandFunctions, TheRebootFunctionHoldsBackOnlyOperationFiveOnALowerDevice)
{
    ASSERT_TRUE(m_Emulator.Ok("function RemoteReboot 1.0.0"));
    Relogin();
    LibraryLog::Get().Clear();
    const size_t before = CommandLines().size();
    EXPECT_EQ(Kestrion_DeviceControl(m_dwLogin, 5), 11u);
    EXPECT_EQ(CommandLines().size(), before) << "operation 5 is not sent";
    const std::string version =
        "Version[0] Client[1.1.0.0] Server[1.0.0.0].";
    EXPECT_EQ(LibraryLog::Get().Count(version), 1u);
    EXPECT_EQ(Kestrion_DeviceControl(m_dwLogin, 4), 0u);
    EXPECT_EQ(LastDocument(104), "<RemoteReboot OperationCode=\"4\" />");
    EXPECT_EQ(LibraryLog::Get().Count(version), 2u) << "the check is made and logged for operation 4 too";
    EXPECT_EQ(Kestrion_DeviceControl(m_dwLogin, 1), 0u);
    EXPECT_EQ(Kestrion_DeviceControl(m_dwLogin, 29), 0u);

    ASSERT_TRUE(m_Emulator.Ok("function RemoteReboot 1.2.0"));
    Relogin();
    EXPECT_EQ(Kestrion_DeviceControl(m_dwLogin, 5), 0u) << "a higher device does not hold operation 5 back";
    EXPECT_EQ(LastDocument(104), "<RemoteReboot OperationCode=\"5\" />");
}

} // namespace
} // namespace commands_test
