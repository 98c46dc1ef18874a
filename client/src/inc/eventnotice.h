// The extended event channel of one client: asks the device for the channel (271,
// answered by 272 with a media session), opens a media connection of depict type 12
// on that session and hands every event depict and its payload to the client's
// extended callbacks. A second subscription replaces the connection by a new one; a
// lost connection is opened again by the reconnect scheduler while the login is up.
// A connection is never stopped from its own receive thread: a stop asked for there
// (an unsubscription or a new subscription inside the host's callback) is finished by
// the destroyer.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "client.h"
#include "destroyer.h"
#include "mediasession.h"
#include "reconnect.h"

namespace ZEP_ApplicationLayer {

class CEventNotice : public IClientEventChannel, public ZEP_NWCommunicationEngine::IMediaSessionReceiveAction {
public:
    enum eNoticeState : uint32_t {
        eStateConstructed = 1,
        eStateConnected = 2,
        eStateDisconnected = 3,
    };
    static constexpr uint32_t kMediaDepictType = 12;

    CEventNotice();
    ~CEventNotice();
    CEventNotice(const CEventNotice&) = delete;
    CEventNotice& operator=(const CEventNotice&) = delete;

    // Opens the channel with the mask: 0 (state 2, an open channel replaced); 3 no
    // client; 8 no free media client; the command call's code (1, 9, 30); 17 the device
    // refused; 1 no address; the media client's code (9 its handshake failed). On a
    // failure nothing is kept and the channel in use (if any) stays.
    uint32_t Connect(IClient* client, uint32_t handle, uint32_t mask) override;
    // The same for mask joined with *pJoined, read and added to under the channel's lock.
    uint32_t ConnectJoined(IClient* client, uint32_t handle, uint32_t mask, std::atomic<uint32_t>* pJoined) override;
    // Closes the channel (state 3); nothing goes to the device. 0.
    uint32_t Disconnect() override;

    // One event depict on the channel: to the client's extended entry; always 0.
    uint32_t ReceiveMediaStream(ZEP_NWCommunicationEngine::IMediaPacketBase* depict,
                                ZEP_NWCommunicationEngine::tagMediaData* data,
                                ZEP_NWCommunicationEngine::IMediaSession* session) override;
    // The channel's media connection ended: while it is the one in use, its reopening
    // is queued with the reconnect scheduler. Always 0.
    uint32_t SessionDisconnect(ZEP_NWCommunicationEngine::IMediaSession* session) override;

    // Stops and frees the replaced and closed connections, except one whose receive
    // thread is the caller (handed to the destroyer). 0.
    uint32_t Reap();
    // Opens a lost channel again with its mask: 0 when open again or when the loss is
    // stale (the channel was closed or replaced meanwhile), else the code of Connect.
    uint32_t Reopen(uint32_t generation);

    uint32_t GetState() const { return m_dwState.load(); }
    uint32_t GetMediaSession() const { return m_dwMediaSession.load(); }
    // Media clients the channel holds: the one in use and those still to be stopped.
    uint32_t GetMediaClientCount() const;

private:
    struct tagRetired {
        uint32_t dwIndex;
        const ZEP_NWCommunicationEngine::IMediaSession* pSession;
    };

    uint32_t ConnectLocked(IClient* client, uint32_t handle, uint32_t mask);
    uint32_t RequestConnect(IClient* client, uint32_t mask, uint32_t* session);
    void RetireCurrentLocked();

    mutable std::mutex m_Lock; // the fields below; never held while a connection stops
    std::atomic<uint32_t> m_dwState;
    std::atomic<IClient*> m_pClient;
    uint32_t m_dwMediaClient;
    std::atomic<uint32_t> m_dwHandle;
    std::atomic<uint32_t> m_dwMediaSession;
    uint32_t m_dwEventMask;
    uint8_t m_byHasCurrent;
    // Bumped by every open and close, so a queued reopening can tell it is stale.
    uint32_t m_dwGeneration;
    // The sessions whose depicts are delivered: the one in use and the one starting.
    std::atomic<const ZEP_NWCommunicationEngine::IMediaSession*> m_pCurrentSession;
    std::atomic<const ZEP_NWCommunicationEngine::IMediaSession*> m_pStartingSession;
    std::vector<tagRetired> m_Retired;
    uint32_t m_dwReaping; // connections being stopped now
    std::condition_variable m_Reaped;
};

// The destroyer's handler of a channel stop asked for on the channel's own receive
// thread: {15, login handle}.
class CEventChannelDestroy : public IDestroy {
public:
    uint32_t Destroy(const tagDestroyParameter* parameter) override;
};

// The reconnect scheduler's handler of a lost channel: {12, id, login handle,
// generation}. 0 when open again or stale; else tried again on the next walk.
class CEventChannelRecover : public IRecover {
public:
    uint32_t Recover(const tagReconnectParameter* parameter) override;
};

// Registers the two handlers with the destroyer and the scheduler (the client
// manager's start step); 0 or 1.
uint32_t RegisterEventServices();
void UnregisterEventServices();

} // namespace ZEP_ApplicationLayer
