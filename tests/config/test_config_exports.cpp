// The six configuration exports against the emulated device: every check and result
// code as one table with its log lines, the V3 fold, replies that must not reach the
// host block, and nothing written past the length the host gave.
#include <chrono>
#include <functional>
#include <thread>

#include "config/config_support.h"

namespace config_test {
namespace {

// The order is load-bearing: kCallName and MatrixRow::logs are indexed by these values, and the
// tests loop from SET1 to GET3. A new export needs an entry in both tables and in IsSet, which
// chooses the command id and the expected result.
enum Call { SET1, GET1, SET2, GET2, SET3, GET3 };
const char* const kCallName[] = {"SetConfig", "GetConfig", "SetConfigV2", "GetConfigV2", "SetConfigV3",
                                 "GetConfigV3"};
bool IsSet(Call c) { return c == SET1 || c == SET2 || c == SET3; }

struct Outcome {
    uint32_t result;
    // For a null block this is trivially true, because the export never sees the block that is
    // compared.
    bool untouched; // the host block is as it was
};

// Calls one export on a DNS block (36 bytes; 102 to write, 101 to read). Data 0xA5 so
// that an untouched block shows.
Outcome CallExport(Call call, uint32_t login, uint32_t configLen, bool nullBlock)
{
    const uint32_t id = IsSet(call) ? 102 : 101;
    if (call == SET1 || call == GET1) {
        // The first layout carries its whole data area inside the structure, which is why the
        // block is held through a pointer and not as a local.
        std::unique_ptr<KestrionCfgInfoBlock> block = BlockV1(id, 0x20, configLen);
        const uint32_t result = call == SET1 ? Kestrion_SetConfig(login, nullBlock ? nullptr : block.get())
                                             : Kestrion_GetConfig(login, nullBlock ? nullptr : block.get());
        // A second block built from the same arguments serves as the picture of the first one
        // before the call, so nothing has to be copied beforehand. The memcmp covers the entire
        // structure, head and data alike.
        std::unique_ptr<KestrionCfgInfoBlock> before = BlockV1(id, 0x20, configLen);
        return {result, std::memcmp(block.get(), before.get(), sizeof *block) == 0};
    }
    // A legal length gets exactly that much room, so that a write past it shows up in the canary.
    // Length 0 and lengths above the maximum get the full area: a read with length 0 goes on and
    // may fill all of it, and 0x80001 must be refused without a buffer of that size.
    const uint32_t room = configLen == 0 || configLen > KESTRION_CONFIG_MAX_LEN ? KESTRION_CONFIG_MAX_LEN : configLen;
    BlockV2 block(id, 0x20, configLen, room);
    KestrionCfgInfoBlockV2* head = nullBlock ? nullptr : block.Head();
    uint32_t result = 0;
    switch (call) {
    case SET2: result = Kestrion_SetConfigV2(login, head); break;
    case GET2: result = Kestrion_GetConfigV2(login, head); break;
    case SET3: result = Kestrion_SetConfigV3(login, head); break;
    default: result = Kestrion_GetConfigV3(login, head); break;
    }
    BlockV2 before(id, 0x20, configLen, room);
    // The head is compared word by word here. Reserved word 0 is left out; the folded id shows in
    // mainCommand instead, so a version three call with a non-zero extension reports a touched
    // block even when it fails.
    const bool same = block.Head()->mainCommand == before.Head()->mainCommand &&
                      block.Head()->assistCommand == 0x20 && block.Head()->configLen == configLen &&
                      block.Head()->reserved[1] == 0xEEEEEEEEu && block.DataIs(0xA5) && block.CanaryIntact();
    return {result, same};
}

// One row is run through all six exports. The three writes share one expected result and the three
// reads the other, while the log lines are given per export.
struct MatrixRow {
    const char* name;
    const char* script;   // a device script line ("" none)
    uint32_t login;       // kLogin: the fixture's login
    uint32_t configLen;
    bool nullBlock;
    uint32_t set, get;    // results
    // Lines that must appear, per call ("" none), and whether no other line of the
    // export's own may appear.
    const char* logs[6];
};

// A placeholder, since the real login is known only once the fixture has run. The matrix test
// swaps it for m_dwLogin; other values, such as 7 or kNone, go to the export as they stand.
constexpr uint32_t kLogin = 0xFFFFFFFEu;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// Scripts with "get" or "set" bend one direction only, and the other direction must still give 0,
// which shows that the fault stays where it was put. Length 0 splits the same way: writes refuse
// it with 4, reads go on with the full 524288 bytes. 0x80001 is 524289, the first length above
// that limit. A reply of the wrong type ends in 9 just like silence, whereas a reply naming
// another id or part gives 1.
const MatrixRow kMatrix[] = {
    {"null block", "", kLogin, 36, true, 4, 4, {"", "", "", "", "", ""}},
    {"handle -1", "", kNone, 36, false, 4, 4, {"", "", "", "", "", ""}},
    {"length 0", "", kLogin, 0, false, 4, 0,
     {"ConfigLen's length is 0, please check it out\n", "Kestrion_GetConfig memcpy length is 524288\n",
      "ConfigLen's length is 0, please check it out\n",
      "ConfigLen's length is 0, you'd better give it a valid value, continue without return\n",
      "ConfigLen's length is 0, please check it out\n",
      "ConfigLen's length is 0, you'd better give it a valid value, continue without return\n"}},
    {"length above the buffer", "", kLogin, 0x80001, false, 4, 4,
     {"ConfigLen is bigger than MAX_CFG_LEN\n", "", "ConfigLen is bigger than MAX_CFG_LEN_V2\n",
      "ConfigLen 524289 is bigger than MAX_CFG_LEN_V2=524288\n", "ConfigLen is bigger than MAX_CFG_LEN_V2\n",
      "ConfigLen 524289 is bigger than MAX_CFG_LEN_V2=524288\n"}},
    {"no client behind the handle", "", 7, 36, false, 18, 18, {"", "", "", "", "", ""}},
    {"no answer", "config script answer=silent", kLogin, 36, false, 9, 9, {"", "", "", "", "", ""}},
    {"error header", "config script answer=error", kLogin, 36, false, 30, 30, {"", "", "", "", "", ""}},
    {"device refuses the read", "config script get cmdreply=5", kLogin, 36, false, 0, 5,
     {"", "Kestrion_GetConfig error 5\n", "", "Kestrion_GetConfig error 5\n", "", "Kestrion_GetConfig error 5\n"}},
    {"device refuses the write", "config script set replymsg=7", kLogin, 36, false, 7, 0,
     {"Kestrion_SetConfig return 7\n", "", "Kestrion_SetConfig return 7\n", "", "Kestrion_SetConfig return 7\n", ""}},
    {"a write's reply to a read", "config script get answer=othertype", kLogin, 36, false, 0, 9,
     {"", "", "", "", "", ""}},
    {"reply without CfgInfo", "config script get nocfginfo=1", kLogin, 36, false, 0, 1,
     {"", "Kestrion_GetConfig reply without CfgInfo\n", "", "Kestrion_GetConfig reply without CfgInfo\n", "",
      "Kestrion_GetConfig reply without CfgInfo\n"}},
    {"reply for another id", "config script get cfgmain=103", kLogin, 36, false, 0, 1,
     {"", "answers no request", "", "answers no request", "", "answers no request"}},
    {"reply for another part", "config script get cfgassist=1", kLogin, 36, false, 0, 1,
     {"", "answers no request", "", "answers no request", "", "answers no request"}},
};

class ConfigExports : public ConfigFixture {};

TEST_F(ConfigExports, EveryCheckAndResultAsTheMatrixSays)
{
    // The rows in which no usable answer comes have to wait the timeout out, for several exports
    // each, so a short one keeps the matrix quick.
    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 300);
    for (const MatrixRow& row : kMatrix) {
        for (int c = SET1; c <= GET3; ++c) {
            const Call call = static_cast<Call>(c);
            SCOPED_TRACE(std::string(row.name) + " / " + kCallName[c]);
            // Scripts are reset before each call, not just each row, so that no call runs under
            // what an earlier one left behind. The rows without a script depend on this.
            ASSERT_TRUE(Device("config script off"));
            if (*row.script != '\0') {
                ASSERT_TRUE(Device(row.script));
            }
            // Cleared after the device commands and right before the call, because the counts
            // below must cover this one call alone.
            LibraryLog::Get().Clear();
            const Outcome o = CallExport(call, row.login == kLogin ? m_dwLogin : row.login, row.configLen,
                                         row.nullBlock);
            const uint32_t want = IsSet(call) ? row.set : row.get;
            EXPECT_EQ(o.result, want);
            // A read that fails leaves the block as it was (V3 aside, which folds first:
            // with reserved word 0 0xEEEEEEEE the fold changes the id's high half).
            if (!IsSet(call) && want != 0 && call != GET3) {
                EXPECT_TRUE(o.untouched);
            }
            const std::string expected = row.logs[c];
            // An empty entry is skipped: it says nothing about what the call may log. Some entries
            // are only a fragment of the line, for example "answers no request".
            if (!expected.empty()) {
                EXPECT_EQ(LibraryLog::Get().Count(expected), 1u) << expected;
            }
            // Tied to the row by its length, so changing 0x80001 in the matrix without changing it
            // here would silently drop this check.
            if (row.configLen == 0x80001 && call == GET1) {
                // The first layout's read refuses the length without a line of its own.
                EXPECT_EQ(LibraryLog::Get().Count("ConfigLen"), 0u);
            }
            // This holds for each row, the null block and handle -1 included, so the entry line
            // has to be logged before the arguments are refused.
            if (call == SET1) {
                EXPECT_EQ(LibraryLog::Get().Count("**********Kestrion_SetConfig hUser = "), 1u);
            }
            if (call == GET1) {
                EXPECT_EQ(LibraryLog::Get().Count("**********"), 0u); // the first read logs no entry line
            }
        }
    }
    // Looked at once for the whole matrix: no call, whatever its script, may have made the
    // emulator log a refusal.
    EXPECT_TRUE(m_Emulator.LogLines("REFUSE").empty());
}

TEST_F(ConfigExports, EveryExportGivesTwoWhenTheLibraryIsStopped)
{
    ASSERT_EQ(Kestrion_Stop(), 0u);
    for (int c = SET1; c <= GET3; ++c) {
        SCOPED_TRACE(kCallName[c]);
        EXPECT_EQ(CallExport(static_cast<Call>(c), m_dwLogin, 36, false).result, 2u);
    }
    // Started again so that the library is running when the test body ends, as it was when it
    // began.
    ASSERT_EQ(Kestrion_Start(), 0u);
}

TEST_F(ConfigExports, AnOfflineClientGivesTwelveToWritesAndFifteenToReads)
{
    m_Emulator.Kill();
    // The client notices the lost device only after a while. Calling before CheckOnline turns
    // non-zero could meet a client that still counts as online and give a different result.
    ASSERT_TRUE(client_test::WaitFor([&] { return client_test::ClientOf(m_dwLogin)->CheckOnline() != 0; }, 5000));
    for (int c = SET1; c <= GET3; ++c) {
        SCOPED_TRACE(kCallName[c]);
        EXPECT_EQ(CallExport(static_cast<Call>(c), m_dwLogin, 36, false).result, IsSet(static_cast<Call>(c)) ? 12u : 15u);
    }
}

TEST_F(ConfigExports, VersionThreeFoldsTheExtensionIntoTheIdInPlace)
{
    KestrionCfgDns dns;
    // Zeroing first matters, as strcpy fills only part of a text field and the remaining bytes
    // would otherwise be indeterminate.
    std::memset(&dns, 0, sizeof dns);
    dns.valid = 1;
    std::strcpy(dns.primary, "10.1.2.3");
    BlockV2 set(102, 0x20, sizeof dns, sizeof dns);
    std::memcpy(set.Data(), &dns, sizeof dns);
    set.Head()->reserved[0] = 1;
    EXPECT_EQ(Kestrion_SetConfigV3(m_dwLogin, set.Head()), 0u);
    // The extension lands in the high half of the id: 102 is 0x66, and with extension 1 it becomes
    // 0x10066, which is the 65638 in the device's line below. The host's own block is changed, so
    // a caller reusing it sends the folded id again.
    EXPECT_EQ(set.Head()->mainCommand, 0x10066u);
    const std::vector<std::string> lines = m_Emulator.LogLines("CONFIG ");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(" set id=102 main=65638 assist=32 "), std::string::npos) << lines.back();

    // The read: the device echoes the high half, the host block takes the echo.
    BlockV2 get(101, 0x20, sizeof dns, sizeof dns);
    get.Head()->reserved[0] = 1;
    EXPECT_EQ(Kestrion_GetConfigV3(m_dwLogin, get.Head()), 0u);
    // 101 is 0x65, so the folded id is 0x10065. The extension word itself comes back as 0.
    EXPECT_EQ(get.Head()->mainCommand, 0x10065u);
    KestrionCfgDns back;
    std::memcpy(&back, get.Data(), sizeof back);
    EXPECT_EQ(back.valid, 1u);
    EXPECT_STREQ(back.primary, "10.1.2.3");
    EXPECT_EQ(get.Head()->reserved[0], 0u);

    // Also on failure, and a second extension keeps the first one's bits.
    BlockV2 fail(102, 0x20, sizeof dns, sizeof dns);
    fail.Head()->reserved[0] = 1;
    // Login 7 has no client, hence 18. The fold has already happened by then, so it must come
    // before the client is looked up.
    EXPECT_EQ(Kestrion_SetConfigV3(7, fail.Head()), 18u);
    EXPECT_EQ(fail.Head()->mainCommand, 0x10066u);
    fail.Head()->reserved[0] = 2;
    EXPECT_EQ(Kestrion_SetConfigV3(7, fail.Head()), 18u);
    // The bits are combined, not replaced: 0x10066 with 2 in the high half gives 0x30066, where a
    // replacement would give 0x20066.
    EXPECT_EQ(fail.Head()->mainCommand, 0x30066u);
}

TEST_F(ConfigExports, AReadWritesExactlyTheLengthTheHostGave)
{
    KestrionCfgDns dns;
    std::memset(&dns, 0, sizeof dns);
    dns.valid = 1;
    std::strcpy(dns.primary, "1.2.3.4");
    std::strcpy(dns.secondary, "5.6.7.8");
    ASSERT_EQ(SetV2(m_dwLogin, 102, 0x20, &dns, sizeof dns), 0u);

    // Shorter than the form: only those bytes.
    BlockV2 shortBlock(101, 0x20, 8, 8);
    EXPECT_EQ(Kestrion_GetConfigV2(m_dwLogin, shortBlock.Head()), 0u);
    EXPECT_TRUE(shortBlock.CanaryIntact());
    // After the call configLen can exceed the room the host gave, here 36 against 8. It tells how
    // long the record is, not how many bytes of the buffer were filled.
    EXPECT_EQ(shortBlock.Head()->configLen, 36u); // the device's length
    EXPECT_EQ(std::memcmp(shortBlock.Data(), &dns, 8), 0);

    // Longer than the form: the rest comes back zero, up to the length and no further.
    BlockV2 longBlock(101, 0x20, 100, 100);
    EXPECT_EQ(Kestrion_GetConfigV2(m_dwLogin, longBlock.Head()), 0u);
    EXPECT_TRUE(longBlock.CanaryIntact());
    EXPECT_EQ(std::memcmp(longBlock.Data(), &dns, sizeof dns), 0);
    // The block starts out filled with 0xA5, so the 64 bytes after the 36 of the record are zero
    // only if the read wrote them.
    EXPECT_TRUE(longBlock.DataIs(0, sizeof dns));

    // The first layout with length 0 writes the whole data area.
    std::unique_ptr<KestrionCfgInfoBlock> v1 = BlockV1(101, 0x20, 0);
    EXPECT_EQ(Kestrion_GetConfig(m_dwLogin, v1.get()), 0u);
    EXPECT_EQ(v1->configLen, 36u);
    EXPECT_EQ(std::memcmp(v1->data, &dns, sizeof dns), 0);
    bool zero = true;
    // Compared by hand from byte 36 to the end of the area, with one expectation after the loop,
    // so that a failure does not print a line for each of some half a million bytes.
    for (uint32_t i = sizeof dns; i < KESTRION_CONFIG_MAX_LEN; ++i)
        zero = zero && v1->data[i] == 0;
    EXPECT_TRUE(zero);
    EXPECT_EQ(v1->reserved[0], 0u);
    EXPECT_EQ(v1->reserved[2], 0u);
}

TEST_F(ConfigExports, ATextFillingItsFieldTravelsWholeAndComesBackCut)
{
    // The write sends every byte of a char[N] that lacks its terminator; a read keeps
    // N - 1 characters and the terminator.
    KestrionCfgDns dns;
    std::memset(&dns, 0, sizeof dns);
    dns.valid = 1;
    // All 16 bytes of the field are characters. memcpy is needed because strcpy would put its
    // terminator into the first byte of the next field.
    std::memcpy(dns.primary, "0123456789abcdef", 16);
    std::strcpy(dns.secondary, "s");
    ASSERT_EQ(SetV2(m_dwLogin, 102, 0x20, &dns, sizeof dns), 0u);
    // The document written with 102 is looked up under 101, the id that reads it.
    std::vector<std::unique_ptr<TiXmlDocument>> stored = Stored(101, 0x20);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_STREQ(stored[0]->RootElement()->Attribute("PrimaryDNS"), "0123456789abcdef");
    EXPECT_STREQ(stored[0]->RootElement()->Attribute("SecondaryDNS"), "s");
    std::vector<uint8_t> back;
    ASSERT_EQ(GetV2(m_dwLogin, 101, 0x20, &back, sizeof dns), 0u);
    KestrionCfgDns got;
    std::memcpy(&got, back.data(), sizeof got);
    // Fifteen characters remain of sixteen. Were the terminator missing, the string would run on
    // into the secondary address and the comparison would fail.
    EXPECT_EQ(std::string(got.primary), "0123456789abcde");
    EXPECT_STREQ(got.secondary, "s");
}

// A reply can fail the call as a whole or be accepted and decoded in part. In the second case the
// result is 0, and only the check tells what the host finds in its block.
struct BadReply {
    const char* name;
    const char* script;
    uint32_t selector;
    uint32_t result;
    std::function<void(const std::vector<uint8_t>&)> check; // on a result of 0
};

TEST_F(ConfigExports, BadRepliesNeverReachTheBlockOrGiveWhatTheShapeSays)
{
    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_COMMAND_TIMEOUT, 500);
    KestrionCfgDns dns;
    std::memset(&dns, 0, sizeof dns);
    dns.valid = 1;
    std::strcpy(dns.primary, "1.1.1.1");
    std::strcpy(dns.secondary, "2.2.2.2");
    ASSERT_EQ(SetV2(m_dwLogin, 102, 0x20, &dns, sizeof dns), 0u);
    ASSERT_TRUE(Device("config fixture 101/0x8000"));
    // The two attribute cases together show that decoding goes in order and stops at the first
    // required attribute that is missing: fields before it keep their values, later ones stay
    // empty, and valid becomes 0. Without SecondaryDNS the primary address survives; without
    // PrimaryDNS both are empty, although the reply still has the secondary one. The renamed
    // attribute differs only in case, so names are matched case-sensitively.
    const BadReply kBad[] = {
        {"nested 65 deep", "config script get deep=1", 0x20, 9, nullptr},
        {"the last required attribute missing", "config script get dropattr=SecondaryDNS", 0x20, 0,
         [](const std::vector<uint8_t>& b) {
             KestrionCfgDns d;
             std::memcpy(&d, b.data(), sizeof d);
             EXPECT_EQ(d.valid, 0u);
             EXPECT_STREQ(d.primary, "1.1.1.1");
             EXPECT_STREQ(d.secondary, "");
         }},
        {"the first required attribute renamed", "config script get rename=PrimaryDNS:primarydns", 0x20, 0,
         [](const std::vector<uint8_t>& b) {
             KestrionCfgDns d;
             std::memcpy(&d, b.data(), sizeof d);
             EXPECT_EQ(d.valid, 0u);
             EXPECT_STREQ(d.primary, "");
             EXPECT_STREQ(d.secondary, "");
         }},
        {"the record element missing", "config script get dropelem=DNSCfg", 0x20, 0,
         [](const std::vector<uint8_t>& b) {
             for (size_t i = 0; i < 36; ++i)
                 EXPECT_EQ(b[i], 0u) << i;
         }},
        {"oversized texts", "config script get oversize=PrimaryDNS:4000", 0x20, 0,
         [](const std::vector<uint8_t>& b) {
             KestrionCfgDns d;
             std::memcpy(&d, b.data(), sizeof d);
             // A text that is too long is cut, not refused: 4000 characters become 15 and a
             // terminator, the record stays valid and the field behind it is intact.
             EXPECT_EQ(d.valid, 1u);
             EXPECT_EQ(std::string(d.primary), std::string(15, 'x'));
             EXPECT_STREQ(d.secondary, "2.2.2.2");
         }},
        {"extra array items", "config script get extra=WIFIAccessPoint:5", 0x8000, 0,
         [](const std::vector<uint8_t>& b) {
             KestrionCfgWifiAccessPoints aps;
             std::memcpy(&aps, b.data(), sizeof aps);
             EXPECT_EQ(aps.valid, 1u);
             for (int i = 0; i < 10; ++i)
                 EXPECT_EQ(aps.points[i].valid, 1u) << i;
             EXPECT_STREQ(aps.points[9].ssid, "net-9");
             // The array has ten places. Surplus items must be dropped, and any written past the
             // last place would show up here as non-zero bytes.
             for (size_t i = sizeof aps; i < b.size(); ++i)
                 EXPECT_EQ(b[i], 0u) << i;
         }},
    };
    for (const BadReply& bad : kBad) {
        SCOPED_TRACE(bad.name);
        ASSERT_TRUE(Device("config script off"));
        ASSERT_TRUE(Device(bad.script));
        std::vector<uint8_t> back;
        // The checks copy a whole structure out of the returned bytes, so the size must be at
        // least that of the structure; the access point array needs the larger one.
        const uint32_t size = bad.selector == 0x8000 ? 4096 : 64;
        EXPECT_EQ(GetV2(m_dwLogin, 101, bad.selector, &back, size), bad.result);
        if (bad.result == 0 && bad.check)
            bad.check(back);
    }
    // Still in step afterwards.
    ASSERT_TRUE(Device("config script off"));
    std::vector<uint8_t> back;
    EXPECT_EQ(GetV2(m_dwLogin, 101, 0x20, &back, sizeof dns), 0u);
    EXPECT_EQ(std::memcmp(back.data(), &dns, sizeof dns), 0);
}

TEST_F(ConfigExports, ARefusedReadLeavesWhatTheNextWholeSetSendsAsTheLastAcceptedOne)
{
    // The whole management set carries no mail record: it sends the one the last
    // accepted read left. Two mail records as the device writes them:
    auto mailOfSeed = [&](uint32_t seed) {
        std::vector<uint8_t> host(sizeof(KestrionCfgMail), 0);
        // No expectation buffer is passed, since only the block to be sent is of interest.
        Seeder seeder(host.data(), nullptr, seed);
        Walk("Mail", 0, "NetEML_1", seeder);
        // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this lambda
        // returns a string. The empty case is therefore handled in the return statement.
        EXPECT_EQ(SetV2(m_dwLogin, 104, 0x20, host.data(), sizeof(KestrionCfgMail)), 0u);
        const std::vector<std::unique_ptr<TiXmlDocument>> stored = Stored(103, 0x20);
        EXPECT_EQ(stored.size(), 1u);
        return stored.empty() ? std::string() : CompactXml(stored[0]->RootElement());
    };
    const std::string accepted = mailOfSeed(3);
    const std::string refused = mailOfSeed(4);
    // If both seeds gave the same record, the comparison at the end could not tell which read it
    // came from.
    ASSERT_NE(accepted, refused);
    const std::string all = " " + std::to_string(0xFFFFFFFFu) + " ";
    ASSERT_TRUE(Device("config put 103" + all + "<NetManager>" + accepted + "</NetManager>"));
    std::vector<uint8_t> back;
    // This is the accepted read whose mail record the library must go on sending. Everything after
    // it relies on this call having succeeded.
    ASSERT_EQ(GetV2(m_dwLogin, 103, 0xFFFFFFFF, &back, sizeof(KestrionCfgNetManager)), 0u);

    struct Refusal {
        const char* script;
        uint32_t result;
    };
    const Refusal kRefusals[] = {
        {"cfgassist=1", 1},   // the echo names another selector
        {"cfgmain=105", 1},   // ... another id
        {"nocfginfo=1", 1},   // ... nothing
        {"cmdreply=7", 7},    // the device answers with an error
    };
    // From here on the device holds the other mail record, so each refused read carries something
    // that would be noticed if it were kept.
    ASSERT_TRUE(Device("config put 103" + all + "<NetManager>" + refused + "</NetManager>"));
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(r.script);
        ASSERT_TRUE(Device(std::string("config script get ") + r.script + " count=1"));
        EXPECT_EQ(GetV2(m_dwLogin, 103, 0xFFFFFFFF, &back, sizeof(KestrionCfgNetManager)), r.result);
        ASSERT_TRUE(Device("config script off"));

        // The block is zero apart from its valid word, so a mail record in the document that gets
        // stored cannot have come from the host.
        KestrionCfgNetManager block{};
        block.Valid = 1;
        ASSERT_EQ(SetV2(m_dwLogin, 104, 0xFFFFFFFF, &block, sizeof block), 0u);
        const std::vector<std::unique_ptr<TiXmlDocument>> stored = Stored(103, 0xFFFFFFFF);
        ASSERT_EQ(stored.size(), 1u);
        const TiXmlElement* mail = stored[0]->RootElement()->FirstChildElement("NetEML_1");
        ASSERT_NE(mail, nullptr);
        EXPECT_EQ(CompactXml(mail), accepted);
        // The write has just replaced the device's set with one holding the accepted mail record.
        // Without putting the other one back, the next refused read would carry the accepted
        // record, and its round would pass whatever the library kept.
        ASSERT_TRUE(Device("config put 103" + all + "<NetManager>" + refused + "</NetManager>"));
    }
}

TEST_F(ConfigExports, AFeatureReadWithoutItsBlockGivesNoBlockNeverAnEarlierOne)
{
    // The feature block has no valid word: its length is the only sign of data.
    const char kBlock[] = {'a', 'b', 'c'};
    ASSERT_EQ(SetV2(m_dwLogin, 201, 0, kBlock, sizeof kBlock), 0u);
    std::vector<uint8_t> back;
    uint32_t configLen = 0;
    ASSERT_EQ(GetV2(m_dwLogin, 200, 0, &back, 64, &configLen), 0u);
    ASSERT_EQ(configLen, 3u);
    ASSERT_EQ(std::string(back.begin(), back.begin() + 3), "abc");

    const char* kReplies[] = {
        "<Other />",                                           // no record
        "<AppFeatureConfig />",                                // the record without its block
        "<AppFeatureConfig><Other /></AppFeatureConfig>",      // ... with something else
        "<AppFeatureConfig><AppFeature /></AppFeatureConfig>", // the block without its text
    };
    for (const char* reply : kReplies) {
        SCOPED_TRACE(reply);
        ASSERT_TRUE(Device(std::string("config put 200 0 ") + reply));
        // Preset to a value that is neither 0 nor the earlier 3, so the 0 expected below has to
        // come from this read.
        configLen = 0xFFFF;
        EXPECT_EQ(GetV2(m_dwLogin, 200, 0, &back, 64, &configLen), 0u);
        EXPECT_EQ(configLen, 0u);
        // All 64 bytes must be zero, which rules out both the "abc" of the earlier read and
        // leftovers of the fill pattern.
        EXPECT_EQ(back, std::vector<uint8_t>(64, 0));
    }
    // A block the device holds again comes back whole.
    ASSERT_EQ(SetV2(m_dwLogin, 201, 0, kBlock, sizeof kBlock), 0u);
    ASSERT_EQ(GetV2(m_dwLogin, 200, 0, &back, 64, &configLen), 0u);
    EXPECT_EQ(configLen, 3u);
}

} // namespace
} // namespace config_test
