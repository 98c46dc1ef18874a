// The live stream: asks the device for a live stream on its client's command session,
// receives the stream's media packets on a media connection of its own and hands every
// frame to the host's callbacks on that connection's receive thread. While started it
// is watched by the live keep-alive; a lost media connection or six silent ticks queue
// it for reconnection.
//
// What a stream needs of its client is the small interface IStreamClient below, so that
// a stream can be driven by whatever owns it (the client's stream manager, or a test).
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

namespace ZEP_ApplicationLayer {

// ---- host records --------------------------------------------------------------------

// The host's connect parameters of a live stream (24 bytes).
struct tagRealStreamPara {
    uint32_t dwChannel;      // sent as "Channel"
    uint32_t dwMode;         // 1 media over TCP, 2 over RTP; sent as "Mode"
    uint32_t dwType;         // stream type 1 to 5; sent as "Type"
    uint32_t adwReserved[3]; // kept with the stream, never read
};
static_assert(sizeof(tagRealStreamPara) == 24, "the live connect parameters are six words");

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
typedef void (*RealFrameCallBack)(uint32_t dwHandle, tagRealFrameInfo* pInfo, uint32_t dwUserData);

// The information block of a live stream (47 words), copied out whole by GetState.
struct tagRealStreamInfo {
    uint32_t dwMediaSession; // from the create reply
    uint32_t dwMediaClient;  // a copy of the media client index
    uint32_t dwReserved;
    tagRealStreamPara stPara; // as passed to Connect
    uint32_t adwReserved[38];
};
static_assert(sizeof(tagRealStreamInfo) == 47 * 4, "the information block is 47 words");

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

protected:
    virtual ~IStreamClient() = default;
};

// ---- the frame rules shared by the live and the remote-desktop stream -----------------

// Fills the record's depict fields from a live depict (data and length stay as they are).
void RealStreamFillFrame(const ZEP_NWRealStream::CMediaPacketRealStreamDepict& depict, tagRealFrameInfo* pInfo);
// The serial that must follow the last one: last + 1, and 1 when that wraps to 0.
uint32_t RealStreamExpectedSerial(uint32_t dwLastSerial);
// Whether a payload goes to the raw callback, and which part of it. Only frame types 1,
// 2, 4, 16, 17, 32, 64, 65, 144 and 192 go. A payload that begins 00 00 01 B7 carries a
// 28-byte header: it goes without that header, and only when it is longer than 28 bytes
// and its byte 9 is 0. Any other payload goes whole when it is not empty. Lengths are
// tested before any byte is read.
bool RealStreamRawPayload(uint32_t dwFrameType, const uint8_t* pData, uint32_t dwLength, const uint8_t** ppRaw,
                          uint32_t* pdwRawLength);

// ---- the live stream ---------------------------------------------------------------------

class IRealStream {
public:
    enum : uint32_t {
        STATE_IDLE = 1,
        STATE_CONNECTED = 2,
        STATE_DISCONNECTED = 3,
        STATE_RECONNECTING = 7, // queued for reconnection
    };

    // Create request and media connection; state 2.
    virtual uint32_t Connect(IStreamClient* pClient, const tagRealStreamPara* pPara) = 0;
    // Leaves the keep-alive, stops and releases the media connection; with bFull also
    // cancels a queued reconnection and sends the destroy request; state 3.
    virtual uint32_t Disconnect(IStreamClient* pClient, uint8_t bFull) = 0;
    // Start request; joins the keep-alive once; started.
    virtual uint32_t Start(IStreamClient* pClient) = 0;
    // Not started; leaves the keep-alive; stop request.
    virtual uint32_t Stop(IStreamClient* pClient) = 0;
    virtual uint32_t SetHandle(uint32_t dwHandle) = 0;
    virtual uint32_t SetFrameCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData) = 0;
    virtual uint32_t SetRawCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData) = 0;
    virtual uint32_t GetInfo(tagRealStreamInfo** ppInfo) = 0;
    // The keep-alive's expiry test: 1 while a host callback of the stream runs (asked
    // again next tick), else 0 (queued for reconnection, or nothing to queue).
    virtual uint32_t CheckDeath() = 0;
    virtual uint32_t SetPacketLostInfo(uint8_t bOn) = 0;
    virtual uint32_t GetState(uint8_t* pbStarted, uint32_t* pdwHandle, uint32_t* pdwReceived,
                              tagRealStreamInfo* pInfo) = 0;
    virtual uint32_t GetBlockState(ZEP_System::tagStateLine* pControl, ZEP_System::tagStateLine* pReceive) = 0;

protected:
    virtual ~IRealStream() = default;
};

typedef ZEP_CommonKit::TKeepAlive<IRealStream> CRealStreamKeepAlive;

// The stream has no lock that its media connection's receive thread takes: Connect,
// Disconnect, Start and Stop are serialised among themselves by an operation lock (which
// the receive path, CheckDeath and SessionDisconnect never take), the state and the
// reconnect id change together in one guarded step, and every word the receive thread
// shares with other threads is atomic.
class CRealStream : public IRealStream, public ZEP_NWCommunicationEngine::IMediaSessionReceiveAction {
public:
    CRealStream();
    ~CRealStream() override;
    CRealStream(const CRealStream&) = delete;
    CRealStream& operator=(const CRealStream&) = delete;

    // The keep-alive and the reconnect scheduler the stream works with (normally the
    // global object's); the owner sets them before the first Connect.
    void SetServices(CRealStreamKeepAlive* pKeepAlive, IReconnect* pReconnect);

    uint32_t Connect(IStreamClient* pClient, const tagRealStreamPara* pPara) override;
    uint32_t Disconnect(IStreamClient* pClient, uint8_t bFull) override;
    uint32_t Start(IStreamClient* pClient) override;
    uint32_t Stop(IStreamClient* pClient) override;
    uint32_t SetHandle(uint32_t dwHandle) override;
    uint32_t SetFrameCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData) override;
    uint32_t SetRawCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData) override;
    uint32_t GetInfo(tagRealStreamInfo** ppInfo) override;
    uint32_t CheckDeath() override;
    uint32_t SetPacketLostInfo(uint8_t bOn) override;
    uint32_t GetState(uint8_t* pbStarted, uint32_t* pdwHandle, uint32_t* pdwReceived,
                      tagRealStreamInfo* pInfo) override;
    uint32_t GetBlockState(ZEP_System::tagStateLine* pControl, ZEP_System::tagStateLine* pReceive) override;

    uint32_t ReceiveMediaStream(ZEP_NWCommunicationEngine::IMediaPacketBase* pDepict,
                                ZEP_NWCommunicationEngine::tagMediaData* pData,
                                ZEP_NWCommunicationEngine::IMediaSession* pSession) override;
    uint32_t SessionDisconnect(ZEP_NWCommunicationEngine::IMediaSession* pSession) override;

    // Back to idle: state 1, every flag, pointer, index, counter and callback 0, the
    // information block 0; the markers keep their values. The owner calls it when it
    // hands the slot out, never while the stream is connected.
    void Reset();

    // For the owner and the recovery.
    uint32_t GetStatus() const { return m_State.GetStatus(); }
    uint32_t GetReconnectID() const { return m_State.GetReconnectID(); }
    uint32_t GetHandle() const { return m_dwHandle.load(); }
    uint8_t IsStarted() const { return m_bStarted.load(); }
    uint8_t GetPacketLostInfo() const { return m_bPacketLostInfo.load(); }

private:
    uint32_t RequestConnect(IStreamClient* pClient);
    uint32_t RequestStart(IStreamClient* pClient);
    uint32_t RequestStop(IStreamClient* pClient);
    uint32_t RequestDisconnect(IStreamClient* pClient);
    uint32_t CheckPacketSerial(const ZEP_NWRealStream::CMediaPacketRealStreamDepict& depict);
    uint32_t NotifyReconnect(const char* pszPrefix);
    void ReleaseMediaClient(IStreamClient* pClient, uint8_t bStop);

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
    tagRealStreamInfo m_Info;
    ZEP_System::tagStateLine m_ControlMarker;
    ZEP_System::tagStateLine m_ReceiveMarker;
    CRealStreamKeepAlive* m_pKeepAlive;
    IReconnect* m_pReconnect;
    std::recursive_mutex m_OperationLock;
};

} // namespace ZEP_ApplicationLayer
