#include "deviceregisterlistener.h"

#include "attributeproxy.h"
#include "destroyer.h"
#include "globalobject.h"
#include "trace.h"
#include "utility.h"

namespace ZEP_NWDeviceRegister {

using ZEP_NWCommunicationEngine::ICommandSession;

namespace {

thread_local uint32_t t_dwInRegistrationCallback = 0;

class CRegistrationCallbackScope {
public:
    CRegistrationCallbackScope() { ++t_dwInRegistrationCallback; }
    ~CRegistrationCallbackScope() { --t_dwInRegistrationCallback; }
    CRegistrationCallbackScope(const CRegistrationCallbackScope&) = delete;
    CRegistrationCallbackScope& operator=(const CRegistrationCallbackScope&) = delete;
};
} // namespace

bool IsInRegistrationCallback()
{
    return t_dwInRegistrationCallback != 0;
}

DeviceRegisterListener::DeviceRegisterListener() : m_bStarted(0), m_pCallback(nullptr)
{
}

DeviceRegisterListener::~DeviceRegisterListener()
{
    // The owner stops the listener; the watch never outlives the slots it reads.
    if (m_bStarted.load() != 0)
        m_cIdleTimer.Stop();
}

uint32_t DeviceRegisterListener::Start(uint32_t dwReserved, uint32_t dwPort)
{
    (void)dwReserved;
    if (IsInRegistrationCallback()) {
        // A stop holds the start lock while it waits for every session's thread, this one
        // among them; inside the callback the listener runs anyway.
        KST_FAILED();
        return 1;
    }
    std::lock_guard<std::mutex> serial(m_StartStop);
    if (m_bStarted.load() != 0) {
        KST_FAILED();
        return 1;
    }
    ClearSlots();
    m_cServer.SetAction(this);
    // A start that cannot listen leaves the listener stopped, so that it can be retried.
    if (m_cServer.Start(nullptr, dwPort & 0xFFFFu) != 0) {
        KST_FAILED();
        return 1;
    }
    if (m_cIdleTimer.Start(this, kIdleCheckPeriod) != 0) {
        m_cServer.Stop();
        KST_FAILED();
        return 1;
    }
    m_bStarted.store(1);
    return 0;
}

uint32_t DeviceRegisterListener::Stop()
{
    if (IsInRegistrationCallback()) {
        // Stopping waits for every session's thread, this one among them.
        KST_FAILED();
        return 1;
    }
    std::lock_guard<std::mutex> serial(m_StartStop);
    if (m_bStarted.load() == 0) {
        KST_FAILED();
        return 1;
    }
    m_cIdleTimer.Stop();
    {
        std::lock_guard<std::mutex> destroy(m_DestroyLock);
        m_cServer.Stop(); // its result is not used: the port is closed, every session stopped
        ClearSlots();
    }
    m_bStarted.store(0);
    return 0;
}

uint32_t DeviceRegisterListener::SetCallback(DeviceRegisterCallback pCallback)
{
    if (pCallback == nullptr)
        return 1;
    m_pCallback.store(pCallback);
    return 0;
}

uint32_t DeviceRegisterListener::Notify(const tagDeviceRegisterInfo* pInfo)
{
    DeviceRegisterCallback pCallback = m_pCallback.load();
    if (pCallback == nullptr)
        return 1;
    CRegistrationCallbackScope registration;
    ZEP_ApplicationLayer::CallHost(pCallback, pInfo);
    return 0;
}

void DeviceRegisterListener::ClearSlots()
{
    for (tagSlot& slot : m_aSlots) {
        slot.bActive.store(0);
        slot.bRegistered.store(0);
    }
}

uint32_t DeviceRegisterListener::SlotOf(ICommandSession* pSession, uint32_t* pdwSlot)
{
    uint32_t dwSlot = 0xFFFFFFFFu;
    if (pSession == nullptr || pSession->GetUserData(&dwSlot) != 0 || dwSlot >= kSlotCount ||
        m_cServer.GetSession(dwSlot) != pSession)
        return 1;
    *pdwSlot = dwSlot;
    return 0;
}

uint32_t DeviceRegisterListener::SessionConnect(uint32_t dwIndex, ICommandSession* pSession)
{
    if (pSession == nullptr || dwIndex >= kSlotCount) {
        KST_FAILED();
        return 1;
    }
    tagSlot& slot = m_aSlots[dwIndex];
    slot.dwGeneration.fetch_add(1);
    slot.dwConnectTick.store(ZEP_System::CUtility::GetTickCount());
    // bRegistered is not touched: the session runs already and may have registered.
    slot.bActive.store(1);
    pSession->SetUserData(dwIndex);
    pSession->SetAction(this);
    // The session runs before it is handed over: a connection it gave up before it had
    // an owner would otherwise stay in its slot (a registered one for good).
    auto* session = dynamic_cast<ZEP_NWCommunicationEngine::CCommandSession*>(pSession);
    if (session != nullptr && session->IsConnectionLost())
        SessionDisconnect(pSession);
    return 0;
}

uint32_t DeviceRegisterListener::SessionDisconnect(ICommandSession* pSession)
{
    uint32_t dwSlot = 0;
    if (SlotOf(pSession, &dwSlot) != 0) {
        KST_FAILED();
        return 1;
    }
    ZEP_ApplicationLayer::tagDestroyParameter job{};
    job.m_adwWord[0] = ZEP_ApplicationLayer::eDestroyDeviceRegister;
    job.m_adwWord[kSlotWord] = dwSlot;
    job.m_adwWord[kGenerationWord] = m_aSlots[dwSlot].dwGeneration.load();
    if (GetGlobalObject().GetDestroyer().Push(&job) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

void DeviceRegisterListener::Registered(ICommandSession* pSession)
{
    uint32_t dwSlot = 0;
    if (SlotOf(pSession, &dwSlot) == 0) {
        m_aSlots[dwSlot].bRegistered.store(1);
        return;
    }
    // A device that registers at once may be served before its session has a slot tag.
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        if (m_cServer.GetSession(i) == pSession) {
            m_aSlots[i].bRegistered.store(1);
            return;
        }
    }
}

uint32_t DeviceRegisterListener::DestroySession(uint32_t dwSlot, uint32_t dwGeneration)
{
    return DestroySlot(dwSlot, dwGeneration, false);
}

uint32_t DeviceRegisterListener::DestroySlot(uint32_t dwSlot, uint32_t dwGeneration, bool bOnlyIdle)
{
    if (dwSlot >= kSlotCount) {
        KST_FAILED();
        return 1;
    }
    std::lock_guard<std::mutex> destroy(m_DestroyLock);
    tagSlot& slot = m_aSlots[dwSlot];
    if (slot.bActive.load() == 0 || slot.dwGeneration.load() != dwGeneration) {
        // Already gone (the listener stopped, or the idle watch closed it first).
        KST_WARNING();
        return 1;
    }
    if (bOnlyIdle && slot.bRegistered.load() != 0)
        return 0; // it registered just now
    slot.bActive.store(0);
    // Cleared before the slot is freed, so that the slot's next device starts unregistered.
    slot.bRegistered.store(0);
    const uint32_t result = m_cServer.DestroySession(dwSlot);
    if (result != 0)
        KST_FAILED();
    return result;
}

// A connection that has sent no registration within the media time-out is closed: a
// peer cannot hold a slot and its thread for as long as it likes.
uint32_t DeviceRegisterListener::RunTask()
{
    uint32_t dwLimit = 0;
    if (GetGlobalObject().GetAttributeProxy().Get(ZEP_Attribute::eAttributeMediaTimeout, &dwLimit) != 0)
        return 0;
    const uint32_t dwNow = ZEP_System::CUtility::GetTickCount();
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        tagSlot& slot = m_aSlots[i];
        if (slot.bActive.load() == 0 || slot.bRegistered.load() != 0)
            continue;
        if (static_cast<uint32_t>(dwNow - slot.dwConnectTick.load()) < dwLimit)
            continue;
        KST_TRACE_U32(i);
        DestroySlot(i, slot.dwGeneration.load(), true);
    }
    return 0;
}

} // namespace ZEP_NWDeviceRegister
