/*
 * Defines the fields, XML attribute names and size reports of the login, logout, edition check and
 * forced user deletion packets. Serialize passes each field to the archive under its attribute
 * name, and GetSize hands the same fields to StoreFieldSizes, so a new field has to go into both.
 * The login reply also nests an array of function records, each an element named after its
 * function. The constructors set what a field holds when its attribute is missing, which for the
 * login, logout and edition check replies is all ones.
 */
#include "cmdpacketdefine.h"

#include <cstring>

#include "functionmanager.h"
#include "packetsize.h"

using ZEP_NWCommunicationEngine::IPacketBase;
using ZEP_NWCommunicationEngine::StoreFieldSizes;
using ZEP_NWCommunicationEngine::XmlAttribute;
using ZEP_SerializeObject::CSerializeXML;

namespace ZEP_CmdPacket {

// ---- CFuncInfo ---------------------------------------------------------------------

CFuncInfo::CFuncInfo() : IPacketBase(11), m_dwMajor(0), m_dwMinor(0), m_dwRevision(0)
{
}

// The quoted names are part of the packet format: the members can be renamed freely, the strings
// cannot.
uint32_t CFuncInfo::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwMajor, "Major") & XmlAttribute(m_dwMinor, "Minor") &
        XmlAttribute(m_dwRevision, "Revision");
    return 0;
}

uint32_t CFuncInfo::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwMajor, m_dwMinor, m_dwRevision);
}

uint32_t CFuncInfo::CopyTo(IPacketBase* other)
{
    // The cast gives null both for a null pointer and for a packet of another type, so in either
    // case nothing is copied and 1 is returned.
    CFuncInfo* target = dynamic_cast<CFuncInfo*>(other);
    if (target == nullptr) {
        KST_FAILED();
        return 1;
    }
    *target = *this; // the target keeps its own element name
    return 0;
}

// ---- login and logout --------------------------------------------------------------

CPacketLogin::CPacketLogin()
{
    // The buffers are zeroed in full, so each starts as an empty string and no stray bytes stand
    // behind a shorter text.
    std::memset(m_szUserName, 0, sizeof(m_szUserName));
    std::memset(m_szUserIP, 0, sizeof(m_szUserIP));
    std::memset(m_szUserMAC, 0, sizeof(m_szUserMAC));
    std::memset(m_szLoginFlag, 0, sizeof(m_szLoginFlag));
}

uint32_t CPacketLogin::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_szUserName, "UserName") & XmlAttribute(m_szUserIP, "UserIP") &
        XmlAttribute(m_szUserMAC, "UserMAC") & XmlAttribute(m_szLoginFlag, "LoginFlag");
    return 0;
}

uint32_t CPacketLogin::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_szUserName, m_szUserIP, m_szUserMAC, m_szLoginFlag);
}

// All ones cannot be mistaken for a real port: a reply without "TCPPort" leaves 0xFFFFFFFF, far
// above the highest port number, 65535.
CPacketLoginReply::CPacketLoginReply()
    : m_dwCmdReply(0xFFFFFFFF), m_dwTCPPort(0xFFFFFFFF), m_dwRTPPort(0xFFFFFFFF), m_dwCmdPort(0xFFFFFFFF),
      m_dwLoginFlagClient(0xFFFFFFFF)
{
    // Each record takes the name of its function; records without a name have no
    // element and stay 0.
    for (uint32_t i = 0; i < kFunctionCount; ++i)
        m_acFuncInfo[i].SetCaption(ZEP_ApplicationLayer::FunctionManager::GetFunctionName(static_cast<int32_t>(i)));
}

// Runs the default constructor first because assigning a record does not carry its element name
// over. Without that step the records of the copy would have no names and Serialize would skip
// them.
CPacketLoginReply::CPacketLoginReply(const CPacketLoginReply& other) : CPacketLoginReply()
{
    *this = other;
}

uint32_t CPacketLoginReply::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwCmdReply, "CmdReply") & XmlAttribute(m_dwTCPPort, "TCPPort") &
        XmlAttribute(m_dwRTPPort, "RTPPort") & XmlAttribute(m_dwCmdPort, "CmdPort") &
        XmlAttribute(m_dwLoginFlagClient, "LoginFlagClient");
    for (CFuncInfo& record : m_acFuncInfo) {
        const char* name = nullptr;
        // Only the status matters here: a record without a name has no element to go into. The
        // array index is not written, so the name alone ties an element to its function.
        if (record.GetCaption(&name) == 0)
            archive & record;
    }
    return 0;
}

uint32_t CPacketLoginReply::GetSize(uint32_t* size)
{
    // Hands over the whole record array, including the nameless records that Serialize leaves out.
    return StoreFieldSizes(size, m_dwCmdReply, m_dwTCPPort, m_dwRTPPort, m_dwCmdPort, m_dwLoginFlagClient,
                           m_acFuncInfo);
}

CPacketLoginGetFlagReply::CPacketLoginGetFlagReply() : m_dwLoginFlag(0xFFFFFFFF), m_dwRet(0xFFFFFFFF)
{
}

uint32_t CPacketLoginGetFlagReply::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwLoginFlag, "LoginFlag") & XmlAttribute(m_dwRet, "Ret");
    return 0;
}

uint32_t CPacketLoginGetFlagReply::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwLoginFlag, m_dwRet);
}

// A reply without "CmdReply" must not read as success.
CPacketLogoutReply::CPacketLogoutReply() : m_dwCmdReply(0xFFFFFFFF)
{
}

uint32_t CPacketLogoutReply::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwCmdReply, "CmdReply");
    return 0;
}

uint32_t CPacketLogoutReply::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwCmdReply);
}

// ---- edition check -----------------------------------------------------------------

CPacketEditionCheck::CPacketEditionCheck() : m_dwCheckout(0), m_dwVersion(0)
{
}

// Unlike in the other packets, the attribute names here carry the member prefix. They belong to
// the format, so tidying them up would change the packet.
uint32_t CPacketEditionCheck::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwCheckout, "m_dwCheckout") & XmlAttribute(m_dwVersion, "m_dwVersion");
    return 0;
}

uint32_t CPacketEditionCheck::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwCheckout, m_dwVersion);
}

CPacketEditionCheckReply::CPacketEditionCheckReply() : m_dwVersion(0xFFFFFFFF), m_dwCmdReply(0xFFFFFFFF)
{
}

uint32_t CPacketEditionCheckReply::Serialize(CSerializeXML& archive)
{
    // The reply says "Version" where the request says "m_dwVersion"; the two names are not
    // interchangeable.
    archive & XmlAttribute(m_dwVersion, "Version") & XmlAttribute(m_dwCmdReply, "CmdReply");
    return 0;
}

uint32_t CPacketEditionCheckReply::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwVersion, m_dwCmdReply);
}

// ---- forced user deletion ----------------------------------------------------------

CDeleteUserForceDefine::CDeleteUserForceDefine() : m_dwReserver(0)
{
}

uint32_t CDeleteUserForceDefine::Serialize(CSerializeXML& archive)
{
    // The spelling "Reserver" is what stands in the XML, here and in the reply, and has to stay
    // the same on both sides.
    archive & XmlAttribute(m_dwReserver, "Reserver");
    return 0;
}

uint32_t CDeleteUserForceDefine::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwReserver);
}

// Starts at 0, unlike the other replies, and has no result field, so a missing attribute looks the
// same as a 0 that was sent.
CDeleteUserForceReplyDefine::CDeleteUserForceReplyDefine() : m_dwReserver(0)
{
}

uint32_t CDeleteUserForceReplyDefine::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwReserver, "Reserver");
    return 0;
}

uint32_t CDeleteUserForceReplyDefine::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwReserver);
}

} // namespace ZEP_CmdPacket
