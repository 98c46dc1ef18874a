// The 512 clients of the library in a fixed pool; a login handle is the index of a
// client's slot. A slot's client is built when the slot is first taken and kept for the
// slot's next user, so a started library holds only the clients it has used; the
// library's stop gives them all back (Release). Every lookup hands out a lease, and the
// stop frees no client while a lease stands. The manager is also where the heartbeat
// watch finds the login of a handle.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "client.h"
#include "eventnotice.h"
#include "heartbeatcheck.h"
#include "mutex.h"

namespace ZEP_ApplicationLayer {

class CClientManager;

// A call's hold on the client of a login handle, from its lookup to the end of the call.
// The library's stop frees the clients it stopped only once no lease stands, so the
// client, and everything in it (its streams, media connections, searches and transfers),
// stays valid for the lease's life; a lookup made after the stop began finds no client.
// Moved, never copied; it ends with its scope and stays on the thread that took it.
class CClientLease {
public:
    CClientLease() = default;
    ~CClientLease() { Reset(); }
    CClientLease(CClientLease&& other) noexcept;
    CClientLease& operator=(CClientLease&& other) noexcept;
    CClientLease(const CClientLease&) = delete;
    CClientLease& operator=(const CClientLease&) = delete;

    CClient* get() const { return m_pClient; }
    CClient* operator->() const { return m_pClient; }
    explicit operator bool() const { return m_pClient != nullptr; }
    bool operator==(std::nullptr_t) const { return m_pClient == nullptr; }
    bool operator!=(std::nullptr_t) const { return m_pClient != nullptr; }
    // Ends the hold; nothing for an empty lease.
    void Reset();

private:
    friend class CClientManager;
    CClientLease(CClientManager* manager, CClient* client) : m_pManager(manager), m_pClient(client) {}
    CClientManager* m_pManager = nullptr;
    CClient* m_pClient = nullptr;
};

class IClientManager {
public:
    virtual uint32_t Initialize() = 0;
    virtual uint32_t Destroy(int32_t handle) = 0;
    virtual uint32_t Destroy() = 0;
    virtual uint32_t Create(uint32_t* handle) = 0;
    virtual uint32_t GetClientNumber(uint32_t* count) = 0;
    virtual uint32_t Client(int32_t handle, CClientLease* client) = 0;
    virtual ~IClientManager() = default;
};

class CClientManager : public IClientManager, public IHeartBeatUserDirectory {
public:
    static constexpr uint32_t kClientCount = 512;

    CClientManager();
    ~CClientManager() override;
    CClientManager(const CClientManager&) = delete;
    CClientManager& operator=(const CClientManager&) = delete;

    // Every operation but Initialize answers 1 while the manager is not initialised.
    uint32_t Initialize() override;
    // Frees a slot (the caller has stopped its client); 0 also for a free slot.
    uint32_t Destroy(int32_t handle) override;
    // Stops every client in use and frees its slot, without holding the lock while a
    // client stops (a stop waits for the client's receive thread, which may be looking
    // up its own client at that moment).
    uint32_t Destroy() override;
    // The lowest free slot, marked in use (its client built at the slot's first use); 1
    // when all 512 are in use or the client cannot be built.
    uint32_t Create(uint32_t* handle) override;
    uint32_t GetClientNumber(uint32_t* count) override;
    // A lease on the client of a slot in use; 1 (the lease left empty) for a handle
    // outside 0..511, a free slot, or a slot whose client is being stopped by the
    // library's stop.
    uint32_t Client(int32_t handle, CClientLease* client) override;

    // The user of a handle's client, without a lease: only the heartbeat watch asks,
    // and the library's stop ends the watch before it stops a client.
    uint32_t FindHeartBeatUser(uint32_t handle, IHeartBeatUser** user) override;

    // Frees the clients of every free slot; called by the library's stop once its own
    // threads have ended (the manager is not initialised then). It first waits until
    // every lease has ended: a host call that took one before the stop finishes with
    // the client it found. 1 when the manager is initialised.
    uint32_t Release();
    // Clients built so far and kept.
    uint32_t GetBuiltCount();
    // Leases that stand now.
    uint32_t GetLeaseCount();
    // Whether the calling thread holds a lease: a stop from there would wait for itself.
    static bool ThreadHoldsLease();

private:
    friend class CClientLease;
    enum : uint32_t { SLOT_FREE = 1, SLOT_USED = 2, SLOT_STOPPING = 3 };

    void EndLease();

    std::atomic<uint8_t> m_byInitialized;
    // Created with the manager and kept for its life, so a lookup that races the stop
    // always finds a working lock.
    ZEP_System::CMutex m_Lock;
    // Each slot's extended event channel (they outlive the clients built on the slot).
    CEventNotice m_aEventNotice[kClientCount];
    CClient* m_apClient[kClientCount];
    uint32_t m_adwState[kClientCount];
    // The leases that stand, counted under their own lock (never held with another);
    // the release waits on the condition until the count is 0.
    std::mutex m_LeaseLock;
    std::condition_variable m_LeaseEnded;
    uint32_t m_dwLeases;
};

// Re-establishes a lost client for the reconnect scheduler (resource type 1).
class CClientRecover : public IRecover {
public:
    // 0 when the client is online again, or when the entry is stale (the client was
    // stopped or queued anew meanwhile); 1 when no client stands behind the handle.
    uint32_t Recover(const tagReconnectParameter* parameter) override;
};

// A lease on the client of a login handle in the global object's client manager; an
// empty lease when no client stands behind the handle.
CClientLease FindClient(uint32_t dwLoginHandle);

// The client a command session speaks for, with its login handle: 0; 1 (logged) for no
// session or one without a login; 18 (logged) when no client stands behind the handle
// or the session is not that client's own.
uint32_t SessionOwner(ZEP_NWCommunicationEngine::ICommandSession* session, uint32_t* handle, CClientLease* client);

} // namespace ZEP_ApplicationLayer
