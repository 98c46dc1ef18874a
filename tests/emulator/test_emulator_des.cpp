// The device's own copy of the login cipher. Its tables are checked through
// the textbook form against published answers; the login form against fixed
// answers (to be matched by the library's coder) and against the properties
// that follow from its key rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "emulator/emudes.h"

namespace {

std::string Hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

std::string Encipher(const std::string& key, const std::string& text) {
  uint8_t d[64] = {0};
  std::memcpy(d, text.data(), text.size());
  EXPECT_TRUE(kst_emu::LoginCipher(reinterpret_cast<const uint8_t*>(key.data()), key.size(), d, text.size(), true));
  return Hex(d, text.size());
}

TEST(EmulatorDes, TablesGiveThePublishedTextbookAnswers) {
  struct Case {
    uint8_t key[8];
    uint8_t plain[8];
    const char* cipher;
  };
  const Case cases[] = {
      {{0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1},
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
       "85e813540f0ab405"},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, {'N', 'o', 'w', ' ', 'i', 's', ' ', 't'}, "3fa40e8a984d4815"},
  };
  for (const Case& c : cases) {
    uint8_t b[8];
    std::memcpy(b, c.plain, 8);
    kst_emu::TextbookDesBlock(c.key, b, true);
    EXPECT_EQ(Hex(b, 8), c.cipher);
    kst_emu::TextbookDesBlock(c.key, b, false);
    EXPECT_EQ(Hex(b, 8), Hex(c.plain, 8));
  }
}

// Fixed answers of the login form; the library's coder must give the same.
TEST(EmulatorDes, LoginFormKnownAnswers) {
  struct Case {
    const char* key;
    const char* text;
    const char* cipher;
  };
  const Case cases[] = {
      {"", "12345678abcdefgh", "d8ce8b70151322157c748c2b3cf46d48"},                  // all-zero key
      {"a", "12345678abcdefgh", "3153d430486b5af41f5205f5f5424915"},                 // one byte, zero-filled
      {"admin", "5d79a9cc     4d2", "14065741c6269f1b9f2dd2de81d532c1"},             // a login challenge
      {"12345678", "        00000001", "c8c590ed1621fb14148bd42ff1f0da8b"},          // 8 bytes: still single
      {"123456789", "5d79a9cc     4d2", "2b809cf8dc4b2ba5fa39832e64144f1c"},         // 9 bytes: triple
      {"0123456789abcdef", "ffffffff    7fff", "95366bf0aa9137c601be8baa97d73095"},  // 16 bytes
      {"pass\x80word", "5d79a9cc     4d2", "702a55fcb82663141308aad63b4f3e2d"},      // a byte above 0x7f
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Encipher(c.key, c.text), c.cipher);
    EXPECT_EQ(kst_emu::LoginProof(c.text, c.key), c.cipher);
    std::string back;
    ASSERT_TRUE(kst_emu::OpenLoginProof(c.cipher, c.key, &back));
    EXPECT_EQ(back, c.text);
  }
  // The login form is not the textbook one.
  const uint8_t key[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
  uint8_t b[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  kst_emu::TextbookDesBlock(key, b, true);
  EXPECT_NE(Hex(b, 8), Encipher("12345678", "        "));
}

TEST(EmulatorDes, KeyRule) {
  const std::string text = "5d79a9cc     4d2";
  // Only the first 16 key bytes count; two equal halves are single DES; the
  // top bit of every key byte is left out, the bottom bit is not.
  EXPECT_EQ(Encipher("0123456789abcdefXYZ", text), Encipher("0123456789abcdef", text));
  EXPECT_EQ(Encipher("abcdefghabcdefgh", text), Encipher("abcdefgh", text));
  EXPECT_EQ(Encipher("abc\xe4"
                     "efgh",
                     text),
            Encipher("abcdefgh", text));  // 'd' 0x64 vs 0xe4
  EXPECT_NE(Encipher("abcefgh", text), Encipher("abcdefgh", text));
  EXPECT_NE(Encipher("abceefgh", text), Encipher("abcdefgh", text));          // 'd' 0x64 vs 'e' 0x65
  EXPECT_EQ(Encipher(std::string("abc\0", 4), text), Encipher("abc", text));  // zero-filled
  EXPECT_NE(Encipher("123456789", text), Encipher("12345678", text));
  // Every block on its own.
  const std::string two = Encipher("k", "ABCDEFGHABCDEFGH");
  EXPECT_EQ(two.substr(0, 16), two.substr(16));
  // The proof stops the password at its first NUL.
  EXPECT_EQ(kst_emu::LoginProof(text, std::string("abc\0def", 7)), kst_emu::LoginProof(text, "abc"));

  // Deciphering restores the text in both modes; bad proofs are refused.
  std::string back;
  for (const char* key : {"", "x", "12345678", "123456789", "0123456789abcdef"}) {
    ASSERT_TRUE(kst_emu::OpenLoginProof(kst_emu::LoginProof(text, key), key, &back));
    EXPECT_EQ(back, text) << key;
  }
  for (const char* bad : {"", "14065741c6269f1b9f2dd2de81d532c", "14065741C6269F1B9F2DD2DE81D532C1",
                          "14065741c6269f1b9f2dd2de81d532cg", "14065741c6269f1b9f2dd2de81d532c10"})
    EXPECT_FALSE(kst_emu::OpenLoginProof(bad, "admin", &back)) << bad;
  uint8_t odd[9] = {0};
  EXPECT_FALSE(kst_emu::LoginCipher(reinterpret_cast<const uint8_t*>("k"), 1, odd, 9, true));
}

TEST(EmulatorDes, ChallengeText) {
  EXPECT_EQ(kst_emu::LoginChallenge(0x5d79a9cc, 1234), "5d79a9cc     4d2");
  EXPECT_EQ(kst_emu::LoginChallenge(0, 1), "       0       1");
  EXPECT_EQ(kst_emu::LoginChallenge(0xFFFFFFFF, 32767), "ffffffff    7fff");
}

}  // namespace
