// A playback stream: plays a span of a device's recordings to the host. It asks the
// device over the command connection to prepare the playback, opens a media connection
// of media type 9 on which the device pushes the frames, and steers the playback
// afterwards (start, stop, speed, seek, channels added and removed). A closed gate holds
// the media connection's receive thread inside the stream until play resumes. A lost
// media connection ends the playback: a destroy job of type 4 tells the host.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "destroyer.h"
#include "mediadepictdefine.h"
#include "mediasession.h"
#include "mutex.h"
#include "signal.h"
#include "streambase.h"

namespace ZEP_StreamPacket {

// The host's playback time: six u16, 12 bytes.
struct tagHistoryTime {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
};
static_assert(sizeof(tagHistoryTime) == 12, "playback time layout");

// The frame record handed to the playback callback, laid out like the live frame record.
// The data pointer is a native pointer, so on x86-64 the record is 56 bytes:
//
//   offset  0  u32      channel of the depict
//   offset  4  u32      reserved, always 0 (aligns the pointer)
//   offset  8  pointer  the frame data (valid only during the callback)
//   offset 16  u32      length of the frame data in bytes
//   offset 20  u16[8]   year, month, 0, day, hour, minute, second, 0
//   offset 36  u32      frame type of the depict
//   offset 40  u32[3]   flags of the depict, the first being the frame's stream flag
//   offset 52  u32      reserved, always 0
struct tagHistoryFrameInfo {
    uint32_t dwChannel;
    uint32_t dwReserved;
    const uint8_t* pData;
    uint32_t dwLength;
    uint16_t awTime[8];
    uint32_t dwFrameType;
    uint32_t adwFlags[3];
    uint32_t dwReserved2;
};
static_assert(offsetof(tagHistoryFrameInfo, dwChannel) == 0, "frame record layout");
static_assert(offsetof(tagHistoryFrameInfo, pData) == 8, "frame record layout");
static_assert(offsetof(tagHistoryFrameInfo, dwLength) == 16, "frame record layout");
static_assert(offsetof(tagHistoryFrameInfo, awTime) == 20, "frame record layout");
static_assert(offsetof(tagHistoryFrameInfo, dwFrameType) == 36, "frame record layout");
static_assert(offsetof(tagHistoryFrameInfo, adwFlags) == 40, "frame record layout");
static_assert(sizeof(tagHistoryFrameInfo) == 56, "frame record layout");

// The host's playback callback: stream handle, frame record, the host's user data.
typedef uint32_t (*HistoryFrameCallBack)(uint32_t dwHandle, tagHistoryFrameInfo* pInfo, uint32_t dwUserData);

// The host's parameters of a create, 48 bytes.
struct tagHistoryStreamPara {
    uint32_t dwDiskGroup;
    uint32_t dwChannel;
    uint32_t dwEnableEndTime;
    tagHistoryTime stBeginTime;
    tagHistoryTime stEndTime;
    int32_t nStreamType;
    int32_t nTransportType;
    int8_t cStreamMediaType;
};
static_assert(offsetof(tagHistoryStreamPara, stBeginTime) == 12, "playback parameter layout");
static_assert(offsetof(tagHistoryStreamPara, stEndTime) == 24, "playback parameter layout");
static_assert(offsetof(tagHistoryStreamPara, nStreamType) == 36, "playback parameter layout");
static_assert(offsetof(tagHistoryStreamPara, nTransportType) == 40, "playback parameter layout");
static_assert(offsetof(tagHistoryStreamPara, cStreamMediaType) == 44, "playback parameter layout");
static_assert(sizeof(tagHistoryStreamPara) == 48, "playback parameter layout");

// How a playback stream reaches the client of a login handle: 0 and the client's stream
// view, else non-zero.
class IHistoryClientLookup {
public:
    virtual uint32_t Client(uint32_t dwUserNum, ZEP_ApplicationLayer::IStreamClient** ppClient) = 0;

protected:
    ~IHistoryClientLookup() = default;
};

// The global client manager's clients, seen through their stream link.
IHistoryClientLookup& GetGlobalHistoryClientLookup();

class CHistoryStream;

class IHistoryStream : public ZEP_NWCommunicationEngine::IMediaSessionReceiveAction {
public:
    virtual uint32_t Reset() = 0;
    virtual uint32_t HistoryStreamCreate(uint32_t dwUserNum, const tagHistoryStreamPara* pPara,
                                         uint32_t dwTaskType) = 0;
    virtual uint32_t HistoryStreamCreateMultiType(uint32_t dwUserNum, const tagHistoryStreamPara* pPara,
                                                  uint32_t dwTaskType) = 0;
    virtual uint32_t HistoryStreamDestroy() = 0;
    virtual uint32_t HistoryStreamPosition(uint32_t dwOperation, tagHistoryTime* pTime) = 0;
    virtual uint32_t HistoryStreamControl(uint32_t dwOperation, uint32_t dwValue) = 0;
    virtual uint32_t HistoryStreamInsert(uint32_t dwChannel) = 0;
    virtual uint32_t HistoryStreamRemove(uint32_t dwChannel) = 0;
    virtual uint32_t SetIndex(uint32_t dwIndex) = 0;
    virtual uint32_t GetIndex(uint32_t* pdwIndex) = 0;
    virtual uint32_t SetCallback(uint32_t dwHandle, HistoryFrameCallBack pfnCallback, uint32_t dwUserData) = 0;
    virtual uint32_t SetUserNum(uint32_t dwUserNum) = 0;
    virtual uint32_t GetUserNum(uint32_t* pdwUserNum) = 0;
    virtual uint32_t SetChannel(uint32_t dwChannel) = 0;
    virtual uint32_t GetChannel(uint32_t* pdwChannel) = 0;
    virtual uint32_t SetSyncStream(CHistoryStream* pStream, uint32_t dwIndex) = 0;
    virtual uint32_t GetSyncStream(CHistoryStream** ppStream, uint32_t dwIndex) = 0;
    virtual uint32_t ClearSyncStream(uint32_t dwIndex) = 0;
    virtual uint32_t GetHandle(uint32_t* pdwHandle) = 0;
    virtual uint32_t CreateTimeLock() = 0;
    virtual uint32_t DestroyTimeLock() = 0;
    virtual uint32_t GetUserData(uint32_t* pdwUserData) = 0;
    virtual uint32_t GetTimeSpan(tagHistoryTime* pBegin, tagHistoryTime* pEnd) = 0;

protected:
    ~IHistoryStream() = default;
};

// Host threads call the operations; the operation lock serialises them per stream and
// lives as long as the object. The media connection's receive thread calls
// ReceiveMediaStream and SessionDisconnect, takes no operation lock, and reads every
// word it shares with the host threads atomically.
class CHistoryStream : public IHistoryStream {
public:
    enum : uint32_t {
        LIFE_NEW = 0,       // never created
        LIFE_CREATED = 4,
        LIFE_DESTROYED = 5, // from the start of a destroy on
        SYNC_COUNT = 16,
        BUSY_TRIES = 41,       // a request is sent at most this often while the device is busy
        BUSY_INTERVAL_MS = 500,
        MEDIA_TYPE = 9,
    };

    CHistoryStream();
    virtual ~CHistoryStream();
    CHistoryStream(const CHistoryStream&) = delete;
    CHistoryStream& operator=(const CHistoryStream&) = delete;

    // Where the stream finds its client and where it queues its loss notice; null for
    // the global ones (the default).
    void SetServices(IHistoryClientLookup* pLookup, ZEP_ApplicationLayer::IDestroyer* pDestroyer);

    uint32_t ReceiveMediaStream(ZEP_NWCommunicationEngine::IMediaPacketBase* pDepict,
                                ZEP_NWCommunicationEngine::tagMediaData* pData,
                                ZEP_NWCommunicationEngine::IMediaSession* pSession) override;
    uint32_t SessionDisconnect(ZEP_NWCommunicationEngine::IMediaSession* pSession) override;
    uint32_t Reset() override;
    uint32_t HistoryStreamCreate(uint32_t dwUserNum, const tagHistoryStreamPara* pPara, uint32_t dwTaskType) override;
    uint32_t HistoryStreamCreateMultiType(uint32_t dwUserNum, const tagHistoryStreamPara* pPara,
                                          uint32_t dwTaskType) override;
    // Not from the stream's own receive thread (a host callback hands the destroy to the
    // destroyer instead): refused there with 1.
    uint32_t HistoryStreamDestroy() override;
    uint32_t HistoryStreamPosition(uint32_t dwOperation, tagHistoryTime* pTime) override;
    uint32_t HistoryStreamControl(uint32_t dwOperation, uint32_t dwValue) override;
    uint32_t HistoryStreamInsert(uint32_t dwChannel) override;
    uint32_t HistoryStreamRemove(uint32_t dwChannel) override;
    uint32_t SetIndex(uint32_t dwIndex) override;
    uint32_t GetIndex(uint32_t* pdwIndex) override;
    uint32_t SetCallback(uint32_t dwHandle, HistoryFrameCallBack pfnCallback, uint32_t dwUserData) override;
    uint32_t SetUserNum(uint32_t dwUserNum) override;
    uint32_t GetUserNum(uint32_t* pdwUserNum) override;
    uint32_t SetChannel(uint32_t dwChannel) override;
    uint32_t GetChannel(uint32_t* pdwChannel) override;
    uint32_t SetSyncStream(CHistoryStream* pStream, uint32_t dwIndex) override;
    uint32_t GetSyncStream(CHistoryStream** ppStream, uint32_t dwIndex) override;
    uint32_t ClearSyncStream(uint32_t dwIndex) override;
    uint32_t GetHandle(uint32_t* pdwHandle) override;
    uint32_t CreateTimeLock() override;
    uint32_t DestroyTimeLock() override;
    uint32_t GetUserData(uint32_t* pdwUserData) override;
    uint32_t GetTimeSpan(tagHistoryTime* pBegin, tagHistoryTime* pEnd) override;

    // The host handle, given by the create export so that a loss notice always names it.
    uint32_t SetHandle(uint32_t dwHandle);
    // True on the thread that is inside this stream's ReceiveMediaStream (also while it
    // waits at the gate).
    bool IsReceiveThread() const;
    // True while the receive thread holds a frame at the closed gate.
    bool IsHoldingAtGate() const { return m_dwAtGate.load() != 0; }
    // 0 never created, 4 created, 5 destroyed.
    uint32_t GetLifeState() const { return m_dwLifeState.load(); }
    // Returns once no create, control or destroy of this stream runs on another thread.
    void AwaitOperation()
    {
        std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    }
    // The owner's stop: destroys a created stream through the client it was created
    // with, for when that client can no longer be looked up (the library stops it).
    // 0 also when the stream is not created.
    uint32_t DestroyWithOwnClient();
    // The pause between two requests while the device answers busy (milliseconds).
    void SetBusyInterval(uint32_t dwMilliseconds) { m_dwBusyIntervalMs.store(dwMilliseconds); }

private:
    class COperationGuard;
    // The log texts of a request repeated while the device is busy; each "%d" takes the
    // stream's channel, the refusal's first "%d" the device's CmdReply where bRefusedWithCode.
    struct tagBusyTexts {
        const char* pszBusy;       // after each busy reply
        const char* pszCallFailed; // the call failed; nullptr: a "Failed" line under the operation
        const char* pszTimeout;    // still busy after the last request
        const char* pszRefused;    // another CmdReply
        bool bRefusedWithCode;
    };

    template <class TRequest>
    uint32_t CreateWith(uint32_t dwUserNum, const tagHistoryStreamPara* pPara, uint32_t dwTaskType,
                        const ZEP_ApplicationLayer::tagStreamLogSite& site, const char* pszSignalFailed);
    // What every request after create needs: the client and the stream's MediaFlag. 0, or
    // the result to return (1 or 18) after its log line.
    uint32_t Prepare(const ZEP_ApplicationLayer::tagStreamLogSite& site, const char* pszUserNumError, const char* pszIndexError,
                     ZEP_ApplicationLayer::IStreamClient** ppClient, uint32_t* pdwMediaFlag);
    // One request and its reply over the client's command session: the call's code.
    static uint32_t Call(ZEP_ApplicationLayer::IStreamClient* pClient, ZEP_NWCommunicationEngine::IPacketBase* pRequest,
                         ZEP_NWCommunicationEngine::IPacketBase* pReply);
    // Sends the request until the device is no longer busy (41 requests at most), logging
    // the texts' busy line after each busy reply: 0, the call's code, 9 when still busy, or
    // the device's CmdReply, each failure after its log line (failure lines name the site).
    template <class TReply>
    uint32_t CallWhileBusy(const ZEP_ApplicationLayer::tagStreamLogSite& site, ZEP_ApplicationLayer::IStreamClient* pClient,
                           ZEP_NWCommunicationEngine::IPacketBase* pRequest, const tagBusyTexts& texts);
    // Insert and remove: a request naming a channel and the stream's MediaFlag, repeated
    // while the device is busy.
    template <class TRequest, class TReply>
    uint32_t ChannelRequest(const ZEP_ApplicationLayer::tagStreamLogSite& site, uint32_t dwChannel, const tagBusyTexts& texts);
    // The destroy after its client was found, under the operation lock; its failure
    // lines name the site.
    uint32_t DestroyLocked(const ZEP_ApplicationLayer::tagStreamLogSite& site, ZEP_ApplicationLayer::IStreamClient* pClient);
    IHistoryClientLookup& Lookup() const;
    ZEP_ApplicationLayer::IDestroyer& Destroyer() const;

    std::atomic<int32_t> m_nMediaClientIndex;
    std::atomic<HistoryFrameCallBack> m_pfnCallback;
    std::atomic<uint32_t> m_dwHandle;
    std::atomic<uint32_t> m_dwUserData;
    std::atomic<uint32_t> m_dwIndex; // the slot in the playback stream manager
    std::atomic<uint32_t> m_dwUserNum;
    std::atomic<ZEP_ApplicationLayer::IStreamClient*> m_pClient;
    uint16_t m_awCurrentTime[8]; // under the time lock
    ZEP_System::CMutex m_TimeLock;
    std::recursive_mutex m_OperationLock;
    std::atomic<CHistoryStream*> m_apSyncStream[SYNC_COUNT];
    std::atomic<uint32_t> m_dwChannel;
    std::atomic<uint32_t> m_dwStreamFlag;
    tagHistoryFrameInfo m_stFrameInfo; // the receive thread's
    ZEP_System::CSignal m_cSignal;
    std::atomic<int32_t> m_nGate;
    std::atomic<uint32_t> m_dwAtGate{0};
    std::atomic<uint32_t> m_dwLifeState;
    tagHistoryTime m_stBeginTime;
    tagHistoryTime m_stEndTime;
    IHistoryClientLookup* m_pLookup;
    ZEP_ApplicationLayer::IDestroyer* m_pDestroyer;
    std::atomic<uint32_t> m_dwBusyIntervalMs;
};

} // namespace ZEP_StreamPacket
