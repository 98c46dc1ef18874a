// Reconnect and recovery: a resource that lost its connection queues a request with the
// scheduler; a 500 ms timer walks the queue, oldest first, and hands each entry to the
// recover object of its type. An entry whose recovery succeeds leaves the queue, one that
// fails is tried again on the next walk.
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

#include "mutex.h"
#include "template/ttimer.h"
#include "template/ttuple.h"

namespace ZEP_ApplicationLayer {

enum eReconnectResourceType : uint32_t {
    eReconnectClient = 1,
    eReconnectRealStream = 2,
    eReconnectVoiceStream = 3,
    eReconnectRemoteDesktopStream = 11,
    eReconnectEventChannel = 12,
};

// A resource's request to be re-established, copied whole into and out of the queue.
// The owner zeroes it before it fills it.
struct tagReconnectParameter {
    uint32_t m_eType;          // an eReconnectResourceType value
    uint32_t m_dwID;           // written by Reconnect; never 0
    uint32_t m_dwIndex;        // the resource's own handle
    uint32_t m_adwUserData[5]; // read by the recover object of the type
};
static_assert(sizeof(tagReconnectParameter) == 32, "a reconnect parameter is eight words");

class IRecover {
public:
    // 0 when the resource is connected again; anything else to be tried again.
    virtual uint32_t Recover(const tagReconnectParameter* parameter) = 0;
    virtual ~IRecover() = default;
};

class IReconnect {
public:
    virtual uint32_t Start() = 0;
    virtual uint32_t Stop() = 0;
    virtual uint32_t Register(eReconnectResourceType type, IRecover* recover) = 0;
    virtual uint32_t Unregister(eReconnectResourceType type) = 0;
    virtual uint32_t Reconnect(tagReconnectParameter* parameter, uint32_t* id) = 0;
    virtual uint32_t RemoveReconnect(uint32_t id) = 0;
    virtual uint32_t GetCurrentRecover(tagReconnectParameter* parameter) = 0;
    virtual uint32_t GetRecoverTick(uint32_t* tick) = 0;
    virtual ~IReconnect() = default;
};

// Owns the recover objects of the resource types and registers them, in order, with a
// scheduler. Each feature that recovers adds its object to the table.
class CRecoverProxy {
public:
    CRecoverProxy();
    virtual ~CRecoverProxy();
    CRecoverProxy(const CRecoverProxy&) = delete;
    CRecoverProxy& operator=(const CRecoverProxy&) = delete;

    uint32_t Register(IReconnect* reconnect);
    uint32_t Unregister(IReconnect* reconnect);

private:
    using Entry = ZEP_CommonKit::TTuple<eReconnectResourceType, IRecover*>;
    std::list<Entry> m_Table;
};

class CReconnect : public IReconnect {
public:
    CReconnect();
    ~CReconnect() override;
    CReconnect(const CReconnect&) = delete;
    CReconnect& operator=(const CReconnect&) = delete;

    // Empties the queue, registers the proxy's types and starts the 500 ms timer; 0, or 1
    // (logged) when already started or the timer cannot start.
    uint32_t Start() override;
    // Stops the timer (a walk in progress ends first), unregisters the proxy's types and
    // drops every queued entry without trying it; 0.
    uint32_t Stop() override;
    uint32_t Register(eReconnectResourceType type, IRecover* recover) override;
    uint32_t Unregister(eReconnectResourceType type) override;
    // Gives the parameter a new id (from 1, skipping 0 on the wrap), writes it into the
    // parameter and into id (when given) and queues a copy; 0. Never waits for a walk.
    // 1 when not started or without a parameter.
    uint32_t Reconnect(tagReconnectParameter* parameter, uint32_t* id) override;
    // Removes the entry of that id; 0 whether or not it was queued; 1 when not started
    // or for id 0. Waits at most for the one recovery that is running; from inside a
    // Recover on the timer thread it does not block.
    uint32_t RemoveReconnect(uint32_t id) override;
    // The entry whose recovery runs now (all 0 when none), and the tick it began at.
    uint32_t GetCurrentRecover(tagReconnectParameter* parameter) override;
    uint32_t GetRecoverTick(uint32_t* tick) override;

    // One walk of the queue (the timer's task); 1 when not started, else 0.
    uint32_t RunTask();
    // The number of queued entries.
    uint32_t GetQueueLength(uint32_t* count);

private:
    using Entry = ZEP_CommonKit::TTuple<eReconnectResourceType, IRecover*>;

    IRecover* FindRecover(uint32_t type) const;
    void ClearRegistry();
    void SetCurrent(const tagReconnectParameter* parameter);
    void ClearQueues();

    ZEP_System::TTimer<CReconnect> m_Timer;
    CRecoverProxy m_RecoverProxy;
    std::atomic<uint8_t> m_byStarted;
    std::atomic<uint32_t> m_dwRecoverTick;
    uint32_t m_dwIDCounter; // under the append lock
    std::atomic<uint32_t> m_dwPendingRemovals;
    // Both locks live as long as the scheduler, so a loss report or a removal that races
    // a Stop finds a valid lock and sees the scheduler as stopped.
    ZEP_System::CMutex m_QueueLock;  // the queue and the walk (re-entrant)
    ZEP_System::CMutex m_AppendLock; // new entries and the id counter
    std::atomic<uint32_t> m_adwCurrent[8];
    std::list<tagReconnectParameter> m_Queue;    // under the queue lock, oldest first
    std::list<tagReconnectParameter> m_Incoming; // under the append lock; taken over by each walk
    // The recover objects by type: services register and unregister theirs while a walk
    // may run on the timer thread. Held only to change or search the list, never while a
    // Recover runs (the objects themselves outlive the scheduler).
    mutable std::mutex m_RegistryLock;
    std::list<Entry> m_Registry; // under the registry lock
    // The walk in progress: set under the queue lock on the timer thread.
    uint8_t m_byWalking;
    uint32_t m_dwWalkingID;
    uint8_t m_byWalkingRemoved;
};

// A resource's status word and the id of its queued recovery, changed together as one
// guarded step, so that a stop racing a loss report never leaves a live entry behind and
// a recovery can tell whether it is still the one its owner queued. The lock is never
// held while waiting for a walk of the scheduler.
class CReconnectState {
public:
    explicit CReconnectState(uint32_t status);
    CReconnectState(const CReconnectState&) = delete;
    CReconnectState& operator=(const CReconnectState&) = delete;

    uint32_t GetStatus() const;
    uint32_t GetReconnectID() const;
    void SetStatus(uint32_t status);

    // When the status is from: queues the parameter with the scheduler, then status to
    // and the new id, as one step; 0. 1 (nothing changed) when the status is not from;
    // the scheduler's failure when it refuses (status unchanged).
    uint32_t QueueRecovery(IReconnect* reconnect, uint32_t from, uint32_t to, tagReconnectParameter* parameter);
    // Status to and the queued id taken, as one step; then the entry is removed from the
    // scheduler outside the lock. 0.
    uint32_t CancelRecovery(IReconnect* reconnect, uint32_t to);
    // 0 when id is the queued recovery and the status is expected; else 1.
    uint32_t CheckRecovery(uint32_t id, uint32_t expected) const;
    // After a successful recovery: when id is still the queued one, status to and no id;
    // 0, else 1 (the owner cancelled or queued anew meanwhile).
    uint32_t CompleteRecovery(uint32_t id, uint32_t to);

private:
    mutable std::mutex m_Lock;
    uint32_t m_dwStatus;
    uint32_t m_dwReconnectID;
};

} // namespace ZEP_ApplicationLayer
