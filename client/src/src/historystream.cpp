/*
 * Plays back recorded streams from a device. A create asks the device for a stream over the
 * command session, receives a media flag and starts a media connection with it; that connection
 * then calls ReceiveMediaStream, which passes frames to the host callback. A gate, closed after
 * create, holds the receive thread until a start opens it. Host calls are serialised by
 * m_OperationLock, while the receive thread works on atomics and the time lock. Create resets the
 * settings, so callback, handle and index must be set after it; destroy stops the connection
 * before it frees what the receive thread uses.
 */
#include "historystream.h"

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "client.h"
#include "clientmanager.h"
#include "globalobject.h"
#include "kestrionservice.h"
#include "streampacketdefine.h"
#include "trace.h"

using ZEP_ApplicationLayer::IStreamClient;
using ZEP_ApplicationLayer::tagDestroyParameter;
using ZEP_ApplicationLayer::tagStreamMediaAddress;
using ZEP_NWCommunicationEngine::ICommandSession;
using ZEP_NWCommunicationEngine::IMediaClient;
using ZEP_NWCommunicationEngine::IMediaPacketBase;
using ZEP_NWCommunicationEngine::IMediaSession;
using ZEP_NWCommunicationEngine::IPacketBase;
using ZEP_NWCommunicationEngine::tagMediaData;
using ZEP_NWRealStream::CMediaPacketHistoryStreamDepict;

namespace ZEP_StreamPacket {

namespace {

// Marks a number as not set. It lies above both limits below, so the range checks also refuse a
// stream that was reset.
constexpr uint32_t kUnset = 0xFFFFFFFFu;
// Exclusive limit: user numbers 0 to 511 are valid.
constexpr uint32_t kClientCount = 512;
// Exclusive limit as well: media client indexes 0 to 127 are valid, and -1 stands for none.
constexpr int32_t kMediaClientCount = 128;
// The device's reply code that makes CallWhileBusy send the request again instead of giving up.
constexpr uint32_t kBusy = 2;
constexpr uint32_t kTransportTCP = 1;
// A receive thread at the closed gate looks this often whether its stream or its media
// connection is going away.
constexpr uint32_t kGateSliceMs = 100;

class CGlobalHistoryClientLookup : public IHistoryClientLookup {
public:
    uint32_t Client(uint32_t dwUserNum, IStreamClient** ppClient) override
    {
        if (ppClient == nullptr || dwUserNum >= kClientCount)
            return 1;
        // The stream that asks is a member of this very client, and whoever drives the
        // stream holds that client (a host call its lease, a logout or stop the client
        // itself): the link outlives the lease taken here.
        ZEP_ApplicationLayer::CClientLease pClient = ZEP_ApplicationLayer::FindClient(dwUserNum);
        if (pClient == nullptr)
            return 1;
        *ppClient = pClient->GetStreamLink();
        return 0;
    }
};

CGlobalHistoryClientLookup g_GlobalHistoryClientLookup;

// The media connection is being stopped (its receive thread is about to be joined).
bool SessionStopping(IMediaSession* pSession)
{
    // For a null session or one of another class the cast gives nullptr, and the answer is then
    // "not stopping".
    const ZEP_NWCommunicationEngine::CMediaSession* pMedia =
        dynamic_cast<const ZEP_NWCommunicationEngine::CMediaSession*>(pSession);
    return pMedia != nullptr && pMedia->GetStatus() == ZEP_NWCommunicationEngine::CMediaSession::MEDIA_SESSION_STOPPED;
}

void CopyTime(ZEP_CommonPacket::CTimeInfo* pTarget, const tagHistoryTime& source)
{
    pTarget->Year = source.wYear;
    pTarget->Month = source.wMonth;
    pTarget->Day = source.wDay;
    pTarget->Hour = source.wHour;
    pTarget->Minute = source.wMinute;
    pTarget->Second = source.wSecond;
}

// The device's side of a refused create.
const char* CreateRefusalText(uint32_t dwCmdReply)
{
    // Codes without a text here, such as 1 or 9, give nullptr; the caller then leaves it at the
    // line with the number.
    switch (dwCmdReply) {
    case 2:
        return "In Server ClientID is Error, ClientManager Get Client Failed\n";
    case 3:
        return "In Server ClientManager Get Client Succeed, but pClient is NULL\n";
    case 4:
        return "In Server HistoryStreamRecvAction Create Failed, Resource Wear Out\n";
    case 5:
        return "In Server CallBack Create Failed, 32 Pkg Wear out or thread Wear out\n";
    case 6:
        return "In Server HistoryStreamManager Create Failed, Resource Wear Out\n";
    case 7:
        return "In Server MediaResourceManager CreateFlag Failed\n";
    case 8:
        return "In Server HistoryStreamManager Get HistoryStream Failed\n";
    default:
        return nullptr;
    }
}

} // namespace

// The operation lock as a host call takes it. On the stream's own receive thread (from
// its frame callback) it is only tried: a destroy or logout on another thread holds it
// while it waits for that very thread, so the call is refused with 1 instead of waiting.
class CHistoryStream::COperationGuard {
public:
    explicit COperationGuard(CHistoryStream& stream) : m_Guard(stream.m_OperationLock, std::defer_lock)
    {
        if (stream.IsReceiveThread())
            m_Guard.try_lock();
        else
            m_Guard.lock();
    }
    // Has to be asked before any stream state is touched. It can be false only on the receive
    // thread, since elsewhere the constructor waits until it has the lock.
    bool Held() const { return m_Guard.owns_lock(); }

private:
    std::unique_lock<std::recursive_mutex> m_Guard;
};

IHistoryClientLookup& GetGlobalHistoryClientLookup()
{
    return g_GlobalHistoryClientLookup;
}

// ---- set-up ----------------------------------------------------------------------------------

CHistoryStream::CHistoryStream()
    : m_nMediaClientIndex(-1), m_pfnCallback(nullptr), m_dwHandle(kUnset), m_dwUserData(kUnset), m_dwIndex(kUnset),
      m_dwUserNum(kUnset), m_pClient(nullptr), m_dwChannel(kUnset), m_dwStreamFlag(0), m_nGate(0),
      m_dwLifeState(LIFE_NEW), m_pLookup(nullptr), m_pDestroyer(nullptr),
      m_dwBusyIntervalMs(BUSY_INTERVAL_MS)
{
    for (auto& entry : m_apSyncStream)
        entry.store(nullptr);
    Reset();
}

// Gives back only the local signal and time lock. The device's stream and the media client are
// released by DestroyLocked, which has to run before the object goes.
CHistoryStream::~CHistoryStream()
{
    m_cSignal.destroy();
    m_TimeLock.destroy();
}

// The stream keeps these as plain, unowned pointers: they must outlive it and be set before other
// threads use it. A null selects the global lookup or the global destroyer.
void CHistoryStream::SetServices(IHistoryClientLookup* pLookup, ZEP_ApplicationLayer::IDestroyer* pDestroyer)
{
    m_pLookup = pLookup;
    m_pDestroyer = pDestroyer;
}

IHistoryClientLookup& CHistoryStream::Lookup() const
{
    return m_pLookup != nullptr ? *m_pLookup : GetGlobalHistoryClientLookup();
}

ZEP_ApplicationLayer::IDestroyer& CHistoryStream::Destroyer() const
{
    return m_pDestroyer != nullptr ? *m_pDestroyer : GetGlobalObject().GetDestroyer();
}

// Clears the settings of one playback but leaves the life state, the services and the busy
// interval alone. Because the life state survives, a disconnect reported after a destroy still
// finds LIFE_DESTROYED.
uint32_t CHistoryStream::Reset()
{
    m_nMediaClientIndex.store(-1);
    m_pfnCallback.store(nullptr);
    m_dwHandle.store(kUnset);
    m_dwUserData.store(kUnset);
    m_dwIndex.store(kUnset);
    m_dwUserNum.store(kUnset);
    m_pClient.store(nullptr);
    // Reset runs while no receive thread is inside the stream (before create, after the
    // media connection was stopped), and the time lock may not exist yet.
    std::memset(m_awCurrentTime, 0, sizeof m_awCurrentTime);
    for (auto& entry : m_apSyncStream)
        entry.store(nullptr);
    m_dwChannel.store(kUnset);
    m_dwStreamFlag.store(0);
    std::memset(&m_stFrameInfo, 0, sizeof m_stFrameInfo);
    m_nGate.store(0);
    std::memset(&m_stBeginTime, 0, sizeof m_stBeginTime);
    std::memset(&m_stEndTime, 0, sizeof m_stEndTime);
    return 0;
}

// ---- create ----------------------------------------------------------------------------------

uint32_t CHistoryStream::HistoryStreamCreate(uint32_t dwUserNum, const tagHistoryStreamPara* pPara,
                                             uint32_t dwTaskType)
{
    // Both creates take the same path; they differ in the request packet and in the trace text.
    return CreateWith<CPacketHistoryStreamCreate>(dwUserNum, pPara, dwTaskType, KST_STREAM_SITE,
                                                  "CHistoryStream::HistoryStreamCreate m_cSignal.create failed\n");
}

uint32_t CHistoryStream::HistoryStreamCreateMultiType(uint32_t dwUserNum, const tagHistoryStreamPara* pPara,
                                                      uint32_t dwTaskType)
{
    return CreateWith<CPacketHistoryStreamCreateMultiType>(
        dwUserNum, pPara, dwTaskType, KST_STREAM_SITE, "CHistoryStream::HistoryStreamCreateMultiType m_cSignal.create failed\n");
}

template <class TRequest>
uint32_t CHistoryStream::CreateWith(uint32_t dwUserNum, const tagHistoryStreamPara* pPara, uint32_t dwTaskType,
                                    const ZEP_ApplicationLayer::tagStreamLogSite& site, const char* pszSignalFailed)
{
    // Checked before the lock and before Reset, so a call with bad arguments returns 4 and leaves
    // a running stream undisturbed.
    if (pPara == nullptr || dwUserNum >= kClientCount) {
        ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);
        return 4;
    }
    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    Reset();
    m_nGate.store(0);
    // The signal must exist before the media connection starts, because the receive thread waits
    // on it at the closed gate.
    if (m_cSignal.create() != 0) {
        ZEP_System::Trace(pszSignalFailed);
        return 1;
    }

    IStreamClient* pClient = nullptr;
    uint32_t dwIndex = kUnset;
    bool bMediaClient = false;
    // Every failure from here gives back what the create took: the signal, and the media
    // client once there is one. A "Failed" line for nLine comes first (none for 0).
    auto fail = [&](int32_t nLine, uint32_t dwResult) {
        if (nLine != 0)
            ZEP_ApplicationLayer::StreamSiteFailed(site, nLine);
        // The lambda captures by reference, so it sees bMediaClient, pClient and dwIndex as they
        // are at the moment of failure. Testing bMediaClient first keeps the null pClient of the
        // early failures from being used.
        if (bMediaClient && pClient->DestroyMediaClient(dwIndex) != 0)
            ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);
        m_cSignal.destroy();
        return dwResult;
    };
    if (Lookup().Client(dwUserNum, &pClient) != 0) {
        ZEP_System::Trace("CHistoryStream::HistoryStreamCreate ClientManager Get Client : %d Failed\n",
                          static_cast<int32_t>(dwUserNum));
        return fail(0, 18);
    }
    if (pClient == nullptr)
        return fail(__LINE__, 18);
    SetUserNum(dwUserNum);
    // Kept so that DestroyWithOwnClient can tear the stream down, and ReceiveMediaStream can count
    // traffic, without a lookup.
    m_pClient.store(pClient);
    SetChannel(pPara->dwChannel);

    TRequest cRequest;
    ZEP_CommonPacket::CHistoryStreamPara& stPara = cRequest.m_HistoryStreamPara;
    stPara.DiskGroup = pPara->dwDiskGroup;
    stPara.Channel = pPara->dwChannel;
    stPara.EnableEndTime = pPara->dwEnableEndTime;
    CopyTime(&stPara.BeginTime, pPara->stBeginTime);
    CopyTime(&stPara.EndTime, pPara->stEndTime);
    stPara.StreamType = static_cast<uint32_t>(pPara->nStreamType);
    stPara.TransportType = static_cast<uint32_t>(pPara->nTransportType);
    stPara.StreamMediaType = static_cast<char>(pPara->cStreamMediaType);
    stPara.TaskType = dwTaskType;

    if (pClient->CreateMediaClient(&dwIndex) != 0) {
        ZEP_System::Trace("HistoryStream CreateMediaClient Failed\n");
        return fail(0, 8);
    }
    if (dwIndex >= static_cast<uint32_t>(kMediaClientCount)) {
        ZEP_System::Trace("HistoryStream CreateMediaClient Failed MediaIndex : %d\n", static_cast<int32_t>(dwIndex));
        return fail(0, 8);
    }
    m_nMediaClientIndex.store(static_cast<int32_t>(dwIndex));
    // From this line on, fail also hands the media client back.
    bMediaClient = true;
    IMediaClient* pMediaClient = pClient->MediaClient(dwIndex);
    if (pMediaClient == nullptr)
        return fail(__LINE__, 3);

    CPacketHistoryStreamCreateReply cReply;
    // The device is asked before the media connection is started, since the connection is opened
    // with the media flag from this reply.
    const uint32_t dwCall = Call(pClient, &cRequest, &cReply);
    if (dwCall != 0) {
        fail(0, dwCall);
        ZEP_System::Trace("CHistoryStream::HistoryStreamCreate Call Failed : %d\n", static_cast<int32_t>(dwCall));
        return dwCall;
    }
    // The device's code goes to the trace only; the caller gets 1 for any refusal.
    if (cReply.m_dwCmdReply != 0) {
        fail(0, 1);
        ZEP_System::Trace("CHistoryStream::HistoryStreamCreate Failed : %d\n", static_cast<int32_t>(cReply.m_dwCmdReply));
        const char* pszRefusal = CreateRefusalText(cReply.m_dwCmdReply);
        if (pszRefusal != nullptr)
            ZEP_System::Trace(pszRefusal);
        return 1;
    }
    const uint32_t dwMediaFlag = cReply.m_dwMediaFlag;
    // A reply that names no stream cannot be bound to a media connection.
    if (dwMediaFlag == kUnset)
        return fail(__LINE__, 1);

    IMediaSession* pSession = nullptr;
    if (pMediaClient->GetSession(&pSession) != 0 || pSession == nullptr)
        return fail(__LINE__, 1);
    // The media flag has no field in the stream. It lives in the media session, from where Prepare
    // and DestroyLocked read it back for later requests.
    if (pSession->SetUserData(dwMediaFlag) != 0)
        return fail(__LINE__, 1);
    tagStreamMediaAddress stAddress;
    std::memset(&stAddress, 0, sizeof stAddress);
    if (pClient->GetMediaAddress(&stAddress) != 0)
        return fail(__LINE__, 1);
    // Forces an end on the text, so an address that fills the whole array is still a valid string
    // for Start.
    stAddress.szAddress[sizeof stAddress.szAddress - 1] = '\0';

    const uint32_t dwStart =
        pMediaClient->Start(stAddress.szAddress, stAddress.dwTCPPort, dwMediaFlag, MEDIA_TYPE, this, kTransportTCP);
    if (dwStart != 0) {
        ZEP_System::Trace("Corvane CHistoryStream::HistoryStreamCreate Start Failed : %d Flag = %d\n",
                          static_cast<int32_t>(dwStart), static_cast<int32_t>(dwMediaFlag));
        fail(0, dwStart);
        // By now the device has already made its stream, so it is told to drop it again. Trouble
        // with this second request is only traced; the caller gets the code of the failed Start.
        // pClient is still usable here because fail gives back the media client, not the client.
        CPacketHistoryStreamDestroy cDestroy;
        cDestroy.m_dwMediaFlag = dwMediaFlag;
        CPacketHistoryStreamDestroyReply cDestroyReply;
        const uint32_t dwDestroy = Call(pClient, &cDestroy, &cDestroyReply);
        if (dwDestroy != 0)
            ZEP_System::Trace("Corvane CHistoryStream::HistoryStreamCreate Call Destroy Failed : %d Flag = %d\n",
                              static_cast<int32_t>(dwDestroy), static_cast<int32_t>(dwMediaFlag));
        else if (cDestroyReply.m_dwCmdReply != 0)
            ZEP_System::Trace("Corvane CHistoryStream::HistoryStreamCreate Cmd Reply Failed : %d Flag = %d\n",
                              static_cast<int32_t>(cDestroyReply.m_dwCmdReply), static_cast<int32_t>(dwMediaFlag));
        return dwStart;
    }

    if (CreateTimeLock() != 0)
        ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);
    // From here on a lost connection queues a destroy, and a frame at the closed gate waits
    // instead of being dropped.
    m_dwLifeState.store(LIFE_CREATED);
    m_stBeginTime = pPara->stBeginTime;
    m_stEndTime = pPara->stEndTime;
    return 0;
}

// ---- requests after create ---------------------------------------------------------------------

uint32_t CHistoryStream::Call(IStreamClient* pClient, IPacketBase* pRequest, IPacketBase* pReply)
{
    // A 1 from here means that no command session could be had; otherwise the session's own result
    // is returned. The device's verdict is separate: it is in the reply's m_dwCmdReply, which the
    // caller has to check after a 0.
    ICommandSession* pSession = nullptr;
    if (pClient == nullptr || pClient->GetCommandSession(&pSession) != 0 || pSession == nullptr)
        return 1;
    return pSession->Call(pRequest, pReply);
}

// Does the checks shared by the requests after create and finds the client and the media flag. It
// returns 18 when the client cannot be found and 1 for the other failures. The two outputs are
// written only on success. Each of the two texts is a format that must take exactly one %d.
uint32_t CHistoryStream::Prepare(const ZEP_ApplicationLayer::tagStreamLogSite& site, const char* pszUserNumError, const char* pszIndexError,
                                 IStreamClient** ppClient, uint32_t* pdwMediaFlag)
{
    const uint32_t dwUserNum = m_dwUserNum.load();
    // After a reset the number is 0xFFFFFFFF, which fails this test and appears in the trace as
    // -1.
    if (dwUserNum >= kClientCount) {
        ZEP_System::Trace(pszUserNumError, static_cast<int32_t>(dwUserNum));
        return 1;
    }
    IStreamClient* pClient = nullptr;
    if (Lookup().Client(dwUserNum, &pClient) != 0 || pClient == nullptr) {
        ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);
        return 18;
    }
    const int32_t nIndex = m_nMediaClientIndex.load();
    if (nIndex < 0 || nIndex >= kMediaClientCount) {
        ZEP_System::Trace(pszIndexError, nIndex);
        return 1;
    }
    IMediaClient* pMediaClient = pClient->MediaClient(static_cast<uint32_t>(nIndex));
    IMediaSession* pSession = nullptr;
    if (pMediaClient == nullptr || pMediaClient->GetSession(&pSession) != 0 || pSession == nullptr) {
        ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);
        return 1;
    }
    uint32_t dwMediaFlag = kUnset;
    pSession->GetUserData(&dwMediaFlag);
    *ppClient = pClient;
    *pdwMediaFlag = dwMediaFlag;
    return 0;
}

// Sends one request until the device stops answering busy. It returns 0 on success, the call's own
// error, the device's refusal code, or 9 once BUSY_TRIES busy answers have come. If BUSY_TRIES
// were 3, a device that stays busy would get three requests, each followed by a pause, and then
// the caller would get 9. The callers hold the operation lock all this time, so a destroy from
// another thread waits for the end.
template <class TReply>
uint32_t CHistoryStream::CallWhileBusy(const ZEP_ApplicationLayer::tagStreamLogSite& site, IStreamClient* pClient, IPacketBase* pRequest,
                                       const tagBusyTexts& texts)
{
    const int32_t nChannel = static_cast<int32_t>(m_dwChannel.load());
    for (uint32_t dwBusy = 0;;) {
        // A new reply for each attempt, so nothing of the previous busy answer is left in it.
        TReply cReply;
        const uint32_t dwCall = Call(pClient, pRequest, &cReply);
        if (dwCall != 0) {
            // A null text selects the general failure line with the caller's log site; the remove
            // request uses this.
            if (texts.pszCallFailed != nullptr)
                ZEP_System::Trace(texts.pszCallFailed, nChannel);
            else
                ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);
            return dwCall;
        }
        if (cReply.m_dwCmdReply == 0)
            return 0;
        if (cReply.m_dwCmdReply != kBusy) {
            // The flag must match the format in pszRefused: true for one that takes the code and
            // then the channel, false for one that takes the channel alone.
            if (texts.bRefusedWithCode)
                ZEP_System::Trace(texts.pszRefused, static_cast<int32_t>(cReply.m_dwCmdReply), nChannel);
            else
                ZEP_System::Trace(texts.pszRefused, nChannel);
            return cReply.m_dwCmdReply;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(m_dwBusyIntervalMs.load()));
        ZEP_System::Trace(texts.pszBusy, static_cast<int32_t>(m_dwChannel.load()));
        if (++dwBusy >= BUSY_TRIES) {
            // The start's timeout line names no channel; the extra argument goes unused.
            ZEP_System::Trace(texts.pszTimeout, nChannel);
            return 9;
        }
    }
}

uint32_t CHistoryStream::HistoryStreamControl(uint32_t dwOperation, uint32_t dwValue)
{
    COperationGuard guard(*this);
    if (!guard.Held()) {
        KST_FAILED();
        return 1;
    }
    // Operation 1 starts, 2 stops and 3 sets the speed.
    if (dwOperation < 1 || dwOperation > 3) {
        KST_FAILED();
        return 1;
    }
    IStreamClient* pClient = nullptr;
    uint32_t dwMediaFlag = kUnset;
    const uint32_t dwPrepared = Prepare(KST_STREAM_SITE, "CHistoryStream::HistoryStreamControl UserNum = %d Error\n",
                                        "CHistoryStream::HistoryStreamControl m_nMediaClientIndex : %d Error\n",
                                        &pClient, &dwMediaFlag);
    if (dwPrepared != 0)
        return dwPrepared;

    CPacketHistoryStreamCtl cRequest;
    cRequest.m_dwOperation = dwOperation;
    cRequest.m_dwMediaFlag = dwMediaFlag;
    // Filled in for all three operations, so a start and a stop carry dwValue as well.
    cRequest.m_dwSpeed = dwValue;
    const int32_t nChannel = static_cast<int32_t>(m_dwChannel.load());

    if (dwOperation == 1) {
        // The gate opens before the request and stays open whatever the device says.
        m_nGate.store(1);
        // Wakes a receive thread waiting at the gate at once; without it the thread would see the
        // open gate only at the end of its slice, up to 100 ms later.
        m_cSignal.signal();
        static const tagBusyTexts kStart = {"Corvane HistoryStreamStart Busy Try Again channel = %d\n",
                                            "Corvane HistoryStreamStart Call Failed channel = %d\n",
                                            "Corvane HistoryStreamControl Start Timeout\n",
                                            "Corvane HistoryStreamStart Failed : %d channel = %d\n", true};
        return CallWhileBusy<CPacketHistoryStreamCtlReply>(KST_STREAM_SITE, pClient, &cRequest, kStart);
    }

    CPacketHistoryStreamCtlReply cReply;
    if (dwOperation == 2) {
        // Closed before the request is sent, so frames already on their way are held too. The gate
        // stays closed even if the device refuses the stop.
        m_nGate.store(0);
        const uint32_t dwCall = Call(pClient, &cRequest, &cReply);
        if (dwCall != 0) {
            ZEP_System::Trace("Corvane HistoryStreamControl Stop Call Failed : %d channel = %d\n",
                              static_cast<int32_t>(dwCall), nChannel);
            return dwCall;
        }
        if (cReply.m_dwCmdReply == 0)
            return 0;
        ZEP_System::Trace("Corvane HistoryStreamControl Stop Failed : %d channel = %d\n",
                          static_cast<int32_t>(cReply.m_dwCmdReply), nChannel);
        return cReply.m_dwCmdReply;
    }

    ZEP_System::Trace("HistoryStream Set Speed\n");
    // Sent once, with no retry: a busy answer is returned as 2 like any other refusal.
    const uint32_t dwCall = Call(pClient, &cRequest, &cReply);
    if (dwCall != 0) {
        KST_FAILED();
        return dwCall;
    }
    if (cReply.m_dwCmdReply != 0) {
        KST_FAILED();
        return cReply.m_dwCmdReply;
    }
    return 0;
}

// Operation 1 reads the time of the last accepted frame from memory and does not contact the
// device; operation 2 asks the device to continue from *pTime.
uint32_t CHistoryStream::HistoryStreamPosition(uint32_t dwOperation, tagHistoryTime* pTime)
{
    if (pTime == nullptr) {
        KST_FAILED();
        return 4;
    }
    // A bad operation gives 4 here, whereas HistoryStreamControl answers 1.
    if (dwOperation < 1 || dwOperation > 2) {
        KST_FAILED();
        return 4;
    }
    COperationGuard guard(*this);
    if (!guard.Held()) {
        KST_FAILED();
        return 1;
    }
    if (dwOperation == 1) {
        // The receive thread writes these values under the same lock, so the time read always
        // belongs to one frame. Before the first frame it is all zeros.
        ZEP_System::CGuard timeGuard(&m_TimeLock);
        pTime->wYear = m_awCurrentTime[0];
        pTime->wMonth = m_awCurrentTime[1];
        // Slot 2 of the array is skipped: the day is in slot 3. ReceiveMediaStream skips the same
        // slot when it stores the time.
        pTime->wDay = m_awCurrentTime[3];
        pTime->wHour = m_awCurrentTime[4];
        pTime->wMinute = m_awCurrentTime[5];
        pTime->wSecond = m_awCurrentTime[6];
        return 0;
    }

    IStreamClient* pClient = nullptr;
    uint32_t dwMediaFlag = kUnset;
    const uint32_t dwPrepared = Prepare(KST_STREAM_SITE, "CHistoryStream::HistoryStreamPosition UserNum = %d Error\n",
                                        "CHistoryStream::HistoryStreamPosition MediaClientIndex = %d Error\n",
                                        &pClient, &dwMediaFlag);
    if (dwPrepared != 0)
        return dwPrepared;

    // The request is built after Prepare has succeeded, so a call refused earlier does not raise
    // the stream flag and the frames of the current position still pass.
    CPacketHistoryStreamPos cRequest;
    cRequest.m_dwOperation = 2;
    cRequest.m_dwMediaFlag = dwMediaFlag;
    CopyTime(&cRequest.m_PosTime, *pTime);
    ZEP_System::Trace("CHistoryStream::HistoryStreamPosition time = %d %d %d %d %d %d \n",
                      static_cast<int32_t>(pTime->wYear), static_cast<int32_t>(pTime->wMonth),
                      static_cast<int32_t>(pTime->wDay), static_cast<int32_t>(pTime->wHour),
                      static_cast<int32_t>(pTime->wMinute), static_cast<int32_t>(pTime->wSecond));
    // From here on every frame of the old position is dropped, whatever the device says.
    cRequest.m_iStreamFlag = static_cast<int32_t>(m_dwStreamFlag.fetch_add(1) + 1);

    static const tagBusyTexts kPosition = {"Corvane HistoryStreamPosition Busy Try Again channel = %d\n",
                                           "Corvane HistoryStreamPosition Call Failed channel = %d\n",
                                           "Corvane HistoryStreamPosition Timeout channel = %d\n",
                                           "Corvane HistoryStreamPosition Failed channel = %d\n", false};
    return CallWhileBusy<CPacketHistoryStreamPosReply>(KST_STREAM_SITE, pClient, &cRequest, kPosition);
}

template <class TRequest, class TReply>
uint32_t CHistoryStream::ChannelRequest(const ZEP_ApplicationLayer::tagStreamLogSite& site, uint32_t dwChannel, const tagBusyTexts& texts)
{
    // Held until the last retry is over, so no destroy can take the media client away in between.
    COperationGuard guard(*this);
    if (!guard.Held()) {
        KST_FAILED();
        return 1;
    }
    IStreamClient* pClient = nullptr;
    uint32_t dwMediaFlag = kUnset;
    // Remove reports these two as insert does.
    const uint32_t dwPrepared = Prepare(site, "CHistoryStream::HistoryStreamInsert UserNum = %d Error\n",
                                        "CHistoryStream::HistoryStreamInsert MediaClientIndex = %d Error\n",
                                        &pClient, &dwMediaFlag);
    if (dwPrepared != 0)
        return dwPrepared;

    TRequest cRequest;
    // The channel goes into the request only. m_dwChannel keeps the channel given to create, and
    // that is the one the trace lines print.
    cRequest.m_dwChannel = dwChannel;
    cRequest.m_dwMediaFlag = dwMediaFlag;
    return CallWhileBusy<TReply>(site, pClient, &cRequest, texts);
}

uint32_t CHistoryStream::HistoryStreamInsert(uint32_t dwChannel)
{
    static const tagBusyTexts kInsert = {"Corvane HistoryStreamInsert Busy Try Again channel = %d\n",
                                         "Corvane HistoryStreamInsert Call Failed channel = %d\n",
                                         "Corvane HistoryStreamInsert Timeout channel = %d\n",
                                         "Corvane HistoryStreamInsert Failed channel = %d\n", false};
    return ChannelRequest<CPacketHistoryStreamInsert, CPacketHistoryStreamInsertReply>(KST_STREAM_SITE, dwChannel, kInsert);
}

uint32_t CHistoryStream::HistoryStreamRemove(uint32_t dwChannel)
{
    // The nullptr stands in the place of the call-failed text, so CallWhileBusy writes its general
    // line there.
    static const tagBusyTexts kRemove = {"Corvane HistoryStreamRemove Busy Try Again channel = %d\n", nullptr,
                                         "Corvane HistoryStreamRemove Timeout channel = %d\n",
                                         "Corvane HistoryStreamRemove Failed channel = %d\n", false};
    return ChannelRequest<CPacketHistoryStreamRemove, CPacketHistoryStreamRemoveReply>(KST_STREAM_SITE, dwChannel, kRemove);
}

// ---- destroy ---------------------------------------------------------------------------------

uint32_t CHistoryStream::HistoryStreamDestroy()
{
    if (IsReceiveThread()) {
        // Stopping the media connection would wait for this very thread.
        KST_FAILED();
        return 1;
    }
    // Waiting is acceptable here because the receive thread was turned away above. A control call
    // still in its busy retries finishes first.
    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    const uint32_t dwUserNum = m_dwUserNum.load();
    // A second destroy ends here with 1, since the first one reset the user number.
    if (dwUserNum >= kClientCount) {
        ZEP_System::Trace("CHistoryStream::HistoryStreamDestroy UserNum = %d Error\n", static_cast<int32_t>(dwUserNum));
        return 1;
    }
    IStreamClient* pClient = nullptr;
    if (Lookup().Client(dwUserNum, &pClient) != 0 || pClient == nullptr) {
        KST_FAILED();
        return 18;
    }
    return DestroyLocked(KST_STREAM_SITE, pClient);
}

// Destroys through the client pointer stored at create instead of looking the user number up, so
// it does not depend on the number still leading to a client. A stream that is not in the created
// state counts as done and gives 0, which makes a repeated call harmless.
uint32_t CHistoryStream::DestroyWithOwnClient()
{
    if (IsReceiveThread()) {
        KST_FAILED();
        return 1;
    }
    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    if (m_dwLifeState.load() != LIFE_CREATED)
        return 0;
    IStreamClient* pClient = m_pClient.load();
    if (pClient == nullptr) {
        KST_FAILED();
        return 1;
    }
    return DestroyLocked(KST_STREAM_SITE, pClient);
}

// The common end of both destroys; the caller holds the operation lock and passes a valid client.
// The order matters: mark the stream destroyed, open the gate, tell the device, stop the
// connection, and only then free what the receive thread uses.
uint32_t CHistoryStream::DestroyLocked(const ZEP_ApplicationLayer::tagStreamLogSite& site, IStreamClient* pClient)
{
    // Set first, so that a SessionDisconnect reported while the connection is being stopped finds
    // the stream destroyed and does not queue another destroy.
    m_dwLifeState.store(LIFE_DESTROYED);
    const int32_t nIndex = m_nMediaClientIndex.load();
    if (nIndex < 0 || nIndex >= kMediaClientCount) {
        ZEP_System::Trace("CHistoryStream::HistoryStreamDestroy m_nMediaClientIndex = %d Error\n", nIndex);
        return 1;
    }
    IMediaClient* pMediaClient = pClient->MediaClient(static_cast<uint32_t>(nIndex));
    IMediaSession* pSession = nullptr;
    if (pMediaClient == nullptr || pMediaClient->GetSession(&pSession) != 0 || pSession == nullptr) {
        ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);
        return 1;
    }
    CPacketHistoryStreamDestroy cRequest;
    // Read now because the flag is stored in the media session, which belongs to the media client
    // given back below.
    pSession->GetUserData(&cRequest.m_dwMediaFlag);

    // A receive thread waiting at the gate runs on.
    m_nGate.store(1);
    // Without the signal the stop below could have to wait for the rest of the thread's slice.
    m_cSignal.signal();

    CPacketHistoryStreamDestroyReply cReply;
    // A device that cannot be reached does not stop the destroy: the failure is traced and the
    // local side is still taken down.
    if (Call(pClient, &cRequest, &cReply) != 0)
        ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);

    // The receive thread ends here.
    if (pMediaClient->Stop() != 0)
        ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);
    if (pClient->DestroyMediaClient(static_cast<uint32_t>(nIndex)) != 0)
        ZEP_ApplicationLayer::StreamSiteFailed(site, __LINE__);

    m_nGate.store(0);
    // The signal and the time lock go only after Stop, since ReceiveMediaStream waits on the one
    // and takes the other.
    m_cSignal.destroy();
    DestroyTimeLock();
    // Clears callback, client and numbers, so later requests fail in Prepare; the life state stays
    // LIFE_DESTROYED.
    Reset();
    return 0;
}

// ---- the media connection's side ----------------------------------------------------------------

uint32_t CHistoryStream::ReceiveMediaStream(IMediaPacketBase* pDepict, tagMediaData* pData, IMediaSession* pSession)
{
    // Marks this thread as being inside the stream. Calls the host makes from its frame callback
    // are recognised by it and refused instead of deadlocking.
    ZEP_ApplicationLayer::CReceiveScope scope(this);
    if (m_pfnCallback.load() == nullptr) {
        KST_FAILED();
        return 1;
    }
    const CMediaPacketHistoryStreamDepict* pFrame = dynamic_cast<const CMediaPacketHistoryStreamDepict*>(pDepict);
    // A null data pointer is accepted when the length is 0, so an empty frame still reaches the
    // host.
    if (pFrame == nullptr || pData == nullptr || (pData->pData == nullptr && pData->dwLength != 0)) {
        KST_FAILED();
        return 1;
    }

    // The closed gate holds this thread (and so the connection) until a start or a
    // destroy; a stream or a connection that goes away ends the wait, the frame dropped.
    struct AtGate {
        // Raises the count of waiting threads while it lives; as the destructor lowers it, none of
        // the early returns can leave the count wrong.
        explicit AtGate(std::atomic<uint32_t>& count) : m_Count(count) { m_Count.fetch_add(1); }
        ~AtGate() { m_Count.fetch_sub(1); }
        std::atomic<uint32_t>& m_Count;
    };
    std::optional<AtGate> atGate;
    while (m_nGate.load() <= 0) {
        // Created on the first closed look only, so a thread is counted once however many slices
        // it waits.
        if (!atGate)
            atGate.emplace(m_dwAtGate);
        // Looked at again before each slice, so a stream or connection that goes away is noticed
        // within about 100 ms even if nobody signals.
        if (m_dwLifeState.load() != LIFE_CREATED || SessionStopping(pSession)) {
            KST_FAILED();
            return 1;
        }
        const uint32_t dwWait = m_cSignal.wait(kGateSliceMs);
        // Both 0 and 9 lead back to the gate test, so waking up is never taken as proof that the
        // gate is open. Any other result ends the wait and drops the frame.
        if (dwWait != 0 && dwWait != 9)
            return 1;
    }

    std::memset(&m_stFrameInfo, 0, sizeof m_stFrameInfo);
    // The pointer is passed on without copying the data, so the host sees the connection's own
    // buffer.
    m_stFrameInfo.pData = pData->pData;
    m_stFrameInfo.dwLength = pData->dwLength;

    const uint32_t dwCounter = m_dwStreamFlag.load();
    // Drops frames sent before the last change of position. If the counter was 4, a seek raises it
    // to 5 and sends 5 to the device; frames still carrying 4 are refused here until those marked
    // 5 arrive. The test stands before the time is stored, so an old frame cannot set the current
    // time back.
    if (pFrame->m_dwFlags[0] != dwCounter) {
        ZEP_System::Trace("Corvane Stream Flag is Invalid HistoryFalg = %d %d\n", static_cast<int32_t>(dwCounter),
                          static_cast<int32_t>(pFrame->m_dwFlags[0]));
        return 1;
    }

    const uint16_t* pwTime = pFrame->m_Time.m_wTime;
    m_stFrameInfo.awTime[0] = pwTime[0];
    m_stFrameInfo.awTime[1] = pwTime[1];
    // Slot 2 is not copied and stays 0 from the memset above.
    m_stFrameInfo.awTime[3] = pwTime[3];
    m_stFrameInfo.awTime[4] = pwTime[4];
    m_stFrameInfo.awTime[5] = pwTime[5];
    m_stFrameInfo.awTime[6] = pwTime[6];
    {
        // Held for the copy only, not during the host callback, so a position query never waits
        // for the host.
        ZEP_System::CGuard timeGuard(&m_TimeLock);
        std::memcpy(m_awCurrentTime, m_stFrameInfo.awTime, sizeof m_awCurrentTime);
    }
    m_stFrameInfo.dwChannel = pFrame->m_dwChannel;
    m_stFrameInfo.dwFrameType = pFrame->m_dwFrameType;
    m_stFrameInfo.adwFlags[0] = pFrame->m_dwFlags[0];
    m_stFrameInfo.adwFlags[1] = pFrame->m_dwFlags[1];
    m_stFrameInfo.adwFlags[2] = pFrame->m_dwFlags[2];

    // Read again: a destroy may have cleared it while this thread waited.
    const HistoryFrameCallBack pfnCallback = m_pfnCallback.load();
    if (pfnCallback == nullptr)
        return 1;
    uint32_t dwHandle = m_dwHandle.load();
    uint32_t dwUserData = m_dwUserData.load();
    // A channel synchronised into this connection reaches the host as the other
    // stream's frame: its handle and its user data.
    if (m_stFrameInfo.dwChannel < SYNC_COUNT) {
        // Only handle and user data are exchanged; the callback remains the one of this stream. A
        // channel number of SYNC_COUNT or more has no slot and keeps this stream's own values.
        CHistoryStream* pSync = m_apSyncStream[m_stFrameInfo.dwChannel].load();
        if (pSync != nullptr) {
            pSync->GetHandle(&dwHandle);
            pSync->GetUserData(&dwUserData);
        }
    }
    // Only frames that passed the checks above are counted, and they are counted before the host
    // sees them.
    IStreamClient* pClient = m_pClient.load();
    if (pClient != nullptr)
        pClient->AddHistoryDataFlow(0, 0, m_stFrameInfo.dwLength);
    // Lives until the callback has returned. The host's return value goes back to the media
    // connection as the result of this method.
    ZEP_ApplicationLayer::CHostCallbackScope hostScope;
    return pfnCallback(dwHandle, &m_stFrameInfo, dwUserData);
}

uint32_t CHistoryStream::SessionDisconnect(IMediaSession* pSession)
{
    (void)pSession;
    // Handles the loss of the media connection. The destroy is queued, not run here, because it
    // would have to stop the very connection that is reporting its loss.
    const uint32_t dwLife = m_dwLifeState.load();
    if (dwLife == LIFE_DESTROYED) {
        ZEP_System::Trace("CHistoryStream::SessionDisconnect HistoryStream Destroy Already\n");
        return 1;
    }
    if (dwLife != LIFE_CREATED) {
        // A connection lost while the stream is still being created: the create reports it.
        KST_FAILED();
        return 1;
    }
    tagDestroyParameter stJob;
    std::memset(&stJob, 0, sizeof stJob);
    // The job names the stream by numbers instead of a pointer: word 1 is the media client index,
    // word 3 the stream's index and word 4 the user number. The index from SetIndex must therefore
    // be in place for the job to name the right stream.
    stJob.m_adwWord[0] = ZEP_ApplicationLayer::eDestroyHistoryStream;
    stJob.m_adwWord[1] = static_cast<uint32_t>(m_nMediaClientIndex.load());
    stJob.m_adwWord[2] = 0;
    stJob.m_adwWord[3] = m_dwIndex.load();
    stJob.m_adwWord[4] = m_dwUserNum.load();
    if (Destroyer().Push(&stJob) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// ---- plain settings ------------------------------------------------------------------------------

uint32_t CHistoryStream::SetIndex(uint32_t dwIndex)
{
    // Has to be called after create, which resets the index to kUnset.
    m_dwIndex.store(dwIndex);
    return 0;
}

uint32_t CHistoryStream::GetIndex(uint32_t* pdwIndex)
{
    if (pdwIndex == nullptr)
        return 1;
    *pdwIndex = m_dwIndex.load();
    return 0;
}

uint32_t CHistoryStream::SetCallback(uint32_t dwHandle, HistoryFrameCallBack pfnCallback, uint32_t dwUserData)
{
    // Goes through the operation lock, so from inside the frame callback it returns 1 when another
    // thread is busy with the stream.
    COperationGuard guard(*this);
    if (!guard.Held()) {
        KST_FAILED();
        return 1;
    }
    m_dwHandle.store(dwHandle);
    m_dwUserData.store(dwUserData);
    // Stored last: a receive thread that sees the first callback then also sees the handle and
    // user data belonging to it.
    m_pfnCallback.store(pfnCallback);
    return 0;
}

uint32_t CHistoryStream::SetHandle(uint32_t dwHandle)
{
    // Takes no lock; the receive thread reads the handle anew for each frame, so the change
    // applies from the next one.
    m_dwHandle.store(dwHandle);
    return 0;
}

uint32_t CHistoryStream::SetUserNum(uint32_t dwUserNum)
{
    // Stored without a range check; Prepare and HistoryStreamDestroy test the number when they use
    // it.
    m_dwUserNum.store(dwUserNum);
    return 0;
}

uint32_t CHistoryStream::GetUserNum(uint32_t* pdwUserNum)
{
    // The same rule holds for the other getters of plain numbers: 1 means a null pointer, and a 0
    // does not promise that a value was set, as it may still be kUnset.
    if (pdwUserNum == nullptr)
        return 1;
    *pdwUserNum = m_dwUserNum.load();
    return 0;
}

uint32_t CHistoryStream::SetChannel(uint32_t dwChannel)
{
    m_dwChannel.store(dwChannel);
    return 0;
}

uint32_t CHistoryStream::GetChannel(uint32_t* pdwChannel)
{
    if (pdwChannel == nullptr)
        return 1;
    *pdwChannel = m_dwChannel.load();
    return 0;
}

uint32_t CHistoryStream::SetSyncStream(CHistoryStream* pStream, uint32_t dwIndex)
{
    if (dwIndex >= SYNC_COUNT)
        return 1;
    // The other stream is not owned. Its slot must be cleared before that stream is deleted,
    // because the receive thread calls it through this pointer.
    m_apSyncStream[dwIndex].store(pStream);
    return 0;
}

uint32_t CHistoryStream::GetSyncStream(CHistoryStream** ppStream, uint32_t dwIndex)
{
    // An empty slot is not an error: the call returns 0 and hands out a null pointer.
    if (dwIndex >= SYNC_COUNT || ppStream == nullptr)
        return 1;
    *ppStream = m_apSyncStream[dwIndex].load();
    return 0;
}

uint32_t CHistoryStream::ClearSyncStream(uint32_t dwIndex)
{
    if (dwIndex >= SYNC_COUNT)
        return 1;
    m_apSyncStream[dwIndex].store(nullptr);
    return 0;
}

uint32_t CHistoryStream::GetHandle(uint32_t* pdwHandle)
{
    // Also called by another stream's receive thread through its sync table, which is why it takes
    // no operation lock.
    if (pdwHandle == nullptr)
        return 1;
    *pdwHandle = m_dwHandle.load();
    return 0;
}

uint32_t CHistoryStream::GetUserData(uint32_t* pdwUserData)
{
    if (pdwUserData == nullptr)
        return 1;
    *pdwUserData = m_dwUserData.load();
    return 0;
}

uint32_t CHistoryStream::CreateTimeLock()
{
    return m_TimeLock.create();
}

uint32_t CHistoryStream::DestroyTimeLock()
{
    return m_TimeLock.destroy();
}

uint32_t CHistoryStream::GetTimeSpan(tagHistoryTime* pBegin, tagHistoryTime* pEnd)
{
    // Either pointer may be null if that end is not wanted. The times are those given to create;
    // after a reset they are zeros.
    if (pBegin != nullptr)
        *pBegin = m_stBeginTime;
    if (pEnd != nullptr)
        *pEnd = m_stEndTime;
    return 0;
}

bool CHistoryStream::IsReceiveThread() const
{
    // True only for a thread currently within a receive scope of this very stream; the receive
    // thread of another stream counts as an ordinary caller.
    return ZEP_ApplicationLayer::CReceiveScope::IsInside(this);
}

} // namespace ZEP_StreamPacket
