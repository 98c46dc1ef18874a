// The recovery both stream kinds share: find the stream behind the entry's handle, check
// that the entry is still the stream's own (the handle's login, slot and generation, and
// the stream's reconnect id), take it down on the library's side and
// connect it again with its own parameters. Its lines name the kind's own file and
// recover function (the site).
#pragma once
#include <cstdint>

#include "client.h"
#include "clientmanager.h"
#include "globalobject.h"
#include "realstreamoperation.h"
#include "reconnect.h"
#include "streambase.h"
#include "streamjob.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

// TManager gives CheckStream(index) and ConcreteStream(index); the stream gives
// GetReconnectID, GetHandle, Disconnect, GetInfo (with stPara), Connect and Start.
// bRestart: start the stream again after the connect when it was started.
template <class TStream, class TInfo, class TManager>
uint32_t RecoverRealStream(const tagReconnectParameter* parameter, eRealStreamKind eKind,
                           TManager* (CClient::*getManager)(), bool bRestart, const tagStreamLogSite& site)
{
    const ZEP_System::CFuncName function(site.pszFunction);
    const char* pszFunction = function.c_str();
    if (parameter == nullptr) {
        StreamSiteFailed(site, __LINE__);
        return 1;
    }
    const uint32_t dwHandle = parameter->m_dwIndex;
    tagMediaResource record;
    const uint32_t dwRecord = GetRealStreamRecord(dwHandle, eKind, &record);
    if (dwRecord == 3) {
        // The handle now names another kind of stream: this entry is stale.
        StreamSiteFailed(site, __LINE__);
        return 0;
    }
    if (dwRecord != 0) {
        StreamSiteFailed(site, __LINE__);
        return 1;
    }
    // The handle was released and handed out again since the entry was queued.
    if (!RecoverEntryCurrent(parameter))
        return 0;
    CClientLease pClient;
    if (GetGlobalObject().GetClientManager().Client(static_cast<int32_t>(record.dwLoginHandle), &pClient) != 0 ||
        pClient == nullptr) {
        StreamSiteFailed(site, __LINE__);
        return 1;
    }
    ZEP_System::Trace("[Brannock] %s %s %d Recover index:%d client:%d stream:%d.\n", site.pszFile, pszFunction,
                      __LINE__, dwHandle, record.dwLoginHandle, record.dwIndex);
    if (pClient->CheckOnline() != 0) {
        StreamSiteFailed(site, __LINE__);
        return 1;
    }
    TManager* pManager = (pClient.get()->*getManager)();
    TStream* pStream = pManager->CheckStream(record.dwIndex) == 0 ? pManager->ConcreteStream(record.dwIndex) : nullptr;
    if (pStream == nullptr) {
        StreamSiteFailed(site, __LINE__);
        return 1;
    }
    // Only the entry the stream itself queued recovers it.
    if (pStream->GetReconnectID() != parameter->m_dwID || pStream->GetHandle() != dwHandle) {
        StreamSiteFailed(site, __LINE__);
        return 0;
    }
    IStreamClient* pLink = pClient->GetStreamLink();
    ZEP_System::Trace("[Brannock] %s %s %d Disconnect index:%d client:%d stream:%d.\n", site.pszFile, pszFunction,
                      __LINE__, dwHandle, record.dwLoginHandle, record.dwIndex);
    if (pStream->Disconnect(pLink, 0) != 0)
        StreamSiteFailed(site, __LINE__);

    tagClientAddress address{};
    pClient->GetAddress(&address);
    address.szAddress[sizeof(address.szAddress) - 1] = '\0';
    ZEP_System::Trace("[Brannock] %s %s %d Connect index:%d client:%d stream:%d state:%d address:%s cmd:%d tcp:%d "
                      "rtp:%d.\n",
                      site.pszFile, pszFunction, __LINE__, dwHandle, record.dwLoginHandle, record.dwIndex,
                      parameter->m_adwUserData[0], address.szAddress, address.dwCmdPort, address.dwTCPPort,
                      address.dwRTPPort);
    TInfo* pInfo = nullptr;
    if (pStream->GetInfo(&pInfo) != 0 || pInfo == nullptr) {
        StreamSiteFailed(site, __LINE__);
        return 1;
    }
    const auto para = pInfo->stPara;
    if (pStream->Connect(pLink, &para) != 0) {
        StreamSiteFailed(site, __LINE__);
        return 1;
    }
    if (bRestart && parameter->m_adwUserData[0] == 1 && pStream->Start(pLink) != 0) {
        StreamSiteFailed(site, __LINE__);
        return 1;
    }
    return 0;
}

} // namespace ZEP_ApplicationLayer
