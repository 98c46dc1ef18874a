/*
 * Runs one login's connection to a device, from its start through lost sessions to its stop, and
 * passes the device's events to the host's callbacks. Start builds the stream pools and then the
 * command session; Stop takes them down in an order that keeps the session up while streams and
 * transfers are still being closed. When the session drops, SessionDisconnect queues a recovery,
 * and Recover rebuilds the session, logs the user in again and renews the event subscriptions. The
 * status decides which of these may act: Start needs an idle client, and a disconnect counts only
 * while it is online. Event entries, the address and the media records each have their own lock,
 * because other threads may use them meanwhile.
 */
#include "client.h"

#include <cstring>
#include <mutex>
#include <strings.h>

#include "attributeproxy.h"
#include "devicelistfromnvr.h"
#include "eventpacketdefine.h"
#include "globalobject.h"
#include "loginphase.h"
#include "kestrionservice.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

namespace {
// The stops of one login slot's client, one at a time: a logout, or a login that fails,
// may stop the client while the library's stop stops it too. Recursive: a stop reached
// again on its own thread finds the client idle.
constexpr uint32_t kStopLockCount = 512;
// The handle modulo 512 picks the lock, so handles 3 and 515 share one. Two such clients may wait
// for each other's stop, but each stop still runs alone.
std::recursive_mutex g_aStopLock[kStopLockCount];
} // namespace

CClient::CClient()
    : m_State(eStatusIdle), m_dwHandle(0), m_dwUserData(0), m_dwDataFlow(0), m_dwHistoryDataFlow(0),
      m_byMediaClientsReady(0), m_dwEventMask(0), m_dwEventExMask(0), m_byEventSubscribed(0),
      m_byEventExSubscribed(0), m_pEventChannel(nullptr)
{
    // With an empty address StartClient returns 4, so SetAddress has to come before Start.
    std::memset(&m_Address, 0, sizeof m_Address);
    ClearEvents();
    m_MediaResourceLock.create();
    m_User.SetClient(this);
}

// Takes down no connection by itself: closing the streams and the session is the work of Stop,
// which has to come before.
CClient::~CClient()
{
    m_MediaResourceLock.destroy();
    m_User.WipeCredentials();
}

// ---- life ------------------------------------------------------------------------------

uint32_t CClient::Start(uint32_t handle)
{
    const uint32_t status = m_State.GetStatus();
    if (status != eStatusIdle) {
        // Never touch the media connections of a client that is in use.
        ZEP_System::Trace("CClient::Start Failed m_eStatus : %d\n", static_cast<int32_t>(status));
        return 13;
    }
    // The pools come up before the session, and a step that fails undoes the ones before it, so
    // the client is left idle and can be started again.
    if (m_MediaClientManager.Initialize() != 0) {
        KST_FAILED();
        return 1;
    }
    // Marks that there are media clients to destroy. It is set after Initialize has succeeded and
    // cleared before each Destroy, so DestroyAllMediaClients does not walk a pool that is not
    // there.
    m_byMediaClientsReady.store(1);
    if (m_HistoryStreamManager.Initialize() != 0) {
        ZEP_System::Trace("Client : [%d] Start HistoryStreamManager Initialize Failed\n", static_cast<int32_t>(handle));
        m_byMediaClientsReady.store(0);
        m_MediaClientManager.Destroy();
        return 1;
    }
    MarkLoginPhase(eLoginPhasePools);
    uint32_t result = StartClient(handle);
    if (result != 0) {
        m_byMediaClientsReady.store(0);
        m_MediaClientManager.Destroy();
        m_HistoryStreamManager.UnInitialize();
        return result;
    }
    OpenDeviceListTask(this);
    // From here on a lost session leads to a recovery, since SessionDisconnect acts on the online
    // status alone.
    m_State.SetStatus(eStatusOnline);
    return 0;
}

// Opens the command session for both Start and Recover, which is why it accepts a lost client as
// well as an idle one. It leaves the status as it is; the caller sets it once its own further
// steps are done.
uint32_t CClient::StartClient(uint32_t handle)
{
    uint32_t status = m_State.GetStatus();
    if (status != eStatusIdle && status != eStatusLost) {
        ZEP_System::Trace("CClient::Start Failed m_eStatus : %d\n", static_cast<int32_t>(status));
        return 13;
    }
    m_dwHandle.store(handle);
    m_dwDataFlow.store(0);
    tagClientAddress address;
    GetAddress(&address);
    // The port is checked as a 32-bit number before it is narrowed for the connection: 65535
    // passes, while 65536 would turn into 0 in 16 bits and is refused here.
    if (address.szAddress[0] == '\0' || address.dwCmdPort == 0 || address.dwCmdPort > 0xFFFF) {
        KST_FAILED();
        return 4;
    }
    // The client is registered before the connection starts, so that a report from the session
    // already has a receiver.
    if (m_CommandClient.SetAction(this) != 0) {
        KST_FAILED();
        return 4;
    }
    // The timeout is read anew on each start, so a changed setting takes effect at the next login
    // or recovery.
    uint32_t timeout = 0;
    if (ZEP_Attribute::GetAttributeProxy().Get(ZEP_Attribute::eAttributeConnectTimeout, &timeout) != 0) {
        KST_FAILED();
        return 1;
    }
    if (m_CommandClient.Start(address.szAddress, static_cast<uint16_t>(address.dwCmdPort), timeout) != 0) {
        KST_FAILED();
        return 14;
    }
    return 0;
}

void CClient::DestroyAllMediaClients()
{
    // The exchange reads and clears the flag in one step. Of two callers only one gets past it,
    // and a second call does nothing.
    if (m_byMediaClientsReady.exchange(0) == 0)
        return;
    for (uint32_t i = 0; i < ZEP_NWCommunicationEngine::CMediaClientManager::MEDIA_CLIENT_COUNT; ++i) {
        if (m_MediaClientManager.CheckResourceIdle(i) != 1)
            continue;
        ZEP_NWCommunicationEngine::CMediaClient* client = m_MediaClientManager[i];
        if (client != nullptr && client->Stop() != 0)
            ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, "ZEP_ApplicationLayer::CClient::DestroyMediaClient",
                              __LINE__, "Failed");
        if (m_MediaClientManager.Destroy(i) != 0)
            KST_FAILED();
    }
    if (m_MediaClientManager.Destroy() != 0)
        KST_FAILED();
}

// Takes the connection down, in full with keepStreams 0 or for a recovery with 1. In the second
// case talk-back, live and remote-desktop streams, the media clients and the event channel are
// left alone, while searches and transfers end in both. Failures are traced and the steps go on,
// so the result is 0 in each case.
uint32_t CClient::StopClient(uint8_t keepStreams)
{
    if (keepStreams == 0) {
        // Every talk-back stream of this client is closed towards the device.
        m_VoiceStreamManager.Destroy(&m_StreamLink);
    }
    // Every playback stream is closed towards the device while the command session is
    // still up, and its receive thread leaves the gate before the media clients stop
    // (with keepStreams the created ones keep their slots and run on).
    m_HistoryStreamManager.DestroyAll(keepStreams);
    // Every search of the client ends (a logout has released them on the device before).
    EndSearches(false);
    // Every transfer is released towards the device while the command session is up.
    m_FileDownloadPool.DestroyAll();
    m_FileUploadPool.DestroyAll();
    if (keepStreams == 0) {
        // Also when no longer subscribed: a channel stop handed to the destroyer ends here.
        IClientEventChannel* channel = m_pEventChannel;
        if (channel != nullptr && channel->Disconnect() != 0)
            KST_FAILED();
        // Every live and remote-desktop stream is closed towards the device first.
        m_RealStreamManager.Destroy(&m_StreamLink);
        m_RemoteDesktopManager.Destroy(&m_StreamLink);
        DestroyAllMediaClients();
    }
    // The command session goes last because the closing messages above travel over it.
    if (m_CommandClient.Stop() != 0)
        KST_FAILED();
    return 0;
}

// The flag is passed on to the three query pools: with false the searches end without being
// released on the device.
void CClient::EndSearches(bool bRelease)
{
    m_HistoryQueryPool.DestroyAll(bRelease);
    m_LogQueryPool.DestroyAll(bRelease);
    m_FileQueryPool.DestroyAll(bRelease);
}

// Takes the client down once. The status is tested before the lock to turn away an idle client
// quickly, and again under it, because a second caller may have waited there while the first one
// finished; it then gets 12 as well.
uint32_t CClient::Stop()
{
    if (m_State.GetStatus() == eStatusIdle) {
        KST_FAILED();
        return 12;
    }
    std::lock_guard<std::recursive_mutex> serial(g_aStopLock[m_dwHandle.load() % kStopLockCount]);
    if (m_State.GetStatus() == eStatusIdle) {
        // Another stop has just taken the client down.
        KST_FAILED();
        return 12;
    }
    // The list task downloads through this login: it ends before the transfers go.
    EndDeviceListTask(this);
    // Status 5 and the queued recovery taken as one step; a recovery that runs now ends
    // before the entry is removed.
    m_State.CancelRecovery(&GetGlobalObject().GetReconnect(), eStatusStopping);
    GetGlobalObject().GetHeartBeatCheck().DeleteUser(m_dwHandle.load());
    StopClient(0);
    // The media records go after the streams have been closed, and the history manager is released
    // only once StopClient has destroyed its streams.
    DelAllMediaResource();
    if (m_HistoryStreamManager.UnInitialize() != 0)
        ZEP_System::Trace("Client : [%d] Stop HistoryStreamManager UnInitialize Failed\n",
                          static_cast<int32_t>(m_dwHandle.load()));
    // A later login on this slot starts with no subscription and reaches no callback
    // of this one.
    ClearEvents();
    m_dwDataFlow.store(0);
    m_User.WipeCredentials();
    m_CfgRecords.Release();
    // Idle comes last, since Start accepts a client in that status: a new login on this slot
    // cannot begin while the old one is still being cleared.
    m_State.SetStatus(eStatusIdle);
    return 0;
}

uint32_t CClient::SessionDisconnect(ZEP_NWCommunicationEngine::ICommandSession* session)
{
    tagClientAddress address;
    GetAddress(&address);
    ZEP_System::Trace("CClient::SessionDisconnect ip = %s,m_eStatus : %d\n", address.szAddress,
                      static_cast<int32_t>(m_State.GetStatus()));
    if (m_State.GetStatus() != eStatusOnline)
        return 0; // idle, stopping, or already queued
    tagReconnectParameter parameter;
    std::memset(&parameter, 0, sizeof parameter);
    parameter.m_eType = eReconnectClient;
    parameter.m_dwIndex = m_dwHandle.load();
    // The change from online to lost and the queueing are asked for as one step, with the expected
    // status given. If that fails but the client is no longer online, a stop or another report
    // came first, and this counts as success.
    uint32_t result =
        m_State.QueueRecovery(&GetGlobalObject().GetReconnect(), eStatusOnline, eStatusLost, &parameter);
    if (result != 0 && m_State.GetStatus() == eStatusOnline) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CClient::Recover()
{
    // The ID is taken at the start and given back to CompleteRecovery at the end, which refuses it
    // if a stop has stepped in meanwhile.
    const uint32_t id = m_State.GetReconnectID();
    const uint32_t handle = m_dwHandle.load();
    // A user who was deleted by force is not logged in again: the client is taken down in full and
    // ends idle instead of online. The variable starts at 0, so an unanswered query leads to a
    // normal recovery.
    uint32_t forced = 0;
    m_User.GetDeleteUserForce(&forced);
    if (forced != 0) {
        ZEP_System::Trace("CClient::Recover Delete User Force\n");
        // The client ends idle: a later logout or library stop finds nothing to stop, so
        // the list task, which downloads through this login, ends here as in Stop.
        EndDeviceListTask(this);
        m_State.SetStatus(eStatusStopping);
        if (StopClient(0) != 0)
            KST_FAILED();
        ZEP_System::Trace("CClient::Recover StopClient OK\n");
        DelAllMediaResource();
        m_dwDataFlow.store(0);
        m_User.WipeCredentials();
        m_CfgRecords.Release();
        if (m_State.CompleteRecovery(id, eStatusIdle) != 0)
            KST_WARNING(); // the owner stops the client meanwhile
        return 0;
    }
    if (StopClient(1) != 0)
        KST_FAILED();
    tagClientAddress address;
    GetAddress(&address);
    ZEP_System::Trace("[Brannock] %s %s %d Recover client:%d address:%s cmd:%d tcp:%d rtp:%d.\n", __FILE__, KST_FUNC,
                      __LINE__, static_cast<int32_t>(handle), address.szAddress,
                      static_cast<int32_t>(address.dwCmdPort), static_cast<int32_t>(address.dwTCPPort),
                      static_cast<int32_t>(address.dwRTPPort));
    // If this fails, the status is left as it was. StartClient accepts a lost client, so another
    // attempt can go through the same steps.
    uint32_t result = StartClient(handle);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    ZEP_NWCommunicationEngine::ICommandSession* session = nullptr;
    result = m_CommandClient.GetSession(&session);
    if (result != 0 || session == nullptr) {
        KST_FAILED();
        StopClient(1);
        // A call that succeeds but gives no session is reported as 1, so that the missing session
        // is not taken for a success.
        return result != 0 ? result : 1;
    }
    // The new session knows nothing of its owner, so it is given the handle before the user logs
    // in on it.
    session->SetUserData(handle);
    result = m_User.Recover(session);
    if (result != 0) {
        KST_FAILED();
        StopClient(1);
        return result;
    }
    if (m_State.CompleteRecovery(id, eStatusOnline) != 0) {
        // Stopped while it recovered: the stop that waits for this recovery takes it down.
        KST_WARNING();
        return 0;
    }
    // Failing to renew the subscriptions is only traced: the login itself has been restored and
    // the client stays online.
    if (EventRecover() != 0)
        KST_FAILED();
    // The handle is the preset, in case the session does not fill in the value. The host is then
    // told of the recovery with code 4, which EventIndex turns into entry 2.
    uint32_t owner = handle;
    session->GetUserData(&owner);
    EventCallBack(owner, 4, 0, 0, 0);
    return 0;
}

uint32_t CClient::CheckOnline()
{
    return m_State.GetStatus() == eStatusOnline ? 0 : 1;
}

// ---- data flow -------------------------------------------------------------------------

uint32_t CClient::GetDataFlow()
{
    return m_dwDataFlow.load();
}

uint32_t CClient::ResetDataFlow()
{
    m_dwDataFlow.store(0);
    return 0;
}

uint32_t CClient::AddDataFlow(uint32_t, uint32_t, uint32_t bytes)
{
    // Several streams may add at once, hence the atomic addition. The total is handed out in 32
    // bits and wraps: 4294967290 plus 10 reads as 4.
    m_dwDataFlow.fetch_add(bytes);
    return 0;
}

uint32_t CClient::GetHistoryDataFlow()
{
    return m_dwHistoryDataFlow.load();
}

uint32_t CClient::ResetHistoryDataFlow()
{
    m_dwHistoryDataFlow.store(0);
    return 0;
}

uint32_t CClient::AddHistoryDataFlow(uint32_t, uint32_t, uint32_t bytes)
{
    // This total is separate from the one above. StartClient and Stop set only the other one back
    // to 0, so this one runs on across reconnects until ResetHistoryDataFlow is called.
    m_dwHistoryDataFlow.fetch_add(bytes);
    return 0;
}

// ---- address and the command client ---------------------------------------------------

uint32_t CClient::SetUserData(uint32_t userData)
{
    m_dwUserData = userData;
    return 0;
}

uint32_t CClient::SetAddress(const tagClientAddress* address)
{
    if (address == nullptr) {
        KST_FAILED();
        return 4;
    }
    // The address is only stored here; a session that is already up keeps its connection, and the
    // next StartClient uses the new values.
    std::lock_guard<std::mutex> guard(m_AddressLock);
    std::memmove(&m_Address, address, sizeof m_Address);
    // The last byte is set to zero whatever the caller gave, so a text that fills the array loses
    // its last character but still ends.
    m_Address.szAddress[sizeof m_Address.szAddress - 1] = '\0';
    return 0;
}

uint32_t CClient::GetAddress(tagClientAddress* address)
{
    if (address == nullptr) {
        KST_FAILED();
        return 4;
    }
    // The copy is made under the lock, so the address and its ports belong to the same SetAddress
    // call.
    std::lock_guard<std::mutex> guard(m_AddressLock);
    std::memmove(address, &m_Address, sizeof m_Address);
    return 0;
}

uint32_t CClient::GetSessionState(ZEP_System::tagStateLine* control, ZEP_System::tagStateLine* dispose,
                                  ZEP_System::tagStateLine* send, ZEP_System::tagStateLine* receive)
{
    return m_CommandClient.GetSessionState(control, dispose, send, receive);
}

uint32_t CClient::GetSelectorState(uint32_t* count, ZEP_System::tagStateLine* control,
                                   ZEP_System::tagStateLine* loop)
{
    return m_CommandClient.GetSelectorState(count, control, loop);
}

// ---- media clients and media resources ------------------------------------------------

uint32_t CClient::CreateMediaClient(uint32_t* index)
{
    if (index == nullptr || m_MediaClientManager.Create(index) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CClient::DestroyMediaClient(uint32_t index)
{
    if (m_MediaClientManager.Destroy(index) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

ZEP_NWCommunicationEngine::CMediaClient* CClient::MediaClient(uint32_t index)
{
    return m_MediaClientManager[index];
}

uint32_t CClient::AddMediaResource(int32_t index, const tagMediaResource* record)
{
    // The test is made on the signed number, before the conversion to the unsigned key of the map,
    // where -1 would become 4294967295.
    if (index < 0 || index >= static_cast<int32_t>(kMediaResourceCount)) {
        ZEP_System::Trace("AddMediaResource nIndex error : %d\n", index);
        return 1;
    }
    if (record == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_MediaResourceLock);
    // A record already held under this index is replaced without notice.
    m_MediaResources[static_cast<uint32_t>(index)] = *record;
    return 0;
}

uint32_t CClient::DelMediaResource(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(kMediaResourceCount)) {
        ZEP_System::Trace("DelMediaResource nIndex error : %d\n", index);
        return 1;
    }
    ZEP_System::CGuard guard(&m_MediaResourceLock);
    // Removes only the record and does not destroy the media itself, unlike DelAllMediaResource.
    // An index without a record also gives 0.
    m_MediaResources.erase(static_cast<uint32_t>(index));
    return 0;
}

uint32_t CClient::DelAllMediaResource()
{
    ZEP_System::CGuard guard(&m_MediaResourceLock);
    // Taken out whole first: a destroy that comes back here finds nothing to walk.
    std::map<uint32_t, tagMediaResource> records;
    records.swap(m_MediaResources);
    for (const auto& entry : records) {
        const uint32_t type = entry.second.dwType;
        // Only types 1 to 11 are handed to the media manager; a record of another type is simply
        // dropped.
        if (type < 1 || type > 11)
            continue;
        if (GetGlobalObject().GetMediaResourceManager().DestroyMedia(entry.first) != 0)
            KST_FAILED();
    }
    return 0;
}

// ---- events ----------------------------------------------------------------------------

uint32_t CClient::EventIndex(uint32_t code)
{
    // The index is the position of the lowest set bit: code 4 gives 2, and code 6 gives 1. The
    // builtin has no defined result for 0, so the callers turn that code away first.
    return static_cast<uint32_t>(__builtin_ctz(code));
}

void CClient::ClearEvents()
{
    std::lock_guard<std::mutex> guard(m_EventLock);
    for (uint32_t i = 0; i < kEventCount; ++i) {
        m_atEventEntry[i] = tagEventEntry{nullptr, 0};
        m_atEventExEntry[i] = tagEventExEntry{nullptr, 0};
    }
    m_dwEventMask.store(0);
    m_dwEventExMask.store(0);
    m_byEventSubscribed.store(0);
    m_byEventExSubscribed.store(0);
}

// The extended channel counts as offered only if this client has one and the version check of the
// device passes with 0. Otherwise extended events use the plain subscription.
uint32_t CClient::EventChannelOffered()
{
    if (m_pEventChannel == nullptr)
        return 0;
    return m_User.VersionCheck(kFunctionEventNoticeEx) == 0 ? 1 : 0;
}

uint32_t CClient::EventSubscribe(uint32_t index, EventCallBackFunc callback, uint32_t userData)
{
    if (index >= kEventCount || callback == nullptr) {
        KST_FAILED();
        return 4;
    }
    // This is bookkeeping on this side only: the method sends nothing to the device. The mask kept
    // here, where index 3 adds 0x8, is what EventRecover asks for after a reconnect.
    std::lock_guard<std::mutex> guard(m_EventLock);
    m_byEventSubscribed.store(1);
    m_atEventEntry[index] = tagEventEntry{callback, userData};
    m_dwEventMask.fetch_or(1u << index);
    return 0;
}

uint32_t CClient::EventUnsubscribe(uint32_t index)
{
    if (index >= kEventCount) {
        KST_FAILED();
        return 4;
    }
    const uint32_t bit = 1u << index;
    // The other events stay subscribed (and are subscribed again after a reconnect).
    if ((m_dwEventMask.fetch_and(~bit) & ~bit) == 0)
        m_byEventSubscribed.store(0);
    // fetch_and returns the mask from before the change, so the bit is removed once more to get
    // what is left: 0x0C without index 2 leaves 0x08. The channel is closed only when no extended
    // event remains, as the others still need it.
    const uint32_t extended = m_dwEventExMask.fetch_and(~bit) & ~bit;
    if (extended == 0 && m_byEventExSubscribed.load() != 0 && EventChannelOffered() != 0) {
        m_byEventExSubscribed.store(0);
        if (m_pEventChannel->Disconnect() != 0)
            KST_FAILED();
    }
    return 0;
}

uint32_t CClient::EventSubscribeEx(uint32_t mask, EventExCallBackFunc callback, uint32_t userData)
{
    if (EventChannelOffered() != 0) {
        // One channel carries every extended event: a new subscription replaces it by one
        // for the union, taken in the channel's turn so that two at once lose no bits.
        uint32_t result = m_pEventChannel->ConnectJoined(this, m_dwHandle.load(), mask, &m_dwEventExMask);
        // If the channel cannot be connected, the method leaves here with the host's entries
        // unchanged.
        if (result != 0) {
            KST_FAILED();
            return result;
        }
        m_byEventExSubscribed.store(1);
    } else {
        // Without the channel the events fall back to the plain subscription, which EventRecover
        // renews from m_dwEventMask.
        m_byEventSubscribed.store(1);
    }
    std::lock_guard<std::mutex> guard(m_EventLock);
    // One call can cover several events: mask 0x5 puts the same callback and user data into
    // entries 0 and 2.
    for (uint32_t index = 0; index < kEventCount; ++index) {
        if ((mask & (1u << index)) == 0)
            continue;
        m_atEventExEntry[index] = tagEventExEntry{callback, userData};
        m_dwEventMask.fetch_or(1u << index);
    }
    return 0;
}

// Exchanges the callback alone. The user data stays, and neither the mask nor the subscribed flag
// changes, so this does not subscribe to anything.
uint32_t CClient::SetEventCB(uint32_t index, EventCallBackFunc callback)
{
    if (index >= kEventCount || callback == nullptr)
        return 1;
    std::lock_guard<std::mutex> guard(m_EventLock);
    m_atEventEntry[index].pCallback = callback;
    return 0;
}

uint32_t CClient::GetEventCB(uint32_t index, EventCallBackFunc* callback)
{
    if (index >= kEventCount || callback == nullptr) {
        KST_FAILED();
        return 1;
    }
    std::lock_guard<std::mutex> guard(m_EventLock);
    *callback = m_atEventEntry[index].pCallback;
    return 0;
}

uint32_t CClient::SetEventUserData(uint32_t index, uint32_t userData)
{
    if (index >= kEventCount) {
        KST_FAILED();
        return 1;
    }
    std::lock_guard<std::mutex> guard(m_EventLock);
    m_atEventEntry[index].dwUserData = userData;
    return 0;
}

// Delivers an event to one callback: the plain one if it is set, otherwise the extended one. The
// result is 1 if the host has registered neither.
uint32_t CClient::EventCallBack(uint32_t handle, uint32_t code, uint32_t word1, uint32_t word2, uint32_t word3)
{
    if (code == 0) {
        KST_FAILED();
        return 1;
    }
    const uint32_t index = EventIndex(code);
    tagEventEntry plain;
    tagEventExEntry extended;
    {
        // The entries are copied under the lock and called after it is released. The mutex is not
        // recursive, so a callback that subscribes or unsubscribes in turn would otherwise block
        // on its own thread.
        std::lock_guard<std::mutex> guard(m_EventLock);
        plain = m_atEventEntry[index];
        extended = m_atEventExEntry[index];
    }
    if (plain.pCallback != nullptr) {
        CallHost(plain.pCallback, handle, code, word1, word2, word3, plain.dwUserData);
        return 0;
    }
    if (extended.pCallback != nullptr) {
        // The extended form has a word more and a data block; a plain event fills these with 0 and
        // an empty block, so its own words arrive one place later.
        const tagEventData data = {nullptr, 0};
        CallHost(extended.pCallback, handle, code, 0, word1, word2, word3, &data, extended.dwUserData);
        return 0;
    }
    return 1;
}

uint32_t CClient::EventExCallBack(uint32_t handle, uint32_t code, uint32_t word1, uint32_t word2, uint32_t word3,
                                  uint32_t word4, const uint8_t* data, uint32_t length)
{
    if (code == 0) {
        KST_FAILED();
        return 1;
    }
    const uint32_t index = EventIndex(code);
    tagEventExEntry extended;
    {
        std::lock_guard<std::mutex> guard(m_EventLock);
        extended = m_atEventExEntry[index];
    }
    // There is no way back to the plain callback here, since it could not take the fourth word and
    // the data.
    if (extended.pCallback == nullptr)
        return 1;
    // The pair holds the caller's pointer and no copy of the bytes, so they must stay valid until
    // the host's callback has returned.
    const tagEventData pair = {data, length};
    CallHost(extended.pCallback, handle, code, word1, word2, word3, word4, &pair, extended.dwUserData);
    return 0;
}

// Renews on the new session what the host had subscribed before: the plain events with one request
// for the whole mask, the extended ones through their own channel.
uint32_t CClient::EventRecover()
{
    ZEP_NWCommunicationEngine::ICommandSession* session = nullptr;
    uint32_t result = m_CommandClient.GetSession(&session);
    if (result != 0 || session == nullptr) {
        KST_FAILED();
        return result != 0 ? result : 1;
    }
    result = 0;
    if (m_byEventSubscribed.load() != 0) {
        ZEP_NWEventNotice::CPacketEventSubscribe request;
        ZEP_NWEventNotice::CPacketEventSubscribeReply reply;
        request.m_dwEventType = m_dwEventMask.load();
        if (session->Call(&request, &reply) != 0) {
            KST_FAILED();
            return 19;
        }
        result = reply.m_dwCmdReply;
    }
    const uint32_t extendedMask = m_dwEventExMask.load();
    if (m_byEventExSubscribed.load() != 0 && extendedMask != 0 && EventChannelOffered() != 0) {
        // The channel still belongs to the lost connection, so it is closed before it is connected
        // again with the kept mask.
        m_pEventChannel->Disconnect();
        result = m_pEventChannel->Connect(this, m_dwHandle.load(), extendedMask);
    }
    return result;
}

} // namespace ZEP_ApplicationLayer
