// Network address, service, wireless, aggregate and management records, and the
// first wired card.
#include <cstring>

#include "cfginfopacket.h"

namespace ZEP_CmdPacket
{
namespace
{
// The Reserve words travel through the staging array. Its values start from 0 at
// every decode, so a Reserve_k missing from the document gives 0, never what an
// earlier document left there.
void UPNPHook(IPacketBase& self, ECfgStage eStage, bool bDecode, bool)
{
    // The cast is unchecked, so this hook may be attached only to the descriptor of
    // CPacketUPNPCfg.
    CPacketUPNPCfg& record = static_cast<CPacketUPNPCfg&>(self);
    // The count follows the body's array: four int32_t words would give 16 / 4 = 4. The staging
    // array must hold at least that many entries, because the loops below index it up to this
    // count.
    constexpr int32_t kWords = static_cast<int32_t>(sizeof(record.m_Body.Reserve) / sizeof(record.m_Body.Reserve[0]));
    if (eStage == CFG_STAGE_BEGIN)
    {
        // Clearing is needed for a decode only. On an encode, the last branch overwrites every
        // word that is taken from the body.
        if (bDecode)
            record.m_Staging.SetAllValue(0);
    }
    else if (eStage == CFG_STAGE_DECODED)
    {
        // The steps have filled only the staging array by now. Without this copy the values read
        // would never reach the body, which is what users of the record see.
        for (int32_t i = 0; i < kWords; ++i)
            record.m_Body.Reserve[i] = record.m_Staging[i];
    }
    else
    {
        // Reached for any stage other than the begin and decoded ones. It brings the staging array
        // up to date from the body, so that changes a caller made to Reserve are the values
        // written.
        for (int32_t i = 0; i < kWords; ++i)
            record.m_Staging[i] = record.m_Body.Reserve[i];
    }
}

// The position in this array is the group number used as the last argument of a step: 0 for the
// main settings, 1 for the second card, 2 for the route. Reordering the entries would attach each
// group's result to the wrong flag.
constexpr uint32_t kEth0Flags[] = {offsetof(tagQKEth0NetBody, m_bValid), offsetof(tagQKEth0NetBody, m_bSecValid),
                                   offsetof(tagQKEth0NetBody, m_bRouteValid)};
} // namespace

const CfgRecordDesc& CPacketDDNS::Desc()
{
    using B = tagDDNSBody;
    // Chain steps cover the state as well as the settings, so a sender has to include DdnsState
    // even when it only wants to change the account or the port.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, DdnsEnable, CFG_CHAIN),   KST_CFG_ATTR(B, DdnsState, CFG_CHAIN),
        KST_CFG_ATTR(B, ProtocolName, CFG_CHAIN), KST_CFG_ATTR(B, UserName, CFG_CHAIN),
        KST_CFG_ATTR(B, UserPassword, CFG_CHAIN), KST_CFG_ATTR(B, DomainName, CFG_CHAIN),
        KST_CFG_ATTR(B, RegisterPort, CFG_CHAIN), KST_CFG_ATTR(B, AutoRegIntervals, CFG_CHAIN),
    };
    // Without a fixed element, the record takes the name "DDNS" from CPacketDDNSCfg.
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDDNS), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketDDNSCfg::Desc()
{
    using B = tagDDNSCfgBody;
    using C = CPacketDDNSCfg;
    // Validity rests on the count and the switch; the entries are optional, so a configuration
    // with no service listed is still valid. Nothing in this table derives DdnsProtocolCount from
    // the entries, so whoever fills the record must set it to match them.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, DdnsProtocolCount, CFG_CHAIN),
        KST_CFG_ATTR(B, Enable, CFG_CHAIN),
        KST_CFG_MEMBER(C, DDNS, "DDNS", CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDDNSCfg), kSteps).Fixed("DDNSCfg");
    return kDesc;
}

const CfgRecordDesc& CPacketPPPoECfg::Desc()
{
    using B = tagPPPoECfgBody;
    // Steps run in the order listed, which puts the password before the user name in the written
    // document.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, PPPoEEnable, CFG_CHAIN),
        KST_CFG_ATTR(B, PPPoEPassword, CFG_CHAIN),
        KST_CFG_ATTR(B, PPPoEUser, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketPPPoECfg), kSteps).Fixed("PPPoECfg");
    return kDesc;
}

const CfgRecordDesc& CPacketPPPoEIF::Desc()
{
    using B = tagPPPoEIFBody;
    // This is the reported side of the PPPoE connection, with its state and addresses. It is kept
    // apart from the account settings in "PPPoECfg", so either can be sent without the other.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, PPPoEState, CFG_CHAIN),
        KST_CFG_ATTR(B, PPPoEIP, CFG_CHAIN),
        KST_CFG_ATTR(B, PPPoESubnetMask, CFG_CHAIN),
        KST_CFG_ATTR(B, PPPoEGateway, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketPPPoEIF), kSteps).Fixed("PPPoEIF");
    return kDesc;
}

const CfgRecordDesc& CPacketDHCPCfg::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagDHCPCfgBody, DhcpEnable, CFG_CHAIN)};
    // The name is left to the container, which allows the record to be used under a card-specific
    // element such as "WIFIDHCPCfg".
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDHCPCfg), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketDHCPState::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagDHCPStateBody, DhcpState, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDHCPState), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketDNSCfg::Desc()
{
    using B = tagDNSCfgBody;
    // Both servers are chain steps, so a document with only a primary server does not give a valid
    // record; the secondary attribute has to be present as well.
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(B, PrimaryDNS, CFG_CHAIN), KST_CFG_ATTR(B, SecondaryDNS, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDNSCfg), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketNetEth::Desc()
{
    using B = tagNetEthBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, IPAddress, CFG_CHAIN),
        KST_CFG_ATTR(B, SubnetMask, CFG_CHAIN),
        KST_CFG_ATTR(B, Gateway, CFG_CHAIN),
        KST_CFG_ATTR(B, MacAddress, CFG_CHAIN),
    };
    // No element is fixed here; CPacketNetCfg, for example, passes "WIFINetEth" for the wireless
    // card's addresses.
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketNetEth), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketUPNPCfg::Desc()
{
    using B = tagUPNPCfgBody;
    using C = CPacketUPNPCfg;
    // Each of the four services has a local port, an exported port and a state, listed in that
    // order. The Reserve words come last and go through m_Staging, a member of the class outside
    // the body, which is why this step names the class and the others name the body.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Enable, CFG_CHAIN),        KST_CFG_ATTR(B, WanAddress, CFG_CHAIN),
        KST_CFG_ATTR(B, LocalHttp, CFG_CHAIN),     KST_CFG_ATTR(B, ExportHttp, CFG_CHAIN),
        KST_CFG_ATTR(B, HttpState, CFG_CHAIN),     KST_CFG_ATTR(B, LocalMobile, CFG_CHAIN),
        KST_CFG_ATTR(B, ExportMobile, CFG_CHAIN),  KST_CFG_ATTR(B, MobileState, CFG_CHAIN),
        KST_CFG_ATTR(B, LocalCommand, CFG_CHAIN),  KST_CFG_ATTR(B, ExportCommand, CFG_CHAIN),
        KST_CFG_ATTR(B, CommandState, CFG_CHAIN),  KST_CFG_ATTR(B, LocalMedia, CFG_CHAIN),
        KST_CFG_ATTR(B, ExportMedia, CFG_CHAIN),   KST_CFG_ATTR(B, MediaState, CFG_CHAIN),
        KST_CFG_MEMBER_UNCOPIED(C, m_Staging, "Reserve", CFG_CHAIN),
    };
    // The hook is what ties the staging array to the body. Without it the Reserve step would read
    // and write the staging array alone, and the body's words would be neither sent nor updated.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketUPNPCfg), kSteps).Fixed("UPNPConfig").Hook(UPNPHook);
    return kDesc;
}

const CfgRecordDesc& CPacketFTPCfg::Desc()
{
    using B = tagFTPCfgBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Enable, CFG_CHAIN),  KST_CFG_ATTR(B, FtpState, CFG_CHAIN),
        KST_CFG_ATTR(B, FTPIP, CFG_CHAIN),   KST_CFG_ATTR(B, FtpPort, CFG_CHAIN),
        KST_CFG_ATTR(B, FTPName, CFG_CHAIN), KST_CFG_ATTR(B, FTPPassWord, CFG_CHAIN),
    };
    // The element is "FTPConfig" and not the class's "FTPCfg"; search the document for the string,
    // not for the class name.
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketFTPCfg), kSteps).Fixed("FTPConfig");
    return kDesc;
}

const CfgRecordDesc& CPacketWIFIAccessPoint::Desc()
{
    using B = tagWIFIAccessPointBody;
    // One network found by a scan. Its signal and address are chain steps too, so an entry built
    // by hand needs them as much as the SSID.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Authentication, CFG_CHAIN), KST_CFG_ATTR(B, EncrypType, CFG_CHAIN),
        KST_CFG_ATTR(B, WirelessMode, CFG_CHAIN),   KST_CFG_ATTR(B, Signal, CFG_CHAIN),
        KST_CFG_ATTR(B, MacAddress, CFG_CHAIN),     KST_CFG_ATTR(B, SSID, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketWIFIAccessPoint), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketWIFIAccessPointCfg::Desc()
{
    using C = CPacketWIFIAccessPointCfg;
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, WIFIAccessPoint, "WIFIAccessPoint", CFG_MARK)};
    // The reset stops at the flags, in contrast to the full default reset used by the single
    // access point record. Entries not reached by a decode must be judged by their own valid flag,
    // not by whether their fields are empty.
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketWIFIAccessPointCfg), kSteps)
                                               .Fixed("WIFIAccessPointCFG")
                                               .Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketWIFIKey::Desc()
{
    // The key is held in a record of its own, with its own element and valid flag, so an absent
    // key can be told apart from an empty one.
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagWIFIKeyBody, Key, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketWIFIKey), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketWIFIKeyCfg::Desc()
{
    using C = CPacketWIFIKeyCfg;
    // Only DefKeyID decides validity. The keys are optional, so a document may carry just the one
    // in use. The table does not check that DefKeyID refers to a key that was present; a reader
    // should look at that key's own flag before using it.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(tagWIFIKeyCfgBody, DefKeyID, CFG_CHAIN),
        KST_CFG_MEMBER(C, Key1, "Key1", CFG_OPTIONAL),
        KST_CFG_MEMBER(C, Key2, "Key2", CFG_OPTIONAL),
        KST_CFG_MEMBER(C, Key3, "Key3", CFG_OPTIONAL),
        KST_CFG_MEMBER(C, Key4, "Key4", CFG_OPTIONAL),
        KST_CFG_MEMBER(C, Key, "Key", CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketWIFIKeyCfg), kSteps).Fixed("WIFIKeyCfg");
    return kDesc;
}

const CfgRecordDesc& CPacketWIFIConnect::Desc()
{
    using B = tagWIFIConnectBody;
    using C = CPacketWIFIConnect;
    // The connection's own attributes decide validity, while the key block is optional, so a
    // network without a key still gives a valid record. The block passes nullptr because it fixes
    // its own element, "WIFIKeyCfg".
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Connect, CFG_CHAIN),     KST_CFG_ATTR(B, SSID, CFG_CHAIN),
        KST_CFG_ATTR(B, MacAddress, CFG_CHAIN),  KST_CFG_ATTR(B, NetworkType, CFG_CHAIN),
        KST_CFG_ATTR(B, AuthMode, CFG_CHAIN),    KST_CFG_ATTR(B, EncrypType, CFG_CHAIN),
        KST_CFG_MEMBER(C, WIFIKeyCfg, nullptr, CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketWIFIConnect), kSteps).Fixed("WIFIConnect");
    return kDesc;
}

const CfgRecordDesc& CPacketWIFIStatus::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagWIFIStatusBody, Enable, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketWIFIStatus), kSteps).Fixed("WIFIStatus");
    return kDesc;
}

// Decode reads "mobile" last of the main group, encode writes it after "media".
const CfgRecordDesc& CPacketQKEth0Net::Desc()
{
    using B = tagQKEth0NetBody;
    // The table holds 32 steps, but each direction runs 31, because "mobile" is listed twice with
    // opposite directions. The optional steps in the middle do not affect any flag. The last
    // argument selects the group: a missing sec_ip fails group 1 and clears only m_bSecValid, and
    // default_route alone decides group 2. A card without second-card attributes can therefore
    // still be valid as a whole.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, type, CFG_CHAIN),
        KST_CFG_ATTR(B, dhcp, CFG_CHAIN),
        KST_CFG_ATTR(B, ip, CFG_CHAIN),
        KST_CFG_ATTR(B, sub, CFG_CHAIN),
        KST_CFG_ATTR(B, gw, CFG_CHAIN),
        KST_CFG_ATTR(B, mac, CFG_CHAIN),
        KST_CFG_ATTR(B, autodns, CFG_CHAIN),
        KST_CFG_ATTR(B, pri_dns, CFG_CHAIN),
        KST_CFG_ATTR(B, sec_dns, CFG_CHAIN),
        KST_CFG_ATTR(B, http, CFG_CHAIN),
        KST_CFG_ATTR(B, cmd, CFG_CHAIN),
        KST_CFG_ATTR(B, media, CFG_CHAIN),
        KST_CFG_ATTR(B, mobile, CFG_CHAIN, CFG_ENCODE),
        KST_CFG_ATTR(B, auto_detect, CFG_CHAIN),
        KST_CFG_ATTR(B, dhcp_status, CFG_CHAIN),
        KST_CFG_ATTR(B, rtp_port, CFG_CHAIN),
        KST_CFG_ATTR(B, mobile, CFG_CHAIN, CFG_DECODE),
        KST_CFG_ATTR(B, tutk_uid, CFG_OPTIONAL),
        KST_CFG_ATTR(B, tutk_enable, CFG_OPTIONAL),
        KST_CFG_ATTR(B, tutk_status, CFG_OPTIONAL),
        KST_CFG_ATTR(B, ombra_uid, CFG_OPTIONAL),
        KST_CFG_ATTR(B, ombra_enable, CFG_OPTIONAL),
        KST_CFG_ATTR(B, ombra_status, CFG_OPTIONAL),
        KST_CFG_ATTR(B, autogenip_enable, CFG_OPTIONAL),
        KST_CFG_ATTR(B, push_num, CFG_OPTIONAL),
        KST_CFG_ATTR(B, sec_dhcp, CFG_CHAIN, CFG_BOTH, 1),
        KST_CFG_ATTR(B, sec_dhcp_status, CFG_CHAIN, CFG_BOTH, 1),
        KST_CFG_ATTR(B, sec_ip, CFG_CHAIN, CFG_BOTH, 1),
        KST_CFG_ATTR(B, sec_gw, CFG_CHAIN, CFG_BOTH, 1),
        KST_CFG_ATTR(B, sec_subnet, CFG_CHAIN, CFG_BOTH, 1),
        KST_CFG_ATTR(B, sec_mac, CFG_CHAIN, CFG_BOTH, 1),
        KST_CFG_ATTR(B, default_route, CFG_CHAIN, CFG_BOTH, 2),
    };
    // Flags replaces the single valid flag with the three groups, and its array must cover the
    // highest group number used in the steps, which is 2. Code that reads the second card or the
    // route has to test that group's flag and not m_bValid.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketQKEth0Net), kSteps).Fixed("Eth0").Flags(kEth0Flags);
    return kDesc;
}

// Decode reads "WithPic" third, encode writes it fifth.
const CfgRecordDesc& CPacketNetEML_1::Desc()
{
    using B = tagNetEML_1Body;
    // WithPic has two steps, one for each direction, so 22 entries make 21 attributes either way.
    // Giving both steps the default direction would write the attribute twice. The five receiver
    // fields rm1 to rm5 are chain steps, so unused ones still have to be written, with an empty
    // value.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, EmlEnable, CFG_CHAIN),
        KST_CFG_ATTR(B, Auto_from, CFG_CHAIN),
        KST_CFG_ATTR(B, WithPic, CFG_CHAIN, CFG_DECODE),
        KST_CFG_ATTR(B, Protocol, CFG_CHAIN),
        KST_CFG_ATTR(B, SmtpAuth, CFG_CHAIN),
        KST_CFG_ATTR(B, WithPic, CFG_CHAIN, CFG_ENCODE),
        KST_CFG_ATTR(B, SmtpTLS, CFG_CHAIN),
        KST_CFG_ATTR(B, Timeout, CFG_CHAIN),
        KST_CFG_ATTR(B, Tls_certcheck, CFG_CHAIN),
        KST_CFG_ATTR(B, Tls_force_sslv3, CFG_CHAIN),
        KST_CFG_ATTR(B, Tls_min_dh_prime_bits, CFG_CHAIN),
        KST_CFG_ATTR(B, Tls_priorities, CFG_CHAIN),
        KST_CFG_ATTR(B, Tls_starttls, CFG_CHAIN),
        KST_CFG_ATTR(B, SenderEmail, CFG_CHAIN),
        KST_CFG_ATTR(B, rm1, CFG_CHAIN),
        KST_CFG_ATTR(B, rm2, CFG_CHAIN),
        KST_CFG_ATTR(B, rm3, CFG_CHAIN),
        KST_CFG_ATTR(B, rm4, CFG_CHAIN),
        KST_CFG_ATTR(B, rm5, CFG_CHAIN),
        KST_CFG_ATTR(B, SenderPassword, CFG_CHAIN),
        KST_CFG_ATTR(B, SmtpServer, CFG_CHAIN),
        KST_CFG_ATTR(B, SmtpPort, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketNetEML_1), kSteps).Fixed("NetEML_1");
    return kDesc;
}

const CfgRecordDesc& CPacketNetEML_1Ex::Desc()
{
    using C = CPacketNetEML_1Ex;
    // The schedule is kept outside "NetEML_1", so the mail account and its sending times can be
    // exchanged separately.
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, EmailSchedule, "EmailSchedule", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketNetEML_1Ex), kSteps).Fixed("NetEML_1Ex").Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketNetCfgEx::Desc()
{
    using B = tagNetCfgExBody;
    using C = CPacketNetCfgEx;
    // The mail extension is a nested record that brings its own name, while the rest are optional
    // attributes of this body. A device may therefore send any subset of them without making the
    // record invalid.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, NetEML_1Ex, nullptr, CFG_MARK),
        KST_CFG_ATTR(B, IsSupportWifi, CFG_OPTIONAL),
        KST_CFG_ATTR(B, CardSel, CFG_OPTIONAL),
        KST_CFG_ATTR(B, WifiDNSEnable, CFG_OPTIONAL),
        KST_CFG_ATTR(B, SupportProtocolMask, CFG_OPTIONAL),
        KST_CFG_ATTR(B, ProtocolMask, CFG_OPTIONAL),
        KST_CFG_ATTR(B, APPDownloadURL, CFG_OPTIONAL),
        KST_CFG_ATTR(B, IsSupportAutoIP, CFG_OPTIONAL),
    };
    // Because only the flags are reset, an optional attribute missing from the document keeps its
    // earlier value. Start from a fresh record when that must not happen, for example when
    // IsSupportWifi from one device should not carry over to the next.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketNetCfgEx), kSteps).Fixed("NetCfgEx").Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketNetCMS::Desc()
{
    using B = tagNetCMSBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Enable, CFG_CHAIN),
        KST_CFG_ATTR(B, ManageHostAddress, CFG_CHAIN),
        KST_CFG_ATTR(B, ManageHostPort, CFG_CHAIN),
        KST_CFG_ATTR(B, AutoRegIntervals, CFG_CHAIN),
    };
    // The class says CMS, but the element is "NetNMS", which is also the member name used in
    // CPacketNetManager. The string is the one that has to match the other side.
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketNetCMS), kSteps).Fixed("NetNMS");
    return kDesc;
}

const CfgRecordDesc& CPacketNetCMSStatus::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagNetCMSStatusBody, State, CFG_CHAIN)};
    // The status has an element apart from the settings, so it can be reported without sending the
    // host and port again.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketNetCMSStatus), kSteps).Fixed("NetNMSStatus");
    return kDesc;
}

const CfgRecordDesc& CPacketNetCMSForProtocol::Desc()
{
    // The protocol choice is a separate record with its own valid flag, so leaving it out does not
    // invalidate the management host's settings.
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagNetCMSForProtocolBody, CMSProtocol, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketNetCMSForProtocol), kSteps).Fixed("NetCMSForProtocol");
    return kDesc;
}

const CfgRecordDesc& CPacketNetAMS::Desc()
{
    using B = tagNetAMSBody;
    // Host and port are chain steps next to the switch, so they must be present even when Enable
    // turns the alarm host off.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Enable, CFG_CHAIN),
        KST_CFG_ATTR(B, AlarmHostAddress, CFG_CHAIN),
        KST_CFG_ATTR(B, AlarmHostPort, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketNetAMS), kSteps).Fixed("NetAMS");
    return kDesc;
}

const CfgRecordDesc& CPacketNetManager::Desc()
{
    using C = CPacketNetManager;
    // Every part fixes its own element, so the names are passed as nullptr. They are marked parts
    // and not chain steps; each one carries its own flag, and a reader should test the part it
    // needs before using it.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, NetNMS, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, NetAMS, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, NetNMSStatus, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, NetEML_1, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, NetCMSForProtocol, nullptr, CFG_MARK),
    };
    // Resetting flags only means that parts missing from a document may still hold old settings.
    // Their flags, and not their contents, tell what this document brought.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketNetManager), kSteps).Fixed("NetManager").Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketNetCfg::Desc()
{
    using C = CPacketNetCfg;
    // Names are given only where a part has none of its own or needs another one. The DHCP, DNS
    // and address records are general, so they get their "WIFI" names here. Eth0 is written as
    // "qkEth0" in this container, although CPacketQKEth0Net fixes "Eth0" for use by itself.
    // Turning an explicit name into nullptr would change the document or leave the part nameless.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, Eth0, "qkEth0", CFG_MARK),
        KST_CFG_MEMBER(C, NetEML_1, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, PPPoEIF, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, PPPoECfg, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, DDNSCfg, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, WIFINetEth, "WIFINetEth", CFG_MARK),
        KST_CFG_MEMBER(C, WIFIAccessPointCFG, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, WIFIConnect, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, WIFIDHCPState, "WIFIDHCPState", CFG_MARK),
        KST_CFG_MEMBER(C, WIFIDNSCfg, "WIFIDNSCfg", CFG_MARK),
        KST_CFG_MEMBER(C, WIFIStatus, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, WIFIDHCPCfg, "WIFIDHCPCfg", CFG_MARK),
        KST_CFG_MEMBER(C, UPNPConfig, nullptr, CFG_MARK),
    };
    // As with the other aggregates, old part contents can outlive a decode, so a caller that
    // reuses one NetCfg for several replies must check each part's flag.
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketNetCfg), kSteps).Fixed("NetCfg").Reset(CFG_RESET_FLAGS);
    return kDesc;
}
} // namespace ZEP_CmdPacket
