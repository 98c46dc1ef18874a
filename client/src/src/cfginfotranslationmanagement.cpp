// The management area of the configuration translation: the management platform and
// alarm host settings (get 103, set 104) and the extended network settings (get 301,
// set 302), with their host forms (kestrioncfgmanagement.h).
#include <cstddef>

#include "cfginfopacket.h"
#include "cfginfotranslation.h"
#include "kestrion.h"

namespace ZEP_CmdPacket {
namespace {

// A record whose host form is its body, byte for byte.
#define KST_CFG_WHOLE_BODY(R, HOST)                                                   \
    static_assert(sizeof(R::Body) == sizeof(HOST), #R " body is its host form");     \
    constexpr CfgHostField k##R##Fields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(HOST))}; \
    KST_CFG_FORM(kForm##R, R, sizeof(HOST), k##R##Fields)

KST_CFG_WHOLE_BODY(CPacketNetCMS, KestrionCfgNetCMS);
KST_CFG_WHOLE_BODY(CPacketNetAMS, KestrionCfgNetAMS);
KST_CFG_WHOLE_BODY(CPacketNetCMSStatus, KestrionCfgNetCMSStatus);
KST_CFG_WHOLE_BODY(CPacketNetCMSForProtocol, KestrionCfgNetCMSForProtocol);
KST_CFG_WHOLE_BODY(CPacketNetEML_1, KestrionCfgMail);
KST_CFG_WHOLE_BODY(CPacketTimeSchedule, KestrionCfgSchedule);

#undef KST_CFG_WHOLE_BODY

// The mail server member has no place here: a whole set sends it as this login's
// record last held it.
constexpr CfgHostField kNetManagerFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_RECORD(CPacketNetManager, NetNMS, offsetof(KestrionCfgNetManager, CMS), kFormCPacketNetCMS),
    KST_CFG_HOST_RECORD(CPacketNetManager, NetAMS, offsetof(KestrionCfgNetManager, AMS), kFormCPacketNetAMS),
    KST_CFG_HOST_RECORD(CPacketNetManager, NetCMSForProtocol, offsetof(KestrionCfgNetManager, CMSForProtocol),
                        kFormCPacketNetCMSForProtocol),
    KST_CFG_HOST_RECORD(CPacketNetManager, NetNMSStatus, offsetof(KestrionCfgNetManager, CMSStatus),
                        kFormCPacketNetCMSStatus),
};
KST_CFG_FORM(kFormNetManager, CPacketNetManager, sizeof(KestrionCfgNetManager), kNetManagerFields);

constexpr CfgHostField kMailScheduleFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_RECORD(CPacketNetEML_1Ex, EmailSchedule, 4, kFormCPacketTimeSchedule),
};
KST_CFG_FORM(kFormMailSchedule, CPacketNetEML_1Ex, 4 + sizeof(KestrionCfgSchedule), kMailScheduleFields);

// The 256 reserved bytes at 352 are neither written nor read; the numbers lie in the
// body as in the host's form.
constexpr uint32_t kNumbers = offsetof(tagNetCfgExBody, APPDownloadURL) - offsetof(tagNetCfgExBody, IsSupportWifi);
static_assert(kNumbers == offsetof(KestrionCfgNetCfgEx, APPDownloadURL) - offsetof(KestrionCfgNetCfgEx, IsSupportWifi),
              "the five numbers");
constexpr CfgHostField kNetCfgExFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_RECORD(CPacketNetCfgEx, NetEML_1Ex, offsetof(KestrionCfgNetCfgEx, EmailScheduleValid),
                        kFormMailSchedule),
    KST_CFG_HOST_BLOCK(offsetof(KestrionCfgNetCfgEx, IsSupportWifi), offsetof(tagNetCfgExBody, IsSupportWifi), kNumbers),
    KST_CFG_HOST_BOUNDED(tagNetCfgExBody, APPDownloadURL, offsetof(KestrionCfgNetCfgEx, APPDownloadURL)),
    KST_CFG_HOST_NUMBER(tagNetCfgExBody, IsSupportAutoIP, offsetof(KestrionCfgNetCfgEx, IsSupportAutoIP)),
};
KST_CFG_FORM(kFormNetCfgEx, CPacketNetCfgEx, sizeof(KestrionCfgNetCfgEx), kNetCfgExFields);

// 103/104 with 0x10 is known and carries nothing: no row.
constexpr CfgRow kRows[] = {
    KST_CFG_ROW_STATIC(103, 104, CFG_SELECTOR_ALL, CFG_STATIC_NET_MANAGER, nullptr, kFormNetManager),
    KST_CFG_ROW_LOCAL(103, 104, 0x1, CPacketNetCMS, nullptr, kFormCPacketNetCMS),
    KST_CFG_ROW_LOCAL(103, 104, 0x2, CPacketNetCMSStatus, nullptr, kFormCPacketNetCMSStatus),
    KST_CFG_ROW_LOCAL(103, 104, 0x4, CPacketNetAMS, nullptr, kFormCPacketNetAMS),
    KST_CFG_ROW_LOCAL(103, 104, 0x20, CPacketNetEML_1, nullptr, kFormCPacketNetEML_1),
    KST_CFG_ROW_LOCAL(103, 104, 0x40, CPacketNetCMSForProtocol, nullptr, kFormCPacketNetCMSForProtocol),
    KST_CFG_ROW_LOCAL(301, 302, CFG_SELECTOR_ALL, CPacketNetCfgEx, nullptr, kFormNetCfgEx),
};

constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_NET_MANAGER, CPacketNetManager),
};

} // namespace

KST_CFG_AREA_DEFINE(Management, kRows, kStatics);

} // namespace ZEP_CmdPacket
