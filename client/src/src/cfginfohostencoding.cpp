// Host copies of the encoding configuration and its capability tables.
#include "kestrion.h"

#include "cfginfohostforms.h"

namespace ZEP_CmdPacket
{
namespace
{
constexpr ECfgHostWay TO_HOST = ECfgHostWay::TO_HOST;

using HChannel = KestrionCfgCompressChannel;
constexpr CfgHostField kChannelRows[] = {
    KST_CFG_HOST(HChannel, valid, tagCompressChannelBody, m_bValid, CFG_HOST_SAME),
    KST_CFG_HOST(HChannel, delayRecordTime, tagCompressChannelBody, DelayRecordTime, CFG_HOST_SAME),
    KST_CFG_HOST(HChannel, preRecordTime, tagCompressChannelBody, PreRecordTime, CFG_HOST_SAME),
};
constexpr CfgHostField kCapabilityRows[] = {
    KST_CFG_HOST(HChannel, capabilityValid, tagCompressCapabilityBody, m_bValid, CFG_HOST_SAME),
    KST_CFG_HOST(HChannel, streamFormatCap, tagCompressCapabilityBody, StreamFormatCap, CFG_HOST_SAME),
};
constexpr CfgHostField kAuxRows[] = {
    KST_CFG_HOST(HChannel, auxValid, tagAuxCompressInfoBody, m_bValid, CFG_HOST_SAME),
    KST_CFG_HOST(HChannel, auxEnable, tagAuxCompressInfoBody, Enalbe, CFG_HOST_SAME),
    KST_CFG_HOST(HChannel, auxVideoResolution, tagAuxCompressInfoBody, VideoResolution, CFG_HOST_SAME),
    KST_CFG_HOST(HChannel, auxVideoFrameRate, tagAuxCompressInfoBody, VideoFrameRate, CFG_HOST_SAME),
    KST_CFG_HOST(HChannel, auxVideoBitrate, tagAuxCompressInfoBody, VideoBitrate, CFG_HOST_SAME),
};
// A stream's body is its host block.
constexpr CfgHostField kStreamRows[] = {
    CfgHostRow(0, 0, sizeof(KestrionCfgCompressInfo), sizeof(tagCompressInfoBody), CFG_HOST_SAME),
};
// The valid word of a record without fields of its own.
constexpr CfgHostField kFlagRows[] = {CfgHostRow(0, 0, sizeof(uint32_t), sizeof(int32_t), CFG_HOST_SAME)};

using HMain = KestrionCfgMainResolution;
// A map item's body (valid word, "Res", "MaxFra") is its host form.
constexpr CfgHostField kMapRows[] = {
    CfgHostRow(0, 0, sizeof(KestrionCfgResolutionFrameMap), sizeof(tagResolutionFrameMapBody), CFG_HOST_SAME),
};

using HFrameChannel = KestrionCfgResolutionFrameChannel;
using BFrameChannel = tagCompressChannelResolutionFrameRateBody;
constexpr CfgHostField kFrameChannelRows[] = {
    KST_CFG_HOST(HFrameChannel, valid, BFrameChannel, m_bValid, CFG_HOST_SAME),
    KST_CFG_HOST(HFrameChannel, mainResolutionCount, BFrameChannel, M_ResCnt, CFG_HOST_SAME),
    KST_CFG_HOST(HFrameChannel, corridorMode, BFrameChannel, CorridorMode, CFG_HOST_SAME),
    KST_CFG_HOST(HFrameChannel, codecMask, BFrameChannel, CodecMask, CFG_HOST_SAME),
    KST_CFG_HOST(HFrameChannel, shelterCheck, BFrameChannel, ShelterCheck, CFG_HOST_SAME),
};

constexpr CfgHostField kFrameCapRows[] = {
    CfgHostRow(0, 0, sizeof(KestrionCfgResolutionAndFrame), sizeof(tagVXResolutionAndFrameCapBody), CFG_HOST_SAME),
};

using HBitrate = KestrionCfgResolutionAndBitrate;
constexpr CfgHostField kBitrateCapRows[] = {
    KST_CFG_HOST(HBitrate, valid, tagVXResolutionAndBitrateCapBody, m_bValid, CFG_HOST_SAME),
    KST_CFG_HOST(HBitrate, res, tagVXResolutionAndBitrateCapBody, Res, CFG_HOST_SAME),
};
constexpr CfgHostField kBitrateRows[] = {
    CfgHostRow(0, 0, sizeof(KestrionCfgBitrateInfo), sizeof(tagVXBitrateInfoBody), CFG_HOST_SAME),
};

using HInput = KestrionCfgVideoInputInfo;
constexpr CfgHostField kInputRows[] = {
    KST_CFG_HOST(HInput, valid, tagVideoInputInfoBody, m_bValid, CFG_HOST_SAME),
    KST_CFG_HOST(HInput, res, tagVideoInputInfoBody, Res, CFG_HOST_SAME),
    KST_CFG_HOST(HInput, frame, tagVideoInputInfoBody, Frame, CFG_HOST_SAME),
};

void ChannelHost(ECfgHostWay eWay, CPacketCompressChannel& channel, uint8_t* pHost)
{
    CfgHostMove(eWay, kChannelRows, &channel.m_Body, pHost);
    CfgHostMove(eWay, kCapabilityRows, &channel.CompressCapability.m_Body, pHost);
    for (int32_t k = 0; k < 2; ++k)
        CfgHostMoveValue(eWay, &channel.CompressCapability.ResolutionCap[k], sizeof(uint32_t),
                         pHost + offsetof(HChannel, resolutionCap) + k * sizeof(uint32_t));
    CfgHostMove(eWay, kAuxRows, &channel.AuxCompressInfo.m_Body, pHost);
    CfgHostMove(eWay, kStreamRows, &channel.normal.m_Body, pHost + offsetof(HChannel, normal));
    CfgHostMove(eWay, kStreamRows, &channel.event.m_Body, pHost + offsetof(HChannel, event));
    CfgHostMove(eWay, kStreamRows, &channel.hdsub.m_Body, pHost + offsetof(HChannel, hdsub));
}

void MainResolutionToHost(CPacketEveryMainResolution& item, uint8_t* pHost)
{
    CfgHostMove(TO_HOST, kFlagRows, &item.m_Body, pHost);
    CfgHostMove(TO_HOST, kMapRows, &item.M_ResFra.m_Body, pHost + offsetof(HMain, main));
    for (int32_t t = 0; t < 2; ++t)
    {
        CfgHostMoveValue(TO_HOST, &item.S_StrCnt[t], sizeof(int32_t),
                         pHost + offsetof(HMain, subStreamCount) + t * sizeof(int32_t));
        for (int32_t r = 0; r < 8; ++r)
            CfgHostMove(TO_HOST, kMapRows, &item.S_StrTp[t].S_ResFra[r].m_Body,
                        pHost + offsetof(HMain, subStream) + (t * 8 + r) * sizeof(KestrionCfgResolutionFrameMap));
    }
}

} // namespace

void CfgCompressHost(ECfgHostWay eWay, CPacketCompressCfg& record, uint8_t* pHost)
{
    CfgHostItems<HChannel>(eWay, &record.m_Body.m_bValid, record.CompressChannel, 32, pHost,
                        [eWay](CPacketCompressChannel& c, uint8_t* p) { ChannelHost(eWay, c, p); });
}

void CfgResolutionFrameToHost(CPacketCompressCfgResolutionFrameRate& record, uint8_t* pHost)
{
    CfgHostItems<HFrameChannel>(TO_HOST, &record.m_Body.m_bValid, record.ResFraCh, 32, pHost,
                             [](CPacketCompressChannelResolutionFrameRate& c, uint8_t* p) {
                                 CfgHostMove(TO_HOST, kFrameChannelRows, &c.m_Body, p);
                                 for (int32_t m = 0; m < 8; ++m)
                                     MainResolutionToHost(c.M_Res[m], p + offsetof(HFrameChannel, mainResolution) +
                                                                          m * sizeof(KestrionCfgMainResolution));
                             });
}

void CfgResolutionAndFrameTableToHost(CPacketVXResolutionAndFrameCapTable& record, uint8_t* pHost)
{
    CfgHostItems<KestrionCfgResolutionAndFrame>(
        TO_HOST, &record.m_Body.m_bValid, record.ResAndFrame, 32, pHost,
        [](CPacketVXResolutionAndFrameCap& c, uint8_t* p) { CfgHostMove(TO_HOST, kFrameCapRows, &c.m_Body, p); });
}

void CfgResolutionAndFrameTableExToHost(CPacketVXResolutionAndFrameCapTableEx& record, uint8_t* pHost)
{
    CfgHostItems<KestrionCfgResolutionAndFrame>(
        TO_HOST, &record.m_Body.m_bValid, record.ResAndFrame, CPacketVXResolutionAndFrameCapTableEx::ITEMS, pHost,
        [](CPacketVXResolutionAndFrameCap& c, uint8_t* p) { CfgHostMove(TO_HOST, kFrameCapRows, &c.m_Body, p); });
}

void CfgResolutionAndBitrateTableToHost(CPacketVXResolutionAndBitrateCapTable& record, uint8_t* pHost)
{
    CfgHostItems<HBitrate>(TO_HOST, &record.m_Body.m_bValid, record.ResAndBitrate, 32, pHost,
                        [](CPacketVXResolutionAndBitrateCap& c, uint8_t* p) {
                            CfgHostMove(TO_HOST, kBitrateCapRows, &c.m_Body, p);
                            for (int32_t b = 0; b < 16; ++b)
                                CfgHostMove(TO_HOST, kBitrateRows, &c.BitrateInfo[b].m_Body,
                                            p + offsetof(HBitrate, bitrate) + b * sizeof(KestrionCfgBitrateInfo));
                        });
}

void CfgVideoInputToHost(CPacketVideoInputCfg& record, uint8_t* pHost)
{
    CfgHostItems<HInput>(TO_HOST, &record.m_Body.m_bValid, record.VIInfo, 32, pHost,
                      [](CPacketVideoInputInfo& c, uint8_t* p) { CfgHostMove(TO_HOST, kInputRows, &c.m_Body, p); });
}
} // namespace ZEP_CmdPacket
