// Preview cruise, preview control and monitor resolution records.
#include "cfginfopacketpreview.h"

namespace ZEP_CmdPacket
{
namespace
{
// A whole decode takes the numbers the array holds (items the document lacked
// keep what they held); an encode writes the body's numbers.
void PreviewNodeHook(IPacketBase& self, ECfgStage eStage, bool, bool bComplete)
{
    CPacketPreviewNode& node = static_cast<CPacketPreviewNode&>(self);
    for (uint32_t i = 0; i < CFG_PREVIEW_CHANNELS; ++i)
    {
        const int32_t nIndex = static_cast<int32_t>(i);
        // The body's Channel numbers have no step of their own: they travel through the ch array,
        // and this loop copies between the two. Both stages are tested by name, so the begin stage
        // and a partial decode change nothing. After a partial decode the body therefore keeps its
        // channel numbers, even if some items of ch were already read.
        if (eStage == CFG_STAGE_DECODED && bComplete)
            node.m_Body.Channel[i] = node.ch[nIndex];
        else if (eStage == CFG_STAGE_ENCODING)
            node.ch[nIndex] = node.m_Body.Channel[i];
    }
}
} // namespace

const CfgRecordDesc& CPacketPreviewNode::Desc()
{
    using B = tagPreviewNodeBody;
    using C = CPacketPreviewNode;
    // ch is chained along with the attributes, so a node without that array does not count as
    // whole and PreviewNodeHook does not copy it into the body.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, bEnable, CFG_CHAIN),      KST_CFG_ATTR(B, scrtype, CFG_CHAIN),
        KST_CFG_ATTR(B, duration, CFG_CHAIN),     KST_CFG_ATTR(B, Page, CFG_CHAIN),
        KST_CFG_ATTR(B, MonitorIndex, CFG_CHAIN), KST_CFG_MEMBER(C, ch, "ch", CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketPreviewNode), kSteps).Reset(CFG_RESET_FLAGS).Hook(PreviewNodeHook);
    return kDesc;
}

// "monitor_index" is written before the steps and read after them, on its own.
const CfgRecordDesc& CPacketPreviewList::Desc()
{
    using B = tagPreviewListBody;
    using C = CPacketPreviewList;
    // An encode goes begin_index, monitor_index, list; a decode goes begin_index, list,
    // monitor_index. Each monitor_index entry works in one direction, so the value is handled once
    // per pass. Being optional, it may be missing without making the list invalid.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, begin_index, CFG_CHAIN),
        KST_CFG_ATTR(B, monitor_index, CFG_OPTIONAL, CFG_ENCODE),
        KST_CFG_MEMBER(C, list, "list", CFG_CHAIN),
        KST_CFG_ATTR(B, monitor_index, CFG_OPTIONAL, CFG_DECODE),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketPreviewList), kSteps).Fixed("PreviewCruise").Reset(CFG_RESET_FLAGS);
    return kDesc;
}

// Both numbers are chained, so a request with just one of them is not read whole.
const CfgRecordDesc& CPacketControlPreview::Desc()
{
    using B = tagControlPreviewBody;
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(B, channel, CFG_CHAIN), KST_CFG_ATTR(B, MonitorIndex, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketControlPreview), kSteps).Fixed("ctrl_prev").Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketMonitorResolution::Desc()
{
    // The text alone decides whether a resolution entry is valid.
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagMonitorResolutionBody, desc, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketMonitorResolution), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketMonitorResolutionList::Desc()
{
    using C = CPacketMonitorResolutionList;
    // The step marks instead of joining a chain: the list is valid once the Resolution part was
    // read.
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, Resolution, "Resolution", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketMonitorResolutionList), kSteps).Fixed("ResolutionList");
    return kDesc;
}

const CfgRecordDesc& CPacketMonitorResolutionCap::Desc()
{
    using B = tagMonitorResolutionCapBody;
    using C = CPacketMonitorResolutionCap;
    // Here the resolution part is chained, not marking as in the list above, so a capability entry
    // needs its type, its text and its resolutions to count as whole.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, type, CFG_CHAIN),
        KST_CFG_ATTR(B, desc, CFG_CHAIN),
        KST_CFG_MEMBER(C, MonitorResolution, "MonitorResolution", CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketMonitorResolutionCap), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketMonitorResolutionCapList::Desc()
{
    using C = CPacketMonitorResolutionCapList;
    // One Monitor part that was read makes the list valid; the stricter rule applies inside each
    // entry's own chain.
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, Monitor, "Monitor", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketMonitorResolutionCapList), kSteps).Fixed("MonitorResolutionCap");
    return kDesc;
}
} // namespace ZEP_CmdPacket
