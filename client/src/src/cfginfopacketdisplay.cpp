// Display output records.
#include "cfginfopacketdisplay.h"

namespace ZEP_CmdPacket
{
// One VGA output. The record has no fixed name and takes it from the list that holds it. All three
// numbers are needed for the item's flag.
const CfgRecordDesc& CPacketVGAPara::Desc()
{
    using B = tagVGAParaBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Resolution, CFG_CHAIN),
        KST_CFG_ATTR(B, ResolutionCap, CFG_CHAIN),
        KST_CFG_ATTR(B, DeviceIndex, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketVGAPara), kSteps);
    return kDesc;
}

// The count does not limit the items: all 8 are read and written.
const CfgRecordDesc& CPacketVGAParaCfg::Desc()
{
    using C = CPacketVGAParaCfg;
    // VGACount alone decides the flag, and the items are tried even when it is missing. An item
    // should therefore be judged by its own flag and not by the list's.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(tagVGAParaCfgBody, VGACount, CFG_CHAIN),
        KST_CFG_MEMBER(C, VGAPara, "VGAPara", CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketVGAParaCfg), kSteps).Fixed("VGAParaCfg");
    return kDesc;
}

// A TV output resets nothing: a broken decode keeps the earlier flag and fields.
const CfgRecordDesc& CPacketVOOut::Desc()
{
    using B = tagVOOutBody;
    // Seven links: if Topffset is missing, Bottomffset, ResolutionCap and DeviceIndex are skipped
    // as well and keep their earlier values.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, VideoFormat, CFG_CHAIN), KST_CFG_ATTR(B, Leftffset, CFG_CHAIN),
        KST_CFG_ATTR(B, Rightffset, CFG_CHAIN),  KST_CFG_ATTR(B, Topffset, CFG_CHAIN),
        KST_CFG_ATTR(B, Bottomffset, CFG_CHAIN), KST_CFG_ATTR(B, ResolutionCap, CFG_CHAIN),
        KST_CFG_ATTR(B, DeviceIndex, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketVOOut), kSteps).Reset(CFG_RESET_NONE);
    return kDesc;
}

// Works like the VGA list, with TVCount deciding the flag. The items differ, though: they reset
// nothing, so one that fails to decode may still show the flag of an earlier message.
const CfgRecordDesc& CPacketVOOutCfg::Desc()
{
    using C = CPacketVOOutCfg;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(tagVOOutCfgBody, TVCount, CFG_CHAIN),
        KST_CFG_MEMBER(C, VOOut, "VOOut", CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketVOOutCfg), kSteps).Fixed("VOOutCfg");
    return kDesc;
}

// Either display list marks the record. With no reset, its flag can stay set from an earlier
// decode when neither list is present, so rely on it only for a fresh object.
const CfgRecordDesc& CPacketDispDevCfg::Desc()
{
    using C = CPacketDispDevCfg;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, VGAParaCfg, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, VOOutCfg, nullptr, CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketDispDevCfg), kSteps).Fixed("DispDevCfg").Reset(CFG_RESET_NONE);
    return kDesc;
}
} // namespace ZEP_CmdPacket
