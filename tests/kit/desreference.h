// A second, independent DES for the tests: 64-bit integers with bit 1 as the most
// significant bit, whose three bit-handling choices can be switched one by one, so
// that the same code serves as the textbook cipher and as the login's variant.
#pragma once
#include <cstddef>
#include <cstdint>

namespace DesReference {

struct Options {
    bool lsbFirstBytes;  // bit n is bit (n-1) mod 8 of byte (n-1) div 8, from the least significant bit
    bool swapBeforeFinal; // the halves are exchanged before the inverse initial permutation
    bool sboxMsbFirst;    // an S-box value enters the round output most significant bit first
};

constexpr Options kStandard = {false, true, true};
constexpr Options kLoginVariant = {true, false, false};

// One 8-byte block with an 8-byte key.
void Block(const uint8_t key[8], const uint8_t in[8], uint8_t out[8], bool encrypt, const Options& options);

// The coder's framing: key cut to 16 bytes and zero-filled; up to 8 bytes single,
// 9 or more two-key encrypt-decrypt-encrypt; the length rounded up to whole blocks.
void Crypt(uint8_t* out, const uint8_t* in, size_t length, const uint8_t* key, size_t keyLength, bool encrypt,
           const Options& options);

} // namespace DesReference
