// Turns a command packet into its XML document and a received document back into a
// packet of the right class; the binary sibling does the same for discovery packets.
#pragma once
#include <cstdint>

#include "packetprocessor.h"

namespace ZEP_SerializeObject {
class CSerializeXML;
class CSerializeBinary;
} // namespace ZEP_SerializeObject

namespace ZEP_NWCommunicationEngine {

struct IPacketBase;
class IBinaryPacketBase;

// The document: root element "Command" whose one attribute "ID" is the packet's type
// id, and inside it the packet's own element.
class CPacketRender {
public:
    CPacketRender();
    virtual ~CPacketRender();
    CPacketRender(const CPacketRender&) = delete;
    CPacketRender& operator=(const CPacketRender&) = delete;

    // The archive is open for writing; the used length (text plus NUL) comes back.
    virtual uint32_t Encoder(ZEP_SerializeObject::CSerializeXML& archive, uint32_t* pdwLength, IPacketBase* pPacket);
    // The archive is open for reading; the new packet belongs to the caller.
    virtual uint32_t Decoder(ZEP_SerializeObject::CSerializeXML& archive, IPacketBase** ppPacket);
    virtual uint32_t SetFactoryAssemble(CPacketFactoryAssemble* pAssemble);

private:
    uint32_t Initialize();
    uint32_t Destroy();

    CPacketFactoryAssemble* m_pFactoryAssemble;
};

class CBinaryPacketRender {
public:
    CBinaryPacketRender();
    virtual ~CBinaryPacketRender();
    CBinaryPacketRender(const CBinaryPacketRender&) = delete;
    CBinaryPacketRender& operator=(const CBinaryPacketRender&) = delete;

    virtual uint32_t Encoder(ZEP_SerializeObject::CSerializeBinary& archive, uint32_t* pdwLength,
                             IBinaryPacketBase* pPacket);
    // The type id comes from the caller (the datagram's own header).
    virtual uint32_t Decoder(ZEP_SerializeObject::CSerializeBinary& archive, uint32_t dwTypeID,
                             IBinaryPacketBase** ppPacket);
    virtual uint32_t SetFactoryAssemble(CBinaryPacketFactoryAssemble* pAssemble);

private:
    uint32_t Initialize();
    uint32_t Destroy();

    CBinaryPacketFactoryAssemble* m_pFactoryAssemble;
};

} // namespace ZEP_NWCommunicationEngine
