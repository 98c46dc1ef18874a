#ifndef KST_CFGINFOHOST_H
#define KST_CFGINFOHOST_H

// How a host form lies over a record: rows of (host offset, width, repeat, the
// record field), walked by one piece of code in both directions. A get copies
// the record's fields into the host's buffer after the decode; a set copies the
// host's buffer into the record before the encode.

#include <cstdint>

#include "interface/ipacketbase.h"

namespace ZEP_CmdPacket
{
enum ECfgHostWay : uint8_t
{
    CFG_HOST_GET = 1,  // record → host
    CFG_HOST_SET = 2,  // host → record
    CFG_HOST_BOTH = 3,
};

// The record field of a row; index counts the row's repeats.
using CfgHostFieldFn = void* (*)(ZEP_NWCommunicationEngine::IPacketBase& record, uint32_t index);

struct CfgHostRow
{
    uint32_t hostOffset;
    uint32_t width;      // bytes copied per repeat
    uint32_t count;      // repeats (1: a single field)
    uint32_t hostStride; // host bytes between two repeats
    CfgHostFieldFn field;
    uint8_t way;         // ECfgHostWay bits
};

struct CfgHostForm
{
    const char* name;
    uint32_t size; // the host bytes the form spans (what a get writes)
    const CfgHostRow* rows;
    uint32_t rowCount;
};

// Record → host buffer (of at least form.size bytes).
void CfgHostGet(const CfgHostForm& form, ZEP_NWCommunicationEngine::IPacketBase& record, void* pHost);
// Host buffer (of at least form.size bytes) → record.
void CfgHostSet(const CfgHostForm& form, ZEP_NWCommunicationEngine::IPacketBase& record, const void* pHost);

// A row over the field expression E of a record of class C (the record is r, the
// repeat index i).
#define KST_CFG_HOST(C, OFFSET, WIDTH, COUNT, STRIDE, WAY, E)                                                   \
    ::ZEP_CmdPacket::CfgHostRow                                                                                 \
    {                                                                                                           \
        (OFFSET), (WIDTH), (COUNT), (STRIDE),                                                                   \
            [](::ZEP_NWCommunicationEngine::IPacketBase& record, uint32_t i) -> void* {                         \
                C& r = static_cast<C&>(record);                                                                 \
                (void)i;                                                                                        \
                return static_cast<void*>(&(E));                                                                \
            },                                                                                                  \
            (WAY)                                                                                               \
    }
// A single field copied both ways, its width that of the field.
#define KST_CFG_HOST_FIELD(C, OFFSET, E) KST_CFG_HOST(C, OFFSET, sizeof(static_cast<C*>(nullptr)->E), 1, 0, ::ZEP_CmdPacket::CFG_HOST_BOTH, r.E)

// The forms of the device area (cfginfohostdevice.cpp), one per configuration id
// and selector, named after their record.
namespace CfgHostDevice
{
const CfgHostForm& DeviceInfo();    // 123/124 all: CPacketDeviceInfo
const CfgHostForm& DeviceInfoEx();  // 157/158 all: CPacketDeviceInfoEx
const CfgHostForm& UserDefined();   // 157/158 1: CPacketUserDefinedCfg
const CfgHostForm& DeviceState();   // 129/130 all: CPacketDeviceState
const CfgHostForm& Maintenance();   // 131/132 all: CPacketMaintenance
const CfgHostForm& Protocol();      // 137/138 all: CPacketProtocol
const CfgHostForm& AlarmCfgEx();    // 161 all: CPacketAlarmCfgEx (get only)
const CfgHostForm& DeviceCfg();     // 125/126 all: CPacketDeviceCfg
const CfgHostForm& InstallInfo();   // 125/126 0x80: CPacketInstallInfo
const CfgHostForm& StorageCfg();    // 127/128 all: CPacketStorageCfg
} // namespace CfgHostDevice

class CPacketAppFeatureCfg;
namespace CfgHostDevice
{
// 200 (get): the block the record's text decodes to, into pHost (dwCapacity
// bytes, the caller cleared them). A text that does not decode, or decodes to
// more than dwCapacity bytes, is refused whole: *pdwLength 0, pHost all zero, 1.
uint32_t AppFeatureGet(CPacketAppFeatureCfg& record, void* pHost, uint32_t dwCapacity, uint32_t* pdwLength);
// 201 (set): the record valid and its text made from the dwLength bytes at pHost;
// 1 when the block is refused (longer than 524288 bytes): the record is then
// left invalid, so that it goes out empty rather than with an earlier block.
uint32_t AppFeatureSet(CPacketAppFeatureCfg& record, const void* pHost, uint32_t dwLength);
} // namespace CfgHostDevice
} // namespace ZEP_CmdPacket

#endif
