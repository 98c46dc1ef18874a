/*
 * Configuration forms of the user area: user accounts with their rights, the users
 * logged in at the moment, and the white and black lists of IP addresses
 * (get 121, set 122).
 *
 * Every form is the flat block that Kestrion_GetConfig fills and Kestrion_SetConfig
 * reads, little-endian with natural alignment. The first word of every block is its
 * valid flag: a get tells which blocks the device supplied, and a set sends a block
 * only when the host wrote 1 there. Members named Reserved are not carried unless
 * their comment says so.
 *
 * Selectors of 121/122 (AssistCommand):
 *   0xFFFFFFFF  KestrionCfgUser, get and set (a set sends the online list empty)
 *   0x1         one KestrionCfgUserEntry, set only, sent as "UserInfoRight"
 *   0x2         one KestrionCfgUserEntry, set only, sent as "CreateUser"
 *   0x4         one KestrionCfgUserEntry, set only, sent as "RemoveUser"
 *   0x8         KestrionCfgUserOnlineList, get only
 *   0x10        one KestrionCfgUserOnline, set only: Connect goes as 0, ProtocolID,
 *               IPAddress and Bitrate as 0xFFFFFFFF, whatever the entry holds
 *   0x20        KestrionCfgIPEnable (the white list's switch)
 *   0x40        the white list inside a KestrionCfgUser block (WhiteIP); a get writes
 *               1 into its first word whether or not the device sent the list
 *   0x80        KestrionCfgBlackIPList
 *
 * Included by kestrion.h.
 */
/* Included on its own, this header still brings in the whole interface in its order. */
#include "kestrion.h"

#ifndef KESTRIONCFGUSER_H
#define KESTRIONCFGUSER_H

#include "kestrioncfgdevice.h"

/*
 * KESTRION_STATIC_ASSERT under its own name: where it falls back to a typedef named
 * after the line, the names of this header must not meet those of kestrion.h.
 */
#if (defined(__cplusplus) && __cplusplus >= 201103L) || \
    (!defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L)
#define KESTRION_CFGUSER_ASSERT(condition, message) KESTRION_STATIC_ASSERT(condition, message)
#else
#define KESTRION_CFGUSER_ASSERT(condition, message) \
    typedef char KESTRION_STATIC_ASSERT_JOIN(kestrion_cfguser_assert_, __LINE__)[(condition) ? 1 : -1]
#endif

/* ---- one user account ------------------------------------------------------------ */

/*
 * Rights of an account: local and remote masks, then the local (l...) and remote
 * (r...) rights of preview, playback, PTZ and manual operation.
 */
typedef struct KestrionCfgUserRights {
    uint32_t Valid;
    uint32_t local;
    uint32_t remote;
    uint32_t lprev;
    uint32_t lplay;
    uint32_t lptz;
    uint32_t lmanu;
    uint32_t rprev;
    uint32_t rplay;
    uint32_t rptz;
    uint32_t rmanu;
} KestrionCfgUserRights;

/* psw is the account's password as the device stores it: it travels in clear text. */
typedef struct KestrionCfgUserEntry {
    uint32_t Valid;
    char name[64];
    char psw[64];
    int32_t level;                /* the user level */
    uint32_t bind;
    char mac[18];                 /* the MAC address the account is bound to */
    uint8_t Reserved[2];
    KestrionCfgUserRights auth;
    uint8_t Reserved2[64];        /* carried with the entry */
} KestrionCfgUserEntry;

KESTRION_CFGUSER_ASSERT(sizeof(KestrionCfgUserRights) == 44, "KestrionCfgUserRights size");
KESTRION_CFGUSER_ASSERT(sizeof(KestrionCfgUserEntry) == 268, "KestrionCfgUserEntry size");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUserEntry, psw) == 68, "KestrionCfgUserEntry.psw");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUserEntry, level) == 132, "KestrionCfgUserEntry.level");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUserEntry, bind) == 136, "KestrionCfgUserEntry.bind");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUserEntry, mac) == 140, "KestrionCfgUserEntry.mac");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUserEntry, auth) == 160, "KestrionCfgUserEntry.auth");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUserEntry, auth.local) == 164, "KestrionCfgUserEntry.auth.local");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUserEntry, auth.rmanu) == 200, "KestrionCfgUserEntry.auth.rmanu");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUserEntry, Reserved2) == 204, "KestrionCfgUserEntry.Reserved2");

/* ---- one user online ------------------------------------------------------------- */

typedef struct KestrionCfgUserOnline {
    uint32_t Valid;
    int32_t Remote;
    int32_t Connect;              /* a set (selector 0x10) sends 0 */
    uint32_t UserID;
    uint32_t ProtocolID;          /* get only */
    char UserName[64];
    uint32_t IPAddress;           /* get only; the address as one number */
    KestrionCfgTime LoginTime;
    uint32_t Bitrate;             /* get only */
} KestrionCfgUserOnline;

KESTRION_CFGUSER_ASSERT(sizeof(KestrionCfgUserOnline) == 116, "KestrionCfgUserOnline size");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUserOnline, UserID) == 12, "KestrionCfgUserOnline.UserID");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUserOnline, UserName) == 20, "KestrionCfgUserOnline.UserName");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUserOnline, IPAddress) == 84, "KestrionCfgUserOnline.IPAddress");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUserOnline, LoginTime) == 88, "KestrionCfgUserOnline.LoginTime");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUserOnline, Bitrate) == 112, "KestrionCfgUserOnline.Bitrate");

/* The online list alone (selector 0x8, get only). */
typedef struct KestrionCfgUserOnlineList {
    uint32_t Valid;
    KestrionCfgUserOnline Users[16];
} KestrionCfgUserOnlineList;

KESTRION_CFGUSER_ASSERT(sizeof(KestrionCfgUserOnlineList) == 1860, "KestrionCfgUserOnlineList size");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUserOnlineList, Users) == 4, "KestrionCfgUserOnlineList.Users");

/* ---- address lists --------------------------------------------------------------- */

/* One address of a list: an IPv4 address as one number. */
typedef struct KestrionCfgIPItem {
    uint32_t Valid;
    uint32_t Address;
} KestrionCfgIPItem;

/* The switch of a list (selector 0x20: the white list's). */
typedef struct KestrionCfgIPEnable {
    uint32_t Valid;
    int32_t Enable;
} KestrionCfgIPEnable;

/* The black list (selector 0x80); it has no valid flag of its own. */
typedef struct KestrionCfgBlackIPList {
    KestrionCfgIPItem BlackIP[10];
    KestrionCfgIPEnable BlackIPEnable;
} KestrionCfgBlackIPList;

KESTRION_CFGUSER_ASSERT(sizeof(KestrionCfgIPItem) == 8, "KestrionCfgIPItem size");
KESTRION_CFGUSER_ASSERT(sizeof(KestrionCfgIPEnable) == 8, "KestrionCfgIPEnable size");
KESTRION_CFGUSER_ASSERT(sizeof(KestrionCfgBlackIPList) == 88, "KestrionCfgBlackIPList size");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgBlackIPList, BlackIPEnable) == 80, "KestrionCfgBlackIPList.BlackIPEnable");

/* ---- the whole user configuration (selector 0xFFFFFFFF) --------------------------- */

typedef struct KestrionCfgUser {
    uint32_t Valid;
    KestrionCfgUserEntry Users[16];
    uint32_t OnlineValid;                 /* get only; a set sends the online list empty */
    KestrionCfgUserOnline Online[16];     /* get only */
    KestrionCfgIPItem WhiteIP[10];
    KestrionCfgIPEnable WhiteIPEnable;
} KestrionCfgUser;

KESTRION_CFGUSER_ASSERT(sizeof(KestrionCfgUser) == 6240, "KestrionCfgUser size");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUser, Users) == 4, "KestrionCfgUser.Users");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUser, OnlineValid) == 4292, "KestrionCfgUser.OnlineValid");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUser, Online) == 4296, "KestrionCfgUser.Online");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUser, WhiteIP) == 6152, "KestrionCfgUser.WhiteIP");
KESTRION_CFGUSER_ASSERT(offsetof(KestrionCfgUser, WhiteIPEnable) == 6232, "KestrionCfgUser.WhiteIPEnable");

#endif /* KESTRIONCFGUSER_H */
