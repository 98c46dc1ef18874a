// The display area of the configuration translation: the source devices a
// recorder takes video from (get 139, set 140) and its display outputs (get 143,
// set 144: both lists, the VGA outputs alone with 1, the TV outputs alone with 2),
// with their host forms (kestrioncfgdisplay.h). A source device's login block
// travels as one block; texts are copied whole.
#include <cstddef>

#include "cfginfopacketdisplay.h"
#include "cfginfopacketfront.h"
#include "cfginfotranslation.h"
#include "kestrion.h"

namespace ZEP_CmdPacket {
namespace {

// The login block from its valid word to the end of its reserved bytes, as it is.
constexpr CfgHostField kLoginFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(tagUserLoginInfoBody))};
static_assert(sizeof(tagUserLoginInfoBody) == sizeof(KestrionCfgSourceLogin), "the login block is copied whole");
KST_CFG_FORM(kFormLogin, CPacketUserLoginInfo, sizeof(KestrionCfgSourceLogin), kLoginFields);

// The last 12 bytes of an entry stay as the caller left them.
using HSource = KestrionCfgSourceDevice;
using BSource = tagSourceDevInfoBody;
constexpr CfgHostField kSourceFields[] = {
    KST_CFG_HOST_NUMBER(BSource, m_bValid, offsetof(HSource, valid)),
    KST_CFG_HOST_NUMBER(BSource, Enable, offsetof(HSource, enable)),
    KST_CFG_HOST_RECORD(CPacketSourceDevInfo, UserLoginInfo, offsetof(HSource, login), kFormLogin),
    KST_CFG_HOST_NUMBER(BSource, VideoInNumber, offsetof(HSource, videoInNumber)),
};
KST_CFG_FORM(kFormSource, CPacketSourceDevInfo, sizeof(HSource), kSourceFields);

constexpr CfgHostField kSourcesFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketSourceDevInfoCfg, SourceDevInfo, offsetof(KestrionCfgSourceDeviceList, device),
                       kFormSource, 16, sizeof(HSource)),
};
KST_CFG_FORM(kFormSources, CPacketSourceDevInfoCfg, sizeof(KestrionCfgSourceDeviceList), kSourcesFields);

using HVga = KestrionCfgVgaOutput;
using BVga = tagVGAParaBody;
constexpr CfgHostField kVgaFields[] = {
    KST_CFG_HOST_NUMBER(BVga, m_bValid, offsetof(HVga, valid)),
    KST_CFG_HOST_NUMBER(BVga, Resolution, offsetof(HVga, resolution)),
    KST_CFG_HOST_NUMBER(BVga, ResolutionCap, offsetof(HVga, resolutionCap)),
    KST_CFG_HOST_NUMBER(BVga, DeviceIndex, offsetof(HVga, deviceIndex)),
};
KST_CFG_FORM(kFormVga, CPacketVGAPara, sizeof(HVga), kVgaFields);

using HVgaList = KestrionCfgVgaOutputList;
constexpr CfgHostField kVgaListFields[] = {
    KST_CFG_HOST_NUMBER(tagVGAParaCfgBody, m_bValid, offsetof(HVgaList, valid)),
    KST_CFG_HOST_NUMBER(tagVGAParaCfgBody, VGACount, offsetof(HVgaList, vgaCount)),
    KST_CFG_HOST_ARRAY(CPacketVGAParaCfg, VGAPara, offsetof(HVgaList, output), kFormVga, 8, sizeof(HVga)),
};
KST_CFG_FORM(kFormVgaList, CPacketVGAParaCfg, sizeof(HVgaList), kVgaListFields);

using HTv = KestrionCfgTvOutput;
using BTv = tagVOOutBody;
constexpr CfgHostField kTvFields[] = {
    KST_CFG_HOST_NUMBER(BTv, m_bValid, offsetof(HTv, valid)),
    KST_CFG_HOST_NUMBER(BTv, VideoFormat, offsetof(HTv, videoFormat)),
    KST_CFG_HOST_NUMBER(BTv, Leftffset, offsetof(HTv, leftOffset)),
    KST_CFG_HOST_NUMBER(BTv, Rightffset, offsetof(HTv, rightOffset)),
    KST_CFG_HOST_NUMBER(BTv, Topffset, offsetof(HTv, topOffset)),
    KST_CFG_HOST_NUMBER(BTv, Bottomffset, offsetof(HTv, bottomOffset)),
    KST_CFG_HOST_NUMBER(BTv, ResolutionCap, offsetof(HTv, resolutionCap)),
    KST_CFG_HOST_NUMBER(BTv, DeviceIndex, offsetof(HTv, deviceIndex)),
};
KST_CFG_FORM(kFormTv, CPacketVOOut, sizeof(HTv), kTvFields);

using HTvList = KestrionCfgTvOutputList;
constexpr CfgHostField kTvListFields[] = {
    KST_CFG_HOST_NUMBER(tagVOOutCfgBody, m_bValid, offsetof(HTvList, valid)),
    KST_CFG_HOST_NUMBER(tagVOOutCfgBody, TVCount, offsetof(HTvList, tvCount)),
    KST_CFG_HOST_ARRAY(CPacketVOOutCfg, VOOut, offsetof(HTvList, output), kFormTv, 8, sizeof(HTv)),
};
KST_CFG_FORM(kFormTvList, CPacketVOOutCfg, sizeof(HTvList), kTvListFields);

using HOutputs = KestrionCfgDisplayOutputs;
constexpr CfgHostField kOutputsFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_RECORD(CPacketDispDevCfg, VGAParaCfg, offsetof(HOutputs, vga), kFormVgaList),
    KST_CFG_HOST_RECORD(CPacketDispDevCfg, VOOutCfg, offsetof(HOutputs, tv), kFormTvList),
};
KST_CFG_FORM(kFormOutputs, CPacketDispDevCfg, sizeof(HOutputs), kOutputsFields);

// The lists alone are static records of their own, not the members of "DispDevCfg".
constexpr CfgRow kRows[] = {
    KST_CFG_ROW_STATIC(139, 140, CFG_SELECTOR_ALL, CFG_STATIC_SOURCE_DEV_INFO_CFG, nullptr, kFormSources),
    KST_CFG_ROW_STATIC(143, 144, CFG_SELECTOR_ALL, CFG_STATIC_DISP_DEV_CFG, nullptr, kFormOutputs),
    KST_CFG_ROW_STATIC(143, 144, 0x1, CFG_STATIC_VGA_PARA_CFG, nullptr, kFormVgaList),
    KST_CFG_ROW_STATIC(143, 144, 0x2, CFG_STATIC_VO_OUT_CFG, nullptr, kFormTvList),
};

constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_SOURCE_DEV_INFO_CFG, CPacketSourceDevInfoCfg),
    KST_CFG_STATIC(CFG_STATIC_DISP_DEV_CFG, CPacketDispDevCfg),
    KST_CFG_STATIC(CFG_STATIC_VGA_PARA_CFG, CPacketVGAParaCfg),
    KST_CFG_STATIC(CFG_STATIC_VO_OUT_CFG, CPacketVOOutCfg),
};

} // namespace

KST_CFG_AREA_DEFINE(Display, kRows, kStatics);

} // namespace ZEP_CmdPacket
