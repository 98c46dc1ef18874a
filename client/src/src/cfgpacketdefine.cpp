// The configuration get and set packets. The set request and the get reply hand
// their body to the translation, which writes or reads the record itself.
#include "cfgpacketdefine.h"

#include <cstring>

#include "cfginfotranslation.h"
#include "packetsize.h"
#include "trace.h"

using ZEP_NWCommunicationEngine::StoreFieldSizes;
using ZEP_NWCommunicationEngine::XmlAttribute;
using ZEP_SerializeObject::CSerializeXML;

namespace ZEP_CmdPacket {

// ---- 12: the set request ---------------------------------------------------------------

CPacketSetCfg::CPacketSetCfg() : m_dwVersion(0xFFFFFFFFu) {}

// Assigns the configuration body alone: the target keeps its own m_dwVersion, whereas the
// assignment of the get reply takes the version along.
CPacketSetCfg& CPacketSetCfg::operator=(const CPacketSetCfg& other)
{
    if (this != &other)
        m_CfgInfo = other.m_CfgInfo;
    return *this;
}

uint32_t CPacketSetCfg::Serialize(CSerializeXML& archive)
{
    // The translation works on this buffer, so without one the packet is refused before anything
    // has been written to the archive.
    if (m_CfgInfo.m_acConfig == nullptr) {
        ZEP_System::Trace("CPacketSetCfg::Serialize m_acConfig is NULL\n");
        return 1;
    }
    archive & m_CfgInfo;
    CCfgInfoTranslation translation;
    // The body's own fields go out first, then the translation adds the record built from the host
    // structure, and the version attribute comes last.
    translation.CfgStructToPacket(archive, m_CfgInfo);
    archive & XmlAttribute(m_dwVersion, "Version");
    return 0;
}

// Adds 4 bytes for the version to the size of the body: a body of 100 gives 104. The size starts
// at 0, so a body that reports nothing still yields a defined result.
uint32_t CPacketSetCfg::GetSize(uint32_t* size)
{
    if (size == nullptr)
        return 1;
    uint32_t dwBody = 0;
    m_CfgInfo.GetSize(&dwBody);
    *size = dwBody + 4;
    return 0;
}

// ---- 13: the set reply -----------------------------------------------------------------

CPacketSetCfgReply::CPacketSetCfgReply() : m_dwReplyMsg(0xFFFFFFFFu), m_dwVersion(0xFFFFFFFFu) {}

uint32_t CPacketSetCfgReply::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwReplyMsg, "ReplyMsg") & XmlAttribute(m_dwVersion, "Version");
    return 0;
}

uint32_t CPacketSetCfgReply::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwReplyMsg, m_dwVersion);
}

// ---- 14: the get request ---------------------------------------------------------------

CPacketGetCfg::CPacketGetCfg() : m_dwMainCmd(0xFFFFFFFFu), m_dwAssistCmd(0xFFFFFFFFu), m_dwVersion(0xFFFFFFFFu) {}

uint32_t CPacketGetCfg::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwVersion, "Version") & XmlAttribute(m_dwMainCmd, "MainCmd") &
        XmlAttribute(m_dwAssistCmd, "AssistCmd");
    return 0;
}

uint32_t CPacketGetCfg::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwMainCmd, m_dwAssistCmd, m_dwVersion);
}

// ---- 15: the get reply -----------------------------------------------------------------

CPacketGetCfgReply::CPacketGetCfgReply() : m_dwCmdReply(32), m_dwVersion(0xFFFFFFFFu), m_byCfgInfoRead(0) {}

// The read flag is copied with the body, so the copy still tells whether its configuration was
// really read.
CPacketGetCfgReply& CPacketGetCfgReply::operator=(const CPacketGetCfgReply& other)
{
    if (this != &other) {
        m_CfgInfo = other.m_CfgInfo;
        m_dwVersion = other.m_dwVersion;
        m_dwCmdReply = other.m_dwCmdReply;
        m_byCfgInfoRead = other.m_byCfgInfoRead;
    }
    return *this;
}

uint32_t CPacketGetCfgReply::Serialize(CSerializeXML& archive)
{
    if (m_CfgInfo.m_acConfig == nullptr) {
        ZEP_System::Trace("CPacketGetCfgReply::Serialize m_acConfig is NULL\n");
        return 1;
    }
    archive.Serialize(XmlAttribute(m_dwVersion, "Version"));
    archive.Serialize(XmlAttribute(m_dwCmdReply, "CmdReply"));
    // What an earlier reply left in the object is dropped before the new body is read, so a read
    // that fails cannot show the old record as the new answer.
    m_CfgInfo.ClearUsed();
    m_CfgInfo.m_pReplyRecord.reset();
    // Serialize gives 0 on success, which is turned round here: 1 means that the body was read.
    // The method returns 0 in either case once there is a buffer, so a caller learns of an unread
    // body from this flag.
    m_byCfgInfoRead = archive.Serialize(m_CfgInfo) == 0 ? 1 : 0;
    CCfgInfoTranslation translation;
    translation.CfgPacketToStruct(archive, m_CfgInfo);
    return 0;
}

// Version and reply code add 4 bytes each, so a body of 100 gives 108. The read flag is local
// state and is not counted.
uint32_t CPacketGetCfgReply::GetSize(uint32_t* size)
{
    if (size == nullptr)
        return 1;
    uint32_t dwBody = 0;
    m_CfgInfo.GetSize(&dwBody);
    *size = dwBody + 8;
    return 0;
}

} // namespace ZEP_CmdPacket
