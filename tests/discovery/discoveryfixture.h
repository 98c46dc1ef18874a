// The fixture of the end-to-end discovery tests: the library started in this namespace,
// emulated devices in the peer namespace, and the records the callbacks received.
#ifndef KST_DISCOVERY_DISCOVERYFIXTURE_H
#define KST_DISCOVERY_DISCOVERYFIXTURE_H

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/discoveryemu.h"
#include "kestrion.h"

namespace kst_discovery {

// Everything the discovery callbacks saw; callbacks are plain functions, so one instance.
struct Seen {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<tagProbeDeviceConfig> v1;
    std::vector<tagProbeDeviceConfigV2> v2;
    std::vector<std::pair<uint32_t, void*>> v3; // version, user data
    std::vector<tagProbeDeviceConfig> v3Records0;
    std::vector<tagProbeDeviceConfigV2> v3Records1;
    std::vector<tagProbeOnlineConfig> online;
    std::vector<uint32_t> fromCallback; // results of calls made inside a callback
    std::function<void()> inside;       // run inside the next V1 callback
    std::vector<std::string> log;

    void Clear();
    // Waits until pred holds (under the lock) or the time passes.
    bool WaitFor(const std::function<bool()>& pred, uint32_t ms);
};
Seen& Received();

void OnV1(const tagProbeDeviceConfig* record);
void OnV1Other(const tagProbeDeviceConfig* record);
void OnV2(const tagProbeDeviceConfigV2* record);
void OnV3(uint32_t version, const void* record, void* user);
void OnOnline(const tagProbeOnlineConfig* record);

// Distinct MACs in a list of records.
template <class T>
size_t DistinctMacs(const std::vector<T>& records)
{
    std::vector<std::string> seen;
    for (const T& r : records) {
        std::string m(reinterpret_cast<const char*>(r.mac), 6);
        bool known = false;
        for (const std::string& s : seen)
            known = known || s == m;
        if (!known)
            seen.push_back(m);
    }
    return seen.size();
}

extern const char* const kMac0;
extern const char* const kMac1;
extern const char* const kMac2;
extern const uint8_t kMacBytes0[6];
extern const uint8_t kMacBytes1[6];

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Devices with the three MACs, listening on the range and the get/set port 6000.
    bool StartDevices(const std::vector<std::string>& extra = {});
    static tagProbeUserAuth Auth(const char* user, const char* password);
    static std::unique_ptr<tagProbeConfigBlock> Block(uint8_t major, uint8_t minor);
    // Lowers the discovery reply time-out (attribute 4) for the test.
    static void ReplyTimeout(uint32_t ms);

    DiscoveryEmu emu;
    bool started_ = false;
};

// The search running (the devices answered it) and the captures cleared.
class DiscoveryConfigTest : public DiscoveryTest {
protected:
    void SetUp() override;
};

extern const tagProbePortRange kRange; // 5000-5002, where the devices listen
constexpr uint16_t kPort = 6000;        // the devices' get and set port

std::vector<uint8_t> Bytes(std::initializer_list<int> list);
// The captures of one datagram type.
std::vector<Capture> OfType(const std::vector<Capture>& c, uint8_t hi, uint8_t lo);

} // namespace kst_discovery

#endif
