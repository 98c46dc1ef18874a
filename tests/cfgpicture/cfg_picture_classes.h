// Every configuration record class of the second half's picture, device and
// image areas, in one table beside the first half's.
#pragma once
#include <vector>

#include "cfginfopacketchannel.h"
#include "cfginfopacketdisplay.h"
#include "cfginfopacketfront.h"
#include "cfginfopacketimage.h"
#include "cfginfopacketisp.h"
#include "cfginfopacketpreview.h"
#include "cfginfopacketpush.h"
#include "cfgrecords/cfg_classes.h"

namespace cfg_test {

// Supplies the list of record classes that table-driven checks walk through, and joins it with the
// first half's list for checks that apply to both. A row binds a class to its name as text, to the
// element it appears under or null, and to a byte count. Both tables are built on first call and
// kept until the program ends, so callers may hold references to them. A class added here reaches
// the combined table without further work, but one left out is skipped by those checks without
// notice.
inline const std::vector<RecordCase>& PictureCases()
{
    // Null stands where a class has no fixed element name: a recorder colour channel appears as
    // IpcColorChannel_0, IpcColorChannel_1 and so on, named by its position. The count covers a
    // record's own values, not its nested parts. WhiteBalanceCfg has 8, the valid word and the
    // work mode, although twelve gains hang below it; the tone matrix has 52, which is 4 for
    // valid, 36 for nine cells and 12 for three offsets. The region class alone passes a fourth
    // argument, and it is also sent without a valid word of its own.
    static const std::vector<RecordCase> cases = {
        // channel capabilities and video inputs
        Case<CPacketShelterChannel>("CPacketShelterChannel", nullptr, 8),
        Case<CPacketAdvancedChannel>("CPacketAdvancedChannel", "AdvancedCamera", 4),
        Case<CPacketVXResolutionAndFrameCap>("CPacketVXResolutionAndFrameCap", nullptr, 20),
        Case<CPacketVXResolutionAndFrameCapTable>("CPacketVXResolutionAndFrameCapTable", "ResAndFrameTable", 4),
        Case<CPacketVXResolutionAndFrameCapTableEx>("CPacketVXResolutionAndFrameCapTableEx", "ResAndFrameTableEx", 4),
        Case<CPacketVXBitrateInfo>("CPacketVXBitrateInfo", nullptr, 16),
        Case<CPacketVXResolutionAndBitrateCap>("CPacketVXResolutionAndBitrateCap", nullptr, 8),
        Case<CPacketVXResolutionAndBitrateCapTable>("CPacketVXResolutionAndBitrateCapTable", "ResAndBitrateTable", 4),
        Case<CPacketVideoInputInfo>("CPacketVideoInputInfo", nullptr, 12),
        Case<CPacketVideoInputCfg>("CPacketVideoInputCfg", "VICfg", 4),
        // stream push
        Case<CPacketRTMPPushCfg>("CPacketRTMPPushCfg", nullptr, 1676),
        Case<CPacketRTMPPushAllCfg>("CPacketRTMPPushAllCfg", "RTMPPushCfg", 136),
        // front and source devices
        Case<CPacketUserLoginInfo>("CPacketUserLoginInfo", "UserLoginInfo", 340),
        Case<CPacketSourceDevInfo>("CPacketSourceDevInfo", nullptr, 12),
        Case<CPacketSourceDevInfoCfg>("CPacketSourceDevInfoCfg", "SourceDevInfoCfg", 4),
        Case<CPacketFrontDeviceInfo>("CPacketFrontDeviceInfo", nullptr, 220),
        Case<CPacketFrontDeviceList>("CPacketFrontDeviceList", "FrontDevList", 4),
        Case<CPacketFrontDeviceState>("CPacketFrontDeviceState", nullptr, 8),
        Case<CPacketFrontDeviceStateList>("CPacketFrontDeviceStateList", "FrontDevStateList", 4),
        Case<CPacketFrontDeviceNetwork>("CPacketFrontDeviceNetwork", "FrontDevNetInfo", 204),
        // display outputs
        Case<CPacketVGAPara>("CPacketVGAPara", nullptr, 16),
        Case<CPacketVGAParaCfg>("CPacketVGAParaCfg", "VGAParaCfg", 8),
        Case<CPacketVOOut>("CPacketVOOut", nullptr, 32),
        Case<CPacketVOOutCfg>("CPacketVOOutCfg", "VOOutCfg", 8),
        Case<CPacketDispDevCfg>("CPacketDispDevCfg", "DispDevCfg", 4),
        // preview and monitor resolutions
        Case<CPacketPreviewNode>("CPacketPreviewNode", nullptr, 280),
        Case<CPacketPreviewList>("CPacketPreviewList", "PreviewCruise", 12),
        Case<CPacketControlPreview>("CPacketControlPreview", "ctrl_prev", 12),
        Case<CPacketMonitorResolution>("CPacketMonitorResolution", nullptr, 20),
        Case<CPacketMonitorResolutionList>("CPacketMonitorResolutionList", "ResolutionList", 4),
        Case<CPacketMonitorResolutionCap>("CPacketMonitorResolutionCap", nullptr, 52),
        Case<CPacketMonitorResolutionCapList>("CPacketMonitorResolutionCapList", "MonitorResolutionCap", 4),
        // camera picture
        Case<CPacketIPCColor>("CPacketIPCColor", "IPC_Color", 12),
        Case<CPacketIPCExposure>("CPacketIPCExposure", "IPC_Exposure", 16),
        Case<CPacketIPCWhiteBalance>("CPacketIPCWhiteBalance", "IPC_WhiteBalance", 8),
        Case<CPacketIPCDayNight>("CPacketIPCDayNight", "IPC_DayNight", 12),
        Case<CPacketIPCBasic>("CPacketIPCBasic", "ipc_basic", 12),
        Case<CPacketIPCISPCfg>("CPacketIPCISPCfg", "ipc_isp", 4),
        // recorder picture
        Case<CPacketNVRIPCColor>("CPacketNVRIPCColor", nullptr, 12),
        Case<CPacketNVRIPCExposure>("CPacketNVRIPCExposure", nullptr, 16),
        Case<CPacketNVRIPCWhiteBalance>("CPacketNVRIPCWhiteBalance", nullptr, 8),
        Case<CPacketNVRIPCDayNight>("CPacketNVRIPCDayNight", nullptr, 12),
        Case<CPacketNVRIPCBasic>("CPacketNVRIPCBasic", nullptr, 12),
        Case<CPacketNVRIPCISPCfg>("CPacketNVRIPCISPCfg", nullptr, 4),
        Case<CPacketNVRColor>("CPacketNVRColor", "Nvr_Color", 4),
        Case<CPacketNVRBasic>("CPacketNVRBasic", "Nvr_Basic", 4),
        Case<CPacketNVRExposure>("CPacketNVRExposure", "Nvr_Exposure", 4),
        Case<CPacketNVRWhiteBalance>("CPacketNVRWhiteBalance", "Nvr_WhiteBalance", 4),
        Case<CPacketNVRDayNight>("CPacketNVRDayNight", "Nvr_DayNight", 4),
        Case<CPacketNVRISPCfg>("CPacketNVRISPCfg", "Nvr_Isp", 4),
        // processor templates
        Case<CPacketISPCommon>("CPacketISPCommon", "ISPCommon", 20),
        Case<CPacketAEMode>("CPacketAEMode", "AEMode", 8),
        Case<CPacketAEWindowCfg>("CPacketAEWindowCfg", nullptr, 28),
        Case<CPacketExposalCfg>("CPacketExposalCfg", "ExposalCfg", 32),
        Case<CPacketWhiteBalanceCfg>("CPacketWhiteBalanceCfg", "WhiteBalanceCfg", 8),
        Case<CPacketDeNosieCfg>("CPacketDeNosieCfg", "DeNosieCfg", 20),
        Case<CPacketISPTemplate>("CPacketISPTemplate", nullptr, 4),
        Case<CPacketIspTemplateCfg>("CPacketIspTemplateCfg", "NXP8850ISPCfg", 4),
        // extended settings and colour matrix
        Case<CPacketCommonISPExCfg>("CPacketCommonISPExCfg", nullptr, 68),
        Case<CPacketCommonISPExCfgArray>("CPacketCommonISPExCfgArray", "IspCfgEx", 4),
        Case<CPacketQK_IPC_TONE_RGB2YUV>("CPacketQK_IPC_TONE_RGB2YUV", nullptr, 52),
        Case<CPacketQK_IPC_TONE_ISP>("CPacketQK_IPC_TONE_ISP", "IpcTone", 4),
        // regions of interest
        Case<CPacketROIChnanelCfg>("CPacketROIChnanelCfg", nullptr, 24, false),
        Case<CPacketROICfg>("CPacketROICfg", nullptr, 8),
        Case<CPacketStreamROIChannel>("CPacketStreamROIChannel", nullptr, 12),
        Case<CPacketStreamROICfgArray>("CPacketStreamROICfgArray", "DevROICfg", 4),
    };
    // Returns the one shared table. The function is inline, so each source file that includes the
    // header reaches the same static object rather than a private copy.
    return cases;
}

// Both halves, for the checks every record passes alike.
inline const std::vector<RecordCase>& AllCases()
{
    // Filled by a lambda that is called on the spot, so the joining runs once, under the
    // language's guard for local statics, and the result can be const. Building it on first use
    // also means that the two source tables are complete by then, even if the call comes while
    // other static objects are still being set up.
    static const std::vector<RecordCase> all = [] {
        // Works on its own copy, so appending the second half does not lengthen the table Cases()
        // gives to its other callers.
        std::vector<RecordCase> cases = Cases();
        // Both calls must refer to the same vector for the range to be valid, which holds because
        // PictureCases() returns a reference to its static. Returning by value would pair
        // iterators of two different temporaries. Rows are appended after the first half in table
        // order and without a check for duplicates, so a class listed in both halves would be
        // tested twice.
        cases.insert(cases.end(), PictureCases().begin(), PictureCases().end());
        return cases;
    }();
    return all;
}

} // namespace cfg_test
