// Disks, partitions and disk groups of a recorder.
#include "cfginfopacketstorage.h"

#include <tinyxml.h>

namespace ZEP_CmdPacket
{
// Each Desc() returns a reference to a function-local constexpr table, so the description is built
// at compile time, lives as long as the program and can be kept by pointer. The base class walks
// the steps in table order, so reordering them changes which attributes a CFG_CHAIN step depends
// on.
const CfgRecordDesc& CPacketDiskCommon::Desc()
{
    using B = tagDiskCommonBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, busid, CFG_CHAIN),  KST_CFG_ATTR(B, prod_type, CFG_CHAIN), KST_CFG_ATTR(B, magic, CFG_CHAIN),
        KST_CFG_ATTR(B, status, CFG_CHAIN), KST_CFG_ATTR(B, total, CFG_CHAIN),     KST_CFG_ATTR(B, aval, CFG_CHAIN),
        KST_CFG_ATTR(B, type, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDiskCommon), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketDiskMark::Desc()
{
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(tagDiskMarkBody, VerifyMark, CFG_CHAIN)};
    // The name is pinned here, which is why CPacketDisk lists its DiskMark member with a null
    // name, while PartitionInfoArray is given one there.
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDiskMark), kSteps).Fixed("DiskMark");
    return kDesc;
}

const CfgRecordDesc& CPacketDiskPartition::Desc()
{
    using B = tagDiskPartitionBody;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Capacity, CFG_CHAIN), KST_CFG_ATTR(B, Spare, CFG_CHAIN),   KST_CFG_ATTR(B, DevNode, CFG_CHAIN),
        KST_CFG_ATTR(B, StartCHS, CFG_CHAIN), KST_CFG_ATTR(B, EndtCHS, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDiskPartition), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketDisk::Desc()
{
    using B = tagDiskBody;
    using C = CPacketDisk;
    // The disk's own attributes form the chain, and the two nested parts come last as
    // CFG_OPTIONAL, so a disk without a mark or partitions does not break it.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Enable, CFG_CHAIN),
        KST_CFG_ATTR(B, RestState, CFG_CHAIN),
        KST_CFG_ATTR(B, WriteState, CFG_CHAIN),
        KST_CFG_ATTR(B, SerialNum, CFG_CHAIN),
        KST_CFG_ATTR(B, TypeName, CFG_CHAIN),
        KST_CFG_ATTR(B, BusNum, CFG_CHAIN),
        KST_CFG_ATTR(B, Capacity, CFG_CHAIN),
        KST_CFG_ATTR(B, PartitionCount, CFG_CHAIN),
        KST_CFG_MEMBER(C, DiskMark, nullptr, CFG_OPTIONAL),
        KST_CFG_MEMBER(C, PartitionInfoArray, "PartitionInfoArray", CFG_OPTIONAL),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDisk), kSteps);
    return kDesc;
}

namespace
{
using G = tagDiskGroupBody;
// K must be two digits, since it is used both as text and as a number. Pasting a 1 in front keeps
// 08 and 09 from being read as octal: K = 08 gives the name "PartitionList08" and 108 - 100 = 8,
// so the offset is 16 * 8 = 128 bytes into the list.
#define KST_PARTITION(K) \
    CfgAttribute<char[16]>("PartitionList" #K, static_cast<uint32_t>(offsetof(G, PartitionList) + 16 * (1##K - 100)), CFG_OPTIONAL)
// Expands to ten steps for one tens digit. D##0 is pasted before KST_PARTITION is expanded, so D =
// 2 yields the names 20 to 29.
#define KST_PARTITIONS(D) \
    KST_PARTITION(D##0), KST_PARTITION(D##1), KST_PARTITION(D##2), KST_PARTITION(D##3), KST_PARTITION(D##4), \
        KST_PARTITION(D##5), KST_PARTITION(D##6), KST_PARTITION(D##7), KST_PARTITION(D##8), KST_PARTITION(D##9)
// The five numbers, then every partition name, each read on its own.
constexpr CfgStep kDiskGroupSteps[] = {
    KST_CFG_ATTR(G, Enable, CFG_CHAIN),
    KST_CFG_ATTR(G, BindChannelMask, CFG_CHAIN),
    KST_CFG_ATTR(G, DataKeepTime, CFG_CHAIN),
    KST_CFG_ATTR(G, GroupType, CFG_CHAIN),
    KST_CFG_ATTR(G, PartitionCount, CFG_CHAIN),
    KST_PARTITIONS(0),
    KST_PARTITIONS(1),
    KST_PARTITIONS(2),
    KST_PARTITION(30),
    KST_PARTITION(31),
};
#undef KST_PARTITIONS
#undef KST_PARTITION
// Index of the first name in the table. Serialize counts from here, so a number added to or taken
// from the front of the table must change this value too.
constexpr uint32_t kFirstPartitionStep = 5;
static_assert(sizeof(kDiskGroupSteps) / sizeof(kDiskGroupSteps[0]) == kFirstPartitionStep + CFG_DISK_GROUP_PARTITIONS,
              "every partition name has its step");
// Proves the 16-byte spacing assumed by KST_PARTITION: the last name must lie 31 * 16 = 496 bytes
// into the list.
static_assert(kDiskGroupSteps[kFirstPartitionStep + 31].offset == offsetof(G, PartitionList[31]), "last name");
} // namespace

const CfgRecordDesc& CPacketDiskGroup::Desc()
{
    // The steps stand outside this function because Serialize reads the attribute names from the
    // same table.
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketDiskGroup), kDiskGroupSteps);
    return kDesc;
}

// A group is whole only when its five numbers and all 32 names were present.
uint32_t CPacketDiskGroup::Serialize(CSerializeXML& archive)
{
    // The base class must run first, because it fills the body and sets the valid flag that the
    // check below can only lower. The partition steps are CFG_OPTIONAL, so a missing name is
    // noticed only here.
    const uint32_t dwResult = TCfgRecord::Serialize(archive);
    if (archive.IsDecode() && m_Body.m_bValid == 1)
    {
        TiXmlElement* pElement = archive.GetCurrentElement();
        for (uint32_t k = 0; k < CFG_DISK_GROUP_PARTITIONS; ++k)
        {
            // Attribute() returns null only for an absent attribute, so an empty name counts as
            // present. For k = 7 the name comes from step 5 + 7 = 12, "PartitionList07".
            if (pElement == nullptr || pElement->Attribute(kDiskGroupSteps[kFirstPartitionStep + k].name) == nullptr)
            {
                // Only the flag changes. The values already read stay in the body, and the result
                // below is still the one from the base class, so callers have to look at the flag.
                m_Body.m_bValid = 0;
                break;
            }
        }
    }
    return dwResult;
}

const CfgRecordDesc& CPacketStorageCfg::Desc()
{
    using C = CPacketStorageCfg;
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, WorkMode, "WorkMode", CFG_MARK),
        KST_CFG_MEMBER(C, disk, "disk", CFG_MARK),
        KST_CFG_MEMBER(C, DiskGroupArray, "DiskGroupArray", CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketStorageCfg), kSteps).Fixed("StorageCfg");
    return kDesc;
}
} // namespace ZEP_CmdPacket
