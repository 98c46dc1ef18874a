// Command packets of the playback, live, talk-back and remote-desktop streams.
// The classes carry their type id and element name; their fields are added by
// the features that send and read them.
#pragma once
#include <cstdint>

#include "template/tcaptionpacket.h"

namespace ZEP_StreamPacket {

// 124, request out.
class CPacketHistoryStreamCreate
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamCreate, 124> {
public:
    static constexpr const char* kCaption = "HistoryStreamCreate";
};

// 125, reply in (to 124, 185).
class CPacketHistoryStreamCreateReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamCreateReply, 125> {
public:
    static constexpr const char* kCaption = "HistoryStreamCreateReply";
};

// 126, request out.
class CPacketHistoryStreamDestroy
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamDestroy, 126> {
public:
    static constexpr const char* kCaption = "HistoryStreamDestroy";
};

// 127, reply in (to 126).
class CPacketHistoryStreamDestroyReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamDestroyReply, 127> {
public:
    static constexpr const char* kCaption = "HistoryStreamDestroyReply";
};

// 128, request out.
class CPacketHistoryStreamPos
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamPos, 128> {
public:
    static constexpr const char* kCaption = "HistoryStreamPos";
};

// 129, reply in (to 128).
class CPacketHistoryStreamPosReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamPosReply, 129> {
public:
    static constexpr const char* kCaption = "HistoryStreamPosReply";
};

// 130, request out.
class CPacketHistoryStreamCtl
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamCtl, 130> {
public:
    static constexpr const char* kCaption = "HistoryStreamCtl";
};

// 131, reply in (to 130).
class CPacketHistoryStreamCtlReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamCtlReply, 131> {
public:
    static constexpr const char* kCaption = "HistoryStreamCtlReply";
};

// 132, request out.
class CPacketHistoryStreamInsert
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamInsert, 132> {
public:
    static constexpr const char* kCaption = "HistoryStreamInsert";
};

// 133, reply in (to 132).
class CPacketHistoryStreamInsertReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamInsertReply, 133> {
public:
    static constexpr const char* kCaption = "HistoryStreamInsertReply";
};

// 134, request out.
class CPacketHistoryStreamRemove
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamRemove, 134> {
public:
    static constexpr const char* kCaption = "HistoryStreamRemove";
};

// 135, reply in (to 134).
class CPacketHistoryStreamRemoveReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamRemoveReply, 135> {
public:
    static constexpr const char* kCaption = "HistoryStreamRemoveReply";
};

// 185, request out.
class CPacketHistoryStreamCreateMultiType
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHistoryStreamCreateMultiType, 185> {
public:
    static constexpr const char* kCaption = "HistoryStreamCreateMultiType";
};

// 148, request out.
class CPacketVoiceStreamCreateRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamCreateRequest, 148> {
public:
    static constexpr const char* kCaption = "VoiceStreamCreateRequest";
};

// 149, reply in (to 148).
class CPacketVoiceStreamCreateReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamCreateReply, 149> {
public:
    static constexpr const char* kCaption = "VoiceStreamCreateReply";
};

// 150, request out.
class CPacketVoiceStreamStartRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamStartRequest, 150> {
public:
    static constexpr const char* kCaption = "VoiceStreamStartRequest";
};

// 151, reply in (to 150).
class CPacketVoiceStreamStartReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamStartReply, 151> {
public:
    static constexpr const char* kCaption = "VoiceStreamStartReply";
};

// 152, request out.
class CPacketVoiceStreamStopRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamStopRequest, 152> {
public:
    static constexpr const char* kCaption = "VoiceStreamStopRequest";
};

// 153, reply in (to 152).
class CPacketVoiceStreamStopReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamStopReply, 153> {
public:
    static constexpr const char* kCaption = "VoiceStreamStopReply";
};

// 154, request out.
class CPacketVoiceStreamDestroyRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamDestroyRequest, 154> {
public:
    static constexpr const char* kCaption = "VoiceStreamDestroyRequest";
};

// 155, reply in (to 154).
class CPacketVoiceStreamDestroyReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketVoiceStreamDestroyReply, 155> {
public:
    static constexpr const char* kCaption = "VoiceStreamDestroyReply";
};

} // namespace ZEP_StreamPacket

namespace ZEP_NWRealStream {

// The live-stream packets: every field is a u32 attribute, written and read in the
// order declared. A new packet has every field 0xFFFFFFFF (written "-1"), so a reply
// that lacks "Result" reads as a refusal and one that lacks "MediaSession" names no
// session.

// 136, request out.
class CPacketRealStreamCreateRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamCreateRequest, 136> {
public:
    static constexpr const char* kCaption = "RealStreamCreateRequest";
    CPacketRealStreamCreateRequest();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwChannel;
    uint32_t m_dwMode;
    uint32_t m_dwType;
};

// 137, reply in (to 136).
class CPacketRealStreamCreateReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamCreateReply, 137> {
public:
    static constexpr const char* kCaption = "RealStreamCreateReply";
    CPacketRealStreamCreateReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
    uint32_t m_dwMediaSession;
};

// 138, request out.
class CPacketRealStreamStartRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamStartRequest, 138> {
public:
    static constexpr const char* kCaption = "RealStreamStartRequest";
    CPacketRealStreamStartRequest();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaSession;
};

// 139, reply in (to 138).
class CPacketRealStreamStartReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamStartReply, 139> {
public:
    static constexpr const char* kCaption = "RealStreamStartReply";
    CPacketRealStreamStartReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
};

// 140, request out.
class CPacketRealStreamStopRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamStopRequest, 140> {
public:
    static constexpr const char* kCaption = "RealStreamStopRequest";
    CPacketRealStreamStopRequest();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaSession;
};

// 141, reply in (to 140).
class CPacketRealStreamStopReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamStopReply, 141> {
public:
    static constexpr const char* kCaption = "RealStreamStopReply";
    CPacketRealStreamStopReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
};

// 142, request out.
class CPacketRealStreamDestroyRequest
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamDestroyRequest, 142> {
public:
    static constexpr const char* kCaption = "RealStreamDestroyRequest";
    CPacketRealStreamDestroyRequest();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaSession;
};

// 143, reply in (to 142).
class CPacketRealStreamDestroyReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRealStreamDestroyReply, 143> {
public:
    static constexpr const char* kCaption = "RealStreamDestroyReply";
    CPacketRealStreamDestroyReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
};

} // namespace ZEP_NWRealStream

namespace ZEP_NWRemoteDesktopStream {

// The remote-desktop packets, built like the live-stream packets above.

// 261, request out.
class CPacketRemoteDesktopStreamConnect
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamConnect, 261> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamConnect";
    CPacketRemoteDesktopStreamConnect();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwChannel;
};

// 262, reply in (to 261).
class CPacketRemoteDesktopStreamConnectReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamConnectReply, 262> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamConnectReply";
    CPacketRemoteDesktopStreamConnectReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
    uint32_t m_dwMediaSession;
};

// 263, request out.
class CPacketRemoteDesktopStreamDisconnect
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamDisconnect, 263> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamDisconnect";
    CPacketRemoteDesktopStreamDisconnect();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaSession;
};

// 264, reply in (to 263).
class CPacketRemoteDesktopStreamDisconnectReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamDisconnectReply, 264> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamDisconnectReply";
    CPacketRemoteDesktopStreamDisconnectReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
};

// 265, request out.
class CPacketRemoteDesktopStreamOperate
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamOperate, 265> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamOperate";
    CPacketRemoteDesktopStreamOperate();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaSession;
    uint32_t m_dwOperateType;
    uint32_t m_dwAction;
    uint32_t m_dwPosX;
    uint32_t m_dwPosY;
};

// 266, reply in (to 265).
class CPacketRemoteDesktopStreamOperateReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamOperateReply, 266> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamOperateReply";
    CPacketRemoteDesktopStreamOperateReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
};

// 267, request out.
class CPacketRemoteDesktopStreamStart
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamStart, 267> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamStart";
    CPacketRemoteDesktopStreamStart();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaSession;
};

// 268, reply in (to 267).
class CPacketRemoteDesktopStreamStartReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamStartReply, 268> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamStartReply";
    CPacketRemoteDesktopStreamStartReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
};

// 269, request out.
class CPacketRemoteDesktopStreamStop
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamStop, 269> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamStop";
    CPacketRemoteDesktopStreamStop();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMediaSession;
};

// 270, reply in (to 269).
class CPacketRemoteDesktopStreamStopReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketRemoteDesktopStreamStopReply, 270> {
public:
    static constexpr const char* kCaption = "RemoteDesktopStreamStopReply";
    CPacketRemoteDesktopStreamStopReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwResult;
};

} // namespace ZEP_NWRemoteDesktopStream
