/*
 * Configuration forms of the alarm area: the alarm configuration (get 117, set 118;
 * selector 0xFFFFFFFF), the per-trigger exception handling table (117/118, selector
 * 0x20) and the local video menu (get 119, set 120; selector 0xFFFFFFFF); and the
 * week schedule and alarm handling blocks that other areas' forms hold too.
 *
 * Every form is the flat block that Kestrion_GetConfig fills and Kestrion_SetConfig
 * reads, little-endian with natural alignment. The first word of every block is its
 * valid flag: a get tells which blocks the device supplied, and a set sends a block
 * only when the host wrote 1 there. Members named Reserved are not carried.
 *
 * Included by kestrion.h.
 */
/* Included on its own, this header still brings in the whole interface in its order. */
#include "kestrion.h"

#ifndef KESTRIONCFGALARM_H
#define KESTRIONCFGALARM_H

#include "kestrioncfgdevice.h"

/*
 * KESTRION_STATIC_ASSERT under its own name: where it falls back to a typedef named
 * after the line, the names of this header must not meet those of kestrion.h.
 */
#if (defined(__cplusplus) && __cplusplus >= 201103L) || \
    (!defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
#define KESTRION_CFGALARM_ASSERT(condition, message) KESTRION_STATIC_ASSERT(condition, message)
#else
#define KESTRION_CFGALARM_ASSERT(condition, message) \
    typedef char KESTRION_STATIC_ASSERT_JOIN(kestrion_cfgalarm_assert_, __LINE__)[(condition) ? 1 : -1]
#endif

/* ---- shared blocks --------------------------------------------------------------- */

/*
 * A week schedule: 7 days of 48 half hours, one byte per half hour (Slot[day][half]),
 * each the digit the device gives for it (0 where its text is short).
 */
typedef struct KestrionCfgSchedule {
    uint32_t Valid;
    uint8_t Slot[7][48];
    uint8_t State;
    uint8_t Reserved[3];
} KestrionCfgSchedule;

KESTRION_CFGALARM_ASSERT(sizeof(KestrionCfgSchedule) == 344, "KestrionCfgSchedule size");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgSchedule, Slot) == 4, "KestrionCfgSchedule.Slot");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgSchedule, State) == 340, "KestrionCfgSchedule.State");

/* What the device does on an alarm: its channel masks and PTZ action. */
typedef struct KestrionCfgHandling {
    uint32_t Valid;
    uint32_t HandleType;
    int32_t RecordChannelMask;
    int32_t SnapshotChannelMask;
    int32_t AlarmOutChannelMask;
    char ptza[32];
    char ptzid[32];
    int32_t MonitorMask;
} KestrionCfgHandling;

KESTRION_CFGALARM_ASSERT(sizeof(KestrionCfgHandling) == 88, "KestrionCfgHandling size");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgHandling, ptza) == 20, "KestrionCfgHandling.ptza");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgHandling, ptzid) == 52, "KestrionCfgHandling.ptzid");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgHandling, MonitorMask) == 84, "KestrionCfgHandling.MonitorMask");

/* ---- the alarm configuration (117/118, selector 0xFFFFFFFF) ------------------------ */

typedef struct KestrionCfgAlarmIn {
    uint32_t Valid;
    int32_t AlarmInType;
    KestrionCfgHandling Handling;
    KestrionCfgSchedule Schedule;
} KestrionCfgAlarmIn;

typedef struct KestrionCfgAlarmOut {
    uint32_t Valid;
    int32_t AlarmOutDelay;
    KestrionCfgSchedule Schedule;
} KestrionCfgAlarmOut;

typedef struct KestrionCfgSystemException {
    uint32_t Valid;
    int32_t Enable;
    int32_t CheckTime;
    KestrionCfgHandling Handling;
} KestrionCfgSystemException;

KESTRION_CFGALARM_ASSERT(sizeof(KestrionCfgAlarmIn) == 440, "KestrionCfgAlarmIn size");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgAlarmIn, Handling) == 8, "KestrionCfgAlarmIn.Handling");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgAlarmIn, Schedule) == 96, "KestrionCfgAlarmIn.Schedule");
KESTRION_CFGALARM_ASSERT(sizeof(KestrionCfgAlarmOut) == 352, "KestrionCfgAlarmOut size");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgAlarmOut, Schedule) == 8, "KestrionCfgAlarmOut.Schedule");
KESTRION_CFGALARM_ASSERT(sizeof(KestrionCfgSystemException) == 100, "KestrionCfgSystemException size");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgSystemException, Handling) == 12, "KestrionCfgSystemException.Handling");

typedef struct KestrionCfgAlarm {
    uint32_t Valid;
    uint32_t WorkModeValid;
    int32_t WorkMode;
    uint32_t CapturePicValid;
    int32_t CapPicCount;
    int32_t CapPicIntervalTime;
    uint32_t Resolution;
    uint32_t Quality;
    KestrionCfgAlarmIn AlarmIn[16];
    KestrionCfgAlarmOut AlarmOut[8];
    KestrionCfgSystemException SystemException[8];
    KestrionCfgNameBlock AlarmInName[16];
    KestrionCfgNameBlock AlarmOutName[8];
} KestrionCfgAlarm;

KESTRION_CFGALARM_ASSERT(sizeof(KestrionCfgAlarm) == 30464, "KestrionCfgAlarm size");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgAlarm, CapturePicValid) == 12, "KestrionCfgAlarm.CapturePicValid");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgAlarm, Quality) == 28, "KestrionCfgAlarm.Quality");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgAlarm, AlarmIn) == 32, "KestrionCfgAlarm.AlarmIn");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgAlarm, AlarmOut) == 7072, "KestrionCfgAlarm.AlarmOut");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgAlarm, SystemException) == 9888, "KestrionCfgAlarm.SystemException");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgAlarm, AlarmInName) == 10688, "KestrionCfgAlarm.AlarmInName");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgAlarm, AlarmOutName) == 23872, "KestrionCfgAlarm.AlarmOutName");

/* ---- the exception handling table (117/118, selector 0x20) ------------------------- */

typedef struct KestrionCfgPTZHandle {
    uint32_t Valid;
    int32_t ptz_ch;
    int32_t ptz_action;
    int32_t ptz_index;
} KestrionCfgPTZHandle;

/* The handling of one trigger: its four lists of 32 numbers and 32 PTZ actions. */
typedef struct KestrionCfgTrigger {
    uint32_t Valid;
    uint32_t HandleType;
    int32_t RM[32];
    int32_t SM[32];
    int32_t AM[32];
    KestrionCfgPTZHandle PTZHandle[32];
    int32_t MM[32];
} KestrionCfgTrigger;

/*
 * Valid: a get writes 1 here whether or not the device sent the table (the
 * triggers' own flags tell what arrived); a set sends the table only when it is 1.
 */
typedef struct KestrionCfgExceptionHandler {
    uint32_t Valid;
    KestrionCfgTrigger Trigger[32];
} KestrionCfgExceptionHandler;

KESTRION_CFGALARM_ASSERT(sizeof(KestrionCfgPTZHandle) == 16, "KestrionCfgPTZHandle size");
KESTRION_CFGALARM_ASSERT(sizeof(KestrionCfgTrigger) == 1032, "KestrionCfgTrigger size");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgTrigger, RM) == 8, "KestrionCfgTrigger.RM");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgTrigger, SM) == 136, "KestrionCfgTrigger.SM");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgTrigger, AM) == 264, "KestrionCfgTrigger.AM");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgTrigger, PTZHandle) == 392, "KestrionCfgTrigger.PTZHandle");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgTrigger, MM) == 904, "KestrionCfgTrigger.MM");
KESTRION_CFGALARM_ASSERT(sizeof(KestrionCfgExceptionHandler) == 33028, "KestrionCfgExceptionHandler size");
KESTRION_CFGALARM_ASSERT(offsetof(KestrionCfgExceptionHandler, Trigger) == 4, "KestrionCfgExceptionHandler.Trigger");

/* ---- the video menu (119/120, selector 0xFFFFFFFF) --------------------------------- */

typedef struct KestrionCfgVedio {
    uint32_t Valid;
    int32_t ScreenSaveTime;
    int32_t MenuAlphaValue;
} KestrionCfgVedio;

KESTRION_CFGALARM_ASSERT(sizeof(KestrionCfgVedio) == 12, "KestrionCfgVedio size");

#endif /* KESTRIONCFGALARM_H */
