#ifndef KST_CFGINFOPACKETUSER_H
#define KST_CFGINFOPACKETUSER_H

// The user and address-filter records: the white and black lists of addresses,
// the users online, the second form of a user account with its rights, and the
// whole user configuration that holds the accounts, the online list and the white
// list.

#include <cstdint>

#include "cfginfopacket.h"
#include "cfginfopacketdevice.h"

namespace ZEP_CmdPacket
{
#define KST_CFG_AT(B, F, OFFSET) static_assert(offsetof(B, F) == (OFFSET), #B "::" #F)

// ===== Address filters ===================================================

struct tagWhiteIPBody
{
    int32_t m_bValid = 0;
    uint32_t dwWhiteIP = 0; // an IPv4 address as one number
};
KST_CFG_SIZE(tagWhiteIPBody, 8);

class CPacketWhiteIP : public TCfgRecord<CPacketWhiteIP, tagWhiteIPBody>
{
    KST_CFG_RECORD(CPacketWhiteIP);
};

struct tagIPEnableBody
{
    int32_t m_bValid = 0;
    int32_t Enable = 0;
};
KST_CFG_SIZE(tagIPEnableBody, 8);

class CPacketWhiteIPEnable : public TCfgRecord<CPacketWhiteIPEnable, tagIPEnableBody>
{
    KST_CFG_RECORD(CPacketWhiteIPEnable);
};

struct tagBlackIPBody
{
    int32_t m_bValid = 0;
    uint32_t dwBlackIP = 0;
};
KST_CFG_SIZE(tagBlackIPBody, 8);

class CPacketBlackIP : public TCfgRecord<CPacketBlackIP, tagBlackIPBody>
{
    KST_CFG_RECORD(CPacketBlackIP);
};

class CPacketBlackIPEnable : public TCfgRecord<CPacketBlackIPEnable, tagIPEnableBody>
{
    KST_CFG_RECORD(CPacketBlackIPEnable);
};

// The black list with its switch; it has no valid flag and always writes.
class CPacketBlackIPList : public TCfgRecord<CPacketBlackIPList, tagCfgNoBody>
{
    KST_CFG_RECORD(CPacketBlackIPList);

public:
    static constexpr uint32_t ADDRESS_COUNT = 10;
    TCfgArray<CPacketBlackIP, ADDRESS_COUNT> BlackIP;
    CPacketBlackIPEnable BlackIPEnable;
};

// The white list as the translation exchanges it alone.
using CWhiteIPArray = TCfgArray<CPacketWhiteIP, CPacketBlackIPList::ADDRESS_COUNT>;

// ===== Users online ======================================================

struct tagUserOnlineBody
{
    int32_t m_bValid = 0;
    int32_t Remote = -1;
    int32_t Connect = -1;
    uint32_t UserID = 0xFFFFFFFFu;
    uint32_t ProtocolID = 0xFFFFFFFFu;
    char UserName[64] = {};
    uint32_t IPAddress = 0xFFFFFFFFu; // the address as one number
    uint32_t Bitrate = 0xFFFFFFFFu;
};
KST_CFG_SIZE(tagUserOnlineBody, 92);
KST_CFG_AT(tagUserOnlineBody, UserName, 20);
KST_CFG_AT(tagUserOnlineBody, IPAddress, 84);

// One logged-in user; its login time is a required member.
class CPacketUserOnline : public TCfgRecord<CPacketUserOnline, tagUserOnlineBody>
{
    KST_CFG_RECORD(CPacketUserOnline);

public:
    CPacketTime LoginTime;
};

class CPacketUserOnlineCfg : public TCfgRecord<CPacketUserOnlineCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketUserOnlineCfg);

public:
    static constexpr uint32_t USER_COUNT = 16;
    TCfgArray<CPacketUserOnline, USER_COUNT> UserOnlineArrary;
};

// ===== A user account in its second form ==================================

struct tagUserEnableBody
{
    int32_t m_bValid = 0;
    int32_t Enable = 0;
};
KST_CFG_SIZE(tagUserEnableBody, 8);

class CPacketUserEnable : public TCfgRecord<CPacketUserEnable, tagUserEnableBody>
{
    KST_CFG_RECORD(CPacketUserEnable);
};

struct tagUserInfoBody
{
    int32_t m_bValid = 0;
    char Password[64] = {};
    uint8_t LimitMac[6] = {};
    char LimitIP[16] = {};
    uint8_t Reserved[2] = {};
};
KST_CFG_SIZE(tagUserInfoBody, 92);
KST_CFG_AT(tagUserInfoBody, LimitMac, 68);
KST_CFG_AT(tagUserInfoBody, LimitIP, 74);

struct tagUserInfoScratch
{
    char LimitMac[30] = {}; // the six bytes as "%d %d %d %d %d %d"
};

// The password and address limits of an account; the password is wiped when the
// record goes.
class CPacketUserInfo : public TCfgRecord<CPacketUserInfo, tagUserInfoBody, tagUserInfoScratch>
{
    KST_CFG_RECORD(CPacketUserInfo);

public:
    ~CPacketUserInfo() override;
};

class CPacketUserRight : public TCfgRecord<CPacketUserRight, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketUserRight);

public:
    static constexpr uint32_t RIGHT_COUNT = 32;
    TCfgArray<int32_t, RIGHT_COUNT> ChannelRightArray;
    TCfgArray<int32_t, RIGHT_COUNT> LocalRightArray;
    TCfgArray<int32_t, RIGHT_COUNT> RemoteRightArray;
};

struct tagUserBody
{
    int32_t m_bValid = 0;
    char UserName[64] = {};
};
KST_CFG_SIZE(tagUserBody, 68);

class CPacketUser : public TCfgRecord<CPacketUser, tagUserBody>
{
    KST_CFG_RECORD(CPacketUser);

public:
    CPacketUserRight UserRight;
    CPacketUserInfo UserInfo;
    CPacketUserEnable UserEnable;
};

// ===== The whole user configuration ======================================

class CPacketUserCfg : public TCfgRecord<CPacketUserCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketUserCfg);

public:
    static constexpr uint32_t USER_COUNT = 16;
    CPacketWorkMode WorkMode;
    TCfgArray<CPacketQKUser, USER_COUNT> zuserlst;
    CPacketUserOnlineCfg UserOnlineCfg;
    CWhiteIPArray WhiteIP;
    CPacketWhiteIPEnable WhiteIPEnable;
};

#undef KST_CFG_AT
} // namespace ZEP_CmdPacket

#endif
