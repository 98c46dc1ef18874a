/*
 * Implements DES on arrays that hold one bit per byte, with three switches selecting either the
 * textbook cipher or the login variant. A key is first expanded into sixteen 48-bit sub-keys, and
 * each 8-byte block then passes through sixteen rounds that use them. The login cipher works in
 * place on a buffer, with one pass per block or three depending on key length. The proof functions
 * use it with the password as key to turn a 16-byte challenge into hex and back.
 */
#include "emudes.h"

#include <cstdio>
#include <cstring>

namespace kst_emu {
namespace {

// Initial permutation. Entries count from 1, as in the other bit tables, so users subtract 1:
// output bit 0 comes from in[57].
const uint8_t kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
                         14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                         27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
// Inverse of kIp: kFp[0] is 40 and kIp[39] is 1, which brings the first bit home.
const uint8_t kFp[64] = {40, 8,  48, 16, 56, 24, 64, 32, 39, 7,  47, 15, 55, 23, 63, 31, 38, 6,  46, 14, 54, 22,
                         62, 30, 37, 5,  45, 13, 53, 21, 61, 29, 36, 4,  44, 12, 52, 20, 60, 28, 35, 3,  43, 11,
                         51, 19, 59, 27, 34, 2,  42, 10, 50, 18, 58, 26, 33, 1,  41, 9,  49, 17, 57, 25};
// Widens 32 bits to 48 by using the edge bits of each group of four twice, wrapping round from 32
// to 1.
const uint8_t kE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11, 12, 13, 12, 13, 14, 15, 16, 17,
                        16, 17, 18, 19, 20, 21, 20, 21, 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
const uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                        2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Multiples of 8 are absent, so one bit of each key byte has no effect: the top bit in the login
// variant, the lowest in the textbook one.
const uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                          35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                          46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// The first 24 entries pick from the first half of the key state, the last 24 from the second half
// (29 and up).
const uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                          26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                          51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, a full turn of each 28-bit half.
const uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box is four rows of sixteen values, indexed as row * 16 + column.
const uint8_t kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8, 14, 6,  11, 3,  4, 9, 7, 2,  13, 12, 0, 5, 10, 3,  13, 4,  7, 15, 2,  8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0,  14, 7, 11, 10, 4,  13, 1, 5, 8, 12, 6,  9,  3, 2, 15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0, 8, 13, 3,  12, 9, 7, 5, 10, 6, 1, 13, 0,  11, 7, 4, 9, 1,  10, 14, 3, 5, 12, 2,  15, 8, 6,
     1, 4,  11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5,  9, 2, 6,  11, 13, 8, 1, 4, 10, 7,  9,  5, 0, 15, 14, 2,  3, 12},
    {13, 2,  8, 4, 6, 15, 11, 1, 10, 9, 3,  14, 5,  0, 12, 7, 1, 15, 13, 8, 10, 3,  7, 4,  12, 5,  6, 11, 0, 14, 9, 2,
     7,  11, 4, 1, 9, 12, 14, 2, 0,  6, 10, 13, 15, 3, 5,  8, 2, 1,  14, 7, 4,  10, 8, 13, 15, 12, 9, 0,  3, 5,  6, 11},
};

// The three places where the login cipher and the textbook algorithm differ.
struct Variant {
  bool lsbFirst;      // bit 1 of a block or key is the least significant bit of byte 0
  bool swapAtEnd;     // halves exchanged before the final permutation
  bool sboxLsbFirst;  // the first of the four S-box output bits is its least significant bit
};
// Both ends of a login must use the same switches; changing one changes the proofs.
constexpr Variant kLogin = {true, false, true};
constexpr Variant kTextbook = {false, true, false};

using Schedule = uint8_t[16][48];

// Byte 0 equal to 0x01 sets bits[0] when lsbFirst is true and bits[7] otherwise.
void ToBits(const uint8_t* bytes, uint8_t bits[64], bool lsbFirst) {
  for (int n = 0; n < 64; ++n) {
    const int b = n % 8;
    bits[n] = (bytes[n / 8] >> (lsbFirst ? b : 7 - b)) & 1;
  }
}

void FromBits(const uint8_t bits[64], uint8_t* bytes, bool lsbFirst) {
  // Cleared first because the loop below only sets bits.
  for (int i = 0; i < 8; ++i) bytes[i] = 0;
  for (int n = 0; n < 64; ++n) {
    const int b = n % 8;
    if (bits[n]) bytes[n / 8] |= static_cast<uint8_t>(1u << (lsbFirst ? b : 7 - b));
  }
}

void MakeSchedule(const uint8_t key[8], const Variant& v, Schedule out) {
  uint8_t bits[64];
  ToBits(key, bits, v.lsbFirst);
  uint8_t cd[56];
  for (int i = 0; i < 56; ++i) cd[i] = bits[kPc1[i] - 1];
  for (int round = 0; round < 16; ++round) {
    // Each pass rotates both halves left by one place. The state carries over from round to round,
    // so the sub-keys have to be made in order.
    for (int s = 0; s < kShifts[round]; ++s) {
      const uint8_t c0 = cd[0], d0 = cd[28];
      for (int i = 0; i < 27; ++i) {
        cd[i] = cd[i + 1];
        cd[28 + i] = cd[29 + i];
      }
      cd[27] = c0;
      cd[55] = d0;
    }
    for (int i = 0; i < 48; ++i) out[round][i] = cd[kPc2[i] - 1];
  }
}

void RoundFunction(const uint8_t half[32], const uint8_t subkey[48], const Variant& v, uint8_t out[32]) {
  uint8_t x[48];
  for (int i = 0; i < 48; ++i) x[i] = half[kE[i] - 1] ^ subkey[i];
  uint8_t s[32];
  for (int g = 0; g < 8; ++g) {
    const uint8_t* b = x + 6 * g;
    // The outer two of the six bits give the row, the middle four the column. Bits 101100 give row
    // 2 and column 6, entry 38, which in the first box is 2.
    const int row = 2 * b[0] + b[5];
    const int col = 8 * b[1] + 4 * b[2] + 2 * b[3] + b[4];
    const uint8_t value = kS[g][row * 16 + col];
    // The value 2 comes out as 0,1,0,0 for the login variant and 0,0,1,0 for the textbook one.
    for (int k = 0; k < 4; ++k) s[4 * g + k] = (value >> (v.sboxLsbFirst ? k : 3 - k)) & 1;
  }
  for (int i = 0; i < 32; ++i) out[i] = s[kP[i] - 1];
}

void Block(uint8_t block[8], const Schedule ks, bool encrypt, const Variant& v) {
  uint8_t in[64], lr[64];
  ToBits(block, in, v.lsbFirst);
  for (int i = 0; i < 64; ++i) lr[i] = in[kIp[i] - 1];
  // l and r point into lr, so the rounds overwrite it in place.
  uint8_t* l = lr;
  uint8_t* r = lr + 32;
  uint8_t f[32];
  // With the halves exchanged at the end (the textbook form) deciphering is
  // the enciphering rounds with the sub-keys in reverse; without the exchange
  // it runs the rounds backwards on the halves as they stand.
  const bool forwardRounds = encrypt || v.swapAtEnd;
  for (int step = 0; step < 16; ++step) {
    if (forwardRounds) {
      RoundFunction(r, ks[encrypt ? step : 15 - step], v, f);
      for (int i = 0; i < 32; ++i) {
        const uint8_t nr = l[i] ^ f[i];
        l[i] = r[i];
        r[i] = nr;
      }
    } else {
      // Undoes one forward step: l still holds the half that was fed to the round function, so the
      // same f comes out and the XOR removes it. The sub-keys therefore run from last to first.
      RoundFunction(l, ks[15 - step], v, f);
      for (int i = 0; i < 32; ++i) {
        const uint8_t nl = r[i] ^ f[i];
        r[i] = l[i];
        l[i] = nl;
      }
    }
  }
  uint8_t pre[64];
  for (int i = 0; i < 32; ++i) {
    pre[i] = v.swapAtEnd ? r[i] : l[i];
    pre[32 + i] = v.swapAtEnd ? l[i] : r[i];
  }
  uint8_t outBits[64];
  for (int i = 0; i < 64; ++i) outBits[i] = pre[kFp[i] - 1];
  FromBits(outBits, block, v.lsbFirst);
}

// Accepts lower case only, matching the "%02x" output of LoginProof; 'A' gives -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// Works in place, on each block independently. A length that is not a multiple of 8 returns false
// with the data untouched, while length 0 succeeds.
bool LoginCipher(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length, bool encrypt) {
  if (length % 8 != 0) return false;
  // Shorter keys are padded with zeros to 16 bytes and longer ones are cut there.
  uint8_t k[16] = {0};
  std::memcpy(k, key, keyLength < 16 ? keyLength : 16);
  Schedule first, second;
  MakeSchedule(k, kLogin, first);
  // From 9 bytes on, the second half of the key matters: a 10-byte key gives a second DES key of
  // its last two bytes and six zeros.
  const bool triple = keyLength >= 9;
  if (triple) MakeSchedule(k + 8, kLogin, second);
  for (size_t at = 0; at < length; at += 8) {
    Block(data + at, first, encrypt, kLogin);
    if (triple) {
      // The middle pass runs the opposite way. Enciphering is E1 D2 E1 and deciphering D1 E2 D1,
      // so each undoes the other.
      Block(data + at, second, !encrypt, kLogin);
      Block(data + at, first, encrypt, kLogin);
    }
  }
  std::memset(first, 0, sizeof first);
  std::memset(second, 0, sizeof second);
  std::memset(k, 0, sizeof k);
  return true;
}

void TextbookDesBlock(const uint8_t key[8], uint8_t block[8], bool encrypt) {
  Schedule ks;
  MakeSchedule(key, kTextbook, ks);
  Block(block, ks, encrypt, kTextbook);
}

// The result is 32 hex characters whatever the input lengths: a short challenge is padded with
// zeros, a long one cut to 16 bytes.
std::string LoginProof(const std::string& challenge16, const std::string& password) {
  uint8_t data[16] = {0};
  std::memcpy(data, challenge16.data(), challenge16.size() < 16 ? challenge16.size() : 16);
  // The key ends at the first NUL or after 16 bytes, so a 20-character password gives the same
  // proof as its first 16 characters.
  const size_t keyLength = ::strnlen(password.c_str(), password.size() < 16 ? password.size() : 16);
  LoginCipher(reinterpret_cast<const uint8_t*>(password.data()), keyLength, data, 16, true);
  std::string out;
  char buf[3];
  for (uint8_t b : data) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

// Returns false, leaving challenge16 alone, for a wrong length or a bad digit. A wrong password
// still returns true with other bytes, so the caller has to compare the result with the challenge
// it expects.
bool OpenLoginProof(const std::string& proofHex, const std::string& password, std::string* challenge16) {
  if (proofHex.size() != 32) return false;
  uint8_t data[16];
  for (size_t i = 0; i < 16; ++i) {
    const int hi = HexDigit(proofHex[2 * i]), lo = HexDigit(proofHex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    data[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  // Must follow the same length rule as LoginProof, or the keys would differ and the proof would
  // not open.
  const size_t keyLength = ::strnlen(password.c_str(), password.size() < 16 ? password.size() : 16);
  LoginCipher(reinterpret_cast<const uint8_t*>(password.data()), keyLength, data, 16, false);
  challenge16->assign(reinterpret_cast<const char*>(data), 16);
  return true;
}

std::string LoginChallenge(uint32_t flagPlusConstant, uint32_t clientNumber) {
  char buf[32];
  // Each number is padded on the left with blanks to 8 characters, and 32 bits never need more, so
  // the result has exactly 16. For 0x1f and 2 that is six blanks, "1f", seven blanks and "2".
  std::snprintf(buf, sizeof buf, "%8x%8x", flagPlusConstant, clientNumber);
  return buf;
}

}  // namespace kst_emu
