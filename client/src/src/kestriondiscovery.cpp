// Discovery exports: the search, the device-record set, the network settings by datagram
// and the online watch, on the three discovery endpoints of the global object.
#include <cstring>

#include "globalobject.h"
#include "kestrion.h"
#include "partnerprobe.h"
#include "trace.h"

namespace {

using ZEP_ApplicationLayer::CPartnerProbe;

// The search instances and the online watch use different ports, and the watch has an endpoint of
// its own, so starting or stopping one leaves the other alone.
constexpr uint16_t kSearchPort = 5556;
constexpr uint16_t kOnlinePort = 8889;
constexpr uint16_t kLowestPort = 1000;
constexpr const char* kBroadcastText = "255.255.255.255";

CPartnerProbe& Broadcast()
{
    return GetGlobalObject().GetBroadcastPartnerProbe();
}
CPartnerProbe& Multicast()
{
    return GetGlobalObject().GetMulticastPartnerProbe();
}
CPartnerProbe& Online()
{
    return GetGlobalObject().GetOnlinePartnerProbe();
}

// CheckStarted gives 0 for a started library, hence the comparison; the callers turn a false into
// their code 2.
bool Started()
{
    return GetGlobalObject().GetClientService().CheckStarted() == 0;
}

// The null test must stay first, since the later ones read the range. Both ends are inclusive
// limits: 1000 to 1000 passes, 999 to 2000 and 3000 to 2000 are refused.
bool BadRange(const tagProbePortRange* range)
{
    return range == nullptr || range->first > range->last || range->first < kLowestPort || range->last < kLowestPort;
}

// The scan stops at the field's size, so a field filled to its last byte without a terminator is
// reported as bad rather than read past its end.
bool HasTerminator(const char* field, size_t size)
{
    return std::memchr(field, '\0', size) != nullptr;
}

// The three starts: create the multicast instance, sweep it, create the broadcast
// instance, sweep it; a failure undoes what this call made.
template <class TCreate>
uint32_t StartSearch(const tagProbePortRange* range, bool bCallback, bool bV2, const TCreate& create)
{
    if (!Started()) {
        KST_FAILED();
        return 2;
    }
    // The callback arrives only as a flag, because the three starts have different callback types;
    // the typed pointer stays inside the create functor.
    if (!bCallback || BadRange(range)) {
        KST_FAILED();
        return 4;
    }
    if (CPartnerProbe::OnReceiveThread()) {
        KST_FAILED();
        return 1;
    }
    // Nothing has been made by this call yet, so a failure here returns without a Destroy.
    if (create(Multicast(), CPartnerProbe::kGroup, static_cast<uint8_t>(1)) != 0) {
        KST_FAILED();
        return 1;
    }
    // The sweep has to match the kind of create: bV2 is true for the V2 and the V3 start, false
    // for the first one.
    if ((bV2 ? Multicast().GetDeviceConfigV2(range) : Multicast().GetDeviceConfig(range)) != 0) {
        Multicast().Destroy();
        KST_FAILED();
        return 1;
    }
    // Only the multicast instance is undone here; the broadcast instance was not created by this
    // call and is not touched.
    if (create(Broadcast(), kBroadcastText, static_cast<uint8_t>(0)) != 0) {
        Multicast().Destroy();
        KST_FAILED();
        return 1;
    }
    // From here both instances belong to this call, so a failed sweep takes both down and the host
    // is never left with half a search.
    if ((bV2 ? Broadcast().GetDeviceConfigV2(range) : Broadcast().GetDeviceConfig(range)) != 0) {
        Broadcast().Destroy();
        Multicast().Destroy();
        KST_FAILED();
        return 1;
    }
    return 0;
}

// The range is tested before the library state, the reverse of a start: a bad range on a library
// that is not started gives 4 here and 2 there.
uint32_t Refresh(const tagProbePortRange* range, bool bV2)
{
    if (BadRange(range)) {
        KST_FAILED();
        return 4;
    }
    if (!Started()) {
        KST_FAILED();
        return 2;
    }
    // A failed multicast sweep skips the broadcast one. Neither instance is destroyed on failure,
    // so the search can be refreshed again or stopped.
    if ((bV2 ? Multicast().GetDeviceConfigV2(range) : Multicast().GetDeviceConfig(range)) != 0 ||
        (bV2 ? Broadcast().GetDeviceConfigV2(range) : Broadcast().GetDeviceConfig(range)) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// The checks of both stops: 2 not started, 1 inside a discovery callback, else 0.
uint32_t StopAllowed()
{
    if (!Started()) {
        KST_FAILED();
        return 2;
    }
    // A stop waits for the receive thread to end; called from a callback on that thread, it would
    // wait for itself.
    if (CPartnerProbe::OnReceiveThread()) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t StopSearch()
{
    const uint32_t allowed = StopAllowed();
    if (allowed != 0)
        return allowed;
    // Taken down in the reverse order of the start. The result of the broadcast instance is
    // dropped; the host gets that of the multicast one.
    Broadcast().Destroy();
    return Multicast().Destroy();
}

// Get and set: the multicast instance first, the broadcast instance when no answer came.
template <class TRequest>
uint32_t Configure(const uint8_t* mac, const tagProbeUserAuth* credentials, const void* block, const TRequest& request)
{
    if (!Started()) {
        KST_FAILED();
        return 2;
    }
    // The credentials are tested for null before their fields are scanned. The block is only
    // tested for null, which lets the get and the set share this function with different block
    // constness.
    if (mac == nullptr || credentials == nullptr || block == nullptr ||
        !HasTerminator(credentials->user, sizeof credentials->user) ||
        !HasTerminator(credentials->password, sizeof credentials->password)) {
        KST_FAILED();
        return 4;
    }
    if (CPartnerProbe::OnReceiveThread()) {
        KST_FAILED();
        return 1;
    }
    // Only 9 leads to the second request. With 9 and then 0 the host gets 0; with 1 from multicast
    // it gets 1 and broadcast is not asked; with 9 from both it gets 9.
    const uint32_t result = request(Multicast());
    if (result != 9)
        return result;
    return request(Broadcast());
}

} // namespace

extern "C" KESTRION_API uint32_t Kestrion_DeviceProbeStart(const tagProbePortRange* range, DeviceProbeCallback callback)
{
    // Capturing by reference is enough, as StartSearch calls the functor before it returns and
    // does not keep it.
    return StartSearch(range, callback != nullptr, false, [&](CPartnerProbe& probe, const char* group, uint8_t multicast) {
        return probe.Create(group, kSearchPort, multicast, callback);
    });
}

extern "C" KESTRION_API uint32_t Kestrion_DeviceProbeStartV2(const tagProbePortRange* range,
                                                             DeviceProbeCallbackV2 callback)
{
    return StartSearch(range, callback != nullptr, true, [&](CPartnerProbe& probe, const char* group, uint8_t multicast) {
        return probe.CreateV2(group, kSearchPort, multicast, callback);
    });
}

extern "C" KESTRION_API uint32_t Kestrion_DeviceProbeStartV3(const tagProbePortRange* range,
                                                             DeviceProbeCallbackV3 callback, void* userData)
{
    // Differs from the V2 start only in the create, which also takes the host's userData; the
    // sweeps are the V2 ones.
    return StartSearch(range, callback != nullptr, true, [&](CPartnerProbe& probe, const char* group, uint8_t multicast) {
        return probe.CreateV3(group, kSearchPort, multicast, callback, userData);
    });
}

extern "C" KESTRION_API uint32_t Kestrion_DeviceProbeRefresh(const tagProbePortRange* range)
{
    return Refresh(range, false);
}

extern "C" KESTRION_API uint32_t Kestrion_DeviceProbeRefreshV2(const tagProbePortRange* range)
{
    // Fits a search begun by the V2 or the V3 start, since both sweep with the V2 request.
    return Refresh(range, true);
}

extern "C" KESTRION_API uint32_t Kestrion_DeviceProbeStop(void)
{
    return StopSearch();
}

// Same as the first stop: all three starts share the same two instances, so either stop ends a
// search begun by any of them.
extern "C" KESTRION_API uint32_t Kestrion_DeviceProbeStopV2(void)
{
    return StopSearch();
}

extern "C" KESTRION_API uint32_t Kestrion_DeviceProbeSetDeviceConfig(const uint8_t* mac, uint16_t port,
                                                                     const tagProbeDeviceConfig* record)
{
    if (!Started()) {
        KST_FAILED();
        return 2;
    }
    if (mac == nullptr || record == nullptr) {
        KST_FAILED();
        return 4;
    }
    // The record goes out on both instances whatever the first returns, but only the multicast
    // result reaches the host: 1 from broadcast and 0 from multicast gives 0.
    Broadcast().SetDeviceConfig(mac, port, record);
    return Multicast().SetDeviceConfig(mac, port, record);
}

extern "C" KESTRION_API uint32_t Kestrion_DeviceProbeSetAllDeviceConfig(const tagProbePortRange* range,
                                                                        const tagProbeDeviceConfig* record)
{
    if (!Started()) {
        KST_FAILED();
        return 2;
    }
    if (range == nullptr || record == nullptr) {
        KST_FAILED();
        return 4;
    }
    // As with the single-device set, both instances are used and the broadcast result is dropped;
    // here the port range takes the place of the MAC and port.
    Broadcast().SetDeviceConfig(range, record);
    return Multicast().SetDeviceConfig(range, record);
}

extern "C" KESTRION_API uint32_t ORVEX_API_DeviceProbeGetConfig(const uint8_t* mac, uint16_t port,
                                                                const tagProbeUserAuth* credentials,
                                                                tagProbeConfigBlock* block)
{
    return Configure(mac, credentials, block, [&](CPartnerProbe& probe) {
        return probe.GetDeviceConfig(mac, port, credentials, block);
    });
}

extern "C" KESTRION_API uint32_t Kestrion_DeviceProbeSetConfig(const uint8_t* mac, uint16_t port,
                                                               const tagProbeUserAuth* credentials,
                                                               const tagProbeConfigBlock* block)
{
    return Configure(mac, credentials, block, [&](CPartnerProbe& probe) {
        return probe.SetDeviceConfig(mac, port, credentials, block);
    });
}

extern "C" KESTRION_API uint32_t Kestrion_DeviceOnlineStart(const tagProbePortRange* range,
                                                            DeviceNotifyOnlineCallback callback)
{
    if (!Started()) {
        KST_FAILED();
        return 2;
    }
    if (callback == nullptr || BadRange(range)) {
        KST_FAILED();
        return 4;
    }
    if (CPartnerProbe::OnReceiveThread()) {
        // A start waits for the instance's create lock, which a stop holds while it waits
        // for this very thread.
        KST_FAILED();
        return 1;
    }
    ZEP_System::Trace("m_cbDeviceNotifyOnline = %p\n", reinterpret_cast<void*>(callback));
    // One instance is enough for the watch, created with the multicast flag 0, and no sweep
    // follows as it does in a search start.
    const uint32_t result = Online().CreateV4(kBroadcastText, kOnlinePort, 0, callback);
    if (result == 13) {
        // A watch already runs: it goes on as it was.
        KST_FAILED();
        return 1;
    }
    // This must come after the test for 13: a Destroy in that case would end the watch that is
    // already running.
    if (result != 0) {
        Online().Destroy();
        KST_FAILED();
        return 1;
    }
    return 0;
}

extern "C" KESTRION_API uint32_t Kestrion_DeviceOnlineStop(void)
{
    const uint32_t allowed = StopAllowed();
    if (allowed != 0)
        return allowed;
    // The result is not passed on: once the checks are passed, the host gets 0.
    Online().Destroy();
    return 0;
}
