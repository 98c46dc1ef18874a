/*
 * Serves the host's live stream calls, which name a stream by media handle. Connect claims a pool
 * slot and a handle and ties them with a record; later calls follow that record back through the
 * client to the stream. Host callbacks sit in two tables indexed by handle, and the stream itself
 * is given fixed entry functions that look them up. Disconnect, start and stop requests made
 * inside a host callback may be passed to the destroyer thread as jobs, whose services are
 * registered here too.
 */
#include "realstreamoperation.h"

#include <atomic>
#include <utility>

#include "client.h"
#include "clientmanager.h"
#include "globalobject.h"
#include "kestrionservice.h"
#include "realstreamrecover.h"
#include "remotedesktopoperation.h"
#include "remotedesktoprealstreamrecover.h"
#include "streamjob.h"
#include "template/tstreamoperation.h"
#include "trace.h"
#include "voicestreamoperation.h"

namespace ZEP_ApplicationLayer {

namespace {

constexpr uint32_t kFunctionRealStream = 17;
constexpr uint32_t kHandleCount = CMediaResourceManager::MEDIA_RESOURCE_COUNT;

// One entry per media handle, atomic because callbacks are set by host calls while frames arrive
// on a stream's receive thread.
std::atomic<RealFrameCallBack> g_apHostFrame[kHandleCount];
std::atomic<RealFrameCallBack> g_apHostRaw[kHandleCount];

// An operation asked for from inside a host callback, run on the destroyer thread; a job
// whose handle was released or reused meanwhile does nothing.
class CRealStreamDestroy : public IDestroy {
public:
    uint32_t Destroy(const tagDestroyParameter* parameter) override
    {
        return RunStreamJob<CRealStreamOperation>(parameter, eMediaResourceRealStream);
    }
};
class CRemoteDesktopStreamDestroy : public IDestroy {
public:
    uint32_t Destroy(const tagDestroyParameter* parameter) override
    {
        // The check comes first because the handle in the job may by now belong to another stream;
        // 1 is returned without disconnecting it.
        if (!StreamJobCurrent(parameter, eMediaResourceRealStream))
            return 1;
        return CRemoteDesktopOperation().DisconnectNow(parameter->m_adwWord[kStreamJobHandleWord]);
    }
};
CRealStreamDestroy g_RealStreamDestroy;
CRemoteDesktopStreamDestroy g_RemoteDesktopStreamDestroy;

void CallHostFrame(std::atomic<RealFrameCallBack>* table, uint32_t dwHandle, tagRealFrameInfo* pInfo,
                   uint32_t dwUserData)
{
    if (dwHandle >= kHandleCount)
        return;
    // The pointer is read once per call, so a callback replaced during a frame takes effect from
    // the next frame.
    CallHost(table[dwHandle].load(), dwHandle, pInfo, dwUserData);
}

} // namespace

// ---- records -----------------------------------------------------------------------------

tagMediaResource MakeRealStreamRecord(uint32_t dwLoginHandle, uint32_t dwIndex, eRealStreamKind eKind)
{
    // Live and remote desktop streams share one resource type, so the kind goes into
    // dwReserved[0]. The fields not set here stay zero.
    tagMediaResource record{};
    record.dwType = eMediaResourceRealStream;
    record.dwLoginHandle = dwLoginHandle;
    record.dwIndex = dwIndex;
    record.dwReserved[0] = eKind;
    return record;
}

// Returns 1 when the handle has no record or belongs to another resource type, and 3 when it is a
// real stream of the other kind. In the last case *pRecord has already been filled.
uint32_t GetRealStreamRecord(uint32_t dwHandle, eRealStreamKind eKind, tagMediaResource* pRecord)
{
    if (GetGlobalObject().GetMediaResourceManager().GetMediaResource(static_cast<int32_t>(dwHandle), pRecord) != 0)
        return 1;
    if (pRecord->dwType != eMediaResourceRealStream)
        return 1;
    // The other kind's handle (same record type) is refused.
    return pRecord->dwReserved[0] == eKind ? 0 : 3;
}

// ---- host callbacks ----------------------------------------------------------------------

void SetHostFrameCallback(uint32_t dwHandle, RealFrameCallBack pfnCallback)
{
    // A handle outside the table is ignored without an error.
    if (dwHandle < kHandleCount)
        g_apHostFrame[dwHandle].store(pfnCallback);
}

void SetHostRawCallback(uint32_t dwHandle, RealFrameCallBack pfnCallback)
{
    if (dwHandle < kHandleCount)
        g_apHostRaw[dwHandle].store(pfnCallback);
}

void ClearHostCallbacks(uint32_t dwHandle)
{
    SetHostFrameCallback(dwHandle, nullptr);
    SetHostRawCallback(dwHandle, nullptr);
}

// The function the stream calls in place of the host's own. It finds the current callback by
// handle and reports 0 whatever the host does.
uint32_t HostFrameEntry(uint32_t dwHandle, tagRealFrameInfo* pInfo, uint32_t dwUserData)
{
    CallHostFrame(g_apHostFrame, dwHandle, pInfo, dwUserData);
    return 0;
}

uint32_t HostRawEntry(uint32_t dwHandle, tagRealFrameInfo* pInfo, uint32_t dwUserData)
{
    CallHostFrame(g_apHostRaw, dwHandle, pInfo, dwUserData);
    return 0;
}

// ---- services ----------------------------------------------------------------------------

uint32_t RegisterStreamServices()
{
    CZEP_GlobalObject& global = GetGlobalObject();
    // Clears earlier destroyer entries first, so registering twice does not leave duplicates
    // there.
    UnregisterStreamServices();
    // The chain stops at the first failure, so services further down are then not registered.
    if (global.GetDestroyer().Register(eDestroyRealStream, &g_RealStreamDestroy) != 0 ||
        global.GetDestroyer().Register(eDestroyRemoteDesktopStream, &g_RemoteDesktopStreamDestroy) != 0 ||
        global.GetReconnect().Register(eReconnectRealStream, &GetRealStreamRecover()) != 0 ||
        global.GetReconnect().Register(eReconnectRemoteDesktopStream, &GetRemoteDesktopRealStreamRecover()) != 0 ||
        RegisterVoiceStreamServices() != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

void UnregisterStreamServices()
{
    CZEP_GlobalObject& global = GetGlobalObject();
    // Repeats until Unregister reports that nothing was removed, which also clears entries
    // registered more than once.
    while (global.GetDestroyer().Unregister(eDestroyRealStream) == 0) {
    }
    while (global.GetDestroyer().Unregister(eDestroyRemoteDesktopStream) == 0) {
    }
    UnregisterVoiceStreamServices();
}

// ---- the live operation ------------------------------------------------------------------

uint32_t CRealStreamOperation::Connect(uint32_t* pdwHandle, uint32_t dwLoginHandle, const tagRealStreamPara* pPara)
{
    // Arguments are checked before anything is claimed, so these early exits have nothing to undo.
    if (pPara == nullptr || pdwHandle == nullptr) {
        KST_FAILED();
        return 4;
    }
    CClientLease pClient = FindClient(dwLoginHandle);
    if (pClient == nullptr) {
        KST_FAILED();
        return 3;
    }
    const uint32_t dwVersion = pClient->GetUser()->VersionCheck(kFunctionRealStream);
    if (dwVersion != 0) {
        KST_FAILED();
        return dwVersion;
    }
    CRealStreamManager* pManager = pClient->GetRealStreamManager();
    uint32_t dwIndex = 0;
    if (pManager->CreateStream(&dwIndex) != 0) {
        KST_FAILED();
        return 8;
    }
    IRealStream* pStream = nullptr;
    if (pManager->Stream(dwIndex, &pStream) != 0 || pStream == nullptr) {
        KST_FAILED();
        pManager->DestroyStream(dwIndex);
        return 6;
    }
    // The record keeps the login handle and pool index, which is all that Lookup needs to find the
    // stream again.
    const tagMediaResource record = MakeRealStreamRecord(dwLoginHandle, dwIndex, eRealStreamKindLive);
    CMediaResourceManager& resources = GetGlobalObject().GetMediaResourceManager();
    uint32_t dwHandle = 0;
    if (resources.CreateMedia(&dwHandle, &record) != 0) {
        KST_FAILED();
        pManager->DestroyStream(dwIndex);
        return 8;
    }
    // Handle numbers can be reused, so callbacks left by an earlier owner are removed before this
    // stream can deliver frames.
    ClearHostCallbacks(dwHandle);
    // Must come before Connect: the callback tables are indexed by the handle, so the stream has
    // to know it before frames flow.
    pStream->SetHandle(dwHandle);
    const uint32_t dwResult = pStream->Connect(pClient->GetStreamLink(), pPara);
    if (dwResult != 0) {
        KST_FAILED();
        // The handle goes before the slot, so it no longer leads to a slot that another stream
        // could claim.
        resources.DestroyMedia(dwHandle);
        pManager->DestroyStream(dwIndex);
        return dwResult;
    }
    // The client lists the stream, and the caller gets the handle, only once the connection
    // stands.
    pClient->AddMediaResource(static_cast<int32_t>(dwHandle), &record);
    *pdwHandle = dwHandle;
    return 0;
}

// A result of 0 from DeferStreamDisconnect means the request has been dealt with and dwResult is
// the answer; otherwise the disconnect runs here on the calling thread.
uint32_t CRealStreamOperation::Disconnect(uint32_t dwHandle)
{
    uint32_t dwResult = 0;
    if (DeferStreamDisconnect(dwHandle, eRealStreamKindLive, eDestroyRealStream, KST_STREAM_SITE, &dwResult) == 0)
        return dwResult;
    return DisconnectNow(dwHandle);
}

// Skips the deferral test. The member pointer tells the shared template which of the client's
// pools holds the stream.
uint32_t CRealStreamOperation::DisconnectNow(uint32_t dwHandle)
{
    return DisconnectStreamNow<IRealStream, CRealStreamManager>(dwHandle, eRealStreamKindLive, &CClient::GetRealStreamManager, KST_STREAM_SITE);
}

// Goes from handle to record, from record to client, and from client to stream. The lease is moved
// to the caller only on success, and the caller should keep it for as long as it uses the stream
// pointer. A handle of the other kind gives 3, other failures give 1.
uint32_t CRealStreamOperation::Lookup(uint32_t dwHandle, CClientLease* ppClient, IRealStream** ppStream)
{
    tagMediaResource record;
    const uint32_t dwRecord = GetRealStreamRecord(dwHandle, eRealStreamKindLive, &record);
    if (dwRecord != 0) {
        KST_FAILED();
        return dwRecord;
    }
    CClientLease pClient = FindClient(record.dwLoginHandle);
    if (pClient == nullptr) {
        KST_FAILED();
        return 1;
    }
    if (pClient->GetRealStreamManager()->Stream(record.dwIndex, ppStream) != 0 || *ppStream == nullptr) {
        KST_FAILED();
        return 1;
    }
    *ppClient = std::move(pClient);
    return 0;
}

uint32_t CRealStreamOperation::Control(uint32_t dwHandle, uint8_t bStart)
{
    if (IsInHostCallback()) {
        // Under the stream's operation lock, a start or stop would wait for a disconnect,
        // logout or recovery that holds it while it waits for this very thread: the
        // destroyer thread runs it once the callback has returned.
        tagMediaResource record;
        // Checked now because the job's own result can't reach the host: a wrong handle is
        // reported at once.
        const uint32_t dwRecord = GetRealStreamRecord(dwHandle, eRealStreamKindLive, &record);
        if (dwRecord != 0) {
            KST_FAILED();
            return dwRecord;
        }
        tagDestroyParameter job{};
        if (MakeStreamJob(eDestroyRealStream, dwHandle, bStart != 0 ? eStreamJobStart : eStreamJobStop, &job) != 0 ||
            GetGlobalObject().GetDestroyer().Push(&job) != 0) {
            KST_FAILED();
            return 1;
        }
        // Here 0 means the job was queued, not that the stream has started or stopped.
        return 0;
    }
    return bStart != 0 ? Start(dwHandle) : Stop(dwHandle);
}

// Lookup's codes are passed on unchanged, but any failure of the stream itself becomes 1.
uint32_t CRealStreamOperation::Start(uint32_t dwHandle)
{
    CClientLease pClient;
    IRealStream* pStream = nullptr;
    const uint32_t dwResult = Lookup(dwHandle, &pClient, &pStream);
    if (dwResult != 0)
        return dwResult;
    if (pStream->Start(pClient->GetStreamLink()) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CRealStreamOperation::Stop(uint32_t dwHandle)
{
    CClientLease pClient;
    IRealStream* pStream = nullptr;
    const uint32_t dwResult = Lookup(dwHandle, &pClient, &pStream);
    if (dwResult != 0)
        return dwResult;
    if (pStream->Stop(pClient->GetStreamLink()) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CRealStreamOperation::CaptureStream(uint32_t dwHandle, RealFrameCallBack pfnCallback, uint32_t dwUserData)
{
    CClientLease pClient;
    IRealStream* pStream = nullptr;
    const uint32_t dwResult = Lookup(dwHandle, &pClient, &pStream);
    if (dwResult != 0)
        return dwResult;
    // The host's callback is stored before the stream gets the entry function, so the first frame
    // already finds it. A null callback clears the table entry and then removes the entry
    // function.
    SetHostFrameCallback(dwHandle, pfnCallback);
    return pStream->SetFrameCallback(pfnCallback != nullptr ? &HostFrameEntry : nullptr, dwUserData);
}

uint32_t CRealStreamOperation::CaptureStreamRaw(uint32_t dwHandle, RealFrameCallBack pfnCallback,
                                                uint32_t dwUserData)
{
    CClientLease pClient;
    IRealStream* pStream = nullptr;
    const uint32_t dwResult = Lookup(dwHandle, &pClient, &pStream);
    if (dwResult != 0)
        return dwResult;
    // Raw frames have their own table, so a handle can have a frame callback and a raw callback at
    // the same time, set and cleared independently.
    SetHostRawCallback(dwHandle, pfnCallback);
    return pStream->SetRawCallback(pfnCallback != nullptr ? &HostRawEntry : nullptr, dwUserData);
}

} // namespace ZEP_ApplicationLayer
