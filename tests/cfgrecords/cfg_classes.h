// Every configuration record class of the first half, in one table that the
// table test and the fuzz target share (the fuzz input's first byte indexes it).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "cfginfopacket.h"

namespace cfg_test {

using namespace ZEP_CmdPacket;

// Describes record classes as rows of one table, so that a loop can create, inspect and copy a
// record without naming its type. Case<T> pairs the literal facts about a class with three small
// functions that know T, and Cases() collects the rows. Work starts with make, which returns a
// record as an IPacketBase; that record then goes to body or assign of the same row. Those two
// cast back to T without a check, so passing a record made by another row is undefined behaviour.
struct RecordCase {
    const char* cls;
    // CPacketCompressInfo is a nullptr row, for example, since the golden documents write that
    // record under normal, event, hdsub and the VGANet items.
    const char* element; // fixed element name; nullptr: named by its container
    // Counts the class's own body and not the records nested below it: CPacketNetCfg has 4 here,
    // although its document holds a NetEML_1 whose row says 1912.
    uint32_t bodySize;   // nominal flat body
    // Only CPacketTime and CPacketSubStreamType pass false in this table; the other rows take the
    // default of Case.
    bool flagged;
    // The caller owns the new record, and it is destroyed through the base type.
    std::function<std::unique_ptr<IPacketBase>()> make;
    // Gives a pointer into the record itself, so it is valid only while that record lives, and
    // writes through it change the record.
    std::function<std::pair<uint8_t*, size_t>(IPacketBase&)> body;
    // Destination first, source second; both must be of this row's class.
    std::function<void(IPacketBase&, const IPacketBase&)> assign;
};

// T must derive from IPacketBase, have a default constructor and copy assignment, and expose
// m_Body. The size is typed by hand rather than taken from sizeof, so it stays an independent
// figure to hold the compiled layout against.
template <class T>
RecordCase Case(const char* cls, const char* element, uint32_t bodySize, bool flagged = true)
{
    // The lambdas capture nothing and differ only through T, so copies of a row stay usable on
    // their own.
    return RecordCase{cls,
                      element,
                      bodySize,
                      flagged,
                      [] { return std::unique_ptr<IPacketBase>(new T()); },
                      [](IPacketBase& r) {
                          // A static_cast does no run-time check; the row's own make is what
                          // guarantees the type.
                          T& t = static_cast<T&>(r);
                          // The length is the compiled size of m_Body, padding included, and not
                          // the bodySize literal.
                          return std::make_pair(reinterpret_cast<uint8_t*>(&t.m_Body), sizeof(t.m_Body));
                      },
                      [](IPacketBase& d, const IPacketBase& s) { static_cast<T&>(d) = static_cast<const T&>(s); }};
}

// The table is built on the first call and the same vector is returned afterwards, so references
// to its rows stay valid until the program's statics are destroyed.
inline const std::vector<RecordCase>& Cases()
{
    // Position matters: a row inserted in the middle shifts the later ones, and a saved fuzz input
    // would then select another class. A new row at the end leaves the existing indices alone.
    static const std::vector<RecordCase> cases = {
        Case<CPacketTimeSchedule>("CPacketTimeSchedule", nullptr, 344),
        Case<CPacketWorkMode>("CPacketWorkMode", nullptr, 8),
        Case<CPacketTime>("CPacketTime", "SySTime", 24, false),
        Case<CPacketRecordCtlState>("CPacketRecordCtlState", "RecordCtlState", 4),
        Case<CPacketRecordStream>("CPacketRecordStream", "RecordStream", 4),
        Case<CPacketRecordSchedule>("CPacketRecordSchedule", "RecordSchedule", 4),
        Case<CPacketDDNS>("CPacketDDNS", nullptr, 532),
        Case<CPacketDDNSCfg>("CPacketDDNSCfg", "DDNSCfg", 12),
        Case<CPacketPPPoECfg>("CPacketPPPoECfg", "PPPoECfg", 136),
        Case<CPacketPPPoEIF>("CPacketPPPoEIF", "PPPoEIF", 56),
        Case<CPacketDHCPCfg>("CPacketDHCPCfg", nullptr, 8),
        Case<CPacketDHCPState>("CPacketDHCPState", nullptr, 8),
        Case<CPacketDNSCfg>("CPacketDNSCfg", nullptr, 36),
        Case<CPacketNetEth>("CPacketNetEth", nullptr, 72),
        Case<CPacketUPNPCfg>("CPacketUPNPCfg", "UPNPConfig", 104),
        Case<CPacketFTPCfg>("CPacketFTPCfg", "FTPConfig", 416),
        Case<CPacketWIFIAccessPoint>("CPacketWIFIAccessPoint", nullptr, 168),
        Case<CPacketWIFIAccessPointCfg>("CPacketWIFIAccessPointCfg", "WIFIAccessPointCFG", 4),
        Case<CPacketWIFIKey>("CPacketWIFIKey", nullptr, 136),
        Case<CPacketWIFIKeyCfg>("CPacketWIFIKeyCfg", "WIFIKeyCfg", 8),
        Case<CPacketWIFIConnect>("CPacketWIFIConnect", "WIFIConnect", 168),
        Case<CPacketWIFIStatus>("CPacketWIFIStatus", "WIFIStatus", 8),
        Case<CPacketQKEth0Net>("CPacketQKEth0Net", "Eth0", 328),
        Case<CPacketQKPTZBasic>("CPacketQKPTZBasic", "qkptz", 292),
        Case<CPacketNetEML_1>("CPacketNetEML_1", "NetEML_1", 1912),
        Case<CPacketNetEML_1Ex>("CPacketNetEML_1Ex", "NetEML_1Ex", 4),
        Case<CPacketNetCfgEx>("CPacketNetCfgEx", "NetCfgEx", 284),
        Case<CPacketNetCMS>("CPacketNetCMS", "NetNMS", 272),
        Case<CPacketNetCMSStatus>("CPacketNetCMSStatus", "NetNMSStatus", 8),
        Case<CPacketNetCMSForProtocol>("CPacketNetCMSForProtocol", "NetCMSForProtocol", 8),
        Case<CPacketNetAMS>("CPacketNetAMS", "NetAMS", 268),
        Case<CPacketNetManager>("CPacketNetManager", "NetManager", 4),
        Case<CPacketNetCfg>("CPacketNetCfg", "NetCfg", 4),
        Case<CPacketChromaSec>("CPacketChromaSec", nullptr, 32),
        Case<CPacketChroma>("CPacketChroma", nullptr, 4),
        Case<CPacketHandleException>("CPacketHandleException", "HandleException", 88),
        Case<CPacketVILost>("CPacketVILost", nullptr, 8),
        Case<CPacketMosaicInfo>("CPacketMosaicInfo", nullptr, 24),
        Case<CPacketMosaic>("CPacketMosaic", nullptr, 16),
        Case<CPacketOSDCfg>("CPacketOSDCfg", nullptr, 32),
        Case<CPacketMotion>("CPacketMotion", nullptr, 4124),
        Case<CPacketFontInfo>("CPacketFontInfo", "FontInfo", 44),
        Case<CPacketAliasName>("CPacketAliasName", nullptr, 760),
        Case<CPacketAliasName_1>("CPacketAliasName_1", nullptr, 780),
        Case<CPacketPicCfg>("CPacketPicCfg", "PicCfg", 4),
        Case<CPacketCompressInfo>("CPacketCompressInfo", nullptr, 28),
        Case<CPacketAuxCompressInfo>("CPacketAuxCompressInfo", "AuxCompressInfo", 20),
        Case<CPacketCompressCapability>("CPacketCompressCapability", "CompressCapability", 8),
        Case<CPacketCompressChannel>("CPacketCompressChannel", nullptr, 12),
        Case<CPacketHCResMode>("CPacketHCResMode", "HCResMode", 12),
        Case<CPacketVGANetCfg>("CPacketVGANetCfg", "VGANetCfg", 4),
        Case<CPacketCompressCfg>("CPacketCompressCfg", "CompressCfg", 4),
        Case<CPacketResolutionFrameMap>("CPacketResolutionFrameMap", nullptr, 12),
        Case<CPacketSubStreamType>("CPacketSubStreamType", nullptr, 1, false),
        Case<CPacketEveryMainResolution>("CPacketEveryMainResolution", nullptr, 4),
        Case<CPacketCompressChannelResolutionFrameRate>("CPacketCompressChannelResolutionFrameRate", nullptr, 20),
        Case<CPacketCompressCfgResolutionFrameRate>("CPacketCompressCfgResolutionFrameRate", "ResFraCfg", 4),
        Case<CPacketPTZPro>("CPacketPTZPro", nullptr, 52),
        Case<CPacketPTZProCfg>("CPacketPTZProCfg", "PTZProCfg", 8),
        Case<CPacketDecoderChannel>("CPacketDecoderChannel", nullptr, 52),
        Case<CPacketPtzElcSony>("CPacketPtzElcSony", "PtzElcSony", 76),
        Case<CPacketPtzElcChannel>("CPacketPtzElcChannel", nullptr, 4),
        Case<CPacketPtzTemperatureDevice>("CPacketPtzTemperatureDevice", nullptr, 20),
        Case<CPacketPtzElcTemperature>("CPacketPtzElcTemperature", nullptr, 4),
        Case<CPacketPtzElc>("CPacketPtzElc", "PtzElc", 4),
        Case<CPacketPtzReplenishContent_1>("CPacketPtzReplenishContent_1", nullptr, 20),
        Case<CPacketPtzReplenish_1>("CPacketPtzReplenish_1", "PtzReplenish_1", 4),
        Case<CPacketDecoderCfg>("CPacketDecoderCfg", "DecoderCfg", 4),
    };
    return cases;
}

} // namespace cfg_test
