// Encoding configuration records and the resolution and frame-rate capabilities.
#include "cfginfopacket.h"

namespace ZEP_CmdPacket
{
// One stream's compression settings, six numbers that are valid only together. It has no fixed
// name, which lets several members use the same record under different captions.
const CfgRecordDesc& CPacketCompressInfo::Desc()
{
    using B = tagCompressInfoBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, BitrateType, CFG_CHAIN),  KST_CFG_ATTR(B, Quotiety, CFG_CHAIN),
        KST_CFG_ATTR(B, Resolution, CFG_CHAIN),   KST_CFG_ATTR(B, StreamType, CFG_CHAIN),
        KST_CFG_ATTR(B, VideoBitrate, CFG_CHAIN), KST_CFG_ATTR(B, VideoFrameRate, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketCompressInfo), kSteps);
    return kDesc;
}

// The auxiliary stream has fewer settings than the record above and a fixed name, so its owner
// passes no caption for it. The attribute names, "Enalbe" included, are part of the message format
// and cannot be changed on one side only.
const CfgRecordDesc& CPacketAuxCompressInfo::Desc()
{
    using B = tagAuxCompressInfoBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Enalbe, CFG_CHAIN),
        KST_CFG_ATTR(B, VideoBitrate, CFG_CHAIN),
        KST_CFG_ATTR(B, VideoResolution, CFG_CHAIN),
        KST_CFG_ATTR(B, VideoFrameRate, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketAuxCompressInfo), kSteps).Fixed("AuxCompressInfo");
    return kDesc;
}

// StreamFormatCap alone decides the flag. ResolutionCap is tried in either case, so its absence
// does not invalidate the capability.
const CfgRecordDesc& CPacketCompressCapability::Desc()
{
    using C = CPacketCompressCapability;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(tagCompressCapabilityBody, StreamFormatCap, CFG_CHAIN),
        KST_CFG_MEMBER(C, ResolutionCap, "ResolutionCap", CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketCompressCapability), kSteps).Fixed("CompressCapability");
    return kDesc;
}

const CfgRecordDesc& CPacketCompressChannel::Desc()
{
    using B = tagCompressChannelBody;
    using C = CPacketCompressChannel;
    // Only the two record times count for the flag. The five members after them are optional: a
    // channel without "hdsub" is still valid, and a channel with a missing PreRecordTime is
    // invalid although its streams may have been read. Check each stream's own flag before using
    // it.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, DelayRecordTime, CFG_CHAIN),
        KST_CFG_ATTR(B, PreRecordTime, CFG_CHAIN),
        KST_CFG_MEMBER(C, CompressCapability, nullptr, CFG_OPTIONAL),
        KST_CFG_MEMBER(C, AuxCompressInfo, nullptr, CFG_OPTIONAL),
        KST_CFG_MEMBER(C, normal, "normal", CFG_OPTIONAL),
        KST_CFG_MEMBER(C, event, "event", CFG_OPTIONAL),
        KST_CFG_MEMBER(C, hdsub, "hdsub", CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketCompressChannel), kSteps);
    return kDesc;
}

// Mode and ChannelMask belong together, so a mode without its mask is not accepted.
// DeviceCustomHook clears a body of this type before a decode of the custom settings.
const CfgRecordDesc& CPacketHCResMode::Desc()
{
    using B = tagHCResModeBody;
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(B, Mode, CFG_CHAIN), KST_CFG_ATTR(B, ChannelMask, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketHCResMode), kSteps).Fixed("HCResMode");
    return kDesc;
}

// Only the flag is reset before a decode, so when "VGANet" is absent the flag goes off while the
// earlier body stays in memory.
const CfgRecordDesc& CPacketVGANetCfg::Desc()
{
    using C = CPacketVGANetCfg;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, VGANet, "VGANet", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketVGANetCfg), kSteps).Fixed("VGANetCfg").Reset(CFG_RESET_FLAGS);
    return kDesc;
}

// Any of the three parts makes the configuration valid, so a message with only "WorkMode" passes.
// Do not take the flag as a sign that the channels were read; look at the channels themselves.
const CfgRecordDesc& CPacketCompressCfg::Desc()
{
    using C = CPacketCompressCfg;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, WorkMode, "WorkMode", CFG_MARK),
        KST_CFG_MEMBER(C, CompressChannel, "CompressChannel", CFG_MARK),
        KST_CFG_MEMBER(C, VGANetCfg, nullptr, CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketCompressCfg), kSteps).Fixed("CompressCfg").Reset(CFG_RESET_FLAGS);
    return kDesc;
}

// Each number on its own; a decode resets only the flag.
const CfgRecordDesc& CPacketResolutionFrameMap::Desc()
{
    using B = tagResolutionFrameMapBody;
    // Both steps mark instead of forming a chain: a message with only MaxFra is valid, and Res
    // then keeps the value it had before the decode, because the reset clears the flag and nothing
    // else.
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(B, Res, CFG_MARK), KST_CFG_ATTR(B, MaxFra, CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketResolutionFrameMap), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

// This record has no valid flag, which Unflagged states and which is why its single member is
// optional: there is nothing to mark. It also resets nothing, so entries missing from a message
// keep what they held.
const CfgRecordDesc& CPacketSubStreamType::Desc()
{
    using C = CPacketSubStreamType;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, S_ResFra, "S_ResFra", CFG_OPTIONAL)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketSubStreamType), kSteps).Unflagged().Reset(CFG_RESET_NONE);
    return kDesc;
}

// Ties a main-stream entry to the count and the types of its sub-streams. Any of the three marks
// the record, so the count may be unread in a valid record and should not be used as a loop limit
// without a check.
const CfgRecordDesc& CPacketEveryMainResolution::Desc()
{
    using C = CPacketEveryMainResolution;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, M_ResFra, "M_ResFra", CFG_MARK),
        KST_CFG_MEMBER(C, S_StrCnt, "S_StrCnt", CFG_MARK),
        KST_CFG_MEMBER(C, S_StrTp, "S_StrTp", CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketEveryMainResolution), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketCompressChannelResolutionFrameRate::Desc()
{
    using B = tagCompressChannelResolutionFrameRateBody;
    using C = CPacketCompressChannelResolutionFrameRate;
    // The count and the list each mark the record; the three words between them do not. With only
    // the flag reset, an absent word keeps its last value: if CorridorMode was 1 and the next
    // message omits it, it still reads 1. Start from a fresh object if absence has to mean zero.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, M_ResCnt, CFG_MARK),
        KST_CFG_ATTR(B, CorridorMode, CFG_OPTIONAL),
        KST_CFG_ATTR(B, CodecMask, CFG_OPTIONAL),
        KST_CFG_ATTR(B, ShelterCheck, CFG_OPTIONAL),
        KST_CFG_MEMBER(C, M_Res, "M_Res", CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketCompressChannelResolutionFrameRate), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

// Outer record for the per-channel capabilities. The element name "ResFraCfg" is much shorter than
// the class name, and the flag only says that the "ResFraCh" element was found, not that its items
// are complete.
const CfgRecordDesc& CPacketCompressCfgResolutionFrameRate::Desc()
{
    using C = CPacketCompressCfgResolutionFrameRate;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, ResFraCh, "ResFraCh", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketCompressCfgResolutionFrameRate), kSteps)
                                               .Fixed("ResFraCfg")
                                               .Reset(CFG_RESET_FLAGS);
    return kDesc;
}
} // namespace ZEP_CmdPacket
