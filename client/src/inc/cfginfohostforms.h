#ifndef KST_CFGINFOHOSTFORMS_H
#define KST_CFGINFOHOSTFORMS_H

// The copies between the host structures of the encoding, front-device and
// preview areas (kestrioncfgencoding.h, kestrioncfgfront.h, kestrioncfgpreview.h)
// and their records. Each takes the host block at offset 0 of the buffer; a get
// copies after the decode, a set before the encode. Every item of every array is
// copied, whatever a count says; bytes that no row names are not touched.

#include <cstdint>

#include "cfginfohostcopy.h"
#include "cfginfopacket.h"
#include "cfginfopacketchannel.h"
#include "cfginfopacketfront.h"
#include "cfginfopacketpreview.h"

namespace ZEP_CmdPacket
{
// Encoding configuration, both ways (AssistCommand 0xFFFFFFFF).
void CfgCompressHost(ECfgPlainWay eWay, CPacketCompressCfg& record, uint8_t* pHost);
// The capability tables, read only (AssistCommand 0x8, 0x40, 0x800, 0x80, 0x100).
void CfgResolutionFrameToHost(CPacketCompressCfgResolutionFrameRate& record, uint8_t* pHost);
void CfgResolutionAndFrameTableToHost(CPacketVXResolutionAndFrameCapTable& record, uint8_t* pHost);
void CfgResolutionAndFrameTableExToHost(CPacketVXResolutionAndFrameCapTableEx& record, uint8_t* pHost);
void CfgResolutionAndBitrateTableToHost(CPacketVXResolutionAndBitrateCapTable& record, uint8_t* pHost);
void CfgVideoInputToHost(CPacketVideoInputCfg& record, uint8_t* pHost);

// Front devices: the list and the states both ways, the network settings set only.
void CfgFrontDeviceListHost(ECfgPlainWay eWay, CPacketFrontDeviceList& record, uint8_t* pHost);
void CfgFrontDeviceStateListHost(ECfgPlainWay eWay, CPacketFrontDeviceStateList& record, uint8_t* pHost);
void CfgFrontDeviceNetworkFromHost(const uint8_t* pHost, CPacketFrontDeviceNetwork& record);

// Preview: the cruise and the resolution list both ways, the control set only,
// the resolution capabilities read only.
void CfgPreviewListHost(ECfgPlainWay eWay, CPacketPreviewList& record, uint8_t* pHost);
void CfgControlPreviewFromHost(const uint8_t* pHost, CPacketControlPreview& record);
void CfgMonitorResolutionListHost(ECfgPlainWay eWay, CPacketMonitorResolutionList& record, uint8_t* pHost);
void CfgMonitorResolutionCapListToHost(CPacketMonitorResolutionCapList& record, uint8_t* pHost);
} // namespace ZEP_CmdPacket

#endif
