/*
 * Gives the event notice and device registration packets their starting values, their XML
 * attribute names and their size calculation. They follow one pattern: the constructor puts the
 * fields in a known state, Serialize hands each field with its attribute name to the archive, and
 * GetSize hands the same fields to StoreFieldSizes. The two methods list the fields separately, so
 * a field added to one has to be added to the other in the same place. Packets with a single
 * number get all this from two macros; the others are written out.
 */
#include "eventpacketdefine.h"

#include <cstring>

#include "packetsize.h"

using ZEP_NWCommunicationEngine::StoreFieldSizes;
using ZEP_NWCommunicationEngine::XmlAttribute;
using ZEP_SerializeObject::CSerializeXML;

namespace ZEP_NWEventNotice {

// The masks of the requests: "EventType".
#define KST_EVENT_MASK_PACKET(Class)                                                                                 \
    Class::Class() : m_dwEventType(0) {}                                                                              \
    uint32_t Class::Serialize(CSerializeXML& archive)                                                                \
    {                                                                                                                 \
        archive & XmlAttribute(m_dwEventType, "EventType");                                                          \
        return 0;                                                                                                     \
    }                                                                                                                 \
    uint32_t Class::GetSize(uint32_t* size) { return StoreFieldSizes(size, m_dwEventType); }

// The plain replies: "CmdReply", no success until the device says so.
#define KST_EVENT_REPLY_PACKET(Class)                                                                                \
    Class::Class() : m_dwCmdReply(0xFFFFFFFFu) {}                                                                     \
    uint32_t Class::Serialize(CSerializeXML& archive)                                                                \
    {                                                                                                                 \
        archive & XmlAttribute(m_dwCmdReply, "CmdReply");                                                            \
        return 0;                                                                                                     \
    }                                                                                                                 \
    uint32_t Class::GetSize(uint32_t* size) { return StoreFieldSizes(size, m_dwCmdReply); }

// These six packets hold one number each and differ only in the class name. One that gains a
// second field has to leave the macros and be written out, as CPacketEventSubscribeExReply is.
KST_EVENT_MASK_PACKET(CPacketEventSubscribe)
KST_EVENT_MASK_PACKET(CPacketEventUnsubscribe)
KST_EVENT_MASK_PACKET(CPacketEventSubscribeEx)
KST_EVENT_REPLY_PACKET(CPacketEventSubscribeReply)
KST_EVENT_REPLY_PACKET(CPacketEventUnsubscribeReply)
KST_EVENT_REPLY_PACKET(CPacketEventNoticeReply)

#undef KST_EVENT_MASK_PACKET
#undef KST_EVENT_REPLY_PACKET

CPacketEventNotice::CPacketEventNotice() : m_dwEventType(0), m_dwParam1(0), m_dwParam2(0), m_dwParam3(0)
{
    // The whole array is cleared, so the text is empty and terminated even if the archive never
    // fills it.
    std::memset(m_szEventMessage, 0, sizeof m_szEventMessage);
}

// The operators apply from left to right, so the archive meets EventType first and EventMessage
// last.
uint32_t CPacketEventNotice::Serialize(CSerializeXML& archive)
{
    // The text is kept to its field less the terminator, whatever the device sends.
    archive & XmlAttribute(m_dwEventType, "EventType") & XmlAttribute(m_dwParam1, "Param1") &
        XmlAttribute(m_dwParam2, "Param2") & XmlAttribute(m_dwParam3, "Param3") &
        XmlAttribute(m_szEventMessage, "EventMessage");
    // Has to follow the archive, which may have written the last byte. A text that fills the array
    // loses its last character here; a shorter one reads the same as before.
    m_szEventMessage[sizeof m_szEventMessage - 1] = '\0';
    // A constant, so the result does not tell which attributes were present; a caller has to look
    // at the fields.
    return 0;
}

uint32_t CPacketEventNotice::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwEventType, m_dwParam1, m_dwParam2, m_dwParam3, m_szEventMessage);
}

// The reply code starts at a value other than 0, so a reply whose CmdReply was never filled in
// cannot pass for a success.
CPacketEventSubscribeExReply::CPacketEventSubscribeExReply() : m_dwCmdReply(0xFFFFFFFFu), m_dwMediaSession(0) {}

uint32_t CPacketEventSubscribeExReply::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwCmdReply, "CmdReply") & XmlAttribute(m_dwMediaSession, "MediaSession");
    return 0;
}

uint32_t CPacketEventSubscribeExReply::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwCmdReply, m_dwMediaSession);
}

} // namespace ZEP_NWEventNotice

namespace ZEP_NWDeviceRegister {

// The numbers are set in the initialiser list and the three texts in the body; without the body
// the arrays could hold leftover bytes.
CPacketDeviceRegister::CPacketDeviceRegister()
    : m_dwDeviceID(0), m_dwDeviceCmdPort(0), m_dwHTTPPort(0), m_dwDeviceType(0), m_dwDeviceMaxConnect(0)
{
    std::memset(m_szDeviceIP, 0, sizeof m_szDeviceIP);
    std::memset(m_szDeviceMAC, 0, sizeof m_szDeviceMAC);
    std::memset(m_szDeviceVersion, 0, sizeof m_szDeviceVersion);
}

// DeviceVersion stands between DeviceType and DeviceMaxConnect, apart from the other two texts,
// and GetSize keeps to that order as well.
uint32_t CPacketDeviceRegister::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwDeviceID, "DeviceID") & XmlAttribute(m_szDeviceIP, "DeviceIP") &
        XmlAttribute(m_szDeviceMAC, "DeviceMAC") & XmlAttribute(m_dwDeviceCmdPort, "DeviceCmdPort") &
        XmlAttribute(m_dwHTTPPort, "HTTPPort") & XmlAttribute(m_dwDeviceType, "DeviceType") &
        XmlAttribute(m_szDeviceVersion, "DeviceVersion") & XmlAttribute(m_dwDeviceMaxConnect, "DeviceMaxConnect");
    return 0;
}

uint32_t CPacketDeviceRegister::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwDeviceID, m_szDeviceIP, m_szDeviceMAC, m_dwDeviceCmdPort, m_dwHTTPPort,
                           m_dwDeviceType, m_szDeviceVersion, m_dwDeviceMaxConnect);
}

// CenterTime is the only field and no reply code stands beside it, so an empty text is the one
// sign in this packet that nothing was filled in.
CPacketDeviceRegisterReply::CPacketDeviceRegisterReply()
{
    std::memset(m_szCenterTime, 0, sizeof m_szCenterTime);
}

uint32_t CPacketDeviceRegisterReply::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_szCenterTime, "CenterTime");
    return 0;
}

uint32_t CPacketDeviceRegisterReply::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_szCenterTime);
}

} // namespace ZEP_NWDeviceRegister
