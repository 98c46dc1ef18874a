// The select loop over real loopback sockets: registration, the drop after a non-zero
// handle_recv (and its serial check), the owners' shutdown order, a stop that leaves no
// thread behind, descriptors above 1024, and a failed socket that is dropped at once.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sys/socket.h>
#include <thread>

#include "sockets/sockets_support.h"
#include "template/tfixedslots.h"
#include "template/tselector.h"

using namespace sockets_test;
using ZEP_CommonKit::TFixedSlots;
using ZEP_System::tagStateLine;
using ZEP_System::TSelector;

namespace {

// A selector owner whose handle_recv reads what is there; it asks for the socket to be
// dropped when the read ends the connection or fails, unless a test gives its own rule.
class COwner {
public:
    uint32_t handle_recv(uint32_t socket)
    {
        ++m_iCalls;
        if (m_Rule)
            return m_Rule(socket);
        char buffer[256];
        ssize_t n = ::recv(static_cast<int>(socket), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            m_iBytes += static_cast<int>(n);
            return 0;
        }
        return 1;
    }
    std::atomic<int> m_iCalls{0};
    std::atomic<int> m_iBytes{0};
    std::function<uint32_t(uint32_t)> m_Rule;
};

using CSelector = TSelector<COwner, 1>;

// Waits (bounded, about 2 s) until the condition holds.
bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 400; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

tagStateLine LoopMarker(CSelector& selector)
{
    tagStateLine control;
    tagStateLine loop;
    selector.GetState(&control, &loop);
    return loop;
}

uint32_t SocketCount(CSelector& selector)
{
    uint32_t count = 99;
    selector.GetSocketCount(&count);
    return count;
}

bool LoopAt(CSelector& selector, uint16_t value, uint16_t line)
{
    tagStateLine loop = LoopMarker(selector);
    return loop.Value() == value && loop.Line() == line;
}

} // namespace

TEST(SocketFixedSlots, InsertRemoveFindFollowTheStateWords)
{
    TFixedSlots<uint32_t, 3> slots;
    uint32_t index = 99;
    uint32_t count = 99;
    slots.Count(&count);
    EXPECT_EQ(count, 0u);
    for (uint32_t value : {10u, 20u, 30u}) {
        ASSERT_EQ(slots.Insert(&index, value), 0u);
        EXPECT_EQ(*slots.At(index), value);
    }
    EXPECT_EQ(slots.Insert(&index, 40u), 1u) << "full";
    EXPECT_EQ(slots.Remove(1), 0u);
    EXPECT_EQ(slots.Remove(1), 1u) << "already free";
    EXPECT_EQ(slots.Remove(3), 1u) << "index out of range";
    EXPECT_FALSE(slots.IsUsed(1));
    EXPECT_EQ(slots.Find(&index, 20u), 1u) << "a freed slot is not found";
    ASSERT_EQ(slots.Insert(&index, 50u), 0u);
    EXPECT_EQ(index, 1u) << "the first free slot in index order";
    ASSERT_EQ(slots.Find(&index, 30u), 0u);
    EXPECT_EQ(index, 2u);
    slots.Count(&count);
    EXPECT_EQ(count, 3u);
    slots.Reset();
    slots.Count(&count);
    EXPECT_EQ(count, 0u);
}

TEST(SocketSelector, RegistrationRulesAndMarkers)
{
    LogCapture log;
    CSelector selector;
    COwner owner;
    COwner other;
    tagStateLine control;
    tagStateLine loop;
    selector.GetState(&control, &loop);
    EXPECT_EQ(control.Line(), 274);
    EXPECT_EQ(loop.Line(), 275);

    // Not running: 1 and the socket as a number.
    EXPECT_EQ(selector.Insert(4242, &owner), 1u);
    EXPECT_EQ(selector.Remove(4242, &owner), 1u);
    EXPECT_EQ(log.Count({"[Velmarkit] ", "tselector.h", "Insert", " 4242.\n"}), 1u);
    EXPECT_EQ(log.Count({"[Velmarkit] ", "tselector.h", "Remove", " 4242.\n"}), 1u);

    CFd a, b;
    ASSERT_TRUE(RawPair(&a, &b));
    ASSERT_EQ(selector.Start(), 0u);
    selector.GetState(&control, &loop);
    EXPECT_EQ(control.Line(), 69);
    EXPECT_TRUE(WaitFor([&] { return LoopAt(selector, 0, 166); })) << "waits for a socket";
    const int threads = kit_test::ThreadCount();
    log.Clear();
    EXPECT_EQ(selector.Start(), 0u) << "already running";
    EXPECT_EQ(log.Count({"[Velmarkit] ", "tselector.h", "Start", "Warning.\n"}), 1u);
    EXPECT_EQ(kit_test::ThreadCount(), threads) << "never a second thread";

    // The waiting loop is woken by Insert; data reaches handle_recv.
    const uint32_t socket = static_cast<uint32_t>(b.Get());
    ASSERT_EQ(selector.Insert(socket, &owner), 0u);
    log.Clear();
    EXPECT_EQ(selector.Insert(static_cast<uint32_t>(a.Get()), &owner), 1u) << "one slot only";
    EXPECT_EQ(log.Lines().size(), 0u) << "a full table returns 1 without a line";
    ASSERT_EQ(::send(a.Get(), "hello", 5, MSG_NOSIGNAL), 5);
    EXPECT_TRUE(WaitFor([&] { return owner.m_iBytes.load() == 5; }));
    EXPECT_EQ(SocketCount(selector), 1u);

    // Remove needs the same owner.
    EXPECT_EQ(selector.Remove(socket, &other), 1u);
    EXPECT_EQ(SocketCount(selector), 1u);
    EXPECT_EQ(selector.Remove(socket, &owner), 0u);
    EXPECT_EQ(SocketCount(selector), 0u);
    EXPECT_TRUE(WaitFor([&] { return LoopAt(selector, 0, 166); })) << "a removed socket is no longer watched";
    int calls = owner.m_iCalls.load();
    ASSERT_EQ(::send(a.Get(), "more", 4, MSG_NOSIGNAL), 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(owner.m_iCalls.load(), calls);

    EXPECT_EQ(selector.Stop(), 0u);
    selector.GetState(&control, &loop);
    EXPECT_EQ(control.Line(), 84);
    EXPECT_EQ(loop.Line(), 171) << "the loop ended through the wake signal";

    // A second stop warns, and the destroyed lock and signal report their own failures.
    log.Clear();
    EXPECT_EQ(selector.Stop(), 0u);
    EXPECT_EQ(log.Count({"[Velmarkit] ", "tselector.h", "Stop", "Warning.\n"}), 1u);
    EXPECT_GE(log.Count({"Failed"}), 1u);
}

TEST(SocketSelector, NonZeroResultDropsOnlyAnUnchangedRegistration)
{
    CSelector selector;
    COwner owner;
    CFd a1, b1, a2, b2;
    ASSERT_TRUE(RawPair(&a1, &b1));
    ASSERT_TRUE(RawPair(&a2, &b2));
    const uint32_t first = static_cast<uint32_t>(b1.Get());
    const uint32_t second = static_cast<uint32_t>(b2.Get());
    ASSERT_EQ(selector.Start(), 0u);

    // handle_recv returning 1 drops the socket: the loop waits for a socket again.
    owner.m_Rule = [](uint32_t) { return 1u; };
    ASSERT_EQ(selector.Insert(first, &owner), 0u);
    ASSERT_EQ(::send(a1.Get(), "x", 1, MSG_NOSIGNAL), 1);
    EXPECT_TRUE(WaitFor([&] { return SocketCount(selector) == 0; }));
    EXPECT_TRUE(WaitFor([&] { return LoopAt(selector, 0, 166); }));
    EXPECT_EQ(owner.m_iCalls.load(), 1);

    // An owner that re-registers during the call keeps its new registration even though it
    // answers 1: the serial changed.
    owner.m_iCalls = 0;
    std::atomic<int> secondCalls{0};
    std::atomic<bool> reRegistered{false};
    owner.m_Rule = [&](uint32_t socket) -> uint32_t {
        if (socket == first) {
            char c;
            ::recv(static_cast<int>(first), &c, 1, MSG_DONTWAIT);
            selector.Remove(first, &owner);
            selector.Insert(second, &owner);
            reRegistered = true;
            return 1;
        }
        char c;
        ::recv(static_cast<int>(second), &c, 1, MSG_DONTWAIT);
        ++secondCalls;
        return 0;
    };
    ASSERT_EQ(selector.Insert(first, &owner), 0u);
    ASSERT_EQ(::send(a1.Get(), "y", 1, MSG_NOSIGNAL), 1);
    EXPECT_TRUE(WaitFor([&] { return reRegistered.load(); }));
    // Once the call has returned, the loop either watches the new socket or (had it
    // dropped the new registration) waits for one.
    EXPECT_TRUE(WaitFor([&] { return LoopAt(selector, 1, 199) || LoopAt(selector, 0, 166); }));
    EXPECT_TRUE(LoopAt(selector, 1, 199));
    EXPECT_EQ(SocketCount(selector), 1u);
    ASSERT_EQ(::send(a2.Get(), "z", 1, MSG_NOSIGNAL), 1);
    EXPECT_TRUE(WaitFor([&] { return secondCalls.load() == 1; })) << "the new socket is watched";
    EXPECT_EQ(selector.Remove(second, &owner), 0u);
    EXPECT_EQ(selector.Stop(), 0u);
}

// A peer that resets its connection: the wait reports the failed socket, handle_recv
// runs once, its failing read drops the socket, and the loop goes back to waiting
// instead of spinning on the dead socket.
TEST(SocketSelector, ResetPeerIsDroppedWithoutSpinning)
{
    CSelector selector;
    COwner owner;
    CFd a, b;
    ASSERT_TRUE(RawPair(&a, &b));
    ASSERT_EQ(selector.Start(), 0u);
    ASSERT_EQ(selector.Insert(static_cast<uint32_t>(b.Get()), &owner), 0u);
    struct linger hard = {1, 0};
    ASSERT_EQ(::setsockopt(a.Get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    a.Reset(); // sends a reset
    EXPECT_TRUE(WaitFor([&] { return SocketCount(selector) == 0; }));
    EXPECT_TRUE(WaitFor([&] { return LoopAt(selector, 0, 166); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(owner.m_iCalls.load(), 1) << "handled once, not spun on";
    EXPECT_EQ(selector.Stop(), 0u);
}

// The owners' shutdown order (remove, shut down, stop, close) ends the thread, and so
// does a stop while the loop still waits on a socket nobody shut down; neither leaves
// a thread behind.
TEST(SocketSelector, StopEndsTheThreadInEveryState)
{
    const int before = kit_test::SettledThreadCount(kit_test::ThreadCount());
    struct Case {
        const char* name;
        bool removeAndShutdown;
    } cases[] = {{"remove, shutdown, stop", true}, {"stop with the socket still watched", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSelector selector;
        COwner owner;
        CFd a, b;
        ASSERT_TRUE(RawPair(&a, &b));
        ASSERT_EQ(selector.Start(), 0u);
        ASSERT_EQ(selector.Insert(static_cast<uint32_t>(b.Get()), &owner), 0u);
        EXPECT_TRUE(WaitFor([&] { return LoopAt(selector, 1, 199); })) << "blocked in the wait";
        EXPECT_EQ(kit_test::ThreadCount(), before + 1);
        if (c.removeAndShutdown) {
            EXPECT_EQ(selector.Remove(static_cast<uint32_t>(b.Get()), &owner), 0u);
            ::shutdown(b.Get(), SHUT_RDWR);
        }
        EXPECT_EQ(selector.Stop(), 0u);
        b.Reset();
        EXPECT_EQ(kit_test::SettledThreadCount(before), before);
        EXPECT_EQ(owner.m_iCalls.load(), 0);
    }
}

TEST(SocketSelector, RestartsAfterStop)
{
    CSelector selector;
    COwner owner;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        CFd a, b;
        ASSERT_TRUE(RawPair(&a, &b));
        ASSERT_EQ(selector.Start(), 0u);
        ASSERT_EQ(selector.Insert(static_cast<uint32_t>(b.Get()), &owner), 0u);
        owner.m_iBytes = 0;
        ASSERT_EQ(::send(a.Get(), "ab", 2, MSG_NOSIGNAL), 2);
        EXPECT_TRUE(WaitFor([&] { return owner.m_iBytes.load() == 2; }));
        EXPECT_EQ(selector.Remove(static_cast<uint32_t>(b.Get()), &owner), 0u);
        EXPECT_EQ(selector.Stop(), 0u);
    }
}

// Descriptors above the classic 1024 limit are watched like any other.
TEST(SocketSelector, WatchesDescriptorsAbove1024)
{
    ASSERT_TRUE(RaiseFdLimit(4096)) << "cannot raise the descriptor limit";
    CFdFiller filler(1100);
    ASSERT_EQ(filler.Size(), 1100u);
    CFd a, b;
    ASSERT_TRUE(RawPair(&a, &b));
    ASSERT_GT(b.Get(), 1024);
    CSelector selector;
    COwner owner;
    ASSERT_EQ(selector.Start(), 0u);
    ASSERT_EQ(selector.Insert(static_cast<uint32_t>(b.Get()), &owner), 0u);
    ASSERT_EQ(::send(a.Get(), "high", 4, MSG_NOSIGNAL), 4);
    EXPECT_TRUE(WaitFor([&] { return owner.m_iBytes.load() == 4; }));
    EXPECT_EQ(selector.Remove(static_cast<uint32_t>(b.Get()), &owner), 0u);
    EXPECT_EQ(selector.Stop(), 0u);
}
