// The picture area of the configuration translation (get 105, set 106): the picture
// of 32 channels, their names alone, the advanced camera settings and the exception
// handling table, with their host forms (kestrioncfgpicture.h).
//
// Three selectors write 1 into the first word of the host's block on every get,
// whatever the reply held: the names alone (0x80), the advanced camera (0x800) and
// the exception handling table (0x200, 0x400, 0x1000). A host learns what arrived from
// the valid words of the items inside. The advanced camera logs one line per channel
// and writes the channel's schedule and masked areas to the standard error stream, in
// both directions.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "cfginfopacket.h"
#include "cfginfopacketchannel.h"
#include "cfginfopacketexception.h"
#include "cfginfotranslation.h"
#include "cfginfotranslationblocks.h"
#include "kestrion.h"
#include "serializexml/serializexml.h"
#include "trace.h"

namespace ZEP_CmdPacket {
namespace {

constexpr uint32_t kChannels = 32;

// ---- the parts of one channel --------------------------------------------------------------

static_assert(sizeof(tagOSDCfgBody) == sizeof(KestrionCfgOSD), "OSD block");
static_assert(sizeof(tagChromaSecBody) == sizeof(KestrionCfgChromaSegment), "colour segment block");
static_assert(sizeof(tagMosaicInfoBody) == sizeof(KestrionCfgMaskArea), "mask area block");
static_assert(sizeof(tagVILostBody) == offsetof(KestrionCfgVideoLoss, Handling), "video loss words");
static_assert(sizeof(tagMosaicBody) == offsetof(KestrionCfgMosaic, Area), "mask words");
static_assert(sizeof(tagShelterChannelBody) == offsetof(KestrionCfgShelterChannel, Area), "shelter words");
static_assert(sizeof(tagMotionBody::Grid) == sizeof(KestrionCfgMotion::Grid), "motion grid");

constexpr CfgHostField kOSDFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgOSD))};
KST_CFG_FORM(kFormOSD, CPacketOSDCfg, sizeof(KestrionCfgOSD), kOSDFields);

constexpr CfgHostField kSegmentFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgChromaSegment))};
KST_CFG_FORM(kFormSegment, CPacketChromaSec, sizeof(KestrionCfgChromaSegment), kSegmentFields);

constexpr CfgHostField kChromaFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketChroma, ChromaSec, offsetof(KestrionCfgChroma, Segment), kFormSegment, 24,
                       sizeof(KestrionCfgChromaSegment)),
};
KST_CFG_FORM(kFormChroma, CPacketChroma, sizeof(KestrionCfgChroma), kChromaFields);

constexpr CfgHostField kVideoLossFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, sizeof(tagVILostBody)),
    KST_CFG_HOST_RECORD(CPacketVILost, HandleException, offsetof(KestrionCfgVideoLoss, Handling), g_CfgFormHandling),
    KST_CFG_HOST_RECORD(CPacketVILost, VILostTime, offsetof(KestrionCfgVideoLoss, Schedule), g_CfgFormSchedule),
};
KST_CFG_FORM(kFormVideoLoss, CPacketVILost, sizeof(KestrionCfgVideoLoss), kVideoLossFields);

// The scopes lie apart in the host's form, and the largest scopes stay out of it.
using BMotion = tagMotionBody;
using HMotion = KestrionCfgMotion;
constexpr CfgHostField kMotionFields[] = {
    KST_CFG_HOST_NUMBER(BMotion, m_bValid, offsetof(HMotion, Valid)),
    KST_CFG_HOST_NUMBER(BMotion, Enable, offsetof(HMotion, Enable)),
    KST_CFG_HOST_NUMBER(BMotion, Senstive, offsetof(HMotion, Senstive)),
    KST_CFG_HOST_NUMBER(BMotion, XScope, offsetof(HMotion, XScope)),
    KST_CFG_HOST_NUMBER(BMotion, YScope, offsetof(HMotion, YScope)),
    KST_CFG_HOST_BLOCK(offsetof(HMotion, Grid), offsetof(BMotion, Grid), sizeof(HMotion::Grid)),
    KST_CFG_HOST_RECORD(CPacketMotion, HandleException, offsetof(HMotion, Handling), g_CfgFormHandling),
    KST_CFG_HOST_RECORD(CPacketMotion, MotionTime, offsetof(HMotion, Schedule), g_CfgFormSchedule),
};
KST_CFG_FORM(kFormMotion, CPacketMotion, sizeof(HMotion), kMotionFields);

constexpr CfgHostField kAreaFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgMaskArea))};
KST_CFG_FORM(kFormArea, CPacketMosaicInfo, sizeof(KestrionCfgMaskArea), kAreaFields);

constexpr CfgHostField kMosaicFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, sizeof(tagMosaicBody)),
    KST_CFG_HOST_ARRAY(CPacketMosaic, MosaicInfo, offsetof(KestrionCfgMosaic, Area), kFormArea, 8,
                       sizeof(KestrionCfgMaskArea)),
};
KST_CFG_FORM(kFormMosaic, CPacketMosaic, sizeof(KestrionCfgMosaic), kMosaicFields);

// ---- the picture of 32 channels ------------------------------------------------------------

// The plain channel names ("ChName") have no place in the host's form.
using HPicture = KestrionCfgPicture;
constexpr CfgHostField kPictureFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_RECORD(CPacketPicCfg, WorkMode, offsetof(HPicture, WorkModeValid), g_CfgFormWorkMode),
    KST_CFG_HOST_ARRAY(CPacketPicCfg, OSDCfg, offsetof(HPicture, OSD), kFormOSD, kChannels, sizeof(KestrionCfgOSD)),
    KST_CFG_HOST_ARRAY(CPacketPicCfg, Chroma, offsetof(HPicture, Chroma), kFormChroma, kChannels,
                       sizeof(KestrionCfgChroma)),
    KST_CFG_HOST_ARRAY(CPacketPicCfg, VILost, offsetof(HPicture, VideoLoss), kFormVideoLoss, kChannels,
                       sizeof(KestrionCfgVideoLoss)),
    KST_CFG_HOST_ARRAY(CPacketPicCfg, Motion, offsetof(HPicture, Motion), kFormMotion, kChannels, sizeof(HMotion)),
    KST_CFG_HOST_ARRAY(CPacketPicCfg, Mosaic, offsetof(HPicture, Mosaic), kFormMosaic, kChannels,
                       sizeof(KestrionCfgMosaic)),
    KST_CFG_HOST_ARRAY(CPacketPicCfg, ChName_1, offsetof(HPicture, Name), g_CfgFormName, kChannels,
                       sizeof(KestrionCfgNameBlock)),
};
KST_CFG_FORM(kFormPicture, CPacketPicCfg, sizeof(HPicture), kPictureFields);

// ---- the names alone (0x80) ----------------------------------------------------------------

// The names travel as an array element of their own, which no record holds: the hook
// does the whole row. A get writes 1 into the first word whatever the decode gave; a
// set does not read that word. Both use the names' places in the whole picture form.
void AliasArrayHook(CfgCall& call, ECfgRowStage eStage)
{
    if (eStage != CFG_ROW_BEFORE)
        return;
    std::unique_ptr<TCfgArray<CPacketAliasName_1, kChannels>> pArray(
        new (std::nothrow) TCfgArray<CPacketAliasName_1, kChannels>());
    if (pArray == nullptr) {
        KST_FAILED();
        return;
    }
    TCfgArray<CPacketAliasName_1, kChannels>& names = *pArray;
    names.SetCaption("AliasArray");
    uint8_t* pNames = reinterpret_cast<uint8_t*>(call.body.m_acConfig) + offsetof(HPicture, Name);
    if (call.get) {
        call.archive.Serialize(names);
        const uint32_t dwValid = 1;
        std::memcpy(call.body.m_acConfig, &dwValid, sizeof(dwValid));
    }
    for (uint32_t c = 0; c < kChannels; ++c)
        CfgCopyForm(g_CfgFormName, names[static_cast<int32_t>(c)], pNames + c * sizeof(KestrionCfgNameBlock),
                    call.get);
    if (!call.get)
        call.archive.Serialize(names);
}

// ---- the advanced camera (0x800) -----------------------------------------------------------

// A codec table lies in the record as 32 consecutive values; each is reached as a
// form of its own over the same record.
#define KST_CODEC_FORM(LIST)                                                                                       \
    void* Codec##LIST(IPacketBase& record) { return &static_cast<CPacketAdvancedChannel&>(record).LIST[0]; }       \
    constexpr CfgHostField kCodec##LIST##Fields[] = {                                                              \
        KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgAdvancedCamera::LIST))};                                       \
    constexpr CfgHostForm kFormCodec##LIST{#LIST, sizeof(KestrionCfgAdvancedCamera::LIST), &Codec##LIST,           \
                                           kCodec##LIST##Fields, 1}
KST_CODEC_FORM(Codec);
KST_CODEC_FORM(CodecE);
KST_CODEC_FORM(CodecV);
KST_CODEC_FORM(CodecN);
#undef KST_CODEC_FORM

IPacketBase* SameRecord(IPacketBase& record, uint32_t) { return &record; }

using HShelter = KestrionCfgShelterChannel;
constexpr CfgHostField kShelterFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, sizeof(tagShelterChannelBody)),
    KST_CFG_HOST_RECORD(CPacketShelterChannel, sechdeule, offsetof(HShelter, Schedule), g_CfgFormSchedule),
    KST_CFG_HOST_ARRAY(CPacketShelterChannel, Shelter, offsetof(HShelter, Area), kFormArea, 8,
                       sizeof(KestrionCfgMaskArea)),
};
KST_CFG_FORM(kFormShelter, CPacketShelterChannel, sizeof(HShelter), kShelterFields);

// A get writes 1 into the first word whatever the decode gave; a set takes it as the
// record's valid flag.
using HCamera = KestrionCfgAdvancedCamera;
constexpr CfgHostField kCameraFields[] = {
    KST_CFG_HOST_FIXED(0, 1),
    KST_CFG_HOST_BLOCK(0, 0, 4, CFG_WAY_SET),
    CfgHostMember(offsetof(HCamera, Codec), &SameRecord, &kFormCodecCodec),
    CfgHostMember(offsetof(HCamera, CodecE), &SameRecord, &kFormCodecCodecE),
    CfgHostMember(offsetof(HCamera, CodecV), &SameRecord, &kFormCodecCodecV),
    CfgHostMember(offsetof(HCamera, CodecN), &SameRecord, &kFormCodecCodecN),
    KST_CFG_HOST_ARRAY(CPacketAdvancedChannel, Shelter, offsetof(HCamera, Shelter), kFormShelter, kChannels,
                       sizeof(HShelter)),
};
KST_CFG_FORM(kFormCamera, CPacketAdvancedChannel, sizeof(HCamera), kCameraFields);

// What a channel's masking holds: one log line, then its schedule and areas on the
// standard error stream (one write per channel).
void DumpShelter(CPacketAdvancedChannel& camera, int32_t c)
{
    CPacketShelterChannel& shelter = camera.Shelter[c];
    const tagTimeScheduleBody& schedule = shelter.sechdeule.m_Body;
    ZEP_System::Trace("ch %d codec = %d shelter valid = %d enable = %d sechdule bvalid = %d byState = %d\n", c,
                      static_cast<int32_t>(camera.Codec[c]), shelter.m_Body.m_bValid,
                      static_cast<int32_t>(shelter.m_Body.Enable), schedule.m_bValid, schedule.State);
    // 336 values of at most 4 characters, 7 line breaks, 8 area lines of at most 96.
    char acText[336 * 4 + 7 + 8 * 96 + 1];
    size_t n = 0;
    const auto put = [&](int nWritten) {
        if (nWritten > 0)
            n += static_cast<size_t>(nWritten) < sizeof(acText) - n ? static_cast<size_t>(nWritten)
                                                                    : sizeof(acText) - 1 - n;
    };
    for (uint32_t day = 0; day < 7; ++day) {
        for (uint32_t half = 0; half < 48; ++half)
            put(std::snprintf(acText + n, sizeof(acText) - n, "%d ", schedule.Slot[day][half]));
        put(std::snprintf(acText + n, sizeof(acText) - n, "\n"));
    }
    for (int32_t k = 0; k < 8; ++k) {
        const tagMosaicInfoBody& area = shelter.Shelter[k].m_Body;
        put(std::snprintf(acText + n, sizeof(acText) - n, "area [%d] %d  %d = %d %d %d %d\n", k, area.m_bValid,
                          area.Enable, area.HideAreaTopLeftX, area.HideAreaTopLeftY, area.HideAreaBottomRightX,
                          area.HideAreaBottomRightY));
    }
    std::fwrite(acText, 1, n, stderr);
}

// Get: after the copy out; set: after the copy in, before the encode.
void CameraHook(CfgCall& call, ECfgRowStage eStage)
{
    const bool bDump = call.get ? eStage == CFG_ROW_AFTER : eStage == CFG_ROW_BEFORE;
    if (!bDump || call.record == nullptr)
        return;
    CPacketAdvancedChannel& camera = static_cast<CPacketAdvancedChannel&>(*call.record);
    for (int32_t c = 0; c < static_cast<int32_t>(kChannels); ++c)
        DumpShelter(camera, c);
    std::fflush(stderr);
}

// ---- rows ----------------------------------------------------------------------------------

constexpr CfgRow kRows[] = {
    KST_CFG_ROW_STATIC(105, 106, CFG_SELECTOR_ALL, CFG_STATIC_PIC_CFG, nullptr, kFormPicture),
    CfgRow{105, 106, 0x80, CFG_STATIC_NONE, nullptr, nullptr, nullptr, &AliasArrayHook},
    CfgRow{105, 106, 0x800, CFG_STATIC_NONE, &CfgMake<CPacketAdvancedChannel>, nullptr, &kFormCamera, &CameraHook},
    KST_CFG_ROW_LOCAL(105, 106, 0x200, CPacketAllExceptionHandler, nullptr, g_CfgFormExceptionHandler),
    KST_CFG_ROW_LOCAL(105, 106, 0x400, CPacketAllExceptionHandler, nullptr, g_CfgFormExceptionHandler),
    KST_CFG_ROW_LOCAL(105, 106, 0x1000, CPacketAllExceptionHandler, nullptr, g_CfgFormExceptionHandler),
};

constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_PIC_CFG, CPacketPicCfg),
};

} // namespace

KST_CFG_AREA_DEFINE(Picture, kRows, kStatics);

} // namespace ZEP_CmdPacket
