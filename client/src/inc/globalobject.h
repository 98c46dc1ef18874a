// The one process-wide object that owns every long-lived service of the library.
// Components reach each other only through its accessors.
#pragma once

#include "commandrpcserver.h"
#include "socketfacade.h"
#include "socketguard.h"

class CZEP_GlobalObject {
public:
    CZEP_GlobalObject();
    virtual ~CZEP_GlobalObject();
    CZEP_GlobalObject(const CZEP_GlobalObject&) = delete;
    CZEP_GlobalObject& operator=(const CZEP_GlobalObject&) = delete;

    ZEP_CommandRPC::CCommandRPCServer& GetCommandRPCServer() { return m_CommandRPCServer; }
    // The facade for the components that hold none of their own.
    ZEP_System::CSocketFacade& GetSocketFacade() { return m_SocketFacade; }
    // The one watchdog over guarded sends (started and stopped by the library's start
    // and stop sequences).
    ZEP_System::CSocketGuard& GetSocketGuard() { return m_SocketGuard; }

private:
    ZEP_CommandRPC::CCommandRPCServer m_CommandRPCServer;
    ZEP_System::CSocketFacade m_SocketFacade;
    ZEP_System::CSocketGuard m_SocketGuard;
};

// Built on the first call (thread-safe), destroyed when the library unloads.
CZEP_GlobalObject& GetGlobalObject();
// The object when it has been built, else null; never builds it (the log path uses this).
CZEP_GlobalObject* GetGlobalObjectIfBuilt();
