// Base of a command packet class with a fixed type id and element name. Unless the
// class maps fields in its own Serialize, it writes an empty element and reads nothing.
#pragma once
#include <cstdint>

#include "interface/ipacketbase.h"
#include "trace.h"

namespace ZEP_NWCommunicationEngine {

// One plain field as one attribute of the current element, for an operator& chain.
template <typename T>
inline ZEP_SerializeObject::CSerializeXmlAttributeHolder XmlAttribute(T& field, const char* name)
{
    return ZEP_SerializeObject::CSerializeXmlAttributeHolder(ZEP_SerializeObject::build_xml_element<1>::build(field, name));
}

// TDerived names its element with a static member kCaption.
template <class TDerived, uint32_t TYPEID>
class TCaptionPacket : public IPacketBase {
public:
    static constexpr uint32_t kTypeID = TYPEID;

    TCaptionPacket() : IPacketBase(TYPEID) {}

    uint32_t GetCaption(const char** caption) override
    {
        if (caption == nullptr)
            return 1;
        *caption = TDerived::kCaption;
        return 0;
    }

    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override { return 0; }

    // Copies into another packet of the same class only; any other target is refused.
    uint32_t CopyTo(IPacketBase* other) override
    {
        TDerived* target = dynamic_cast<TDerived*>(other);
        if (target == nullptr) {
            KST_FAILED();
            return 1;
        }
        *target = static_cast<const TDerived&>(*this);
        return 0;
    }
};

} // namespace ZEP_NWCommunicationEngine
