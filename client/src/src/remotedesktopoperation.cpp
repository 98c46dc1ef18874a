/*
 * Lets the host open, close, control and capture a remote desktop stream by a media handle.
 * Connect takes a stream from the logged-in client's manager, registers a media record that yields
 * the handle, and then connects the stream. Mouse and capture calls go the other way, from the
 * handle through the record to the client and its stream. The client lease is a local object in
 * these calls, so it is held until the call returns.
 */
#include "remotedesktopoperation.h"

#include "client.h"
#include "clientmanager.h"
#include "globalobject.h"
#include "kestrionservice.h"
#include "streampacketdefine.h"
#include "template/tstreamoperation.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

// Returns 3 for null arguments, an unknown login or no available stream, 8 when no media handle
// can be made, and otherwise the stream's own code. *pdwHandle is written only on success.
uint32_t CRemoteDesktopOperation::Connect(uint32_t* pdwHandle, uint32_t dwLoginHandle,
                                          const tagRemoteDesktopPara* pPara)
{
    if (pPara == nullptr || pdwHandle == nullptr) {
        KST_FAILED();
        return 3;
    }
    CClientLease pClient = FindClient(dwLoginHandle);
    if (pClient == nullptr) {
        KST_FAILED();
        return 3;
    }
    CRemoteDesktopRealStreamManager* pManager = pClient->GetRemoteDesktopRealStreamManager();
    uint32_t dwIndex = 0;
    if (pManager->CreateStream(&dwIndex) != 0) {
        KST_FAILED();
        return 3;
    }
    IRemoteDesktopRealStream* pStream = nullptr;
    if (pManager->Stream(dwIndex, &pStream) != 0 || pStream == nullptr) {
        KST_FAILED();
        // Without this the manager's only slot would stay taken and later connects would fail.
        pManager->DestroyStream(dwIndex);
        return 3;
    }
    // The record keeps the login handle and the stream index, which is all that later calls need
    // to find the stream again.
    const tagMediaResource record = MakeRealStreamRecord(dwLoginHandle, dwIndex, eRealStreamKindRemoteDesktop);
    CMediaResourceManager& resources = GetGlobalObject().GetMediaResourceManager();
    uint32_t dwHandle = 0;
    if (resources.CreateMedia(&dwHandle, &record) != 0) {
        KST_FAILED();
        pManager->DestroyStream(dwIndex);
        return 8;
    }
    // The handle and callbacks are settled before the stream connects, because connecting also
    // starts it and frames may arrive before the call returns.
    ClearHostCallbacks(dwHandle);
    pStream->SetHandle(dwHandle);
    // A stream left with its callback by an earlier connect in this slot starts without.
    pStream->SetFrameCallback(nullptr, 0);
    const uint32_t dwResult = pStream->Connect(pClient->GetStreamLink(), pPara);
    if (dwResult != 0) {
        KST_FAILED();
        // The handle goes before the slot, so it never refers to a slot that has already been
        // given back.
        resources.DestroyMedia(dwHandle);
        pManager->DestroyStream(dwIndex);
        return dwResult;
    }
    // The client is told only after the connect has worked, so the failure paths above have
    // nothing to take back from it.
    pClient->AddMediaResource(static_cast<int32_t>(dwHandle), &record);
    *pdwHandle = dwHandle;
    return 0;
}

uint32_t CRemoteDesktopOperation::Disconnect(uint32_t dwHandle)
{
    uint32_t dwResult = 0;
    // A return of 0 means the disconnect has been dealt with there and dwResult is the answer for
    // the host; otherwise it runs here at once.
    if (DeferStreamDisconnect(dwHandle, eRealStreamKindRemoteDesktop, eDestroyRemoteDesktopStream, KST_STREAM_SITE, &dwResult) == 0)
        return dwResult;
    return DisconnectNow(dwHandle);
}

uint32_t CRemoteDesktopOperation::DisconnectNow(uint32_t dwHandle)
{
    return DisconnectStreamNow<IRemoteDesktopRealStream, CRemoteDesktopRealStreamManager>(dwHandle, eRealStreamKindRemoteDesktop, &CClient::GetRemoteDesktopRealStreamManager, KST_STREAM_SITE);
}

uint32_t CRemoteDesktopOperation::MouseOperate(uint32_t dwHandle, const tagRemoteDesktopMouse* pMouse)
{
    tagMediaResource record;
    const uint32_t dwRecord = GetRealStreamRecord(dwHandle, eRealStreamKindRemoteDesktop, &record);
    if (dwRecord != 0) {
        KST_FAILED();
        return dwRecord;
    }
    CClientLease pClient = FindClient(record.dwLoginHandle);
    if (pClient == nullptr) {
        KST_FAILED();
        return 1;
    }
    IRemoteDesktopRealStream* pStream = nullptr;
    if (pClient->GetRemoteDesktopRealStreamManager()->Stream(record.dwIndex, &pStream) != 0 || pStream == nullptr) {
        KST_FAILED();
        return 0;
    }
    // Checked after the lookups, so a bad handle is reported ahead of a null pMouse.
    if (pMouse == nullptr) {
        KST_FAILED();
        return 4;
    }
    // The action goes out as the stream sends it, but the host learns of a refusal (20)
    // or of a request that failed (its code) instead of a plain 0.
    tagRemoteDesktopInfo* pInfo = nullptr;
    if (pStream->GetInfo(&pInfo) != 0 || pInfo == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamOperate cRequest;
    // The request names the stream by the session number kept in its info, not by the host's
    // handle.
    cRequest.m_dwMediaSession = pInfo->dwMediaSession;
    cRequest.m_dwOperateType = pMouse->dwOperateType;
    cRequest.m_dwAction = pMouse->dwAction;
    cRequest.m_dwPosX = pMouse->dwPosX;
    cRequest.m_dwPosY = pMouse->dwPosY;
    ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamOperateReply cReply;
    const uint32_t dwResult = StreamCallReply(KST_STREAM_SITE, pClient->GetStreamLink(), &cRequest, &cReply, 20);
    if (dwResult != 0) {
        KST_FAILED();
        return dwResult;
    }
    return 0;
}

uint32_t CRemoteDesktopOperation::CaptureRemoteDesktopStream(uint32_t dwHandle, RealFrameCallBack pfnCallback,
                                                             uint32_t dwUserData)
{
    tagMediaResource record;
    const uint32_t dwRecord = GetRealStreamRecord(dwHandle, eRealStreamKindRemoteDesktop, &record);
    if (dwRecord != 0) {
        KST_FAILED();
        return dwRecord;
    }
    CClientLease pClient = FindClient(record.dwLoginHandle);
    IRemoteDesktopRealStream* pStream = nullptr;
    if (pClient == nullptr || pClient->GetRemoteDesktopRealStreamManager()->Stream(record.dwIndex, &pStream) != 0 ||
        pStream == nullptr) {
        KST_FAILED();
        return 1;
    }
    // The host's function is stored under the handle before the stream gets HostFrameEntry, so the
    // first frame already finds it. A null callback removes both.
    SetHostFrameCallback(dwHandle, pfnCallback);
    return pStream->SetFrameCallback(pfnCallback != nullptr ? &HostFrameEntry : nullptr, dwUserData);
}

} // namespace ZEP_ApplicationLayer
