/*
 * Carries the shared life of a live stream: connect, start, receive, stop, disconnect and recover.
 * ConnectOnDevice creates a media client and leaves the device dialogue to RequestConnect;
 * OpenMedia then needs that client, and StartStream asks for data and joins the keep-alive.
 * ReceiveMediaStream feeds the host's callbacks and refreshes the keep-alive, while a lost session
 * or a silent stream leads to a reconnect request. Start, stop and the teardown share
 * m_OperationLock, and m_State decides whether a recovery may be queued. The markers record the
 * last step passed, so a blocked thread can be located.
 */
#include "streambase.h"

#include <cstring>

#include "realstream.h"
#include "remotedesktoprealstream.h"
#include "streamjob.h"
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
// The line is the one where the macro stands, while the file and function names come from the site
// the caller handed down.
#define KST_SITE_FAILED(site) StreamSiteFailed((site), __LINE__)

namespace ZEP_ApplicationLayer {

namespace {

constexpr uint32_t kMediaTypeLive = 2;
constexpr uint32_t kTransportRTP = 2;

} // namespace

void StreamSiteFailed(const tagStreamLogSite& site, int32_t nLine)
{
    ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", site.pszFile, ZEP_System::CFuncName(site.pszFunction).c_str(),
                      nLine, "Failed");
}

void StreamSiteTraceU32(const tagStreamLogSite& site, int32_t nLine, uint32_t dwValue)
{
    ZEP_System::Trace("[Velmarkit] %s %s %d %u.\n", site.pszFile, ZEP_System::CFuncName(site.pszFunction).c_str(),
                      nLine, static_cast<unsigned>(dwValue));
}

// Sends one request over the client's command session and waits for the outcome of Call. A missing
// session gives 1; a failed call gives its own code unchanged, so the caller can tell what Call
// reported.
uint32_t StreamCallDevice(const tagStreamLogSite& site, IStreamClient* pClient, IPacketBase* pRequest,
                          IPacketBase* pReply)
{
    ICommandSession* pSession = nullptr;
    if (pClient->GetCommandSession(&pSession) != 0 || pSession == nullptr) {
        KST_SITE_FAILED(site);
        return 1;
    }
    const uint32_t dwResult = pSession->Call(pRequest, pReply);
    if (dwResult != 0) {
        KST_SITE_FAILED(site);
        return dwResult;
    }
    return 0;
}

// ---- set-up and the host's settings ---------------------------------------------------------

template <class TInterface, class TInfo, class TPara>
TStreamBase<TInterface, TInfo, TPara>::TStreamBase()
    : m_State(STATE_IDLE), m_bStarted(0), m_bCallbackRegistered(0), m_bPacketLostInfo(0), m_bKeepAliveJoined(0),
      m_bInHostCallback(0), m_pClient(nullptr), m_dwMediaClient(0), m_bMediaClientHeld(0), m_dwHandle(0),
      m_dwReceivedBytes(0), m_dwLastSerial(0), m_dwFrameUserData(0), m_dwRawUserData(0), m_pfnFrameCallback(nullptr),
      m_pfnRawCallback(nullptr), m_pKeepAlive(nullptr), m_pReconnect(nullptr)
{
    ResetStream();
}

template <class TInterface, class TInfo, class TPara>
TStreamBase<TInterface, TInfo, TPara>::~TStreamBase()
{
}

template <class TInterface, class TInfo, class TPara>
void TStreamBase<TInterface, TInfo, TPara>::SetServices(KeepAlive* pKeepAlive, IReconnect* pReconnect)
{
    m_pKeepAlive = pKeepAlive;
    m_pReconnect = pReconnect;
}

// Clears fields only. A media client that is still held is not stopped or destroyed here, so
// DisconnectStream has to come first. The services given to SetServices stay in place.
template <class TInterface, class TInfo, class TPara>
void TStreamBase<TInterface, TInfo, TPara>::ResetStream()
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
    m_dwFrameUserData.store(0);
    m_dwRawUserData.store(0);
    m_pfnFrameCallback.store(nullptr);
    m_pfnRawCallback.store(nullptr);
    std::memset(&m_Info, 0, sizeof m_Info);
}

template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::SetHandle(uint32_t dwHandle)
{
    m_dwHandle.store(dwHandle);
    return 0;
}

template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::SetFrameCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData)
{
    // The user data is stored before the function because ReceiveMediaStream loads the function
    // first; on a first registration the callback therefore cannot run with user data that is not
    // yet set.
    m_dwFrameUserData.store(dwUserData);
    m_pfnFrameCallback.store(pfnCallback);
    m_bCallbackRegistered.store(1);
    return 0;
}

template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::SetRawCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData)
{
    m_dwRawUserData.store(dwUserData);
    m_pfnRawCallback.store(pfnCallback);
    // One mark serves both callbacks, and it is set for a null function too. ReceiveMediaStream
    // therefore tests each pointer again before calling it.
    m_bCallbackRegistered.store(1);
    return 0;
}

// Gives out the address of the live m_Info, not a copy, so what the caller writes changes the
// stream itself and the pointer is valid only as long as the stream. GetState fills a copy
// instead.
template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::GetInfo(TInfo** ppInfo)
{
    if (ppInfo == nullptr)
        return 4;
    *ppInfo = &m_Info;
    return 0;
}

template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::SetPacketLostInfo(uint8_t bOn)
{
    m_bPacketLostInfo.store(bOn);
    return 0;
}

template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::GetState(uint8_t* pbStarted, uint32_t* pdwHandle,
                                                         uint32_t* pdwReceived, TInfo* pInfo)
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

template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::GetBlockState(ZEP_System::tagStateLine* pControl,
                                                              ZEP_System::tagStateLine* pReceive)
{
    if (pControl != nullptr)
        *pControl = m_ControlMarker;
    if (pReceive != nullptr)
        *pReceive = m_ReceiveMarker;
    return 0;
}

// ---- the media connection -------------------------------------------------------------------

template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::ConnectOnDevice(const tagStreamLogSite& site, IStreamClient* pClient,
                                                                const TPara* pPara)
{
    KST_MARK(m_ControlMarker);
    if (pClient == nullptr) {
        KST_SITE_FAILED(site);
        return 3;
    }
    if (pPara == nullptr) {
        KST_SITE_FAILED(site);
        return 4;
    }
    KST_MARK(m_ControlMarker);
    uint32_t dwIndex = 0;
    if (pClient->CreateMediaClient(&dwIndex) != 0) {
        KST_SITE_FAILED(site);
        return 8;
    }
    // The index and the held mark are set before RequestConnect, so that the connect step can use
    // the media client and a failure can give it back.
    m_dwMediaClient = dwIndex;
    m_bMediaClientHeld = 1;
    m_Info.dwMediaClient = dwIndex;
    m_Info.stPara = *pPara;
    m_pClient.store(pClient);
    m_bKeepAliveJoined.store(0);

    KST_MARK(m_ControlMarker);
    const uint32_t dwResult = RequestConnect(pClient);
    if (dwResult != 0) {
        KST_SITE_FAILED(site);
        // The device refused, so the media client just created is destroyed again; otherwise a
        // retry would create another beside it.
        DropMediaClient(site, pClient);
        return dwResult;
    }
    return 0;
}

// Starts the media client towards the device's media address. m_dwMediaClient must come from
// ConnectOnDevice, and m_Info.dwMediaSession must already be filled in, because both are used here
// as they stand.
template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::OpenMedia(const tagStreamLogSite& site, IStreamClient* pClient,
                                                          uint32_t dwTransport, IMediaClient** ppMediaClient)
{
    KST_MARK(m_ControlMarker);
    tagStreamMediaAddress stAddress;
    std::memset(&stAddress, 0, sizeof stAddress);
    if (pClient->GetMediaAddress(&stAddress) != 0) {
        KST_SITE_FAILED(site);
        return 1;
    }
    // Forces an end to the text even if the address fills the whole array.
    stAddress.szAddress[sizeof stAddress.szAddress - 1] = '\0';
    // Transport 2 takes the RTP port; any other value takes the TCP port.
    const uint32_t dwPort = dwTransport == kTransportRTP ? stAddress.dwRTPPort : stAddress.dwTCPPort;

    KST_MARK(m_ControlMarker);
    IMediaClient* pMediaClient = pClient->MediaClient(m_dwMediaClient);
    // Handed out before the start is tried, so the caller may receive a null pointer or a client
    // whose start failed, and must look at the result first.
    if (ppMediaClient != nullptr)
        *ppMediaClient = pMediaClient;
    const uint32_t dwResult =
        pMediaClient == nullptr ? 1
                                : pMediaClient->Start(stAddress.szAddress, dwPort, m_Info.dwMediaSession,
                                                      kMediaTypeLive, this, dwTransport);
    if (dwResult != 0) {
        KST_SITE_FAILED(site);
        return dwResult;
    }
    return 0;
}

template <class TInterface, class TInfo, class TPara>
void TStreamBase<TInterface, TInfo, TPara>::MarkConnected()
{
    KST_MARK(m_ControlMarker);
    // 0 means no packet seen yet, so the first packet of the new connection is not compared with a
    // serial from the old one.
    m_dwLastSerial.store(0);
    // A non-zero id means this connection ends a recovery, which is completed together with the
    // change of state. Without an id, or when the completion is refused, the state is set
    // directly.
    const uint32_t dwQueued = m_State.GetReconnectID();
    if (dwQueued == 0 || m_State.CompleteRecovery(dwQueued, STATE_CONNECTED) != 0)
        m_State.SetStatus(STATE_CONNECTED);
}

// Gives the media client back once: the held mark makes a second call do nothing. Failures of the
// stop or the destroy are logged but do not end the teardown, and the mark is cleared in either
// case.
template <class TInterface, class TInfo, class TPara>
void TStreamBase<TInterface, TInfo, TPara>::ReleaseMediaClient(const tagStreamLogSite& site, IStreamClient* pClient,
                                                               uint8_t bStop)
{
    if (m_bMediaClientHeld == 0)
        return;
    if (bStop != 0) {
        IMediaClient* pMediaClient = pClient->MediaClient(m_dwMediaClient);
        if (pMediaClient == nullptr || pMediaClient->Stop() != 0)
            KST_SITE_FAILED(site);
    }
    if (pClient->DestroyMediaClient(m_dwMediaClient) != 0)
        KST_SITE_FAILED(site);
    m_bMediaClientHeld = 0;
}

// Used when connecting failed. The client is destroyed without a Stop call, and the index is
// cleared.
template <class TInterface, class TInfo, class TPara>
void TStreamBase<TInterface, TInfo, TPara>::DropMediaClient(const tagStreamLogSite& site, IStreamClient* pClient)
{
    ReleaseMediaClient(site, pClient, 0);
    m_dwMediaClient = 0;
}

// Takes the connection down. With bFull set it also cancels recovery, closes the stream on the
// device and clears the started and callback marks; with bFull 0 those marks survive, so a later
// recovery still knows whether the stream was running.
template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::DisconnectStream(const tagStreamLogSite& site, IStreamClient* pClient,
                                                                 uint8_t bFull)
{
    KST_MARK(m_ControlMarker);
    if (pClient == nullptr) {
        KST_SITE_FAILED(site);
        return 3;
    }
    // A full disconnect first ends a queued or running recovery. This happens outside the
    // operation lock: the removal waits for a recovery that runs now, and a recovery
    // takes that lock. Whatever the state, nothing of the old recovery stays queued.
    uint32_t dwBefore = m_State.GetStatus();
    // The state was read before this on purpose. CancelRecovery is given STATE_DISCONNECTED, so a
    // stream caught in recovery without a media client would afterwards look finished, and the
    // early return below would skip CloseOnDevice.
    if (bFull != 0) {
        KST_MARK(m_ControlMarker);
        m_State.CancelRecovery(m_pReconnect, STATE_DISCONNECTED);
    }

    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    KST_MARK(m_ControlMarker);
    // A partial disconnect reads the state again, since another thread may have changed it while
    // this one waited for the lock.
    if (bFull == 0)
        dwBefore = m_State.GetStatus();
    // Both conditions are needed: a stream marked disconnected can still hold a media client, and
    // that one must go through the release below.
    if (dwBefore == STATE_DISCONNECTED && m_bMediaClientHeld == 0) {
        if (bFull != 0) {
            m_bStarted.store(0);
            m_bCallbackRegistered.store(0);
        }
        return 0;
    }
    // Set before the media client is stopped, because QueueReconnect ignores a stream in this
    // state. A session end caused by this teardown then queues no recovery.
    m_State.SetStatus(STATE_DISCONNECTED);
    // The exchange lets only the caller that finds the mark set remove the stream.
    // CheckStreamDeath may have cleared it already, and then there is nothing to remove.
    if (m_bKeepAliveJoined.exchange(0) != 0 && m_pKeepAlive != nullptr) {
        KST_MARK(m_ControlMarker);
        m_pKeepAlive->Remove(this);
    }

    if (bFull != 0) {
        KST_MARK(m_ControlMarker);
        CloseOnDevice(pClient);
        m_bStarted.store(0);
        m_bCallbackRegistered.store(0);
    }

    KST_MARK(m_ControlMarker);
    ReleaseMediaClient(site, pClient, 1);
    m_dwReceivedBytes.store(0);
    KST_MARK(m_ControlMarker);
    return 0;
}

// ---- start and stop ---------------------------------------------------------------------------

template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::StartStream(const tagStreamLogSite& site, IStreamClient* pClient)
{
    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    KST_MARK(m_ControlMarker);
    if (pClient == nullptr) {
        KST_SITE_FAILED(site);
        return 3;
    }
    // Cleared before the request, because packets may arrive before RequestStart returns; clearing
    // afterwards would lose their count and serial.
    m_dwLastSerial.store(0);
    m_dwReceivedBytes.store(0);
    m_bInHostCallback.store(0);
    KST_MARK(m_ControlMarker);
    if (RequestStart(pClient) != 0) {
        KST_SITE_FAILED(site);
        return 1;
    }
    KST_MARK(m_ControlMarker);
    // The service is tested first, so the joined mark is not set when there is no keep-alive to
    // join. The exchange keeps a repeated start from adding the stream twice.
    if (m_pKeepAlive != nullptr && m_bKeepAliveJoined.exchange(1) == 0)
        m_pKeepAlive->Add(this);
    m_bStarted.store(1);
    return 0;
}

// Ends the data but keeps the media client, so StartStream can follow without a new connect. If
// RequestStop fails, the stream still counts as stopped and has already left the keep-alive.
template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::StopStream(const tagStreamLogSite& site, IStreamClient* pClient)
{
    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    KST_MARK(m_ControlMarker);
    if (pClient == nullptr) {
        KST_SITE_FAILED(site);
        return 3;
    }
    m_bStarted.store(0);
    // Leaves the keep-alive before the device is asked to stop, so that the silence that follows
    // is not taken for the death of the stream.
    if (m_bKeepAliveJoined.exchange(0) != 0 && m_pKeepAlive != nullptr) {
        KST_MARK(m_ControlMarker);
        m_pKeepAlive->Remove(this);
    }
    KST_MARK(m_ControlMarker);
    if (RequestStop(pClient) != 0) {
        KST_SITE_FAILED(site);
        return 1;
    }
    m_dwReceivedBytes.store(0);
    return 0;
}

// ---- the media path -------------------------------------------------------------------------

template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::ReceiveMediaStream(IMediaPacketBase* pDepict, tagMediaData* pData,
                                                                   IMediaSession* pSession)
{
    (void)pSession;
    KST_MARK(m_ReceiveMarker);
    tagRealFrameInfo stInfo;
    std::memset(&stInfo, 0, sizeof stInfo);
    const CMediaPacketRealStreamDepict* pLive = dynamic_cast<const CMediaPacketRealStreamDepict*>(pDepict);
    // A packet of another kind leaves stInfo zeroed and skips the serial check, but its payload is
    // still counted and delivered.
    if (pLive != nullptr) {
        RealStreamFillFrame(*pLive, &stInfo);
        CheckPacketSerial(*pLive);
    }

    KST_MARK(m_ReceiveMarker);
    // Done for a block without payload too, as its arrival alone shows that the stream lives.
    if (m_bKeepAliveJoined.load() != 0 && m_pKeepAlive != nullptr)
        m_pKeepAlive->Refresh(this);

    // A payload is given when it has a data pointer; a block without one counts as none.
    const bool bPayload = pData != nullptr && (pData->pData != nullptr || pData->dwLength == 0);
    // A null data pointer with length 500 counts as 0 bytes and reaches no callback. A null
    // pointer with length 0 still passes as a payload, so the frame callback is called with an
    // empty frame.
    const uint32_t dwLength = bPayload ? pData->dwLength : 0;
    IStreamClient* pClient = m_pClient.load();
    if (pClient != nullptr)
        pClient->AddDataFlow(0, 0, dwLength);
    m_dwReceivedBytes.fetch_add(dwLength);

    KST_MARK(m_ReceiveMarker);
    if (m_bCallbackRegistered.load() != 0) {
        // Tells CheckStreamDeath that the host has control. While a callback does not return, no
        // further block gets through on this path, and the silence is not the device's doing.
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
        // The raw callback runs only if RealStreamRawPayload finds raw data in this frame type. It
        // gets the same header fields as the frame callback, with the pointer and length narrowed
        // to that part.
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

// Compares a packet's serial with the one expected after its predecessor. A gap is only logged,
// and the packet is still delivered.
template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::CheckSerial(const tagStreamLogSite& site,
                                                            const CMediaPacketRealStreamDepict& depict)
{
    const uint32_t dwSerial = depict.m_dwSerial;
    // The new serial is stored even when reporting is off or a gap was found. One gap is thus
    // reported once, and reporting can be switched on in mid-stream.
    const uint32_t dwLast = m_dwLastSerial.exchange(dwSerial);
    if (dwLast == 0)
        return 0;
    const uint32_t dwExpected = RealStreamExpectedSerial(dwLast);
    if (m_bPacketLostInfo.load() != 0 && dwExpected != dwSerial)
        ZEP_System::Trace("[Brannock] %s %s %d expect:%d real:%d packet lose.\n", site.pszFile,
                          ZEP_System::CFuncName(site.pszFunction).c_str(), __LINE__,
                          static_cast<int32_t>(dwExpected), static_cast<int32_t>(dwSerial));
    return 0;
}

// ---- death and reconnection -------------------------------------------------------------------

template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::SessionDisconnect(IMediaSession* pSession)
{
    (void)pSession;
    return NotifyReconnect("Disconnect Reconnect:");
}

// Answers whether the keep-alive may forget this silent stream: 1 keeps it listed because the host
// is still inside a callback, 0 lets it go and asks for a reconnect.
template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::CheckStreamDeath(const tagStreamLogSite& site)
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
        KST_SITE_FAILED(site);
    return 0;
}

// Queues one recovery for this stream. A stream that is disconnected or already reconnecting needs
// none, and that counts as success.
template <class TInterface, class TInfo, class TPara>
uint32_t TStreamBase<TInterface, TInfo, TPara>::QueueReconnect(const tagStreamLogSite& site,
                                                               eReconnectResourceType eType, const char* pszPrefix)
{
    const uint32_t dwState = m_State.GetStatus();
    if (dwState == STATE_DISCONNECTED || dwState == STATE_RECONNECTING)
        return 0;
    if (m_pReconnect == nullptr) {
        KST_SITE_FAILED(site);
        return 1;
    }
    tagReconnectParameter stParameter;
    std::memset(&stParameter, 0, sizeof stParameter);
    stParameter.m_eType = eType;
    stParameter.m_dwID = 0;
    // The entry carries the stream handle here, and MarkRecoverEntry looks the stream up by it, so
    // it must be filled in before that call.
    stParameter.m_dwIndex = m_dwHandle.load();
    stParameter.m_adwUserData[0] = m_bStarted.load() != 0 ? 1 : 0;
    MarkRecoverEntry(&stParameter); // a handle not in use leaves an entry the recovery drops
    // The state read above is passed along as the expected one, so the entry is queued only if no
    // other thread has changed it since. A refusal is a failure only if the state now shows
    // neither a teardown nor another recovery.
    if (m_State.QueueRecovery(m_pReconnect, dwState, STATE_RECONNECTING, &stParameter) != 0) {
        // Taken down or queued by another thread meanwhile: nothing to do.
        const uint32_t dwNow = m_State.GetStatus();
        if (dwNow == STATE_DISCONNECTED || dwNow == STATE_RECONNECTING)
            return 0;
        KST_SITE_FAILED(site);
        return 1;
    }
    ZEP_System::Trace("[Brannock] %s %s %d %s %d state:%d index:%d client:%d.\n", site.pszFile,
                      ZEP_System::CFuncName(site.pszFunction).c_str(), __LINE__, pszPrefix,
                      static_cast<int32_t>(m_State.GetReconnectID()),
                      static_cast<int32_t>(stParameter.m_adwUserData[0]), static_cast<int32_t>(stParameter.m_dwIndex),
                      static_cast<int32_t>(m_Info.dwMediaClient));
    return 0;
}

// The two stream kinds.
template class TStreamBase<IRealStream, tagRealStreamInfo, tagRealStreamPara>;
// The member bodies are compiled only for the kinds named here, so a further stream kind needs its
// own line or its users will not link.
template class TStreamBase<IRemoteDesktopRealStream, tagRemoteDesktopInfo, tagRemoteDesktopPara>;

} // namespace ZEP_ApplicationLayer
