#include "realstream.h"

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

// A progress marker names the step passed by its source line.
#define KST_MARK(marker) (marker).Set(0, static_cast<uint16_t>(__LINE__))

namespace ZEP_ApplicationLayer {

namespace {

constexpr uint32_t kNoSession = 0xFFFFFFFFu;
constexpr uint32_t kMediaTypeLive = 2;
constexpr uint32_t kTransportTCP = 1;
constexpr uint32_t kTransportRTP = 2;
constexpr uint32_t kModeRTP = 2;

// A request and its reply over the client's command session: the call's own code when
// it fails (1 without a session).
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

} // namespace

// ---- the frame rules ----------------------------------------------------------------------

void RealStreamFillFrame(const CMediaPacketRealStreamDepict& depict, tagRealFrameInfo* pInfo)
{
    pInfo->dwChannel = depict.m_dwChannel;
    std::memcpy(pInfo->awTime, depict.m_Time.m_wTime, sizeof pInfo->awTime);
    pInfo->dwFrameType = depict.m_dwFrameType;
    std::memcpy(pInfo->adwFlags, depict.m_dwFlags, sizeof pInfo->adwFlags);
}

uint32_t RealStreamExpectedSerial(uint32_t dwLastSerial)
{
    const uint32_t dwNext = dwLastSerial + 1;
    return dwNext == 0 ? 1 : dwNext;
}

bool RealStreamRawPayload(uint32_t dwFrameType, const uint8_t* pData, uint32_t dwLength, const uint8_t** ppRaw,
                          uint32_t* pdwRawLength)
{
    static const uint32_t kRawFrameTypes[] = {1, 2, 4, 16, 17, 32, 64, 65, 144, 192};
    constexpr uint32_t kHeadLength = 28;
    constexpr uint32_t kHeadFlagOffset = 9;

    bool bRawType = false;
    for (uint32_t dwType : kRawFrameTypes)
        bRawType = bRawType || dwType == dwFrameType;
    if (!bRawType || pData == nullptr || dwLength == 0)
        return false;
    if (dwLength >= 4 && pData[0] == 0x00 && pData[1] == 0x00 && pData[2] == 0x01 && pData[3] == 0xB7) {
        if (dwLength <= kHeadLength || pData[kHeadFlagOffset] != 0)
            return false;
        *ppRaw = pData + kHeadLength;
        *pdwRawLength = dwLength - kHeadLength;
        return true;
    }
    *ppRaw = pData;
    *pdwRawLength = dwLength;
    return true;
}

// ---- the live stream ----------------------------------------------------------------------

CRealStream::CRealStream()
    : m_State(STATE_IDLE), m_bStarted(0), m_bCallbackRegistered(0), m_bPacketLostInfo(0), m_bKeepAliveJoined(0),
      m_bInHostCallback(0), m_pClient(nullptr), m_dwMediaClient(0), m_bMediaClientHeld(0), m_dwHandle(0),
      m_dwReceivedBytes(0), m_dwLastSerial(0), m_dwFrameUserData(0), m_dwRawUserData(0), m_pfnFrameCallback(nullptr),
      m_pfnRawCallback(nullptr), m_pKeepAlive(nullptr), m_pReconnect(nullptr)
{
    Reset();
}

CRealStream::~CRealStream()
{
}

void CRealStream::SetServices(CRealStreamKeepAlive* pKeepAlive, IReconnect* pReconnect)
{
    m_pKeepAlive = pKeepAlive;
    m_pReconnect = pReconnect;
}

void CRealStream::Reset()
{
    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    m_State.CancelRecovery(nullptr, STATE_IDLE); // state 1, reconnect id 0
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
    m_dwLastSerial.store(0);
    m_dwFrameUserData.store(0);
    m_dwRawUserData.store(0);
    m_pfnFrameCallback.store(nullptr);
    m_pfnRawCallback.store(nullptr);
    std::memset(&m_Info, 0, sizeof m_Info);
}

uint32_t CRealStream::Connect(IStreamClient* pClient, const tagRealStreamPara* pPara)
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

    KST_MARK(m_ControlMarker);
    tagStreamMediaAddress stAddress;
    std::memset(&stAddress, 0, sizeof stAddress);
    if (pClient->GetMediaAddress(&stAddress) != 0) {
        KST_FAILED();
        if (RequestDisconnect(pClient) != 0)
            KST_FAILED();
        ReleaseMediaClient(pClient, 0);
        m_dwMediaClient = 0;
        return 1;
    }
    stAddress.szAddress[sizeof stAddress.szAddress - 1] = '\0';

    uint32_t dwPort = stAddress.dwTCPPort;
    uint32_t dwTransport = kTransportTCP;
    if (pPara->dwMode == kModeRTP) {
        dwPort = stAddress.dwRTPPort;
        dwTransport = kTransportRTP;
    }

    KST_MARK(m_ControlMarker);
    IMediaClient* pMediaClient = pClient->MediaClient(dwIndex);
    dwResult = pMediaClient == nullptr
                   ? 1
                   : pMediaClient->Start(stAddress.szAddress, dwPort, m_Info.dwMediaSession, kMediaTypeLive, this,
                                         dwTransport);
    if (dwResult != 0) {
        KST_FAILED();
        if (RequestDisconnect(pClient) != 0)
            KST_FAILED();
        ReleaseMediaClient(pClient, 0);
        m_dwMediaClient = 0;
        return dwResult;
    }

    KST_MARK(m_ControlMarker);
    m_dwLastSerial.store(0);
    const uint32_t dwQueued = m_State.GetReconnectID();
    if (dwQueued == 0 || m_State.CompleteRecovery(dwQueued, STATE_CONNECTED) != 0)
        m_State.SetStatus(STATE_CONNECTED);
    return 0;
}

uint32_t CRealStream::Disconnect(IStreamClient* pClient, uint8_t bFull)
{
    KST_MARK(m_ControlMarker);
    if (pClient == nullptr) {
        KST_FAILED();
        return 3;
    }
    // A full disconnect first ends a queued or running recovery. This happens outside the
    // operation lock: the removal waits for a recovery that runs now, and a recovery
    // takes that lock. Whatever the state, nothing of the old recovery stays queued.
    uint32_t dwBefore = m_State.GetStatus();
    if (bFull != 0) {
        KST_MARK(m_ControlMarker);
        m_State.CancelRecovery(m_pReconnect, STATE_DISCONNECTED);
    }

    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    KST_MARK(m_ControlMarker);
    if (bFull == 0)
        dwBefore = m_State.GetStatus();
    if (dwBefore == STATE_DISCONNECTED && m_bMediaClientHeld == 0) {
        if (bFull != 0) {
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

    if (bFull != 0) {
        KST_MARK(m_ControlMarker);
        if (RequestDisconnect(pClient) != 0)
            KST_FAILED();
        m_bStarted.store(0);
        m_bCallbackRegistered.store(0);
    }

    KST_MARK(m_ControlMarker);
    ReleaseMediaClient(pClient, 1);
    m_dwReceivedBytes.store(0);
    KST_MARK(m_ControlMarker);
    return 0;
}

void CRealStream::ReleaseMediaClient(IStreamClient* pClient, uint8_t bStop)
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

uint32_t CRealStream::Start(IStreamClient* pClient)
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

uint32_t CRealStream::Stop(IStreamClient* pClient)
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

uint32_t CRealStream::SetHandle(uint32_t dwHandle)
{
    m_dwHandle.store(dwHandle);
    return 0;
}

uint32_t CRealStream::SetFrameCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData)
{
    m_dwFrameUserData.store(dwUserData);
    m_pfnFrameCallback.store(pfnCallback);
    m_bCallbackRegistered.store(1);
    return 0;
}

uint32_t CRealStream::SetRawCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData)
{
    m_dwRawUserData.store(dwUserData);
    m_pfnRawCallback.store(pfnCallback);
    m_bCallbackRegistered.store(1);
    return 0;
}

uint32_t CRealStream::GetInfo(tagRealStreamInfo** ppInfo)
{
    if (ppInfo == nullptr)
        return 4;
    *ppInfo = &m_Info;
    return 0;
}

uint32_t CRealStream::SetPacketLostInfo(uint8_t bOn)
{
    m_bPacketLostInfo.store(bOn);
    return 0;
}

uint32_t CRealStream::GetState(uint8_t* pbStarted, uint32_t* pdwHandle, uint32_t* pdwReceived,
                               tagRealStreamInfo* pInfo)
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

uint32_t CRealStream::GetBlockState(ZEP_System::tagStateLine* pControl, ZEP_System::tagStateLine* pReceive)
{
    if (pControl != nullptr)
        *pControl = m_ControlMarker;
    if (pReceive != nullptr)
        *pReceive = m_ReceiveMarker;
    return 0;
}

// ---- the media path -------------------------------------------------------------------------

uint32_t CRealStream::ReceiveMediaStream(IMediaPacketBase* pDepict, tagMediaData* pData, IMediaSession* pSession)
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

    // A payload is given when it has a data pointer; a block without one counts as none.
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
        RealFrameCallBack pfnRaw = m_pfnRawCallback.load();
        const uint8_t* pRaw = nullptr;
        uint32_t dwRawLength = 0;
        if (pfnRaw != nullptr && bPayload &&
            RealStreamRawPayload(stInfo.dwFrameType, pData->pData, dwLength, &pRaw, &dwRawLength)) {
            KST_MARK(m_ReceiveMarker);
            stInfo.pData = pRaw;
            stInfo.dwLength = dwRawLength;
            pfnRaw(dwHandle, &stInfo, m_dwRawUserData.load());
        }
        m_bInHostCallback.store(0);
    }
    KST_MARK(m_ReceiveMarker);
    return 0;
}

uint32_t CRealStream::CheckPacketSerial(const CMediaPacketRealStreamDepict& depict)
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

uint32_t CRealStream::SessionDisconnect(IMediaSession* pSession)
{
    (void)pSession;
    return NotifyReconnect("Disconnect Reconnect:");
}

uint32_t CRealStream::CheckDeath()
{
    if (m_bInHostCallback.load() != 0) {
        ZEP_System::Trace(
            "[Brannock] The stream:%d channel:%d userdata:%d death, but application dispose stream no return.\n",
            static_cast<int32_t>(m_dwHandle.load()), static_cast<int32_t>(m_Info.stPara.dwChannel),
            static_cast<int32_t>(m_dwFrameUserData.load()));
        return 1;
    }
    // The keep-alive forgets the stream on this 0 whether or not the scheduler took it:
    // the joined mark and the keep-alive's list always agree, and a later Start joins
    // again.
    m_bKeepAliveJoined.store(0);
    if (NotifyReconnect("Death Reconnect:") != 0)
        KST_FAILED();
    return 0;
}

uint32_t CRealStream::NotifyReconnect(const char* pszPrefix)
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
    stParameter.m_eType = eReconnectRealStream;
    stParameter.m_dwID = 0;
    stParameter.m_dwIndex = m_dwHandle.load();
    stParameter.m_adwUserData[0] = m_bStarted.load() != 0 ? 1 : 0;
    if (m_State.QueueRecovery(m_pReconnect, dwState, STATE_RECONNECTING, &stParameter) != 0) {
        // Taken down or queued by another thread meanwhile: nothing to do.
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

uint32_t CRealStream::RequestConnect(IStreamClient* pClient)
{
    ZEP_NWRealStream::CPacketRealStreamCreateRequest cRequest;
    ZEP_NWRealStream::CPacketRealStreamCreateReply cReply;
    cRequest.m_dwChannel = m_Info.stPara.dwChannel;
    cRequest.m_dwMode = m_Info.stPara.dwMode;
    cRequest.m_dwType = m_Info.stPara.dwType;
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

uint32_t CRealStream::RequestStart(IStreamClient* pClient)
{
    ZEP_NWRealStream::CPacketRealStreamStartRequest cRequest;
    ZEP_NWRealStream::CPacketRealStreamStartReply cReply;
    cRequest.m_dwMediaSession = m_Info.dwMediaSession;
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

uint32_t CRealStream::RequestStop(IStreamClient* pClient)
{
    ZEP_NWRealStream::CPacketRealStreamStopRequest cRequest;
    ZEP_NWRealStream::CPacketRealStreamStopReply cReply;
    cRequest.m_dwMediaSession = m_Info.dwMediaSession;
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

uint32_t CRealStream::RequestDisconnect(IStreamClient* pClient)
{
    ZEP_NWRealStream::CPacketRealStreamDestroyRequest cRequest;
    ZEP_NWRealStream::CPacketRealStreamDestroyReply cReply;
    cRequest.m_dwMediaSession = m_Info.dwMediaSession;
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

} // namespace ZEP_ApplicationLayer
