#ifndef KST_INTERFACE_IPACKETBASE_H
#define KST_INTERFACE_IPACKETBASE_H

#include <cstdint>

#include "serializexml/serializexml.h"
#include "template/tserializexmlfacade.h"
#include "trace.h"

namespace ZEP_NWCommunicationEngine
{
// Base of every command packet and configuration record: a numeric type id
// (0 for configuration records) and the XML element the packet travels in.
struct IPacketBase : public ZEP_SerializeObject::ISerializeXMLObject
{
    explicit IPacketBase(uint32_t dwTypeID) : m_cTypeID(dwTypeID) {}
    IPacketBase(const IPacketBase& other) : ZEP_SerializeObject::ISerializeXMLObject(), m_cTypeID(other.m_cTypeID) {}
    virtual ~IPacketBase() {}

    // The default hands over the type id only, and reports 1.
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override
    {
        archive &
            ZEP_SerializeObject::CSerializeXmlAttributeHolder(
                ZEP_SerializeObject::build_xml_element<1>::build(m_cTypeID, "m_cTypeID"));
        return 1;
    }

    uint32_t GetCaption(const char** ppszCaption) override
    {
        return ZEP_SerializeObject::ISerializeXMLObject::GetCaption(ppszCaption);
    }

    // Copies the type id only: an object keeps the caption of the place it occupies.
    virtual IPacketBase& operator=(const IPacketBase& other)
    {
        m_cTypeID = other.m_cTypeID;
        return *this;
    }

    virtual uint32_t GetSize(uint32_t* pdwSize)
    {
        if (pdwSize != nullptr)
            *pdwSize = 4;
        return 0;
    }

    virtual uint32_t CheckTypeID(IPacketBase* pOther)
    {
        uint32_t dwOtherID = 0;
        if (pOther == nullptr || pOther->GetTypeID(&dwOtherID) != 0)
        {
            ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__,
                              "ZEP_NWCommunicationEngine::IPacketBase::CheckTypeID", __LINE__, "Failed");
            return 1;
        }
        return CompareTypeID(&dwOtherID);
    }

    virtual uint32_t CompareTypeID(const uint32_t* pdwTypeID)
    {
        return (pdwTypeID != nullptr && *pdwTypeID == m_cTypeID) ? 0 : 1;
    }

    virtual uint32_t GetTypeID(uint32_t* pdwTypeID)
    {
        if (pdwTypeID == nullptr)
            return 1;
        *pdwTypeID = m_cTypeID;
        return 0;
    }

    virtual uint32_t CopyTo(IPacketBase* pOther)
    {
        if (pOther != nullptr)
            *pOther = *this;
        return 0;
    }

    uint32_t m_cTypeID;
};
} // namespace ZEP_NWCommunicationEngine

#endif
