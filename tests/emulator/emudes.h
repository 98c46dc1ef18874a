// The emulated device's own copy of the login cipher: the DES block function
// with three changes in bit handling (bits counted from the least significant
// bit of each byte for key, input and output; no exchange of the halves before
// the final permutation; S-box values placed least significant bit first),
// single for keys of up to 8 bytes, encrypt-decrypt-encrypt with two key
// halves for 9 to 16 bytes, each 8-byte block on its own.
#ifndef KST_EMULATOR_EMUDES_H
#define KST_EMULATOR_EMUDES_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace kst_emu {

// Processes `length` bytes (a multiple of 8) of `data` in place with `key`
// (its first 16 bytes at most; 0 bytes means an all-zero key). False when the
// length is not a multiple of 8.
bool LoginCipher(const uint8_t* key, size_t keyLength, uint8_t* data, size_t length, bool encrypt);

// One block of the textbook algorithm with the same tables, for checking the
// tables against published answers; key and block are 8 bytes.
void TextbookDesBlock(const uint8_t key[8], uint8_t block[8], bool encrypt);

// The login proof: the 16-byte challenge enciphered with the password (its
// characters before the first NUL, at most 16) as 32 lower-case hex digits.
std::string LoginProof(const std::string& challenge16, const std::string& password);

// Deciphers a 32-digit proof with the password. False when the text is not
// 32 lower-case hex digits.
bool OpenLoginProof(const std::string& proofHex, const std::string& password, std::string* challenge16);

// The 16-character challenge: "%8x%8x" of the two words.
std::string LoginChallenge(uint32_t flagPlusConstant, uint32_t clientNumber);

}  // namespace kst_emu

#endif
