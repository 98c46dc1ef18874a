// Camera picture records and the recorder's per-channel copies of them.
#include "cfginfopacketimage.h"

namespace ZEP_CmdPacket
{
// One table of steps per part; the camera's class is named by itself, the
// recorder's by its container.
#define KST_CFG_IMAGE_DESC(FN, CAMERA, RECORDER, ELEMENT, STEPS)                                              \
    const CfgRecordDesc& FN(bool bOwnName)                                                                     \
    {                                                                                                          \
        static constexpr CfgRecordDesc kCamera = MakeCfgDesc(KST_CFG_NAME(CAMERA), STEPS).Fixed(ELEMENT);      \
        static constexpr CfgRecordDesc kRecorder = MakeCfgDesc(KST_CFG_NAME(RECORDER), STEPS);                 \
        return bOwnName ? kCamera : kRecorder;                                                                 \
    }

namespace
{
using ColorB = tagIPCColorBody;
// Steps name the body struct rather than a packet class, so one table serves both the camera's
// record and the recorder's copy. An entry added here reaches both forms at once. Each attribute
// is a chain step, which means it counts towards whether the record is valid.
constexpr CfgStep kColorSteps[] = {
    KST_CFG_ATTR(ColorB, auto_bright, CFG_CHAIN), KST_CFG_ATTR(ColorB, bright, CFG_CHAIN),
    KST_CFG_ATTR(ColorB, contrast, CFG_CHAIN),    KST_CFG_ATTR(ColorB, saturation, CFG_CHAIN),
    KST_CFG_ATTR(ColorB, chroma, CFG_CHAIN),      KST_CFG_ATTR(ColorB, sharpness, CFG_CHAIN),
};

using ExposureB = tagIPCExposureBody;
constexpr CfgStep kExposureSteps[] = {
    KST_CFG_ATTR(ExposureB, iris_type, CFG_CHAIN),
    KST_CFG_ATTR(ExposureB, exposure_time, CFG_CHAIN),
    KST_CFG_ATTR(ExposureB, gain, CFG_CHAIN),
};

using WhiteBalanceB = tagIPCWhiteBalanceBody;
// Both gains are chain steps like the mode, so they are expected in the document whatever mode is
// set. A document that leaves them out because the mode makes them irrelevant does not give a
// valid record.
constexpr CfgStep kWhiteBalanceSteps[] = {
    KST_CFG_ATTR(WhiteBalanceB, mode, CFG_CHAIN),
    KST_CFG_ATTR(WhiteBalanceB, red_gain, CFG_CHAIN),
    KST_CFG_ATTR(WhiteBalanceB, blue_gain, CFG_CHAIN),
};

using DayNightB = tagIPCDayNightBody;
// A switching time travels as three separate attributes: 18:30:00 is start_hour 18, start_min 30
// and start_sec 0. The zero has to be written too, because validity rests on the attribute being
// there and not on its value.
constexpr CfgStep kDayNightSteps[] = {
    KST_CFG_ATTR(DayNightB, mode, CFG_CHAIN),       KST_CFG_ATTR(DayNightB, start_hour, CFG_CHAIN),
    KST_CFG_ATTR(DayNightB, start_min, CFG_CHAIN),  KST_CFG_ATTR(DayNightB, start_sec, CFG_CHAIN),
    KST_CFG_ATTR(DayNightB, stop_hour, CFG_CHAIN),  KST_CFG_ATTR(DayNightB, stop_min, CFG_CHAIN),
    KST_CFG_ATTR(DayNightB, stop_sec, CFG_CHAIN),
};

using BasicB = tagIPCBasicBody;
constexpr CfgStep kBasicSteps[] = {
    KST_CFG_ATTR(BasicB, anti_flick, CFG_CHAIN), KST_CFG_ATTR(BasicB, tddenoise, CFG_CHAIN),
    KST_CFG_ATTR(BasicB, backlight, CFG_CHAIN),  KST_CFG_ATTR(BasicB, wdr, CFG_CHAIN),
    KST_CFG_ATTR(BasicB, mirror_mode, CFG_CHAIN),
};
} // namespace

// Each use defines a function that picks between two constant descriptors over the same steps.
// IPCColorDesc(true) gives the one fixed to "IPC_Color"; IPCColorDesc(false) gives one without a
// name, which works only inside a container that supplies it. The element strings are part of the
// document format, so "ipc_basic" must keep its lower case although its neighbours begin with
// "IPC_".
KST_CFG_IMAGE_DESC(IPCColorDesc, CPacketIPCColor, CPacketNVRIPCColor, "IPC_Color", kColorSteps)
KST_CFG_IMAGE_DESC(IPCExposureDesc, CPacketIPCExposure, CPacketNVRIPCExposure, "IPC_Exposure", kExposureSteps)
KST_CFG_IMAGE_DESC(IPCWhiteBalanceDesc, CPacketIPCWhiteBalance, CPacketNVRIPCWhiteBalance, "IPC_WhiteBalance",
                   kWhiteBalanceSteps)
KST_CFG_IMAGE_DESC(IPCDayNightDesc, CPacketIPCDayNight, CPacketNVRIPCDayNight, "IPC_DayNight", kDayNightSteps)
KST_CFG_IMAGE_DESC(IPCBasicDesc, CPacketIPCBasic, CPacketNVRIPCBasic, "ipc_basic", kBasicSteps)
#undef KST_CFG_IMAGE_DESC

// The camera's parts bring their own names; declared in another order than written.
const CfgRecordDesc& CPacketIPCISPCfg::Desc()
{
    using C = CPacketIPCISPCfg;
    // Passing nullptr leaves the naming to the part's own fixed element, so Color appears as
    // "IPC_Color". This needs parts that use the camera form of their descriptor. The order of the
    // steps, not that of the members, sets the order in the document.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, Basic, nullptr, CFG_MARK),    KST_CFG_MEMBER(C, Color, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, Exposure, nullptr, CFG_MARK), KST_CFG_MEMBER(C, DayNight, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, WhiteBalance, nullptr, CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketIPCISPCfg), kSteps).Fixed("ipc_isp");
    return kDesc;
}

const CfgRecordDesc& CPacketNVRIPCISPCfg::Desc()
{
    using C = CPacketNVRIPCISPCfg;
    // The recorder forms carry no fixed element, so each part must be given its name here. A
    // nullptr as in the camera's table would leave the part with no name at all.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, Basic, "basic", CFG_MARK),       KST_CFG_MEMBER(C, Color, "color", CFG_MARK),
        KST_CFG_MEMBER(C, Exposure, "exposure", CFG_MARK), KST_CFG_MEMBER(C, DayNight, "daynight", CFG_MARK),
        KST_CFG_MEMBER(C, WhiteBalance, "white_balance", CFG_MARK),
    };
    // No fixed element is set, because this record is itself an entry of a container that names
    // it.
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketNVRIPCISPCfg), kSteps);
    return kDesc;
}

// The six recorder records: one array of 32 channels each.
#define KST_CFG_RECORDER_DESC(C, ELEMENT, ARRAY)                                                      \
    const CfgRecordDesc& C::Desc()                                                                    \
    {                                                                                                 \
        static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, ARRAY, #ARRAY, CFG_MARK)};              \
        static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(C), kSteps).Fixed(ELEMENT);   \
        return kDesc;                                                                                 \
    }

// The array's member name is also its element name, since the macro turns ARRAY into a string.
// Renaming IpcColorChannel in the class would therefore change the document and break the exchange
// with peers that use the old name.
KST_CFG_RECORDER_DESC(CPacketNVRColor, "Nvr_Color", IpcColorChannel)
KST_CFG_RECORDER_DESC(CPacketNVRBasic, "Nvr_Basic", IpcBasicChannel)
KST_CFG_RECORDER_DESC(CPacketNVRExposure, "Nvr_Exposure", IpcExposureChannel)
KST_CFG_RECORDER_DESC(CPacketNVRWhiteBalance, "Nvr_WhiteBalance", IpcWhiteBalanceChannel)
KST_CFG_RECORDER_DESC(CPacketNVRDayNight, "Nvr_DayNight", IpcDayNightChannel)
KST_CFG_RECORDER_DESC(CPacketNVRISPCfg, "Nvr_Isp", IpcIspChannel)
#undef KST_CFG_RECORDER_DESC
} // namespace ZEP_CmdPacket
