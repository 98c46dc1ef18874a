/*
 * Configuration forms of the device area: identity, extended identity and
 * user-defined data, channel state, maintenance, protocol, snapshot capability,
 * device configuration (daylight saving, date and time, system settings,
 * recording settings), installation info and storage.
 *
 * Every form is the flat block that Kestrion_GetConfig fills and Kestrion_SetConfig
 * reads, little-endian with natural alignment. The first word of every block is
 * its valid flag: a get tells which blocks the device supplied, and a set sends a
 * block only when the host wrote 1 there. Members named Reserved are not carried
 * unless their comment says so.
 *
 * Included by kestrion.h.
 */
/* Included on its own, this header still brings in the whole interface in its order. */
#include "kestrion.h"

#ifndef KESTRIONCFGDEVICE_H
#define KESTRIONCFGDEVICE_H


/* ---- shared blocks --------------------------------------------------------------- */

/* A date and time, six numbers; no valid flag. */
typedef struct KestrionCfgTime {
    int32_t Year;
    int32_t Month;
    int32_t Day;
    int32_t Hour;
    int32_t Minute;
    int32_t Second;
} KestrionCfgTime;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgTime) == 24, "KestrionCfgTime size");

/*
 * A name of 21 16-bit characters with its rendered dot lattice and font.
 * Width and Height give the lattice in dots; Lattice holds rows of
 * ceil(Width/8) bytes.
 */
typedef struct KestrionCfgNameBlock {
    uint32_t Valid;
    uint16_t Name[21];
    uint8_t Reserved[2];
    int32_t CharSet;
    int32_t Width;
    int32_t Height;
    uint8_t Lattice[720];
    uint32_t FontValid;
    char FontName[32];
    int32_t FontStyle;
    int32_t FontSize;
} KestrionCfgNameBlock;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgNameBlock) == 824, "KestrionCfgNameBlock size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNameBlock, Reserved) == 46, "KestrionCfgNameBlock.Reserved");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNameBlock, CharSet) == 48, "KestrionCfgNameBlock.CharSet");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNameBlock, Lattice) == 60, "KestrionCfgNameBlock.Lattice");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNameBlock, FontValid) == 780, "KestrionCfgNameBlock.FontValid");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNameBlock, FontName) == 784, "KestrionCfgNameBlock.FontName");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNameBlock, FontStyle) == 816, "KestrionCfgNameBlock.FontStyle");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNameBlock, FontSize) == 820, "KestrionCfgNameBlock.FontSize");

/* ---- device identity (get 123, set 124; selector 0xFFFFFFFF) --------------------- */

typedef struct KestrionCfgDeviceInfo {
    uint32_t Valid;
    uint32_t BoardType;
    char TypeName[32];
    char SerialNum[32];
    char HardwareVersion[32];
    char SoftwareVersion[32];
    char DspVersion[32];
    uint8_t VideoInChannels;
    uint8_t AudioInChannels;
    uint8_t AlarmInChannels;
    uint8_t AlarmOutChannels;
    uint8_t VGAChannels;
    uint8_t SpotOutChannels;
    uint8_t VoiceInChannels;
    uint8_t Reserved;
} KestrionCfgDeviceInfo;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDeviceInfo) == 176, "KestrionCfgDeviceInfo size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceInfo, TypeName) == 8, "KestrionCfgDeviceInfo.TypeName");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceInfo, SerialNum) == 40, "KestrionCfgDeviceInfo.SerialNum");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceInfo, HardwareVersion) == 72, "KestrionCfgDeviceInfo.HardwareVersion");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceInfo, SoftwareVersion) == 104, "KestrionCfgDeviceInfo.SoftwareVersion");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceInfo, DspVersion) == 136, "KestrionCfgDeviceInfo.DspVersion");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceInfo, VideoInChannels) == 168, "KestrionCfgDeviceInfo.VideoInChannels");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceInfo, VoiceInChannels) == 174, "KestrionCfgDeviceInfo.VoiceInChannels");

/* ---- extended identity (get 157, set 158; selector 0xFFFFFFFF) ------------------- */

/* The per-channel switch of the device's encoding feature. */
typedef struct KestrionCfgDeviceInfoEx {
    uint32_t Valid;
    uint32_t EnableAVC[32];
} KestrionCfgDeviceInfoEx;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDeviceInfoEx) == 132, "KestrionCfgDeviceInfoEx size");

/* ---- user-defined data (get 157, set 158; selector 1) ---------------------------- */

/* Data: a zero-terminated text of at most 10239 characters; all 10240 bytes travel. */
typedef struct KestrionCfgUserDefined {
    uint32_t Valid;
    char Data[10240];
} KestrionCfgUserDefined;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgUserDefined) == 10244, "KestrionCfgUserDefined size");

/* ---- channel state (get 129, set 130; selector 0xFFFFFFFF) ----------------------- */

typedef struct KestrionCfgChannelState {
    uint32_t Valid;
    int32_t VideoBitrate;
    int32_t ChildVideoBitrate;
    int32_t VGAVideoBitrate;
    int32_t UseAuxVideoStream;
    int32_t UseVGAVideoStream;
    int32_t RecordType; /* the device defines the record types */
    int32_t ViLost;
    int32_t Motion;
} KestrionCfgChannelState;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgChannelState) == 36, "KestrionCfgChannelState size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgChannelState, VGAVideoBitrate) == 12, "KestrionCfgChannelState.VGAVideoBitrate");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgChannelState, UseAuxVideoStream) == 16, "KestrionCfgChannelState.UseAuxVideoStream");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgChannelState, Motion) == 32, "KestrionCfgChannelState.Motion");

typedef struct KestrionCfgDeviceState {
    uint32_t Valid;
    KestrionCfgChannelState Channel[32];
} KestrionCfgDeviceState;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDeviceState) == 1156, "KestrionCfgDeviceState size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceState, Channel) == 4, "KestrionCfgDeviceState.Channel");

/* ---- maintenance schedule (get 131, set 132; selector 0xFFFFFFFF) ---------------- */

typedef struct KestrionCfgMaintenance {
    uint32_t Valid;
    uint32_t CommonValid;
    int32_t Enable;
    int32_t Mode;
    int32_t WeekDayMask;
    KestrionCfgTime Time;
} KestrionCfgMaintenance;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgMaintenance) == 44, "KestrionCfgMaintenance size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgMaintenance, Time) == 20, "KestrionCfgMaintenance.Time");

/* ---- protocol (get 137, set 138; selector 0xFFFFFFFF) ---------------------------- */

/* ProtocolName: the protocol as a number. */
typedef struct KestrionCfgProtocol {
    uint32_t Valid;
    uint32_t ProtocolName;
} KestrionCfgProtocol;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgProtocol) == 8, "KestrionCfgProtocol size");

/* ---- snapshot capability (get 161 only; selector 0xFFFFFFFF) --------------------- */

/*
 * A get writes KESTRION_CFG_ALARM_EX_BYTES bytes, up to and with DynReso; the two
 * bytes after it are left as the caller cleared them.
 */
typedef struct KestrionCfgAlarmEx {
    uint32_t Valid;
    uint32_t SnapshotValid;
    int32_t Resolution;
    uint16_t DynReso;
    uint8_t Reserved[2];
} KestrionCfgAlarmEx;

#define KESTRION_CFG_ALARM_EX_BYTES 14
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgAlarmEx) == 16, "KestrionCfgAlarmEx size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgAlarmEx, DynReso) == 12, "KestrionCfgAlarmEx.DynReso");

/* ---- device configuration (get 125, set 126; selector 0xFFFFFFFF) ---------------- */

/* One end of a daylight-saving period in week form. */
typedef struct KestrionCfgWeekDST {
    uint32_t Valid;
    uint8_t Month;
    uint8_t Week;
    uint8_t Day;
    uint8_t Hour;
    uint8_t Minute;
    uint8_t Second;
    uint8_t Reserved[2]; /* carried with the block */
} KestrionCfgWeekDST;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgWeekDST) == 12, "KestrionCfgWeekDST size");

typedef struct KestrionCfgNTP {
    uint32_t Valid;
    int32_t Enable;
    char Server[256];
} KestrionCfgNTP;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgNTP) == 264, "KestrionCfgNTP size");

/* Date and time with their formats, the time zone and the time server. */
typedef struct KestrionCfgSysDateTime {
    uint32_t Valid;
    int32_t DateFormat;
    int32_t TimeFormat;
    uint32_t TimeZone;
    KestrionCfgTime DateTime;
    KestrionCfgNTP NTP;
    int32_t EnableTimeZoneV2;
    int32_t TimeZoneV2;
    uint8_t Reserved[248]; /* carried with the block */
} KestrionCfgSysDateTime;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgSysDateTime) == 560, "KestrionCfgSysDateTime size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSysDateTime, DateTime) == 16, "KestrionCfgSysDateTime.DateTime");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSysDateTime, NTP) == 40, "KestrionCfgSysDateTime.NTP");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSysDateTime, EnableTimeZoneV2) == 304, "KestrionCfgSysDateTime.EnableTimeZoneV2");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSysDateTime, Reserved) == 312, "KestrionCfgSysDateTime.Reserved");

/* General system settings with the device's name. */
typedef struct KestrionCfgSysNormal {
    uint32_t Valid;
    KestrionCfgNameBlock Name;
    uint32_t DeviceId;
    uint32_t VideoStandard;
    uint32_t Language;
    uint32_t LogoutDelay;
    uint32_t ScreenSaverDelay;
    uint32_t Contrast;
    uint8_t Reserved[256]; /* carried with the block */
} KestrionCfgSysNormal;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgSysNormal) == 1108, "KestrionCfgSysNormal size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSysNormal, Name) == 4, "KestrionCfgSysNormal.Name");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSysNormal, DeviceId) == 828, "KestrionCfgSysNormal.DeviceId");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSysNormal, Contrast) == 848, "KestrionCfgSysNormal.Contrast");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSysNormal, Reserved) == 852, "KestrionCfgSysNormal.Reserved");

typedef struct KestrionCfgRecordAdvanced {
    uint32_t Valid;
    int32_t Overwrite;
    int32_t Mode;
    int32_t AudioIn;
    uint8_t Reserved[252]; /* carried with the block */
} KestrionCfgRecordAdvanced;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRecordAdvanced) == 268, "KestrionCfgRecordAdvanced size");

typedef struct KestrionCfgDeviceCfg {
    uint32_t Valid;
    uint32_t DSTValid;
    int32_t EnableDST;
    KestrionCfgTime StartTime;
    KestrionCfgTime EndTime;
    int32_t DSTBias;
    int32_t DSTMode;
    KestrionCfgWeekDST WeekStart;
    KestrionCfgWeekDST WeekEnd;
    KestrionCfgSysDateTime SysDateTime;
    KestrionCfgSysNormal Normal;
    KestrionCfgRecordAdvanced RecordAdvanced;
} KestrionCfgDeviceCfg;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDeviceCfg) == 2028, "KestrionCfgDeviceCfg size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceCfg, StartTime) == 12, "KestrionCfgDeviceCfg.StartTime");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceCfg, EndTime) == 36, "KestrionCfgDeviceCfg.EndTime");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceCfg, DSTBias) == 60, "KestrionCfgDeviceCfg.DSTBias");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceCfg, DSTMode) == 64, "KestrionCfgDeviceCfg.DSTMode");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceCfg, WeekStart) == 68, "KestrionCfgDeviceCfg.WeekStart");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceCfg, WeekEnd) == 80, "KestrionCfgDeviceCfg.WeekEnd");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceCfg, SysDateTime) == 92, "KestrionCfgDeviceCfg.SysDateTime");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceCfg, Normal) == 652, "KestrionCfgDeviceCfg.Normal");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceCfg, RecordAdvanced) == 1760, "KestrionCfgDeviceCfg.RecordAdvanced");

/* ---- installation info (get 125, set 126; selector 0x80) ------------------------- */

typedef struct KestrionCfgInstallInfo {
    uint32_t Valid;
    char CompanyName[21];
    uint8_t Reserved1[3];
    char CompanyNumber[21];
    uint8_t Reserved2[3];
    KestrionCfgTime InstallDate;
    KestrionCfgTime MaintenanceDate;
} KestrionCfgInstallInfo;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgInstallInfo) == 100, "KestrionCfgInstallInfo size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgInstallInfo, CompanyNumber) == 28, "KestrionCfgInstallInfo.CompanyNumber");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgInstallInfo, InstallDate) == 52, "KestrionCfgInstallInfo.InstallDate");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgInstallInfo, MaintenanceDate) == 76, "KestrionCfgInstallInfo.MaintenanceDate");

/* ---- storage (get 127, set 128; selector 0xFFFFFFFF) ----------------------------- */

typedef struct KestrionCfgDisk {
    uint32_t Valid;
    uint32_t BusId;
    char ProductType[21];
    uint8_t Reserved1[3];
    int32_t Status;
    uint32_t Total;
    uint32_t Available;
    int32_t Type;
    int32_t Magic;
    uint8_t Reserved2[256]; /* carried with the entry */
} KestrionCfgDisk;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDisk) == 308, "KestrionCfgDisk size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDisk, Status) == 32, "KestrionCfgDisk.Status");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDisk, Magic) == 48, "KestrionCfgDisk.Magic");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDisk, Reserved2) == 52, "KestrionCfgDisk.Reserved2");

/* All 32 partition names travel whatever PartitionCount says. */
typedef struct KestrionCfgDiskGroup {
    uint32_t Valid;
    int32_t Enable;
    int32_t GroupType;
    int32_t BindChannelMask;
    int32_t DataKeepTime;
    int32_t PartitionCount;
    char PartitionList[32][16];
} KestrionCfgDiskGroup;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDiskGroup) == 536, "KestrionCfgDiskGroup size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDiskGroup, PartitionList) == 24, "KestrionCfgDiskGroup.PartitionList");

/* Reserved (bytes 4 to 10243) is neither written by a get nor read by a set. */
typedef struct KestrionCfgStorage {
    uint32_t Valid;
    uint8_t Reserved[10240];
    KestrionCfgDisk Disk[16];
    KestrionCfgDiskGroup DiskGroup[8];
} KestrionCfgStorage;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgStorage) == 19460, "KestrionCfgStorage size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgStorage, Disk) == 10244, "KestrionCfgStorage.Disk");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgStorage, DiskGroup) == 15172, "KestrionCfgStorage.DiskGroup");

/* ---- application feature block (get 200, set 201; any selector) ------------------ */

/*
 * The host's buffer holds the opaque block itself, ConfigLen bytes, with no valid
 * flag. A get whose text decodes to more than KESTRION_CFG_APP_FEATURE_MAX bytes is
 * refused whole: ConfigLen 0 and the buffer left cleared. A set can carry less than
 * that: its Base64 text must fit one request of 524,252 bytes, so one set carries at
 * most KESTRION_CFG_APP_FEATURE_SET_MAX bytes (measured with a one-digit selector); a
 * larger set returns 1 and sends nothing.
 */
#define KESTRION_CFG_APP_FEATURE_MAX 0x80000
#define KESTRION_CFG_APP_FEATURE_SET_MAX 339378

#endif /* KESTRIONCFGDEVICE_H */
