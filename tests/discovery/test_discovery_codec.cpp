// The discovery datagrams byte for byte, without a network: what the library writes, how
// it reads a device's datagrams, and the waiting-request set.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "partnerprobe.h"
#include "partnerprobepacket.h"
#include "races/watched.h"

using namespace ZEP_NWPartnerProbe;
using ZEP_ApplicationLayer::CProbeEventIndex;
using ZEP_ApplicationLayer::CProbeEventSet;
using ZEP_ApplicationLayer::tagProbeEventIndex;
using ZEP_ApplicationLayer::tagProbeEventParameter;

namespace {

std::vector<uint8_t> Encode(uint32_t flag, IBinaryPacketBase& packet)
{
    // The buffer is larger than any datagram built in these tests and is then cut to the length
    // the encoder reports, so a test can compare sizes as well as bytes.
    std::vector<uint8_t> buffer(32768, 0);
    uint32_t length = 0;
    EXPECT_EQ(EncodeDatagram(flag, &packet, buffer.data(), static_cast<uint32_t>(buffer.size()), &length), 0u);
    buffer.resize(length);
    return buffer;
}

// Decodes a body into a fresh packet the way the receive thread does.
template <class T>
std::unique_ptr<T> Decode(const std::vector<uint8_t>& datagram)
{
    uint32_t flag = 0, type = 0, bound = 0;
    EXPECT_EQ(DecodeHeader(datagram.data(), static_cast<uint32_t>(datagram.size()), &flag, &type, &bound), 0u);
    auto packet = std::make_unique<T>();
    // The body starts after the eight-byte header, and bound tells the decoder how many body bytes
    // it may read.
    DecodeBody(packet.get(), datagram.data() + 8, bound);
    return packet;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int v : list)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

std::vector<uint8_t> Head(const std::vector<uint8_t>& datagram, size_t n)
{
    // The datagram must hold at least n bytes, since the range is not checked here.
    return std::vector<uint8_t>(datagram.begin(), datagram.begin() + static_cast<long>(n));
}

} // namespace

// With no body, the header is the whole datagram: the flag in four bytes with the low byte first,
// a length of zero in two, then the type with the high byte first. The two versions differ only in
// the type, 0x015B against 0x025B.
TEST(DiscoveryCodec, SearchRequestsAreEightBytes)
{
    CPacketPartnerProbeRequestConfig v1;
    CPacketPartnerProbeRequestConfigV2 v2;
    EXPECT_EQ(Encode(0, v1), Bytes({0, 0, 0, 0, 0, 0, 0x01, 0x5B}));
    EXPECT_EQ(Encode(1, v1), Bytes({1, 0, 0, 0, 0, 0, 0x01, 0x5B}));
    EXPECT_EQ(Encode(0, v2), Bytes({0, 0, 0, 0, 0, 0, 0x02, 0x5B}));
    EXPECT_EQ(Encode(1, v2), Bytes({1, 0, 0, 0, 0, 0, 0x02, 0x5B}));
}

TEST(DiscoveryCodec, SetDatagramByteOrderAndRepeatability)
{
    // The record mixes byte orders, so each kind of field gets a value whose bytes all differ. A
    // swapped field would then show up: number 1, 0x1122, has to appear as 0x22 0x11, while word 0
    // keeps its high byte first.
    CPacketPartnerProbeSetConfig set;
    std::memset(set.m_abyTarget, 0xFF, 6);
    set.m_Record.word0 = 0x01020304;
    set.m_Record.mac[0] = 0xAA;
    set.m_Record.number1 = 0x1122;
    set.m_Record.word3 = 0x33445566;
    std::memcpy(set.m_Record.text1, "0123456789abcdef", 16); // no terminator in the field
    const auto first = Encode(0, set);
    // 113 bytes are the 8 of the header, 6 of the target MAC and 99 of the record.
    ASSERT_EQ(first.size(), 113u);
    // The length field reads 0x67, or 103, low byte first, although 105 body bytes follow. It is a
    // fixed part of the format and is not worked out from the size.
    EXPECT_EQ(Head(first, 8), Bytes({0, 0, 0, 0, 0x67, 0x00, 0x01, 0x5D}));
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 8, first.begin() + 14), std::vector<uint8_t>(6, 0xFF));
    const uint8_t* rec = first.data() + 14;
    EXPECT_EQ(Bytes({rec[0], rec[1], rec[2], rec[3]}), Bytes({1, 2, 3, 4}));       // word 0 BE
    EXPECT_EQ(rec[7], 0xAA);                                                        // MAC
    // The text fills all 16 bytes of its field, so it is compared by length and not as a
    // terminated string.
    EXPECT_EQ(std::memcmp(rec + 13, "0123456789abcdef", 16), 0);                    // whole text
    EXPECT_EQ(Bytes({rec[77], rec[78]}), Bytes({0x22, 0x11}));                      // number 1 LE
    EXPECT_EQ(Bytes({rec[85], rec[86]}), Bytes({0, 0}));                            // gap
    EXPECT_EQ(Bytes({rec[95], rec[96], rec[97], rec[98]}), Bytes({0x66, 0x55, 0x44, 0x33})); // word 3 LE
    // Encoding the same packet again must give the same bytes, so neither leftover state nor unset
    // memory may reach the datagram.
    EXPECT_EQ(Encode(0, set), first);
}

TEST(DiscoveryCodec, GetRequestsCarryTheirNominalLengthAndDigest)
{
    struct Case {
        std::unique_ptr<IPacketProbeConfig> packet;
        size_t size;
        std::vector<uint8_t> head;
    };
    // The length in each header is a nominal one, larger than the body sent. The base network
    // request states 0x0188, or 392, but carries 375 - 8 = 367 bytes; the access-point request
    // states 1916 and carries 132.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<CPacketProbeGetBaseNetConfig>(), 375, Bytes({1, 0, 0, 0, 0x88, 0x01, 0x11, 0x5B})});
    cases.push_back({std::make_unique<CPacketProbeGetWlanConnectionConfig>(), 436, Bytes({1, 0, 0, 0, 0xC4, 0x01, 0x11, 0x5C})});
    cases.push_back({std::make_unique<CPacketProbeGetWlanAPListConfig>(), 140, Bytes({1, 0, 0, 0, 0x7C, 0x07, 0x11, 0x5D})});
    for (auto& c : cases) {
        c.packet->m_Extend.m_dwSerial = 0xA1B2C3D4;
        c.packet->m_UserAuth.SetUser("admin");
        ASSERT_EQ(c.packet->m_UserAuth.SetPassword("12345678"), 0u);
        // The body opens with a 32-byte extension, which puts the serial at byte 20, and the
        // 84-byte login part starts at byte 40. Its user name has 32 bytes, so the password digest
        // begins at byte 72.
        const auto d = Encode(1, *c.packet);
        ASSERT_EQ(d.size(), c.size);
        EXPECT_EQ(Head(d, 8), c.head);
        EXPECT_EQ(Bytes({d[20], d[21], d[22], d[23]}), Bytes({0xA1, 0xB2, 0xC3, 0xD4})); // serial BE
        // Building the string from a bare pointer stops at the first zero byte, so this also
        // checks that the name is terminated.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + 40)), "admin");
        // MD5("12345678"), then eight zero bytes.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + 72), 32), "25d55ad283aa400af464c76d713c07ad");
        EXPECT_EQ(std::vector<uint8_t>(d.begin() + 104, d.begin() + 112), std::vector<uint8_t>(8, 0));
    }
    CPacketProbeGetBaseNetConfig empty;
    ASSERT_EQ(empty.m_UserAuth.SetPassword(""), 0u);
    const auto d = Encode(0, empty);
    EXPECT_EQ(Head(d, 8), Bytes({0, 0, 0, 0, 0x88, 0x01, 0x11, 0x5B}));
    EXPECT_EQ(std::vector<uint8_t>(d.begin() + 72, d.begin() + 112), std::vector<uint8_t>(40, 0));
}

TEST(DiscoveryCodec, BaseNetRecordLeavesItsPaddingByteOut)
{
    // The record has a padding byte in memory that has no place on the wire, so every field behind
    // it moves one byte forward. Values on both sides of the gap, and at the very end, check that
    // shift.
    CPacketProbeSetBaseNetConfig set;
    tagProbeBaseNetRecord& r = set.m_Record.m_Record;
    r.word0 = 0x01020304;
    r.byte3 = 0x33;
    r.padding = 0xEE; // never sent
    r.interfaces[0].byte0 = 0x44;
    r.number5 = 0x5566;
    r.word6[0] = 0x778899AA;
    const auto d = Encode(0, set);
    ASSERT_EQ(d.size(), 8u + 32 + 84 + 251);
    // The record follows the header and the 116 bytes of extension and login, and takes 251 bytes.
    // Its last word therefore fills bytes 247 to 250.
    const uint8_t* w = d.data() + 8 + 116;
    EXPECT_EQ(Bytes({w[0], w[1], w[2], w[3]}), Bytes({1, 2, 3, 4}));
    EXPECT_EQ(w[6], 0x33);
    EXPECT_EQ(w[7], 0x44); // record byte 8 is wire byte 7
    EXPECT_EQ(Bytes({w[245], w[246]}), Bytes({0x55, 0x66}));
    EXPECT_EQ(Bytes({w[247], w[248], w[249], w[250]}), Bytes({0x77, 0x88, 0x99, 0xAA}));

    auto back = Decode<CPacketProbeSetBaseNetConfig>(d);
    // The 0xEE was never sent, so the decoded packet shows the zero it was created with.
    EXPECT_EQ(back->m_Record.m_Record.padding, 0);
    EXPECT_EQ(back->m_Record.m_Record.interfaces[0].byte0, 0x44);
    EXPECT_EQ(back->m_Record.m_Record.number5, 0x5566);
    EXPECT_EQ(back->m_Record.m_Record.word6[0], 0x778899AAu);
}

namespace {

// A datagram of the given type whose header length covers the body (0xFFFF), with the
// body's bytes set at the given offsets and the body cut to its length.
std::vector<uint8_t> Datagram(uint16_t type, size_t body, std::initializer_list<std::pair<size_t, uint8_t>> set)
{
    // The stated length of 0xFFFF exceeds the bodies used here, which leaves the size of the
    // datagram as the real limit.
    std::vector<uint8_t> d = Bytes({0, 0, 0, 0, 0xFF, 0xFF, type >> 8, type & 0xFF});
    d.resize(8 + body, 0);
    for (const auto& b : set)
        d[8 + b.first] = b.second;
    return d;
}

// An access-point answer: count, that many entries marked 'A', 'B', ..., then the tail.
std::vector<uint8_t> APList(uint32_t count, uint32_t entries, const std::vector<uint8_t>& tail)
{
    // The 116 bytes of extension and login stay zero, and the count follows them with its high
    // byte first. The count and the number of entries are separate arguments, so an answer can
    // claim more or fewer entries than it carries.
    std::vector<uint8_t> d = Datagram(0x115D, 116, {});
    for (int i = 3; i >= 0; --i)
        d.push_back(static_cast<uint8_t>(count >> (8 * i)));
    for (uint32_t e = 0; e < entries; ++e) {
        // An entry takes 164 bytes, and the mark in its first byte is what the decoder returns as
        // text1[0].
        std::vector<uint8_t> entry(164, 0);
        entry[0] = static_cast<uint8_t>('A' + e);
        d.insert(d.end(), entry.begin(), entry.end());
    }
    d.insert(d.end(), tail.begin(), tail.end());
    return d;
}

} // namespace

TEST(DiscoveryCodec, AccessPointCountAboveTenIsCutAndTrailingWordsReadInPlace)
{
    // A device's answer with 11 entries.
    // Its header length covers the whole body (the nominal 1916 would cut it short).
    const std::vector<uint8_t> d = APList(11, 11, Bytes({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}));
    auto p = Decode<CPacketProbeGetWlanAPListConfig>(d);
    const tagProbeWlanAPListRecord& r = p->m_Record.m_Record;
    EXPECT_EQ(r.count, 10u);
    // Ten entries are kept, so the last is the one marked 'J'. The eleventh must still be stepped
    // over: otherwise trailing[0] would begin with its mark 'K' and not hold 1.
    EXPECT_EQ(r.entries[9].text1[0], 'A' + 9);
    EXPECT_EQ(r.trailing[0], 1u);
    EXPECT_EQ(r.trailing[2], 3u);

    // A host record with 11 is written with 10 at most.
    CPacketProbeSetWlanAPListConfig set;
    set.m_Record.m_Record.count = 11;
    // The 16 bytes are the count and three trailing words. With ten entries of 164 bytes the
    // datagram has 8 + 116 + 16 + 1640 = 1780 bytes.
    EXPECT_EQ(Encode(0, set).size(), 8u + 116 + 16 + 164 * 10);
}

TEST(DiscoveryCodec, HeaderBoundsTheBody)
{
    struct Case {
        std::vector<uint8_t> datagram;
        uint32_t result, bound;
    };
    // The header states 0x75, or 117, body bytes but only 50 follow. The bound must be the smaller
    // number, or a decoder would read past the datagram.
    std::vector<uint8_t> longer = Bytes({0, 0, 0, 0, 0x75, 0x00, 0x01, 0x5C});
    longer.resize(8 + 50, 0);
    const Case cases[] = {
        {Bytes({0, 0, 0, 0, 0, 0, 0x01, 0x5B}), 0, 0},
        {Bytes({2, 0, 0, 0, 0, 0, 0x01, 0x5B}), 1, 0},       // flag 2
        {Bytes({0, 0, 0, 1, 0, 0, 0x01, 0x5B}), 1, 0},       // flag 0x01000000
        {Bytes({0, 0, 0, 0, 0, 0, 0x01}), 1, 0},             // short of a header
        {longer, 0, 50},                                     // header 117, 50 bytes there
    };
    for (const Case& c : cases) {
        // The odd starting values show whether the call really wrote its results: a bound of 0
        // cannot be mistaken for one left untouched at 99.
        uint32_t flag = 9, type = 0, bound = 99;
        EXPECT_EQ(DecodeHeader(c.datagram.data(), static_cast<uint32_t>(c.datagram.size()), &flag, &type, &bound),
                  c.result);
        // A refused header has no meaningful bound, so only its result is checked.
        if (c.result == 0) {
            EXPECT_EQ(bound, c.bound);
        }
    }
    // A short answer keeps zero where it ends; the fields before are read.
    std::vector<uint8_t> d = Bytes({0, 0, 0, 0, 0x75, 0x00, 0x01, 0x5C, 0x01, 0x02, 0x03, 0x04, 0x11, 0x12, 0x13, 0xAA});
    // The eight body bytes cover word 0, three single bytes and the first byte of the MAC. The
    // body ends there, so the remaining MAC bytes and word 1 keep their zeros.
    auto p = Decode<CPacketPartnerProbeReplyConfig>(d);
    const uint32_t word0 = p->m_Record.word0;
    const uint32_t word1 = p->m_Record.word1;
    EXPECT_EQ(word0, 0x01020304u);
    EXPECT_EQ(p->m_Record.mac[0], 0xAA);
    EXPECT_EQ(p->m_Record.mac[1], 0);
    EXPECT_EQ(word1, 0u);
}

TEST(DiscoveryCodec, AccessPointCountsFromTheWireCostNoMoreThanTheBytes)
{
    // Each decode runs under a watchdog: a skip that follows the count rather than the
    // bytes holds the thread for up to 2^32 turns.
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        char lastEntry; // text1[0] of entry 9
        uint32_t trailing[3];
    };
    // After ten entries, the first case has five bytes left: four make the word 0x41414141 and the
    // fifth is too few for another. In the third case 3 * 164 + 12 = 504 bytes are left, so three
    // whole entries are passed over and the last 12 bytes give the trailing words.
    const Case cases[] = {
        {"2^32-1 claimed, ten sent, 5 stray bytes (1773 bytes)", APList(0xFFFFFFFFu, 10, std::vector<uint8_t>(5, 0x41)), 'A' + 9,
         {0x41414141u, 0, 0}},
        {"2^32-1 claimed, ten sent, the trailing words", APList(0xFFFFFFFFu, 10, Bytes({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3})),
         'A' + 9, {1, 2, 3}},
        {"2^31 claimed, 13 sent, the trailing words", APList(0x80000000u, 13, Bytes({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3})),
         'A' + 9, {1, 2, 3}},
        {"12 claimed, 3 sent", APList(12, 3, {}), 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<CPacketProbeGetWlanAPListConfig> p;
        // The decoded packet is handed out through p, which is used right below, so the decode has
        // to be finished when Watched returns.
        racetest::Watched(c.what, [&] {
            p = Decode<CPacketProbeGetWlanAPListConfig>(c.datagram);
            return 0u;
        });
        const tagProbeWlanAPListRecord& r = p->m_Record.m_Record;
        // The count is limited to ten but not lowered to the entries that arrived: with 12 claimed
        // and 3 sent it is still 10, and entry 9 is all zero.
        EXPECT_EQ(r.count, 10u);
        EXPECT_EQ(r.entries[0].text1[0], 'A');
        EXPECT_EQ(r.entries[9].text1[0], c.lastEntry);
        for (int w = 0; w < 3; ++w)
            EXPECT_EQ(r.trailing[w], c.trailing[w]) << w;
    }
}

TEST(DiscoveryCodec, AFieldCutByTheBodysEndReadsZeroAndMovesNothingOn)
{
    // Each body ends two bytes into a 32-bit field and carries those two bytes (0x77 0x66);
    // the cut field and every field after it stay zero.
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        std::function<std::vector<uint32_t>(const std::vector<uint8_t>&)> read; // the fields to be zero
    };
    const Case cases[] = {
        {"answer V2, word 1 at 90", Datagram(0x025C, 92, {{90, 0x77}, {91, 0x66}}),
         [](const std::vector<uint8_t>& d) {
             auto p = Decode<CPacketPartnerProbeReplyConfigV2>(d);
             const tagProbeDeviceConfigV2& r = p->m_Record;
             // The fields behind the cut word matter as much as the word itself. If the decoder
             // left the two bytes unread, they could turn up as the first characters of the text.
             // The cast turns a plain char into an unsigned value for the list.
             return std::vector<uint32_t>{r.word1, r.word2, uint8_t(r.longTexts[0][0]), uint8_t(r.longTexts[0][1])};
         }},
        {"online notice, word 1 at 90", Datagram(0x025D, 92, {{90, 0x77}, {91, 0x66}}),
         [](const std::vector<uint8_t>& d) {
             auto p = Decode<CPacketNotifyOnlineConfig>(d);
             const tagProbeOnlineConfig& r = p->m_Record;
             return std::vector<uint32_t>{r.word1, r.word2, uint8_t(r.longText1[0]), uint8_t(r.longText1[1])};
         }},
        {"base network, interface 0 word 0", Datagram(0x115B, 116 + 65, {{116 + 63, 0x77}, {116 + 64, 0x66}}),
         [](const std::vector<uint8_t>& d) {
             auto p = Decode<CPacketProbeGetBaseNetConfig>(d);
             const tagProbeBaseNetRecord& r = p->m_Record.m_Record;
             // The single-byte fields of the next interface are included because, unlike a word,
             // each could be filled by one leftover byte.
             return std::vector<uint32_t>{r.interfaces[0].word0, r.interfaces[0].word1, r.interfaces[1].byte0,
                                          r.interfaces[1].byte1};
         }},
        {"WLAN connection, word 2", Datagram(0x115C, 116 + 10, {{116 + 8, 0x77}, {116 + 9, 0x66}}),
         [](const std::vector<uint8_t>& d) {
             auto p = Decode<CPacketProbeGetWlanConnectionConfig>(d);
             const tagProbeWlanConnectionRecord& r = p->m_Record.m_Record;
             // Word 2 starts at record byte 8. Storing half of it would give a nonzero value, and
             // leaving its bytes unread would put them into the text that follows.
             return std::vector<uint32_t>{r.word2, uint8_t(r.longText1[0]), uint8_t(r.longText1[1])};
         }},
        {"access-point list, the count", Datagram(0x115D, 116 + 2, {{116, 0x77}, {117, 0x66}}),
         [](const std::vector<uint8_t>& d) {
             auto p = Decode<CPacketProbeGetWlanAPListConfig>(d);
             const tagProbeWlanAPListRecord& r = p->m_Record.m_Record;
             // A cut count has to read as zero, and the two bytes must not be taken for the start
             // of the first entry.
             return std::vector<uint32_t>{r.count, uint8_t(r.entries[0].text1[0]), uint8_t(r.entries[0].text1[1])};
         }},
        {"header extension, the serial", Datagram(0x115B, 14, {{12, 0x77}, {13, 0x66}}),
         [](const std::vector<uint8_t>& d) {
             auto p = Decode<CPacketProbeGetBaseNetConfig>(d);
             // The cut can also fall before the record: the serial sits at body byte 12, and
             // neither the result nor the user name behind it may pick up the two bytes.
             return std::vector<uint32_t>{p->m_Extend.m_dwSerial, p->m_Extend.m_dwResult,
                                          uint8_t(p->m_UserAuth.m_szUser[0])};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> fields = c.read(c.datagram);
        for (size_t i = 0; i < fields.size(); ++i)
            EXPECT_EQ(fields[i], 0u) << "field " << i;
    }
    // The fields before the cut are read.
    auto p = Decode<CPacketPartnerProbeReplyConfigV2>(Datagram(0x025C, 92, {{88, 0x12}, {89, 0x34}, {4, 0x55}}));
    // Body byte 4 lies well before the cut at byte 90, so its value must come through.
    EXPECT_EQ(p->m_Record.byte1, 0x55);
}

// ---- waiting requests -------------------------------------------------------------------

namespace {

CProbeEventIndex Key(uint32_t serial, uint8_t mac0 = 1)
{
    // Fields not set here are zero, so two keys differ only in the serial and the first MAC byte
    // passed in.
    tagProbeEventIndex k{};
    k.abyMac[0] = mac0;
    k.byMajor = 0x11;
    k.byMinor = 1;
    k.dwSerial = serial;
    return CProbeEventIndex(k);
}

std::unique_ptr<tagProbeEventParameter> Param(uint32_t result)
{
    auto p = std::make_unique<tagProbeEventParameter>();
    p->dwResult = result;
    return p;
}

} // namespace

TEST(DiscoveryWaitingRequests, KeysMatchWholeAndEarlyAnswersAreKept)
{
    // An entry must be added before an answer for it is accepted: Notify returns 0 when it finds
    // the key and 1 when it does not. The answer stays with the entry, so Wait can collect one
    // that came before it was called.
    CProbeEventSet set;
    ASSERT_EQ(set.Create(), 0u);
    ASSERT_EQ(set.Add(Key(0x100)), 0u);
    auto out = Param(0);
    EXPECT_EQ(set.Notify(Key(0x101), *Param(7)), 1u); // one bit apart
    EXPECT_EQ(set.Notify(Key(0x100, 2), *Param(7)), 1u); // another MAC
    EXPECT_EQ(set.Notify(Key(0x100), *Param(5)), 0u);
    EXPECT_EQ(set.Notify(Key(0x100), *Param(6)), 0u); // the last answer wins
    EXPECT_EQ(set.Wait(Key(0x100), *out, 1000), 0u);
    EXPECT_EQ(out->dwResult, 6u);
    EXPECT_EQ(set.Remove(Key(0x100)), 0u);
    // The first Remove took the entry out, so the second finds nothing and returns 1.
    EXPECT_EQ(set.Remove(Key(0x100)), 1u);
    EXPECT_EQ(set.Destroy(), 0u);
}

TEST(DiscoveryWaitingRequests, TimeOutThenLateAnswerIsDropped)
{
    CProbeEventSet set;
    ASSERT_EQ(set.Create(), 0u);
    ASSERT_EQ(set.Add(Key(9)), 0u);
    auto out = Param(0);
    // A wait that runs out returns 9, which sets it apart from the 1 returned for a key that is
    // not in the set.
    EXPECT_EQ(set.Wait(Key(9), *out, 30), 9u);
    set.Remove(Key(9));
    // Once the entry is removed, a late answer has nowhere to go and is refused, and a new wait on
    // the same key fails as well.
    EXPECT_EQ(set.Notify(Key(9), *Param(1)), 1u);
    EXPECT_EQ(set.Wait(Key(9), *out, 10), 1u);
}

TEST(DiscoveryWaitingRequests, ConcurrentWaitersGetTheirOwnAnswers)
{
    CProbeEventSet set;
    ASSERT_EQ(set.Create(), 0u);
    ASSERT_EQ(set.Add(Key(1)), 0u);
    ASSERT_EQ(set.Add(Key(2)), 0u);
    // The starting value 99 is none of the results checked for, so a thread that never stored its
    // result would be noticed.
    uint32_t got1 = 0, got2 = 0, r1 = 99, r2 = 99;
    std::thread a([&] {
        auto out = Param(0);
        r1 = set.Wait(Key(1), *out, 3000);
        got1 = out->dwResult;
    });
    std::thread b([&] {
        auto out = Param(0);
        r2 = set.Wait(Key(2), *out, 3000);
        got2 = out->dwResult;
    });
    // This makes it likely that both threads are already waiting. The outcome does not depend on
    // it, since an early answer is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The answers come in the opposite order to the entries, so a set that woke whichever waiter
    // came first would mix up 11 and 22.
    EXPECT_EQ(set.Notify(Key(2), *Param(22)), 0u);
    EXPECT_EQ(set.Notify(Key(1), *Param(11)), 0u);
    // The results are plain variables, so they may be read only after the joins.
    a.join();
    b.join();
    EXPECT_EQ(r1, 0u);
    EXPECT_EQ(r2, 0u);
    EXPECT_EQ(got1, 11u);
    EXPECT_EQ(got2, 22u);
}

// An answer racing the time-out is either delivered or dropped, never stored into a
// freed entry (AddressSanitizer watches).
TEST(DiscoveryWaitingRequests, NotifyRacingTheTimeOut)
{
    CProbeEventSet set;
    ASSERT_EQ(set.Create(), 0u);
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        auto p = Param(3);
        while (!stop.load()) {
            // The notifier keeps hitting all four serials, while at most one is registered at a
            // time. Its results are ignored because a refusal is normal here.
            for (uint32_t s = 1; s <= 4; ++s)
                set.Notify(Key(s), *p);
        }
    });
    auto out = Param(0);
    for (int round = 0; round < 300; ++round) {
        // The serial repeats every four rounds and the wait of 0, 1 or 2 ms every three, so each
        // pairing occurs once in 12 rounds and 25 times in all.
        const uint32_t s = 1 + static_cast<uint32_t>(round % 4);
        ASSERT_EQ(set.Add(Key(s)), 0u);
        const uint32_t r = set.Wait(Key(s), *out, round % 3);
        // Both outcomes are correct, as either side may win the race. The answer's content is
        // checked only when one was delivered.
        EXPECT_TRUE(r == 0 || r == 9) << r;
        if (r == 0) {
            EXPECT_EQ(out->dwResult, 3u);
        }
        // Each round removes its entry, so that an answer stored for this serial cannot satisfy a
        // later wait.
        set.Remove(Key(s));
    }
    // The notifier loops until it sees this flag, so the flag must be set before the join.
    stop.store(true);
    notifier.join();
}

TEST(DiscoveryWaitingRequests, CancelWakesWaitersWithoutAnAnswer)
{
    CProbeEventSet set;
    ASSERT_EQ(set.Create(), 0u);
    ASSERT_EQ(set.Add(Key(5)), 0u);
    uint32_t r = 99;
    std::thread t([&] {
        auto out = Param(0);
        r = set.Wait(Key(5), *out, 10000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The clock starts just before the cancel. Finishing within two seconds shows that the waiter
    // was woken, since its own time-out is ten seconds; the result 1 also differs from the 9 of a
    // time-out.
    const auto begin = std::chrono::steady_clock::now();
    set.CancelAll();
    t.join();
    EXPECT_EQ(r, 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    // A cancelled entry takes no more answers, even though it has not been removed yet.
    EXPECT_EQ(set.Notify(Key(5), *Param(1)), 1u);
    set.Remove(Key(5));
}
