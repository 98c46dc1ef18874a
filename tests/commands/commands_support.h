// A fixture for the remote-command tests: a started library logged in to the
// emulated device, a capture of the library's own log lines, the device's COMMAND
// lines, and the 19 exports called with fixed arguments through one table.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "client/client_support.h"
#include "trace.h"

namespace commands_test {

// The library's log lines (the debugger sink gets every traced line).
class LibraryLog {
public:
    // One log for the whole test process, built on first use. It has to be reachable without an
    // object because the hook is a plain function.
    static LibraryLog& Get()
    {
        static LibraryLog log;
        return log;
    }
    // Static, so that its address fits the library's hook pointer; it hands the line on to the
    // shared log.
    static void Hook(const char* line) { Get().Add(line); }
    void Add(const char* line)
    {
        // The library may trace from its own threads while a test reads or clears the list, so
        // each access to m_Lines takes the lock.
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Lines.emplace_back(line);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Lines.clear();
    }
    // Returns a copy made under the lock, so the caller can walk it while new lines keep arriving.
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Lines;
    }
    // Lines that hold `piece`.
    size_t Count(const std::string& piece)
    {
        // Works on the copy from Lines() and counts lines, not hits: a line that holds the piece
        // twice adds 1.
        size_t n = 0;
        for (const std::string& line : Lines())
            n += line.find(piece) != std::string::npos ? 1 : 0;
        return n;
    }

private:
    std::mutex m_Lock;
    std::vector<std::string> m_Lines;
};

// What a call of an export wrote: its result and its outputs, as text.
struct CallResult {
    // Stands out from the small result codes if a call never filled it in.
    uint32_t result = 0xDEADBEEF;
    std::string outputs;  // "" when the export has none
};

// One remote-command export called with fixed arguments. Outputs start as 0xA5
// bytes, so an untouched output shows as such.
struct Export {
    const char* name;
    // Tests use it to find the call's document among the device's COMMAND lines.
    uint32_t request;   // the request type id
    bool panel;         // answers 1 for every failure past its checks
    // Takes the login as an argument because a test may log in again and get another handle, while
    // this table is built only once.
    std::function<CallResult(uint32_t login)> call;
};

// Joins the values as unsigned decimal text, {8, 165} giving "8,165". An output left at its 0xA5
// fill reads 2779096485.
inline std::string Words(std::initializer_list<uint32_t> words)
{
    std::string s;
    for (uint32_t w : words)
        s += (s.empty() ? "" : ",") + std::to_string(w);
    return s;
}

// The order is part of the contract: the documents test pairs entry i with row i of its own table.
// A changed argument here needs the matching document changed there.
inline const std::vector<Export>& Exports()
{
    static const std::vector<Export> exports = {
        {"DeviceControl", 104, false,
         [](uint32_t h) { return CallResult{Kestrion_DeviceControl(h, 7), ""}; }},
        {"ForceIFrame", 106, false, [](uint32_t h) { return CallResult{Kestrion_ForceIFrame(h, 3), ""}; }},
        {"RecordControl", 96, false, [](uint32_t h) { return CallResult{Kestrion_RecordControl(h, 2, 6), ""}; }},
        {"FileLock", 94, false,
         [](uint32_t h) { return CallResult{Kestrion_FileLock(h, "ch01/2019-03-05 10.dav", 1), ""}; }},
        {"DataExistCheck", 110, false,
         [](uint32_t h) {
             uint32_t result = 0xA5A5A5A5;
             // The major type 0xFFFFFFFF reaches the device as "-1", which shows that the numbers
             // are written as signed.
             const uint32_t r = Kestrion_DataExistCheck(h, 4, 0xFFFFFFFF, 2, "2019-03", &result);
             return CallResult{r, Words({result})};
         }},
        {"AlarmClear", 102, false, [](uint32_t h) { return CallResult{Kestrion_AlarmClear(h, 5, 9), ""}; }},
        {"AlarmoutControl", 98, false,
         [](uint32_t h) { return CallResult{Kestrion_AlarmoutControl(h, 1, 0), ""}; }},
        {"AlarminStateGet", 199, false,
         [](uint32_t h) {
             uint32_t count = 0xA5A5A5A5, bits = 0xA5A5A5A5;
             const uint32_t r = Kestrion_AlarminStateGet(h, &count, &bits);
             return CallResult{r, Words({count, bits})};
         }},
        {"AlarmoutStateGet", 100, false,
         [](uint32_t h) {
             uint32_t count = 0xA5A5A5A5, bits = 0xA5A5A5A5;
             const uint32_t r = Kestrion_AlarmoutStateGet(h, &count, &bits);
             return CallResult{r, Words({count, bits})};
         }},
        {"ImageCapture", 92, false,
         [](uint32_t h) {
             KestrionImageCaptureInfo info;
             std::memset(&info, 0xA5, sizeof info);
             const uint32_t r = Kestrion_ImageCapture(h, 2, 4, &info);
             std::string text = Words({info.fileSize});
             // An array still full of 0xA5 has no NUL, so the length is bounded by the array size.
             text += "," + std::string(info.fileName, strnlen(info.fileName, sizeof info.fileName));
             text += "," + std::string(info.createTime, strnlen(info.createTime, sizeof info.createTime));
             return CallResult{r, text};
         }},
        {"PTZControl", 108, false,
         [](uint32_t h) { return CallResult{Kestrion_PTZControl(h, 2, 21, 0, 5, 0, 0), ""}; }},
        {"DiskGroupManage", 112, false,
         [](uint32_t h) { return CallResult{Kestrion_DiskGroupManage(h, 9, 1, 0x80000000u, 3), ""}; }},
        {"SetScreenSplitMode", 189, false,
         [](uint32_t h) {
             // The document carries one character per channel, the number plus '0': 10 to 13
             // become the characters 58 to 61, and the third, a less-than sign, is escaped in the
             // XML.
             const uint32_t channels[4] = {10, 11, 12, 13};
             return CallResult{Kestrion_SetScreenSplitMode(h, 1, 4, channels), ""};
         }},
        {"SetChromaDefault", 191, false,
         [](uint32_t h) { return CallResult{Kestrion_SetChromaDefault(h, 6, 2), ""}; }},
        {"PanelGetStatus", 193, true,
         [](uint32_t h) {
             KestrionPanelStatus status;
             std::memset(&status, 0xA5, sizeof status);
             const uint32_t r = Kestrion_PanelGetStatus(h, &status);
             return CallResult{r, Words({status.status, status.reserve[0], status.reserve[1], status.reserve[2]})};
         }},
        {"PanelSetStatus", 195, true,
         [](uint32_t h) {
             // The last reserve word has its top bit set, so the nested element is checked for
             // signed text too.
             const KestrionPanelStatus status = {3, {7, 8, 0xFFFFFFFF}};
             return CallResult{Kestrion_PanelSetStatus(h, &status), ""};
         }},
        {"PanelControl", 197, true,
         [](uint32_t h) {
             const KestrionPanelControl control = {1, 0x20, {0, 0, 0}};
             return CallResult{Kestrion_PanelControl(h, &control), ""};
         }},
        {"GetDataSize", 114, false,
         [](uint32_t h) {
             uint32_t size = 0xA5A5A5A5;
             const uint32_t r =
                 Kestrion_GetDataSize(h, 0x0F, 4, 6, "20190305000000", "20190305235959", 0x12345678, &size);
             return CallResult{r, Words({size})};
         }},
        {"GetMultiTypeDataSize", 186, false,
         [](uint32_t h) {
             uint32_t size = 0xA5A5A5A5;
             // Bit 31 of the channel bits makes the text negative, -2147483647. The end time has
             // an unusual form on purpose of the check: it must arrive just as it was given.
             const uint32_t r =
                 Kestrion_GetMultiTypeDataSize(h, 0x80000001u, 1, 31, "20190305000000", "2019 3 5 1 2 3", 7, &size);
             return CallResult{r, Words({size})};
         }},
    };
    return exports;
}

class CommandFixture : public client_test::LoginFixture {
protected:
    void SetUp() override
    {
        // A failed ASSERT in the base only leaves the base's SetUp, so the failure is asked for
        // here before anything uses the library or the emulator.
        client_test::LoginFixture::SetUp();
        if (HasFatalFailure())
            return;
        ZEP_System::SetDebugOutputHook(&LibraryLog::Hook);
        ASSERT_EQ(Login(&m_dwLogin), 0u);
        // Drops the lines of the login, so a test counts only what its own calls logged.
        LibraryLog::Get().Clear();
    }
    void TearDown() override
    {
        // The hook stays in place while the base shuts down, so lines traced then still go to the
        // log. They remain there until the next SetUp clears it.
        client_test::LoginFixture::TearDown();
        ZEP_System::SetDebugOutputHook(nullptr);
    }

    // The device's COMMAND lines so far.
    std::vector<std::string> CommandLines() { return m_Emulator.LogLines("COMMAND "); }
    // The requests of type `id` the device received so far.
    size_t Received(uint32_t id)
    {
        // Counts packets as the emulator received them, a second view beside the COMMAND lines.
        size_t n = 0;
        for (const kst_emu::PacketRecord& p : m_Emulator.Received())
            n += p.id == static_cast<int64_t>(id) ? 1 : 0;
        return n;
    }
    // The "doc" of the last COMMAND line of request `id`, unescaped; "" when none.
    std::string LastDocument(uint32_t id)
    {
        std::string doc;
        // The blanks on both sides keep the match exact: a search for 10 does not find id=104.
        const std::string tag = " id=" + std::to_string(id) + " ";
        // Runs through to the end without a break, so a later match replaces an earlier one.
        for (const std::string& line : CommandLines())
            if (line.find(tag) != std::string::npos)
                doc = kst_emu::LogField(line, "doc");
        return doc;
    }

    // The handle of the current login, set by SetUp; a test that logs in again stores the new one
    // here.
    uint32_t m_dwLogin = 0;
};

} // namespace commands_test
