#include "globalobject.h"

#include <atomic>
#include <initializer_list>

namespace {
std::atomic<CZEP_GlobalObject*> g_built{nullptr};
}

CZEP_GlobalObject::CZEP_GlobalObject()
{
    // The watch finds the login of a handle through the client manager.
    m_HeartBeatCheck.SetUserDirectory(&m_ClientManager);
}

CZEP_GlobalObject::~CZEP_GlobalObject()
{
    // Discovery outlives Kestrion_Stop: its threads end here, all of them before any
    // instance goes, since each may hand a datagram to another.
    for (ZEP_ApplicationLayer::CPartnerProbe* probe :
         {&m_BroadcastPartnerProbe, &m_MulticastPartnerProbe, &m_OnlinePartnerProbe}) {
        if (probe->IsCreated() != 0)
            probe->Destroy();
    }
    m_HeartBeatCheck.SetUserDirectory(nullptr);
    g_built.store(nullptr, std::memory_order_release);
}

CZEP_GlobalObject& GetGlobalObject()
{
    static CZEP_GlobalObject object;
    g_built.store(&object, std::memory_order_release);
    return object;
}

CZEP_GlobalObject* GetGlobalObjectIfBuilt()
{
    return g_built.load(std::memory_order_acquire);
}
