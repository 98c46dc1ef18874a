// The login's protocol values: the check value rule, the challenge text, the key taken
// from the password field and the proof, which opens again with the same key.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "globalobject.h"
#include "loginprotocol.h"
#include "tripledes.h"

using namespace ZEP_ApplicationLayer;

namespace {

// Returns the challenge as a string with its length given, so the text needs no closing NUL and a
// NUL inside it would still be compared.
std::string Challenge(uint32_t flag, uint32_t number)
{
    uint8_t bytes[LoginProtocol::kChallengeSize];
    LoginProtocol::BuildChallenge(flag, number, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Opens a proof with the library's coder; the 16 challenge bytes.
std::string OpenProof(const char* hex, const std::string& password)
{
    // Two cipher blocks of 8 bytes, written in the proof as 32 hex digits.
    uint8_t cipher[16];
    for (int i = 0; i < 16; ++i) {
        unsigned value = 0;
        // The width in %2x stops each read after two digits; the last turn, i = 15, reads digits
        // 30 and 31.
        EXPECT_EQ(std::sscanf(hex + 2 * i, "%2x", &value), 1);
        cipher[i] = static_cast<uint8_t>(value);
    }
    // A password shorter than the key leaves zero bytes behind it, the same padding the BuildKey
    // test expects.
    uint8_t key[16] = {};
    std::memcpy(key, password.data(), std::min<size_t>(password.size(), 16));
    // Eight characters or fewer use an 8-byte key, nine or more a 16-byte one, so "123456789"
    // gives seven zero bytes at the end of its second half.
    uint32_t keyLength = password.size() > 8 ? 16 : 8;
    uint8_t plain[16];
    ZEP_CommonKit::CTripleDES coder;
    EXPECT_EQ(coder.Crypt(plain, cipher, 16, key, keyLength, 0), 0u);
    return std::string(reinterpret_cast<const char*>(plain), 16);
}

} // namespace

TEST(LoginProtocol, CheckValueIsNumberPlusConstantAndComparesExactly)
{
    EXPECT_EQ(LoginProtocol::kLoginConstant, static_cast<uint32_t>(KESTRION_LOGIN_CONSTANT));
    EXPECT_EQ(LoginProtocol::CheckValue(1), LoginProtocol::kLoginConstant + 1);
    // Wraps modulo 2^32.
    EXPECT_EQ(LoginProtocol::CheckValue(0xFFFFFFFFu - LoginProtocol::kLoginConstant + 3), 2u);
    const uint32_t number = 12345;
    const uint32_t good = LoginProtocol::CheckValue(number);
    EXPECT_EQ(LoginProtocol::CheckValueMatches(good, number), 1u);
    // Flips one bit at a time: a comparison that skipped some part of the value would let one of
    // the 32 variants through.
    for (uint32_t bit = 0; bit < 32; ++bit)
        EXPECT_EQ(LoginProtocol::CheckValueMatches(good ^ (1u << bit), number), 0u) << bit;
    EXPECT_EQ(LoginProtocol::CheckValueMatches(0xFFFFFFFFu, number), 0u);
}

TEST(LoginProtocol, ClientNumbersAreFifteenBitsAndNeverZero)
{
    std::set<uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        uint32_t number = 0;
        ASSERT_EQ(LoginProtocol::NewClientNumber(&number), 0u);
        ASSERT_GE(number, 1u);
        ASSERT_LE(number, 32767u);
        seen.insert(number);
    }
    // 2000 even draws from 32767 values give about 1940 different ones, so 1500 leaves wide room
    // for chance.
    EXPECT_GT(seen.size(), 1500u); // not a fixed or time-seeded sequence
    EXPECT_EQ(LoginProtocol::NewClientNumber(nullptr), 1u);
}

TEST(LoginProtocol, ChallengeIsTwoBlankPaddedHexFields)
{
    // Each flag is the wanted sum less the constant, so the expected text holds whatever the
    // constant is. In the second row the sum wraps to 0, shown as seven blanks and a 0.
    const struct {
        uint32_t flag;
        uint32_t number;
        const char* text;
    } cases[] = {
        {0x12345678u - LoginProtocol::kLoginConstant, 1, "12345678       1"},
        {0u - LoginProtocol::kLoginConstant, 32767, "       0    7fff"},
        {0xABCDEF01u - LoginProtocol::kLoginConstant, 0xbeef, "abcdef01    beef"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Challenge(c.flag, c.number), c.text);
}

TEST(LoginProtocol, KeyIsTheTextBeforeTheFirstNulAtMostSixteen)
{
    const struct {
        const char* password;
        size_t field;
        size_t used;
    } cases[] = {
        {"", 32, 0},
        {"abcdefgh", 32, 8},
        {"abcdefghi", 32, 9},
        {"abcdefghijklmnopqrstu", 32, 16},
        {"abcdef", 3, 3}, // never past its field
    };
    for (const auto& c : cases) {
        uint8_t key[LoginProtocol::kKeySize];
        // Filled with a value other than zero, so a tail that BuildKey left unwritten would fail
        // the check for zero padding.
        std::memset(key, 0xAA, sizeof key);
        ASSERT_EQ(LoginProtocol::BuildKey(c.password, c.field, key), c.used) << c.password;
        for (size_t i = 0; i < LoginProtocol::kKeySize; ++i)
            EXPECT_EQ(key[i], i < c.used ? static_cast<uint8_t>(c.password[i]) : 0) << c.password << " " << i;
    }
}

TEST(LoginProtocol, ProofOpensWithThePasswordAndOnlyWithIt)
{
    GetGlobalObject();
    // One password for each key case: empty, exactly 8, just over 8, beyond 16 (this one has 18
    // characters, of which 16 count) and short.
    const char* passwords[] = {"", "12345678", "123456789", "a-long-password-16", "pw"};
    for (const char* password : passwords) {
        char field[32] = {};
        std::strncpy(field, password, sizeof field - 1);
        char hex[LoginProtocol::kProofTextSize];
        ASSERT_EQ(LoginProtocol::BuildProof(0x01020304u, 777, field, sizeof field, hex), 0u);
        ASSERT_EQ(std::strlen(hex), 32u);
        EXPECT_EQ(std::strspn(hex, "0123456789abcdef"), 32u) << hex;
        std::string used(password, std::min<size_t>(std::strlen(password), 16));
        EXPECT_EQ(OpenProof(hex, used), Challenge(0x01020304u, 777)) << password;
        // DES ignores the lowest bit of each key byte, so the changed character must differ in a
        // higher bit. A password added to the list must therefore not begin with x or y, which
        // differ only in that bit.
        std::string other = used.empty() ? std::string("x") : "x" + used.substr(1);
        EXPECT_NE(OpenProof(hex, other), Challenge(0x01020304u, 777)) << password;
    }
    // Eight characters are single DES: the second key half plays no part, so a ninth
    // character changes the proof.
    char eight[32] = "12345678";
    char nine[32] = "123456789";
    char a[LoginProtocol::kProofTextSize], b[LoginProtocol::kProofTextSize];
    // Flag and number are the same in both calls, so only the key can make the proofs differ.
    LoginProtocol::BuildProof(5, 6, eight, sizeof eight, a);
    LoginProtocol::BuildProof(5, 6, nine, sizeof nine, b);
    EXPECT_STRNE(a, b);
}
