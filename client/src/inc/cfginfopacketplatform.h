#ifndef KST_CFGINFOPACKETPLATFORM_H
#define KST_CFGINFOPACKETPLATFORM_H

// What a device needs to work with an outside video platform, and the protocol
// it speaks. The four platform parts carry a received flag after their valid
// flag: cleared at every decode, set with the valid flag when a decode was whole.

#include <cstddef>
#include <cstdint>

#include "cfginfopacket.h"

namespace ZEP_CmdPacket
{
#define KST_CFG_AT(B, F, OFFSET) static_assert(offsetof(B, F) == (OFFSET), #B "::" #F)

struct tagNATStatusBody
{
    int32_t m_bValid = 0;
    uint32_t Received = 0;
    uint32_t NAT = 0;
};
KST_CFG_SIZE(tagNATStatusBody, 12);

class CPacketNATStatus : public TCfgRecord<CPacketNATStatus, tagNATStatusBody>
{
    KST_CFG_RECORD(CPacketNATStatus);
};

struct tagVoiceParamBody
{
    int32_t m_bValid = 0;
    uint32_t Received = 0;
    char AudioEncoder[32] = {};
    uint32_t Channel = 0;
    uint32_t BitsPerSample = 0;
    uint32_t SamplesPerSec = 0;
};
KST_CFG_SIZE(tagVoiceParamBody, 52);
KST_CFG_AT(tagVoiceParamBody, Channel, 40);

class CPacketVoiceParam : public TCfgRecord<CPacketVoiceParam, tagVoiceParamBody>
{
    KST_CFG_RECORD(CPacketVoiceParam);
};

struct tagCMSStorageBody
{
    int32_t m_bValid = 0;
    uint32_t Received = 0;
    char ManageHostAddress[256] = {};
    uint16_t ManageHostPort = 0;
    uint8_t Reserved[2] = {};
};
KST_CFG_SIZE(tagCMSStorageBody, 268);
KST_CFG_AT(tagCMSStorageBody, ManageHostPort, 264);

class CPacketCMSStorage : public TCfgRecord<CPacketCMSStorage, tagCMSStorageBody>
{
    KST_CFG_RECORD(CPacketCMSStorage);
};

struct tagDeviceIDBody
{
    int32_t m_bValid = 0;
    uint32_t Received = 0;
    char DeviceID[32] = {};
};
KST_CFG_SIZE(tagDeviceIDBody, 40);

class CPacketDeviceID : public TCfgRecord<CPacketDeviceID, tagDeviceIDBody>
{
    KST_CFG_RECORD(CPacketDeviceID);
};

class CPacketTevo : public TCfgRecord<CPacketTevo, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketTevo);

public:
    CPacketNATStatus NATStatus;
    CPacketVoiceParam VoiceParam;
    CPacketCMSStorage CMSStorage;
    CPacketDeviceID DeviceID;
};

struct tagProtocolBody
{
    int32_t m_bValid = 0;
    uint32_t Reserved = 0; // never set by the record, never carried
    uint32_t ProtocolName = 0;
};
KST_CFG_SIZE(tagProtocolBody, 12);

class CPacketProtocol : public TCfgRecord<CPacketProtocol, tagProtocolBody>
{
    KST_CFG_RECORD(CPacketProtocol);
};

#undef KST_CFG_AT
} // namespace ZEP_CmdPacket

#endif
