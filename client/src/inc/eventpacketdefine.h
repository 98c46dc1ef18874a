// Command packets of event subscription and notices and of device registration.
// The classes carry their type id and element name; their fields are added by
// the features that send and read them.
#pragma once

#include "template/tcaptionpacket.h"

namespace ZEP_NWEventNotice {

// 68, request out.
class CPacketEventSubscribe : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventSubscribe, 68> {
public:
    static constexpr const char* kCaption = "EventSubscribe";
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override
    {
        archive & ZEP_NWCommunicationEngine::XmlAttribute(m_dwEventType, "EventType");
        return 0;
    }
    uint32_t m_dwEventType = 0; // one bit per event index
};

// 69, reply in (to 68).
class CPacketEventSubscribeReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventSubscribeReply, 69> {
public:
    static constexpr const char* kCaption = "EventSubscribeReply";
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override
    {
        archive & ZEP_NWCommunicationEngine::XmlAttribute(m_dwCmdReply, "CmdReply");
        return 0;
    }
    uint32_t m_dwCmdReply = 0xFFFFFFFF; // an absent "CmdReply" is no success
};

// 70, request out.
class CPacketEventUnsubscribe
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventUnsubscribe, 70> {
public:
    static constexpr const char* kCaption = "EventUnsubscribe";
};

// 71, reply in (to 70).
class CPacketEventUnsubscribeReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventUnsubscribeReply, 71> {
public:
    static constexpr const char* kCaption = "EventUnsubscribeReply";
};

// 72, notice in.
class CPacketEventNotice : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventNotice, 72> {
public:
    static constexpr const char* kCaption = "EventNotice";
};

// 73, reply to 72; never sent.
class CPacketEventNoticeReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventNoticeReply, 73> {
public:
    static constexpr const char* kCaption = "EventNoticeReply";
};

// 271, request out.
class CPacketEventSubscribeEx
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventSubscribeEx, 271> {
public:
    static constexpr const char* kCaption = "EventSubscribe";
};

// 272, reply in (to 271).
class CPacketEventSubscribeExReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventSubscribeExReply, 272> {
public:
    static constexpr const char* kCaption = "EventSubscribeReply";
};

} // namespace ZEP_NWEventNotice

namespace ZEP_NWDeviceRegister {

// 80, request in.
class CPacketDeviceRegister : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketDeviceRegister, 80> {
public:
    static constexpr const char* kCaption = "DeviceRegister";
};

// 81, reply out (to 80).
class CPacketDeviceRegisterReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketDeviceRegisterReply, 81> {
public:
    static constexpr const char* kCaption = "DeviceRegisterReply";
};

} // namespace ZEP_NWDeviceRegister
