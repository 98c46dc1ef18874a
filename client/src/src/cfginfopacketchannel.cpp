// Advanced camera settings and the channel capability tables.
#include "cfginfopacketchannel.h"

namespace ZEP_CmdPacket
{
namespace
{
// A member step that only one direction takes.
constexpr CfgStep OneWay(CfgStep step, uint8_t byDirection)
{
    step.direction = byDirection;
    return step;
}
} // namespace

// Read: "Enable", the masks, the schedule; written the other way round.
const CfgRecordDesc& CPacketShelterChannel::Desc()
{
    using C = CPacketShelterChannel;
    // Decode takes Enable, Shelter, sechdeule; encode takes sechdeule, Shelter, Enable. Each
    // member therefore has two rows, and CfgAssignMembers uses the decode one, which is why the
    // encode rows are the uncopied form. The text "sechdeule" becomes the member's caption, so its
    // spelling must stay the same in both rows.
    static constexpr CfgStep kSteps[] = {
        OneWay(KST_CFG_MEMBER_UNCOPIED(C, sechdeule, "sechdeule", CFG_CHAIN), CFG_ENCODE),
        OneWay(KST_CFG_MEMBER_UNCOPIED(C, Shelter, "Shelter", CFG_CHAIN), CFG_ENCODE),
        KST_CFG_ATTR(tagShelterChannelBody, Enable, CFG_CHAIN),
        OneWay(KST_CFG_MEMBER(C, Shelter, "Shelter", CFG_CHAIN), CFG_DECODE),
        OneWay(KST_CFG_MEMBER(C, sechdeule, "sechdeule", CFG_CHAIN), CFG_DECODE),
    };
    // Just the flag is cleared before a decode. When Enable is missing, the chain stops there and
    // both members keep their earlier content.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketShelterChannel), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketAdvancedChannel::Desc()
{
    using C = CPacketAdvancedChannel;
    // All five parts are required, in this order. If CodecE is missing, Shelter and Codec are
    // already loaded, CodecV and CodecN are not tried, and the channel stays invalid.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, Shelter, "Shelter", CFG_CHAIN), KST_CFG_MEMBER(C, Codec, "Codec", CFG_CHAIN),
        KST_CFG_MEMBER(C, CodecE, "CodecE", CFG_CHAIN),   KST_CFG_MEMBER(C, CodecV, "CodecV", CFG_CHAIN),
        KST_CFG_MEMBER(C, CodecN, "CodecN", CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketAdvancedChannel), kSteps)
                                               .Fixed("AdvancedCamera")
                                               .Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketVXResolutionAndFrameCap::Desc()
{
    using B = tagVXResolutionAndFrameCapBody;
    // A break in the middle leaves mixed values: without AuxStreamRes the two main words are new
    // and the two aux words are old. The flag is then 0, which is the sign not to use them.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, MainStreamRes, CFG_CHAIN),
        KST_CFG_ATTR(B, MainMaxFrame, CFG_CHAIN),
        KST_CFG_ATTR(B, AuxStreamRes, CFG_CHAIN),
        KST_CFG_ATTR(B, AuxMaxFrame, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketVXResolutionAndFrameCap), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketVXResolutionAndFrameCapTable::Desc()
{
    using C = CPacketVXResolutionAndFrameCapTable;
    // The array is the only chain step, so the table is valid exactly when the archive reports the
    // array as read. CfgResolutionAndFrameTableToHost later passes this flag on.
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, ResAndFrame, "ResAndFrame", CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketVXResolutionAndFrameCapTable), kSteps)
                                               .Fixed("ResAndFrameTable")
                                               .Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketVXResolutionAndFrameCapTableEx::Desc()
{
    using C = CPacketVXResolutionAndFrameCapTableEx;
    // Uses the same element name as the plain table; the fixed names ResAndFrameTable and
    // ResAndFrameTableEx tell the two records apart.
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, ResAndFrame, "ResAndFrame", CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketVXResolutionAndFrameCapTableEx), kSteps)
                                               .Fixed("ResAndFrameTableEx")
                                               .Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketVXBitrateInfo::Desc()
{
    using B = tagVXBitrateInfoBody;
    // The three limits count only together, since a missing one leaves the entry's flag at 0.
    // Encode then writes none of them for that entry.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, BasicBitrate, CFG_CHAIN),
        KST_CFG_ATTR(B, MaxBitrate, CFG_CHAIN),
        KST_CFG_ATTR(B, MaxFrame, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketVXBitrateInfo), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketVXResolutionAndBitrateCap::Desc()
{
    using C = CPacketVXResolutionAndBitrateCap;
    // Res comes first, so an entry without it never reaches its bitrate array, and the array keeps
    // what an earlier decode left.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(tagVXResolutionAndBitrateCapBody, Res, CFG_CHAIN),
        KST_CFG_MEMBER(C, BitrateInfo, "BitrateInfo", CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketVXResolutionAndBitrateCap), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketVXResolutionAndBitrateCapTable::Desc()
{
    using C = CPacketVXResolutionAndBitrateCapTable;
    // An element can be invalid inside a valid table, since each has a flag of its own; check both
    // before using an entry.
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, ResAndBitrate, "ResAndBitrate", CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketVXResolutionAndBitrateCapTable), kSteps)
                                               .Fixed("ResAndBitrateTable")
                                               .Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketVideoInputInfo::Desc()
{
    using B = tagVideoInputInfoBody;
    // Both words are required. With Res present and Frame missing, the new Res is stored but the
    // input stays invalid.
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(B, Res, CFG_CHAIN), KST_CFG_ATTR(B, Frame, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketVideoInputInfo), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketVideoInputCfg::Desc()
{
    using C = CPacketVideoInputCfg;
    // The table's flag depends on VIInfo alone, and CfgVideoInputToHost hands that flag and the 32
    // inputs to the host copy.
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, VIInfo, "VIInfo", CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketVideoInputCfg), kSteps).Fixed("VICfg").Reset(CFG_RESET_FLAGS);
    return kDesc;
}
} // namespace ZEP_CmdPacket
