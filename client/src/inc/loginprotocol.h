// The login's shared protocol values: the constant K that the devices of the family
// also know, and the rule f by which a device proves, in its login reply, that it read
// the client number out of the login proof. Both are protocol constants, not secrets:
// they give no security of their own (the proof's strength is the password's).
#pragma once
#include <cstddef>
#include <cstdint>

#ifndef KESTRION_LOGIN_CONSTANT
#define KESTRION_LOGIN_CONSTANT 0x4B455354
#endif

namespace ZEP_ApplicationLayer {

namespace LoginProtocol {

constexpr uint32_t kLoginConstant = static_cast<uint32_t>(KESTRION_LOGIN_CONSTANT);
// Client numbers are 15 bits, never 0.
constexpr uint32_t kClientNumberMin = 1;
constexpr uint32_t kClientNumberMax = 32767;
// The key is the password's first 16 characters, zero-padded.
constexpr size_t kKeySize = 16;
constexpr size_t kChallengeSize = 16;
constexpr size_t kProofTextSize = 33; // 32 hexadecimal digits and the NUL

// f(c) = (c + K) mod 2^32.
uint32_t CheckValue(uint32_t clientNumber);
// 1 when received equals CheckValue(clientNumber), else 0, in time independent of the
// values.
uint32_t CheckValueMatches(uint32_t received, uint32_t clientNumber);
// A fresh client number from the system's random source; 0 on success, 1 when the
// source failed (the number is then not written).
uint32_t NewClientNumber(uint32_t* clientNumber);
// The 16 challenge bytes: "%8x" of (loginFlag + K) then "%8x" of the client number.
void BuildChallenge(uint32_t loginFlag, uint32_t clientNumber, uint8_t challenge[kChallengeSize]);
// The key from a password field of fieldSize bytes: the characters before the first
// NUL, at most 16, zero-padded; the number of characters used.
size_t BuildKey(const char* password, size_t fieldSize, uint8_t key[kKeySize]);
// The proof: the challenge enciphered with the key (single DES for up to 8 key
// characters, two-key triple DES for 9 to 16) as 32 lower-case hexadecimal digits.
// 0, or the coder's failure (the text then holds whatever the coder left).
uint32_t BuildProof(uint32_t loginFlag, uint32_t clientNumber, const char* password, size_t fieldSize,
                    char text[kProofTextSize]);

} // namespace LoginProtocol

} // namespace ZEP_ApplicationLayer
