/*
 * Computes the MD5 digest of a text and appends it to a string as 32 lowercase hex digits. Encode
 * drives one whole run: Init loads the starting state, Update counts the bits and feeds 64-byte
 * blocks to Transform, and Final pads the message, stores the digest and clears the working state.
 * These steps share the four state words, the bit counter and the partial-block buffer. Final
 * leaves nothing to continue from, so Init has to run before the next Update.
 */
#include "codecmd5.h"

#include <cstdio>
#include <cstring>

#include "trace.h"

namespace ZEP_CommonKit {
namespace {

// n must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined; kShift holds 4
// to 23.
inline uint32_t Rotl(uint32_t x, uint32_t n)
{
    return (x << n) | (x >> (32 - n));
}

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Per-step shift counts and the sine-derived constants of the four rounds.
const uint32_t kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

} // namespace

CCodecMD5::CCodecMD5()
{
    Init();
}

CCodecMD5::~CCodecMD5()
{
    Init();
}

void CCodecMD5::Init()
{
    m_adwState[0] = 0x67452301;
    m_adwState[1] = 0xefcdab89;
    m_adwState[2] = 0x98badcfe;
    m_adwState[3] = 0x10325476;
    m_adwCount[0] = 0;
    m_adwCount[1] = 0;
    memset(m_abyBuffer, 0, sizeof m_abyBuffer);
}

void CCodecMD5::Transform(const uint8_t block[64])
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = static_cast<uint32_t>(block[4 * i]) | (static_cast<uint32_t>(block[4 * i + 1]) << 8) |
               (static_cast<uint32_t>(block[4 * i + 2]) << 16) | (static_cast<uint32_t>(block[4 * i + 3]) << 24);

    uint32_t a = m_adwState[0], b = m_adwState[1], c = m_adwState[2], d = m_adwState[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int k;
        if (i < 16) {
            f = F(b, c, d);
            k = i;
        } else if (i < 32) {
            f = G(b, c, d);
            // Each round reads the words in another order: here i = 16, 17, 18 gives words 1, 6,
            // 11.
            k = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = H(b, c, d);
            k = (3 * i + 5) % 16;
        } else {
            f = I(b, c, d);
            k = (7 * i) % 16;
        }
        uint32_t t = d;
        d = c;
        c = b;
        // b still has its old value here, since c only took a copy of it. f was computed from the
        // old b, c and d, so it has to stay above these moves.
        b = b + Rotl(a + f + kSine[i] + x[k], kShift[i]);
        a = t;
    }
    m_adwState[0] += a;
    m_adwState[1] += b;
    m_adwState[2] += c;
    m_adwState[3] += d;
    memset(x, 0, sizeof x);
}

void CCodecMD5::Update(const uint8_t* input, uint32_t length)
{
    uint32_t index = (m_adwCount[0] >> 3) & 0x3F;
    uint32_t bitsLow = length << 3;
    m_adwCount[0] += bitsLow;
    // A sum smaller than the amount just added means the low word wrapped, so one is carried into
    // the high word.
    if (m_adwCount[0] < bitsLow)
        ++m_adwCount[1];
    m_adwCount[1] += length >> 29;

    uint32_t room = 64 - index;
    uint32_t i = 0;
    if (length >= room) {
        memcpy(&m_abyBuffer[index], input, room);
        Transform(m_abyBuffer);
        // Whole blocks are hashed straight from the input and only the tail is buffered. With 60
        // bytes waiting and length 100, room is 4, one block is taken at i = 4, and the last 32
        // bytes are kept.
        for (i = room; i + 63 < length; i += 64)
            Transform(&input[i]);
        index = 0;
    }
    memcpy(&m_abyBuffer[index], &input[i], length - i);
}

void CCodecMD5::Final()
{
    // The message length is saved before padding, because Update counts the padding bytes as well.
    uint8_t bits[8];
    for (int i = 0; i < 4; ++i) {
        bits[i] = static_cast<uint8_t>(m_adwCount[0] >> (8 * i));
        bits[4 + i] = static_cast<uint8_t>(m_adwCount[1] >> (8 * i));
    }
    static const uint8_t kPadding[64] = {0x80};
    uint32_t index = (m_adwCount[0] >> 3) & 0x3F;
    // Padding fills the block up to byte 56 and leaves 8 for the length. An index of 3 takes 53
    // bytes; an index of 60 takes 60, running on into a further block.
    uint32_t padLength = index < 56 ? 56 - index : 120 - index;
    Update(kPadding, padLength);
    Update(bits, 8);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m_abyDigest[4 * i + j] = static_cast<uint8_t>(m_adwState[i] >> (8 * j));
    memset(m_adwState, 0, sizeof m_adwState);
    memset(m_adwCount, 0, sizeof m_adwCount);
    memset(m_abyBuffer, 0, sizeof m_abyBuffer);
}

// A null or empty text returns 1 and leaves output untouched. Otherwise the digits are added after
// whatever output already holds.
uint32_t CCodecMD5::Encode(const char* text, std::string& output)
{
    if (text == nullptr || text[0] == '\0') {
        KST_FAILED();
        return 1;
    }
    // Each digest starts from the initial state: a second Encode on the same object
    // gives the digest of its own text.
    Init();
    size_t length = strlen(text);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
    while (length > 0) {
        // Update takes a 32-bit length, so a longer text is fed in pieces of at most 0x10000000
        // bytes.
        uint32_t piece = length > 0x10000000u ? 0x10000000u : static_cast<uint32_t>(length);
        Update(p, piece);
        p += piece;
        length -= piece;
    }
    Final();
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        snprintf(hex, sizeof hex, "%02x", m_abyDigest[i]);
        output.append(hex, 2);
    }
    return 0;
}

} // namespace ZEP_CommonKit
