/*
 * Computes DES one 8-byte block at a time, and two-key triple DES on top of it, in a plain
 * table-driven form that can serve as a reference for another implementation. Crypt prepares the
 * key and walks over the data, and Block runs the sixteen rounds on one block. Within Block,
 * Schedule derives the sub-keys, Feistel mixes one half per round, and Select carries out every
 * table permutation. The options vary the bit order within bytes, the bit order of the S-box
 * output and the exchange of halves at the end; both directions must use the same options to undo
 * each other. No state is kept between calls.
 */
#include "desreference.h"

#include <cstring>

namespace DesReference {
namespace {

// Tables as published, positions counted from 1 at the most significant end.
const int IP[] = {58, 50, 42, 34, 26, 18, 10, 2,
                  60, 52, 44, 36, 28, 20, 12, 4,
                  62, 54, 46, 38, 30, 22, 14, 6,
                  64, 56, 48, 40, 32, 24, 16, 8,
                  57, 49, 41, 33, 25, 17, 9, 1,
                  59, 51, 43, 35, 27, 19, 11, 3,
                  61, 53, 45, 37, 29, 21, 13, 5,
                  63, 55, 47, 39, 31, 23, 15, 7};

// The inverse of IP: IP moves input bit 1 to position 40, and the first entry here, 40, brings it
// back.
const int FP[] = {40, 8, 48, 16, 56, 24, 64, 32,
                  39, 7, 47, 15, 55, 23, 63, 31,
                  38, 6, 46, 14, 54, 22, 62, 30,
                  37, 5, 45, 13, 53, 21, 61, 29,
                  36, 4, 44, 12, 52, 20, 60, 28,
                  35, 3, 43, 11, 51, 19, 59, 27,
                  34, 2, 42, 10, 50, 18, 58, 26,
                  33, 1, 41, 9, 49, 17, 57, 25};

// Widens 32 bits to 48 by using the bits at the edges of each group of four twice, so neighbouring
// S-boxes share input bits.
const int E[] = {32, 1, 2, 3, 4, 5,
                 4, 5, 6, 7, 8, 9,
                 8, 9, 10, 11, 12, 13,
                 12, 13, 14, 15, 16, 17,
                 16, 17, 18, 19, 20, 21,
                 20, 21, 22, 23, 24, 25,
                 24, 25, 26, 27, 28, 29,
                 28, 29, 30, 31, 32, 1};

const int P[] = {16, 7, 20, 21,
                 29, 12, 28, 17,
                 1, 15, 23, 26,
                 5, 18, 31, 10,
                 2, 8, 24, 14,
                 32, 27, 3, 9,
                 19, 13, 30, 6,
                 22, 11, 4, 25};

// Picks 56 of the 64 key bits. Positions 8, 16, ... 64 do not appear, so the last bit of each key
// byte has no effect.
const int PC1[] = {57, 49, 41, 33, 25, 17, 9,
                   1, 58, 50, 42, 34, 26, 18,
                   10, 2, 59, 51, 43, 35, 27,
                   19, 11, 3, 60, 52, 44, 36,
                   63, 55, 47, 39, 31, 23, 15,
                   7, 62, 54, 46, 38, 30, 22,
                   14, 6, 61, 53, 45, 37, 29,
                   21, 13, 5, 28, 20, 12, 4};

// Picks 48 of the 56 rotated bits; positions 9, 18, 22, 25, 35, 38, 43 and 54 are left out of each
// round.
const int PC2[] = {14, 17, 11, 24, 1, 5,
                   3, 28, 15, 6, 21, 10,
                   23, 19, 12, 4, 26, 8,
                   16, 7, 27, 20, 13, 2,
                   41, 52, 31, 37, 47, 55,
                   30, 40, 51, 45, 33, 48,
                   44, 49, 39, 56, 34, 53,
                   46, 42, 50, 36, 29, 32};

// The steps add up to 28, so both key halves are back at their starting position after the last
// round.
const int ROTATIONS[] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Each box as 64 entries, row by row (row 0 columns 0..15, then row 1, ...).
const int S[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7,
     0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0,
     15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10,
     3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15,
     13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8,
     13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7,
     1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15,
     13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4,
     3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9,
     14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14,
     11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11,
     10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6,
     4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1,
     13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2,
     6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7,
     1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8,
     2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11},
};

// Output bit i (1 = most significant of outWidth) takes input bit table[i-1]
// (1 = most significant of inWidth).
uint64_t Select(uint64_t in, int inWidth, const int* table, int outWidth)
{
    uint64_t out = 0;
    for (int i = 0; i < outWidth; ++i) {
        // Turns a position counted from the top into a shift: entry 58 of a 64-bit input shifts by
        // 6. Table entries must lie between 1 and inWidth.
        uint64_t bit = (in >> (inWidth - table[i])) & 1u;
        out = (out << 1) | bit;
    }
    return out;
}

// Reverses the bits of a byte, for example 0x12 becomes 0x48. Doing it twice restores the byte, so
// Load and Store can share it.
uint8_t Mirror(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i))
            r = static_cast<uint8_t>(r | (0x80u >> i));
    return r;
}

// The first byte ends up most significant. With lsbFirst only the bits inside each byte are
// reversed; the order of the bytes stays the same.
uint64_t Load(const uint8_t* bytes, bool lsbFirst)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | (lsbFirst ? Mirror(bytes[i]) : bytes[i]);
    return v;
}

void Store(uint64_t v, uint8_t* bytes, bool lsbFirst)
{
    for (int i = 7; i >= 0; --i) {
        uint8_t b = static_cast<uint8_t>(v & 0xFF);
        bytes[i] = lsbFirst ? Mirror(b) : b;
        v >>= 8;
    }
}

// Expects v to fit in 28 bits. Rotating 0x8000000 by 1 pushes the top bit out to bit 28, where the
// mask drops it, while the right shift brings it back as bit 0.
uint32_t Rotate28(uint32_t v, int n)
{
    return ((v << n) | (v >> (28 - n))) & 0x0FFFFFFFu;
}

// The rotations build up: each round turns the halves left by the previous one, and PC2 reads them
// without changing them.
void Schedule(uint64_t key, uint64_t subkeys[16])
{
    uint64_t cd = Select(key, 64, PC1, 56);
    uint32_t c = static_cast<uint32_t>(cd >> 28);
    uint32_t d = static_cast<uint32_t>(cd & 0x0FFFFFFFu);
    for (int r = 0; r < 16; ++r) {
        c = Rotate28(c, ROTATIONS[r]);
        d = Rotate28(d, ROTATIONS[r]);
        subkeys[r] = Select((static_cast<uint64_t>(c) << 28) | d, 56, PC2, 48);
    }
}

uint32_t Feistel(uint32_t half, uint64_t subkey, bool msbFirst)
{
    uint64_t x = Select(half, 32, E, 48) ^ subkey;
    uint32_t joined = 0;
    for (int box = 0; box < 8; ++box) {
        // Box 0 takes the top six bits (shift 42) and box 7 the lowest six (shift 0).
        unsigned six = static_cast<unsigned>((x >> (42 - 6 * box)) & 0x3F);
        // The two outer bits choose the row and the four inner bits the column. For six = 101101
        // the row is binary 11 = 3 and the column 0110 = 6, which in the first box gives 1.
        unsigned row = ((six >> 4) & 2u) | (six & 1u);
        unsigned column = (six >> 1) & 0xFu;
        unsigned v = static_cast<unsigned>(S[box][row * 16 + column]);
        // Reverses the four output bits, so a 1 from the box becomes 8.
        if (!msbFirst)
            v = ((v & 1u) << 3) | ((v & 2u) << 1) | ((v & 4u) >> 1) | ((v & 8u) >> 3);
        joined |= v << (28 - 4 * box);
    }
    return static_cast<uint32_t>(Select(joined, 32, P, 32));
}

} // namespace

// The input is read completely before the output is written, so in and out may be the same buffer.
void Block(const uint8_t key[8], const uint8_t in[8], uint8_t out[8], bool encrypt, const Options& options)
{
    uint64_t subkeys[16];
    Schedule(Load(key, options.lsbFirstBytes), subkeys);

    uint64_t permuted = Select(Load(in, options.lsbFirstBytes), 64, IP, 64);
    uint32_t l = static_cast<uint32_t>(permuted >> 32);
    uint32_t r = static_cast<uint32_t>(permuted);

    // Decryption runs the same rounds with the sub-keys in reverse order. Without the
    // exchange before the final permutation, the halves are exchanged first instead,
    // which undoes the encryption just as well.
    bool exchangeFirst = !encrypt && !options.swapBeforeFinal;
    // Only encryption without swapBeforeFinal leaves the halves as the last round left them.
    // Decryption always exchanges them at the end, whichever way the block was encrypted.
    bool exchangeLast = options.swapBeforeFinal || !encrypt;
    if (exchangeFirst) {
        uint32_t t = l;
        l = r;
        r = t;
    }
    for (int i = 0; i < 16; ++i) {
        uint64_t k = subkeys[encrypt ? i : 15 - i];
        // The old right half is saved first, because it becomes the new left half after r has been
        // overwritten.
        uint32_t t = r;
        r = l ^ Feistel(r, k, options.sboxMsbFirst);
        l = t;
    }
    uint64_t joined = exchangeLast ? (static_cast<uint64_t>(r) << 32) | l : (static_cast<uint64_t>(l) << 32) | r;
    Store(Select(joined, 64, FP, 64), out, options.lsbFirstBytes);
}

// Blocks are handled independently, with no chaining. The length must be a multiple of 8, since
// each pass reads and writes eight whole bytes.
void Crypt(uint8_t* out, const uint8_t* in, size_t length, const uint8_t* key, size_t keyLength, bool encrypt,
           const Options& options)
{
    // A short key is filled up with zero bytes and anything past 16 bytes is ignored. A 9-byte key
    // therefore selects triple mode, with a second half of one key byte and seven zeros.
    uint8_t k[16] = {};
    if (key != nullptr && keyLength > 0)
        memcpy(k, key, keyLength > 16 ? 16 : keyLength);
    const bool triple = keyLength > 8;
    for (size_t at = 0; at < length; at += 8) {
        uint8_t a[8], b[8];
        memcpy(a, in + at, 8);
        if (triple) {
            // Encrypts with the first half, decrypts with the second and encrypts with the first
            // again; when decrypting, every step is reversed. The buffers swap roles on each step,
            // so the result ends in b, as it does in the single case.
            Block(k, a, b, encrypt, options);
            Block(k + 8, b, a, !encrypt, options);
            Block(k, a, b, encrypt, options);
        } else {
            Block(k, a, b, encrypt, options);
        }
        memcpy(out + at, b, 8);
    }
}

} // namespace DesReference
