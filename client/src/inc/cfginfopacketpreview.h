#ifndef KST_CFGINFOPACKETPREVIEW_H
#define KST_CFGINFOPACKETPREVIEW_H

// A recorder's preview of its own monitors: the preview cruise (up to 64 steps),
// the preview control command, and the monitor resolutions.

#include <cstdint>

#include "cfginfopacket.h"

namespace ZEP_CmdPacket
{
#define KST_CFG_AT(B, F, OFFSET) static_assert(offsetof(B, F) == (OFFSET), #B "::" #F)

static constexpr uint32_t CFG_PREVIEW_CHANNELS = 64;

// One preview step; the host copies this body whole ("Page" before "duration").
struct tagPreviewNodeBody
{
    int32_t m_bValid = 0;
    int32_t bEnable = 0;
    int32_t scrtype = 0;
    int32_t Page = 0;
    int32_t duration = 0;
    int32_t MonitorIndex = 0;
    int32_t Channel[CFG_PREVIEW_CHANNELS] = {};
};
KST_CFG_SIZE(tagPreviewNodeBody, 280);
KST_CFG_AT(tagPreviewNodeBody, Page, 12);
KST_CFG_AT(tagPreviewNodeBody, duration, 16);
KST_CFG_AT(tagPreviewNodeBody, Channel, 24);

// The channel numbers live in the body; the "ch" array only carries them to and
// from the document around each decode and encode.
class CPacketPreviewNode : public TCfgRecord<CPacketPreviewNode, tagPreviewNodeBody>
{
    KST_CFG_RECORD(CPacketPreviewNode);

public:
    TCfgArray<int32_t, CFG_PREVIEW_CHANNELS> ch;
};

struct tagPreviewListBody
{
    int32_t m_bValid = 0;
    uint32_t begin_index = 0;
    uint32_t monitor_index = 0;
};
KST_CFG_SIZE(tagPreviewListBody, 12);

// Element "PreviewCruise".
class CPacketPreviewList : public TCfgRecord<CPacketPreviewList, tagPreviewListBody>
{
    KST_CFG_RECORD(CPacketPreviewList);

public:
    static constexpr uint32_t STEPS = 64;
    TCfgArray<CPacketPreviewNode, STEPS> list;
};

struct tagControlPreviewBody
{
    int32_t m_bValid = 0;
    uint32_t channel = 0;
    uint32_t MonitorIndex = 0;
};
KST_CFG_SIZE(tagControlPreviewBody, 12);

// Element "ctrl_prev".
class CPacketControlPreview : public TCfgRecord<CPacketControlPreview, tagControlPreviewBody>
{
    KST_CFG_RECORD(CPacketControlPreview);
};

struct tagMonitorResolutionBody
{
    int32_t m_bValid = 0;
    char desc[16] = {};
};
KST_CFG_SIZE(tagMonitorResolutionBody, 20);

class CPacketMonitorResolution : public TCfgRecord<CPacketMonitorResolution, tagMonitorResolutionBody>
{
    KST_CFG_RECORD(CPacketMonitorResolution);
};

// Element "ResolutionList".
class CPacketMonitorResolutionList : public TCfgRecord<CPacketMonitorResolutionList, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketMonitorResolutionList);

public:
    TCfgArray<CPacketMonitorResolution, 16> Resolution;
};

struct tagMonitorResolutionCapBody
{
    int32_t m_bValid = 0;
    char type[16] = {};
    char desc[32] = {};
};
KST_CFG_SIZE(tagMonitorResolutionCapBody, 52);

class CPacketMonitorResolutionCap : public TCfgRecord<CPacketMonitorResolutionCap, tagMonitorResolutionCapBody>
{
    KST_CFG_RECORD(CPacketMonitorResolutionCap);

public:
    TCfgArray<CPacketMonitorResolution, 32> MonitorResolution;
};

// Element "MonitorResolutionCap".
class CPacketMonitorResolutionCapList : public TCfgRecord<CPacketMonitorResolutionCapList, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketMonitorResolutionCapList);

public:
    TCfgArray<CPacketMonitorResolutionCap, 16> Monitor;
};

#undef KST_CFG_AT
} // namespace ZEP_CmdPacket

#endif
