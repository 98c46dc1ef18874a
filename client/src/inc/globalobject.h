// The one process-wide object that owns every long-lived service of the library.
// Components reach each other only through its accessors. The members are built in the
// order they are declared and destroyed in the reverse order; none starts a thread or
// opens a socket in its constructor.
#pragma once

#include "attributeproxy.h"
#include "clientmanager.h"
#include "commandrpcserver.h"
#include "deleteuserforceprocess.h"
#include "destroyer.h"
#include "deviceregisterlistener.h"
#include "functionmanager.h"
#include "heartbeatcheck.h"
#include "kestrionservice.h"
#include "mediapacketproxy.h"
#include "mediaresourcemanager.h"
#include "partnerprobe.h"
#include "reconnect.h"
#include "realstream.h"
#include "remotedesktoprealstream.h"
#include "socketfacade.h"
#include "socketguard.h"
#include "tripledes.h"

class CZEP_GlobalObject {
public:
    CZEP_GlobalObject();
    virtual ~CZEP_GlobalObject();
    CZEP_GlobalObject(const CZEP_GlobalObject&) = delete;
    CZEP_GlobalObject& operator=(const CZEP_GlobalObject&) = delete;

    ZEP_ApplicationLayer::CPlatformResource& GetPlatformResource() { return m_PlatformResource; }
    ZEP_ApplicationLayer::CCorvaneService& GetClientService() { return m_ClientService; }
    // The facade for the components that hold none of their own.
    ZEP_System::CSocketFacade& GetSocketFacade() { return m_SocketFacade; }
    // The 512 clients; a login handle is an index there.
    ZEP_ApplicationLayer::CClientManager& GetClientManager() { return m_ClientManager; }
    // The recover object of a lost client (registered with the reconnect scheduler by
    // the start sequence, next to the client manager).
    ZEP_ApplicationLayer::CClientRecover& GetClientRecover() { return m_ClientRecover; }
    ZEP_ApplicationLayer::CMediaResourceManager& GetMediaResourceManager() { return m_MediaResourceManager; }
    ZEP_NWCommunicationEngine::CMediaPacketProxy& GetMediaPacketProxy() { return m_MediaPacketProxy; }
    ZEP_ApplicationLayer::IDestroyer& GetDestroyer() { return m_Destroyer; }
    ZEP_ApplicationLayer::IReconnect& GetReconnect() { return m_Reconnect; }
    // The one watchdog over guarded sends.
    ZEP_System::CSocketGuard& GetSocketGuard() { return m_SocketGuard; }
    // The keep-alives of the live and of the remote-desktop streams.
    ZEP_ApplicationLayer::CRealStreamKeepAlive& GetRealStreamKeepAlive() { return m_RealStreamKeepAlive; }
    ZEP_ApplicationLayer::CRemoteDesktopKeepAlive& GetRemoteDesktopKeepAlive() { return m_RemoteDesktopKeepAlive; }
    ZEP_Attribute::CAttributeProxy& GetAttributeProxy() { return m_AttributeProxy; }
    ZEP_CommonKit::CTripleDES& GetTripleDES() { return m_TripleDES; }
    ZEP_ApplicationLayer::FunctionManager& GetFunctionManager() { return m_FunctionManager; }
    ZEP_ApplicationLayer::CHeartBeatCheck& GetHeartBeatCheck() { return m_HeartBeatCheck; }
    ZEP_CommandRPC::CCommandRPCServer& GetCommandRPCServer() { return m_CommandRPCServer; }
    ZEP_ApplicationLayer::CDeleteUserForce& GetDeleteUserForce() { return m_DeleteUserForce; }
    // The listener for devices that register themselves.
    ZEP_NWDeviceRegister::DeviceRegisterListener& GetDeviceRegisterListener() { return m_DeviceRegisterListener; }
    // The three discovery endpoints: search by broadcast, search by group, online notices.
    ZEP_ApplicationLayer::CPartnerProbe& GetBroadcastPartnerProbe() { return m_BroadcastPartnerProbe; }
    ZEP_ApplicationLayer::CPartnerProbe& GetMulticastPartnerProbe() { return m_MulticastPartnerProbe; }
    ZEP_ApplicationLayer::CPartnerProbe& GetOnlinePartnerProbe() { return m_OnlinePartnerProbe; }

private:
    ZEP_ApplicationLayer::CPlatformResource m_PlatformResource;
    ZEP_ApplicationLayer::CCorvaneService m_ClientService;
    ZEP_System::CSocketFacade m_SocketFacade;
    ZEP_ApplicationLayer::CClientManager m_ClientManager;
    ZEP_ApplicationLayer::CClientRecover m_ClientRecover;
    ZEP_ApplicationLayer::CMediaResourceManager m_MediaResourceManager;
    ZEP_NWCommunicationEngine::CMediaPacketProxy m_MediaPacketProxy;
    ZEP_ApplicationLayer::CDestroyer m_Destroyer;
    ZEP_ApplicationLayer::CReconnect m_Reconnect;
    ZEP_System::CSocketGuard m_SocketGuard;
    ZEP_ApplicationLayer::CRealStreamKeepAlive m_RealStreamKeepAlive;
    ZEP_ApplicationLayer::CRemoteDesktopKeepAlive m_RemoteDesktopKeepAlive;
    ZEP_Attribute::CAttributeProxy m_AttributeProxy;
    ZEP_CommonKit::CTripleDES m_TripleDES;
    ZEP_ApplicationLayer::FunctionManager m_FunctionManager;
    ZEP_ApplicationLayer::CHeartBeatCheck m_HeartBeatCheck;
    ZEP_CommandRPC::CCommandRPCServer m_CommandRPCServer;
    ZEP_ApplicationLayer::CDeleteUserForce m_DeleteUserForce;
    ZEP_NWDeviceRegister::DeviceRegisterListener m_DeviceRegisterListener;
    // Last, so that they are destroyed (their threads joined) before everything they use.
    ZEP_ApplicationLayer::CPartnerProbe m_BroadcastPartnerProbe;
    ZEP_ApplicationLayer::CPartnerProbe m_MulticastPartnerProbe;
    ZEP_ApplicationLayer::CPartnerProbe m_OnlinePartnerProbe;
};

// Built on the first call (thread-safe: a second first caller waits until the object is
// complete), destroyed when the library unloads.
CZEP_GlobalObject& GetGlobalObject();
// The object when it has been built, else null; never builds it (the log path uses this).
CZEP_GlobalObject* GetGlobalObjectIfBuilt();
