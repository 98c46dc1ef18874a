// The login cipher against a separately written reference, the reference against
// published textbook vectors, and the coder's framing of keys and lengths.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "desreference.h"
#include "tripledes.h"

using ZEP_CommonKit::CTripleDES;

namespace {

std::vector<uint8_t> FromHex(const char* hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; hex[i] != '\0' && hex[i + 1] != '\0'; i += 2) {
        unsigned v = 0;
        sscanf(hex + i, "%2x", &v);
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

std::string ToHex(const uint8_t* data, size_t n)
{
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(two, sizeof two, "%02x", data[i]);
        out += two;
    }
    return out;
}

std::vector<uint8_t> Random(std::mt19937& rng, size_t n)
{
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

std::vector<uint8_t> Coder(CTripleDES& des, const std::vector<uint8_t>& in, int32_t length,
                           const std::vector<uint8_t>& key, uint8_t direction)
{
    std::vector<uint8_t> out(in.size(), 0);
    const uint8_t unused = 0; // an empty key still comes with a pointer
    const uint8_t* k = key.empty() ? &unused : key.data();
    EXPECT_EQ(des.Crypt(out.data(), in.data(), length, k, static_cast<uint32_t>(key.size()), direction), 0u);
    return out;
}

std::vector<uint8_t> Text(const char* s)
{
    return std::vector<uint8_t>(s, s + strlen(s));
}

// The reference must first be the published cipher when its three choices are the
// textbook ones; that pins its tables.
TEST(DesReference, TextbookVectors)
{
    const struct {
        const char *key, *plain, *cipher;
    } vectors[] = {
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0e329232ea6d0d73", "8787878787878787", "0000000000000000"},
        {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
        {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
        {"0101010101010101", "4000000000000000", "dd7f121ca5015619"},
        {"7ca110454a1a6e57", "01a1d6d039776742", "690f5b0d9a26939b"},
        {"0131d9619dc1376e", "5cd54ca83def57da", "7a389d10354bd271"},
        {"07a1133e4a0b2686", "0248d43806f67172", "868ebb51cab4599a"},
    };
    for (const auto& v : vectors) {
        std::vector<uint8_t> key = FromHex(v.key), plain = FromHex(v.plain);
        uint8_t out[8], back[8];
        DesReference::Block(key.data(), plain.data(), out, true, DesReference::kStandard);
        EXPECT_EQ(ToHex(out, 8), v.cipher) << v.key;
        DesReference::Block(key.data(), out, back, false, DesReference::kStandard);
        EXPECT_EQ(ToHex(back, 8), v.plain) << v.key;
    }
}

TEST(TripleDES, MatchesTheReferenceForEveryKeyLength)
{
    std::mt19937 rng(20261227);
    CTripleDES des;
    for (size_t keyLength : {0u, 1u, 8u, 9u, 16u, 20u}) {
        for (int round = 0; round < 8; ++round) {
            std::vector<uint8_t> key = Random(rng, keyLength);
            std::vector<uint8_t> data = Random(rng, 8 * (1 + round % 4));
            for (uint8_t direction : {1, 0}) {
                std::vector<uint8_t> expected(data.size());
                DesReference::Crypt(expected.data(), data.data(), data.size(), key.data(), keyLength, direction == 1,
                                    DesReference::kLoginVariant);
                std::vector<uint8_t> got = Coder(des, data, static_cast<int32_t>(data.size()), key, direction);
                EXPECT_EQ(ToHex(got.data(), got.size()), ToHex(expected.data(), expected.size()))
                    << "key length " << keyLength << " direction " << int(direction);
            }
        }
    }
}

TEST(TripleDES, DecryptInvertsEncryptInSingleAndTripleMode)
{
    std::mt19937 rng(7);
    CTripleDES des;
    for (size_t keyLength : {0u, 1u, 5u, 8u, 9u, 12u, 16u, 20u}) {
        std::vector<uint8_t> key = Random(rng, keyLength);
        std::vector<uint8_t> data = Random(rng, 40);
        std::vector<uint8_t> cipher = Coder(des, data, 40, key, 1);
        EXPECT_NE(cipher, data);
        EXPECT_EQ(Coder(des, cipher, 40, key, 0), data) << keyLength;
        // Any direction other than 1 decrypts.
        EXPECT_EQ(Coder(des, cipher, 40, key, 7), data) << keyLength;
    }
}

// Vectors printed once from the reference: the 16-byte login challenge form (two
// blank-padded "%8x" fields) under passwords of each mode.
TEST(TripleDES, FixedVectors)
{
    char challenge[17];
    snprintf(challenge, sizeof challenge, "%8x%8x", 0x1a2b3cu, 0x89abcdefu);
    ASSERT_STREQ(challenge, "  1a2b3c89abcdef");
    std::vector<uint8_t> in(challenge, challenge + 16);
    const struct {
        const char* password;
        const char* cipher;
        const char* textbook; // the same key and block under the textbook bit handling
    } vectors[] = {
        {"", "80df981ed774e11147dc323f441c397c", "5b7e90c60435c0cb56541eb3c7625177"},
        {"admin", "ca1d83498c08f72418a68a7b1f4822cf", "092d33f0775b6cf21fd9ea53990ddfa8"},
        {"12345678", "820220e2bece906153f19f192ed74ca3", "de29c25164253d9e29d174037a8bf6b6"},
        {"pass word 12", "b8acb5abf8e1c55c9c3a4b87c64e96a0", "af8baf708549b79583a6f7f4d952f82a"},
        {"0123456789abcdef", "c2cef9c8e57f9d38269485565a6211ee", "c71619023e623694a988aae79f280801"},
    };
    CTripleDES des;
    for (const auto& v : vectors) {
        std::vector<uint8_t> key = Text(v.password);
        std::vector<uint8_t> out = Coder(des, in, 16, key, 1);
        EXPECT_EQ(ToHex(out.data(), 16), v.cipher) << v.password;
        EXPECT_EQ(Coder(des, out, 16, key, 0), in) << v.password;
        std::vector<uint8_t> textbook(16);
        DesReference::Crypt(textbook.data(), in.data(), 16, key.data(), key.size(), true, DesReference::kStandard);
        EXPECT_EQ(ToHex(textbook.data(), 16), v.textbook) << v.password;
    }
    uint8_t zero[8] = {}, out[8];
    ASSERT_EQ(des.Crypt(out, zero, 8, zero, 0, 1), 0u);
    EXPECT_EQ(ToHex(out, 8), "acec93d9a7c03c98");
}

// Each of the three bit-handling choices alone changes the output: the coder follows
// all three, and only together they give its result.
TEST(TripleDES, EachBitHandlingChoiceMatters)
{
    std::vector<uint8_t> key = Text("k3y!"), block = Text("ABCDEFGH");
    key.resize(8, 0);
    CTripleDES des;
    std::vector<uint8_t> coder = Coder(des, block, 8, Text("k3y!"), 1);
    const DesReference::Options variants[] = {
        {false, true, true}, {true, true, true}, {false, false, true}, {false, true, false},
        {true, false, true}, {true, true, false}, {false, false, false},
    };
    for (const auto& o : variants) {
        uint8_t out[8];
        DesReference::Block(key.data(), block.data(), out, true, o);
        EXPECT_NE(ToHex(out, 8), ToHex(coder.data(), 8)) << o.lsbFirstBytes << o.swapBeforeFinal << o.sboxMsbFirst;
    }
    uint8_t out[8];
    DesReference::Block(key.data(), block.data(), out, true, DesReference::kLoginVariant);
    EXPECT_EQ(ToHex(out, 8), ToHex(coder.data(), 8));
}

TEST(TripleDES, KeyFraming)
{
    std::mt19937 rng(99);
    CTripleDES des;
    std::vector<uint8_t> data = Random(rng, 24);
    std::vector<uint8_t> eight = Random(rng, 8);

    // Halves that repeat give single DES with those 8 bytes.
    std::vector<uint8_t> doubled = eight;
    doubled.insert(doubled.end(), eight.begin(), eight.end());
    EXPECT_EQ(Coder(des, data, 24, doubled, 1), Coder(des, data, 24, eight, 1));

    // Short keys are filled up with zero bytes, in both modes.
    std::vector<uint8_t> three = {'a', 'b', 'c'}, threeFilled = {'a', 'b', 'c', 0, 0, 0, 0, 0};
    EXPECT_EQ(Coder(des, data, 24, three, 1), Coder(des, data, 24, threeFilled, 1));
    std::vector<uint8_t> ten = Random(rng, 10), tenFilled = ten;
    tenFilled.resize(16, 0);
    EXPECT_EQ(Coder(des, data, 24, ten, 1), Coder(des, data, 24, tenFilled, 1));
    // A 9-byte key whose ninth byte is 0 is still triple mode: its second half is all zeros.
    std::vector<uint8_t> nine = eight;
    nine.push_back(0);
    EXPECT_NE(Coder(des, data, 24, nine, 1), Coder(des, data, 24, eight, 1));
    // Past 16 bytes the key acts as its first 16.
    std::vector<uint8_t> longKey = Random(rng, 30);
    std::vector<uint8_t> cut(longKey.begin(), longKey.begin() + 16);
    EXPECT_EQ(Coder(des, data, 24, longKey, 1), Coder(des, data, 24, cut, 1));
    // A key length of 0 means an all-zero 8-byte key.
    std::vector<uint8_t> zeros(8, 0);
    std::vector<uint8_t> none = Coder(des, data, 24, std::vector<uint8_t>{0x55}, 1);
    std::vector<uint8_t> out(24);
    ASSERT_EQ(des.Crypt(out.data(), data.data(), 24, zeros.data(), 0, 1), 0u);
    EXPECT_EQ(out, Coder(des, data, 24, zeros, 1));
    EXPECT_NE(out, none);

    // The most significant bit of each key byte is left out; the least is not.
    std::vector<uint8_t> base = Random(rng, 16);
    std::vector<uint8_t> reference = Coder(des, data, 24, base, 1);
    for (size_t i = 0; i < base.size(); ++i) {
        std::vector<uint8_t> high = base, low = base;
        high[i] ^= 0x80;
        low[i] ^= 0x01;
        EXPECT_EQ(Coder(des, data, 24, high, 1), reference) << "byte " << i;
        EXPECT_NE(Coder(des, data, 24, low, 1), reference) << "byte " << i;
    }
}

TEST(TripleDES, LengthsAreRoundedToWholeBlocks)
{
    CTripleDES des;
    std::vector<uint8_t> key = Text("secret");
    std::vector<uint8_t> block = Text("ABCDEFGH");
    std::vector<uint8_t> full = Coder(des, block, 8, key, 1);
    // 1 to 8 bytes process one whole block, the input's tail included.
    for (int32_t n = 1; n <= 8; ++n)
        EXPECT_EQ(Coder(des, block, n, key, 1), full) << n;
    // Identical blocks give identical output blocks; 9 bytes give two blocks.
    std::vector<uint8_t> two = Text("ABCDEFGHABCDEFGH");
    std::vector<uint8_t> out(24, 0xEE);
    std::vector<uint8_t> in = two;
    in.resize(24, 0);
    ASSERT_EQ(des.Crypt(out.data(), in.data(), 9, key.data(), 6, 1), 0u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), full);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.begin() + 16), full);
    EXPECT_EQ(out[16], 0xEE); // nothing past the rounded length

    // In place.
    std::vector<uint8_t> buffer = two;
    ASSERT_EQ(des.Crypt(buffer.data(), buffer.data(), 16, key.data(), 6, 1), 0u);
    EXPECT_EQ(buffer, Coder(des, two, 16, key, 1));
}

TEST(TripleDES, RefusesNullsAndEmptyLengths)
{
    CTripleDES des;
    uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8], key[8] = {9};
    memset(out, 0xEE, sizeof out);
    EXPECT_EQ(des.Crypt(nullptr, in, 8, key, 8, 1), 1u);
    EXPECT_EQ(des.Crypt(out, nullptr, 8, key, 8, 1), 1u);
    EXPECT_EQ(des.Crypt(out, in, 8, nullptr, 8, 1), 1u);
    EXPECT_EQ(des.Crypt(out, in, 0, key, 8, 1), 1u);
    EXPECT_EQ(des.Crypt(out, in, -8, key, 8, 1), 1u);
    for (uint8_t b : out)
        EXPECT_EQ(b, 0xEE);
    // The lock was released: the coder still works.
    EXPECT_EQ(des.Crypt(out, in, 8, key, 8, 1), 0u);
}

TEST(TripleDES, KeyDoesNotStayInTheCoder)
{
    const char password[] = "Qz7#pLw9!xVb2$Hk";
    CTripleDES des;
    uint8_t in[16] = {}, out[16];
    ASSERT_EQ(des.Crypt(out, in, 16, reinterpret_cast<const uint8_t*>(password), 16, 1), 0u);
    const uint8_t* object = reinterpret_cast<const uint8_t*>(&des);
    // Neither half of the key is left anywhere in the object.
    EXPECT_EQ(memmem(object, sizeof des, password, 8), nullptr);
    EXPECT_EQ(memmem(object, sizeof des, password + 8, 8), nullptr);
    // No bit-per-byte trace of the schedule either: the object holds no byte of value 1
    // outside its lock.
    size_t ones = 0;
    for (size_t i = 0; i < sizeof des; ++i)
        ones += object[i] == 1;
    EXPECT_LE(ones, 8u);
}

TEST(TripleDES, ConcurrentCallersGetSerialResults)
{
    std::mt19937 rng(5);
    CTripleDES des;
    constexpr int kThreads = 4, kCalls = 200;
    std::vector<std::vector<uint8_t>> keys, data, expected;
    for (int t = 0; t < kThreads; ++t) {
        keys.push_back(Random(rng, t % 2 == 0 ? 8 : 16));
        data.push_back(Random(rng, 32));
        expected.push_back(Coder(des, data[t], 32, keys[t], 1));
    }
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                std::vector<uint8_t> out(32);
                des.Crypt(out.data(), data[t].data(), 32, keys[t].data(), static_cast<uint32_t>(keys[t].size()), 1);
                if (out != expected[t])
                    ++mismatches[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << t;
}

} // namespace

// Known answers of the emulated device's own, separately written copy of the cipher:
// the library's coder must produce the same login proofs.
TEST(TripleDES, AgreesWithTheEmulatedDevicesCopy)
{
    const struct {
        std::string key;
        const char* text;
        const char* cipher;
    } vectors[] = {
        {"", "12345678abcdefgh", "d8ce8b70151322157c748c2b3cf46d48"},
        {"a", "12345678abcdefgh", "3153d430486b5af41f5205f5f5424915"},
        {"admin", "5d79a9cc     4d2", "14065741c6269f1b9f2dd2de81d532c1"},
        {"12345678", "        00000001", "c8c590ed1621fb14148bd42ff1f0da8b"},
        {"123456789", "5d79a9cc     4d2", "2b809cf8dc4b2ba5fa39832e64144f1c"},
        {"0123456789abcdef", "ffffffff    7fff", "95366bf0aa9137c601be8baa97d73095"},
        {"pass\x80word", "5d79a9cc     4d2", "702a55fcb82663141308aad63b4f3e2d"},
    };
    CTripleDES des;
    for (const auto& v : vectors) {
        std::vector<uint8_t> in(v.text, v.text + 16);
        std::vector<uint8_t> key(v.key.begin(), v.key.end());
        EXPECT_EQ(ToHex(Coder(des, in, 16, key, 1).data(), 16), v.cipher) << v.key;
    }
}
