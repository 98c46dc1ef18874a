// What the live and the remote-desktop stream have in common: the frame record handed
// to the host, what a stream needs of its client, and the life of a stream's media
// connection (a media client borrowed from the client's pool, the media connection and
// its handshake, the keep-alive, the reconnection state, the disconnection). Each kind
// adds its own requests and packets on top.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "commandsession.h"
#include "mediaclient.h"
#include "mediadepictdefine.h"
#include "mediasession.h"
#include "reconnect.h"
#include "stateline.h"
#include "template/tkeepalive.h"
#include "template/tthreadmark.h"

namespace ZEP_ApplicationLayer {

// ---- the frame record ------------------------------------------------------------------

// The frame record handed to the live and remote-desktop callbacks, built afresh for
// every media packet, every field that no depict fills 0. The data pointer is a native
// pointer, so on x86-64 the record is 56 bytes:
//
//   offset  0  u32      channel of the depict
//   offset  4  u32      reserved, always 0 (aligns the pointer)
//   offset  8  pointer  the payload (valid only during the callback)
//   offset 16  u32      length of the payload in bytes
//   offset 20  u16[8]   the depict's stream time, t0..t7 in object order
//   offset 36  u32      frame type of the depict
//   offset 40  u32[3]   flags of the depict
//   offset 52  u32      reserved, always 0
struct tagRealFrameInfo {
    uint32_t dwChannel;
    uint32_t dwReserved;
    const uint8_t* pData;
    uint32_t dwLength;
    uint16_t awTime[8];
    uint32_t dwFrameType;
    uint32_t adwFlags[3];
    uint32_t dwReserved2;
};
static_assert(offsetof(tagRealFrameInfo, dwChannel) == 0, "frame record layout");
static_assert(offsetof(tagRealFrameInfo, pData) == 8, "frame record layout");
static_assert(offsetof(tagRealFrameInfo, dwLength) == 16, "frame record layout");
static_assert(offsetof(tagRealFrameInfo, awTime) == 20, "frame record layout");
static_assert(offsetof(tagRealFrameInfo, dwFrameType) == 36, "frame record layout");
static_assert(offsetof(tagRealFrameInfo, adwFlags) == 40, "frame record layout");
static_assert(sizeof(tagRealFrameInfo) == 56, "frame record layout");

// A host frame callback: stream handle, frame record, the host's user data. Its result
// is not read.
typedef uint32_t (*RealFrameCallBack)(uint32_t dwHandle, tagRealFrameInfo* pInfo, uint32_t dwUserData);

// ---- what a stream needs of its client -------------------------------------------------

// The device's media address as a stream needs it.
struct tagStreamMediaAddress {
    char szAddress[256]; // NUL-terminated
    uint32_t dwTCPPort;
    uint32_t dwRTPPort;
};

class IStreamClient {
public:
    // The client's command session, through which the stream's requests go; 1 when the
    // client has none.
    virtual uint32_t GetCommandSession(ZEP_NWCommunicationEngine::ICommandSession** ppSession) = 0;
    // The device's address and media ports; 0, or 1 when they cannot be read.
    virtual uint32_t GetMediaAddress(tagStreamMediaAddress* pAddress) = 0;
    // Takes a media client slot of the client's pool; 0, or non-zero when none is free.
    virtual uint32_t CreateMediaClient(uint32_t* pdwIndex) = 0;
    virtual uint32_t DestroyMediaClient(uint32_t dwIndex) = 0;
    // The media client of an index, or null for an index outside the pool.
    virtual ZEP_NWCommunicationEngine::IMediaClient* MediaClient(uint32_t dwIndex) = 0;
    // Adds received payload bytes to the client's live data flow counter.
    virtual uint32_t AddDataFlow(uint32_t dwUnused1, uint32_t dwUnused2, uint32_t dwBytes) = 0;
    // Adds received playback bytes to the client's playback data flow counter.
    virtual uint32_t AddHistoryDataFlow(uint32_t dwUnused1, uint32_t dwUnused2, uint32_t dwBytes) = 0;

protected:
    virtual ~IStreamClient() = default;
};

// ---- where a shared step logs from ---------------------------------------------------------

// The stream kind's source file and the stream function that runs a shared step: the
// step's log lines name them, so a line reads as the kind's own (the line number is the
// step's).
struct tagStreamLogSite {
    const char* pszFile;
    const char* pszFunction; // as __PRETTY_FUNCTION__ gives it
};
#define KST_STREAM_SITE (::ZEP_ApplicationLayer::tagStreamLogSite{__FILE__, __PRETTY_FUNCTION__})

// "[Velmarkit] <file> <function> <line> Failed." and "... <line> <n>." for a site.
void StreamSiteFailed(const tagStreamLogSite& site, int32_t nLine);
void StreamSiteTraceU32(const tagStreamLogSite& site, int32_t nLine, uint32_t dwValue);

// ---- the receive thread --------------------------------------------------------------------

// Marks the thread inside a stream's receive call, so that a host call made from that
// stream's own callback (which must not wait for this very thread) can be told apart.
using CReceiveScope = ZEP_CommonKit::TThreadMark<ZEP_NWCommunicationEngine::IMediaSessionReceiveAction>;

// ---- the requests ------------------------------------------------------------------------

// A request and its reply over the client's command session: the call's own code when
// it fails (1 without a session).
uint32_t StreamCallDevice(const tagStreamLogSite& site, IStreamClient* pClient,
                          ZEP_NWCommunicationEngine::IPacketBase* pRequest,
                          ZEP_NWCommunicationEngine::IPacketBase* pReply);

// A request and its reply over the client's command session with the reply's "Result"
// checked: the call's code, dwRefused when the device refuses, else 0.
template <class TReply>
uint32_t StreamCallReply(const tagStreamLogSite& site, IStreamClient* pClient,
                         ZEP_NWCommunicationEngine::IPacketBase* pRequest, TReply* pReply, uint32_t dwRefused)
{
    const uint32_t dwResult = StreamCallDevice(site, pClient, pRequest, pReply);
    if (dwResult != 0) {
        StreamSiteFailed(site, __LINE__);
        return dwResult;
    }
    if (pReply->m_dwResult != 0) {
        StreamSiteTraceU32(site, __LINE__, pReply->m_dwResult);
        return dwRefused;
    }
    return 0;
}

// A request whose reply carries only "Result": the call's code, 1 on a refusal, else 0.
template <class TReply>
uint32_t StreamCallWithResult(const tagStreamLogSite& site, IStreamClient* pClient,
                              ZEP_NWCommunicationEngine::IPacketBase* pRequest)
{
    TReply cReply;
    return StreamCallReply(site, pClient, pRequest, &cReply, 1);
}

// A request that opens a stream on the device, its reply carrying "Result" and the
// media session: the call's code, 17 on a refusal or a reply that names no session,
// else 0 with the session in *pdwMediaSession.
template <class TReply>
uint32_t StreamCallForSession(const tagStreamLogSite& site, IStreamClient* pClient,
                              ZEP_NWCommunicationEngine::IPacketBase* pRequest, uint32_t* pdwMediaSession)
{
    constexpr uint32_t kNoSession = 0xFFFFFFFFu;
    TReply cReply;
    const uint32_t dwResult = StreamCallReply(site, pClient, pRequest, &cReply, 17);
    if (dwResult != 0)
        return dwResult;
    // A reply that names no session cannot be bound to a media connection.
    if (cReply.m_dwMediaSession == kNoSession) {
        StreamSiteFailed(site, __LINE__);
        return 17;
    }
    *pdwMediaSession = cReply.m_dwMediaSession;
    return 0;
}

// ---- what both kinds offer --------------------------------------------------------------

// The part of a stream's interface that both kinds share, TInfo being the kind's
// information block.
template <class TInfo>
class IStreamCommon {
public:
    enum : uint32_t {
        STATE_IDLE = 1,
        STATE_CONNECTED = 2,
        STATE_DISCONNECTED = 3,
        STATE_RECONNECTING = 7, // queued for reconnection
    };

    // Start request; joins the keep-alive once; started.
    virtual uint32_t Start(IStreamClient* pClient) = 0;
    // Not started; leaves the keep-alive; stop request.
    virtual uint32_t Stop(IStreamClient* pClient) = 0;
    virtual uint32_t SetHandle(uint32_t dwHandle) = 0;
    virtual uint32_t SetFrameCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData) = 0;
    virtual uint32_t SetRawCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData) = 0;
    virtual uint32_t GetInfo(TInfo** ppInfo) = 0;
    // The keep-alive's expiry test: 1 while a host callback of the stream runs (asked
    // again next tick), else 0 (queued for reconnection, or nothing to queue).
    virtual uint32_t CheckDeath() = 0;
    virtual uint32_t SetPacketLostInfo(uint8_t bOn) = 0;
    virtual uint32_t GetState(uint8_t* pbStarted, uint32_t* pdwHandle, uint32_t* pdwReceived, TInfo* pInfo) = 0;
    virtual uint32_t GetBlockState(ZEP_System::tagStateLine* pControl, ZEP_System::tagStateLine* pReceive) = 0;

protected:
    virtual ~IStreamCommon() = default;
};

// ---- the media connection's life ---------------------------------------------------------

// The part of a stream that both kinds share. TInterface is the kind's interface (its
// keep-alive watches that), TInfo its information block (media session and media client
// index in its first two words, the connect parameters TPara in stPara).
//
// The stream has no lock that its media connection's receive thread takes: Connect,
// Disconnect, Start and Stop are serialised among themselves by an operation lock (which
// the receive path, CheckDeath and SessionDisconnect never take), the state and the
// reconnect id change together in one guarded step, and every word the receive thread
// shares with other threads is atomic.
template <class TInterface, class TInfo, class TPara>
class TStreamBase : public TInterface, public ZEP_NWCommunicationEngine::IMediaSessionReceiveAction {
public:
    typedef ZEP_CommonKit::TKeepAlive<TInterface> KeepAlive;

    enum : uint32_t {
        STATE_IDLE = TInterface::STATE_IDLE,
        STATE_CONNECTED = TInterface::STATE_CONNECTED,
        STATE_DISCONNECTED = TInterface::STATE_DISCONNECTED,
        STATE_RECONNECTING = TInterface::STATE_RECONNECTING,
    };

    TStreamBase();
    ~TStreamBase() override;
    TStreamBase(const TStreamBase&) = delete;
    TStreamBase& operator=(const TStreamBase&) = delete;

    // The keep-alive and the reconnect scheduler the stream works with (normally the
    // global object's); the owner sets them before the first Connect.
    void SetServices(KeepAlive* pKeepAlive, IReconnect* pReconnect);

    uint32_t SetHandle(uint32_t dwHandle) override;
    uint32_t SetFrameCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData) override;
    uint32_t SetRawCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData) override;
    uint32_t GetInfo(TInfo** ppInfo) override;
    uint32_t SetPacketLostInfo(uint8_t bOn) override;
    uint32_t GetState(uint8_t* pbStarted, uint32_t* pdwHandle, uint32_t* pdwReceived, TInfo* pInfo) override;
    uint32_t GetBlockState(ZEP_System::tagStateLine* pControl, ZEP_System::tagStateLine* pReceive) override;

    uint32_t ReceiveMediaStream(ZEP_NWCommunicationEngine::IMediaPacketBase* pDepict,
                                ZEP_NWCommunicationEngine::tagMediaData* pData,
                                ZEP_NWCommunicationEngine::IMediaSession* pSession) override;
    uint32_t SessionDisconnect(ZEP_NWCommunicationEngine::IMediaSession* pSession) override;

    uint32_t GetStatus() const { return m_State.GetStatus(); }
    uint32_t GetReconnectID() const { return m_State.GetReconnectID(); }
    uint32_t GetHandle() const { return m_dwHandle.load(); }
    uint8_t IsStarted() const { return m_bStarted.load(); }

protected:
    // The kind's own requests.
    virtual uint32_t RequestConnect(IStreamClient* pClient) = 0;
    virtual uint32_t RequestStart(IStreamClient* pClient) = 0;
    virtual uint32_t RequestStop(IStreamClient* pClient) = 0;
    // What a disconnect with requests tells the device.
    virtual void CloseOnDevice(IStreamClient* pClient) = 0;
    // The kind's own log sites of the receive path and the reconnection: each passes its
    // site to CheckSerial and QueueReconnect.
    virtual uint32_t CheckPacketSerial(const ZEP_NWRealStream::CMediaPacketRealStreamDepict& depict) = 0;
    virtual uint32_t NotifyReconnect(const char* pszPrefix) = 0;

    // State 1, every flag, pointer, index, counter, callback and user data 0, the
    // information block 0; the last serial and the markers keep their values.
    void ResetStream();

    // The first steps of Connect, under the operation lock: checks the arguments (3
    // without a client, 4 without parameters), takes a media client (8 when none is
    // free), keeps the parameters and sends the kind's connect request (its code, the
    // media client given back, when that fails).
    uint32_t ConnectOnDevice(const tagStreamLogSite& site, IStreamClient* pClient, const TPara* pPara);
    // Reads the device's media address and opens the media connection on the port of
    // the transport (TCP 1, RTP 2); 1 without an address, else the media client's code.
    // The media client, once found, in *ppMediaClient when that is not null.
    uint32_t OpenMedia(const tagStreamLogSite& site, IStreamClient* pClient, uint32_t dwTransport,
                       ZEP_NWCommunicationEngine::IMediaClient** ppMediaClient);
    // Serial reference cleared, a queued recovery completed; state 2.
    void MarkConnected();
    // Gives the media client back (stopped first with bStop).
    void ReleaseMediaClient(const tagStreamLogSite& site, IStreamClient* pClient, uint8_t bStop);
    // Gives the media client back unstopped and forgets its index (a failed Connect).
    void DropMediaClient(const tagStreamLogSite& site, IStreamClient* pClient);

    // Leaves the keep-alive, stops and releases the media connection; with bFull also
    // cancels a queued reconnection, tells the device (CloseOnDevice) and forgets the
    // started state and the callbacks; state 3.
    uint32_t DisconnectStream(const tagStreamLogSite& site, IStreamClient* pClient, uint8_t bFull);
    // Start request; joins the keep-alive once; started.
    uint32_t StartStream(const tagStreamLogSite& site, IStreamClient* pClient);
    // Not started; leaves the keep-alive; stop request.
    uint32_t StopStream(const tagStreamLogSite& site, IStreamClient* pClient);

    // The keep-alive's expiry test: 1 while a host callback of the stream runs (asked
    // again next tick), else 0 (queued for reconnection, or nothing to queue).
    uint32_t CheckStreamDeath(const tagStreamLogSite& site);
    // Queues the stream for reconnection with the kind's type unless it is down or
    // queued already; 0, or 1 when the scheduler cannot take it.
    uint32_t QueueReconnect(const tagStreamLogSite& site, eReconnectResourceType eType, const char* pszPrefix);
    // Reports a gap in the depicts' serials when the report is on.
    uint32_t CheckSerial(const tagStreamLogSite& site, const ZEP_NWRealStream::CMediaPacketRealStreamDepict& depict);

    CReconnectState m_State;              // state and reconnect id
    std::atomic<uint8_t> m_bStarted;
    std::atomic<uint8_t> m_bCallbackRegistered;
    std::atomic<uint8_t> m_bPacketLostInfo; // serial gap report
    std::atomic<uint8_t> m_bKeepAliveJoined;
    std::atomic<uint8_t> m_bInHostCallback;
    std::atomic<IStreamClient*> m_pClient;
    uint32_t m_dwMediaClient;   // under the operation lock
    uint8_t m_bMediaClientHeld; // under the operation lock
    std::atomic<uint32_t> m_dwHandle;
    std::atomic<uint32_t> m_dwReceivedBytes;
    std::atomic<uint32_t> m_dwLastSerial;
    std::atomic<uint32_t> m_dwFrameUserData;
    std::atomic<uint32_t> m_dwRawUserData;
    std::atomic<RealFrameCallBack> m_pfnFrameCallback;
    std::atomic<RealFrameCallBack> m_pfnRawCallback;
    TInfo m_Info;
    ZEP_System::tagStateLine m_ControlMarker;
    ZEP_System::tagStateLine m_ReceiveMarker;
    KeepAlive* m_pKeepAlive;
    IReconnect* m_pReconnect;
    std::recursive_mutex m_OperationLock;
};

} // namespace ZEP_ApplicationLayer
