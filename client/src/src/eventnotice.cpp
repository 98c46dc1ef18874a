/*
 * Keeps a client's event channel, a media connection that brings the device's events, and also
 * takes events from the command session. Connecting asks the device for a media session, starts a
 * media client on it and then swaps it in for the former one. Replaced connections go to a retired
 * list, which Reap stops outside the lock. A lost connection queues a recovery with the channel's
 * generation, and Reopen acts only if that still matches. A thread cannot stop the connection it
 * receives on, so Reap leaves such a stop to the destroyer.
 */
#include "eventnotice.h"

#include <cstring>

#include "clientmanager.h"
#include "eventpacketdefine.h"
#include "globalobject.h"
#include "mediaclient.h"
#include "mediadepictdefine.h"
#include "packetprocessordefine.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

namespace {

// Result of a connect request that the device answered with a nonzero reply.
constexpr uint32_t kRefusedChannel = 17;
constexpr uint32_t kDestroyHandleWord = 1;
constexpr uint32_t kRecoverGenerationWord = 0;
// Not a media session of any channel: nothing delivers on it.
const ZEP_NWCommunicationEngine::IMediaSession* const kNoSession = nullptr;

// The session whose receive thread runs the calling code, while it delivers an event
// or reports its loss.
thread_local const ZEP_NWCommunicationEngine::IMediaSession* t_pReceivingSession = nullptr;

// Marks the session for the length of one delivery. The earlier value is put back at the end, so a
// nested scope on the same thread does not clear the outer one.
class CReceivingScope {
public:
    explicit CReceivingScope(const ZEP_NWCommunicationEngine::IMediaSession* session)
        : m_pSaved(t_pReceivingSession)
    {
        t_pReceivingSession = session;
    }
    ~CReceivingScope() { t_pReceivingSession = m_pSaved; }
    CReceivingScope(const CReceivingScope&) = delete;
    CReceivingScope& operator=(const CReceivingScope&) = delete;

private:
    const ZEP_NWCommunicationEngine::IMediaSession* m_pSaved;
};

const ZEP_NWCommunicationEngine::IMediaSession* SessionOf(IClient* client, uint32_t index)
{
    ZEP_NWCommunicationEngine::CMediaClient* media = client->MediaClient(index);
    ZEP_NWCommunicationEngine::IMediaSession* session = nullptr;
    if (media == nullptr || media->GetSession(&session) != 0)
        return kNoSession;
    return session;
}

CEventChannelDestroy g_EventChannelDestroy;
CEventChannelRecover g_EventChannelRecover;

} // namespace

CEventNotice::CEventNotice()
    : m_dwState(eStateConstructed), m_pClient(nullptr), m_dwMediaClient(0), m_dwHandle(0xFFFFFFFFu),
      m_dwMediaSession(0), m_dwEventMask(0), m_byHasCurrent(0), m_dwGeneration(0), m_pCurrentSession(kNoSession),
      m_pStartingSession(kNoSession), m_dwReaping(0)
{
}

CEventNotice::~CEventNotice() {}

uint32_t CEventNotice::Connect(IClient* client, uint32_t handle, uint32_t mask)
{
    return ConnectJoined(client, handle, mask, nullptr);
}

uint32_t CEventNotice::ConnectJoined(IClient* client, uint32_t handle, uint32_t mask, std::atomic<uint32_t>* pJoined)
{
    if (client == nullptr) {
        KST_FAILED();
        return 3;
    }
    uint32_t result = 0;
    {
        // The lock is held across the device's answer (one login's channel), never
        // across the joins of the replaced connections: Reap runs after it.
        std::lock_guard<std::mutex> guard(m_Lock);
        // With 0x3 joined so far and a mask of 0x4 the device is asked for 0x7. pJoined takes the
        // new bits only on success, and the lock keeps two joins on this channel from missing each
        // other's bits.
        result = ConnectLocked(client, handle, pJoined != nullptr ? mask | pJoined->load() : mask);
        if (result == 0 && pJoined != nullptr)
            pJoined->fetch_or(mask);
    }
    // Reap takes m_Lock itself, so it can only run once the block above has released it.
    Reap();
    return result;
}

// The caller holds m_Lock. The new connection is started before the old one is retired, so for a
// while the client holds a media client for each. 8 means that no media client could be created.
uint32_t CEventNotice::ConnectLocked(IClient* client, uint32_t handle, uint32_t mask)
{
    uint32_t index = 0;
    if (client->CreateMediaClient(&index) != 0) {
        KST_FAILED();
        return 8;
    }
    // Set before the start, because ReceiveMediaStream reads the client and the handle without the
    // lock and may run before Start returns.
    m_pClient.store(client);
    m_dwHandle.store(handle);
    m_dwEventMask = mask;
    uint32_t session = 0;
    uint32_t result = RequestConnect(client, mask, &session);
    tagClientAddress address;
    std::memset(&address, 0, sizeof address);
    if (result == 0 && client->GetAddress(&address) != 0) {
        KST_FAILED();
        result = 1;
    }
    if (result == 0) {
        ZEP_NWCommunicationEngine::CMediaClient* media = client->MediaClient(index);
        // Depicts that come in once the handshake is answered belong to this channel.
        m_pStartingSession.store(SessionOf(client, index));
        result = media == nullptr ? 1
                                  : media->Start(address.szAddress, address.dwTCPPort, session, kMediaDepictType,
                                                 this, ZEP_NWCommunicationEngine::CMediaClient::TRANSPORT_TCP);
        if (result != 0)
            KST_FAILED();
    }
    if (result != 0) {
        m_pStartingSession.store(kNoSession);
        // Nothing is kept: the media client goes back to the pool, the channel in use stays.
        if (client->DestroyMediaClient(index) != 0)
            KST_FAILED();
        return result;
    }
    RetireCurrentLocked();
    m_dwMediaClient = index;
    m_byHasCurrent = 1;
    m_dwMediaSession.store(session);
    // The session becomes current before it stops being the starting one. In the other order there
    // would be a span in which it matched neither, and ReceiveMediaStream would drop its events.
    m_pCurrentSession.store(SessionOf(client, index));
    m_pStartingSession.store(kNoSession);
    // Makes recoveries queued for the former connection stale: one queued at generation 3 finds 4
    // here, and Reopen leaves the new connection alone.
    ++m_dwGeneration;
    m_dwState.store(eStateConnected);
    return 0;
}

// session is filled only on success. An error of the call itself is passed on unchanged.
uint32_t CEventNotice::RequestConnect(IClient* client, uint32_t mask, uint32_t* session)
{
    ZEP_NWEventNotice::CPacketEventSubscribeEx request;
    ZEP_NWEventNotice::CPacketEventSubscribeExReply reply;
    request.m_dwEventType = mask;
    const uint32_t result = client->GetCommandClient()->Call(&request, &reply);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    if (reply.m_dwCmdReply != 0) {
        ZEP_System::Trace("[Velmarkit] %s %s %d %u.\n", __FILE__, KST_FUNC, __LINE__, reply.m_dwCmdReply);
        return kRefusedChannel;
    }
    *session = reply.m_dwMediaSession;
    return 0;
}

// The caller holds m_Lock. The session pointer is kept with the index so that Reap can tell
// whether the calling thread is receiving on that connection.
void CEventNotice::RetireCurrentLocked()
{
    if (m_byHasCurrent == 0)
        return;
    m_Retired.push_back(tagRetired{m_dwMediaClient, m_pCurrentSession.load()});
    m_byHasCurrent = 0;
    m_pCurrentSession.store(kNoSession);
}

uint32_t CEventNotice::Disconnect()
{
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // The first call changes the generation, so recoveries already queued do nothing; a
        // repeated call only retires and reaps what is left.
        if (m_dwState.load() != eStateDisconnected) {
            m_dwState.store(eStateDisconnected);
            ++m_dwGeneration;
        }
        RetireCurrentLocked();
    }
    Reap();
    // A receiving thread must not wait here: a stop counted in m_dwReaping may itself be waiting
    // for that thread, and neither would end.
    if (t_pReceivingSession == kNoSession) {
        // Off the channel's threads (a logout among them): a stop the destroyer runs
        // now ends before this returns, so no connection of the channel is left.
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Reaped.wait(lock, [this] { return m_dwReaping == 0; });
    }
    return 0;
}

// Stops the retired connections except one the calling thread is receiving on. With two retired
// and one of them the caller's own, one is stopped here, while the other stays in m_Retired and a
// destroy job is pushed for it.
uint32_t CEventNotice::Reap()
{
    std::vector<tagRetired> taken;
    bool deferred = false;
    IClient* client = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        client = m_pClient.load();
        std::vector<tagRetired> kept;
        for (const tagRetired& retired : m_Retired) {
            if (retired.pSession != kNoSession && retired.pSession == t_pReceivingSession) {
                kept.push_back(retired);
                deferred = true;
            } else {
                taken.push_back(retired);
            }
        }
        m_Retired.swap(kept);
        // Counted under the same lock that takes them off the list, so Disconnect and
        // GetMediaClientCount still see these connections while they are being stopped.
        m_dwReaping += static_cast<uint32_t>(taken.size());
    }
    // client is set whenever taken has entries, since ConnectLocked stores it before a connection
    // can be retired. The stops run unlocked, because the receive thread they wait for may itself
    // need m_Lock in SessionDisconnect.
    for (const tagRetired& retired : taken) {
        ZEP_NWCommunicationEngine::CMediaClient* media = client->MediaClient(retired.dwIndex);
        if (media != nullptr && media->Stop() != 0)
            KST_FAILED();
        if (client->DestroyMediaClient(retired.dwIndex) != 0)
            KST_FAILED();
    }
    if (!taken.empty()) {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_dwReaping -= static_cast<uint32_t>(taken.size());
        m_Reaped.notify_all();
    }
    if (deferred) {
        // This very thread would have to end for the stop: the destroyer finishes it.
        tagDestroyParameter job;
        std::memset(&job, 0, sizeof job);
        job.m_adwWord[0] = eDestroyEventChannel;
        job.m_adwWord[kDestroyHandleWord] = m_dwHandle.load();
        if (GetGlobalObject().GetDestroyer().Push(&job) != 0)
            KST_FAILED();
    }
    return 0;
}

uint32_t CEventNotice::Reopen(uint32_t generation)
{
    uint32_t result = 0;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        IClient* client = m_pClient.load();
        // A request that a newer connection or a disconnect has overtaken counts as done and
        // returns 0.
        if (generation != m_dwGeneration || m_dwState.load() != eStateConnected || client == nullptr)
            return 0;
        ZEP_System::Trace("[Brannock] %s %s %d Reopen event channel client:%d mask:%u.\n", __FILE__, KST_FUNC,
                          __LINE__, static_cast<int32_t>(m_dwHandle.load()), m_dwEventMask);
        result = ConnectLocked(client, m_dwHandle.load(), m_dwEventMask);
    }
    Reap();
    return result;
}

uint32_t CEventNotice::GetMediaClientCount() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // One current connection, one still on the retired list and one being stopped make 3;
    // m_byHasCurrent is 0 or 1.
    return static_cast<uint32_t>(m_Retired.size()) + m_byHasCurrent + m_dwReaping;
}

// Runs without m_Lock: ConnectLocked holds it across the handshake, and the client's callback may
// lead back into Disconnect, which takes it.
uint32_t CEventNotice::ReceiveMediaStream(ZEP_NWCommunicationEngine::IMediaPacketBase* depict,
                                          ZEP_NWCommunicationEngine::tagMediaData* data,
                                          ZEP_NWCommunicationEngine::IMediaSession* session)
{
    IClient* client = m_pClient.load();
    if (client == nullptr || depict == nullptr)
        return 0;
    // A replaced connection delivers nothing more.
    if (session == kNoSession || (session != m_pCurrentSession.load() && session != m_pStartingSession.load()))
        return 0;
    auto* notice = dynamic_cast<ZEP_StreamPacket::CMediaPacketEventNoticeDepict*>(depict);
    if (notice == nullptr) {
        KST_FAILED();
        return 0;
    }
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (data != nullptr && data->dwLength != 0) {
        bytes = data->pData;
        length = data->dwLength;
    }
    // Lasts until the return, so a Disconnect made from inside the callback makes Reap recognise
    // this session and leave its stop to the destroyer.
    CReceivingScope receiving(session);
    client->EventExCallBack(m_dwHandle.load(), notice->m_dwEventType, notice->m_dwParameter, notice->m_dwParam1,
                            notice->m_dwParam2, notice->m_dwParam3, bytes, length);
    return 0;
}

uint32_t CEventNotice::SessionDisconnect(ZEP_NWCommunicationEngine::IMediaSession* session)
{
    uint32_t generation = 0;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (session == kNoSession || session != m_pCurrentSession.load() || m_dwState.load() != eStateConnected)
            return 0; // replaced or closed: nobody waits for it
        // The state stays connected and the lost session stays current: Reopen requires that
        // state, and ConnectLocked retires the lost connection once its successor has started.
        generation = m_dwGeneration;
    }
    ZEP_System::Trace("[Brannock] %s %s %d event channel lost client:%d.\n", __FILE__, KST_FUNC, __LINE__,
                      static_cast<int32_t>(m_dwHandle.load()));
    tagReconnectParameter parameter;
    std::memset(&parameter, 0, sizeof parameter);
    parameter.m_eType = eReconnectEventChannel;
    parameter.m_dwIndex = m_dwHandle.load();
    parameter.m_adwUserData[kRecoverGenerationWord] = generation;
    if (GetGlobalObject().GetReconnect().Reconnect(&parameter, nullptr) != 0)
        KST_FAILED();
    return 0;
}

uint32_t CEventChannelDestroy::Destroy(const tagDestroyParameter* parameter)
{
    if (parameter == nullptr || parameter->GetType() != eDestroyEventChannel) {
        KST_FAILED();
        return 1;
    }
    // A client logged out meanwhile has stopped its connections itself. The reap works
    // on the client's media clients: the lease keeps them until it is done.
    CClientLease client = FindClient(parameter->m_adwWord[kDestroyHandleWord]);
    CEventNotice* channel = client == nullptr ? nullptr : dynamic_cast<CEventNotice*>(client->GetEventChannel());
    if (channel == nullptr)
        return 0;
    // The destroyer's worker is not receiving on the channel, so this Reap can stop the connection
    // that the earlier one had to keep.
    return channel->Reap();
}

uint32_t CEventChannelRecover::Recover(const tagReconnectParameter* parameter)
{
    if (parameter == nullptr) {
        KST_FAILED();
        return 1;
    }
    CClientLease client = FindClient(parameter->m_dwIndex);
    // A client that is not online subscribes again once its own recovery succeeds.
    if (client == nullptr || client->GetStatus() != CClient::eStatusOnline || client->IsEventExSubscribed() == 0)
        return 0;
    CEventNotice* channel = dynamic_cast<CEventNotice*>(client->GetEventChannel());
    if (channel == nullptr)
        return 0;
    // Carries the generation from the time of the loss, by which Reopen tells whether the lost
    // connection is still the current one.
    return channel->Reopen(parameter->m_adwUserData[kRecoverGenerationWord]);
}

uint32_t RegisterEventServices()
{
    CZEP_GlobalObject& global = GetGlobalObject();
    // CDestroyer::Register keeps duplicates, so earlier entries are removed before new ones are
    // made.
    UnregisterEventServices();
    if (global.GetDestroyer().Register(eDestroyEventChannel, &g_EventChannelDestroy) != 0 ||
        global.GetReconnect().Register(eReconnectEventChannel, &g_EventChannelRecover) != 0) {
        KST_FAILED();
        UnregisterEventServices();
        return 1;
    }
    return 0;
}

void UnregisterEventServices()
{
    CZEP_GlobalObject& global = GetGlobalObject();
    // Each call removes one entry, and the loop ends at the first call that finds none.
    while (global.GetDestroyer().Unregister(eDestroyEventChannel) == 0) {
    }
    global.GetReconnect().Unregister(eReconnectEventChannel); // 0 whether or not it was there
}

} // namespace ZEP_ApplicationLayer

// 72: the device's event, to the entry of its lowest set bit. A session without a
// login, or not the session of its client, is refused.
uint32_t ZEP_NWEventNotice::CPacketEventNoticeProcess::Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                                                               ZEP_NWCommunicationEngine::IPacketBase* packet)
{
    using ZEP_ApplicationLayer::CClient;
using ZEP_ApplicationLayer::CClientLease;
    if (session == nullptr || packet == nullptr) {
        KST_FAILED();
        return 1;
    }
    uint32_t handle = 0;
    // Held until the return, so the lease covers the client while EventCallBack runs.
    CClientLease client;
    if (ZEP_ApplicationLayer::SessionOwner(session, &handle, &client) != 0)
        return 1;
    auto* notice = dynamic_cast<CPacketEventNotice*>(packet);
    if (notice == nullptr) {
        KST_FAILED();
        return 1;
    }
    // The callback's result becomes the result of Process; no reply is sent from here.
    return client->EventCallBack(handle, notice->m_dwEventType, notice->m_dwParam1, notice->m_dwParam2,
                                 notice->m_dwParam3);
}
