// Host calls made from inside a stream's own frame callback: the stream's disconnect is
// finished once the callback has returned; a logout or a library stop fails fast.
#include "livemgr/livemgr_support.h"

namespace livemgr_test {
namespace {

// Calls logout, library stop and disconnect from inside a stream's frame callback, and checks the
// results on the test thread. Callback and test share g_in, where 0xFFFF means "no result yet".
// Reset has to run before a stream is connected, because the callback reads the login and the kind
// of stream from g_in. The test then sends a frame, polls the disconnect result, and finally
// checks that the stream is gone while the login can still open another.
struct InCallback {
    std::atomic<int> calls{0};
    std::atomic<uint32_t> disconnect{0xFFFF};
    std::atomic<uint32_t> logout{0xFFFF};
    std::atomic<uint32_t> stop{0xFFFF};
    std::atomic<uint32_t> login{0};
    bool desktop = false;
};
InCallback g_in;

uint32_t DisconnectFromCallback(uint32_t handle, KestrionRealFrameInfo*, uint32_t)
{
    // fetch_add returns the old count, so the first frame alone gets past this; a later frame must
    // not repeat the calls.
    if (g_in.calls.fetch_add(1) != 0)
        return 0;
    g_in.logout.store(Kestrion_UserLogout(g_in.login.load()));
    g_in.stop.store(Kestrion_Stop());
    // Stored last: the test waits on this field, so once it changes the logout and stop results
    // are already there.
    g_in.disconnect.store(g_in.desktop ? Kestrion_RemoteDesktopDisconnect(handle)
                                       : Kestrion_RealStreamDisconnect(handle));
    return 0;
}

class StreamCallbacks : public StreamFixture {
protected:
    void Reset(bool desktop)
    {
        g_in.calls.store(0);
        g_in.disconnect.store(0xFFFF);
        g_in.logout.store(0xFFFF);
        g_in.stop.store(0xFFFF);
        g_in.login.store(m_dwLogin);
        g_in.desktop = desktop;
    }
};

TEST_F(StreamCallbacks, LiveDisconnectFromItsCallback)
{
    Reset(false);
    uint32_t handle = 0;
    ASSERT_EQ(Connect(&handle), 0u);
    ASSERT_EQ(Kestrion_StreamMediaCB(handle, &DisconnectFromCallback, 0), 0u);
    ASSERT_EQ(Kestrion_StreamMediaControl(handle, 1), 0u);
    ASSERT_TRUE(WaitCount(138, 1, 2000));
    ASSERT_TRUE(SendFrames(1, 32));
    ASSERT_TRUE(client_test::WaitFor([] { return g_in.disconnect.load() != 0xFFFF; }, 3000));
    EXPECT_EQ(g_in.disconnect.load(), 0u);
    EXPECT_EQ(g_in.logout.load(), 1u);
    EXPECT_EQ(g_in.stop.load(), 1u);
    // The stream ends: destroy request sent, handle released.
    EXPECT_TRUE(WaitCount(142, 1, 3000));
    // The disconnect is completed after the callback returns, so the released handle, answered
    // with 3, has to be polled for.
    EXPECT_TRUE(client_test::WaitFor([&] { return Kestrion_RealStreamDisconnect(handle) == 3u; }, 3000));
    EXPECT_EQ(client_test::ClientOf(m_dwLogin)->GetRealStreamManager()->CheckStream(0), 1u);
    // The library and the login still work.
    uint32_t next = 0;
    EXPECT_EQ(Connect(&next), 0u);
}

TEST_F(StreamCallbacks, DesktopDisconnectFromItsCallback)
{
    Reset(true);
    uint32_t handle = 0;
    ASSERT_EQ(ConnectDesktop(&handle), 0u);
    ASSERT_EQ(Kestrion_RemoteDesktopMediaCB(handle, &DisconnectFromCallback, 0), 0u);
    ASSERT_TRUE(SendFrames(1, 32));
    ASSERT_TRUE(client_test::WaitFor([] { return g_in.disconnect.load() != 0xFFFF; }, 3000));
    EXPECT_EQ(g_in.disconnect.load(), 0u);
    EXPECT_TRUE(WaitCount(263, 1, 3000));
    EXPECT_TRUE(client_test::WaitFor([&] { return Kestrion_RemoteDesktopDisconnect(handle) == 3u; }, 3000));
    // The desktop pool has a single slot, so this connect can succeed only if the callback's
    // disconnect really freed it.
    uint32_t again = 0;
    EXPECT_EQ(ConnectDesktop(&again), 0u);
}

} // namespace
} // namespace livemgr_test
