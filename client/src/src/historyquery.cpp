/*
 * Runs a search for recorded history on a device: a condition is stored, a connect call opens the
 * search, the next calls fetch one record at a time and a disconnect releases it. The plain and
 * the multi-type search keep separate conditions but share the connection state, so only one can
 * be open at once. The templates carry the common steps, and the public methods choose the packet
 * types and pass their own log site down. The connect calls hold m_Lock from the first check to
 * the reply.
 */
#include "historyquery.h"

#include <cstring>

using ZEP_ApplicationLayer::tagStreamLogSite;

namespace ZEP_NWHistoryQuery {

CHistoryQuery::CHistoryQuery()
{
    // Both conditions start with every byte 0xFF, which keeps a condition nobody has set apart
    // from one filled with zeros.
    std::memset(&m_Condition, 0xFF, sizeof m_Condition);
    std::memset(&m_MultiTypeCondition, 0xFF, sizeof m_MultiTypeCondition);
    std::memset(&m_RecordSetFileInfo, 0, sizeof m_RecordSetFileInfo);
}

void CHistoryQuery::SetCondition(const KestrionHistoryQueryCondition* pCondition)
{
    StoreCondition(m_Condition, pCondition);
}

void CHistoryQuery::SetMultiTypeCondition(const KestrionHistoryQueryCondition* pCondition)
{
    StoreCondition(m_MultiTypeCondition, pCondition);
}

// The create requests 30, 187 and 257 carry the same five attributes: 1 when the
// search cannot be opened, else the request is filled and 0.
template <class TRequest>
uint32_t CHistoryQuery::Open(const tagStreamLogSite& site, const KestrionHistoryQueryCondition& condition,
                             TRequest& request)
{
    if (CheckOpen(site, condition.startTime, condition.stopTime) != 0)
        return 1;
    ZEP_ApplicationLayer::CopyQueryText(request.m_szStartTime, condition.startTime);
    ZEP_ApplicationLayer::CopyQueryText(request.m_szStopTime, condition.stopTime);
    request.m_dwChannel = condition.channel;
    request.m_dwDiskGroup = condition.diskGroup;
    request.m_dwRecordType = condition.recordType;
    return 0;
}

template <class TRequest>
uint32_t CHistoryQuery::Connect(const tagStreamLogSite& site, const KestrionHistoryQueryCondition& condition)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    TRequest request;
    CPacketHistoryQueryCreateReply reply;
    // Open only checks and fills the request; nothing is sent until OpenLocked, which relies on
    // the guard taken above. A refused check therefore leaves the device untouched.
    const uint32_t dwResult = Open(site, condition, request);
    return dwResult != 0 ? dwResult : OpenLocked(site, request, reply);
}

uint32_t CHistoryQuery::HistoryQueryConnect()
{
    return Connect<CPacketHistoryQueryCreate>(KST_STREAM_SITE, m_Condition);
}

uint32_t CHistoryQuery::HistoryQueryConnectMultiType()
{
    return Connect<CPacketHistoryQueryCreateMutiType>(KST_STREAM_SITE, m_MultiTypeCondition);
}

uint32_t CHistoryQuery::HistoryQueryConnectMultiTypeCreateRecordSetFile(tagRecordSetFileInfo* pOut)
{
    const tagStreamLogSite site = KST_STREAM_SITE;
    std::lock_guard<std::mutex> guard(m_Lock);
    // This is tested before pOut, so a call on an open search returns 1 even when pOut is null; a
    // null pOut alone gives 4.
    if (IsConnected()) {
        ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);
        return 1;
    }
    if (pOut == nullptr) {
        ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);
        return 4;
    }
    CPacketHistoryQueryCreateMutiTypeRecordSetFile request;
    CPacketHistoryQueryCreateRecordSetFileReply reply;
    uint32_t dwResult = Open(site, m_MultiTypeCondition, request);
    if (dwResult == 0)
        dwResult = OpenLocked(site, request, reply);
    if (dwResult != 0)
        return dwResult;
    // Reached only after a successful open, so a failed call leaves both the stored file
    // information and *pOut as they were. Clearing first removes remains of an earlier, longer
    // file name.
    std::memset(&m_RecordSetFileInfo, 0, sizeof m_RecordSetFileInfo);
    m_RecordSetFileInfo.FileSize = reply.m_dwFileSize;
    ZEP_ApplicationLayer::CopyQueryText(m_RecordSetFileInfo.FileName, reply.m_szFileName);
    ZEP_ApplicationLayer::CopyQueryText(m_RecordSetFileInfo.CreateTime, reply.m_szCreateTime);
    *pOut = m_RecordSetFileInfo;
    return 0;
}

template <class TRequest>
uint32_t CHistoryQuery::Next(const tagStreamLogSite& site, KestrionHistoryQueryRecord* pRecord)
{
    // FetchRecord does the exchange and the busy retries; the lambda only translates a reply into
    // the host's record, so both search types yield the same record layout.
    return FetchRecord<TRequest, CPacketHistoryQueryNextReply>(
        site, pRecord, kBusyRetries, true,
        [](const CPacketHistoryQueryNextReply& reply, KestrionHistoryQueryRecord& record) {
            record.channel = reply.m_dwChannel;
            record.recordType = reply.m_dwRecordType;
            ZEP_ApplicationLayer::CopyQueryText(record.startTime, reply.m_szStartTime);
            ZEP_ApplicationLayer::CopyQueryText(record.stopTime, reply.m_szStopTime);
            record.dataSize = reply.m_dwDataSize;
        });
}

uint32_t CHistoryQuery::GetHistoryQueryNext(KestrionHistoryQueryRecord* pRecord)
{
    return Next<CPacketHistoryQueryNext>(KST_STREAM_SITE, pRecord);
}

uint32_t CHistoryQuery::GetHistoryQueryNextMultiType(KestrionHistoryQueryRecord* pRecord)
{
    return Next<CPacketHistoryQueryNextMutiType>(KST_STREAM_SITE, pRecord);
}

uint32_t CHistoryQuery::HistoryQueryDisconnect()
{
    return Close<CPacketHistoryQueryRelease, CPacketHistoryQueryReleaseReply>(KST_STREAM_SITE, 19);
}

bool CHistoryQuery::Reset(bool bRelease)
{
    return ResetWith<CPacketHistoryQueryRelease, CPacketHistoryQueryReleaseReply>(bRelease);
}

} // namespace ZEP_NWHistoryQuery
