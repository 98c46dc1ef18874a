// The device log search: one object per open search, 8 per client.
#pragma once
#include <cstdint>

#include "kestrion.h"
#include "querypacketdefine.h"
#include "recordquery.h"

namespace ZEP_NWLogQuery {

class CLogQuery : public ZEP_ApplicationLayer::CRecordQueryBase {
public:
    static constexpr uint32_t kBusyRetries = 40;

    CLogQuery();

    void SetCondition(const KestrionLogQueryCondition* pCondition);
    uint32_t LogQueryConnect();
    // Busy after the retries gives 2 without a log line.
    uint32_t GetLogQueryNext(KestrionLogQueryRecord* pRecord);
    // A close that got no answer gives 20, as a refusal does.
    uint32_t LogQueryDisconnect();
    bool Reset(bool bRelease);

private:
    KestrionLogQueryCondition m_Condition;
};

using CLogQueryPool = ZEP_ApplicationLayer::TQueryPool<CLogQuery, 8>;

} // namespace ZEP_NWLogQuery
