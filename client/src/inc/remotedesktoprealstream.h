// The remote-desktop stream: the picture of a device's own screen, with the host's
// mouse actions carried back. It is the live stream's twin (the same media path, frame
// record, serial check, keep-alive and reconnection rules) with its own packets, a
// Connect that also starts the stream, a Disconnect that also stops it, and its own
// keep-alive instance. Its media connection always uses the device's TCP media port.
//
// Connect already sends the start request: whoever re-establishes a stream through
// Connect does not call Start after it.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "realstream.h"

namespace ZEP_ApplicationLayer {

// The host's connect parameters (16 bytes): the channel, and three words kept with the
// stream and handed back to Connect on recovery, never sent.
struct tagRemoteDesktopPara {
    uint32_t dwChannel;
    uint32_t adwReserved[3];
};
static_assert(sizeof(tagRemoteDesktopPara) == 16, "the remote-desktop connect parameters are four words");

// One mouse action (20 bytes); the fifth word is read with the record and not sent.
struct tagRemoteDesktopMouse {
    uint32_t dwOperateType;
    uint32_t dwAction;
    uint32_t dwPosX;
    uint32_t dwPosY;
    uint32_t dwReserved;
};
static_assert(sizeof(tagRemoteDesktopMouse) == 20, "the mouse record is five words");

// The information block (47 words): the media session number, the media client index,
// and the connect parameters in the last four words.
struct tagRemoteDesktopInfo {
    uint32_t dwMediaSession;
    uint32_t dwMediaClient;
    uint32_t adwReserved[41];
    tagRemoteDesktopPara stPara;
};
static_assert(sizeof(tagRemoteDesktopInfo) == 47 * 4, "the information block is 47 words");

class IRemoteDesktopRealStream {
public:
    enum : uint32_t {
        STATE_IDLE = 1,
        STATE_CONNECTED = 2,
        STATE_DISCONNECTED = 3,
        STATE_RECONNECTING = 7,
    };

    // Connect request, media connection and start; state 2.
    virtual uint32_t Connect(IStreamClient* pClient, const tagRemoteDesktopPara* pPara) = 0;
    // Leaves the keep-alive and releases the media connection; with bRequests also
    // cancels a queued reconnection and sends the stop and the disconnect requests.
    virtual uint32_t Disconnect(IStreamClient* pClient, uint8_t bRequests) = 0;
    virtual uint32_t Start(IStreamClient* pClient) = 0;
    virtual uint32_t Stop(IStreamClient* pClient) = 0;
    // Sends one mouse action; 0 whatever the device answers (3 without a client).
    virtual uint32_t MouseOperate(IStreamClient* pClient, const tagRemoteDesktopMouse* pMouse) = 0;
    virtual uint32_t SetHandle(uint32_t dwHandle) = 0;
    virtual uint32_t SetFrameCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData) = 0;
    virtual uint32_t SetRawCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData) = 0;
    virtual uint32_t GetInfo(tagRemoteDesktopInfo** ppInfo) = 0;
    virtual uint32_t CheckDeath() = 0;
    virtual uint32_t SetPacketLostInfo(uint8_t bOn) = 0;
    virtual uint32_t GetState(uint8_t* pbStarted, uint32_t* pdwHandle, uint32_t* pdwReceived,
                              tagRemoteDesktopInfo* pInfo) = 0;
    virtual uint32_t GetBlockState(ZEP_System::tagStateLine* pControl, ZEP_System::tagStateLine* pReceive) = 0;

protected:
    virtual ~IRemoteDesktopRealStream() = default;
};

typedef ZEP_CommonKit::TKeepAlive<IRemoteDesktopRealStream> CRemoteDesktopKeepAlive;

// Built once with its pool slot; reset by its constructor only. Locking as the live
// stream's.
class CRemoteDesktopRealStream : public IRemoteDesktopRealStream,
                                 public ZEP_NWCommunicationEngine::IMediaSessionReceiveAction {
public:
    CRemoteDesktopRealStream();
    ~CRemoteDesktopRealStream() override;
    CRemoteDesktopRealStream(const CRemoteDesktopRealStream&) = delete;
    CRemoteDesktopRealStream& operator=(const CRemoteDesktopRealStream&) = delete;

    // The keep-alive and the reconnect scheduler the stream works with; set before the
    // first Connect.
    void SetServices(CRemoteDesktopKeepAlive* pKeepAlive, IReconnect* pReconnect);

    uint32_t Connect(IStreamClient* pClient, const tagRemoteDesktopPara* pPara) override;
    uint32_t Disconnect(IStreamClient* pClient, uint8_t bRequests) override;
    uint32_t Start(IStreamClient* pClient) override;
    uint32_t Stop(IStreamClient* pClient) override;
    uint32_t MouseOperate(IStreamClient* pClient, const tagRemoteDesktopMouse* pMouse) override;
    uint32_t SetHandle(uint32_t dwHandle) override;
    uint32_t SetFrameCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData) override;
    uint32_t SetRawCallback(RealFrameCallBack pfnCallback, uint32_t dwUserData) override;
    uint32_t GetInfo(tagRemoteDesktopInfo** ppInfo) override;
    uint32_t CheckDeath() override;
    uint32_t SetPacketLostInfo(uint8_t bOn) override;
    uint32_t GetState(uint8_t* pbStarted, uint32_t* pdwHandle, uint32_t* pdwReceived,
                      tagRemoteDesktopInfo* pInfo) override;
    uint32_t GetBlockState(ZEP_System::tagStateLine* pControl, ZEP_System::tagStateLine* pReceive) override;

    uint32_t ReceiveMediaStream(ZEP_NWCommunicationEngine::IMediaPacketBase* pDepict,
                                ZEP_NWCommunicationEngine::tagMediaData* pData,
                                ZEP_NWCommunicationEngine::IMediaSession* pSession) override;
    uint32_t SessionDisconnect(ZEP_NWCommunicationEngine::IMediaSession* pSession) override;

    // Cancels a queued reconnection and clears its id.
    void CleanReconnectParam();

    uint32_t GetStatus() const { return m_State.GetStatus(); }
    uint32_t GetReconnectID() const { return m_State.GetReconnectID(); }
    uint32_t GetHandle() const { return m_dwHandle.load(); }
    uint8_t IsStarted() const { return m_bStarted.load(); }

private:
    // State 1, every flag, pointer, index, counter, callback and user data 0, the
    // information block 0; the last serial stays (Connect and Start clear it).
    void Reset();
    uint32_t RequestConnect(IStreamClient* pClient);
    uint32_t RequestDisconnect(IStreamClient* pClient);
    uint32_t RequestStart(IStreamClient* pClient);
    uint32_t RequestStop(IStreamClient* pClient);
    uint32_t RequestMouseOperate(IStreamClient* pClient, const tagRemoteDesktopMouse* pMouse);
    uint32_t CheckPacketSerial(const ZEP_NWRealStream::CMediaPacketRealStreamDepict& depict);
    uint32_t NotifyReconnect(const char* pszPrefix);
    void ReleaseMediaClient(IStreamClient* pClient, uint8_t bStop);

    CReconnectState m_State;
    std::atomic<uint8_t> m_bStarted;
    std::atomic<uint8_t> m_bCallbackRegistered;
    std::atomic<uint8_t> m_bPacketLostInfo;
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
    tagRemoteDesktopInfo m_Info;
    ZEP_System::tagStateLine m_ControlMarker;
    ZEP_System::tagStateLine m_ReceiveMarker;
    CRemoteDesktopKeepAlive* m_pKeepAlive;
    IReconnect* m_pReconnect;
    std::recursive_mutex m_OperationLock;
};

} // namespace ZEP_ApplicationLayer
