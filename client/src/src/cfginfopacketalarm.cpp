// Alarm inputs and outputs, system exception checks, alarm pictures and the
// snapshot capability.
#include "cfginfopacketalarm.h"

namespace ZEP_CmdPacket
{
// AlarmInType alone decides whether the channel decodes as complete; a missing HandleException or
// AlarmInChannelTime is ignored. The tables are static, so the returned reference stays good and
// all channels share it.
const CfgRecordDesc& CPacketAlarmInChannel::Desc()
{
    using C = CPacketAlarmInChannel;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(tagAlarmInChannelBody, AlarmInType, CFG_CHAIN),
        KST_CFG_MEMBER(C, HandleException, nullptr, CFG_OPTIONAL),
        KST_CFG_MEMBER(C, AlarmInChannelTime, "AlarmInChannelTime", CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketAlarmInChannel), kSteps);
    return kDesc;
}

// Without AlarmOutDelay the chain breaks, yet AlarmOutChannelTime is still tried, because a broken
// chain does not hold back optional steps.
const CfgRecordDesc& CPacketAlarmOutChannel::Desc()
{
    using C = CPacketAlarmOutChannel;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(tagAlarmOutChannelBody, AlarmOutDelay, CFG_CHAIN),
        KST_CFG_MEMBER(C, AlarmOutChannelTime, "AlarmOutChannelTime", CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketAlarmOutChannel), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketSystemException::Desc()
{
    using B = tagSystemExceptionBody;
    using C = CPacketSystemException;
    // Both words must be present. If Enable is missing, CheckTime is not read, while
    // HandleException still is.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Enable, CFG_CHAIN),
        KST_CFG_ATTR(B, CheckTime, CFG_CHAIN),
        KST_CFG_MEMBER(C, HandleException, nullptr, CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketSystemException), kSteps);
    return kDesc;
}

// Decode reads the two picture words first; encode writes the counts first.
const CfgRecordDesc& CPacketAlarmCapturePic::Desc()
{
    using B = tagAlarmCapturePicBody;
    // Two fields are listed twice because a single list sets the order for both directions. If
    // Quality is missing on decode, Resolution is already stored, CapPicCount and
    // CapPicIntervalTime are skipped, and the chain is broken.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Resolution, CFG_CHAIN, CFG_DECODE),
        KST_CFG_ATTR(B, Quality, CFG_CHAIN, CFG_DECODE),
        KST_CFG_ATTR(B, CapPicCount, CFG_CHAIN),
        KST_CFG_ATTR(B, CapPicIntervalTime, CFG_CHAIN),
        KST_CFG_ATTR(B, Resolution, CFG_CHAIN, CFG_ENCODE),
        KST_CFG_ATTR(B, Quality, CFG_CHAIN, CFG_ENCODE),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketAlarmCapturePic), kSteps).Fixed("AlarmCapturePic");
    return kDesc;
}

const CfgRecordDesc& CPacketAlarmCfg::Desc()
{
    using C = CPacketAlarmCfg;
    // Marks do not depend on each other: input with only WorkMode still makes the record valid,
    // and a missing section does not stop the later ones. There is no chain, so validity rests on
    // the marks alone.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, WorkMode, "WorkMode", CFG_MARK),
        KST_CFG_MEMBER(C, AlarmInArray, "AlarmInArray", CFG_MARK),
        KST_CFG_MEMBER(C, AlarmOutArray, "AlarmOutArray", CFG_MARK),
        KST_CFG_MEMBER(C, AlarmCapturePic, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, SystemExceptionArray, "SystemExceptionArray", CFG_MARK),
        KST_CFG_MEMBER(C, AlarmInAlias, "AlarmInAlias", CFG_MARK),
        KST_CFG_MEMBER(C, AlarmOutAlias, "AlarmOutAlias", CFG_MARK),
        KST_CFG_MEMBER(C, AlarmInAlias_1, "AlarmInAlias_1", CFG_MARK),
        KST_CFG_MEMBER(C, AlarmOutAlias_1, "AlarmOutAlias_1", CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketAlarmCfg), kSteps).Fixed("AlarmCfg");
    return kDesc;
}

// A decode clears only the flag: a missing "dyn_reso" keeps its last value.
const CfgRecordDesc& CPacketSnapshotCap::Desc()
{
    using B = tagSnapshotCapBody;
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(B, resolution, CFG_CHAIN), KST_CFG_ATTR(B, dyn_reso, CFG_CHAIN)};
    // The values can be older than the flag, so test the flag before using them. If resolution is
    // missing, dyn_reso is not tried and both keep what they held.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketSnapshotCap), kSteps).Fixed("snapshot_cap").Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketAlarmCfgEx::Desc()
{
    using C = CPacketAlarmCfgEx;
    // As the only step is a mark, the record becomes valid when snapshot_cap is read.
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, snapshot_cap, "snapshot_cap", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketAlarmCfgEx), kSteps).Fixed("alarm_cfg_ex");
    return kDesc;
}
} // namespace ZEP_CmdPacket
