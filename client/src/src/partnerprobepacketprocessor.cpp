/*
 * Handles received probe packets and builds a table of packet types. Each Process method that
 * needs packet data first checks the packet's real class with dynamic_cast, then hands the record
 * to a probe object reached through GetGlobalObject. Configuration replies and online notices go
 * straight to one probe each, while an answer is repacked as a key and a parameter block and
 * offered to both the multicast and the broadcast probe.
 */
#include "partnerprobepacketprocessor.h"

#include <cstring>
#include <memory>
#include <new>

#include "globalobject.h"
#include "partnerprobe.h"
#include "trace.h"

namespace ZEP_NWPartnerProbe {

using ZEP_ApplicationLayer::tagProbeEventIndex;
using ZEP_ApplicationLayer::tagProbeEventParameter;

// Returns 0, the same value the answer handler gives on success, so a packet routed here is
// dropped without counting as an error.
uint32_t CPartnerProbeIgnoreProcess::Process(void*, IBinaryPacketBase*)
{
    return 0;
}

uint32_t CPartnerProbeReplyConfigProcess::Process(void*, IBinaryPacketBase* packet)
{
    auto* reply = dynamic_cast<CPacketPartnerProbeReplyConfig*>(packet);
    // dynamic_cast gives null both for a null packet and for one of another class, so this one
    // test covers both and returns 1.
    if (reply == nullptr) {
        KST_FAILED();
        return 1;
    }
    return GetGlobalObject().GetMulticastPartnerProbe().NotifyDeviceConfig(&reply->m_Record);
}

uint32_t CPartnerProbeReplyConfigProcessV2::Process(void*, IBinaryPacketBase* packet)
{
    auto* reply = dynamic_cast<CPacketPartnerProbeReplyConfigV2*>(packet);
    if (reply == nullptr) {
        KST_FAILED();
        return 1;
    }
    return GetGlobalObject().GetMulticastPartnerProbe().NotifyDeviceConfigV2(&reply->m_Record);
}

uint32_t CPartnerNotifyOnlineConfigProcess::Process(void*, IBinaryPacketBase* packet)
{
    auto* notice = dynamic_cast<CPacketNotifyOnlineConfig*>(packet);
    if (notice == nullptr) {
        KST_FAILED();
        return 1;
    }
    return GetGlobalObject().GetOnlinePartnerProbe().NotifyDeviceOnline(&notice->m_Record);
}

uint32_t CPartnerProbeAnswerProcess::Process(void*, IBinaryPacketBase* packet)
{
    auto* answer = dynamic_cast<IPacketProbeConfig*>(packet);
    if (answer == nullptr) {
        KST_FAILED();
        return 1;
    }
    tagProbeEventIndex key;
    // Clears padding as well as fields, so the key holds no leftover stack bytes.
    std::memset(&key, 0, sizeof key);
    std::memcpy(key.abyMac, answer->m_Extend.m_abyMac, sizeof key.abyMac);
    key.byMajor = m_byMajor;
    key.byMinor = m_byMinor;
    key.dwSerial = answer->m_Extend.m_dwSerial;

    // The nothrow form turns a failed allocation into a return of 1 instead of an exception.
    std::unique_ptr<tagProbeEventParameter> parameter(new (std::nothrow) tagProbeEventParameter());
    if (!parameter) {
        KST_FAILED();
        return 1;
    }
    parameter->wExtendWord = answer->m_Extend.m_wExtendWord;
    parameter->dwExtendValue = answer->m_Extend.m_dwExtendValue;
    parameter->dwSerial = answer->m_Extend.m_dwSerial;
    parameter->dwResult = answer->m_Extend.m_dwResult;
    parameter->wLength = static_cast<uint16_t>(answer->RecordSize());
    std::memcpy(parameter->abyPayload, answer->RecordData(), answer->RecordSize());

    CZEP_GlobalObject& global = GetGlobalObject();
    // Both probes get the same key and block, and their results are not looked at. The block is
    // wiped and freed before this method returns, so the pointer is good only during these two
    // calls.
    global.GetMulticastPartnerProbe().PartnerProbeNotify(&key, parameter.get());
    global.GetBroadcastPartnerProbe().PartnerProbeNotify(&key, parameter.get());
    explicit_bzero(parameter.get(), sizeof *parameter);
    return 0;
}

// Each row pairs a packet type with the addresses of two members of this same object, so the rows
// stay valid only as long as the object does.
CPartnerProbePackets::CPartnerProbePackets()
    : m_aEntries{
          {kTypeRequestConfig, &m_fRequest, &m_pRequest},
          {kTypeReplyConfig, &m_fReply, &m_pReply},
          {kTypeSetConfig, &m_fSet, &m_pSet},
          {kTypeRequestConfigV2, &m_fRequestV2, &m_pRequestV2},
          {kTypeReplyConfigV2, &m_fReplyV2, &m_pReplyV2},
          {kTypeNotifyOnline, &m_fOnline, &m_pOnline},
          {kTypeGetBaseNet, &m_fGetBaseNet, &m_pGetBaseNet},
          {kTypeSetBaseNet, &m_fSetBaseNet, &m_pSetBaseNet},
          {kTypeGetWlanConnection, &m_fGetWlan, &m_pGetWlan},
          {kTypeSetWlanConnection, &m_fSetWlan, &m_pSetWlan},
          {kTypeGetWlanAPList, &m_fGetAPList, &m_pGetAPList},
          {kTypeSetWlanAPList, &m_fSetAPList, &m_pSetAPList},
      }
{
}

} // namespace ZEP_NWPartnerProbe
