// The block cipher of the login: DES once per 8-byte block with a key of up to 8
// bytes, or two-key encrypt-decrypt-encrypt with a key of 9 to 16 bytes, every block
// on its own with the same key.
#pragma once
#include <cstdint>

#include "mutex.h"

namespace ZEP_CommonKit {

class CTripleDES {
public:
    CTripleDES();
    ~CTripleDES();
    CTripleDES(const CTripleDES&) = delete;
    CTripleDES& operator=(const CTripleDES&) = delete;

    // direction 1 encrypts, 0 decrypts. The length is rounded up to a multiple of 8:
    // both buffers must hold the rounded length (input bytes past length fill the
    // last block). Output and input may be the same buffer. 0 after processing, 1 for
    // a null pointer or a length of 0 or less.
    uint32_t Crypt(uint8_t* output, const uint8_t* input, int32_t length, const uint8_t* key, uint32_t keyLength,
                   uint8_t direction);

private:
    void SetKey(const uint8_t key[8], uint8_t schedule[16][48]);
    void Block(uint8_t out[8], const uint8_t in[8], const uint8_t schedule[16][48], bool encrypt);
    void Round(const uint8_t half[32], const uint8_t subkey[48], uint8_t result[32]);
    void Wipe();

    // One byte per bit throughout; bit n of a block or key is bit (n - 1) mod 8,
    // counted from the least significant bit, of byte (n - 1) div 8.
    uint8_t m_abySchedule[2][16][48];
    bool m_bTriple;
    uint8_t m_abyScratch[256];
    uint8_t m_abyKey[16];
    ZEP_System::CMutex m_lock;
};

} // namespace ZEP_CommonKit
