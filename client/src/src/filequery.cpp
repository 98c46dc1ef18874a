#include "filequery.h"

#include <cstring>

using ZEP_ApplicationLayer::CopyQueryText;
using ZEP_ApplicationLayer::tagStreamLogSite;

namespace ZEP_NWFileQuery {

CFileQuery::CFileQuery() { std::memset(&m_Condition, 0xFF, sizeof m_Condition); }

void CFileQuery::SetCondition(const KestrionFileQueryCondition* pCondition)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    std::memcpy(&m_Condition, pCondition, sizeof m_Condition);
}

uint32_t CFileQuery::FileQueryConnect()
{
    const tagStreamLogSite site = KST_STREAM_SITE;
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
    const tagStreamLogSite site = KST_STREAM_SITE;
    if (pRecord == nullptr) {
        ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);
        return 1;
    }
    return Fetch<CPacketFileQueryNext, CPacketFileQueryNextReply>(
        site, kBusyRetries, true, [pRecord](const CPacketFileQueryNextReply& reply) {
            pRecord->channel = reply.m_dwChannel;
            pRecord->lock = reply.m_dwLock;
            pRecord->dataSize = reply.m_dwDataSize;
            pRecord->fileType = reply.m_dwFileType;
            CopyQueryText(pRecord->createTime, reply.m_szCreateTime);
            CopyQueryText(pRecord->fileName, reply.m_szFileName);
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
