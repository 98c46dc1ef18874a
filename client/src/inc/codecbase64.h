// Base64 text of bytes and back: the standard alphabet and padding, with a CR LF
// after every 76 characters of output.
#pragma once
#include <cstdint>
#include <string>

namespace ZEP_CommonKit {

class CBase64 {
public:
    // Appends the text of the data to output; the length of output afterwards.
    uint32_t Encode(const void* data, int32_t length, std::string& output);
    // Decodes length characters of text into output; the number of bytes written.
    // Never reads past length nor writes past capacity: a text that would decode to
    // more than capacity bytes gives 0 (a failure for every caller).
    uint32_t Decode(const char* text, uint32_t length, uint8_t* output, uint32_t capacity);
};

} // namespace ZEP_CommonKit
