/*
 * Declares the records that carry a recorder's storage state. Each one pairs a flat body, whose
 * size is checked at compile time, with a class that takes copying, wiping and, apart from the
 * disk group, the table-driven Serialize from TCfgRecord. Partitions and a mark nest in a disk
 * record, while the storage configuration gathers the work mode, 16 common disk records and 8
 * groups.
 */
#ifndef KST_CFGINFOPACKETSTORAGE_H
#define KST_CFGINFOPACKETSTORAGE_H

// Disks, partitions and disk groups of a recorder.

#include <cstddef>
#include <cstdint>

#include "cfginfopacket.h"

namespace ZEP_CmdPacket
{
#define KST_CFG_AT(B, F, OFFSET) static_assert(offsetof(B, F) == (OFFSET), #B "::" #F)

// The fixed 32-bit base meets the four-byte rule of TCfgValueOf and lets a field hold numbers that
// have no enumerator here.
enum eQKDiskStatus : int32_t
{
    QK_DISK_STATUS_DEFAULT = 0,
};
enum eQKDiskType : int32_t
{
    QK_DISK_TYPE_DEFAULT = 0,
};

struct tagDiskCommonBody
{
    int32_t m_bValid = 0;
    uint32_t busid = 0;
    char prod_type[21] = {};
    // Fills the 21-byte text up to a four-byte boundary: 8 + 21 + 3 = 32, the offset asserted for
    // status.
    uint8_t Reserved1[3] = {};
    eQKDiskStatus status = QK_DISK_STATUS_DEFAULT;
    uint32_t total = 0;
    uint32_t aval = 0;
    eQKDiskType type = QK_DISK_TYPE_DEFAULT;
    int32_t magic = 0;
    uint8_t Reserved2[256] = {};
};
KST_CFG_SIZE(tagDiskCommonBody, 308);
KST_CFG_AT(tagDiskCommonBody, prod_type, 8);
KST_CFG_AT(tagDiskCommonBody, status, 32);
KST_CFG_AT(tagDiskCommonBody, magic, 48);
KST_CFG_AT(tagDiskCommonBody, Reserved2, 52);

class CPacketDiskCommon : public TCfgRecord<CPacketDiskCommon, tagDiskCommonBody>
{
    KST_CFG_RECORD(CPacketDiskCommon);
};

struct tagDiskMarkBody
{
    int32_t m_bValid = 0;
    int32_t VerifyMark = 0;
};
KST_CFG_SIZE(tagDiskMarkBody, 8);

class CPacketDiskMark : public TCfgRecord<CPacketDiskMark, tagDiskMarkBody>
{
    KST_CFG_RECORD(CPacketDiskMark);
};

struct tagDiskPartitionBody
{
    int32_t m_bValid = 0;
    char DevNode[16] = {};
    uint32_t Capacity = 0;
    uint32_t Spare = 0;
    uint32_t StartCHS = 0;
    uint32_t EndtCHS = 0;
};
KST_CFG_SIZE(tagDiskPartitionBody, 36);

class CPacketDiskPartition : public TCfgRecord<CPacketDiskPartition, tagDiskPartitionBody>
{
    KST_CFG_RECORD(CPacketDiskPartition);
};

struct tagDiskBody
{
    int32_t m_bValid = 0;
    int32_t Enable = 0;
    int32_t RestState = 0;
    int32_t WriteState = 0;
    char SerialNum[32] = {};
    char TypeName[32] = {};
    int32_t BusNum = 0;
    uint32_t Capacity = 0;
    int32_t PartitionCount = 0;
};
KST_CFG_SIZE(tagDiskBody, 92);

class CPacketDisk : public TCfgRecord<CPacketDisk, tagDiskBody>
{
    KST_CFG_RECORD(CPacketDisk);

public:
    CPacketDiskMark DiskMark;
    // Members lie outside the body, so the 92-byte check does not cover them and assignment copies
    // them through their table steps.
    TCfgArray<CPacketDiskPartition, 15> PartitionInfoArray;
};

static constexpr uint32_t CFG_DISK_GROUP_PARTITIONS = 32;

struct tagDiskGroupBody
{
    int32_t m_bValid = 0;
    int32_t Enable = 0;
    int32_t GroupType = 0;
    int32_t BindChannelMask = 0;
    int32_t DataKeepTime = 0;
    int32_t PartitionCount = 0;
    // 32 names of 16 bytes from offset 24 give 24 + 512 = 536.
    char PartitionList[CFG_DISK_GROUP_PARTITIONS][16] = {};
};
KST_CFG_SIZE(tagDiskGroupBody, 536);
KST_CFG_AT(tagDiskGroupBody, PartitionList, 24);

// A disk group: five numbers, then all 32 partition names, each of which must be
// present for the group to be whole.
class CPacketDiskGroup : public TCfgRecord<CPacketDiskGroup, tagDiskGroupBody>
{
    KST_CFG_RECORD(CPacketDiskGroup);

public:
    // TCfgValueOf has no kind for an array of texts, so PartitionList cannot be an ordinary
    // attribute step.
    uint32_t Serialize(CSerializeXML& archive) override;
};

class CPacketStorageCfg : public TCfgRecord<CPacketStorageCfg, tagCfgFlagBody>
{
    KST_CFG_RECORD(CPacketStorageCfg);

public:
    CPacketWorkMode WorkMode;
    TCfgArray<CPacketDiskCommon, 16> disk;
    TCfgArray<CPacketDiskGroup, 8> DiskGroupArray;
};

#undef KST_CFG_AT
} // namespace ZEP_CmdPacket

#endif
