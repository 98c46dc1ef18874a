// The extended event channel against the emulated device: depicts and payloads byte
// for byte, the refusals that leave nothing behind, the plain fallback of a device
// without the channel, a killed channel that comes back, one channel for two
// subscriptions, calls from inside the channel's callback, and a library stop with the
// channel open.
#include <dirent.h>

#include <future>

#include "eventnotice.h"
#include "events/events_support.h"

using namespace events_test;

namespace {

// Fixture for a device that offers the extended channel. The helpers judge a channel by the
// EVCHANBIND lines in the device's log, so a test goes on only once the device itself has bound
// the connection.
class ExtendedEvents : public EventFixture {
protected:
    // EventFixture sends this line before it logs in, so the rule already holds for the first
    // channel connection.
    std::vector<std::string> BeforeLogin() override { return {"media answer expect=session"}; }

    ZEP_ApplicationLayer::CEventNotice* Channel()
    {
        // Gives null when the login has no client or the client's channel is of another type. The
        // pointer belongs to the library and is fetched anew for each check.
        ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(m_dwLogin);
        return client == nullptr ? nullptr : dynamic_cast<ZEP_ApplicationLayer::CEventNotice*>(client->GetEventChannel());
    }
    // Subscribes the mask and waits until the device has bound the channel's connection;
    // its media session goes to *session.
    void Open(uint32_t mask, uint32_t user, std::string* session = nullptr)
    {
        // The log keeps the lines of earlier channels, so only a count above this one proves the
        // new bind. On a second Open in the same test the wait is for the second line.
        const size_t before = m_Emulator.LogLines("EVCHANBIND ").size();
        ASSERT_EQ(Kestrion_SubscribeEventEx(m_dwLogin, mask, &OnExtended, user), 0u);
        ASSERT_TRUE(WaitFor([&] { return m_Emulator.LogLines("EVCHANBIND ").size() > before; }, 3000));
        const std::string line = m_Emulator.LogLines("EVCHANBIND ").back();
        EXPECT_EQ(kst_emu::LogField(line, "result"), "bound") << line;
        if (session != nullptr)
            *session = kst_emu::LogField(line, "session");
    }
    // Waits until the device has bound `n` channel connections in all.
    bool WaitBinds(size_t n, uint32_t ms = 5000)
    {
        return WaitFor([&] { return m_Emulator.LogLines("EVCHANBIND ").size() >= n; }, ms);
    }
    // Waits until the callbacks have seen `n` calls.
    bool WaitSeen(size_t n, uint32_t ms = 3000)
    {
        // More calls than asked for also end the wait, so tests that care about an exact number
        // compare the size afterwards.
        return WaitFor([n] { return Recorder::Get().Size() >= n; }, ms);
    }
};

TEST_F(ExtendedEvents, DepictsReachTheirEntryByteForByte)
{
    // This plain entry on bit 1 is there for the depict of type 2 below, which must not reach it.
    // It also stays out of the channel request, whose mask is 16 and not 18.
    ASSERT_EQ(Kestrion_SubscribeEvent(m_dwLogin, 0x2, &OnPlain, 0x22), 0u);
    std::string session;
    Open(0x10, 0x44, &session);
    kst_emu::PacketRecord request;
    ASSERT_TRUE(m_Emulator.WaitForPacket(271, 1000, &request));
    EXPECT_EQ(request.element, "EventSubscribe");
    EXPECT_EQ(request.Attr("EventType"), "16");
    // The device's log and the library must name the same session.
    ASSERT_EQ(Channel()->GetMediaSession(), std::stoul(session));

    ASSERT_TRUE(m_Emulator.Ok("event depict type=0x10 add=7 p1=1 p2=2 p3=3 size=100"));
    ASSERT_TRUE(m_Emulator.Ok("event depict type=0x30 add=8 size=0"));       // bits 4 and 5: entry 4, empty
    ASSERT_TRUE(m_Emulator.Ok("event depict type=0x10 depict=32 size=10"));  // a wrong length: dropped
    ASSERT_TRUE(m_Emulator.Ok("event depict type=0x10 depict=40 size=10"));  // likewise
    ASSERT_TRUE(m_Emulator.Ok("event depict type=0 size=10"));               // no bit: dropped
    ASSERT_TRUE(m_Emulator.Ok("event depict type=2 size=10"));               // only a plain entry: dropped
    // Five calls are due in all: one for each of the first two depicts, none for the four dropped
    // ones and three from this line.
    ASSERT_TRUE(m_Emulator.Ok("event depict type=0x10 add=9 size=3 count=3")); // payloads 0, 1, 2
    ASSERT_TRUE(WaitSeen(5));
    // Time for a call that should not come to show up before the exact count is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<Seen> seen = Recorder::Get().All();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].kind, 'x');
    EXPECT_EQ(seen[0].login, m_dwLogin);
    EXPECT_EQ(seen[0].type, 0x10u);
    EXPECT_EQ(seen[0].additional, 7u);
    // The sum 1 * 100 + 2 * 10 + 3 = 123 checks three parameters and their order in one
    // comparison.
    EXPECT_EQ(seen[0].p1 * 100 + seen[0].p2 * 10 + seen[0].p3, 123u);
    EXPECT_EQ(seen[0].user, 0x44u);
    EXPECT_TRUE(PayloadIs(seen[0].payload, 0, 100));
    // The type arrives as sent, both bits included, although only bit 4 has an entry.
    EXPECT_EQ(seen[1].type, 0x30u);
    EXPECT_EQ(seen[1].additional, 8u);
    EXPECT_TRUE(seen[1].hasPayload);
    EXPECT_TRUE(seen[1].payload.empty()) << "an empty payload has length 0";
    // Payload numbers start at 0 again with each command. By the pattern in PayloadIs, payload 1
    // holds 131, 132, 133 and payload 2 holds 6, 7, 8, since 262 & 0xFF is 6.
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(seen[2 + k].additional, 9u);
        EXPECT_TRUE(PayloadIs(seen[2 + k].payload, k, 3)) << k;
    }
    // Callbacks run on a thread of the library, so whatever they share with the test needs a lock
    // or atomics.
    EXPECT_NE(seen[0].thread, std::this_thread::get_id());
}

TEST_F(ExtendedEvents, ManyKilobytePayloadsArriveInOrderAndIntact)
{
    Open(0x1, 5);
    ASSERT_TRUE(m_Emulator.Ok("event depict type=1 size=1024 count=500 rate=0"));
    ASSERT_TRUE(WaitSeen(500, 10000));
    const std::vector<Seen> seen = Recorder::Get().All();
    ASSERT_EQ(seen.size(), 500u);
    // 131 is odd, so the pattern repeats only after 256 payloads. A lost payload or two swapped
    // neighbours therefore show up, and ASSERT stops at the first mismatch.
    for (uint32_t k = 0; k < 500; ++k)
        ASSERT_TRUE(PayloadIs(seen[k].payload, k, 1024)) << k;
}

TEST_F(ExtendedEvents, ARefusedOrUnusableChannelLeavesNothingTaken)
{
    ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(m_dwLogin);
    ASSERT_NE(client, nullptr);
    const struct {
        const char* rule;
        uint32_t want;
    } cases[] = {
        {"event channel reply=5", 17},     // refused
        {"event channel session=none", 9}, // no session: the device refuses the connection's flag
        {"event channel silent", 9},       // no answer: the command time-out
    };
    // Every rule must leave the client as it was before the call: no media connection, an empty
    // mask and no stored entry. The rule is reset at the end so that the next one starts from the
    // default.
    for (const auto& c : cases) {
        ASSERT_TRUE(m_Emulator.Ok(c.rule)) << c.rule;
        EXPECT_EQ(Kestrion_SubscribeEventEx(m_dwLogin, 0x10, &OnExtended, 1), c.want) << c.rule;
        EXPECT_EQ(Channel()->GetMediaClientCount(), 0u) << c.rule;
        EXPECT_EQ(client->GetEventMask(), 0u) << c.rule;
        EXPECT_EQ(client->IsEventExSubscribed(), 0u) << c.rule;
        // The entry is tried directly. A result of 1 means no callback took the event, so the
        // recorder is still empty when the last part of the test reads its first element.
        EXPECT_EQ(client->EventExCallBack(m_dwLogin, 0x10, 0, 0, 0, 0, nullptr, 0), 1u) << "no entry stored";
        ASSERT_TRUE(m_Emulator.Ok("event channel default"));
    }
    // A channel in use stays when a replacement fails.
    Open(0x1, 2);
    ASSERT_TRUE(m_Emulator.Ok("event channel reply=5"));
    EXPECT_EQ(Kestrion_SubscribeEventEx(m_dwLogin, 0x10, &OnExtended, 1), 17u);
    EXPECT_EQ(Channel()->GetMediaClientCount(), 1u);
    ASSERT_TRUE(m_Emulator.Ok("event depict type=1 size=4"));
    ASSERT_TRUE(WaitSeen(1));
    // User 2 is the entry from Open, so the failed call with user 1 has not replaced it.
    EXPECT_EQ(Recorder::Get().All()[0].user, 2u);
}

TEST_F(ExtendedEvents, AKilledChannelComesBack)
{
    std::string first;
    Open(0x10, 3, &first);
    ASSERT_TRUE(m_Emulator.Ok("event kill"));
    // The library asks for the channel again and connects it.
    kst_emu::PacketRecord again;
    // The first wait accounts for the request that Open sent. The second, with five seconds, is
    // for the one the library sends by itself after the kill.
    ASSERT_TRUE(m_Emulator.WaitForPacket(271, 1000));
    ASSERT_TRUE(m_Emulator.WaitForPacket(271, 5000, &again));
    EXPECT_EQ(again.Attr("EventType"), "16");
    // The count is a total over the test: one bind from Open and one from the new connection.
    ASSERT_TRUE(WaitBinds(2));
    ASSERT_TRUE(WaitFor([&] { return m_Emulator.Control("event list") == "OK count=1"; }, 3000));
    ASSERT_TRUE(m_Emulator.Ok("event depict type=0x10 size=8"));
    ASSERT_TRUE(WaitSeen(1));
    // The test never subscribed again, so user 3 shows that the entry outlived the connection.
    EXPECT_EQ(Recorder::Get().All()[0].user, 3u);
    // The library's own count may settle later than the device's list, so it is polled too.
    EXPECT_TRUE(WaitFor([&] { return Channel()->GetMediaClientCount() == 1; }, 2000));
}

TEST_F(ExtendedEvents, ASecondSubscriptionLeavesOneChannelForBoth)
{
    std::string first, second;
    Open(0x10, 0x10, &first);
    Open(0x20, 0x20, &second);
    // Different sessions let the log lines below tell which of the two connections ended.
    EXPECT_NE(first, second);
    const std::vector<kst_emu::PacketRecord> requests = Packets(271);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Attr("EventType"), "48") << "the union of both masks";
    // The first connection is closed by the library; one channel stays.
    EXPECT_FALSE(WaitLine("EVCHANGONE ", {"session=" + first + " "}, 3000).empty());
    // The events are sent only after the device is down to one connection, so that the two calls
    // counted below come from a single channel.
    ASSERT_TRUE(WaitFor([&] { return m_Emulator.Control("event list") == "OK count=1"; }, 3000));
    EXPECT_TRUE(WaitFor([&] { return Channel()->GetMediaClientCount() == 1; }, 2000));
    ASSERT_TRUE(m_Emulator.Ok("event depict type=0x10 size=1"));
    ASSERT_TRUE(m_Emulator.Ok("event depict type=0x20 size=1"));
    ASSERT_TRUE(WaitSeen(2));
    // A duplicate would need a moment to arrive, and WaitSeen returns as soon as two calls are in.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::vector<Seen> seen = Recorder::Get().All();
    ASSERT_EQ(seen.size(), 2u) << "each event once";
    EXPECT_EQ(seen[0].user, 0x10u);
    EXPECT_EQ(seen[1].user, 0x20u);
    // Unsubscribing one bit keeps the channel; the last one closes it.
    ASSERT_EQ(Kestrion_UnSubscribeEvent(m_dwLogin, 0x10), 0u);
    // Read without waiting: the count has to be right by the time the export returns. The same
    // goes for the zero after the last bit.
    EXPECT_EQ(Channel()->GetMediaClientCount(), 1u);
    ASSERT_EQ(Kestrion_UnSubscribeEvent(m_dwLogin, 0x20), 0u);
    EXPECT_EQ(Channel()->GetMediaClientCount(), 0u);
    // The blank after the session number keeps session 1 from matching session 12.
    EXPECT_FALSE(WaitLine("EVCHANGONE ", {"session=" + second + " "}, 3000).empty());
}

// Two subscriptions at once on one login, the device slow to answer: each builds its
// union on the one before, so the channel that stays carries both callers' bits.
TEST_F(ExtendedEvents, TwoSubscriptionsAtOnceLoseNoBits)
{
    // The delay keeps the first request open for 400 ms, long enough for the second call to begin
    // meanwhile.
    ASSERT_TRUE(m_Emulator.Ok("event channel delay=400"));
    // The future of std::async waits for its thread when it is destroyed, so the references in the
    // lambda stay valid even if an ASSERT below leaves the test early.
    std::future<uint32_t> first =
        std::async(std::launch::async, [&] { return Kestrion_SubscribeEventEx(m_dwLogin, 0x10, &OnExtended, 0x10); });
    // Once this request is at the device, the 0x20 call is bound to come second and to meet a
    // subscription still in progress.
    ASSERT_TRUE(WaitFor([&] { return !Packets(271).empty(); }, 3000)) << "the first subscription is out";
    EXPECT_EQ(Kestrion_SubscribeEventEx(m_dwLogin, 0x20, &OnExtended, 0x20), 0u);
    EXPECT_EQ(first.get(), 0u);
    const std::vector<kst_emu::PacketRecord> requests = Packets(271);
    ASSERT_EQ(requests.size(), 2u);
    // 0x10 and 0x20 together are 48. Had the second call started from the mask as it was before
    // the first finished, it would have asked for 32 and lost the first caller's bit.
    EXPECT_EQ(requests[1].Attr("EventType"), "48") << "the last channel carries the union";
    ASSERT_TRUE(WaitFor([&] { return m_Emulator.Control("event list") == "OK count=1"; }, 3000));
    ASSERT_TRUE(m_Emulator.Ok("event depict type=0x10 size=1"));
    ASSERT_TRUE(m_Emulator.Ok("event depict type=0x20 size=1"));
    ASSERT_TRUE(WaitSeen(2));
    const std::vector<Seen> seen = Recorder::Get().All();
    EXPECT_EQ(seen[0].user, 0x10u);
    EXPECT_EQ(seen[1].user, 0x20u);
}

TEST_F(ExtendedEvents, CallsFromInsideTheCallbackReturnAtOnce)
{
    std::string session;
    Open(0x10, 1, &session);
    // 0xDEAD marks a call that has not returned yet, as it differs from the 0 and 1 expected
    // later. The fields are atomic because the callback's thread writes them and the test reads
    // them.
    struct Results {
        std::atomic<uint32_t> unsubscribe{0xDEAD}, resubscribe{0xDEAD}, logout{0xDEAD}, stop{0xDEAD};
        std::atomic<int64_t> unsubscribeMs{-1};
    };
    // The recorder keeps the action and copies it for each call, so the results are shared and the
    // login is captured by value. Nothing in the action refers to this test's stack.
    auto results = std::make_shared<Results>();
    const uint32_t login = m_dwLogin;
    Recorder::Get().SetAction([results, login](const Seen& seen) {
        // Events of the new subscription carry user 2 and pass by here, or each of them would run
        // the whole series again.
        if (seen.user != 1)
            return;
        // Logout and stop are both expected to be refused with 1 inside a callback, which leaves
        // the login in place for the calls after them.
        results->logout = Kestrion_UserLogout(login);
        results->stop = Kestrion_Stop();
        const auto start = std::chrono::steady_clock::now();
        results->unsubscribe = Kestrion_UnSubscribeEvent(login, 0x10);
        results->unsubscribeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start)
                                     .count();
        // This result is stored last, and the wait below relies on it: once it has changed, the
        // others are set too.
        results->resubscribe = Kestrion_SubscribeEventEx(login, 0x20, &OnExtended, 2);
    });
    ASSERT_TRUE(m_Emulator.Ok("event depict type=0x10 size=1"));
    ASSERT_TRUE(WaitFor([&] { return results->resubscribe.load() != 0xDEAD; }, 10000));
    EXPECT_EQ(results->logout.load(), 1u);
    EXPECT_EQ(results->stop.load(), 1u);
    EXPECT_EQ(results->unsubscribe.load(), 0u);
    // The call runs on the very thread of the channel it closes, so waiting for that thread to end
    // would never finish.
    EXPECT_LT(results->unsubscribeMs.load(), 1000);
    EXPECT_EQ(results->resubscribe.load(), 0u);
    // The first connection is stopped off its own thread; the new one serves.
    EXPECT_FALSE(WaitLine("EVCHANGONE ", {"session=" + session + " "}, 3000).empty());
    EXPECT_TRUE(WaitFor([&] { return Channel()->GetMediaClientCount() == 1; }, 3000));
    ASSERT_TRUE(WaitBinds(2));
    ASSERT_TRUE(WaitFor([&] { return m_Emulator.Control("event list") == "OK count=1"; }, 3000));
    ASSERT_TRUE(m_Emulator.Ok("event depict type=0x20 size=1"));
    // The recorder still holds the 0x10 event, so only calls of the new type are counted.
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().CountType(0x20) == 1; }, 3000));
    // The action is taken out before the test ends, so that no later event runs it.
    Recorder::Get().SetAction(nullptr);
}

// On Linux /proc/self/task has one directory for each thread of the process, so its entries give
// the number of threads. Names that begin with a dot are not threads and are skipped. If the
// directory cannot be opened the count is 0.
size_t ThreadCount()
{
    size_t n = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return 0;
    while (dirent* entry = readdir(dir))
        n += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
    return n;
}

TEST_F(ExtendedEvents, StopWithAChannelOpenLeavesNoThread)
{
    // The threads of a started and stopped library with a plain login.
    ASSERT_EQ(Kestrion_Stop(), 0u);
    ASSERT_TRUE(WaitFor([] { return true; }, 100));
    const size_t base = ThreadCount();
    ASSERT_EQ(Kestrion_Start(), 0u);
    // The stop ended the fixture's login, so the new one goes into the same member, which Open
    // reads.
    ASSERT_EQ(Login(&m_dwLogin), 0u);
    std::string session;
    Open(0x10, 1, &session);
    // Shows that the count does notice the library's threads; without it the check after the stop
    // would prove little.
    EXPECT_GT(ThreadCount(), base);
    ASSERT_EQ(Kestrion_Stop(), 0u);
    // At most as many threads as before, checked repeatedly for up to two seconds so that a thread
    // just ending does not fail the test.
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= base; }, 2000)) << ThreadCount() << " > " << base;
    EXPECT_FALSE(WaitLine("EVCHANGONE ", {"session=" + session + " "}, 3000).empty());
    // Leaves the library started, as the test found it.
    ASSERT_EQ(Kestrion_Start(), 0u);
}

// Fixture for a device without the extended channel. The function is switched off before the login
// because the login reply carries the function records.
class ExtendedFallback : public EventFixture {
protected:
    std::vector<std::string> BeforeLogin() override { return {"function EventNoticeEx off"}; }
};

TEST_F(ExtendedFallback, WithoutTheChannelThePlainSubscriptionServesAndItsAnswerIsTheResult)
{
    ASSERT_TRUE(m_Emulator.Ok("reply 68 69 CmdReply=6"));
    // The result is the device's own answer to the plain subscription, 6 as set one line above.
    EXPECT_EQ(Kestrion_SubscribeEventEx(m_dwLogin, 0x8, &OnExtended, 5), 6u);
    kst_emu::PacketRecord subscribe;
    ASSERT_TRUE(m_Emulator.WaitForPacket(68, 1000, &subscribe));
    EXPECT_EQ(subscribe.Attr("EventType"), "8");
    // The library must not even have asked for the channel.
    EXPECT_TRUE(Packets(271).empty());
    // The entries are stored all the same, and plain notices reach them.
    Notice(8, 1, 2, 3);
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().Size() == 1; }, 3000));
    const Seen seen = Recorder::Get().All()[0];
    EXPECT_EQ(seen.kind, 'x');
    EXPECT_EQ(seen.type, 8u);
    EXPECT_EQ(seen.additional, 0u);
    EXPECT_EQ(seen.p1 * 100 + seen.p2 * 10 + seen.p3, 123u);
    // A plain notice brings no bytes, yet the callback gets a pair with a null pointer. OnExtended
    // would fill the payload if the length were above 0, so the empty payload also proves a length
    // of 0. Host callbacks have to test the data pointer, not just the pair.
    EXPECT_TRUE(seen.hasPayload);
    EXPECT_TRUE(seen.nullData);
    EXPECT_TRUE(seen.payload.empty());
    EXPECT_EQ(seen.user, 5u);
    ASSERT_TRUE(m_Emulator.Ok("default all"));
    // Subscribing a bit that already has an entry is accepted, and the result follows the device's
    // new answer.
    EXPECT_EQ(Kestrion_SubscribeEventEx(m_dwLogin, 0x8, &OnExtended, 5), 0u);
    ASSERT_TRUE(m_Emulator.Ok("drop 68"));
    // With packet 68 dropped the result is 19, different from the refusal's 6 and from the 9 of a
    // silent extended channel.
    EXPECT_EQ(Kestrion_SubscribeEventEx(m_dwLogin, 0x8, &OnExtended, 5), 19u);
}

} // namespace
