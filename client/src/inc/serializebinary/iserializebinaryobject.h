#ifndef KST_SERIALIZEBINARY_ISERIALIZEBINARYOBJECT_H
#define KST_SERIALIZEBINARY_ISERIALIZEBINARYOBJECT_H

#include <cstdint>

namespace ZEP_SerializeObject
{
class CSerializeBinary;

// Base of every object that travels in big-endian binary form. The archive
// calls DoSerialize, which hands the archive to the object's own Serialize.
// No destructor here: the packet bases built on it add their own.
struct ISerializeBinaryObject
{
    virtual uint32_t DoSerialize(CSerializeBinary& archive) { return Serialize(archive); }
    virtual uint32_t Serialize(CSerializeBinary& archive) = 0;
    virtual uint32_t GetSize(uint32_t* pSize) = 0;
};
} // namespace ZEP_SerializeObject

#endif
