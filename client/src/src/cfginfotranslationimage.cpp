// The image area of the configuration translation, with its host forms
// (kestrioncfgimage.h): a camera's picture (get 147, set 148), a recorder's picture
// of 32 channels (get 149, set 150), the image processor templates (get 145, set
// 146), the extended settings of 32 channels (get 151, set 152), the colour matrix
// (get 153, set 154) and the regions of interest of 32 channels (get 155, set 156).
// The host places fields in its own order (a picture's basic part first, a
// template's auto-exposure mode first, the matrix before its offsets) and leaves
// reserved bytes alone, so every field is copied by itself.
#include <cstddef>
#include <cstring>

#include "cfginfopacketimage.h"
#include "cfginfopacketisp.h"
#include "cfginfotranslation.h"
#include "kestrion.h"

namespace ZEP_CmdPacket {
namespace {

// ---- the five parts: one list of copies each, a form for the camera's class and
// one for the recorder's per-channel class (the same body) ----------------------------

using HColor = KestrionCfgImageColor;
using BColor = tagIPCColorBody;
// The name matters: the part macro below builds it from the part's name. The same table serves the
// camera's class and the recorder's channel class, so a change here alters both.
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
// Red and blue gain are single numbers in this part. The template's white balance further down
// holds arrays of gains instead and needs a hook for them, so the two tables can't be exchanged.
constexpr CfgHostField kWhiteBalanceFields[] = {
    KST_CFG_HOST_NUMBER(BWhiteBalance, m_bValid, offsetof(HWhiteBalance, valid)),
    KST_CFG_HOST_NUMBER(BWhiteBalance, mode, offsetof(HWhiteBalance, mode)),
    KST_CFG_HOST_NUMBER(BWhiteBalance, red_gain, offsetof(HWhiteBalance, redGain)),
    KST_CFG_HOST_NUMBER(BWhiteBalance, blue_gain, offsetof(HWhiteBalance, blueGain)),
};

using HDayNight = KestrionCfgImageDayNight;
using BDayNight = tagIPCDayNightBody;
// Start and stop times are copied as separate hour, minute and second numbers, with no conversion
// to a single time value. The valid word copied here is overruled by RecorderDayNightHook when a
// recorder's day-and-night part is written on its own.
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

// PART is pasted into every name. Color, for example, gives kFormColor over CPacketIPCColor and
// kFormChannelColor over CPacketNVRIPCColor, both reading kColorFields and both with the size of
// HColor. The last line leaves its semicolon to the place of use.
#define KST_CFG_IMAGE_PART_FORMS(PART, HOST)                                              \
    KST_CFG_FORM(kForm##PART, CPacketIPC##PART, sizeof(HOST), k##PART##Fields);           \
    KST_CFG_FORM(kFormChannel##PART, CPacketNVRIPC##PART, sizeof(HOST), k##PART##Fields)
// These forms have to be defined before the image set and the recorder's records, because the
// tables there refer to them by name.
KST_CFG_IMAGE_PART_FORMS(Color, HColor);
KST_CFG_IMAGE_PART_FORMS(Exposure, HExposure);
KST_CFG_IMAGE_PART_FORMS(WhiteBalance, HWhiteBalance);
KST_CFG_IMAGE_PART_FORMS(DayNight, HDayNight);
KST_CFG_IMAGE_PART_FORMS(Basic, HBasic);
#undef KST_CFG_IMAGE_PART_FORMS

// ---- the image set: the camera's whole record and one recorder channel ----------------

using HSet = KestrionCfgImageSet;
// PREFIX chooses the family of nested forms: kForm leads to kFormBasic and kFormChannel to
// kFormChannelBasic. It has to fit the class C, whose members are of the camera's or the channel's
// part classes. The host offsets are taken inside HSet, so a part's place in the host struct
// doesn't depend on its place in the record.
#define KST_CFG_IMAGE_SET_FIELDS(C, PREFIX)                                                               \
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HSet, valid)),                                 \
        KST_CFG_HOST_RECORD(C, Basic, offsetof(HSet, basic), PREFIX##Basic),                              \
        KST_CFG_HOST_RECORD(C, Color, offsetof(HSet, color), PREFIX##Color),                              \
        KST_CFG_HOST_RECORD(C, Exposure, offsetof(HSet, exposure), PREFIX##Exposure),                     \
        KST_CFG_HOST_RECORD(C, WhiteBalance, offsetof(HSet, whiteBalance), PREFIX##WhiteBalance),         \
        KST_CFG_HOST_RECORD(C, DayNight, offsetof(HSet, dayNight), PREFIX##DayNight)

// The camera's set uses the plain forms, the same ones that the rows for selectors 1 to 5 of
// 147/148 use for a part on its own. A part therefore has one host layout whether it travels alone
// or inside the set.
constexpr CfgHostField kCameraSetFields[] = {KST_CFG_IMAGE_SET_FIELDS(CPacketIPCISPCfg, kForm)};
KST_CFG_FORM(kFormCameraSet, CPacketIPCISPCfg, sizeof(HSet), kCameraSetFields);

// One recorder channel has the host layout HSet of a camera's set, but its record is built from
// the channel classes, hence the other prefix.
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

// NAME also names the table, here kFormRecorderImageFields. Copies nest three deep: the recorder's
// record, a channel through kFormChannelSet, then a part such as kFormChannelColor. Channel c
// starts at the offset of channel plus c * sizeof(HSet), so ITEM has to be the element type of the
// host's array.
KST_CFG_RECORDER_FORM(kFormRecorderImage, CPacketNVRISPCfg, IpcIspChannel, KestrionCfgRecorderImage, kFormChannelSet,
                      HSet);
// From here on a channel holds one part only, so the stride is the size of that part rather than
// of HSet. The offset of a given channel thus differs from its offset in the whole image record.
KST_CFG_RECORDER_FORM(kFormRecorderColor, CPacketNVRColor, IpcColorChannel, KestrionCfgRecorderColor,
                      kFormChannelColor, HColor);
KST_CFG_RECORDER_FORM(kFormRecorderExposure, CPacketNVRExposure, IpcExposureChannel, KestrionCfgRecorderExposure,
                      kFormChannelExposure, HExposure);
KST_CFG_RECORDER_FORM(kFormRecorderWhiteBalance, CPacketNVRWhiteBalance, IpcWhiteBalanceChannel,
                      KestrionCfgRecorderWhiteBalance, kFormChannelWhiteBalance, HWhiteBalance);
// This is the one recorder form whose row also has a hook. The form still copies the valid words,
// and the hook replaces them on a write.
KST_CFG_RECORDER_FORM(kFormRecorderDayNight, CPacketNVRDayNight, IpcDayNightChannel, KestrionCfgRecorderDayNight,
                      kFormChannelDayNight, HDayNight);
KST_CFG_RECORDER_FORM(kFormRecorderBasic, CPacketNVRBasic, IpcBasicChannel, KestrionCfgRecorderBasic,
                      kFormChannelBasic, HBasic);
#undef KST_CFG_RECORDER_FORM

// A write of the recorder's day-and-night part switches the record and each of its
// 32 channels on, whatever valid words the host gave: the part always goes out whole.
void RecorderDayNightHook(CfgCall& call, ECfgRowStage eStage)
{
    // Only a set in its before stage goes further. A get must report the valid words as they came,
    // and after a set a change to the record could no longer reach the encoded document.
    if (call.get || eStage != CFG_ROW_BEFORE || call.record == nullptr)
        return;
    // The cast relies on the row that names this hook, which makes a CPacketNVRDayNight. Naming
    // the hook in a row with another record class would make the cast invalid.
    CPacketNVRDayNight& record = static_cast<CPacketNVRDayNight&>(*call.record);
    // The flags are forced in the record and not in the host's buffer, so the caller's struct
    // keeps its own values. The host's valid words must already be in the record at this stage, or
    // a later copy would undo the change.
    record.m_Body.m_bValid = 1;
    // The record's flag and the channels' flags are separate words, so setting the first doesn't
    // switch on the others. One write sets 33 flags in all: 1 for the record and 32 for the
    // channels.
    for (int32_t c = 0; c < static_cast<int32_t>(CFG_RECORDER_CHANNELS); ++c)
        record.IpcDayNightChannel[c].m_Body.m_bValid = 1;
}

// ---- image processor templates (145/146) ----------------------------------------------

using HCommon = KestrionCfgIspCommon;
using BCommon = tagISPCommonBody;
// These settings exist once for a 145/146 record and apply beside the templates, which is why
// kTemplatesFields places them as a single record ahead of the array.
constexpr CfgHostField kIspCommonFields[] = {
    KST_CFG_HOST_NUMBER(BCommon, m_bValid, offsetof(HCommon, valid)),
    KST_CFG_HOST_NUMBER(BCommon, WorkMode, offsetof(HCommon, workMode)),
    KST_CFG_HOST_NUMBER(BCommon, VideoColor, offsetof(HCommon, videoColor)),
    KST_CFG_HOST_NUMBER(BCommon, VideoOrientation, offsetof(HCommon, videoOrientation)),
    KST_CFG_HOST_NUMBER(BCommon, InputFrequency, offsetof(HCommon, inputFrequency)),
};
KST_CFG_FORM(kFormIspCommon, CPacketISPCommon, sizeof(HCommon), kIspCommonFields);

using HAeMode = KestrionCfgIspAeMode;
constexpr CfgHostField kAeModeFields[] = {
    KST_CFG_HOST_NUMBER(tagAEModeBody, m_bValid, offsetof(HAeMode, valid)),
    KST_CFG_HOST_NUMBER(tagAEModeBody, Mode, offsetof(HAeMode, mode)),
};
KST_CFG_FORM(kFormAeMode, CPacketAEMode, sizeof(HAeMode), kAeModeFields);

using HAeWindow = KestrionCfgIspAeWindow;
using BAeWindow = tagAEWindowCfgBody;
// Each window has its own Open word besides its valid word, and both are copied. A template holds
// six of these, so the size of HAeWindow is also the step between windows in the host's template.
constexpr CfgHostField kAeWindowFields[] = {
    KST_CFG_HOST_NUMBER(BAeWindow, m_bValid, offsetof(HAeWindow, valid)),
    KST_CFG_HOST_NUMBER(BAeWindow, Open, offsetof(HAeWindow, open)),
    KST_CFG_HOST_NUMBER(BAeWindow, X, offsetof(HAeWindow, x)),
    KST_CFG_HOST_NUMBER(BAeWindow, Y, offsetof(HAeWindow, y)),
    KST_CFG_HOST_NUMBER(BAeWindow, Width, offsetof(HAeWindow, width)),
    KST_CFG_HOST_NUMBER(BAeWindow, Height, offsetof(HAeWindow, height)),
    KST_CFG_HOST_NUMBER(BAeWindow, Weighting, offsetof(HAeWindow, weighting)),
};
KST_CFG_FORM(kFormAeWindow, CPacketAEWindowCfg, sizeof(HAeWindow), kAeWindowFields);

using HExposal = KestrionCfgIspExposal;
using BExposal = tagExposalCfgBody;
// The spelling TargetLumiance is a member name on both sides and has to match the two structs.
// Limits for shutter speed and gain are separate entries, so minimum and maximum are carried
// independently of each other.
constexpr CfgHostField kExposalFields[] = {
    KST_CFG_HOST_NUMBER(BExposal, m_bValid, offsetof(HExposal, valid)),
    KST_CFG_HOST_NUMBER(BExposal, LensType, offsetof(HExposal, lensType)),
    KST_CFG_HOST_NUMBER(BExposal, TargetLumiance, offsetof(HExposal, targetLumiance)),
    KST_CFG_HOST_NUMBER(BExposal, Offset, offsetof(HExposal, offset)),
    KST_CFG_HOST_NUMBER(BExposal, MinShutterSpeed, offsetof(HExposal, minShutterSpeed)),
    KST_CFG_HOST_NUMBER(BExposal, MaxShutterSpeed, offsetof(HExposal, maxShutterSpeed)),
    KST_CFG_HOST_NUMBER(BExposal, MinAutoGain, offsetof(HExposal, minAutoGain)),
    KST_CFG_HOST_NUMBER(BExposal, MaxAutoGain, offsetof(HExposal, maxAutoGain)),
};
KST_CFG_FORM(kFormExposal, CPacketExposalCfg, sizeof(HExposal), kExposalFields);

// The gains are array values: the template's hook carries them.
using HIspWhiteBalance = KestrionCfgIspWhiteBalance;
constexpr CfgHostField kIspWhiteBalanceFields[] = {
    KST_CFG_HOST_NUMBER(tagWhiteBalanceCfgBody, m_bValid, offsetof(HIspWhiteBalance, valid)),
    KST_CFG_HOST_NUMBER(tagWhiteBalanceCfgBody, WorkMode, offsetof(HIspWhiteBalance, workMode)),
};
// The host size covers the gains although the table doesn't copy them. With this form alone a get
// would leave those words of the host untouched and a set would leave the record's gains as they
// were; TemplatesHook closes that gap.
KST_CFG_FORM(kFormIspWhiteBalance, CPacketWhiteBalanceCfg, sizeof(HIspWhiteBalance), kIspWhiteBalanceFields);

using HDeNoise = KestrionCfgIspDeNoise;
using BDeNoise = tagDeNosieCfgBody;
// The three strengths are carried whatever WorkMode says; the table has no entry that depends on
// the value of another.
constexpr CfgHostField kDeNoiseFields[] = {
    KST_CFG_HOST_NUMBER(BDeNoise, m_bValid, offsetof(HDeNoise, valid)),
    KST_CFG_HOST_NUMBER(BDeNoise, WorkMode, offsetof(HDeNoise, workMode)),
    KST_CFG_HOST_NUMBER(BDeNoise, YStrength, offsetof(HDeNoise, yStrength)),
    KST_CFG_HOST_NUMBER(BDeNoise, CbStrength, offsetof(HDeNoise, cbStrength)),
    KST_CFG_HOST_NUMBER(BDeNoise, CrStrength, offsetof(HDeNoise, crStrength)),
};
KST_CFG_FORM(kFormDeNoise, CPacketDeNosieCfg, sizeof(HDeNoise), kDeNoiseFields);

// The auto-exposure mode sits first in the host's template, last in the document.
using HTemplate = KestrionCfgIspTemplate;
// The order of entries doesn't decide where anything lands, since every entry carries its own host
// offset. The 6 must equal the number of windows on both sides, and is a literal rather than a
// class constant.
constexpr CfgHostField kTemplateFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HTemplate, valid)),
    KST_CFG_HOST_RECORD(CPacketISPTemplate, AEMode, offsetof(HTemplate, aeMode), kFormAeMode),
    KST_CFG_HOST_ARRAY(CPacketISPTemplate, AEWindow, offsetof(HTemplate, aeWindow), kFormAeWindow, 6,
                       sizeof(HAeWindow)),
    KST_CFG_HOST_RECORD(CPacketISPTemplate, ExposalCfg, offsetof(HTemplate, exposal), kFormExposal),
    KST_CFG_HOST_RECORD(CPacketISPTemplate, WhiteBalanceCfg, offsetof(HTemplate, whiteBalance), kFormIspWhiteBalance),
    KST_CFG_HOST_RECORD(CPacketISPTemplate, DeNosieCfg, offsetof(HTemplate, deNoise), kFormDeNoise),
};
KST_CFG_FORM(kFormTemplate, CPacketISPTemplate, sizeof(HTemplate), kTemplateFields);

using HTemplates = KestrionCfgIspTemplates;
// Strides add up across the levels. Window 2 of template 1 starts at the offset of templates, plus
// 1 * sizeof(HTemplate), plus the offset of aeWindow, plus 2 * sizeof(HAeWindow). TemplatesHook
// computes its addresses by the same rule, so a change of this array must be made there as well.
constexpr CfgHostField kTemplatesFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HTemplates, valid)),
    KST_CFG_HOST_RECORD(CPacketIspTemplateCfg, ISPCommon, offsetof(HTemplates, common), kFormIspCommon),
    KST_CFG_HOST_ARRAY(CPacketIspTemplateCfg, Template, offsetof(HTemplates, templates), kFormTemplate,
                       CPacketIspTemplateCfg::TEMPLATES, sizeof(HTemplate)),
};
KST_CFG_FORM(kFormTemplates, CPacketIspTemplateCfg, sizeof(HTemplates), kTemplatesFields);

// Copies one array of gains between the record and the host's six words.
template <class A>
void CopyGains(A& gains, uint8_t* pHost, bool bGet)
{
    // The fixed 6 has to fit both the record's array and the host's, as neither length is passed
    // in. Gain k lies k * 4 bytes from pHost, so gain 3 is at byte 12 and the last one ends at
    // byte 24.
    for (int32_t k = 0; k < 6; ++k) {
        // Binding to a plain reference requires that indexing A yields a real int32_t, not a
        // temporary. On a set the value is written through this reference straight into the
        // record.
        int32_t& nGain = gains[k];
        // The host side is only a byte pointer, so memcpy is used to move each word without
        // assuming alignment or reading the bytes through another type.
        if (bGet)
            std::memcpy(pHost + k * sizeof(int32_t), &nGain, sizeof(int32_t));
        else
            std::memcpy(&nGain, pHost + k * sizeof(int32_t), sizeof(int32_t));
    }
}

// The red and blue gains of every template, after the form's copy on a get and
// before the encode on a set.
void TemplatesHook(CfgCall& call, ECfgRowStage eStage)
{
    // The direction decides the stage: on a get the record holds the device's values only
    // afterwards, and on a set it must be filled before it is encoded. A get in the before stage
    // gives false, and so does a set in the after stage.
    const bool bCopy = call.get ? eStage == CFG_ROW_AFTER : eStage == CFG_ROW_BEFORE;
    if (!bCopy || call.record == nullptr)
        return;
    // The 145/146 row uses CFG_STATIC_ISP_TEMPLATE_CFG, which kStatics defines as
    // CPacketIspTemplateCfg; the cast depends on those two entries agreeing.
    CPacketIspTemplateCfg& record = static_cast<CPacketIspTemplateCfg&>(*call.record);
    // The host's struct is taken to begin at the first byte of m_acConfig. Working in bytes lets
    // the offsets from offsetof be added directly, without scaling by an element type.
    uint8_t* pTemplates = reinterpret_cast<uint8_t*>(call.body.m_acConfig) + offsetof(HTemplates, templates);
    for (int32_t t = 0; t < static_cast<int32_t>(CPacketIspTemplateCfg::TEMPLATES); ++t) {
        // Template t begins t whole host templates after the first, so template 0 is at the base
        // and template 2 lies 2 * sizeof(HTemplate) bytes further on.
        uint8_t* pTemplate = pTemplates + t * sizeof(HTemplate);
        // This has to be a reference: on a set CopyGains writes into it, and a copy would lose the
        // gains.
        CPacketWhiteBalanceCfg& balance = record.Template[t].WhiteBalanceCfg;
        // The offset of whiteBalance.redGain is measured from the start of the template, so it
        // already includes the place of whiteBalance and no second base is needed.
        CopyGains(balance.RedGain, pTemplate + offsetof(HTemplate, whiteBalance.redGain), call.get);
        CopyGains(balance.BlueGain, pTemplate + offsetof(HTemplate, whiteBalance.blueGain), call.get);
    }
}

// ---- extended settings (151/152) ----------------------------------------------------------

using HIspEx = KestrionCfgIspExChannel;
using BIspEx = tagCommonISPExCfgBody;
// Several features come as a pair of Support and Enable words. Both are ordinary entries, so a set
// carries the Support words from the host as well, and not only the Enable words.
constexpr CfgHostField kIspExFields[] = {
    KST_CFG_HOST_NUMBER(BIspEx, m_bValid, offsetof(HIspEx, valid)),
    KST_CFG_HOST_NUMBER(BIspEx, Day2Night, offsetof(HIspEx, day2Night)),
    KST_CFG_HOST_NUMBER(BIspEx, Night2Day, offsetof(HIspEx, night2Day)),
    KST_CFG_HOST_NUMBER(BIspEx, Sensity, offsetof(HIspEx, sensity)),
    KST_CFG_HOST_NUMBER(BIspEx, DevIspCab, offsetof(HIspEx, devIspCab)),
    KST_CFG_HOST_NUMBER(BIspEx, IRCutModeEnable, offsetof(HIspEx, irCutModeEnable)),
    KST_CFG_HOST_NUMBER(BIspEx, PassivitySwitchTime, offsetof(HIspEx, passivitySwitchTime)),
    KST_CFG_HOST_NUMBER(BIspEx, InitactiveSwitchTime, offsetof(HIspEx, initactiveSwitchTime)),
    KST_CFG_HOST_NUMBER(BIspEx, PassivitySensitivity, offsetof(HIspEx, passivitySensitivity)),
    KST_CFG_HOST_NUMBER(BIspEx, InitactiveSensitivity, offsetof(HIspEx, initactiveSensitivity)),
    KST_CFG_HOST_NUMBER(BIspEx, SceneEnable, offsetof(HIspEx, sceneEnable)),
    KST_CFG_HOST_NUMBER(BIspEx, SceneMode, offsetof(HIspEx, sceneMode)),
    KST_CFG_HOST_NUMBER(BIspEx, SupportDeFrog, offsetof(HIspEx, supportDeFrog)),
    KST_CFG_HOST_NUMBER(BIspEx, EnableDeFrog, offsetof(HIspEx, enableDeFrog)),
    KST_CFG_HOST_NUMBER(BIspEx, SupportCorridor, offsetof(HIspEx, supportCorridor)),
    KST_CFG_HOST_NUMBER(BIspEx, EnableCorridor, offsetof(HIspEx, enableCorridor)),
    KST_CFG_HOST_NUMBER(BIspEx, SupportIRcutReverse, offsetof(HIspEx, supportIRcutReverse)),
    KST_CFG_HOST_NUMBER(BIspEx, EnableIRcutReverse, offsetof(HIspEx, enableIRcutReverse)),
};
KST_CFG_FORM(kFormIspExChannel, CPacketCommonISPExCfg, sizeof(HIspEx), kIspExFields);

// As in the recorder's image records, a valid word comes before the channels, but the array length
// is taken from this class's own CHANNELS constant and not from CFG_RECORDER_CHANNELS.
constexpr CfgHostField kIspExArrayFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(KestrionCfgIspEx, valid)),
    KST_CFG_HOST_ARRAY(CPacketCommonISPExCfgArray, ComIspEx, offsetof(KestrionCfgIspEx, channel), kFormIspExChannel,
                       CPacketCommonISPExCfgArray::CHANNELS, sizeof(HIspEx)),
};
KST_CFG_FORM(kFormIspEx, CPacketCommonISPExCfgArray, sizeof(KestrionCfgIspEx), kIspExArrayFields);

// ---- colour conversion matrix (153/154) ---------------------------------------------------

using HRgb2Yuv = KestrionCfgToneRgb2Yuv;
using BRgb2Yuv = tagIpcToneRgb2YuvBody;
// An entry describes one number, so the matrix needs one for each coefficient. K is used both as
// the record's index and for the host offset: coefficient 4 lies 4 * 4 = 16 bytes after the start
// of matrix.
#define KST_CFG_MATRIX(K) \
    KST_CFG_HOST_NUMBER(BRgb2Yuv, Matrix[K], offsetof(HRgb2Yuv, matrix) + (K) * sizeof(int32_t))
// Indexes 0 to 8 cover nine coefficients, 36 bytes on the host side. An index left out would leave
// that coefficient uncopied while the others still went across.
constexpr CfgHostField kRgb2YuvFields[] = {
    KST_CFG_HOST_NUMBER(BRgb2Yuv, m_bValid, offsetof(HRgb2Yuv, valid)),
    KST_CFG_MATRIX(0), KST_CFG_MATRIX(1), KST_CFG_MATRIX(2), KST_CFG_MATRIX(3), KST_CFG_MATRIX(4),
    KST_CFG_MATRIX(5), KST_CFG_MATRIX(6), KST_CFG_MATRIX(7), KST_CFG_MATRIX(8),
    KST_CFG_HOST_NUMBER(BRgb2Yuv, y_offset, offsetof(HRgb2Yuv, yOffset)),
    KST_CFG_HOST_NUMBER(BRgb2Yuv, u_offset, offsetof(HRgb2Yuv, uOffset)),
    KST_CFG_HOST_NUMBER(BRgb2Yuv, v_offset, offsetof(HRgb2Yuv, vOffset)),
};
#undef KST_CFG_MATRIX
KST_CFG_FORM(kFormRgb2Yuv, CPacketQK_IPC_TONE_RGB2YUV, sizeof(HRgb2Yuv), kRgb2YuvFields);

// The outer record and the matrix inside it each have a valid word, and both are copied
// separately; neither is derived from the other.
constexpr CfgHostField kToneFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(KestrionCfgTone, valid)),
    KST_CFG_HOST_RECORD(CPacketQK_IPC_TONE_ISP, IpcRgb2Yuv, offsetof(KestrionCfgTone, rgb2yuv), kFormRgb2Yuv),
};
KST_CFG_FORM(kFormTone, CPacketQK_IPC_TONE_ISP, sizeof(KestrionCfgTone), kToneFields);

// ---- regions of interest (155/156) ---------------------------------------------------------

using HRegion = KestrionCfgRoiRegion;
using BRegion = tagROIChnanelCfgBody;
// A region has no valid word, unlike most records here; Enable is its first entry. The rectangle
// is kept as two corners, so a width or height has to be worked out by whoever needs it.
constexpr CfgHostField kRegionFields[] = {
    KST_CFG_HOST_NUMBER(BRegion, Enable, offsetof(HRegion, enable)),
    KST_CFG_HOST_NUMBER(BRegion, Level, offsetof(HRegion, level)),
    KST_CFG_HOST_NUMBER(BRegion, topx, offsetof(HRegion, topX)),
    KST_CFG_HOST_NUMBER(BRegion, topy, offsetof(HRegion, topY)),
    KST_CFG_HOST_NUMBER(BRegion, bottomx, offsetof(HRegion, bottomX)),
    KST_CFG_HOST_NUMBER(BRegion, bottomy, offsetof(HRegion, bottomY)),
};
KST_CFG_FORM(kFormRegion, CPacketROIChnanelCfg, sizeof(HRegion), kRegionFields);

using HStream = KestrionCfgRoiStream;
// A stream has both a valid word and an enable word, which are independent entries. The 4 is the
// number of regions and must match ROICfgChannel and the host's region array.
constexpr CfgHostField kStreamFields[] = {
    KST_CFG_HOST_NUMBER(tagROICfgBody, m_bValid, offsetof(HStream, valid)),
    KST_CFG_HOST_NUMBER(tagROICfgBody, enable, offsetof(HStream, enable)),
    KST_CFG_HOST_ARRAY(CPacketROICfg, ROICfgChannel, offsetof(HStream, region), kFormRegion, 4, sizeof(HRegion)),
};
KST_CFG_FORM(kFormStream, CPacketROICfg, sizeof(HStream), kStreamFields);

using HRoiChannel = KestrionCfgRoiChannel;
using BRoiChannel = tagStreamROIChannelBody;
// The main and sub streams share kFormStream and differ only in the member and host offset given.
// A change to the stream's table therefore reaches both.
constexpr CfgHostField kRoiChannelFields[] = {
    KST_CFG_HOST_NUMBER(BRoiChannel, m_bValid, offsetof(HRoiChannel, valid)),
    KST_CFG_HOST_NUMBER(BRoiChannel, AreaMinVal, offsetof(HRoiChannel, areaMinVal)),
    KST_CFG_HOST_NUMBER(BRoiChannel, AreaMaxVal, offsetof(HRoiChannel, areaMaxVal)),
    KST_CFG_HOST_RECORD(CPacketStreamROIChannel, MainSteamROICfg, offsetof(HRoiChannel, mainStream), kFormStream),
    KST_CFG_HOST_RECORD(CPacketStreamROIChannel, SubSteamROICfg, offsetof(HRoiChannel, subStream), kFormStream),
};
KST_CFG_FORM(kFormRoiChannel, CPacketStreamROIChannel, sizeof(HRoiChannel), kRoiChannelFields);

// This is the deepest nesting in the area: record, channel, stream, region. With 32 channels, 2
// streams and 4 regions, one call carries 256 regions, so a size change in HRegion moves nearly
// everything after the first.
constexpr CfgHostField kRoiFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(KestrionCfgRoi, valid)),
    KST_CFG_HOST_ARRAY(CPacketStreamROICfgArray, StreamROIChannel, offsetof(KestrionCfgRoi, channel), kFormRoiChannel,
                       CPacketStreamROICfgArray::CHANNELS, sizeof(HRoiChannel)),
};
KST_CFG_FORM(kFormRoi, CPacketStreamROICfgArray, sizeof(KestrionCfgRoi), kRoiFields);

// Rows with the same codes are told apart by the selector: CFG_SELECTOR_ALL takes the whole static
// record, while 1 to 5 take colour, exposure, white balance, day-and-night and basic as local
// records. That numbering isn't the host's order, where basic comes first. The two rows with hooks
// are written out in full because the row macros are given no hook. Selector 6 has 0 as its get
// code and shares both the static id and the form of the recorder's whole record.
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

    CfgRow{145, 146, CFG_SELECTOR_ALL, CFG_STATIC_ISP_TEMPLATE_CFG, nullptr, nullptr, &kFormTemplates,
           &TemplatesHook},
    KST_CFG_ROW_LOCAL(151, 152, CFG_SELECTOR_ALL, CPacketCommonISPExCfgArray, nullptr, kFormIspEx),
    KST_CFG_ROW_LOCAL(153, 154, CFG_SELECTOR_ALL, CPacketQK_IPC_TONE_ISP, nullptr, kFormTone),
    KST_CFG_ROW_LOCAL(155, 156, CFG_SELECTOR_ALL, CPacketStreamROICfgArray, nullptr, kFormRoi),
};

// One entry serves each static id, however many rows use it: the whole recorder picture and its
// write-only second name both resolve to the single CPacketNVRISPCfg entry. Local rows name their
// class themselves and don't appear here.
constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_IPC_ISP_CFG, CPacketIPCISPCfg),
    KST_CFG_STATIC(CFG_STATIC_NVR_ISP_CFG, CPacketNVRISPCfg),
    KST_CFG_STATIC(CFG_STATIC_ISP_TEMPLATE_CFG, CPacketIspTemplateCfg),
};

} // namespace

// The tables stay internal to this file in the unnamed namespace, and this definition, placed
// outside it, hands the rows and statics over under the area name Image.
KST_CFG_AREA_DEFINE(Image, kRows, kStatics);

} // namespace ZEP_CmdPacket
