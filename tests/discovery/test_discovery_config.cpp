// Device records and network settings by datagram, over the veth pair.
#include <algorithm>
#include <chrono>
#include <thread>

#include "discovery/discoveryfixture.h"
#include "partnerprobepacket.h"

using namespace kst_discovery;
using ZEP_NWPartnerProbe::tagProbeBaseNetRecord;
using ZEP_NWPartnerProbe::tagProbeWlanAPListRecord;
using ZEP_NWPartnerProbe::tagProbeWlanConnectionRecord;

namespace {


using Clock = std::chrono::steady_clock;

} // namespace

// One successful get, checked from both ends: first the record handed back in the block, then the
// bytes of the request as the emulator captured it.
TEST_F(DiscoveryConfigTest, GetBaseNetworkWithTheRightPassword)
{
    const tagProbeUserAuth auth = Auth("admin", "secret");
    auto block = Block(KESTRION_PROBE_GET, KESTRION_PROBE_BASE_NETWORK);
    ASSERT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, block.get()), 0u);
    EXPECT_EQ(block->length, 252u);
    tagProbeBaseNetRecord r;
    // Copying the payload into a typed record avoids reading it through a cast pointer, which
    // would bring in alignment and aliasing rules.
    std::memcpy(&r, block->payload, sizeof r);
    EXPECT_EQ(r.word0, 0x0A0B0C00u);
    EXPECT_EQ(r.byte3, 3);
    // Several values carry their own index, such as 0x12 and 0x40000002 for entry 2 and 0x5003 for
    // number 3, so a decoder that is off by one entry does not match.
    EXPECT_EQ(r.interfaces[2].byte1, 0x12);
    EXPECT_EQ(std::string(r.interfaces[1].text1), "10.77.0.3");
    EXPECT_EQ(r.interfaces[2].word1, 0x40000002u);
    EXPECT_EQ(r.numbers[3], 0x5003);
    EXPECT_EQ(r.word5, 0x70000005u);
    EXPECT_EQ(r.byte5[0], 0x55);
    EXPECT_EQ(r.number5, 0x0666);
    EXPECT_EQ(r.word6[0], 0x77777777u);

    // On the wire: 375 bytes by the group, user in clear, the password as its digest.
    const auto gets = OfType(emu.Captures(), 0x11, 0x5B);
    // A single request went out: the group path was answered, so no broadcast followed. The index
    // 0 below also relies on this assertion.
    ASSERT_EQ(gets.size(), 1u);
    const auto& d = gets[0].data;
    ASSERT_EQ(d.size(), 375u);
    EXPECT_EQ(gets[0].way, "group");
    EXPECT_EQ(gets[0].ToPort(), kPort);
    // The first byte is 1 on the group path and 0 on the broadcast path. Bytes 4 and 5, low byte
    // first, are 0x0188 or 392, which is not the datagram's size of 375. Bytes 6 and 7 are the
    // pair that selects the capture above.
    EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + 8), Bytes({1, 0, 0, 0, 0x88, 0x01, 0x11, 0x5B}));
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 8, d.begin() + 14), std::vector<uint8_t>(kMacBytes0, kMacBytes0 + 6));
    // The cast comes before the shift because a uint8_t is promoted to int, and a top byte of 0x80
    // or more shifted by 24 would not fit one. Bytes 00 00 01 02 give 258.
    const uint32_t serial = uint32_t(d[20]) << 24 | uint32_t(d[21]) << 16 | uint32_t(d[22]) << 8 | d[23];
    EXPECT_NE(serial, 0u);
    // The string constructor reads up to the first zero byte, so this also needs the user name to
    // be terminated inside the datagram.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + 40)), "admin");
    // MD5("secret")
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + 72), 32), "5ebe2294ecd0e0f08eab7690d2a6ee69");
    // The 32 hex digits fill offsets 72 to 103. These eight zeros complete the 40-byte password
    // area that ends at 112.
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 104, d.begin() + 112), std::vector<uint8_t>(8, 0));
    // The tail from offset 124 to 375 is 251 bytes and has to be zero, so no stray memory goes out
    // with a get.
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 124, d.end()), std::vector<uint8_t>(251, 0));
}

// The device's refusal code comes back as the return value, and a refused get must not touch the
// caller's length or payload.
TEST_F(DiscoveryConfigTest, WrongPasswordGivesTheDevicesCodeAndLeavesTheBlock)
{
    const tagProbeUserAuth auth = Auth("admin", "wrong");
    auto block = Block(KESTRION_PROBE_GET, KESTRION_PROBE_BASE_NETWORK);
    // The pattern covers 300 bytes, more than the 252 of the record, so a write at the start or
    // just past the record's end shows. The length 7 is neither the 0 of a fresh block nor the 252
    // of a success.
    std::memset(block->payload, 0x5A, 300);
    block->length = 7;
    EXPECT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, block.get()), 5u);
    EXPECT_EQ(block->length, 7u);
    EXPECT_EQ(block->payload[0], 0x5A);
    EXPECT_EQ(block->payload[299], 0x5A);
    // An empty password travels as 40 zero bytes; the device expects its own digest.
    const tagProbeUserAuth none = Auth("admin", "");
    // The empty password is not refused locally: the request goes out, and the 5 is the device's
    // answer to it.
    EXPECT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &none, block.get()), 5u);
    const auto gets = OfType(emu.Captures(), 0x11, 0x5B);
    // Two calls made two requests, so a refusal on the group path was not followed by a broadcast.
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(std::vector<uint8_t>(gets[1].data.begin() + 72, gets[1].data.begin() + 112), std::vector<uint8_t>(40, 0));
}

// These calls are refused before anything is sent. Code 1 stands for bad codes, lengths or counts
// and code 4 for nulls and unterminated texts; the empty capture list at the end covers them
// together.
TEST_F(DiscoveryConfigTest, BadCodesAndShortPayloadsSendNothing)
{
    const tagProbeUserAuth auth = Auth("admin", "secret");
    struct Case {
        uint8_t major, minor;
        uint16_t length;
        // Selects the export under test: true calls the set, false the get.
        bool set;
    };
    // The rows pass a set code to the get and a get code to the set, then minor codes 0 and 4,
    // just outside 1 to 3. The row with 2000 bytes is long enough that its minor code alone can
    // fail it. Lengths 251, 311 and 1775 are one byte short of the 252, 312 and 1776 bytes of the
    // three records.
    const Case cases[] = {
        {KESTRION_PROBE_SET, 1, 0, false}, {KESTRION_PROBE_GET, 0, 0, false}, {KESTRION_PROBE_GET, 4, 0, false},
        {KESTRION_PROBE_GET, 1, 252, true}, {KESTRION_PROBE_SET, 4, 2000, true}, {KESTRION_PROBE_SET, 1, 251, true},
        {KESTRION_PROBE_SET, 2, 311, true}, {KESTRION_PROBE_SET, 3, 1775, true},
    };
    for (const Case& c : cases) {
        auto block = Block(c.major, c.minor);
        block->length = c.length;
        const uint32_t r = c.set ? Kestrion_DeviceProbeSetConfig(kMacBytes0, kPort, &auth, block.get())
                                 : ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, block.get());
        // The codes are cast to int because a uint8_t would be streamed as a character.
        EXPECT_EQ(r, 1u) << int(c.major) << " " << int(c.minor) << " " << c.length;
    }
    // An access-point list of 11 entries is refused too.
    auto block = Block(KESTRION_PROBE_SET, KESTRION_PROBE_WLAN_AP_LIST);
    // The length is the full record, so the length check passes and the count alone can cause the
    // refusal.
    block->length = 1776;
    const uint32_t eleven = 11;
    // The count sits at the start of the payload. A set with 11 is refused, whereas a get whose
    // device reports 11 is cut to 10.
    std::memcpy(block->payload, &eleven, 4);
    EXPECT_EQ(Kestrion_DeviceProbeSetConfig(kMacBytes0, kPort, &auth, block.get()), 1u);
    // Nulls and texts without their terminator: 4.
    EXPECT_EQ(ORVEX_API_DeviceProbeGetConfig(nullptr, kPort, &auth, block.get()), 4u);
    EXPECT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, nullptr, block.get()), 4u);
    EXPECT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, nullptr), 4u);
    EXPECT_EQ(Kestrion_DeviceProbeSetConfig(kMacBytes0, kPort, &auth, nullptr), 4u);
    // A copy is spoiled rather than auth itself, so the user name stays valid and the password is
    // the one thing wrong.
    tagProbeUserAuth unterminated = auth;
    // With no zero byte left in the array, an unbounded string scan would run past its end. The
    // export has to notice this within the field's size.
    std::memset(unterminated.password, 'x', sizeof unterminated.password);
    EXPECT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &unterminated, block.get()), 4u);
    // Captures arrive from the emulator with a delay. Without the pause, a datagram sent by
    // mistake could still be on its way when the list is found empty.
    SleepMs(100);
    EXPECT_TRUE(emu.Captures().empty());
}

// The get returns a full 1776-byte record for an empty list as well as for a full one, and a count
// above 10 is cut to 10.
TEST_F(DiscoveryConfigTest, AccessPointListFillsTheWholeRecordWhateverTheCount)
{
    const tagProbeUserAuth auth = Auth("admin", "secret");
    // 3 comes first because it is what the emulator reports before the knob is turned. Then follow
    // the empty list, the full one and one entry too many.
    for (int count : {3, 0, 10, 11}) {
        if (count != 3) {
            ASSERT_TRUE(emu.Ok("knob apcount " + std::to_string(count)));
        }
        auto block = Block(KESTRION_PROBE_GET, KESTRION_PROBE_WLAN_AP_LIST);
        ASSERT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, block.get()), 0u) << count;
        EXPECT_EQ(block->length, 1776u);
        tagProbeWlanAPListRecord r;
        std::memcpy(&r, block->payload, sizeof r);
        // For the device's 11 this expects min(11, 10) = 10, so a caller can use the count to
        // index the entries.
        EXPECT_EQ(r.count, static_cast<uint32_t>(std::min(count, 10))) << count;
        // The trailing words must come out the same for 0 entries as for 10, so their place cannot
        // depend on the count.
        EXPECT_EQ(r.trailing[0], 0xAAAA0001u) << count;
        EXPECT_EQ(r.trailing[2], 0xAAAA0003u) << count;
        if (count == 3) {
            EXPECT_EQ(std::string(r.entries[2].text1), "ap-2");
            EXPECT_EQ(r.entries[1].words[3], 0x200u + 7);
        }
    }
    const auto gets = OfType(emu.Captures(), 0x11, 0x5D);
    ASSERT_FALSE(gets.empty());
    EXPECT_EQ(gets[0].data.size(), 140u);
    // Low byte first, 7C 07 is 0x077C or 1916, which equals the 1776 bytes of the record plus the
    // 140 bytes of this request. The field therefore does not give the datagram's own size.
    EXPECT_EQ(gets[0].data[4], 0x7C);
    EXPECT_EQ(gets[0].data[5], 0x07);
}

// Writes each of the three record kinds to one device and reads it back, with a check that the
// second device is unaffected.
TEST_F(DiscoveryConfigTest, SetThenGetShowsTheChange)
{
    const tagProbeUserAuth auth = Auth("admin", "secret");
    auto block = Block(KESTRION_PROBE_GET, KESTRION_PROBE_BASE_NETWORK);
    ASSERT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, block.get()), 0u);
    tagProbeBaseNetRecord r;
    std::memcpy(&r, block->payload, sizeof r);
    // The change is made to the record just read, so the set sends the remaining fields back as
    // they were.
    std::strcpy(r.interfaces[0].text1, "10.77.0.99");
    r.word6[0] = 0x12345678;
    auto set = Block(KESTRION_PROBE_SET, KESTRION_PROBE_BASE_NETWORK);
    std::memcpy(set->payload, &r, sizeof r);
    set->length = 300; // more than the record: the first 252 bytes count
    ASSERT_EQ(Kestrion_DeviceProbeSetConfig(kMacBytes0, kPort, &auth, set.get()), 0u);
    // A fresh block is used for the read-back, so the new values can only have come from the
    // device.
    auto again = Block(KESTRION_PROBE_GET, KESTRION_PROBE_BASE_NETWORK);
    ASSERT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, again.get()), 0u);
    tagProbeBaseNetRecord after;
    std::memcpy(&after, again->payload, sizeof after);
    EXPECT_EQ(std::string(after.interfaces[0].text1), "10.77.0.99");
    EXPECT_EQ(after.word6[0], 0x12345678u);

    // WLAN and access points too; the other device keeps its own.
    tagProbeWlanConnectionRecord w{};
    std::strcpy(w.longText1, "new-ssid");
    w.words[5] = 99;
    auto wset = Block(KESTRION_PROBE_SET, KESTRION_PROBE_WLAN_CONNECTION);
    std::memcpy(wset->payload, &w, sizeof w);
    wset->length = sizeof w;
    // The record was zero-initialised, so apart from the two fields filled in, this set overwrites
    // the device's WLAN record with zeros.
    ASSERT_EQ(Kestrion_DeviceProbeSetConfig(kMacBytes0, kPort, &auth, wset.get()), 0u);
    auto wget = Block(KESTRION_PROBE_GET, KESTRION_PROBE_WLAN_CONNECTION);
    ASSERT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, wget.get()), 0u);
    EXPECT_EQ(wget->length, 312u);
    tagProbeWlanConnectionRecord wafter;
    std::memcpy(&wafter, wget->payload, sizeof wafter);
    EXPECT_EQ(std::string(wafter.longText1), "new-ssid");
    EXPECT_EQ(wafter.words[5], 99u);
    // The second device has its own password. It must still report its first name, ssid-1, which
    // shows that the set was applied by MAC and not by whoever heard the datagram.
    const tagProbeUserAuth other = Auth("admin", "other");
    auto wother = Block(KESTRION_PROBE_GET, KESTRION_PROBE_WLAN_CONNECTION);
    ASSERT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes1, kPort, &other, wother.get()), 0u);
    // The same variable is reused safely for the comparison because the copy overwrites the whole
    // record, including the earlier new-ssid.
    std::memcpy(&wafter, wother->payload, sizeof wafter);
    EXPECT_EQ(std::string(wafter.longText1), "ssid-1");

    tagProbeWlanAPListRecord ap{};
    ap.count = 1;
    std::strcpy(ap.entries[0].text1, "only");
    ap.trailing[1] = 5;
    auto apset = Block(KESTRION_PROBE_SET, KESTRION_PROBE_WLAN_AP_LIST);
    std::memcpy(apset->payload, &ap, sizeof ap);
    apset->length = sizeof ap;
    ASSERT_EQ(Kestrion_DeviceProbeSetConfig(kMacBytes0, kPort, &auth, apset.get()), 0u);
    auto apget = Block(KESTRION_PROBE_GET, KESTRION_PROBE_WLAN_AP_LIST);
    ASSERT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, apget.get()), 0u);
    tagProbeWlanAPListRecord apafter;
    std::memcpy(&apafter, apget->payload, sizeof apafter);
    EXPECT_EQ(apafter.count, 1u);
    EXPECT_EQ(std::string(apafter.entries[0].text1), "only");
    EXPECT_EQ(apafter.trailing[1], 5u);
    const auto sets = OfType(emu.Captures(), 0x12, 0x5D);
    ASSERT_EQ(sets.size(), 1u);
    // The sum is 304 bytes, far below the 1776 of the record in memory: a set with one entry does
    // not send the room for ten. The trailing word read back above still arrived.
    EXPECT_EQ(sets[0].data.size(), 8u + 116 + 16 + 164);
}

// When the group request stays unanswered, the get waits out the reply timeout and then repeats
// the request by broadcast within the same call.
TEST_F(DiscoveryConfigTest, IgnoredGroupFallsBackToBroadcast)
{
    ReplyTimeout(400);
    ASSERT_TRUE(emu.Ok("knob ignoremcast 1"));
    const tagProbeUserAuth auth = Auth("admin", "secret");
    auto block = Block(KESTRION_PROBE_GET, KESTRION_PROBE_BASE_NETWORK);
    const auto begin = Clock::now();
    ASSERT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, block.get()), 0u);
    // The wait on the group path is 400 ms. The bound of 350 leaves some room for timers and still
    // fails if the broadcast goes out without waiting.
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(350));
    EXPECT_EQ(block->length, 252u);
    const auto gets = OfType(emu.Captures(), 0x11, 0x5B);
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_EQ(gets[0].way, "group");
    EXPECT_EQ(gets[1].way, "bcast");
    // The repeated request differs in these eight bytes only in the first one, which is 0 here and
    // 1 on the group path.
    EXPECT_EQ(std::vector<uint8_t>(gets[1].data.begin(), gets[1].data.begin() + 8),
              Bytes({0, 0, 0, 0, 0x88, 0x01, 0x11, 0x5B}));
}

// The fallback is for silence alone. An answer with an error code ends the call with that code.
TEST_F(DiscoveryConfigTest, AnswerCodeOnTheGroupPathIsFinal)
{
    ASSERT_TRUE(emu.Ok("knob result 7"));
    const tagProbeUserAuth auth = Auth("admin", "secret");
    auto block = Block(KESTRION_PROBE_GET, KESTRION_PROBE_BASE_NETWORK);
    EXPECT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, block.get()), 7u);
    // Gives a mistaken broadcast time to show up before the requests are counted.
    SleepMs(100);
    EXPECT_EQ(OfType(emu.Captures(), 0x11, 0x5B).size(), 1u);
}

// An answer with the wrong serial or MAC counts as no answer. The call then waits 300 ms on each
// path, about 600 ms in total, and returns 9.
TEST_F(DiscoveryConfigTest, WrongSerialOrMacTimesOutOnBothPaths)
{
    ReplyTimeout(300);
    const tagProbeUserAuth auth = Auth("admin", "secret");
    for (const char* knob : {"wrongserial", "wrongmac"}) {
        ASSERT_TRUE(emu.Ok(std::string("knob ") + knob + " 1"));
        auto block = Block(KESTRION_PROBE_GET, KESTRION_PROBE_BASE_NETWORK);
        EXPECT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, block.get()), 9u) << knob;
        // The length is still 0, so nothing from the mismatched answer was reported to the caller.
        EXPECT_EQ(block->length, 0u);
        // The knob is turned back so that the next round tests its own fault alone.
        ASSERT_TRUE(emu.Ok(std::string("knob ") + knob + " 0"));
    }
    // A device that is not there: silence.
    const uint8_t absent[6] = {0x02, 0, 0, 0, 0, 0x77};
    auto block = Block(KESTRION_PROBE_GET, KESTRION_PROBE_BASE_NETWORK);
    EXPECT_EQ(ORVEX_API_DeviceProbeGetConfig(absent, kPort, &auth, block.get()), 9u);
}

// Two gets to different devices overlap in time, and each must receive its own device's record.
TEST_F(DiscoveryConfigTest, TwoDevicesAndTwoConcurrentRequestsStayApart)
{
    // The delayed answers keep both requests open together. Without it the first get could finish
    // before the second starts.
    ASSERT_TRUE(emu.Ok("knob delay 150"));
    uint32_t r0 = 99, r1 = 99;
    auto b0 = Block(KESTRION_PROBE_GET, KESTRION_PROBE_WLAN_CONNECTION);
    auto b1 = Block(KESTRION_PROBE_GET, KESTRION_PROBE_WLAN_CONNECTION);
    std::thread a([&] {
        const tagProbeUserAuth auth = Auth("admin", "secret");
        r0 = ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, b0.get());
    });
    std::thread b([&] {
        const tagProbeUserAuth auth = Auth("admin", "other");
        r1 = ORVEX_API_DeviceProbeGetConfig(kMacBytes1, kPort, &auth, b1.get());
    });
    // Both threads are joined before the first ASSERT, since an early return with a joinable
    // thread would end the process. The joins also make the results and blocks safe to read here.
    a.join();
    b.join();
    ASSERT_EQ(r0, 0u);
    ASSERT_EQ(r1, 0u);
    tagProbeWlanConnectionRecord w0, w1;
    std::memcpy(&w0, b0->payload, sizeof w0);
    std::memcpy(&w1, b1->payload, sizeof w1);
    EXPECT_EQ(std::string(w0.longText1), "ssid-0");
    EXPECT_EQ(std::string(w1.longText1), "ssid-1");
    // The serials of the two requests differ.
    const auto gets = OfType(emu.Captures(), 0x11, 0x5C);
    ASSERT_EQ(gets.size(), 2u);
    EXPECT_NE(std::vector<uint8_t>(gets[0].data.begin() + 20, gets[0].data.begin() + 24),
              std::vector<uint8_t>(gets[1].data.begin() + 20, gets[1].data.begin() + 24));
}

// A stop must wake a get that is still waiting for its answer instead of letting it sit out the
// timeout.
TEST_F(DiscoveryConfigTest, StopDuringAGetReturnsPromptly)
{
    // Ten seconds of timeout and an ignored group request keep the getter waiting, so a quick
    // return can only come from the stop.
    ReplyTimeout(10000);
    ASSERT_TRUE(emu.Ok("knob ignoremcast 1"));
    uint32_t result = 99;
    std::thread getter([&] {
        const tagProbeUserAuth auth = Auth("admin", "secret");
        auto block = Block(KESTRION_PROBE_GET, KESTRION_PROBE_BASE_NETWORK);
        result = ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, block.get());
    });
    // Time for the getter to send its request and start waiting.
    SleepMs(200);
    const auto begin = Clock::now();
    EXPECT_EQ(Kestrion_DeviceProbeStop(), 0u);
    // The join lies inside the measured span, so the two-second limit covers the getter's return
    // as well as the stop.
    getter.join();
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(2));
    // The code of an interrupted get is left open; it just must not look like a success.
    EXPECT_NE(result, 0u);
}

// Writes a device record first to one MAC and then to the whole range, and reads the emulator's
// stored records to see who took it.
TEST_F(DiscoveryConfigTest, SetToOneAndToAllDevices)
{
    tagProbeDeviceConfig record{};
    record.word0 = 0xCAFEBABE;
    // Ten characters are copied without a terminator; the zero-initialised record supplies it.
    std::memcpy(record.text1, "10.77.0.50", 10);
    record.number2 = 0x4321;
    ASSERT_EQ(Kestrion_DeviceProbeSetDeviceConfig(kMacBytes1, kPort, &record), 0u);
    auto caps = emu.WaitCaptures([](const std::vector<Capture>& c) { return c.size() >= 2; }, 2000);
    auto sets = OfType(caps, 0x01, 0x5D);
    ASSERT_EQ(sets.size(), 2u);
    // This set sends the broadcast before the group copy and sends both regardless, unlike the
    // get, which broadcasts only after silence.
    EXPECT_EQ(sets[0].way, "bcast");
    EXPECT_EQ(sets[1].way, "group");
    for (const Capture& c : sets) {
        EXPECT_EQ(c.ToPort(), kPort);
        EXPECT_EQ(c.data.size(), 113u);
        EXPECT_EQ(std::vector<uint8_t>(c.data.begin() + 8, c.data.begin() + 14),
                  std::vector<uint8_t>(kMacBytes1, kMacBytes1 + 6));
    }
    std::vector<std::string> lines;
    // rfind with position 0 matches at the start alone, so this asks whether the reply begins with
    // OK.
    ASSERT_TRUE(emu.Control("record dev=1", &lines).rfind("OK", 0) == 0);
    ASSERT_EQ(lines.size(), 1u);
    const auto rec = FromHex(lines[0].substr(4));
    EXPECT_EQ(std::vector<uint8_t>(rec.begin(), rec.begin() + 4), Bytes({0xCA, 0xFE, 0xBA, 0xBE}));
    // Byte order differs by field: word0 goes out high byte first, as CA FE BA BE, while number2,
    // 0x4321, goes out low byte first, as 21 43.
    EXPECT_EQ(rec[79], 0x21);
    EXPECT_EQ(rec[80], 0x43);
    lines.clear();
    emu.Control("record dev=0", &lines);
    EXPECT_NE(FromHex(lines[0].substr(4))[0], 0xCA); // another MAC: untouched

    // Drops the two earlier captures so that the wait for four counts the second set alone.
    emu.Ok("clear");
    record.word0 = 0xDEADBEEF;
    ASSERT_EQ(Kestrion_DeviceProbeSetAllDeviceConfig(&kRange, &record), 0u);
    caps = emu.WaitCaptures([](const std::vector<Capture>& c) { return c.size() >= 4; }, 2000);
    sets = OfType(caps, 0x01, 0x5D);
    ASSERT_EQ(sets.size(), 4u);
    for (const Capture& c : sets) {
        // Six FF bytes in the MAC field address every device. The comparison starts at offset 4 to
        // leave out the first bytes, which can differ between group and broadcast.
        EXPECT_EQ(std::vector<uint8_t>(c.data.begin() + 4, c.data.begin() + 14),
                  Bytes({0x67, 0x00, 0x01, 0x5D, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(std::vector<uint8_t>(c.data.begin() + 8, c.data.end()),
                  std::vector<uint8_t>(sets[0].data.begin() + 8, sets[0].data.end()));
    }
    for (int dev = 0; dev < 3; ++dev) {
        lines.clear();
        emu.Control("record dev=" + std::to_string(dev), &lines);
        EXPECT_EQ(FromHex(lines[0].substr(4))[0], 0xDE) << dev;
    }
}

// Runs one accepted and one refused get, then searches the log for both passwords and for the
// start of the first one's digest.
TEST_F(DiscoveryConfigTest, NoSecretInTheLog)
{
    const tagProbeUserAuth auth = Auth("admin", "secret");
    auto block = Block(KESTRION_PROBE_GET, KESTRION_PROBE_BASE_NETWORK);
    ASSERT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, block.get()), 0u);
    const tagProbeUserAuth wrong = Auth("admin", "wrong");
    ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &wrong, block.get());
    Seen& s = Received();
    std::lock_guard<std::mutex> lock(s.mu);
    // With an empty log the loop below would pass without checking anything.
    ASSERT_FALSE(s.log.empty());
    for (const std::string& line : s.log) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        // Eight digits are enough to catch a shortened digest as well as the full one.
        EXPECT_EQ(line.find("5ebe2294"), std::string::npos) << line;
        // This also fails on a log message that merely uses the ordinary word, so such texts must
        // avoid it.
        EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
    }
}

// An answer that comes twice: the first is taken, the late copy finds no request.
TEST_F(DiscoveryConfigTest, AnswerTwiceIsTakenOnce)
{
    ASSERT_TRUE(emu.Ok("knob twice 1"));
    const tagProbeUserAuth auth = Auth("admin", "secret");
    // Repeating the get gives the second copy of one answer the chance to arrive during the next
    // request, which must not take it as its own.
    for (int i = 0; i < 3; ++i) {
        auto block = Block(KESTRION_PROBE_GET, KESTRION_PROBE_WLAN_CONNECTION);
        ASSERT_EQ(ORVEX_API_DeviceProbeGetConfig(kMacBytes0, kPort, &auth, block.get()), 0u) << i;
        EXPECT_EQ(block->length, 312u);
    }
}
