/*
 * Sets out the memory shape of the configuration records. Numbers, fixed texts and byte tables of
 * a record lie in a plain body struct whose size, and often offsets, are pinned at compile time;
 * nested records and arrays stand beside the body as members of the record class. Small records
 * are held by value in larger ones, up to the aggregates for recording, network, picture, encoding
 * and decoders, so a type must be declared before the record that holds it. Code that addresses a
 * field by its body offset depends on these layouts, so a field that moves has to move there too.
 */
#ifndef KST_CFGINFOPACKET_H
#define KST_CFGINFOPACKET_H

#include <cstdint>

#include "cfginfopacketshape.h"
#include "cfgpacketdefine.h"
#include "interface/ipacketbase.h"
#include "template/tserializexmlarray.h"


namespace ZEP_CmdPacket
{
// N is part of the type, so an array of 32 numbers and one of 8 are unrelated types. The length is
// a fixed number of slots; how many of them hold data is told elsewhere, by a count field or by
// the flags of the items.
template <typename T, uint32_t N>
using TCfgArray = ZEP_SerializeObject::TSerializeXMLArray<T, N>;

// Stops the build when field F does not start at byte OFFSET of body B. The message is put
// together from both names, for instance "tagTimeBody::Second", so a failed check names the field
// that moved. The macro is undefined again at the end of this header.
#define KST_CFG_AT(B, F, OFFSET) static_assert(offsetof(B, F) == (OFFSET), #B "::" #F)
// Checks the whole size, which also catches a field appended after the last one whose offset is
// checked. It leaves a constant behind as well: tagFontInfoBody gives tagFontInfoBody_SIZE, which
// the block sizes further down add up. The constant has internal linkage, so several source files
// can include this header.
#define KST_CFG_SIZE(B, SIZE)    \
    static constexpr uint32_t B##_SIZE = (SIZE); \
    static_assert(sizeof(B) == (SIZE), #B " size")

// The record without a body (element "Empty"): it reads, writes and logs nothing
// in any archive mode.
class CPacketEmtpy : public IPacketBase
{
public:
    CPacketEmtpy() : IPacketBase(0) {}
    uint32_t Serialize(CSerializeXML&) override { return 0; }
    // Hands out a string literal, which lives as long as the program and must not be freed or
    // written to. A null pointer is refused with 1.
    uint32_t GetCaption(const char** ppszCaption) override
    {
        if (ppszCaption == nullptr)
            return 1;
        *ppszCaption = "Empty";
        return 0;
    }
    // Returns 0 without writing through the pointer, so the caller's variable keeps the value it
    // had before the call.
    uint32_t GetSize(uint32_t*) override { return 0; }
    // With no data to carry over, the result depends on the type alone: 0 when the target is this
    // class or derived from it, 1 for another record type. A null target also gives 1, because
    // dynamic_cast turns null into null.
    uint32_t CopyTo(IPacketBase* pOther) override { return dynamic_cast<CPacketEmtpy*>(pOther) != nullptr ? 0 : 1; }
};

// ===== Schedule, work mode and time =====================================

struct tagTimeScheduleBody
{
    // Starts at 0, so a new record counts as not valid until something fills it. Most bodies below
    // open with this word; tagTimeBody is one that does not.
    int32_t m_bValid = 0;
    // 7 * 48 = 336 bytes behind the 4-byte flag, which puts State at 340.
    uint8_t Slot[7][48] = {};
    uint8_t State = 0;
    // Names the bytes that alignment would add anyway: 4 + 336 + 1 = 341, rounded up to 344. As a
    // member they are zeroed with the rest, so copying the body as a block carries no
    // indeterminate bytes. The other short Reserved fields that follow a byte, a 16-bit number or
    // a text do the same.
    uint8_t Reserved[3] = {};
};
KST_CFG_SIZE(tagTimeScheduleBody, 344);
KST_CFG_AT(tagTimeScheduleBody, Slot, 4);
KST_CFG_AT(tagTimeScheduleBody, State, 340);

// Working space for the text form of the slots, kept out of the body so that the pinned 344 bytes
// stay as they are.
struct tagTimeScheduleScratch
{
    // One character for each of the 336 slots and a closing NUL. The length is a plain number, so
    // it has to be changed by hand together with the dimensions of Slot.
    char SetType[337] = {};
};

// The week schedule: 7 days of 48 slots, one digit each in "SetType".
class CPacketTimeSchedule : public TCfgRecord<CPacketTimeSchedule, tagTimeScheduleBody, tagTimeScheduleScratch>
{
    KST_CFG_RECORD(CPacketTimeSchedule);
};

struct tagWorkModeBody
{
    int32_t m_bValid = 0;
    int32_t WorkMode = 0;
};
KST_CFG_SIZE(tagWorkModeBody, 8);
KST_CFG_AT(tagWorkModeBody, WorkMode, 4);

class CPacketWorkMode : public TCfgRecord<CPacketWorkMode, tagWorkModeBody>
{
    KST_CFG_RECORD(CPacketWorkMode);
};

struct tagTimeBody
{
    // The year stands at offset 0, where other bodies have their flag. Code that takes the first
    // word of a body for a valid flag must not be used on this one.
    int32_t Year = 0;
    int32_t Month = 0;
    int32_t Day = 0;
    int32_t Hour = 0;
    int32_t Minute = 0;
    int32_t Second = 0;
};
KST_CFG_SIZE(tagTimeBody, 24);
KST_CFG_AT(tagTimeBody, Second, 20);

// A date and time without a valid flag; it keeps its own copy of its element name.
class CPacketTime : public TCfgRecord<CPacketTime, tagTimeBody>
{
    KST_CFG_RECORD(CPacketTime);

public:
    // Room for 31 characters and the closing NUL.
    static constexpr uint32_t NAME_SIZE = 32;
    // The name belongs to the object, not to the class, so two times held by one parent can go
    // under different element names.
    uint32_t SetCaption(const char* pszCaption) override;
    uint32_t GetCaption(const char** ppszCaption) override;

private:
    // The name in use until SetCaption gives another. XML names are case-sensitive, so the unusual
    // capitals have to stay.
    char m_acName[NAME_SIZE] = "SySTime";
};

// ===== Recording schedule ================================================

class CPacketRecordCtlState : public TCfgRecord<CPacketRecordCtlState, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketRecordCtlState);

public:
    // The array is a member of the record and not of its body: a copy of sizeof(body) bytes does
    // not include it, and it needs its own handling wherever the record is copied to a flat block.
    // The same holds for the arrays and nested records in the classes below.
    TCfgArray<uint32_t, 32> CtlState;
};

class CPacketRecordStream : public TCfgRecord<CPacketRecordStream, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketRecordStream);

public:
    TCfgArray<uint32_t, 32> Stream;
};

class CPacketRecordSchedule : public TCfgRecord<CPacketRecordSchedule, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketRecordSchedule);

public:
    // Each of the 32 entries is a full week schedule with its own flag, so a valid parent does not
    // make every entry valid.
    TCfgArray<CPacketTimeSchedule, 32> RecordTime;
    CPacketRecordCtlState RecordCtlState;
    CPacketRecordStream RecordStream;
};

// ===== Network address and service records ===============================

struct tagDDNSBody
{
    int32_t m_bValid = 0;
    int32_t DdnsEnable = 0;
    int32_t DdnsState = 0;
    // Four texts in a row: 12 + 128 = 140, + 64 = 204, + 64 = 268, + 256 = 524, where the port
    // begins. Changing one length moves everything behind it.
    char ProtocolName[128] = {};
    char UserName[64] = {};
    char UserPassword[64] = {};
    char DomainName[256] = {};
    uint16_t RegisterPort = 0;
    // Fills bytes 526 and 527 so that the 32-bit interval starts at 528, a multiple of four.
    uint8_t Reserved[2] = {};
    int32_t AutoRegIntervals = 0;
};
KST_CFG_SIZE(tagDDNSBody, 532);
KST_CFG_AT(tagDDNSBody, ProtocolName, 12);
KST_CFG_AT(tagDDNSBody, UserName, 140);
KST_CFG_AT(tagDDNSBody, UserPassword, 204);
KST_CFG_AT(tagDDNSBody, DomainName, 268);
KST_CFG_AT(tagDDNSBody, RegisterPort, 524);
KST_CFG_AT(tagDDNSBody, AutoRegIntervals, 528);

class CPacketDDNS : public TCfgRecord<CPacketDDNS, tagDDNSBody>
{
    KST_CFG_RECORD(CPacketDDNS);
};

struct tagDDNSCfgBody
{
    int32_t m_bValid = 0;
    // Starts at -1, which no real count can be, so an unfilled field differs from a reported count
    // of 0. Check the sign before using it as a loop bound: converted to uint32_t, -1 becomes
    // 4294967295.
    int32_t DdnsProtocolCount = -1;
    int32_t Enable = 0;
};
KST_CFG_SIZE(tagDDNSCfgBody, 12);

class CPacketDDNSCfg : public TCfgRecord<CPacketDDNSCfg, tagDDNSCfgBody>
{
    KST_CFG_RECORD(CPacketDDNSCfg);

public:
    // There are 32 slots whatever DdnsProtocolCount says, so a count used to walk them has to be
    // held to 32.
    TCfgArray<CPacketDDNS, 32> DDNS;
};

struct tagPPPoECfgBody
{
    int32_t m_bValid = 0;
    int32_t PPPoEEnable = 0;
    char PPPoEUser[64] = {};
    char PPPoEPassword[64] = {};
};
KST_CFG_SIZE(tagPPPoECfgBody, 136);
KST_CFG_AT(tagPPPoECfgBody, PPPoEUser, 8);
KST_CFG_AT(tagPPPoECfgBody, PPPoEPassword, 72);

class CPacketPPPoECfg : public TCfgRecord<CPacketPPPoECfg, tagPPPoECfgBody>
{
    KST_CFG_RECORD(CPacketPPPoECfg);
};

struct tagPPPoEIFBody
{
    int32_t m_bValid = 0;
    int32_t PPPoEState = 0;
    char PPPoEIP[16] = {};
    char PPPoESubnetMask[16] = {};
    char PPPoEGateway[16] = {};
};
KST_CFG_SIZE(tagPPPoEIFBody, 56);
KST_CFG_AT(tagPPPoEIFBody, PPPoEGateway, 40);

class CPacketPPPoEIF : public TCfgRecord<CPacketPPPoEIF, tagPPPoEIFBody>
{
    KST_CFG_RECORD(CPacketPPPoEIF);
};

struct tagDHCPCfgBody
{
    int32_t m_bValid = 0;
    int32_t DhcpEnable = 0;
};
KST_CFG_SIZE(tagDHCPCfgBody, 8);

class CPacketDHCPCfg : public TCfgRecord<CPacketDHCPCfg, tagDHCPCfgBody>
{
    KST_CFG_RECORD(CPacketDHCPCfg);
};

struct tagDHCPStateBody
{
    int32_t m_bValid = 0;
    int32_t DhcpState = 0;
};
KST_CFG_SIZE(tagDHCPStateBody, 8);

class CPacketDHCPState : public TCfgRecord<CPacketDHCPState, tagDHCPStateBody>
{
    KST_CFG_RECORD(CPacketDHCPState);
};

struct tagDNSCfgBody
{
    int32_t m_bValid = 0;
    char PrimaryDNS[16] = {};
    char SecondaryDNS[16] = {};
};
KST_CFG_SIZE(tagDNSCfgBody, 36);
KST_CFG_AT(tagDNSCfgBody, SecondaryDNS, 20);

class CPacketDNSCfg : public TCfgRecord<CPacketDNSCfg, tagDNSCfgBody>
{
    KST_CFG_RECORD(CPacketDNSCfg);
};

struct tagNetEthBody
{
    int32_t m_bValid = 0;
    char IPAddress[16] = {};
    char SubnetMask[16] = {};
    char Gateway[16] = {};
    // Six pairs of hex digits with five separators make 17 characters, and the NUL makes 18. The
    // two reserved bytes then bring 52 + 18 = 70 up to 72.
    char MacAddress[18] = {};
    uint8_t Reserved[2] = {};
};
KST_CFG_SIZE(tagNetEthBody, 72);
KST_CFG_AT(tagNetEthBody, MacAddress, 52);

class CPacketNetEth : public TCfgRecord<CPacketNetEth, tagNetEthBody>
{
    KST_CFG_RECORD(CPacketNetEth);
};

struct tagUPNPCfgBody
{
    int32_t m_bValid = 0;
    int32_t Enable = 0;
    char WanAddress[16] = {};
    // Four groups of three words each (local, export, state) run from offset 24 to 72: 12 * 4 = 48
    // bytes. The checks on LocalHttp and MediaState pin both ends of the run, but two words
    // swapped between them would not be noticed.
    int32_t LocalHttp = 0;
    int32_t ExportHttp = 0;
    int32_t HttpState = 0;
    int32_t LocalMobile = 0;
    int32_t ExportMobile = 0;
    int32_t MobileState = 0;
    int32_t LocalCommand = 0;
    int32_t ExportCommand = 0;
    int32_t CommandState = 0;
    int32_t LocalMedia = 0;
    int32_t ExportMedia = 0;
    int32_t MediaState = 0;
    uint32_t Reserve[8] = {};
};
KST_CFG_SIZE(tagUPNPCfgBody, 104);
KST_CFG_AT(tagUPNPCfgBody, LocalHttp, 24);
KST_CFG_AT(tagUPNPCfgBody, MediaState, 68);
KST_CFG_AT(tagUPNPCfgBody, Reserve, 72);

// UPnP port mapping; the eight Reserve words travel through the staging array.
class CPacketUPNPCfg : public TCfgRecord<CPacketUPNPCfg, tagUPNPCfgBody>
{
    KST_CFG_RECORD(CPacketUPNPCfg);

public:
    // After an assignment this array still holds what it held before, while the body's Reserve has
    // the new words. Read the words from the body, not from here.
    TCfgArray<uint32_t, 8> m_Staging; // element "Reserve"; not copied by assignment
};

struct tagFTPCfgBody
{
    int32_t m_bValid = 0;
    int32_t Enable = 0;
    char FTPName[64] = {};
    char FTPPassWord[64] = {};
    char FTPIP[16] = {};
    uint16_t FtpPort = 0;
    uint8_t Reserved1[2] = {};
    int32_t FtpState = 0;
    // Far more than alignment needs: FtpState ends at 160, and these 256 bytes make up the rest of
    // the 416. Taking a new field out of them keeps the size only if the array shrinks by as many
    // bytes.
    uint8_t Reserved2[256] = {};
};
KST_CFG_SIZE(tagFTPCfgBody, 416);
KST_CFG_AT(tagFTPCfgBody, FTPPassWord, 72);
KST_CFG_AT(tagFTPCfgBody, FTPIP, 136);
KST_CFG_AT(tagFTPCfgBody, FtpPort, 152);
KST_CFG_AT(tagFTPCfgBody, FtpState, 156);
KST_CFG_AT(tagFTPCfgBody, Reserved2, 160);

class CPacketFTPCfg : public TCfgRecord<CPacketFTPCfg, tagFTPCfgBody>
{
    KST_CFG_RECORD(CPacketFTPCfg);
};

// ===== Wireless network records ===========================================

struct tagWIFIAccessPointBody
{
    // This body and tagWIFIConnectBody are both 168 bytes long but laid out differently: SSID is
    // at 4 here and at 8 there, MacAddress at 132 and at 136. A block copy from one to the other
    // would pass a size check and still shift the texts.
    int32_t m_bValid = 0;
    char SSID[128] = {};
    char MacAddress[18] = {};
    uint8_t Reserved[2] = {};
    int32_t Signal = 0;
    int32_t Authentication = 0;
    int32_t EncrypType = 0;
    int32_t WirelessMode = 0;
};
KST_CFG_SIZE(tagWIFIAccessPointBody, 168);
KST_CFG_AT(tagWIFIAccessPointBody, MacAddress, 132);
KST_CFG_AT(tagWIFIAccessPointBody, Signal, 152);
KST_CFG_AT(tagWIFIAccessPointBody, WirelessMode, 164);

class CPacketWIFIAccessPoint : public TCfgRecord<CPacketWIFIAccessPoint, tagWIFIAccessPointBody>
{
    KST_CFG_RECORD(CPacketWIFIAccessPoint);
};

class CPacketWIFIAccessPointCfg : public TCfgRecord<CPacketWIFIAccessPointCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketWIFIAccessPointCfg);

public:
    TCfgArray<CPacketWIFIAccessPoint, 10> WIFIAccessPoint;
};

struct tagWIFIKeyBody
{
    int32_t m_bValid = 0;
    char Key[128] = {};
    // Not alignment filler, since 4 + 128 = 132 is already a multiple of four. It belongs to the
    // layout and has to be kept for the size of 136.
    uint8_t Reserved[4] = {};
};
KST_CFG_SIZE(tagWIFIKeyBody, 136);
KST_CFG_AT(tagWIFIKeyBody, Reserved, 132);

class CPacketWIFIKey : public TCfgRecord<CPacketWIFIKey, tagWIFIKeyBody>
{
    KST_CFG_RECORD(CPacketWIFIKey);
};

struct tagWIFIKeyCfgBody
{
    int32_t m_bValid = 0;
    int32_t DefKeyID = 0;
};
KST_CFG_SIZE(tagWIFIKeyCfgBody, 8);

class CPacketWIFIKeyCfg : public TCfgRecord<CPacketWIFIKeyCfg, tagWIFIKeyCfgBody>
{
    KST_CFG_RECORD(CPacketWIFIKeyCfg);

public:
    // Five separate members rather than an array, so DefKeyID cannot index them: code that wants
    // the key it refers to has to pick the member itself, and has to decide what to do with a
    // number that matches none.
    CPacketWIFIKey Key1;
    CPacketWIFIKey Key2;
    CPacketWIFIKey Key3;
    CPacketWIFIKey Key4;
    CPacketWIFIKey Key;
};

struct tagWIFIConnectBody
{
    int32_t m_bValid = 0;
    int32_t Connect = 0;
    char SSID[128] = {};
    char MacAddress[18] = {};
    uint8_t Reserved[2] = {};
    int32_t NetworkType = 0;
    int32_t AuthMode = 0;
    int32_t EncrypType = 0;
};
KST_CFG_SIZE(tagWIFIConnectBody, 168);
KST_CFG_AT(tagWIFIConnectBody, MacAddress, 136);
KST_CFG_AT(tagWIFIConnectBody, NetworkType, 156);
KST_CFG_AT(tagWIFIConnectBody, EncrypType, 164);

class CPacketWIFIConnect : public TCfgRecord<CPacketWIFIConnect, tagWIFIConnectBody>
{
    KST_CFG_RECORD(CPacketWIFIConnect);

public:
    // The keys lie outside the 168-byte body, so copying the body alone gives the connection
    // settings without them.
    CPacketWIFIKeyCfg WIFIKeyCfg;
};

struct tagWIFIStatusBody
{
    int32_t m_bValid = 0;
    int32_t Enable = 0;
};
KST_CFG_SIZE(tagWIFIStatusBody, 8);

class CPacketWIFIStatus : public TCfgRecord<CPacketWIFIStatus, tagWIFIStatusBody>
{
    KST_CFG_RECORD(CPacketWIFIStatus);
};

// ===== Network card and PTZ line records ==================================

enum eQKNetworkCardType : int32_t
{
    QK_NETWORK_CARD_DEFAULT = 0,
};

// Three groups share one flat body: the main one from 0, the second card from 156 and the route
// from 216. Each has its own flag, so before reading a field test the flag of its group; m_bValid
// says nothing about sec_ip or default_route.
struct tagQKEth0NetBody
{
    int32_t m_bValid = 0; // the main group
    eQKNetworkCardType type = QK_NETWORK_CARD_DEFAULT;
    uint32_t dhcp = 0;
    // Addresses are 32-bit numbers in this body, while tagNetEthBody keeps them as 16-byte texts.
    // Moving an address between the two takes a conversion, not a copy.
    uint32_t ip = 0;
    uint32_t sub = 0;
    uint32_t gw = 0;
    char mac[18] = {};
    uint8_t Reserved1[2] = {};
    uint32_t autodns = 0;
    uint32_t pri_dns = 0;
    uint32_t sec_dns = 0;
    // Six 16-bit numbers fill 56 to 68 without a gap, so dhcp_status is aligned with no reserved
    // bytes. Adding or removing a single one would break that.
    uint16_t http = 0;
    uint16_t cmd = 0;
    uint16_t media = 0;
    uint16_t mobile = 0;
    uint16_t rtp_port = 0;
    uint16_t auto_detect = 0;
    uint32_t dhcp_status = 0;
    char tutk_uid[32] = {};
    uint8_t tutk_enable = 0;
    uint8_t Reserved2[3] = {};
    uint32_t tutk_status = 0;
    uint8_t ombra_enable = 0;
    uint8_t Reserved3[3] = {};
    char ombra_uid[32] = {};
    int32_t ombra_status = 0;
    uint8_t autogenip_enable = 0;
    uint8_t Reserved4[3] = {};
    int32_t m_bSecValid = 0; // the second-card group
    uint32_t sec_dhcp = 0;
    uint32_t sec_dhcp_status = 0;
    uint32_t sec_ip = 0;
    uint32_t sec_gw = 0;
    uint32_t sec_subnet = 0;
    char sec_mac[18] = {};
    // Brings 180 + 18 = 198 up to 216, where the route group starts. Alignment alone would need
    // only two of these 18 bytes.
    uint8_t Reserved5[18] = {};
    int32_t m_bRouteValid = 0; // the route group
    char default_route[8] = {};
    char push_num[8] = {};
    uint8_t Reserved6[92] = {};
};
KST_CFG_SIZE(tagQKEth0NetBody, 328);
KST_CFG_AT(tagQKEth0NetBody, mac, 24);
KST_CFG_AT(tagQKEth0NetBody, autodns, 44);
KST_CFG_AT(tagQKEth0NetBody, http, 56);
KST_CFG_AT(tagQKEth0NetBody, mobile, 62);
KST_CFG_AT(tagQKEth0NetBody, rtp_port, 64);
KST_CFG_AT(tagQKEth0NetBody, auto_detect, 66);
KST_CFG_AT(tagQKEth0NetBody, dhcp_status, 68);
KST_CFG_AT(tagQKEth0NetBody, tutk_uid, 72);
KST_CFG_AT(tagQKEth0NetBody, tutk_enable, 104);
KST_CFG_AT(tagQKEth0NetBody, tutk_status, 108);
KST_CFG_AT(tagQKEth0NetBody, ombra_enable, 112);
KST_CFG_AT(tagQKEth0NetBody, ombra_uid, 116);
KST_CFG_AT(tagQKEth0NetBody, ombra_status, 148);
KST_CFG_AT(tagQKEth0NetBody, autogenip_enable, 152);
KST_CFG_AT(tagQKEth0NetBody, m_bSecValid, 156);
KST_CFG_AT(tagQKEth0NetBody, sec_dhcp, 160);
KST_CFG_AT(tagQKEth0NetBody, sec_mac, 180);
KST_CFG_AT(tagQKEth0NetBody, m_bRouteValid, 216);
KST_CFG_AT(tagQKEth0NetBody, default_route, 220);
KST_CFG_AT(tagQKEth0NetBody, push_num, 228);
KST_CFG_AT(tagQKEth0NetBody, Reserved6, 236);

// The first wired card (element "Eth0" wherever it stands), three groups with a flag each.
class CPacketQKEth0Net : public TCfgRecord<CPacketQKEth0Net, tagQKEth0NetBody>
{
    KST_CFG_RECORD(CPacketQKEth0Net);
};

enum eQKPTZActionType : int32_t
{
    QK_PTZ_ACTION_DEFAULT = 0,
};

struct tagQKPTZBasicBody
{
    int32_t m_bValid = 0;
    int32_t enable = 0;
    uint32_t addr = 0;
    uint32_t band = 0;
    uint32_t proto = 0;
    int32_t watch = 0;
    uint32_t delay = 0;
    eQKPTZActionType ptztype = QK_PTZ_ACTION_DEFAULT;
    uint32_t ptzid = 0;
    // Counts towards the pinned 292 bytes, which CPacketDecoderChannel::BLOCK_SIZE adds in.
    // Shortening it would shift the size of that block as well.
    uint8_t Reserved[256] = {};
};
KST_CFG_SIZE(tagQKPTZBasicBody, 292);
KST_CFG_AT(tagQKPTZBasicBody, ptzid, 32);
KST_CFG_AT(tagQKPTZBasicBody, Reserved, 36);

// The PTZ line of one decoder channel (element "qkptz").
class CPacketQKPTZBasic : public TCfgRecord<CPacketQKPTZBasic, tagQKPTZBasicBody>
{
    KST_CFG_RECORD(CPacketQKPTZBasic);
};

// ===== Network aggregate and management records ===========================

struct tagNetEML_1Body
{
    int32_t m_bValid = 0;
    int32_t EmlEnable = 0;
    char SmtpServer[256] = {};
    uint16_t SmtpPort = 0;
    uint8_t Reserved[2] = {};
    int32_t SmtpAuth = 0;
    int32_t SmtpTLS = 0;
    char SenderEmail[256] = {};
    char SenderPassword[64] = {};
    // Five separate texts of 256 bytes, not an array. They start at 596, so rm5 is at 596 + 4 *
    // 256 = 1620 and WithPic follows at 1876.
    char rm1[256] = {};
    char rm2[256] = {};
    char rm3[256] = {};
    char rm4[256] = {};
    char rm5[256] = {};
    // Nine 32-bit words from here to the end: 1876 + 9 * 4 = 1912.
    int32_t WithPic = 0;
    int32_t Protocol = 0;
    int32_t Timeout = 0;
    int32_t Auto_from = 0;
    int32_t Tls_starttls = 0;
    int32_t Tls_certcheck = 0;
    int32_t Tls_force_sslv3 = 0;
    int32_t Tls_min_dh_prime_bits = 0;
    int32_t Tls_priorities = 0;
};
KST_CFG_SIZE(tagNetEML_1Body, 1912);
KST_CFG_AT(tagNetEML_1Body, SmtpPort, 264);
KST_CFG_AT(tagNetEML_1Body, SmtpAuth, 268);
KST_CFG_AT(tagNetEML_1Body, SenderEmail, 276);
KST_CFG_AT(tagNetEML_1Body, SenderPassword, 532);
KST_CFG_AT(tagNetEML_1Body, rm1, 596);
KST_CFG_AT(tagNetEML_1Body, rm5, 1620);
KST_CFG_AT(tagNetEML_1Body, WithPic, 1876);
KST_CFG_AT(tagNetEML_1Body, Tls_priorities, 1908);

class CPacketNetEML_1 : public TCfgRecord<CPacketNetEML_1, tagNetEML_1Body>
{
    KST_CFG_RECORD(CPacketNetEML_1);
};

class CPacketNetEML_1Ex : public TCfgRecord<CPacketNetEML_1Ex, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketNetEML_1Ex);

public:
    CPacketTimeSchedule EmailSchedule;
};

struct tagNetCfgExBody
{
    int32_t m_bValid = 0;
    uint32_t IsSupportWifi = 0;
    uint32_t CardSel = 0;
    uint32_t WifiDNSEnable = 0;
    uint32_t SupportProtocolMask = 0;
    uint32_t ProtocolMask = 0;
    char APPDownloadURL[256] = {};
    // Stands behind the long text at 24 + 256 = 280, apart from the other numbers, and closes the
    // body at 284.
    uint32_t IsSupportAutoIP = 0;
};
KST_CFG_SIZE(tagNetCfgExBody, 284);
KST_CFG_AT(tagNetCfgExBody, APPDownloadURL, 24);

class CPacketNetCfgEx : public TCfgRecord<CPacketNetCfgEx, tagNetCfgExBody>
{
    KST_CFG_RECORD(CPacketNetCfgEx);

public:
    CPacketNetEML_1Ex NetEML_1Ex;
};

struct tagNetCMSBody
{
    int32_t m_bValid = 0;
    int32_t Enable = 0;
    char ManageHostAddress[256] = {};
    uint16_t ManageHostPort = 0;
    uint8_t Reserved[2] = {};
    int32_t AutoRegIntervals = 0;
};
KST_CFG_SIZE(tagNetCMSBody, 272);
KST_CFG_AT(tagNetCMSBody, ManageHostPort, 264);
KST_CFG_AT(tagNetCMSBody, AutoRegIntervals, 268);

class CPacketNetCMS : public TCfgRecord<CPacketNetCMS, tagNetCMSBody>
{
    KST_CFG_RECORD(CPacketNetCMS);
};

struct tagNetCMSStatusBody
{
    int32_t m_bValid = 0;
    int32_t State = 0;
};
KST_CFG_SIZE(tagNetCMSStatusBody, 8);

class CPacketNetCMSStatus : public TCfgRecord<CPacketNetCMSStatus, tagNetCMSStatusBody>
{
    KST_CFG_RECORD(CPacketNetCMSStatus);
};

struct tagNetCMSForProtocolBody
{
    int32_t m_bValid = 0;
    uint32_t CMSProtocol = 0;
};
KST_CFG_SIZE(tagNetCMSForProtocolBody, 8);

class CPacketNetCMSForProtocol : public TCfgRecord<CPacketNetCMSForProtocol, tagNetCMSForProtocolBody>
{
    KST_CFG_RECORD(CPacketNetCMSForProtocol);
};

struct tagNetAMSBody
{
    int32_t m_bValid = 0;
    int32_t Enable = 0;
    char AlarmHostAddress[256] = {};
    uint16_t AlarmHostPort = 0;
    // Nothing follows that needs alignment; the bytes fill the tail, since a struct with 32-bit
    // members has a size divisible by four: 266 becomes 268.
    uint8_t Reserved[2] = {};
};
KST_CFG_SIZE(tagNetAMSBody, 268);
KST_CFG_AT(tagNetAMSBody, AlarmHostPort, 264);

class CPacketNetAMS : public TCfgRecord<CPacketNetAMS, tagNetAMSBody>
{
    KST_CFG_RECORD(CPacketNetAMS);
};

class CPacketNetManager : public TCfgRecord<CPacketNetManager, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketNetManager);

public:
    CPacketNetCMS NetNMS;
    CPacketNetAMS NetAMS;
    CPacketNetCMSStatus NetNMSStatus;
    // CPacketNetCfg has a member of the same name and type. They are two independent objects:
    // filling one leaves the other as it was.
    CPacketNetEML_1 NetEML_1;
    CPacketNetCMSForProtocol NetCMSForProtocol;
};

// The whole network configuration (members in declaration order).
class CPacketNetCfg : public TCfgRecord<CPacketNetCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketNetCfg);

public:
    // Each part below has a flag of its own, so a filled record may still hold parts that were not
    // supplied; look at the part's flag as well as the parent's.
    CPacketPPPoEIF PPPoEIF;
    CPacketPPPoECfg PPPoECfg;
    CPacketDDNSCfg DDNSCfg;
    CPacketNetEth WIFINetEth;
    CPacketDHCPCfg WIFIDHCPCfg;
    CPacketWIFIAccessPointCfg WIFIAccessPointCFG;
    CPacketWIFIConnect WIFIConnect;
    CPacketDHCPState WIFIDHCPState;
    CPacketDNSCfg WIFIDNSCfg;
    CPacketWIFIStatus WIFIStatus;
    CPacketUPNPCfg UPNPConfig;
    CPacketQKEth0Net Eth0;
    CPacketNetEML_1 NetEML_1;
};

// ===== Picture element records ============================================

struct tagChromaSecBody
{
    int32_t m_bValid = 0;
    int32_t TimeSegEnable = 0;
    int32_t StartTime = 0;
    int32_t StopTime = 0;
    // Brightness, Contrast and Saturation are single bytes that each take up a 32-bit cell with
    // their reserved bytes. Hue and the two sharpness values instead share the last cell, so a
    // neighbour there is one byte away, not four.
    uint8_t Brightness = 0;
    uint8_t Reserved1[3] = {};
    uint8_t Contrast = 0;
    uint8_t Reserved2[3] = {};
    uint8_t Saturation = 0;
    uint8_t Reserved3[3] = {};
    uint8_t Hue = 0;
    uint8_t HSharpness = 0;
    uint8_t VSharpness = 0;
    uint8_t Reserved4 = 0;
};
KST_CFG_SIZE(tagChromaSecBody, 32);
KST_CFG_AT(tagChromaSecBody, Brightness, 16);
KST_CFG_AT(tagChromaSecBody, Contrast, 20);
KST_CFG_AT(tagChromaSecBody, Saturation, 24);
KST_CFG_AT(tagChromaSecBody, Hue, 28);
KST_CFG_AT(tagChromaSecBody, VSharpness, 30);

class CPacketChromaSec : public TCfgRecord<CPacketChromaSec, tagChromaSecBody>
{
    KST_CFG_RECORD(CPacketChromaSec);
};

class CPacketChroma : public TCfgRecord<CPacketChroma, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketChroma);

public:
    // 24 sections in each record; with 32 such records CPacketPicCfg holds 32 * 24 = 768 of them.
    TCfgArray<CPacketChromaSec, 24> ChromaSec;
};

struct tagHandleExceptionBody
{
    int32_t m_bValid = 0;
    // Together with the masks this starts with all bits set, not with 0. In a record that was
    // never filled, a mask test therefore finds every bit on, so check m_bValid before acting on
    // any of them.
    uint32_t HandleType = 0xFFFFFFFFu;
    int32_t RecordChannelMask = -1;
    int32_t SnapshotChannelMask = -1;
    int32_t AlarmOutChannelMask = -1;
    char ptza[32] = {};
    char ptzid[32] = {};
    int32_t MonitorMask = -1;
};
KST_CFG_SIZE(tagHandleExceptionBody, 88);
KST_CFG_AT(tagHandleExceptionBody, ptza, 20);
KST_CFG_AT(tagHandleExceptionBody, ptzid, 52);
KST_CFG_AT(tagHandleExceptionBody, MonitorMask, 84);

class CPacketHandleException : public TCfgRecord<CPacketHandleException, tagHandleExceptionBody>
{
    KST_CFG_RECORD(CPacketHandleException);
};

struct tagVILostBody
{
    int32_t m_bValid = 0;
    // Starts at -1, so an unfilled value can be told from both 0 and 1. A bare test for non-zero
    // takes -1 as on; compare with 1 or look at the flag first. Enable in tagMotionBody and
    // EnableMosaic start the same way.
    int32_t Enable = -1;
};
KST_CFG_SIZE(tagVILostBody, 8);

class CPacketVILost : public TCfgRecord<CPacketVILost, tagVILostBody>
{
    KST_CFG_RECORD(CPacketVILost);

public:
    CPacketHandleException HandleException;
    CPacketTimeSchedule VILostTime;
};

struct tagMosaicInfoBody
{
    int32_t m_bValid = 0;
    int32_t Enable = 0;
    int32_t HideAreaTopLeftX = 0;
    int32_t HideAreaTopLeftY = 0;
    int32_t HideAreaBottomRightX = 0;
    int32_t HideAreaBottomRightY = 0;
};
KST_CFG_SIZE(tagMosaicInfoBody, 24);

class CPacketMosaicInfo : public TCfgRecord<CPacketMosaicInfo, tagMosaicInfoBody>
{
    KST_CFG_RECORD(CPacketMosaicInfo);
};

struct tagMosaicBody
{
    int32_t m_bValid = 0;
    int32_t EnableMosaic = -1;
    uint32_t vw = 0xFFFFFFFFu;
    uint32_t wh = 0xFFFFFFFFu;
};
KST_CFG_SIZE(tagMosaicBody, 16);
KST_CFG_AT(tagMosaicBody, wh, 12);

class CPacketMosaic : public TCfgRecord<CPacketMosaic, tagMosaicBody>
{
    KST_CFG_RECORD(CPacketMosaic);

public:
    // Every area has its own Enable and flag beside the EnableMosaic of the whole record, so the
    // two levels have to be read separately.
    TCfgArray<CPacketMosaicInfo, 8> MosaicInfo;
};

struct tagOSDCfgBody
{
    int32_t m_bValid = 0;
    int32_t ShowOsd = 0;
    int32_t TimeTopLeftX = 0;
    int32_t TimeTopLeftY = 0;
    int32_t NameTopLeftX = 0;
    int32_t NameTopLeftY = 0;
    uint32_t vw = 0;
    uint32_t vh = 0;
};
KST_CFG_SIZE(tagOSDCfgBody, 32);
KST_CFG_AT(tagOSDCfgBody, vw, 24);

class CPacketOSDCfg : public TCfgRecord<CPacketOSDCfg, tagOSDCfgBody>
{
    KST_CFG_RECORD(CPacketOSDCfg);
};

// ===== Motion grid, name lattice and picture configuration ================

static constexpr uint32_t CFG_MOTION_ROWS = 64;
// 64 rows by 64 columns make 4096 cells of one byte each. A change here also alters the pinned
// size of tagMotionBody and the text length in tagMotionScratch, which is written as a plain
// number.
static constexpr uint32_t CFG_MOTION_COLUMNS = 64;
// The two name bodies take their lattice size from this constant, but the 1441 in
// tagLatticeScratch and the sizes checked below are written out and have to be adapted with it.
static constexpr uint32_t CFG_MAX_LATTICE = 720;

struct tagMotionBody
{
    int32_t m_bValid = 0;
    int32_t Enable = -1;
    int32_t Senstive = -1;
    // The four scope values start at -1 and do not resize Grid, which keeps its 4096 cells. Used
    // as loop bounds they have to be checked against 0 and 64 first.
    int32_t XScope = -1;
    int32_t YScope = -1;
    int32_t XMaxScope = -1;
    int32_t YMaxScope = -1;
    // One flat array, so the compiler knows nothing of rows and columns: a column of 64 or more
    // runs on into other cells without a warning. The size comes to 28 + 4096 = 4124.
    uint8_t Grid[CFG_MOTION_ROWS * CFG_MOTION_COLUMNS] = {};
};
KST_CFG_SIZE(tagMotionBody, 4124);
KST_CFG_AT(tagMotionBody, Grid, 28);

struct tagMotionScratch
{
    // 1024 characters and a NUL. For 4096 cells that leaves one character to four cells, unlike
    // the week schedule with its character for each slot.
    char MotionScope[1025] = {};
};

class CPacketMotion : public TCfgRecord<CPacketMotion, tagMotionBody, tagMotionScratch>
{
    KST_CFG_RECORD(CPacketMotion);

public:
    CPacketHandleException HandleException;
    CPacketTimeSchedule MotionTime;
};

struct tagFontInfoBody
{
    int32_t m_bValid = 0;
    char FontName[32] = {};
    int32_t FontStyle = 0;
    int32_t FontSize = 0;
};
KST_CFG_SIZE(tagFontInfoBody, 44);
KST_CFG_AT(tagFontInfoBody, FontStyle, 36);

class CPacketFontInfo : public TCfgRecord<CPacketFontInfo, tagFontInfoBody>
{
    KST_CFG_RECORD(CPacketFontInfo);
};

// Shared by both name records, since their lattices have the same length.
struct tagLatticeScratch
{
    // Two characters for each of the 720 bytes and the closing NUL: 2 * 720 + 1 = 1441.
    char Lattice[1441] = {};
};

struct tagAliasNameBody
{
    int32_t m_bValid = 0;
    // 21 single bytes end at 25, so three reserved bytes are needed to bring CharSet to 28.
    char Name[21] = {};
    uint8_t Reserved[3] = {};
    int32_t CharSet = -1;
    int32_t Width = -1;
    int32_t Height = -1;
    uint8_t Lattice[CFG_MAX_LATTICE] = {};
};
KST_CFG_SIZE(tagAliasNameBody, 760);
KST_CFG_AT(tagAliasNameBody, Reserved, 25);
KST_CFG_AT(tagAliasNameBody, CharSet, 28);
KST_CFG_AT(tagAliasNameBody, Lattice, 40);

class CPacketAliasName : public TCfgRecord<CPacketAliasName, tagAliasNameBody, tagLatticeScratch>
{
    KST_CFG_RECORD(CPacketAliasName);

public:
    CPacketFontInfo FontInfo;
};

struct tagAliasName_1Body
{
    int32_t m_bValid = 0;
    // 21 units of 16 bits are 42 bytes: 4 + 42 = 46, and two reserved bytes lead to CharSet at 48.
    // Bounds for this name count units, so sizeof must not be used as the number of characters.
    uint16_t Name[21] = {};
    uint8_t Reserved[2] = {};
    int32_t CharSet = -1;
    int32_t Width = -1;
    int32_t Height = -1;
    uint8_t Lattice[CFG_MAX_LATTICE] = {};
};
KST_CFG_SIZE(tagAliasName_1Body, 780);
KST_CFG_AT(tagAliasName_1Body, Reserved, 46);
KST_CFG_AT(tagAliasName_1Body, CharSet, 48);
KST_CFG_AT(tagAliasName_1Body, Lattice, 60);

// The 16-bit name with its font as one host block.
class CPacketAliasName_1 : public TCfgRecord<CPacketAliasName_1, tagAliasName_1Body, tagLatticeScratch>
{
    KST_CFG_RECORD(CPacketAliasName_1);

public:
    // 780 bytes of name and 44 of font, 824 together. Both numbers come from the size constants,
    // so the sum follows the bodies, and the check after the class stops the build if it changes.
    static constexpr uint32_t BLOCK_SIZE = tagAliasName_1Body_SIZE + tagFontInfoBody_SIZE;
    // The pointer carries no length, so the caller has to provide BLOCK_SIZE bytes; the record
    // itself is not changed.
    void CopyBlockTo(void* pBlock) const;
    // The counterpart of CopyBlockTo: pBlock has to span BLOCK_SIZE readable bytes.
    void CopyBlockFrom(const void* pBlock);

    // A separate object beside the body. The 824 bytes are not known to lie in one piece inside
    // the record, so use the two block functions rather than copying that many bytes from the
    // body's address.
    CPacketFontInfo FontInfo;
};
static_assert(CPacketAliasName_1::BLOCK_SIZE == 824, "name and font block");

// A large record: the 32 motion bodies alone take 32 * 4124 = 131968 bytes, and the two name lists
// add 32 * 760 and 32 * 780. Avoid needless copies of it.
class CPacketPicCfg : public TCfgRecord<CPacketPicCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketPicCfg);

public:
    CPacketWorkMode WorkMode;
    TCfgArray<CPacketOSDCfg, 32> OSDCfg;
    TCfgArray<CPacketAliasName, 32> ChName;
    TCfgArray<CPacketChroma, 32> Chroma;
    TCfgArray<CPacketVILost, 32> VILost;
    TCfgArray<CPacketMotion, 32> Motion;
    TCfgArray<CPacketMosaic, 32> Mosaic;
    // Stands beside ChName, which holds names in single bytes. The two lists are independent and
    // their bodies differ in size, so a name written to one does not appear in the other.
    TCfgArray<CPacketAliasName_1, 32> ChName_1;
};

// ===== Encoding configuration records ====================================

struct tagCompressInfoBody
{
    int32_t m_bValid = 0;
    int32_t VideoFrameRate = 0;
    int32_t VideoBitrate = 0;
    int32_t Quotiety = 0;
    int32_t Resolution = 0;
    int32_t StreamType = 0;
    int32_t BitrateType = 0;
};
KST_CFG_SIZE(tagCompressInfoBody, 28);
KST_CFG_AT(tagCompressInfoBody, BitrateType, 24);

class CPacketCompressInfo : public TCfgRecord<CPacketCompressInfo, tagCompressInfoBody>
{
    KST_CFG_RECORD(CPacketCompressInfo);
};

// Not a shortened tagCompressInfoBody: the fields come in another order. VideoFrameRate is at 12
// here and at 4 there, VideoBitrate at 16 and at 8, so values have to go over field by field.
struct tagAuxCompressInfoBody
{
    int32_t m_bValid = 0;
    int32_t Enalbe = 0;
    int32_t VideoResolution = 0;
    int32_t VideoFrameRate = 0;
    int32_t VideoBitrate = 0;
};
KST_CFG_SIZE(tagAuxCompressInfoBody, 20);
KST_CFG_AT(tagAuxCompressInfoBody, VideoBitrate, 16);

class CPacketAuxCompressInfo : public TCfgRecord<CPacketAuxCompressInfo, tagAuxCompressInfoBody>
{
    KST_CFG_RECORD(CPacketAuxCompressInfo);
};

struct tagCompressCapabilityBody
{
    int32_t m_bValid = 0;
    int32_t StreamFormatCap = 0;
};
KST_CFG_SIZE(tagCompressCapabilityBody, 8);

class CPacketCompressCapability : public TCfgRecord<CPacketCompressCapability, tagCompressCapabilityBody>
{
    KST_CFG_RECORD(CPacketCompressCapability);

public:
    TCfgArray<uint32_t, 2> ResolutionCap;
};

struct tagCompressChannelBody
{
    int32_t m_bValid = 0;
    int32_t DelayRecordTime = 0;
    int32_t PreRecordTime = 0;
};
KST_CFG_SIZE(tagCompressChannelBody, 12);

class CPacketCompressChannel : public TCfgRecord<CPacketCompressChannel, tagCompressChannelBody>
{
    KST_CFG_RECORD(CPacketCompressChannel);

public:
    CPacketCompressCapability CompressCapability;
    CPacketAuxCompressInfo AuxCompressInfo;
    // The same type three times, each with its own flag; AuxCompressInfo has a different body and
    // cannot stand in for them.
    CPacketCompressInfo normal;
    CPacketCompressInfo event;
    CPacketCompressInfo hdsub;
};

struct tagHCResModeBody
{
    int32_t m_bValid = 0;
    int32_t Mode = 0;
    uint32_t ChannelMask = 0;
};
KST_CFG_SIZE(tagHCResModeBody, 12);

class CPacketHCResMode : public TCfgRecord<CPacketHCResMode, tagHCResModeBody>
{
    KST_CFG_RECORD(CPacketHCResMode);
};

class CPacketVGANetCfg : public TCfgRecord<CPacketVGANetCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketVGANetCfg);

public:
    TCfgArray<CPacketCompressInfo, 32> VGANet;
};

class CPacketCompressCfg : public TCfgRecord<CPacketCompressCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketCompressCfg);

public:
    // Independent of the WorkMode in CPacketPicCfg; a change to one is not seen in the other.
    CPacketWorkMode WorkMode;
    TCfgArray<CPacketCompressChannel, 32> CompressChannel;
    CPacketVGANetCfg VGANetCfg;
};

struct tagResolutionFrameMapBody
{
    int32_t m_bValid = 0;
    uint32_t Res = 0;
    int32_t MaxFra = 0;
};
KST_CFG_SIZE(tagResolutionFrameMapBody, 12);

class CPacketResolutionFrameMap : public TCfgRecord<CPacketResolutionFrameMap, tagResolutionFrameMapBody>
{
    KST_CFG_RECORD(CPacketResolutionFrameMap);
};

class CPacketSubStreamType : public TCfgRecord<CPacketSubStreamType, tagCfgNoBody>
{
    KST_CFG_RECORD(CPacketSubStreamType);

public:
    // This record uses tagCfgNoBody where its neighbours have a body with fields, so look for
    // validity in each of the 8 entries.
    TCfgArray<CPacketResolutionFrameMap, 8> S_ResFra;
};

class CPacketEveryMainResolution : public TCfgRecord<CPacketEveryMainResolution, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketEveryMainResolution);

public:
    CPacketResolutionFrameMap M_ResFra;
    TCfgArray<int32_t, 2> S_StrCnt;
    TCfgArray<CPacketSubStreamType, 2> S_StrTp;
};

struct tagCompressChannelResolutionFrameRateBody
{
    int32_t m_bValid = 0;
    // M_Res has 8 slots whatever this number says; a loop that uses it has to stop at 8.
    int32_t M_ResCnt = 0;
    int32_t CorridorMode = 0;
    int32_t CodecMask = 0;
    int32_t ShelterCheck = 0;
};
KST_CFG_SIZE(tagCompressChannelResolutionFrameRateBody, 20);

class CPacketCompressChannelResolutionFrameRate
    : public TCfgRecord<CPacketCompressChannelResolutionFrameRate, tagCompressChannelResolutionFrameRateBody>
{
    KST_CFG_RECORD(CPacketCompressChannelResolutionFrameRate);

public:
    TCfgArray<CPacketEveryMainResolution, 8> M_Res;
};

class CPacketCompressCfgResolutionFrameRate : public TCfgRecord<CPacketCompressCfgResolutionFrameRate, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketCompressCfgResolutionFrameRate);

public:
    // The nesting multiplies: 32 channels with 8 main resolutions, each holding one map of its own
    // and 2 * 8 for the sub-streams, give 32 * 8 * 17 = 4352 maps.
    TCfgArray<CPacketCompressChannelResolutionFrameRate, 32> ResFraCh;
};

// ===== PTZ and decoder configuration records ==============================

struct tagPTZProBody
{
    int32_t m_bValid = 0;
    char PTZName[48] = {};
};
KST_CFG_SIZE(tagPTZProBody, 52);

class CPacketPTZPro : public TCfgRecord<CPacketPTZPro, tagPTZProBody>
{
    KST_CFG_RECORD(CPacketPTZPro);
};

struct tagPTZProCfgBody
{
    int32_t m_bValid = 0;
    // Starts at 0, so an unfilled record looks like an empty list and only the flag tells them
    // apart. The list below has 64 slots, the upper limit for any walk by this count.
    int32_t PtzCount = 0;
};
KST_CFG_SIZE(tagPTZProCfgBody, 8);

class CPacketPTZProCfg : public TCfgRecord<CPacketPTZProCfg, tagPTZProCfgBody>
{
    KST_CFG_RECORD(CPacketPTZProCfg);

public:
    TCfgArray<CPacketPTZPro, 64> PTZProtocol;
};

struct tagDecoderChannelBody
{
    int32_t m_bValid = 0;
    char PTZName[48] = {};
};
KST_CFG_SIZE(tagDecoderChannelBody, 52);

// One channel's decoder with its PTZ line as one host block.
class CPacketDecoderChannel : public TCfgRecord<CPacketDecoderChannel, tagDecoderChannelBody>
{
    KST_CFG_RECORD(CPacketDecoderChannel);

public:
    // 52 bytes of decoder and 292 of PTZ line make 344, checked after the class.
    static constexpr uint32_t BLOCK_SIZE = tagDecoderChannelBody_SIZE + tagQKPTZBasicBody_SIZE;
    // Needs a buffer of BLOCK_SIZE bytes, as no length is passed with it.
    void CopyBlockTo(void* pBlock) const;
    // Reads a block of the same shape, so pBlock has to span BLOCK_SIZE bytes as well.
    void CopyBlockFrom(const void* pBlock);

    CPacketQKPTZBasic qkptz;
};
static_assert(CPacketDecoderChannel::BLOCK_SIZE == 344, "decoder and PTZ line block");

struct tagPtzElcSonyBody
{
    int32_t m_bValid = 0;
    int32_t DigitZoom = 0;
    int32_t LowLum = 0;
    int32_t BackLight = 0;
    int32_t AutoShutter = 0;
    int32_t WhiteBalance = 0;
    int32_t RedGain = 0;
    int32_t BlueGain = 0;
    int32_t Acutance = 0;
    int32_t ExpMode = 0;
    int32_t ShutterSpeed = 0;
    int32_t IrisSpeed = 0;
    int32_t WideDyn = 0;
    int32_t Filter3D = 0;
    int32_t Mirror = 0;
    int32_t Reverse = 0;
    int32_t InputFrequency = 0;
    int32_t LongRestrict = 0;
    int32_t NorthSet = 0;
};
// 19 words of four bytes. Only Acutance and the last field have their offsets checked, so two
// fields swapped elsewhere would still compile.
KST_CFG_SIZE(tagPtzElcSonyBody, 76);
KST_CFG_AT(tagPtzElcSonyBody, Acutance, 32);
KST_CFG_AT(tagPtzElcSonyBody, NorthSet, 72);

class CPacketPtzElcSony : public TCfgRecord<CPacketPtzElcSony, tagPtzElcSonyBody>
{
    KST_CFG_RECORD(CPacketPtzElcSony);
};

class CPacketPtzElcChannel : public TCfgRecord<CPacketPtzElcChannel, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketPtzElcChannel);

public:
    CPacketPtzElcSony PtzElcSony;
};

struct tagPtzTemperatureDeviceBody
{
    int32_t m_bValid = 0;
    int32_t WorkMode = 0;
    int32_t ManualSwitch = 0;
    int32_t OpenThreshold = 0;
    int32_t CloseThreshold = 0;
};
KST_CFG_SIZE(tagPtzTemperatureDeviceBody, 20);

class CPacketPtzTemperatureDevice : public TCfgRecord<CPacketPtzTemperatureDevice, tagPtzTemperatureDeviceBody>
{
    KST_CFG_RECORD(CPacketPtzTemperatureDevice);
};

class CPacketPtzElcTemperature : public TCfgRecord<CPacketPtzElcTemperature, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketPtzElcTemperature);

public:
    // 16 devices in each of the 32 entries of CPacketPtzElc, 512 in all, each with its own flag.
    TCfgArray<CPacketPtzTemperatureDevice, 16> TemperatureDevice;
};

class CPacketPtzElc : public TCfgRecord<CPacketPtzElc, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketPtzElc);

public:
    TCfgArray<CPacketPtzElcChannel, 32> PtzElcCh;
    TCfgArray<CPacketPtzElcTemperature, 32> PtzElcTemperature;
};

struct tagPtzReplenishContent_1Body
{
    int32_t m_bValid = 0;
    int32_t LowPowerConsumption = 0;
    int32_t ScreenWiper = 0;
    int32_t NightVision = 0;
    int32_t Demist = 0;
};
KST_CFG_SIZE(tagPtzReplenishContent_1Body, 20);

class CPacketPtzReplenishContent_1 : public TCfgRecord<CPacketPtzReplenishContent_1, tagPtzReplenishContent_1Body>
{
    KST_CFG_RECORD(CPacketPtzReplenishContent_1);
};

class CPacketPtzReplenish_1 : public TCfgRecord<CPacketPtzReplenish_1, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketPtzReplenish_1);

public:
    TCfgArray<CPacketPtzReplenishContent_1, 32> Content1;
};

class CPacketDecoderCfg : public TCfgRecord<CPacketDecoderCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketDecoderCfg);

public:
    // Each entry already contains its PTZ line, while the settings in PtzElc and PtzReplenish_1
    // are separate lists, so copying one decoder entry leaves those behind.
    TCfgArray<CPacketDecoderChannel, 32> Decoder;
    CPacketPtzElc PtzElc;
    CPacketPtzReplenish_1 PtzReplenish_1;
};

#undef KST_CFG_AT
} // namespace ZEP_CmdPacket

#endif
