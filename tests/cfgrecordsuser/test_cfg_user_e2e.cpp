// The user, alarm, video menu and management ids through the exports against the
// emulated device's configuration store: set then get byte for byte, the elements the
// device receives for the user actions and the online user, the words a get fixes to 1,
// and the whole management set that does not carry the mail settings just read.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/config_support.h"

namespace config_test {
namespace {

// Selector for the whole block of an id; the other selectors used here pick single parts or
// actions.
constexpr uint32_t kAll = 0xFFFFFFFFu;

// Zeroes the whole field before copying, because the round trip compares every byte, also those
// after the end of the text. At most size - 1 characters are taken, so a field of 16 bytes gets 15
// and a closing zero. size must be at least 1, or the subtraction wraps.
void Text(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), text.size() < size - 1 ? text.size() : size - 1);
}
// Takes the length from the field itself, so F has to be an array; a pointer would give the
// pointer's size.
#define KST_TEXT(F, S) Text((F), sizeof(F), (S))

void Schedule(KestrionCfgSchedule& s, int seed)
{
    s.Valid = 1;
    // Slots run from 0 to 9 and shift by 3 from one row to the next: seed 5, row 2, column 4 gives
    // (5 + 6 + 4) % 10 = 5. Seeds must not be negative, or the cast would wrap the remainder.
    for (int d = 0; d < 7; ++d)
        for (int h = 0; h < 48; ++h)
            s.Slot[d][h] = static_cast<uint8_t>((seed + d * 3 + h) % 10);
    s.State = static_cast<uint8_t>(seed % 2);
}

void Handling(KestrionCfgHandling& h, int seed)
{
    h.Valid = 1;
    // The top bit is set, so the word must survive as unsigned: seed 1 gives 0x80000001, which
    // read as signed is -2147483647. SnapshotChannelMask is negative, so both signs occur.
    h.HandleType = 0x80000000u + static_cast<uint32_t>(seed);
    h.RecordChannelMask = seed;
    h.SnapshotChannelMask = -seed;
    h.AlarmOutChannelMask = seed * 3;
    KST_TEXT(h.ptza, "a" + std::to_string(seed));
    KST_TEXT(h.ptzid, "i" + std::to_string(seed));
    h.MonitorMask = seed + 7;
}

void Name(KestrionCfgNameBlock& n, int seed)
{
    n.Valid = 1;
    for (int i = 0; i < 21; ++i)
        n.Name[i] = static_cast<uint16_t>(0x4E00 + seed + i);
    n.CharSet = 1;
    n.Width = 16;
    n.Height = 12;
    // The bytes wrap for high seeds: seed 23 starts at 253, and its fourth byte is 256, stored as
    // 0. A zero amid the data must come back like the other bytes.
    for (int i = 0; i < 24; ++i)
        n.Lattice[i] = static_cast<uint8_t>(seed * 11 + i);
    n.FontValid = 1;
    KST_TEXT(n.FontName, "Font" + std::to_string(seed));
    n.FontStyle = seed;
    n.FontSize = 12 + seed;
}

// Starts from zeroed bytes, so gaps between fields and members not set here have a known value for
// the byte-by-byte comparison. Handling gets seeds 1 to 16 and 40 to 47, Name gets 0 to 15 and 16
// to 23; no seed repeats within either, so an entry put in the wrong place shows up.
std::vector<uint8_t> AlarmBlock()
{
    std::vector<uint8_t> bytes(sizeof(KestrionCfgAlarm), 0);
    KestrionCfgAlarm& a = *reinterpret_cast<KestrionCfgAlarm*>(bytes.data());
    a.Valid = a.WorkModeValid = a.CapturePicValid = 1;
    a.WorkMode = 2;
    a.CapPicCount = 3;
    a.CapPicIntervalTime = 4;
    a.Resolution = 0xFFFFFFFFu;
    a.Quality = 6;
    for (int i = 0; i < 16; ++i) {
        a.AlarmIn[i].Valid = 1;
        a.AlarmIn[i].AlarmInType = i;
        Handling(a.AlarmIn[i].Handling, i + 1);
        Schedule(a.AlarmIn[i].Schedule, i);
        Name(a.AlarmInName[i], i);
    }
    for (int i = 0; i < 8; ++i) {
        a.AlarmOut[i].Valid = 1;
        a.AlarmOut[i].AlarmOutDelay = 10 * i;
        Schedule(a.AlarmOut[i].Schedule, i + 20);
        a.SystemException[i].Valid = 1;
        a.SystemException[i].Enable = i % 2;
        a.SystemException[i].CheckTime = i + 100;
        Handling(a.SystemException[i].Handling, i + 40);
        Name(a.AlarmOutName[i], i + 16);
    }
    return bytes;
}

std::vector<uint8_t> ExceptionBlock()
{
    std::vector<uint8_t> bytes(sizeof(KestrionCfgExceptionHandler), 0);
    KestrionCfgExceptionHandler& e = *reinterpret_cast<KestrionCfgExceptionHandler*>(bytes.data());
    e.Valid = 1;
    for (int t = 0; t < 32; ++t) {
        KestrionCfgTrigger& g = e.Trigger[t];
        g.Valid = 1;
        g.HandleType = static_cast<uint32_t>(t * 7);
        // Trigger 2, entry 3 holds RM 5, SM -3, AM 6, MM 1003 and PTZHandle {1, 3, 2, 5}. In the
        // last one the two indices stand apart, so a swap of trigger and entry is seen.
        for (int j = 0; j < 32; ++j) {
            g.RM[j] = t + j;
            g.SM[j] = -j;
            g.AM[j] = t * j;
            g.MM[j] = 1000 + j;
            g.PTZHandle[j] = {1, j, t, t + j};
        }
    }
    return bytes;
}

std::vector<uint8_t> UserBlock()
{
    std::vector<uint8_t> bytes(sizeof(KestrionCfgUser), 0);
    KestrionCfgUser& u = *reinterpret_cast<KestrionCfgUser*>(bytes.data());
    u.Valid = 1;
    for (int i = 0; i < 16; ++i) {
        KestrionCfgUserEntry& e = u.Users[i];
        e.Valid = 1;
        KST_TEXT(e.name, "user" + std::to_string(i));
        // Passwords run pw-0, pw-31, pw-62 and so on up to pw-465. The log checks search for these
        // texts, so keep the "pw-" start and the factor 31.
        KST_TEXT(e.psw, "pw-" + std::to_string(i * 31));
        e.level = i % 3;
        e.bind = static_cast<uint32_t>(i % 2);
        KST_TEXT(e.mac, "00:11:22:33:44:" + std::to_string(10 + i));
        e.auth.Valid = 1;
        uint32_t* rights = &e.auth.local;
        // Walks the ten rights as one array, which needs ten 32-bit words in a row from auth.local
        // on. For user 1 they hold 16 to 24, and the last, with its top bit added, 0x80000019.
        for (int k = 0; k < 10; ++k)
            rights[k] = static_cast<uint32_t>(i * 16 + k) | (k == 9 ? 0x80000000u : 0);
    }
    for (int i = 0; i < 10; ++i)
        u.WhiteIP[i] = {1, 0xC0A80100u + static_cast<uint32_t>(i)};
    u.WhiteIPEnable = {1, 1};
    return bytes;
}

// Builds a block of exactly sizeof(T) bytes, zeroed before fill runs; that length is also what the
// round trip sends. T has to be named by the caller, since it cannot be deduced from a lambda.
template <class T>
std::vector<uint8_t> Bytes(const std::function<void(T&)>& fill)
{
    std::vector<uint8_t> bytes(sizeof(T), 0);
    fill(*reinterpret_cast<T*>(bytes.data()));
    return bytes;
}

// One row of the parameterised test. The get id is not stored: it is setId - 1, so what 122 sets
// is read with 121. block is a function, so the bytes are built when a test runs and not when the
// table is registered. name must be unique, as the test's name is made from it.
struct RoundTrip {
    const char* name;
    uint32_t setId, selector;
    std::function<std::vector<uint8_t>()> block;
    std::vector<std::pair<uint32_t, uint32_t>> oneWay; // [from, to) that a get fills from elsewhere
};

std::vector<RoundTrip> RoundTrips()
{
    return {
        {"alarm configuration", 118, kAll, AlarmBlock, {}},
        {"exception table", 118, 0x20, ExceptionBlock, {}},
        {"video menu", 120, kAll,
         [] { return Bytes<KestrionCfgVedio>([](KestrionCfgVedio& v) { v = {1, 300, 128}; }); }, {}},
        // The online part is read only: a set sends it empty.
        {"user configuration", 122, kAll, UserBlock,
         {{offsetof(KestrionCfgUser, OnlineValid), offsetof(KestrionCfgUser, WhiteIP)}}},
        {"white list switch", 122, 0x20,
         [] { return Bytes<KestrionCfgIPEnable>([](KestrionCfgIPEnable& e) { e = {1, -5}; }); }, {}},
        {"black list", 122, 0x80,
         [] {
             // Odd items are valid and even ones all zero: item 3 is {1, 0x0A000003}, item 4 is
             // {0, 0}. An address in an invalid item would be lost on the way and fail the
             // comparison.
             return Bytes<KestrionCfgBlackIPList>([](KestrionCfgBlackIPList& b) {
                 // An item that is not valid goes out empty and comes back as zeros.
                 for (int i = 0; i < 10; ++i)
                     b.BlackIP[i] = {static_cast<uint32_t>(i % 2), i % 2 != 0 ? 0x0A000000u + static_cast<uint32_t>(i) : 0};
                 b.BlackIPEnable = {1, 1};
             });
         },
         {}},
        {"management record", 104, kAll,
         [] {
             return Bytes<KestrionCfgNetManager>([](KestrionCfgNetManager& m) {
                 m.Valid = 1;
                 m.CMS.Valid = 1;
                 m.CMS.Enable = 1;
                 KST_TEXT(m.CMS.ManageHostAddress, "cms.example.net");
                 // Above 32767, so it does not fit a signed 16-bit number on its way out and back.
                 m.CMS.ManageHostPort = 65000;
                 m.CMS.AutoRegIntervals = 60;
                 m.AMS.Valid = 1;
                 m.AMS.Enable = 0;
                 KST_TEXT(m.AMS.AlarmHostAddress, std::string(255, 'h'));
                 m.AMS.AlarmHostPort = 8000;
                 m.CMSForProtocol = {1, 0xFFFFFFFEu};
                 m.CMSStatus = {1, 3};
             });
         },
         {}},
        {"management platform", 104, 0x1,
         [] {
             return Bytes<KestrionCfgNetCMS>([](KestrionCfgNetCMS& c) {
                 c.Valid = 1;
                 c.Enable = 1;
                 KST_TEXT(c.ManageHostAddress, "10.1.2.3");
                 c.ManageHostPort = 7;
                 c.AutoRegIntervals = -1;
             });
         },
         {}},
        {"platform state", 104, 0x2,
         [] { return Bytes<KestrionCfgNetCMSStatus>([](KestrionCfgNetCMSStatus& s) { s = {1, 2}; }); }, {}},
        {"alarm host", 104, 0x4,
         [] {
             return Bytes<KestrionCfgNetAMS>([](KestrionCfgNetAMS& a) {
                 a.Valid = 1;
                 a.Enable = 1;
                 KST_TEXT(a.AlarmHostAddress, "ams");
                 a.AlarmHostPort = 1;
             });
         },
         {}},
        {"platform protocol", 104, 0x40,
         [] { return Bytes<KestrionCfgNetCMSForProtocol>([](KestrionCfgNetCMSForProtocol& p) { p = {1, 9}; }); }, {}},
        {"extended network", 302, kAll,
         [] {
             return Bytes<KestrionCfgNetCfgEx>([](KestrionCfgNetCfgEx& x) {
                 x.Valid = 1;
                 x.EmailScheduleValid = 1;
                 Schedule(x.EmailSchedule, 5);
                 x.IsSupportWifi = 1;
                 x.CardSel = 2;
                 // A 3 must come back as 3, so this word has to travel as a number and not be
                 // reduced to 0 or 1.
                 x.WifiDNSEnable = 3;
                 x.SupportProtocolMask = 0x80000000u;
                 x.ProtocolMask = 5;
                 KST_TEXT(x.APPDownloadURL, std::string(255, 'd'));
                 x.IsSupportAutoIP = 1;
             });
         },
         {}},
    };
}

class UserAreas : public ConfigFixture, public ::testing::WithParamInterface<RoundTrip> {};

// GoogleTest finds this through the argument's namespace and prints the row's name with a failure;
// without it the row would appear as raw bytes.
void PrintTo(const RoundTrip& r, std::ostream* os) { *os << r.name; }

TEST_P(UserAreas, SetThenGetGivesTheSameBytes)
{
    const RoundTrip& c = GetParam();
    std::vector<uint8_t> sent = c.block();
    ASSERT_EQ(SetV2(m_dwLogin, c.setId, c.selector, sent.data(), static_cast<uint32_t>(sent.size())), 0u);
    // The device files a set under the id of its get, one lower. This check tells a set that never
    // arrived from a get that fails to read.
    ASSERT_FALSE(Stored(c.setId - 1, c.selector).empty()) << "the device keeps what was set";
    std::vector<uint8_t> got;
    ASSERT_EQ(GetV2(m_dwLogin, c.setId - 1, c.selector, &got, static_cast<uint32_t>(sent.size())), 0u);
    // One-way ranges are overwritten with the sent bytes, so the loop below cannot fail on them.
    // For the user configuration that is everything from OnlineValid up to, but not including,
    // WhiteIP.
    for (const auto& range : c.oneWay)
        for (uint32_t i = range.first; i < range.second; ++i)
            got[i] = sent[i];
    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(got[i], sent[i]) << c.name << ": byte " << i;
    // This is the password of user 1 and also the start of user 10's, pw-310. Rows that carry no
    // password pass here trivially.
    EXPECT_EQ(LibraryLog::Get().Count("pw-31"), 0u) << "no password is logged";
}

INSTANTIATE_TEST_SUITE_P(Table, UserAreas, ::testing::ValuesIn(RoundTrips()),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "white list switch" becomes white_list_switch. The cast to unsigned
                             // char is needed because std::isalnum is undefined for other negative
                             // values than EOF.
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                             return name;
                         });

// ----- the rows of one direction and their particular words -------------------------

// The one element the device keeps; it lives until the next call.
const TiXmlElement* Only(std::vector<std::unique_ptr<TiXmlDocument>> docs)
{
    // Static because the returned element belongs to its document. The move below destroys the
    // documents of the call before, so a caller must not touch an element it got earlier.
    static std::vector<std::unique_ptr<TiXmlDocument>> held;
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has one to
    // give. With no document the result is null, so callers check it before use.
    EXPECT_EQ(docs.size(), 1u);
    held = std::move(docs);
    return held.empty() ? nullptr : held[0]->RootElement();
}

TEST_F(ConfigFixture, UserActionsSendOneAccountUnderTheirNames)
{
    struct Case {
        uint32_t selector;
        const char* element;
    };
    const Case cases[] = {{0x1, "UserInfoRight"}, {0x2, "CreateUser"}, {0x4, "RemoveUser"}};
    for (const Case& c : cases) {
        KestrionCfgUserEntry entry;
        std::memset(&entry, 0, sizeof entry);
        entry.Valid = 1;
        KST_TEXT(entry.name, "guest");
        KST_TEXT(entry.psw, "Pass-1234");
        entry.level = 1;
        entry.auth.Valid = 1;
        entry.auth.rmanu = 5;
        ASSERT_EQ(SetV2(m_dwLogin, 122, c.selector, &entry, sizeof entry), 0u);
        const TiXmlElement* e = Only(Stored(121, c.selector));
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->Value(), c.element);
        EXPECT_STREQ(e->Attribute("name"), "guest");
        EXPECT_STREQ(e->Attribute("psw"), "Pass-1234");
        ASSERT_NE(e->FirstChildElement("auth"), nullptr);
        EXPECT_STREQ(e->FirstChildElement("auth")->Attribute("rmanu"), "5");

        // With its first word 0 the account's element goes out empty.
        entry.Valid = 0;
        // The name, password and rights are still in the block, so the empty element is due to the
        // first word alone.
        ASSERT_EQ(SetV2(m_dwLogin, 122, c.selector, &entry, sizeof entry), 0u);
        e = Only(Stored(121, c.selector));
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->Value(), c.element);
        EXPECT_EQ(e->FirstAttribute(), nullptr);
        EXPECT_EQ(e->FirstChildElement(), nullptr);

        // A get of the action does nothing: the block stays as it was.
        std::vector<uint8_t> got;
        BlockV2 block(121, c.selector, sizeof entry, sizeof entry);
        // Returns 0 like a get that worked, so only the untouched block tells that nothing was
        // fetched.
        EXPECT_EQ(Kestrion_GetConfigV2(m_dwLogin, block.Head()), 0u);
        EXPECT_TRUE(block.DataIs(0));
    }
    EXPECT_EQ(LibraryLog::Get().Count("Pass-1234"), 0u);
}

TEST_F(ConfigFixture, OnlineUserGoesWithConnectZeroAndThreeNumbersUnset)
{
    KestrionCfgUserOnline user;
    // Fills the record with 0x11 first, so number members not set below hold 286331153 and not 0.
    std::memset(&user, 0x11, sizeof user);
    user.Valid = 1;
    user.Remote = 1;
    user.Connect = 7;
    user.UserID = 42;
    KST_TEXT(user.UserName, "kicked");
    user.LoginTime = {2026, 12, 28, 1, 2, 3};
    ASSERT_EQ(SetV2(m_dwLogin, 122, 0x10, &user, sizeof user), 0u);
    const TiXmlElement* e = Only(Stored(121, 0x10));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Value(), "UserOnline");
    EXPECT_STREQ(e->Attribute("Remote"), "1");
    // The block said 7, so the host's value is not what goes out.
    EXPECT_STREQ(e->Attribute("Connect"), "0");
    EXPECT_STREQ(e->Attribute("UserID"), "42");
    // ProtocolID, IPAddress and Bitrate go out as -1 and not as the filler the block holds for
    // them, which shows they are not taken from it.
    EXPECT_STREQ(e->Attribute("ProtocolID"), "-1");
    EXPECT_STREQ(e->Attribute("UserName"), "kicked");
    EXPECT_STREQ(e->Attribute("IPAddress"), "-1");
    EXPECT_STREQ(e->Attribute("Bitrate"), "-1");
    ASSERT_NE(e->FirstChildElement("LoginTime"), nullptr);
    EXPECT_STREQ(e->FirstChildElement("LoginTime")->Attribute("Second"), "3");
}

TEST_F(ConfigFixture, OnlineListIsReadFromTheDevice)
{
    // The store takes the selector in decimal, 8 for 0x8. The number at the end of
    // UserOnlineArrary_3 is the index of the entry it fills. The odd spelling is the name the
    // library reads and must stay.
    ASSERT_TRUE(Device("config put 121 8 <UserOnlineCfg><UserOnlineArrary><UserOnlineArrary_3 Remote=\"1\" "
                       "Connect=\"1\" UserID=\"9\" ProtocolID=\"2\" UserName=\"web\" IPAddress=\"16777343\" "
                       "Bitrate=\"512\"><LoginTime Year=\"2026\" Month=\"1\" Day=\"2\" Hour=\"3\" Minute=\"4\" "
                       "Second=\"5\" /></UserOnlineArrary_3></UserOnlineArrary></UserOnlineCfg>"));
    std::vector<uint8_t> got;
    ASSERT_EQ(GetV2(m_dwLogin, 121, 0x8, &got, sizeof(KestrionCfgUserOnlineList)), 0u);
    const KestrionCfgUserOnlineList& list = *reinterpret_cast<const KestrionCfgUserOnlineList*>(got.data());
    // The document has no attribute for this word: it is 1 for the list and for entry 3, which
    // have an element, and 0 for entry 2, which has none.
    EXPECT_EQ(list.Valid, 1u);
    EXPECT_EQ(list.Users[3].Valid, 1u);
    EXPECT_EQ(list.Users[3].UserID, 9u);
    EXPECT_STREQ(list.Users[3].UserName, "web");
    EXPECT_EQ(list.Users[3].IPAddress, 16777343u);
    EXPECT_EQ(list.Users[3].LoginTime.Second, 5);
    EXPECT_EQ(list.Users[3].Bitrate, 512u);
    EXPECT_EQ(list.Users[2].Valid, 0u);
    // A set of the list alone is known and sends nothing.
    EXPECT_EQ(SetV2(m_dwLogin, 122, 0x8, got.data(), static_cast<uint32_t>(got.size())), 0u);
}

// The device's own list of users online: entries 0 and 2 filled, the others unset,
// and a second read gives the same.
TEST_F(ConfigFixture, OnlineListFixtureFillsItsTwoEntries)
{
    ASSERT_TRUE(Device("config fixture 121/0x8"));
    std::vector<uint8_t> got;
    ASSERT_EQ(GetV2(m_dwLogin, 121, 0x8, &got, sizeof(KestrionCfgUserOnlineList)), 0u);
    const KestrionCfgUserOnlineList& list = *reinterpret_cast<const KestrionCfgUserOnlineList*>(got.data());
    EXPECT_EQ(list.Valid, 1u);
    struct {
        int index;
        uint32_t userId;
        const char* name;
        uint32_t address;
        uint32_t bitrate;
        int second;
    } const cases[] = {{0, 1, "admin", 16777343u, 0, 3}, {2, 7, "viewer", 33663168u, 2048, 59}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        const KestrionCfgUserOnline& u = list.Users[c.index];
        EXPECT_EQ(u.Valid, 1u);
        EXPECT_EQ(u.UserID, c.userId);
        EXPECT_STREQ(u.UserName, c.name);
        EXPECT_EQ(u.IPAddress, c.address);
        EXPECT_EQ(u.Bitrate, c.bitrate);
        EXPECT_EQ(u.LoginTime.Second, c.second);
    }
    EXPECT_EQ(list.Users[1].Valid, 0u);
    EXPECT_EQ(list.Users[3].Valid, 0u);
    std::vector<uint8_t> again;
    ASSERT_EQ(GetV2(m_dwLogin, 121, 0x8, &again, sizeof(KestrionCfgUserOnlineList)), 0u);
    EXPECT_EQ(again, got);
}

// A whole set sends the online list empty, whatever the host wrote there.
TEST_F(ConfigFixture, WholeUserSetSendsTheOnlineListEmpty)
{
    std::vector<uint8_t> block = UserBlock();
    KestrionCfgUser& u = *reinterpret_cast<KestrionCfgUser*>(block.data());
    // With these two flags at 0 the element could be empty for that reason alone; setting them
    // shows that the set itself drops the list.
    u.OnlineValid = 1;
    u.Online[0].Valid = 1;
    ASSERT_EQ(SetV2(m_dwLogin, 122, kAll, block.data(), static_cast<uint32_t>(block.size())), 0u);
    const TiXmlElement* e = Only(Stored(121, kAll));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Value(), "UserCfg");
    const TiXmlElement* online = e->FirstChildElement("UserOnlineCfg");
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->FirstChildElement(), nullptr);
    const TiXmlElement* users = e->FirstChildElement("zuserlst");
    ASSERT_NE(users, nullptr);
    ASSERT_NE(users->FirstChildElement("zuserlst_15"), nullptr);
    EXPECT_STREQ(users->FirstChildElement("zuserlst_15")->Attribute("name"), "user15");
    // Every password of UserBlock starts with these three characters, so one search covers all
    // sixteen.
    EXPECT_EQ(LibraryLog::Get().Count("pw-"), 0u);
}

// Gets that write 1 into the first word whether or not the device sent the part.
TEST_F(ConfigFixture, WordsAGetFixesToOne)
{
    struct Case {
        uint32_t id, selector, size;
    };
    const Case cases[] = {{121, 0x40, sizeof(KestrionCfgUser)}, {117, 0x20, sizeof(KestrionCfgExceptionHandler)}};
    for (const Case& c : cases) {
        std::vector<uint8_t> got;
        ASSERT_EQ(GetV2(m_dwLogin, c.id, c.selector, &got, c.size), 0u);
        uint32_t word;
        std::memcpy(&word, got.data(), 4);
        EXPECT_EQ(word, 1u) << c.id << "/" << c.selector;
    }
    // The white list alone: the twenty words at 6152 travel both ways, word 0 is not read.
    std::vector<uint8_t> block(sizeof(KestrionCfgUser), 0);
    KestrionCfgUser& u = *reinterpret_cast<KestrionCfgUser*>(block.data());
    for (int i = 0; i < 10; ++i)
        u.WhiteIP[i] = {static_cast<uint32_t>(i != 4), i != 4 ? 0x80000000u + static_cast<uint32_t>(i) : 0};
    ASSERT_EQ(SetV2(m_dwLogin, 122, 0x40, block.data(), static_cast<uint32_t>(block.size())), 0u);
    const TiXmlElement* e = Only(Stored(121, 0x40));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Value(), "WhiteIPArray");
    ASSERT_NE(e->FirstChildElement("WhiteIPArray_9"), nullptr);
    // Item 9 was set to 0x80000009. The element carries it as a signed number, so it reads
    // 2147483657 - 4294967296 = -2147483639.
    EXPECT_STREQ(e->FirstChildElement("WhiteIPArray_9")->Attribute("dwWhiteIP"), "-2147483639");
    std::vector<uint8_t> got;
    ASSERT_EQ(GetV2(m_dwLogin, 121, 0x40, &got, sizeof(KestrionCfgUser)), 0u);
    const KestrionCfgUser& back = *reinterpret_cast<const KestrionCfgUser*>(got.data());
    // The block was sent with 0 here, so this word differs from what was set, and only the list
    // itself is compared below.
    EXPECT_EQ(back.Valid, 1u);
    EXPECT_EQ(std::memcmp(back.WhiteIP, u.WhiteIP, sizeof u.WhiteIP), 0);

    // A set of the table with 0 in its first word sends the table's element empty.
    std::vector<uint8_t> table = ExceptionBlock();
    // Only the four bytes of the first word are cleared. All 32 triggers stay filled, so it is
    // this word that keeps them from being sent.
    std::memset(table.data(), 0, 4);
    ASSERT_EQ(SetV2(m_dwLogin, 118, 0x20, table.data(), static_cast<uint32_t>(table.size())), 0u);
    e = Only(Stored(117, 0x20));
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->Value(), "ExceptionHandler");
    EXPECT_EQ(e->FirstChildElement(), nullptr);
}

TEST_F(ConfigFixture, WholeManagementSetDoesNotCarryTheMailSettingsJustRead)
{
    // Stored under selector 32, the 0x20 of the get below. The sender password is the text that
    // the last check looks for in the log.
    ASSERT_TRUE(Device("config put 103 32 <NetEML_1 EmlEnable=\"1\" SmtpServer=\"smtp.example\" SmtpPort=\"25\" "
                       "SmtpAuth=\"1\" SmtpTLS=\"0\" SenderEmail=\"a@example\" SenderPassword=\"Mail-Secret\" rm1=\"\" "
                       "rm2=\"\" rm3=\"\" rm4=\"\" rm5=\"\" WithPic=\"0\" Protocol=\"0\" Timeout=\"5\" Auto_from=\"0\" "
                       "Tls_starttls=\"0\" Tls_certcheck=\"0\" Tls_force_sslv3=\"0\" Tls_min_dh_prime_bits=\"0\" "
                       "Tls_priorities=\"0\" />"));
    std::vector<uint8_t> mail;
    ASSERT_EQ(GetV2(m_dwLogin, 103, 0x20, &mail, sizeof(KestrionCfgMail)), 0u);
    uint32_t valid;
    std::memcpy(&valid, mail.data(), 4);
    EXPECT_EQ(valid, 1u);

    std::vector<uint8_t> nothing;
    ASSERT_EQ(GetV2(m_dwLogin, 103, 0x10, &nothing, 16), 0u);
    EXPECT_EQ(nothing, std::vector<uint8_t>(16, 0)) << "0x10 copies nothing";

    KestrionCfgNetManager m;
    // Apart from its first word the block is zero, so mail attributes in the sent element could
    // only come from the get before it.
    std::memset(&m, 0, sizeof m);
    m.Valid = 1;
    ASSERT_EQ(SetV2(m_dwLogin, 104, kAll, &m, sizeof m), 0u);
    const TiXmlElement* e = Only(Stored(103, kAll));
    ASSERT_NE(e, nullptr);
    const TiXmlElement* sentMail = e->FirstChildElement("NetEML_1");
    ASSERT_NE(sentMail, nullptr);
    // The element is present but bare. Had the earlier get filled the record that this set sends,
    // SmtpServer and the other attributes would appear here.
    EXPECT_EQ(sentMail->FirstAttribute(), nullptr) << "the mail settings were read into a record of their own";
    EXPECT_EQ(LibraryLog::Get().Count("Mail-Secret"), 0u);
}

} // namespace
} // namespace config_test
