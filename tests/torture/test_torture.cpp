// The torture run: logins to the emulated device, each with live, remote-desktop,
// playback and talk-back streams whose callbacks call, at random, their own stream's and
// other streams' exports; host threads connect, disconnect, start, stop, log out and in;
// the device kills connections and falls silent at random; the library is stopped and
// started again. Every call runs under a watchdog: one that takes more than 10 s ends the
// run with the stacks of all threads. At the end the threads, descriptors, handles and
// logins are back at their start values.
//
// KST_TORTURE_SECONDS sets the length (20 by default, the form CI runs); the run prints
// the calls made, calls per second and the largest call time.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/client_support.h"
#include "globalobject.h"
#include "media/mediapeer.h"

namespace torture {
namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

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

// Every thread that makes calls has a slot: the call it is in and since when.
struct Slot {
    std::atomic<int64_t> since{0};
    std::atomic<const char*> what{nullptr};
};

class Watch {
public:
    static Watch& Get()
    {
        static Watch watch;
        return watch;
    }
    Slot& Mine()
    {
        thread_local Slot* slot = nullptr;
        if (slot == nullptr) {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Slots.emplace_back();
            slot = &m_Slots.back();
        }
        return *slot;
    }
    void Record(int64_t ns)
    {
        m_Calls.fetch_add(1);
        int64_t top = m_MaxNs.load();
        while (ns > top && !m_MaxNs.compare_exchange_weak(top, ns)) {
        }
    }
    uint64_t Calls() const { return m_Calls.load(); }
    int64_t MaxNs() const { return m_MaxNs.load(); }

    void Start()
    {
        m_Stop.store(false);
        m_Thread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        m_Stop.store(true);
        if (m_Thread.joinable())
            m_Thread.join();
    }

private:
    void Run()
    {
        while (!m_Stop.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const int64_t now = NowNs();
            std::lock_guard<std::mutex> guard(m_Lock);
            for (Slot& slot : m_Slots) {
                const int64_t since = slot.since.load();
                if (since != 0 && now - since > 10'000'000'000LL) {
                    std::fprintf(stderr, "TORTURE HANG: %s has not returned for 10 s; the stacks of all threads:\n",
                                 slot.what.load());
                    std::fflush(stderr);
                    DumpStacks();
                    std::_Exit(3);
                }
            }
        }
    }
    static void DumpStacks()
    {
        const std::string pid = std::to_string(::getpid());
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(2, 1);
            ::execlp("gdb", "gdb", "-p", pid.c_str(), "-batch", "-ex", "thread apply all bt", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (child > 0)
            ::waitpid(child, nullptr, 0);
    }

    std::mutex m_Lock;
    std::list<Slot> m_Slots;
    std::atomic<uint64_t> m_Calls{0};
    std::atomic<int64_t> m_MaxNs{0};
    std::atomic<bool> m_Stop{false};
    std::thread m_Thread;
};

template <class F>
uint32_t Call(const char* what, F fn)
{
    Slot& slot = Watch::Get().Mine();
    // A call made from inside a callback that runs inside a watched call keeps the outer
    // start: the outer call is the one that must not hang.
    const bool outer = slot.since.load() == 0;
    const int64_t begin = NowNs();
    if (outer) {
        slot.what.store(what);
        slot.since.store(begin);
    }
    const uint32_t result = fn();
    const int64_t took = NowNs() - begin;
    if (outer)
        slot.since.store(0);
    Watch::Get().Record(took);
    return result;
}

enum Kind : uint32_t { kLive, kDesktop, kPlayback, kTalk, kKinds };

struct Stream {
    uint32_t handle;
    Kind kind;
    uint32_t login;
};

// What the host knows: logins and streams (possibly stale: a logout or a deferred
// disconnect frees them behind the list's back; calls on stale handles are expected to
// fail cleanly).
class World {
public:
    std::vector<Stream> Streams()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Streams;
    }
    void Add(const Stream& stream)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Streams.push_back(stream);
        if (m_Streams.size() > 64)
            m_Streams.erase(m_Streams.begin());
    }
    bool Pick(std::mt19937& random, Stream* out)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_Streams.empty())
            return false;
        *out = m_Streams[random() % m_Streams.size()];
        return true;
    }
    void Forget(uint32_t handle)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Streams.erase(std::remove_if(m_Streams.begin(), m_Streams.end(),
                                       [&](const Stream& s) { return s.handle == handle; }),
                        m_Streams.end());
    }
    void ForgetLogin(uint32_t login)
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Streams.erase(std::remove_if(m_Streams.begin(), m_Streams.end(),
                                       [&](const Stream& s) { return s.login == login; }),
                        m_Streams.end());
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Streams.clear();
    }

private:
    std::mutex m_Lock;
    std::vector<Stream> m_Streams;
};

World g_world;
std::atomic<bool> g_running{false};

uint32_t Disconnect(const Stream& s)
{
    switch (s.kind) {
    case kLive:
        return Call("Kestrion_RealStreamDisconnect", [&] { return Kestrion_RealStreamDisconnect(s.handle); });
    case kDesktop:
        return Call("Kestrion_RemoteDesktopDisconnect", [&] { return Kestrion_RemoteDesktopDisconnect(s.handle); });
    case kPlayback:
        return Call("Kestrion_HistoryStreamDestroy", [&] { return Kestrion_HistoryStreamDestroy(s.handle); });
    default:
        return Call("Kestrion_VoiceStreamDisconnect", [&] { return Kestrion_VoiceStreamDisconnect(s.handle); });
    }
}

// What a callback does, at random: mostly nothing; else a call on its own stream or on
// another stream the host knows.
void FromCallback(uint32_t own, Kind kind, uint32_t login)
{
    if (!g_running.load())
        return;
    thread_local std::mt19937 random(static_cast<uint32_t>(NowNs()));
    const uint32_t dice = random() % 100;
    if (dice < 85)
        return;
    if (dice < 89) {
        Disconnect({own, kind, login});
        return;
    }
    if (dice < 94) {
        const uint32_t op = 1 + random() % 2;
        Call("Kestrion_StreamMediaControl (own)", [&] { return Kestrion_StreamMediaControl(own, op); });
        return;
    }
    Stream other;
    if (!g_world.Pick(random, &other))
        return;
    if (dice < 97) {
        const uint32_t op = 1 + random() % 2;
        Call("Kestrion_StreamMediaControl (other)", [&] { return Kestrion_StreamMediaControl(other.handle, op); });
    } else {
        Disconnect(other);
    }
}

uint32_t OnLive(uint32_t handle, KestrionRealFrameInfo*, uint32_t login)
{
    FromCallback(handle, kLive, login);
    return 0;
}
uint32_t OnDesktop(uint32_t handle, KestrionRealFrameInfo*, uint32_t login)
{
    FromCallback(handle, kDesktop, login);
    return 0;
}
uint32_t OnPlayback(uint32_t handle, KestrionHistoryFrameInfo*, uint32_t login)
{
    FromCallback(handle, kPlayback, login);
    return 0;
}
uint32_t OnVoice(uint32_t handle, uint32_t, KestrionVoiceData*, uint32_t login)
{
    FromCallback(handle, kTalk, login);
    return 0;
}

class Torture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Emulator.Start({"--user", std::string(client_test::kUser) + ":" + client_test::kPassword,
                                      "--media", "--heartbeat", "3000"}))
            << m_Emulator.LastError();
        ASSERT_TRUE(m_Emulator.Ok("function 26 1.0.0"));
        ASSERT_TRUE(m_Emulator.Ok("stream frames rate=50 size=256"));
        ASSERT_TRUE(m_Emulator.Ok("playback frames rate=50 size=256"));
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, 2000);
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 1500);
        // A device that falls silent holds a media connection's bind this long: well
        // inside the watchdog's 10 s.
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_MEDIA_TIMEOUT, 2000);
    }
    void TearDown() override
    {
        Kestrion_Stop();
        m_Emulator.Stop();
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, 10000);
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 3000);
        Kestrion_SetAttribute(KESTRION_ATTRIBUTE_MEDIA_TIMEOUT, 30000);
    }

    uint32_t LoginOnce(uint32_t* handle)
    {
        KestrionLoginInfo info = client_test::LoginInfo(m_Emulator.CommandPort());
        return Call("Kestrion_UserLogin", [&] { return Kestrion_UserLogin(handle, &info); });
    }
    std::string Device(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(m_DeviceLock);
        return m_Emulator.Control(line);
    }

    void Connect(std::mt19937& random, uint32_t login)
    {
        const Kind kind = static_cast<Kind>(random() % kKinds);
        uint32_t handle = 0;
        uint32_t result = 1;
        switch (kind) {
        case kLive: {
            KestrionRealStreamPara para{};
            para.channel = 1 + random() % 4;
            para.mode = 1;
            para.type = 1;
            result = Call("Kestrion_RealStreamConnect", [&] { return Kestrion_RealStreamConnect(&handle, login, &para); });
            if (result == 0) {
                Call("Kestrion_StreamMediaCB", [&] { return Kestrion_StreamMediaCB(handle, &OnLive, login); });
                Call("Kestrion_StreamMediaControl", [&] { return Kestrion_StreamMediaControl(handle, 1); });
            }
            break;
        }
        case kDesktop: {
            KestrionRemoteDesktopPara para{};
            para.channel = 1;
            result = Call("Kestrion_RemoteDesktopConnect",
                          [&] { return Kestrion_RemoteDesktopConnect(&handle, login, &para); });
            if (result == 0)
                Call("Kestrion_RemoteDesktopMediaCB",
                     [&] { return Kestrion_RemoteDesktopMediaCB(handle, &OnDesktop, login); });
            break;
        }
        case kPlayback: {
            KestrionHistoryStreamPara para{};
            para.diskGroup = 1;
            para.channel = 1 + random() % 4;
            para.enableEndTime = 1;
            para.streamType = 1;
            para.transportType = 1;
            para.streamMediaType = 1;
            para.beginTime = {2019, 3, 5, 10, 20, 0};
            para.endTime = {2019, 3, 5, 11, 0, 0};
            result = Call("Kestrion_HistoryStreamCreate",
                          [&] { return Kestrion_HistoryStreamCreate(&handle, login, &para, 5); });
            if (result == 0) {
                Call("Kestrion_HistoryStreamCB", [&] { return Kestrion_HistoryStreamCB(handle, &OnPlayback, login); });
                Call("Kestrion_StreamMediaControl", [&] { return Kestrion_StreamMediaControl(handle, 1); });
            }
            break;
        }
        default: {
            KestrionVoiceStreamPara para{};
            para.channel = 1;
            para.voiceMode = 1;
            para.transferMode = 1;
            result = Call("Kestrion_VoiceStreamConnect",
                          [&] { return Kestrion_VoiceStreamConnect(&handle, login, &para); });
            if (result == 0) {
                Call("Kestrion_VoiceStreamCB", [&] { return Kestrion_VoiceStreamCB(handle, &OnVoice, login); });
                Call("Kestrion_StreamMediaControl", [&] { return Kestrion_StreamMediaControl(handle, 1); });
            }
            break;
        }
        }
        if (result == 0)
            g_world.Add({handle, kind, login});
    }

    // One host thread: random operations until the end.
    void Host(uint32_t seed, std::vector<std::atomic<uint32_t>>* logins, Clock::time_point end)
    {
        std::mt19937 random(seed);
        while (Clock::now() < end) {
            std::shared_lock<std::shared_mutex> library(m_Library);
            const size_t which = random() % logins->size();
            const uint32_t login = (*logins)[which].load();
            const uint32_t dice = random() % 100;
            Stream s;
            if (dice < 35) {
                if (login != kNoLogin)
                    Connect(random, login);
            } else if (dice < 60) {
                if (g_world.Pick(random, &s) && Disconnect(s) == 0)
                    g_world.Forget(s.handle);
            } else if (dice < 75) {
                if (g_world.Pick(random, &s)) {
                    const uint32_t op = 1 + random() % 2;
                    Call("Kestrion_StreamMediaControl", [&] { return Kestrion_StreamMediaControl(s.handle, op); });
                }
            } else if (dice < 80) {
                if (g_world.Pick(random, &s) && s.kind == kTalk) {
                    std::vector<uint8_t> bytes(320, static_cast<uint8_t>(dice));
                    KestrionVoiceData block{};
                    block.data = bytes.data();
                    block.length = static_cast<uint32_t>(bytes.size());
                    Call("Kestrion_VoiceStreamSend", [&] { return Kestrion_VoiceStreamSend(s.handle, &block); });
                }
            } else if (dice < 86) {
                // Log out and in again.
                uint32_t expected = login;
                if (login != kNoLogin && (*logins)[which].compare_exchange_strong(expected, kNoLogin)) {
                    Call("Kestrion_UserLogout", [&] { return Kestrion_UserLogout(login); });
                    g_world.ForgetLogin(login);
                    uint32_t fresh = 0;
                    if (LoginOnce(&fresh) == 0)
                        (*logins)[which].store(fresh);
                }
            } else if (dice < 96) {
                static const char* const kFaults[] = {"stream kill how=reset", "stream kill", "media reset",
                                                      "playback kill how=reset", "talk kill", "close",
                                                      "stream mute on", "stream mute off"};
                Device(kFaults[random() % (sizeof kFaults / sizeof kFaults[0])]);
            } else if (dice < 98) {
                Device("silence on");
                library.unlock();
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                Device("silence off");
            } else {
                // The library stops and starts again; the logins come back by hand.
                library.unlock();
                std::unique_lock<std::shared_mutex> alone(m_Library);
                Call("Kestrion_Stop", [] { return Kestrion_Stop(); });
                g_world.Clear();
                Call("Kestrion_Start", [] { return Kestrion_Start(); });
                for (auto& entry : *logins) {
                    uint32_t fresh = kNoLogin;
                    entry.store(LoginOnce(&fresh) == 0 ? fresh : kNoLogin);
                }
            }
            if (dice >= 60 && dice < 86)
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
        }
    }

    static constexpr uint32_t kNoLogin = 0xFFFFFFFFu;
    kst_emu::Emulator m_Emulator;
    std::mutex m_DeviceLock;
    std::shared_mutex m_Library;
};

uint32_t Setting(const char* name, uint32_t fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

TEST_F(Torture, EveryCallReturnsAndEverythingComesBack)
{
    const uint32_t seconds = Setting("KST_TORTURE_SECONDS", 20);
    const uint32_t loginCount = Setting("KST_TORTURE_LOGINS", 3);
    const uint32_t threadCount = Setting("KST_TORTURE_THREADS", 4);
    Watch::Get().Start();
    const int threadsAtStart = mediatest::ThreadCount();
    const int descriptorsAtStart = DescriptorCount();

    ASSERT_EQ(Kestrion_Start(), 0u);
    std::vector<std::atomic<uint32_t>> logins(loginCount);
    for (auto& login : logins) {
        uint32_t handle = kNoLogin;
        ASSERT_EQ(LoginOnce(&handle), 0u);
        login.store(handle);
    }
    g_running.store(true);
    const Clock::time_point begin = Clock::now();
    const Clock::time_point end = begin + std::chrono::seconds(seconds);
    std::vector<std::thread> hosts;
    for (uint32_t i = 0; i < threadCount; ++i)
        hosts.emplace_back([&, i] { Host(0x5eed + i, &logins, end); });
    for (std::thread& host : hosts)
        host.join();
    g_running.store(false);
    Device("silence off");
    EXPECT_EQ(Call("Kestrion_Stop", [] { return Kestrion_Stop(); }), 0u);
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    g_world.Clear();
    Watch::Get().Stop();

    const bool threadsBack = mediatest::WaitThreadCount(threadsAtStart - 1, 5000); // less the watchdog
    const int descriptorsAtEnd = DescriptorCount();
    const uint32_t handles = HandlesInUse();
    const uint32_t clients = client_test::ClientCount();
    std::printf("torture: %u s, %u logins, %u host threads: %llu calls, %.0f calls/s, largest call %.1f ms\n",
                seconds, loginCount, threadCount, static_cast<unsigned long long>(Watch::Get().Calls()),
                Watch::Get().Calls() / elapsed, Watch::Get().MaxNs() / 1e6);
    std::printf("torture: at the end threads %d (start %d), descriptors %d (start %d), handles %u, logins %u\n",
                mediatest::ThreadCount(), threadsAtStart - 1, descriptorsAtEnd, descriptorsAtStart, handles, clients);
    std::fflush(stdout);
    EXPECT_TRUE(threadsBack) << mediatest::ThreadCount() << " threads, " << threadsAtStart - 1 << " at the start";
    EXPECT_EQ(descriptorsAtEnd, descriptorsAtStart);
    EXPECT_EQ(handles, 0u);
    EXPECT_EQ(clients, 0u);
}

} // namespace
} // namespace torture
