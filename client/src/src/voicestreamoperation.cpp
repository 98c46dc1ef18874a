/*
 * Carries out the host's talk-back calls by handle. Connect takes a stream slot, makes a handle
 * for it and connects the stream; the other operations turn the handle back into client and stream
 * through Lookup. Calls that could wait for the thread they run on are pushed as jobs to the
 * destroyer thread, which needs RegisterVoiceStreamServices to have run. The same registration
 * lets the reconnect scheduler reach the recovery.
 */
#include "voicestreamoperation.h"

#include <utility>

#include "client.h"
#include "clientmanager.h"
#include "globalobject.h"
#include "kestrionservice.h"
#include "streamjob.h"
#include "trace.h"
#include "voicestreammanager.h"
#include "voicestreamrecover.h"

using ZEP_NWRealStream::CMediaPacketVoiceStreamDepict;

namespace ZEP_ApplicationLayer {

namespace {

constexpr uint32_t kFunctionVoiceStream = 18;

// A disconnect, start or stop asked for from inside a host callback, run on the
// destroyer thread; a job whose handle was released or reused meanwhile does nothing.
class CVoiceStreamDestroy : public IDestroy {
public:
    uint32_t Destroy(const tagDestroyParameter* parameter) override
    {
        return RunStreamJob<CVoiceStreamOperation>(parameter, eMediaResourceVoiceStream);
    }
};

// Registered by address, so it has to outlive the registration.
CVoiceStreamDestroy g_VoiceStreamDestroy;

} // namespace

tagMediaResource MakeVoiceStreamRecord(uint32_t dwLoginHandle, uint32_t dwIndex)
{
    // Fields not set here are 0. The three set ones are what Lookup needs: the type to check, the
    // login handle to find the client and the index to find the slot.
    tagMediaResource record{};
    record.dwType = eMediaResourceVoiceStream;
    record.dwLoginHandle = dwLoginHandle;
    record.dwIndex = dwIndex;
    return record;
}

// ---- services ----------------------------------------------------------------------------

uint32_t RegisterVoiceStreamServices()
{
    CZEP_GlobalObject& global = GetGlobalObject();
    // Clears earlier registrations first, so a repeated call does not pile them up.
    UnregisterVoiceStreamServices();
    if (global.GetDestroyer().Register(eDestroyVoiceStream, &g_VoiceStreamDestroy) != 0 ||
        global.GetReconnect().Register(eReconnectVoiceStream, &GetVoiceStreamRecover()) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

void UnregisterVoiceStreamServices()
{
    // The reconnect scheduler forgets its registrations when it stops.
    CZEP_GlobalObject& global = GetGlobalObject();
    // Repeats until the destroyer reports that nothing is left to remove, which also covers a type
    // registered more than once.
    while (global.GetDestroyer().Unregister(eDestroyVoiceStream) == 0) {
    }
}

// ---- the operations ----------------------------------------------------------------------

uint32_t CVoiceStreamOperation::Connect(uint32_t* pdwHandle, uint32_t dwLoginHandle, const tagVoiceStreamPara* pPara)
{
    // Slot, handle and connection are made in this order and undone in reverse. The caller's
    // handle is written only on success. A refused version check or a failed stream connect
    // returns its own code.
    if (pPara == nullptr || pdwHandle == nullptr) {
        KST_FAILED();
        return 4;
    }
    CClientLease pClient = FindClient(dwLoginHandle);
    if (pClient == nullptr) {
        KST_FAILED();
        return 3;
    }
    const uint32_t dwVersion = pClient->GetUser()->VersionCheck(kFunctionVoiceStream);
    if (dwVersion != 0) {
        KST_FAILED();
        return dwVersion;
    }
    CVoiceStreamManager* pManager = pClient->GetVoiceStreamManager();
    uint32_t dwIndex = 0;
    if (pManager->CreateStream(&dwIndex) != 0) {
        KST_FAILED();
        return 8;
    }
    uint32_t dwResult = 0;
    CVoiceStream* pStream = nullptr;
    if (pManager->Stream(dwIndex, &pStream) != 0 || pStream == nullptr) {
        KST_FAILED();
        dwResult = 6;
    } else {
        // One record goes to both the global handle table and the client's own list, so the two
        // agree.
        const tagMediaResource record = MakeVoiceStreamRecord(dwLoginHandle, dwIndex);
        CMediaResourceManager& resources = GetGlobalObject().GetMediaResourceManager();
        uint32_t dwHandle = 0;
        // The handle has to exist before the stream connects, since the stream passes it to the
        // callback and to a queued recovery.
        if (resources.CreateMedia(&dwHandle, &record) != 0) {
            KST_FAILED();
            pManager->DestroyStream(dwIndex);
            return 8;
        }
        dwResult = pStream->Connect(pClient->GetStreamLink(), dwHandle, pPara);
        if (dwResult == 0) {
            // Added after the connect only, so the failure path has nothing to take out of the
            // client's list.
            pClient->AddMediaResource(static_cast<int32_t>(dwHandle), &record);
            *pdwHandle = dwHandle;
            return 0;
        }
        KST_FAILED();
        // Only the handle is released here; the slot is freed below, on the path shared with a
        // failed stream lookup.
        resources.DestroyMedia(dwHandle);
    }
    ZEP_System::Trace("CVoiceStreamOperation::Connect Failed\n");
    pManager->DestroyStream(dwIndex);
    return dwResult;
}

uint32_t CVoiceStreamOperation::Lookup(uint32_t dwHandle, tagMediaResource* pRecord, CClientLease* ppClient,
                                       CVoiceStream** ppStream)
{
    // Handles are shared with other media types, so a valid handle of another type is refused too.
    // Client and stream are handed out only when every step has succeeded; the record may be
    // filled even on failure.
    if (GetGlobalObject().GetMediaResourceManager().GetMediaResource(static_cast<int32_t>(dwHandle), pRecord) != 0 ||
        pRecord->dwType != eMediaResourceVoiceStream) {
        KST_FAILED();
        return 1;
    }
    CClientLease pClient = FindClient(pRecord->dwLoginHandle);
    if (pClient == nullptr) {
        KST_FAILED();
        return 1;
    }
    // The stream lies in the client's manager, which is why the lease is handed to the caller
    // together with the pointer.
    CVoiceStream* pStream = nullptr;
    if (pClient->GetVoiceStreamManager()->Stream(pRecord->dwIndex, &pStream) != 0 || pStream == nullptr) {
        KST_FAILED();
        return 1;
    }
    *ppClient = std::move(pClient);
    *ppStream = pStream;
    return 0;
}

uint32_t CVoiceStreamOperation::Disconnect(uint32_t dwHandle)
{
    tagMediaResource record;
    CClientLease pClient;
    CVoiceStream* pStream = nullptr;
    if (Lookup(dwHandle, &record, &pClient, &pStream) != 0)
        return 3;
    // Only the stream's own receive thread is deferred; on other threads the disconnect is
    // complete when this returns.
    if (pStream->IsReceiveThread()) {
        // The disconnect would wait for this very thread: the destroyer runs it.
        tagDestroyParameter job{};
        if (MakeStreamJob(eDestroyVoiceStream, dwHandle, eStreamJobDisconnect, &job) != 0 ||
            GetGlobalObject().GetDestroyer().Push(&job) != 0)
            KST_FAILED();
        // Returned before the job has run: until then the handle still names the talk-back.
        return 0;
    }
    return DisconnectNow(dwHandle);
}

uint32_t CVoiceStreamOperation::DisconnectNow(uint32_t dwHandle)
{
    // Looks everything up anew, taking nothing but the handle from the caller.
    tagMediaResource record;
    CClientLease pClient;
    CVoiceStream* pStream = nullptr;
    if (Lookup(dwHandle, &record, &pClient, &pStream) != 0)
        return 3;
    // The 1 also removes a queued recovery, which could otherwise connect the stream again.
    if (pStream->Disconnect(pClient->GetStreamLink(), 1) != 0)
        KST_FAILED();
    ZEP_System::Trace("CVoiceStreamOperation::Disconnect dwIndex : %d\n", static_cast<int32_t>(record.dwIndex));
    // The slot is freed after the disconnect: CreateStream could otherwise hand it out and reset
    // the stream during the teardown. A failed step is logged and the rest still runs.
    if (pClient->GetVoiceStreamManager()->DestroyStream(record.dwIndex) != 0)
        KST_FAILED();
    if (GetGlobalObject().GetMediaResourceManager().DestroyMedia(dwHandle) != 0)
        KST_FAILED();
    pClient->DelMediaResource(static_cast<int32_t>(dwHandle));
    return 0;
}

uint32_t CVoiceStreamOperation::Start(uint32_t dwHandle)
{
    tagMediaResource record;
    CClientLease pClient;
    CVoiceStream* pStream = nullptr;
    if (Lookup(dwHandle, &record, &pClient, &pStream) != 0)
        return 1;
    // The stream's own codes, such as 12 for no session, all become 1 here.
    if (pStream->Start(pClient->GetStreamLink()) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CVoiceStreamOperation::Stop(uint32_t dwHandle)
{
    tagMediaResource record;
    CClientLease pClient;
    CVoiceStream* pStream = nullptr;
    if (Lookup(dwHandle, &record, &pClient, &pStream) != 0)
        return 1;
    if (pStream->Stop(pClient->GetStreamLink()) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CVoiceStreamOperation::Control(uint32_t dwHandle, uint8_t bStart)
{
    // Covers every host callback, not just this stream's, unlike the test in Disconnect.
    if (IsInHostCallback()) {
        // From the talk-back's receive thread the stream's operation lock may be held by a
        // disconnect, logout or recovery that waits for that very thread: the destroyer
        // thread runs the start or stop once the callback has returned.
        tagMediaResource record;
        CClientLease pClient;
        CVoiceStream* pStream = nullptr;
        // The lookup only checks the handle, so that a bad one is reported at once instead of
        // being lost in the job.
        if (Lookup(dwHandle, &record, &pClient, &pStream) != 0)
            return 1;
        tagDestroyParameter job{};
        if (MakeStreamJob(eDestroyVoiceStream, dwHandle, bStart != 0 ? eStreamJobStart : eStreamJobStop, &job) != 0 ||
            GetGlobalObject().GetDestroyer().Push(&job) != 0) {
            KST_FAILED();
            return 1;
        }
        // Means queued, not done: the device's answer does not reach this caller.
        return 0;
    }
    return bStart != 0 ? Start(dwHandle) : Stop(dwHandle);
}

uint32_t CVoiceStreamOperation::CaptureStream(uint32_t dwHandle, VoiceStreamCallBack pfnCallback,
                                              uint32_t dwUserData)
{
    tagMediaResource record;
    CClientLease pClient;
    CVoiceStream* pStream = nullptr;
    if (Lookup(dwHandle, &record, &pClient, &pStream) != 0)
        return 1;
    // Replaces the earlier callback. The operation lock is not needed, so this also works from
    // inside a callback.
    return pStream->SetCallback(pfnCallback, dwUserData);
}

uint32_t CVoiceStreamOperation::Send(uint32_t dwHandle, const tagVoiceData* pBlock)
{
    tagMediaResource record;
    CClientLease pClient;
    CVoiceStream* pStream = nullptr;
    // The handle is checked before the block, so a bad handle with a null block gives 3, not 1.
    if (Lookup(dwHandle, &record, &pClient, &pStream) != 0)
        return 3;
    if (pBlock == nullptr) {
        KST_FAILED();
        return 1;
    }
    CMediaPacketVoiceStreamDepict cDepict; // every field 0; the stream fills in the channel
    // Copies the pointer and the length, not the audio, so the host's bytes must stay valid during
    // this call.
    tagVoiceData stBlock = *pBlock;
    return pStream->Send(&cDepict, &stBlock);
}

} // namespace ZEP_ApplicationLayer
