// The two page exports against the emulated device's web server: one table of pages
// per export (page and way of serving -> code and result bytes), one table of
// addresses (address -> code, URL logged, request made), the request itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>

#include "cfghttp/cfghttp_support.h"

namespace cfghttp_test {
namespace {

// Drives the two page exports of a started library against the emulated web server and compares
// return code, result bytes, log and request list with what is expected. A table row is turned
// into served pages or an address, the export writes into a buffer filled with the canary, and the
// whole buffer is then compared, so a missing write shows as well as a wrong one. HttpFixture
// brings up the emulator and then the library before each of its tests, which is why request
// counts and log searches start from nothing. Tests without a table cover request headers, a
// refused port, missing arguments and a library that was not started.
constexpr uint8_t kCanary = 0xA5;

// Searches what was gathered since SetUp cleared the log, so a hit may come from an earlier call
// in the same test.
bool Holds(const std::string& piece) { return LibraryLog::Get().Count(piece) > 0; }

// ----- /Config.html ----------------------------------------------------------------

struct ConfigCase {
    const char* name;
    // The test body also reads "redirects=N" from here to work out how many requests the server
    // must see.
    std::string words; // further words of the "http page" line
    std::string body;
    uint32_t code;
    // Both ports are ignored when code is 29, because the buffer must then still hold the canary.
    uint16_t commandPort;
    uint16_t mobilePort;
};

// These 46 bytes are the smallest page that sets both ports; rows about transport reuse it so that
// only the way of serving differs.
const std::string kPorts = "[Network]\r\nCommandPort=6001\r\nMobilePort=6002\r\n";

std::vector<ConfigCase> ConfigCases()
{
    // Longer than the 1023 bytes that are read. Placed after kPorts it leaves both keys, which end
    // at byte 46, inside the part read; placed before the keys it pushes CommandPort to offset
    // 1113, so neither is found.
    const std::string padding(1100, 'x');
    // Ports keep the low 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535. In the row with
    // length=400 the server announces 400 bytes but sends only the 46 of kPorts, so the fetch
    // fails with 29 instead of parsing what came.
    return {
        {"plain", "", kPorts, 0, 6001, 6002},
        {"other lines around", "", "; device page\r\n[Network]\r\nHttpPort=80\r\nCommandPort=6001\r\nMobilePort=6002\r\n[P2P]\r\n",
         0, 6001, 6002},
        {"low 16 bits and signs", "", "[Network]\r\nCommandPort=70000\r\nMobilePort=-1\r\n", 0, 4464, 65535},
        {"leading number only", "", "[Network]\r\nCommandPort=12ab\r\nMobilePort=\r\n", 0, 12, 0},
        {"keys after another section", "", "[Network]\r\n[Video]\r\nCommandPort=1\r\nMobilePort=2\r\n", 0, 1, 2},
        {"section as part of a line", "", "x[Network]x\r\nCommandPort=3\r\nMobilePort=4\r\n", 0, 3, 4},
        {"bare line breaks", "", "[Network]\nCommandPort=5\rMobilePort=6\n", 0, 5, 6},
        // A last line without its line break is not read; CommandPort stays filled.
        {"last line unterminated", "", "[Network]\r\nCommandPort=6001\r\nMobilePort=6002", 1, 6001, 0},
        {"no section", "", "[Net]\r\nCommandPort=1\r\nMobilePort=2\r\n", 1, 0, 0},
        {"key not at the line's start", "", "[Network]\r\n CommandPort=1\r\nMobilePort=2\r\n", 1, 0, 0},
        {"key without equals sign", "", "[Network]\r\nCommandPort 1\r\nMobilePort=2\r\n", 1, 0, 0},
        {"empty page", "", "", 4, 0, 0},
        {"only a line break", "", "\r\n", 4, 0, 0},
        {"error page parsed as a page", "status=404", kPorts, 0, 6001, 6002},
        {"server error page", "status=500", "<html>oops</html>\r\n", 1, 0, 0},
        {"body in two pieces", "split=30 pause=400", kPorts, 0, 6001, 6002},
        {"chunked in two pieces", "mode=chunked split=20 pause=300", kPorts, 0, 6001, 6002},
        {"close-delimited", "mode=close split=10", kPorts, 0, 6001, 6002},
        {"page cut at 1023 bytes", "", kPorts + padding + "\r\n", 0, 6001, 6002},
        {"keys past 1023 bytes", "", "[Network]\r\n" + padding + "\r\nCommandPort=1\r\nMobilePort=2\r\n", 1, 0, 0},
        {"five redirects", "redirects=5", kPorts, 0, 6001, 6002},
        {"six redirects", "redirects=6", kPorts, 29, 0, 0},
        {"short body for its length", "length=400", kPorts, 29, 0, 0},
    };
}

// GoogleTest finds this through the argument's namespace, so it must stay beside ConfigCase;
// without it a failing row would be printed as raw bytes.
void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

// Each row runs as a test of its own with a new emulator, so pages and requests of one row cannot
// reach another.
class ConfigPages : public HttpFixture, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigPages, CodeAndResult)
{
    const ConfigCase& c = GetParam();
    Serve("/Config.html", c.body, c.words);
    tagHttpDeviceConfig got;
    // Filled with a value other than zero, so that "cleared by the call" and "not touched by the
    // call" can be told apart.
    std::memset(&got, kCanary, sizeof got);
    const uint32_t code = Kestrion_GetDeviceConfigFromHttp(Host().c_str(), &got);
    EXPECT_EQ(code, c.code);

    tagHttpDeviceConfig want;
    if (c.code == 29) {
        std::memset(&want, kCanary, sizeof want); // nothing arrived: untouched
    } else {
        // Codes 0, 1 and 4 all expect a cleared result plus whatever was stored before parsing
        // stopped: the unterminated last line gives code 1 with CommandPort 6001 and MobilePort 0.
        std::memset(&want, 0, sizeof want);
        want.CommandPort = c.commandPort;
        want.MobilePort = c.mobilePort;
    }
    // Comparing the whole struct also requires each byte outside the two ports to be zero, or
    // canary after code 29.
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0)
        << "CommandPort " << got.CommandPort << " MobilePort " << got.MobilePort;
    // One request, and one more for each redirect followed (at most 5).
    const size_t at = c.words.find("redirects=");
    // The 10 is the length of "redirects=", and stoul stops at the first character that is no
    // digit. For "redirects=6" this gives 6, capped to 5 below, so 6 requests are expected
    // although the fetch ends with 29.
    const size_t redirects = at == std::string::npos ? 0 : std::stoul(c.words.substr(at + 10));
    EXPECT_EQ(Requests().size(), 1 + std::min<size_t>(redirects, 5));
}

INSTANTIATE_TEST_SUITE_P(Table, ConfigPages, ::testing::ValuesIn(ConfigCases()),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // names must be unique within the suite, so two rows may not differ
                             // in punctuation alone. "key not at the line's start" becomes
                             // key_not_at_the_line_s_start.
                             std::string name;
                             // The cast to unsigned char matters because isalnum is undefined for
                             // negative char values.
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                             return name;
                         });

// ----- /Protocol.html --------------------------------------------------------------

struct ProtCase {
    const char* name;
    // At most 1023 bytes; the test asserts this, since a longer page would be cut and the row
    // would check something else.
    std::string body;
    uint32_t code;
    // Rows that end with code 1 list here what was already stored when parsing stopped, and leave
    // filled at 0.
    std::function<void(tagHttpProtCap&)> expect; // fills what the call must write (from zero)
};

// Covers from up to but not including to: Entries(0, 2) yields Type0=100, Name0=P0, Type1=101,
// Name1=P1. All 32 entries take 738 bytes, so even the "Count=40" page fits the limit with its 760
// bytes.
std::string Entries(int from, int to, const char* prefix = "P")
{
    std::string text;
    for (int i = from; i < to; ++i)
        text += "Type" + std::to_string(i) + "=" + std::to_string(i + 100) + "\r\nName" + std::to_string(i) + "=" +
                prefix + std::to_string(i) + "\r\n";
    return text;
}

// Relies on cap being zeroed beforehand, as the bytes after a short name are compared too.
void Entry(tagHttpProtCap& cap, int i, int32_t type, const std::string& name)
{
    cap.items[i].valid = 1;
    cap.items[i].Type = type;
    // Copies at most 32 bytes and adds no NUL, so a 40-character name fills the field to its last
    // byte.
    std::memcpy(cap.items[i].Name, name.data(), name.size() < 32 ? name.size() : 32);
}

// Counterpart of Entries with its default prefix: the offset of 100 and the "P" must be changed in
// both together.
void EntriesWanted(tagHttpProtCap& cap, int from, int to)
{
    for (int i = from; i < to; ++i)
        Entry(cap, i, i + 100, "P" + std::to_string(i));
}

std::vector<ProtCase> ProtCases()
{
    // Both values overrun their fields: 40 characters against 32 for a name, and 19 + 51 = 70
    // against 64 for the download address.
    const std::string name40(40, 'N');
    const std::string url70 = "http://app.example/" + std::string(51, 'u');
    return {
        {"full page",
         "[Protocol]\r\nCount=2\r\n" + Entries(0, 2) + "[P2P]\r\nAPPDOWNLOAD=http://app/x\r\n[AVI]\r\nDisable_Backup=True\r\n", 0,
         [](tagHttpProtCap& w) {
             // filled is expected only in rows with code 0, so it marks a page that was parsed to
             // its end.
             w.filled = 1;
             w.Count = 2;
             EntriesWanted(w, 0, 2);
             std::memcpy(w.APPDOWNLOAD, "http://app/x", 12);
             w.DisableBackupPresent = 1;
             w.DisableBackup = 1;
         }},
        {"count above 32 reads 32", "[Protocol]\r\nCount=40\r\n" + Entries(0, 32), 0,
         [](tagHttpProtCap& w) {
             w.filled = 1;
             // Count keeps the page's number although only 32 entries are filled, so it cannot
             // serve as a bound for items.
             w.Count = 40;
             EntriesWanted(w, 0, 32);
         }},
        {"count zero", "[Protocol]\r\nCount=0\r\n" + Entries(0, 2), 0, [](tagHttpProtCap& w) { w.filled = 1; }},
        {"count empty", "[Protocol]\r\nCount=\r\n" + Entries(0, 2), 0, [](tagHttpProtCap& w) { w.filled = 1; }},
        {"count negative", "[Protocol]\r\nCount=-3\r\n", 0,
         [](tagHttpProtCap& w) {
             w.filled = 1;
             // Stored as read, sign included, with no entry looked for.
             w.Count = -3;
         }},
        {"name cut at a blank", "[Protocol]\r\nCount=1\r\nType0=7\r\nName0=AB CD\r\n", 0,
         [](tagHttpProtCap& w) {
             w.filled = 1;
             w.Count = 1;
             Entry(w, 0, 7, "AB");
         }},
        // Long values fill their fields without a NUL.
        {"long name and download address",
         "[Protocol]\r\nCount=1\r\nType0=7\r\nName0=" + name40 + "\r\n[P2P]\r\nAPPDOWNLOAD=" + url70 + "\r\n", 0,
         [name40, url70](tagHttpProtCap& w) {
             w.filled = 1;
             w.Count = 1;
             Entry(w, 0, 7, name40);
             std::memcpy(w.APPDOWNLOAD, url70.data(), 64);
         }},
        {"backup flag in lower case", "[Protocol]\r\nCount=0\r\n[AVI]\r\nDisable_Backup=true\r\n", 0,
         [](tagHttpProtCap& w) {
             // "true" sets only the present word; "True" and "1" set the value as well, so the
             // comparison depends on case.
             w.filled = 1;
             w.DisableBackupPresent = 1;
         }},
        {"backup flag 1", "[Protocol]\r\nCount=0\r\n[AVI]\r\nDisable_Backup=1\r\n", 0,
         [](tagHttpProtCap& w) {
             w.filled = 1;
             w.DisableBackupPresent = 1;
             w.DisableBackup = 1;
         }},
        {"backup flag empty", "[Protocol]\r\nCount=0\r\n[AVI]\r\nDisable_Backup=\r\n", 0,
         [](tagHttpProtCap& w) {
             w.filled = 1;
             w.DisableBackupPresent = 1;
         }},
        {"missing name stops the list", "[Protocol]\r\nCount=2\r\nType0=1\r\nName0=A\r\nType1=2\r\n", 1,
         [](tagHttpProtCap& w) {
             // Count and the first entry survive the failure, while valid of the second entry
             // stays 0.
             w.Count = 2;
             Entry(w, 0, 1, "A");
             w.items[1].Type = 2; // stored before its name was looked for
         }},
        // "Type1" is found in the earlier "Type10" line, whose "Type1=" scan fails.
        {"key found inside a longer key", "[Protocol]\r\nCount=2\r\nType0=1\r\nName0=A\r\nType10=9\r\nType1=2\r\nName1=B\r\n", 1,
         [](tagHttpProtCap& w) {
             w.Count = 2;
             Entry(w, 0, 1, "A");
         }},
        {"key in a later section", "[Protocol]\r\n[Other]\r\nCount=1\r\nType0=3\r\nName0=C\r\n", 0,
         [](tagHttpProtCap& w) {
             // The search for a key does not end at the next section header, so keys under [Other]
             // count as well.
             w.filled = 1;
             w.Count = 1;
             Entry(w, 0, 3, "C");
         }},
        {"no count", "[Protocol]\r\nType0=1\r\n", 1, [](tagHttpProtCap&) {}},
        {"empty page", "", 4, [](tagHttpProtCap&) {}},
    };
}

void PrintTo(const ProtCase& c, std::ostream* os) { *os << c.name; }

class ProtPages : public HttpFixture, public ::testing::WithParamInterface<ProtCase> {};

TEST_P(ProtPages, CodeAndResult)
{
    const ProtCase& c = GetParam();
    Serve("/Protocol.html", c.body);
    // Guards the table, not the library: a row that outgrows the buffer fails here with a clear
    // reason.
    ASSERT_LE(c.body.size(), 1023u) << "the page must fit the library's buffer";
    tagHttpProtCap got;
    std::memset(&got, kCanary, sizeof got);
    EXPECT_EQ(Kestrion_GetProtCapFromHttp(Host().c_str(), &got), c.code);

    tagHttpProtCap want;
    std::memset(&want, 0, sizeof want);
    c.expect(want);
    // The call clears the struct except for these elements, so they must still hold the canary.
    want.tail[0] = want.tail[1] = kCanary; // never written
    const uint8_t* g = reinterpret_cast<const uint8_t*>(&got);
    const uint8_t* w = reinterpret_cast<const uint8_t*>(&want);
    // Goes byte by byte so that a failure names its place: after an 8-byte head each entry takes
    // 296 bytes, so byte 304 is reported as entry 1. Numbers from 32 up lie behind the list.
    for (size_t i = 0; i < sizeof got; ++i)
        ASSERT_EQ(g[i], w[i]) << "byte " << i << " (entry " << (i >= 8 ? (i - 8) / 296 : 0) << ")";
}

INSTANTIATE_TEST_SUITE_P(Table, ProtPages, ::testing::ValuesIn(ProtCases()),
                         [](const ::testing::TestParamInfo<ProtCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                             return name;
                         });

// ----- addresses ---------------------------------------------------------------------

// "{host}" stands for 127.0.0.1:PORT of the web server; "{pad}" for as many 'a' as
// make the address padTo characters long.
struct AddressCase {
    const char* name;
    std::string address;
    uint32_t code;
    std::string url;     // the URL the library logs ("" not checked)
    std::string request; // the request line the server sees ("" no request)
    // 0 means no padding; otherwise the length counts the expanded host and any trailing slash.
    size_t padTo;
};

struct Expanded {
    std::string address, url, request;
};

// Measures the address with an empty pad first, then expands all three texts with the same pad so
// that they agree. With a 15-character host, "{host}/{pad}" and padTo 1004 give 16 bare characters
// and 988 of padding.
Expanded Expand(const AddressCase& c, const std::string& host)
{
    auto fill = [&host](std::string text, const std::string& pad) {
        // Each search starts again at the beginning, so a replacement must not contain its own
        // placeholder or the loop would not end. 6 and 5 are the placeholders' lengths.
        for (size_t at; (at = text.find("{host}")) != std::string::npos;)
            text.replace(at, 6, host);
        for (size_t at; (at = text.find("{pad}")) != std::string::npos;)
            text.replace(at, 5, pad);
        return text;
    };
    const size_t bare = fill(c.address, "").size();
    // The comparison keeps the unsigned subtraction from wrapping when padTo is 0.
    const std::string pad(c.padTo > bare ? c.padTo - bare : 0, 'a');
    return {fill(c.address, pad), fill(c.url, pad), fill(c.request, pad)};
}

// Addresses holding a blank, a control character or the delete character are refused with 4 before
// a request is made, as is one whose URL would not fit.
std::vector<AddressCase> AddressCases()
{
    // An address that ends in a slash gets no second one, so it may be one longer: 7 + 1005 + 11 +
    // NUL is again 1024, while 1005 without the slash needs 1025.
    const std::string get = "GET /Config.html HTTP/1.1";
    // 7 ("http://") + 1004 + 12 ("/Config.html") + NUL fill the 1024-byte URL exactly.
    return {
        {"address alone", "{host}", 0, "http://{host}/Config.html", get, 0},
        {"trailing slash", "{host}/", 0, "http://{host}/Config.html", get, 0},
        {"with its scheme", "http://{host}", 0, "http://{host}/Config.html", get, 0},
        {"scheme with a backslash", "http:\\{host}", 0, "http:\\{host}/Config.html", get, 0},
        {"directory", "{host}/dev/", 0, "http://{host}/dev/Config.html", "GET /dev/Config.html HTTP/1.1", 0},
        {"user info masked", "admin:Secret-77@{host}", 0, "http://***@{host}/Config.html", get, 0},
        {"longest address", "{host}/{pad}", 1, "", "GET /{pad}/Config.html HTTP/1.1", 1004},
        {"one byte too long", "{host}/{pad}", 4, "", "", 1005},
        {"longest with its slash", "{host}/{pad}/", 1, "", "GET /{pad}/Config.html HTTP/1.1", 1005},
        {"line break", "{host}/\r\nX-Injected: 1", 4, "", "", 0},
        {"line feed", "{host}\n", 4, "", "", 0},
        {"blank", "{host}/a b", 4, "", "", 0},
        {"tab", "{host}\t", 4, "", "", 0},
        {"delete character", "{host}\x7F", 4, "", "", 0},
    };
}

void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class Addresses : public HttpFixture, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(Addresses, UrlAndRequest)
{
    // Expanded here and not in the table, because the port is known only once the emulator runs.
    const Expanded c = Expand(GetParam(), Host());
    Serve("/Config.html", kPorts);
    // Serves the "directory" row. The padded paths match neither page, so those rows expect code 1
    // although their request does go out.
    Serve("/dev/Config.html", kPorts);
    tagHttpDeviceConfig got;
    std::memset(&got, kCanary, sizeof got);
    EXPECT_EQ(Kestrion_GetDeviceConfigFromHttp(c.address.c_str(), &got), GetParam().code);
    if (!c.url.empty()) {
        EXPECT_TRUE(Holds(" Kestrion_GetDeviceConfigFromHttp ")) << "the export's own lines";
        // The leading blank and the closing ".\n" pin both ends, so a longer URL that merely
        // contains this one does not match.
        EXPECT_TRUE(Holds(" " + c.url + ".\n")) << c.url;
    }
    EXPECT_FALSE(Holds("Secret-77")) << "the password is never logged";
    const std::vector<std::string> requests = Requests();
    if (c.request.empty()) {
        EXPECT_TRUE(requests.empty());
        EXPECT_FALSE(Holds("http://")) << "no URL for a refused address";
        uint8_t untouched[sizeof got];
        std::memset(untouched, kCanary, sizeof untouched);
        EXPECT_EQ(std::memcmp(&got, untouched, sizeof got), 0);
    } else {
        // Must be an ASSERT, since the next line reads the first element.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0], c.request);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Addresses, ::testing::ValuesIn(AddressCases()),
                         [](const ::testing::TestParamInfo<AddressCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                             return name;
                         });

// ----- the request, the checks, the fetch failures ---------------------------------

TEST_F(HttpFixture, RequestCarriesAgentAndNoCacheHeaders)
{
    Serve("/Protocol.html", "[Protocol]\r\nCount=0\r\n");
    tagHttpProtCap cap;
    ASSERT_EQ(Kestrion_GetProtCapFromHttp(Host().c_str(), &cap), 0u);
    ASSERT_EQ(Requests(), std::vector<std::string>{"GET /Protocol.html HTTP/1.1"});
    // Just one request was asserted above, so all the header lines belong to it.
    std::vector<std::string> headers;
    for (const std::string& line : m_Emu.LogLines("HTTP HDR"))
        headers.push_back(kst_emu::LogField(line, "text"));
    auto has = [&headers](const std::string& h) {
        return std::find(headers.begin(), headers.end(), h) != headers.end();
    };
    EXPECT_TRUE(has("User-Agent: HTTP Downloader"));
    EXPECT_TRUE(has("Cache-Control: no-cache"));
    EXPECT_TRUE(has("Pragma: no-cache"));
    for (const std::string& h : headers)
        EXPECT_EQ(h.find("Cookie"), std::string::npos) << h;
}

TEST_F(HttpFixture, RefusedPortGives29AndLeavesTheResult)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zeroed, so the port is 0 and bind picks a free one; getsockname then writes the chosen port
    // back into sa.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
    ::close(fd); // bound, never listening: the port refuses
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(sa.sin_port));
    tagHttpDeviceConfig config;
    std::memset(&config, kCanary, sizeof config);
    EXPECT_EQ(Kestrion_GetDeviceConfigFromHttp(address.c_str(), &config), 29u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&config)[0], kCanary);
    tagHttpProtCap cap;
    std::memset(&cap, kCanary, sizeof cap);
    EXPECT_EQ(Kestrion_GetProtCapFromHttp(address.c_str(), &cap), 29u);
    // Four canary bytes read as one 32-bit word.
    EXPECT_EQ(cap.filled, 0xA5A5A5A5u);
}

TEST_F(HttpFixture, MissingArgumentsGive4)
{
    tagHttpDeviceConfig config;
    tagHttpProtCap cap;
    EXPECT_EQ(Kestrion_GetDeviceConfigFromHttp(nullptr, &config), 4u);
    EXPECT_EQ(Kestrion_GetDeviceConfigFromHttp(Host().c_str(), nullptr), 4u);
    EXPECT_EQ(Kestrion_GetProtCapFromHttp(nullptr, &cap), 4u);
    EXPECT_EQ(Kestrion_GetProtCapFromHttp(Host().c_str(), nullptr), 4u);
    // A null argument is turned down before anything is fetched, even when the host is a reachable
    // one.
    EXPECT_TRUE(Requests().empty());
}

// Fewer than 9 characters always get the scheme, even when they begin with it.
TEST_F(HttpFixture, ShortAddressAlwaysGetsTheScheme)
{
    tagHttpDeviceConfig config;
    EXPECT_NE(Kestrion_GetDeviceConfigFromHttp("http://a", &config), 0u);
    EXPECT_TRUE(Holds(" http://http://a/Config.html.\n"));
}

// Uses no fixture, so Kestrion_Start is not called; tests that ran earlier in the same process
// have stopped the library in TearDown. The arguments are well formed, so 2 can come only from the
// missing start.
TEST(HttpNotStarted, BothExportsGive2)
{
    tagHttpDeviceConfig config;
    tagHttpProtCap cap;
    std::memset(&config, kCanary, sizeof config);
    EXPECT_EQ(Kestrion_GetDeviceConfigFromHttp("127.0.0.1:1", &config), 2u);
    EXPECT_EQ(Kestrion_GetProtCapFromHttp("127.0.0.1:1", &cap), 2u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&config)[0], kCanary);
}

} // namespace
} // namespace cfghttp_test
