// Plain event subscription through the exports against the emulated device: the mask
// sent, the notices delivered to the entry of their lowest set bit, the outcomes of
// refusals, silence and bad arguments, a fresh login that inherits nothing, entries
// that stay paired under a flood, and the calls a callback may not make.
#include "events/events_support.h"

using namespace events_test;

namespace {

class PlainEvents : public EventFixture {};

// Entries are told apart by their user value, so each delivered notice shows which subscription
// served it.
TEST_F(PlainEvents, MaskIsSentAndNoticesReachTheEntryOfTheirLowestBit)
{
    // 0x21 sets bits 0 and 5, so entries 0 and 5 both hold OnPlain with user 0xA.
    ASSERT_EQ(Kestrion_SubscribeEvent(m_dwLogin, 0x21, &OnPlain, 0xA), 0u);
    kst_emu::PacketRecord subscribe;
    ASSERT_TRUE(m_Emulator.WaitForPacket(68, 2000, &subscribe));
    // The mask travels as decimal text: 0x21 is 32 + 1 = 33.
    EXPECT_EQ(subscribe.Attr("EventType"), "33");
    ASSERT_EQ(Kestrion_SubscribeEvent(m_dwLogin, 0x2, &OnPlain, 0xB), 0u);
    ASSERT_EQ(Kestrion_SubscribeEvent(m_dwLogin, 0x8, &OnPlain, 0xC), 0u);
    // Both later requests have gone out by now. This wait hands back the earlier one, with mask
    // 0x2, so the check below sees "2" and not "8".
    ASSERT_TRUE(m_Emulator.WaitForPacket(68, 2000, &subscribe));
    EXPECT_EQ(subscribe.Attr("EventType"), "2") << "the host's mask, not the union";

    Notice(1, 11, 12, 13);
    Notice(32, 21, 22, 23, "EventMessage=\"" + std::string(3000, 'm') + "\""); // a message past its field
    Notice(6, 31, 32, 33);  // bits 1 and 2: entry 1 only
    Notice(12, 41, 42, 43); // bits 2 and 3: entry 2 has no callback, entry 3 is never asked
    Notice(0, 51, 52, 53);  // no bit: dropped
    Notice(0x80000000u, 0, 0, 0); // bit 31: no entry (the device writes "-2147483648")
    Notice(8, 61, 62, 63);  // the last one, entry 3
    // The notice of type 8 was sent last, so its arrival means the earlier ones have been dealt
    // with. Only then does a count of four prove that types 12, 0 and 0x80000000 were dropped and
    // are not merely late.
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().CountType(8) == 1; }, 3000));
    const std::vector<Seen> seen = Recorder::Get().All();
    ASSERT_EQ(seen.size(), 4u);
    // One row per delivered notice, in sending order. Type 6 (binary 110) has bit 1 as its lowest,
    // so it carries 0xB, the user value given with mask 0x2. The other two parameters are checked
    // as p1 + 1 and p1 + 2, which is how the notices above were numbered.
    const struct {
        uint32_t type, p1, user;
    } want[] = {{1, 11, 0xA}, {32, 21, 0xA}, {6, 31, 0xB}, {8, 61, 0xC}};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].kind, 'p') << i;
        EXPECT_EQ(seen[i].login, m_dwLogin) << i;
        EXPECT_EQ(seen[i].type, want[i].type) << i;
        EXPECT_EQ(seen[i].p1, want[i].p1) << i;
        EXPECT_EQ(seen[i].p2, want[i].p1 + 1) << i;
        EXPECT_EQ(seen[i].p3, want[i].p1 + 2) << i;
        EXPECT_EQ(seen[i].user, want[i].user) << i;
    }
    EXPECT_TRUE(m_Emulator.LogLines("REFUSE").empty()) << "the library never answers a notice";
    EXPECT_TRUE(Packets(73).empty());
}

// Each case checks two things: the code the export returns, and whether a request left the library
// at all. Bad arguments have to be caught locally, while refusals by the device need a round trip.
TEST_F(PlainEvents, OutcomesOfTheExports)
{
    const uint32_t login = m_dwLogin;
    struct Case {
        const char* what;
        const char* rule; // device rule before the call, "" none
        std::function<uint32_t()> call;
        uint32_t want;
        bool sends; // a request reaches the device
    };
    // A CmdReply value from the device comes back unchanged (5, 7), a reply without one gives
    // 0xFFFFFFFF, and an error header gives 19. The case with both a null callback and handle 512
    // returns 4, not 18, which pins the callback check ahead of the handle check.
    const Case cases[] = {
        {"refused", "reply 68 69 CmdReply=5",
         [&] { return Kestrion_SubscribeEvent(login, 1, &OnPlain, 1); }, 5, true},
        {"error header", "error 68", [&] { return Kestrion_SubscribeEvent(login, 1, &OnPlain, 1); }, 19, true},
        {"no CmdReply", "reply 68 69 !CmdReply",
         [&] { return Kestrion_SubscribeEvent(login, 1, &OnPlain, 1); }, 0xFFFFFFFFu, true},
        {"unsubscribe refused", "reply 70 71 CmdReply=7", [&] { return Kestrion_UnSubscribeEvent(login, 1); }, 7,
         true},
        {"unsubscribe error", "error 70", [&] { return Kestrion_UnSubscribeEvent(login, 1); }, 19, true},
        {"null callback first", "", [] { return Kestrion_SubscribeEvent(512, 1, nullptr, 1); }, 4, false},
        {"handle 512", "", [] { return Kestrion_SubscribeEvent(512, 1, &OnPlain, 1); }, 18, false},
        {"handle -1", "", [] { return Kestrion_SubscribeEvent(0xFFFFFFFFu, 1, &OnPlain, 1); }, 18, false},
        {"free slot", "", [&] { return Kestrion_SubscribeEvent(login + 1, 1, &OnPlain, 1); }, 18, false},
        {"unsubscribe free slot", "", [&] { return Kestrion_UnSubscribeEvent(login + 1, 1); }, 18, false},
        {"extended null callback", "", [&] { return Kestrion_SubscribeEventEx(login, 1, nullptr, 1); }, 4, false},
        {"extended mask 0", "", [&] { return Kestrion_SubscribeEventEx(login, 0, &OnExtended, 1); }, 4, false},
        {"extended handle 512", "", [] { return Kestrion_SubscribeEventEx(512, 1, &OnExtended, 1); }, 18, false},
    };
    for (const Case& c : cases) {
        // Clears the rule left by the previous case; otherwise a refusal set for 68 would still
        // answer the next subscription.
        ASSERT_TRUE(m_Emulator.Ok("default all"));
        if (c.rule[0] != '\0')
            ASSERT_TRUE(m_Emulator.Ok(c.rule)) << c.what;
        // The three request types are summed because a case may use any of the exports. Only
        // growth across the call counts, since packets of earlier cases stay in the log.
        const size_t before = Packets(68).size() + Packets(70).size() + Packets(271).size();
        EXPECT_EQ(c.call(), c.want) << c.what;
        const size_t after = Packets(68).size() + Packets(70).size() + Packets(271).size();
        EXPECT_EQ(after > before, c.sends) << c.what;
    }
    // The refused subscriptions kept their entry for bit 0.
    Notice(1, 7, 8, 9);
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().Size() == 1; }, 3000));
    // No call in this test returned 0, so user value 1 can only come from a subscription that was
    // reported as failed.
    EXPECT_EQ(Recorder::Get().All()[0].user, 1u);
}

TEST_F(PlainEvents, SilenceGivesNineteenAfterTheCommandTimeOut)
{
    // The device swallows request 68 without answering, so the call can end only by its own
    // time-out.
    ASSERT_TRUE(m_Emulator.Ok("drop 68"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Kestrion_SubscribeEvent(m_dwLogin, 4, &OnPlain, 3), 19u);
    // Only a lower bound is checked: it shows that the call really waited for a reply and did not
    // fail at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1400));
    // The entry serves all the same.
    Notice(4);
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().Size() == 1; }, 3000));
    EXPECT_EQ(Recorder::Get().All()[0].user, 3u);
}

// The arguments are wrong on purpose: a null callback or an extended mask of 0 gives 4 on a
// running library. Getting 2 here shows that the started check comes before the argument checks.
TEST_F(PlainEvents, NotStartedGivesTwo)
{
    ASSERT_EQ(Kestrion_UserLogout(m_dwLogin), 0u);
    ASSERT_EQ(Kestrion_Stop(), 0u);
    EXPECT_EQ(Kestrion_SubscribeEvent(0, 1, nullptr, 0), 2u);
    EXPECT_EQ(Kestrion_UnSubscribeEvent(0, 1), 2u);
    EXPECT_EQ(Kestrion_SubscribeEventEx(0, 0, nullptr, 0), 2u);
    // Leaves the library running again, as the test found it.
    ASSERT_EQ(Kestrion_Start(), 0u);
}

class PlainEventVersions : public EventFixture {
protected:
    std::vector<std::string> BeforeLogin() override { return {"function EventNotice 1.2.0"}; }
};

// Unsubscribing goes through the same version check as subscribing. The empty packet lists show
// that the decision is made in the library, without asking the device.
TEST_F(PlainEventVersions, AHigherDeviceVersionGivesTenAndSendsNothing)
{
    EXPECT_EQ(Kestrion_SubscribeEvent(m_dwLogin, 1, &OnPlain, 0), 10u);
    EXPECT_EQ(Kestrion_UnSubscribeEvent(m_dwLogin, 1), 10u);
    EXPECT_TRUE(Packets(68).empty());
    EXPECT_TRUE(Packets(70).empty());
}

class PlainEventMissing : public EventFixture {
protected:
    std::vector<std::string> BeforeLogin() override { return {"function EventNotice off"}; }
};

TEST_F(PlainEventMissing, ALowerDeviceVersionGivesElevenAndStoresNothing)
{
    EXPECT_EQ(Kestrion_SubscribeEvent(m_dwLogin, 1, &OnPlain, 0), 11u);
    EXPECT_TRUE(Packets(68).empty());
    // Looks behind the handle at the client object, because the exports used here do not report
    // the stored mask.
    ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(m_dwLogin);
    ASSERT_NE(client, nullptr);
    // This differs from a refusal by the device, after which the entry stays in place and still
    // delivers. Here the call gives up before it stores anything.
    EXPECT_EQ(client->GetEventMask(), 0u);
}

TEST_F(PlainEvents, UnsubscribingSendsTheMaskAndKeepsTheOtherBits)
{
    ASSERT_EQ(Kestrion_SubscribeEvent(m_dwLogin, 0x3, &OnPlain, 1), 0u);
    ASSERT_EQ(Kestrion_UnSubscribeEvent(m_dwLogin, 0x1), 0u);
    kst_emu::PacketRecord unsubscribe;
    ASSERT_TRUE(m_Emulator.WaitForPacket(70, 2000, &unsubscribe));
    // The request names the bits to remove (1), not the bits that remain (2).
    EXPECT_EQ(unsubscribe.Attr("EventType"), "1");
    ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(m_dwLogin);
    ASSERT_NE(client, nullptr);
    // 0x3 without 0x1 leaves 0x2.
    EXPECT_EQ(client->GetEventMask(), 0x2u);
    EXPECT_EQ(client->IsEventSubscribed(), 1u) << "bit 1 is still subscribed after a recovery";
    // An unsubscribed entry still serves its bit (the library's own events among them).
    Notice(1);
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().Size() == 1; }, 3000));
}

TEST_F(PlainEvents, ANewLoginOnTheSlotReachesNoOldCallback)
{
    // 0x16 covers bits 1, 2 and 4, so the old callback would be hit by events 2 and 4 and by the
    // 0x10 notice below if anything survived the logout.
    ASSERT_EQ(Kestrion_SubscribeEvent(m_dwLogin, 0x16, &OnPlain, 0x99), 0u);
    ASSERT_EQ(Kestrion_SubscribeEventEx(m_dwLogin, 0x100, &OnExtended, 0x98), 0u);
    const uint32_t old = m_dwLogin;
    ASSERT_EQ(Kestrion_UserLogout(m_dwLogin), 0u);
    ASSERT_EQ(Login(&m_dwLogin), 0u);
    // The test means something only if the slot is reused; on another slot the old entries could
    // not show up anyway.
    ASSERT_EQ(m_dwLogin, old) << "the same slot again";
    ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(m_dwLogin);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetEventMask(), 0u);
    EXPECT_EQ(client->IsEventSubscribed(), 0u);
    EXPECT_EQ(client->IsEventExSubscribed(), 0u);
    // The library's own events 2 and 4, and the device's, reach nobody.
    EXPECT_EQ(client->EventCallBack(m_dwLogin, 2, 0, 0, 0), 1u);
    // EventCallBack returns 1 when no callback takes the event, so the result itself shows that
    // nobody was reached.
    EXPECT_EQ(client->EventCallBack(m_dwLogin, 4, 0, 0, 0), 1u);
    EXPECT_EQ(client->EventExCallBack(m_dwLogin, 0x100, 0, 0, 0, 0, nullptr, 0), 1u);
    Notice(0x10);
    // This fresh subscription acts as a marker. The 0x10 notice was sent before the notice of type
    // 1, so a recorder holding just one entry, of type 1, shows that the old callback stayed
    // silent.
    ASSERT_EQ(Kestrion_SubscribeEvent(m_dwLogin, 0x1, &OnPlain, 1), 0u);
    Notice(1);
    ASSERT_TRUE(WaitFor([] { return Recorder::Get().Size() == 1; }, 3000));
    EXPECT_EQ(Recorder::Get().All()[0].type, 1u);
}

// Two callbacks, each subscribed with its own user value: a notice must never reach one
// with the other's value.
std::atomic<uint32_t> g_Mispaired{0};
// Counts calls of both callbacks, so that the test can tell when the whole flood has come through.
// It is atomic because callbacks add to it while the test thread reads it.
std::atomic<uint32_t> g_Delivered{0};
// Accepts only the user value it is subscribed with. A call with 0x2222 would mean that the
// callback was read from one subscription and the value from another.
void OnFirst(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t user)
{
    g_Delivered.fetch_add(1);
    if (user != 0x1111)
        g_Mispaired.fetch_add(1);
}
void OnSecond(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t user)
{
    g_Delivered.fetch_add(1);
    if (user != 0x2222)
        g_Mispaired.fetch_add(1);
}

// One thread keeps swapping the callback and user value of entry 0 while notices for that entry
// pour in. If the two were not replaced and read as a pair, some call would see a mixed one.
TEST_F(PlainEvents, ResubscribingUnderANoticeFloodNeverMispairs)
{
    g_Mispaired = 0;
    g_Delivered = 0;
    ZEP_ApplicationLayer::CClient* client = client_test::ClientOf(m_dwLogin);
    ASSERT_NE(client, nullptr);
    // The entry must be filled before the flood starts; notices that found no callback would not
    // be counted, and the total of 20000 could not be reached.
    ASSERT_EQ(client->EventSubscribe(0, &OnFirst, 0x1111), 0u);
    ASSERT_EQ(m_Emulator.Control("event notice type=1 count=20000 rate=0"), "OK count=1");
    std::atomic<bool> done{false};
    // Swaps directly on the client, which is much faster than the export with its round trip and
    // so gives far more chances to hit a notice halfway.
    std::thread flip([&] {
        for (uint32_t i = 0; !done.load() && i < 2000000; ++i) {
            if (i % 2 == 0)
                client->EventSubscribe(0, &OnSecond, 0x2222);
            else
                client->EventSubscribe(0, &OnFirst, 0x1111);
        }
    });
    // Some export calls in between, on the wire as well.
    for (int i = 0; i < 20; ++i)
        Kestrion_SubscribeEvent(m_dwLogin, 1, i % 2 ? &OnFirst : &OnSecond, i % 2 ? 0x1111 : 0x2222);
    // First wait until the device has sent everything, then until the callbacks have counted it,
    // since delivery can lag behind sending.
    EXPECT_FALSE(WaitLine("EVSENT ", {"kind=notice", "sent=20000"}, 60000).empty());
    ASSERT_TRUE(WaitFor([] { return g_Delivered.load() >= 20000; }, 30000)) << g_Delivered.load();
    done = true;
    // The swapping thread has to end before the test does, because it uses the local flag and the
    // client.
    flip.join();
    EXPECT_EQ(g_Mispaired.load(), 0u);
}

// A logout or a library stop from inside a plain callback fails fast.
TEST_F(PlainEvents, LogoutAndStopInsideACallbackGiveOne)
{
    // 0xDEAD marks a call that has not returned yet and differs from the expected result of 1.
    std::atomic<uint32_t> logout{0xDEAD}, stop{0xDEAD};
    const uint32_t login = m_dwLogin;
    // The action stores the stop result last, so once that value has changed the logout result is
    // in place too.
    Recorder::Get().SetAction([&](const Seen&) {
        logout = Kestrion_UserLogout(login);
        stop = Kestrion_Stop();
    });
    ASSERT_EQ(Kestrion_SubscribeEvent(m_dwLogin, 1, &OnPlain, 0), 0u);
    Notice(1);
    ASSERT_TRUE(WaitFor([&] { return stop.load() != 0xDEAD; }, 3000));
    EXPECT_EQ(logout.load(), 1u);
    EXPECT_EQ(stop.load(), 1u);
    // The action refers to local variables of this test, so it is removed before they go out of
    // scope.
    Recorder::Get().SetAction(nullptr);
    // The login is still online, so the rejected logout and stop changed nothing.
    EXPECT_EQ(client_test::ClientOf(m_dwLogin)->CheckOnline(), 0u);
}

} // namespace
