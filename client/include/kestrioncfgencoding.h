/*
 * kestrioncfgencoding.h - host structures of the encoding configuration (get 107,
 * set 108) and of the four capability tables that get 107 reads.
 *
 * Every block starts with its record's valid word: a get sets it to 1 when the
 * device supplied the block whole, and a set sends a block only when the host put
 * 1 there. Items are always all there, whatever a count field says. Members named
 * reserved are neither read nor written by the library.
 *
 *   AssistCommand 0xFFFFFFFF  KestrionCfgCompress (get and set)
 *   AssistCommand 0x8         KestrionCfgResolutionFrame (get only)
 *   AssistCommand 0x40        KestrionCfgResolutionAndFrameTable (get only)
 *   AssistCommand 0x80        KestrionCfgResolutionAndBitrateTable (get only)
 *   AssistCommand 0x100       KestrionCfgVideoInput (get only)
 *   AssistCommand 0x800       KestrionCfgResolutionAndFrameTableEx (get only)
 */
/* Included on its own, this header still brings in the whole interface in its order. */
#include "kestrion.h"

#ifndef KESTRIONCFGENCODING_H
#define KESTRIONCFGENCODING_H


/* One stream's encoding ("normal", "event", "hdsub"). */
typedef struct tagKestrionCfgCompressInfo {
    uint32_t valid;
    int32_t videoFrameRate;
    int32_t videoBitrate;
    int32_t quotiety;
    int32_t resolution;
    int32_t streamType; /* the device defines the stream types */
    int32_t bitrateType;
} KestrionCfgCompressInfo;

/* One channel of "CompressCfg". */
typedef struct tagKestrionCfgCompressChannel {
    uint32_t valid;
    int32_t delayRecordTime;
    int32_t preRecordTime;
    uint32_t capabilityValid;      /* "CompressCapability" */
    int32_t streamFormatCap;
    uint32_t resolutionCap[2];
    uint32_t auxValid;             /* "AuxCompressInfo" */
    int32_t auxEnable;             /* "Enalbe" */
    int32_t auxVideoResolution;
    int32_t auxVideoFrameRate;
    int32_t auxVideoBitrate;
    KestrionCfgCompressInfo normal;
    KestrionCfgCompressInfo event;
    KestrionCfgCompressInfo hdsub;
} KestrionCfgCompressChannel;

typedef struct tagKestrionCfgCompress {
    uint32_t valid;
    KestrionCfgCompressChannel channel[32];
} KestrionCfgCompress;

/* A resolution with its highest frame rate. */
typedef struct tagKestrionCfgResolutionFrameMap {
    uint32_t valid;
    uint32_t res;
    int32_t maxFra;
} KestrionCfgResolutionFrameMap;

/* One main-stream resolution with the sub-stream resolutions it allows. */
typedef struct tagKestrionCfgMainResolution {
    uint32_t valid;
    KestrionCfgResolutionFrameMap main;             /* "M_ResFra" */
    int32_t subStreamCount[2];                      /* "S_StrCnt" */
    KestrionCfgResolutionFrameMap subStream[2][8];  /* "S_StrTp" (no valid word of its own) */
} KestrionCfgMainResolution;

typedef struct tagKestrionCfgResolutionFrameChannel {
    uint32_t valid;
    int32_t mainResolutionCount;                    /* "M_ResCnt" */
    KestrionCfgMainResolution mainResolution[8];    /* "M_Res" */
    int32_t corridorMode;
    int32_t codecMask;
    int32_t shelterCheck;
    uint8_t reserved[244];
} KestrionCfgResolutionFrameChannel;

typedef struct tagKestrionCfgResolutionFrame {
    uint32_t valid;
    KestrionCfgResolutionFrameChannel channel[32];
} KestrionCfgResolutionFrame;

typedef struct tagKestrionCfgResolutionAndFrame {
    uint32_t valid;
    int32_t mainStreamRes;
    int32_t mainMaxFrame;
    int32_t auxStreamRes;
    int32_t auxMaxFrame;
} KestrionCfgResolutionAndFrame;

typedef struct tagKestrionCfgResolutionAndFrameTable {
    uint32_t valid;
    KestrionCfgResolutionAndFrame item[32];
} KestrionCfgResolutionAndFrameTable;

typedef struct tagKestrionCfgResolutionAndFrameTableEx {
    uint32_t valid;
    KestrionCfgResolutionAndFrame item[512];
} KestrionCfgResolutionAndFrameTableEx;

typedef struct tagKestrionCfgBitrateInfo {
    uint32_t valid;
    int32_t basicBitrate;
    int32_t maxBitrate;
    int32_t maxFrame;
} KestrionCfgBitrateInfo;

typedef struct tagKestrionCfgResolutionAndBitrate {
    uint32_t valid;
    int32_t res;
    KestrionCfgBitrateInfo bitrate[16];
} KestrionCfgResolutionAndBitrate;

typedef struct tagKestrionCfgResolutionAndBitrateTable {
    uint32_t valid;
    KestrionCfgResolutionAndBitrate item[32];
} KestrionCfgResolutionAndBitrateTable;

typedef struct tagKestrionCfgVideoInputInfo {
    uint32_t valid;
    int32_t res;
    int32_t frame;
    uint8_t reserved[32];
} KestrionCfgVideoInputInfo;

typedef struct tagKestrionCfgVideoInput {
    uint32_t valid;
    KestrionCfgVideoInputInfo item[32];
} KestrionCfgVideoInput;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgCompressInfo) == 28, "KestrionCfgCompressInfo layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgCompressChannel) == 132, "KestrionCfgCompressChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgCompressChannel, capabilityValid) == 12, "KestrionCfgCompressChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgCompressChannel, resolutionCap) == 20, "KestrionCfgCompressChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgCompressChannel, auxValid) == 28, "KestrionCfgCompressChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgCompressChannel, auxVideoBitrate) == 44, "KestrionCfgCompressChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgCompressChannel, normal) == 48, "KestrionCfgCompressChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgCompressChannel, event) == 76, "KestrionCfgCompressChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgCompressChannel, hdsub) == 104, "KestrionCfgCompressChannel layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgCompress) == 4228, "KestrionCfgCompress layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgCompress, channel) == 4, "KestrionCfgCompress layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgResolutionFrameMap) == 12, "KestrionCfgResolutionFrameMap layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgMainResolution) == 216, "KestrionCfgMainResolution layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgMainResolution, main) == 4, "KestrionCfgMainResolution layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgMainResolution, subStreamCount) == 16, "KestrionCfgMainResolution layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgMainResolution, subStream) == 24, "KestrionCfgMainResolution layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgResolutionFrameChannel) == 1992, "KestrionCfgResolutionFrameChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgResolutionFrameChannel, mainResolution) == 8,
                       "KestrionCfgResolutionFrameChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgResolutionFrameChannel, corridorMode) == 1736,
                       "KestrionCfgResolutionFrameChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgResolutionFrameChannel, shelterCheck) == 1744,
                       "KestrionCfgResolutionFrameChannel layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgResolutionFrameChannel, reserved) == 1748,
                       "KestrionCfgResolutionFrameChannel layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgResolutionFrame) == 63748, "KestrionCfgResolutionFrame layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgResolutionAndFrame) == 20, "KestrionCfgResolutionAndFrame layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgResolutionAndFrameTable) == 644, "KestrionCfgResolutionAndFrameTable layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgResolutionAndFrameTableEx) == 10244,
                       "KestrionCfgResolutionAndFrameTableEx layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgBitrateInfo) == 16, "KestrionCfgBitrateInfo layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgResolutionAndBitrate) == 264, "KestrionCfgResolutionAndBitrate layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgResolutionAndBitrate, bitrate) == 8, "KestrionCfgResolutionAndBitrate layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgResolutionAndBitrateTable) == 8452,
                       "KestrionCfgResolutionAndBitrateTable layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgVideoInputInfo) == 44, "KestrionCfgVideoInputInfo layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgVideoInputInfo, reserved) == 12, "KestrionCfgVideoInputInfo layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgVideoInput) == 1412, "KestrionCfgVideoInput layout");

#endif /* KESTRIONCFGENCODING_H */
