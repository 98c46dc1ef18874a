// Races between a stream's own receive thread and the host's other threads: a deferred
// job that outlives its handle, a callback that connects while its login is logged out,
// and a start or stop from the own callback while a disconnect waits for that thread.
// Every call that could hang runs under a watchdog that ends the test run with a message.
#include <condition_variable>
#include <mutex>

#include "destroyer.h"
#include "livemgr/livemgr_support.h"
#include "races/watched.h"

namespace livemgr_test {
namespace {

using ZEP_ApplicationLayer::eDestroyResourceType;
using ZEP_ApplicationLayer::IDestroy;
using ZEP_ApplicationLayer::tagDestroyParameter;
using racetest::Watched;

// A job type of the test's own that holds the destroyer thread until opened, so that the
// jobs queued behind it run only when the test says.
constexpr eDestroyResourceType kGateJob = static_cast<eDestroyResourceType>(30);

class Gate : public IDestroy {
public:
    uint32_t Destroy(const tagDestroyParameter*) override
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        ++m_dwRuns;
        m_Changed.notify_all();
        m_Changed.wait_for(guard, std::chrono::seconds(10), [this] { return m_bOpen; });
        return 0;
    }
    void Close()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bOpen = false;
    }
    void Open()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bOpen = true;
        m_Changed.notify_all();
    }
    bool WaitRuns(uint32_t n)
    {
        std::unique_lock<std::mutex> guard(m_Lock);
        return m_Changed.wait_for(guard, std::chrono::seconds(5), [&] { return m_dwRuns >= n; });
    }
    static void Push()
    {
        tagDestroyParameter job{};
        job.m_adwWord[0] = kGateJob;
        GetGlobalObject().GetDestroyer().Push(&job);
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bOpen = true;
    uint32_t m_dwRuns = 0;
};

struct InCallback {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> result{0xFFFF};
    std::atomic<bool> desktop{false};
    std::atomic<uint32_t> operation{0}; // 0 disconnect, 1 start, 2 stop, 3 connect
    std::atomic<uint32_t> login{0};
    std::atomic<bool> inside{false};
    // The callback waits until another thread has begun to disconnect its stream (the
    // disconnect marks the stream stopped before it waits for this thread).
    std::atomic<bool> awaitDisconnect{false};
};
InCallback g_in;

bool StreamStopped(uint32_t login, bool desktop)
{
    ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(login);
    if (client == nullptr)
        return true;
    uint8_t started = 1;
    if (desktop) {
        ZEP_ApplicationLayer::IRemoteDesktopRealStream* stream = nullptr;
        if (client->GetRemoteDesktopRealStreamManager()->Stream(0, &stream) != 0 || stream == nullptr)
            return true;
        stream->GetState(&started, nullptr, nullptr, nullptr);
    } else {
        ZEP_ApplicationLayer::IRealStream* stream = nullptr;
        if (client->GetRealStreamManager()->Stream(0, &stream) != 0 || stream == nullptr)
            return true;
        stream->GetState(&started, nullptr, nullptr, nullptr);
    }
    return started == 0;
}

uint32_t OnceFromCallback(uint32_t handle, KestrionRealFrameInfo*, uint32_t)
{
    if (g_in.calls.fetch_add(1) != 0)
        return 0;
    g_in.inside.store(true);
    if (g_in.awaitDisconnect.load()) {
        for (int i = 0; i < 1000 && !StreamStopped(g_in.login.load(), g_in.desktop.load()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // into the wait for this thread
    }
    uint32_t result = 0;
    switch (g_in.operation.load()) {
    case 0:
        result = g_in.desktop.load() ? Kestrion_RemoteDesktopDisconnect(handle) : Kestrion_RealStreamDisconnect(handle);
        break;
    case 1:
    case 2:
        result = Kestrion_StreamMediaControl(handle, g_in.operation.load());
        break;
    default: {
        KestrionRealStreamPara para{};
        para.channel = 1;
        para.mode = 1;
        para.type = 1;
        uint32_t other = 0;
        result = Kestrion_RealStreamConnect(&other, g_in.login.load(), &para);
        break;
    }
    }
    g_in.result.store(result);
    return 0;
}

class StreamRaces : public StreamFixture {
protected:
    void SetUp() override
    {
        StreamFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(GetGlobalObject().GetDestroyer().Register(kGateJob, &m_Gate), 0u);
        g_in.calls.store(0);
        g_in.result.store(0xFFFF);
        g_in.operation.store(0);
        g_in.login.store(m_dwLogin);
        g_in.inside.store(false);
        g_in.awaitDisconnect.store(false);
        g_in.desktop.store(false);
    }
    void TearDown() override
    {
        m_Gate.Open();
        GetGlobalObject().GetDestroyer().Unregister(kGateJob);
        StreamFixture::TearDown();
    }
    uint32_t ConnectKind(bool desktop, uint32_t* handle)
    {
        if (desktop)
            return ConnectDesktop(handle);
        const uint32_t result = Connect(handle);
        return result != 0 ? result : Kestrion_StreamMediaControl(*handle, 1);
    }
    uint32_t SetCallback(bool desktop, uint32_t handle)
    {
        return desktop ? Kestrion_RemoteDesktopMediaCB(handle, &OnceFromCallback, 0)
                       : Kestrion_StreamMediaCB(handle, &OnceFromCallback, 0);
    }
    // Waits until every job pushed so far has run: one more gate job passes.
    bool DrainDestroyer(uint32_t runsSoFar)
    {
        m_Gate.Open();
        Gate::Push();
        return m_Gate.WaitRuns(runsSoFar + 1);
    }

    mediatest::LogCapture m_Log;
    Gate m_Gate;
};

// A disconnect deferred from the callback waits behind the gate; meanwhile the host
// disconnects the stream itself and connects a new one, which gets the same handle. The
// job, run then, must leave the new stream alone.
TEST_F(StreamRaces, DeferredDisconnectAfterHandleReuseLeavesTheNewStream)
{
    for (const bool desktop : {false, true}) {
        SCOPED_TRACE(desktop ? "remote desktop" : "live");
        const int64_t destroyId = desktop ? 263 : 142;
        const size_t destroysBefore = Count(destroyId);
        g_in.calls.store(0);
        g_in.result.store(0xFFFF);
        g_in.desktop.store(desktop);
        g_in.operation.store(0);
        uint32_t handle = 0;
        ASSERT_EQ(ConnectKind(desktop, &handle), 0u);
        ASSERT_EQ(SetCallback(desktop, handle), 0u);
        m_Gate.Close();
        Gate::Push();
        ASSERT_TRUE(m_Gate.WaitRuns(desktop ? 3 : 1)) << "the destroyer holds at the gate";
        ASSERT_TRUE(SendFrames(1, 32));
        ASSERT_TRUE(client_test::WaitFor([] { return g_in.result.load() != 0xFFFF; }, 3000));
        EXPECT_EQ(g_in.result.load(), 0u) << "handed to the destroyer";

        EXPECT_EQ(Watched("disconnect", [&] {
                      return desktop ? Kestrion_RemoteDesktopDisconnect(handle) : Kestrion_RealStreamDisconnect(handle);
                  }),
                  0u);
        EXPECT_TRUE(WaitCount(destroyId, destroysBefore + 1, 3000));
        uint32_t again = 0;
        ASSERT_EQ(ConnectKind(desktop, &again), 0u);
        ASSERT_EQ(again, handle) << "the lowest free handle is handed out again";

        mediatest::LogCapture::Clear();
        ASSERT_TRUE(DrainDestroyer(desktop ? 3 : 1));
        EXPECT_EQ(mediatest::LogCapture::Count({"skipped", "released or reused"}), 1u);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(Count(destroyId), destroysBefore + 1) << "the new stream was not torn down";
        if (!desktop) {
            EXPECT_EQ(Kestrion_StreamMediaControl(again, 2), 0u) << "the new stream still works";
        }
        EXPECT_EQ(desktop ? Kestrion_RemoteDesktopDisconnect(again) : Kestrion_RealStreamDisconnect(again), 0u);
        EXPECT_TRUE(WaitCount(destroyId, destroysBefore + 2, 3000));
    }
}

// The callback connects another stream of its login while the host logs that login out:
// the logout waits for the callback's thread and must not hold what the connect needs.
TEST_F(StreamRaces, CallbackConnectingDuringLogoutDoesNotHangTheLogout)
{
    g_in.operation.store(3);
    g_in.awaitDisconnect.store(true);
    uint32_t handle = 0;
    ASSERT_EQ(ConnectKind(false, &handle), 0u);
    ASSERT_EQ(SetCallback(false, handle), 0u);
    ASSERT_TRUE(SendFrames(1, 32));
    ASSERT_TRUE(client_test::WaitFor([] { return g_in.inside.load(); }, 3000));
    const uint32_t login = m_dwLogin;
    EXPECT_EQ(Watched("logout", [login] { return Kestrion_UserLogout(login); }), 0u);
    ASSERT_TRUE(client_test::WaitFor([] { return g_in.result.load() != 0xFFFF; }, 3000));
    EXPECT_NE(g_in.result.load(), 0u) << "no stream is made on a login being logged out";
    EXPECT_EQ(client_test::ClientCount(), 0u);
}

// Start and stop from the stream's own callback while another thread disconnects the
// stream: the disconnect holds the operation lock and waits for the callback's thread.
TEST_F(StreamRaces, StartAndStopFromTheOwnCallbackDuringADisconnect)
{
    for (const uint32_t operation : {1u, 2u}) {
        SCOPED_TRACE(operation == 1 ? "start" : "stop");
        g_in.calls.store(0);
        g_in.result.store(0xFFFF);
        g_in.operation.store(operation);
        g_in.inside.store(false);
        g_in.awaitDisconnect.store(true);
        uint32_t handle = 0;
        ASSERT_EQ(ConnectKind(false, &handle), 0u);
        ASSERT_EQ(SetCallback(false, handle), 0u);
        ASSERT_TRUE(SendFrames(1, 32));
        ASSERT_TRUE(client_test::WaitFor([] { return g_in.inside.load(); }, 3000));
        EXPECT_EQ(Watched("disconnect", [handle] { return Kestrion_RealStreamDisconnect(handle); }), 0u);
        ASSERT_TRUE(client_test::WaitFor([] { return g_in.result.load() != 0xFFFF; }, 3000));
        EXPECT_EQ(g_in.result.load(), 0u) << "handed to the destroyer";
        uint32_t runs = operation == 1 ? 0 : 1;
        ASSERT_TRUE(DrainDestroyer(runs));
        EXPECT_EQ(Kestrion_RealStreamDisconnect(handle), 3u) << "the stream is gone";
    }
}

} // namespace
} // namespace livemgr_test
