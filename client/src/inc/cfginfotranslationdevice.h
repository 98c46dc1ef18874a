#ifndef KST_CFGINFOTRANSLATIONDEVICE_H
#define KST_CFGINFOTRANSLATIONDEVICE_H

// The feature block of ids 200 and 201 between its record and the host's buffer
// (the rows of cfginfotranslationdevice.cpp use them).

#include <cstdint>

namespace ZEP_CmdPacket {
class CPacketAppFeatureCfg;

// Get: the block the record's text decodes to, into pHost (dwCapacity bytes, the
// caller cleared them). A text that does not decode, or decodes to more than
// dwCapacity bytes, is refused whole: *pdwLength 0, pHost all zero, 1.
uint32_t CfgAppFeatureGet(CPacketAppFeatureCfg& record, void* pHost, uint32_t dwCapacity, uint32_t* pdwLength);
// Set: the record valid and its text made from the dwLength bytes at pHost; 1 when
// the block is refused (longer than 524288 bytes): the record is then left
// invalid, so that it goes out empty rather than with an earlier block.
uint32_t CfgAppFeatureSet(CPacketAppFeatureCfg& record, const void* pHost, uint32_t dwLength);
} // namespace ZEP_CmdPacket

#endif
