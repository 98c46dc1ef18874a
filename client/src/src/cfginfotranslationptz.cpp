// The time and PTZ area of the configuration translation: the device time (get
// 111 from the login's record, set 112 from one of its own), the list of PTZ
// protocols (get 113, set 114) and the decoders of 32 channels with their PTZ
// lines, electronic PTZ and supplementary switches (get 115, set 116), with their
// host forms (kestrioncfgptz.h).
#include <cstddef>

#include "cfginfopacket.h"
#include "cfginfotranslation.h"
#include "kestrion.h"

namespace ZEP_CmdPacket {
namespace {

// A record whose whole body, from its valid flag, is host form H, copied as one block.
#define KST_CFG_PTZ_BLOCK_FORM(NAME, R, B, H)                                                 \
    static_assert(sizeof(B) == sizeof(H), #H " block");                                      \
    constexpr CfgHostField NAME##Fields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(H))};            \
    KST_CFG_FORM(NAME, R, sizeof(H), NAME##Fields)

KST_CFG_PTZ_BLOCK_FORM(kFormTime, CPacketTime, tagTimeBody, KestrionCfgTime);
KST_CFG_PTZ_BLOCK_FORM(kFormProtocol, CPacketPTZPro, tagPTZProBody, KestrionCfgPTZProtocol);

using HList = KestrionCfgPTZProtocolList;
constexpr CfgHostField kListFields[] = {
    KST_CFG_HOST_NUMBER(tagPTZProCfgBody, m_bValid, offsetof(HList, Valid)),
    KST_CFG_HOST_NUMBER(tagPTZProCfgBody, PtzCount, offsetof(HList, PtzCount)),
    KST_CFG_HOST_ARRAY(CPacketPTZProCfg, PTZProtocol, offsetof(HList, PTZProtocol), kFormProtocol, 64,
                       sizeof(KestrionCfgPTZProtocol)),
};
KST_CFG_FORM(kFormList, CPacketPTZProCfg, sizeof(HList), kListFields);

// The decoders: each channel's valid word and name, its PTZ line as one block; the
// electronic PTZ and the supplementary switches as their own selectors give them.
KST_CFG_PTZ_BLOCK_FORM(kFormLine, CPacketQKPTZBasic, tagQKPTZBasicBody, KestrionCfgPTZLine);

using HChannel = KestrionCfgDecoderChannel;
constexpr CfgHostField kChannelFields[] = {
    KST_CFG_HOST_NUMBER(tagDecoderChannelBody, m_bValid, offsetof(HChannel, Valid)),
    KST_CFG_HOST_TEXT(tagDecoderChannelBody, PTZName, offsetof(HChannel, PTZName)),
    KST_CFG_HOST_RECORD(CPacketDecoderChannel, qkptz, offsetof(HChannel, qkptz), kFormLine),
};
KST_CFG_FORM(kFormChannel, CPacketDecoderChannel, sizeof(HChannel), kChannelFields);

KST_CFG_PTZ_BLOCK_FORM(kFormModule, CPacketPtzElcSony, tagPtzElcSonyBody, KestrionCfgPtzCameraModule);

using HElcChannel = KestrionCfgPtzElcChannel;
constexpr CfgHostField kElcChannelFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HElcChannel, Valid)),
    KST_CFG_HOST_RECORD(CPacketPtzElcChannel, PtzElcSony, offsetof(HElcChannel, CameraModule), kFormModule),
};
KST_CFG_FORM(kFormElcChannel, CPacketPtzElcChannel, sizeof(HElcChannel), kElcChannelFields);

KST_CFG_PTZ_BLOCK_FORM(kFormDevice, CPacketPtzTemperatureDevice, tagPtzTemperatureDeviceBody,
                       KestrionCfgPtzTemperatureDevice);

using HTemperature = KestrionCfgPtzElcTemperature;
constexpr CfgHostField kTemperatureFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HTemperature, Valid)),
    KST_CFG_HOST_ARRAY(CPacketPtzElcTemperature, TemperatureDevice, offsetof(HTemperature, TemperatureDevice),
                       kFormDevice, 16, sizeof(KestrionCfgPtzTemperatureDevice)),
};
KST_CFG_FORM(kFormTemperature, CPacketPtzElcTemperature, sizeof(HTemperature), kTemperatureFields);

using HElc = KestrionCfgPtzElc;
constexpr CfgHostField kElcFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HElc, Valid)),
    KST_CFG_HOST_ARRAY(CPacketPtzElc, PtzElcCh, offsetof(HElc, PtzElcCh), kFormElcChannel, 32, sizeof(HElcChannel)),
    KST_CFG_HOST_ARRAY(CPacketPtzElc, PtzElcTemperature, offsetof(HElc, PtzElcTemperature), kFormTemperature, 32,
                       sizeof(HTemperature)),
};
KST_CFG_FORM(kFormElc, CPacketPtzElc, sizeof(HElc), kElcFields);

KST_CFG_PTZ_BLOCK_FORM(kFormContent, CPacketPtzReplenishContent_1, tagPtzReplenishContent_1Body,
                       KestrionCfgPtzReplenishContent);

using HReplenish = KestrionCfgPtzReplenish;
constexpr CfgHostField kReplenishFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HReplenish, Valid)),
    KST_CFG_HOST_ARRAY(CPacketPtzReplenish_1, Content1, offsetof(HReplenish, Content1), kFormContent, 32,
                       sizeof(KestrionCfgPtzReplenishContent)),
};
KST_CFG_FORM(kFormReplenish, CPacketPtzReplenish_1, sizeof(HReplenish), kReplenishFields);

using HDecoder = KestrionCfgDecoder;
constexpr CfgHostField kDecoderFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HDecoder, Valid)),
    KST_CFG_HOST_ARRAY(CPacketDecoderCfg, Decoder, offsetof(HDecoder, Decoder), kFormChannel, 32, sizeof(HChannel)),
    KST_CFG_HOST_RECORD(CPacketDecoderCfg, PtzElc, offsetof(HDecoder, PtzElc), kFormElc),
    KST_CFG_HOST_RECORD(CPacketDecoderCfg, PtzReplenish_1, offsetof(HDecoder, PtzReplenish_1), kFormReplenish),
};
KST_CFG_FORM(kFormDecoder, CPacketDecoderCfg, sizeof(HDecoder), kDecoderFields);

constexpr CfgRow kRows[] = {
    KST_CFG_ROW_STATIC(111, 0, CFG_SELECTOR_ALL, CFG_STATIC_TIME, nullptr, kFormTime),
    KST_CFG_ROW_LOCAL(0, 112, CFG_SELECTOR_ALL, CPacketTime, nullptr, kFormTime),
    KST_CFG_ROW_STATIC(113, 114, CFG_SELECTOR_ALL, CFG_STATIC_PTZ_PRO_CFG, nullptr, kFormList),
    KST_CFG_ROW_STATIC(115, 116, CFG_SELECTOR_ALL, CFG_STATIC_DECODER_CFG, nullptr, kFormDecoder),
    KST_CFG_ROW_LOCAL(115, 116, 0x1, CPacketPtzElc, nullptr, kFormElc),
    KST_CFG_ROW_LOCAL(115, 116, 0x2, CPacketPtzReplenish_1, nullptr, kFormReplenish),
};

constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_TIME, CPacketTime),
    KST_CFG_STATIC(CFG_STATIC_PTZ_PRO_CFG, CPacketPTZProCfg),
    KST_CFG_STATIC(CFG_STATIC_DECODER_CFG, CPacketDecoderCfg),
};

#undef KST_CFG_PTZ_BLOCK_FORM

} // namespace

KST_CFG_AREA_DEFINE(Ptz, kRows, kStatics);

} // namespace ZEP_CmdPacket
