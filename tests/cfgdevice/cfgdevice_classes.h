// Every configuration record class of the device, storage, alarm and platform
// areas, in one table that the table test and the record fuzz target share.
#pragma once
#include <vector>

#include "cfginfopacketalarm.h"
#include "cfginfopacketdevice.h"
#include "cfginfopacketplatform.h"
#include "cfginfopacketstorage.h"
#include "cfgrecords/cfg_classes.h"

namespace cfgdevice_test {

using cfg_test::Case;
using cfg_test::RecordCase;
using namespace ZEP_CmdPacket;

// Builds the list that pairs each device-area record type with its class name, an element name or
// null, and a number, and hands out one shared list by reference. Being an inline function, it
// yields the same list in every source file that includes it, so a record added here reaches all
// users at once. The number is not the size of the host block: CPacketDeviceCfg has 4 here, while
// its host form spans 2028 bytes.
inline const std::vector<RecordCase>& DeviceCases()
{
    // A function-local static is built on the first call, once even if several threads arrive
    // together, so it does not depend on the order in which other globals are initialised. The
    // reference stays valid until static objects are destroyed at exit. The type argument and the
    // name string are written separately, so a new row must keep the two in step.
    // CPacketAppFeatureCfg is the one row that passes a fourth argument, false; the others take
    // the default.
    static const std::vector<RecordCase> cases = {
        Case<CPacketNTP>("CPacketNTP", "NTP", 264),
        Case<CPacketQKDST>("CPacketQKDST", nullptr, 12),
        Case<CPacketDST>("CPacketDST", "DST", 16),
        Case<CPacketSysDateTime>("CPacketSysDateTime", "SysDateTime", 560),
        Case<CPacketSysNormal>("CPacketSysNormal", "Normal", 1108),
        Case<CPacketAuthority>("CPacketAuthority", "auth", 44),
        Case<CPacketQKUser>("CPacketQKUser", nullptr, 268),
        Case<CPacketSysRecordAdvanced>("CPacketSysRecordAdvanced", "RecordAdvanced", 268),
        Case<CPacketInstallInfo>("CPacketInstallInfo", "ins_info", 48),
        Case<CPacketRecordTimeInfo>("CPacketRecordTimeInfo", "Rec_tim_Info", 4),
        Case<CPacketDeviceInfo>("CPacketDeviceInfo", "DeviceInfo", 176),
        Case<CPacketDeviceInfoEx>("CPacketDeviceInfoEx", "Velocodec", 4),
        Case<CPacketDeviceCfg>("CPacketDeviceCfg", "DeviceCfg", 4),
        Case<CPacketChannelState>("CPacketChannelState", nullptr, 36),
        Case<CPacketDeviceState>("CPacketDeviceState", "DeviceState", 4),
        Case<CPacketMaintenanceCommon>("CPacketMaintenanceCommon", "MaintenanceCommon", 16),
        Case<CPacketMaintenance>("CPacketMaintenance", "Maintenance", 4),
        Case<CPacketDeviceCustom>("CPacketDeviceCustom", "DeviceCustom", 4),
        Case<CPacketThreshold>("CPacketThreshold", "Threshold", 24),
        Case<CPacketDownloadMode>("CPacketDownloadMode", "DownloadMode", 12),
        Case<CPacketAppFeatureCfg>("CPacketAppFeatureCfg", "AppFeatureConfig", 4, false),
        Case<CPacketUserDefinedCfg>("CPacketUserDefinedCfg", "UserDefineCfg", 10244),
        Case<CPacketDiskCommon>("CPacketDiskCommon", nullptr, 308),
        Case<CPacketDiskMark>("CPacketDiskMark", "DiskMark", 8),
        Case<CPacketDiskPartition>("CPacketDiskPartition", nullptr, 36),
        Case<CPacketDisk>("CPacketDisk", nullptr, 92),
        Case<CPacketDiskGroup>("CPacketDiskGroup", nullptr, 536),
        Case<CPacketStorageCfg>("CPacketStorageCfg", "StorageCfg", 4),
        Case<CPacketAlarmInChannel>("CPacketAlarmInChannel", nullptr, 8),
        Case<CPacketAlarmOutChannel>("CPacketAlarmOutChannel", nullptr, 8),
        Case<CPacketSystemException>("CPacketSystemException", nullptr, 12),
        Case<CPacketAlarmCapturePic>("CPacketAlarmCapturePic", "AlarmCapturePic", 20),
        Case<CPacketAlarmCfg>("CPacketAlarmCfg", "AlarmCfg", 4),
        Case<CPacketSnapshotCap>("CPacketSnapshotCap", "snapshot_cap", 12),
        Case<CPacketAlarmCfgEx>("CPacketAlarmCfgEx", "alarm_cfg_ex", 4),
        Case<CPacketNATStatus>("CPacketNATStatus", "NATStatus", 12),
        Case<CPacketVoiceParam>("CPacketVoiceParam", "VoiceParam", 52),
        Case<CPacketCMSStorage>("CPacketCMSStorage", "CMSStorage", 268),
        Case<CPacketDeviceID>("CPacketDeviceID", "DeviceID", 40),
        Case<CPacketTevo>("CPacketTevo", "Tevo", 4),
        Case<CPacketProtocol>("CPacketProtocol", "Protocol", 12),
    };
    return cases;
}

} // namespace cfgdevice_test
