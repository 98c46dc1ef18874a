// Platform access parts and the protocol record.
#include "cfginfopacketplatform.h"

namespace ZEP_CmdPacket
{
namespace
{
// A whole decode sets the received flag with the valid flag (the reset cleared both).
template <class C>
void ReceivedHook(IPacketBase& self, ECfgStage eStage, bool, bool bComplete)
{
    // Runs after the steps of a decode; an encode or a partial decode leaves Received alone. The
    // cast is unchecked, so the template argument must be the record whose descriptor installs the
    // hook.
    if (eStage == CFG_STAGE_DECODED && bComplete)
        static_cast<C&>(self).m_Body.Received = 1;
}
} // namespace

// With a single chained attribute, finding NAT is enough for a whole decode, and the hook then
// sets Received.
const CfgRecordDesc& CPacketNATStatus::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagNATStatusBody, NAT, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketNATStatus), kSteps)
                                               .Fixed("NATStatus")
                                               .Hook(ReceivedHook<CPacketNATStatus>);
    return kDesc;
}

// All four values are chained: if a document has three of them, the decode is not whole and
// Received stays 0 after the reset.
const CfgRecordDesc& CPacketVoiceParam::Desc()
{
    using B = tagVoiceParamBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, AudioEncoder, CFG_CHAIN),
        KST_CFG_ATTR(B, Channel, CFG_CHAIN),
        KST_CFG_ATTR(B, BitsPerSample, CFG_CHAIN),
        KST_CFG_ATTR(B, SamplesPerSec, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketVoiceParam), kSteps)
                                               .Fixed("VoiceParam")
                                               .Hook(ReceivedHook<CPacketVoiceParam>);
    return kDesc;
}

// Address and port count together; one without the other leaves Received unset.
const CfgRecordDesc& CPacketCMSStorage::Desc()
{
    using B = tagCMSStorageBody;
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(B, ManageHostAddress, CFG_CHAIN),
                                         KST_CFG_ATTR(B, ManageHostPort, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketCMSStorage), kSteps)
                                               .Fixed("CMSStorage")
                                               .Hook(ReceivedHook<CPacketCMSStorage>);
    return kDesc;
}

// Same pattern with DeviceID as the one attribute that decides.
const CfgRecordDesc& CPacketDeviceID::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagDeviceIDBody, DeviceID, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketDeviceID), kSteps).Fixed("DeviceID").Hook(ReceivedHook<CPacketDeviceID>);
    return kDesc;
}

const CfgRecordDesc& CPacketTevo::Desc()
{
    using C = CPacketTevo;
    // The parts are passed without names because their own descriptors fix them. Each one marks,
    // so a single part makes this record valid; which parts actually arrived is told by the
    // Received flag in each part's body.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, NATStatus, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, VoiceParam, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, CMSStorage, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, DeviceID, nullptr, CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketTevo), kSteps).Fixed("Tevo");
    return kDesc;
}

// Unlike the four platform parts above, this record installs no hook, so nothing here sets a
// received flag for it.
const CfgRecordDesc& CPacketProtocol::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagProtocolBody, ProtocolName, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketProtocol), kSteps).Fixed("Protocol");
    return kDesc;
}
} // namespace ZEP_CmdPacket
