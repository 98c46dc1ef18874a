// MD5 digest of a text (RFC 1321), rendered as 32 lower-case hexadecimal characters.
#pragma once
#include <cstdint>
#include <string>

namespace ZEP_CommonKit {

class CCodecMD5 {
public:
    CCodecMD5();
    ~CCodecMD5();

    // Appends the digest of the text (its bytes up to the NUL) to output; 0, or 1
    // with a "Failed" line for an empty text. Every call starts a fresh digest.
    uint32_t Encode(const char* text, std::string& output);

private:
    void Init();
    void Update(const uint8_t* input, uint32_t length);
    void Final();
    void Transform(const uint8_t block[64]);

    uint32_t m_adwState[4];
    uint32_t m_adwCount[2];
    uint8_t m_abyBuffer[64];
    uint8_t m_abyDigest[16];
};

} // namespace ZEP_CommonKit
