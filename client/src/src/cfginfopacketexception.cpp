// The exception handler table and the video menu record.
#include "cfginfopacketexception.h"

namespace ZEP_CmdPacket
{
// One camera movement for an exception: channel, action and index. An action without its index is
// useless, so all three form a chain. After a failed decode only the flag is cleared, and old
// numbers may remain.
const CfgRecordDesc& CPacketPTZHandleChannelExceptionMulti::Desc()
{
    using B = tagPTZHandleChannelExceptionMultiBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, ptz_ch, CFG_CHAIN),
        KST_CFG_ATTR(B, ptz_action, CFG_CHAIN),
        KST_CFG_ATTR(B, ptz_index, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketPTZHandleChannelExceptionMulti), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

// Every item is required, the arrays included (an array counts as read when its
// element exists, whatever its items hold).
const CfgRecordDesc& CPacketHandleExceptionMulti::Desc()
{
    using C = CPacketHandleExceptionMulti;
    // The order matters more than in records with optional parts. If "RM" is missing, SM, AM and
    // MM are not read even when they are present, and the entry is invalid.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(tagHandleExceptionMultiBody, HandleType, CFG_CHAIN),
        KST_CFG_MEMBER(C, PTZHandle, "PTZHandle", CFG_CHAIN),
        KST_CFG_MEMBER(C, RM, "RM", CFG_CHAIN),
        KST_CFG_MEMBER(C, SM, "SM", CFG_CHAIN),
        KST_CFG_MEMBER(C, AM, "AM", CFG_CHAIN),
        KST_CFG_MEMBER(C, MM, "MM", CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketHandleExceptionMulti), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

// The whole table of handlers. Its flag follows from the "Trg" element being there, so each entry
// has to be checked by its own flag.
const CfgRecordDesc& CPacketAllExceptionHandler::Desc()
{
    using C = CPacketAllExceptionHandler;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, Trg, "Trg", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketAllExceptionHandler), kSteps)
                                               .Fixed("ExceptionHandler")
                                               .Reset(CFG_RESET_FLAGS);
    return kDesc;
}

// The menu's alpha value travels first.
const CfgRecordDesc& CPacketVedioCfg::Desc()
{
    using B = tagVedioCfgBody;
    // Both values are required: a message with the alpha value but no ScreenSaveTime leaves the
    // record invalid. The order applies to encode and decode alike.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, MenuAlphaValue, CFG_CHAIN),
        KST_CFG_ATTR(B, ScreenSaveTime, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketVedioCfg), kSteps).Fixed("VedioCfg");
    return kDesc;
}
} // namespace ZEP_CmdPacket
