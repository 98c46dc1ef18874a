// Shared fixture of the event tests: a started library, an emulated device with a
// media port, one login through the export, and a recorder of every plain and extended
// callback the host sees (payload bytes copied, the thread noted).
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/client_support.h"

namespace events_test {

using client_test::WaitFor;

struct Seen {
    char kind = 0; // 'p' plain, 'x' extended
    uint32_t login = 0, type = 0, additional = 0, p1 = 0, p2 = 0, p3 = 0, user = 0;
    bool hasPayload = false; // the extended callback got a pair
    bool nullData = false;   // ... whose data pointer was null
    std::vector<uint8_t> payload;
    std::thread::id thread;
};

class Recorder {
public:
    static Recorder& Get()
    {
        static Recorder recorder;
        return recorder;
    }
    void Add(Seen seen)
    {
        std::function<void(const Seen&)> action;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Seen.push_back(seen);
            action = m_Action;
        }
        if (action)
            action(seen);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Seen.clear();
        m_Action = nullptr;
    }
    // Runs inside every callback, after the call is recorded.
    void SetAction(std::function<void(const Seen&)> action)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Action = std::move(action);
    }
    std::vector<Seen> All()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Seen;
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Seen.size();
    }
    size_t CountType(uint32_t type)
    {
        size_t n = 0;
        for (const Seen& seen : All())
            n += seen.type == type ? 1 : 0;
        return n;
    }

private:
    std::mutex m_Lock;
    std::vector<Seen> m_Seen;
    std::function<void(const Seen&)> m_Action;
};

inline void OnPlain(uint32_t login, uint32_t type, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t user)
{
    Seen seen;
    seen.kind = 'p';
    seen.login = login;
    seen.type = type;
    seen.p1 = p1;
    seen.p2 = p2;
    seen.p3 = p3;
    seen.user = user;
    seen.thread = std::this_thread::get_id();
    Recorder::Get().Add(seen);
}

inline void OnExtended(uint32_t login, uint32_t type, uint32_t additional, uint32_t p1, uint32_t p2, uint32_t p3,
                       const KestrionEventData* payload, uint32_t user)
{
    Seen seen;
    seen.kind = 'x';
    seen.login = login;
    seen.type = type;
    seen.additional = additional;
    seen.p1 = p1;
    seen.p2 = p2;
    seen.p3 = p3;
    seen.user = user;
    seen.hasPayload = payload != nullptr;
    if (payload != nullptr) {
        seen.nullData = payload->data == nullptr;
        if (payload->data != nullptr && payload->length > 0)
            seen.payload.assign(payload->data, payload->data + payload->length);
        else if (payload->length > 0)
            seen.payload.resize(payload->length); // a length without data: caught by the test
    }
    seen.thread = std::this_thread::get_id();
    Recorder::Get().Add(seen);
}

// Byte i of the device's payload number k: (k * 131 + i) & 0xFF.
inline bool PayloadIs(const std::vector<uint8_t>& bytes, uint32_t k, size_t size)
{
    if (bytes.size() != size)
        return false;
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<uint8_t>((k * 131u + i) & 0xFFu))
            return false;
    return true;
}

class EventFixture : public client_test::LoginFixture {
protected:
    std::vector<std::string> EmulatorArgs() override { return {"--media", "--heartbeat", "5000"}; }
    // Run on the device before the login (function versions and such).
    virtual std::vector<std::string> BeforeLogin() { return {}; }

    void SetUp() override
    {
        client_test::LoginFixture::SetUp();
        if (HasFatalFailure())
            return;
        Recorder::Get().Clear();
        for (const std::string& line : BeforeLogin())
            ASSERT_TRUE(m_Emulator.Ok(line)) << line << ": " << m_Emulator.LastError();
        ASSERT_EQ(Login(&m_dwLogin), 0u);
    }
    void TearDown() override
    {
        Recorder::Get().Clear();
        client_test::LoginFixture::TearDown();
    }
    // A plain notice from the device (serial 0) with the given words, each written as a
    // device writes a u32: signed decimal.
    void Notice(uint32_t type, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0, const std::string& extra = "")
    {
        auto text = [](uint32_t v) { return std::to_string(static_cast<int32_t>(v)); };
        ASSERT_TRUE(m_Emulator.Ok("send id=72 serial=0 EventType=" + text(type) + " Param1=" + text(p1) +
                                  " Param2=" + text(p2) + " Param3=" + text(p3) +
                                  (extra.empty() ? "" : " " + extra)))
            << m_Emulator.LastError();
    }
    // Waits for a device line that starts with `prefix` and holds every piece.
    std::string WaitLine(const std::string& prefix, const std::vector<std::string>& pieces, uint32_t ms = 3000)
    {
        return m_Emulator.WaitForLine(
            [&](const std::string& line) {
                if (line.compare(0, prefix.size(), prefix) != 0)
                    return false;
                for (const std::string& piece : pieces)
                    if (line.find(piece) == std::string::npos)
                        return false;
                return true;
            },
            ms);
    }
    // The packets of one type the device received so far.
    std::vector<kst_emu::PacketRecord> Packets(int64_t id)
    {
        std::vector<kst_emu::PacketRecord> out;
        for (const kst_emu::PacketRecord& p : m_Emulator.Received())
            if (p.id == id)
                out.push_back(p);
        return out;
    }

    uint32_t m_dwLogin = 0xFFFFFFFFu;
};

} // namespace events_test
