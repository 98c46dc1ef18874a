/*
 * Defines the packets that create, start, stop and destroy a talk-back, each as a set of named XML
 * attributes. Serialize lists a packet's attributes and GetSize measures the same fields, so a new
 * field has to go into both. The attribute names are what the two ends agree on.
 */
#include "voicestreampacketdefine.h"

#include "packetsize.h"

using ZEP_NWCommunicationEngine::StoreFieldSizes;
using ZEP_NWCommunicationEngine::XmlAttribute;
using ZEP_SerializeObject::CSerializeXML;

namespace {

constexpr uint32_t kUnset = 0xFFFFFFFFu;

} // namespace

namespace ZEP_StreamPacket {

// The channel starts as unset while both modes start as 0, so the sender of the request has to
// fill in the channel.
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
    return StoreFieldSizes(size, m_dwChannel, m_dwVoiceMode, m_dwTransferMode);
}

// Both words start as failures: a reply left unfilled is refused by the stream's connect, not
// taken for result 0.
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
    return StoreFieldSizes(size, m_dwMediaFlag, m_dwCmdReply);
}

// The start, stop and destroy requests name the talk-back; their replies carry the result.

KST_ONE_ATTRIBUTE_PACKET(CPacketVoiceStreamStartRequest, MediaSession, "MediaSession")
KST_ONE_ATTRIBUTE_PACKET(CPacketVoiceStreamStartReply, Result, "Result")
KST_ONE_ATTRIBUTE_PACKET(CPacketVoiceStreamStopRequest, MediaSession, "MediaSession")
KST_ONE_ATTRIBUTE_PACKET(CPacketVoiceStreamStopReply, Result, "Result")
KST_ONE_ATTRIBUTE_PACKET(CPacketVoiceStreamDestroyRequest, MediaFlag, "MediaFlag")
KST_ONE_ATTRIBUTE_PACKET(CPacketVoiceStreamDestroyReply, CmdReply, "CmdReply")


} // namespace ZEP_StreamPacket
