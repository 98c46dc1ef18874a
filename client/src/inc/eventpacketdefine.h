// Command packets of event subscription and notices and of device registration
// (their fields in eventpacketdefine.cpp).
#pragma once

#include "template/tcaptionpacket.h"

namespace ZEP_NWEventNotice {

// 68, request out: the events to subscribe, one bit per event index.
class CPacketEventSubscribe : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventSubscribe, 68> {
public:
    static constexpr const char* kCaption = "EventSubscribe";
    CPacketEventSubscribe();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwEventType;
};

// 69, reply in (to 68).
class CPacketEventSubscribeReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventSubscribeReply, 69> {
public:
    static constexpr const char* kCaption = "EventSubscribeReply";
    CPacketEventSubscribeReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwCmdReply; // an absent "CmdReply" is no success
};

// 70, request out: the events to unsubscribe.
class CPacketEventUnsubscribe
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventUnsubscribe, 70> {
public:
    static constexpr const char* kCaption = "EventUnsubscribe";
    CPacketEventUnsubscribe();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwEventType;
};

// 71, reply in (to 70).
class CPacketEventUnsubscribeReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventUnsubscribeReply, 71> {
public:
    static constexpr const char* kCaption = "EventUnsubscribeReply";
    CPacketEventUnsubscribeReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwCmdReply; // an absent "CmdReply" is no success
};

// 72, notice in: one event of the device. The message is read (at most 1023
// characters) and passed on to no one.
class CPacketEventNotice : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventNotice, 72> {
public:
    static constexpr const char* kCaption = "EventNotice";
    static constexpr uint32_t kMessageSize = 1024;
    CPacketEventNotice();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwEventType;
    uint32_t m_dwParam1;
    uint32_t m_dwParam2;
    uint32_t m_dwParam3;
    char m_szEventMessage[kMessageSize];
};

// 73, reply to 72; never sent.
class CPacketEventNoticeReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventNoticeReply, 73> {
public:
    static constexpr const char* kCaption = "EventNoticeReply";
    CPacketEventNoticeReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwCmdReply;
};

// 271, request out: the events of the extended channel (the element of 68).
class CPacketEventSubscribeEx
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventSubscribeEx, 271> {
public:
    static constexpr const char* kCaption = "EventSubscribe";
    CPacketEventSubscribeEx();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwEventType;
};

// 272, reply in (to 271; the element of 69): the media session of the channel.
class CPacketEventSubscribeExReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketEventSubscribeExReply, 272> {
public:
    static constexpr const char* kCaption = "EventSubscribeReply";
    CPacketEventSubscribeExReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwCmdReply; // an absent "CmdReply" is no success
    uint32_t m_dwMediaSession;
};

} // namespace ZEP_NWEventNotice

namespace ZEP_NWDeviceRegister {

// 80, request in: a device announces itself. An attribute it leaves out reads as 0 or
// as an empty text; texts are kept to their field less the terminator.
class CPacketDeviceRegister : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketDeviceRegister, 80> {
public:
    static constexpr const char* kCaption = "DeviceRegister";
    CPacketDeviceRegister();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwDeviceID;
    char m_szDeviceIP[16]; // what the device says of itself; never handed on
    char m_szDeviceMAC[18];
    uint32_t m_dwDeviceCmdPort;
    uint32_t m_dwHTTPPort;
    uint32_t m_dwDeviceType;
    char m_szDeviceVersion[20];
    uint32_t m_dwDeviceMaxConnect;
};

// 81, reply out (to 80): the host's time in UTC, "%4d%2d%2d%2d%2d%2d" (blank-padded).
class CPacketDeviceRegisterReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketDeviceRegisterReply, 81> {
public:
    static constexpr const char* kCaption = "DeviceRegisterReply";
    CPacketDeviceRegisterReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    char m_szCenterTime[15];
};

} // namespace ZEP_NWDeviceRegister
