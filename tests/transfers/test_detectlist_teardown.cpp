// The detected-device list against teardown: host calls made from inside the list
// callback, a logout that comes while the list's start waits for the recorder, and one
// silent recorder while another login starts, stops and logs out. Every call that could
// hang runs under the 10 s watchdog.
#include <atomic>
#include <future>

#include "devicelistfromnvr.h"
#include "races/watched.h"
#include "transfers/transfers_support.h"

using namespace transfers_test;
using racetest::Watched;

namespace {

constexpr uint32_t kRecord = 436;

std::mutex g_Lock;
std::function<void()> g_Inside; // run inside the next record call, once

void OnRecord(uint32_t, const tagDetectDeviceRecord*, void*)
{
    std::function<void()> inside;
    {
        std::lock_guard<std::mutex> guard(g_Lock);
        inside.swap(g_Inside);
    }
    if (inside)
        inside();
}

class DetectListTeardown : public TransferFixture {
protected:
    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> guard(g_Lock);
            g_Inside = nullptr;
        }
        TransferFixture::TearDown();
    }
    uint32_t Start(uint32_t login, const std::string& path)
    {
        const uint32_t result = Kestrion_DetectDeviceListStart(login, path.c_str(), static_cast<uint32_t>(path.size()));
        if (result == 0)
            EXPECT_EQ(Kestrion_SetDetectDeviceListFromNVRCB(login, &OnRecord, nullptr), 0u);
        return result;
    }
    static bool HasTask(uint32_t login)
    {
        ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(login);
        return client != nullptr && client->GetDeviceListFromNVR() != nullptr;
    }
};

// Waits, under the watchdog, for a call made on another thread (or inside a callback).
uint32_t Awaited(std::future<uint32_t>& result, const char* what)
{
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "HANG: %s did not return within 10 s\n", what);
        std::fflush(stderr);
        std::_Exit(3);
    }
    return result.get();
}

TEST_F(DetectListTeardown, CallsFromInsideTheListCallback)
{
    struct Case {
        const char* what;
        std::function<uint32_t(uint32_t login)> call;
        uint32_t want;
        uint32_t stopAfter; // the stop from the test thread once the call returned
    };
    const std::string second = Path("second.bin");
    const Case cases[] = {
        {"Kestrion_Stop", [](uint32_t) { return Kestrion_Stop(); }, 1, 0},
        {"Kestrion_UserLogout", [](uint32_t login) { return Kestrion_UserLogout(login); }, 1, 0},
        {"Kestrion_DetectDeviceListStart of its login",
         [&](uint32_t login) {
             return Kestrion_DetectDeviceListStart(login, second.c_str(), static_cast<uint32_t>(second.size()));
         },
         13, 0},
        {"Kestrion_DetectDeviceListRefresh", [](uint32_t login) { return Kestrion_DetectDeviceListRefresh(login); }, 0,
         0},
        {"Kestrion_DetectDeviceListStop", [](uint32_t login) { return Kestrion_DetectDeviceListStop(login); }, 0, 1},
    };
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=" + std::to_string(2 * kRecord)));
    for (const Case& c : cases) {
        std::promise<uint32_t> inner;
        std::future<uint32_t> result = inner.get_future();
        {
            std::lock_guard<std::mutex> guard(g_Lock);
            const uint32_t login = m_dwLogin;
            g_Inside = [&inner, &c, login] { inner.set_value(c.call(login)); };
        }
        ASSERT_EQ(Start(m_dwLogin, Path("list.bin")), 0u) << c.what;
        EXPECT_EQ(Awaited(result, c.what), c.want) << c.what;
        EXPECT_EQ(Watched("Kestrion_DetectDeviceListStop", [&] { return Kestrion_DetectDeviceListStop(m_dwLogin); }),
                  c.stopAfter)
            << c.what;
        EXPECT_FALSE(HasTask(m_dwLogin)) << c.what;
    }
}

// A start and a logout of one login are ordered: a start that comes once the logout has
// ended the login's task (its lease taken before) gets 18 and leaves nothing, and one whose
// refresh command is out when the logout comes is ended by itself.
TEST_F(DetectListTeardown, AStartAndTheLogoutOfItsLoginAreOrdered)
{
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=" + std::to_string(2 * kRecord)));
    ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(m_dwLogin);
    ASSERT_NE(client, nullptr);
    // The logout's first step, then the start as a host thread that held its lease.
    ZEP_ApplicationLayer::EndDeviceListTask(client);
    EXPECT_EQ(Start(m_dwLogin, Path("late.bin")), 18u);
    EXPECT_FALSE(HasTask(m_dwLogin)) << "a task was left on a login being logged out";
    ASSERT_EQ(Kestrion_UserLogout(m_dwLogin), 0u);
    // The next login on the slot has its list again.
    ASSERT_EQ(Login(&m_dwLogin), 0u);
    ASSERT_EQ(Start(m_dwLogin, Path("next.bin")), 0u);
    ASSERT_EQ(Kestrion_DetectDeviceListStop(m_dwLogin), 0u);

    ASSERT_TRUE(m_Emulator.Ok("command 104 answer=silent"));
    const uint32_t login = m_dwLogin;
    const size_t asked = m_Emulator.LogLines("COMMAND ").size();
    std::future<uint32_t> start = std::async(std::launch::async, [&] { return Start(login, Path("list.bin")); });
    ASSERT_TRUE(WaitFor([&] { return m_Emulator.LogLines("COMMAND ").size() > asked; }, 3000));
    EXPECT_EQ(Watched("Kestrion_UserLogout", [&] { return Kestrion_UserLogout(login); }), 0u);
    m_dwLogin = 0xFFFFFFFFu;
    const uint32_t result = Awaited(start, "the list start after the logout");
    EXPECT_TRUE(result == 18 || result == 1) << result;
    EXPECT_FALSE(HasTask(login)) << "a task was left on the logged-out slot";
}

// One recorder that does not answer the refresh holds up only its own login: another
// login's list start, stop and logout go on while that refresh still waits.
TEST_F(DetectListTeardown, OneSilentRecorderStallsNoOtherLogin)
{
    kst_emu::Emulator other;
    ASSERT_TRUE(other.Start({"--user", std::string(client_test::kUser) + ":" + client_test::kPassword, "--media"}))
        << other.LastError();
    KestrionLoginInfo info = client_test::LoginInfo(other.CommandPort());
    uint32_t second = 0xFFFFFFFFu;
    ASSERT_EQ(Kestrion_UserLogin(&second, &info), 0u);
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=" + std::to_string(2 * kRecord)));
    ASSERT_TRUE(other.Ok("transfer file size=" + std::to_string(2 * kRecord)));
    ASSERT_EQ(Start(m_dwLogin, Path("silent.bin")), 0u);

    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 8000);
    ASSERT_TRUE(m_Emulator.Ok("command 104 answer=silent"));
    const size_t asked = m_Emulator.LogLines("COMMAND ").size();
    std::atomic<bool> refreshReturned{false};
    std::future<uint32_t> refresh = std::async(std::launch::async, [&] {
        const uint32_t result = Kestrion_DetectDeviceListRefresh(m_dwLogin);
        refreshReturned.store(true);
        return result;
    });
    ASSERT_TRUE(WaitFor([&] { return m_Emulator.LogLines("COMMAND ").size() > asked; }, 3000));

    EXPECT_EQ(Watched("start", [&] { return Start(second, Path("other.bin")); }), 0u);
    EXPECT_EQ(Watched("refresh", [&] { return Kestrion_DetectDeviceListRefresh(second); }), 0u);
    EXPECT_EQ(Watched("stop", [&] { return Kestrion_DetectDeviceListStop(second); }), 0u);
    EXPECT_EQ(Watched("logout", [&] { return Kestrion_UserLogout(second); }), 0u);
    EXPECT_FALSE(refreshReturned.load()) << "the other login's calls waited for the silent recorder";

    // The library's stop ends the waiting refresh with the login.
    EXPECT_EQ(Watched("Kestrion_Stop", [] { return Kestrion_Stop(); }), 0u);
    EXPECT_EQ(Awaited(refresh, "the refresh after the library stop"), 1u);
    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 1500);
    other.Stop();
}

} // namespace
