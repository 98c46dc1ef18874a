#include "voicestreamrecover.h"

#include "client.h"
#include "clientmanager.h"
#include "globalobject.h"
#include "streamjob.h"
#include "trace.h"
#include "voicestreammanager.h"

namespace ZEP_ApplicationLayer {

CVoiceStreamRecover& GetVoiceStreamRecover()
{
    static CVoiceStreamRecover s_Recover;
    return s_Recover;
}

uint32_t CVoiceStreamRecover::Recover(const tagReconnectParameter* parameter)
{
    if (parameter == nullptr) {
        KST_FAILED();
        return 1;
    }
    const uint32_t dwHandle = parameter->m_dwIndex;
    tagMediaResource record;
    if (GetGlobalObject().GetMediaResourceManager().GetMediaResource(static_cast<int32_t>(dwHandle), &record) != 0) {
        KST_FAILED();
        return 1;
    }
    if (record.dwType != eMediaResourceVoiceStream) {
        // The handle now names something else: this entry is stale.
        KST_FAILED();
        return 0;
    }
    // The handle was released and handed out again since the entry was queued.
    if (!RecoverEntryCurrent(parameter))
        return 0;
    CClientLease pClient = FindClient(record.dwLoginHandle);
    if (pClient == nullptr) {
        KST_FAILED();
        return 1;
    }
    CVoiceStream* pStream = nullptr;
    if (pClient->GetVoiceStreamManager()->Stream(record.dwIndex, &pStream) != 0 || pStream == nullptr) {
        KST_FAILED();
        return 1;
    }
    // Only the entry the stream itself queued recovers it.
    if (pStream->GetReconnectID() != parameter->m_dwID || pStream->GetHandle() != dwHandle) {
        KST_FAILED();
        return 0;
    }
    // A valid entry waits while its client is offline.
    if (pClient->CheckOnline() != 0) {
        KST_FAILED();
        return 1;
    }
    IStreamClient* pLink = pClient->GetStreamLink();
    if (pStream->Disconnect(pLink, 0) != 0)
        KST_FAILED();
    tagVoiceStreamInfo* pInfo = nullptr;
    if (pStream->GetInfo(&pInfo) != 0 || pInfo == nullptr) {
        KST_FAILED();
        return 1;
    }
    const tagVoiceStreamPara stPara = pInfo->stPara;
    uint32_t dwResult = pStream->Connect(pLink, dwHandle, &stPara);
    if (dwResult != 0)
        KST_FAILED();
    if (dwResult == 0 && parameter->m_adwUserData[0] == IVoiceStream::STATE_STARTED) {
        dwResult = pStream->Start(pLink);
        if (dwResult != 0)
            KST_FAILED();
    }
    return dwResult;
}

} // namespace ZEP_ApplicationLayer
