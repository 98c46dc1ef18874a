/*
 * Describes the attached devices as fixed-size bodies wrapped in TCfgRecord classes. The two
 * device lists and the state list are fixed arrays of such records under a body that carries only
 * a flag. A source's login is a nested record, while a front device keeps user, password and
 * address directly in its body. The offset checks guard the places where text arrays of uneven
 * length meet 4-byte fields.
 */
#ifndef KST_CFGINFOPACKETFRONT_H
#define KST_CFGINFOPACKETFRONT_H

// The devices a recorder takes its pictures from: the source-device list with the
// login of each source, the front-device list with its states, and the network
// settings of one front device.

#include <cstdint>

#include "cfginfopacket.h"

namespace ZEP_CmdPacket
{
#define KST_CFG_AT(B, F, OFFSET) static_assert(offsetof(B, F) == (OFFSET), #B "::" #F)

struct tagUserLoginInfoBody
{
    int32_t m_bValid = 0;
    // At 256 bytes this has room for a long host name, unlike the 16-byte IP fields of the front
    // devices.
    char ServerIP[256] = {};
    uint32_t CommandPort = 0;
    char UName[32] = {};
    char UPass[32] = {};
    uint8_t Reserved[12] = {};
};
KST_CFG_SIZE(tagUserLoginInfoBody, 340);
KST_CFG_AT(tagUserLoginInfoBody, CommandPort, 260);
KST_CFG_AT(tagUserLoginInfoBody, UPass, 296);
KST_CFG_AT(tagUserLoginInfoBody, Reserved, 328);

class CPacketUserLoginInfo : public TCfgRecord<CPacketUserLoginInfo, tagUserLoginInfoBody>
{
    KST_CFG_RECORD(CPacketUserLoginInfo);
};

struct tagSourceDevInfoBody
{
    int32_t m_bValid = 0;
    int32_t Enable = 0;
    uint32_t VideoInNumber = 0;
};
KST_CFG_SIZE(tagSourceDevInfoBody, 12);

class CPacketSourceDevInfo : public TCfgRecord<CPacketSourceDevInfo, tagSourceDevInfoBody>
{
    KST_CFG_RECORD(CPacketSourceDevInfo);

public:
    // The login exists only as this member. The 12-byte body has no flat copy, so code that needs
    // address or password must go through the record.
    CPacketUserLoginInfo UserLoginInfo;
};

class CPacketSourceDevInfoCfg : public TCfgRecord<CPacketSourceDevInfoCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketSourceDevInfoCfg);

public:
    TCfgArray<CPacketSourceDevInfo, 16> SourceDevInfo;
};

struct tagFrontDeviceInfoBody
{
    int32_t m_bValid = 0;
    char DevName[32] = {};
    char User[32] = {};
    char Password[32] = {};
    // Holds a dotted IPv4 address, whose longest form has 15 characters plus the zero. An IPv6
    // text can need 39 characters and does not fit.
    char IP[16] = {};
    char Mac[18] = {};
    // Mac ends at 116 + 18 = 134; these bytes bring DevType to 136.
    uint8_t Reserved[2] = {};
    uint32_t DevType = 0;
    uint32_t ProtocolType = 0;
    uint32_t FrontDevChan = 0;
    uint32_t DevPort = 0;
    uint32_t Action = 0;
    char DevUID[64] = {};
};
KST_CFG_SIZE(tagFrontDeviceInfoBody, 220);
KST_CFG_AT(tagFrontDeviceInfoBody, Mac, 116);
KST_CFG_AT(tagFrontDeviceInfoBody, DevType, 136);
KST_CFG_AT(tagFrontDeviceInfoBody, Action, 152);
KST_CFG_AT(tagFrontDeviceInfoBody, DevUID, 156);

class CPacketFrontDeviceInfo : public TCfgRecord<CPacketFrontDeviceInfo, tagFrontDeviceInfoBody>
{
    KST_CFG_RECORD(CPacketFrontDeviceInfo);
};

class CPacketFrontDeviceList : public TCfgRecord<CPacketFrontDeviceList, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketFrontDeviceList);

public:
    static constexpr uint32_t DEVICES = 32;
    TCfgArray<CPacketFrontDeviceInfo, DEVICES> FrontDevChannel;
};

struct tagFrontDeviceStateBody
{
    int32_t m_bValid = 0;
    int32_t DevState = 0;
};
KST_CFG_SIZE(tagFrontDeviceStateBody, 8);

class CPacketFrontDeviceState : public TCfgRecord<CPacketFrontDeviceState, tagFrontDeviceStateBody>
{
    KST_CFG_RECORD(CPacketFrontDeviceState);
};

class CPacketFrontDeviceStateList : public TCfgRecord<CPacketFrontDeviceStateList, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketFrontDeviceStateList);

public:
    // The size is a literal of its own and equals DEVICES. If the number of devices changes, both
    // have to be changed.
    TCfgArray<CPacketFrontDeviceState, 32> FrontDevState;
};

// Resembles tagFrontDeviceInfoBody but is laid out differently: IP is at 68 here and at 100 there,
// although Mac is at 116 in both. Copy between the two field by field, never as a block.
struct tagFrontDeviceNetworkBody
{
    int32_t m_bValid = 0;
    char User[32] = {};
    char Password[32] = {};
    char IP[16] = {};
    char Netmask[16] = {};
    char Gateway[16] = {};
    char Mac[18] = {};
    uint8_t Reserved[2] = {};
    char UUid[64] = {};
    uint32_t DevPort = 0;
};
KST_CFG_SIZE(tagFrontDeviceNetworkBody, 204);
KST_CFG_AT(tagFrontDeviceNetworkBody, Netmask, 84);
KST_CFG_AT(tagFrontDeviceNetworkBody, Mac, 116);
KST_CFG_AT(tagFrontDeviceNetworkBody, UUid, 136);
KST_CFG_AT(tagFrontDeviceNetworkBody, DevPort, 200);

// Element "FrontDevNetInfo".
class CPacketFrontDeviceNetwork : public TCfgRecord<CPacketFrontDeviceNetwork, tagFrontDeviceNetworkBody>
{
    KST_CFG_RECORD(CPacketFrontDeviceNetwork);
};

#undef KST_CFG_AT
} // namespace ZEP_CmdPacket

#endif
