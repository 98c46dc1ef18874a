// Source-device and front-device records.
#include "cfginfopacketfront.h"

namespace ZEP_CmdPacket
{
// Address, port and account of a login, valid only when all four were read. A sender that has no
// password must still send UPass, or the login does not count.
const CfgRecordDesc& CPacketUserLoginInfo::Desc()
{
    using B = tagUserLoginInfoBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, ServerIP, CFG_CHAIN),
        KST_CFG_ATTR(B, CommandPort, CFG_CHAIN),
        KST_CFG_ATTR(B, UName, CFG_CHAIN),
        KST_CFG_ATTR(B, UPass, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketUserLoginInfo), kSteps).Fixed("UserLoginInfo");
    return kDesc;
}

// The login is read whatever the two numbers gave.
const CfgRecordDesc& CPacketSourceDevInfo::Desc()
{
    using B = tagSourceDevInfoBody;
    using C = CPacketSourceDevInfo;
    // Enable and VideoInNumber decide the flag by themselves, so a valid source device may come
    // without a usable login. Check the login's own flag before connecting with it.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Enable, CFG_CHAIN),
        KST_CFG_ATTR(B, VideoInNumber, CFG_CHAIN),
        KST_CFG_MEMBER(C, UserLoginInfo, nullptr, CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketSourceDevInfo), kSteps);
    return kDesc;
}

// The list is valid once its "SourceDevInfo" element is found, even if single entries failed.
const CfgRecordDesc& CPacketSourceDevInfoCfg::Desc()
{
    using C = CPacketSourceDevInfoCfg;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, SourceDevInfo, "SourceDevInfo", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketSourceDevInfoCfg), kSteps).Fixed("SourceDevInfoCfg");
    return kDesc;
}

// "DevUID" is read even when the chain before it broke.
const CfgRecordDesc& CPacketFrontDeviceInfo::Desc()
{
    using B = tagFrontDeviceInfoBody;
    // Ten links decide the flag, and DevUID adds to the record without counting. Because only the
    // flag is reset, a message without DevUID leaves the one from the previous decode in place; a
    // reused object can thus pair a new address with an earlier identifier.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, DevName, CFG_CHAIN),      KST_CFG_ATTR(B, User, CFG_CHAIN),
        KST_CFG_ATTR(B, Password, CFG_CHAIN),     KST_CFG_ATTR(B, IP, CFG_CHAIN),
        KST_CFG_ATTR(B, Mac, CFG_CHAIN),          KST_CFG_ATTR(B, DevType, CFG_CHAIN),
        KST_CFG_ATTR(B, ProtocolType, CFG_CHAIN), KST_CFG_ATTR(B, FrontDevChan, CFG_CHAIN),
        KST_CFG_ATTR(B, DevPort, CFG_CHAIN),      KST_CFG_ATTR(B, Action, CFG_CHAIN),
        KST_CFG_ATTR(B, DevUID, CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketFrontDeviceInfo), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

// Holds the front devices by channel. The flag shows that the element was present, so a channel
// without a device has to be recognised from its own entry.
const CfgRecordDesc& CPacketFrontDeviceList::Desc()
{
    using C = CPacketFrontDeviceList;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, FrontDevChannel, "FrontDevChannel", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketFrontDeviceList), kSteps).Fixed("FrontDevList");
    return kDesc;
}

// A single state number. When it is missing the flag goes off but the last state stays in the
// body, so read the number only when the flag is set.
const CfgRecordDesc& CPacketFrontDeviceState::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagFrontDeviceStateBody, DevState, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketFrontDeviceState), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

// Counterpart of the device list that carries only states. It is a separate element with its own
// flag, so one can be valid without the other.
const CfgRecordDesc& CPacketFrontDeviceStateList::Desc()
{
    using C = CPacketFrontDeviceStateList;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, FrontDevState, "FrontDevState", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketFrontDeviceStateList), kSteps).Fixed("FrontDevStateList");
    return kDesc;
}

// Account and network settings of one front device, eight links in all. The account comes first,
// so a message without User yields no address either. As only the flag is reset, a failed decode
// can leave a mix of new and earlier settings that must not be used.
const CfgRecordDesc& CPacketFrontDeviceNetwork::Desc()
{
    using B = tagFrontDeviceNetworkBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, User, CFG_CHAIN),    KST_CFG_ATTR(B, Password, CFG_CHAIN),
        KST_CFG_ATTR(B, IP, CFG_CHAIN),      KST_CFG_ATTR(B, Netmask, CFG_CHAIN),
        KST_CFG_ATTR(B, Gateway, CFG_CHAIN), KST_CFG_ATTR(B, Mac, CFG_CHAIN),
        KST_CFG_ATTR(B, UUid, CFG_CHAIN),    KST_CFG_ATTR(B, DevPort, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketFrontDeviceNetwork), kSteps)
                                               .Fixed("FrontDevNetInfo")
                                               .Reset(CFG_RESET_FLAGS);
    return kDesc;
}
} // namespace ZEP_CmdPacket
