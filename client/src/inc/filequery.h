// The file search: one object per open search, 8 per client.
#pragma once
#include <cstdint>

#include "kestrion.h"
#include "querypacketdefine.h"
#include "recordquery.h"

namespace ZEP_NWFileQuery {

// Builds a file search on the shared record query base, adding its own condition, connect,
// next-record and disconnect steps; the records come out one per call.
class CFileQuery : public ZEP_ApplicationLayer::CRecordQueryBase {
public:
    static constexpr uint32_t kBusyRetries = 50;

    CFileQuery();

    void SetCondition(const KestrionFileQueryCondition* pCondition);
    uint32_t FileQueryConnect();
    uint32_t GetFileQueryNext(KestrionFileQueryRecord* pRecord);
    uint32_t FileQueryDisconnect();
    bool Reset(bool bRelease);

private:
    // Held by value, so its lifetime is this object's and not that of the caller's structure.
    KestrionFileQueryCondition m_Condition;
};

using CFileQueryPool = ZEP_ApplicationLayer::TQueryPool<CFileQuery, 8>;

} // namespace ZEP_NWFileQuery
