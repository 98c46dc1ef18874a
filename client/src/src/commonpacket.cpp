/*
 * Implements two packets that share one pattern: Serialize passes the fields to an XML archive,
 * GetSize adds up the sizes of the same fields, and CopyTo checks the target's type before
 * assigning to it. CHistoryStreamPara holds two CTimeInfo members, which it hands to the archive
 * whole and measures through their own GetSize. Methods return 0 on success and 1 on failure. A
 * new field has to go into the constructor, operator=, Serialize and GetSize together, or copies
 * and sizes stop matching what is written.
 */
#include "commonpacket.h"

#include <cstring>

#include "serializexml/serializesize.h"
#include "template/tserializexmlfacade.h"
#include "trace.h"

using ZEP_SerializeObject::build_xml_element;
using ZEP_SerializeObject::CSerializeXmlAttributeHolder;
using ZEP_SerializeObject::SerializeSize;

namespace ZEP_CommonPacket
{
CTimeInfo::CTimeInfo()
    : IPacketBase(TYPE_ID), Year(0), Month(0), Day(0), Hour(0), Minute(0), Second(0), m_acCaption{}
{
}

// m_acCaption is not copied, so the target keeps its own caption and takes over just the base part
// and the six time values.
CTimeInfo& CTimeInfo::operator=(const CTimeInfo& other)
{
    IPacketBase::operator=(other);
    Year = other.Year;
    Month = other.Month;
    Day = other.Day;
    Hour = other.Hour;
    Minute = other.Minute;
    Second = other.Second;
    return *this;
}

uint32_t CTimeInfo::Serialize(ZEP_SerializeObject::CSerializeXML& archive)
{
    archive & CSerializeXmlAttributeHolder(build_xml_element<1>::build(Year, "Year"))
            & CSerializeXmlAttributeHolder(build_xml_element<1>::build(Month, "Month"))
            & CSerializeXmlAttributeHolder(build_xml_element<1>::build(Day, "Day"))
            & CSerializeXmlAttributeHolder(build_xml_element<1>::build(Hour, "Hour"))
            & CSerializeXmlAttributeHolder(build_xml_element<1>::build(Minute, "Minute"))
            & CSerializeXmlAttributeHolder(build_xml_element<1>::build(Second, "Second"));
    return 0;
}

// Null clears the caption and still counts as success.
uint32_t CTimeInfo::SetCaption(const char* pszCaption)
{
    if (pszCaption == nullptr)
    {
        m_acCaption[0] = '\0';
        return 0;
    }
    // At most CAPTION_SIZE - 1 characters are taken, which leaves room for the terminator; a
    // longer caption is cut without an error.
    const size_t nCopy = strnlen(pszCaption, CAPTION_SIZE - 1);
    memcpy(m_acCaption, pszCaption, nCopy);
    m_acCaption[nCopy] = '\0';
    return 0;
}

// An empty caption is reported as 1 and leaves *ppszCaption untouched. On success the pointer
// leads into this object, so it lasts no longer than the object and sees later SetCaption calls.
uint32_t CTimeInfo::GetCaption(const char** ppszCaption)
{
    if (m_acCaption[0] == '\0' || ppszCaption == nullptr)
        return 1;
    *ppszCaption = m_acCaption;
    return 0;
}

uint32_t CTimeInfo::GetSize(uint32_t* pdwSize)
{
    if (pdwSize == nullptr)
        return 1;
    *pdwSize = SerializeSize(Year) + SerializeSize(Month) + SerializeSize(Day) + SerializeSize(Hour) +
               SerializeSize(Minute) + SerializeSize(Second);
    return 0;
}

uint32_t CTimeInfo::CopyTo(ZEP_NWCommunicationEngine::IPacketBase* pOther)
{
    // The cast gives null both for a null pOther and for a packet of another type, so one test
    // covers both.
    CTimeInfo* pTarget = dynamic_cast<CTimeInfo*>(pOther);
    if (pTarget == nullptr)
    {
        KST_FAILED();
        return 1;
    }
    *pTarget = *this;
    return 0;
}

CHistoryStreamPara::CHistoryStreamPara()
    : IPacketBase(TYPE_ID),
      DiskGroup(0),
      Channel(0),
      EnableEndTime(0),
      StreamType(0),
      TransportType(0),
      StreamMediaType(0),
      TaskType(0)
{
    // The captions tell the two otherwise identical members apart. They are set once here and
    // survive assignment, because CTimeInfo::operator= leaves them alone.
    BeginTime.SetCaption("BeginTime");
    EndTime.SetCaption("EndTime");
}

CHistoryStreamPara& CHistoryStreamPara::operator=(const CHistoryStreamPara& other)
{
    IPacketBase::operator=(other);
    DiskGroup = other.DiskGroup;
    Channel = other.Channel;
    EnableEndTime = other.EnableEndTime;
    BeginTime = other.BeginTime;
    EndTime = other.EndTime;
    StreamType = other.StreamType;
    TransportType = other.TransportType;
    StreamMediaType = other.StreamMediaType;
    TaskType = other.TaskType;
    return *this;
}

// The order of the chain is the order in which the archive receives the fields, with both times
// between EnableEndTime and StreamType.
uint32_t CHistoryStreamPara::Serialize(ZEP_SerializeObject::CSerializeXML& archive)
{
    archive & CSerializeXmlAttributeHolder(build_xml_element<1>::build(DiskGroup, "DiskGroup"))
            & CSerializeXmlAttributeHolder(build_xml_element<1>::build(Channel, "Channel"))
            & CSerializeXmlAttributeHolder(build_xml_element<1>::build(EnableEndTime, "EnableEndTime"))
            & BeginTime
            & EndTime
            & CSerializeXmlAttributeHolder(build_xml_element<1>::build(StreamType, "StreamType"))
            & CSerializeXmlAttributeHolder(build_xml_element<1>::build(TransportType, "TransportType"))
            & CSerializeXmlAttributeHolder(build_xml_element<1>::build(StreamMediaType, "StreamMediaType"))
            & CSerializeXmlAttributeHolder(build_xml_element<1>::build(TaskType, "TaskType"));
    return 0;
}

// The caption is a fixed literal, so unlike CTimeInfo this fails just for a null pointer.
uint32_t CHistoryStreamPara::GetCaption(const char** ppszCaption)
{
    if (ppszCaption == nullptr)
        return 1;
    *ppszCaption = "HistoryStreamPara";
    return 0;
}

uint32_t CHistoryStreamPara::GetSize(uint32_t* pdwSize)
{
    if (pdwSize == nullptr)
        return 1;
    // The two times count what they write (their own GetSize), not their object size.
    uint32_t dwBegin = 0;
    uint32_t dwEnd = 0;
    // Both pointers are valid, so neither call can fail. The total covers 19 values: 7 fields of
    // this class and 6 from each time.
    BeginTime.GetSize(&dwBegin);
    EndTime.GetSize(&dwEnd);
    *pdwSize = SerializeSize(DiskGroup) + SerializeSize(Channel) + SerializeSize(EnableEndTime) + dwBegin + dwEnd +
               SerializeSize(StreamType) +
               SerializeSize(TransportType) + SerializeSize(StreamMediaType) + SerializeSize(TaskType);
    return 0;
}

uint32_t CHistoryStreamPara::CopyTo(ZEP_NWCommunicationEngine::IPacketBase* pOther)
{
    CHistoryStreamPara* pTarget = dynamic_cast<CHistoryStreamPara*>(pOther);
    if (pTarget == nullptr)
    {
        KST_FAILED();
        return 1;
    }
    *pTarget = *this;
    return 0;
}
} // namespace ZEP_CommonPacket
