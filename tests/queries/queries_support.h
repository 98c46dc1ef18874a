// A fixture for the record search tests: a started library logged in to the emulated
// device, which holds 500 recordings, 200 log entries (user names of 31 characters) and
// 200 files (names of 255 characters) on channel 1 of one day; and the three kinds of
// search behind one table, so that a behaviour is tested on every kind at once.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "client/client_support.h"
#include "commands/commands_support.h"
#include "kestrion.h"

namespace queries_test {

constexpr const char* kDay = "20190305";
constexpr const char* kStart = "20190305000000";
constexpr const char* kStop = "20190305235959";
constexpr uint32_t kChannel = 1;
constexpr uint32_t kEndCode = 5; // the emulated device's end of the list

// A time text into a zeroed condition field: up to 15 characters, so a text of 15
// fills the field without a terminator.
inline void PutTime(char (&field)[15], const char* text) { std::memcpy(field, text, strnlen(text, 15)); }

inline std::string Word(uint32_t v) { return std::to_string(v); }

template <size_t N>
std::string Text(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// One kind of search as the tests drive it. A record is rendered as the device lists
// it ("Name=Value ..." in its attribute order), so that it compares with the device's.
struct SearchKind {
    const char* name;          // the device's kind: "history", "log", "file"
    uint32_t create, next, release;
    uint32_t retries;          // busy answers a Next rides out
    uint32_t pool;             // searches per login
    uint32_t count;            // records of the day
    uint32_t closedCode;       // Disconnect of a search closed already
    uint32_t unansweredClose;  // Disconnect whose release gets no answer
    bool logsExhaustion;       // a Next still busy after the retries writes "Failed"
    std::function<uint32_t(uint32_t* handle, uint32_t login, const char* start, const char* stop)> connect;
    std::function<uint32_t(uint32_t handle, std::string* record)> fetch;
    std::function<uint32_t(uint32_t handle)> disconnect;
    const char* nextExport;    // the function name in a Next's "Failed" line
};

inline std::string HistoryText(const KestrionHistoryQueryRecord& r)
{
    return "Channel=" + Word(r.channel) + " RecordType=" + Word(r.recordType) + " StartTime=" + Text(r.startTime) +
           " StopTime=" + Text(r.stopTime) + " DataSize=" + Word(r.dataSize);
}

inline const std::vector<SearchKind>& Kinds()
{
    static const std::vector<SearchKind> kinds = {
        {"history", 30, 35, 33, 75, 64, 500, 3, 19, true,
         [](uint32_t* h, uint32_t login, const char* start, const char* stop) {
             KestrionHistoryQueryCondition c;
             std::memset(&c, 0, sizeof c);
             c.channel = kChannel;
             c.diskGroup = 2;
             c.recordType = 3;
             PutTime(c.startTime, start);
             PutTime(c.stopTime, stop);
             return Kestrion_HistoryStreamQueryConnect(h, login, &c);
         },
         [](uint32_t h, std::string* out) {
             KestrionHistoryQueryRecord r;
             std::memset(&r, 0, sizeof r);
             const uint32_t result = Kestrion_HistoryStreamQueryNext(h, &r);
             *out = HistoryText(r);
             return result;
         },
         [](uint32_t h) { return Kestrion_HistoryStreamQueryDisconnect(h); }, "Kestrion_HistoryStreamQueryNext"},
        {"log", 44, 49, 47, 40, 8, 200, 1, 20, false,
         [](uint32_t* h, uint32_t login, const char* start, const char* stop) {
             KestrionLogQueryCondition c;
             std::memset(&c, 0, sizeof c);
             c.queryMode = 1;
             c.majorType = 2;
             c.minorType = 3;
             c.channel = kChannel;
             PutTime(c.startTime, start);
             PutTime(c.stopTime, stop);
             return Kestrion_HistoryLogQueryConnect(h, login, &c);
         },
         [](uint32_t h, std::string* out) {
             KestrionLogQueryRecord r;
             std::memset(&r, 0, sizeof r);
             const uint32_t result = Kestrion_HistoryLogQueryNext(h, &r);
             *out = "MajorType=" + Word(r.majorType) + " MinorType=" + Word(r.minorType) + " DetailInfo=" +
                    Word(r.detailInfo) + " UserName=" + Text(r.userName) + " UserIP=" + Text(r.userIP) +
                    " LogTime=" + Text(r.logTime);
             return result;
         },
         [](uint32_t h) { return Kestrion_HistoryLogQueryDisconnect(h); }, "Kestrion_HistoryLogQueryNext"},
        {"file", 37, 42, 40, 50, 8, 200, 3, 19, true,
         [](uint32_t* h, uint32_t login, const char* start, const char* stop) {
             KestrionFileQueryCondition c;
             std::memset(&c, 0, sizeof c);
             c.channel = kChannel;
             c.fileType = 5;
             PutTime(c.startTime, start);
             PutTime(c.stopTime, stop);
             return Kestrion_FileQueryConnect(h, login, &c);
         },
         [](uint32_t h, std::string* out) {
             KestrionFileQueryRecord r;
             std::memset(&r, 0, sizeof r);
             const uint32_t result = Kestrion_FileQueryNext(h, &r);
             *out = "Channel=" + Word(r.channel) + " Lock=" + Word(r.lock) + " DataSize=" + Word(r.dataSize) +
                    " FileType=" + Word(r.fileType) + " CreateTime=" + Text(r.createTime) +
                    " FileName=" + Text(r.fileName);
             return result;
         },
         [](uint32_t h) { return Kestrion_FileQueryDisconnect(h); }, "Kestrion_FileQueryNext"},
    };
    return kinds;
}

class QueryFixture : public client_test::LoginFixture {
protected:
    void SetUp() override
    {
        client_test::LoginFixture::SetUp();
        if (HasFatalFailure())
            return;
        ZEP_System::SetDebugOutputHook(&commands_test::LibraryLog::Hook);
        ASSERT_TRUE(m_Emulator.Ok(std::string("query store kind=history channel=1 day=") + kDay + " count=500"));
        ASSERT_TRUE(m_Emulator.Ok(std::string("query store kind=log channel=1 day=") + kDay +
                                  " count=200 namelen=31"));
        ASSERT_TRUE(m_Emulator.Ok(std::string("query store kind=file channel=1 day=") + kDay +
                                  " count=200 namelen=255"));
        ASSERT_EQ(Login(&m_dwLogin), 0u);
        commands_test::LibraryLog::Get().Clear();
    }
    void TearDown() override
    {
        client_test::LoginFixture::TearDown();
        ZEP_System::SetDebugOutputHook(nullptr);
    }

    // The device's records of the day, rendered as the kind's fetch renders them.
    std::vector<std::string> DeviceRecords(const SearchKind& kind, uint32_t from = 0, uint32_t max = 100000)
    {
        std::vector<std::string> lines, out;
        const std::string answer =
            m_Emulator.Control(std::string("query records kind=") + kind.name + " channel=1 day=" + kDay +
                                   " filetype=5 from=" + Word(from) + " max=" + Word(max),
                               &lines);
        EXPECT_EQ(answer.compare(0, 2, "OK"), 0) << answer;
        for (const std::string& line : lines) {
            const size_t at = line.find(' ', line.find(" i=") + 1);
            out.push_back(line.substr(at + 1));
        }
        return out;
    }
    // Fetches until the first non-zero result, which goes to *last.
    std::vector<std::string> FetchAll(const SearchKind& kind, uint32_t handle, uint32_t* last)
    {
        std::vector<std::string> records;
        for (;;) {
            std::string record;
            *last = kind.fetch(handle, &record);
            if (*last != 0)
                return records;
            records.push_back(record);
        }
    }
    // The QUERY lines of request `id`.
    std::vector<std::string> QueryLines(uint32_t id)
    {
        std::vector<std::string> out;
        for (const std::string& line : m_Emulator.LogLines("QUERY "))
            if (line.find(" id=" + Word(id) + " ") != std::string::npos)
                out.push_back(line);
        return out;
    }
    size_t Received(uint32_t id)
    {
        size_t n = 0;
        for (const kst_emu::PacketRecord& p : m_Emulator.Received())
            n += p.id == static_cast<int64_t>(id) ? 1 : 0;
        return n;
    }
    // The device's open searches.
    size_t OpenOnDevice()
    {
        const std::string answer = m_Emulator.Control("query open");
        return static_cast<size_t>(std::stoul(kst_emu::LogField(answer, "count")));
    }

    uint32_t m_dwLogin = 0;
};

} // namespace queries_test
