// Shared fixture of the login tests: a started library, an emulated device with one
// user, a login through the export, and a recorder of the client events the library
// raises.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client.h"
#include "clientmanager.h"
#include "emulator/emulatorclient.h"
#include "globalobject.h"
#include "kestrion.h"

namespace client_test {

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "Secret-Pass-42";

inline KestrionLoginInfo LoginInfo(uint16_t port, const char* user = kUser, const char* password = kPassword,
                                   const char* address = "127.0.0.1")
{
    KestrionLoginInfo info;
    std::memset(&info, 0, sizeof info);
    std::strncpy(info.address, address, sizeof info.address - 1);
    info.port = port;
    std::strncpy(info.user, user, sizeof info.user - 1);
    std::strncpy(info.password, password, sizeof info.password - 1);
    return info;
}

// The client of a login handle, without a lease: for tests that do not stop the library
// while they use it.
inline ZEP_ApplicationLayer::CClient* ClientOf(uint32_t handle)
{
    ZEP_ApplicationLayer::CClientLease client;
    if (GetGlobalObject().GetClientManager().Client(static_cast<int32_t>(handle), &client) != 0)
        return nullptr;
    return client.get();
}

inline uint32_t ClientCount()
{
    uint32_t count = 0;
    GetGlobalObject().GetClientManager().GetClientNumber(&count);
    return count;
}

// Polls cond every 20 ms up to ms; true once it holds.
template <typename Cond>
bool WaitFor(Cond cond, uint32_t ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cond();
}

// The events the library raised, in order.
class EventRecorder {
public:
    struct Event {
        uint32_t handle, code, user;
    };
    static EventRecorder& Get()
    {
        static EventRecorder recorder;
        return recorder;
    }
    static void Callback(uint32_t handle, uint32_t code, uint32_t, uint32_t, uint32_t, uint32_t user)
    {
        Get().Add({handle, code, user});
    }
    void Add(const Event& event)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Events.push_back(event);
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Events.clear();
    }
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Events;
    }
    size_t Count(uint32_t code)
    {
        size_t n = 0;
        for (const Event& event : Events())
            n += event.code == code ? 1 : 0;
        return n;
    }

private:
    std::mutex m_Lock;
    std::vector<Event> m_Events;
};

class LoginFixture : public ::testing::Test {
protected:
    // Extra emulator arguments for a fixture.
    virtual std::vector<std::string> EmulatorArgs() { return {}; }

    void SetUp() override
    {
        std::vector<std::string> args = {"--user", std::string(kUser) + ":" + kPassword};
        for (const std::string& arg : EmulatorArgs())
            args.push_back(arg);
        ASSERT_TRUE(m_Emulator.Start(args)) << m_Emulator.LastError();
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, 2000);
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 1500);
        ASSERT_EQ(Kestrion_Start(), 0u);
        EventRecorder::Get().Clear();
    }
    void TearDown() override
    {
        Kestrion_Stop();
        m_Emulator.Stop();
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, 10000);
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 3000);
    }
    // Events 2 (user data 0x22) and 4 (0x44) of a login go to the recorder.
    void SubscribeLossEvents(uint32_t handle)
    {
        ZEP_ApplicationLayer::CClient* client = ClientOf(handle);
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(client->EventSubscribe(1, &EventRecorder::Callback, 0x22), 0u);
        ASSERT_EQ(client->EventSubscribe(2, &EventRecorder::Callback, 0x44), 0u);
    }
    uint32_t Login(uint32_t* handle, const char* password = kPassword)
    {
        KestrionLoginInfo info = LoginInfo(m_Emulator.CommandPort(), kUser, password);
        return Kestrion_UserLogin(handle, &info);
    }

    kst_emu::Emulator m_Emulator;
};

} // namespace client_test
