/*
 * Converts between bytes and Base64 text, three bytes to four characters, by way of a 24-bit
 * value. Encode appends to the caller's string and breaks the lines; Decode fills a buffer of
 * fixed capacity and skips line breaks between groups. Neither keeps state between calls.
 */
#include "codecbase64.h"

namespace ZEP_CommonKit {
namespace {

// The position of a character is its 6-bit value, so this order and the ranges in Value must
// agree.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Has to be a multiple of 4: Encode counts in steps of 4 and tests for equality. One line holds 57
// input bytes.
constexpr uint32_t kLineLength = 76;

// The value of a character; any character outside the alphabet counts as 0.
uint32_t Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<uint32_t>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<uint32_t>(c - 'a') + 26;
    if (c >= '0' && c <= '9')
        return static_cast<uint32_t>(c - '0') + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return 0;
}

} // namespace

// Returns the size of the whole string, including text that was there before the call.
uint32_t CBase64::Encode(const void* data, int32_t length, std::string& output)
{
    if (data == nullptr || length <= 0)
        return static_cast<uint32_t>(output.size());
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint32_t count = static_cast<uint32_t>(length);
    output.reserve(output.size() + (count + 2) / 3 * 4 + (count / 57 + 1) * 2);

    uint32_t i = 0;
    uint32_t line = 0;
    for (; i + 3 <= count; i += 3) {
        // The bytes 4D 61 6E give the values 19, 22, 5 and 46, hence "TWFu".
        uint32_t v = (static_cast<uint32_t>(p[i]) << 16) | (static_cast<uint32_t>(p[i + 1]) << 8) | p[i + 2];
        output.push_back(kAlphabet[(v >> 18) & 0x3F]);
        output.push_back(kAlphabet[(v >> 12) & 0x3F]);
        output.push_back(kAlphabet[(v >> 6) & 0x3F]);
        output.push_back(kAlphabet[v & 0x3F]);
        line += 4;
        // A full line gets its break even at the end of the data: 57 bytes give 76 characters and
        // CR LF. A padded tail gets none.
        if (line == kLineLength) {
            output.append("\r\n", 2);
            line = 0;
        }
    }
    const uint32_t rest = count - i;
    // One byte fills two characters, the second with four zero bits: 4D becomes "TQ==".
    if (rest == 1) {
        uint32_t v = static_cast<uint32_t>(p[i]) << 16;
        output.push_back(kAlphabet[(v >> 18) & 0x3F]);
        output.push_back(kAlphabet[(v >> 12) & 0x3F]);
        output.append("==", 2);
    } else if (rest == 2) {
        uint32_t v = (static_cast<uint32_t>(p[i]) << 16) | (static_cast<uint32_t>(p[i + 1]) << 8);
        output.push_back(kAlphabet[(v >> 18) & 0x3F]);
        output.push_back(kAlphabet[(v >> 12) & 0x3F]);
        output.push_back(kAlphabet[(v >> 6) & 0x3F]);
        output.push_back('=');
    }
    return static_cast<uint32_t>(output.size());
}

uint32_t CBase64::Decode(const char* text, uint32_t length, uint8_t* output, uint32_t capacity)
{
    if (text == nullptr || output == nullptr)
        return 0;
    uint32_t written = 0;
    uint32_t i = 0;
    while (i < length) {
        if (text[i] == '\r' || text[i] == '\n') {
            ++i;
            continue;
        }
        // A group that the end of the text cuts short yields only its whole bytes.
        const uint32_t have = length - i < 4 ? length - i : 4;
        // A single character carries 6 bits, too few for a byte.
        if (have < 2)
            break;
        // Missing characters count as padding, so "TWE" yields 4D 61.
        const char c3 = have > 2 ? text[i + 2] : '=';
        const char c4 = have > 3 ? text[i + 3] : '=';
        uint32_t v = (Value(text[i]) << 18) | (Value(text[i + 1]) << 12);
        uint32_t bytes = 1;
        if (c3 != '=') {
            v |= Value(c3) << 6;
            bytes = 2;
            if (c4 != '=') {
                v |= Value(c4);
                bytes = 3;
            }
        }
        // Too small a buffer gives 0, although earlier groups are already written to it. The
        // 64-bit sum cannot wrap.
        if (static_cast<uint64_t>(written) + bytes > capacity)
            return 0;
        output[written++] = static_cast<uint8_t>(v >> 16);
        if (bytes > 1)
            output[written++] = static_cast<uint8_t>(v >> 8);
        if (bytes > 2)
            output[written++] = static_cast<uint8_t>(v);
        i += have;
        // Padding ends the data: nothing after it is decoded.
        if (bytes < 3)
            break;
    }
    return written;
}

} // namespace ZEP_CommonKit
