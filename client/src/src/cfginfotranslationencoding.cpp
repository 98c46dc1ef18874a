// The encoding area of the configuration translation (get 107, set 108): the
// encoding record of 32 channels and the four capability tables that only a get
// reads, with their host forms (kestrioncfgencoding.h).
#include <cstddef>
#include <cstring>

#include "cfginfopacket.h"
#include "cfginfopacketchannel.h"
#include "cfginfotranslation.h"
#include "kestrion.h"

namespace ZEP_CmdPacket {
namespace {

// A record whose body is its host form, byte for byte.
#define KST_CFG_BODY_FORM(NAME, R, HOST)                                                       \
    static_assert(sizeof(R::Body) == sizeof(HOST), #R " body is its host form");              \
    constexpr CfgHostField k##NAME##Fields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(HOST))};       \
    KST_CFG_FORM(NAME, R, sizeof(HOST), k##NAME##Fields)

// One form serves the normal, event and hdsub streams of a channel; only the host offset given in
// kChannelFields differs. The macro's assertion stops the build if body and host struct differ in
// size.
KST_CFG_BODY_FORM(kFormStream, CPacketCompressInfo, KestrionCfgCompressInfo);
// This map is the smallest unit of the 0x8 reply, used for the main stream and for each place of a
// sub-stream.
KST_CFG_BODY_FORM(kFormFrameMap, CPacketResolutionFrameMap, KestrionCfgResolutionFrameMap);
// Both frame tables, 0x40 and 0x800, are built from this entry, so a layout change affects the two
// together.
KST_CFG_BODY_FORM(kFormFrameCap, CPacketVXResolutionAndFrameCap, KestrionCfgResolutionAndFrame);
KST_CFG_BODY_FORM(kFormBitrate, CPacketVXBitrateInfo, KestrionCfgBitrateInfo);
#undef KST_CFG_BODY_FORM

// ---- the encoding record -----------------------------------------------------------------

using HChannel = KestrionCfgCompressChannel;
// Offsets count from the channel's capabilityValid, where kChannelFields nests this form. Only the
// two plain numbers are listed, which gives the form its 8 bytes; CompressHook moves the
// resolution words.
constexpr CfgHostField kCapabilityFields[] = {
    KST_CFG_HOST_NUMBER(tagCompressCapabilityBody, m_bValid, 0),
    KST_CFG_HOST_NUMBER(tagCompressCapabilityBody, StreamFormatCap, 4),
};
KST_CFG_FORM(kFormCapability, CPacketCompressCapability, 8, kCapabilityFields);

// The host has no struct for the auxiliary stream, so its size is the distance from auxValid to
// the normal stream. A longer body would be copied over the start of normal.
static_assert(sizeof(CPacketAuxCompressInfo::Body) == offsetof(HChannel, normal) - offsetof(HChannel, auxValid),
              "the auxiliary stream's body is its host block");
constexpr CfgHostField kAuxFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(CPacketAuxCompressInfo::Body))};
KST_CFG_FORM(kFormAux, CPacketAuxCompressInfo, sizeof(CPacketAuxCompressInfo::Body), kAuxFields);

// The capability's two resolution words are array values: the rows' hook carries them.
constexpr CfgHostField kChannelFields[] = {
    KST_CFG_HOST_NUMBER(tagCompressChannelBody, m_bValid, offsetof(HChannel, valid)),
    KST_CFG_HOST_NUMBER(tagCompressChannelBody, DelayRecordTime, offsetof(HChannel, delayRecordTime)),
    KST_CFG_HOST_NUMBER(tagCompressChannelBody, PreRecordTime, offsetof(HChannel, preRecordTime)),
    KST_CFG_HOST_RECORD(CPacketCompressChannel, CompressCapability, offsetof(HChannel, capabilityValid),
                        kFormCapability),
    KST_CFG_HOST_RECORD(CPacketCompressChannel, AuxCompressInfo, offsetof(HChannel, auxValid), kFormAux),
    KST_CFG_HOST_RECORD(CPacketCompressChannel, normal, offsetof(HChannel, normal), kFormStream),
    KST_CFG_HOST_RECORD(CPacketCompressChannel, event, offsetof(HChannel, event), kFormStream),
    KST_CFG_HOST_RECORD(CPacketCompressChannel, hdsub, offsetof(HChannel, hdsub), kFormStream),
};
KST_CFG_FORM(kFormChannel, CPacketCompressChannel, sizeof(HChannel), kChannelFields);

constexpr CfgHostField kCompressFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketCompressCfg, CompressChannel, offsetof(KestrionCfgCompress, channel), kFormChannel, 32,
                       sizeof(HChannel)),
};
// The form covers all 32 channels but not their resolution words, so it is complete only together
// with CompressHook in the same row.
KST_CFG_FORM(kFormCompress, CPacketCompressCfg, sizeof(KestrionCfgCompress), kCompressFields);

// The hook finishes what kFormCompress leaves out, moving two words for each of the 32 channels,
// 64 in all. The host buffer is addressed by hand, with the same channel offset and step as in
// kCompressFields, so the two must be changed together.
void CompressHook(CfgCall& call, ECfgRowStage eStage)
{
    // Direction decides the stage: a get writes to the host after the record has been decoded, and
    // a set fills the record before it is encoded. A get at CFG_ROW_BEFORE or a set at
    // CFG_ROW_AFTER therefore copies nothing.
    const bool bCopy = call.get ? eStage == CFG_ROW_AFTER : eStage == CFG_ROW_BEFORE;
    if (!bCopy || call.record == nullptr)
        return;
    // The cast is unchecked and holds because the hook's row uses CFG_STATIC_COMPRESS_CFG, which
    // kStatics ties to this class. Do not attach the hook to a row with another record.
    CPacketCompressCfg& record = static_cast<CPacketCompressCfg&>(*call.record);
    uint8_t* pHost = reinterpret_cast<uint8_t*>(call.body.m_acConfig) + offsetof(KestrionCfgCompress, channel);
    for (int32_t c = 0; c < 32; ++c) {
        // The sum is in bytes because pHost is a byte pointer. For channel 2 it is 2 *
        // sizeof(HChannel) + offsetof(HChannel, resolutionCap) past the start of the channel
        // array.
        uint8_t* pWords = pHost + c * sizeof(HChannel) + offsetof(HChannel, resolutionCap);
        for (int32_t k = 0; k < 2; ++k) {
            // A reference, not a copy: on a set the memcpy below has to write into the record
            // itself.
            uint32_t& dwWord = record.CompressChannel[c].CompressCapability.ResolutionCap[k];
            if (call.get)
                std::memcpy(pWords + k * sizeof(uint32_t), &dwWord, sizeof(uint32_t));
            else
                std::memcpy(&dwWord, pWords + k * sizeof(uint32_t), sizeof(uint32_t));
        }
    }
}

// ---- the resolution and frame rate capability (0x8) ---------------------------------------

constexpr CfgHostField kSubStreamFields[] = {
    KST_CFG_HOST_ARRAY(CPacketSubStreamType, S_ResFra, 0, kFormFrameMap, 8, sizeof(KestrionCfgResolutionFrameMap)),
};
// A sub-stream has no valid word, so its 8 maps start at offset 0. This size is also the step
// between the two sub-streams in kMainFields.
KST_CFG_FORM(kFormSubStream, CPacketSubStreamType, 8 * sizeof(KestrionCfgResolutionFrameMap), kSubStreamFields);

using HMain = KestrionCfgMainResolution;
// The two sub-streams lie end to end, 16 maps in all: map 3 of sub-stream 1 is the map at index 1
// * 8 + 3 = 11 from subStream. The host's subStreamCount is not listed here, because FrameHook
// fills it.
constexpr CfgHostField kMainFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_RECORD(CPacketEveryMainResolution, M_ResFra, offsetof(HMain, main), kFormFrameMap),
    KST_CFG_HOST_ARRAY(CPacketEveryMainResolution, S_StrTp, offsetof(HMain, subStream), kFormSubStream, 2,
                       8 * sizeof(KestrionCfgResolutionFrameMap)),
};
KST_CFG_FORM(kFormMain, CPacketEveryMainResolution, sizeof(HMain), kMainFields);

using HFrameChannel = KestrionCfgResolutionFrameChannel;
using BFrameChannel = tagCompressChannelResolutionFrameRateBody;
// The number of main resolutions is copied as a plain value. The array beside it is listed with
// its fixed 8 places, whatever that number says.
constexpr CfgHostField kFrameChannelFields[] = {
    KST_CFG_HOST_NUMBER(BFrameChannel, m_bValid, offsetof(HFrameChannel, valid)),
    KST_CFG_HOST_NUMBER(BFrameChannel, M_ResCnt, offsetof(HFrameChannel, mainResolutionCount)),
    KST_CFG_HOST_ARRAY(CPacketCompressChannelResolutionFrameRate, M_Res, offsetof(HFrameChannel, mainResolution),
                       kFormMain, 8, sizeof(HMain)),
    KST_CFG_HOST_NUMBER(BFrameChannel, CorridorMode, offsetof(HFrameChannel, corridorMode)),
    KST_CFG_HOST_NUMBER(BFrameChannel, CodecMask, offsetof(HFrameChannel, codecMask)),
    KST_CFG_HOST_NUMBER(BFrameChannel, ShelterCheck, offsetof(HFrameChannel, shelterCheck)),
};
KST_CFG_FORM(kFormFrameChannel, CPacketCompressChannelResolutionFrameRate, sizeof(HFrameChannel), kFrameChannelFields);

constexpr CfgHostField kFrameFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketCompressCfgResolutionFrameRate, ResFraCh, offsetof(KestrionCfgResolutionFrame, channel),
                       kFormFrameChannel, 32, sizeof(HFrameChannel)),
};
// Each main resolution holds 1 + 2 * 8 = 17 maps, so 32 channels of 8 resolutions give room for
// 4352 maps.
KST_CFG_FORM(kFormFrame, CPacketCompressCfgResolutionFrameRate, sizeof(KestrionCfgResolutionFrame), kFrameFields);

// The sub-stream counts are array values: the hook carries them after the copy.
void FrameHook(CfgCall& call, ECfgRowStage eStage)
{
    // The row has no set id, so this hook acts on a get alone, once the form has been copied.
    // Without a record it leaves the host's counts untouched.
    if (!call.get || eStage != CFG_ROW_AFTER || call.record == nullptr)
        return;
    CPacketCompressCfgResolutionFrameRate& record = static_cast<CPacketCompressCfgResolutionFrameRate&>(*call.record);
    uint8_t* pHost = reinterpret_cast<uint8_t*>(call.body.m_acConfig) + offsetof(KestrionCfgResolutionFrame, channel);
    for (int32_t c = 0; c < 32; ++c)
        for (int32_t m = 0; m < 8; ++m) {
            // Two steps are nested here, channel and then main resolution. For c = 1 and m = 2 the
            // address is one HFrameChannel, the offset of mainResolution, two HMain and the offset
            // of subStreamCount past the first channel.
            uint8_t* pCounts = pHost + c * sizeof(HFrameChannel) + offsetof(HFrameChannel, mainResolution) +
                               m * sizeof(HMain) + offsetof(HMain, subStreamCount);
            // Both counts are copied for all 8 resolutions of a channel, not just for those
            // M_ResCnt covers, so 512 values are written on each get.
            for (int32_t t = 0; t < 2; ++t)
                std::memcpy(pCounts + t * sizeof(int32_t), &record.ResFraCh[c].M_Res[m].S_StrCnt[t], sizeof(int32_t));
        }
}

// ---- the four tables of capabilities --------------------------------------------------------

constexpr CfgHostField kFrameTableFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketVXResolutionAndFrameCapTable, ResAndFrame, 4, kFormFrameCap, 32,
                       sizeof(KestrionCfgResolutionAndFrame)),
};
// The entries start at a literal 4, right after the valid word, so the host's struct must have no
// padding there. Entry 5 lies at 4 + 5 * sizeof(KestrionCfgResolutionAndFrame).
KST_CFG_FORM(kFormFrameTable, CPacketVXResolutionAndFrameCapTable, sizeof(KestrionCfgResolutionAndFrameTable),
             kFrameTableFields);

// The same layout as the table above with a different number of entries. ITEMS comes from the
// packet class, so the host's array must have room for that many.
constexpr CfgHostField kFrameTableExFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketVXResolutionAndFrameCapTableEx, ResAndFrame, 4, kFormFrameCap,
                       CPacketVXResolutionAndFrameCapTableEx::ITEMS, sizeof(KestrionCfgResolutionAndFrame)),
};
KST_CFG_FORM(kFormFrameTableEx, CPacketVXResolutionAndFrameCapTableEx, sizeof(KestrionCfgResolutionAndFrameTableEx),
             kFrameTableExFields);

using HBitrate = KestrionCfgResolutionAndBitrate;
// The leading block is 8 bytes, not the usual 4, so two words go ahead of the 16 bitrate entries.
constexpr CfgHostField kBitrateCapFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 8),
    KST_CFG_HOST_ARRAY(CPacketVXResolutionAndBitrateCap, BitrateInfo, offsetof(HBitrate, bitrate), kFormBitrate, 16,
                       sizeof(KestrionCfgBitrateInfo)),
};
KST_CFG_FORM(kFormBitrateCap, CPacketVXResolutionAndBitrateCap, sizeof(HBitrate), kBitrateCapFields);

constexpr CfgHostField kBitrateTableFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketVXResolutionAndBitrateCapTable, ResAndBitrate, 4, kFormBitrateCap, 32, sizeof(HBitrate)),
};
// The table holds 32 entries of 16 bitrates each, 512 in all, and the step between entries is the
// whole HBitrate, its two leading words included.
KST_CFG_FORM(kFormBitrateTable, CPacketVXResolutionAndBitrateCapTable, sizeof(KestrionCfgResolutionAndBitrateTable),
             kBitrateTableFields);

// Bytes 12 to 43 of an input stay as the caller left them.
constexpr CfgHostField kInputFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(CPacketVideoInputInfo::Body))};
// The form's size is the full host entry although its block covers just the body. The larger size
// matches the step between inputs in kInputTableFields; stepping by the body's size would misplace
// every input after the first.
KST_CFG_FORM(kFormInput, CPacketVideoInputInfo, sizeof(KestrionCfgVideoInputInfo), kInputFields);

constexpr CfgHostField kInputTableFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketVideoInputCfg, VIInfo, 4, kFormInput, 32, sizeof(KestrionCfgVideoInputInfo)),
};
KST_CFG_FORM(kFormInputTable, CPacketVideoInputCfg, sizeof(KestrionCfgVideoInput), kInputTableFields);

// A set id of 0 marks the capability rows as get only. The first two rows are written out as
// CfgRow because they need a hook, for which the row macro takes no argument. The selector picks
// the record within get 107.
constexpr CfgRow kRows[] = {
    CfgRow{107, 108, CFG_SELECTOR_ALL, CFG_STATIC_COMPRESS_CFG, nullptr, nullptr, &kFormCompress, &CompressHook},
    CfgRow{107, 0, 0x8, CFG_STATIC_COMPRESS_RES_FRAME_RATE, nullptr, nullptr, &kFormFrame, &FrameHook},
    KST_CFG_ROW_STATIC(107, 0, 0x40, CFG_STATIC_RES_FRAME_CAP_TABLE, nullptr, kFormFrameTable),
    KST_CFG_ROW_STATIC(107, 0, 0x80, CFG_STATIC_RES_BITRATE_CAP_TABLE, nullptr, kFormBitrateTable),
    KST_CFG_ROW_STATIC(107, 0, 0x100, CFG_STATIC_VIDEO_INPUT_CFG, nullptr, kFormInputTable),
    KST_CFG_ROW_STATIC(107, 0, 0x800, CFG_STATIC_RES_FRAME_CAP_TABLE_EX, nullptr, kFormFrameTableEx),
};

// Rows and records are paired by id, not by position: the order here already differs from that of
// kRows. A new static row needs its class added here.
constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_COMPRESS_CFG, CPacketCompressCfg),
    KST_CFG_STATIC(CFG_STATIC_COMPRESS_RES_FRAME_RATE, CPacketCompressCfgResolutionFrameRate),
    KST_CFG_STATIC(CFG_STATIC_RES_FRAME_CAP_TABLE, CPacketVXResolutionAndFrameCapTable),
    KST_CFG_STATIC(CFG_STATIC_RES_FRAME_CAP_TABLE_EX, CPacketVXResolutionAndFrameCapTableEx),
    KST_CFG_STATIC(CFG_STATIC_RES_BITRATE_CAP_TABLE, CPacketVXResolutionAndBitrateCapTable),
    KST_CFG_STATIC(CFG_STATIC_VIDEO_INPUT_CFG, CPacketVideoInputCfg),
};

} // namespace

// Defines g_CfgAreaEncoding, which CfgAreas() reaches by the X(Encoding) line, so the name must
// match and the line must stay outside the unnamed namespace.
KST_CFG_AREA_DEFINE(Encoding, kRows, kStatics);

} // namespace ZEP_CmdPacket
