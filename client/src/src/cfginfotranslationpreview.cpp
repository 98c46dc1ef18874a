// The preview area of the configuration translation: the preview cruise (get 500,
// set 501), the preview control (set 502 and 503) and the monitor resolutions (get
// 504 with 0x1 and 0x2, set 505 with 0x2), with their host forms
// (kestrioncfgpreview.h).
#include <cstddef>

#include "cfginfopacketpreview.h"
#include "cfginfotranslation.h"
#include "kestrion.h"

namespace ZEP_CmdPacket {
namespace {

// A step's body, "Page" before "duration" and its channel list, is its host block.
static_assert(sizeof(CPacketPreviewNode::Body) == sizeof(KestrionCfgPreviewStep), "a step's body is its host form");
// One block covers the whole step from offset 0 on both sides, so the two bodies must agree member
// by member. The assertion above compares sizes only and would let two swapped members of equal
// size pass.
constexpr CfgHostField kStepFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgPreviewStep))};
KST_CFG_FORM(kFormStep, CPacketPreviewNode, sizeof(KestrionCfgPreviewStep), kStepFields);

// The two indexes are 32-bit numbers in the record and 16 bits on the host.
using HCruise = KestrionCfgPreviewCruise;
// The steps are records of their own, so kFormStep has to be defined before this table names it.
// Each index gives an explicit host width of 2 bytes, which holds 0 to 65535; a larger number in
// the record has no equal on the host.
constexpr CfgHostField kCruiseFields[] = {
    KST_CFG_HOST_NUMBER(tagPreviewListBody, m_bValid, offsetof(HCruise, valid)),
    KST_CFG_HOST_NUMBER(tagPreviewListBody, begin_index, offsetof(HCruise, beginIndex), CFG_WAY_BOTH, 2),
    KST_CFG_HOST_NUMBER(tagPreviewListBody, monitor_index, offsetof(HCruise, monitorIndex), CFG_WAY_BOTH, 2),
    KST_CFG_HOST_ARRAY(CPacketPreviewList, list, offsetof(HCruise, step), kFormStep, CPacketPreviewList::STEPS,
                       sizeof(KestrionCfgPreviewStep)),
};
KST_CFG_FORM(kFormCruise, CPacketPreviewList, sizeof(HCruise), kCruiseFields);

static_assert(sizeof(CPacketControlPreview::Body) == sizeof(KestrionCfgPreviewControl), "the control's host form");
// Set 502 and set 503 both use the form built on this block, so a change here alters both
// commands.
constexpr CfgHostField kControlFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgPreviewControl))};
KST_CFG_FORM(kFormControl, CPacketControlPreview, sizeof(KestrionCfgPreviewControl), kControlFields);

// A resolution's "desc" is copied whole.
static_assert(sizeof(CPacketMonitorResolution::Body) == sizeof(KestrionCfgMonitorResolution), "a resolution's form");
// The form of one resolution serves at two depths: for the 16 entries of the resolution list and
// for the 32 entries inside each monitor.
constexpr CfgHostField kResolutionFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgMonitorResolution))};
KST_CFG_FORM(kFormResolution, CPacketMonitorResolution, sizeof(KestrionCfgMonitorResolution), kResolutionFields);

// The first 4 bytes travel as one block, and the 16 resolutions start at their own host offset.
// The stride is the size of the host's element, so entry 3 begins three such sizes after entry 0.
constexpr CfgHostField kResolutionListFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketMonitorResolutionList, Resolution, offsetof(KestrionCfgMonitorResolutionList, resolution),
                       kFormResolution, 16, sizeof(KestrionCfgMonitorResolution)),
};
KST_CFG_FORM(kFormResolutionList, CPacketMonitorResolutionList, sizeof(KestrionCfgMonitorResolutionList),
             kResolutionListFields);

// A monitor's "type" and "desc" are bounded copies.
using HMonitor = KestrionCfgMonitorCap;
constexpr CfgHostField kMonitorFields[] = {
    KST_CFG_HOST_NUMBER(tagMonitorResolutionCapBody, m_bValid, offsetof(HMonitor, valid)),
    KST_CFG_HOST_BOUNDED(tagMonitorResolutionCapBody, type, offsetof(HMonitor, type)),
    KST_CFG_HOST_BOUNDED(tagMonitorResolutionCapBody, desc, offsetof(HMonitor, desc)),
    KST_CFG_HOST_ARRAY(CPacketMonitorResolutionCap, MonitorResolution, offsetof(HMonitor, resolution), kFormResolution,
                       32, sizeof(KestrionCfgMonitorResolution)),
};
KST_CFG_FORM(kFormMonitor, CPacketMonitorResolutionCap, sizeof(HMonitor), kMonitorFields);

// The forms nest here: 16 monitors with 32 resolutions each make room for 512 resolutions in one
// host structure.
constexpr CfgHostField kMonitorListFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketMonitorResolutionCapList, Monitor, offsetof(KestrionCfgMonitorResolutionCap, monitor),
                       kFormMonitor, 16, sizeof(HMonitor)),
};
KST_CFG_FORM(kFormMonitorList, CPacketMonitorResolutionCapList, sizeof(KestrionCfgMonitorResolutionCap),
             kMonitorListFields);

// A row gives the get command, then the set command, with 0 where there is none. Get 504 has two
// rows that the selector tells apart: 0x1 leads to the capability list and 0x2 to the resolution
// list, and only the latter has a set.
constexpr CfgRow kRows[] = {
    KST_CFG_ROW_STATIC(500, 501, CFG_SELECTOR_ALL, CFG_STATIC_PREVIEW_LIST, nullptr, kFormCruise),
    KST_CFG_ROW_STATIC(0, 502, CFG_SELECTOR_ALL, CFG_STATIC_CONTROL_PREVIEW, nullptr, kFormControl),
    KST_CFG_ROW_STATIC(0, 503, CFG_SELECTOR_ALL, CFG_STATIC_CONTROL_PREVIEW, nullptr, kFormControl),
    KST_CFG_ROW_STATIC(504, 0, 0x1, CFG_STATIC_MONITOR_RES_CAP_LIST, nullptr, kFormMonitorList),
    KST_CFG_ROW_STATIC(504, 505, 0x2, CFG_STATIC_MONITOR_RES_LIST, nullptr, kFormResolutionList),
};

// An index used by a row above needs its entry here, with the same class as the row's form,
// because the form's offsets are those of that class.
constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_PREVIEW_LIST, CPacketPreviewList),
    KST_CFG_STATIC(CFG_STATIC_CONTROL_PREVIEW, CPacketControlPreview),
    KST_CFG_STATIC(CFG_STATIC_MONITOR_RES_CAP_LIST, CPacketMonitorResolutionCapList),
    KST_CFG_STATIC(CFG_STATIC_MONITOR_RES_LIST, CPacketMonitorResolutionList),
};

} // namespace

// The unnamed namespace lets other areas use the names kRows and kStatics too; this line hands the
// two tables over under the area's name.
KST_CFG_AREA_DEFINE(Preview, kRows, kStatics);

} // namespace ZEP_CmdPacket
