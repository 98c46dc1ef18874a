#ifndef KST_CFGINFOPACKETDISPLAY_H
#define KST_CFGINFOPACKETDISPLAY_H

// A device's display outputs: up to 8 VGA outputs and up to 8 TV outputs, each
// list on its own or both together.

#include <cstdint>

#include "cfginfopacket.h"

namespace ZEP_CmdPacket
{
struct tagVGAParaBody
{
    int32_t m_bValid = 0;
    int32_t Resolution = 0;
    int32_t ResolutionCap = 0;
    uint32_t DeviceIndex = 0;
};
KST_CFG_SIZE(tagVGAParaBody, 16);

class CPacketVGAPara : public TCfgRecord<CPacketVGAPara, tagVGAParaBody>
{
    KST_CFG_RECORD(CPacketVGAPara);
};

struct tagVGAParaCfgBody
{
    int32_t m_bValid = 0;
    int32_t VGACount = 0;
};
KST_CFG_SIZE(tagVGAParaCfgBody, 8);

class CPacketVGAParaCfg : public TCfgRecord<CPacketVGAParaCfg, tagVGAParaCfgBody>
{
    KST_CFG_RECORD(CPacketVGAParaCfg);

public:
    TCfgArray<CPacketVGAPara, 8> VGAPara;
};

struct tagVOOutBody
{
    int32_t m_bValid = 0;
    int32_t VideoFormat = 0;
    int32_t Leftffset = 0;
    int32_t Rightffset = 0;
    int32_t Topffset = 0;
    int32_t Bottomffset = 0;
    int32_t ResolutionCap = 0;
    uint32_t DeviceIndex = 0;
};
KST_CFG_SIZE(tagVOOutBody, 32);

class CPacketVOOut : public TCfgRecord<CPacketVOOut, tagVOOutBody>
{
    KST_CFG_RECORD(CPacketVOOut);
};

struct tagVOOutCfgBody
{
    int32_t m_bValid = 0;
    int32_t TVCount = 0;
};
KST_CFG_SIZE(tagVOOutCfgBody, 8);

class CPacketVOOutCfg : public TCfgRecord<CPacketVOOutCfg, tagVOOutCfgBody>
{
    KST_CFG_RECORD(CPacketVOOutCfg);

public:
    TCfgArray<CPacketVOOut, 8> VOOut;
};

// Element "DispDevCfg": both lists under their own element names.
class CPacketDispDevCfg : public TCfgRecord<CPacketDispDevCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketDispDevCfg);

public:
    CPacketVGAParaCfg VGAParaCfg;
    CPacketVOOutCfg VOOutCfg;
};
} // namespace ZEP_CmdPacket

#endif
