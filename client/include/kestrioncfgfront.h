/*
 * kestrioncfgfront.h - host structures of a recorder's front devices: the list
 * (get 400, set 401), their states (get 404, set 405) and the network settings of
 * one front device (set 403 only), each with AssistCommand 0xFFFFFFFF.
 *
 * Every text is copied up to its first NUL and the rest of the field is filled
 * with NULs, in both directions, so a host text need not be cleared behind its
 * end; a text longer than its field less one is cut to that length by the device
 * document. Passwords are never logged. Members named reserved are neither read
 * nor written by the library.
 */
/* Included on its own, this header still brings in the whole interface in its order. */
#include "kestrion.h"

#ifndef KESTRIONCFGFRONT_H
#define KESTRIONCFGFRONT_H


typedef struct tagKestrionCfgFrontDevice {
    uint32_t valid;
    char devName[32];
    char user[32];
    char password[32];
    char ip[16];
    char mac[18];
    uint8_t reserved1[2];
    uint32_t devType;
    uint32_t protocolType;
    uint32_t frontDevChan;
    uint32_t devPort;
    uint32_t action;
    char devUID[64];
    uint8_t reserved2[192];
} KestrionCfgFrontDevice;

typedef struct tagKestrionCfgFrontDeviceList {
    uint32_t valid;
    KestrionCfgFrontDevice device[32];
} KestrionCfgFrontDeviceList;

typedef struct tagKestrionCfgFrontDeviceState {
    uint32_t valid;
    int32_t devState;
    uint8_t reserved[64];
} KestrionCfgFrontDeviceState;

typedef struct tagKestrionCfgFrontDeviceStateList {
    uint32_t valid;
    KestrionCfgFrontDeviceState device[32];
} KestrionCfgFrontDeviceStateList;

typedef struct tagKestrionCfgFrontDeviceNetwork {
    uint32_t valid;
    char user[32];
    char password[32];
    char ip[16];
    char netmask[16];
    char gateway[16];
    char mac[18];
    uint8_t reserved[2];
    char uuid[64];
    uint32_t devPort;
} KestrionCfgFrontDeviceNetwork;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgFrontDevice) == 412, "KestrionCfgFrontDevice layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFrontDevice, user) == 36, "KestrionCfgFrontDevice layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFrontDevice, password) == 68, "KestrionCfgFrontDevice layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFrontDevice, ip) == 100, "KestrionCfgFrontDevice layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFrontDevice, mac) == 116, "KestrionCfgFrontDevice layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFrontDevice, devType) == 136, "KestrionCfgFrontDevice layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFrontDevice, action) == 152, "KestrionCfgFrontDevice layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFrontDevice, devUID) == 156, "KestrionCfgFrontDevice layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFrontDevice, reserved2) == 220, "KestrionCfgFrontDevice layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgFrontDeviceList) == 13188, "KestrionCfgFrontDeviceList layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgFrontDeviceState) == 72, "KestrionCfgFrontDeviceState layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgFrontDeviceStateList) == 2308, "KestrionCfgFrontDeviceStateList layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgFrontDeviceNetwork) == 204, "KestrionCfgFrontDeviceNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFrontDeviceNetwork, netmask) == 84, "KestrionCfgFrontDeviceNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFrontDeviceNetwork, gateway) == 100, "KestrionCfgFrontDeviceNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFrontDeviceNetwork, mac) == 116, "KestrionCfgFrontDeviceNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFrontDeviceNetwork, uuid) == 136, "KestrionCfgFrontDeviceNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFrontDeviceNetwork, devPort) == 200, "KestrionCfgFrontDeviceNetwork layout");

#endif /* KESTRIONCFGFRONT_H */
