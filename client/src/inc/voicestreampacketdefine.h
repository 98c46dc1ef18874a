// Command packets of the talk-back stream. Every field is a u32 attribute of the packet
// element. A new packet has every field 0xFFFFFFFF (written "-1"), except the create
// request's TransferMode and VoiceMode, which start at 0; a reply that lacks its result
// therefore reads as a refusal and one that lacks MediaFlag names no talk-back.
#pragma once
#include <cstdint>

#include "template/tcaptionpacket.h"

namespace ZEP_StreamPacket {

// 148, request out. Written Channel, VoiceMode, TransferMode.
class CPacketVoiceStreamCreateRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamCreateRequest, 148> {
public:
    static constexpr const char* kCaption = "VoiceStreamCreateRequest";
    CPacketVoiceStreamCreateRequest();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwChannel;
    uint32_t m_dwTransferMode;
    uint32_t m_dwVoiceMode;
};

// 149, reply in (to 148). Written MediaFlag, CmdReply.
class CPacketVoiceStreamCreateReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamCreateReply, 149> {
public:
    static constexpr const char* kCaption = "VoiceStreamCreateReply";
    CPacketVoiceStreamCreateReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwCmdReply;
    uint32_t m_dwMediaFlag;
};

// 150, request out.
class CPacketVoiceStreamStartRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamStartRequest, 150> {
public:
    static constexpr const char* kCaption = "VoiceStreamStartRequest";
    CPacketVoiceStreamStartRequest();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaSession;
};

// 151, reply in (to 150).
class CPacketVoiceStreamStartReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamStartReply, 151> {
public:
    static constexpr const char* kCaption = "VoiceStreamStartReply";
    CPacketVoiceStreamStartReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
};

// 152, request out.
class CPacketVoiceStreamStopRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamStopRequest, 152> {
public:
    static constexpr const char* kCaption = "VoiceStreamStopRequest";
    CPacketVoiceStreamStopRequest();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaSession;
};

// 153, reply in (to 152).
class CPacketVoiceStreamStopReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamStopReply, 153> {
public:
    static constexpr const char* kCaption = "VoiceStreamStopReply";
    CPacketVoiceStreamStopReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
};

// 154, request out.
class CPacketVoiceStreamDestroyRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamDestroyRequest, 154> {
public:
    static constexpr const char* kCaption = "VoiceStreamDestroyRequest";
    CPacketVoiceStreamDestroyRequest();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaFlag;
};

// 155, reply in (to 154).
class CPacketVoiceStreamDestroyReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamDestroyReply, 155> {
public:
    static constexpr const char* kCaption = "VoiceStreamDestroyReply";
    CPacketVoiceStreamDestroyReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwCmdReply;
};

} // namespace ZEP_StreamPacket
