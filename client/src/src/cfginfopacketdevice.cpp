// Device identity, clock, system settings, user account, device state,
// maintenance, recording settings, installation and user-defined records.
#include "cfginfopacketdevice.h"

#include <cstring>

#include "trace.h"

// A member record read or written in one direction only (decode and encode
// order differ); its assignment travels with the decoding step.
#define KST_CFG_MEMBER_ONEWAY(C, M, CAPTION, DIRECTION)                                                      \
    ::ZEP_CmdPacket::CfgMember(                                                                              \
        CAPTION, ::ZEP_CmdPacket::CFG_CHAIN,                                                                 \
        [](::ZEP_NWCommunicationEngine::IPacketBase& self) -> ::ZEP_SerializeObject::ISerializeXMLObject* {  \
            return &static_cast<C&>(self).M;                                                                 \
        },                                                                                                   \
        [](::ZEP_NWCommunicationEngine::IPacketBase& target, const ::ZEP_NWCommunicationEngine::IPacketBase& source) { \
            static_cast<C&>(target).M = static_cast<const C&>(source).M;                                     \
        },                                                                                                   \
        DIRECTION)

namespace ZEP_CmdPacket
{
namespace
{
// Every encode names the week-mode record's flag, valid or not.
void QKDSTHook(IPacketBase& self, ECfgStage eStage, bool bDecode, bool)
{
    // Runs only at the start of an encode, before a step has written anything, so the trace shows
    // the flag as the caller left it. The unchecked static_cast means this hook may be attached
    // only to the descriptor of CPacketQKDST.
    if (eStage == CFG_STAGE_BEGIN && !bDecode)
        ZEP_System::Trace("################week mode %d\n", static_cast<CPacketQKDST&>(self).m_Body.m_bValid);
}

// A reset that clears one member before anything is read.
void DeviceCustomHook(IPacketBase& self, ECfgStage eStage, bool bDecode, bool)
{
    // Decode only: on encode the same assignment would wipe the mode about to be written. Clearing
    // at the begin stage leaves the later HCResMode step free to fill the body again, so a message
    // without that element ends with a zeroed mode and not with one from an earlier decode. The
    // other members are not touched here. The cast ties the hook to CPacketDeviceCustom.
    if (eStage == CFG_STAGE_BEGIN && bDecode)
        static_cast<CPacketDeviceCustom&>(self).HCResMode.m_Body = tagHCResModeBody{};
}
} // namespace

// ===== Clock and daylight saving ===========================================

const CfgRecordDesc& CPacketNTP::Desc()
{
    using B = tagNTPBody;
    // Chain steps depend on each other: the record becomes valid only if all of them are read, and
    // the first one missing stops the rest. A message with enable_ntp but no server therefore
    // leaves the record invalid.
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(B, enable_ntp, CFG_CHAIN), KST_CFG_ATTR(B, server, CFG_CHAIN)};
    // The tables are static constexpr, so they are built at compile time and have fixed addresses
    // for the whole run. That lets Desc hand out a reference that stays good after it returns, and
    // calling it repeatedly costs no setup.
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketNTP), kSteps).Fixed("NTP");
    return kDesc;
}

// Week-mode moment of a clock change, given as month, week, day and time of day. All six numbers
// are required together, so a partly filled moment never counts as valid.
const CfgRecordDesc& CPacketQKDST::Desc()
{
    using B = tagQKDSTBody;
    // The table order is the order in which the attributes are handled in both directions, because
    // no step here is limited to one. Moving an entry changes what is written as well as what is
    // read.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, mon, CFG_CHAIN),  KST_CFG_ATTR(B, week, CFG_CHAIN), KST_CFG_ATTR(B, day, CFG_CHAIN),
        KST_CFG_ATTR(B, hour, CFG_CHAIN), KST_CFG_ATTR(B, min, CFG_CHAIN),  KST_CFG_ATTR(B, sec, CFG_CHAIN),
    };
    // No Fixed name is given, unlike for the NTP record above, so the name has to come from the
    // place that holds this record.
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketQKDST), kSteps).Hook(QKDSTHook);
    return kDesc;
}

// Decode reads "mode" before "DSTBias", encode writes "DSTBias" first.
const CfgRecordDesc& CPacketDST::Desc()
{
    using B = tagDSTBody;
    using C = CPacketDST;
    // The "mode" attribute is listed twice, each entry bound to one direction, so each pass
    // handles it once. Decode runs EnableDST, mode, DSTBias; encode runs EnableDST, DSTBias, mode.
    // Drop one entry and that direction loses the attribute; drop the direction flags and it is
    // handled twice. The four optional members do not affect the record's flag, so a valid DST
    // record may still lack its start or end: check those members themselves.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, EnableDST, CFG_CHAIN),
        KST_CFG_ATTR(B, mode, CFG_CHAIN, CFG_DECODE),
        KST_CFG_ATTR(B, DSTBias, CFG_CHAIN),
        KST_CFG_ATTR(B, mode, CFG_CHAIN, CFG_ENCODE),
        KST_CFG_MEMBER(C, StartTime, "StartTime", CFG_OPTIONAL),
        KST_CFG_MEMBER(C, EndTime, "EndTime", CFG_OPTIONAL),
        KST_CFG_MEMBER(C, wm_start, "wm_start", CFG_OPTIONAL),
        KST_CFG_MEMBER(C, wm_end, "wm_end", CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDST), kSteps).Fixed("DST");
    return kDesc;
}

// Decode: the three numbers, then both members; the two zone words on their own.
// Encode: the date first, the server record last.
const CfgRecordDesc& CPacketSysDateTime::Desc()
{
    using B = tagSysDateTimeBody;
    using C = CPacketSysDateTime;
    // Decode runs dfmt, tfmt, tz, datetime, NTP, nEnabletzV2, ntzV2; encode runs datetime, dfmt,
    // tfmt, tz, nEnabletzV2, ntzV2, NTP. A missing dfmt breaks the chain, so the date and the NTP
    // part are skipped too, while the two zone words are still tried. NTP passes no caption
    // because its record carries the fixed name "NTP". Keep the one-way entries in pairs when
    // adding or moving a member.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER_ONEWAY(C, datetime, "datetime", CFG_ENCODE),
        KST_CFG_ATTR(B, dfmt, CFG_CHAIN),
        KST_CFG_ATTR(B, tfmt, CFG_CHAIN),
        KST_CFG_ATTR(B, tz, CFG_CHAIN),
        KST_CFG_MEMBER_ONEWAY(C, datetime, "datetime", CFG_DECODE),
        KST_CFG_MEMBER_ONEWAY(C, NTP, nullptr, CFG_DECODE),
        KST_CFG_ATTR(B, nEnabletzV2, CFG_OPTIONAL),
        KST_CFG_ATTR(B, ntzV2, CFG_OPTIONAL),
        KST_CFG_MEMBER_ONEWAY(C, NTP, nullptr, CFG_ENCODE),
    };
    // Each entry ties a member record's own body to its place inside this record's flat body: a
    // getter for the member, the offset of the field and the number of bytes. The datetime and NTP
    // fields of the flat body must keep the same layout as tagTimeBody and tagNTPBody, since only
    // raw sizes are given and the compiler cannot catch a mismatch. The getters capture nothing,
    // which lets them sit in a constexpr table.
    static constexpr CfgCopy kCopies[] = {
        {[](IPacketBase& self) -> void* { return &static_cast<C&>(self).datetime.m_Body; }, offsetof(B, datetime),
         sizeof(tagTimeBody)},
        {[](IPacketBase& self) -> void* { return &static_cast<C&>(self).NTP.m_Body; }, offsetof(B, NTP),
         sizeof(tagNTPBody)},
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketSysDateTime), kSteps).Fixed("SysDateTime").Copies(kCopies);
    return kDesc;
}

// ===== General system settings =============================================

// Decode: the six numbers, then the name; encode: the name first.
const CfgRecordDesc& CPacketSysNormal::Desc()
{
    using B = tagSysNormalBody;
    using C = CPacketSysNormal;
    // Name is part of the chain in both directions but at opposite ends. On decode it is reached
    // only after all six numbers were read, so a message lacking mbg_contrst also loses its name.
    // On encode it goes out before devid.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER_ONEWAY(C, Name, "Name", CFG_ENCODE),
        KST_CFG_ATTR(B, devid, CFG_CHAIN),
        KST_CFG_ATTR(B, vo_standard, CFG_CHAIN),
        KST_CFG_ATTR(B, lang, CFG_CHAIN),
        KST_CFG_ATTR(B, logout_delay, CFG_CHAIN),
        KST_CFG_ATTR(B, scrsav_delay, CFG_CHAIN),
        KST_CFG_ATTR(B, mbg_contrst, CFG_CHAIN),
        KST_CFG_MEMBER_ONEWAY(C, Name, "Name", CFG_DECODE),
    };
    // The name needs two entries because its font data is a nested record with a body of its own.
    // The font block starts at m_bFontValid inside tagNameBlock, so its offset is the sum of two:
    // with Name at 24 and m_bFontValid at 32, for example, it lies at 56. The first entry's size
    // must not reach past m_bFontValid, or the two ranges would overlap.
    static constexpr CfgCopy kCopies[] = {
        {[](IPacketBase& self) -> void* { return &static_cast<C&>(self).Name.m_Body; }, offsetof(B, Name),
         sizeof(tagAliasName_1Body)},
        {[](IPacketBase& self) -> void* { return &static_cast<C&>(self).Name.FontInfo.m_Body; },
         offsetof(B, Name) + offsetof(tagNameBlock, m_bFontValid), sizeof(tagFontInfoBody)},
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketSysNormal), kSteps).Fixed("Normal").Copies(kCopies);
    return kDesc;
}

// ===== User account ========================================================

const CfgRecordDesc& CPacketAuthority::Desc()
{
    using B = tagAuthorityBody;
    // All ten rights must be present for the record to be valid. A right added later that some
    // peers do not send should be optional, because as a chain step its absence would invalidate
    // the other ten.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, local, CFG_CHAIN), KST_CFG_ATTR(B, remote, CFG_CHAIN), KST_CFG_ATTR(B, lprev, CFG_CHAIN),
        KST_CFG_ATTR(B, lplay, CFG_CHAIN), KST_CFG_ATTR(B, lptz, CFG_CHAIN),   KST_CFG_ATTR(B, lmanu, CFG_CHAIN),
        KST_CFG_ATTR(B, rprev, CFG_CHAIN), KST_CFG_ATTR(B, rplay, CFG_CHAIN),  KST_CFG_ATTR(B, rptz, CFG_CHAIN),
        KST_CFG_ATTR(B, rmanu, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketAuthority), kSteps).Fixed("auth");
    return kDesc;
}

// Decode: the five attributes, then the rights; encode: the rights first.
const CfgRecordDesc& CPacketQKUser::Desc()
{
    using B = tagQKUserBody;
    using C = CPacketQKUser;
    // The rights are a chain step, so an account without them is invalid even when its five
    // attributes were read, and a missing mac means that the rights are not read at all. No
    // caption is passed for auth, as the rights record names itself "auth".
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER_ONEWAY(C, auth, nullptr, CFG_ENCODE),
        KST_CFG_ATTR(B, name, CFG_CHAIN),
        KST_CFG_ATTR(B, psw, CFG_CHAIN),
        KST_CFG_ATTR(B, level, CFG_CHAIN),
        KST_CFG_ATTR(B, bind, CFG_CHAIN),
        KST_CFG_ATTR(B, mac, CFG_CHAIN),
        KST_CFG_MEMBER_ONEWAY(C, auth, nullptr, CFG_DECODE),
    };
    // Ties the rights record to the auth field of the flat user body, which must keep the layout
    // of tagAuthorityBody.
    static constexpr CfgCopy kCopies[] = {
        {[](IPacketBase& self) -> void* { return &static_cast<C&>(self).auth.m_Body; }, offsetof(B, auth),
         sizeof(tagAuthorityBody)},
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketQKUser), kSteps).Copies(kCopies);
    return kDesc;
}

// ===== Recording settings, installation and recording period ===============

// "audioin_if" makes the record valid by itself.
const CfgRecordDesc& CPacketSysRecordAdvanced::Desc()
{
    using B = tagSysRecordAdvancedBody;
    // The flag alone does not prove that overwrite and mode were read. If a message holds only
    // audioin_if, the chain breaks at overwrite and mode is skipped, yet audioin_if still marks
    // the record as valid.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, overwrite, CFG_CHAIN),
        KST_CFG_ATTR(B, mode, CFG_CHAIN),
        KST_CFG_ATTR(B, audioin_if, CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketSysRecordAdvanced), kSteps).Fixed("RecordAdvanced");
    return kDesc;
}

// Company name and number followed by two dates, all four required. Since nothing is reset before
// a decode, a broken one keeps the earlier flag, and the fields after the break keep their earlier
// values. Use a fresh object when the flag must speak for the latest message alone.
const CfgRecordDesc& CPacketInstallInfo::Desc()
{
    using B = tagInstallInfoBody;
    using C = CPacketInstallInfo;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, com_name, CFG_CHAIN),
        KST_CFG_ATTR(B, com_num, CFG_CHAIN),
        KST_CFG_MEMBER(C, Ins_Date, "Ins_Date", CFG_CHAIN),
        KST_CFG_MEMBER(C, Main_Date, "Main_Date", CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketInstallInfo), kSteps).Fixed("ins_info").Reset(CFG_RESET_NONE);
    return kDesc;
}

// Start and end date of a recording period, valid only as a pair. As with the installation record
// nothing is reset first, so after a message that lacks End_Date an object that was valid before
// still says so.
const CfgRecordDesc& CPacketRecordTimeInfo::Desc()
{
    using C = CPacketRecordTimeInfo;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, Sta_Date, "Sta_Date", CFG_CHAIN),
        KST_CFG_MEMBER(C, End_Date, "End_Date", CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketRecordTimeInfo), kSteps).Fixed("Rec_tim_Info").Reset(CFG_RESET_NONE);
    return kDesc;
}

// ===== Device identity and configuration ===================================

const CfgRecordDesc& CPacketDeviceInfo::Desc()
{
    using B = tagDeviceInfoBody;
    // Thirteen links in one chain, with the channel counts first and the texts last. A device that
    // leaves out BoardType also loses SerialNum and everything after it, so an attribute that only
    // some devices send belongs in an optional step and not in this chain.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, AlarmInChannels, CFG_CHAIN), KST_CFG_ATTR(B, AlarmOutChannels, CFG_CHAIN),
        KST_CFG_ATTR(B, AudioInChannels, CFG_CHAIN), KST_CFG_ATTR(B, SpotOutChannles, CFG_CHAIN),
        KST_CFG_ATTR(B, VGAChannels, CFG_CHAIN),     KST_CFG_ATTR(B, VideoInChannels, CFG_CHAIN),
        KST_CFG_ATTR(B, VoiceInChannels, CFG_CHAIN), KST_CFG_ATTR(B, BoardType, CFG_CHAIN),
        KST_CFG_ATTR(B, SerialNum, CFG_CHAIN),       KST_CFG_ATTR(B, DspVersion, CFG_CHAIN),
        KST_CFG_ATTR(B, HardwareVersion, CFG_CHAIN), KST_CFG_ATTR(B, SoftwareVersion, CFG_CHAIN),
        KST_CFG_ATTR(B, TypeName, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDeviceInfo), kSteps).Fixed("DeviceInfo");
    return kDesc;
}

// Holds a single member that marks the record by itself. The element name is fixed in the
// descriptor and does not follow from the class name, so search for the string when tracing a
// message.
const CfgRecordDesc& CPacketDeviceInfoEx::Desc()
{
    using C = CPacketDeviceInfoEx;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, nEnableAVC, "nEnableAVC", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDeviceInfoEx), kSteps).Fixed("Velocodec");
    return kDesc;
}

// Groups four settings records under one element. Each part marks the group by itself, so a
// message with only one of them is accepted; a caller must check the flag of the part it wants,
// not just the group's.
const CfgRecordDesc& CPacketDeviceCfg::Desc()
{
    using C = CPacketDeviceCfg;
    // None of the parts gets a caption here; the names "DST", "Normal", "SysDateTime" and
    // "RecordAdvanced" come from the part records' own descriptors, so a rename has to be made
    // there.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, DST, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, Normal, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, SysDateTime, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, RecordAdvanced, nullptr, CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDeviceCfg), kSteps).Fixed("DeviceCfg");
    return kDesc;
}

// ===== Device state and maintenance ========================================

// Six numbers decide validity; the two VGA numbers are read on their own and
// survive a decode that lacks them.
const CfgRecordDesc& CPacketChannelState::Desc()
{
    using B = tagChannelStateBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Motion, CFG_CHAIN),
        KST_CFG_ATTR(B, UseAuxVideoStream, CFG_CHAIN),
        KST_CFG_ATTR(B, ViLost, CFG_CHAIN),
        KST_CFG_ATTR(B, ChildVideoBitrate, CFG_CHAIN),
        KST_CFG_ATTR(B, RecordType, CFG_CHAIN),
        KST_CFG_ATTR(B, VideoBitrate, CFG_CHAIN),
        KST_CFG_ATTR(B, UseVGAVideoStream, CFG_OPTIONAL),
        KST_CFG_ATTR(B, VGAVideoBitrate, CFG_OPTIONAL),
    };
    // Exempts one byte range of the body from the reset before a decode. It runs from
    // VGAVideoBitrate up to, but not including, RecordType: with offsets 24 and 32 it would be 8
    // bytes long. This relies on both VGA numbers lying in that gap and on VGAVideoBitrate being
    // declared before RecordType. Reordering the body would expose a number to the reset, or make
    // the unsigned difference wrap to a huge length.
    static constexpr CfgKeep kKeeps[] = {
        {offsetof(B, VGAVideoBitrate), offsetof(B, RecordType) - offsetof(B, VGAVideoBitrate)}};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketChannelState), kSteps).Keeps(kKeeps);
    return kDesc;
}

// Wraps the per-channel states. An array counts as read once its element exists, so a valid device
// state does not mean that each channel was filled; check the channel's own flag before using its
// numbers.
const CfgRecordDesc& CPacketDeviceState::Desc()
{
    using C = CPacketDeviceState;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, ChannelStateArray, "ChannelStateArray", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDeviceState), kSteps).Fixed("DeviceState");
    return kDesc;
}

// The three numbers alone decide validity. The time is tried even if they fail and never changes
// the flag, so a schedule may be valid with no time read.
const CfgRecordDesc& CPacketMaintenanceCommon::Desc()
{
    using B = tagMaintenanceCommonBody;
    using C = CPacketMaintenanceCommon;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Enable, CFG_CHAIN),
        KST_CFG_ATTR(B, Mode, CFG_CHAIN),
        KST_CFG_ATTR(B, WeekDayMask, CFG_CHAIN),
        KST_CFG_MEMBER(C, SySTime, nullptr, CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketMaintenanceCommon), kSteps).Fixed("MaintenanceCommon");
    return kDesc;
}

// An outer shell around MaintenanceCommon, which brings its own element name. Its flag follows
// from that one part being read.
const CfgRecordDesc& CPacketMaintenance::Desc()
{
    using C = CPacketMaintenance;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, MaintenanceCommon, nullptr, CFG_MARK)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketMaintenance), kSteps).Fixed("Maintenance");
    return kDesc;
}

const CfgRecordDesc& CPacketDeviceCustom::Desc()
{
    using C = CPacketDeviceCustom;
    // Each of the eleven parts marks the record on its own, so a message may carry any subset. The
    // captions are the names used in the message, "Maintenacce" included, and must match what the
    // peer uses letter for letter.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, User, "User", CFG_MARK),
        KST_CFG_MEMBER(C, Alarm, "Alarm", CFG_MARK),
        KST_CFG_MEMBER(C, Pic, "Pic", CFG_MARK),
        KST_CFG_MEMBER(C, Email, "Email", CFG_MARK),
        KST_CFG_MEMBER(C, Record, "Record", CFG_MARK),
        KST_CFG_MEMBER(C, CMS, "CMS", CFG_MARK),
        KST_CFG_MEMBER(C, AMS, "AMS", CFG_MARK),
        KST_CFG_MEMBER(C, NTP, "NTP", CFG_MARK),
        KST_CFG_MEMBER(C, Storage, "Storage", CFG_MARK),
        KST_CFG_MEMBER(C, Maintenacce, "Maintenacce", CFG_MARK),
        KST_CFG_MEMBER(C, HCResMode, "HCResMode", CFG_MARK),
    };
    // The hook runs before these steps on decode, which is why HCResMode can be cleared there and
    // still be filled by the last step.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketDeviceCustom), kSteps).Fixed("DeviceCustom").Hook(DeviceCustomHook);
    return kDesc;
}

// Three usage ratios and a disk balance that are valid only together; if CPUUseRatio is missing,
// none of the others is read.
const CfgRecordDesc& CPacketThreshold::Desc()
{
    using B = tagThresholdBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, CPUUseRatio, CFG_CHAIN),
        KST_CFG_ATTR(B, MemoryUseRatio, CFG_CHAIN),
        KST_CFG_ATTR(B, DiskSpaceRatio, CFG_CHAIN),
        KST_CFG_ATTR(B, DiskSpaceBalance, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketThreshold), kSteps).Fixed("Threshold");
    return kDesc;
}

const CfgRecordDesc& CPacketDownloadMode::Desc()
{
    // With one attribute the chain is a single link, so the record is valid exactly when
    // DownloadMode was read.
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagDownloadModeBody, DownloadMode, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketDownloadMode), kSteps).Fixed("DownloadMode");
    return kDesc;
}

// ===== Opaque and user-defined data ========================================

// Nothing in the record clears its flag: a decode without the member keeps it.
const CfgRecordDesc& CPacketAppFeatureCfg::Desc()
{
    using C = CPacketAppFeatureCfg;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, AppFeature, "AppFeature", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketAppFeatureCfg), kSteps)
                                               .Fixed("AppFeatureConfig")
                                               .Reset(CFG_RESET_NONE);
    return kDesc;
}

// A decode clears the flag but not the data. If "Data" is missing the old content is still in the
// body with the flag off, so test the flag before using it.
const CfgRecordDesc& CPacketUserDefinedCfg::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagUserDefinedBody, Data, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketUserDefinedCfg), kSteps)
                                               .Fixed("UserDefineCfg")
                                               .Reset(CFG_RESET_FLAGS);
    return kDesc;
}
} // namespace ZEP_CmdPacket
