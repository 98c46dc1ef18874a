/*
 * Runs a log query as a sequence of open, fetch and close. SetCondition stores the filter,
 * LogQueryConnect sends it in the create request, each GetLogQueryNext call asks for one record,
 * and LogQueryDisconnect sends the release. The condition has to be stored before the connect,
 * which reads only the stored copy. The methods supply the packet types and field mapping, while
 * shared helpers such as OpenLocked and FetchRecord carry the flow.
 */
#include "logquery.h"

#include <cstring>

using ZEP_ApplicationLayer::CopyQueryText;
using ZEP_ApplicationLayer::tagStreamLogSite;

namespace ZEP_NWLogQuery {

CLogQuery::CLogQuery()
{
    std::memset(&m_Condition, 0, sizeof m_Condition);
    std::memset(&m_Condition, 0xFF, 44); // the last four bytes stay 0
}

void CLogQuery::SetCondition(const KestrionLogQueryCondition* pCondition)
{
    StoreCondition(m_Condition, pCondition);
}

uint32_t CLogQuery::LogQueryConnect()
{
    const tagStreamLogSite site = KST_STREAM_SITE;
    // Held from the check through OpenLocked, so that two connects of one object cannot both pass
    // the check.
    std::lock_guard<std::mutex> guard(m_Lock);
    if (CheckOpen(site, m_Condition.startTime, m_Condition.stopTime) != 0)
        return 1;
    CPacketLogQueryCreate request;
    CPacketLogQueryCreateReply reply;
    request.m_dwQueryMode = m_Condition.queryMode;
    request.m_dwMajorType = m_Condition.majorType;
    request.m_dwMinorType = m_Condition.minorType;
    request.m_dwChannel = m_Condition.channel;
    CopyQueryText(request.m_szStartTime, m_Condition.startTime);
    CopyQueryText(request.m_szStopTime, m_Condition.stopTime);
    return OpenLocked(site, request, reply);
}

uint32_t CLogQuery::GetLogQueryNext(KestrionLogQueryRecord* pRecord)
{
    // The lambda only translates a reply into the caller's record; FetchRecord gets the retry
    // limit and does the exchange.
    return FetchRecord<CPacketLogQueryNext, CPacketLogQueryNextReply>(
        KST_STREAM_SITE, pRecord, kBusyRetries, false,
        [](const CPacketLogQueryNextReply& reply, KestrionLogQueryRecord& record) {
            record.majorType = reply.m_dwMajorType;
            record.minorType = reply.m_dwMinorType;
            record.detailInfo = reply.m_dwDetailInfo;
            CopyQueryText(record.userName, reply.m_szUserName);
            CopyQueryText(record.userIP, reply.m_szUserIP);
            CopyQueryText(record.logTime, reply.m_szLogTime);
        });
}

uint32_t CLogQuery::LogQueryDisconnect()
{
    return Close<CPacketLogQueryRelease, CPacketLogQueryReleaseReply>(KST_STREAM_SITE, 20);
}

bool CLogQuery::Reset(bool bRelease)
{
    return ResetWith<CPacketLogQueryRelease, CPacketLogQueryReleaseReply>(bRelease);
}

} // namespace ZEP_NWLogQuery
