// The disconnect both stream kinds share. Its lines name the kind's own file and
// operation function (the site).
#pragma once
#include <cstdint>

#include "client.h"
#include "destroyer.h"
#include "globalobject.h"
#include "kestrionservice.h"
#include "realstreamoperation.h"
#include "streambase.h"
#include "streamjob.h"

namespace ZEP_ApplicationLayer {

// From inside a host callback the disconnect would wait for the media connection's
// receive thread, which may be this one: it is handed to the destroyer thread as a job
// that names the stream fully (streamjob.h) and 0 returned. 3 for a handle that is no stream of the kind;
// otherwise 1 to let the caller disconnect at once.
inline uint32_t DeferStreamDisconnect(uint32_t dwHandle, eRealStreamKind eKind, eDestroyResourceType eDestroyType,
                                      const tagStreamLogSite& site, uint32_t* pdwResult)
{
    tagMediaResource record;
    if (GetRealStreamRecord(dwHandle, eKind, &record) != 0) {
        StreamSiteFailed(site, __LINE__);
        *pdwResult = 3;
        return 0;
    }
    if (!IsInHostCallback())
        return 1;
    tagDestroyParameter job{};
    if (MakeStreamJob(eDestroyType, dwHandle, eStreamJobDisconnect, &job) != 0 ||
        GetGlobalObject().GetDestroyer().Push(&job) != 0)
        StreamSiteFailed(site, __LINE__);
    *pdwResult = 0;
    return 0;
}

// Disconnects the stream on the device, frees its slot, its callbacks, its handle and
// the client's copy of the record. 3 for a handle that is no stream of the kind, else 0.
template <class TStream, class TManager>
uint32_t DisconnectStreamNow(uint32_t dwHandle, eRealStreamKind eKind, TManager* (CClient::*getManager)(),
                             const tagStreamLogSite& site)
{
    tagMediaResource record;
    if (GetRealStreamRecord(dwHandle, eKind, &record) != 0) {
        StreamSiteFailed(site, __LINE__);
        return 3;
    }
    CClientLease pClient;
    if (GetGlobalObject().GetClientManager().Client(static_cast<int32_t>(record.dwLoginHandle), &pClient) != 0 ||
        pClient == nullptr) {
        StreamSiteFailed(site, __LINE__);
        return 0;
    }
    TManager* pManager = (pClient.get()->*getManager)();
    TStream* pStream = nullptr;
    if (pManager->Stream(record.dwIndex, &pStream) != 0 || pStream == nullptr) {
        StreamSiteFailed(site, __LINE__);
        return 0;
    }
    if (pStream->Disconnect(pClient->GetStreamLink(), 1) != 0)
        StreamSiteFailed(site, __LINE__);
    if (pManager->DestroyStream(record.dwIndex) != 0)
        StreamSiteFailed(site, __LINE__);
    ClearHostCallbacks(dwHandle);
    if (GetGlobalObject().GetMediaResourceManager().DestroyMedia(dwHandle) != 0)
        StreamSiteFailed(site, __LINE__);
    if (pClient->DelMediaResource(static_cast<int32_t>(dwHandle)) != 0)
        StreamSiteFailed(site, __LINE__);
    return 0;
}

} // namespace ZEP_ApplicationLayer
