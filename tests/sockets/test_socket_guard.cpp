// The socket guard: start and stop refusals, registrations, ageing that shuts down (and
// never closes) a socket whose send stays blocked, and a guarded send into a peer that
// never reads, with ageing on and off.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "globalobject.h"
#include "socketfacade.h"
#include "socketguard.h"
#include "sockets/sockets_support.h"

using namespace sockets_test;
using ZEP_System::CSocketFacade;
using ZEP_System::CSocketGuard;
using ZEP_System::tagStateLine;

namespace {

uint32_t Sessions(CSocketGuard& guard)
{
    uint32_t count = 99;
    guard.GetSessionCount(&count);
    return count;
}

std::string TimeOutLine(int socket)
{
    return "[Brannock] CSocketGuard::RunTask socket:" + std::to_string(socket) + " Block TimeOut.\n";
}

size_t CountExact(const LogCapture& log, const std::string& wanted)
{
    size_t n = 0;
    for (const std::string& line : log.Lines())
        n += line == wanted ? 1 : 0;
    return n;
}

// A connection whose receiving end never reads, with small buffers on both sides, so
// that a large send blocks.
struct CStalledPair {
    CStalledPair() { m_bOk = RawPair(&m_Sender, &m_Receiver, 4096, 4096); }
    bool m_bOk = false;
    CFd m_Sender;
    CFd m_Receiver;
};

// Stops a started guard when a test leaves early, so no timer outlives the test.
struct CStopAtEnd {
    explicit CStopAtEnd(CSocketGuard* guard) : m_pGuard(guard) {}
    ~CStopAtEnd()
    {
        if (m_pGuard != nullptr)
            m_pGuard->Stop();
    }
    uint32_t Stop()
    {
        CSocketGuard* guard = m_pGuard;
        m_pGuard = nullptr;
        return guard->Stop();
    }
    CSocketGuard* m_pGuard;
};

} // namespace

TEST(SocketGuard, StartAndStopAreRefusedTwice)
{
    LogCapture log;
    CSocketGuard guard;
    EXPECT_EQ(guard.AddSession(5), 0u);
    EXPECT_EQ(Sessions(guard), 0u) << "nothing is registered while the guard is not started";
    guard.SetWorkState(1);
    EXPECT_EQ(guard.Start(10000, 6), 0u);
    uint8_t state = 9;
    guard.GetWorkState(&state);
    EXPECT_EQ(state, 0) << "ageing is off after every start";
    EXPECT_EQ(guard.Start(10000, 6), 1u);
    EXPECT_EQ(log.Count({"[Velmarkit] client/src/src/socketguard.cpp ZEP_System::CSocketGuard::Start ", "Failed.\n"}),
              1u);
    EXPECT_EQ(guard.Stop(), 0u);
    EXPECT_EQ(guard.Stop(), 1u);
    EXPECT_EQ(log.Count({"ZEP_System::CSocketGuard::Stop ", "Failed.\n"}), 1u);
    EXPECT_EQ(guard.Start(10000, 6), 0u) << "a stopped guard starts again";
    EXPECT_EQ(guard.Stop(), 0u);
}

TEST(SocketGuard, RegistrationsAndMarkers)
{
    CSocketGuard guard;
    ASSERT_EQ(guard.Start(60000, 6), 0u);
    guard.AddSession(7);
    guard.AddSession(7); // two sends on one socket from two threads
    guard.AddSession(8);
    EXPECT_EQ(Sessions(guard), 3u);
    tagStateLine control;
    tagStateLine thread;
    guard.GetState(&control, &thread);
    EXPECT_EQ(control.Value(), 0);
    EXPECT_EQ(control.Line(), 116);
    guard.RemoveSession(7);
    EXPECT_EQ(Sessions(guard), 2u) << "one record per removal";
    guard.RemoveSession(9);
    EXPECT_EQ(Sessions(guard), 2u) << "an unknown socket changes nothing";
    guard.GetState(&control, &thread);
    EXPECT_EQ(control.Line(), 143);
    guard.RemoveSession(7);
    guard.RemoveSession(8);
    EXPECT_EQ(Sessions(guard), 0u);
    EXPECT_EQ(guard.Stop(), 0u);
    EXPECT_EQ(Sessions(guard), 0u);
}

// Sends register and unregister while the guard starts and stops: a registration that
// passed the started check just before a stop must still find a working lock and a
// list it may change, and leaves nothing behind once the guard is stopped.
TEST(SocketGuard, RegistrationsRacingStartAndStopLeaveNothingBehind)
{
    CSocketGuard guard;
    std::atomic<bool> done{false};
    std::thread senders[4];
    for (uint32_t t = 0; t < 4; ++t) {
        senders[t] = std::thread([&guard, &done, t] {
            for (uint32_t i = 0; !done.load(); ++i) {
                const uint32_t socket = 100 + t * 16 + (i % 16);
                guard.AddSession(socket);
                guard.RemoveSession(socket);
            }
        });
    }
    for (int cycle = 0; cycle < 300; ++cycle) {
        ASSERT_EQ(guard.Start(60000, 6), 0u);
        std::this_thread::yield();
        ASSERT_EQ(guard.Stop(), 0u);
        EXPECT_EQ(Sessions(guard), 0u);
    }
    done.store(true);
    for (std::thread& sender : senders)
        sender.join();
    ASSERT_EQ(guard.Start(60000, 6), 0u);
    EXPECT_EQ(Sessions(guard), 0u) << "no registration outlives a stop";
    EXPECT_EQ(guard.Stop(), 0u);
}

// An expired record's socket is shut down, not closed: the peer sees the end of the
// connection while the handle stays open for its owner to close.
TEST(SocketGuard, ExpiredSocketIsShutDownNotClosed)
{
    LogCapture log;
    CFd a, b;
    ASSERT_TRUE(RawPair(&a, &b));
    CSocketGuard guard;
    ASSERT_EQ(guard.Start(50, 1), 0u);
    CStopAtEnd stopper(&guard);
    guard.AddSession(static_cast<uint32_t>(a.Get()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Sessions(guard), 1u) << "ageing is off: the record stays";
    EXPECT_EQ(CountExact(log, TimeOutLine(a.Get())), 0u);

    guard.SetWorkState(1);
    for (int i = 0; i < 200 && Sessions(guard) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Sessions(guard), 0u);
    EXPECT_EQ(CountExact(log, TimeOutLine(a.Get())), 1u);
    char byte = 0;
    EXPECT_EQ(::recv(b.Get(), &byte, 1, 0), 0) << "the peer sees the connection end";
    EXPECT_GE(::fcntl(a.Get(), F_GETFD), 0) << "the handle is still open";
    tagStateLine control;
    tagStateLine thread;
    guard.GetState(&control, &thread);
    EXPECT_EQ(thread.Line(), 178);
    EXPECT_EQ(stopper.Stop(), 0u);
}

// A guarded send into a peer that never reads: with ageing on the guard ends it, the send
// returns 1 and the sender's own removal finds no record.
TEST(SocketGuard, BlockedGuardedSendTimesOut)
{
    CSocketGuard& guard = GetGlobalObject().GetSocketGuard();
    ASSERT_EQ(guard.Start(100, 2), 0u);
    CStopAtEnd stopper(&guard);
    guard.SetWorkState(1);
    CStalledPair pair;
    ASSERT_TRUE(pair.m_bOk);
    LogCapture log;
    CSocketFacade facade;
    std::vector<char> data(8 << 20, 's');
    const int64_t begin = NowMs();
    CWatchdog watchdog(pair.m_Sender.Get(), 10000);
    uint32_t result = facade.Send(static_cast<uint32_t>(pair.m_Sender.Get()), data.data(),
                                  static_cast<uint32_t>(data.size()), 1);
    const int64_t elapsed = NowMs() - begin;
    EXPECT_FALSE(watchdog.Cancel()) << "the guard, not the test, ended the send";
    EXPECT_EQ(result, 1u);
    EXPECT_GE(elapsed, 150) << "at least the tick limit passed";
    EXPECT_EQ(CountExact(log, TimeOutLine(pair.m_Sender.Get())), 1u);
    // The guard's shutdown writes the facade's line for it, as every socket operation does.
    const std::string shutdownTail = " h:" + std::to_string(pair.m_Sender.Get()) + ".\n";
    EXPECT_EQ(log.Count({"[Brannock] client/src/src/socketfacade.cpp ZEP_System::CSocketFacade::Shutdown ",
                         shutdownTail.c_str()}),
              1u);
    EXPECT_EQ(log.Count({"ZEP_System::CSocketFacade::Send", "Failed:"}), 1u);
    EXPECT_EQ(Sessions(guard), 0u);
    EXPECT_EQ(stopper.Stop(), 0u);
}

// With ageing off a blocked guarded send is left alone for as long as it blocks; its
// record stays until the send completes.
TEST(SocketGuard, BlockedSendIsLeftAloneWhileAgeingIsOff)
{
    CSocketGuard& guard = GetGlobalObject().GetSocketGuard();
    ASSERT_EQ(guard.Start(50, 1), 0u);
    CStopAtEnd stopper(&guard);
    CStalledPair pair;
    ASSERT_TRUE(pair.m_bOk);
    LogCapture log;
    CWatchdog watchdog(pair.m_Sender.Get(), 15000);
    const size_t total = 2 << 20;
    std::atomic<int> result{-1};
    std::thread sender([&] {
        CSocketFacade facade;
        std::vector<char> data(total, 'o');
        result = static_cast<int>(
            facade.Send(static_cast<uint32_t>(pair.m_Sender.Get()), data.data(), static_cast<uint32_t>(total), 1));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(result.load(), -1) << "still blocked";
    EXPECT_EQ(Sessions(guard), 1u);
    // Drain the peer so that the send completes (bounded: a few seconds at most).
    size_t received = 0;
    std::vector<char> buffer(65536);
    for (int i = 0; i < 100000 && received < total; ++i) {
        struct pollfd p = {pair.m_Receiver.Get(), POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            break;
        ssize_t n = ::recv(pair.m_Receiver.Get(), buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        received += static_cast<size_t>(n);
    }
    sender.join();
    EXPECT_FALSE(watchdog.Cancel());
    EXPECT_EQ(received, total);
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(Sessions(guard), 0u);
    EXPECT_EQ(log.Count({"Block TimeOut"}), 0u);
    EXPECT_EQ(stopper.Stop(), 0u);
}
