#ifndef KST_CFGINFOPACKETCHANNEL_H
#define KST_CFGINFOPACKETCHANNEL_H

// Per-channel abilities of a recorder's video inputs: the masked areas and codec
// tables of the advanced camera settings, and the capability tables of
// resolutions, frame rates and bitrates. Every record here decodes by clearing
// only its valid flag and reads all its items as one chain.

#include <cstdint>

#include "cfginfopacket.h"

namespace ZEP_CmdPacket
{
struct tagShelterChannelBody
{
    int32_t m_bValid = 0;
    uint32_t Enable = 0;
};
KST_CFG_SIZE(tagShelterChannelBody, 8);

// The masked areas of one channel with their schedule (items "Shelter_%d").
class CPacketShelterChannel : public TCfgRecord<CPacketShelterChannel, tagShelterChannelBody>
{
    KST_CFG_RECORD(CPacketShelterChannel);

public:
    TCfgArray<CPacketMosaicInfo, 8> Shelter;
    CPacketTimeSchedule sechdeule;
};

// Element "AdvancedCamera": four codec tables and the masks of 32 channels.
class CPacketAdvancedChannel : public TCfgRecord<CPacketAdvancedChannel, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketAdvancedChannel);

public:
    TCfgArray<uint32_t, 32> Codec;
    TCfgArray<uint32_t, 32> CodecE;
    TCfgArray<uint32_t, 32> CodecV;
    TCfgArray<uint32_t, 32> CodecN;
    TCfgArray<CPacketShelterChannel, 32> Shelter;
};

struct tagVXResolutionAndFrameCapBody
{
    int32_t m_bValid = 0;
    int32_t MainStreamRes = 0;
    int32_t MainMaxFrame = 0;
    int32_t AuxStreamRes = 0;
    int32_t AuxMaxFrame = 0;
};
KST_CFG_SIZE(tagVXResolutionAndFrameCapBody, 20);

// One resolution with the highest frame rates of the main and auxiliary streams.
class CPacketVXResolutionAndFrameCap : public TCfgRecord<CPacketVXResolutionAndFrameCap, tagVXResolutionAndFrameCapBody>
{
    KST_CFG_RECORD(CPacketVXResolutionAndFrameCap);
};

class CPacketVXResolutionAndFrameCapTable : public TCfgRecord<CPacketVXResolutionAndFrameCapTable, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketVXResolutionAndFrameCapTable);

public:
    TCfgArray<CPacketVXResolutionAndFrameCap, 32> ResAndFrame;
};

class CPacketVXResolutionAndFrameCapTableEx : public TCfgRecord<CPacketVXResolutionAndFrameCapTableEx, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketVXResolutionAndFrameCapTableEx);

public:
    static constexpr uint32_t ITEMS = 512;
    TCfgArray<CPacketVXResolutionAndFrameCap, ITEMS> ResAndFrame;
};

struct tagVXBitrateInfoBody
{
    int32_t m_bValid = 0;
    int32_t BasicBitrate = 0;
    int32_t MaxBitrate = 0;
    int32_t MaxFrame = 0;
};
KST_CFG_SIZE(tagVXBitrateInfoBody, 16);

class CPacketVXBitrateInfo : public TCfgRecord<CPacketVXBitrateInfo, tagVXBitrateInfoBody>
{
    KST_CFG_RECORD(CPacketVXBitrateInfo);
};

struct tagVXResolutionAndBitrateCapBody
{
    int32_t m_bValid = 0;
    int32_t Res = 0;
};
KST_CFG_SIZE(tagVXResolutionAndBitrateCapBody, 8);

class CPacketVXResolutionAndBitrateCap
    : public TCfgRecord<CPacketVXResolutionAndBitrateCap, tagVXResolutionAndBitrateCapBody>
{
    KST_CFG_RECORD(CPacketVXResolutionAndBitrateCap);

public:
    TCfgArray<CPacketVXBitrateInfo, 16> BitrateInfo;
};

class CPacketVXResolutionAndBitrateCapTable : public TCfgRecord<CPacketVXResolutionAndBitrateCapTable, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketVXResolutionAndBitrateCapTable);

public:
    TCfgArray<CPacketVXResolutionAndBitrateCap, 32> ResAndBitrate;
};

struct tagVideoInputInfoBody
{
    int32_t m_bValid = 0;
    int32_t Res = 0;
    int32_t Frame = 0;
};
KST_CFG_SIZE(tagVideoInputInfoBody, 12);

class CPacketVideoInputInfo : public TCfgRecord<CPacketVideoInputInfo, tagVideoInputInfoBody>
{
    KST_CFG_RECORD(CPacketVideoInputInfo);
};

class CPacketVideoInputCfg : public TCfgRecord<CPacketVideoInputCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketVideoInputCfg);

public:
    TCfgArray<CPacketVideoInputInfo, 32> VIInfo;
};

} // namespace ZEP_CmdPacket

#endif
