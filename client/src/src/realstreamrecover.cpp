#include "realstreamrecover.h"

#include "client.h"
#include "clientmanager.h"
#include "globalobject.h"
#include "realstreamoperation.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

CRealStreamRecover& GetRealStreamRecover()
{
    static CRealStreamRecover s_Recover;
    return s_Recover;
}

uint32_t CRealStreamRecover::Recover(const tagReconnectParameter* parameter)
{
    if (parameter == nullptr) {
        KST_FAILED();
        return 1;
    }
    const uint32_t dwHandle = parameter->m_dwIndex;
    tagMediaResource record;
    const uint32_t dwRecord = GetRealStreamRecord(dwHandle, eRealStreamKindLive, &record);
    if (dwRecord == 3) {
        // The handle now names another kind of stream: this entry is stale.
        KST_FAILED();
        return 0;
    }
    if (dwRecord != 0) {
        KST_FAILED();
        return 1;
    }
    CClient* pClient = nullptr;
    if (GetGlobalObject().GetClientManager().Client(static_cast<int32_t>(record.dwLoginHandle), &pClient) != 0 ||
        pClient == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::Trace("[Brannock] %s %s %d Recover index:%d client:%d stream:%d.\n", __FILE__, KST_FUNC, __LINE__,
                      dwHandle, record.dwLoginHandle, record.dwIndex);
    if (pClient->CheckOnline() != 0) {
        KST_FAILED();
        return 1;
    }
    CRealStream* pStream = pClient->GetRealStreamManager()->CheckStream(record.dwIndex) == 0
                               ? pClient->GetRealStreamManager()->ConcreteStream(record.dwIndex)
                               : nullptr;
    if (pStream == nullptr) {
        KST_FAILED();
        return 1;
    }
    // Only the entry the stream itself queued recovers it.
    if (pStream->GetReconnectID() != parameter->m_dwID || pStream->GetHandle() != dwHandle) {
        KST_FAILED();
        return 0;
    }
    IStreamClient* pLink = pClient->GetStreamLink();
    ZEP_System::Trace("[Brannock] %s %s %d Disconnect index:%d client:%d stream:%d.\n", __FILE__, KST_FUNC,
                      __LINE__, dwHandle, record.dwLoginHandle, record.dwIndex);
    if (pStream->Disconnect(pLink, 0) != 0)
        KST_FAILED();

    tagClientAddress address{};
    pClient->GetAddress(&address);
    address.szAddress[sizeof(address.szAddress) - 1] = '\0';
    ZEP_System::Trace("[Brannock] %s %s %d Connect index:%d client:%d stream:%d state:%d address:%s cmd:%d tcp:%d "
                      "rtp:%d.\n",
                      __FILE__, KST_FUNC, __LINE__, dwHandle, record.dwLoginHandle, record.dwIndex,
                      parameter->m_adwUserData[0], address.szAddress, address.dwCmdPort, address.dwTCPPort,
                      address.dwRTPPort);
    tagRealStreamInfo* pInfo = nullptr;
    if (pStream->GetInfo(&pInfo) != 0 || pInfo == nullptr) {
        KST_FAILED();
        return 1;
    }
    const tagRealStreamPara para = pInfo->stPara;
    if (pStream->Connect(pLink, &para) != 0) {
        KST_FAILED();
        return 1;
    }
    if (parameter->m_adwUserData[0] == 1 && pStream->Start(pLink) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

} // namespace ZEP_ApplicationLayer
