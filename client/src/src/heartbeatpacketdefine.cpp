#include "heartbeatpacketdefine.h"

#include <cstring>

#include "serializexml/serializesize.h"

using ZEP_NWCommunicationEngine::XmlAttribute;
using ZEP_SerializeObject::CSerializeXML;
using ZEP_SerializeObject::SerializeSize;

namespace ZEP_NWHeartBeat {

namespace {

uint32_t StoreSize(uint32_t* size, uint32_t value)
{
    if (size == nullptr)
        return 1;
    *size = value;
    return 0;
}

} // namespace

CPacketHeartBeatSubscribe::CPacketHeartBeatSubscribe() : m_dwInterval(0)
{
}

uint32_t CPacketHeartBeatSubscribe::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwInterval, "Interval");
    return 0;
}

uint32_t CPacketHeartBeatSubscribe::GetSize(uint32_t* size)
{
    return StoreSize(size, SerializeSize(m_dwInterval));
}

CPacketHeartBeatSubscribeReply::CPacketHeartBeatSubscribeReply() : m_dwCmdReply(0xFFFFFFFF)
{
}

uint32_t CPacketHeartBeatSubscribeReply::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwCmdReply, "CmdReply");
    return 0;
}

uint32_t CPacketHeartBeatSubscribeReply::GetSize(uint32_t* size)
{
    return StoreSize(size, SerializeSize(m_dwCmdReply));
}

CPacketHeartBeatUnsubscribe::CPacketHeartBeatUnsubscribe() : m_dwUserData(0)
{
}

uint32_t CPacketHeartBeatUnsubscribe::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwUserData, "UserData");
    return 0;
}

uint32_t CPacketHeartBeatUnsubscribe::GetSize(uint32_t* size)
{
    return StoreSize(size, SerializeSize(m_dwUserData));
}

CPacketHeartBeatUnsubscribeReply::CPacketHeartBeatUnsubscribeReply() : m_dwCmdReply(0xFFFFFFFF)
{
}

uint32_t CPacketHeartBeatUnsubscribeReply::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwCmdReply, "CmdReply");
    return 0;
}

uint32_t CPacketHeartBeatUnsubscribeReply::GetSize(uint32_t* size)
{
    return StoreSize(size, SerializeSize(m_dwCmdReply));
}

CPacketHeartBeatNotice::CPacketHeartBeatNotice() : m_dwUserData(0)
{
    std::memset(m_szHeartBeatMessage, 0, sizeof(m_szHeartBeatMessage));
}

uint32_t CPacketHeartBeatNotice::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwUserData, "UserData") & XmlAttribute(m_szHeartBeatMessage, "HeartBeatMessage");
    return 0;
}

uint32_t CPacketHeartBeatNotice::GetSize(uint32_t* size)
{
    return StoreSize(size, SerializeSize(m_dwUserData) + SerializeSize(m_szHeartBeatMessage));
}

CPacketHeartBeatNoticeReply::CPacketHeartBeatNoticeReply()
    : m_dwCmdReply(0), m_dwNetDataFlow(0), m_dwNetHistoryDataFlow(0)
{
}

uint32_t CPacketHeartBeatNoticeReply::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwCmdReply, "CmdReply") & XmlAttribute(m_dwNetDataFlow, "NetDataFlow") &
        XmlAttribute(m_dwNetHistoryDataFlow, "NetHistoryDataFlow");
    return 0;
}

uint32_t CPacketHeartBeatNoticeReply::GetSize(uint32_t* size)
{
    return StoreSize(size, SerializeSize(m_dwCmdReply) + SerializeSize(m_dwNetDataFlow) +
                               SerializeSize(m_dwNetHistoryDataFlow));
}

} // namespace ZEP_NWHeartBeat
