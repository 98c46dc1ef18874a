/*
 * Runs one talk-back: the device is asked to create it, a TCP media connection is opened and bound
 * to it, and a sender is started on the session. Outgoing blocks go through that sender; incoming
 * ones go from the media connection straight to the host's callback. The connect, disconnect,
 * start and stop calls share one recursive operation lock, while the callback pair has a lock of
 * its own. A stream must be connected before it is started. A lost session queues a recovery,
 * which later calls Disconnect, Connect and, if the stream was running, Start on the same object.
 */
#include "voicestream.h"

#include <cstring>

#include "globalobject.h"
#include "kestrionservice.h"
#include "streamjob.h"
#include "trace.h"
#include "voicestreampacketdefine.h"

using ZEP_NWCommunicationEngine::IMediaClient;
using ZEP_NWCommunicationEngine::IMediaPacketBase;
using ZEP_NWCommunicationEngine::IMediaSession;
using ZEP_NWCommunicationEngine::tagMediaData;
using ZEP_NWRealStream::CMediaPacketVoiceStreamDepict;

namespace ZEP_ApplicationLayer {

namespace {

constexpr uint32_t kMediaTypeVoice = 3;
constexpr uint32_t kTransportTCP = 1;
constexpr uint32_t kVoiceKind = 2;
// A create reply with this flag counts as a failure even when its result word is 0. The reply
// object also starts out with this value.
constexpr uint32_t kNoMediaFlag = 0xFFFFFFFFu;

// One request and its reply: the call's code when it fails, 1 when the reply's result
// word is not 0, else 0. The failure lines name the requester (site).
template <class TReply>
uint32_t CallForResult(const tagStreamLogSite& site, IStreamClient* pClient,
                       ZEP_NWCommunicationEngine::IPacketBase* pRequest, uint32_t TReply::*pResultWord)
{
    // The member pointer lets the requests share this code although the destroy reply keeps its
    // result in m_dwCmdReply and the start and stop replies in m_dwResult.
    TReply cReply;
    const uint32_t dwResult = StreamCallDevice(site, pClient, pRequest, &cReply);
    if (dwResult != 0) {
        StreamSiteFailed(site, __LINE__);
        return dwResult;
    }
    if (cReply.*pResultWord != 0) {
        StreamSiteFailed(site, __LINE__);
        return 1;
    }
    return 0;
}

} // namespace

CVoiceStream::CVoiceStream()
    : m_State(STATE_IDLE), m_dwMediaClient(0), m_bMediaClientHeld(0), m_dwHandle(0), m_Callback{nullptr, 0},
      m_pSession(nullptr), m_pReconnect(nullptr)
{
    // Also zeroes m_Info, which the initializer list leaves out.
    Reset();
}

CVoiceStream::~CVoiceStream()
{
    Reset();
}

void CVoiceStream::Reset()
{
    // Only forgets what the stream held: no request is sent and no media client is destroyed, so a
    // connected stream has to go through Disconnect first.
    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    m_State.CancelRecovery(nullptr, STATE_IDLE); // state 1, reconnect id 0
    m_dwMediaClient = 0;
    m_bMediaClientHeld = 0;
    m_dwHandle.store(0);
    {
        std::lock_guard<std::mutex> callback(m_CallbackLock);
        m_Callback = tagCallbackPair{nullptr, 0};
    }
    std::memset(&m_Info, 0, sizeof m_Info);
    m_pSession.store(nullptr);
}

bool CVoiceStream::IsReceiveThread() const
{
    // True while this thread is inside the host callback that ReceiveMediaStream makes for this
    // very stream.
    return CReceiveScope::IsInside(this);
}

bool CVoiceStream::LockOperation(std::unique_lock<std::recursive_mutex>* pGuard)
{
    // The receive thread may only try the lock: its holder can be a disconnect that waits for this
    // thread to come back, and blocking here would leave both waiting. Other threads wait their
    // turn. On false the caller gives up with code 1.
    if (IsReceiveThread())
        return pGuard->try_lock();
    pGuard->lock();
    return true;
}

// ---- connect and disconnect ---------------------------------------------------------------

uint32_t CVoiceStream::Connect(IStreamClient* pClient, uint32_t dwHandle, const tagVoiceStreamPara* pPara)
{
    // Each step that fails undoes the ones before it. The codes are 3 for no client, 4 for no
    // parameters, 8 when no media client can be made and 1 for the rest.
    if (pClient == nullptr) {
        KST_FAILED();
        return 3;
    }
    if (pPara == nullptr) {
        KST_FAILED();
        return 4;
    }
    // Created unlocked so that LockOperation can choose between waiting and trying; the guard
    // still unlocks on every return.
    std::unique_lock<std::recursive_mutex> guard(m_OperationLock, std::defer_lock);
    if (!LockOperation(&guard)) {
        KST_FAILED();
        return 1;
    }
    uint32_t dwIndex = 0;
    if (pClient->CreateMediaClient(&dwIndex) != 0) {
        KST_FAILED();
        return 8;
    }
    m_dwMediaClient = dwIndex;
    m_bMediaClientHeld = 1;
    m_Info.dwMediaClient = dwIndex;
    // Kept beyond this call: the create request and Send read the channel from it, and a recovery
    // connects again with this copy.
    m_Info.stPara = *pPara;
    // Stored before the media client starts, because a block may arrive at once and the callback
    // is given this handle.
    m_dwHandle.store(dwHandle);

    if (RequestConnect(pClient) != 0) {
        KST_FAILED();
        // The create request failed, so no destroy request is sent. The media client was not
        // started either, hence no stop. The caller gets 1 even where RequestConnect returned 17.
        ReleaseMediaClient(pClient, 0);
        m_dwMediaClient = 0;
        return 1;
    }

    tagStreamMediaAddress stAddress;
    std::memset(&stAddress, 0, sizeof stAddress);
    if (pClient->GetMediaAddress(&stAddress) != 0) {
        KST_FAILED();
        return ConnectCleanup(pClient, 1);
    }
    // A text that fills the whole array would have no end mark, and a reader of the string would
    // run past it.
    stAddress.szAddress[sizeof stAddress.szAddress - 1] = '\0';

    IMediaClient* pMediaClient = pClient->MediaClient(m_dwMediaClient);
    // Has to follow RequestConnect, which fills in the media flag that ties this connection to the
    // device's talk-back. Passing this makes the stream the receiver of the connection's events.
    if (pMediaClient == nullptr ||
        pMediaClient->Start(stAddress.szAddress, stAddress.dwTCPPort, m_Info.dwMediaFlag, kMediaTypeVoice, this,
                            kTransportTCP) != 0) {
        KST_FAILED();
        return ConnectCleanup(pClient, 1);
    }

    IMediaSession* pSession = nullptr;
    if (pMediaClient->GetSession(&pSession) != 0 || pSession == nullptr) {
        KST_FAILED();
        // The media client runs from here on, so it is stopped before ConnectCleanup, which
        // destroys it without a stop.
        if (pMediaClient->Stop() != 0)
            KST_FAILED();
        return ConnectCleanup(pClient, 1);
    }
    // A session pointer that is not null is what Start takes as proof of a connection, so it is
    // cleared again if the sender fails.
    m_pSession.store(pSession);
    if (m_Sender.Start(pSession) != 0) {
        KST_FAILED();
        m_pSession.store(nullptr);
        if (pMediaClient->Stop() != 0)
            KST_FAILED();
        return ConnectCleanup(pClient, 1);
    }

    // Reconnect id 0 and state 2 as one step; a recovery that queued this stream is done.
    const uint32_t dwQueued = m_State.GetReconnectID();
    // A first connect has id 0 and takes the cancel path with no scheduler. A recovery's connect
    // completes the id it was queued under, and falls back to the same cancel if that is refused.
    if (dwQueued == 0 || m_State.CompleteRecovery(dwQueued, STATE_CONNECTED) != 0)
        m_State.CancelRecovery(nullptr, STATE_CONNECTED);
    return 0;
}

uint32_t CVoiceStream::ConnectCleanup(IStreamClient* pClient, uint32_t dwResult)
{
    // For failures after the device has created the talk-back and while no media client is
    // running. The given code is returned unchanged so that callers can end in one line.
    RequestDisconnect(pClient); // its result is not looked at
    ReleaseMediaClient(pClient, 0);
    m_dwMediaClient = 0;
    return dwResult;
}

void CVoiceStream::ReleaseMediaClient(IStreamClient* pClient, uint8_t bStop)
{
    // The held flag decides, not the index, so a second release does nothing. A failed stop is
    // logged and the client is destroyed all the same.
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

uint32_t CVoiceStream::Disconnect(IStreamClient* pClient, uint8_t bRemove)
{
    // The remove flag is 1 for a final removal and 0 when a recovery takes the old connection
    // down. A recovery must not pass 1: the cancel would wait for the recovery that is running,
    // which is itself, and would drop the id that Connect completes.
    if (pClient == nullptr) {
        KST_FAILED();
        return 3;
    }
    // With the remove flag a queued reconnection goes first, whatever the state (also
    // in state 3, where a failed recovery leaves the stream). This happens outside the
    // operation lock: the removal waits for a recovery that runs now, and a recovery
    // takes that lock.
    if (bRemove != 0)
        m_State.CancelRecovery(m_pReconnect != nullptr ? m_pReconnect : &GetGlobalObject().GetReconnect(),
                               STATE_DISCONNECTED);

    std::unique_lock<std::recursive_mutex> guard(m_OperationLock, std::defer_lock);
    if (!LockOperation(&guard)) {
        KST_FAILED();
        return 1;
    }
    // Nothing is connected: state 3 and done (a second Disconnect, or one after a failed
    // recovery).
    m_State.SetStatus(STATE_DISCONNECTED);
    // With state 3 set before the teardown, a session end reported during it is ignored by
    // SessionDisconnect instead of queuing a recovery. With the session cleared, a later Start
    // returns 12.
    m_pSession.store(nullptr);
    if (m_bMediaClientHeld == 0)
        return 0;

    // The sender goes first, since its thread sends on the session of the media client destroyed
    // below. A step that fails is logged and the rest still runs, so the result is 0.
    if (m_Sender.Stop() != 0)
        KST_FAILED();
    if (RequestDisconnect(pClient) != 0)
        KST_FAILED();
    ReleaseMediaClient(pClient, 1);
    m_dwMediaClient = 0;
    return 0;
}

// ---- start and stop -----------------------------------------------------------------------

uint32_t CVoiceStream::Start(IStreamClient* pClient)
{
    if (pClient == nullptr) {
        KST_FAILED();
        return 3;
    }
    std::unique_lock<std::recursive_mutex> guard(m_OperationLock, std::defer_lock);
    if (!LockOperation(&guard)) {
        KST_FAILED();
        return 1;
    }
    // Without a session there is no connection to start: 12 tells this apart from a refusal by the
    // device, which gives 1.
    if (m_pSession.load() == nullptr) {
        KST_FAILED();
        return 12;
    }
    if (RequestStart(pClient) != 0) {
        KST_FAILED();
        return 1;
    }
    // Set only after the device has agreed. Broadcast picks its streams by this state, and
    // SessionDisconnect records it so that a recovery starts the stream again.
    m_State.SetStatus(STATE_STARTED);
    return 0;
}

uint32_t CVoiceStream::Stop(IStreamClient* pClient)
{
    if (pClient == nullptr) {
        KST_FAILED();
        return 3;
    }
    std::unique_lock<std::recursive_mutex> guard(m_OperationLock, std::defer_lock);
    if (!LockOperation(&guard)) {
        KST_FAILED();
        return 1;
    }
    // Set before the request and kept if it fails, so Broadcast skips the stream whatever the
    // device answers.
    m_State.SetStatus(STATE_STOPPED);
    if (RequestStop(pClient) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CVoiceStream::CheckStarted()
{
    // A result code, not a truth value: 0 means started.
    return m_State.GetStatus() == STATE_STARTED ? 0 : 1;
}

// ---- audio ------------------------------------------------------------------------------------

uint32_t CVoiceStream::Send(CMediaPacketVoiceStreamDepict* pDepict, tagVoiceData* pBlock)
{
    if (pDepict == nullptr || pBlock == nullptr) {
        KST_FAILED();
        return 1;
    }
    // Overwrites the caller's depict. Broadcast passes one depict to several streams, which works
    // because the sender queues a copy. No operation lock is taken here; the sender itself refuses
    // blocks while it is not running.
    pDepict->m_dwChannel = m_Info.stPara.dwChannel;
    return m_Sender.Send(pDepict, pBlock);
}

uint32_t CVoiceStream::SetCallback(VoiceStreamCallBack pfnCallback, uint32_t dwUserData)
{
    // Function and user data change together, so the receive thread cannot pair a new function
    // with old data. A null function turns delivery off.
    std::lock_guard<std::mutex> guard(m_CallbackLock);
    m_Callback = tagCallbackPair{pfnCallback, dwUserData};
    return 0;
}

CVoiceStream::tagCallbackPair CVoiceStream::GetCallback() const
{
    std::lock_guard<std::mutex> guard(m_CallbackLock);
    return m_Callback;
}

uint32_t CVoiceStream::GetInfo(tagVoiceStreamInfo** ppInfo)
{
    // Hands out the live member, not a copy. Connect writes to it, so a caller that reconnects has
    // to copy the parameters first, as the recovery does.
    if (ppInfo == nullptr)
        return 4;
    *ppInfo = &m_Info;
    return 0;
}

uint32_t CVoiceStream::ReceiveMediaStream(IMediaPacketBase* pDepict, tagMediaData* pData, IMediaSession* pSession)
{
    (void)pDepict; // its fields are not read
    (void)pSession;
    // Works on a copy, so the callback lock is free during the host call and the host may set
    // another callback from inside it.
    const tagCallbackPair stCallback = GetCallback();
    if (stCallback.pfnCallback == nullptr)
        return 0; // no callback yet: the block is dropped
    tagVoiceData stBlock{nullptr, 0};
    if (pData != nullptr) {
        stBlock.pData = pData->pData;
        // A null pointer goes to the host with length 0 whatever the packet says: null with 160
        // becomes null with 0. With no data at all the host is still called, with an empty block.
        stBlock.dwLength = pData->pData != nullptr ? pData->dwLength : 0;
    }
    // Marks this thread for IsReceiveThread during the host call, so that calls made from the
    // callback do not block on the operation lock.
    CReceiveScope mark(this);
    return CallHost(stCallback.pfnCallback, m_dwHandle.load(), kVoiceKind, &stBlock, stCallback.dwUserData);
}

uint32_t CVoiceStream::SessionDisconnect(IMediaSession* pSession)
{
    (void)pSession;
    // Read once, then used both as the state to restore and as the state the queuing expects. The
    // operation lock is not taken.
    const uint32_t dwState = m_State.GetStatus();
    if (dwState == STATE_DISCONNECTED || dwState == STATE_RECONNECTING)
        return 0;
    ZEP_System::Trace("CVoiceStream::SessionDisconnect(IMediaSession *pMedia) m_eStatus : %d\n",
                      static_cast<int32_t>(dwState));
    tagReconnectParameter stParameter;
    std::memset(&stParameter, 0, sizeof stParameter);
    stParameter.m_eType = eReconnectVoiceStream;
    stParameter.m_dwID = 0;
    // The recovery finds the stream again through its handle, so no pointer to the stream is
    // queued.
    stParameter.m_dwIndex = m_dwHandle.load();
    // Tells the recovery how far to go: from STATE_STARTED it connects and starts, from
    // STATE_CONNECTED it only connects.
    stParameter.m_adwUserData[0] = dwState;
    MarkRecoverEntry(&stParameter); // a handle not in use leaves an entry the recovery drops
    IReconnect* pReconnect = m_pReconnect != nullptr ? m_pReconnect : &GetGlobalObject().GetReconnect();
    // Queued and state 7 in one step, only from the state just read.
    if (m_State.QueueRecovery(pReconnect, dwState, STATE_RECONNECTING, &stParameter) != 0) {
        // The state may have changed between the read above and the queuing; only a change to
        // another state than these two is a failure.
        const uint32_t dwNow = m_State.GetStatus();
        if (dwNow == STATE_DISCONNECTED || dwNow == STATE_RECONNECTING)
            return 0; // taken down or queued by another thread meanwhile
        KST_FAILED();
        return 1;
    }
    return 0;
}

// ---- the requests -------------------------------------------------------------------------

uint32_t CVoiceStream::RequestConnect(IStreamClient* pClient)
{
    ZEP_StreamPacket::CPacketVoiceStreamCreateRequest cRequest;
    cRequest.m_dwChannel = m_Info.stPara.dwChannel;
    cRequest.m_dwVoiceMode = m_Info.stPara.dwVoiceMode;
    cRequest.m_dwTransferMode = m_Info.stPara.dwTransferMode;
    ZEP_StreamPacket::CPacketVoiceStreamCreateReply cReply;
    const uint32_t dwResult = StreamCallDevice(KST_STREAM_SITE, pClient, &cRequest, &cReply);
    if (dwResult != 0) {
        KST_FAILED();
        return dwResult;
    }
    // A refusal, or a reply that names no talk-back (the media connection could not be
    // bound to it).
    if (cReply.m_dwCmdReply != 0 || cReply.m_dwMediaFlag == kNoMediaFlag) {
        KST_FAILED();
        return 17;
    }
    // Written on success only. The media client and the later start, stop and destroy requests
    // name the talk-back by it.
    m_Info.dwMediaFlag = cReply.m_dwMediaFlag;
    return 0;
}

uint32_t CVoiceStream::RequestDisconnect(IStreamClient* pClient)
{
    ZEP_StreamPacket::CPacketVoiceStreamDestroyRequest cRequest;
    cRequest.m_dwMediaFlag = m_Info.dwMediaFlag;
    return CallForResult(KST_STREAM_SITE, pClient, &cRequest,
                         &ZEP_StreamPacket::CPacketVoiceStreamDestroyReply::m_dwCmdReply);
}

uint32_t CVoiceStream::RequestStart(IStreamClient* pClient)
{
    ZEP_StreamPacket::CPacketVoiceStreamStartRequest cRequest;
    // The same value that the destroy request sends as its media flag.
    cRequest.m_dwMediaSession = m_Info.dwMediaFlag;
    return CallForResult(KST_STREAM_SITE, pClient, &cRequest,
                         &ZEP_StreamPacket::CPacketVoiceStreamStartReply::m_dwResult);
}

uint32_t CVoiceStream::RequestStop(IStreamClient* pClient)
{
    ZEP_StreamPacket::CPacketVoiceStreamStopRequest cRequest;
    cRequest.m_dwMediaSession = m_Info.dwMediaFlag;
    return CallForResult(KST_STREAM_SITE, pClient, &cRequest,
                         &ZEP_StreamPacket::CPacketVoiceStreamStopReply::m_dwResult);
}

} // namespace ZEP_ApplicationLayer
