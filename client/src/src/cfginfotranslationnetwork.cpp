// The network area of the configuration translation (get 101, set 102): the whole
// network record and each of its parts, with their host forms (kestrioncfgnetwork.h).
#include <cstddef>

#include "cfginfopacket.h"
#include "cfginfotranslation.h"
#include "kestrion.h"

namespace ZEP_CmdPacket {
namespace {

// A record whose host form is its body, byte for byte.
#define KST_CFG_WHOLE_BODY(R, HOST)                                                            \
    static_assert(sizeof(R::Body) == sizeof(HOST), #R " body is its host form");              \
    constexpr CfgHostField k##R##Fields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(HOST))};          \
    KST_CFG_FORM(kForm##R, R, sizeof(HOST), k##R##Fields)

// Each line builds a one-entry field table that copies the whole body from offset 0, and a form
// named after the record, here kFormCPacketDHCPCfg. The assertion compares sizes only: two
// equal-sized fields swapped on one side would still compile and exchange their values. The forms
// stand first because the composite tables and the rows below refer to them by name.
KST_CFG_WHOLE_BODY(CPacketDHCPCfg, KestrionCfgDhcp);
KST_CFG_WHOLE_BODY(CPacketDHCPState, KestrionCfgDhcpState);
KST_CFG_WHOLE_BODY(CPacketNetEth, KestrionCfgNetEth);
KST_CFG_WHOLE_BODY(CPacketPPPoECfg, KestrionCfgPPPoE);
KST_CFG_WHOLE_BODY(CPacketPPPoEIF, KestrionCfgPPPoEState);
KST_CFG_WHOLE_BODY(CPacketDNSCfg, KestrionCfgDns);
KST_CFG_WHOLE_BODY(CPacketDDNS, KestrionCfgDdnsEntry);
KST_CFG_WHOLE_BODY(CPacketWIFIAccessPoint, KestrionCfgWifiAccessPoint);
KST_CFG_WHOLE_BODY(CPacketWIFIKey, KestrionCfgWifiKey);
KST_CFG_WHOLE_BODY(CPacketWIFIStatus, KestrionCfgWifiStatus);
KST_CFG_WHOLE_BODY(CPacketUPNPCfg, KestrionCfgUpnp);
KST_CFG_WHOLE_BODY(CPacketQKEth0Net, KestrionCfgEth0);
// The management area defines a form of this same name for its own mail row; both lie in unnamed
// namespaces, so they do not collide.
KST_CFG_WHOLE_BODY(CPacketNetEML_1, KestrionCfgMail);
KST_CFG_WHOLE_BODY(CPacketFTPCfg, KestrionCfgFtp);

#undef KST_CFG_WHOLE_BODY

// The dynamic DNS services: the valid flag and the count, the 32 entries, then "Enable".
static_assert(offsetof(tagDDNSCfgBody, DdnsProtocolCount) == offsetof(KestrionCfgDdns, protocolCount), "DDNS count");
// The flag and the count go as one 8-byte block because the assertion above pins the count to the
// same offset on both sides. "Enable" needs an entry of its own, since the host has it behind the
// entries, which the record holds as nested records outside its body.
constexpr CfgHostField kDdnsFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 8),
    KST_CFG_HOST_ARRAY(CPacketDDNSCfg, DDNS, offsetof(KestrionCfgDdns, entries), kFormCPacketDDNS, 32,
                       sizeof(KestrionCfgDdnsEntry)),
    KST_CFG_HOST_NUMBER(tagDDNSCfgBody, Enable, offsetof(KestrionCfgDdns, enable)),
};
KST_CFG_FORM(kFormDdns, CPacketDDNSCfg, sizeof(KestrionCfgDdns), kDdnsFields);

// The stride is the size of the host's element, so point n starts n *
// sizeof(KestrionCfgWifiAccessPoint) bytes after the first.
constexpr CfgHostField kAccessPointsFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketWIFIAccessPointCfg, WIFIAccessPoint, offsetof(KestrionCfgWifiAccessPoints, points),
                       kFormCPacketWIFIAccessPoint, 10, sizeof(KestrionCfgWifiAccessPoint)),
};
KST_CFG_FORM(kFormAccessPoints, CPacketWIFIAccessPointCfg, sizeof(KestrionCfgWifiAccessPoints), kAccessPointsFields);

// The key set flattened into the connection's form, offsets from its valid word.
constexpr uint32_t kKeys = offsetof(KestrionCfgWifiConnect, keys) - offsetof(KestrionCfgWifiConnect, keyValid);
constexpr uint32_t kKey = sizeof(KestrionCfgWifiKey);
// The first block of the key set copies kKeys bytes from the start of this body, so a shorter body
// would be overrun and a longer one cut off.
static_assert(sizeof(CPacketWIFIKeyCfg::Body) == kKeys, "key set flag and default key");
// Offsets count from keyValid because kFormConnect places this form there. Key3, for example,
// lands at kKeys + 2 * kKey, two whole keys past the start of "keys". The unnumbered Key takes the
// fifth place, after the four numbered ones.
constexpr CfgHostField kKeySetFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, kKeys),
    KST_CFG_HOST_RECORD(CPacketWIFIKeyCfg, Key1, kKeys + 0 * kKey, kFormCPacketWIFIKey),
    KST_CFG_HOST_RECORD(CPacketWIFIKeyCfg, Key2, kKeys + 1 * kKey, kFormCPacketWIFIKey),
    KST_CFG_HOST_RECORD(CPacketWIFIKeyCfg, Key3, kKeys + 2 * kKey, kFormCPacketWIFIKey),
    KST_CFG_HOST_RECORD(CPacketWIFIKeyCfg, Key4, kKeys + 3 * kKey, kFormCPacketWIFIKey),
    KST_CFG_HOST_RECORD(CPacketWIFIKeyCfg, Key, kKeys + 4 * kKey, kFormCPacketWIFIKey),
};
// The host has no separate type for this span, so its size is summed: the leading words plus five
// keys. Another key needs both a field entry and a larger factor here.
KST_CFG_FORM(kFormKeySet, CPacketWIFIKeyCfg, kKeys + 5 * kKey, kKeySetFields);

// This lets the connection's block end exactly where the key set begins, with neither gap nor
// overlap.
static_assert(sizeof(CPacketWIFIConnect::Body) == offsetof(KestrionCfgWifiConnect, keyValid), "connection fields");
constexpr CfgHostField kConnectFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, sizeof(CPacketWIFIConnect::Body)),
    KST_CFG_HOST_RECORD(CPacketWIFIConnect, WIFIKeyCfg, offsetof(KestrionCfgWifiConnect, keyValid), kFormKeySet),
};
KST_CFG_FORM(kFormConnect, CPacketWIFIConnect, sizeof(KestrionCfgWifiConnect), kConnectFields);

// The whole network record, its members in the host's order.
#define KST_NET_MEMBER(M, FIELD, FORM) \
    KST_CFG_HOST_RECORD(CPacketNetCfg, M, offsetof(KestrionCfgNetwork, FIELD), FORM)
// The DHCPCfg, DHCPState, NetEth and DNSCfg forms appear here only for the WIFI members; their
// other use, like the FTP form, is reached through the single selectors 0x1, 0x2, 0x4, 0x20 and
// 0x200000.
constexpr CfgHostField kNetworkFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_NET_MEMBER(PPPoECfg, pppoe, kFormCPacketPPPoECfg),
    KST_NET_MEMBER(PPPoEIF, pppoeState, kFormCPacketPPPoEIF),
    KST_NET_MEMBER(DDNSCfg, ddns, kFormDdns),
    KST_NET_MEMBER(WIFIDHCPCfg, wifiDhcp, kFormCPacketDHCPCfg),
    KST_NET_MEMBER(WIFIDHCPState, wifiDhcpState, kFormCPacketDHCPState),
    KST_NET_MEMBER(WIFINetEth, wifiEth, kFormCPacketNetEth),
    KST_NET_MEMBER(WIFIDNSCfg, wifiDns, kFormCPacketDNSCfg),
    KST_NET_MEMBER(WIFIAccessPointCFG, wifiAccessPoints, kFormAccessPoints),
    KST_NET_MEMBER(WIFIConnect, wifiConnect, kFormConnect),
    KST_NET_MEMBER(WIFIStatus, wifiStatus, kFormCPacketWIFIStatus),
    KST_NET_MEMBER(UPNPConfig, upnp, kFormCPacketUPNPCfg),
    KST_NET_MEMBER(Eth0, eth0, kFormCPacketQKEth0Net),
    KST_NET_MEMBER(NetEML_1, mail, kFormCPacketNetEML_1),
};
#undef KST_NET_MEMBER
KST_CFG_FORM(kFormNetwork, CPacketNetCfg, sizeof(KestrionCfgNetwork), kNetworkFields);

// Four record types serve two selectors each, so those rows carry a name to tell them apart:
// CPacketNetEth is "NetEth" at 0x4 and "WIFINetEth" at 0x800. The access points (0x8000) are the
// one row with 0 in place of set command 102. No row exists for 0x80 to 0x400.
constexpr CfgRow kRows[] = {
    KST_CFG_ROW_STATIC(101, 102, CFG_SELECTOR_ALL, CFG_STATIC_NET_CFG, nullptr, kFormNetwork),
    KST_CFG_ROW_LOCAL(101, 102, 0x1, CPacketDHCPCfg, "DHCPCfg", kFormCPacketDHCPCfg),
    KST_CFG_ROW_LOCAL(101, 102, 0x2, CPacketDHCPState, "DHCPState", kFormCPacketDHCPState),
    KST_CFG_ROW_LOCAL(101, 102, 0x4, CPacketNetEth, "NetEth", kFormCPacketNetEth),
    KST_CFG_ROW_LOCAL(101, 102, 0x8, CPacketPPPoECfg, nullptr, kFormCPacketPPPoECfg),
    KST_CFG_ROW_LOCAL(101, 102, 0x10, CPacketPPPoEIF, nullptr, kFormCPacketPPPoEIF),
    KST_CFG_ROW_LOCAL(101, 102, 0x20, CPacketDNSCfg, "DNSCfg", kFormCPacketDNSCfg),
    KST_CFG_ROW_LOCAL(101, 102, 0x40, CPacketDDNSCfg, nullptr, kFormDdns),
    KST_CFG_ROW_LOCAL(101, 102, 0x800, CPacketNetEth, "WIFINetEth", kFormCPacketNetEth),
    KST_CFG_ROW_LOCAL(101, 102, 0x1000, CPacketDHCPCfg, "WIFIDHCPCfg", kFormCPacketDHCPCfg),
    KST_CFG_ROW_LOCAL(101, 102, 0x2000, CPacketDHCPState, "WIFIDHCPState", kFormCPacketDHCPState),
    KST_CFG_ROW_LOCAL(101, 102, 0x4000, CPacketDNSCfg, "WIFIDNSCfg", kFormCPacketDNSCfg),
    KST_CFG_ROW_LOCAL(101, 0, 0x8000, CPacketWIFIAccessPointCfg, nullptr, kFormAccessPoints),
    KST_CFG_ROW_LOCAL(101, 102, 0x10000, CPacketWIFIConnect, nullptr, kFormConnect),
    KST_CFG_ROW_LOCAL(101, 102, 0x20000, CPacketWIFIStatus, nullptr, kFormCPacketWIFIStatus),
    KST_CFG_ROW_LOCAL(101, 102, 0x40000, CPacketUPNPCfg, nullptr, kFormCPacketUPNPCfg),
    KST_CFG_ROW_LOCAL(101, 102, 0x80000, CPacketQKEth0Net, nullptr, kFormCPacketQKEth0Net),
    KST_CFG_ROW_LOCAL(101, 102, 0x100000, CPacketNetEML_1, nullptr, kFormCPacketNetEML_1),
    KST_CFG_ROW_LOCAL(101, 102, 0x200000, CPacketFTPCfg, nullptr, kFormCPacketFTPCfg),
};

// The type given here must be the one kFormNetwork was written for, because the whole-record row
// finds its record by this identifier and the form then reaches into that type's members.
constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_NET_CFG, CPacketNetCfg),
};

} // namespace

KST_CFG_AREA_DEFINE(Network, kRows, kStatics);

} // namespace ZEP_CmdPacket
