// Base of every binary object of the command and media channels: the command packet
// header, the console header, the media headers, the handshake flags and every media
// depict. It carries a type id that never reaches the wire (every concrete class
// replaces Serialize).
#pragma once
#include <cstdint>

#include "serializebinary/iserializebinaryobject.h"
#include "serializebinary/serializebinary.h"
#include "trace.h"

namespace ZEP_NWCommunicationEngine {

class IMediaPacketBase : public ZEP_SerializeObject::ISerializeBinaryObject {
public:
    explicit IMediaPacketBase(uint32_t dwTypeID = 0) : m_cTypeID(dwTypeID) {}
    IMediaPacketBase(const IMediaPacketBase& other) : ZEP_SerializeObject::ISerializeBinaryObject(), m_cTypeID(other.m_cTypeID) {}

    // The base writes its type id only.
    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary& archive) override
    {
        archive & m_cTypeID;
        return 0;
    }
    uint32_t GetSize(uint32_t* pSize) override
    {
        if (pSize == nullptr)
            return 1;
        *pSize = 4;
        return 0;
    }

    virtual ~IMediaPacketBase() {}

    // Copies the type id only; each class copies its own fields after calling it.
    virtual IMediaPacketBase& operator=(const IMediaPacketBase& other)
    {
        m_cTypeID = other.m_cTypeID;
        return *this;
    }

    virtual uint32_t CheckTypeID(IMediaPacketBase* pOther)
    {
        uint32_t dwTypeID = 0;
        if (pOther == nullptr || pOther->GetTypeID(&dwTypeID) != 0) {
            KST_FAILED();
            return 1;
        }
        return CompareTypeID(dwTypeID);
    }
    virtual uint32_t CompareTypeID(const uint32_t dwTypeID) { return dwTypeID == m_cTypeID ? 0 : 1; }
    virtual uint32_t GetTypeID(uint32_t* pTypeID)
    {
        if (pTypeID == nullptr)
            return 1;
        *pTypeID = m_cTypeID;
        return 0;
    }
    // Assigns this object to the target through the target's operator=.
    virtual uint32_t CopyTo(IMediaPacketBase* pTarget)
    {
        if (pTarget == nullptr)
            return 1;
        *pTarget = *this;
        return 0;
    }
    // Answers 1 whatever it is asked.
    virtual uint32_t Query(uint32_t dwParameter)
    {
        (void)dwParameter;
        return 1;
    }

protected:
    uint32_t m_cTypeID;
};

} // namespace ZEP_NWCommunicationEngine
