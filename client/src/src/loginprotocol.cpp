/*
 * Makes and checks the values of the login exchange. NewClientNumber draws the random number,
 * CheckValue derives the value expected back for it, and CheckValueMatches compares the two.
 * BuildProof joins the rest: BuildChallenge gives the plain text, BuildKey the key, and the Triple
 * DES coder turns them into a proof written as hex text. No state is kept between calls, and
 * buffers that held the challenge, key or proof are wiped before BuildProof returns.
 */
#include "loginprotocol.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/random.h>

#include "globalobject.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

namespace LoginProtocol {

uint32_t CheckValue(uint32_t clientNumber)
{
    return clientNumber + kLoginConstant;
}

uint32_t CheckValueMatches(uint32_t received, uint32_t clientNumber)
{
    // Gives 1 for equal values and 0 otherwise, without a branch on the data. The shifts bring any
    // set bit down to bit 0: a difference of 0x80000000 ends with bit 0 set and returns 0.
    volatile uint32_t difference = received ^ CheckValue(clientNumber);
    uint32_t folded = difference;
    folded |= folded >> 16;
    folded |= folded >> 8;
    folded |= folded >> 4;
    folded |= folded >> 2;
    folded |= folded >> 1;
    return (folded & 1u) ^ 1u;
}

uint32_t NewClientNumber(uint32_t* clientNumber)
{
    if (clientNumber == nullptr)
        return 1;
    // Rejection sampling keeps the numbers uniform over 1..32767; bounded tries.
    for (int attempt = 0; attempt < 64; ++attempt) {
        uint16_t word = 0;
        ssize_t got = getrandom(&word, sizeof word, 0);
        if (got != static_cast<ssize_t>(sizeof word)) {
            if (got < 0 && errno == EINTR)
                continue;
            int error = errno;
            KST_SYSERR(error);
            return 1;
        }
        // Dropping the top bit keeps the draw uniform; the word 0x8000 becomes 0 and is drawn
        // again.
        uint32_t value = word & 0x7FFFu;
        if (value >= kClientNumberMin) {
            *clientNumber = value;
            return 0;
        }
    }
    return 1;
}

void BuildChallenge(uint32_t loginFlag, uint32_t clientNumber, uint8_t challenge[kChallengeSize])
{
    // Each %8x pads with spaces to eight characters, so 300 becomes five spaces and "12c". The
    // extra byte takes the terminator, which is not copied.
    char text[kChallengeSize + 1];
    std::snprintf(text, sizeof text, "%8x%8x", static_cast<unsigned>(loginFlag + kLoginConstant),
                  static_cast<unsigned>(clientNumber));
    std::memcpy(challenge, text, kChallengeSize);
    explicit_bzero(text, sizeof text);
}

size_t BuildKey(const char* password, size_t fieldSize, uint8_t key[kKeySize])
{
    std::memset(key, 0, kKeySize);
    if (password == nullptr)
        return 0;
    size_t used = 0;
    // A password that fills its field needs no terminator; characters beyond kKeySize are ignored.
    while (used < fieldSize && used < kKeySize && password[used] != '\0') {
        key[used] = static_cast<uint8_t>(password[used]);
        ++used;
    }
    return used;
}

uint32_t BuildProof(uint32_t loginFlag, uint32_t clientNumber, const char* password, size_t fieldSize,
                    char text[kProofTextSize])
{
    uint8_t challenge[kChallengeSize];
    uint8_t key[kKeySize];
    uint8_t proof[kChallengeSize];
    std::memset(proof, 0, sizeof proof);
    BuildChallenge(loginFlag, clientNumber, challenge);
    // Five characters lead to a key length of 8, nine to the full kKeySize, zero padded.
    size_t used = BuildKey(password, fieldSize, key);
    // Up to 8 characters the coder runs single DES on the first half of the key.
    uint32_t keyLength = used > 8 ? static_cast<uint32_t>(kKeySize) : 8u;
    uint32_t result = GetGlobalObject().GetTripleDES().Crypt(proof, challenge, static_cast<int32_t>(kChallengeSize),
                                                             key, keyLength, 1);
    explicit_bzero(challenge, sizeof challenge);
    explicit_bzero(key, sizeof key);
    // Each pass writes two digits and a terminator that the next pass overwrites.
    for (size_t i = 0; i < kChallengeSize; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", static_cast<unsigned>(proof[i]));
    text[kProofTextSize - 1] = '\0';
    explicit_bzero(proof, sizeof proof);
    return result;
}

} // namespace LoginProtocol

} // namespace ZEP_ApplicationLayer
