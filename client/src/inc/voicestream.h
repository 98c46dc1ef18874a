// The talk-back stream: a two-way audio channel between the host and one device
// channel. It asks the device over its client's command session to create the
// talk-back, opens a media connection of media type 3 bound to the device's number of
// the talk-back (MediaFlag), sends the host's audio blocks on it through its sender
// thread and hands every audio block the device sends to the host's voice callback. A
// lost media connection queues the stream for the reconnect scheduler, whose talk-back
// recover object re-establishes it.
//
// Connect, Disconnect, Start and Stop of one stream are serialised by the stream's
// operation lock, which the media connection's receive thread never waits for. The
// state and the reconnect id change together in one guarded step. The voice callback
// and its user data are handed over as one pair, so a block never reaches one
// callback with the other's user data.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "mediadepictdefine.h"
#include "mediasession.h"
#include "reconnect.h"
#include "streambase.h"
#include "voicestreamsender.h"

namespace ZEP_ApplicationLayer {

// The host's talk-back parameters (24 bytes).
struct tagVoiceStreamPara {
    uint32_t dwChannel;      // device channel; sent as "Channel" and written into every sent depict
    uint32_t dwVoiceMode;    // 1 to 6, sent as "VoiceMode"
    uint32_t dwTransferMode; // 1 (2 is refused by the connect export), sent as "TransferMode"
    uint32_t adwReserved[3]; // kept with the stream and given back on recovery; never sent
};
static_assert(sizeof(tagVoiceStreamPara) == 24, "the talk-back parameters are six words");

// One audio block. The data pointer is a native pointer, so on x86-64 the record is 16
// bytes (pointer at offset 0, length at offset 8, four bytes of padding). A received
// block points into the media connection's receive buffer and is valid only during the
// callback.
struct tagVoiceData {
    uint8_t* pData;
    uint32_t dwLength;
};
static_assert(offsetof(tagVoiceData, pData) == 0, "voice block layout");
static_assert(offsetof(tagVoiceData, dwLength) == 8, "voice block layout");
static_assert(sizeof(tagVoiceData) == 16, "voice block layout");

// The host's voice callback: stream handle, kind (always 2), the block, the host's user
// data.
typedef uint32_t (*VoiceStreamCallBack)(uint32_t dwHandle, uint32_t dwKind, tagVoiceData* pBlock,
                                        uint32_t dwUserData);

// The information block: the device's number of the talk-back, a copy of the media
// client index, and the host's parameters as given to Connect.
struct tagVoiceStreamInfo {
    uint32_t dwMediaFlag;
    uint32_t dwMediaClient;
    tagVoiceStreamPara stPara;
};

class IVoiceStream {
public:
    enum : uint32_t {
        STATE_IDLE = 1,
        STATE_CONNECTED = 2,
        STATE_DISCONNECTED = 3,
        STATE_STARTED = 4,
        STATE_STOPPED = 5,
        STATE_RECONNECTING = 7,
    };

    virtual uint32_t Connect(IStreamClient* pClient, uint32_t dwHandle, const tagVoiceStreamPara* pPara) = 0;
    virtual uint32_t Disconnect(IStreamClient* pClient, uint8_t bRemove) = 0;
    virtual uint32_t Start(IStreamClient* pClient) = 0;
    virtual uint32_t Stop(IStreamClient* pClient) = 0;
    virtual uint32_t CheckStarted() = 0;
    virtual uint32_t Send(ZEP_NWRealStream::CMediaPacketVoiceStreamDepict* pDepict, tagVoiceData* pBlock) = 0;
    virtual uint32_t SetCallback(VoiceStreamCallBack pfnCallback, uint32_t dwUserData) = 0;
    virtual uint32_t GetInfo(tagVoiceStreamInfo** ppInfo) = 0;

protected:
    virtual ~IVoiceStream() = default;
};

class CVoiceStream : public IVoiceStream, public ZEP_NWCommunicationEngine::IMediaSessionReceiveAction {
public:
    CVoiceStream();
    ~CVoiceStream() override;
    CVoiceStream(const CVoiceStream&) = delete;
    CVoiceStream& operator=(const CVoiceStream&) = delete;

    // The reconnect scheduler the stream queues itself with (the global object's unless
    // set before the first Connect).
    void SetServices(IReconnect* pReconnect) { m_pReconnect = pReconnect; }

    // Creates the talk-back on the device, opens its media connection and starts the
    // sender; state 2. 3 without a client, 4 without parameters, 8 with no free media
    // client, 1 on any other failure (the state stays as it was).
    uint32_t Connect(IStreamClient* pClient, uint32_t dwHandle, const tagVoiceStreamPara* pPara) override;
    // Stops the sender, tells the device, closes the media connection; state 3. With
    // bRemove a queued reconnection is cancelled whatever the state. 3 without a client,
    // else 0.
    uint32_t Disconnect(IStreamClient* pClient, uint8_t bRemove) override;
    // 3 without a client, 12 before a media connection, 1 when refused; else state 4.
    uint32_t Start(IStreamClient* pClient) override;
    // State 5, then the stop request: 3 without a client, 1 when refused.
    uint32_t Stop(IStreamClient* pClient) override;
    uint32_t CheckStarted() override;
    // Writes the stream's channel into the depict and queues both with the sender.
    uint32_t Send(ZEP_NWRealStream::CMediaPacketVoiceStreamDepict* pDepict, tagVoiceData* pBlock) override;
    uint32_t SetCallback(VoiceStreamCallBack pfnCallback, uint32_t dwUserData) override;
    uint32_t GetInfo(tagVoiceStreamInfo** ppInfo) override;

    uint32_t ReceiveMediaStream(ZEP_NWCommunicationEngine::IMediaPacketBase* pDepict,
                                ZEP_NWCommunicationEngine::tagMediaData* pData,
                                ZEP_NWCommunicationEngine::IMediaSession* pSession) override;
    uint32_t SessionDisconnect(ZEP_NWCommunicationEngine::IMediaSession* pSession) override;

    uint32_t RequestConnect(IStreamClient* pClient);
    uint32_t RequestDisconnect(IStreamClient* pClient);
    uint32_t RequestStart(IStreamClient* pClient);
    uint32_t RequestStop(IStreamClient* pClient);

    // Every field back to its first value; never while connected.
    void Reset();

    uint32_t GetStatus() const { return m_State.GetStatus(); }
    uint32_t GetReconnectID() const { return m_State.GetReconnectID(); }
    uint32_t GetHandle() const { return m_dwHandle.load(); }
    // True on the thread that is inside this stream's ReceiveMediaStream (its voice
    // callback included).
    bool IsReceiveThread() const;
    CVoiceStreamSender* GetSender() { return &m_Sender; }

private:
    // The callback and its user data, copied as one.
    struct tagCallbackPair {
        VoiceStreamCallBack pfnCallback;
        uint32_t dwUserData;
    };

    tagCallbackPair GetCallback() const;
    // Stops and gives back the media client (a failed Connect and Disconnect).
    void ReleaseMediaClient(IStreamClient* pClient, uint8_t bStop);
    uint32_t ConnectCleanup(IStreamClient* pClient, uint32_t dwResult);
    // The operation lock; on the receive thread only when free, so that a callback that
    // starts or stops its own stream never waits for a disconnect that waits for it.
    bool LockOperation(std::unique_lock<std::recursive_mutex>* pGuard);

    CReconnectState m_State; // m_eStatus and the reconnect id
    uint32_t m_dwMediaClient;   // under the operation lock
    uint8_t m_bMediaClientHeld; // under the operation lock
    std::atomic<uint32_t> m_dwHandle;
    tagCallbackPair m_Callback; // under m_CallbackLock
    mutable std::mutex m_CallbackLock;
    tagVoiceStreamInfo m_Info;
    CVoiceStreamSender m_Sender;
    std::atomic<ZEP_NWCommunicationEngine::IMediaSession*> m_pSession;
    IReconnect* m_pReconnect;
    std::recursive_mutex m_OperationLock;
};

} // namespace ZEP_ApplicationLayer
