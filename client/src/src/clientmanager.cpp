/*
 * Keeps a fixed table of client slots and hands out counted leases on the clients in them. Create
 * turns a free slot into a used one; the library-wide Destroy takes used slots through stopping
 * back to free, while the client objects stay until Release or the destructor deletes them. Client
 * looks a handle up and fills a lease, whose Reset reports back through EndLease and wakes whoever
 * waits for the count to reach 0. The order is Initialize, then Create and lookups, then Destroy
 * without a handle, then Release. The functions at the end use leases to recover a client and to
 * match a session with its owner.
 */
#include "clientmanager.h"

#include <new>
#include <utility>
#include <vector>

#include "globalobject.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

namespace {
// The leases the calling thread holds, of any manager.
thread_local uint32_t t_dwLeasesHeld = 0;
} // namespace

// ---- the lease ---------------------------------------------------------------------------

CClientLease::CClientLease(CClientLease&& other) noexcept : m_pManager(other.m_pManager), m_pClient(other.m_pClient)
{
    // The source is emptied so that one lookup is counted down once, whichever object ends up
    // holding the lease.
    other.m_pManager = nullptr;
    other.m_pClient = nullptr;
}

CClientLease& CClientLease::operator=(CClientLease&& other) noexcept
{
    // On self-assignment Reset would end the very lease that is to be kept.
    if (this != &other) {
        Reset();
        m_pManager = other.m_pManager;
        m_pClient = other.m_pClient;
        other.m_pManager = nullptr;
        other.m_pClient = nullptr;
    }
    return *this;
}

void CClientLease::Reset()
{
    // The members are cleared before EndLease runs, so a second Reset finds no manager and does
    // not count down again.
    CClientManager* manager = m_pManager;
    m_pManager = nullptr;
    m_pClient = nullptr;
    if (manager != nullptr)
        manager->EndLease();
}

// ---- the manager -------------------------------------------------------------------------

CClientManager::CClientManager() : m_byInitialized(0), m_dwLeases(0)
{
    m_Lock.create();
    for (uint32_t& state : m_adwState)
        state = SLOT_FREE;
    for (CClient*& client : m_apClient)
        client = nullptr;
}

CClientManager::~CClientManager()
{
    // Deletes what Release left behind, whatever the slot states. There is no wait here: a lease
    // that ended later would call EndLease on a dead manager.
    for (CClient*& client : m_apClient) {
        delete client;
        client = nullptr;
    }
    m_Lock.destroy();
}

uint32_t CClientManager::Initialize()
{
    if (m_byInitialized.load() != 0)
        KST_WARNING();
    {
        ZEP_System::CGuard guard(&m_Lock);
        for (uint32_t& state : m_adwState)
            state = SLOT_FREE;
    }
    // Set after the table is ready, because the other calls test this flag before they use the
    // slots.
    m_byInitialized.store(1);
    return 0;
}

uint32_t CClientManager::Create(uint32_t* handle)
{
    if (m_byInitialized.load() == 0 || handle == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    for (uint32_t i = 0; i < kClientCount; ++i) {
        if (m_adwState[i] != SLOT_FREE)
            continue;
        // A client is built on the first use of its slot and kept when the slot is freed, so a
        // later Create reuses the object with its event channel.
        if (m_apClient[i] == nullptr) {
            m_apClient[i] = new (std::nothrow) CClient();
            if (m_apClient[i] != nullptr)
                m_apClient[i]->SetEventChannel(&m_aEventNotice[i]);
        }
        // A failed allocation ends the search; the slot stays free and the call fails like one
        // that found no free slot.
        if (m_apClient[i] == nullptr)
            break;
        m_adwState[i] = SLOT_USED;
        *handle = i;
        return 0;
    }
    KST_FAILED();
    return 1;
}

uint32_t CClientManager::Client(int32_t handle, CClientLease* client)
{
    if (handle < 0 || handle >= static_cast<int32_t>(kClientCount)) {
        KST_TRACE_U32(static_cast<uint32_t>(handle));
        return 1;
    }
    if (m_byInitialized.load() == 0 || client == nullptr) {
        KST_FAILED();
        return 1;
    }
    // Ends a lease the caller's variable still holds. Failures above this line leave that lease
    // untouched, failures below return it empty.
    client->Reset();
    ZEP_System::CGuard guard(&m_Lock);
    if (m_adwState[handle] != SLOT_USED) {
        KST_TRACE_U32(static_cast<uint32_t>(handle));
        return 1;
    }
    // Counted under the slot lock: once the stop has freed every slot, no lease can
    // begin, so a release that sees the count at 0 sees it stay there.
    {
        std::lock_guard<std::mutex> leases(m_LeaseLock);
        ++m_dwLeases;
    }
    ++t_dwLeasesHeld;
    *client = CClientLease(this, m_apClient[handle]);
    return 0;
}

void CClientManager::EndLease()
{
    // The thread count goes down on the thread that ends the lease. A lease ended on another
    // thread than the one that took it would leave both counts wrong.
    --t_dwLeasesHeld;
    std::lock_guard<std::mutex> leases(m_LeaseLock);
    if (--m_dwLeases == 0)
        m_LeaseEnded.notify_all();
}

uint32_t CClientManager::GetLeaseCount()
{
    std::lock_guard<std::mutex> leases(m_LeaseLock);
    return m_dwLeases;
}

// A thread that holds a lease of this manager must not enter the library-wide Destroy or Release,
// as it would wait for itself. The answer covers the leases of all managers.
bool CClientManager::ThreadHoldsLease()
{
    return t_dwLeasesHeld != 0;
}

// Frees the slot only: the client is neither stopped nor deleted, and leases on it stay counted.
// Freeing a slot that is already free succeeds too.
uint32_t CClientManager::Destroy(int32_t handle)
{
    if (m_byInitialized.load() == 0) {
        KST_FAILED();
        return 1;
    }
    if (handle < 0 || handle >= static_cast<int32_t>(kClientCount)) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    if (m_adwState[handle] == SLOT_STOPPING) {
        // The library's stop owns the slot now and frees it when the client is down.
        return 0;
    }
    m_adwState[handle] = SLOT_FREE;
    return 0;
}

uint32_t CClientManager::Destroy()
{
    // The exchange lets just one of several concurrent calls carry out the stop; the others fail.
    if (m_byInitialized.exchange(0) == 0) {
        KST_FAILED();
        return 1;
    }
    std::vector<uint32_t> stopping;
    {
        ZEP_System::CGuard guard(&m_Lock);
        for (uint32_t i = 0; i < kClientCount; ++i) {
            if (m_adwState[i] == SLOT_USED) {
                // From here on Client refuses the slot, and a single-handle Destroy that had
                // already passed the flag test leaves it alone.
                m_adwState[i] = SLOT_STOPPING;
                stopping.push_back(i);
            }
        }
    }
    for (uint32_t i : stopping) {
        // Stop runs without the slot lock, so threads that need the lock are not held up
        // meanwhile. A result other than 0 or 12 is reported, but the remaining clients are still
        // stopped.
        uint32_t result = m_apClient[i]->Stop();
        if (result != 0 && result != 12)
            KST_FAILED();
    }
    {
        ZEP_System::CGuard guard(&m_Lock);
        for (uint32_t& state : m_adwState)
            state = SLOT_FREE;
    }
    // The host calls that found a client before the stop return (their client is stopped)
    // before the library's stop goes on to the services those calls may still be using.
    std::unique_lock<std::mutex> leases(m_LeaseLock);
    m_LeaseEnded.wait(leases, [this] { return m_dwLeases == 0; });
    return 0;
}

uint32_t CClientManager::GetClientNumber(uint32_t* count)
{
    if (m_byInitialized.load() == 0 || count == nullptr) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    uint32_t n = 0;
    for (uint32_t state : m_adwState)
        n += state == SLOT_USED ? 1 : 0;
    *count = n;
    return 0;
}

uint32_t CClientManager::Release()
{
    if (m_byInitialized.load() != 0) {
        KST_FAILED();
        return 1;
    }
    {
        // Every slot is free: the leases that stand were taken before the stop, by
        // calls that see their client stopped and return.
        std::unique_lock<std::mutex> leases(m_LeaseLock);
        m_LeaseEnded.wait(leases, [this] { return m_dwLeases == 0; });
    }
    std::vector<CClient*> released;
    {
        ZEP_System::CGuard guard(&m_Lock);
        for (uint32_t i = 0; i < kClientCount; ++i) {
            if (m_adwState[i] == SLOT_FREE && m_apClient[i] != nullptr) {
                released.push_back(m_apClient[i]);
                m_apClient[i] = nullptr;
            }
        }
    }
    // The pointers were taken out of the table under the lock; the destructors run after it is
    // given up.
    for (CClient* client : released)
        delete client;
    return 0;
}

// Counts objects, not used slots: after one Create and a Destroy of its handle, GetClientNumber
// gives 0 and this still gives 1.
uint32_t CClientManager::GetBuiltCount()
{
    ZEP_System::CGuard guard(&m_Lock);
    uint32_t n = 0;
    for (CClient* client : m_apClient)
        n += client != nullptr ? 1 : 0;
    return n;
}

uint32_t CClientManager::FindHeartBeatUser(uint32_t handle, IHeartBeatUser** user)
{
    CClientLease client;
    if (user == nullptr || handle >= kClientCount || Client(static_cast<int32_t>(handle), &client) != 0)
        return 1;
    *user = client != nullptr ? client->GetLoginUser() : nullptr;
    return 0;
}

// ---- recovery of a client --------------------------------------------------------------

uint32_t CClientRecover::Recover(const tagReconnectParameter* parameter)
{
    if (parameter == nullptr) {
        KST_FAILED();
        return 1;
    }
    // Held until the return, so that Release cannot delete the client while it recovers.
    CClientLease client;
    if (GetGlobalObject().GetClientManager().Client(static_cast<int32_t>(parameter->m_dwIndex), &client) != 0 ||
        client == nullptr) {
        KST_FAILED();
        return 1;
    }
    // An entry the client no longer owns (stopped, or a new loss queued anew) is done.
    if (client->CheckRecovery(parameter->m_dwID) != 0) {
        KST_WARNING();
        return 0;
    }
    uint32_t result = client->Recover();
    if (result != 0)
        KST_FAILED();
    return result;
}

// The status of the lookup is dropped; a failure shows as an empty lease.
CClientLease FindClient(uint32_t dwLoginHandle)
{
    CClientLease lease;
    GetGlobalObject().GetClientManager().Client(static_cast<int32_t>(dwLoginHandle), &lease);
    return lease;
}

// Returns 1 if the session is null or has no owner, and 18 if the owner is not found or uses
// another command session. The lease is filled only on 0, but the handle keeps the session's user
// data even on 18.
uint32_t SessionOwner(ZEP_NWCommunicationEngine::ICommandSession* session, uint32_t* handle, CClientLease* client)
{
    *handle = ZEP_NWCommunicationEngine::CCommandSession::kNoOwner;
    client->Reset();
    if (session == nullptr || session->GetUserData(handle) != 0 ||
        *handle == ZEP_NWCommunicationEngine::CCommandSession::kNoOwner) {
        KST_FAILED();
        return 1;
    }
    CClientLease found = FindClient(*handle);
    // Only the client's own command session speaks for its login.
    ZEP_NWCommunicationEngine::ICommandSession* own = nullptr;
    if (found == nullptr || found->GetCommandClient()->GetSession(&own) != 0 || own != session) {
        KST_FAILED();
        return 18;
    }
    *client = std::move(found);
    return 0;
}

} // namespace ZEP_ApplicationLayer
