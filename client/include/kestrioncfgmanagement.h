/*
 * Configuration forms of the management area: the management and alarm host
 * settings (get 103, set 104) and the extended network settings (get 301, set 302).
 *
 * Selectors of 103/104 (AssistCommand):
 *   0xFFFFFFFF  KestrionCfgNetManager. The mail server is not part of it: a whole set
 *               sends the mail settings of this login's last whole get, never those
 *               of a get with 0x20
 *   0x1         KestrionCfgNetCMS
 *   0x2         KestrionCfgNetCMSStatus
 *   0x4         KestrionCfgNetAMS
 *   0x10        nothing is copied
 *   0x20        the mail server form of the network area (NetEML_1)
 *   0x40        KestrionCfgNetCMSForProtocol
 * 301/302 take 0xFFFFFFFF only: KestrionCfgNetCfgEx.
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

#ifndef KESTRIONCFGMANAGEMENT_H
#define KESTRIONCFGMANAGEMENT_H

#include "kestrioncfgalarm.h"

/*
 * KESTRION_STATIC_ASSERT under its own name: where it falls back to a typedef named
 * after the line, the names of this header must not meet those of kestrion.h.
 */
#if (defined(__cplusplus) && __cplusplus >= 201103L) || \
    (!defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
#define KESTRION_CFGMANAGEMENT_ASSERT(condition, message) KESTRION_STATIC_ASSERT(condition, message)
#else
#define KESTRION_CFGMANAGEMENT_ASSERT(condition, message) \
    typedef char KESTRION_STATIC_ASSERT_JOIN(kestrion_cfgmanagement_assert_, __LINE__)[(condition) ? 1 : -1]
#endif

/* ---- the management platform and the alarm host ----------------------------------- */

typedef struct KestrionCfgNetCMS {
    uint32_t Valid;
    int32_t Enable;
    char ManageHostAddress[256];
    uint16_t ManageHostPort;
    uint8_t Reserved[2];
    int32_t AutoRegIntervals;
} KestrionCfgNetCMS;

typedef struct KestrionCfgNetAMS {
    uint32_t Valid;
    int32_t Enable;
    char AlarmHostAddress[256];
    uint16_t AlarmHostPort;
    uint8_t Reserved[2];
} KestrionCfgNetAMS;

typedef struct KestrionCfgNetCMSStatus {
    uint32_t Valid;
    int32_t State;
} KestrionCfgNetCMSStatus;

typedef struct KestrionCfgNetCMSForProtocol {
    uint32_t Valid;
    uint32_t CMSProtocol;
} KestrionCfgNetCMSForProtocol;

typedef struct KestrionCfgNetManager {
    uint32_t Valid;
    KestrionCfgNetCMS CMS;
    KestrionCfgNetAMS AMS;
    KestrionCfgNetCMSForProtocol CMSForProtocol;
    KestrionCfgNetCMSStatus CMSStatus;
} KestrionCfgNetManager;

KESTRION_CFGMANAGEMENT_ASSERT(sizeof(KestrionCfgNetCMS) == 272, "KestrionCfgNetCMS size");
KESTRION_CFGMANAGEMENT_ASSERT(offsetof(KestrionCfgNetCMS, ManageHostAddress) == 8, "KestrionCfgNetCMS.ManageHostAddress");
KESTRION_CFGMANAGEMENT_ASSERT(offsetof(KestrionCfgNetCMS, ManageHostPort) == 264, "KestrionCfgNetCMS.ManageHostPort");
KESTRION_CFGMANAGEMENT_ASSERT(offsetof(KestrionCfgNetCMS, AutoRegIntervals) == 268, "KestrionCfgNetCMS.AutoRegIntervals");
KESTRION_CFGMANAGEMENT_ASSERT(sizeof(KestrionCfgNetAMS) == 268, "KestrionCfgNetAMS size");
KESTRION_CFGMANAGEMENT_ASSERT(offsetof(KestrionCfgNetAMS, AlarmHostPort) == 264, "KestrionCfgNetAMS.AlarmHostPort");
KESTRION_CFGMANAGEMENT_ASSERT(sizeof(KestrionCfgNetCMSStatus) == 8, "KestrionCfgNetCMSStatus size");
KESTRION_CFGMANAGEMENT_ASSERT(sizeof(KestrionCfgNetCMSForProtocol) == 8, "KestrionCfgNetCMSForProtocol size");
KESTRION_CFGMANAGEMENT_ASSERT(sizeof(KestrionCfgNetManager) == 560, "KestrionCfgNetManager size");
KESTRION_CFGMANAGEMENT_ASSERT(offsetof(KestrionCfgNetManager, CMS) == 4, "KestrionCfgNetManager.CMS");
KESTRION_CFGMANAGEMENT_ASSERT(offsetof(KestrionCfgNetManager, AMS) == 276, "KestrionCfgNetManager.AMS");
KESTRION_CFGMANAGEMENT_ASSERT(offsetof(KestrionCfgNetManager, CMSForProtocol) == 544, "KestrionCfgNetManager.CMSForProtocol");
KESTRION_CFGMANAGEMENT_ASSERT(offsetof(KestrionCfgNetManager, CMSStatus) == 552, "KestrionCfgNetManager.CMSStatus");

/* ---- the extended network settings (301/302) ---------------------------------------- */

/*
 * EmailScheduleValid is the valid flag of the mail schedule's holder: with 0 a set
 * sends that part empty. APPDownloadURL is copied up to its NUL both ways (at most
 * 255 characters from the device), the rest of the field NUL.
 */
typedef struct KestrionCfgNetCfgEx {
    uint32_t Valid;
    uint32_t EmailScheduleValid;
    KestrionCfgSchedule EmailSchedule;
    uint8_t Reserved[256];
    uint32_t IsSupportWifi;
    uint32_t CardSel;
    uint32_t WifiDNSEnable;
    uint32_t SupportProtocolMask;
    uint32_t ProtocolMask;
    char APPDownloadURL[256];
    uint32_t IsSupportAutoIP;
} KestrionCfgNetCfgEx;

KESTRION_CFGMANAGEMENT_ASSERT(sizeof(KestrionCfgNetCfgEx) == 888, "KestrionCfgNetCfgEx size");
KESTRION_CFGMANAGEMENT_ASSERT(offsetof(KestrionCfgNetCfgEx, EmailSchedule) == 8, "KestrionCfgNetCfgEx.EmailSchedule");
KESTRION_CFGMANAGEMENT_ASSERT(offsetof(KestrionCfgNetCfgEx, Reserved) == 352, "KestrionCfgNetCfgEx.Reserved");
KESTRION_CFGMANAGEMENT_ASSERT(offsetof(KestrionCfgNetCfgEx, IsSupportWifi) == 608, "KestrionCfgNetCfgEx.IsSupportWifi");
KESTRION_CFGMANAGEMENT_ASSERT(offsetof(KestrionCfgNetCfgEx, ProtocolMask) == 624, "KestrionCfgNetCfgEx.ProtocolMask");
KESTRION_CFGMANAGEMENT_ASSERT(offsetof(KestrionCfgNetCfgEx, APPDownloadURL) == 628, "KestrionCfgNetCfgEx.APPDownloadURL");
KESTRION_CFGMANAGEMENT_ASSERT(offsetof(KestrionCfgNetCfgEx, IsSupportAutoIP) == 884, "KestrionCfgNetCfgEx.IsSupportAutoIP");

#endif /* KESTRIONCFGMANAGEMENT_H */
