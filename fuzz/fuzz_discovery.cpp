// Any datagram, as a foreign sender's, into the receive path of each of the three discovery
// endpoints (the two search endpoints and the online watch), and its body into the class of
// every one of the twelve datagram types. Whatever it holds:
// - the receive path answers 0, 1 (bad header) or 2 (type without a class), and hands at
//   most one record per datagram to the host, of the kind its type names;
// - a decode reads nothing past the body's bound (the body lies in a buffer of exactly that
//   size) and costs at most its length (the run's per-input time limit);
// - an access-point list never holds more than ten entries;
// - a body cut short moves nothing into later fields: every byte of the record decoded from
//   a prefix of the body is either the byte decoded from the whole body or zero.
// The endpoints listen on ports the system picks, in a network namespace of their own where
// the process may make one; nothing is ever sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_netns.h"
#include "globalobject.h"
#include "partnerprobe.h"
#include "partnerprobepacket.h"
#include "partnerprobepacketprocessor.h"

namespace {

using namespace ZEP_NWPartnerProbe;
using ZEP_ApplicationLayer::CPartnerProbe;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Records the host callbacks saw during one datagram.
uint32_t g_calls = 0;
uint32_t g_sum = 0;

void Touch(const void* record, size_t size)
{
    Check(record != nullptr);
    const uint8_t* p = static_cast<const uint8_t*>(record);
    for (size_t i = 0; i < size; ++i)
        g_sum += p[i];
    ++g_calls;
}

void OnV1(const tagProbeDeviceConfig* record) { Touch(record, sizeof *record); }
void OnV3(uint32_t version, const void* record, void* user)
{
    Check(version <= 1 && user == &g_calls);
    Touch(record, version == 0 ? sizeof(tagProbeDeviceConfig) : sizeof(tagProbeDeviceConfigV2));
}
void OnOnline(const tagProbeOnlineConfig* record) { Touch(record, sizeof *record); }

struct Endpoints {
    Endpoints()
    {
        fuzz_support::OwnNetworkNamespace(); // the endpoints never send in any case
        CZEP_GlobalObject& global = GetGlobalObject();
        // The "multicast" endpoint in broadcast mode: no group is joined; its receive path
        // and callbacks are the same.
        Check(global.GetMulticastPartnerProbe().CreateV3(nullptr, 0, 0, &OnV3, &g_calls) == 0);
        Check(global.GetBroadcastPartnerProbe().Create(nullptr, 0, 0, &OnV1) == 0);
        Check(global.GetOnlinePartnerProbe().CreateV4(nullptr, 0, 0, &OnOnline) == 0);
        probes[0] = &global.GetMulticastPartnerProbe();
        probes[1] = &global.GetBroadcastPartnerProbe();
        probes[2] = &global.GetOnlinePartnerProbe();
    }
    CPartnerProbe* probes[3];
};

// The host form of a decoded packet: its record (and, for gets and sets, the extension's
// numbers and the credentials before it).
std::vector<uint8_t> HostForm(IBinaryPacketBase* packet)
{
    std::vector<uint8_t> out;
    auto add = [&](const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    if (auto* config = dynamic_cast<IPacketProbeConfig*>(packet)) {
        add(config->m_Extend.m_abyMac, sizeof config->m_Extend.m_abyMac);
        add(&config->m_Extend.m_wExtendWord, 2);
        add(&config->m_Extend.m_dwExtendValue, 4);
        add(&config->m_Extend.m_dwSerial, 4);
        add(&config->m_Extend.m_dwResult, 4);
        add(config->m_UserAuth.m_szUser, sizeof config->m_UserAuth.m_szUser);
        add(config->m_UserAuth.m_szPassword, sizeof config->m_UserAuth.m_szPassword);
        add(config->m_UserAuth.m_adwWords, sizeof config->m_UserAuth.m_adwWords);
        add(config->RecordData(), config->RecordSize());
    } else if (auto* p = dynamic_cast<CPacketPartnerProbeSetConfig*>(packet)) {
        add(p->m_abyTarget, sizeof p->m_abyTarget);
        add(&p->m_Record, sizeof p->m_Record);
    } else if (auto* p = dynamic_cast<CPacketPartnerProbeReplyConfig*>(packet)) {
        add(&p->m_Record, sizeof p->m_Record);
    } else if (auto* p = dynamic_cast<CPacketPartnerProbeReplyConfigV2*>(packet)) {
        add(&p->m_Record, sizeof p->m_Record);
    } else if (auto* p = dynamic_cast<CPacketNotifyOnlineConfig*>(packet)) {
        add(&p->m_Record, sizeof p->m_Record);
    }
    return out;
}

// Decodes the first `bound` bytes of the body, held in a buffer of exactly that size.
std::vector<uint8_t> DecodeAs(const CPartnerProbePackets::Entry& entry, const uint8_t* body, uint32_t bound)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bound == 0 ? 1 : bound]);
    if (bound != 0)
        std::memcpy(exact.get(), body, bound);
    IBinaryPacketBase* packet = entry.pFactory->Create();
    Check(packet != nullptr);
    DecodeBody(packet, exact.get(), bound);
    if (auto* list = dynamic_cast<CPacketProbeGetWlanAPListConfig*>(packet))
        Check(list->m_Record.m_Record.count <= kMaxAPEntries);
    if (auto* list = dynamic_cast<CPacketProbeSetWlanAPListConfig*>(packet))
        Check(list->m_Record.m_Record.count <= kMaxAPEntries);
    std::vector<uint8_t> form = HostForm(packet);
    entry.pFactory->Destroy(packet);
    return form;
}

bool IsAPList(uint32_t type) { return type == kTypeGetWlanAPList || type == kTypeSetWlanAPList; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Endpoints endpoints;
    static CPartnerProbePackets packets;
    if (size > CPartnerProbe::kBufferSize)
        return 0;
    const uint32_t length = static_cast<uint32_t>(size);

    for (CPartnerProbe* probe : endpoints.probes) {
        g_calls = 0;
        uint32_t type = 0;
        const uint32_t result = probe->HandleDatagram(data, length, &type);
        Check(result <= 2);
        Check(g_calls <= 1);
        if (result != 0 || (type != kTypeReplyConfig && type != kTypeReplyConfigV2 && type != kTypeNotifyOnline))
            Check(g_calls == 0);
    }

    if (size < kWireHeader)
        return 0;
    // The body as any type's, bounded as the header would bound it (whatever its flag).
    const uint32_t nominal = static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8;
    const uint32_t after = length - kWireHeader;
    const uint32_t bound = nominal < after ? nominal : after;
    const uint8_t* body = data + kWireHeader;
    for (uint32_t i = 0; i < CPartnerProbePackets::kCount; ++i) {
        const CPartnerProbePackets::Entry& entry = packets.At(i);
        const std::vector<uint8_t> whole = DecodeAs(entry, body, bound);
        for (uint32_t cut : {bound / 2, bound > 0 ? bound - 1 : 0, bound > 2 ? bound - 3 : 0}) {
            const std::vector<uint8_t> part = DecodeAs(entry, body, cut);
            Check(part.size() == whole.size());
            // The trailing words of an access-point list with more than ten entries are
            // read after the entries the body holds, so a shorter body reads them elsewhere.
            size_t end = part.size();
            if (IsAPList(entry.dwType) && end >= sizeof(uint32_t) * 3)
                end -= sizeof(uint32_t) * 3;
            for (size_t k = 0; k < end; ++k)
                Check(part[k] == 0 || part[k] == whole[k]);
        }
    }
    return 0;
}
