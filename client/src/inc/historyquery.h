// The recording search: one object per open search, 64 per client, shared by the
// single-type and the multi-type searches (record by record or as one record set).
#pragma once
#include <cstdint>

#include "kestrion.h"
#include "querypacketdefine.h"
#include "recordquery.h"

namespace ZEP_NWHistoryQuery {

// The description of a record-set file from the device's reply.
struct tagRecordSetFileInfo {
    uint32_t FileSize;
    char FileName[256];
    char CreateTime[15];
};

class CHistoryQuery : public ZEP_ApplicationLayer::CRecordQueryBase {
public:
    static constexpr uint32_t kBusyRetries = 75;

    CHistoryQuery();

    // Each zeroes its condition and copies the host's into it.
    void SetCondition(const KestrionHistoryQueryCondition* pCondition);
    void SetMultiTypeCondition(const KestrionHistoryQueryCondition* pCondition);

    // Opens the search of the condition (30) or of the multi-type condition (187).
    uint32_t HistoryQueryConnect();
    uint32_t HistoryQueryConnectMultiType();
    // Opens the multi-type search as a record-set file on the device (257): 4 for a null
    // pOut; else as the other opens, with the file's description in pOut on 0.
    uint32_t HistoryQueryConnectMultiTypeCreateRecordSetFile(tagRecordSetFileInfo* pOut);
    // One record with a Next (35) or a multi-type Next (188).
    uint32_t GetHistoryQueryNext(KestrionHistoryQueryRecord* pRecord);
    uint32_t GetHistoryQueryNextMultiType(KestrionHistoryQueryRecord* pRecord);
    uint32_t HistoryQueryDisconnect();
    // Back to idle (see CRecordQueryBase::ResetWith).
    bool Reset(bool bRelease);

private:
    template <class TRequest>
    uint32_t Open(const ZEP_ApplicationLayer::tagStreamLogSite& site, const KestrionHistoryQueryCondition& condition,
                  TRequest& request);
    template <class TRequest>
    uint32_t Connect(const ZEP_ApplicationLayer::tagStreamLogSite& site,
                     const KestrionHistoryQueryCondition& condition);
    template <class TRequest>
    uint32_t Next(const ZEP_ApplicationLayer::tagStreamLogSite& site, KestrionHistoryQueryRecord* pRecord);

    KestrionHistoryQueryCondition m_Condition;
    KestrionHistoryQueryCondition m_MultiTypeCondition;
    tagRecordSetFileInfo m_RecordSetFileInfo;
};

using CHistoryQueryPool = ZEP_ApplicationLayer::TQueryPool<CHistoryQuery, 64>;

} // namespace ZEP_NWHistoryQuery
