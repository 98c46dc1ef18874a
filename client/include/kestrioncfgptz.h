/*
 * kestrioncfgptz.h - host structures of the device time (get 111, set 112) and of
 * the list of pan-tilt-zoom protocols (get 113, set 114).
 *
 * The time is the six numbers of KestrionCfgTime (kestrioncfgdevice.h), without a
 * valid word: a set always sends all six. The protocol list starts with its valid
 * word; all 64 items are copied whatever "PtzCount" says.
 *
 *   id 111 / 112, AssistCommand 0xFFFFFFFF  KestrionCfgTime
 *   id 113 / 114, AssistCommand 0xFFFFFFFF  KestrionCfgPTZProtocolList
 */
#ifndef KESTRIONCFGPTZ_H
#define KESTRIONCFGPTZ_H

#include "kestrion.h"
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

#endif /* KESTRIONCFGPTZ_H */
