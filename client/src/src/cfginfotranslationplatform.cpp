// The platform area of the configuration translation: the access to an outside
// video platform with its four parts (get 135, set 136) and the stream push of 32
// channels (get 187, set 188), with their host forms (kestrioncfgplatform.h).
//
// A part's host block begins at its received flag. On a set, the host's received
// word also becomes the part's valid flag, in the part's own selector and inside
// the whole record alike: a part the host switched on is sent with its values,
// whatever an earlier read of the login's record left in its flag.
#include <cstddef>

#include "cfginfopacketplatform.h"
#include "cfginfopacketpush.h"
#include "cfginfotranslation.h"
#include "kestrion.h"

namespace ZEP_CmdPacket {
namespace {

// The block of part body B (host form H) from its received flag; set also takes the
// first word as the valid flag.
#define KST_CFG_PLATFORM_PART(NAME, R, B, H)                                                             \
    static_assert(sizeof(B) - offsetof(B, Received) == sizeof(H), #H " block");                           \
    constexpr CfgHostField NAME##Fields[] = {                                                             \
        KST_CFG_HOST_NUMBER(B, m_bValid, 0, CFG_WAY_SET),                                                 \
        KST_CFG_HOST_BLOCK(0, static_cast<uint32_t>(offsetof(B, Received)), static_cast<uint32_t>(sizeof(H))), \
    };                                                                                                    \
    KST_CFG_FORM(NAME, R, sizeof(H), NAME##Fields)

KST_CFG_PLATFORM_PART(kFormNAT, CPacketNATStatus, tagNATStatusBody, KestrionCfgNATStatus);
KST_CFG_PLATFORM_PART(kFormVoice, CPacketVoiceParam, tagVoiceParamBody, KestrionCfgVoiceParam);
KST_CFG_PLATFORM_PART(kFormStorage, CPacketCMSStorage, tagCMSStorageBody, KestrionCfgCMSStorage);
KST_CFG_PLATFORM_PART(kFormDeviceID, CPacketDeviceID, tagDeviceIDBody, KestrionCfgDeviceID);
#undef KST_CFG_PLATFORM_PART

// The parts stand in the host block in another order than in the record.
using HAccess = KestrionCfgPlatformAccess;
constexpr CfgHostField kAccessFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HAccess, Valid)),
    KST_CFG_HOST_RECORD(CPacketTevo, CMSStorage, offsetof(HAccess, CMSStorage), kFormStorage),
    KST_CFG_HOST_RECORD(CPacketTevo, DeviceID, offsetof(HAccess, DeviceID), kFormDeviceID),
    KST_CFG_HOST_RECORD(CPacketTevo, NATStatus, offsetof(HAccess, NATStatus), kFormNAT),
    KST_CFG_HOST_RECORD(CPacketTevo, VoiceParam, offsetof(HAccess, VoiceParam), kFormVoice),
};
KST_CFG_FORM(kFormAccess, CPacketTevo, sizeof(HAccess), kAccessFields);

// The push: every entry whole; the reserved ranges of the host block are not touched.
static_assert(sizeof(tagRTMPPushCfgBody) == sizeof(KestrionCfgRTMPPushEntry), "push entry block");
constexpr CfgHostField kEntryFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgRTMPPushEntry))};
KST_CFG_FORM(kFormEntry, CPacketRTMPPushCfg, sizeof(KestrionCfgRTMPPushEntry), kEntryFields);

using HPush = KestrionCfgRTMPPush;
using BPush = tagRTMPPushAllCfgBody;
using CPush = CPacketRTMPPushAllCfg;
constexpr uint32_t kChannels = CPush::CHANNELS;
static_assert(kChannels == KESTRION_CFG_PUSH_CHANNELS, "push channels");
constexpr uint32_t kEntry = sizeof(KestrionCfgRTMPPushEntry);
constexpr CfgHostField kPushFields[] = {
    KST_CFG_HOST_NUMBER(BPush, m_bValid, offsetof(HPush, Valid)),
    KST_CFG_HOST_ARRAY(CPush, MainCfg, offsetof(HPush, MainCfg), kFormEntry, kChannels, kEntry),
    KST_CFG_HOST_ARRAY(CPush, Sub1Cfg, offsetof(HPush, Sub1Cfg), kFormEntry, kChannels, kEntry),
    KST_CFG_HOST_ARRAY(CPush, Sub2Cfg, offsetof(HPush, Sub2Cfg), kFormEntry, kChannels, kEntry),
    KST_CFG_HOST_ARRAY(CPush, Sub3Cfg, offsetof(HPush, Sub3Cfg), kFormEntry, kChannels, kEntry),
    KST_CFG_HOST_ARRAY(CPush, Sub4Cfg, offsetof(HPush, Sub4Cfg), kFormEntry, kChannels, kEntry),
    KST_CFG_HOST_ARRAY(CPush, Sub5Cfg, offsetof(HPush, Sub5Cfg), kFormEntry, kChannels, kEntry),
    KST_CFG_HOST_NUMBER(BPush, support_dyn, offsetof(HPush, support_dyn)),
    KST_CFG_HOST_NUMBER(BPush, enable_dyn, offsetof(HPush, enable_dyn)),
    KST_CFG_HOST_BOUNDED(BPush, push_url_server, offsetof(HPush, push_url_server)),
};
KST_CFG_FORM(kFormPush, CPush, sizeof(HPush), kPushFields);

constexpr CfgRow kRows[] = {
    KST_CFG_ROW_STATIC(135, 136, CFG_SELECTOR_ALL, CFG_STATIC_TEVO, nullptr, kFormAccess),
    KST_CFG_ROW_STATIC(135, 0, 0x1, CFG_STATIC_NAT_STATUS, nullptr, kFormNAT),
    KST_CFG_ROW_STATIC(135, 0, 0x2, CFG_STATIC_VOICE_PARAM, nullptr, kFormVoice),
    KST_CFG_ROW_STATIC(135, 136, 0x4, CFG_STATIC_CMS_STORAGE, nullptr, kFormStorage),
    KST_CFG_ROW_STATIC(135, 0, 0x8, CFG_STATIC_DEVICE_ID, nullptr, kFormDeviceID),
    KST_CFG_ROW_STATIC(187, 188, CFG_SELECTOR_ALL, CFG_STATIC_RTMP_PUSH_ALL_CFG, nullptr, kFormPush),
};

constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_TEVO, CPacketTevo),
    KST_CFG_STATIC(CFG_STATIC_NAT_STATUS, CPacketNATStatus),
    KST_CFG_STATIC(CFG_STATIC_VOICE_PARAM, CPacketVoiceParam),
    KST_CFG_STATIC(CFG_STATIC_CMS_STORAGE, CPacketCMSStorage),
    KST_CFG_STATIC(CFG_STATIC_DEVICE_ID, CPacketDeviceID),
    KST_CFG_STATIC(CFG_STATIC_RTMP_PUSH_ALL_CFG, CPacketRTMPPushAllCfg),
};

} // namespace

KST_CFG_AREA_DEFINE(Platform, kRows, kStatics);

} // namespace ZEP_CmdPacket
