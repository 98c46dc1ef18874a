/*
 * kestrioncfgptz.h - host structures of the device time (get 111, set 112), of
 * the list of pan-tilt-zoom protocols (get 113, set 114) and of the decoders of 32
 * channels with their PTZ lines, camera modules, temperature-switched devices and
 * supplementary switches (get 115, set 116).
 *
 * The time is the six numbers of KestrionCfgTime (kestrioncfgdevice.h), without a
 * valid word: a set always sends all six. Every other block starts with its
 * record's valid word: a get sets it to 1 when the device supplied the block whole,
 * and a set sends a block only when the host put 1 there. All items of an array are
 * copied, whatever the device sent or a count says. Members named Reserved are
 * carried with their block and never sent.
 *
 *   id 111 / 112, AssistCommand 0xFFFFFFFF  KestrionCfgTime
 *   id 113 / 114, AssistCommand 0xFFFFFFFF  KestrionCfgPTZProtocolList
 *   id 115 / 116, AssistCommand 0xFFFFFFFF  KestrionCfgDecoder
 *   id 115 / 116, AssistCommand 0x1         KestrionCfgPtzElc
 *   id 115 / 116, AssistCommand 0x2         KestrionCfgPtzReplenish
 *
 * A set of 116 logs one line for the PTZ line ("qkptz") of every channel whose
 * block is switched on: "ptz cfg valid = %d and bandrate = %d", with the line's
 * valid word and baud rate.
 */
/* Included on its own, this header still brings in the whole interface in its order. */
#include "kestrion.h"

#ifndef KESTRIONCFGPTZ_H
#define KESTRIONCFGPTZ_H

#include "kestrioncfgdevice.h"

/* One protocol ("PTZProtocol" item). */
typedef struct KestrionCfgPTZProtocol {
    uint32_t Valid;
    char PTZName[48];
} KestrionCfgPTZProtocol;

/* The protocols the device knows ("PTZProCfg"). */
typedef struct KestrionCfgPTZProtocolList {
    uint32_t Valid;
    int32_t PtzCount;
    KestrionCfgPTZProtocol PTZProtocol[64];
} KestrionCfgPTZProtocolList;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPTZProtocol) == 52, "KestrionCfgPTZProtocol size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPTZProtocol, PTZName) == 4, "KestrionCfgPTZProtocol.PTZName");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPTZProtocolList) == 3336, "KestrionCfgPTZProtocolList size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPTZProtocolList, PtzCount) == 4, "KestrionCfgPTZProtocolList.PtzCount");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPTZProtocolList, PTZProtocol) == 8,
                       "KestrionCfgPTZProtocolList.PTZProtocol");

/* ---- decoders (get 115, set 116) ------------------------------------------------ */

/* The PTZ line of a decoder channel ("qkptz"). ptztype: the PTZ action type. */
typedef struct KestrionCfgPTZLine {
    uint32_t Valid;
    int32_t enable;
    uint32_t addr;
    uint32_t band;
    uint32_t proto;
    int32_t watch;
    uint32_t delay;
    int32_t ptztype;
    uint32_t ptzid;
    uint8_t Reserved[256];
} KestrionCfgPTZLine;

/* One channel's decoder ("Decoder" item). */
typedef struct KestrionCfgDecoderChannel {
    uint32_t Valid;
    char PTZName[48];
    KestrionCfgPTZLine qkptz;
} KestrionCfgDecoderChannel;

/* The camera module of a channel (element "PtzElcSony"). */
typedef struct KestrionCfgPtzCameraModule {
    uint32_t Valid;
    int32_t DigitZoom;
    int32_t LowLum;
    int32_t BackLight;
    int32_t AutoShutter;
    int32_t WhiteBalance;
    int32_t RedGain;
    int32_t BlueGain;
    int32_t Acutance;
    int32_t ExpMode;
    int32_t ShutterSpeed;
    int32_t IrisSpeed;
    int32_t WideDyn;
    int32_t Filter3D;
    int32_t Mirror;
    int32_t Reverse;
    int32_t InputFrequency;
    int32_t LongRestrict;
    int32_t NorthSet;
} KestrionCfgPtzCameraModule;

/* One channel's electronic PTZ ("PtzElcCh" item). */
typedef struct KestrionCfgPtzElcChannel {
    uint32_t Valid;
    KestrionCfgPtzCameraModule CameraModule;
} KestrionCfgPtzElcChannel;

/* A device switched by temperature ("TemperatureDevice" item). */
typedef struct KestrionCfgPtzTemperatureDevice {
    uint32_t Valid;
    int32_t WorkMode;
    int32_t ManualSwitch;
    int32_t OpenThreshold;
    int32_t CloseThreshold;
} KestrionCfgPtzTemperatureDevice;

/* The temperature control of a channel ("PtzElcTemperature" item). */
typedef struct KestrionCfgPtzElcTemperature {
    uint32_t Valid;
    KestrionCfgPtzTemperatureDevice TemperatureDevice[16];
} KestrionCfgPtzElcTemperature;

/* Electronic PTZ and temperature control of 32 channels ("PtzElc"). */
typedef struct KestrionCfgPtzElc {
    uint32_t Valid;
    KestrionCfgPtzElcChannel PtzElcCh[32];
    KestrionCfgPtzElcTemperature PtzElcTemperature[32];
} KestrionCfgPtzElc;

/* The supplementary switches of a channel ("Content1" item). */
typedef struct KestrionCfgPtzReplenishContent {
    uint32_t Valid;
    int32_t LowPowerConsumption;
    int32_t ScreenWiper;
    int32_t NightVision;
    int32_t Demist;
} KestrionCfgPtzReplenishContent;

/* The supplementary switches of 32 channels ("PtzReplenish_1"). */
typedef struct KestrionCfgPtzReplenish {
    uint32_t Valid;
    KestrionCfgPtzReplenishContent Content1[32];
} KestrionCfgPtzReplenish;

/* The decoders of 32 channels with their PTZ settings ("DecoderCfg"). */
typedef struct KestrionCfgDecoder {
    uint32_t Valid;
    KestrionCfgDecoderChannel Decoder[32];
    KestrionCfgPtzElc PtzElc;
    KestrionCfgPtzReplenish PtzReplenish_1;
} KestrionCfgDecoder;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPTZLine) == 292, "KestrionCfgPTZLine size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPTZLine, ptztype) == 28, "KestrionCfgPTZLine.ptztype");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPTZLine, ptzid) == 32, "KestrionCfgPTZLine.ptzid");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPTZLine, Reserved) == 36, "KestrionCfgPTZLine.Reserved");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDecoderChannel) == 344, "KestrionCfgDecoderChannel size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDecoderChannel, PTZName) == 4, "KestrionCfgDecoderChannel.PTZName");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDecoderChannel, qkptz) == 52, "KestrionCfgDecoderChannel.qkptz");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPtzCameraModule) == 76, "KestrionCfgPtzCameraModule size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPtzCameraModule, Acutance) == 32, "KestrionCfgPtzCameraModule.Acutance");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPtzCameraModule, NorthSet) == 72, "KestrionCfgPtzCameraModule.NorthSet");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPtzElcChannel) == 80, "KestrionCfgPtzElcChannel size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPtzElcChannel, CameraModule) == 4, "KestrionCfgPtzElcChannel.CameraModule");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPtzTemperatureDevice) == 20, "KestrionCfgPtzTemperatureDevice size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPtzTemperatureDevice, CloseThreshold) == 16,
                       "KestrionCfgPtzTemperatureDevice.CloseThreshold");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPtzElcTemperature) == 324, "KestrionCfgPtzElcTemperature size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPtzElcTemperature, TemperatureDevice) == 4,
                       "KestrionCfgPtzElcTemperature.TemperatureDevice");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPtzElc) == 12932, "KestrionCfgPtzElc size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPtzElc, PtzElcCh) == 4, "KestrionCfgPtzElc.PtzElcCh");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPtzElc, PtzElcTemperature) == 2564, "KestrionCfgPtzElc.PtzElcTemperature");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPtzReplenishContent) == 20, "KestrionCfgPtzReplenishContent size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPtzReplenishContent, Demist) == 16, "KestrionCfgPtzReplenishContent.Demist");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPtzReplenish) == 644, "KestrionCfgPtzReplenish size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPtzReplenish, Content1) == 4, "KestrionCfgPtzReplenish.Content1");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDecoder) == 24588, "KestrionCfgDecoder size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDecoder, Decoder) == 4, "KestrionCfgDecoder.Decoder");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDecoder, PtzElc) == 11012, "KestrionCfgDecoder.PtzElc");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDecoder, PtzReplenish_1) == 23944, "KestrionCfgDecoder.PtzReplenish_1");

#endif /* KESTRIONCFGPTZ_H */
