#include "remotedesktoprealstream.h"

#include <cstring>

#include "streampacketdefine.h"
#include "trace.h"

using ZEP_NWCommunicationEngine::ICommandSession;
using ZEP_NWCommunicationEngine::IMediaClient;
using ZEP_NWCommunicationEngine::IMediaPacketBase;
using ZEP_NWCommunicationEngine::IMediaSession;
using ZEP_NWCommunicationEngine::IPacketBase;
using ZEP_NWCommunicationEngine::tagMediaData;
using ZEP_NWRealStream::CMediaPacketRealStreamDepict;

#define KST_MARK(marker) (marker).Set(0, static_cast<uint16_t>(__LINE__))

namespace ZEP_ApplicationLayer {

namespace {

constexpr uint32_t kNoSession = 0xFFFFFFFFu;
constexpr uint32_t kMediaTypeLive = 2;
constexpr uint32_t kTransportTCP = 1;

uint32_t CallDevice(IStreamClient* pClient, IPacketBase* pRequest, IPacketBase* pReply)
{
    ICommandSession* pSession = nullptr;
    if (pClient->GetCommandSession(&pSession) != 0 || pSession == nullptr) {
        KST_FAILED();
        return 1;
    }
    const uint32_t dwResult = pSession->Call(pRequest, pReply);
    if (dwResult != 0) {
        KST_FAILED();
        return dwResult;
    }
    return 0;
}

// A request whose reply carries only "Result": the call's code, 1 on a refusal, else 0.
template <class TRequest, class TReply>
uint32_t CallWithResult(IStreamClient* pClient, TRequest& cRequest)
{
    TReply cReply;
    const uint32_t dwResult = CallDevice(pClient, &cRequest, &cReply);
    if (dwResult != 0) {
        KST_FAILED();
        return dwResult;
    }
    if (cReply.m_dwResult != 0) {
        KST_TRACE_U32(cReply.m_dwResult);
        return 1;
    }
    return 0;
}

} // namespace

CRemoteDesktopRealStream::CRemoteDesktopRealStream()
    : m_State(STATE_IDLE), m_bStarted(0), m_bCallbackRegistered(0), m_bPacketLostInfo(0), m_bKeepAliveJoined(0),
      m_bInHostCallback(0), m_pClient(nullptr), m_dwMediaClient(0), m_bMediaClientHeld(0), m_dwHandle(0),
      m_dwReceivedBytes(0), m_dwLastSerial(0), m_dwFrameUserData(0), m_dwRawUserData(0), m_pfnFrameCallback(nullptr),
      m_pfnRawCallback(nullptr), m_pKeepAlive(nullptr), m_pReconnect(nullptr)
{
    Reset();
}

CRemoteDesktopRealStream::~CRemoteDesktopRealStream()
{
    Reset();
}

void CRemoteDesktopRealStream::SetServices(CRemoteDesktopKeepAlive* pKeepAlive, IReconnect* pReconnect)
{
    m_pKeepAlive = pKeepAlive;
    m_pReconnect = pReconnect;
}

void CRemoteDesktopRealStream::Reset()
{
    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    m_State.CancelRecovery(nullptr, STATE_IDLE);
    m_bStarted.store(0);
    m_bCallbackRegistered.store(0);
    m_bPacketLostInfo.store(0);
    m_bKeepAliveJoined.store(0);
    m_bInHostCallback.store(0);
    m_pClient.store(nullptr);
    m_dwMediaClient = 0;
    m_bMediaClientHeld = 0;
    m_dwHandle.store(0);
    m_dwReceivedBytes.store(0);
    m_dwFrameUserData.store(0);
    m_dwRawUserData.store(0);
    m_pfnFrameCallback.store(nullptr);
    m_pfnRawCallback.store(nullptr);
    std::memset(&m_Info, 0, sizeof m_Info);
}

uint32_t CRemoteDesktopRealStream::Connect(IStreamClient* pClient, const tagRemoteDesktopPara* pPara)
{
    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    KST_MARK(m_ControlMarker);
    if (pClient == nullptr) {
        KST_FAILED();
        return 3;
    }
    if (pPara == nullptr) {
        KST_FAILED();
        return 4;
    }
    KST_MARK(m_ControlMarker);
    uint32_t dwIndex = 0;
    if (pClient->CreateMediaClient(&dwIndex) != 0) {
        KST_FAILED();
        return 8;
    }
    m_dwMediaClient = dwIndex;
    m_bMediaClientHeld = 1;
    m_Info.dwMediaClient = dwIndex;
    m_Info.stPara = *pPara;
    m_pClient.store(pClient);
    m_bKeepAliveJoined.store(0);

    KST_MARK(m_ControlMarker);
    uint32_t dwResult = RequestConnect(pClient);
    if (dwResult != 0) {
        KST_FAILED();
        ReleaseMediaClient(pClient, 0);
        m_dwMediaClient = 0;
        return dwResult;
    }

    // From here on every failure sends the disconnect request and gives the media client
    // back, so the device and the client's pool are left as before.
    KST_MARK(m_ControlMarker);
    tagStreamMediaAddress stAddress;
    std::memset(&stAddress, 0, sizeof stAddress);
    if (pClient->GetMediaAddress(&stAddress) != 0) {
        KST_FAILED();
        dwResult = 1;
    } else {
        stAddress.szAddress[sizeof stAddress.szAddress - 1] = '\0';
        KST_MARK(m_ControlMarker);
        IMediaClient* pMediaClient = pClient->MediaClient(dwIndex);
        dwResult = pMediaClient == nullptr ? 1
                                           : pMediaClient->Start(stAddress.szAddress, stAddress.dwTCPPort,
                                                                 m_Info.dwMediaSession, kMediaTypeLive, this,
                                                                 kTransportTCP);
        if (dwResult == 9) {
            KST_FAILED();
        } else if (dwResult != 0) {
            KST_FAILED();
        } else {
            KST_MARK(m_ControlMarker);
            m_dwLastSerial.store(0);
            const uint32_t dwQueued = m_State.GetReconnectID();
            if (dwQueued == 0 || m_State.CompleteRecovery(dwQueued, STATE_CONNECTED) != 0)
                m_State.SetStatus(STATE_CONNECTED);
            dwResult = Start(pClient);
            if (dwResult == 0)
                return 0;
            KST_FAILED();
            if (pMediaClient->Stop() != 0)
                KST_FAILED();
        }
    }

    KST_MARK(m_ControlMarker);
    RequestDisconnect(pClient);
    ReleaseMediaClient(pClient, 0);
    m_dwMediaClient = 0;
    return dwResult;
}

uint32_t CRemoteDesktopRealStream::Disconnect(IStreamClient* pClient, uint8_t bRequests)
{
    KST_MARK(m_ControlMarker);
    if (pClient == nullptr) {
        KST_FAILED();
        return 3;
    }
    // As the live stream's: a disconnect with requests first ends a queued or running
    // recovery, outside the operation lock that a recovery takes.
    uint32_t dwBefore = m_State.GetStatus();
    if (bRequests != 0) {
        KST_MARK(m_ControlMarker);
        m_State.CancelRecovery(m_pReconnect, STATE_DISCONNECTED);
    }

    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    KST_MARK(m_ControlMarker);
    if (bRequests == 0)
        dwBefore = m_State.GetStatus();
    if (dwBefore == STATE_DISCONNECTED && m_bMediaClientHeld == 0) {
        if (bRequests != 0) {
            m_bStarted.store(0);
            m_bCallbackRegistered.store(0);
        }
        return 0;
    }
    m_State.SetStatus(STATE_DISCONNECTED);
    if (m_bKeepAliveJoined.exchange(0) != 0 && m_pKeepAlive != nullptr) {
        KST_MARK(m_ControlMarker);
        m_pKeepAlive->Remove(this);
    }

    if (bRequests != 0) {
        KST_MARK(m_ControlMarker);
        if (Stop(pClient) != 0)
            KST_FAILED();
        if (RequestDisconnect(pClient) != 0)
            KST_FAILED();
        m_bStarted.store(0);
        m_bCallbackRegistered.store(0);
    }

    KST_MARK(m_ControlMarker);
    ReleaseMediaClient(pClient, 1);
    m_dwReceivedBytes.store(0);
    return 0;
}

void CRemoteDesktopRealStream::ReleaseMediaClient(IStreamClient* pClient, uint8_t bStop)
{
    if (m_bMediaClientHeld == 0)
        return;
    if (bStop != 0) {
        IMediaClient* pMediaClient = pClient->MediaClient(m_dwMediaClient);
        if (pMediaClient == nullptr || pMediaClient->Stop() != 0)
            KST_FAILED();
    }
    if (pClient->DestroyMediaClient(m_dwMediaClient) != 0)
        KST_FAILED();
    m_bMediaClientHeld = 0;
}

uint32_t CRemoteDesktopRealStream::Start(IStreamClient* pClient)
{
    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    KST_MARK(m_ControlMarker);
    if (pClient == nullptr) {
        KST_FAILED();
        return 3;
    }
    m_dwLastSerial.store(0);
    m_dwReceivedBytes.store(0);
    m_bInHostCallback.store(0);
    KST_MARK(m_ControlMarker);
    if (RequestStart(pClient) != 0) {
        KST_FAILED();
        return 1;
    }
    KST_MARK(m_ControlMarker);
    if (m_pKeepAlive != nullptr && m_bKeepAliveJoined.exchange(1) == 0)
        m_pKeepAlive->Add(this);
    m_bStarted.store(1);
    return 0;
}

uint32_t CRemoteDesktopRealStream::Stop(IStreamClient* pClient)
{
    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    KST_MARK(m_ControlMarker);
    if (pClient == nullptr) {
        KST_FAILED();
        return 3;
    }
    m_bStarted.store(0);
    if (m_bKeepAliveJoined.exchange(0) != 0 && m_pKeepAlive != nullptr) {
        KST_MARK(m_ControlMarker);
        m_pKeepAlive->Remove(this);
    }
    KST_MARK(m_ControlMarker);
    if (RequestStop(pClient) != 0) {
        KST_FAILED();
        return 1;
    }
    m_dwReceivedBytes.store(0);
    return 0;
}

uint32_t CRemoteDesktopRealStream::MouseOperate(IStreamClient* pClient, const tagRemoteDesktopMouse* pMouse)
{
    KST_MARK(m_ControlMarker);
    if (pClient == nullptr) {
        KST_FAILED();
        return 3;
    }
    if (pMouse == nullptr) {
        KST_FAILED();
        return 4;
    }
    if (RequestMouseOperate(pClient, pMouse) != 0)
        KST_FAILED();
    return 0;
}

void CRemoteDesktopRealStream::CleanReconnectParam()
{
    if (m_State.GetReconnectID() != 0)
        m_State.CancelRecovery(m_pReconnect, m_State.GetStatus());
}

uint32_t CRemoteDesktopRealStream::SetHandle(uint32_t dwHandle)
{
    m_dwHandle.store(dwHandle);
    return 0;
}

uint32_t CRemoteDesktopRealStream::SetFrameCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData)
{
    m_dwFrameUserData.store(dwUserData);
    m_pfnFrameCallback.store(pfnCallback);
    m_bCallbackRegistered.store(1);
    return 0;
}

uint32_t CRemoteDesktopRealStream::SetRawCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData)
{
    m_dwRawUserData.store(dwUserData);
    m_pfnRawCallback.store(pfnCallback);
    m_bCallbackRegistered.store(1);
    return 0;
}

uint32_t CRemoteDesktopRealStream::GetInfo(tagRemoteDesktopInfo** ppInfo)
{
    if (ppInfo == nullptr)
        return 4;
    *ppInfo = &m_Info;
    return 0;
}

uint32_t CRemoteDesktopRealStream::SetPacketLostInfo(uint8_t bOn)
{
    m_bPacketLostInfo.store(bOn);
    return 0;
}

uint32_t CRemoteDesktopRealStream::GetState(uint8_t* pbStarted, uint32_t* pdwHandle, uint32_t* pdwReceived,
                                            tagRemoteDesktopInfo* pInfo)
{
    if (pbStarted != nullptr)
        *pbStarted = m_bStarted.load();
    if (pdwHandle != nullptr)
        *pdwHandle = m_dwHandle.load();
    if (pdwReceived != nullptr)
        *pdwReceived = m_dwReceivedBytes.load();
    if (pInfo != nullptr)
        *pInfo = m_Info;
    return 0;
}

uint32_t CRemoteDesktopRealStream::GetBlockState(ZEP_System::tagStateLine* pControl,
                                                 ZEP_System::tagStateLine* pReceive)
{
    if (pControl != nullptr)
        *pControl = m_ControlMarker;
    if (pReceive != nullptr)
        *pReceive = m_ReceiveMarker;
    return 0;
}

// ---- the media path -------------------------------------------------------------------------

uint32_t CRemoteDesktopRealStream::ReceiveMediaStream(IMediaPacketBase* pDepict, tagMediaData* pData,
                                                      IMediaSession* pSession)
{
    (void)pSession;
    KST_MARK(m_ReceiveMarker);
    tagRealFrameInfo stInfo;
    std::memset(&stInfo, 0, sizeof stInfo);
    const CMediaPacketRealStreamDepict* pLive = dynamic_cast<const CMediaPacketRealStreamDepict*>(pDepict);
    if (pLive != nullptr) {
        RealStreamFillFrame(*pLive, &stInfo);
        CheckPacketSerial(*pLive);
    }

    KST_MARK(m_ReceiveMarker);
    if (m_bKeepAliveJoined.load() != 0 && m_pKeepAlive != nullptr)
        m_pKeepAlive->Refresh(this);

    const bool bPayload = pData != nullptr && (pData->pData != nullptr || pData->dwLength == 0);
    const uint32_t dwLength = bPayload ? pData->dwLength : 0;
    IStreamClient* pClient = m_pClient.load();
    if (pClient != nullptr)
        pClient->AddDataFlow(0, 0, dwLength);
    m_dwReceivedBytes.fetch_add(dwLength);

    KST_MARK(m_ReceiveMarker);
    if (m_bCallbackRegistered.load() != 0) {
        m_bInHostCallback.store(1);
        const uint32_t dwHandle = m_dwHandle.load();
        RealFrameCallBack pfnFrame = m_pfnFrameCallback.load();
        if (pfnFrame != nullptr && bPayload) {
            KST_MARK(m_ReceiveMarker);
            stInfo.pData = pData->pData;
            stInfo.dwLength = dwLength;
            pfnFrame(dwHandle, &stInfo, m_dwFrameUserData.load());
        }
        // No export sets the raw callback of a remote-desktop stream; the branch is the
        // live stream's.
        RealFrameCallBack pfnRaw = m_pfnRawCallback.load();
        const uint8_t* pRaw = nullptr;
        uint32_t dwRawLength = 0;
        if (pfnRaw != nullptr && bPayload &&
            RealStreamRawPayload(stInfo.dwFrameType, pData->pData, dwLength, &pRaw, &dwRawLength)) {
            stInfo.pData = pRaw;
            stInfo.dwLength = dwRawLength;
            pfnRaw(dwHandle, &stInfo, m_dwRawUserData.load());
        }
        m_bInHostCallback.store(0);
    }
    KST_MARK(m_ReceiveMarker);
    return 0;
}

uint32_t CRemoteDesktopRealStream::CheckPacketSerial(const CMediaPacketRealStreamDepict& depict)
{
    const uint32_t dwSerial = depict.m_dwSerial;
    const uint32_t dwLast = m_dwLastSerial.exchange(dwSerial);
    if (dwLast == 0)
        return 0;
    const uint32_t dwExpected = RealStreamExpectedSerial(dwLast);
    if (m_bPacketLostInfo.load() != 0 && dwExpected != dwSerial)
        ZEP_System::Trace("[Brannock] %s %s %d expect:%d real:%d packet lose.\n", __FILE__, KST_FUNC, __LINE__,
                          static_cast<int32_t>(dwExpected), static_cast<int32_t>(dwSerial));
    return 0;
}

uint32_t CRemoteDesktopRealStream::SessionDisconnect(IMediaSession* pSession)
{
    (void)pSession;
    return NotifyReconnect("Disconnect Reconnect:");
}

uint32_t CRemoteDesktopRealStream::CheckDeath()
{
    if (m_bInHostCallback.load() != 0) {
        ZEP_System::Trace(
            "[Brannock] The stream:%d channel:%d userdata:%d death, but application dispose stream no return.\n",
            static_cast<int32_t>(m_dwHandle.load()), static_cast<int32_t>(m_Info.stPara.dwChannel),
            static_cast<int32_t>(m_dwFrameUserData.load()));
        return 1;
    }
    // The keep-alive forgets the stream on this 0 whether or not the scheduler took it,
    // so the joined mark and the keep-alive's list always agree.
    m_bKeepAliveJoined.store(0);
    if (NotifyReconnect("Death Reconnect:") != 0)
        KST_FAILED();
    return 0;
}

uint32_t CRemoteDesktopRealStream::NotifyReconnect(const char* pszPrefix)
{
    const uint32_t dwState = m_State.GetStatus();
    if (dwState == STATE_DISCONNECTED || dwState == STATE_RECONNECTING)
        return 0;
    if (m_pReconnect == nullptr) {
        KST_FAILED();
        return 1;
    }
    tagReconnectParameter stParameter;
    std::memset(&stParameter, 0, sizeof stParameter);
    stParameter.m_eType = eReconnectRemoteDesktopStream;
    stParameter.m_dwIndex = m_dwHandle.load();
    stParameter.m_adwUserData[0] = m_bStarted.load() != 0 ? 1 : 0;
    if (m_State.QueueRecovery(m_pReconnect, dwState, STATE_RECONNECTING, &stParameter) != 0) {
        const uint32_t dwNow = m_State.GetStatus();
        if (dwNow == STATE_DISCONNECTED || dwNow == STATE_RECONNECTING)
            return 0;
        KST_FAILED();
        return 1;
    }
    ZEP_System::Trace("[Brannock] %s %s %d %s %d state:%d index:%d client:%d.\n", __FILE__, KST_FUNC, __LINE__,
                      pszPrefix, static_cast<int32_t>(m_State.GetReconnectID()),
                      static_cast<int32_t>(stParameter.m_adwUserData[0]), static_cast<int32_t>(stParameter.m_dwIndex),
                      static_cast<int32_t>(m_Info.dwMediaClient));
    return 0;
}

// ---- the requests ---------------------------------------------------------------------------

uint32_t CRemoteDesktopRealStream::RequestConnect(IStreamClient* pClient)
{
    if (pClient == nullptr)
        return 3;
    ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamConnect cRequest;
    ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamConnectReply cReply;
    cRequest.m_dwChannel = m_Info.stPara.dwChannel;
    const uint32_t dwResult = CallDevice(pClient, &cRequest, &cReply);
    if (dwResult != 0) {
        KST_FAILED();
        return dwResult;
    }
    if (cReply.m_dwResult != 0) {
        KST_TRACE_U32(cReply.m_dwResult);
        return 17;
    }
    // A reply that names no session cannot be bound to a media connection.
    if (cReply.m_dwMediaSession == kNoSession) {
        KST_FAILED();
        return 17;
    }
    m_Info.dwMediaSession = cReply.m_dwMediaSession;
    return 0;
}

uint32_t CRemoteDesktopRealStream::RequestDisconnect(IStreamClient* pClient)
{
    ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamDisconnect cRequest;
    cRequest.m_dwMediaSession = m_Info.dwMediaSession;
    return CallWithResult<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamDisconnect,
                          ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamDisconnectReply>(pClient, cRequest);
}

uint32_t CRemoteDesktopRealStream::RequestStart(IStreamClient* pClient)
{
    ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStart cRequest;
    cRequest.m_dwMediaSession = m_Info.dwMediaSession;
    return CallWithResult<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStart,
                          ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStartReply>(pClient, cRequest);
}

uint32_t CRemoteDesktopRealStream::RequestStop(IStreamClient* pClient)
{
    ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStop cRequest;
    cRequest.m_dwMediaSession = m_Info.dwMediaSession;
    return CallWithResult<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStop,
                          ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStopReply>(pClient, cRequest);
}

uint32_t CRemoteDesktopRealStream::RequestMouseOperate(IStreamClient* pClient, const tagRemoteDesktopMouse* pMouse)
{
    ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamOperate cRequest;
    cRequest.m_dwMediaSession = m_Info.dwMediaSession;
    cRequest.m_dwOperateType = pMouse->dwOperateType;
    cRequest.m_dwAction = pMouse->dwAction;
    cRequest.m_dwPosX = pMouse->dwPosX;
    cRequest.m_dwPosY = pMouse->dwPosY;
    return CallWithResult<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamOperate,
                          ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamOperateReply>(pClient, cRequest);
}

} // namespace ZEP_ApplicationLayer
