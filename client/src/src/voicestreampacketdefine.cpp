#include "voicestreampacketdefine.h"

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

namespace ZEP_StreamPacket {

CPacketVoiceStreamCreateRequest::CPacketVoiceStreamCreateRequest()
    : m_dwChannel(kUnset), m_dwTransferMode(0), m_dwVoiceMode(0)
{
}

uint32_t CPacketVoiceStreamCreateRequest::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwChannel, "Channel") & XmlAttribute(m_dwVoiceMode, "VoiceMode") &
        XmlAttribute(m_dwTransferMode, "TransferMode");
    return 0;
}

uint32_t CPacketVoiceStreamCreateRequest::GetSize(uint32_t* size)
{
    return StoreAttributeSize(size, 3);
}

CPacketVoiceStreamCreateReply::CPacketVoiceStreamCreateReply() : m_dwCmdReply(kUnset), m_dwMediaFlag(kUnset)
{
}

uint32_t CPacketVoiceStreamCreateReply::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwMediaFlag, "MediaFlag") & XmlAttribute(m_dwCmdReply, "CmdReply");
    return 0;
}

uint32_t CPacketVoiceStreamCreateReply::GetSize(uint32_t* size)
{
    return StoreAttributeSize(size, 2);
}

// The start, stop and destroy requests name the talk-back; their replies carry the result.
#define KST_VOICE_PACKET(Class, Field, Name)                                                                          \
    Class::Class() : m_dw##Field(kUnset) {}                                                                          \
    uint32_t Class::Serialize(CSerializeXML& archive)                                                                \
    {                                                                                                                 \
        archive & XmlAttribute(m_dw##Field, Name);                                                                   \
        return 0;                                                                                                     \
    }                                                                                                                 \
    uint32_t Class::GetSize(uint32_t* size) { return StoreAttributeSize(size, 1); }

KST_VOICE_PACKET(CPacketVoiceStreamStartRequest, MediaSession, "MediaSession")
KST_VOICE_PACKET(CPacketVoiceStreamStartReply, Result, "Result")
KST_VOICE_PACKET(CPacketVoiceStreamStopRequest, MediaSession, "MediaSession")
KST_VOICE_PACKET(CPacketVoiceStreamStopReply, Result, "Result")
KST_VOICE_PACKET(CPacketVoiceStreamDestroyRequest, MediaFlag, "MediaFlag")
KST_VOICE_PACKET(CPacketVoiceStreamDestroyReply, CmdReply, "CmdReply")

#undef KST_VOICE_PACKET

} // namespace ZEP_StreamPacket
