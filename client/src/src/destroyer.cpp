/*
 * Runs destroy jobs on a worker, so that a thread can hand over the end of a resource it is itself
 * using. The proxy fills the registry with a destroy object for each type in its table, Push
 * passes a job to m_Notify, and HandleNotify looks up the object by the job's type and calls it.
 * The registry has its own lock because it may change while the worker runs.
 */
#include "destroyer.h"

#include "deleteuserforcedestroy.h"
#include "deviceregisterdestroyer.h"
#include "historystreamdestroy.h"

#include "trace.h"

namespace ZEP_ApplicationLayer {

namespace {
// The destroy objects hold no state of their own.
ZEP_NWDeviceRegister::CDeleteUserForceDestroy g_DeleteUserForceDestroy;
CHistoryStreamDestroy g_HistoryStreamDestroy;
ZEP_NWDeviceRegister::CDeviceRegisterDestroy g_DeviceRegisterDestroy;
} // namespace

CDestroyProxy::CDestroyProxy()
{
    m_Table.push_back(Entry(eDestroyDeleteUserForce, &g_DeleteUserForceDestroy));
    m_Table.push_back(Entry(eDestroyHistoryStream, &g_HistoryStreamDestroy));
    m_Table.push_back(Entry(eDestroyDeviceRegister, &g_DeviceRegisterDestroy));
}

CDestroyProxy::~CDestroyProxy()
{
}

uint32_t CDestroyProxy::Register(IDestroyer* destroyer)
{
    if (destroyer == nullptr) {
        KST_FAILED();
        return 1;
    }
    for (const Entry& entry : m_Table) {
        if (destroyer->Register(entry.GetFirst(), entry.GetSecond()) != 0) {
            KST_FAILED();
            return 1;
        }
    }
    return 0;
}

uint32_t CDestroyProxy::Unregister(IDestroyer* destroyer)
{
    if (destroyer == nullptr) {
        KST_FAILED();
        return 1;
    }
    // A failure does not end the loop: each entry is tried, and one missing type is enough to make
    // the result 1.
    uint32_t result = 0;
    for (const Entry& entry : m_Table) {
        if (destroyer->Unregister(entry.GetFirst()) != 0) {
            KST_FAILED();
            result = 1;
        }
    }
    return result;
}

CDestroyer::CDestroyer()
{
}

CDestroyer::~CDestroyer()
{
    // The worker reads the registry: it ends before the members go.
    m_Notify.Stop();
}

uint32_t CDestroyer::Start()
{
    // The registry is filled before the worker starts, so that the first job already finds its
    // object.
    if (m_DestroyProxy.Register(this) != 0) {
        KST_FAILED();
        return 1;
    }
    if (m_Notify.Start(this) != 0) {
        KST_FAILED();
        m_DestroyProxy.Unregister(this);
        return 1;
    }
    return 0;
}

uint32_t CDestroyer::Stop()
{
    // The reverse order of Start: the worker ends while the entries it looks up are still there.
    if (m_Notify.Stop() != 0)
        KST_FAILED();
    if (m_DestroyProxy.Unregister(this) != 0)
        KST_FAILED();
    return 0;
}

uint32_t CDestroyer::Register(eDestroyResourceType type, IDestroy* destroy)
{
    std::lock_guard<std::mutex> guard(m_RegistryLock);
    // Duplicates are kept: the lookup takes the first, and Unregister removes one per call, so a
    // type registered twice needs two calls.
    m_Registry.emplace_back(type, destroy);
    return 0;
}

uint32_t CDestroyer::Unregister(eDestroyResourceType type)
{
    std::lock_guard<std::mutex> guard(m_RegistryLock);
    for (auto it = m_Registry.begin(); it != m_Registry.end(); ++it) {
        if (it->GetFirst() == type) {
            m_Registry.erase(it);
            return 0;
        }
    }
    return 1;
}

uint32_t CDestroyer::Push(const tagDestroyParameter* parameter)
{
    if (parameter == nullptr) {
        KST_FAILED();
        return 1;
    }
    m_Notify.Push(*parameter);
    return 0;
}

uint32_t CDestroyer::HandleNotify(const tagDestroyParameter* parameter)
{
    IDestroy* destroy = nullptr;
    {
        // The lock covers only the lookup. Destroy runs without it, so a slow one does not block
        // Register or Unregister. A job of an unregistered type is dropped and still gives 0.
        std::lock_guard<std::mutex> guard(m_RegistryLock);
        for (const Entry& entry : m_Registry) {
            if (static_cast<uint32_t>(entry.GetFirst()) == parameter->GetType()) {
                destroy = entry.GetSecond();
                break;
            }
        }
    }
    if (destroy != nullptr)
        destroy->Destroy(parameter);
    return 0;
}

} // namespace ZEP_ApplicationLayer
