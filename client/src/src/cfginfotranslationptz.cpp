// The time and PTZ area of the configuration translation: the device time (get
// 111 from the login's record, set 112 from one of its own) and the list of PTZ
// protocols (get 113, set 114), with their host forms (kestrioncfgptz.h).
#include <cstddef>

#include "cfginfopacket.h"
#include "cfginfotranslation.h"
#include "kestrion.h"

namespace ZEP_CmdPacket {
namespace {

static_assert(sizeof(tagTimeBody) == sizeof(KestrionCfgTime), "time block");
constexpr CfgHostField kTimeFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgTime))};
KST_CFG_FORM(kFormTime, CPacketTime, sizeof(KestrionCfgTime), kTimeFields);

static_assert(sizeof(tagPTZProBody) == sizeof(KestrionCfgPTZProtocol), "protocol block");
constexpr CfgHostField kProtocolFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgPTZProtocol))};
KST_CFG_FORM(kFormProtocol, CPacketPTZPro, sizeof(KestrionCfgPTZProtocol), kProtocolFields);

using HList = KestrionCfgPTZProtocolList;
constexpr CfgHostField kListFields[] = {
    KST_CFG_HOST_NUMBER(tagPTZProCfgBody, m_bValid, offsetof(HList, Valid)),
    KST_CFG_HOST_NUMBER(tagPTZProCfgBody, PtzCount, offsetof(HList, PtzCount)),
    KST_CFG_HOST_ARRAY(CPacketPTZProCfg, PTZProtocol, offsetof(HList, PTZProtocol), kFormProtocol, 64,
                       sizeof(KestrionCfgPTZProtocol)),
};
KST_CFG_FORM(kFormList, CPacketPTZProCfg, sizeof(HList), kListFields);

constexpr CfgRow kRows[] = {
    KST_CFG_ROW_STATIC(111, 0, CFG_SELECTOR_ALL, CFG_STATIC_TIME, nullptr, kFormTime),
    KST_CFG_ROW_LOCAL(0, 112, CFG_SELECTOR_ALL, CPacketTime, nullptr, kFormTime),
    KST_CFG_ROW_STATIC(113, 114, CFG_SELECTOR_ALL, CFG_STATIC_PTZ_PRO_CFG, nullptr, kFormList),
};

constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_TIME, CPacketTime),
    KST_CFG_STATIC(CFG_STATIC_PTZ_PRO_CFG, CPacketPTZProCfg),
};

} // namespace

KST_CFG_AREA_DEFINE(Ptz, kRows, kStatics);

} // namespace ZEP_CmdPacket
