// The user area of the configuration translation (get 121, set 122): the whole user
// configuration, the three user actions, the users online, and the white and black
// address lists, with their host forms (kestrioncfguser.h).
#include <cstddef>
#include <cstring>

#include "cfginfopacket.h"
#include "cfginfopacketuser.h"
#include "cfginfotranslation.h"
#include "kestrion.h"
#include "serializexml/serializexml.h"

namespace ZEP_CmdPacket {
namespace {

// ---- forms ----------------------------------------------------------------------------------

static_assert(sizeof(tagQKUserBody) == sizeof(KestrionCfgUserEntry), "a user entry is the account's own copy");
constexpr CfgHostField kUserEntryFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgUserEntry))};
KST_CFG_FORM(kFormUserEntry, CPacketQKUser, sizeof(KestrionCfgUserEntry), kUserEntryFields);

constexpr CfgHostField kTimeFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgTime))};
KST_CFG_FORM(kFormTime, CPacketTime, sizeof(KestrionCfgTime), kTimeFields);

// An online entry as a get fills it: the body lies as the host's up to the address.
static_assert(offsetof(tagUserOnlineBody, Bitrate) == offsetof(KestrionCfgUserOnline, LoginTime),
              "an online entry's body up to its address lies as the host's");
constexpr CfgHostField kOnlineFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, offsetof(KestrionCfgUserOnline, LoginTime)),
    KST_CFG_HOST_RECORD(CPacketUserOnline, LoginTime, offsetof(KestrionCfgUserOnline, LoginTime), kFormTime),
    KST_CFG_HOST_NUMBER(tagUserOnlineBody, Bitrate, offsetof(KestrionCfgUserOnline, Bitrate)),
};
KST_CFG_FORM(kFormOnline, CPacketUserOnline, sizeof(KestrionCfgUserOnline), kOnlineFields);

// An online entry as a set sends it (selector 0x10): "Connect" is the hook's, and
// "ProtocolID", "IPAddress" and "Bitrate" keep their defaults.
constexpr CfgHostField kOnlineSetFields[] = {
    KST_CFG_HOST_NUMBER(tagUserOnlineBody, m_bValid, offsetof(KestrionCfgUserOnline, Valid)),
    KST_CFG_HOST_NUMBER(tagUserOnlineBody, Remote, offsetof(KestrionCfgUserOnline, Remote)),
    KST_CFG_HOST_NUMBER(tagUserOnlineBody, UserID, offsetof(KestrionCfgUserOnline, UserID)),
    KST_CFG_HOST_TEXT(tagUserOnlineBody, UserName, offsetof(KestrionCfgUserOnline, UserName)),
    KST_CFG_HOST_RECORD(CPacketUserOnline, LoginTime, offsetof(KestrionCfgUserOnline, LoginTime), kFormTime),
};
KST_CFG_FORM(kFormOnlineSet, CPacketUserOnline, sizeof(KestrionCfgUserOnline), kOnlineSetFields);

constexpr CfgHostField kOnlineListFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketUserOnlineCfg, UserOnlineArrary, offsetof(KestrionCfgUserOnlineList, Users), kFormOnline,
                       CPacketUserOnlineCfg::USER_COUNT, sizeof(KestrionCfgUserOnline)),
};
KST_CFG_FORM(kFormOnlineList, CPacketUserOnlineCfg, sizeof(KestrionCfgUserOnlineList), kOnlineListFields);

static_assert(sizeof(tagWhiteIPBody) == sizeof(KestrionCfgIPItem), "white-list item");
static_assert(sizeof(tagBlackIPBody) == sizeof(KestrionCfgIPItem), "black-list item");
static_assert(sizeof(tagIPEnableBody) == sizeof(KestrionCfgIPEnable), "list switch");
constexpr CfgHostField kItemFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgIPItem))};
KST_CFG_FORM(kFormWhiteIP, CPacketWhiteIP, sizeof(KestrionCfgIPItem), kItemFields);
KST_CFG_FORM(kFormBlackIP, CPacketBlackIP, sizeof(KestrionCfgIPItem), kItemFields);
constexpr CfgHostField kEnableFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgIPEnable))};
KST_CFG_FORM(kFormWhiteIPEnable, CPacketWhiteIPEnable, sizeof(KestrionCfgIPEnable), kEnableFields);
KST_CFG_FORM(kFormBlackIPEnable, CPacketBlackIPEnable, sizeof(KestrionCfgIPEnable), kEnableFields);

// The black list has no valid flag of its own: its form is its two members.
constexpr CfgHostField kBlackListFields[] = {
    KST_CFG_HOST_ARRAY(CPacketBlackIPList, BlackIP, offsetof(KestrionCfgBlackIPList, BlackIP), kFormBlackIP,
                       CPacketBlackIPList::ADDRESS_COUNT, sizeof(KestrionCfgIPItem)),
    KST_CFG_HOST_RECORD(CPacketBlackIPList, BlackIPEnable, offsetof(KestrionCfgBlackIPList, BlackIPEnable),
                        kFormBlackIPEnable),
};
KST_CFG_FORM(kFormBlackList, CPacketBlackIPList, sizeof(KestrionCfgBlackIPList), kBlackListFields);

// The whole configuration: the online part travels on get only (a set clears the
// list's flag in its hook, so the list goes out empty).
constexpr CfgHostField kUserCfgFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_ARRAY(CPacketUserCfg, zuserlst, offsetof(KestrionCfgUser, Users), kFormUserEntry,
                       CPacketUserCfg::USER_COUNT, sizeof(KestrionCfgUserEntry)),
    KST_CFG_HOST_RECORD(CPacketUserCfg, UserOnlineCfg, offsetof(KestrionCfgUser, OnlineValid), kFormOnlineList,
                        CFG_WAY_GET),
    KST_CFG_HOST_ARRAY(CPacketUserCfg, WhiteIP, offsetof(KestrionCfgUser, WhiteIP), kFormWhiteIP,
                       CPacketBlackIPList::ADDRESS_COUNT, sizeof(KestrionCfgIPItem)),
    KST_CFG_HOST_RECORD(CPacketUserCfg, WhiteIPEnable, offsetof(KestrionCfgUser, WhiteIPEnable), kFormWhiteIPEnable),
};
KST_CFG_FORM(kFormUserCfg, CPacketUserCfg, sizeof(KestrionCfgUser), kUserCfgFields);

// ---- hooks ----------------------------------------------------------------------------------

void UserCfgHook(CfgCall& call, ECfgRowStage eStage)
{
    if (!call.get && eStage == CFG_ROW_BEFORE && call.record != nullptr)
        static_cast<CPacketUserCfg*>(call.record)->UserOnlineCfg.m_Body.m_bValid = 0;
}

void UserOnlineHook(CfgCall& call, ECfgRowStage eStage)
{
    if (!call.get && eStage == CFG_ROW_BEFORE && call.record != nullptr)
        static_cast<CPacketUserOnline*>(call.record)->m_Body.Connect = 0;
}

// The white list alone travels as an array element of its own, which no record
// holds: the hook does the whole row. A get writes 1 into the first word whatever
// the decode gave; a set does not read that word.
void WhiteIPArrayHook(CfgCall& call, ECfgRowStage eStage)
{
    if (eStage != CFG_ROW_BEFORE)
        return;
    CWhiteIPArray array;
    array.SetCaption("WhiteIPArray");
    uint8_t* pHost = reinterpret_cast<uint8_t*>(call.body.m_acConfig);
    const uint32_t kList = offsetof(KestrionCfgUser, WhiteIP);
    if (call.get) {
        call.archive.Serialize(array);
        const uint32_t dwValid = 1;
        std::memcpy(pHost, &dwValid, sizeof(dwValid));
        for (int32_t i = 0; i < static_cast<int32_t>(CPacketBlackIPList::ADDRESS_COUNT); ++i)
            CfgCopyForm(kFormWhiteIP, array[i], pHost + kList + i * sizeof(KestrionCfgIPItem), true);
    } else {
        for (int32_t i = 0; i < static_cast<int32_t>(CPacketBlackIPList::ADDRESS_COUNT); ++i)
            CfgCopyForm(kFormWhiteIP, array[i], pHost + kList + i * sizeof(KestrionCfgIPItem), false);
        call.archive.Serialize(array);
    }
}

// ---- rows -----------------------------------------------------------------------------------

#define KST_USER_ROW(GET, SET, SELECTOR, INDEX, MAKE, CAPTION, FORM, HOOK) \
    CfgRow { (GET), (SET), (SELECTOR), (INDEX), (MAKE), (CAPTION), (FORM), (HOOK) }

constexpr CfgRow kRows[] = {
    KST_USER_ROW(121, 122, CFG_SELECTOR_ALL, CFG_STATIC_USER_CFG, nullptr, nullptr, &kFormUserCfg, &UserCfgHook),
    KST_CFG_ROW_STATIC(0, 122, 0x1, CFG_STATIC_QK_USER_1, "UserInfoRight", kFormUserEntry),
    KST_CFG_ROW_STATIC(0, 122, 0x2, CFG_STATIC_QK_USER_2, "CreateUser", kFormUserEntry),
    KST_CFG_ROW_STATIC(0, 122, 0x4, CFG_STATIC_QK_USER_3, "RemoveUser", kFormUserEntry),
    KST_CFG_ROW_LOCAL(121, 0, 0x8, CPacketUserOnlineCfg, nullptr, kFormOnlineList),
    KST_USER_ROW(0, 122, 0x10, CFG_STATIC_NONE, &CfgMake<CPacketUserOnline>, "UserOnline", &kFormOnlineSet,
                 &UserOnlineHook),
    KST_CFG_ROW_LOCAL(121, 122, 0x20, CPacketWhiteIPEnable, nullptr, kFormWhiteIPEnable),
    KST_USER_ROW(121, 122, 0x40, CFG_STATIC_NONE, nullptr, nullptr, nullptr, &WhiteIPArrayHook),
    KST_CFG_ROW_LOCAL(121, 122, 0x80, CPacketBlackIPList, nullptr, kFormBlackList),
};

#undef KST_USER_ROW

constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_USER_CFG, CPacketUserCfg),
    KST_CFG_STATIC(CFG_STATIC_QK_USER_1, CPacketQKUser),
    KST_CFG_STATIC(CFG_STATIC_QK_USER_2, CPacketQKUser),
    KST_CFG_STATIC(CFG_STATIC_QK_USER_3, CPacketQKUser),
};

} // namespace

KST_CFG_AREA_DEFINE(User, kRows, kStatics);

} // namespace ZEP_CmdPacket
