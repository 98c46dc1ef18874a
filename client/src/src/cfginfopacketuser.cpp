// The address-filter records, the users online, the second form of a user
// account (password, address limits, rights) and the whole user configuration.
#include <cstdio>
#include <cstring>

#include "cfginfopacketuser.h"

namespace ZEP_CmdPacket
{
namespace
{
// Sizes the value array and bounds the copy loop. The two format strings below spell out six
// numbers by hand and must change with it.
constexpr int kMacBytes = 6;

// "LimitMac" travels as six decimal numbers separated by single blanks; a number
// keeps its low 8 bits, one the text does not supply leaves its byte 0.
void UserInfoHook(IPacketBase& self, ECfgStage eStage, bool, bool bComplete)
{
    // The cast holds because only CPacketUserInfo::Desc() installs this hook.
    CPacketUserInfo& record = static_cast<CPacketUserInfo&>(self);
    // The steps read and write the text in the scratch area, while the body holds the six bytes;
    // this hook converts between them.
    char* pszText = record.m_Scratch.LimitMac;
    uint8_t* pbyMac = record.m_Body.LimitMac;
    if (eStage == CFG_STAGE_BEGIN)
    {
        // Clears text left from an earlier run, so that a document without "LimitMac" cannot bring
        // back the previous address.
        memset(pszText, 0, sizeof(record.m_Scratch.LimitMac));
    }
    else if (eStage == CFG_STAGE_DECODED)
    {
        // An incomplete record leaves the address bytes in the body untouched.
        if (!bComplete)
            return;
        int anValue[kMacBytes] = {};
        // The guard needs a name: an unnamed temporary would end at the semicolon, before the
        // conversion it is meant to cover.
        const ZEP_SerializeObject::CXmlCLocaleScope scope;
        // sscanf returns how many numbers it converted, or a negative EOF for empty text; in that
        // case the loop below does not run. "0 17 34" gives 3, so only the first three bytes are
        // written.
        const int nRead = sscanf(pszText, "%d %d %d %d %d %d", &anValue[0], &anValue[1], &anValue[2], &anValue[3],
                                 &anValue[4], &anValue[5]);
        // Going through uint32_t makes the cut to 8 bits well defined for negative numbers as
        // well: 300 is 0x12C and becomes 0x2C = 44, and -1 becomes 255.
        for (int i = 0; i < nRead && i < kMacBytes; ++i)
            pbyMac[i] = static_cast<uint8_t>(static_cast<uint32_t>(anValue[i]) & 0xFFu);
    }
    else
    {
        const ZEP_SerializeObject::CXmlCLocaleScope scope;
        // Any stage other than begin and decoded rebuilds the text from the bytes: 00 1A 2B 3C 4D
        // 5E becomes "0 26 43 60 77 94". The longest result is six three-digit numbers and five
        // blanks, 23 characters and the terminator.
        snprintf(pszText, sizeof(record.m_Scratch.LimitMac), "%d %d %d %d %d %d", pbyMac[0], pbyMac[1], pbyMac[2],
                 pbyMac[3], pbyMac[4], pbyMac[5]);
    }
}
} // namespace

const CfgRecordDesc& CPacketWhiteIP::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagWhiteIPBody, dwWhiteIP, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketWhiteIP), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketWhiteIPEnable::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagIPEnableBody, Enable, CFG_CHAIN)};
    // This switch and the black list's share the body type tagIPEnableBody, so the fixed name is
    // what tells the two apart in the document.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketWhiteIPEnable), kSteps).Fixed("WhiteIPEnable");
    return kDesc;
}

const CfgRecordDesc& CPacketBlackIP::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagBlackIPBody, dwBlackIP, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketBlackIP), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketBlackIPEnable::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagIPEnableBody, Enable, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketBlackIPEnable), kSteps).Fixed("BlackIPEnable");
    return kDesc;
}

const CfgRecordDesc& CPacketBlackIPList::Desc()
{
    using C = CPacketBlackIPList;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, BlackIP, "BlackIP", CFG_OPTIONAL),
        KST_CFG_MEMBER(C, BlackIPEnable, nullptr, CFG_OPTIONAL),
    };
    // Both members are optional, and the list is Unflagged with CFG_RESET_NONE, unlike
    // CPacketUserOnlineCfg and CPacketUserCfg, which use CFG_RESET_FLAGS. Do not copy those
    // settings here without checking how callers judge the list.
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketBlackIPList), kSteps)
                                               .Fixed("BlackIPList")
                                               .Unflagged()
                                               .Reset(CFG_RESET_NONE);
    return kDesc;
}

// The login time is required: without it the group stops before "Bitrate".
const CfgRecordDesc& CPacketUserOnline::Desc()
{
    using B = tagUserOnlineBody;
    using C = CPacketUserOnline;
    // LoginTime is a nested record in the middle of the attribute chain. Moving it would change
    // which attributes depend on it.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Remote, CFG_CHAIN),     KST_CFG_ATTR(B, Connect, CFG_CHAIN),
        KST_CFG_ATTR(B, UserID, CFG_CHAIN),     KST_CFG_ATTR(B, ProtocolID, CFG_CHAIN),
        KST_CFG_ATTR(B, UserName, CFG_CHAIN),   KST_CFG_ATTR(B, IPAddress, CFG_CHAIN),
        KST_CFG_MEMBER(C, LoginTime, "LoginTime", CFG_CHAIN), KST_CFG_ATTR(B, Bitrate, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketUserOnline), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketUserOnlineCfg::Desc()
{
    using C = CPacketUserOnlineCfg;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, UserOnlineArrary, "UserOnlineArrary", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketUserOnlineCfg), kSteps).Fixed("UserOnlineCfg").Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketUserEnable::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagUserEnableBody, Enable, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketUserEnable), kSteps).Fixed("UserEnable");
    return kDesc;
}

const CfgRecordDesc& CPacketUserInfo::Desc()
{
    using B = tagUserInfoBody;
    using S = tagUserInfoScratch;
    // LimitMac names the scratch structure and CFG_SPACE_SCRATCH, so this step moves only text.
    // The bytes in the body are reached through UserInfoHook alone; without the hook they would
    // neither be filled nor sent.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Password, CFG_CHAIN),
        KST_CFG_ATTR(S, LimitMac, CFG_CHAIN, CFG_BOTH, 0, CFG_SPACE_SCRATCH),
        KST_CFG_ATTR(B, LimitIP, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketUserInfo), kSteps).Fixed("UserInfo").Hook(UserInfoHook);
    return kDesc;
}

CPacketUserInfo::~CPacketUserInfo()
{
    // The body holds the password. explicit_bzero is used because a compiler may drop a plain
    // memset on an object that is about to end.
    explicit_bzero(&m_Body, sizeof(m_Body));
}

const CfgRecordDesc& CPacketUserRight::Desc()
{
    using C = CPacketUserRight;
    // The three arrays are chained, so their order matters and a later one depends on those before
    // it. The parts of CPacketUser are optional instead and do not depend on each other.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, ChannelRightArray, "ChannelRightArray", CFG_CHAIN),
        KST_CFG_MEMBER(C, LocalRightArray, "LocalRightArray", CFG_CHAIN),
        KST_CFG_MEMBER(C, RemoteRightArray, "RemoteRightArray", CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketUserRight), kSteps).Fixed("UserRight");
    return kDesc;
}

// The name decides the valid flag; the three parts are read whatever it gave.
const CfgRecordDesc& CPacketUser::Desc()
{
    using C = CPacketUser;
    // The three parts carry null names because UserRight, UserInfo and UserEnable each fix their
    // own name in their description.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(tagUserBody, UserName, CFG_CHAIN),
        KST_CFG_MEMBER(C, UserRight, nullptr, CFG_OPTIONAL),
        KST_CFG_MEMBER(C, UserInfo, nullptr, CFG_OPTIONAL),
        KST_CFG_MEMBER(C, UserEnable, nullptr, CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketUser), kSteps);
    return kDesc;
}
// Each member found makes the whole configuration valid.
const CfgRecordDesc& CPacketUserCfg::Desc()
{
    using C = CPacketUserCfg;
    // WorkMode, zuserlst and WhiteIP get their names here; the two members with a null name bring
    // the fixed names "UserOnlineCfg" and "WhiteIPEnable".
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, WorkMode, "WorkMode", CFG_MARK),
        KST_CFG_MEMBER(C, zuserlst, "zuserlst", CFG_MARK),
        KST_CFG_MEMBER(C, UserOnlineCfg, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, WhiteIP, "WhiteIP", CFG_MARK),
        KST_CFG_MEMBER(C, WhiteIPEnable, nullptr, CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketUserCfg), kSteps).Fixed("UserCfg").Reset(CFG_RESET_FLAGS);
    return kDesc;
}
} // namespace ZEP_CmdPacket
