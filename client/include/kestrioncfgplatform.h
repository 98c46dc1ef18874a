/*
 * kestrioncfgplatform.h - host structures of the access to an outside video
 * platform (get 135, set 136) and of the stream push (get 187, set 188).
 *
 * The platform settings ("Tevo") have four parts. Each part's block starts with
 * its received word, not with a valid word: a get sets it to 1 when the device
 * supplied the part whole; a set sends a part's values only when the host put 1
 * there. The container's own valid word switches the whole record on.
 *
 *   id 135, AssistCommand 0xFFFFFFFF  KestrionCfgPlatformAccess (get)
 *   id 135, AssistCommand 0x1         KestrionCfgNATStatus (get only)
 *   id 135, AssistCommand 0x2         KestrionCfgVoiceParam (get only)
 *   id 135, AssistCommand 0x4         KestrionCfgCMSStorage (get)
 *   id 135, AssistCommand 0x8         KestrionCfgDeviceID (get only)
 *   id 136, AssistCommand 0xFFFFFFFF  KestrionCfgPlatformAccess (set)
 *   id 136, AssistCommand 0x4         KestrionCfgCMSStorage (set)
 *   id 187 / 188, AssistCommand 0xFFFFFFFF  KestrionCfgRTMPPush
 *
 * The push settings hold 32 channels of the main stream and of five sub streams.
 * Each entry is carried whole, its Reserved bytes included, and every entry is
 * copied whatever the device sent. push_url_server is copied up to its first NUL
 * and the rest of the field is filled with NULs, so a host text need not be
 * cleared behind its end. Other members named Reserved are neither read nor
 * written by the library: a get leaves them as the caller cleared them. Push
 * passwords (psw) are never logged.
 */
/* Included on its own, this header still brings in the whole interface in its order. */
#include "kestrion.h"

#ifndef KESTRIONCFGPLATFORM_H
#define KESTRIONCFGPLATFORM_H


/* ---- platform access (get 135, set 136) ---------------------------------------- */

/* NAT: the NAT state. */
typedef struct KestrionCfgNATStatus {
    uint32_t Received;
    uint32_t NAT;
} KestrionCfgNATStatus;

/* The platform's audio: encoder name, channels, sample width and rate. */
typedef struct KestrionCfgVoiceParam {
    uint32_t Received;
    char AudioEncoder[32];
    uint32_t Channel;
    uint32_t BitsPerSample;
    uint32_t SamplesPerSec;
} KestrionCfgVoiceParam;

/* The central storage server: the managing host's address and port. */
typedef struct KestrionCfgCMSStorage {
    uint32_t Received;
    char ManageHostAddress[256];
    uint16_t ManageHostPort;
    uint8_t Reserved[2];
} KestrionCfgCMSStorage;

/* The device's identity at the platform. */
typedef struct KestrionCfgDeviceID {
    uint32_t Received;
    char DeviceID[32];
} KestrionCfgDeviceID;

/* The platform settings ("Tevo"), its parts in this order. */
typedef struct KestrionCfgPlatformAccess {
    uint32_t Valid;
    KestrionCfgCMSStorage CMSStorage;
    KestrionCfgDeviceID DeviceID;
    KestrionCfgNATStatus NATStatus;
    KestrionCfgVoiceParam VoiceParam;
} KestrionCfgPlatformAccess;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgNATStatus) == 8, "KestrionCfgNATStatus size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNATStatus, NAT) == 4, "KestrionCfgNATStatus.NAT");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgVoiceParam) == 48, "KestrionCfgVoiceParam size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgVoiceParam, AudioEncoder) == 4, "KestrionCfgVoiceParam.AudioEncoder");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgVoiceParam, Channel) == 36, "KestrionCfgVoiceParam.Channel");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgVoiceParam, BitsPerSample) == 40, "KestrionCfgVoiceParam.BitsPerSample");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgVoiceParam, SamplesPerSec) == 44, "KestrionCfgVoiceParam.SamplesPerSec");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgCMSStorage) == 264, "KestrionCfgCMSStorage size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgCMSStorage, ManageHostAddress) == 4,
                       "KestrionCfgCMSStorage.ManageHostAddress");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgCMSStorage, ManageHostPort) == 260, "KestrionCfgCMSStorage.ManageHostPort");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDeviceID) == 36, "KestrionCfgDeviceID size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDeviceID, DeviceID) == 4, "KestrionCfgDeviceID.DeviceID");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPlatformAccess) == 360, "KestrionCfgPlatformAccess size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPlatformAccess, CMSStorage) == 4, "KestrionCfgPlatformAccess.CMSStorage");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPlatformAccess, DeviceID) == 268, "KestrionCfgPlatformAccess.DeviceID");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPlatformAccess, NATStatus) == 304, "KestrionCfgPlatformAccess.NATStatus");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPlatformAccess, VoiceParam) == 312, "KestrionCfgPlatformAccess.VoiceParam");

/* ---- stream push (get 187, set 188) -------------------------------------------- */

#define KESTRION_CFG_PUSH_CHANNELS 32

/* One stream's push: on or off, address, account, state, the address it plays at. */
typedef struct KestrionCfgRTMPPushEntry {
    uint32_t Valid;
    uint32_t enable;
    char addr[512];
    char user[64];
    char psw[64];
    uint32_t status;
    char playurl[128];
    uint8_t Reserved[896];
} KestrionCfgRTMPPushEntry;

/* Where each stream of each channel is pushed to ("RTMPPushCfg"). */
typedef struct KestrionCfgRTMPPush {
    uint32_t Valid;
    uint8_t Reserved1[64];
    KestrionCfgRTMPPushEntry MainCfg[KESTRION_CFG_PUSH_CHANNELS];
    KestrionCfgRTMPPushEntry Sub1Cfg[KESTRION_CFG_PUSH_CHANNELS];
    KestrionCfgRTMPPushEntry Sub2Cfg[KESTRION_CFG_PUSH_CHANNELS];
    KestrionCfgRTMPPushEntry Sub3Cfg[KESTRION_CFG_PUSH_CHANNELS];
    KestrionCfgRTMPPushEntry Sub4Cfg[KESTRION_CFG_PUSH_CHANNELS];
    KestrionCfgRTMPPushEntry Sub5Cfg[KESTRION_CFG_PUSH_CHANNELS];
    uint8_t Reserved2[53632];
    uint8_t support_dyn;
    uint8_t enable_dyn;
    uint8_t Reserved3[2];
    char push_url_server[128];
} KestrionCfgRTMPPush;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRTMPPushEntry) == 1676, "KestrionCfgRTMPPushEntry size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPushEntry, enable) == 4, "KestrionCfgRTMPPushEntry.enable");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPushEntry, addr) == 8, "KestrionCfgRTMPPushEntry.addr");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPushEntry, user) == 520, "KestrionCfgRTMPPushEntry.user");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPushEntry, psw) == 584, "KestrionCfgRTMPPushEntry.psw");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPushEntry, status) == 648, "KestrionCfgRTMPPushEntry.status");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPushEntry, playurl) == 652, "KestrionCfgRTMPPushEntry.playurl");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPushEntry, Reserved) == 780, "KestrionCfgRTMPPushEntry.Reserved");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgRTMPPush) == 375624, "KestrionCfgRTMPPush size");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPush, Reserved1) == 4, "KestrionCfgRTMPPush.Reserved1");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPush, MainCfg) == 68, "KestrionCfgRTMPPush.MainCfg");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPush, Sub1Cfg) == 53700, "KestrionCfgRTMPPush.Sub1Cfg");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPush, Sub2Cfg) == 107332, "KestrionCfgRTMPPush.Sub2Cfg");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPush, Sub3Cfg) == 160964, "KestrionCfgRTMPPush.Sub3Cfg");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPush, Sub4Cfg) == 214596, "KestrionCfgRTMPPush.Sub4Cfg");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPush, Sub5Cfg) == 268228, "KestrionCfgRTMPPush.Sub5Cfg");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPush, Reserved2) == 321860, "KestrionCfgRTMPPush.Reserved2");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPush, support_dyn) == 375492, "KestrionCfgRTMPPush.support_dyn");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPush, enable_dyn) == 375493, "KestrionCfgRTMPPush.enable_dyn");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgRTMPPush, push_url_server) == 375496,
                       "KestrionCfgRTMPPush.push_url_server");

#endif /* KESTRIONCFGPLATFORM_H */
