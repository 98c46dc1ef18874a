// The image area of the configuration translation: a camera's picture (get 147,
// set 148) and a recorder's picture of 32 channels (get 149, set 150), with their
// host forms (kestrioncfgimage.h). The host places the five parts in its own order
// and leaves their reserved bytes alone, so every field is copied by itself.
#include <cstddef>

#include "cfginfopacketimage.h"
#include "cfginfotranslation.h"
#include "kestrion.h"

namespace ZEP_CmdPacket {
namespace {

// ---- the five parts: one list of copies each, a form for the camera's class and
// one for the recorder's per-channel class (the same body) ----------------------------

using HColor = KestrionCfgImageColor;
using BColor = tagIPCColorBody;
constexpr CfgHostField kColorFields[] = {
    KST_CFG_HOST_NUMBER(BColor, m_bValid, offsetof(HColor, valid)),
    KST_CFG_HOST_NUMBER(BColor, auto_bright, offsetof(HColor, autoBright)),
    KST_CFG_HOST_NUMBER(BColor, bright, offsetof(HColor, bright)),
    KST_CFG_HOST_NUMBER(BColor, contrast, offsetof(HColor, contrast)),
    KST_CFG_HOST_NUMBER(BColor, saturation, offsetof(HColor, saturation)),
    KST_CFG_HOST_NUMBER(BColor, chroma, offsetof(HColor, chroma)),
    KST_CFG_HOST_NUMBER(BColor, sharpness, offsetof(HColor, sharpness)),
};

using HExposure = KestrionCfgImageExposure;
using BExposure = tagIPCExposureBody;
constexpr CfgHostField kExposureFields[] = {
    KST_CFG_HOST_NUMBER(BExposure, m_bValid, offsetof(HExposure, valid)),
    KST_CFG_HOST_NUMBER(BExposure, iris_type, offsetof(HExposure, irisType)),
    KST_CFG_HOST_NUMBER(BExposure, exposure_time, offsetof(HExposure, exposureTime)),
    KST_CFG_HOST_NUMBER(BExposure, gain, offsetof(HExposure, gain)),
};

using HWhiteBalance = KestrionCfgImageWhiteBalance;
using BWhiteBalance = tagIPCWhiteBalanceBody;
constexpr CfgHostField kWhiteBalanceFields[] = {
    KST_CFG_HOST_NUMBER(BWhiteBalance, m_bValid, offsetof(HWhiteBalance, valid)),
    KST_CFG_HOST_NUMBER(BWhiteBalance, mode, offsetof(HWhiteBalance, mode)),
    KST_CFG_HOST_NUMBER(BWhiteBalance, red_gain, offsetof(HWhiteBalance, redGain)),
    KST_CFG_HOST_NUMBER(BWhiteBalance, blue_gain, offsetof(HWhiteBalance, blueGain)),
};

using HDayNight = KestrionCfgImageDayNight;
using BDayNight = tagIPCDayNightBody;
constexpr CfgHostField kDayNightFields[] = {
    KST_CFG_HOST_NUMBER(BDayNight, m_bValid, offsetof(HDayNight, valid)),
    KST_CFG_HOST_NUMBER(BDayNight, mode, offsetof(HDayNight, mode)),
    KST_CFG_HOST_NUMBER(BDayNight, start_hour, offsetof(HDayNight, startHour)),
    KST_CFG_HOST_NUMBER(BDayNight, start_min, offsetof(HDayNight, startMin)),
    KST_CFG_HOST_NUMBER(BDayNight, start_sec, offsetof(HDayNight, startSec)),
    KST_CFG_HOST_NUMBER(BDayNight, stop_hour, offsetof(HDayNight, stopHour)),
    KST_CFG_HOST_NUMBER(BDayNight, stop_min, offsetof(HDayNight, stopMin)),
    KST_CFG_HOST_NUMBER(BDayNight, stop_sec, offsetof(HDayNight, stopSec)),
};

using HBasic = KestrionCfgImageBasic;
using BBasic = tagIPCBasicBody;
constexpr CfgHostField kBasicFields[] = {
    KST_CFG_HOST_NUMBER(BBasic, m_bValid, offsetof(HBasic, valid)),
    KST_CFG_HOST_NUMBER(BBasic, anti_flick, offsetof(HBasic, antiFlick)),
    KST_CFG_HOST_NUMBER(BBasic, tddenoise, offsetof(HBasic, tdDenoise)),
    KST_CFG_HOST_NUMBER(BBasic, backlight, offsetof(HBasic, backlight)),
    KST_CFG_HOST_NUMBER(BBasic, wdr, offsetof(HBasic, wdr)),
    KST_CFG_HOST_NUMBER(BBasic, mirror_mode, offsetof(HBasic, mirrorMode)),
};

#define KST_CFG_IMAGE_PART_FORMS(PART, HOST)                                              \
    KST_CFG_FORM(kForm##PART, CPacketIPC##PART, sizeof(HOST), k##PART##Fields);           \
    KST_CFG_FORM(kFormChannel##PART, CPacketNVRIPC##PART, sizeof(HOST), k##PART##Fields)
KST_CFG_IMAGE_PART_FORMS(Color, HColor);
KST_CFG_IMAGE_PART_FORMS(Exposure, HExposure);
KST_CFG_IMAGE_PART_FORMS(WhiteBalance, HWhiteBalance);
KST_CFG_IMAGE_PART_FORMS(DayNight, HDayNight);
KST_CFG_IMAGE_PART_FORMS(Basic, HBasic);
#undef KST_CFG_IMAGE_PART_FORMS

// ---- the image set: the camera's whole record and one recorder channel ----------------

using HSet = KestrionCfgImageSet;
#define KST_CFG_IMAGE_SET_FIELDS(C, PREFIX)                                                               \
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HSet, valid)),                                 \
        KST_CFG_HOST_RECORD(C, Basic, offsetof(HSet, basic), PREFIX##Basic),                              \
        KST_CFG_HOST_RECORD(C, Color, offsetof(HSet, color), PREFIX##Color),                              \
        KST_CFG_HOST_RECORD(C, Exposure, offsetof(HSet, exposure), PREFIX##Exposure),                     \
        KST_CFG_HOST_RECORD(C, WhiteBalance, offsetof(HSet, whiteBalance), PREFIX##WhiteBalance),         \
        KST_CFG_HOST_RECORD(C, DayNight, offsetof(HSet, dayNight), PREFIX##DayNight)

constexpr CfgHostField kCameraSetFields[] = {KST_CFG_IMAGE_SET_FIELDS(CPacketIPCISPCfg, kForm)};
KST_CFG_FORM(kFormCameraSet, CPacketIPCISPCfg, sizeof(HSet), kCameraSetFields);

constexpr CfgHostField kChannelSetFields[] = {KST_CFG_IMAGE_SET_FIELDS(CPacketNVRIPCISPCfg, kFormChannel)};
KST_CFG_FORM(kFormChannelSet, CPacketNVRIPCISPCfg, sizeof(HSet), kChannelSetFields);
#undef KST_CFG_IMAGE_SET_FIELDS

// ---- the recorder's records: a valid word, then 32 channels ---------------------------

#define KST_CFG_RECORDER_FORM(NAME, R, ARRAY, HOST, ITEM_FORM, ITEM)                                       \
    constexpr CfgHostField NAME##Fields[] = {                                                              \
        KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HOST, valid)),                              \
        KST_CFG_HOST_ARRAY(R, ARRAY, offsetof(HOST, channel), ITEM_FORM, CFG_RECORDER_CHANNELS, sizeof(ITEM)), \
    };                                                                                                     \
    KST_CFG_FORM(NAME, R, sizeof(HOST), NAME##Fields)

KST_CFG_RECORDER_FORM(kFormRecorderImage, CPacketNVRISPCfg, IpcIspChannel, KestrionCfgRecorderImage, kFormChannelSet,
                      HSet);
KST_CFG_RECORDER_FORM(kFormRecorderColor, CPacketNVRColor, IpcColorChannel, KestrionCfgRecorderColor,
                      kFormChannelColor, HColor);
KST_CFG_RECORDER_FORM(kFormRecorderExposure, CPacketNVRExposure, IpcExposureChannel, KestrionCfgRecorderExposure,
                      kFormChannelExposure, HExposure);
KST_CFG_RECORDER_FORM(kFormRecorderWhiteBalance, CPacketNVRWhiteBalance, IpcWhiteBalanceChannel,
                      KestrionCfgRecorderWhiteBalance, kFormChannelWhiteBalance, HWhiteBalance);
KST_CFG_RECORDER_FORM(kFormRecorderDayNight, CPacketNVRDayNight, IpcDayNightChannel, KestrionCfgRecorderDayNight,
                      kFormChannelDayNight, HDayNight);
KST_CFG_RECORDER_FORM(kFormRecorderBasic, CPacketNVRBasic, IpcBasicChannel, KestrionCfgRecorderBasic,
                      kFormChannelBasic, HBasic);
#undef KST_CFG_RECORDER_FORM

// A write of the recorder's day-and-night part switches the record and each of its
// 32 channels on, whatever valid words the host gave: the part always goes out whole.
void RecorderDayNightHook(CfgCall& call, ECfgRowStage eStage)
{
    if (call.get || eStage != CFG_ROW_BEFORE || call.record == nullptr)
        return;
    CPacketNVRDayNight& record = static_cast<CPacketNVRDayNight&>(*call.record);
    record.m_Body.m_bValid = 1;
    for (int32_t c = 0; c < static_cast<int32_t>(CFG_RECORDER_CHANNELS); ++c)
        record.IpcDayNightChannel[c].m_Body.m_bValid = 1;
}

constexpr CfgRow kRows[] = {
    KST_CFG_ROW_STATIC(147, 148, CFG_SELECTOR_ALL, CFG_STATIC_IPC_ISP_CFG, nullptr, kFormCameraSet),
    KST_CFG_ROW_LOCAL(147, 148, 1, CPacketIPCColor, nullptr, kFormColor),
    KST_CFG_ROW_LOCAL(147, 148, 2, CPacketIPCExposure, nullptr, kFormExposure),
    KST_CFG_ROW_LOCAL(147, 148, 3, CPacketIPCWhiteBalance, nullptr, kFormWhiteBalance),
    KST_CFG_ROW_LOCAL(147, 148, 4, CPacketIPCDayNight, nullptr, kFormDayNight),
    KST_CFG_ROW_LOCAL(147, 148, 5, CPacketIPCBasic, nullptr, kFormBasic),

    KST_CFG_ROW_STATIC(149, 150, CFG_SELECTOR_ALL, CFG_STATIC_NVR_ISP_CFG, nullptr, kFormRecorderImage),
    KST_CFG_ROW_LOCAL(149, 150, 1, CPacketNVRColor, nullptr, kFormRecorderColor),
    KST_CFG_ROW_LOCAL(149, 150, 2, CPacketNVRExposure, nullptr, kFormRecorderExposure),
    KST_CFG_ROW_LOCAL(149, 150, 3, CPacketNVRWhiteBalance, nullptr, kFormRecorderWhiteBalance),
    CfgRow{149, 150, 4, CFG_STATIC_NONE, &CfgMake<CPacketNVRDayNight>, nullptr, &kFormRecorderDayNight,
           &RecorderDayNightHook},
    KST_CFG_ROW_LOCAL(149, 150, 5, CPacketNVRBasic, nullptr, kFormRecorderBasic),
    // A second name of the whole record, for writing only.
    KST_CFG_ROW_STATIC(0, 150, 6, CFG_STATIC_NVR_ISP_CFG, nullptr, kFormRecorderImage),
};

constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_IPC_ISP_CFG, CPacketIPCISPCfg),
    KST_CFG_STATIC(CFG_STATIC_NVR_ISP_CFG, CPacketNVRISPCfg),
};

} // namespace

KST_CFG_AREA_DEFINE(Image, kRows, kStatics);

} // namespace ZEP_CmdPacket
