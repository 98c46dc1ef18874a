/*
 * kestrioncfgschedule.h - host structures of the recording schedule (get 109,
 * set 110).
 *
 * Every block starts with its record's valid word: a get sets it to 1 when the
 * device supplied the block whole, and a set sends a block only when the host put
 * 1 there. All 32 items of an array are copied, whatever the device sent.
 *
 *   AssistCommand 0xFFFFFFFF  KestrionCfgRecordSchedule (get and set)
 *   AssistCommand 0x1         KestrionCfgRecordCtlState (get and set)
 *   AssistCommand 0x2         KestrionCfgRecordStream (get and set)
 *   AssistCommand 0x4         KestrionCfgRecordTimeInfo (get only)
 */
/* Included on its own, this header still brings in the whole interface in its order. */
#include "kestrion.h"

#ifndef KESTRIONCFGSCHEDULE_H
#define KESTRIONCFGSCHEDULE_H

#include "kestrioncfgalarm.h"
#include "kestrioncfgdevice.h"

/* The recording control state of each channel ("RecordCtlState"). */
typedef struct KestrionCfgRecordCtlState {
    uint32_t Valid;
    uint32_t CtlState[32];
} KestrionCfgRecordCtlState;

/* The stream each channel records ("RecordStream"). */
typedef struct KestrionCfgRecordStream {
    uint32_t Valid;
    uint32_t Stream[32];
} KestrionCfgRecordStream;

/* The weekly recording schedules of 32 channels ("RecordSchedule"). */
typedef struct KestrionCfgRecordSchedule {
    uint32_t Valid;
    KestrionCfgSchedule RecordTime[32];
    KestrionCfgRecordCtlState RecordCtlState;
    KestrionCfgRecordStream RecordStream;
} KestrionCfgRecordSchedule;

/* The date range of the recordings on the device ("Rec_tim_Info"). */
typedef struct KestrionCfgRecordTimeInfo {
    uint32_t Valid;
    KestrionCfgTime Sta_Date;
    KestrionCfgTime End_Date;
} KestrionCfgRecordTimeInfo;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRecordCtlState) == 132, "KestrionCfgRecordCtlState size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRecordCtlState, CtlState) == 4, "KestrionCfgRecordCtlState.CtlState");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRecordStream) == 132, "KestrionCfgRecordStream size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRecordStream, Stream) == 4, "KestrionCfgRecordStream.Stream");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRecordSchedule) == 11276, "KestrionCfgRecordSchedule size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRecordSchedule, RecordTime) == 4, "KestrionCfgRecordSchedule.RecordTime");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRecordSchedule, RecordCtlState) == 11012,
                       "KestrionCfgRecordSchedule.RecordCtlState");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRecordSchedule, RecordStream) == 11144,
                       "KestrionCfgRecordSchedule.RecordStream");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRecordTimeInfo) == 52, "KestrionCfgRecordTimeInfo size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRecordTimeInfo, Sta_Date) == 4, "KestrionCfgRecordTimeInfo.Sta_Date");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRecordTimeInfo, End_Date) == 28, "KestrionCfgRecordTimeInfo.End_Date");

#endif /* KESTRIONCFGSCHEDULE_H */
