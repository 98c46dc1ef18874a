#include "streampacketdefine.h"


using ZEP_NWCommunicationEngine::XmlAttribute;
using ZEP_SerializeObject::CSerializeXML;

namespace {

constexpr uint32_t kUnset = 0xFFFFFFFFu;

// Every field of these packets is one u32 attribute.
uint32_t StoreAttributeSize(uint32_t* size, uint32_t attributes)
{
    if (size == nullptr)
        return 1;
    *size = attributes * static_cast<uint32_t>(sizeof(uint32_t));
    return 0;
}

} // namespace

namespace ZEP_NWRealStream {

CPacketRealStreamCreateRequest::CPacketRealStreamCreateRequest()
    : m_dwChannel(kUnset), m_dwMode(kUnset), m_dwType(kUnset)
{
}

uint32_t CPacketRealStreamCreateRequest::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwChannel, "Channel") & XmlAttribute(m_dwMode, "Mode") & XmlAttribute(m_dwType, "Type");
    return 0;
}

uint32_t CPacketRealStreamCreateRequest::GetSize(uint32_t* size)
{
    return StoreAttributeSize(size, 3);
}

CPacketRealStreamCreateReply::CPacketRealStreamCreateReply() : m_dwResult(kUnset), m_dwMediaSession(kUnset)
{
}

uint32_t CPacketRealStreamCreateReply::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwResult, "Result") & XmlAttribute(m_dwMediaSession, "MediaSession");
    return 0;
}

uint32_t CPacketRealStreamCreateReply::GetSize(uint32_t* size)
{
    return StoreAttributeSize(size, 2);
}

// The start, stop and destroy requests name the session; their replies carry the result.
#define KST_SESSION_PACKET(Class, Field, Name)                                                                        \
    Class::Class() : m_dw##Field(kUnset) {}                                                                          \
    uint32_t Class::Serialize(CSerializeXML& archive)                                                                \
    {                                                                                                                 \
        archive & XmlAttribute(m_dw##Field, Name);                                                                   \
        return 0;                                                                                                     \
    }                                                                                                                 \
    uint32_t Class::GetSize(uint32_t* size) { return StoreAttributeSize(size, 1); }

KST_SESSION_PACKET(CPacketRealStreamStartRequest, MediaSession, "MediaSession")
KST_SESSION_PACKET(CPacketRealStreamStartReply, Result, "Result")
KST_SESSION_PACKET(CPacketRealStreamStopRequest, MediaSession, "MediaSession")
KST_SESSION_PACKET(CPacketRealStreamStopReply, Result, "Result")
KST_SESSION_PACKET(CPacketRealStreamDestroyRequest, MediaSession, "MediaSession")
KST_SESSION_PACKET(CPacketRealStreamDestroyReply, Result, "Result")

} // namespace ZEP_NWRealStream

namespace ZEP_NWRemoteDesktopStream {

KST_SESSION_PACKET(CPacketRemoteDesktopStreamConnect, Channel, "Channel")

CPacketRemoteDesktopStreamConnectReply::CPacketRemoteDesktopStreamConnectReply()
    : m_dwResult(kUnset), m_dwMediaSession(kUnset)
{
}

uint32_t CPacketRemoteDesktopStreamConnectReply::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwResult, "Result") & XmlAttribute(m_dwMediaSession, "MediaSession");
    return 0;
}

uint32_t CPacketRemoteDesktopStreamConnectReply::GetSize(uint32_t* size)
{
    return StoreAttributeSize(size, 2);
}

KST_SESSION_PACKET(CPacketRemoteDesktopStreamDisconnect, MediaSession, "MediaSession")
KST_SESSION_PACKET(CPacketRemoteDesktopStreamDisconnectReply, Result, "Result")

CPacketRemoteDesktopStreamOperate::CPacketRemoteDesktopStreamOperate()
    : m_dwMediaSession(kUnset), m_dwOperateType(kUnset), m_dwAction(kUnset), m_dwPosX(kUnset), m_dwPosY(kUnset)
{
}

uint32_t CPacketRemoteDesktopStreamOperate::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwMediaSession, "MediaSession") & XmlAttribute(m_dwOperateType, "OperateType") &
        XmlAttribute(m_dwAction, "Action") & XmlAttribute(m_dwPosX, "PosX") & XmlAttribute(m_dwPosY, "PosY");
    return 0;
}

uint32_t CPacketRemoteDesktopStreamOperate::GetSize(uint32_t* size)
{
    return StoreAttributeSize(size, 5);
}

KST_SESSION_PACKET(CPacketRemoteDesktopStreamOperateReply, Result, "Result")
KST_SESSION_PACKET(CPacketRemoteDesktopStreamStart, MediaSession, "MediaSession")
KST_SESSION_PACKET(CPacketRemoteDesktopStreamStartReply, Result, "Result")
KST_SESSION_PACKET(CPacketRemoteDesktopStreamStop, MediaSession, "MediaSession")
KST_SESSION_PACKET(CPacketRemoteDesktopStreamStopReply, Result, "Result")

} // namespace ZEP_NWRemoteDesktopStream

#undef KST_SESSION_PACKET
