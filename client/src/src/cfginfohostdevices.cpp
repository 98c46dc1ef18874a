// Host copies of the front devices, the preview cruise and control, and the
// monitor resolutions.
#include "kestrion.h"

#include "cfginfohostforms.h"

namespace ZEP_CmdPacket
{
namespace
{
constexpr ECfgPlainWay TO_HOST = ECfgPlainWay::TO_HOST;
constexpr ECfgPlainWay FROM_HOST = ECfgPlainWay::FROM_HOST;

// Every text of the front devices is a bounded copy.
using HDevice = KestrionCfgFrontDevice;
using BDevice = tagFrontDeviceInfoBody;
// Numbers are copied as they are. The bounded kind clears the rest of each text field, so a
// shorter name leaves no end of a longer one behind; a text that fills its field has no NUL. The
// same rows serve get and set.
constexpr CfgPlainRow kDeviceRows[] = {
    KST_CFG_PLAIN(HDevice, valid, BDevice, m_bValid, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HDevice, devName, BDevice, DevName, CFG_PLAIN_BOUNDED),
    KST_CFG_PLAIN(HDevice, user, BDevice, User, CFG_PLAIN_BOUNDED),
    KST_CFG_PLAIN(HDevice, password, BDevice, Password, CFG_PLAIN_BOUNDED),
    KST_CFG_PLAIN(HDevice, ip, BDevice, IP, CFG_PLAIN_BOUNDED),
    KST_CFG_PLAIN(HDevice, mac, BDevice, Mac, CFG_PLAIN_BOUNDED),
    KST_CFG_PLAIN(HDevice, devType, BDevice, DevType, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HDevice, protocolType, BDevice, ProtocolType, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HDevice, frontDevChan, BDevice, FrontDevChan, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HDevice, devPort, BDevice, DevPort, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HDevice, action, BDevice, Action, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HDevice, devUID, BDevice, DevUID, CFG_PLAIN_BOUNDED),
};

using HState = KestrionCfgFrontDeviceState;
constexpr CfgPlainRow kStateRows[] = {
    KST_CFG_PLAIN(HState, valid, tagFrontDeviceStateBody, m_bValid, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HState, devState, tagFrontDeviceStateBody, DevState, CFG_PLAIN_SAME),
};

using HNetwork = KestrionCfgFrontDeviceNetwork;
using BNetwork = tagFrontDeviceNetworkBody;
// Used only for a set, by CfgFrontDeviceNetworkFromHost, so these rows fill the record and never
// the host block.
constexpr CfgPlainRow kNetworkRows[] = {
    KST_CFG_PLAIN(HNetwork, valid, BNetwork, m_bValid, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HNetwork, user, BNetwork, User, CFG_PLAIN_BOUNDED),
    KST_CFG_PLAIN(HNetwork, password, BNetwork, Password, CFG_PLAIN_BOUNDED),
    KST_CFG_PLAIN(HNetwork, ip, BNetwork, IP, CFG_PLAIN_BOUNDED),
    KST_CFG_PLAIN(HNetwork, netmask, BNetwork, Netmask, CFG_PLAIN_BOUNDED),
    KST_CFG_PLAIN(HNetwork, gateway, BNetwork, Gateway, CFG_PLAIN_BOUNDED),
    KST_CFG_PLAIN(HNetwork, mac, BNetwork, Mac, CFG_PLAIN_BOUNDED),
    KST_CFG_PLAIN(HNetwork, uuid, BNetwork, UUid, CFG_PLAIN_BOUNDED),
    KST_CFG_PLAIN(HNetwork, devPort, BNetwork, DevPort, CFG_PLAIN_SAME),
};

// The indexes are 16 bits on the host; a step's body is its host block.
using HCruise = KestrionCfgPreviewCruise;
// Only the low half of an index reaches the host: 70000 arrives as 70000 - 65536 = 4464, and a set
// widens that to 4464 in the record. The steps are not in this table because they repeat;
// CfgPreviewListHost moves them.
constexpr CfgPlainRow kCruiseRows[] = {
    KST_CFG_PLAIN(HCruise, valid, tagPreviewListBody, m_bValid, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HCruise, beginIndex, tagPreviewListBody, begin_index, CFG_PLAIN_LOW16),
    KST_CFG_PLAIN(HCruise, monitorIndex, tagPreviewListBody, monitor_index, CFG_PLAIN_LOW16),
};
// One row at offset 0 over the full size moves a step in a single copy, so both layouts have to
// stay the same.
constexpr CfgPlainRow kStepRows[] = {
    CfgPlainRowOf(0, 0, sizeof(KestrionCfgPreviewStep), sizeof(tagPreviewNodeBody), CFG_PLAIN_SAME),
};

using HControl = KestrionCfgPreviewControl;
constexpr CfgPlainRow kControlRows[] = {
    KST_CFG_PLAIN(HControl, valid, tagControlPreviewBody, m_bValid, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HControl, channel, tagControlPreviewBody, channel, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HControl, monitorIndex, tagControlPreviewBody, MonitorIndex, CFG_PLAIN_SAME),
};

// A resolution's "desc" is copied whole: its body is its host form.
constexpr CfgPlainRow kResolutionRows[] = {
    CfgPlainRowOf(0, 0, sizeof(KestrionCfgMonitorResolution), sizeof(tagMonitorResolutionBody), CFG_PLAIN_SAME),
};

using HMonitor = KestrionCfgMonitorCap;
// The description here is a bounded text, unlike that of a resolution. The resolutions themselves
// are moved separately for each monitor.
constexpr CfgPlainRow kMonitorRows[] = {
    KST_CFG_PLAIN(HMonitor, valid, tagMonitorResolutionCapBody, m_bValid, CFG_PLAIN_SAME),
    KST_CFG_PLAIN(HMonitor, type, tagMonitorResolutionCapBody, type, CFG_PLAIN_BOUNDED),
    KST_CFG_PLAIN(HMonitor, desc, tagMonitorResolutionCapBody, desc, CFG_PLAIN_BOUNDED),
};
} // namespace

// The list's own valid flag is passed beside the items, because the function given here moves just
// one device between its record and its host entry. It captures the direction, so get and set
// share this code.
void CfgFrontDeviceListHost(ECfgPlainWay eWay, CPacketFrontDeviceList& record, uint8_t* pHost)
{
    CfgPlainItems<HDevice>(eWay, &record.m_Body.m_bValid, record.FrontDevChannel, CPacketFrontDeviceList::DEVICES, pHost,
                          [eWay](CPacketFrontDeviceInfo& d, uint8_t* p) { CfgPlainMove(eWay, kDeviceRows, &d.m_Body, p); });
}

void CfgFrontDeviceStateListHost(ECfgPlainWay eWay, CPacketFrontDeviceStateList& record, uint8_t* pHost)
{
    CfgPlainItems<HState>(eWay, &record.m_Body.m_bValid, record.FrontDevState, 32, pHost,
                         [eWay](CPacketFrontDeviceState& s, uint8_t* p) { CfgPlainMove(eWay, kStateRows, &s.m_Body, p); });
}

void CfgFrontDeviceNetworkFromHost(const uint8_t* pHost, CPacketFrontDeviceNetwork& record)
{
    // A set only reads the host block.
    CfgPlainMove(FROM_HOST, kNetworkRows, &record.m_Body, const_cast<uint8_t*>(pHost));
}

void CfgPreviewListHost(ECfgPlainWay eWay, CPacketPreviewList& record, uint8_t* pHost)
{
    CfgPlainMove(eWay, kCruiseRows, &record.m_Body, pHost);
    // The host steps follow each other from the offset of the step member: step 3 starts three
    // step sizes behind it. Every step is moved, whatever the indexes say, so the host block must
    // have room for all of them.
    for (int32_t n = 0; n < static_cast<int32_t>(CPacketPreviewList::STEPS); ++n)
        CfgPlainMove(eWay, kStepRows, &record.list[n].m_Body,
                    pHost + offsetof(HCruise, step) + n * sizeof(KestrionCfgPreviewStep));
}

// The shared mover takes a writable host pointer for both directions. Dropping the const is sound
// only with FROM_HOST, where the host block is the source of each copy.
void CfgControlPreviewFromHost(const uint8_t* pHost, CPacketControlPreview& record)
{
    CfgPlainMove(FROM_HOST, kControlRows, &record.m_Body, const_cast<uint8_t*>(pHost));
}

// Gives a count of 16 resolutions, each moved as one whole block in the direction asked for.
void CfgMonitorResolutionListHost(ECfgPlainWay eWay, CPacketMonitorResolutionList& record, uint8_t* pHost)
{
    CfgPlainItems<KestrionCfgMonitorResolution>(
        eWay, &record.m_Body.m_bValid, record.Resolution, 16, pHost,
        [eWay](CPacketMonitorResolution& r, uint8_t* p) { CfgPlainMove(eWay, kResolutionRows, &r.m_Body, p); });
}

// Get only. Each monitor holds a list of its own, so its fields are moved first and its
// resolutions after them.
void CfgMonitorResolutionCapListToHost(CPacketMonitorResolutionCapList& record, uint8_t* pHost)
{
    CfgPlainItems<HMonitor>(TO_HOST, &record.m_Body.m_bValid, record.Monitor, 16, pHost,
                           [](CPacketMonitorResolutionCap& m, uint8_t* p) {
                               CfgPlainMove(TO_HOST, kMonitorRows, &m.m_Body, p);
                               // Here p is the start of this monitor's host entry, not of the
                               // whole block, so resolution 5 lies at p plus the member's offset
                               // plus five resolution sizes. All 32 are copied, without looking at
                               // a valid flag.
                               for (int32_t r = 0; r < 32; ++r)
                                   CfgPlainMove(TO_HOST, kResolutionRows, &m.MonitorResolution[r].m_Body,
                                               p + offsetof(HMonitor, resolution) +
                                                   r * sizeof(KestrionCfgMonitorResolution));
                           });
}
} // namespace ZEP_CmdPacket
