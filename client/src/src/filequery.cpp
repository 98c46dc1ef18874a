/*
 * Searches the device's files by time span, channel and type, and hands the matches out one record
 * at a time. SetCondition stores the search, FileQueryConnect sends it, GetFileQueryNext fetches
 * the records and FileQueryDisconnect ends the query. The shared steps come from helpers that are
 * given the packet types of this query.
 */
#include "filequery.h"

#include <cstring>

using ZEP_ApplicationLayer::CopyQueryText;
using ZEP_ApplicationLayer::tagStreamLogSite;

namespace ZEP_NWFileQuery {

// All bits are set, so a 32-bit number in the condition reads 0xFFFFFFFF until SetCondition
// replaces it.
CFileQuery::CFileQuery() { std::memset(&m_Condition, 0xFF, sizeof m_Condition); }

void CFileQuery::SetCondition(const KestrionFileQueryCondition* pCondition)
{
    StoreCondition(m_Condition, pCondition);
}

uint32_t CFileQuery::FileQueryConnect()
{
    const tagStreamLogSite site = KST_STREAM_SITE;
    // Held from the check to the end of the open, so two connects on this object cannot both pass
    // the check.
    std::lock_guard<std::mutex> guard(m_Lock);
    if (CheckOpen(site, m_Condition.startTime, m_Condition.stopTime) != 0)
        return 1;
    CPacketFileQueryCreate request;
    CPacketFileQueryCreateReply reply;
    CopyQueryText(request.m_szStartTime, m_Condition.startTime);
    CopyQueryText(request.m_szStopTime, m_Condition.stopTime);
    request.m_dwChannel = m_Condition.channel;
    request.m_dwFileType = m_Condition.fileType;
    return OpenLocked(site, request, reply);
}

uint32_t CFileQuery::GetFileQueryNext(KestrionFileQueryRecord* pRecord)
{
    // The helper does the exchange; the lambda only moves the fields of this reply type into the
    // host's record.
    return FetchRecord<CPacketFileQueryNext, CPacketFileQueryNextReply>(
        KST_STREAM_SITE, pRecord, kBusyRetries, true,
        [](const CPacketFileQueryNextReply& reply, KestrionFileQueryRecord& record) {
            record.channel = reply.m_dwChannel;
            record.lock = reply.m_dwLock;
            record.dataSize = reply.m_dwDataSize;
            record.fileType = reply.m_dwFileType;
            CopyQueryText(record.createTime, reply.m_szCreateTime);
            CopyQueryText(record.fileName, reply.m_szFileName);
        });
}

uint32_t CFileQuery::FileQueryDisconnect()
{
    return Close<CPacketFileQueryRelease, CPacketFileQueryReleaseReply>(KST_STREAM_SITE, 19);
}

bool CFileQuery::Reset(bool bRelease)
{
    return ResetWith<CPacketFileQueryRelease, CPacketFileQueryReleaseReply>(bRelease);
}

} // namespace ZEP_NWFileQuery
