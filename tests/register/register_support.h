// Shared pieces of the registration tests: a recorder of every registration the host
// sees, a started library with an emulated device that registers as told, and a free
// port to listen on.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/client_support.h"
#include "globalobject.h"
#include "kestrion.h"
#include "support/ports.h"
#include "socketfacade.h"

namespace register_test {

using client_test::WaitFor;

struct Registration {
    KestrionDeviceRegisterInfo info;
    std::thread::id thread;
};

class Recorder {
public:
    static Recorder& Get()
    {
        static Recorder recorder;
        return recorder;
    }
    static void Callback(const KestrionDeviceRegisterInfo* info)
    {
        Registration seen;
        std::memcpy(&seen.info, info, sizeof seen.info);
        seen.thread = std::this_thread::get_id();
        std::function<void()> action;
        {
            std::lock_guard<std::mutex> guard(Get().m_Lock);
            Get().m_Seen.push_back(seen);
            action = Get().m_Action;
        }
        if (action)
            action();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Seen.clear();
        m_Action = nullptr;
    }
    // Runs inside every callback, after the call is recorded.
    void SetAction(std::function<void()> action)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Action = std::move(action);
    }
    std::vector<Registration> All()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Seen;
    }
    size_t Size()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Seen.size();
    }

private:
    std::mutex m_Lock;
    std::vector<Registration> m_Seen;
    std::function<void()> m_Action;
};

// A TCP port nobody listens on: one past `after`, or the process's own first idle port.
inline uint16_t FreePort(uint16_t after = 0)
{
    return kst_test::FreeTestPort(ZEP_System::SOCKET_KIND_TCP, after);
}

inline uint32_t SessionNumber()
{
    return GetGlobalObject().GetDeviceRegisterListener().GetCommandServer().GetSessionNumber();
}

// The REGISTERED lines of the device whose CenterTime was right.
inline size_t AnsweredWell(kst_emu::Emulator& emu)
{
    size_t n = 0;
    for (const std::string& line : emu.LogLines("REGISTERED "))
        n += line.find(" ok=1") != std::string::npos ? 1 : 0;
    return n;
}

class ListenerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Emulator.Start()) << m_Emulator.LastError();
        ASSERT_EQ(Kestrion_Start(), 0u);
        Recorder::Get().Clear();
        m_wPort = FreePort();
        ASSERT_NE(m_wPort, 0);
    }
    void TearDown() override
    {
        Recorder::Get().Clear();
        if (GetGlobalObject().GetDeviceRegisterListener().IsStarted()) {
            EXPECT_EQ(Kestrion_DeviceRegisterListenStop(), 0u);
        }
        Kestrion_Stop();
        m_Emulator.Stop();
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_MEDIA_TIMEOUT, 30000);
    }
    // "register port=<ours> " + rest, which must answer OK.
    void Register(const std::string& rest)
    {
        const std::string line = "register port=" + std::to_string(m_wPort) + " " + rest;
        ASSERT_TRUE(m_Emulator.Ok(line)) << line << ": " << m_Emulator.LastError();
    }

    kst_emu::Emulator m_Emulator;
    uint16_t m_wPort = 0;
};

// The same with the recorder as the callback and the listener started on the port.
class StartedListenerFixture : public ListenerFixture {
protected:
    void SetUp() override
    {
        ListenerFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Kestrion_DeviceRegisterCB(&Recorder::Callback), 0u);
        ASSERT_EQ(Kestrion_DeviceRegisterListenStart(0, m_wPort), 0u);
    }
};

} // namespace register_test
