// Downloads and uploads whose host calls back into the library from their callbacks, and
// releases of one transfer that meet: each table row is a callback kind, the call made
// from it and the teardown running beside it. Every call that could hang runs under a
// 10 s watchdog; a client freed under its own thread shows under the address sanitizer.
// Also: an upload whose local file shrinks after the connect still ends.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "races/watched.h"
#include "transfers/transfers_support.h"

using namespace transfers_test;

namespace {

constexpr uint32_t kBlock = 30720;
constexpr uint32_t kUnset = 0xFFFFFFFEu;

enum class Kind { eDownload, eUpload };

const char* KindName(Kind kind) { return kind == Kind::eDownload ? "download" : "upload"; }

class TransferReentry : public TransferFixture {
protected:
    // Connects a transfer of the kind (an upload of a fresh local file of `size` bytes).
    uint32_t Open(Kind kind, uint32_t* handle, const std::string& name, uint64_t size = 20 * kBlock)
    {
        if (kind == Kind::eDownload)
            return OpenDownload(handle, Path(name));
        WriteSeeded(Path(name), size, 5);
        return OpenUpload(handle, Path(name));
    }
    static uint32_t Control(Kind kind, uint32_t handle)
    {
        return kind == Kind::eDownload ? Kestrion_FileDownloadControl(handle, 1)
                                       : Kestrion_FileUploadControl(handle, 1);
    }
    static uint32_t Disconnect(Kind kind, uint32_t handle)
    {
        return kind == Kind::eDownload ? Kestrion_FileDownloadDisconnect(handle)
                                       : Kestrion_FileUploadDisconnect(handle);
    }
    // Runs `action` once, from the first callback of the kind that carries data (a
    // packet, or a block sent).
    static void OnFirstData(Kind kind, std::function<void(uint32_t)> action)
    {
        auto once = std::make_shared<std::atomic<bool>>(false);
        auto run = [once, action](uint32_t handle) {
            if (!once->exchange(true))
                action(handle);
        };
        if (kind == Kind::eDownload)
            DownloadRecorder::Get().SetAction([run](uint32_t h, const uint8_t* data, uint32_t) {
                if (data != nullptr)
                    run(h);
            });
        else
            UploadRecorder::Get().SetAction([run](uint32_t h, const tagFileUploadProgress& p) {
                if (p.status == 0)
                    run(h);
            });
    }
    static void ClearActions()
    {
        DownloadRecorder::Get().SetAction(nullptr);
        UploadRecorder::Get().SetAction(nullptr);
    }
    // Whether the transfer ran to its end on the device's side.
    bool Finished(Kind kind, const std::string& flag)
    {
        if (kind == Kind::eDownload)
            return WaitFor([] { return DownloadRecorder::Get().CountEnds(0) == 1; }, 10000);
        return m_Emulator.WaitForLine(
                   [&](const std::string& line) {
                       return line.compare(0, 13, "XFERUPLOADED ") == 0 && kst_emu::LogField(line, "flag") == flag;
                   },
                   10000) != "";
    }
    // The release requests the device got for the transfer `flag`.
    size_t Releases(Kind kind, const std::string& flag)
    {
        size_t n = 0;
        for (const std::string& line : m_Emulator.LogLines("XFERRELEASE kind=" + std::string(KindName(kind))))
            n += kst_emu::LogField(line, "flag") == flag ? 1 : 0;
        return n;
    }
    // Waits (on a library thread) until the device got the release of `flag`.
    bool ReleaseSeen(Kind kind, const std::string& flag)
    {
        return m_Emulator.WaitForLine(
                   [&](const std::string& line) {
                       return line.compare(0, 12, "XFERRELEASE ") == 0 &&
                              kst_emu::LogField(line, "kind") == KindName(kind) &&
                              kst_emu::LogField(line, "flag") == flag;
                   },
                   5000) != "";
    }
};

// A logout or the library stop from inside a callback gives 1 and changes nothing: the
// transfer runs on to its end and its own release still works.
TEST_F(TransferReentry, StopAndLogoutFromInsideACallbackFailFast)
{
    struct Case {
        Kind kind;
        const char* call;
        std::function<uint32_t(uint32_t login)> make;
    };
    const Case cases[] = {
        {Kind::eDownload, "stop", [](uint32_t) { return Kestrion_Stop(); }},
        {Kind::eDownload, "logout", [](uint32_t login) { return Kestrion_UserLogout(login); }},
        {Kind::eUpload, "stop", [](uint32_t) { return Kestrion_Stop(); }},
        {Kind::eUpload, "logout", [](uint32_t login) { return Kestrion_UserLogout(login); }},
    };
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=100000 packet=1000 window=1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + " callback calls " + c.call);
        DownloadRecorder::Get().Clear();
        UploadRecorder::Get().Clear();
        if (m_dwLogin == 0xFFFFFFFFu) {
            ASSERT_EQ(Login(&m_dwLogin), 0u);
        }
        uint32_t handle = kUnset;
        ASSERT_EQ(Open(c.kind, &handle, "inside.bin"), 0u);
        const std::string flag = LastFlag(KindName(c.kind));
        std::atomic<uint32_t> inside{kUnset};
        const uint32_t login = m_dwLogin;
        OnFirstData(c.kind, [&inside, &c, login](uint32_t) { inside.store(c.make(login)); });
        ASSERT_EQ(Control(c.kind, handle), 0u);
        ASSERT_TRUE(WaitFor([&] { return inside.load() != kUnset; }, 10000));
        EXPECT_EQ(inside.load(), 1u);
        if (inside.load() == 0 && std::string(c.call) == "logout")
            m_dwLogin = 0xFFFFFFFFu; // gone after all
        EXPECT_TRUE(Finished(c.kind, flag)) << TransferLine(flag);
        ClearActions();
        EXPECT_EQ(racetest::Watched("disconnect", [&] { return Disconnect(c.kind, handle); }), 0u);
        EXPECT_EQ(Releases(c.kind, flag), 1u);
    }
}

// A transfer's own release from inside its callback would wait for that very thread: it
// goes to the destroyer, the call gives 0, and the handle is freed soon after with one
// release request.
TEST_F(TransferReentry, OwnReleaseFromInsideACallbackIsHandedOn)
{
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=100000 packet=1000 window=1"));
    for (Kind kind : {Kind::eDownload, Kind::eUpload}) {
        SCOPED_TRACE(KindName(kind));
        uint32_t handle = kUnset;
        ASSERT_EQ(Open(kind, &handle, "own.bin"), 0u);
        const std::string flag = LastFlag(KindName(kind));
        std::atomic<uint32_t> inside{kUnset};
        OnFirstData(kind, [&inside, kind](uint32_t h) { inside.store(Disconnect(kind, h)); });
        ASSERT_EQ(Control(kind, handle), 0u);
        ASSERT_TRUE(WaitFor([&] { return inside.load() != kUnset; }, 10000));
        EXPECT_EQ(inside.load(), 0u);
        EXPECT_TRUE(WaitFor([&] { return Control(kind, handle) == 3u; }, 10000));
        ClearActions();
        EXPECT_EQ(Releases(kind, flag), 1u);
    }
}

// One transfer's callback releases a second transfer of the same kind while the first
// is being released by the host or by its login's logout: both return.
TEST_F(TransferReentry, ACallbackReleasesAnotherWhileItsOwnIsReleased)
{
    struct Case {
        Kind kind;
        bool logout; // the first transfer goes with its login, else by its handle
    };
    const Case cases[] = {
        {Kind::eDownload, false},
        {Kind::eUpload, false},
        {Kind::eDownload, true},
        {Kind::eUpload, true},
    };
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=100000 packet=1000 window=1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(KindName(c.kind)) + (c.logout ? " by logout" : " by its handle"));
        DownloadRecorder::Get().Clear();
        UploadRecorder::Get().Clear();
        if (m_dwLogin == 0xFFFFFFFFu) {
            ASSERT_EQ(Login(&m_dwLogin), 0u);
        }
        uint32_t first = kUnset, second = kUnset;
        ASSERT_EQ(Open(c.kind, &first, "first.bin"), 0u);
        const std::string firstFlag = LastFlag(KindName(c.kind));
        ASSERT_EQ(Open(c.kind, &second, "second.bin"), 0u);
        const std::string secondFlag = LastFlag(KindName(c.kind));
        std::atomic<uint32_t> inside{kUnset};
        std::atomic<bool> entered{false};
        // The callback lets the first transfer's release get under way (the device has
        // its release request), then releases the second one.
        OnFirstData(c.kind, [&, first](uint32_t h) {
            if (h != first)
                return;
            entered.store(true);
            ReleaseSeen(c.kind, firstFlag);
            inside.store(Disconnect(c.kind, second));
        });
        ASSERT_EQ(Control(c.kind, first), 0u);
        ASSERT_TRUE(WaitFor([&] { return entered.load(); }, 10000));
        if (c.logout) {
            EXPECT_EQ(racetest::Watched("logout", [&] { return Kestrion_UserLogout(m_dwLogin); }), 0u);
            m_dwLogin = 0xFFFFFFFFu;
        } else {
            EXPECT_EQ(racetest::Watched("disconnect", [&] { return Disconnect(c.kind, first); }), 0u);
        }
        ASSERT_TRUE(WaitFor([&] { return inside.load() != kUnset; }, 10000));
        EXPECT_EQ(inside.load(), 0u);
        ClearActions();
        EXPECT_EQ(Disconnect(c.kind, first), 3u);
        EXPECT_EQ(Disconnect(c.kind, second), 3u);
        EXPECT_EQ(Releases(c.kind, firstFlag), 1u);
        EXPECT_EQ(Releases(c.kind, secondFlag), 1u);
    }
}

// A host's release and its login's logout at once: the device hears one release
// request, and the transfer's slot and media connection are given back once.
TEST_F(TransferReentry, AReleaseThatMeetsALogoutGoesOutOnce)
{
    constexpr int kRounds = 12;
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=5000000 packet=1000 window=1"));
    for (Kind kind : {Kind::eDownload, Kind::eUpload}) {
        SCOPED_TRACE(KindName(kind));
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            if (m_dwLogin == 0xFFFFFFFFu) {
                ASSERT_EQ(Login(&m_dwLogin), 0u);
            }
            uint32_t handle = kUnset;
            ASSERT_EQ(Open(kind, &handle, "race.bin", 100ull * kBlock), 0u);
            const std::string flag = LastFlag(KindName(kind));
            ASSERT_EQ(Control(kind, handle), 0u);
            std::atomic<int> ready{0};
            std::atomic<uint32_t> released{kUnset};
            const uint32_t login = m_dwLogin;
            std::thread releaser([&] {
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                released.store(Disconnect(kind, handle));
            });
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            EXPECT_EQ(racetest::Watched("logout", [&] { return Kestrion_UserLogout(login); }), 0u);
            releaser.join();
            m_dwLogin = 0xFFFFFFFFu;
            // 0 the host's release went out; 1 the logout's did; 3 the logout had ended
            // before the host looked the handle up.
            const uint32_t code = released.load();
            EXPECT_TRUE(code == 0u || code == 1u || code == 3u) << code;
            EXPECT_EQ(Disconnect(kind, handle), 3u);
            EXPECT_EQ(Releases(kind, flag), 1u) << TransferLine(flag);
        }
    }
}

// A host's release that finds the logout releasing the same transfer returns only when
// that release has ended: no callback of the transfer runs any more once it has
// returned (the host may free what its callback uses).
TEST_F(TransferReentry, AReleaseThatFindsTheLogoutsReleaseWaitsForItsCallbacks)
{
    ASSERT_TRUE(m_Emulator.Ok("transfer file size=100000 packet=1000 window=1"));
    for (Kind kind : {Kind::eDownload, Kind::eUpload}) {
        SCOPED_TRACE(KindName(kind));
        if (m_dwLogin == 0xFFFFFFFFu) {
            ASSERT_EQ(Login(&m_dwLogin), 0u);
        }
        uint32_t handle = kUnset;
        ASSERT_EQ(Open(kind, &handle, "wait.bin"), 0u);
        const std::string flag = LastFlag(KindName(kind));
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false, active = false, hostReturned = false;
        // The callback holds the logout's release in its join until the host's release
        // has returned, or for a second at most.
        OnFirstData(kind, [&](uint32_t) {
            std::unique_lock<std::mutex> guard(lock);
            entered = active = true;
            changed.notify_all();
            changed.wait_for(guard, std::chrono::seconds(1), [&] { return hostReturned; });
            active = false;
        });
        ASSERT_EQ(Control(kind, handle), 0u);
        {
            std::unique_lock<std::mutex> guard(lock);
            ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return entered; }));
        }
        const uint32_t login = m_dwLogin;
        std::atomic<uint32_t> logout{kUnset};
        std::thread logoutThread([&] { logout.store(Kestrion_UserLogout(login)); });
        ASSERT_TRUE(ReleaseSeen(kind, flag)) << "the logout's release is under way";
        const uint32_t released = racetest::Watched("disconnect", [&] { return Disconnect(kind, handle); });
        bool stillInside = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            stillInside = active;
            hostReturned = true;
            changed.notify_all();
        }
        logoutThread.join();
        m_dwLogin = 0xFFFFFFFFu;
        ClearActions();
        EXPECT_FALSE(stillInside) << "the release returned while a callback of its transfer ran";
        EXPECT_EQ(released, 1u) << "the logout had the transfer";
        EXPECT_EQ(logout.load(), 0u);
        EXPECT_EQ(Releases(kind, flag), 1u);
    }
}

// The local file shrinks after the connect: the read that finds nothing before the
// announced size is the end of the data. The host hears status 7 once, and the device
// gets the end and what the file still had.
TEST_F(TransferReentry, AnUploadWhoseFileShrinksEnds)
{
    struct Case {
        uint64_t size, shrunk;
    };
    const Case cases[] = {{100000, 40000}, {100000, 0}, {3 * kBlock, kBlock}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " to " + std::to_string(c.shrunk));
        UploadRecorder::Get().Clear();
        const std::string local = Path("shrink.bin");
        WriteSeeded(local, c.size, 7);
        uint32_t handle = kUnset;
        ASSERT_EQ(OpenUpload(&handle, local), 0u);
        const std::string flag = LastFlag("upload");
        ASSERT_EQ(::truncate(local.c_str(), static_cast<off_t>(c.shrunk)), 0);
        ASSERT_EQ(Kestrion_FileUploadControl(handle, 1), 0u);
        ASSERT_TRUE(Finished(Kind::eUpload, flag)) << TransferLine(flag);
        const std::string line = TransferLine(flag);
        EXPECT_EQ(TransferCount("received", flag), c.shrunk) << line;
        EXPECT_EQ(TransferCount("ends", flag), 1u) << line;
        EXPECT_EQ(UploadRecorder::Get().Count(7), 1u);
        EXPECT_EQ(UploadRecorder::Get().Count(0), (c.shrunk + kBlock - 1) / kBlock);
        EXPECT_EQ(Kestrion_FileUploadDisconnect(handle), 0u);
    }
}

} // namespace
