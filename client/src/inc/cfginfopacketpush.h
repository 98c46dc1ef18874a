#ifndef KST_CFGINFOPACKETPUSH_H
#define KST_CFGINFOPACKETPUSH_H

// Where each stream of each channel is pushed to over RTMP, with which account,
// and the settings of the dynamic push.

#include <cstdint>

#include "cfginfopacket.h"

namespace ZEP_CmdPacket
{
#define KST_CFG_AT(B, F, OFFSET) static_assert(offsetof(B, F) == (OFFSET), #B "::" #F)

// One stream's push; the host copies this body whole, reserved bytes included.
struct tagRTMPPushCfgBody
{
    int32_t m_bValid = 0;
    uint32_t enable = 0;
    char addr[512] = {};
    char user[64] = {};
    char psw[64] = {};
    uint32_t status = 0;
    char playurl[128] = {};
    uint8_t Reserved[896] = {};
};
KST_CFG_SIZE(tagRTMPPushCfgBody, 1676);
KST_CFG_AT(tagRTMPPushCfgBody, enable, 4);
KST_CFG_AT(tagRTMPPushCfgBody, addr, 8);
KST_CFG_AT(tagRTMPPushCfgBody, user, 520);
KST_CFG_AT(tagRTMPPushCfgBody, psw, 584);
KST_CFG_AT(tagRTMPPushCfgBody, status, 648);
KST_CFG_AT(tagRTMPPushCfgBody, playurl, 652);
KST_CFG_AT(tagRTMPPushCfgBody, Reserved, 780);

class CPacketRTMPPushCfg : public TCfgRecord<CPacketRTMPPushCfg, tagRTMPPushCfgBody>
{
    KST_CFG_RECORD(CPacketRTMPPushCfg);
};

struct tagRTMPPushAllCfgBody
{
    int32_t m_bValid = 0;
    uint8_t support_dyn = 0;
    uint8_t enable_dyn = 0;
    char push_url_server[128] = {};
    uint8_t Reserved[2] = {};
};
KST_CFG_SIZE(tagRTMPPushAllCfgBody, 136);
KST_CFG_AT(tagRTMPPushAllCfgBody, push_url_server, 6);

// Element "RTMPPushCfg": the main stream and five sub streams of 32 channels.
class CPacketRTMPPushAllCfg : public TCfgRecord<CPacketRTMPPushAllCfg, tagRTMPPushAllCfgBody>
{
    KST_CFG_RECORD(CPacketRTMPPushAllCfg);

public:
    static constexpr uint32_t CHANNELS = 32;
    TCfgArray<CPacketRTMPPushCfg, CHANNELS> MainCfg;
    TCfgArray<CPacketRTMPPushCfg, CHANNELS> Sub1Cfg;
    TCfgArray<CPacketRTMPPushCfg, CHANNELS> Sub2Cfg;
    TCfgArray<CPacketRTMPPushCfg, CHANNELS> Sub3Cfg;
    TCfgArray<CPacketRTMPPushCfg, CHANNELS> Sub4Cfg;
    TCfgArray<CPacketRTMPPushCfg, CHANNELS> Sub5Cfg;
};

#undef KST_CFG_AT
} // namespace ZEP_CmdPacket

#endif
