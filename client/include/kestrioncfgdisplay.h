/*
 * kestrioncfgdisplay.h - host structures of the source devices a recorder takes
 * video from (get 139, set 140, AssistCommand 0xFFFFFFFF) and of its display
 * outputs (get 143, set 144): both lists with AssistCommand 0xFFFFFFFF, the VGA
 * outputs alone with 1, the TV outputs alone with 2.
 *
 * Texts are copied whole, all bytes of the field. A source device's login block
 * (valid word to the end of its reserved bytes) travels as one block; the
 * password in it is never logged. Every item of a list is copied whatever its
 * count says. Members named reserved are neither read nor written by the
 * library, apart from the login block's own reserved bytes, which it carries.
 */
/* Included on its own, this header still brings in the whole interface in its order. */
#include "kestrion.h"

#ifndef KESTRIONCFGDISPLAY_H
#define KESTRIONCFGDISPLAY_H


typedef struct tagKestrionCfgSourceLogin {
    uint32_t valid;
    char serverIP[256];
    uint32_t commandPort;
    char userName[32];
    char password[32];
    uint8_t reserved[12];
} KestrionCfgSourceLogin;

typedef struct tagKestrionCfgSourceDevice {
    uint32_t valid;
    int32_t enable;
    KestrionCfgSourceLogin login;
    uint32_t videoInNumber;
    uint8_t reserved[12];
} KestrionCfgSourceDevice;

typedef struct tagKestrionCfgSourceDeviceList {
    uint32_t valid;
    KestrionCfgSourceDevice device[16];
} KestrionCfgSourceDeviceList;

typedef struct tagKestrionCfgVgaOutput {
    uint32_t valid;
    int32_t resolution;
    int32_t resolutionCap;
    uint32_t deviceIndex;
} KestrionCfgVgaOutput;

typedef struct tagKestrionCfgTvOutput {
    uint32_t valid;
    int32_t videoFormat;
    int32_t leftOffset;
    int32_t rightOffset;
    int32_t topOffset;
    int32_t bottomOffset;
    int32_t resolutionCap;
    uint32_t deviceIndex;
} KestrionCfgTvOutput;

typedef struct tagKestrionCfgVgaOutputList {
    uint32_t valid;
    int32_t vgaCount;
    KestrionCfgVgaOutput output[8];
} KestrionCfgVgaOutputList;

typedef struct tagKestrionCfgTvOutputList {
    uint32_t valid;
    int32_t tvCount;
    KestrionCfgTvOutput output[8];
} KestrionCfgTvOutputList;

typedef struct tagKestrionCfgDisplayOutputs {
    uint32_t valid;
    KestrionCfgVgaOutputList vga;
    KestrionCfgTvOutputList tv;
} KestrionCfgDisplayOutputs;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgSourceLogin) == 340, "KestrionCfgSourceLogin layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSourceLogin, serverIP) == 4, "KestrionCfgSourceLogin layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSourceLogin, commandPort) == 260, "KestrionCfgSourceLogin layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSourceLogin, userName) == 264, "KestrionCfgSourceLogin layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSourceLogin, password) == 296, "KestrionCfgSourceLogin layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSourceLogin, reserved) == 328, "KestrionCfgSourceLogin layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgSourceDevice) == 364, "KestrionCfgSourceDevice layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSourceDevice, enable) == 4, "KestrionCfgSourceDevice layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSourceDevice, login) == 8, "KestrionCfgSourceDevice layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSourceDevice, videoInNumber) == 348, "KestrionCfgSourceDevice layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSourceDevice, reserved) == 352, "KestrionCfgSourceDevice layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgSourceDeviceList, device) == 4, "KestrionCfgSourceDeviceList layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgSourceDeviceList) == 5828, "KestrionCfgSourceDeviceList layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgVgaOutput) == 16, "KestrionCfgVgaOutput layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgVgaOutput, resolutionCap) == 8, "KestrionCfgVgaOutput layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgVgaOutput, deviceIndex) == 12, "KestrionCfgVgaOutput layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgTvOutput) == 32, "KestrionCfgTvOutput layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgTvOutput, leftOffset) == 8, "KestrionCfgTvOutput layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgTvOutput, bottomOffset) == 20, "KestrionCfgTvOutput layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgTvOutput, deviceIndex) == 28, "KestrionCfgTvOutput layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgVgaOutputList) == 136, "KestrionCfgVgaOutputList layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgVgaOutputList, output) == 8, "KestrionCfgVgaOutputList layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgTvOutputList) == 264, "KestrionCfgTvOutputList layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgTvOutputList, output) == 8, "KestrionCfgTvOutputList layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDisplayOutputs) == 404, "KestrionCfgDisplayOutputs layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDisplayOutputs, vga) == 4, "KestrionCfgDisplayOutputs layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDisplayOutputs, tv) == 140, "KestrionCfgDisplayOutputs layout");

#endif /* KESTRIONCFGDISPLAY_H */
