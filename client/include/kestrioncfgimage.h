/*
 * kestrioncfgimage.h - host structures of the image settings: a camera's picture
 * (get 147, set 148), a recorder's picture of each of its 32 channels (get 149,
 * set 150), the image processor templates of one camera model (get 145, set 146),
 * the extended day/night, scene and lens settings of 32 channels (get 151, set
 * 152), the colour conversion matrix (get 153, set 154) and the regions of
 * interest of 32 channels (get 155, set 156).
 *
 *   147 / 148  0xFFFFFFFF  KestrionCfgImageSet (the camera's five parts)
 *              1 .. 5      KestrionCfgImageColor, KestrionCfgImageExposure,
 *                          KestrionCfgImageWhiteBalance, KestrionCfgImageDayNight,
 *                          KestrionCfgImageBasic (one part alone)
 *   149 / 150  0xFFFFFFFF  KestrionCfgRecorderImage (32 image sets)
 *              1 .. 5      KestrionCfgRecorderColor, ...Exposure, ...WhiteBalance,
 *                          ...DayNight, ...Basic (one part of every channel)
 *   150        6           KestrionCfgRecorderImage, exactly as 0xFFFFFFFF (set only;
 *                          a get 149 with 6 is refused with a log line)
 *   145 / 146  0xFFFFFFFF  KestrionCfgIspTemplates
 *   151 / 152  0xFFFFFFFF  KestrionCfgIspEx
 *   153 / 154  0xFFFFFFFF  KestrionCfgTone
 *   155 / 156  0xFFFFFFFF  KestrionCfgRoi
 *
 * Every block starts with its record's valid word (see kestrioncfgencoding.h),
 * with one exception: a set 150 with AssistCommand 4 ignores the host's valid
 * words and sends the day-and-night part of all 32 channels, each switched on.
 * Members named reserved are neither read nor written by the library: a get
 * leaves them as the caller cleared them.
 */
/* Included on its own, this header still brings in the whole interface in its order. */
#include "kestrion.h"

#ifndef KESTRIONCFGIMAGE_H
#define KESTRIONCFGIMAGE_H


/* ---- the five parts of a picture ------------------------------------------------ */

typedef struct tagKestrionCfgImageColor {
    uint32_t valid;
    uint8_t autoBright;     /* "auto_bright" */
    uint8_t bright;
    uint8_t contrast;
    uint8_t saturation;
    uint8_t chroma;
    uint8_t sharpness;
    uint8_t reserved[2];
} KestrionCfgImageColor;

typedef struct tagKestrionCfgImageExposure {
    uint32_t valid;
    uint8_t irisType;       /* "iris_type" */
    uint8_t reserved[3];
    int32_t exposureTime;   /* "exposure_time" */
    int32_t gain;
} KestrionCfgImageExposure;

typedef struct tagKestrionCfgImageWhiteBalance {
    uint32_t valid;
    uint8_t mode;
    uint8_t redGain;        /* "red_gain" */
    uint8_t blueGain;       /* "blue_gain" */
    uint8_t reserved;
} KestrionCfgImageWhiteBalance;

typedef struct tagKestrionCfgImageDayNight {
    uint32_t valid;
    uint8_t mode;
    uint8_t startHour;      /* "start_hour" */
    uint8_t startMin;
    uint8_t startSec;
    uint8_t stopHour;
    uint8_t stopMin;
    uint8_t stopSec;
    uint8_t reserved;
} KestrionCfgImageDayNight;

typedef struct tagKestrionCfgImageBasic {
    uint32_t valid;
    uint8_t antiFlick;      /* "anti_flick" */
    uint8_t tdDenoise;      /* "tddenoise" */
    uint8_t backlight;
    uint8_t wdr;
    uint8_t mirrorMode;     /* "mirror_mode" */
    uint8_t reserved[3];
} KestrionCfgImageBasic;

/* The five parts together; note the basic part first. */
typedef struct tagKestrionCfgImageSet {
    uint32_t valid;
    KestrionCfgImageBasic basic;
    KestrionCfgImageColor color;
    KestrionCfgImageExposure exposure;
    KestrionCfgImageWhiteBalance whiteBalance;
    KestrionCfgImageDayNight dayNight;
} KestrionCfgImageSet;

/* ---- a recorder's 32 channels ----------------------------------------------------- */

typedef struct tagKestrionCfgRecorderImage {
    uint32_t valid;
    KestrionCfgImageSet channel[32];
} KestrionCfgRecorderImage;

typedef struct tagKestrionCfgRecorderColor {
    uint32_t valid;
    KestrionCfgImageColor channel[32];
} KestrionCfgRecorderColor;

typedef struct tagKestrionCfgRecorderExposure {
    uint32_t valid;
    KestrionCfgImageExposure channel[32];
} KestrionCfgRecorderExposure;

typedef struct tagKestrionCfgRecorderWhiteBalance {
    uint32_t valid;
    KestrionCfgImageWhiteBalance channel[32];
} KestrionCfgRecorderWhiteBalance;

typedef struct tagKestrionCfgRecorderDayNight {
    uint32_t valid;
    KestrionCfgImageDayNight channel[32];
} KestrionCfgRecorderDayNight;

typedef struct tagKestrionCfgRecorderBasic {
    uint32_t valid;
    KestrionCfgImageBasic channel[32];
} KestrionCfgRecorderBasic;

/* ---- image processor templates ---------------------------------------------------- */

typedef struct tagKestrionCfgIspCommon {
    uint32_t valid;
    int32_t workMode;
    int32_t videoColor;
    int32_t videoOrientation;
    int32_t inputFrequency;
} KestrionCfgIspCommon;

typedef struct tagKestrionCfgIspAeMode {
    uint32_t valid;
    int32_t mode;
} KestrionCfgIspAeMode;

typedef struct tagKestrionCfgIspAeWindow {
    uint32_t valid;
    int32_t open;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t weighting;
} KestrionCfgIspAeWindow;

typedef struct tagKestrionCfgIspExposal {
    uint32_t valid;
    int32_t lensType;
    int32_t targetLumiance;  /* "TargetLumiance" */
    int32_t offset;
    int32_t minShutterSpeed;
    int32_t maxShutterSpeed;
    int32_t minAutoGain;
    int32_t maxAutoGain;
} KestrionCfgIspExposal;

typedef struct tagKestrionCfgIspWhiteBalance {
    uint32_t valid;
    int32_t workMode;
    int32_t redGain[6];      /* "RedGain_0" .. "RedGain_5" */
    int32_t blueGain[6];     /* "BlueGain_0" .. "BlueGain_5" */
} KestrionCfgIspWhiteBalance;

typedef struct tagKestrionCfgIspDeNoise {
    uint32_t valid;          /* "DeNosieCfg" */
    int32_t workMode;
    int32_t yStrength;
    int32_t cbStrength;
    int32_t crStrength;
} KestrionCfgIspDeNoise;

/* One template; the auto-exposure mode comes first here, last in the document. */
typedef struct tagKestrionCfgIspTemplate {
    uint32_t valid;
    KestrionCfgIspAeMode aeMode;
    KestrionCfgIspAeWindow aeWindow[6];
    KestrionCfgIspExposal exposal;
    KestrionCfgIspWhiteBalance whiteBalance;
    KestrionCfgIspDeNoise deNoise;
} KestrionCfgIspTemplate;

typedef struct tagKestrionCfgIspTemplates {
    uint32_t valid;
    KestrionCfgIspCommon common;
    KestrionCfgIspTemplate templates[6];
} KestrionCfgIspTemplates;

/* ---- extended settings -------------------------------------------------------------- */

typedef struct tagKestrionCfgIspExChannel {
    uint32_t valid;
    int32_t day2Night;
    int32_t night2Day;
    int32_t sensity;               /* "Sensity" */
    uint32_t devIspCab;
    int32_t irCutModeEnable;
    int32_t passivitySwitchTime;
    int32_t initactiveSwitchTime;  /* "InitactiveSwitchTime" */
    int32_t passivitySensitivity;
    int32_t initactiveSensitivity; /* "InitactiveSensitivity" */
    int32_t sceneEnable;
    int32_t sceneMode;
    int32_t supportDeFrog;         /* "SupportDeFrog" */
    int32_t enableDeFrog;          /* "EnableDeFrog" */
    int32_t supportCorridor;
    int32_t enableCorridor;
    uint16_t supportIRcutReverse;
    uint16_t enableIRcutReverse;
    uint8_t reserved[456];
} KestrionCfgIspExChannel;

typedef struct tagKestrionCfgIspEx {
    uint32_t valid;
    KestrionCfgIspExChannel channel[32];
} KestrionCfgIspEx;

/* ---- colour conversion matrix --------------------------------------------------------- */

/* The matrix comes first here, after the offsets in the document. */
typedef struct tagKestrionCfgToneRgb2Yuv {
    uint32_t valid;
    int32_t matrix[9];             /* "Matrix0" .. "Matrix8" */
    int32_t yOffset;               /* "y_offset" */
    int32_t uOffset;
    int32_t vOffset;
} KestrionCfgToneRgb2Yuv;

typedef struct tagKestrionCfgTone {
    uint32_t valid;
    KestrionCfgToneRgb2Yuv rgb2yuv;
} KestrionCfgTone;

/* ---- regions of interest ----------------------------------------------------------- */

/* One region; it has no valid word of its own. */
typedef struct tagKestrionCfgRoiRegion {
    int32_t enable;
    int32_t level;
    int32_t topX;
    int32_t topY;
    int32_t bottomX;
    int32_t bottomY;
} KestrionCfgRoiRegion;

typedef struct tagKestrionCfgRoiStream {
    uint32_t valid;
    int32_t enable;
    KestrionCfgRoiRegion region[4];
} KestrionCfgRoiStream;

typedef struct tagKestrionCfgRoiChannel {
    uint32_t valid;
    int32_t areaMinVal;
    int32_t areaMaxVal;
    KestrionCfgRoiStream mainStream; /* "MainSteamROICfg" */
    KestrionCfgRoiStream subStream;  /* "SubSteamROICfg" */
    uint8_t reserved[208];
} KestrionCfgRoiChannel;

typedef struct tagKestrionCfgRoi {
    uint32_t valid;
    KestrionCfgRoiChannel channel[32];
} KestrionCfgRoi;

/* ---- layout checks ----------------------------------------------------------------- */

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgImageColor) == 12, "KestrionCfgImageColor layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgImageColor, sharpness) == 9, "KestrionCfgImageColor layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgImageExposure) == 16, "KestrionCfgImageExposure layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgImageExposure, exposureTime) == 8, "KestrionCfgImageExposure layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgImageExposure, gain) == 12, "KestrionCfgImageExposure layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgImageWhiteBalance) == 8, "KestrionCfgImageWhiteBalance layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgImageWhiteBalance, blueGain) == 6, "KestrionCfgImageWhiteBalance layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgImageDayNight) == 12, "KestrionCfgImageDayNight layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgImageDayNight, stopSec) == 10, "KestrionCfgImageDayNight layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgImageBasic) == 12, "KestrionCfgImageBasic layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgImageBasic, mirrorMode) == 8, "KestrionCfgImageBasic layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgImageSet) == 64, "KestrionCfgImageSet layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgImageSet, basic) == 4, "KestrionCfgImageSet layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgImageSet, color) == 16, "KestrionCfgImageSet layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgImageSet, exposure) == 28, "KestrionCfgImageSet layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgImageSet, whiteBalance) == 44, "KestrionCfgImageSet layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgImageSet, dayNight) == 52, "KestrionCfgImageSet layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRecorderImage) == 2052, "KestrionCfgRecorderImage layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRecorderColor) == 388, "KestrionCfgRecorderColor layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRecorderExposure) == 516, "KestrionCfgRecorderExposure layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRecorderWhiteBalance) == 260, "KestrionCfgRecorderWhiteBalance layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRecorderDayNight) == 388, "KestrionCfgRecorderDayNight layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRecorderBasic) == 388, "KestrionCfgRecorderBasic layout");

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgIspCommon) == 20, "KestrionCfgIspCommon layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgIspTemplate) == 288, "KestrionCfgIspTemplate layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspTemplate, aeMode) == 4, "KestrionCfgIspTemplate layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspTemplate, aeWindow) == 12, "KestrionCfgIspTemplate layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspTemplate, exposal) == 180, "KestrionCfgIspTemplate layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspTemplate, whiteBalance) == 212, "KestrionCfgIspTemplate layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspTemplate, whiteBalance.redGain) == 220, "KestrionCfgIspTemplate layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspTemplate, whiteBalance.blueGain) == 244, "KestrionCfgIspTemplate layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspTemplate, deNoise) == 268, "KestrionCfgIspTemplate layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgIspTemplates) == 1752, "KestrionCfgIspTemplates layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspTemplates, common) == 4, "KestrionCfgIspTemplates layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspTemplates, templates) == 24, "KestrionCfgIspTemplates layout");

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgIspExChannel) == 524, "KestrionCfgIspExChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspExChannel, devIspCab) == 16, "KestrionCfgIspExChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspExChannel, irCutModeEnable) == 20, "KestrionCfgIspExChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspExChannel, enableCorridor) == 60, "KestrionCfgIspExChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspExChannel, supportIRcutReverse) == 64, "KestrionCfgIspExChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspExChannel, enableIRcutReverse) == 66, "KestrionCfgIspExChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgIspExChannel, reserved) == 68, "KestrionCfgIspExChannel layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgIspEx) == 16772, "KestrionCfgIspEx layout");

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgToneRgb2Yuv) == 52, "KestrionCfgToneRgb2Yuv layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgTone) == 56, "KestrionCfgTone layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgTone, rgb2yuv.matrix) == 8, "KestrionCfgTone layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgTone, rgb2yuv.yOffset) == 44, "KestrionCfgTone layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgTone, rgb2yuv.vOffset) == 52, "KestrionCfgTone layout");

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRoiRegion) == 24, "KestrionCfgRoiRegion layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRoiStream) == 104, "KestrionCfgRoiStream layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRoiChannel) == 428, "KestrionCfgRoiChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRoiChannel, mainStream) == 12, "KestrionCfgRoiChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRoiChannel, mainStream.region) == 20, "KestrionCfgRoiChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRoiChannel, subStream) == 116, "KestrionCfgRoiChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRoiChannel, subStream.region) == 124, "KestrionCfgRoiChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRoiChannel, reserved) == 220, "KestrionCfgRoiChannel layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRoi) == 13700, "KestrionCfgRoi layout");

#endif /* KESTRIONCFGIMAGE_H */
