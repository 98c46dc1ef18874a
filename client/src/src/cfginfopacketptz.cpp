// PTZ protocol list, decoder, camera-module, temperature-switched device and
// supplementary switch records, and the PTZ line of a decoder channel.
#include <cstring>

#include "cfginfopacket.h"
#include "trace.h"

namespace ZEP_CmdPacket
{
namespace
{
// Every encode says what it was given, before the flag decides whether anything is written.
void PTZBasicHook(IPacketBase& self, ECfgStage eStage, bool bDecode, bool)
{
    // The begin stage is reached in both directions, hence the extra test on bDecode. Together
    // they leave one trace line per encode and none for a decode.
    if (eStage != CFG_STAGE_BEGIN || bDecode)
        return;
    const tagQKPTZBasicBody& body = static_cast<CPacketQKPTZBasic&>(self).m_Body;
    // The casts match the %d conversions: arguments passed through a variable list must have
    // exactly the type the format names, whatever the width of the two fields.
    ZEP_System::Trace("ptz cfg valid = %d and bandrate = %d\n", static_cast<int>(body.m_bValid),
                      static_cast<int>(body.band));
}
} // namespace

const CfgRecordDesc& CPacketQKPTZBasic::Desc()
{
    using B = tagQKPTZBasicBody;
    // All eight attributes are chained, so one missing value keeps the line from being valid. That
    // flag matters later as well, since it decides whether an encode writes the line.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, enable, CFG_CHAIN), KST_CFG_ATTR(B, addr, CFG_CHAIN),    KST_CFG_ATTR(B, band, CFG_CHAIN),
        KST_CFG_ATTR(B, proto, CFG_CHAIN),  KST_CFG_ATTR(B, watch, CFG_CHAIN),   KST_CFG_ATTR(B, delay, CFG_CHAIN),
        KST_CFG_ATTR(B, ptztype, CFG_CHAIN), KST_CFG_ATTR(B, ptzid, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketQKPTZBasic), kSteps).Fixed("qkptz").Hook(PTZBasicHook);
    return kDesc;
}

// A protocol entry consists of its name and is valid when the name was found.
const CfgRecordDesc& CPacketPTZPro::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagPTZProBody, PTZName, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketPTZPro), kSteps);
    return kDesc;
}

// "PtzCount" is carried as it comes; it limits none of the 64 items.
const CfgRecordDesc& CPacketPTZProCfg::Desc()
{
    using C = CPacketPTZProCfg;
    // The count alone decides validity. The items are optional, so a document that has "PtzCount"
    // but no protocol entries still gives a valid record.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(tagPTZProCfgBody, PtzCount, CFG_CHAIN),
        KST_CFG_MEMBER(C, PTZProtocol, "PTZProtocol", CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketPTZProCfg), kSteps).Fixed("PTZProCfg");
    return kDesc;
}

// Valid when either its name or its PTZ line was present.
const CfgRecordDesc& CPacketDecoderChannel::Desc()
{
    using C = CPacketDecoderChannel;
    // Two marking steps make the parts independent: a channel with a name but no PTZ line is
    // valid, and so is the reverse. Chaining them would demand both. The PTZ line takes its name
    // "qkptz" from its own descriptor.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(tagDecoderChannelBody, PTZName, CFG_MARK),
        KST_CFG_MEMBER(C, qkptz, nullptr, CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDecoderChannel), kSteps);
    return kDesc;
}

// Writes the channel's own body and, directly behind it, the body of the PTZ line. The caller must
// provide room for both sizes added together; the block needs no particular alignment because it
// is filled byte by byte.
void CPacketDecoderChannel::CopyBlockTo(void* pBlock) const
{
    uint8_t* pBytes = static_cast<uint8_t*>(pBlock);
    memcpy(pBytes, &m_Body, sizeof(m_Body));
    memcpy(pBytes + sizeof(m_Body), &qkptz.m_Body, sizeof(qkptz.m_Body));
}

// Reads the layout CopyBlockTo writes, so the two must change together. The body of the PTZ line
// contains m_bValid, which is overwritten as well: the flag in the block then decides whether the
// next encode writes the line.
void CPacketDecoderChannel::CopyBlockFrom(const void* pBlock)
{
    const uint8_t* pBytes = static_cast<const uint8_t*>(pBlock);
    memcpy(&m_Body, pBytes, sizeof(m_Body));
    memcpy(&qkptz.m_Body, pBytes + sizeof(m_Body), sizeof(qkptz.m_Body));
}

const CfgRecordDesc& CPacketPtzElcSony::Desc()
{
    using B = tagPtzElcSonyBody;
    // All 18 attributes are chained, so a document that leaves out one of them does not give a
    // valid record, even though the values it does have may already be stored.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, DigitZoom, CFG_CHAIN),      KST_CFG_ATTR(B, LowLum, CFG_CHAIN),
        KST_CFG_ATTR(B, BackLight, CFG_CHAIN),      KST_CFG_ATTR(B, AutoShutter, CFG_CHAIN),
        KST_CFG_ATTR(B, WhiteBalance, CFG_CHAIN),   KST_CFG_ATTR(B, RedGain, CFG_CHAIN),
        KST_CFG_ATTR(B, BlueGain, CFG_CHAIN),       KST_CFG_ATTR(B, Acutance, CFG_CHAIN),
        KST_CFG_ATTR(B, ExpMode, CFG_CHAIN),        KST_CFG_ATTR(B, ShutterSpeed, CFG_CHAIN),
        KST_CFG_ATTR(B, IrisSpeed, CFG_CHAIN),      KST_CFG_ATTR(B, WideDyn, CFG_CHAIN),
        KST_CFG_ATTR(B, Filter3D, CFG_CHAIN),       KST_CFG_ATTR(B, Mirror, CFG_CHAIN),
        KST_CFG_ATTR(B, Reverse, CFG_CHAIN),        KST_CFG_ATTR(B, InputFrequency, CFG_CHAIN),
        KST_CFG_ATTR(B, LongRestrict, CFG_CHAIN),   KST_CFG_ATTR(B, NorthSet, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketPtzElcSony), kSteps).Fixed("PtzElcSony");
    return kDesc;
}

const CfgRecordDesc& CPacketPtzElcChannel::Desc()
{
    using C = CPacketPtzElcChannel;
    // The camera module part is the only step and marks, so a channel is valid once it was read.
    // More parts could be added as further marking steps without making this one compulsory.
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, PtzElcSony, nullptr, CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketPtzElcChannel), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketPtzTemperatureDevice::Desc()
{
    using B = tagPtzTemperatureDeviceBody;
    // The mode, the switch and both thresholds are needed for a whole record. The thresholds are
    // carried as they come; the table sets no order or range between them.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, WorkMode, CFG_CHAIN),
        KST_CFG_ATTR(B, ManualSwitch, CFG_CHAIN),
        KST_CFG_ATTR(B, OpenThreshold, CFG_CHAIN),
        KST_CFG_ATTR(B, CloseThreshold, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketPtzTemperatureDevice), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketPtzElcTemperature::Desc()
{
    using C = CPacketPtzElcTemperature;
    // Valid once the TemperatureDevice part was read; the four values it needs are chained in that
    // part's own descriptor.
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, TemperatureDevice, "TemperatureDevice", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketPtzElcTemperature), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketPtzElc::Desc()
{
    using C = CPacketPtzElc;
    // Channels and temperature devices mark separately, so a device that reports just one of the
    // two groups still gives a valid record.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, PtzElcCh, "PtzElcCh", CFG_MARK),
        KST_CFG_MEMBER(C, PtzElcTemperature, "PtzElcTemperature", CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketPtzElc), kSteps).Fixed("PtzElc").Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketPtzReplenishContent_1::Desc()
{
    using B = tagPtzReplenishContent_1Body;
    // The four switches are chained: a document must carry all of them, including those that are
    // off, for the record to count as whole.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, LowPowerConsumption, CFG_CHAIN),
        KST_CFG_ATTR(B, ScreenWiper, CFG_CHAIN),
        KST_CFG_ATTR(B, NightVision, CFG_CHAIN),
        KST_CFG_ATTR(B, Demist, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketPtzReplenishContent_1), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketPtzReplenish_1::Desc()
{
    using C = CPacketPtzReplenish_1;
    // A marking wrapper around Content1, valid when that part was read.
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, Content1, "Content1", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketPtzReplenish_1), kSteps).Fixed("PtzReplenish_1").Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketDecoderCfg::Desc()
{
    using C = CPacketDecoderCfg;
    // Validity climbs through the marking steps: camera module values that were read mark their
    // channel, the channel marks PtzElc, and PtzElc marks this record, even with no decoder
    // channel in the document. So a valid DecoderCfg does not prove that Decoder was filled; each
    // part has to be checked on its own. The last two parts bring their own fixed names.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, Decoder, "Decoder", CFG_MARK),
        KST_CFG_MEMBER(C, PtzElc, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, PtzReplenish_1, nullptr, CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketDecoderCfg), kSteps).Fixed("DecoderCfg").Reset(CFG_RESET_FLAGS);
    return kDesc;
}
} // namespace ZEP_CmdPacket
