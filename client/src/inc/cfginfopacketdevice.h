/*
 * Lays out the configuration data of one device as plain fixed-size bodies and wraps each body in
 * a record class. Every record derives from TCfgRecord with itself and its body as arguments, and
 * KST_CFG_RECORD declares the function that hands out the description of its fields. Nested
 * records are members of the outer class, so a body alone does not always hold the whole record.
 * Date and time, general settings and user account also keep flat copies of nested records inside
 * their bodies. Compile-time checks pin offsets, so a field that shifts a checked one stops the
 * build.
 */
#ifndef KST_CFGINFOPACKETDEVICE_H
#define KST_CFGINFOPACKETDEVICE_H

// Device identity, clock, system settings, user account, device state,
// maintenance, recording settings, installation and user-defined records.

#include <cstddef>
#include <cstdint>

#include "cfginfopacket.h"
#include "serializexml/serializexmlbinarybuffer.h"

namespace ZEP_CmdPacket
{
// The message joins both names, so a failed check reads for example "tagNTPBody::server". The
// macro is undefined again at the end of the header, which leaves the name free for other headers
// that define it for themselves.
#define KST_CFG_AT(B, F, OFFSET) static_assert(offsetof(B, F) == (OFFSET), #B "::" #F)

// ===== Clock and daylight saving ===========================================

struct tagNTPBody
{
    int32_t m_bValid = 0;
    int32_t enable_ntp = 0;
    // Read as a C string this holds at most 255 characters, because the terminating zero needs one
    // of the 256 bytes.
    char server[256] = {};
};
KST_CFG_SIZE(tagNTPBody, 264);
KST_CFG_AT(tagNTPBody, server, 8);

class CPacketNTP : public TCfgRecord<CPacketNTP, tagNTPBody>
{
    KST_CFG_RECORD(CPacketNTP);
};

// One end of a daylight-saving period in week form.
struct tagQKDSTBody
{
    int32_t m_bValid = 0;
    uint8_t mon = 0;
    uint8_t week = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t min = 0;
    uint8_t sec = 0;
    // The six one-byte fields end at offset 10. These two bytes bring the size to 12, a multiple
    // of the flag's alignment, so the tail is named and zeroed instead of being unnamed padding.
    uint8_t Reserved[2] = {};
};
KST_CFG_SIZE(tagQKDSTBody, 12);
KST_CFG_AT(tagQKDSTBody, mon, 4);
KST_CFG_AT(tagQKDSTBody, sec, 9);

class CPacketQKDST : public TCfgRecord<CPacketQKDST, tagQKDSTBody>
{
    KST_CFG_RECORD(CPacketQKDST);
};

// The fixed underlying type keeps the field four bytes wide in the body and lets it hold any
// 32-bit value, including numbers that have no enumerator here.
enum eDSTTimeFormat : int32_t
{
    DST_TIME_FORMAT_DEFAULT = 0,
};

struct tagDSTBody
{
    int32_t m_bValid = 0;
    int32_t EnableDST = 0;
    eDSTTimeFormat mode = DST_TIME_FORMAT_DEFAULT;
    int32_t DSTBias = 0;
};
KST_CFG_SIZE(tagDSTBody, 16);

// The body holds only the switch, the mode and the bias. The period lies outside it, once as a
// pair of CPacketTime and once as a pair in week form, so copying the body alone loses the period.
class CPacketDST : public TCfgRecord<CPacketDST, tagDSTBody>
{
    KST_CFG_RECORD(CPacketDST);

public:
    CPacketTime StartTime;
    CPacketTime EndTime;
    CPacketQKDST wm_start;
    CPacketQKDST wm_end;
};

enum eQKDateFormat : int32_t
{
    QK_DATE_FORMAT_DEFAULT = 0,
};
enum eQKTimeFormat : int32_t
{
    QK_TIME_FORMAT_DEFAULT = 0,
};

// Date and time with their formats and the time server; the date and the server
// record live in the body as flat copies of the members.
struct tagSysDateTimeBody
{
    int32_t m_bValid = 0;
    eQKDateFormat dfmt = QK_DATE_FORMAT_DEFAULT;
    eQKTimeFormat tfmt = QK_TIME_FORMAT_DEFAULT;
    uint32_t tz = 0;
    // Four 4-byte fields put the date at offset 16. It takes 24 bytes, so NTP starts at 40, and
    // the 264 bytes of NTP put nEnabletzV2 at 304.
    tagTimeBody datetime;
    tagNTPBody NTP;
    int32_t nEnabletzV2 = 0;
    // Signed, while tz is unsigned: a negative value can be kept here but not in tz.
    int32_t ntzV2 = 0;
    // Fills the body from 312 up to 560. A new 4-byte field placed before it has to shorten it to
    // 244 bytes, or the size check fails.
    uint8_t Reserved[248] = {};
};
KST_CFG_SIZE(tagSysDateTimeBody, 560);
KST_CFG_AT(tagSysDateTimeBody, datetime, 16);
KST_CFG_AT(tagSysDateTimeBody, NTP, 40);
KST_CFG_AT(tagSysDateTimeBody, nEnabletzV2, 304);
KST_CFG_AT(tagSysDateTimeBody, ntzV2, 308);
KST_CFG_AT(tagSysDateTimeBody, Reserved, 312);

class CPacketSysDateTime : public TCfgRecord<CPacketSysDateTime, tagSysDateTimeBody>
{
    KST_CFG_RECORD(CPacketSysDateTime);

public:
    // This member and the body's datetime are separate objects of different types, and the same
    // goes for the two NTP fields. Assigning to one leaves the other as it was.
    CPacketTime datetime;
    CPacketNTP NTP;
};

// ===== General system settings =============================================

// The flat copy of a 16-bit name with its font: all zero until a decode fills it.
struct tagNameBlock
{
    int32_t m_bValid = 0;
    uint16_t Name[21] = {};
    // The 21 two-byte characters start at 4 and end at 46; these two bytes bring CharSet to 48.
    uint8_t Reserved[2] = {};
    int32_t CharSet = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    uint8_t Lattice[CFG_MAX_LATTICE] = {};
    // The font part begins here, at offset 780: the flag, the 32-byte name and two integers make
    // 44 bytes, which end at 824.
    int32_t m_bFontValid = 0;
    char FontName[32] = {};
    int32_t FontStyle = 0;
    int32_t FontSize = 0;
};
KST_CFG_SIZE(tagNameBlock, 824);
// The expected offsets come from the bodies being mirrored, not from fixed numbers. If a checked
// field moves in tagAliasName_1Body or tagFontInfoBody, the build stops here before the flat block
// can drift away from them.
KST_CFG_AT(tagNameBlock, CharSet, offsetof(tagAliasName_1Body, CharSet));
KST_CFG_AT(tagNameBlock, Lattice, offsetof(tagAliasName_1Body, Lattice));
KST_CFG_AT(tagNameBlock, m_bFontValid, sizeof(tagAliasName_1Body));
KST_CFG_AT(tagNameBlock, FontStyle, sizeof(tagAliasName_1Body) + offsetof(tagFontInfoBody, FontStyle));

struct tagSysNormalBody
{
    int32_t m_bValid = 0;
    // Takes 824 bytes after the flag, hence devid at 828. Any growth of tagNameBlock moves all the
    // fields behind it.
    tagNameBlock Name;
    uint32_t devid = 0;
    uint32_t vo_standard = 0;
    uint32_t lang = 0;
    uint32_t logout_delay = 0;
    uint32_t scrsav_delay = 0;
    uint32_t mbg_contrst = 0;
    uint8_t Reserved[256] = {};
};
KST_CFG_SIZE(tagSysNormalBody, 1108);
KST_CFG_AT(tagSysNormalBody, devid, 828);
KST_CFG_AT(tagSysNormalBody, mbg_contrst, 848);
KST_CFG_AT(tagSysNormalBody, Reserved, 852);

class CPacketSysNormal : public TCfgRecord<CPacketSysNormal, tagSysNormalBody>
{
    KST_CFG_RECORD(CPacketSysNormal);

public:
    CPacketAliasName_1 Name;
};

// ===== User account ========================================================

struct tagAuthorityBody
{
    int32_t m_bValid = 0;
    uint32_t local = 0;
    uint32_t remote = 0;
    // The four l fields and the four r fields run in the same order, 16 bytes apart: lprev is at
    // 12 and rprev at 28, lmanu at 24 and rmanu at 40.
    uint32_t lprev = 0;
    uint32_t lplay = 0;
    uint32_t lptz = 0;
    uint32_t lmanu = 0;
    uint32_t rprev = 0;
    uint32_t rplay = 0;
    uint32_t rptz = 0;
    uint32_t rmanu = 0;
};
KST_CFG_SIZE(tagAuthorityBody, 44);
KST_CFG_AT(tagAuthorityBody, rmanu, 40);

class CPacketAuthority : public TCfgRecord<CPacketAuthority, tagAuthorityBody>
{
    KST_CFG_RECORD(CPacketAuthority);
};

enum eQKUserLevel : int32_t
{
    QK_USER_LEVEL_DEFAULT = 0,
};

struct tagQKUserBody
{
    int32_t m_bValid = 0;
    char name[64] = {};
    char psw[64] = {};
    eQKUserLevel level = QK_USER_LEVEL_DEFAULT;
    uint32_t bind = 0;
    // A hardware address written as six hex pairs with separators has 17 characters, so with its
    // terminating zero it fills the 18 bytes exactly. Reserved1 then carries the offset from 158
    // to 160, where auth starts.
    char mac[18] = {};
    uint8_t Reserved1[2] = {};
    tagAuthorityBody auth;
    uint8_t Reserved2[64] = {};
};
KST_CFG_SIZE(tagQKUserBody, 268);
KST_CFG_AT(tagQKUserBody, psw, 68);
KST_CFG_AT(tagQKUserBody, level, 132);
KST_CFG_AT(tagQKUserBody, mac, 140);
KST_CFG_AT(tagQKUserBody, auth, 160);
KST_CFG_AT(tagQKUserBody, Reserved2, 204);

// One user account (its body, password included, is wiped with the record).
class CPacketQKUser : public TCfgRecord<CPacketQKUser, tagQKUserBody>
{
    KST_CFG_RECORD(CPacketQKUser);

public:
    // The body has its own 44-byte block of the same rights at offset 160. The two are separate
    // storage, so a change made here does not reach the body by itself.
    CPacketAuthority auth;
};

// ===== Recording settings, installation and recording period ===============

enum eQUMRAWorkMode : int32_t
{
    QUMRA_WORK_MODE_DEFAULT = 0,
};

struct tagSysRecordAdvancedBody
{
    int32_t m_bValid = 0;
    int32_t overwrite = 0;
    eQUMRAWorkMode mode = QUMRA_WORK_MODE_DEFAULT;
    int32_t audioin_if = 0;
    uint8_t Reserved[252] = {};
};
KST_CFG_SIZE(tagSysRecordAdvancedBody, 268);
KST_CFG_AT(tagSysRecordAdvancedBody, audioin_if, 12);

class CPacketSysRecordAdvanced : public TCfgRecord<CPacketSysRecordAdvanced, tagSysRecordAdvancedBody>
{
    KST_CFG_RECORD(CPacketSysRecordAdvanced);
};

struct tagInstallInfoBody
{
    int32_t m_bValid = 0;
    // Each text has room for 20 characters and a zero. Both together end at offset 46, and
    // Reserved rounds the size up to 48.
    char com_name[21] = {};
    char com_num[21] = {};
    uint8_t Reserved[2] = {};
};
KST_CFG_SIZE(tagInstallInfoBody, 48);

class CPacketInstallInfo : public TCfgRecord<CPacketInstallInfo, tagInstallInfoBody>
{
    KST_CFG_RECORD(CPacketInstallInfo);

public:
    CPacketTime Ins_Date;
    CPacketTime Main_Date;
};

// Both dates are members, so the body has nothing to add of its own and the shared flag body is
// enough.
class CPacketRecordTimeInfo : public TCfgRecord<CPacketRecordTimeInfo, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketRecordTimeInfo);

public:
    CPacketTime Sta_Date;
    CPacketTime End_Date;
};

// ===== Device identity and configuration ===================================

struct tagDeviceInfoBody
{
    int32_t m_bValid = 0;
    uint32_t BoardType = 0;
    // Five texts of 32 bytes lie back to back from offset 8, so the channel counts start at 8 + 5
    // * 32 = 168.
    char TypeName[32] = {};
    char SerialNum[32] = {};
    char HardwareVersion[32] = {};
    char SoftwareVersion[32] = {};
    char DspVersion[32] = {};
    // Each count is a single byte and ends at 255. A larger number is cut when it is stored: 256
    // becomes 0.
    uint8_t VideoInChannels = 0;
    uint8_t AudioInChannels = 0;
    uint8_t AlarmInChannels = 0;
    uint8_t AlarmOutChannels = 0;
    uint8_t VGAChannels = 0;
    uint8_t SpotOutChannles = 0;
    uint8_t VoiceInChannels = 0;
    uint8_t Reserved = 0;
};
KST_CFG_SIZE(tagDeviceInfoBody, 176);
KST_CFG_AT(tagDeviceInfoBody, TypeName, 8);
KST_CFG_AT(tagDeviceInfoBody, SerialNum, 40);
KST_CFG_AT(tagDeviceInfoBody, HardwareVersion, 72);
KST_CFG_AT(tagDeviceInfoBody, SoftwareVersion, 104);
KST_CFG_AT(tagDeviceInfoBody, DspVersion, 136);
KST_CFG_AT(tagDeviceInfoBody, VideoInChannels, 168);
KST_CFG_AT(tagDeviceInfoBody, VoiceInChannels, 174);

class CPacketDeviceInfo : public TCfgRecord<CPacketDeviceInfo, tagDeviceInfoBody>
{
    KST_CFG_RECORD(CPacketDeviceInfo);
};

// The per-channel switch of the encoding feature.
class CPacketDeviceInfoEx : public TCfgRecord<CPacketDeviceInfoEx, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketDeviceInfoEx);

public:
    TCfgArray<uint32_t, 32> nEnableAVC;
};

// The four parts are held by value and live exactly as long as this object. Each is a full record
// with its own body, so its valid flag is separate from the one here.
class CPacketDeviceCfg : public TCfgRecord<CPacketDeviceCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketDeviceCfg);

public:
    CPacketDST DST;
    CPacketSysDateTime SysDateTime;
    CPacketSysNormal Normal;
    CPacketSysRecordAdvanced RecordAdvanced;
};

// ===== Device state and maintenance ========================================

struct tagChannelStateBody
{
    int32_t m_bValid = 0;
    int32_t VideoBitrate = 0;
    int32_t ChildVideoBitrate = 0;
    int32_t UseAuxVideoStream = 0;
    int32_t VGAVideoBitrate = 0;
    int32_t UseVGAVideoStream = 0;
    int32_t RecordType = 0;
    int32_t ViLost = 0;
    int32_t Motion = 0;
};
KST_CFG_SIZE(tagChannelStateBody, 36);
KST_CFG_AT(tagChannelStateBody, VGAVideoBitrate, 16);
KST_CFG_AT(tagChannelStateBody, Motion, 32);

class CPacketChannelState : public TCfgRecord<CPacketChannelState, tagChannelStateBody>
{
    KST_CFG_RECORD(CPacketChannelState);
};

class CPacketDeviceState : public TCfgRecord<CPacketDeviceState, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketDeviceState);

public:
    // Sized by its own literal, as nEnableAVC is. Changing the channel count in one place does not
    // change the other.
    TCfgArray<CPacketChannelState, 32> ChannelStateArray;
};

struct tagMaintenanceCommonBody
{
    int32_t m_bValid = 0;
    int32_t Enable = 0;
    int32_t Mode = 0;
    int32_t WeekDayMask = 0;
};
KST_CFG_SIZE(tagMaintenanceCommonBody, 16);

class CPacketMaintenanceCommon : public TCfgRecord<CPacketMaintenanceCommon, tagMaintenanceCommonBody>
{
    KST_CFG_RECORD(CPacketMaintenanceCommon);

public:
    CPacketTime SySTime; // keeps its own default element name
};

// Adds one enclosing level, so there are two valid flags to look at: the one of this record and
// the one inside MaintenanceCommon.
class CPacketMaintenance : public TCfgRecord<CPacketMaintenance, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketMaintenance);

public:
    CPacketMaintenanceCommon MaintenanceCommon;
};

class CPacketDeviceCustom : public TCfgRecord<CPacketDeviceCustom, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketDeviceCustom);

public:
    CPacketWorkMode User;
    CPacketWorkMode Alarm;
    CPacketWorkMode Pic;
    CPacketWorkMode Email;
    CPacketWorkMode Record;
    CPacketWorkMode CMS;
    CPacketWorkMode AMS;
    // A CPacketWorkMode like its neighbours, not the CPacketNTP record with the server name.
    CPacketWorkMode NTP;
    CPacketWorkMode Storage;
    CPacketWorkMode Maintenacce;
    CPacketHCResMode HCResMode;
};

struct tagThresholdBody
{
    int32_t m_bValid = 0;
    // Stands before the data here, not at the end, so the first ratio is at offset 8 and not at 4.
    uint32_t Reserved = 0;
    float CPUUseRatio = 0.0f;
    float MemoryUseRatio = 0.0f;
    float DiskSpaceRatio = 0.0f;
    uint32_t DiskSpaceBalance = 0;
};
KST_CFG_SIZE(tagThresholdBody, 24);
KST_CFG_AT(tagThresholdBody, CPUUseRatio, 8);

class CPacketThreshold : public TCfgRecord<CPacketThreshold, tagThresholdBody>
{
    KST_CFG_RECORD(CPacketThreshold);
};

struct tagDownloadModeBody
{
    int32_t m_bValid = 0;
    uint32_t Reserved = 0;
    uint32_t DownloadMode = 0;
};
KST_CFG_SIZE(tagDownloadModeBody, 12);

class CPacketDownloadMode : public TCfgRecord<CPacketDownloadMode, tagDownloadModeBody>
{
    KST_CFG_RECORD(CPacketDownloadMode);
};

// ===== Opaque and user-defined data ========================================

struct tagAppFeatureBody
{
    int32_t m_bValid = 1; // valid from construction on
};

// An opaque block travelling as Base64 text.
class CPacketAppFeatureCfg : public TCfgRecord<CPacketAppFeatureCfg, tagAppFeatureBody>
{
    KST_CFG_RECORD(CPacketAppFeatureCfg);

public:
    // The data lives in this buffer and not in the body. As the body's flag starts at 1, a set
    // flag does not tell whether the buffer has been filled.
    ZEP_SerializeObject::CSerializeXMLBinaryBuffer AppFeature;
};

struct tagUserDefinedBody
{
    int32_t m_bValid = 0;
    // Stored inline, so every object of the record takes more than 10 KB wherever it is created,
    // which matters for local variables and arrays.
    char Data[10240] = {};
};
KST_CFG_SIZE(tagUserDefinedBody, 10244);

class CPacketUserDefinedCfg : public TCfgRecord<CPacketUserDefinedCfg, tagUserDefinedBody>
{
    KST_CFG_RECORD(CPacketUserDefinedCfg);
};

#undef KST_CFG_AT
} // namespace ZEP_CmdPacket

#endif
