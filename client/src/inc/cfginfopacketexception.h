#ifndef KST_CFGINFOPACKETEXCEPTION_H
#define KST_CFGINFOPACKETEXCEPTION_H

// The table of exception handlers (one handling per trigger, with its pan-tilt-zoom
// actions and four lists of numbers) and the local video menu's settings.

#include <cstdint>

#include "cfginfopacket.h"

namespace ZEP_CmdPacket
{
// ===== Exception handlers ================================================

struct tagPTZHandleChannelExceptionMultiBody
{
    int32_t m_bValid = 0;
    int32_t ptz_ch = 0;
    int32_t ptz_action = 0;
    int32_t ptz_index = 0;
};
KST_CFG_SIZE(tagPTZHandleChannelExceptionMultiBody, 16);

class CPacketPTZHandleChannelExceptionMulti
    : public TCfgRecord<CPacketPTZHandleChannelExceptionMulti, tagPTZHandleChannelExceptionMultiBody>
{
    KST_CFG_RECORD(CPacketPTZHandleChannelExceptionMulti);
};

struct tagHandleExceptionMultiBody
{
    int32_t m_bValid = 0;
    uint32_t HandleType = 0;
};
KST_CFG_SIZE(tagHandleExceptionMultiBody, 8);

// The handling of one trigger.
class CPacketHandleExceptionMulti : public TCfgRecord<CPacketHandleExceptionMulti, tagHandleExceptionMultiBody>
{
    KST_CFG_RECORD(CPacketHandleExceptionMulti);

public:
    static constexpr uint32_t ITEM_COUNT = 32;
    TCfgArray<CPacketPTZHandleChannelExceptionMulti, ITEM_COUNT> PTZHandle;
    TCfgArray<int32_t, ITEM_COUNT> RM;
    TCfgArray<int32_t, ITEM_COUNT> SM;
    TCfgArray<int32_t, ITEM_COUNT> AM;
    TCfgArray<int32_t, ITEM_COUNT> MM;
};

class CPacketAllExceptionHandler : public TCfgRecord<CPacketAllExceptionHandler, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketAllExceptionHandler);

public:
    static constexpr uint32_t TRIGGER_COUNT = 32;
    TCfgArray<CPacketHandleExceptionMulti, TRIGGER_COUNT> Trg;
};

// ===== Video menu =========================================================

struct tagVedioCfgBody
{
    int32_t m_bValid = 0;
    int32_t ScreenSaveTime = 0;
    int32_t MenuAlphaValue = 0;
};
KST_CFG_SIZE(tagVedioCfgBody, 12);

// The screen saver time and the menu's transparency.
class CPacketVedioCfg : public TCfgRecord<CPacketVedioCfg, tagVedioCfgBody>
{
    KST_CFG_RECORD(CPacketVedioCfg);
};
} // namespace ZEP_CmdPacket

#endif
