#include "kestrionservice.h"

#include <malloc.h>

#include <mutex>

#include "crashdump.h"
#include "devicelistfromnvr.h"
#include "eventnotice.h"
#include "globalobject.h"
#include "kestrion.h"
#include "realstreamoperation.h"
#include "trace.h"
#include "transferoperation.h"

namespace ZEP_ApplicationLayer {

namespace {

constexpr uint32_t kSocketGuardPeriod = 10000;
constexpr uint32_t kSocketGuardTicks = 6;
// The stream keep-alives: one tick every 5 s, a stream examined after six silent ticks.
constexpr uint32_t kStreamKeepAlivePeriod = 5000;
constexpr uint32_t kStreamKeepAliveTicks = 6;

// Progress marker lines: the step about to run, and the step that failed.
constexpr uint16_t kStartFailedLine = 100;
constexpr uint16_t kStopLine = 200;
constexpr uint16_t kStopFailedLine = 300;

std::atomic<CCorvaneService::StartStepFilter> g_startStepFilter{nullptr};

thread_local uint32_t t_hostCallbackDepth = 0;

// ---- the services that join the sequences through these hook points -------------------

uint32_t StartRealStreamKeepAlive()
{
    return GetGlobalObject().GetRealStreamKeepAlive().Start(kStreamKeepAlivePeriod, kStreamKeepAliveTicks);
}
uint32_t StopRealStreamKeepAlive()
{
    return GetGlobalObject().GetRealStreamKeepAlive().Stop();
}
uint32_t StartRemoteDesktopKeepAlive()
{
    return GetGlobalObject().GetRemoteDesktopKeepAlive().Start(kStreamKeepAlivePeriod, kStreamKeepAliveTicks);
}
uint32_t StopRemoteDesktopKeepAlive()
{
    return GetGlobalObject().GetRemoteDesktopKeepAlive().Stop();
}
// The diagnostic console; a console that does not start is only logged by the sequence.
uint32_t StartConsole()
{
    return GetGlobalObject().GetCommandRPCServer().Start();
}
uint32_t StopConsole()
{
    return GetGlobalObject().GetCommandRPCServer().Stop();
}
uint32_t InitializeMediaPacketProxy()
{
    return GetGlobalObject().GetMediaPacketProxy().Initialize();
}
uint32_t UninitializeMediaPacketProxy()
{
    return GetGlobalObject().GetMediaPacketProxy().Uninitialize();
}
uint32_t InitializeClientManager()
{
    CZEP_GlobalObject& global = GetGlobalObject();
    if (global.GetClientManager().Initialize() != 0) {
        KST_FAILED();
        return 1;
    }
    // The scheduler (started before) forgets its registrations at its stop.
    if (global.GetReconnect().Register(eReconnectClient, &global.GetClientRecover()) != 0) {
        KST_FAILED();
        global.GetClientManager().Destroy();
        return 1;
    }
    // The streams' recoveries and their deferred disconnects.
    if (RegisterStreamServices() != 0 || RegisterPlaybackServices() != 0 || RegisterEventServices() != 0 ||
        RegisterTransferServices() != 0 || RegisterDeviceListServices() != 0) {
        KST_FAILED();
        UnregisterStreamServices();
        UnregisterPlaybackServices();
        UnregisterEventServices();
        UnregisterTransferServices();
        UnregisterDeviceListServices();
        global.GetClientManager().Destroy();
        return 1;
    }
    return 0;
}
uint32_t DestroyAllClients()
{
    const uint32_t result = GetGlobalObject().GetClientManager().Destroy();
    UnregisterStreamServices();
    UnregisterPlaybackServices();
    UnregisterEventServices();
    UnregisterTransferServices();
    UnregisterDeviceListServices();
    return result;
}
uint32_t InitializeMediaResourceManager()
{
    return GetGlobalObject().GetMediaResourceManager().Initialize();
}
uint32_t DestroyMediaResourceManager()
{
    return GetGlobalObject().GetMediaResourceManager().Destroy();
}

// ---- the steps --------------------------------------------------------------------

uint32_t StartStep(CZEP_GlobalObject& global, uint32_t step)
{
    switch (step) {
    case CCorvaneService::eStepSocketLibrary:
        return global.GetPlatformResource().Start();
    case CCorvaneService::eStepSocketGuard:
        return global.GetSocketGuard().Start(kSocketGuardPeriod, kSocketGuardTicks);
    case CCorvaneService::eStepRealStreamKeepAlive:
        return StartRealStreamKeepAlive();
    case CCorvaneService::eStepRemoteDesktopKeepAlive:
        return StartRemoteDesktopKeepAlive();
    case CCorvaneService::eStepConsole:
        return StartConsole();
    case CCorvaneService::eStepMediaPacketProxy:
        return InitializeMediaPacketProxy();
    case CCorvaneService::eStepDestroyer:
        return global.GetDestroyer().Start();
    case CCorvaneService::eStepReconnect:
        return global.GetReconnect().Start();
    case CCorvaneService::eStepHeartBeatCheck:
        return global.GetHeartBeatCheck().Start();
    case CCorvaneService::eStepClientManager:
        return InitializeClientManager();
    case CCorvaneService::eStepMediaResourceManager:
        return InitializeMediaResourceManager();
    default:
        return 1;
    }
}

// Undoes one start step; used by the stop sequence and by a start that fails part-way.
uint32_t StopStep(CZEP_GlobalObject& global, uint32_t step)
{
    switch (step) {
    case CCorvaneService::eStepSocketLibrary:
        return global.GetPlatformResource().Stop();
    case CCorvaneService::eStepSocketGuard:
        return global.GetSocketGuard().Stop();
    case CCorvaneService::eStepRealStreamKeepAlive:
        return StopRealStreamKeepAlive();
    case CCorvaneService::eStepRemoteDesktopKeepAlive:
        return StopRemoteDesktopKeepAlive();
    case CCorvaneService::eStepConsole:
        return StopConsole();
    case CCorvaneService::eStepMediaPacketProxy:
        return UninitializeMediaPacketProxy();
    case CCorvaneService::eStepDestroyer:
        return global.GetDestroyer().Stop();
    case CCorvaneService::eStepReconnect:
        return global.GetReconnect().Stop();
    case CCorvaneService::eStepHeartBeatCheck:
        return global.GetHeartBeatCheck().Stop();
    case CCorvaneService::eStepClientManager:
        return DestroyAllClients();
    case CCorvaneService::eStepMediaResourceManager:
        return DestroyMediaResourceManager();
    default:
        return 1;
    }
}

// The stop sequence: the watchers first, then the clients, then what they used.
const uint32_t kStopOrder[] = {
    CCorvaneService::eStepHeartBeatCheck,   CCorvaneService::eStepReconnect,
    CCorvaneService::eStepClientManager,    CCorvaneService::eStepMediaResourceManager,
    CCorvaneService::eStepDestroyer,        CCorvaneService::eStepMediaPacketProxy,
    CCorvaneService::eStepConsole,          CCorvaneService::eStepRealStreamKeepAlive,
    CCorvaneService::eStepRemoteDesktopKeepAlive, CCorvaneService::eStepSocketGuard,
    CCorvaneService::eStepSocketLibrary,
};

} // namespace

// ---- platform resource -----------------------------------------------------------------

CPlatformResource::CPlatformResource()
{
}

CPlatformResource::~CPlatformResource()
{
}

uint32_t CPlatformResource::Start()
{
    return 0;
}

uint32_t CPlatformResource::Stop()
{
    return 0;
}

// ---- client service ------------------------------------------------------------------

CCorvaneService::CCorvaneService() : m_eState(eServiceStopped)
{
}

CCorvaneService::~CCorvaneService()
{
}

void CCorvaneService::SetStartStepFilter(StartStepFilter filter)
{
    g_startStepFilter.store(filter);
}

uint32_t CCorvaneService::Start()
{
    CZEP_GlobalObject& global = GetGlobalObject();
    bool started[eStepCount + 1] = {};
    for (uint32_t step = eStepSocketLibrary; step <= eStepCount; ++step) {
        m_Progress.Set(0, static_cast<uint16_t>(step));
        StartStepFilter filter = g_startStepFilter.load();
        uint32_t result = (filter != nullptr && filter(step) != 0) ? 1 : StartStep(global, step);
        if (result == 0) {
            started[step] = true;
            continue;
        }
        m_Progress.Set(0, static_cast<uint16_t>(kStartFailedLine + step));
        KST_FAILED();
        if (step == eStepConsole)
            continue; // the library runs without its console
        for (uint32_t undo = step - 1; undo >= eStepSocketLibrary; --undo) {
            if (started[undo] && StopStep(global, undo) != 0)
                KST_FAILED();
        }
        return 1;
    }
    m_eState.store(eServiceStarted);
    return 0;
}

uint32_t CCorvaneService::Stop()
{
    CZEP_GlobalObject& global = GetGlobalObject();
    m_eState.store(eServiceStopping);
    // The registration listener needs the destroyer: it goes first, so that no port and
    // no thread of it outlives the library.
    ZEP_NWDeviceRegister::DeviceRegisterListener& listener = global.GetDeviceRegisterListener();
    if (listener.IsStarted() && listener.Stop() != 0)
        KST_FAILED();
    // So do the discovery search and the online watch: once stopped, the library refuses
    // their own stops, so nothing else would end their threads and sockets.
    for (CPartnerProbe* probe : {&global.GetMulticastPartnerProbe(), &global.GetBroadcastPartnerProbe(),
                                 &global.GetOnlinePartnerProbe()}) {
        if (probe->IsCreated() != 0 && probe->Destroy() != 0)
            KST_FAILED();
    }
    uint16_t position = 0;
    for (uint32_t step : kStopOrder) {
        ++position;
        m_Progress.Set(0, static_cast<uint16_t>(kStopLine + position));
        if (StopStep(global, step) == 0)
            continue;
        m_Progress.Set(0, static_cast<uint16_t>(kStopFailedLine + position));
        KST_FAILED();
        if (step == eStepSocketGuard)
            return 1; // the socket library is left as it is
    }
    // Nothing runs any more that could hold a client: their memory goes back, and the
    // allocator hands the pages of every freed buffer back to the system.
    if (global.GetClientManager().Release() != 0)
        KST_FAILED();
    ::malloc_trim(0);
    return 0;
}

uint32_t CCorvaneService::CheckStarted() const
{
    return m_eState.load() == eServiceStarted ? 0 : 1;
}

uint32_t CCorvaneService::GetState(ZEP_System::tagStateLine* progress) const
{
    if (progress == nullptr) {
        KST_FAILED();
        return 1;
    }
    *progress = m_Progress;
    return 0;
}

uint32_t CCorvaneService::SetCaptureDump(uint32_t flag)
{
    if (flag != 0)
        return ZEP_System::SetCrashDumpFilter();
    return ZEP_System::ResetCrashDumpFilter();
}

// ---- host callbacks ------------------------------------------------------------------

CHostCallbackScope::CHostCallbackScope()
{
    ++t_hostCallbackDepth;
}

CHostCallbackScope::~CHostCallbackScope()
{
    --t_hostCallbackDepth;
}

bool IsInHostCallback()
{
    return t_hostCallbackDepth != 0;
}

} // namespace ZEP_ApplicationLayer
