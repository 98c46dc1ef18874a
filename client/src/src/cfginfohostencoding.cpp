// Host copies of the encoding configuration and its capability tables.
#include "kestrion.h"

#include "cfginfohostforms.h"

namespace ZEP_CmdPacket
{
namespace
{
// Only the channel conversion takes its direction as an argument. The capability tables pass this
// constant, so no function here fills their records from a host block.
constexpr ECfgPlainWay TO_HOST = ECfgPlainWay::TO_HOST;

using HChannel = KestrionCfgCompressChannel;
// Each row pairs a field of the flat host block with a field of a packet body. A host channel is
// gathered from several bodies and a row's offset counts from one body, so every source body has a
// table of its own.
constexpr CfgPlainRow kChannelRows[] = {
    KST_CFG_PLAIN(HChannel, valid, tagCompressChannelBody, m_bValid, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HChannel, delayRecordTime, tagCompressChannelBody, DelayRecordTime, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HChannel, preRecordTime, tagCompressChannelBody, PreRecordTime, CFG_PLAIN_SAME),
};
constexpr CfgPlainRow kCapabilityRows[] = {
    KST_CFG_PLAIN(HChannel, capabilityValid, tagCompressCapabilityBody, m_bValid, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HChannel, streamFormatCap, tagCompressCapabilityBody, StreamFormatCap, CFG_PLAIN_SAME),
};
// The aux prefix keeps these host fields apart from the channel's own in the same block. Enalbe is
// the member's spelling in the body, and the macro needs it as it stands.
constexpr CfgPlainRow kAuxRows[] = {
    KST_CFG_PLAIN(HChannel, auxValid, tagAuxCompressInfoBody, m_bValid, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HChannel, auxEnable, tagAuxCompressInfoBody, Enalbe, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HChannel, auxVideoResolution, tagAuxCompressInfoBody, VideoResolution, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HChannel, auxVideoFrameRate, tagAuxCompressInfoBody, VideoFrameRate, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HChannel, auxVideoBitrate, tagAuxCompressInfoBody, VideoBitrate, CFG_PLAIN_SAME),
};
// A stream's body is its host block.
constexpr CfgPlainRow kStreamRows[] = {
    CfgPlainRowOf(0, 0, sizeof(KestrionCfgCompressInfo), sizeof(tagCompressInfoBody), CFG_PLAIN_SAME),
};
// The valid word of a record without fields of its own.
constexpr CfgPlainRow kFlagRows[] = {CfgPlainRowOf(0, 0, sizeof(uint32_t), sizeof(int32_t), CFG_PLAIN_SAME)};

using HMain = KestrionCfgMainResolution;
// A map item's body (valid word, "Res", "MaxFra") is its host form.
constexpr CfgPlainRow kMapRows[] = {
    CfgPlainRowOf(0, 0, sizeof(KestrionCfgResolutionFrameMap), sizeof(tagResolutionFrameMapBody), CFG_PLAIN_SAME),
};

using HFrameChannel = KestrionCfgResolutionFrameChannel;
using BFrameChannel = tagCompressChannelResolutionFrameRateBody;
// Only the channel's own words are listed. The eight main resolutions are separate objects, copied
// by the loop in CfgResolutionFrameToHost.
constexpr CfgPlainRow kFrameChannelRows[] = {
    KST_CFG_PLAIN(HFrameChannel, valid, BFrameChannel, m_bValid, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HFrameChannel, mainResolutionCount, BFrameChannel, M_ResCnt, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HFrameChannel, corridorMode, BFrameChannel, CorridorMode, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HFrameChannel, codecMask, BFrameChannel, CodecMask, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HFrameChannel, shelterCheck, BFrameChannel, ShelterCheck, CFG_PLAIN_SAME),
};

// One row from offset 0 spans both structs, so the host struct and the body must keep the same
// field order and widths. A field added to just one of them breaks the match.
constexpr CfgPlainRow kFrameCapRows[] = {
    CfgPlainRowOf(0, 0, sizeof(KestrionCfgResolutionAndFrame), sizeof(tagVXResolutionAndFrameCapBody), CFG_PLAIN_SAME),
};

using HBitrate = KestrionCfgResolutionAndBitrate;
// Listed by field because the host struct also holds the bitrate array, whose entries come from
// sixteen separate bodies.
constexpr CfgPlainRow kBitrateCapRows[] = {
    KST_CFG_PLAIN(HBitrate, valid, tagVXResolutionAndBitrateCapBody, m_bValid, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HBitrate, res, tagVXResolutionAndBitrateCapBody, Res, CFG_PLAIN_SAME),
};
constexpr CfgPlainRow kBitrateRows[] = {
    CfgPlainRowOf(0, 0, sizeof(KestrionCfgBitrateInfo), sizeof(tagVXBitrateInfoBody), CFG_PLAIN_SAME),
};

using HInput = KestrionCfgVideoInputInfo;
constexpr CfgPlainRow kInputRows[] = {
    KST_CFG_PLAIN(HInput, valid, tagVideoInputInfoBody, m_bValid, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HInput, res, tagVideoInputInfoBody, Res, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HInput, frame, tagVideoInputInfoBody, Frame, CFG_PLAIN_SAME),
};

// Moves one channel between its packet and its host block, with pHost at the start of that block.
// Both directions run the same statements, so a row added to one of these tables takes effect for
// reading and writing alike.
void ChannelHost(ECfgPlainWay eWay, CPacketCompressChannel& channel, uint8_t* pHost)
{
    CfgPlainMove(eWay, kChannelRows, &channel.m_Body, pHost);
    CfgPlainMove(eWay, kCapabilityRows, &channel.CompressCapability.m_Body, pHost);
    // These two words lie in the capability packet itself and not in its body, so no row table
    // reaches them. Word k goes k * 4 bytes past resolutionCap: k = 1 lands at resolutionCap + 4.
    for (int32_t k = 0; k < 2; ++k)
        CfgPlainMoveValue(eWay, &channel.CompressCapability.ResolutionCap[k], sizeof(uint32_t),
                         pHost + offsetof(HChannel, resolutionCap) + k * sizeof(uint32_t));
    CfgPlainMove(eWay, kAuxRows, &channel.AuxCompressInfo.m_Body, pHost);
    // The three streams share one row table, so the host offset is all that tells them apart.
    CfgPlainMove(eWay, kStreamRows, &channel.normal.m_Body, pHost + offsetof(HChannel, normal));
    CfgPlainMove(eWay, kStreamRows, &channel.event.m_Body, pHost + offsetof(HChannel, event));
    CfgPlainMove(eWay, kStreamRows, &channel.hdsub.m_Body, pHost + offsetof(HChannel, hdsub));
}

// Copies one main resolution to the host: the valid word, its own map item, then two sub-stream
// groups of eight map items. pHost is the start of one KestrionCfgMainResolution.
void MainResolutionToHost(CPacketEveryMainResolution& item, uint8_t* pHost)
{
    // The flag row writes at offset 0, so the valid word has to stay the first field of the host
    // struct.
    CfgPlainMove(TO_HOST, kFlagRows, &item.m_Body, pHost);
    CfgPlainMove(TO_HOST, kMapRows, &item.M_ResFra.m_Body, pHost + offsetof(HMain, main));
    for (int32_t t = 0; t < 2; ++t)
    {
        CfgPlainMoveValue(TO_HOST, &item.S_StrCnt[t], sizeof(int32_t),
                         pHost + offsetof(HMain, subStreamCount) + t * sizeof(int32_t));
        // The nested packet arrays land in one gapless run of host items, eight to a group: t = 1,
        // r = 3 is item 1 * 8 + 3 = 11. All eight are copied, whatever count S_StrCnt holds.
        for (int32_t r = 0; r < 8; ++r)
            CfgPlainMove(TO_HOST, kMapRows, &item.S_StrTp[t].S_ResFra[r].m_Body,
                        pHost + offsetof(HMain, subStream) + (t * 8 + r) * sizeof(KestrionCfgResolutionFrameMap));
    }
}

} // namespace

void CfgCompressHost(ECfgPlainWay eWay, CPacketCompressCfg& record, uint8_t* pHost)
{
    // The lambda handles one item and captures eWay because this record goes both ways; the
    // lambdas of the other tables need no capture.
    CfgPlainItems<HChannel>(eWay, &record.m_Body.m_bValid, record.CompressChannel, 32, pHost,
                        [eWay](CPacketCompressChannel& c, uint8_t* p) { ChannelHost(eWay, c, p); });
}

void CfgResolutionFrameToHost(CPacketCompressCfgResolutionFrameRate& record, uint8_t* pHost)
{
    CfgPlainItems<HFrameChannel>(TO_HOST, &record.m_Body.m_bValid, record.ResFraCh, 32, pHost,
                             [](CPacketCompressChannelResolutionFrameRate& c, uint8_t* p) {
                                 CfgPlainMove(TO_HOST, kFrameChannelRows, &c.m_Body, p);
                                 // Main resolution m starts m * sizeof(KestrionCfgMainResolution)
                                 // past mainResolution. All eight are copied, whatever
                                 // mainResolutionCount says.
                                 for (int32_t m = 0; m < 8; ++m)
                                     MainResolutionToHost(c.M_Res[m], p + offsetof(HFrameChannel, mainResolution) +
                                                                          m * sizeof(KestrionCfgMainResolution));
                             });
}

void CfgResolutionAndFrameTableToHost(CPacketVXResolutionAndFrameCapTable& record, uint8_t* pHost)
{
    CfgPlainItems<KestrionCfgResolutionAndFrame>(
        TO_HOST, &record.m_Body.m_bValid, record.ResAndFrame, 32, pHost,
        [](CPacketVXResolutionAndFrameCap& c, uint8_t* p) { CfgPlainMove(TO_HOST, kFrameCapRows, &c.m_Body, p); });
}

void CfgResolutionAndFrameTableExToHost(CPacketVXResolutionAndFrameCapTableEx& record, uint8_t* pHost)
{
    // Same item type, rows and host form as the plain table; only the length differs. The host
    // buffer needs room for ITEMS entries here, not 32.
    CfgPlainItems<KestrionCfgResolutionAndFrame>(
        TO_HOST, &record.m_Body.m_bValid, record.ResAndFrame, CPacketVXResolutionAndFrameCapTableEx::ITEMS, pHost,
        [](CPacketVXResolutionAndFrameCap& c, uint8_t* p) { CfgPlainMove(TO_HOST, kFrameCapRows, &c.m_Body, p); });
}

void CfgResolutionAndBitrateTableToHost(CPacketVXResolutionAndBitrateCapTable& record, uint8_t* pHost)
{
    CfgPlainItems<HBitrate>(TO_HOST, &record.m_Body.m_bValid, record.ResAndBitrate, 32, pHost,
                        [](CPacketVXResolutionAndBitrateCap& c, uint8_t* p) {
                            CfgPlainMove(TO_HOST, kBitrateCapRows, &c.m_Body, p);
                            // The rows above leave the bitrate part of the host entry alone, so
                            // this loop has to fill it, one body for each of the sixteen elements.
                            for (int32_t b = 0; b < 16; ++b)
                                CfgPlainMove(TO_HOST, kBitrateRows, &c.BitrateInfo[b].m_Body,
                                            p + offsetof(HBitrate, bitrate) + b * sizeof(KestrionCfgBitrateInfo));
                        });
}

void CfgVideoInputToHost(CPacketVideoInputCfg& record, uint8_t* pHost)
{
    CfgPlainItems<HInput>(TO_HOST, &record.m_Body.m_bValid, record.VIInfo, 32, pHost,
                      [](CPacketVideoInputInfo& c, uint8_t* p) { CfgPlainMove(TO_HOST, kInputRows, &c.m_Body, p); });
}
} // namespace ZEP_CmdPacket
