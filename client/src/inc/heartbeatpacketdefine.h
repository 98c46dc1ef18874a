// Command packets of the heartbeat: the device's notice, the library's answer, and
// the subscription packets that the library never sends.
#pragma once
#include <cstdint>

#include "template/tcaptionpacket.h"

namespace ZEP_NWHeartBeat {

// 74, request out; never sent (no factory).
class CPacketHeartBeatSubscribe
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHeartBeatSubscribe, 74> {
public:
    static constexpr const char* kCaption = "HeartBeatSubscribe";
    CPacketHeartBeatSubscribe();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwInterval;
};

// 75, reply in (to 74); never awaited.
class CPacketHeartBeatSubscribeReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHeartBeatSubscribeReply, 75> {
public:
    static constexpr const char* kCaption = "HeartBeatSubscribeReply";
    CPacketHeartBeatSubscribeReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwCmdReply;
};

// 76, request out; never sent (no factory).
class CPacketHeartBeatUnsubscribe
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHeartBeatUnsubscribe, 76> {
public:
    static constexpr const char* kCaption = "HeartBeatUnsubscribe";
    CPacketHeartBeatUnsubscribe();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwUserData;
};

// 77, reply in (to 76); never awaited.
class CPacketHeartBeatUnsubscribeReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHeartBeatUnsubscribeReply, 77> {
public:
    static constexpr const char* kCaption = "HeartBeatUnsubscribeReply";
    CPacketHeartBeatUnsubscribeReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwCmdReply;
};

// 78, notice in: the device is alive. Nothing reads its fields.
class CPacketHeartBeatNotice : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHeartBeatNotice, 78> {
public:
    static constexpr const char* kCaption = "HeartBeatNotice";
    CPacketHeartBeatNotice();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwUserData;
    char m_szHeartBeatMessage[1024];
};

// 79, reply out (to 78): the media bytes received since the previous notice.
class CPacketHeartBeatNoticeReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketHeartBeatNoticeReply, 79> {
public:
    static constexpr const char* kCaption = "HeartBeatNoticeReply";
    CPacketHeartBeatNoticeReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwCmdReply;
    uint32_t m_dwNetDataFlow;
    uint32_t m_dwNetHistoryDataFlow;
};

} // namespace ZEP_NWHeartBeat
