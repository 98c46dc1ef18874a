// MD5 hex digests and the Base64 codec with its line breaks and its bounded decode.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "codecbase64.h"
#include "codecmd5.h"
#include "trace.h"

using ZEP_CommonKit::CBase64;
using ZEP_CommonKit::CCodecMD5;

namespace {

// Checks two text codecs: one that appends an MD5 digest in hex to a string, and a Base64 codec
// that breaks its lines and decodes into a bounded array. The MD5 tests compare with known
// digests, reuse one object and look at the log after a failure. The Base64 tests encode through a
// shared helper, mostly on generated bytes, then check the layout of the text, the way back, and
// the bytes behind the output. The log lines arrive through a hook that is installed only while a
// capture object lives.
std::mutex g_linesLock;
std::vector<std::string> g_lines;

void Capture(const char* line)
{
    std::lock_guard<std::mutex> guard(g_linesLock);
    g_lines.emplace_back(line);
}

// Empties the shared list and installs the hook on construction, then removes the hook on
// destruction. The list and the hook are global, so two captures must not overlap: the first to
// end would silence the other.
struct LogCapture {
    LogCapture()
    {
        g_lines.clear();
        ZEP_System::SetDebugOutputHook(Capture);
    }
    ~LogCapture() { ZEP_System::SetDebugOutputHook(nullptr); }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> guard(g_linesLock);
        return g_lines;
    }
};

// ---------------------------------------------------------------------------
// MD5

TEST(CodecMD5, ReproducesTheReferenceSuite)
{
    // MD5 adds one marker byte and an 8-byte length, then fills up to 64-byte blocks. So 55 bytes
    // fit one block exactly (55 + 9 = 64), 56 need a second, and 64 leave the padding a block of
    // its own.
    const struct {
        const char* text;
        const char* digest;
    } suite[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Lengths at the padding boundaries (55, 56 and 64 bytes).
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "ef1772b6dff9a122358552954ad0df65"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "3b0c8ac703f828b04c6c197006d17218"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "014842d480b571495a4a0363793f7367"},
    };
    for (const auto& c : suite) {
        CCodecMD5 md5;
        std::string out;
        EXPECT_EQ(md5.Encode(c.text, out), 0u);
        EXPECT_EQ(out, c.digest) << c.text;
    }
}

TEST(CodecMD5, AppendsAndEveryEncodeStartsAFreshDigest)
{
    // One object serves all three calls; state left over from a previous text would change the
    // later digests.
    CCodecMD5 md5;
    std::string out = "user:";
    ASSERT_EQ(md5.Encode("abc", out), 0u);
    EXPECT_EQ(out, "user:900150983cd24fb0d6963f7d28e17f72");

    // The same object again gives the digest of its own text.
    std::string second;
    ASSERT_EQ(md5.Encode("message digest", second), 0u);
    EXPECT_EQ(second, "f96b697d7cb7938d525a2f31aaf161d0");
    std::string third;
    ASSERT_EQ(md5.Encode("abc", third), 0u);
    EXPECT_EQ(third, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CodecMD5, EmptyTextFailsAndAppendsNothing)
{
    LogCapture log;
    CCodecMD5 md5;
    std::string out = "keep";
    // MD5 itself defines a digest for empty text, but this codec refuses it just like a null
    // pointer: it returns 1, logs one line and leaves the string alone.
    EXPECT_EQ(md5.Encode("", out), 1u);
    EXPECT_EQ(md5.Encode(nullptr, out), 1u);
    EXPECT_EQ(out, "keep");
    std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("[Velmarkit] client/src/src/codecmd5.cpp ZEP_CommonKit::CCodecMD5::Encode ", 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find(" Failed.\n"), std::string::npos);
    // The object still works afterwards.
    ASSERT_EQ(md5.Encode("a", out), 0u);
    EXPECT_EQ(out, "keep0cc175b9c0f1b6a831c399e269772661");
}

// ---------------------------------------------------------------------------
// Base64

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = static_cast<uint8_t>(i * 37 + 11);
    return data;
}

std::string Encode(const std::vector<uint8_t>& data)
{
    CBase64 codec;
    std::string out;
    // The codec takes a signed length, hence the cast. The result can be compared with out.size()
    // because the codec reports the length of the whole string.
    uint32_t length = codec.Encode(data.data(), static_cast<int32_t>(data.size()), out);
    EXPECT_EQ(length, out.size());
    return out;
}

TEST(CodecBase64, KnownTextsAndPadding)
{
    const struct {
        const char* data;
        const char* text;
    } cases[] = {
        {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}, {"\x00\x00\x00", "AAAA"},
    };
    for (const auto& c : cases) {
        // strlen would give 0 for the entry of three NUL bytes, so its length is set by hand.
        size_t n = c.data[0] == '\0' ? 3 : strlen(c.data);
        std::vector<uint8_t> data(c.data, c.data + n);
        EXPECT_EQ(Encode(data), c.text);
    }
    // Appends to what the string held; empty data appends nothing.
    CBase64 codec;
    std::string out = "x=";
    // The result counts the whole string, not just what was added: 2 characters held plus 4 new
    // ones make 6.
    EXPECT_EQ(codec.Encode("foo", 3, out), 6u);
    EXPECT_EQ(out, "x=Zm9v");
    std::string empty;
    EXPECT_EQ(codec.Encode("foo", 0, empty), 0u);
    // A negative length is treated like an empty input and must not turn into a huge unsigned
    // count.
    EXPECT_EQ(codec.Encode("foo", -5, empty), 0u);
}

TEST(CodecBase64, LineBreaksAfterEvery76Characters)
{
    // A break follows 19 complete 3-byte groups, that is 57 bytes or 76 characters. 56 bytes also
    // give 76 characters, but the last group is padded and no break follows. 1000 bytes give 334
    // groups, or 1336 characters; the 333 complete ones hold 17 full lines, adding 34 characters
    // of CR LF.
    const struct {
        size_t bytes;
        size_t length;      // characters in all
        bool endsWithBreak; // the text ends with CR LF
        size_t breaks;
    } cases[] = {
        {56, 76, false, 0},   // 18 groups and a padded group, no break
        {57, 78, true, 1},    // 19 groups: a break at the very end
        {58, 82, false, 1},   // then "xx=="
        {114, 156, true, 2},  // a multiple of 57 again
        {1000, 1336 + 34, false, 17},
    };
    for (const auto& c : cases) {
        std::string text = Encode(Pattern(c.bytes));
        EXPECT_EQ(text.size(), c.length) << c.bytes;
        size_t breaks = 0;
        // Characters since the last break. It must be 76 at every CR, and skipping the LF below
        // keeps that character out of the next line's count.
        size_t column = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                // Stops the test before the next line reads behind a CR that ends the text.
                ASSERT_LT(i + 1, text.size());
                EXPECT_EQ(text[i + 1], '\n');
                EXPECT_EQ(column, 76u) << c.bytes << " at " << i;
                ++breaks;
                column = 0;
                ++i;
            } else {
                ++column;
            }
        }
        EXPECT_EQ(breaks, c.breaks) << c.bytes;
        // The size check comes first, since size() - 2 would wrap around for a shorter text.
        EXPECT_EQ(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0, c.endsWithBreak) << c.bytes;
    }
    std::string t58 = Encode(Pattern(58));
    EXPECT_EQ(t58.substr(76, 2), "\r\n");
    // The 76 characters and CR LF fill 0 to 77, the last group 78 to 81, so its two padding
    // characters start at 80.
    EXPECT_EQ(t58.substr(80), "==");
}

TEST(CodecBase64, RoundTripsWithLineBreaks)
{
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    CBase64 codec;
    // The sizes lie around one group (3), one line (57) and two lines (114), followed by two long
    // inputs.
    for (size_t n : {1u, 2u, 3u, 4u, 56u, 57u, 58u, 113u, 114u, 115u, 4096u, 65537u}) {
        std::vector<uint8_t> data(n);
        for (auto& b : data)
            b = static_cast<uint8_t>(rng());
        std::string text = Encode(data);
        // Exactly 3 bytes of room for every 4 characters, as the callers provide.
        std::vector<uint8_t> out(text.size() / 4 * 3 + 3, 0xEE);
        // The capacity passed is n itself, not the larger size of the vector. For n = 58 the 20
        // groups would make 60 bytes, so padding must not be charged against the capacity.
        uint32_t got = codec.Decode(text.c_str(), static_cast<uint32_t>(text.size()), out.data(),
                                    static_cast<uint32_t>(n));
        ASSERT_EQ(got, n) << n;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin())) << n;
        EXPECT_EQ(out[n], 0xEE) << n; // nothing written past the decoded bytes
    }
}

TEST(CodecBase64, DecodeOfGroupsAndForeignCharacters)
{
    CBase64 codec;
    // Six bits per character explain the short groups: two characters hold 12 bits and yield one
    // byte, a single one yields none. CR and LF are skipped wherever they stand, while other
    // foreign characters take part as zero bits.
    const struct {
        const char* text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"QQ==", {'A'}},
        {"QUI=", {'A', 'B'}},
        {"QUJD", {'A', 'B', 'C'}},
        {"\r\nQUJD\r\nQUJD\n", {'A', 'B', 'C', 'A', 'B', 'C'}},
        {"!!!!", {0, 0, 0}},             // outside the alphabet: value 0, no error
        {"QUJDQQ", {'A', 'B', 'C', 'A'}}, // a group cut short yields its whole bytes
        {"QUJDQ", {'A', 'B', 'C'}},
        {"QQ==QUJD", {'A'}},              // nothing after padding is decoded
        {"", {}},
        {"\r\n\r\n", {}},
    };
    for (const auto& c : cases) {
        uint8_t out[16];
        memset(out, 0xEE, sizeof out);
        uint32_t got = codec.Decode(c.text, static_cast<uint32_t>(strlen(c.text)), out, sizeof out);
        ASSERT_EQ(got, c.bytes.size()) << c.text;
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.end(), out)) << c.text;
        // The first byte behind the result keeps its filler, also for the texts that decode to
        // nothing.
        EXPECT_EQ(out[got], 0xEE) << c.text;
    }
    // The given length bounds the read: the text is not read to its NUL.
    uint8_t out[8] = {};
    EXPECT_EQ(codec.Decode("QUJDQUJD", 4, out, sizeof out), 3u);
    // A null text or target gives 0, the same result as an empty text, so a caller cannot tell
    // them apart by the return value.
    EXPECT_EQ(codec.Decode(nullptr, 4, out, sizeof out), 0u);
    EXPECT_EQ(codec.Decode("QUJD", 4, nullptr, 8), 0u);
}

TEST(CodecBase64, DecodeFailsRatherThanOverflowTheCapacity)
{
    CBase64 codec;
    std::vector<uint8_t> data = Pattern(100);
    std::string text = Encode(data);
    // A guard zone behind the capacity shows any write past it.
    for (uint32_t capacity : {0u, 1u, 2u, 98u, 99u}) {
        // The 8 extra bytes belong to the vector but not to the capacity passed, so a small
        // overrun shows up as a changed filler byte.
        std::vector<uint8_t> out(capacity + 8, 0xEE);
        EXPECT_EQ(codec.Decode(text.c_str(), static_cast<uint32_t>(text.size()), out.data(), capacity), 0u)
            << capacity;
        for (uint32_t i = capacity; i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xEE) << capacity;
    }
    std::vector<uint8_t> exact(100);
    // Exactly 100 bytes are enough, although the 34 groups would make 102 without their padding.
    EXPECT_EQ(codec.Decode(text.c_str(), static_cast<uint32_t>(text.size()), exact.data(), 100), 100u);
    EXPECT_EQ(exact, data);
}

} // namespace
