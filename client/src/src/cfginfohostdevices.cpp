// Host copies of the front devices, the preview cruise and control, and the
// monitor resolutions.
#include "kestrion.h"

#include "cfginfohostforms.h"

namespace ZEP_CmdPacket
{
namespace
{
constexpr ECfgHostWay TO_HOST = ECfgHostWay::TO_HOST;
constexpr ECfgHostWay FROM_HOST = ECfgHostWay::FROM_HOST;

// Every text of the front devices is a bounded copy.
using HDevice = KestrionCfgFrontDevice;
using BDevice = tagFrontDeviceInfoBody;
constexpr CfgHostField kDeviceRows[] = {
    KST_CFG_HOST(HDevice, valid, BDevice, m_bValid, CFG_HOST_SAME),
    KST_CFG_HOST(HDevice, devName, BDevice, DevName, CFG_HOST_BOUNDED),
    KST_CFG_HOST(HDevice, user, BDevice, User, CFG_HOST_BOUNDED),
    KST_CFG_HOST(HDevice, password, BDevice, Password, CFG_HOST_BOUNDED),
    KST_CFG_HOST(HDevice, ip, BDevice, IP, CFG_HOST_BOUNDED),
    KST_CFG_HOST(HDevice, mac, BDevice, Mac, CFG_HOST_BOUNDED),
    KST_CFG_HOST(HDevice, devType, BDevice, DevType, CFG_HOST_SAME),
    KST_CFG_HOST(HDevice, protocolType, BDevice, ProtocolType, CFG_HOST_SAME),
    KST_CFG_HOST(HDevice, frontDevChan, BDevice, FrontDevChan, CFG_HOST_SAME),
    KST_CFG_HOST(HDevice, devPort, BDevice, DevPort, CFG_HOST_SAME),
    KST_CFG_HOST(HDevice, action, BDevice, Action, CFG_HOST_SAME),
    KST_CFG_HOST(HDevice, devUID, BDevice, DevUID, CFG_HOST_BOUNDED),
};

using HState = KestrionCfgFrontDeviceState;
constexpr CfgHostField kStateRows[] = {
    KST_CFG_HOST(HState, valid, tagFrontDeviceStateBody, m_bValid, CFG_HOST_SAME),
    KST_CFG_HOST(HState, devState, tagFrontDeviceStateBody, DevState, CFG_HOST_SAME),
};

using HNetwork = KestrionCfgFrontDeviceNetwork;
using BNetwork = tagFrontDeviceNetworkBody;
constexpr CfgHostField kNetworkRows[] = {
    KST_CFG_HOST(HNetwork, valid, BNetwork, m_bValid, CFG_HOST_SAME),
    KST_CFG_HOST(HNetwork, user, BNetwork, User, CFG_HOST_BOUNDED),
    KST_CFG_HOST(HNetwork, password, BNetwork, Password, CFG_HOST_BOUNDED),
    KST_CFG_HOST(HNetwork, ip, BNetwork, IP, CFG_HOST_BOUNDED),
    KST_CFG_HOST(HNetwork, netmask, BNetwork, Netmask, CFG_HOST_BOUNDED),
    KST_CFG_HOST(HNetwork, gateway, BNetwork, Gateway, CFG_HOST_BOUNDED),
    KST_CFG_HOST(HNetwork, mac, BNetwork, Mac, CFG_HOST_BOUNDED),
    KST_CFG_HOST(HNetwork, uuid, BNetwork, UUid, CFG_HOST_BOUNDED),
    KST_CFG_HOST(HNetwork, devPort, BNetwork, DevPort, CFG_HOST_SAME),
};

// The indexes are 16 bits on the host; a step's body is its host block.
using HCruise = KestrionCfgPreviewCruise;
constexpr CfgHostField kCruiseRows[] = {
    KST_CFG_HOST(HCruise, valid, tagPreviewListBody, m_bValid, CFG_HOST_SAME),
    KST_CFG_HOST(HCruise, beginIndex, tagPreviewListBody, begin_index, CFG_HOST_LOW16),
    KST_CFG_HOST(HCruise, monitorIndex, tagPreviewListBody, monitor_index, CFG_HOST_LOW16),
};
constexpr CfgHostField kStepRows[] = {
    CfgHostRow(0, 0, sizeof(KestrionCfgPreviewStep), sizeof(tagPreviewNodeBody), CFG_HOST_SAME),
};

using HControl = KestrionCfgPreviewControl;
constexpr CfgHostField kControlRows[] = {
    KST_CFG_HOST(HControl, valid, tagControlPreviewBody, m_bValid, CFG_HOST_SAME),
    KST_CFG_HOST(HControl, channel, tagControlPreviewBody, channel, CFG_HOST_SAME),
    KST_CFG_HOST(HControl, monitorIndex, tagControlPreviewBody, MonitorIndex, CFG_HOST_SAME),
};

// A resolution's "desc" is copied whole: its body is its host form.
constexpr CfgHostField kResolutionRows[] = {
    CfgHostRow(0, 0, sizeof(KestrionCfgMonitorResolution), sizeof(tagMonitorResolutionBody), CFG_HOST_SAME),
};

using HMonitor = KestrionCfgMonitorCap;
constexpr CfgHostField kMonitorRows[] = {
    KST_CFG_HOST(HMonitor, valid, tagMonitorResolutionCapBody, m_bValid, CFG_HOST_SAME),
    KST_CFG_HOST(HMonitor, type, tagMonitorResolutionCapBody, type, CFG_HOST_BOUNDED),
    KST_CFG_HOST(HMonitor, desc, tagMonitorResolutionCapBody, desc, CFG_HOST_BOUNDED),
};
} // namespace

void CfgFrontDeviceListHost(ECfgHostWay eWay, CPacketFrontDeviceList& record, uint8_t* pHost)
{
    CfgHostItems<HDevice>(eWay, &record.m_Body.m_bValid, record.FrontDevChannel, CPacketFrontDeviceList::DEVICES, pHost,
                          [eWay](CPacketFrontDeviceInfo& d, uint8_t* p) { CfgHostMove(eWay, kDeviceRows, &d.m_Body, p); });
}

void CfgFrontDeviceStateListHost(ECfgHostWay eWay, CPacketFrontDeviceStateList& record, uint8_t* pHost)
{
    CfgHostItems<HState>(eWay, &record.m_Body.m_bValid, record.FrontDevState, 32, pHost,
                         [eWay](CPacketFrontDeviceState& s, uint8_t* p) { CfgHostMove(eWay, kStateRows, &s.m_Body, p); });
}

void CfgFrontDeviceNetworkFromHost(const uint8_t* pHost, CPacketFrontDeviceNetwork& record)
{
    // A set only reads the host block.
    CfgHostMove(FROM_HOST, kNetworkRows, &record.m_Body, const_cast<uint8_t*>(pHost));
}

void CfgPreviewListHost(ECfgHostWay eWay, CPacketPreviewList& record, uint8_t* pHost)
{
    CfgHostMove(eWay, kCruiseRows, &record.m_Body, pHost);
    for (int32_t n = 0; n < static_cast<int32_t>(CPacketPreviewList::STEPS); ++n)
        CfgHostMove(eWay, kStepRows, &record.list[n].m_Body,
                    pHost + offsetof(HCruise, step) + n * sizeof(KestrionCfgPreviewStep));
}

void CfgControlPreviewFromHost(const uint8_t* pHost, CPacketControlPreview& record)
{
    CfgHostMove(FROM_HOST, kControlRows, &record.m_Body, const_cast<uint8_t*>(pHost));
}

void CfgMonitorResolutionListHost(ECfgHostWay eWay, CPacketMonitorResolutionList& record, uint8_t* pHost)
{
    CfgHostItems<KestrionCfgMonitorResolution>(
        eWay, &record.m_Body.m_bValid, record.Resolution, 16, pHost,
        [eWay](CPacketMonitorResolution& r, uint8_t* p) { CfgHostMove(eWay, kResolutionRows, &r.m_Body, p); });
}

void CfgMonitorResolutionCapListToHost(CPacketMonitorResolutionCapList& record, uint8_t* pHost)
{
    CfgHostItems<HMonitor>(TO_HOST, &record.m_Body.m_bValid, record.Monitor, 16, pHost,
                           [](CPacketMonitorResolutionCap& m, uint8_t* p) {
                               CfgHostMove(TO_HOST, kMonitorRows, &m.m_Body, p);
                               for (int32_t r = 0; r < 32; ++r)
                                   CfgHostMove(TO_HOST, kResolutionRows, &m.MonitorResolution[r].m_Body,
                                               p + offsetof(HMonitor, resolution) +
                                                   r * sizeof(KestrionCfgMonitorResolution));
                           });
}
} // namespace ZEP_CmdPacket
