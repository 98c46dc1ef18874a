// The record search exports: recordings (single-type and multi-type), device log
// entries and files. One frame serves every kind: Connect takes a search object from
// the client's pool of the kind, opens the search on the device and gives the host a
// handle of the global media resource table; Next and Disconnect find the object
// through the handle, which names the slot's ticket so that a handle whose search has
// ended never reaches a later one.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "attributeproxy.h"
#include "globalobject.h"
#include "kestrion.h"
#include "kestrionexport.h"
#include "recordsetfile.h"
#include "trace.h"

using ZEP_ApplicationLayer::CClient;
using ZEP_ApplicationLayer::CClientLease;
using ZEP_ApplicationLayer::CMediaResourceManager;
using ZEP_ApplicationLayer::tagMediaResource;
using ZEP_ApplicationLayer::tagStreamLogSite;
using ZEP_NWFileQuery::CFileQuery;
using ZEP_NWHistoryQuery::CHistoryQuery;
using ZEP_NWLogQuery::CLogQuery;

static_assert(offsetof(KestrionHistoryQueryCondition, startTime) == 12, "KestrionHistoryQueryCondition layout");
static_assert(offsetof(KestrionHistoryQueryCondition, stopTime) == 27, "KestrionHistoryQueryCondition layout");
static_assert(offsetof(KestrionHistoryQueryRecord, startTime) == 8, "KestrionHistoryQueryRecord layout");
static_assert(offsetof(KestrionHistoryQueryRecord, dataSize) == 40, "KestrionHistoryQueryRecord layout");
static_assert(offsetof(KestrionLogQueryCondition, startTime) == 16, "KestrionLogQueryCondition layout");
static_assert(offsetof(KestrionLogQueryCondition, stopTime) == 31, "KestrionLogQueryCondition layout");
static_assert(offsetof(KestrionLogQueryRecord, userName) == 12, "KestrionLogQueryRecord layout");
static_assert(offsetof(KestrionLogQueryRecord, userIP) == 44, "KestrionLogQueryRecord layout");
static_assert(offsetof(KestrionLogQueryRecord, logTime) == 60, "KestrionLogQueryRecord layout");
static_assert(offsetof(KestrionFileQueryCondition, startTime) == 8, "KestrionFileQueryCondition layout");
static_assert(offsetof(KestrionFileQueryCondition, stopTime) == 23, "KestrionFileQueryCondition layout");
static_assert(offsetof(KestrionFileQueryRecord, createTime) == 16, "KestrionFileQueryRecord layout");
static_assert(offsetof(KestrionFileQueryRecord, fileName) == 31, "KestrionFileQueryRecord layout");

namespace {

// Device functions, by their index in the login reply's function table.
constexpr uint32_t kFunctionHistoryQuery = 9;
constexpr uint32_t kFunctionFileQuery = 10;
constexpr uint32_t kFunctionLogQuery = 11;
constexpr uint32_t kFunctionHistoryQueryMultiType = 21;

// What tells the kinds apart in the frame: the object and pool, the handle's resource
// type, and the Disconnect export's codes for a login that is gone and for a search
// that is closed already.
struct tagHistoryKind {
    using Object = CHistoryQuery;
    using Pool = ZEP_NWHistoryQuery::CHistoryQueryPool;
    static constexpr uint32_t kType = ZEP_ApplicationLayer::eMediaResourceHistoryQuery;
    static constexpr uint32_t kNoClient = 3;
    static constexpr uint32_t kClosed = 3;
    static Pool* PoolOf(CClient* pClient) { return pClient->GetHistoryQueryPool(); }
};

struct tagLogKind {
    using Object = CLogQuery;
    using Pool = ZEP_NWLogQuery::CLogQueryPool;
    static constexpr uint32_t kType = ZEP_ApplicationLayer::eMediaResourceLogQuery;
    static constexpr uint32_t kNoClient = 18;
    static constexpr uint32_t kClosed = 1;
    static Pool* PoolOf(CClient* pClient) { return pClient->GetLogQueryPool(); }
};

struct tagFileKind {
    using Object = CFileQuery;
    using Pool = ZEP_NWFileQuery::CFileQueryPool;
    static constexpr uint32_t kType = ZEP_ApplicationLayer::eMediaResourceFileQuery;
    static constexpr uint32_t kNoClient = 3;
    static constexpr uint32_t kClosed = 3;
    static Pool* PoolOf(CClient* pClient) { return pClient->GetFileQueryPool(); }
};

// Word 4 of a search's handle record: the ticket of its slot.
uint32_t& RecordTicket(tagMediaResource& record) { return record.dwReserved[0]; }

// The handle record of a search of the kind: false (3 for the caller) for a handle out
// of range or not in use, another kind, or a record without an object.
template <class TKind>
bool LookupHandle(const tagStreamLogSite& site, uint32_t dwHandle, tagMediaResource* pRecord)
{
    if (dwHandle >= CMediaResourceManager::MEDIA_RESOURCE_COUNT ||
        GetGlobalObject().GetMediaResourceManager().GetMediaResource(static_cast<int32_t>(dwHandle), pRecord) != 0 ||
        pRecord->dwType != TKind::kType) {
        KST_EXPORT_FAILED(site);
        return false;
    }
    return pRecord->pObject != nullptr;
}

// The Connect frame after the export's own argument checks: the client (18), its device
// function (that check's code), a free slot (8), the object prepared (prepare) and
// opened (open: its code, the slot given back), the handle (8; the search is released
// again). On 0 the handle is written and *ppObject names the open object when asked.
template <class TKind, class TPrepare, class TOpen>
uint32_t QueryConnect(const tagStreamLogSite& site, uint32_t* pdwHandle, uint32_t dwLoginHandle, uint32_t dwFunction,
                      TPrepare prepare, TOpen open, typename TKind::Object** ppObject = nullptr)
{
    CClientLease pClient = ZEP_ApplicationLayer::ExportClient(site, dwLoginHandle);
    if (pClient == nullptr)
        return 18;
    const uint32_t dwCheck = pClient->GetUser()->VersionCheck(dwFunction);
    if (dwCheck != 0)
        return dwCheck;
    ZEP_NWCommunicationEngine::ICommandSession* pSession = nullptr;
    if (pClient->GetCommandClient()->GetSession(&pSession) != 0 || pSession == nullptr) {
        KST_EXPORT_FAILED(site);
        return 19;
    }
    typename TKind::Pool* pPool = TKind::PoolOf(pClient.get());
    uint32_t dwSlot = 0;
    uint32_t dwTicket = 0;
    if (pPool->Create(&dwSlot, &dwTicket) != 0) {
        KST_EXPORT_FAILED(site);
        return 8;
    }
    typename TKind::Object* pObject = pPool->Get(dwSlot);
    pObject->SetSlotIndex(dwSlot);
    pObject->SetLoginHandle(dwLoginHandle);
    pObject->SetSession(pSession);
    prepare(*pObject);
    const uint32_t dwResult = open(*pObject);
    if (dwResult != 0) {
        pPool->Destroy(dwSlot, dwTicket);
        KST_EXPORT_FAILED(site);
        return dwResult;
    }
    tagMediaResource record;
    std::memset(&record, 0, sizeof record);
    record.dwType = TKind::kType;
    record.dwLoginHandle = dwLoginHandle;
    record.dwIndex = dwSlot;
    // The ticket of the Create: a client's stop that ended the search meanwhile has
    // moved the slot's on, and the handle reaches nothing.
    RecordTicket(record) = dwTicket;
    record.pObject = pObject;
    uint32_t dwHandle = CMediaResourceManager::kInvalidHandle;
    if (GetGlobalObject().GetMediaResourceManager().CreateMedia(&dwHandle, &record) != 0) {
        // The device accepted the search: it is released again, and the object idle
        // (unless a client's stop has ended it meanwhile).
        if (pPool->BeginClose(dwSlot, dwTicket) == 0) {
            pObject->Reset(true);
            pPool->EndClose(dwSlot);
        }
        KST_EXPORT_FAILED(site);
        return 8;
    }
    pClient->AddMediaResource(static_cast<int32_t>(dwHandle), &record);
    *pdwHandle = dwHandle;
    if (ppObject != nullptr)
        *ppObject = pObject;
    return 0;
}

// The Next frame: 2, 4 for a null record, 3 for a handle that is no open search of the
// kind, else what next(object) gives.
template <class TKind, class TRecord, class TNext>
uint32_t QueryNext(const tagStreamLogSite& site, uint32_t dwHandle, TRecord* pRecord, TNext next)
{
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    if (pRecord == nullptr) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    tagMediaResource record;
    if (!LookupHandle<TKind>(site, dwHandle, &record))
        return 3;
    // The search is part of its client: the lease keeps it for the call. A client that
    // is gone, or whose slot no longer holds the object, has ended the search.
    CClientLease pClient = ZEP_ApplicationLayer::FindClient(record.dwLoginHandle);
    auto* pObject = static_cast<typename TKind::Object*>(record.pObject);
    if (pClient == nullptr || TKind::PoolOf(pClient.get())->Get(record.dwIndex) != pObject ||
        pObject->GetTicket() != RecordTicket(record)) {
        // The search of this handle has ended (its login stopped); the slot may serve another.
        KST_EXPORT_FAILED(site);
        return 3;
    }
    return next(*pObject, pRecord);
}

// The Disconnect frame: 2; 3 for a handle that is no search of the kind; the kind's
// code when the login is gone or the search has ended already (the handle is freed
// then too); else the handle and slot are given back and the object's close decides.
template <class TKind, class TClose>
uint32_t QueryDisconnect(const tagStreamLogSite& site, uint32_t dwHandle, TClose close)
{
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    tagMediaResource record;
    if (!LookupHandle<TKind>(site, dwHandle, &record))
        return 3;
    auto* pObject = static_cast<typename TKind::Object*>(record.pObject);
    CClientLease pClient;
    if (GetGlobalObject().GetClientManager().Client(static_cast<int32_t>(record.dwLoginHandle), &pClient) != 0 ||
        pClient == nullptr) {
        KST_EXPORT_FAILED(site);
        return TKind::kNoClient;
    }
    typename TKind::Pool* pPool = TKind::PoolOf(pClient.get());
    const uint32_t dwSlot = record.dwIndex;
    const bool bOwn = pPool->Get(dwSlot) == pObject && pPool->BeginClose(dwSlot, RecordTicket(record)) == 0;
    GetGlobalObject().GetMediaResourceManager().DestroyMedia(dwHandle);
    pClient->DelMediaResource(static_cast<int32_t>(dwHandle));
    if (!bOwn) {
        KST_EXPORT_FAILED(site);
        return TKind::kClosed;
    }
    const uint32_t dwResult = close(*pObject);
    pPool->EndClose(dwSlot);
    return dwResult;
}

// The checks a Connect export begins with: 2 when not started; 4 for a null handle or
// condition, or a condition that valid(condition) refuses; else 0.
template <class TCondition, class TValid>
uint32_t CheckConnectArguments(const tagStreamLogSite& site, const uint32_t* pdwHandle, const TCondition* pCondition,
                               TValid valid)
{
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    if (pdwHandle == nullptr || pCondition == nullptr || !valid(*pCondition)) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    return 0;
}

template <class TCondition>
uint32_t CheckConnectArguments(const tagStreamLogSite& site, const uint32_t* pdwHandle, const TCondition* pCondition)
{
    return CheckConnectArguments(site, pdwHandle, pCondition, [](const TCondition&) { return true; });
}

bool SingleTypeOk(uint32_t dwRecordType)
{
    const int32_t nType = static_cast<int32_t>(dwRecordType);
    return nType >= 1 && nType <= 6;
}

bool MultiTypeOk(uint32_t dwRecordType) { return dwRecordType >= 1 && dwRecordType <= 31; }

// What the download of a record set tells the search that waits for it: the end of
// the file (null, 0), a failure (null, 0xFFFFFFFF), or data, which shows it is alive.
class CRecordSetWait {
public:
    static void DownloadCallback(uint32_t, const uint8_t* pData, uint32_t dwLength, void* pUser)
    {
        auto* wait = static_cast<CRecordSetWait*>(pUser);
        std::lock_guard<std::mutex> guard(wait->m_Lock);
        if (pData == nullptr && dwLength == 0)
            wait->m_eState = eEnded;
        else if (pData == nullptr)
            wait->m_eState = eFailed;
        wait->m_tLast = std::chrono::steady_clock::now();
        wait->m_Changed.notify_all();
    }

    // 0 at the end of the file; 19 after a failure or dwSilenceMs without a word.
    uint32_t Wait(uint32_t dwSilenceMs)
    {
        const auto silence = std::chrono::milliseconds(dwSilenceMs);
        std::unique_lock<std::mutex> lock(m_Lock);
        m_tLast = std::chrono::steady_clock::now();
        while (m_eState == eWaiting) {
            if (m_Changed.wait_until(lock, m_tLast + silence) == std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= m_tLast + silence)
                break;
        }
        return m_eState == eEnded ? 0 : 19;
    }

private:
    enum eState { eWaiting, eEnded, eFailed };
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    eState m_eState = eWaiting;
    std::chrono::steady_clock::time_point m_tLast = std::chrono::steady_clock::now();
};

// The file type of a record set on the device.
constexpr uint32_t kRecordSetFileType = 5;

} // namespace

// ---- recordings ----------------------------------------------------------------------------------

extern "C" KESTRION_API uint32_t Kestrion_HistoryStreamQueryConnect(uint32_t* queryHandle, uint32_t loginHandle,
                                                                    const KestrionHistoryQueryCondition* condition)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    if (const uint32_t dwCheck = CheckConnectArguments(site, queryHandle, condition, [](const auto& c) {
            return SingleTypeOk(c.recordType);
        }))
        return dwCheck;
    return QueryConnect<tagHistoryKind>(
        site, queryHandle, loginHandle, kFunctionHistoryQuery,
        [condition](CHistoryQuery& query) { query.SetCondition(condition); },
        [](CHistoryQuery& query) { return query.HistoryQueryConnect(); });
}

extern "C" KESTRION_API uint32_t Kestrion_HistoryStreamMultiTypeQueryConnect(
    uint32_t* queryHandle, uint32_t loginHandle, const KestrionHistoryQueryCondition* condition)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    if (const uint32_t dwCheck = CheckConnectArguments(site, queryHandle, condition, [](const auto& c) {
            return MultiTypeOk(c.recordType);
        }))
        return dwCheck;
    return QueryConnect<tagHistoryKind>(
        site, queryHandle, loginHandle, kFunctionHistoryQueryMultiType,
        [condition](CHistoryQuery& query) { query.SetMultiTypeCondition(condition); },
        [](CHistoryQuery& query) { return query.HistoryQueryConnectMultiType(); });
}

extern "C" KESTRION_API uint32_t Kestrion_HistoryStreamQueryNext(uint32_t queryHandle,
                                                                 KestrionHistoryQueryRecord* record)
{
    return QueryNext<tagHistoryKind>(KST_EXPORT_SITE, queryHandle, record,
                                     [](CHistoryQuery& query, KestrionHistoryQueryRecord* pRecord) {
                                         return query.GetHistoryQueryNext(pRecord);
                                     });
}

extern "C" KESTRION_API uint32_t Kestrion_HistoryStreamMultiTypeQueryNext(uint32_t queryHandle,
                                                                          KestrionHistoryQueryRecord* record)
{
    return QueryNext<tagHistoryKind>(KST_EXPORT_SITE, queryHandle, record,
                                     [](CHistoryQuery& query, KestrionHistoryQueryRecord* pRecord) {
                                         return query.GetHistoryQueryNextMultiType(pRecord);
                                     });
}

extern "C" KESTRION_API uint32_t Kestrion_HistoryStreamQueryDisconnect(uint32_t queryHandle)
{
    return QueryDisconnect<tagHistoryKind>(KST_EXPORT_SITE, queryHandle,
                                           [](CHistoryQuery& query) { return query.HistoryQueryDisconnect(); });
}

// Opens a multi-type search as a record set: the device writes every found recording
// into a file, which is downloaded into the library's private directory and read into
// the host's nodes in one call. The search stays open on 0; after a failure past its
// opening it is closed again and the handle reads 0xFFFFFFFF.
extern "C" KESTRION_API uint32_t Kestrion_HistoryStreamMultiTypeQueryConnectEx(
    uint32_t* queryHandle, uint32_t loginHandle, const KestrionHistoryQueryCondition* condition,
    KestrionHistoryQueryRecord* nodes, uint32_t* nodeCount)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    if (const uint32_t dwCheck = CheckConnectArguments(site, queryHandle, condition, [nodes, nodeCount](const auto& c) {
            return nodes != nullptr && nodeCount != nullptr && *nodeCount != 0 && MultiTypeOk(c.recordType);
        }))
        return dwCheck;
    ZEP_NWHistoryQuery::tagRecordSetFileInfo info;
    std::memset(&info, 0, sizeof info);
    uint32_t dwResult = QueryConnect<tagHistoryKind>(
        site, queryHandle, loginHandle, kFunctionHistoryQueryMultiType,
        [condition](CHistoryQuery& query) { query.SetMultiTypeCondition(condition); },
        [&info](CHistoryQuery& query) { return query.HistoryQueryConnectMultiTypeCreateRecordSetFile(&info); });
    if (dwResult != 0)
        return dwResult;
    const uint32_t dwHandle = *queryHandle;
    const auto fail = [&](uint32_t dwCode) {
        Kestrion_HistoryStreamQueryDisconnect(dwHandle);
        *queryHandle = CMediaResourceManager::kInvalidHandle;
        return dwCode;
    };
    tagFileTransferInfo transfer;
    std::memset(&transfer, 0, sizeof transfer);
    transfer.fileType = kRecordSetFileType;
    ZEP_ApplicationLayer::CopyQueryText(transfer.remoteName, info.FileName);
    if (ZEP_NWHistoryQuery::RecordSetLocalPath(dwHandle, transfer.localPath, sizeof transfer.localPath) != 0) {
        KST_EXPORT_FAILED(site);
        return fail(1);
    }
    uint32_t dwDownload = CMediaResourceManager::kInvalidHandle;
    dwResult = Kestrion_FileDownloadConnect(&dwDownload, loginHandle, &transfer);
    if (dwResult != 0) {
        KST_EXPORT_FAILED(site);
        return fail(dwResult);
    }
    CRecordSetWait wait;
    uint32_t dwSilenceMs = 0;
    ZEP_Attribute::GetAttributeProxy().Get(ZEP_Attribute::eAttributeMediaTimeout, &dwSilenceMs);
    uint32_t dwWaited = 19;
    if (Kestrion_FileDownloadCB(dwDownload, &CRecordSetWait::DownloadCallback, &wait) == 0 &&
        Kestrion_FileDownloadControl(dwDownload, 1) == 0)
        dwWaited = wait.Wait(dwSilenceMs);
    Kestrion_FileDownloadDisconnect(dwDownload);
    if (dwWaited != 0) {
        KST_EXPORT_FAILED(site);
        return fail(dwWaited);
    }
    std::FILE* pFile = ZEP_NWHistoryQuery::OpenRecordSetFile(transfer.localPath);
    if (pFile == nullptr) {
        KST_EXPORT_FAILED(site);
        return fail(1);
    }
    int32_t nCount = 0;
    uint32_t dwFilled = 0;
    dwResult = ZEP_NWHistoryQuery::ReadRecordSet(pFile, nodes, *nodeCount, &nCount, &dwFilled);
    std::fclose(pFile);
    if (dwResult != 0) {
        KST_EXPORT_FAILED(site);
        return fail(1);
    }
    *nodeCount = dwFilled;
    if (static_cast<int64_t>(dwFilled) < nCount) {
        ZEP_System::Trace("You should allocate %d node for record set at least\n", nCount);
        return fail(4);
    }
    return 0;
}

// ---- device log --------------------------------------------------------------------------------

extern "C" KESTRION_API uint32_t Kestrion_HistoryLogQueryConnect(uint32_t* queryHandle, uint32_t loginHandle,
                                                                 const KestrionLogQueryCondition* condition)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    if (const uint32_t dwCheck = CheckConnectArguments(site, queryHandle, condition))
        return dwCheck;
    return QueryConnect<tagLogKind>(
        site, queryHandle, loginHandle, kFunctionLogQuery,
        [condition](CLogQuery& query) { query.SetCondition(condition); },
        [](CLogQuery& query) { return query.LogQueryConnect(); });
}

extern "C" KESTRION_API uint32_t Kestrion_HistoryLogQueryNext(uint32_t queryHandle, KestrionLogQueryRecord* record)
{
    return QueryNext<tagLogKind>(
        KST_EXPORT_SITE, queryHandle, record,
        [](CLogQuery& query, KestrionLogQueryRecord* pRecord) { return query.GetLogQueryNext(pRecord); });
}

extern "C" KESTRION_API uint32_t Kestrion_HistoryLogQueryDisconnect(uint32_t queryHandle)
{
    return QueryDisconnect<tagLogKind>(KST_EXPORT_SITE, queryHandle,
                                       [](CLogQuery& query) { return query.LogQueryDisconnect(); });
}

// ---- files -------------------------------------------------------------------------------------

extern "C" KESTRION_API uint32_t Kestrion_FileQueryConnect(uint32_t* queryHandle, uint32_t loginHandle,
                                                           const KestrionFileQueryCondition* condition)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    if (const uint32_t dwCheck = CheckConnectArguments(site, queryHandle, condition))
        return dwCheck;
    return QueryConnect<tagFileKind>(
        site, queryHandle, loginHandle, kFunctionFileQuery,
        [condition](CFileQuery& query) { query.SetCondition(condition); },
        [](CFileQuery& query) { return query.FileQueryConnect(); });
}

extern "C" KESTRION_API uint32_t Kestrion_FileQueryNext(uint32_t queryHandle, KestrionFileQueryRecord* record)
{
    return QueryNext<tagFileKind>(
        KST_EXPORT_SITE, queryHandle, record,
        [](CFileQuery& query, KestrionFileQueryRecord* pRecord) { return query.GetFileQueryNext(pRecord); });
}

extern "C" KESTRION_API uint32_t Kestrion_FileQueryDisconnect(uint32_t queryHandle)
{
    return QueryDisconnect<tagFileKind>(KST_EXPORT_SITE, queryHandle,
                                        [](CFileQuery& query) { return query.FileQueryDisconnect(); });
}
