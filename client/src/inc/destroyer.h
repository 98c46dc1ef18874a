// Deferred destruction: a thread that learns an object must go, but cannot deal with it
// itself because that would wait for the very thread it runs on, describes the job and
// pushes it to the destroyer, whose own thread runs the jobs one at a time in the order
// pushed.
#pragma once
#include <cstdint>
#include <list>
#include <mutex>

#include "template/tasyncnotify.h"
#include "template/ttuple.h"

namespace ZEP_ApplicationLayer {

enum eDestroyResourceType : uint32_t {
    // a live or remote-desktop stream disconnected from inside its own callback
    eDestroyRealStream = 2,
    eDestroyHistoryStream = 4,
    eDestroyDeviceRegister = 10,
    eDestroyDeleteUserForce = 11,
    eDestroyRemoteDesktopStream = 12,
    // a talk-back stream disconnected from inside its own voice callback
    eDestroyVoiceStream = 13,
    // a playback destroyed from inside its own frame callback
    eDestroyHistoryStreamHost = 14,
    // an event channel stopped from inside its own extended callback
    eDestroyEventChannel = 15,
    // a file download or upload released from inside its own callback
    eDestroyFileTransfer = 16,
    // a detected-device list task stopped from inside its own record callback
    eDestroyDeviceList = 17,
};

// One job: word 0 is the type, words 1 to 7 belong to the type. The pusher zeroes the
// whole parameter before it fills it.
struct tagDestroyParameter {
    uint32_t m_adwWord[8];

    uint32_t GetType() const { return m_adwWord[0]; }
};
static_assert(sizeof(tagDestroyParameter) == 32, "a destroy job is eight words");

class IDestroy {
public:
    virtual uint32_t Destroy(const tagDestroyParameter* parameter) = 0;
    virtual ~IDestroy() = default;
};

class IDestroyer {
public:
    virtual uint32_t Start() = 0;
    virtual uint32_t Stop() = 0;
    virtual uint32_t Register(eDestroyResourceType type, IDestroy* destroy) = 0;
    virtual uint32_t Unregister(eDestroyResourceType type) = 0;
    virtual uint32_t Push(const tagDestroyParameter* parameter) = 0;
    virtual ~IDestroyer() = default;
};

// Owns the destroy objects of the job types and registers them, in order, with a
// destroyer. Each feature that defers its destruction adds its object to the table.
class CDestroyProxy {
public:
    CDestroyProxy();
    virtual ~CDestroyProxy();
    CDestroyProxy(const CDestroyProxy&) = delete;
    CDestroyProxy& operator=(const CDestroyProxy&) = delete;

    uint32_t Register(IDestroyer* destroyer);
    uint32_t Unregister(IDestroyer* destroyer);

private:
    using Entry = ZEP_CommonKit::TTuple<eDestroyResourceType, IDestroy*>;
    std::list<Entry> m_Table;
};

class CDestroyer : public IDestroyer {
public:
    CDestroyer();
    ~CDestroyer() override;
    CDestroyer(const CDestroyer&) = delete;
    CDestroyer& operator=(const CDestroyer&) = delete;

    // Registers the proxy's types and starts the worker; 0, or 1 (logged).
    uint32_t Start() override;
    // Stops the worker (the job in hand finishes, queued jobs are dropped), then
    // unregisters the proxy's types; always 0.
    uint32_t Stop() override;
    // Appends the pair; a second registration of a type is never used. 0.
    uint32_t Register(eDestroyResourceType type, IDestroy* destroy) override;
    // Removes the first pair of the type; 0, or 1 when there is none.
    uint32_t Unregister(eDestroyResourceType type) override;
    // Queues a copy of the job and wakes the worker; 0. A job pushed while the destroyer
    // does not run is dropped.
    uint32_t Push(const tagDestroyParameter* parameter) override;

    // The worker's call for one job: the first destroy object of the job's type runs it;
    // a job of an unregistered type is dropped.
    uint32_t HandleNotify(const tagDestroyParameter* parameter);

    // The worker thread's id, 0 while it does not run.
    uint32_t GetThreadId() const { return m_Notify.GetThreadId(); }

private:
    using Entry = ZEP_CommonKit::TTuple<eDestroyResourceType, IDestroy*>;

    ZEP_System::TAsyncNotify<CDestroyer, tagDestroyParameter> m_Notify;
    CDestroyProxy m_DestroyProxy;
    // Services register and unregister while the worker looks entries up; the lock is
    // never held while an entry destroys.
    std::mutex m_RegistryLock;
    std::list<Entry> m_Registry;
};

} // namespace ZEP_ApplicationLayer
