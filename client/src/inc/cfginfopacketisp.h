/*
 * Holds image processing settings as fixed-size bodies wrapped in TCfgRecord classes, grouped into
 * four independent trees. The template tree goes from the model's settings through six templates
 * to exposure, white balance and noise records. The extended settings and the regions of interest
 * each hang off an array of 32 channels, and the colour matrix sits in a small wrapper. Arrays and
 * nested records are class members, so the bodies hold only the plain values of their own level.
 */
#ifndef KST_CFGINFOPACKETISP_H
#define KST_CFGINFOPACKETISP_H

// Image signal processing: the processor templates of one camera model, the
// extended day/night and scene settings of 32 channels, the colour conversion
// matrix, and the regions of interest of the encoder.

#include <cstdint>

#include "cfginfopacket.h"

namespace ZEP_CmdPacket
{
#define KST_CFG_AT(B, F, OFFSET) static_assert(offsetof(B, F) == (OFFSET), #B "::" #F)

// ===== Processor templates (every record decodes without resetting anything) ==

struct tagISPCommonBody
{
    int32_t m_bValid = 0;
    int32_t WorkMode = 0;
    int32_t VideoColor = 0;
    int32_t VideoOrientation = 0;
    int32_t InputFrequency = 0;
};
KST_CFG_SIZE(tagISPCommonBody, 20);

class CPacketISPCommon : public TCfgRecord<CPacketISPCommon, tagISPCommonBody>
{
    KST_CFG_RECORD(CPacketISPCommon);
};

struct tagAEModeBody
{
    int32_t m_bValid = 0;
    int32_t Mode = 0;
};
KST_CFG_SIZE(tagAEModeBody, 8);

class CPacketAEMode : public TCfgRecord<CPacketAEMode, tagAEModeBody>
{
    KST_CFG_RECORD(CPacketAEMode);
};

// A window is kept as origin and size, while a region of interest below is kept as two corners.
// Values cannot be copied from one to the other field by field.
struct tagAEWindowCfgBody
{
    int32_t m_bValid = 0;
    int32_t Open = 0;
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Weighting = 0;
};
KST_CFG_SIZE(tagAEWindowCfgBody, 28);

class CPacketAEWindowCfg : public TCfgRecord<CPacketAEWindowCfg, tagAEWindowCfgBody>
{
    KST_CFG_RECORD(CPacketAEWindowCfg);
};

struct tagExposalCfgBody
{
    int32_t m_bValid = 0;
    int32_t LensType = 0;
    int32_t TargetLumiance = 0;
    int32_t Offset = 0;
    int32_t MinShutterSpeed = 0;
    int32_t MaxShutterSpeed = 0;
    int32_t MinAutoGain = 0;
    int32_t MaxAutoGain = 0;
};
KST_CFG_SIZE(tagExposalCfgBody, 32);

class CPacketExposalCfg : public TCfgRecord<CPacketExposalCfg, tagExposalCfgBody>
{
    KST_CFG_RECORD(CPacketExposalCfg);
};

struct tagWhiteBalanceCfgBody
{
    int32_t m_bValid = 0;
    int32_t WorkMode = 0;
};
KST_CFG_SIZE(tagWhiteBalanceCfgBody, 8);

// The gains are arrays beside the body, which has only the flag and the mode. Copying the 8-byte
// body leaves them behind.
class CPacketWhiteBalanceCfg : public TCfgRecord<CPacketWhiteBalanceCfg, tagWhiteBalanceCfgBody>
{
    KST_CFG_RECORD(CPacketWhiteBalanceCfg);

public:
    TCfgArray<int32_t, 6> RedGain;
    TCfgArray<int32_t, 6> BlueGain;
};

struct tagDeNosieCfgBody
{
    int32_t m_bValid = 0;
    int32_t WorkMode = 0;
    int32_t YStrength = 0;
    int32_t CbStrength = 0;
    int32_t CrStrength = 0;
};
KST_CFG_SIZE(tagDeNosieCfgBody, 20);

class CPacketDeNosieCfg : public TCfgRecord<CPacketDeNosieCfg, tagDeNosieCfgBody>
{
    KST_CFG_RECORD(CPacketDeNosieCfg);
};

// One template (items "Template_%d"); written with "AEMode" last.
class CPacketISPTemplate : public TCfgRecord<CPacketISPTemplate, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketISPTemplate);

public:
    // Being declared first only makes it the first member to be constructed; the order of the
    // written elements is separate from the order of declaration.
    CPacketAEMode AEMode;
    // Six windows in each template and six templates per model make 36 window records, each with
    // its own valid and Open fields.
    TCfgArray<CPacketAEWindowCfg, 6> AEWindow;
    CPacketExposalCfg ExposalCfg;
    CPacketWhiteBalanceCfg WhiteBalanceCfg;
    CPacketDeNosieCfg DeNosieCfg;
};

// The processor settings of one camera model; its element keeps the model's
// name, "NXP8850ISPCfg".
class CPacketIspTemplateCfg : public TCfgRecord<CPacketIspTemplateCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketIspTemplateCfg);

public:
    static constexpr uint32_t TEMPLATES = 6;
    CPacketISPCommon ISPCommon;
    // The array is sized by TEMPLATES, while the window and gain arrays use their own literal 6.
    // Changing TEMPLATES leaves those as they are.
    TCfgArray<CPacketISPTemplate, TEMPLATES> Template;
};

// ===== Extended settings and colour matrix ================================

struct tagCommonISPExCfgBody
{
    int32_t m_bValid = 0;
    int32_t Day2Night = 0;
    int32_t Night2Day = 0;
    int32_t Sensity = 0;
    uint32_t DevIspCab = 0;
    int32_t IRCutModeEnable = 0;
    int32_t PassivitySwitchTime = 0;
    int32_t InitactiveSwitchTime = 0;
    int32_t PassivitySensitivity = 0;
    int32_t InitactiveSensitivity = 0;
    int32_t SceneEnable = 0;
    int32_t SceneMode = 0;
    int32_t SupportDeFrog = 0;
    int32_t EnableDeFrog = 0;
    int32_t SupportCorridor = 0;
    int32_t EnableCorridor = 0;
    // The only 16-bit fields of this body. The two share the 4-byte word at offset 64, so the size
    // ends at 68 without padding; a lone third one would add two unnamed bytes.
    uint16_t SupportIRcutReverse = 0;
    uint16_t EnableIRcutReverse = 0;
};
KST_CFG_SIZE(tagCommonISPExCfgBody, 68);
KST_CFG_AT(tagCommonISPExCfgBody, DevIspCab, 16);
KST_CFG_AT(tagCommonISPExCfgBody, EnableCorridor, 60);
KST_CFG_AT(tagCommonISPExCfgBody, SupportIRcutReverse, 64);

// One channel (items "ComIspEx_%d"); a decode clears only the day/night pair.
class CPacketCommonISPExCfg : public TCfgRecord<CPacketCommonISPExCfg, tagCommonISPExCfgBody>
{
    KST_CFG_RECORD(CPacketCommonISPExCfg);
};

// Holds all channels by value: the bodies alone come to 32 * 68 = 2176 bytes in each object.
class CPacketCommonISPExCfgArray : public TCfgRecord<CPacketCommonISPExCfgArray, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketCommonISPExCfgArray);

public:
    static constexpr uint32_t CHANNELS = 32;
    TCfgArray<CPacketCommonISPExCfg, CHANNELS> ComIspEx;
};

struct tagIpcToneRgb2YuvBody
{
    int32_t m_bValid = 0;
    // Nine integers take 36 bytes after the flag, which puts y_offset at 40. Being integers, they
    // can carry a fractional coefficient only in a scaled form.
    int32_t Matrix[9] = {};
    int32_t y_offset = 0;
    int32_t u_offset = 0;
    int32_t v_offset = 0;
};
KST_CFG_SIZE(tagIpcToneRgb2YuvBody, 52);
KST_CFG_AT(tagIpcToneRgb2YuvBody, y_offset, 40);

// The RGB to YUV conversion: nine coefficients ("Matrix%d") and three offsets.
class CPacketQK_IPC_TONE_RGB2YUV : public TCfgRecord<CPacketQK_IPC_TONE_RGB2YUV, tagIpcToneRgb2YuvBody>
{
    KST_CFG_RECORD(CPacketQK_IPC_TONE_RGB2YUV);
};

// Element "IpcTone".
class CPacketQK_IPC_TONE_ISP : public TCfgRecord<CPacketQK_IPC_TONE_ISP, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketQK_IPC_TONE_ISP);

public:
    CPacketQK_IPC_TONE_RGB2YUV IpcRgb2Yuv;
};

// ===== Regions of interest ==================================================

// One region; it has no valid flag, every attribute is read on its own.
struct tagROIChnanelCfgBody
{
    // Sits at offset 0, where the other bodies of this header have their valid flag. Code that
    // takes the first integer of any body as that flag would read the switch of the region
    // instead.
    int32_t Enable = 0;
    int32_t Level = 0;
    int32_t topx = 0;
    int32_t topy = 0;
    int32_t bottomx = 0;
    int32_t bottomy = 0;
};
KST_CFG_SIZE(tagROIChnanelCfgBody, 24);

class CPacketROIChnanelCfg : public TCfgRecord<CPacketROIChnanelCfg, tagROIChnanelCfgBody>
{
    KST_CFG_RECORD(CPacketROIChnanelCfg);
};

struct tagROICfgBody
{
    int32_t m_bValid = 0;
    // The switch of the whole stream, apart from the Enable field that each of its four regions
    // has. The two names differ only in the case of the first letter.
    int32_t enable = 0;
};
KST_CFG_SIZE(tagROICfgBody, 8);

// The four regions of one stream.
class CPacketROICfg : public TCfgRecord<CPacketROICfg, tagROICfgBody>
{
    KST_CFG_RECORD(CPacketROICfg);

public:
    TCfgArray<CPacketROIChnanelCfg, 4> ROICfgChannel;
};

struct tagStreamROIChannelBody
{
    int32_t m_bValid = 0;
    int32_t AreaMinVal = 0;
    int32_t AreaMaxVal = 0;
};
KST_CFG_SIZE(tagStreamROIChannelBody, 12);

class CPacketStreamROIChannel : public TCfgRecord<CPacketStreamROIChannel, tagStreamROIChannelBody>
{
    KST_CFG_RECORD(CPacketStreamROIChannel);

public:
    // Each stream has its own switch and its own four regions, so a channel holds eight regions
    // and the 32 channels together hold 256.
    CPacketROICfg MainSteamROICfg;
    CPacketROICfg SubSteamROICfg;
};

// Element "DevROICfg".
class CPacketStreamROICfgArray : public TCfgRecord<CPacketStreamROICfgArray, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketStreamROICfgArray);

public:
    // Belongs to this class alone. The constant of the same name in CPacketCommonISPExCfgArray is
    // independent, so a new channel count has to be set in both.
    static constexpr uint32_t CHANNELS = 32;
    TCfgArray<CPacketStreamROIChannel, CHANNELS> StreamROIChannel;
};

#undef KST_CFG_AT
} // namespace ZEP_CmdPacket

#endif
