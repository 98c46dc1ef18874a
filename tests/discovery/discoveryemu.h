// Test-side handle on the emulated discovery devices: kestrion-emulator --discovery,
// started in the devices' namespace (nsenter -t $KST_NETNS_PEER -n) and steered over its
// stdin. Tests that need the namespace pair start with KST_REQUIRE_NETNS_PAIR().
#ifndef KST_DISCOVERY_DISCOVERYEMU_H
#define KST_DISCOVERY_DISCOVERYEMU_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kst_discovery {

// The holder of the devices' namespace, or 0 outside the wrapper.
pid_t PeerNamespace();
// True when the discovery tests must fail rather than skip without a namespace.
bool NamespaceRequired();

#define KST_REQUIRE_NETNS_PAIR()                                                       \
    do {                                                                               \
        if (::kst_discovery::PeerNamespace() == 0) {                                   \
            if (::kst_discovery::NamespaceRequired())                                  \
                FAIL() << "discovery tests need a network namespace";                  \
            GTEST_SKIP() << "discovery tests need a network namespace";                \
        }                                                                              \
    } while (0)

// One datagram the devices received.
struct Capture {
    std::string from, to, way; // "a.b.c.d:port"; way: group, bcast or unicast
    std::vector<uint8_t> data;
    uint16_t ToPort() const;
};

std::vector<uint8_t> FromHex(const std::string& hex);

class DiscoveryEmu {
public:
    DiscoveryEmu() = default;
    ~DiscoveryEmu();
    DiscoveryEmu(const DiscoveryEmu&) = delete;
    DiscoveryEmu& operator=(const DiscoveryEmu&) = delete;

    // Starts the devices with the arguments after --discovery; false with Error().
    bool Start(const std::vector<std::string>& args);
    // One control line; its final line ("OK ..." / "ERR ..."), data lines into data.
    std::string Control(const std::string& line, std::vector<std::string>* data = nullptr);
    bool Ok(const std::string& line) { return Control(line).rfind("OK", 0) == 0; }
    std::vector<Capture> Captures();
    // Polls the captures until pred holds for the list or the time passes.
    template <class P>
    std::vector<Capture> WaitCaptures(const P& pred, uint32_t timeoutMs);
    void Stop();
    const std::string& Error() const { return error_; }

private:
    bool ReadLine(std::string* line, int timeoutMs);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string pending_;
    std::string error_;
};

void SleepMs(uint32_t ms);

template <class P>
std::vector<Capture> DiscoveryEmu::WaitCaptures(const P& pred, uint32_t timeoutMs)
{
    std::vector<Capture> c;
    for (uint32_t waited = 0;; waited += 20) {
        c = Captures();
        if (pred(c) || waited >= timeoutMs)
            return c;
        SleepMs(20);
    }
}

} // namespace kst_discovery

#endif
