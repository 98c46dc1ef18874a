// Looks at a device without logging in: whether a TCP connection to one of its ports can
// be made, and which of the two kinds of protocol answer it gives. Each probe uses a
// socket of its own (the version probe also a command client of its own) and touches no
// login; nothing stays open and no thread keeps running when a probe returns.
#pragma once
#include <cstdint>

namespace ZEP_ApplicationLayer {

class CDeviceProbe {
public:
    // What the version probe writes: not determined, the device answered the five-byte
    // probe, the device answered a login-flag request of the command protocol.
    enum : uint32_t {
        VERSION_UNKNOWN = 0,
        VERSION_BINARY = 1,
        VERSION_COMMAND = 2,
    };
    // The time-out used when neither the caller nor attribute 1 gives one.
    static constexpr uint32_t kDefaultTimeout = 10000;
    // The five-byte request: answer flag clear, value 1 (little-endian), one spare byte.
    static constexpr uint8_t kProbeRequest[5] = {0x00, 0x00, 0x01, 0x00, 0x00};
    // The four bytes an answering device begins with: answer flag set, value 2.
    static constexpr uint8_t kProbeAnswer[4] = {0x01, 0x00, 0x02, 0x00};
    static constexpr uint32_t kAnswerBufferSize = 100;

    // Connects to the address and port within the time-out and closes again at once;
    // nothing is sent. 0 connected, 1 no connection.
    static uint32_t CheckOnline(const char* pszAddress, uint16_t wPort, uint32_t dwTimeout);

    // The version probe. The time-out 0 means attribute 1, or 10000 ms when that is 0
    // or cannot be read. Sets the version to 0 first, then to 1 or 2 with the result 0;
    // otherwise the socket facade's connect code (the first connection failed), the
    // command client's start code (the second connection failed), or 1 (the device
    // answered neither probe).
    static uint32_t GetSDKVersion(const char* pszAddress, uint16_t wPort, uint32_t dwTimeout,
                                  uint32_t* pdwVersion);

    // The time-out the version probe uses for the given value.
    static uint32_t VersionTimeout(uint32_t dwTimeout);

private:
    // Reads into the buffer until four bytes have arrived, the peer closed or the time-out
    // ran out; true when the first four bytes are the expected answer.
    static bool ReadProbeAnswer(uint32_t dwSocket, uint32_t dwTimeout);
    static uint32_t CommandProbe(const char* pszAddress, uint16_t wPort, uint32_t dwTimeout);
};

} // namespace ZEP_ApplicationLayer
