/*
 * Defines the heartbeat packets: subscribe, unsubscribe and notice, each with its reply. Each
 * packet names its fields as XML attributes in Serialize and passes the same fields to
 * StoreFieldSizes in GetSize. The two lists have to be changed together, or the reported size no
 * longer fits what is serialized. The attribute names are the wire format, so renaming one breaks
 * the exchange with the peer.
 */
#include "heartbeatpacketdefine.h"

#include <cstring>

#include "packetsize.h"

using ZEP_NWCommunicationEngine::StoreFieldSizes;
using ZEP_NWCommunicationEngine::XmlAttribute;
using ZEP_SerializeObject::CSerializeXML;

namespace ZEP_NWHeartBeat {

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
    return StoreFieldSizes(size, m_dwInterval);
}

// Starts at 0xFFFFFFFF, so a reply whose attribute was never filled in cannot be mistaken for a
// result of 0.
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
    return StoreFieldSizes(size, m_dwCmdReply);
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
    return StoreFieldSizes(size, m_dwUserData);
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
    return StoreFieldSizes(size, m_dwCmdReply);
}

CPacketHeartBeatNotice::CPacketHeartBeatNotice() : m_dwUserData(0)
{
    // The whole array is cleared, so the message is an empty, terminated string until someone
    // writes to it.
    std::memset(m_szHeartBeatMessage, 0, sizeof(m_szHeartBeatMessage));
}

uint32_t CPacketHeartBeatNotice::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwUserData, "UserData") & XmlAttribute(m_szHeartBeatMessage, "HeartBeatMessage");
    return 0;
}

uint32_t CPacketHeartBeatNotice::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwUserData, m_szHeartBeatMessage);
}

// Unlike the two subscription replies, this one starts at 0, so it can be sent as it stands and
// the flow counters read 0 until set.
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
    return StoreFieldSizes(size, m_dwCmdReply, m_dwNetDataFlow, m_dwNetHistoryDataFlow);
}

} // namespace ZEP_NWHeartBeat
