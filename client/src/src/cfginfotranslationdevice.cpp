// The device area of the configuration translation: identity (123/124), extended
// identity and user-defined data (157/158), channel state (129/130), maintenance
// (131/132), protocol (137/138), snapshot capability (161), device configuration
// and installation (125/126), storage (127/128) and the feature block (200/201),
// with their host forms (kestrioncfgdevice.h). Ids 133 and 134 are known and move
// nothing, so they have no row.
#include <cstddef>
#include <cstring>

#include "cfginfopacketalarm.h"
#include "cfginfopacketdevice.h"
#include "cfginfopacketplatform.h"
#include "cfginfopacketstorage.h"
#include "cfginfotranslation.h"
#include "cfginfotranslationdevice.h"
#include "kestrion.h"

namespace ZEP_CmdPacket {
namespace {

// A record whose host form is its body, byte for byte.
#define KST_CFG_WHOLE_BODY(NAME, R, HOST)                                                      \
    static_assert(sizeof(R::Body) == sizeof(HOST), #R " body is its host form");              \
    constexpr CfgHostField k##NAME##Fields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(HOST))};       \
    KST_CFG_FORM(kForm##NAME, R, sizeof(HOST), k##NAME##Fields)

KST_CFG_WHOLE_BODY(DeviceInfo, CPacketDeviceInfo, KestrionCfgDeviceInfo);
KST_CFG_WHOLE_BODY(UserDefined, CPacketUserDefinedCfg, KestrionCfgUserDefined);
KST_CFG_WHOLE_BODY(Time, CPacketTime, KestrionCfgTime);
KST_CFG_WHOLE_BODY(WeekDST, CPacketQKDST, KestrionCfgWeekDST);
KST_CFG_WHOLE_BODY(SysDateTime, CPacketSysDateTime, KestrionCfgSysDateTime);
KST_CFG_WHOLE_BODY(SysNormal, CPacketSysNormal, KestrionCfgSysNormal);
KST_CFG_WHOLE_BODY(RecordAdvanced, CPacketSysRecordAdvanced, KestrionCfgRecordAdvanced);
KST_CFG_WHOLE_BODY(Disk, CPacketDiskCommon, KestrionCfgDisk);
KST_CFG_WHOLE_BODY(DiskGroup, CPacketDiskGroup, KestrionCfgDiskGroup);

#undef KST_CFG_WHOLE_BODY

// The valid flag alone; the switches are copied by the row's hook (items of numbers).
constexpr CfgHostField kDeviceInfoExFields[] = {KST_CFG_HOST_BLOCK(0, 0, 4)};
KST_CFG_FORM(kFormDeviceInfoEx, CPacketDeviceInfoEx, sizeof(KestrionCfgDeviceInfoEx), kDeviceInfoExFields);

// Field by field: the host puts the VGA bit rate before the auxiliary stream switch.
#define KST_CHANNEL(F) KST_CFG_HOST_NUMBER(tagChannelStateBody, F, offsetof(KestrionCfgChannelState, F))
constexpr CfgHostField kChannelStateFields[] = {
    KST_CFG_HOST_NUMBER(tagChannelStateBody, m_bValid, offsetof(KestrionCfgChannelState, Valid)),
    KST_CHANNEL(VideoBitrate),
    KST_CHANNEL(ChildVideoBitrate),
    KST_CHANNEL(VGAVideoBitrate),
    KST_CHANNEL(UseAuxVideoStream),
    KST_CHANNEL(UseVGAVideoStream),
    KST_CHANNEL(RecordType),
    KST_CHANNEL(ViLost),
    KST_CHANNEL(Motion),
};
#undef KST_CHANNEL
KST_CFG_FORM(kFormChannelState, CPacketChannelState, sizeof(KestrionCfgChannelState), kChannelStateFields);

constexpr CfgHostField kDeviceStateFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketDeviceState, ChannelStateArray, offsetof(KestrionCfgDeviceState, Channel),
                       kFormChannelState, 32, sizeof(KestrionCfgChannelState)),
};
KST_CFG_FORM(kFormDeviceState, CPacketDeviceState, sizeof(KestrionCfgDeviceState), kDeviceStateFields);

// The common part's four words, then its time, from the common part's valid word on.
constexpr uint32_t kCommon = offsetof(KestrionCfgMaintenance, CommonValid);
static_assert(sizeof(tagMaintenanceCommonBody) == offsetof(KestrionCfgMaintenance, Time) - kCommon,
              "maintenance words");
constexpr CfgHostField kMaintenanceCommonFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, sizeof(tagMaintenanceCommonBody)),
    KST_CFG_HOST_RECORD(CPacketMaintenanceCommon, SySTime, offsetof(KestrionCfgMaintenance, Time) - kCommon, kFormTime),
};
KST_CFG_FORM(kFormMaintenanceCommon, CPacketMaintenanceCommon, sizeof(KestrionCfgMaintenance) - kCommon,
             kMaintenanceCommonFields);
constexpr CfgHostField kMaintenanceFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_RECORD(CPacketMaintenance, MaintenanceCommon, kCommon, kFormMaintenanceCommon),
};
KST_CFG_FORM(kFormMaintenance, CPacketMaintenance, sizeof(KestrionCfgMaintenance), kMaintenanceFields);

// A get leaves the valid flag in the first word; a set copies that word into the
// valid flag and the reserved word alike.
constexpr CfgHostField kProtocolFields[] = {
    KST_CFG_HOST_NUMBER(tagProtocolBody, m_bValid, offsetof(KestrionCfgProtocol, Valid)),
    KST_CFG_HOST_NUMBER(tagProtocolBody, Reserved, offsetof(KestrionCfgProtocol, Valid), CFG_WAY_SET),
    KST_CFG_HOST_NUMBER(tagProtocolBody, ProtocolName, offsetof(KestrionCfgProtocol, ProtocolName)),
};
KST_CFG_FORM(kFormProtocol, CPacketProtocol, sizeof(KestrionCfgProtocol), kProtocolFields);

// Get only, 14 bytes: the capability's flag, resolution and 16-bit value.
constexpr uint32_t kSnapshot = offsetof(KestrionCfgAlarmEx, SnapshotValid);
static_assert(offsetof(KestrionCfgAlarmEx, DynReso) - kSnapshot == offsetof(tagSnapshotCapBody, dyn_reso),
              "snapshot block");
constexpr CfgHostField kSnapshotFields[] = {KST_CFG_HOST_BLOCK(0, 0, KESTRION_CFG_ALARM_EX_BYTES - kSnapshot)};
KST_CFG_FORM(kFormSnapshot, CPacketSnapshotCap, KESTRION_CFG_ALARM_EX_BYTES - kSnapshot, kSnapshotFields);
constexpr CfgHostField kAlarmExFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4, CFG_WAY_GET),
    KST_CFG_HOST_RECORD(CPacketAlarmCfgEx, snapshot_cap, kSnapshot, kFormSnapshot, CFG_WAY_GET),
};
KST_CFG_FORM(kFormAlarmEx, CPacketAlarmCfgEx, KESTRION_CFG_ALARM_EX_BYTES, kAlarmExFields);

// Daylight saving field by field, from its valid word on.
constexpr uint32_t kDST = offsetof(KestrionCfgDeviceCfg, DSTValid);
#define KST_DST_AT(F) (offsetof(KestrionCfgDeviceCfg, F) - kDST)
static_assert(KST_DST_AT(StartTime) == offsetof(tagDSTBody, mode), "valid word and switch before the dates");
constexpr CfgHostField kDSTFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, KST_DST_AT(StartTime)),
    KST_CFG_HOST_RECORD(CPacketDST, StartTime, KST_DST_AT(StartTime), kFormTime),
    KST_CFG_HOST_RECORD(CPacketDST, EndTime, KST_DST_AT(EndTime), kFormTime),
    KST_CFG_HOST_NUMBER(tagDSTBody, DSTBias, KST_DST_AT(DSTBias)),
    KST_CFG_HOST_NUMBER(tagDSTBody, mode, KST_DST_AT(DSTMode)),
    KST_CFG_HOST_RECORD(CPacketDST, wm_start, KST_DST_AT(WeekStart), kFormWeekDST),
    KST_CFG_HOST_RECORD(CPacketDST, wm_end, KST_DST_AT(WeekEnd), kFormWeekDST),
};
#undef KST_DST_AT
KST_CFG_FORM(kFormDST, CPacketDST, offsetof(KestrionCfgDeviceCfg, SysDateTime) - kDST, kDSTFields);

// Daylight saving, then the three blocks whole: the date and system records' own
// copies of their members, and the recording settings.
constexpr CfgHostField kDeviceCfgFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_RECORD(CPacketDeviceCfg, DST, kDST, kFormDST),
    KST_CFG_HOST_RECORD(CPacketDeviceCfg, SysDateTime, offsetof(KestrionCfgDeviceCfg, SysDateTime), kFormSysDateTime),
    KST_CFG_HOST_RECORD(CPacketDeviceCfg, Normal, offsetof(KestrionCfgDeviceCfg, Normal), kFormSysNormal),
    KST_CFG_HOST_RECORD(CPacketDeviceCfg, RecordAdvanced, offsetof(KestrionCfgDeviceCfg, RecordAdvanced),
                        kFormRecordAdvanced),
};
KST_CFG_FORM(kFormDeviceCfg, CPacketDeviceCfg, sizeof(KestrionCfgDeviceCfg), kDeviceCfgFields);

constexpr CfgHostField kInstallInfoFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_TEXT(tagInstallInfoBody, com_name, offsetof(KestrionCfgInstallInfo, CompanyName)),
    KST_CFG_HOST_TEXT(tagInstallInfoBody, com_num, offsetof(KestrionCfgInstallInfo, CompanyNumber)),
    KST_CFG_HOST_RECORD(CPacketInstallInfo, Ins_Date, offsetof(KestrionCfgInstallInfo, InstallDate), kFormTime),
    KST_CFG_HOST_RECORD(CPacketInstallInfo, Main_Date, offsetof(KestrionCfgInstallInfo, MaintenanceDate), kFormTime),
};
KST_CFG_FORM(kFormInstallInfo, CPacketInstallInfo, sizeof(KestrionCfgInstallInfo), kInstallInfoFields);

// The work mode is never copied; each disk and group entry travels whole.
constexpr CfgHostField kStorageFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketStorageCfg, disk, offsetof(KestrionCfgStorage, Disk), kFormDisk, 16,
                       sizeof(KestrionCfgDisk)),
    KST_CFG_HOST_ARRAY(CPacketStorageCfg, DiskGroupArray, offsetof(KestrionCfgStorage, DiskGroup), kFormDiskGroup, 8,
                       sizeof(KestrionCfgDiskGroup)),
};
KST_CFG_FORM(kFormStorage, CPacketStorageCfg, sizeof(KestrionCfgStorage), kStorageFields);

// The encoding switches are items of numbers: get writes them after the copy,
// set reads them before the encode.
void DeviceInfoExHook(CfgCall& call, ECfgRowStage eStage)
{
    if (call.record == nullptr || (call.get ? eStage != CFG_ROW_AFTER : eStage != CFG_ROW_BEFORE))
        return;
    CPacketDeviceInfoEx& record = static_cast<CPacketDeviceInfoEx&>(*call.record);
    uint8_t* pSwitches = reinterpret_cast<uint8_t*>(call.body.m_acConfig) + offsetof(KestrionCfgDeviceInfoEx, EnableAVC);
    for (int32_t i = 0; i < 32; ++i) {
        if (call.get)
            memcpy(pSwitches + 4 * i, &record.nEnableAVC[i], 4);
        else
            memcpy(&record.nEnableAVC[i], pSwitches + 4 * i, 4);
    }
}

// The feature block: the host's buffer holds the bytes themselves, ConfigLen long.
// It has no valid word, so its length is the only sign of data: a get hands over
// the reply's block or none (ConfigLen 0, the buffer zero), never an earlier one,
// and a set takes the whole block from the host (the record is made for each call).
void AppFeatureHook(CfgCall& call, ECfgRowStage eStage)
{
    if (call.record == nullptr)
        return;
    CPacketAppFeatureCfg& record = static_cast<CPacketAppFeatureCfg&>(*call.record);
    if (call.get && eStage == CFG_ROW_BEFORE) {
        record.AppFeature.BeforeDecode();
    } else if (call.get && eStage == CFG_ROW_AFTER) {
        uint32_t dwLength = 0;
        CfgAppFeatureGet(record, call.body.m_acConfig, CPacketCfgInfo::CONFIG_BUFFER_SIZE, &dwLength);
        call.body.ConfigLen = dwLength;
    } else if (!call.get && eStage == CFG_ROW_BEFORE) {
        const uint32_t dwLength =
            call.body.ConfigLen < CPacketCfgInfo::CONFIG_BUFFER_SIZE ? call.body.ConfigLen : CPacketCfgInfo::CONFIG_BUFFER_SIZE;
        CfgAppFeatureSet(record, call.body.m_acConfig, dwLength);
    }
}

constexpr uint32_t A = CFG_SELECTOR_ALL;

constexpr CfgRow kRows[] = {
    KST_CFG_ROW_STATIC(123, 124, A, CFG_STATIC_DEVICE_INFO, nullptr, kFormDeviceInfo),
    CfgRow{157, 158, A, CFG_STATIC_DEVICE_INFO_EX, nullptr, nullptr, &kFormDeviceInfoEx, &DeviceInfoExHook},
    KST_CFG_ROW_LOCAL(157, 158, 0x1, CPacketUserDefinedCfg, nullptr, kFormUserDefined),
    KST_CFG_ROW_STATIC(129, 130, A, CFG_STATIC_DEVICE_STATE, nullptr, kFormDeviceState),
    KST_CFG_ROW_STATIC(131, 132, A, CFG_STATIC_MAINTENANCE, nullptr, kFormMaintenance),
    KST_CFG_ROW_STATIC(137, 138, A, CFG_STATIC_PROTOCOL, nullptr, kFormProtocol),
    KST_CFG_ROW_LOCAL(161, 0, A, CPacketAlarmCfgEx, nullptr, kFormAlarmEx),
    KST_CFG_ROW_STATIC(125, 126, A, CFG_STATIC_DEVICE_CFG, nullptr, kFormDeviceCfg),
    KST_CFG_ROW_LOCAL(125, 126, 0x80, CPacketInstallInfo, nullptr, kFormInstallInfo),
    KST_CFG_ROW_STATIC(127, 128, A, CFG_STATIC_STORAGE_CFG, nullptr, kFormStorage),
    CfgRow{200, 201, A, CFG_STATIC_APP_FEATURE_CFG, nullptr, nullptr, nullptr, &AppFeatureHook},
};

constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_DEVICE_INFO, CPacketDeviceInfo),
    KST_CFG_STATIC(CFG_STATIC_DEVICE_INFO_EX, CPacketDeviceInfoEx),
    KST_CFG_STATIC(CFG_STATIC_DEVICE_STATE, CPacketDeviceState),
    KST_CFG_STATIC(CFG_STATIC_MAINTENANCE, CPacketMaintenance),
    KST_CFG_STATIC(CFG_STATIC_PROTOCOL, CPacketProtocol),
    KST_CFG_STATIC(CFG_STATIC_DEVICE_CFG, CPacketDeviceCfg),
    KST_CFG_STATIC(CFG_STATIC_STORAGE_CFG, CPacketStorageCfg),
    KST_CFG_STATIC_PER_CALL(CFG_STATIC_APP_FEATURE_CFG, CPacketAppFeatureCfg),
};

} // namespace

uint32_t CfgAppFeatureGet(CPacketAppFeatureCfg& record, void* pHost, uint32_t dwCapacity, uint32_t* pdwLength)
{
    uint32_t dwLength = 0;
    if (record.AppFeature.Read(pHost, dwCapacity, &dwLength) != 0 || dwLength > dwCapacity) {
        memset(pHost, 0, dwCapacity);
        *pdwLength = 0;
        return 1;
    }
    *pdwLength = dwLength;
    return 0;
}

uint32_t CfgAppFeatureSet(CPacketAppFeatureCfg& record, const void* pHost, uint32_t dwLength)
{
    record.m_Body.m_bValid = 1;
    if (record.AppFeature.Write(pHost, dwLength) == 0)
        return 0;
    // A refused block must not go out as the text an earlier call left: the
    // record is written as its empty element instead.
    record.m_Body.m_bValid = 0;
    return 1;
}

KST_CFG_AREA_DEFINE(Device, kRows, kStatics);

} // namespace ZEP_CmdPacket
