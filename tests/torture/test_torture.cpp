// The torture run: logins to the emulated device, each with objects of every kind of the
// table (streams, playbacks, talk-backs, downloads, uploads, searches, record sets,
// event subscriptions plain and extended, the detected-device list; and the library's
// own: the deleted-user callback, the registration listener and, in the discovery
// namespace pair, the discovery search and the online watch). Their callbacks call, at
// random, their own object's and other objects' exports, log out and stop the library
// (both must give 1 there); host threads open, close and use objects, log out and in;
// the devices send events, register, announce themselves, kill connections, fall
// silent, refuse and send malformed packets at random; the library is stopped and
// started again. Every call runs under a watchdog: one that takes more than 10 s ends
// the run with the stacks of all threads. At the end the threads, descriptors, handles
// and logins are back at their start values.
//
// KST_TORTURE_SECONDS sets the length (20 by default, the form CI runs); the run prints
// the calls made, calls per second, the largest call time and, per kind, the objects
// opened and the callbacks received; KST_TORTURE_KINDS ("live,download,...") narrows the
// run to some kinds. The discovery kinds need the namespace pair of
// tests/discovery/netns_wrap.sh: without it they are left out, or the run fails when
// KST_REQUIRE_NETNS=1.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/client_support.h"
#include "discovery/discoveryemu.h"
#include "globalobject.h"
#include "media/mediapeer.h"
#include "support/ports.h"
#include "torture/torture.h"

namespace torture {
namespace {

using Clock = std::chrono::steady_clock;

int DescriptorCount()
{
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    int n = 0;
    while (dirent* e = ::readdir(dir))
        n += e->d_name[0] != '.' ? 1 : 0;
    ::closedir(dir);
    return n - 1; // the directory's own descriptor
}

uint32_t HandlesInUse()
{
    ZEP_ApplicationLayer::CMediaResourceManager& resources = GetGlobalObject().GetMediaResourceManager();
    uint32_t n = 0;
    for (uint32_t i = 0; i < ZEP_ApplicationLayer::CMediaResourceManager::MEDIA_RESOURCE_COUNT; ++i) {
        uint32_t generation = 0;
        n += resources.GetGeneration(i, &generation) == 0 ? 1 : 0;
    }
    return n;
}

uint32_t Setting(const char* name, uint32_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

// What the devices do, at random: the command device (events, registrations, kills,
// refusals, silence, malformed packets) and the discovery devices (online notices, and
// answers that are late, missing, cut or bad). A line with an end is undone after a
// while. "%P" is the registration port.
enum class Target { kCommand, kDiscovery };
struct DeviceLine {
    Target target;
    uint32_t weight;
    const char* line;
    const char* undo; // nullptr: a single event
};

const std::vector<DeviceLine>& DeviceLines()
{
    static const std::vector<DeviceLine> lines = {
        // What the devices send.
        {Target::kCommand, 6, "event notice type=1 count=20 rate=200", nullptr},
        {Target::kCommand, 6, "event depict type=16 size=64 count=20 rate=200", nullptr},
        {Target::kCommand, 4, "register port=%P count=2", nullptr},
        {Target::kCommand, 4, "talk send count=10 rate=100", nullptr},
        {Target::kCommand, 1, "forcedelete close=300", nullptr},
        {Target::kDiscovery, 6, "online", nullptr},
        {Target::kDiscovery, 1, "clear", nullptr},
        // Connections lost.
        {Target::kCommand, 2, "stream kill how=reset", nullptr},
        {Target::kCommand, 2, "stream kill", nullptr},
        {Target::kCommand, 2, "media reset", nullptr},
        {Target::kCommand, 2, "playback kill how=reset", nullptr},
        {Target::kCommand, 2, "talk kill", nullptr},
        {Target::kCommand, 2, "transfer kill how=reset", nullptr},
        {Target::kCommand, 2, "transfer kill", nullptr},
        {Target::kCommand, 2, "event kill how=reset", nullptr},
        {Target::kCommand, 1, "close", nullptr},
        // Silence and refusals.
        {Target::kCommand, 2, "silence on", "silence off"},
        {Target::kCommand, 2, "stream mute on", "stream mute off"},
        {Target::kCommand, 2, "transfer answer silent", "transfer answer reply"},
        {Target::kCommand, 2, "transfer answer error", "transfer answer reply"},
        {Target::kCommand, 2, "transfer file end=fail", "transfer file end=normal"},
        {Target::kCommand, 2, "transfer file end=never keepalive=off", "transfer file end=normal keepalive=on"},
        {Target::kCommand, 2, "query answer create=error", "query off"},
        {Target::kCommand, 2, "query answer create=silent next=silent", "query off"},
        {Target::kCommand, 2, "event channel error", "event channel default"},
        {Target::kCommand, 2, "event channel silent", "event channel default"},
        {Target::kDiscovery, 2, "knob silent 1", "knob silent 0"},
        {Target::kDiscovery, 2, "knob delay 700", "knob delay 0"},
        // Malformed packets.
        {Target::kCommand, 1, "malformed badmagic", nullptr},
        {Target::kCommand, 1, "malformed oversize", nullptr},
        {Target::kCommand, 1, "malformed notxml", nullptr},
        {Target::kCommand, 1, "malformed deep", nullptr},
        {Target::kCommand, 1, "malformed badcount", nullptr},
        {Target::kCommand, 1, "malformed cutbody", nullptr},
        {Target::kCommand, 1, "media send magic=0x1234", nullptr},
        {Target::kCommand, 1, "media send depict=2 data=16", nullptr},
        {Target::kDiscovery, 2, "knob bad flag2", "knob bad none"},
        {Target::kDiscovery, 2, "knob bad huge", "knob bad none"},
        {Target::kDiscovery, 2, "knob short 4", "knob short -1"},
        {Target::kDiscovery, 1, "knob length0 1", "knob length0 0"},
        {Target::kDiscovery, 2, "online bad=short", nullptr},
        {Target::kDiscovery, 1, "online bad=huge", nullptr},
    };
    return lines;
}

class Torture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Seconds = Setting("KST_TORTURE_SECONDS", 20);
        ASSERT_EQ(RowCount(), static_cast<size_t>(kKinds));
        ChooseKinds();
        if (HasFatalFailure())
            return;
        for (uint32_t k = 0; k < kKinds; ++k) {
            Shared().callbacks[k].store(0);
            Shared().opened[k].store(0);
        }
        Shared().wrongFromCallback.store(0);
        const std::string lifetime = std::to_string(m_Seconds + 120);
        ASSERT_TRUE(m_Emulator.Start({"--user", std::string(client_test::kUser) + ":" + client_test::kPassword,
                                      "--media", "--heartbeat", "3000", "--max-lifetime", lifetime}))
            << m_Emulator.LastError();
        for (const char* line :
             {"function 26 1.0.0", "stream frames rate=50 size=256", "playback frames rate=50 size=256",
              "transfer file size=32768 packet=2048", "query store kind=history channel=1 day=20190305 count=200",
              "query store kind=log channel=1 day=20190305 count=200",
              "query store kind=file channel=1 day=20190305 count=200"})
            ASSERT_TRUE(m_Emulator.Ok(line)) << line << ": " << m_Emulator.LastError();
        if (kst_discovery::PeerNamespace() != 0) {
            ASSERT_TRUE(m_Discovery.Start({"--ports", "5000-5002", "--port", "6000", "--device",
                                           "02:00:00:00:00:10:admin:secret", "--device", "02:00:00:00:00:11",
                                           "--max-lifetime", lifetime}))
                << m_Discovery.Error();
            Shared().discovery.store(true);
        } else if (kst_discovery::NamespaceRequired()) {
            FAIL() << "the discovery kinds need the network namespace pair";
        } else {
            std::printf("torture: no network namespace pair: the discovery kinds are left out\n");
        }
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kst-torture-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(::mkdtemp(buffer.data()), nullptr);
        Shared().directory = buffer.data();
        Shared().uploadFile = Shared().directory + "/upload.bin";
        std::ofstream(Shared().uploadFile, std::ios::binary) << std::string(100000, 'u');
        Shared().registerPort = kst_test::FreeTestPort(ZEP_System::SOCKET_KIND_TCP);
        ASSERT_NE(Shared().registerPort, 0);
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, 2000);
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 1500);
        // A device that falls silent holds a media connection's bind this long: well
        // inside the watchdog's 10 s.
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_MEDIA_TIMEOUT, 2000);
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_DISCOVERY_TIMEOUT, 500);
    }
    void TearDown() override
    {
        Shared().running.store(false);
        Kestrion_DeviceRegisterListenStop();
        Kestrion_Stop();
        m_Discovery.Stop();
        m_Emulator.Stop();
        Shared().discovery.store(false);
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, 10000);
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 3000);
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_MEDIA_TIMEOUT, 30000);
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_DISCOVERY_TIMEOUT, 3000);
        if (!Shared().directory.empty()) {
            if (DIR* d = ::opendir(Shared().directory.c_str())) {
                while (dirent* e = ::readdir(d))
                    if (e->d_name[0] != '.')
                        ::unlink((Shared().directory + "/" + e->d_name).c_str());
                ::closedir(d);
            }
            ::rmdir(Shared().directory.c_str());
        }
    }

    // KST_TORTURE_KINDS: the kinds by name ("live,download,..."); by default all.
    void ChooseKinds()
    {
        const char* text = std::getenv("KST_TORTURE_KINDS");
        const std::string list = text != nullptr ? std::string(",") + text + "," : "";
        std::string left;
        for (uint32_t k = 0; k < kKinds; ++k) {
            const KindRow& row = Row(static_cast<Kind>(k));
            bool& on = Shared().enabled[k];
            on = list.empty() || list.find(std::string(",") + row.name + ",") != std::string::npos;
            if (on)
                m_Kinds.push_back(static_cast<Kind>(k));
            else
                left += std::string(left.empty() ? "" : ",") + row.name;
        }
        ASSERT_FALSE(m_Kinds.empty()) << "KST_TORTURE_KINDS names no kind";
        if (!left.empty())
            std::printf("torture: left out: %s\n", left.c_str());
    }

    uint32_t LoginOnce(uint32_t* handle)
    {
        KestrionLoginInfo info = client_test::LoginInfo(m_Emulator.CommandPort());
        return Call("Kestrion_UserLogin", [&] { return Kestrion_UserLogin(handle, &info); });
    }
    void Device(Target target, const std::string& line)
    {
        std::lock_guard<std::mutex> guard(m_DeviceLock);
        if (target == Target::kCommand)
            m_Emulator.Control(line);
        else if (Shared().discovery.load())
            m_Discovery.Control(line);
    }
    // Every undo line once: the devices back to their plain behaviour.
    void DevicesPlain()
    {
        for (const DeviceLine& d : DeviceLines())
            if (d.undo != nullptr)
                Device(d.target, d.undo);
    }
    // One line of the device table, chosen by weight; one with an end is undone after a
    // while, with the library free to stop meanwhile.
    void DeviceAct(std::mt19937& random, std::shared_lock<std::shared_mutex>& library)
    {
        uint32_t total = 0;
        for (const DeviceLine& d : DeviceLines())
            total += d.weight;
        uint32_t pick = random() % total;
        const DeviceLine* chosen = &DeviceLines().front();
        for (const DeviceLine& d : DeviceLines()) {
            if (pick < d.weight) {
                chosen = &d;
                break;
            }
            pick -= d.weight;
        }
        std::string line = chosen->line;
        const size_t port = line.find("%P");
        if (port != std::string::npos)
            line.replace(port, 2, std::to_string(Shared().registerPort));
        Device(chosen->target, line);
        if (chosen->undo == nullptr)
            return;
        library.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 300));
        Device(chosen->target, chosen->undo);
    }

    // The library stops and starts again; the logins come back by hand.
    void Restart(std::vector<std::atomic<uint32_t>>* logins)
    {
        std::unique_lock<std::shared_mutex> alone(m_Library);
        Shared().restarting.store(true);
        Call("Kestrion_Stop", [] { return Kestrion_Stop(); });
        Shared().world.Clear();
        Call("Kestrion_Start", [] { return Kestrion_Start(); });
        for (auto& entry : *logins) {
            uint32_t fresh = kNoLogin;
            entry.store(LoginOnce(&fresh) == 0 ? fresh : kNoLogin);
        }
        Shared().restarting.store(false);
    }

    // One host thread: random operations until the end.
    void Host(uint32_t seed, std::vector<std::atomic<uint32_t>>* logins, Clock::time_point end)
    {
        std::mt19937 random(seed);
        while (Clock::now() < end) {
            std::shared_lock<std::shared_mutex> library(m_Library);
            const size_t which = random() % logins->size();
            const uint32_t login = (*logins)[which].load();
            const uint32_t dice = random() % 1000;
            Object o;
            if (dice < 300) {
                Open(random, m_Kinds[random() % m_Kinds.size()], login);
            } else if (dice < 480) {
                if (Shared().world.Pick(random, &o))
                    Close(o);
            } else if (dice < 660) {
                if (Shared().world.Pick(random, &o))
                    Row(o.kind).poke(random, o);
            } else if (dice < 680) {
                // Log out and in again.
                uint32_t expected = login;
                if (login != kNoLogin && (*logins)[which].compare_exchange_strong(expected, kNoLogin)) {
                    Call("Kestrion_UserLogout", [&] { return Kestrion_UserLogout(login); });
                    Shared().world.ForgetLogin(login);
                    uint32_t fresh = 0;
                    if (LoginOnce(&fresh) == 0)
                        (*logins)[which].store(fresh);
                }
            } else if (dice < 995) {
                DeviceAct(random, library);
            } else {
                library.unlock();
                Restart(logins);
            }
            if (dice >= 480 && dice < 680)
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
        }
    }

    uint32_t m_Seconds = 20;
    std::vector<Kind> m_Kinds; // those this run opens
    kst_emu::Emulator m_Emulator;
    kst_discovery::DiscoveryEmu m_Discovery;
    std::mutex m_DeviceLock;
    std::shared_mutex m_Library;
};

TEST_F(Torture, EveryCallReturnsAndEverythingComesBack)
{
    const uint32_t loginCount = Setting("KST_TORTURE_LOGINS", 3);
    const uint32_t threadCount = Setting("KST_TORTURE_THREADS", 4);
    const int threadsAtStart = mediatest::ThreadCount();
    const int descriptorsAtStart = DescriptorCount();
    Watch::Get().Start();

    ASSERT_EQ(Kestrion_Start(), 0u);
    std::vector<std::atomic<uint32_t>> logins(loginCount);
    Shared().logins = &logins;
    for (auto& login : logins) {
        uint32_t handle = kNoLogin;
        ASSERT_EQ(LoginOnce(&handle), 0u);
        login.store(handle);
    }
    Shared().running.store(true);
    const Clock::time_point begin = Clock::now();
    const Clock::time_point end = begin + std::chrono::seconds(m_Seconds);
    std::vector<std::thread> hosts;
    for (uint32_t i = 0; i < threadCount; ++i)
        hosts.emplace_back([&, i] { Host(0x5eed + i, &logins, end); });
    for (std::thread& host : hosts)
        host.join();
    Shared().running.store(false);
    DevicesPlain();
    // The listener works without the library and outlives a stop only when stopped by hand.
    Call("Kestrion_DeviceRegisterListenStop", [] { return Kestrion_DeviceRegisterListenStop(); });
    EXPECT_EQ(Call("Kestrion_Stop", [] { return Kestrion_Stop(); }), 0u);
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    Shared().world.Clear();
    Shared().logins = nullptr;
    Watch::Get().Stop();

    const bool threadsBack = mediatest::WaitThreadCount(threadsAtStart, 5000);
    const int descriptorsAtEnd = DescriptorCount();
    const uint32_t handles = HandlesInUse();
    const uint32_t clients = client_test::ClientCount();
    std::printf("torture: %u s, %u logins, %u host threads: %llu calls, %.0f calls/s, largest call %.1f ms (%s)\n",
                m_Seconds, loginCount, threadCount, static_cast<unsigned long long>(Watch::Get().Calls()),
                Watch::Get().Calls() / elapsed, Watch::Get().MaxNs() / 1e6, Watch::Get().MaxWhat());
    for (uint32_t k = 0; k < kKinds; ++k)
        std::printf("torture:   %-22s opened %6llu, callbacks %8llu\n", Row(static_cast<Kind>(k)).name,
                    static_cast<unsigned long long>(Shared().opened[k].load()),
                    static_cast<unsigned long long>(Shared().callbacks[k].load()));
    std::printf("torture: at the end threads %d (start %d), descriptors %d (start %d), handles %u, logins %u\n",
                mediatest::ThreadCount(), threadsAtStart, descriptorsAtEnd, descriptorsAtStart, handles, clients);
    std::fflush(stdout);
    EXPECT_TRUE(threadsBack) << mediatest::ThreadCount() << " threads, " << threadsAtStart << " at the start";
    if (!threadsBack)
        Watch::DumpStacks();
    EXPECT_EQ(descriptorsAtEnd, descriptorsAtStart);
    EXPECT_EQ(handles, 0u);
    EXPECT_EQ(clients, 0u);
    EXPECT_EQ(Shared().wrongFromCallback.load(), 0u) << [] {
        std::lock_guard<std::mutex> guard(Shared().wrongLock);
        std::string all;
        for (const std::string& w : Shared().wrong)
            all += "\n  " + w;
        return all;
    }();
}

} // namespace
} // namespace torture
