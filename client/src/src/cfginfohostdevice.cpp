// The host forms of the device area over their records, and the walk of a form.
#include <cstddef>
#include <cstring>

#include "cfginfohost.h"
#include "cfginfopacketalarm.h"
#include "cfginfopacketdevice.h"
#include "cfginfopacketplatform.h"
#include "cfginfopacketstorage.h"
#include "kestrion.h"

namespace ZEP_CmdPacket
{
// Copies from the record to the host block, row by row. For item i a row's function gives the
// address in the record, and the host place is the offset plus i strides: with a stride of 4, item
// 5 lies 20 bytes behind the first. Host bytes that no row names are left as they were, and the
// block must be large enough for the form, since nothing here checks it.
void CfgHostGet(const CfgHostForm& form, IPacketBase& record, void* pHost)
{
    uint8_t* pBytes = static_cast<uint8_t*>(pHost);
    for (uint32_t r = 0; r < form.rowCount; ++r)
    {
        const CfgHostRow& row = form.rows[r];
        if ((row.way & CFG_HOST_GET) == 0)
            continue;
        for (uint32_t i = 0; i < row.count; ++i)
            memcpy(pBytes + row.hostOffset + i * row.hostStride, row.field(record, i), row.width);
    }
}

// The same walk in the other direction. Rows are applied in table order and the values are not
// checked, so a record takes whatever the host block holds.
void CfgHostSet(const CfgHostForm& form, IPacketBase& record, const void* pHost)
{
    const uint8_t* pBytes = static_cast<const uint8_t*>(pHost);
    for (uint32_t r = 0; r < form.rowCount; ++r)
    {
        const CfgHostRow& row = form.rows[r];
        if ((row.way & CFG_HOST_SET) == 0)
            continue;
        for (uint32_t i = 0; i < row.count; ++i)
            memcpy(row.field(record, i), pBytes + row.hostOffset + i * row.hostStride, row.width);
    }
}

namespace CfgHostDevice
{
namespace
{
// Takes the row count from the array itself, so it cannot differ from the table. The form keeps
// only a pointer to the rows, which is why each function declares its rows static.
template <uint32_t N>
constexpr CfgHostForm Form(const char* pszName, uint32_t dwSize, const CfgHostRow (&aRows)[N])
{
    return CfgHostForm{pszName, dwSize, aRows, N};
}
} // namespace

// The identity travels as the record's body, byte for byte.
const CfgHostForm& DeviceInfo()
{
    using C = CPacketDeviceInfo;
    // A single row at offset 0 carries the whole body. The assertion below compares sizes only, so
    // a change in the order of members on one side has to be made on the other by hand.
    static constexpr CfgHostRow kRows[] = {KST_CFG_HOST_FIELD(C, 0, m_Body)};
    static constexpr CfgHostForm kForm = Form("DeviceInfo", sizeof(KestrionCfgDeviceInfo), kRows);
    static_assert(sizeof(tagDeviceInfoBody) == sizeof(KestrionCfgDeviceInfo), "identity block");
    return kForm;
}

// The item values only; the items' own marks stay with the record.
const CfgHostForm& DeviceInfoEx()
{
    using C = CPacketDeviceInfoEx;
    // The second row stands for 32 values of 4 bytes, one behind the other on the host, each taken
    // from its own item of the record.
    static constexpr CfgHostRow kRows[] = {
        KST_CFG_HOST_FIELD(C, offsetof(KestrionCfgDeviceInfoEx, Valid), m_Body.m_bValid),
        KST_CFG_HOST(C, offsetof(KestrionCfgDeviceInfoEx, EnableAVC), 4, 32, 4, CFG_HOST_BOTH,
                     r.nEnableAVC[static_cast<int32_t>(i)]),
    };
    static constexpr CfgHostForm kForm = Form("Velocodec", sizeof(KestrionCfgDeviceInfoEx), kRows);
    return kForm;
}

const CfgHostForm& UserDefined()
{
    using C = CPacketUserDefinedCfg;
    // The data is copied as raw bytes; a NUL inside it does not end the copy.
    static constexpr CfgHostRow kRows[] = {
        KST_CFG_HOST_FIELD(C, offsetof(KestrionCfgUserDefined, Valid), m_Body.m_bValid),
        KST_CFG_HOST_FIELD(C, offsetof(KestrionCfgUserDefined, Data), m_Body.Data),
    };
    static constexpr CfgHostForm kForm = Form("UserDefineCfg", sizeof(KestrionCfgUserDefined), kRows);
    return kForm;
}

// Field by field: the host puts the VGA bit rate before the auxiliary stream switch.
const CfgHostForm& DeviceState()
{
    using C = CPacketDeviceState;
    using H = KestrionCfgChannelState;
    constexpr uint32_t kBase = offsetof(KestrionCfgDeviceState, Channel);
    constexpr uint32_t kStride = sizeof(H);
// Describes one 4-byte field of all 32 channels as one row. The stride is a whole channel block,
// so channel 3's value lies at the base plus the field's offset plus three blocks. The walk thus
// goes field by field over the channels, and since each row names both of its ends, the order of
// the rows does not matter.
#define KST_CHANNEL(F, B) \
    KST_CFG_HOST(C, kBase + offsetof(H, F), 4, 32, kStride, CFG_HOST_BOTH, r.ChannelStateArray[static_cast<int32_t>(i)].m_Body.B)
    static constexpr CfgHostRow kRows[] = {
        KST_CFG_HOST_FIELD(C, offsetof(KestrionCfgDeviceState, Valid), m_Body.m_bValid),
        KST_CHANNEL(Valid, m_bValid),
        KST_CHANNEL(VideoBitrate, VideoBitrate),
        KST_CHANNEL(ChildVideoBitrate, ChildVideoBitrate),
        KST_CHANNEL(VGAVideoBitrate, VGAVideoBitrate),
        KST_CHANNEL(UseAuxVideoStream, UseAuxVideoStream),
        KST_CHANNEL(UseVGAVideoStream, UseVGAVideoStream),
        KST_CHANNEL(RecordType, RecordType),
        KST_CHANNEL(ViLost, ViLost),
        KST_CHANNEL(Motion, Motion),
    };
#undef KST_CHANNEL
    static constexpr CfgHostForm kForm = Form("DeviceState", sizeof(KestrionCfgDeviceState), kRows);
    return kForm;
}

const CfgHostForm& Maintenance()
{
    using C = CPacketMaintenance;
    using H = KestrionCfgMaintenance;
    // The host block is flat while the record nests the common part, which has a valid flag of its
    // own. Both flags are copied separately, and neither is derived from the other.
    static constexpr CfgHostRow kRows[] = {
        KST_CFG_HOST_FIELD(C, offsetof(H, Valid), m_Body.m_bValid),
        KST_CFG_HOST_FIELD(C, offsetof(H, CommonValid), MaintenanceCommon.m_Body.m_bValid),
        KST_CFG_HOST_FIELD(C, offsetof(H, Enable), MaintenanceCommon.m_Body.Enable),
        KST_CFG_HOST_FIELD(C, offsetof(H, Mode), MaintenanceCommon.m_Body.Mode),
        KST_CFG_HOST_FIELD(C, offsetof(H, WeekDayMask), MaintenanceCommon.m_Body.WeekDayMask),
        KST_CFG_HOST_FIELD(C, offsetof(H, Time), MaintenanceCommon.SySTime.m_Body),
    };
    static constexpr CfgHostForm kForm = Form("Maintenance", sizeof(H), kRows);
    return kForm;
}

// A get leaves the valid flag in the first word; a set copies that word into the
// valid flag and the reserved word alike.
const CfgHostForm& Protocol()
{
    using C = CPacketProtocol;
    using H = KestrionCfgProtocol;
    // The first and second rows name the same host word. The second must stay set only: rows run
    // in order, so in a get it would overwrite the valid flag with the reserved word.
    static constexpr CfgHostRow kRows[] = {
        KST_CFG_HOST_FIELD(C, offsetof(H, Valid), m_Body.m_bValid),
        KST_CFG_HOST(C, offsetof(H, Valid), 4, 1, 0, CFG_HOST_SET, r.m_Body.Reserved),
        KST_CFG_HOST_FIELD(C, offsetof(H, ProtocolName), m_Body.ProtocolName),
    };
    static constexpr CfgHostForm kForm = Form("Protocol", sizeof(H), kRows);
    return kForm;
}

// Get only, 14 bytes: nothing after the 16-bit value.
const CfgHostForm& AlarmCfgEx()
{
    using C = CPacketAlarmCfgEx;
    using H = KestrionCfgAlarmEx;
    // The widths add up to 4 + 4 + 4 + 2 = 14 bytes. The size comes from a constant because sizeof
    // may include padding at the end of the structure. Since no row has the set bit, CfgHostSet
    // over this form changes nothing.
    static constexpr CfgHostRow kRows[] = {
        KST_CFG_HOST(C, offsetof(H, Valid), 4, 1, 0, CFG_HOST_GET, r.m_Body.m_bValid),
        KST_CFG_HOST(C, offsetof(H, SnapshotValid), 4, 1, 0, CFG_HOST_GET, r.snapshot_cap.m_Body.m_bValid),
        KST_CFG_HOST(C, offsetof(H, Resolution), 4, 1, 0, CFG_HOST_GET, r.snapshot_cap.m_Body.resolution),
        KST_CFG_HOST(C, offsetof(H, DynReso), 2, 1, 0, CFG_HOST_GET, r.snapshot_cap.m_Body.dyn_reso),
    };
    static constexpr CfgHostForm kForm = Form("alarm_cfg_ex", KESTRION_CFG_ALARM_EX_BYTES, kRows);
    return kForm;
}

// Daylight saving field by field, then the three blocks whole: the date and
// system records' own copies of their members, and the recording settings.
const CfgHostForm& DeviceCfg()
{
    using C = CPacketDeviceCfg;
    using H = KestrionCfgDeviceCfg;
    static constexpr CfgHostRow kRows[] = {
        KST_CFG_HOST_FIELD(C, offsetof(H, Valid), m_Body.m_bValid),
        KST_CFG_HOST_FIELD(C, offsetof(H, DSTValid), DST.m_Body.m_bValid),
        KST_CFG_HOST_FIELD(C, offsetof(H, EnableDST), DST.m_Body.EnableDST),
        KST_CFG_HOST_FIELD(C, offsetof(H, StartTime), DST.StartTime.m_Body),
        KST_CFG_HOST_FIELD(C, offsetof(H, EndTime), DST.EndTime.m_Body),
        KST_CFG_HOST_FIELD(C, offsetof(H, DSTBias), DST.m_Body.DSTBias),
        KST_CFG_HOST_FIELD(C, offsetof(H, DSTMode), DST.m_Body.mode),
        KST_CFG_HOST_FIELD(C, offsetof(H, WeekStart), DST.wm_start.m_Body),
        KST_CFG_HOST_FIELD(C, offsetof(H, WeekEnd), DST.wm_end.m_Body),
        KST_CFG_HOST_FIELD(C, offsetof(H, SysDateTime), SysDateTime.m_Body),
        KST_CFG_HOST_FIELD(C, offsetof(H, Normal), Normal.m_Body),
        KST_CFG_HOST_FIELD(C, offsetof(H, RecordAdvanced), RecordAdvanced.m_Body),
    };
    // These blocks are copied with one memcpy each, so a body that grows without its host form
    // must stop the build. Equal sizes do not prove equal order of members.
    static_assert(sizeof(tagSysDateTimeBody) == sizeof(KestrionCfgSysDateTime), "date and time block");
    static_assert(sizeof(tagSysNormalBody) == sizeof(KestrionCfgSysNormal), "system block");
    static_assert(sizeof(tagSysRecordAdvancedBody) == sizeof(KestrionCfgRecordAdvanced), "recording block");
    static_assert(sizeof(tagQKDSTBody) == sizeof(KestrionCfgWeekDST), "week-mode block");
    static constexpr CfgHostForm kForm = Form("DeviceCfg", sizeof(H), kRows);
    return kForm;
}

const CfgHostForm& InstallInfo()
{
    using C = CPacketInstallInfo;
    using H = KestrionCfgInstallInfo;
    // The two dates are records of their own inside the record, so their rows copy only the
    // bodies. The flag copied is the outer record's.
    static constexpr CfgHostRow kRows[] = {
        KST_CFG_HOST_FIELD(C, offsetof(H, Valid), m_Body.m_bValid),
        KST_CFG_HOST_FIELD(C, offsetof(H, CompanyName), m_Body.com_name),
        KST_CFG_HOST_FIELD(C, offsetof(H, CompanyNumber), m_Body.com_num),
        KST_CFG_HOST_FIELD(C, offsetof(H, InstallDate), Ins_Date.m_Body),
        KST_CFG_HOST_FIELD(C, offsetof(H, MaintenanceDate), Main_Date.m_Body),
    };
    static constexpr CfgHostForm kForm = Form("ins_info", sizeof(H), kRows);
    return kForm;
}

// The work mode is never copied; each disk and group entry travels whole.
const CfgHostForm& StorageCfg()
{
    using C = CPacketStorageCfg;
    using H = KestrionCfgStorage;
    // Stride and width are equal, so the entries lie side by side: disk 2 starts two entry sizes
    // behind the first. All 16 disks and 8 groups are copied, whether in use or not. The work mode
    // has no row, so a set leaves the record's value as it is.
    static constexpr CfgHostRow kRows[] = {
        KST_CFG_HOST_FIELD(C, offsetof(H, Valid), m_Body.m_bValid),
        KST_CFG_HOST(C, offsetof(H, Disk), sizeof(KestrionCfgDisk), 16, sizeof(KestrionCfgDisk), CFG_HOST_BOTH,
                     r.disk[static_cast<int32_t>(i)].m_Body),
        KST_CFG_HOST(C, offsetof(H, DiskGroup), sizeof(KestrionCfgDiskGroup), 8, sizeof(KestrionCfgDiskGroup),
                     CFG_HOST_BOTH, r.DiskGroupArray[static_cast<int32_t>(i)].m_Body),
    };
    static_assert(sizeof(tagDiskCommonBody) == sizeof(KestrionCfgDisk), "disk entry");
    static_assert(sizeof(tagDiskGroupBody) == sizeof(KestrionCfgDiskGroup), "disk-group entry");
    static constexpr CfgHostForm kForm = Form("StorageCfg", sizeof(H), kRows);
    return kForm;
}

uint32_t AppFeatureGet(CPacketAppFeatureCfg& record, void* pHost, uint32_t dwCapacity, uint32_t* pdwLength)
{
    uint32_t dwLength = 0;
    // The length is checked even when the read reports success, so a caller never gets a length
    // beyond its own block. On failure the whole block is cleared, leaving no partly read text
    // behind.
    if (record.AppFeature.Read(pHost, dwCapacity, &dwLength) != 0 || dwLength > dwCapacity)
    {
        memset(pHost, 0, dwCapacity);
        *pdwLength = 0;
        return 1;
    }
    *pdwLength = dwLength;
    return 0;
}

// Marks the element valid before writing and takes the mark back when the write is refused, so the
// flag ends up matching the result.
uint32_t AppFeatureSet(CPacketAppFeatureCfg& record, const void* pHost, uint32_t dwLength)
{
    record.m_Body.m_bValid = 1;
    if (record.AppFeature.Write(pHost, dwLength) == 0)
        return 0;
    // A refused block must not go out as the text an earlier call left: the
    // record is written as its empty element instead.
    record.m_Body.m_bValid = 0;
    return 1;
}
} // namespace CfgHostDevice
} // namespace ZEP_CmdPacket
