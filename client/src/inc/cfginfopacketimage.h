#ifndef KST_CFGINFOPACKETIMAGE_H
#define KST_CFGINFOPACKETIMAGE_H

// The picture settings of an IP camera (colour, exposure, white balance, day and
// night switching, basic options), and a recorder's copy of them for each of its
// 32 channels. The recorder's per-channel records carry the same bodies and
// attributes as the camera's, but are named by their containers.

#include <cstdint>

#include "cfginfopacket.h"

namespace ZEP_CmdPacket
{
#define KST_CFG_AT(B, F, OFFSET) static_assert(offsetof(B, F) == (OFFSET), #B "::" #F)

struct tagIPCColorBody
{
    int32_t m_bValid = 0;
    uint8_t auto_bright = 0;
    uint8_t bright = 0;
    uint8_t contrast = 0;
    uint8_t saturation = 0;
    uint8_t chroma = 0;
    uint8_t sharpness = 0;
    uint8_t Reserved[2] = {};
};
KST_CFG_SIZE(tagIPCColorBody, 12);
KST_CFG_AT(tagIPCColorBody, sharpness, 9);

struct tagIPCExposureBody
{
    int32_t m_bValid = 0;
    uint8_t iris_type = 0;
    uint8_t Reserved[3] = {};
    int32_t exposure_time = 0;
    int32_t gain = 0;
};
KST_CFG_SIZE(tagIPCExposureBody, 16);
KST_CFG_AT(tagIPCExposureBody, exposure_time, 8);

struct tagIPCWhiteBalanceBody
{
    int32_t m_bValid = 0;
    uint8_t mode = 0;
    uint8_t red_gain = 0;
    uint8_t blue_gain = 0;
    uint8_t Reserved = 0;
};
KST_CFG_SIZE(tagIPCWhiteBalanceBody, 8);

struct tagIPCDayNightBody
{
    int32_t m_bValid = 0;
    uint8_t mode = 0;
    uint8_t start_hour = 0;
    uint8_t start_min = 0;
    uint8_t start_sec = 0;
    uint8_t stop_hour = 0;
    uint8_t stop_min = 0;
    uint8_t stop_sec = 0;
    uint8_t Reserved = 0;
};
KST_CFG_SIZE(tagIPCDayNightBody, 12);
KST_CFG_AT(tagIPCDayNightBody, stop_sec, 10);

struct tagIPCBasicBody
{
    int32_t m_bValid = 0;
    uint8_t anti_flick = 0;
    uint8_t tddenoise = 0;
    uint8_t backlight = 0;
    uint8_t wdr = 0;
    uint8_t mirror_mode = 0;
    uint8_t Reserved[3] = {};
};
KST_CFG_SIZE(tagIPCBasicBody, 12);
KST_CFG_AT(tagIPCBasicBody, mirror_mode, 8);

// The steps of the five parts, shared by the camera's and the recorder's classes.
const CfgRecordDesc& IPCColorDesc(bool bOwnName);
const CfgRecordDesc& IPCExposureDesc(bool bOwnName);
const CfgRecordDesc& IPCWhiteBalanceDesc(bool bOwnName);
const CfgRecordDesc& IPCDayNightDesc(bool bOwnName);
const CfgRecordDesc& IPCBasicDesc(bool bOwnName);

// A part of the picture settings; OWN_NAME: it brings its own element name.
#define KST_CFG_IMAGE_PART(C, BODY, DESC, OWN_NAME) \
    class C : public TCfgRecord<C, BODY>            \
    {                                               \
        KST_CFG_RECORD(C) { return DESC(OWN_NAME); } \
    }

KST_CFG_IMAGE_PART(CPacketIPCColor, tagIPCColorBody, IPCColorDesc, true);
KST_CFG_IMAGE_PART(CPacketIPCExposure, tagIPCExposureBody, IPCExposureDesc, true);
KST_CFG_IMAGE_PART(CPacketIPCWhiteBalance, tagIPCWhiteBalanceBody, IPCWhiteBalanceDesc, true);
KST_CFG_IMAGE_PART(CPacketIPCDayNight, tagIPCDayNightBody, IPCDayNightDesc, true);
KST_CFG_IMAGE_PART(CPacketIPCBasic, tagIPCBasicBody, IPCBasicDesc, true);

KST_CFG_IMAGE_PART(CPacketNVRIPCColor, tagIPCColorBody, IPCColorDesc, false);
KST_CFG_IMAGE_PART(CPacketNVRIPCExposure, tagIPCExposureBody, IPCExposureDesc, false);
KST_CFG_IMAGE_PART(CPacketNVRIPCWhiteBalance, tagIPCWhiteBalanceBody, IPCWhiteBalanceDesc, false);
KST_CFG_IMAGE_PART(CPacketNVRIPCDayNight, tagIPCDayNightBody, IPCDayNightDesc, false);
KST_CFG_IMAGE_PART(CPacketNVRIPCBasic, tagIPCBasicBody, IPCBasicDesc, false);

#undef KST_CFG_IMAGE_PART

// Element "ipc_isp": the five parts of a camera.
class CPacketIPCISPCfg : public TCfgRecord<CPacketIPCISPCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketIPCISPCfg);

public:
    CPacketIPCWhiteBalance WhiteBalance;
    CPacketIPCColor Color;
    CPacketIPCExposure Exposure;
    CPacketIPCDayNight DayNight;
    CPacketIPCBasic Basic;
};

// The five parts of one recorder channel (items "IpcIspChannel_%d").
class CPacketNVRIPCISPCfg : public TCfgRecord<CPacketNVRIPCISPCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketNVRIPCISPCfg);

public:
    CPacketNVRIPCWhiteBalance WhiteBalance;
    CPacketNVRIPCColor Color;
    CPacketNVRIPCExposure Exposure;
    CPacketNVRIPCDayNight DayNight;
    CPacketNVRIPCBasic Basic;
};

static constexpr uint32_t CFG_RECORDER_CHANNELS = 32;

class CPacketNVRColor : public TCfgRecord<CPacketNVRColor, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketNVRColor);

public:
    TCfgArray<CPacketNVRIPCColor, CFG_RECORDER_CHANNELS> IpcColorChannel;
};

class CPacketNVRBasic : public TCfgRecord<CPacketNVRBasic, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketNVRBasic);

public:
    TCfgArray<CPacketNVRIPCBasic, CFG_RECORDER_CHANNELS> IpcBasicChannel;
};

class CPacketNVRExposure : public TCfgRecord<CPacketNVRExposure, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketNVRExposure);

public:
    TCfgArray<CPacketNVRIPCExposure, CFG_RECORDER_CHANNELS> IpcExposureChannel;
};

class CPacketNVRWhiteBalance : public TCfgRecord<CPacketNVRWhiteBalance, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketNVRWhiteBalance);

public:
    TCfgArray<CPacketNVRIPCWhiteBalance, CFG_RECORDER_CHANNELS> IpcWhiteBalanceChannel;
};

class CPacketNVRDayNight : public TCfgRecord<CPacketNVRDayNight, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketNVRDayNight);

public:
    TCfgArray<CPacketNVRIPCDayNight, CFG_RECORDER_CHANNELS> IpcDayNightChannel;
};

// Element "Nvr_Isp": the five parts of every channel.
class CPacketNVRISPCfg : public TCfgRecord<CPacketNVRISPCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketNVRISPCfg);

public:
    TCfgArray<CPacketNVRIPCISPCfg, CFG_RECORDER_CHANNELS> IpcIspChannel;
};

#undef KST_CFG_AT
} // namespace ZEP_CmdPacket

#endif
