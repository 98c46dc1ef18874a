// The field walk of a command packet whose class lists its fields once, in a template
// member Fields(visit): visit(field, "Name") for every attribute in document order (and
// visit(block) for a child array). One walk writes and reads the attributes, another
// adds up their serialised sizes: 4 for a u32, N + 4 for a char[N].
#pragma once
#include <cstdint>

#include "serializexml/serializesize.h"
#include "template/tcaptionpacket.h"
#include "template/tserializexmlarray.h"

namespace ZEP_NWCommunicationEngine {

// One attribute per field; a child array as its own element.
struct CPacketFieldSerialize {
    ZEP_SerializeObject::CSerializeXML& archive;
    template <typename T>
    void operator()(T& field, const char* name)
    {
        archive & XmlAttribute(field, name);
    }
    void operator()(ZEP_SerializeObject::TSerializeXMLArray<uint32_t, 3>& block) { archive & block; }
};

// The sum of the attributes' serialised sizes (a child array counts nothing).
struct CPacketFieldSize {
    uint32_t dwSize = 0;
    template <typename T>
    void operator()(T& field, const char*)
    {
        dwSize += ZEP_SerializeObject::SerializeSize(field);
    }
    void operator()(ZEP_SerializeObject::TSerializeXMLArray<uint32_t, 3>&) {}
};

template <class TPacket>
uint32_t SerializePacketFields(TPacket& packet, ZEP_SerializeObject::CSerializeXML& archive)
{
    CPacketFieldSerialize visit{archive};
    packet.Fields(visit);
    return 0;
}

template <class TPacket>
uint32_t StorePacketFieldSize(TPacket& packet, uint32_t* size)
{
    if (size == nullptr)
        return 1;
    CPacketFieldSize visit;
    packet.Fields(visit);
    *size = visit.dwSize;
    return 0;
}

} // namespace ZEP_NWCommunicationEngine

// In a packet class: Serialize and GetSize walk the fields that Fields lists.
#define KST_PACKET_FIELDS                                                                                            \
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override                                       \
    {                                                                                                                \
        return ::ZEP_NWCommunicationEngine::SerializePacketFields(*this, archive);                                  \
    }                                                                                                                \
    uint32_t GetSize(uint32_t* size) override { return ::ZEP_NWCommunicationEngine::StorePacketFieldSize(*this, size); } \
    template <class TVisit>                                                                                          \
    void Fields(TVisit& visit)
