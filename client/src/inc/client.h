// One logged-in device: its command connection, its login state, its event
// subscriptions and callbacks, its pool of media connections and the copies of the
// media resource records it owns. The client manager holds 512 of them; a client's
// index there is the login handle.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include "cfgloginrecords.h"
#include "commandclient.h"
#include "filedownload.h"
#include "fileupload.h"
#include "mediaclientmanager.h"
#include "mediaresourcemanager.h"
#include "reconnect.h"
#include "realstreammanager.h"
#include "historystreammanager.h"
#include "remotedesktoprealstreammanager.h"
#include "voicestreammanager.h"
#include "user.h"
#include "historyquery.h"
#include "logquery.h"
#include "filequery.h"

namespace ZEP_ApplicationLayer {

class CDeviceListFromNVR;

// The device's address as the client keeps it (copied in and out whole).
struct tagClientAddress {
    char szAddress[256]; // host address as text, NUL-terminated
    uint32_t dwCmdPort;
    uint32_t dwTCPPort;
    uint32_t dwRTPPort;
};
static_assert(sizeof(tagClientAddress) == 268, "the address record is 268 bytes");

// Event data handed to an extended event callback; valid only during the call.
struct tagEventData {
    const uint8_t* pData;
    uint32_t dwLength;
};
static_assert(sizeof(tagEventData) == 16, "the event data pair holds a native pointer");

// The host's event callbacks: login handle, event code, three (plain) or four
// (extended) words, the event data (extended) and the host's user data.
typedef void (*EventCallBackFunc)(uint32_t handle, uint32_t code, uint32_t word1, uint32_t word2, uint32_t word3,
                                  uint32_t userData);
typedef void (*EventExCallBackFunc)(uint32_t handle, uint32_t code, uint32_t word1, uint32_t word2,
                                    uint32_t word3, uint32_t word4, const tagEventData* data, uint32_t userData);

// The extended event channel of a client (a media connection that carries events); the
// events feature provides it. Without one the client subscribes the plain way.
class IClientEventChannel {
public:
    virtual uint32_t Connect(class IClient* client, uint32_t handle, uint32_t mask) = 0;
    // Connects for mask joined with *pJoined as it stands when this connect gets its turn,
    // and on success adds mask to *pJoined, so that subscriptions made at once each build
    // on the one before. A channel without turns of its own joins, then connects.
    virtual uint32_t ConnectJoined(class IClient* client, uint32_t handle, uint32_t mask,
                                   std::atomic<uint32_t>* pJoined)
    {
        const uint32_t result = Connect(client, handle, mask | pJoined->load());
        if (result == 0)
            pJoined->fetch_or(mask);
        return result;
    }
    virtual uint32_t Disconnect() = 0;
    virtual ~IClientEventChannel() = default;
};

class IClient : public ZEP_NWCommunicationEngine::ICommandSessionAction {
public:
    uint32_t SessionDisconnect(ZEP_NWCommunicationEngine::ICommandSession* session) override = 0;
    virtual uint32_t Start(uint32_t handle) = 0;
    virtual uint32_t Stop() = 0;
    virtual uint32_t Recover() = 0;
    virtual uint32_t CheckOnline() = 0;
    virtual uint32_t GetDataFlow() = 0;
    virtual uint32_t ResetDataFlow() = 0;
    virtual uint32_t AddDataFlow(uint32_t unused1, uint32_t unused2, uint32_t bytes) = 0;
    virtual uint32_t GetHistoryDataFlow() = 0;
    virtual uint32_t ResetHistoryDataFlow() = 0;
    virtual uint32_t AddHistoryDataFlow(uint32_t unused1, uint32_t unused2, uint32_t bytes) = 0;
    virtual uint32_t SetUserData(uint32_t userData) = 0;
    virtual uint32_t SetAddress(const tagClientAddress* address) = 0;
    virtual uint32_t EventSubscribe(uint32_t index, EventCallBackFunc callback, uint32_t userData) = 0;
    virtual uint32_t EventUnsubscribe(uint32_t index) = 0;
    virtual uint32_t EventSubscribeEx(uint32_t mask, EventExCallBackFunc callback, uint32_t userData) = 0;
    virtual uint32_t SetEventCB(uint32_t index, EventCallBackFunc callback) = 0;
    virtual uint32_t GetEventCB(uint32_t index, EventCallBackFunc* callback) = 0;
    virtual uint32_t SetEventUserData(uint32_t index, uint32_t userData) = 0;
    virtual uint32_t EventCallBack(uint32_t handle, uint32_t code, uint32_t word1, uint32_t word2,
                                   uint32_t word3) = 0;
    virtual uint32_t EventExCallBack(uint32_t handle, uint32_t code, uint32_t word1, uint32_t word2,
                                     uint32_t word3, uint32_t word4, const uint8_t* data, uint32_t length) = 0;
    virtual uint32_t GetAddress(tagClientAddress* address) = 0;
    virtual ZEP_NWCommunicationEngine::CCommandClient* GetCommandClient() = 0;
    virtual uint32_t GetSessionState(ZEP_System::tagStateLine* control, ZEP_System::tagStateLine* dispose,
                                     ZEP_System::tagStateLine* send, ZEP_System::tagStateLine* receive) = 0;
    virtual uint32_t GetSelectorState(uint32_t* count, ZEP_System::tagStateLine* control,
                                      ZEP_System::tagStateLine* loop) = 0;
    virtual uint32_t CreateMediaClient(uint32_t* index) = 0;
    virtual uint32_t DestroyMediaClient(uint32_t index) = 0;
    virtual ZEP_NWCommunicationEngine::CMediaClient* MediaClient(uint32_t index) = 0;
    virtual IUser* GetUser() = 0;
    virtual uint32_t AddMediaResource(int32_t index, const tagMediaResource* record) = 0;
    virtual uint32_t DelMediaResource(int32_t index) = 0;
    virtual uint32_t DelAllMediaResource() = 0;
    ~IClient() override = default;
};

class CClient : public IClient {
public:
    enum eClientStatus : uint32_t {
        eStatusIdle = 1,
        eStatusOnline = 4,
        eStatusStopping = 5,
        eStatusLost = 7,
    };
    static constexpr uint32_t kEventCount = 32;
    // Every handle of the global media resource table can be recorded, so that a stop
    // releases all of them.
    static constexpr uint32_t kMediaResourceCount = CMediaResourceManager::MEDIA_RESOURCE_COUNT;
    // The device function that offers the extended event channel.
    static constexpr uint32_t kFunctionEventNoticeEx = 27;

    CClient();
    ~CClient() override;
    CClient(const CClient&) = delete;
    CClient& operator=(const CClient&) = delete;

    uint32_t SessionDisconnect(ZEP_NWCommunicationEngine::ICommandSession* session) override;
    // Brings an idle client online: 0, 1, 4 (no address or port 0), 13 (not idle), 14 (no
    // connection).
    uint32_t Start(uint32_t handle) override;
    // Takes the client offline and back to idle; 12 when it is idle already. Releases
    // every media connection and media resource handle it owns and forgets the password.
    uint32_t Stop() override;
    uint32_t Recover() override;
    uint32_t CheckOnline() override;
    uint32_t GetDataFlow() override;
    uint32_t ResetDataFlow() override;
    uint32_t AddDataFlow(uint32_t unused1, uint32_t unused2, uint32_t bytes) override;
    uint32_t GetHistoryDataFlow() override;
    uint32_t ResetHistoryDataFlow() override;
    uint32_t AddHistoryDataFlow(uint32_t unused1, uint32_t unused2, uint32_t bytes) override;
    uint32_t SetUserData(uint32_t userData) override;
    uint32_t SetAddress(const tagClientAddress* address) override;
    uint32_t EventSubscribe(uint32_t index, EventCallBackFunc callback, uint32_t userData) override;
    uint32_t EventUnsubscribe(uint32_t index) override;
    uint32_t EventSubscribeEx(uint32_t mask, EventExCallBackFunc callback, uint32_t userData) override;
    uint32_t SetEventCB(uint32_t index, EventCallBackFunc callback) override;
    uint32_t GetEventCB(uint32_t index, EventCallBackFunc* callback) override;
    uint32_t SetEventUserData(uint32_t index, uint32_t userData) override;
    uint32_t EventCallBack(uint32_t handle, uint32_t code, uint32_t word1, uint32_t word2, uint32_t word3) override;
    uint32_t EventExCallBack(uint32_t handle, uint32_t code, uint32_t word1, uint32_t word2, uint32_t word3,
                             uint32_t word4, const uint8_t* data, uint32_t length) override;
    uint32_t GetAddress(tagClientAddress* address) override;
    ZEP_NWCommunicationEngine::CCommandClient* GetCommandClient() override { return &m_CommandClient; }
    uint32_t GetSessionState(ZEP_System::tagStateLine* control, ZEP_System::tagStateLine* dispose,
                             ZEP_System::tagStateLine* send, ZEP_System::tagStateLine* receive) override;
    uint32_t GetSelectorState(uint32_t* count, ZEP_System::tagStateLine* control,
                              ZEP_System::tagStateLine* loop) override;
    uint32_t CreateMediaClient(uint32_t* index) override;
    uint32_t DestroyMediaClient(uint32_t index) override;
    ZEP_NWCommunicationEngine::CMediaClient* MediaClient(uint32_t index) override;
    IUser* GetUser() override { return &m_User; }
    uint32_t AddMediaResource(int32_t index, const tagMediaResource* record) override;
    uint32_t DelMediaResource(int32_t index) override;
    uint32_t DelAllMediaResource() override;

    // Subscribes again after a reconnect: 0 when nothing was subscribed, 19 when the
    // plain subscription was not answered, else the device's or the channel's result.
    uint32_t EventRecover();
    // The concrete user (the heartbeat watch and the exports use it).
    CUser* GetLoginUser() { return &m_User; }
    uint32_t GetStatus() const { return m_State.GetStatus(); }
    uint32_t GetReconnectID() const { return m_State.GetReconnectID(); }
    uint32_t GetHandle() const { return m_dwHandle; }
    // 0 when id is the queued recovery of this client and it is lost (status 7).
    uint32_t CheckRecovery(uint32_t id) const { return m_State.CheckRecovery(id, eStatusLost); }
    void SetEventChannel(IClientEventChannel* channel) { m_pEventChannel = channel; }
    IClientEventChannel* GetEventChannel() const { return m_pEventChannel; }
    uint32_t GetEventExMask() const { return m_dwEventExMask.load(); }
    // The client's live and remote-desktop streams, and the link through which they see it.
    CRealStreamManager* GetRealStreamManager() { return &m_RealStreamManager; }
    CRemoteDesktopRealStreamManager* GetRemoteDesktopRealStreamManager() { return &m_RemoteDesktopManager; }
    // The client's 64 playback streams.
    ZEP_StreamPacket::CHistoryStreamManager* GetHistoryStreamManager() { return &m_HistoryStreamManager; }
    // The client's two talk-back streams.
    CVoiceStreamManager* GetVoiceStreamManager() { return &m_VoiceStreamManager; }
    CClientStreamLink* GetStreamLink() { return &m_StreamLink; }
    // The client's record searches: 64 of recordings, 8 of the log, 8 of files. Every
    // stop of the client empties all three.
    ZEP_NWHistoryQuery::CHistoryQueryPool* GetHistoryQueryPool() { return &m_HistoryQueryPool; }
    ZEP_NWLogQuery::CLogQueryPool* GetLogQueryPool() { return &m_LogQueryPool; }
    ZEP_NWFileQuery::CFileQueryPool* GetFileQueryPool() { return &m_FileQueryPool; }
    // Ends every search of the client; with bRelease those still open are released on
    // the device first, until one release goes unanswered.
    void EndSearches(bool bRelease);
    uint32_t GetEventMask() const { return m_dwEventMask.load(); }
    uint8_t IsEventSubscribed() const { return m_byEventSubscribed.load(); }
    uint8_t IsEventExSubscribed() const { return m_byEventExSubscribed.load(); }
    // The client's 8 file downloads and 8 uploads; every one still connected is released when the
    // client stops (a logout, and a lost command connection before its reconnect).
    ZEP_NWFileDownload::CFileDownloadPool* GetFileDownloadPool() { return &m_FileDownloadPool; }
    ZEP_NWFileUpload::CFileUploadPool* GetFileUploadPool() { return &m_FileUploadPool; }
    // The client's detected-device list task (null when none); the list's exports change
    // it under their own lock, and a logout ends the task.
    void SetDeviceListFromNVR(CDeviceListFromNVR* task) { m_pDeviceList.store(task); }
    CDeviceListFromNVR* GetDeviceListFromNVR() const { return m_pDeviceList.load(); }
    // Whether a list task may be given to this login: set once it is logged in, cleared
    // when its logout ends the task (both under the list's lock).
    void SetDeviceListOpen(bool bOpen) { m_bDeviceListOpen.store(bOpen); }
    bool IsDeviceListOpen() const { return m_bDeviceListOpen.load(); }
    // The login's own copies of the static configuration records (made on first use,
    // wiped and freed when the client stops).
    ZEP_CmdPacket::CCfgLoginRecords* GetConfigRecords() { return &m_CfgRecords; }

private:
    uint32_t StartClient(uint32_t handle);
    uint32_t StopClient(uint8_t keepStreams);
    void DestroyAllMediaClients();
    uint32_t EventChannelOffered();
    static uint32_t EventIndex(uint32_t code);

    CReconnectState m_State; // status and reconnect id, changed together
    std::atomic<uint32_t> m_dwHandle;
    uint32_t m_dwUserData;
    std::atomic<uint32_t> m_dwDataFlow;
    std::atomic<uint32_t> m_dwHistoryDataFlow;
    // The login writes the ports its reply names while the receive thread may report a
    // lost connection with the address: both go through this lock.
    mutable std::mutex m_AddressLock;
    tagClientAddress m_Address;
    std::atomic<uint8_t> m_byMediaClientsReady;
    ZEP_NWCommunicationEngine::CCommandClient m_CommandClient;
    CUser m_User;
    ZEP_CmdPacket::CCfgLoginRecords m_CfgRecords;
    std::atomic<uint32_t> m_dwEventMask;
    ZEP_NWCommunicationEngine::CMediaClientManager m_MediaClientManager;
    // An entry's callback and user value change and are read as one pair, under the
    // event lock, which is never held while a callback runs.
    struct tagEventEntry {
        EventCallBackFunc pCallback;
        uint32_t dwUserData;
    };
    struct tagEventExEntry {
        EventExCallBackFunc pCallback;
        uint32_t dwUserData;
    };
    void ClearEvents();
    mutable std::mutex m_EventLock;
    tagEventEntry m_atEventEntry[kEventCount];
    tagEventExEntry m_atEventExEntry[kEventCount];
    std::atomic<uint32_t> m_dwEventExMask;
    std::atomic<uint8_t> m_byEventSubscribed;
    std::atomic<uint8_t> m_byEventExSubscribed;
    IClientEventChannel* m_pEventChannel;
    // The copies of the media resource records this client owns, by handle: as many as
    // it holds (under the lock), none once it stops.
    std::map<uint32_t, tagMediaResource> m_MediaResources;
    ZEP_System::CMutex m_MediaResourceLock;
    CClientStreamLink m_StreamLink{this};
    CRealStreamManager m_RealStreamManager;
    CRemoteDesktopRealStreamManager m_RemoteDesktopManager;
    ZEP_StreamPacket::CHistoryStreamManager m_HistoryStreamManager;
    CVoiceStreamManager m_VoiceStreamManager;
    ZEP_NWHistoryQuery::CHistoryQueryPool m_HistoryQueryPool;
    ZEP_NWLogQuery::CLogQueryPool m_LogQueryPool;
    ZEP_NWFileQuery::CFileQueryPool m_FileQueryPool;
    ZEP_NWFileDownload::CFileDownloadPool m_FileDownloadPool;
    ZEP_NWFileUpload::CFileUploadPool m_FileUploadPool;
    std::atomic<CDeviceListFromNVR*> m_pDeviceList{nullptr};
    std::atomic<bool> m_bDeviceListOpen{false};
};

} // namespace ZEP_ApplicationLayer
