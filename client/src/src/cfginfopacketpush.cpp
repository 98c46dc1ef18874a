// RTMP push records.
#include "cfginfopacketpush.h"

namespace ZEP_CmdPacket
{
// Read "enable" before "status", written after it; "playurl" never decides validity.
const CfgRecordDesc& CPacketRTMPPushCfg::Desc()
{
    using B = tagRTMPPushCfgBody;
    // A decode goes addr, user, psw, enable, status, playurl; an encode swaps enable and status.
    // Both enable entries refer to the same field and are limited to one direction, so a change to
    // that field has to be made in both.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, addr, CFG_CHAIN),
        KST_CFG_ATTR(B, user, CFG_CHAIN),
        KST_CFG_ATTR(B, psw, CFG_CHAIN),
        KST_CFG_ATTR(B, enable, CFG_CHAIN, CFG_DECODE),
        KST_CFG_ATTR(B, status, CFG_CHAIN),
        KST_CFG_ATTR(B, enable, CFG_CHAIN, CFG_ENCODE),
        KST_CFG_ATTR(B, playurl, CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketRTMPPushCfg), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

// Valid when any of the six arrays was read; the three attributes come first on the wire.
const CfgRecordDesc& CPacketRTMPPushAllCfg::Desc()
{
    using B = tagRTMPPushAllCfgBody;
    using C = CPacketRTMPPushAllCfg;
    // On encode the three attributes lead because XML attributes belong to the start tag, ahead of
    // nested elements. On decode they follow the arrays. They are optional in both directions, so
    // a document that has them but none of the arrays does not become valid. Each attribute
    // appears twice; adding or removing one means editing both groups.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, support_dyn, CFG_OPTIONAL, CFG_ENCODE),
        KST_CFG_ATTR(B, enable_dyn, CFG_OPTIONAL, CFG_ENCODE),
        KST_CFG_ATTR(B, push_url_server, CFG_OPTIONAL, CFG_ENCODE),
        KST_CFG_MEMBER(C, MainCfg, "MainCfg", CFG_MARK),
        KST_CFG_MEMBER(C, Sub1Cfg, "Sub1Cfg", CFG_MARK),
        KST_CFG_MEMBER(C, Sub2Cfg, "Sub2Cfg", CFG_MARK),
        KST_CFG_MEMBER(C, Sub3Cfg, "Sub3Cfg", CFG_MARK),
        KST_CFG_MEMBER(C, Sub4Cfg, "Sub4Cfg", CFG_MARK),
        KST_CFG_MEMBER(C, Sub5Cfg, "Sub5Cfg", CFG_MARK),
        KST_CFG_ATTR(B, support_dyn, CFG_OPTIONAL, CFG_DECODE),
        KST_CFG_ATTR(B, enable_dyn, CFG_OPTIONAL, CFG_DECODE),
        KST_CFG_ATTR(B, push_url_server, CFG_OPTIONAL, CFG_DECODE),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketRTMPPushAllCfg), kSteps).Fixed("RTMPPushCfg").Reset(CFG_RESET_FLAGS);
    return kDesc;
}
} // namespace ZEP_CmdPacket
