/*
 * Collects what the library's callbacks report into one shared Seen and wraps each test in a
 * library start and stop. The callbacks copy each record under the Seen mutex and then signal,
 * while tests block in WaitFor until their condition holds. Seen is cleared before the library
 * starts, so records from an earlier test do not count. DiscoveryConfigTest goes further and
 * begins its tests with a running search that all three devices have answered.
 */
#include "discovery/discoveryfixture.h"

#include <chrono>
#include <memory>

#include "trace.h"

namespace kst_discovery {

const char* const kMac0 = "02:00:00:00:00:10";
const char* const kMac1 = "02:00:00:00:00:11";
const char* const kMac2 = "02:00:00:00:00:12";
const uint8_t kMacBytes0[6] = {0x02, 0, 0, 0, 0, 0x10};
const uint8_t kMacBytes1[6] = {0x02, 0, 0, 0, 0, 0x11};

Seen& Received()
{
    static Seen seen;
    return seen;
}

void Seen::Clear()
{
    std::lock_guard<std::mutex> lock(mu);
    v1.clear();
    v2.clear();
    v3.clear();
    v3Records0.clear();
    v3Records1.clear();
    online.clear();
    fromCallback.clear();
    inside = nullptr;
    log.clear();
}

bool Seen::WaitFor(const std::function<bool()>& pred, uint32_t ms)
{
    // The predicate runs with mu held, so it must not call Clear or lock mu itself. It is tested
    // once more at the time-out, and that last result is returned.
    std::unique_lock<std::mutex> lock(mu);
    return cv.wait_for(lock, std::chrono::milliseconds(ms), pred);
}

void OnV1(const tagProbeDeviceConfig* record)
{
    Seen& s = Received();
    std::function<void()> inside;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        s.v1.push_back(*record);
        // Swapping takes the hook out while the lock is held, so it runs for one record only.
        inside.swap(s.inside);
    }
    // The hook runs without the lock, so it may lock mu to store its results. The signal comes
    // afterwards, so waiters are notified once those results are in.
    if (inside)
        inside();
    s.cv.notify_all();
}

// A second callback, to tell which one a running search keeps.
void OnV1Other(const tagProbeDeviceConfig*)
{
    ADD_FAILURE() << "the second start's callback was called";
}

void OnV2(const tagProbeDeviceConfigV2* record)
{
    Seen& s = Received();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        s.v2.push_back(*record);
    }
    s.cv.notify_all();
}

void OnV3(uint32_t version, const void* record, void* user)
{
    Seen& s = Received();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        s.v3.emplace_back(version, user);
        // The version decides which structure the untyped record points to: 0 is the first layout,
        // anything else is read as V2.
        if (version == 0)
            s.v3Records0.push_back(*static_cast<const tagProbeDeviceConfig*>(record));
        else
            s.v3Records1.push_back(*static_cast<const tagProbeDeviceConfigV2*>(record));
    }
    s.cv.notify_all();
}

void OnOnline(const tagProbeOnlineConfig* record)
{
    Seen& s = Received();
    {
        std::lock_guard<std::mutex> lock(s.mu);
        s.online.push_back(*record);
    }
    s.cv.notify_all();
}

namespace {
void KeepLogLine(const char* line)
{
    Seen& s = Received();
    std::lock_guard<std::mutex> lock(s.mu);
    // Nothing is signalled here, so a WaitFor on the log alone may notice the line only at its
    // time-out.
    s.log.emplace_back(line);
}
} // namespace

void DiscoveryTest::SetUp()
{
    // A skip or failure returns from SetUp at this point, leaving started_ false so that TearDown
    // touches nothing.
    KST_REQUIRE_NETNS_PAIR();
    Received().Clear();
    // Installed before the start so that lines logged while starting are kept too.
    ZEP_System::SetDebugOutputHook(&KeepLogLine);
    ASSERT_EQ(Kestrion_Start(), 0u);
    started_ = true;
}

void DiscoveryTest::TearDown()
{
    if (!started_)
        return;
    Kestrion_DeviceProbeStop();
    Kestrion_DeviceOnlineStop();
    // Sets the reply time-out again for the next test, as ReplyTimeout may have lowered it.
    Kestrion_SetAttribute(KESTRION_ATTRIBUTE_DISCOVERY_TIMEOUT, 3000);
    Kestrion_Stop();
    ZEP_System::SetDebugOutputHook(nullptr);
    emu.Stop();
}

bool DiscoveryTest::StartDevices(const std::vector<std::string>& extra)
{
    // The ports must agree with kRange and kPort. Two devices are given a user and password, the
    // third only its MAC.
    std::vector<std::string> args = {"--ports", "5000-5002", "--port", "6000", "--device",
                                     std::string(kMac0) + ":admin:secret", "--device",
                                     std::string(kMac1) + ":admin:other", "--device", kMac2};
    args.insert(args.end(), extra.begin(), extra.end());
    if (!emu.Start(args)) {
        ADD_FAILURE() << emu.Error();
        return false;
    }
    return true;
}

tagProbeUserAuth DiscoveryTest::Auth(const char* user, const char* password)
{
    tagProbeUserAuth auth;
    std::memset(&auth, 0, sizeof auth);
    // One byte less than the field is copied over zeroed memory, so a name that is too long is cut
    // but still terminated.
    std::strncpy(auth.user, user, sizeof auth.user - 1);
    std::strncpy(auth.password, password, sizeof auth.password - 1);
    return auth;
}

std::unique_ptr<tagProbeConfigBlock> DiscoveryTest::Block(uint8_t major, uint8_t minor)
{
    auto block = std::make_unique<tagProbeConfigBlock>();
    std::memset(block.get(), 0, sizeof *block);
    block->major = major;
    block->minor = minor;
    return block;
}

void DiscoveryTest::ReplyTimeout(uint32_t ms)
{
    ASSERT_EQ(Kestrion_SetAttribute(KESTRION_ATTRIBUTE_DISCOVERY_TIMEOUT, ms), 0u);
}

const tagProbePortRange kRange = {5000, 5002};

std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int v : list)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

std::vector<Capture> OfType(const std::vector<Capture>& c, uint8_t hi, uint8_t lo)
{
    std::vector<Capture> out;
    for (const Capture& x : c)
        if (x.data.size() >= 8 && x.data[6] == hi && x.data[7] == lo)
            out.push_back(x);
    return out;
}

void DiscoveryConfigTest::SetUp()
{
    DiscoveryTest::SetUp();
    // A skip or fatal failure in the base SetUp ends only that function, so it has to be tested
    // again here.
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(StartDevices());
    ASSERT_EQ(Kestrion_DeviceProbeStart(&kRange, &OnV1), 0u);
    Seen& s = Received();
    // Distinct MACs are counted rather than records, since one device may answer more than once.
    ASSERT_TRUE(s.WaitFor([&] { return DistinctMacs(s.v1) == 3; }, 3000));
    // Gives datagrams still on their way time to arrive before the captures are cleared.
    SleepMs(100);
    emu.Ok("clear");
}

} // namespace kst_discovery
