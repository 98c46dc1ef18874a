/*
 * kestrioncfgnetwork.h - host forms of the network configuration (configuration ids
 * 101 read and 102 write), included by kestrion.h.
 *
 * Each form is a block of the host's flat structure: a valid word first (1: the block
 * holds a complete configuration part; a write sends a block only when its word is 1),
 * then the fields. Texts are 8-bit, zero-terminated within their arrays. The whole
 * network configuration (selector 0xFFFFFFFF) is KestrionCfgNetwork; each selector of a
 * single part reads or writes its block at offset 0 of the data area:
 *   0x1 KestrionCfgDhcp (wired), 0x2 KestrionCfgDhcpState (wired), 0x4 KestrionCfgNetEth
 *   (wired), 0x8 KestrionCfgPPPoE, 0x10 KestrionCfgPPPoEState, 0x20 KestrionCfgDns
 *   (wired), 0x40 KestrionCfgDdns, 0x800 KestrionCfgNetEth (wireless), 0x1000
 *   KestrionCfgDhcp (wireless), 0x2000 KestrionCfgDhcpState (wireless), 0x4000
 *   KestrionCfgDns (wireless), 0x8000 KestrionCfgWifiAccessPoints (read only), 0x10000
 *   KestrionCfgWifiConnect, 0x20000 KestrionCfgWifiStatus, 0x40000 KestrionCfgUpnp,
 *   0x80000 KestrionCfgEth0, 0x100000 KestrionCfgMail, 0x200000 KestrionCfgFtp.
 *   0x80, 0x100, 0x200 and 0x400 are known and carry nothing.
 * Inside KestrionCfgNetwork the address, DHCP and DNS blocks are those of the wireless
 * interface; the wired interface's are reached through their own selectors only.
 */
/* Included on its own, this header still brings in the whole interface in its order. */
#include "kestrion.h"

#ifndef KESTRIONCFGNETWORK_H
#define KESTRIONCFGNETWORK_H

#include <stddef.h>
#include <stdint.h>

typedef struct tagKestrionCfgDhcp {
    uint32_t valid;
    int32_t enable;
} KestrionCfgDhcp;

typedef struct tagKestrionCfgDhcpState {
    uint32_t valid;
    int32_t state;
} KestrionCfgDhcpState;

typedef struct tagKestrionCfgNetEth {
    uint32_t valid;
    char ipAddress[16];
    char subnetMask[16];
    char gateway[16];
    char macAddress[18];
    uint8_t reserved[2];
} KestrionCfgNetEth;

typedef struct tagKestrionCfgPPPoE {
    uint32_t valid;
    int32_t enable;
    char user[64];
    char password[64];
} KestrionCfgPPPoE;

typedef struct tagKestrionCfgPPPoEState {
    uint32_t valid;
    int32_t state;
    char ipAddress[16];
    char subnetMask[16];
    char gateway[16];
} KestrionCfgPPPoEState;

typedef struct tagKestrionCfgDns {
    uint32_t valid;
    char primary[16];
    char secondary[16];
} KestrionCfgDns;

/* One dynamic DNS service. */
typedef struct tagKestrionCfgDdnsEntry {
    uint32_t valid;
    int32_t enable;
    int32_t state;
    char protocolName[128];
    char userName[64];
    char userPassword[64];
    char domainName[256];
    uint16_t registerPort;
    uint8_t reserved[2];
    int32_t autoRegIntervals;
} KestrionCfgDdnsEntry;

/* All 32 entries always travel, whatever protocolCount says. */
typedef struct tagKestrionCfgDdns {
    uint32_t valid;
    int32_t protocolCount;
    KestrionCfgDdnsEntry entries[32];
    int32_t enable;
} KestrionCfgDdns;

typedef struct tagKestrionCfgWifiAccessPoint {
    uint32_t valid;
    char ssid[128];
    char macAddress[18];
    uint8_t reserved[2];
    int32_t signal;
    int32_t authentication;
    int32_t encrypType;
    int32_t wirelessMode;
} KestrionCfgWifiAccessPoint;

/* The access points the device sees; read only (written only inside KestrionCfgNetwork). */
typedef struct tagKestrionCfgWifiAccessPoints {
    uint32_t valid;
    KestrionCfgWifiAccessPoint points[10];
} KestrionCfgWifiAccessPoints;

/* extra: four bytes of the device's record that are not in its document (0 on read). */
typedef struct tagKestrionCfgWifiKey {
    uint32_t valid;
    char key[128];
    uint8_t extra[4];
} KestrionCfgWifiKey;

/* The wireless connection with its key set flattened in (keyValid: the key set's word). */
typedef struct tagKestrionCfgWifiConnect {
    uint32_t valid;
    int32_t connect;
    char ssid[128];
    char macAddress[18];
    uint8_t reserved[2];
    int32_t networkType;
    int32_t authMode;
    int32_t encrypType;
    uint32_t keyValid;
    int32_t defKeyId;
    KestrionCfgWifiKey keys[5];
} KestrionCfgWifiConnect;

typedef struct tagKestrionCfgWifiStatus {
    uint32_t valid;
    int32_t enable;
} KestrionCfgWifiStatus;

typedef struct tagKestrionCfgUpnp {
    uint32_t valid;
    int32_t enable;
    char wanAddress[16];
    int32_t localHttp;
    int32_t exportHttp;
    int32_t httpState;
    int32_t localMobile;
    int32_t exportMobile;
    int32_t mobileState;
    int32_t localCommand;
    int32_t exportCommand;
    int32_t commandState;
    int32_t localMedia;
    int32_t exportMedia;
    int32_t mediaState;
    uint32_t reserve[8];
} KestrionCfgUpnp;

/*
 * The basic settings of the first wired card, in three groups with a valid word each:
 * the main group (valid), the second card (secValid) and the default route (routeValid).
 * The whole block travels as it is, reserved bytes included.
 */
typedef struct tagKestrionCfgEth0 {
    uint32_t valid;
    int32_t type;
    uint32_t dhcp;
    uint32_t ip;
    uint32_t subnet;
    uint32_t gateway;
    char mac[18];
    uint8_t reserved1[2];
    uint32_t autoDns;
    uint32_t primaryDns;
    uint32_t secondaryDns;
    uint16_t httpPort;
    uint16_t cmdPort;
    uint16_t mediaPort;
    uint16_t mobilePort;
    uint16_t rtpPort;
    uint16_t autoDetect;
    uint32_t dhcpStatus;
    char peerUid[32];
    uint8_t peerEnable;
    uint8_t reserved2[3];
    uint32_t peerStatus;
    uint8_t cloudEnable;
    uint8_t reserved3[3];
    char cloudUid[32];
    int32_t cloudStatus;
    uint8_t autoGenIpEnable;
    uint8_t reserved4[3];
    uint32_t secValid;
    uint32_t secDhcp;
    uint32_t secDhcpStatus;
    uint32_t secIp;
    uint32_t secGateway;
    uint32_t secSubnet;
    char secMac[18];
    uint8_t reserved5[18];
    uint32_t routeValid;
    char defaultRoute[8];
    char pushNum[8];
    uint8_t reserved6[92];
} KestrionCfgEth0;

/* The mail server. */
typedef struct tagKestrionCfgMail {
    uint32_t valid;
    int32_t enable;
    char smtpServer[256];
    uint16_t smtpPort;
    uint8_t reserved[2];
    int32_t smtpAuth;
    int32_t smtpTls;
    char senderEmail[256];
    char senderPassword[64];
    char receivers[5][256];
    int32_t withPic;
    int32_t protocol;
    int32_t timeout;
    int32_t autoFrom;
    int32_t tlsStartTls;
    int32_t tlsCertCheck;
    int32_t tlsForceSslv3;
    int32_t tlsMinDhPrimeBits;
    int32_t tlsPriorities;
} KestrionCfgMail;

/* The FTP server; extra: bytes of the device's record that are not in its document. */
typedef struct tagKestrionCfgFtp {
    uint32_t valid;
    int32_t enable;
    char name[64];
    char password[64];
    char ip[16];
    uint16_t port;
    uint8_t reserved[2];
    int32_t state;
    uint8_t extra[256];
} KestrionCfgFtp;

/* The whole network configuration (selector 0xFFFFFFFF). */
typedef struct tagKestrionCfgNetwork {
    uint32_t valid;
    KestrionCfgPPPoE pppoe;
    KestrionCfgPPPoEState pppoeState;
    KestrionCfgDdns ddns;
    KestrionCfgDhcp wifiDhcp;
    KestrionCfgDhcpState wifiDhcpState;
    KestrionCfgNetEth wifiEth;
    KestrionCfgDns wifiDns;
    KestrionCfgWifiAccessPoints wifiAccessPoints;
    KestrionCfgWifiConnect wifiConnect;
    KestrionCfgWifiStatus wifiStatus;
    KestrionCfgUpnp upnp;
    KestrionCfgEth0 eth0;
    KestrionCfgMail mail;
} KestrionCfgNetwork;

KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDhcp) == 8, "KestrionCfgDhcp layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDhcpState) == 8, "KestrionCfgDhcpState layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgNetEth) == 72, "KestrionCfgNetEth layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNetEth, macAddress) == 52, "KestrionCfgNetEth layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPPPoE) == 136, "KestrionCfgPPPoE layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPPPoE, password) == 72, "KestrionCfgPPPoE layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgPPPoEState) == 56, "KestrionCfgPPPoEState layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgPPPoEState, gateway) == 40, "KestrionCfgPPPoEState layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDns) == 36, "KestrionCfgDns layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDdnsEntry) == 532, "KestrionCfgDdnsEntry layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDdnsEntry, domainName) == 268, "KestrionCfgDdnsEntry layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDdnsEntry, registerPort) == 524, "KestrionCfgDdnsEntry layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDdnsEntry, autoRegIntervals) == 528, "KestrionCfgDdnsEntry layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgDdns) == 17036, "KestrionCfgDdns layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDdns, entries) == 8, "KestrionCfgDdns layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgDdns, enable) == 17032, "KestrionCfgDdns layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgWifiAccessPoint) == 168, "KestrionCfgWifiAccessPoint layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgWifiAccessPoint, signal) == 152, "KestrionCfgWifiAccessPoint layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgWifiAccessPoints) == 1684, "KestrionCfgWifiAccessPoints layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgWifiKey) == 136, "KestrionCfgWifiKey layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgWifiConnect) == 856, "KestrionCfgWifiConnect layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgWifiConnect, networkType) == 156, "KestrionCfgWifiConnect layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgWifiConnect, keyValid) == 168, "KestrionCfgWifiConnect layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgWifiConnect, keys) == 176, "KestrionCfgWifiConnect layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgWifiStatus) == 8, "KestrionCfgWifiStatus layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgUpnp) == 104, "KestrionCfgUpnp layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgUpnp, reserve) == 72, "KestrionCfgUpnp layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgEth0) == 328, "KestrionCfgEth0 layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgEth0, mac) == 24, "KestrionCfgEth0 layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgEth0, autoDns) == 44, "KestrionCfgEth0 layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgEth0, mobilePort) == 62, "KestrionCfgEth0 layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgEth0, dhcpStatus) == 68, "KestrionCfgEth0 layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgEth0, peerUid) == 72, "KestrionCfgEth0 layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgEth0, cloudUid) == 116, "KestrionCfgEth0 layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgEth0, secValid) == 156, "KestrionCfgEth0 layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgEth0, secMac) == 180, "KestrionCfgEth0 layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgEth0, routeValid) == 216, "KestrionCfgEth0 layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgEth0, pushNum) == 228, "KestrionCfgEth0 layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgMail) == 1912, "KestrionCfgMail layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgMail, smtpPort) == 264, "KestrionCfgMail layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgMail, senderPassword) == 532, "KestrionCfgMail layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgMail, receivers) == 596, "KestrionCfgMail layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgMail, withPic) == 1876, "KestrionCfgMail layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgFtp) == 416, "KestrionCfgFtp layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFtp, port) == 152, "KestrionCfgFtp layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgFtp, extra) == 160, "KestrionCfgFtp layout");
KESTRION_STATIC_ASSERT(sizeof(KestrionCfgNetwork) == 22248, "KestrionCfgNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNetwork, pppoe) == 4, "KestrionCfgNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNetwork, pppoeState) == 140, "KestrionCfgNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNetwork, ddns) == 196, "KestrionCfgNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNetwork, wifiDhcp) == 17232, "KestrionCfgNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNetwork, wifiDhcpState) == 17240, "KestrionCfgNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNetwork, wifiEth) == 17248, "KestrionCfgNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNetwork, wifiDns) == 17320, "KestrionCfgNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNetwork, wifiAccessPoints) == 17356, "KestrionCfgNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNetwork, wifiConnect) == 19040, "KestrionCfgNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNetwork, wifiStatus) == 19896, "KestrionCfgNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNetwork, upnp) == 19904, "KestrionCfgNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNetwork, eth0) == 20008, "KestrionCfgNetwork layout");
KESTRION_STATIC_ASSERT(offsetof(KestrionCfgNetwork, mail) == 20336, "KestrionCfgNetwork layout");

#endif /* KESTRIONCFGNETWORK_H */
