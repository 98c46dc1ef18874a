/*
 * kestrioncfgpreview.h - host structures of the preview of a recorder's own
 * monitors: the preview cruise (get 500, set 501), the preview control (set 502 and
 * set 503, one structure for both), and the monitor resolutions (get 504 with
 * AssistCommand 0x1 or 0x2, set 505 with 0x2). Ids 500 to 503 take AssistCommand
 * 0xFFFFFFFF; ids 504 and 505 have no whole-record selector.
 *
 * Every block starts with its record's valid word (see kestrioncfgencoding.h).
 */
/* Included on its own, this header still brings in the whole interface in its order. */
#include "kestrion.h"

#ifndef KESTRIONCFGPREVIEW_H
#define KESTRIONCFGPREVIEW_H


/* One preview step; note "page" before "duration". */
typedef struct tagKestrionCfgPreviewStep {
    uint32_t valid;
    int32_t enable;        /* "bEnable" */
    int32_t screenType;    /* "scrtype" */
    int32_t page;
    int32_t duration;
    int32_t monitorIndex;
    int32_t channel[64];   /* "ch" */
} KestrionCfgPreviewStep;

/*
 * The device carries both indexes as 32-bit numbers; a get keeps their low 16 bits
 * only (70000 arrives as 4464), a set sends the 16-bit value.
 */
typedef struct tagKestrionCfgPreviewCruise {
    uint32_t valid;
    uint16_t beginIndex;   /* "begin_index" */
    uint16_t monitorIndex; /* "monitor_index" */
    KestrionCfgPreviewStep step[64];
} KestrionCfgPreviewCruise;

typedef struct tagKestrionCfgPreviewControl {
    uint32_t valid;
    uint32_t channel;
    uint32_t monitorIndex;
} KestrionCfgPreviewControl;

typedef struct tagKestrionCfgMonitorResolution {
    uint32_t valid;
    char desc[16];
} KestrionCfgMonitorResolution;

/* AssistCommand 0x2, get 504 and set 505. */
typedef struct tagKestrionCfgMonitorResolutionList {
    uint32_t valid;
    KestrionCfgMonitorResolution resolution[16];
} KestrionCfgMonitorResolutionList;

/* One monitor's resolutions; "type" and "desc" end at their first NUL. */
typedef struct tagKestrionCfgMonitorCap {
    uint32_t valid;
    char type[16];
    char desc[32];
    KestrionCfgMonitorResolution resolution[32];
} KestrionCfgMonitorCap;

/* AssistCommand 0x1, get 504 only. */
typedef struct tagKestrionCfgMonitorResolutionCap {
    uint32_t valid;
    KestrionCfgMonitorCap monitor[16];
} KestrionCfgMonitorResolutionCap;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPreviewStep) == 280, "KestrionCfgPreviewStep layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPreviewStep, page) == 12, "KestrionCfgPreviewStep layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPreviewStep, duration) == 16, "KestrionCfgPreviewStep layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPreviewStep, channel) == 24, "KestrionCfgPreviewStep layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPreviewCruise) == 17928, "KestrionCfgPreviewCruise layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPreviewCruise, beginIndex) == 4, "KestrionCfgPreviewCruise layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPreviewCruise, monitorIndex) == 6, "KestrionCfgPreviewCruise layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPreviewCruise, step) == 8, "KestrionCfgPreviewCruise layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPreviewControl) == 12, "KestrionCfgPreviewControl layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgMonitorResolution) == 20, "KestrionCfgMonitorResolution layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgMonitorResolutionList) == 324, "KestrionCfgMonitorResolutionList layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgMonitorCap) == 692, "KestrionCfgMonitorCap layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgMonitorCap, desc) == 20, "KestrionCfgMonitorCap layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgMonitorCap, resolution) == 52, "KestrionCfgMonitorCap layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgMonitorResolutionCap) == 11076, "KestrionCfgMonitorResolutionCap layout");

#endif /* KESTRIONCFGPREVIEW_H */
