// The one process-wide object that owns every long-lived service of the library.
// Components reach each other only through its accessors.
#pragma once

#include "commandrpcserver.h"

class CZEP_GlobalObject {
public:
    CZEP_GlobalObject();
    virtual ~CZEP_GlobalObject();
    CZEP_GlobalObject(const CZEP_GlobalObject&) = delete;
    CZEP_GlobalObject& operator=(const CZEP_GlobalObject&) = delete;

    ZEP_CommandRPC::CCommandRPCServer& GetCommandRPCServer() { return m_CommandRPCServer; }

private:
    ZEP_CommandRPC::CCommandRPCServer m_CommandRPCServer;
};

// Built on the first call (thread-safe), destroyed when the library unloads.
CZEP_GlobalObject& GetGlobalObject();
// The object when it has been built, else null; never builds it (the log path uses this).
CZEP_GlobalObject* GetGlobalObjectIfBuilt();
