/*
 * Configuration forms of the picture area, get 105 and set 106: the picture settings
 * of 32 channels (on-screen display, colour time segments, video loss and motion
 * detection, privacy masks and channel names), and the advanced camera settings
 * (codecs and masked areas of 32 channels).
 *
 *   AssistCommand 0xFFFFFFFF       KestrionCfgPicture
 *   AssistCommand 0x80             KestrionCfgPicture, only Valid and Name[] are used:
 *                                  a get writes 1 into Valid whether or not the device
 *                                  sent the names (each name's own Valid tells what
 *                                  arrived); a set sends the 32 names, Valid is not read
 *   AssistCommand 0x800            KestrionCfgAdvancedCamera
 *   AssistCommand 0x200, 0x400     KestrionCfgExceptionHandler (kestrioncfgalarm.h),
 *             and 0x1000           all three the same table
 *
 * Every form is the flat block that Kestrion_GetConfig fills and Kestrion_SetConfig
 * reads, little-endian with natural alignment. The first word of every block is its
 * valid flag: a get tells which blocks the device supplied, and a set sends a block
 * only when the host wrote 1 there. The forms of 0x80, 0x800 and 0x200/0x400/0x1000
 * get 1 in their first word on every successful get, also when the device's reply
 * lacked the record: look at the valid words of the items inside. Members named
 * Reserved never reach the device.
 *
 * A set of the whole record also sends the device's plain channel names, which have
 * no place in this form: they go out as this login's last get of the whole record
 * left them (empty before any such get).
 *
 * Included by kestrion.h.
 */
/* Included on its own, this header still brings in the whole interface in its order. */
#include "kestrion.h"

#ifndef KESTRIONCFGPICTURE_H
#define KESTRIONCFGPICTURE_H

#include "kestrioncfgalarm.h"
#include "kestrioncfgdevice.h"

/*
 * KESTRION_STATIC_ASSERT under its own name: where it falls back to a typedef named
 * after the line, the names of this header must not meet those of another header.
 */
#if (defined(__cplusplus) && __cplusplus >= 201103L) || \
    (!defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
#define KESTRION_CFGPICTURE_ASSERT(condition, message) KESTRION_STATIC_ASSERT(condition, message)
#else
#define KESTRION_CFGPICTURE_ASSERT(condition, message) \
    typedef char KESTRION_STATIC_ASSERT_JOIN(kestrion_cfgpicture_assert_, __LINE__)[(condition) ? 1 : -1]
#endif

/* The motion grid: 64 rows of 64 cells, one byte per cell (non-zero: watched). */
#define KESTRION_CFG_MOTION_ROWS 64
#define KESTRION_CFG_MOTION_COLUMNS 64

/* ---- the parts of one channel -------------------------------------------------------- */

/* Where the time and the channel name stand on the picture. */
typedef struct KestrionCfgOSD {
    uint32_t Valid;
    int32_t ShowOsd;
    int32_t TimeTopLeftX;
    int32_t TimeTopLeftY;
    int32_t NameTopLeftX;
    int32_t NameTopLeftY;
    uint32_t vw;
    uint32_t vh;
} KestrionCfgOSD;

/* One colour time segment. */
typedef struct KestrionCfgChromaSegment {
    uint32_t Valid;
    int32_t TimeSegEnable;
    int32_t StartTime;
    int32_t StopTime;
    uint8_t Brightness;
    uint8_t Reserved1[3];
    uint8_t Contrast;
    uint8_t Reserved2[3];
    uint8_t Saturation;
    uint8_t Reserved3[3];
    uint8_t Hue;
    uint8_t HSharpness;
    uint8_t VSharpness;
    uint8_t Reserved4;
} KestrionCfgChromaSegment;

typedef struct KestrionCfgChroma {
    uint32_t Valid;
    KestrionCfgChromaSegment Segment[24];
} KestrionCfgChroma;

typedef struct KestrionCfgVideoLoss {
    uint32_t Valid;
    int32_t Enable;
    KestrionCfgHandling Handling;
    KestrionCfgSchedule Schedule;
} KestrionCfgVideoLoss;

/*
 * Motion detection of one channel. The device's largest scopes are not exchanged:
 * Reserved stays 0 on a get and is ignored on a set.
 */
typedef struct KestrionCfgMotion {
    uint32_t Valid;
    int32_t Enable;
    int32_t Senstive;
    uint8_t Reserved[8];
    int32_t XScope;
    int32_t YScope;
    uint8_t Grid[KESTRION_CFG_MOTION_ROWS * KESTRION_CFG_MOTION_COLUMNS]; /* Grid[row * 64 + column] */
    KestrionCfgHandling Handling;
    KestrionCfgSchedule Schedule;
} KestrionCfgMotion;

/* One masked area, by its corners. */
typedef struct KestrionCfgMaskArea {
    uint32_t Valid;
    int32_t Enable;
    int32_t HideAreaTopLeftX;
    int32_t HideAreaTopLeftY;
    int32_t HideAreaBottomRightX;
    int32_t HideAreaBottomRightY;
} KestrionCfgMaskArea;

/* The privacy masks of one channel. */
typedef struct KestrionCfgMosaic {
    uint32_t Valid;
    int32_t EnableMosaic;
    uint32_t vw;
    uint32_t wh;
    KestrionCfgMaskArea Area[8];
} KestrionCfgMosaic;

KESTRION_CFGPICTURE_ASSERT(sizeof(KestrionCfgOSD) == 32, "KestrionCfgOSD size");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgOSD, ShowOsd) == 4, "KestrionCfgOSD.ShowOsd");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgOSD, TimeTopLeftX) == 8, "KestrionCfgOSD.TimeTopLeftX");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgOSD, TimeTopLeftY) == 12, "KestrionCfgOSD.TimeTopLeftY");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgOSD, NameTopLeftX) == 16, "KestrionCfgOSD.NameTopLeftX");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgOSD, NameTopLeftY) == 20, "KestrionCfgOSD.NameTopLeftY");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgOSD, vw) == 24, "KestrionCfgOSD.vw");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgOSD, vh) == 28, "KestrionCfgOSD.vh");

KESTRION_CFGPICTURE_ASSERT(sizeof(KestrionCfgChromaSegment) == 32, "KestrionCfgChromaSegment size");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgChromaSegment, TimeSegEnable) == 4, "KestrionCfgChromaSegment.TimeSegEnable");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgChromaSegment, StartTime) == 8, "KestrionCfgChromaSegment.StartTime");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgChromaSegment, StopTime) == 12, "KestrionCfgChromaSegment.StopTime");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgChromaSegment, Brightness) == 16, "KestrionCfgChromaSegment.Brightness");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgChromaSegment, Contrast) == 20, "KestrionCfgChromaSegment.Contrast");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgChromaSegment, Saturation) == 24, "KestrionCfgChromaSegment.Saturation");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgChromaSegment, Hue) == 28, "KestrionCfgChromaSegment.Hue");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgChromaSegment, HSharpness) == 29, "KestrionCfgChromaSegment.HSharpness");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgChromaSegment, VSharpness) == 30, "KestrionCfgChromaSegment.VSharpness");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgChromaSegment, Reserved4) == 31, "KestrionCfgChromaSegment.Reserved4");
KESTRION_CFGPICTURE_ASSERT(sizeof(KestrionCfgChroma) == 772, "KestrionCfgChroma size");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgChroma, Segment) == 4, "KestrionCfgChroma.Segment");

KESTRION_CFGPICTURE_ASSERT(sizeof(KestrionCfgVideoLoss) == 440, "KestrionCfgVideoLoss size");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgVideoLoss, Enable) == 4, "KestrionCfgVideoLoss.Enable");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgVideoLoss, Handling) == 8, "KestrionCfgVideoLoss.Handling");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgVideoLoss, Schedule) == 96, "KestrionCfgVideoLoss.Schedule");

KESTRION_CFGPICTURE_ASSERT(sizeof(KestrionCfgMotion) == 4556, "KestrionCfgMotion size");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMotion, Enable) == 4, "KestrionCfgMotion.Enable");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMotion, Senstive) == 8, "KestrionCfgMotion.Senstive");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMotion, Reserved) == 12, "KestrionCfgMotion.Reserved");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMotion, XScope) == 20, "KestrionCfgMotion.XScope");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMotion, YScope) == 24, "KestrionCfgMotion.YScope");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMotion, Grid) == 28, "KestrionCfgMotion.Grid");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMotion, Handling) == 4124, "KestrionCfgMotion.Handling");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMotion, Schedule) == 4212, "KestrionCfgMotion.Schedule");

KESTRION_CFGPICTURE_ASSERT(sizeof(KestrionCfgMaskArea) == 24, "KestrionCfgMaskArea size");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMaskArea, Enable) == 4, "KestrionCfgMaskArea.Enable");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMaskArea, HideAreaTopLeftX) == 8, "KestrionCfgMaskArea.HideAreaTopLeftX");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMaskArea, HideAreaTopLeftY) == 12, "KestrionCfgMaskArea.HideAreaTopLeftY");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMaskArea, HideAreaBottomRightX) == 16,
                           "KestrionCfgMaskArea.HideAreaBottomRightX");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMaskArea, HideAreaBottomRightY) == 20,
                           "KestrionCfgMaskArea.HideAreaBottomRightY");

KESTRION_CFGPICTURE_ASSERT(sizeof(KestrionCfgMosaic) == 208, "KestrionCfgMosaic size");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMosaic, EnableMosaic) == 4, "KestrionCfgMosaic.EnableMosaic");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMosaic, vw) == 8, "KestrionCfgMosaic.vw");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMosaic, wh) == 12, "KestrionCfgMosaic.wh");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgMosaic, Area) == 16, "KestrionCfgMosaic.Area");

/* ---- the picture of 32 channels (105/106, selectors 0xFFFFFFFF and 0x80) -------------- */

typedef struct KestrionCfgPicture {
    uint32_t Valid;
    uint32_t WorkModeValid;
    int32_t WorkMode;
    KestrionCfgOSD OSD[32];
    KestrionCfgChroma Chroma[32];
    KestrionCfgVideoLoss VideoLoss[32];
    KestrionCfgMotion Motion[32];
    KestrionCfgMosaic Mosaic[32];
    KestrionCfgNameBlock Name[32];
} KestrionCfgPicture;

KESTRION_CFGPICTURE_ASSERT(sizeof(KestrionCfgPicture) == 218636, "KestrionCfgPicture size");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgPicture, WorkModeValid) == 4, "KestrionCfgPicture.WorkModeValid");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgPicture, WorkMode) == 8, "KestrionCfgPicture.WorkMode");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgPicture, OSD) == 12, "KestrionCfgPicture.OSD");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgPicture, Chroma) == 1036, "KestrionCfgPicture.Chroma");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgPicture, VideoLoss) == 25740, "KestrionCfgPicture.VideoLoss");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgPicture, Motion) == 39820, "KestrionCfgPicture.Motion");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgPicture, Mosaic) == 185612, "KestrionCfgPicture.Mosaic");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgPicture, Name) == 192268, "KestrionCfgPicture.Name");

/* ---- the advanced camera settings (105/106, selector 0x800) --------------------------- */

/* The masked areas of one channel with the schedule of the masking. */
typedef struct KestrionCfgShelterChannel {
    uint32_t Valid;
    uint32_t Enable;
    KestrionCfgMaskArea Area[8];
    KestrionCfgSchedule Schedule;
} KestrionCfgShelterChannel;

/*
 * Valid: a get writes 1 here whether or not the device sent the record (the
 * channels' own Valid words tell what arrived); a set sends the record only when it
 * is 1. A get and a set of this form also log one line per channel and write each
 * channel's schedule and areas to the standard error stream.
 */
typedef struct KestrionCfgAdvancedCamera {
    uint32_t Valid;
    uint32_t Codec[32];
    uint32_t CodecE[32];
    uint32_t CodecV[32];
    uint32_t CodecN[32];
    KestrionCfgShelterChannel Shelter[32];
} KestrionCfgAdvancedCamera;

KESTRION_CFGPICTURE_ASSERT(sizeof(KestrionCfgShelterChannel) == 544, "KestrionCfgShelterChannel size");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgShelterChannel, Enable) == 4, "KestrionCfgShelterChannel.Enable");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgShelterChannel, Area) == 8, "KestrionCfgShelterChannel.Area");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgShelterChannel, Schedule) == 200, "KestrionCfgShelterChannel.Schedule");
KESTRION_CFGPICTURE_ASSERT(sizeof(KestrionCfgAdvancedCamera) == 17924, "KestrionCfgAdvancedCamera size");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgAdvancedCamera, Codec) == 4, "KestrionCfgAdvancedCamera.Codec");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgAdvancedCamera, CodecE) == 132, "KestrionCfgAdvancedCamera.CodecE");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgAdvancedCamera, CodecV) == 260, "KestrionCfgAdvancedCamera.CodecV");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgAdvancedCamera, CodecN) == 388, "KestrionCfgAdvancedCamera.CodecN");
KESTRION_CFGPICTURE_ASSERT(offsetof(KestrionCfgAdvancedCamera, Shelter) == 516, "KestrionCfgAdvancedCamera.Shelter");

#endif /* KESTRIONCFGPICTURE_H */
