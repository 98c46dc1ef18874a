#include "cfginfopacket.h"

#include <cstring>
#include <new>

#include "serializexml/serializesize.h"
#include "template/tserializexmlfacade.h"
#include "trace.h"

using ZEP_SerializeObject::build_xml_element;
using ZEP_SerializeObject::CSerializeXmlAttributeHolder;
using ZEP_SerializeObject::SerializeSize;

namespace ZEP_CmdPacket
{
CPacketCfgInfo::CPacketCfgInfo()
    : IPacketBase(TYPE_ID), MainCommand(0), AssistCommand(0), m_acConfig(nullptr), ConfigLen(0), m_adwReserved{}
{
    m_acConfig = new (std::nothrow) char[CONFIG_BUFFER_SIZE];
    if (m_acConfig == nullptr)
        ZEP_System::Trace("In CPacketCfgInfo::CPacketCfgInfo() new Failed\n");
    else
        memset(m_acConfig, 0, CONFIG_BUFFER_SIZE);
}

CPacketCfgInfo::~CPacketCfgInfo()
{
    delete[] m_acConfig;
    m_acConfig = nullptr;
}

CPacketCfgInfo& CPacketCfgInfo::operator=(const CPacketCfgInfo& other)
{
    if (this == &other)
        return *this;
    IPacketBase::operator=(other);
    if (m_acConfig != nullptr && other.m_acConfig != nullptr)
        memcpy(m_acConfig, other.m_acConfig, CONFIG_BUFFER_SIZE);
    MainCommand = other.MainCommand;
    AssistCommand = other.AssistCommand;
    ConfigLen = other.ConfigLen;
    memcpy(m_adwReserved, other.m_adwReserved, sizeof(m_adwReserved));
    return *this;
}

uint32_t CPacketCfgInfo::Serialize(ZEP_SerializeObject::CSerializeXML& archive)
{
    archive & CSerializeXmlAttributeHolder(build_xml_element<1>::build(MainCommand, "MainCommand"))
            & CSerializeXmlAttributeHolder(build_xml_element<1>::build(AssistCommand, "AssistCommand"));
    return 0;
}

uint32_t CPacketCfgInfo::GetCaption(const char** ppszCaption)
{
    if (ppszCaption == nullptr)
        return 1;
    *ppszCaption = "CfgInfo";
    return 0;
}

uint32_t CPacketCfgInfo::GetSize(uint32_t* pdwSize)
{
    if (pdwSize == nullptr)
        return 1;
    *pdwSize = SerializeSize(MainCommand) + SerializeSize(AssistCommand) + SerializeSize(m_acConfig) +
               SerializeSize(ConfigLen) + SerializeSize(m_adwReserved);
    return 0;
}

uint32_t CPacketCfgInfo::CopyTo(ZEP_NWCommunicationEngine::IPacketBase* pOther)
{
    CPacketCfgInfo* pTarget = dynamic_cast<CPacketCfgInfo*>(pOther);
    if (pTarget == nullptr)
    {
        KST_FAILED();
        return 1;
    }
    *pTarget = *this;
    return 0;
}
} // namespace ZEP_CmdPacket
