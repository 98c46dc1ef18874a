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

// The size check guards the block copy below: when one side grows and the other does not, the
// build stops here. It does not notice members that changed places, so the order has to be kept
// equal by hand.
static_assert(sizeof(tagTimeBody) == sizeof(KestrionCfgTime), "time block");
constexpr CfgHostField kTimeFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgTime))};
KST_CFG_FORM(kFormTime, CPacketTime, sizeof(KestrionCfgTime), kTimeFields);

static_assert(sizeof(tagPTZProBody) == sizeof(KestrionCfgPTZProtocol), "protocol block");
// One protocol is a single block, which lets the list below repeat it with the host structure's
// size as the stride.
constexpr CfgHostField kProtocolFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgPTZProtocol))};
KST_CFG_FORM(kFormProtocol, CPacketPTZPro, sizeof(KestrionCfgPTZProtocol), kProtocolFields);

using HList = KestrionCfgPTZProtocolList;
// PtzCount travels as a plain number beside the array. The array itself has a fixed 64 places, so
// the count does not change the layout: protocol 2 lies two host sizes after protocol 0 whether
// the count says 3 or 64.
constexpr CfgHostField kListFields[] = {
    KST_CFG_HOST_NUMBER(tagPTZProCfgBody, m_bValid, offsetof(HList, Valid)),
    KST_CFG_HOST_NUMBER(tagPTZProCfgBody, PtzCount, offsetof(HList, PtzCount)),
    KST_CFG_HOST_ARRAY(CPacketPTZProCfg, PTZProtocol, offsetof(HList, PTZProtocol), kFormProtocol, 64,
                       sizeof(KestrionCfgPTZProtocol)),
};
KST_CFG_FORM(kFormList, CPacketPTZProCfg, sizeof(HList), kListFields);

// The decoders: each channel's valid word and name, its PTZ line as one block; the
// electronic PTZ and the supplementary switches as their own selectors give them.
static_assert(sizeof(tagQKPTZBasicBody) == sizeof(KestrionCfgPTZLine), "PTZ line block");
constexpr CfgHostField kLineFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgPTZLine))};
KST_CFG_FORM(kFormLine, CPacketQKPTZBasic, sizeof(KestrionCfgPTZLine), kLineFields);

using HChannel = KestrionCfgDecoderChannel;
// The channel goes member by member because its PTZ line is a record of its own and not part of
// the channel's body. The name is carried as text, so it is not covered by any block.
constexpr CfgHostField kChannelFields[] = {
    KST_CFG_HOST_NUMBER(tagDecoderChannelBody, m_bValid, offsetof(HChannel, Valid)),
    KST_CFG_HOST_TEXT(tagDecoderChannelBody, PTZName, offsetof(HChannel, PTZName)),
    KST_CFG_HOST_RECORD(CPacketDecoderChannel, qkptz, offsetof(HChannel, qkptz), kFormLine),
};
KST_CFG_FORM(kFormChannel, CPacketDecoderChannel, sizeof(HChannel), kChannelFields);

static_assert(sizeof(tagPtzElcSonyBody) == sizeof(KestrionCfgPtzCameraModule), "camera module block");
constexpr CfgHostField kModuleFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgPtzCameraModule))};
KST_CFG_FORM(kFormModule, CPacketPtzElcSony, sizeof(KestrionCfgPtzCameraModule), kModuleFields);

using HElcChannel = KestrionCfgPtzElcChannel;
// The record's PtzElcSony and the host's CameraModule are the same member under two names. They
// are paired only by this line, so a change of either one has to be followed here.
constexpr CfgHostField kElcChannelFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HElcChannel, Valid)),
    KST_CFG_HOST_RECORD(CPacketPtzElcChannel, PtzElcSony, offsetof(HElcChannel, CameraModule), kFormModule),
};
KST_CFG_FORM(kFormElcChannel, CPacketPtzElcChannel, sizeof(HElcChannel), kElcChannelFields);

static_assert(sizeof(tagPtzTemperatureDeviceBody) == sizeof(KestrionCfgPtzTemperatureDevice), "device block");
constexpr CfgHostField kDeviceFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgPtzTemperatureDevice))};
KST_CFG_FORM(kFormDevice, CPacketPtzTemperatureDevice, sizeof(KestrionCfgPtzTemperatureDevice), kDeviceFields);

using HTemperature = KestrionCfgPtzElcTemperature;
// The valid word belongs to the group; the 16 devices below it are blocks that carry their own
// members whole.
constexpr CfgHostField kTemperatureFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HTemperature, Valid)),
    KST_CFG_HOST_ARRAY(CPacketPtzElcTemperature, TemperatureDevice, offsetof(HTemperature, TemperatureDevice),
                       kFormDevice, 16, sizeof(KestrionCfgPtzTemperatureDevice)),
};
KST_CFG_FORM(kFormTemperature, CPacketPtzElcTemperature, sizeof(HTemperature), kTemperatureFields);

using HElc = KestrionCfgPtzElc;
// Both arrays run over 32 entries, but they are separate: the camera modules come first and the
// temperature groups have their own host offset. With 16 devices in each group, the second array
// holds 32 x 16 = 512 device blocks.
constexpr CfgHostField kElcFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HElc, Valid)),
    KST_CFG_HOST_ARRAY(CPacketPtzElc, PtzElcCh, offsetof(HElc, PtzElcCh), kFormElcChannel, 32, sizeof(HElcChannel)),
    KST_CFG_HOST_ARRAY(CPacketPtzElc, PtzElcTemperature, offsetof(HElc, PtzElcTemperature), kFormTemperature, 32,
                       sizeof(HTemperature)),
};
KST_CFG_FORM(kFormElc, CPacketPtzElc, sizeof(HElc), kElcFields);

static_assert(sizeof(tagPtzReplenishContent_1Body) == sizeof(KestrionCfgPtzReplenishContent), "switch block");
constexpr CfgHostField kContentFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgPtzReplenishContent))};
KST_CFG_FORM(kFormContent, CPacketPtzReplenishContent_1, sizeof(KestrionCfgPtzReplenishContent), kContentFields);

using HReplenish = KestrionCfgPtzReplenish;
// The flag is read from tagCfgFlagBody, which the electronic PTZ, the temperature groups and the
// decoder configuration use as well, so a change to that body reaches all of them.
constexpr CfgHostField kReplenishFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HReplenish, Valid)),
    KST_CFG_HOST_ARRAY(CPacketPtzReplenish_1, Content1, offsetof(HReplenish, Content1), kFormContent, 32,
                       sizeof(KestrionCfgPtzReplenishContent)),
};
KST_CFG_FORM(kFormReplenish, CPacketPtzReplenish_1, sizeof(HReplenish), kReplenishFields);

using HDecoder = KestrionCfgDecoder;
// The last two members use the same forms as the rows for selectors 0x1 and 0x2. Within the whole
// configuration they lie at their offsets in HDecoder; with their own selector the form describes
// the host structure by itself. A change to kFormElc or kFormReplenish therefore shows in both
// ways of access.
constexpr CfgHostField kDecoderFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HDecoder, Valid)),
    KST_CFG_HOST_ARRAY(CPacketDecoderCfg, Decoder, offsetof(HDecoder, Decoder), kFormChannel, 32, sizeof(HChannel)),
    KST_CFG_HOST_RECORD(CPacketDecoderCfg, PtzElc, offsetof(HDecoder, PtzElc), kFormElc),
    KST_CFG_HOST_RECORD(CPacketDecoderCfg, PtzReplenish_1, offsetof(HDecoder, PtzReplenish_1), kFormReplenish),
};
KST_CFG_FORM(kFormDecoder, CPacketDecoderCfg, sizeof(HDecoder), kDecoderFields);

// The time needs two rows because its get and its set use different records: 111 names the static
// one and 112 a local one. Commands 115 and 116 have three rows, told apart by the selector.
constexpr CfgRow kRows[] = {
    KST_CFG_ROW_STATIC(111, 0, CFG_SELECTOR_ALL, CFG_STATIC_TIME, nullptr, kFormTime),
    KST_CFG_ROW_LOCAL(0, 112, CFG_SELECTOR_ALL, CPacketTime, nullptr, kFormTime),
    KST_CFG_ROW_STATIC(113, 114, CFG_SELECTOR_ALL, CFG_STATIC_PTZ_PRO_CFG, nullptr, kFormList),
    KST_CFG_ROW_STATIC(115, 116, CFG_SELECTOR_ALL, CFG_STATIC_DECODER_CFG, nullptr, kFormDecoder),
    KST_CFG_ROW_LOCAL(115, 116, 0x1, CPacketPtzElc, nullptr, kFormElc),
    KST_CFG_ROW_LOCAL(115, 116, 0x2, CPacketPtzReplenish_1, nullptr, kFormReplenish),
};

// Only the three static rows need an entry here. The local rows name their class directly and have
// no index.
constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_TIME, CPacketTime),
    KST_CFG_STATIC(CFG_STATIC_PTZ_PRO_CFG, CPacketPTZProCfg),
    KST_CFG_STATIC(CFG_STATIC_DECODER_CFG, CPacketDecoderCfg),
};

} // namespace

// This line makes the tables of the unnamed namespace known as one area, so it has to follow both
// of them.
KST_CFG_AREA_DEFINE(Ptz, kRows, kStatics);

} // namespace ZEP_CmdPacket
