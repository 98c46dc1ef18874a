// Processor template, extended setting, colour matrix and region-of-interest records.
#include "cfginfopacketisp.h"

namespace ZEP_CmdPacket
{
namespace
{
// The day/night pair is the only part of an extended entry a decode clears.
constexpr CfgKeep kCommonISPExKeeps[] = {
    {offsetof(tagCommonISPExCfgBody, m_bValid), sizeof(int32_t)},
    {offsetof(tagCommonISPExCfgBody, Sensity), sizeof(tagCommonISPExCfgBody) - offsetof(tagCommonISPExCfgBody, Sensity)},
};

// Builds the step for one coefficient at compile time. The coefficients sit in an array, while the
// document holds them as separate attributes, so each needs its own name and offset.
template <uint32_t I>
constexpr CfgStep MatrixValue(const char* pszName)
{
    // The offset is counted from the start of the body: for I = 4 it is the offset of Matrix plus
    // 4 * 4 = 16 bytes. The elements must stay int32_t, or both the stride and the type read would
    // be wrong. As an optional step, a missing coefficient does not make the record invalid.
    return CfgAttribute<int32_t>(pszName, offsetof(tagIpcToneRgb2YuvBody, Matrix) + I * sizeof(int32_t), CFG_OPTIONAL);
}
} // namespace

const CfgRecordDesc& CPacketISPCommon::Desc()
{
    using B = tagISPCommonBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, WorkMode, CFG_CHAIN),
        KST_CFG_ATTR(B, VideoColor, CFG_CHAIN),
        KST_CFG_ATTR(B, VideoOrientation, CFG_CHAIN),
        KST_CFG_ATTR(B, InputFrequency, CFG_CHAIN),
    };
    // With CFG_RESET_NONE a decode does not clear the body first, so an attribute missing from the
    // document leaves the value that was there before. Test the valid flag before using fields
    // from a reused record.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketISPCommon), kSteps).Fixed("ISPCommon").Reset(CFG_RESET_NONE);
    return kDesc;
}

const CfgRecordDesc& CPacketAEMode::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagAEModeBody, Mode, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketAEMode), kSteps).Fixed("AEMode").Reset(CFG_RESET_NONE);
    return kDesc;
}

const CfgRecordDesc& CPacketAEWindowCfg::Desc()
{
    using B = tagAEWindowCfgBody;
    // The window's position, size and weighting are chain steps alongside Open, so a document that
    // switches the window off still has to carry the rectangle.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Open, CFG_CHAIN),   KST_CFG_ATTR(B, X, CFG_CHAIN),      KST_CFG_ATTR(B, Y, CFG_CHAIN),
        KST_CFG_ATTR(B, Width, CFG_CHAIN),  KST_CFG_ATTR(B, Height, CFG_CHAIN), KST_CFG_ATTR(B, Weighting, CFG_CHAIN),
    };
    // The element name is left open and comes from CPacketISPTemplate, which passes "AEWindow".
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketAEWindowCfg), kSteps).Reset(CFG_RESET_NONE);
    return kDesc;
}

const CfgRecordDesc& CPacketExposalCfg::Desc()
{
    using B = tagExposalCfgBody;
    // Limits are plain attributes here. Nothing in the table checks that the minimum shutter speed
    // or gain lies below its maximum, so code that fills the record has to keep them in order.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, LensType, CFG_CHAIN),        KST_CFG_ATTR(B, TargetLumiance, CFG_CHAIN),
        KST_CFG_ATTR(B, Offset, CFG_CHAIN),          KST_CFG_ATTR(B, MinShutterSpeed, CFG_CHAIN),
        KST_CFG_ATTR(B, MaxShutterSpeed, CFG_CHAIN), KST_CFG_ATTR(B, MinAutoGain, CFG_CHAIN),
        KST_CFG_ATTR(B, MaxAutoGain, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketExposalCfg), kSteps).Fixed("ExposalCfg").Reset(CFG_RESET_NONE);
    return kDesc;
}

const CfgRecordDesc& CPacketWhiteBalanceCfg::Desc()
{
    using C = CPacketWhiteBalanceCfg;
    // WorkMode is an attribute of the body, while the two gains are members of the packet class
    // and are handled as nested records. That is why they use the class in their steps and need
    // explicit element names. Being chain steps, they count towards validity together with
    // WorkMode.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(tagWhiteBalanceCfgBody, WorkMode, CFG_CHAIN),
        KST_CFG_MEMBER(C, RedGain, "RedGain", CFG_CHAIN),
        KST_CFG_MEMBER(C, BlueGain, "BlueGain", CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketWhiteBalanceCfg), kSteps).Fixed("WhiteBalanceCfg").Reset(CFG_RESET_NONE);
    return kDesc;
}

const CfgRecordDesc& CPacketDeNosieCfg::Desc()
{
    using B = tagDeNosieCfgBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, WorkMode, CFG_CHAIN),
        KST_CFG_ATTR(B, YStrength, CFG_CHAIN),
        KST_CFG_ATTR(B, CbStrength, CFG_CHAIN),
        KST_CFG_ATTR(B, CrStrength, CFG_CHAIN),
    };
    // The spelling "DeNosieCfg" is the element name in the document and has to match the other
    // side exactly.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketDeNosieCfg), kSteps).Fixed("DeNosieCfg").Reset(CFG_RESET_NONE);
    return kDesc;
}

const CfgRecordDesc& CPacketISPTemplate::Desc()
{
    using C = CPacketISPTemplate;
    // Only AEWindow is named here, because its descriptor has no fixed element. The other four fix
    // their own, for example "ExposalCfg", and so pass nullptr.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, AEWindow, "AEWindow", CFG_MARK),   KST_CFG_MEMBER(C, ExposalCfg, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, WhiteBalanceCfg, nullptr, CFG_MARK), KST_CFG_MEMBER(C, DeNosieCfg, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, AEMode, nullptr, CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketISPTemplate), kSteps).Reset(CFG_RESET_NONE);
    return kDesc;
}

const CfgRecordDesc& CPacketIspTemplateCfg::Desc()
{
    using C = CPacketIspTemplateCfg;
    // Both parts are chain steps, unlike the marked parts inside the template, so the common
    // settings and the template both count towards the validity of the whole. ISPCommon brings its
    // own name; the template has none and receives "Template".
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, ISPCommon, nullptr, CFG_CHAIN),
        KST_CFG_MEMBER(C, Template, "Template", CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketIspTemplateCfg), kSteps).Fixed("NXP8850ISPCfg").Reset(CFG_RESET_NONE);
    return kDesc;
}

const CfgRecordDesc& CPacketCommonISPExCfg::Desc()
{
    using B = tagCommonISPExCfgBody;
    // The first eleven attributes are chain steps and decide whether the entry is valid. The last
    // six are three Support/Enable pairs read as optional, so a document without them still gives
    // a valid entry. A new attribute that some devices do not send belongs in the optional group.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Day2Night, CFG_CHAIN),
        KST_CFG_ATTR(B, Night2Day, CFG_CHAIN),
        KST_CFG_ATTR(B, Sensity, CFG_CHAIN),
        KST_CFG_ATTR(B, DevIspCab, CFG_CHAIN),
        KST_CFG_ATTR(B, IRCutModeEnable, CFG_CHAIN),
        KST_CFG_ATTR(B, PassivitySwitchTime, CFG_CHAIN),
        KST_CFG_ATTR(B, InitactiveSwitchTime, CFG_CHAIN),
        KST_CFG_ATTR(B, PassivitySensitivity, CFG_CHAIN),
        KST_CFG_ATTR(B, InitactiveSensitivity, CFG_CHAIN),
        KST_CFG_ATTR(B, SceneEnable, CFG_CHAIN),
        KST_CFG_ATTR(B, SceneMode, CFG_CHAIN),
        KST_CFG_ATTR(B, SupportDeFrog, CFG_OPTIONAL),
        KST_CFG_ATTR(B, EnableDeFrog, CFG_OPTIONAL),
        KST_CFG_ATTR(B, SupportCorridor, CFG_OPTIONAL),
        KST_CFG_ATTR(B, EnableCorridor, CFG_OPTIONAL),
        KST_CFG_ATTR(B, SupportIRcutReverse, CFG_OPTIONAL),
        KST_CFG_ATTR(B, EnableIRcutReverse, CFG_OPTIONAL),
    };
    // The kept ranges are the flag and everything from Sensity to the end of the body. They depend
    // on the order of the struct's fields: one added after Sensity is kept across a decode, while
    // one placed between the flag and Sensity is cleared. An optional attribute missing from the
    // document therefore leaves its earlier value.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketCommonISPExCfg), kSteps).Keeps(kCommonISPExKeeps);
    return kDesc;
}

const CfgRecordDesc& CPacketCommonISPExCfgArray::Desc()
{
    using C = CPacketCommonISPExCfgArray;
    // The entries have no element name of their own, so the array step supplies "ComIspEx" for
    // them inside "IspCfgEx".
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, ComIspEx, "ComIspEx", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketCommonISPExCfgArray), kSteps).Fixed("IspCfgEx");
    return kDesc;
}

// The offsets decide validity; the coefficients are read each on its own.
const CfgRecordDesc& CPacketQK_IPC_TONE_RGB2YUV::Desc()
{
    using B = tagIpcToneRgb2YuvBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, y_offset, CFG_CHAIN), KST_CFG_ATTR(B, u_offset, CFG_CHAIN), KST_CFG_ATTR(B, v_offset, CFG_CHAIN),
        MatrixValue<0>("Matrix0"),           MatrixValue<1>("Matrix1"),           MatrixValue<2>("Matrix2"),
        MatrixValue<3>("Matrix3"),           MatrixValue<4>("Matrix4"),           MatrixValue<5>("Matrix5"),
        MatrixValue<6>("Matrix6"),           MatrixValue<7>("Matrix7"),           MatrixValue<8>("Matrix8"),
    };
    // Stops the build when the array's size changes: twelve coefficients would give 48 / 4 = 12,
    // not 9. It does not look at the steps themselves, so a repeated or skipped index in the table
    // still has to be caught by eye.
    static_assert(sizeof(B::Matrix) / sizeof(B::Matrix[0]) == 9, "one step per coefficient");
    // The reset is limited to the flags, so the coefficients are not cleared. If a document lacks
    // Matrix4, that coefficient keeps the value it had before the decode.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketQK_IPC_TONE_RGB2YUV), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketQK_IPC_TONE_ISP::Desc()
{
    using C = CPacketQK_IPC_TONE_ISP;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, IpcRgb2Yuv, "IpcRgb2Yuv", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketQK_IPC_TONE_ISP), kSteps).Fixed("IpcTone");
    return kDesc;
}

// Without a valid flag: every attribute on its own, nothing reset, always written.
const CfgRecordDesc& CPacketROIChnanelCfg::Desc()
{
    using B = tagROIChnanelCfgBody;
    // With optional steps only, no attribute can fail the record. An absent corner leaves its old
    // coordinate beside the newly read ones, so a reused record can hold a rectangle mixed from
    // two documents.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Enable, CFG_OPTIONAL), KST_CFG_ATTR(B, Level, CFG_OPTIONAL),
        KST_CFG_ATTR(B, topx, CFG_OPTIONAL),   KST_CFG_ATTR(B, topy, CFG_OPTIONAL),
        KST_CFG_ATTR(B, bottomx, CFG_OPTIONAL), KST_CFG_ATTR(B, bottomy, CFG_OPTIONAL),
    };
    // Unflagged tells the engine that this body has no valid flag to set or test. Callers cannot
    // ask such an entry whether it was present in the document.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketROIChnanelCfg), kSteps).Unflagged().Reset(CFG_RESET_NONE);
    return kDesc;
}

const CfgRecordDesc& CPacketROICfg::Desc()
{
    using C = CPacketROICfg;
    // The switch and the channel entries are both chain steps, so the record needs both. The
    // entries carry no flag themselves, which leaves this record's flag as the one that speaks for
    // them.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(tagROICfgBody, enable, CFG_CHAIN),
        KST_CFG_MEMBER(C, ROICfgChannel, "ROICfgChannel", CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketROICfg), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketStreamROIChannel::Desc()
{
    using B = tagStreamROIChannelBody;
    using C = CPacketStreamROIChannel;
    // The two limits come first, followed by the main and sub stream settings, and the four
    // together decide validity. Both stream members are named here because CPacketROICfg fixes no
    // element, which lets the same kind of record appear twice under different names.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, AreaMinVal, CFG_CHAIN),
        KST_CFG_ATTR(B, AreaMaxVal, CFG_CHAIN),
        KST_CFG_MEMBER(C, MainSteamROICfg, "MainSteamROICfg", CFG_CHAIN),
        KST_CFG_MEMBER(C, SubSteamROICfg, "SubSteamROICfg", CFG_CHAIN),
    };
    // Only the flags are reset, so after a failed decode the limits may still show values from an
    // earlier document.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketStreamROIChannel), kSteps).Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketStreamROICfgArray::Desc()
{
    using C = CPacketStreamROICfgArray;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, StreamROIChannel, "StreamROIChannel", CFG_MARK)};
    // "DevROICfg" is the outermost element of this group; the channel, stream and region records
    // below it are named by the steps that hold them.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketStreamROICfgArray), kSteps).Fixed("DevROICfg");
    return kDesc;
}
} // namespace ZEP_CmdPacket
