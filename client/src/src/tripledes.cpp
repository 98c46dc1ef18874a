/*
 * Encrypts or decrypts a buffer in separate 8-byte blocks with DES, or with two-key triple DES
 * when the key is longer than 8 bytes. Crypt is the entry: it takes the lock, builds one or two
 * key schedules, sends each block through Block, which calls Round sixteen times, and wipes the
 * key material before it returns. The bit work is done on arrays with one bit per byte. The
 * schedules, the key copy and the scratch area belong to the object, so the lock has to be held
 * for a whole call.
 */
#include "tripledes.h"

#include <cstring>
#include <string.h>

namespace ZEP_CommonKit {
namespace {

// The published tables, 1-based bit positions.
const uint8_t kInitial[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

const uint8_t kFinal[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25,
};

const uint8_t kExpand[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1,
};

const uint8_t kPermute[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

const uint8_t kChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};

const uint8_t kChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

const uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

const uint8_t kSBox[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

// Spreads bytes least significant bit first, so bit 9 is the second lowest bit of byte 1. The
// published cipher numbers bits from the most significant end, so both sides of an exchange must
// use this same order.
void BytesToBits(uint8_t* bits, const uint8_t* bytes, int count)
{
    for (int n = 0; n < count; ++n)
        bits[n] = static_cast<uint8_t>((bytes[n >> 3] >> (n & 7)) & 1);
}

// The reverse of BytesToBits. The target is cleared first because the bits are ORed in; count must
// be a multiple of 8.
void BitsToBytes(uint8_t* bytes, const uint8_t* bits, int count)
{
    memset(bytes, 0, static_cast<size_t>(count >> 3));
    for (int n = 0; n < count; ++n)
        bytes[n >> 3] = static_cast<uint8_t>(bytes[n >> 3] | (bits[n] << (n & 7)));
}

// Table entries count from 1, hence the minus one. The arrays must not overlap, or a later entry
// could read a bit already replaced.
void Permute(uint8_t* out, const uint8_t* in, const uint8_t* table, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = in[table[i] - 1];
}

// Turns one 28-bit half. For count 2, bits 2 to 27 move down to 0 to 25 and the two saved ones
// land at 26 and 27. The ranges overlap, so the shift needs memmove.
void RotateLeft(uint8_t* half, int count, uint8_t* tmp)
{
    memcpy(tmp, half, static_cast<size_t>(count));
    memmove(half, half + count, static_cast<size_t>(28 - count));
    memcpy(half + 28 - count, tmp, static_cast<size_t>(count));
}

} // namespace

CTripleDES::CTripleDES() : m_bTriple(false)
{
    memset(m_abySchedule, 0, sizeof m_abySchedule);
    memset(m_abyScratch, 0, sizeof m_abyScratch);
    memset(m_abyKey, 0, sizeof m_abyKey);
    m_lock.create();
}

CTripleDES::~CTripleDES()
{
    Wipe();
    m_lock.destroy();
}

// Uses explicit_bzero since a compiler may drop a plain memset on memory that is not read again.
void CTripleDES::Wipe()
{
    for (auto& schedule : m_abySchedule)
        explicit_bzero(schedule, sizeof schedule);
    explicit_bzero(m_abyScratch, sizeof m_abyScratch);
    explicit_bzero(m_abyKey, sizeof m_abyKey);
}

// Permuted choice 1 (which leaves out the most significant bit of every key byte),
// then per round both 28-bit halves rotate and permuted choice 2 picks the sub-key.
void CTripleDES::SetKey(const uint8_t key[8], uint8_t schedule[16][48])
{
    // The scratch area is shared out: SetKey works in bytes 0 to 119 and from 128, Round in 160 to
    // 239, so the array needs at least 240 bytes.
    uint8_t* bits = m_abyScratch;    // 64
    uint8_t* cd = m_abyScratch + 64; // 56: C then D
    uint8_t* tmp = m_abyScratch + 128;
    BytesToBits(bits, key, 64);
    Permute(cd, bits, kChoice1, 56);
    for (int round = 0; round < 16; ++round) {
        RotateLeft(cd, kShifts[round], tmp);
        RotateLeft(cd + 28, kShifts[round], tmp);
        Permute(schedule[round], cd, kChoice2, 48);
    }
}

void CTripleDES::Round(const uint8_t half[32], const uint8_t subkey[48], uint8_t result[32])
{
    uint8_t* x = m_abyScratch + 160;      // 48
    uint8_t* sOut = m_abyScratch + 208;   // 32
    Permute(x, half, kExpand, 48);
    for (int i = 0; i < 48; ++i)
        x[i] ^= subkey[i];
    for (int box = 0; box < 8; ++box) {
        const uint8_t* b = x + 6 * box;
        // The outer two bits pick the row and the inner four the column. For 1,0,1,1,0,0 in box 0
        // the row is 2 and the column 6, which gives 2, stored as 0,1,0,0.
        int row = 2 * b[0] + b[5];
        int column = 8 * b[1] + 4 * b[2] + 2 * b[3] + b[4];
        uint8_t v = kSBox[box][row][column];
        // The four bits go in least significant bit first.
        for (int k = 0; k < 4; ++k)
            sOut[4 * box + k] = static_cast<uint8_t>((v >> k) & 1);
    }
    Permute(result, sOut, kPermute, 32);
}

// out may be the same memory as in, which Crypt relies on: the input is spread into bits first and
// out is written last.
void CTripleDES::Block(uint8_t out[8], const uint8_t in[8], const uint8_t schedule[16][48], bool encrypt)
{
    uint8_t bits[64];
    uint8_t lr[64]; // L then R
    uint8_t f[32];
    uint8_t next[32];
    uint8_t* left = lr;
    uint8_t* right = lr + 32;

    BytesToBits(bits, in, 64);
    Permute(lr, bits, kInitial, 64);
    if (encrypt) {
        for (int round = 0; round < 16; ++round) {
            Round(right, schedule[round], f);
            for (int i = 0; i < 32; ++i)
                next[i] = left[i] ^ f[i];
            memcpy(left, right, 32);
            memcpy(right, next, 32);
        }
    } else {
        // Undoes the rounds from the last sub-key to the first. Encryption left the old right half
        // in left, so that half feeds Round and the XOR recovers the old left half. Because the
        // halves are not exchanged at the end, the encrypting loop with reversed sub-keys would
        // not decrypt.
        for (int round = 15; round >= 0; --round) {
            Round(left, schedule[round], f);
            for (int i = 0; i < 32; ++i)
                next[i] = right[i] ^ f[i];
            memcpy(right, left, 32);
            memcpy(left, next, 32);
        }
    }
    // L and R go into the inverse permutation as they stand, without an exchange.
    Permute(bits, lr, kFinal, 64);
    BitsToBytes(out, bits, 64);
    explicit_bzero(bits, sizeof bits);
    explicit_bzero(lr, sizeof lr);
    explicit_bzero(f, sizeof f);
    explicit_bzero(next, sizeof next);
}

// Both input and output must span length rounded up to 8, as whole blocks are read and written: a
// length of 20 handles 24 bytes. output may equal input, since each block is copied before it is
// written. Bad arguments return 1 with nothing written.
uint32_t CTripleDES::Crypt(uint8_t* output, const uint8_t* input, int32_t length, const uint8_t* key,
                           uint32_t keyLength, uint8_t direction)
{
    ZEP_System::CGuard guard(&m_lock);
    if (output == nullptr || input == nullptr || key == nullptr || length <= 0)
        return 1;

    // A key shorter than 16 bytes is filled up with zeros, and bytes past 16 are ignored. A
    // 12-byte key therefore gives a second DES key of four key bytes and four zeros.
    memset(m_abyKey, 0, sizeof m_abyKey);
    memcpy(m_abyKey, key, keyLength < 16 ? keyLength : 16);
    SetKey(m_abyKey, m_abySchedule[0]);
    m_bTriple = keyLength >= 9;
    if (m_bTriple)
        SetKey(m_abyKey + 8, m_abySchedule[1]);

    const bool encrypt = direction == 1;
    const uint64_t total = (static_cast<uint64_t>(length) + 7) / 8 * 8;
    uint8_t block[8];
    for (uint64_t at = 0; at < total; at += 8) {
        memcpy(block, input + at, 8);
        Block(block, block, m_abySchedule[0], encrypt);
        // Triple mode encrypts, decrypts and encrypts with keys one, two and one. Decryption flips
        // each step, and the key order reads the same both ways.
        if (m_bTriple) {
            Block(block, block, m_abySchedule[1], !encrypt);
            Block(block, block, m_abySchedule[0], encrypt);
        }
        memcpy(output + at, block, 8);
    }
    explicit_bzero(block, sizeof block);
    // The key and its schedules do not outlive the call.
    Wipe();
    return 0;
}

} // namespace ZEP_CommonKit
