/*
 * Runs the client end of a command connection: it opens a TCP socket, reserves a slot in a fixed
 * session table and hands the socket to that slot's session. Start must succeed before the packet
 * calls are of use, since these are passed straight on to the session that Session() returns. The
 * client registers itself as the session's action, so a disconnect comes back through
 * SessionDisconnect and goes on to the action given by SetAction. All sessions share the one
 * packet proxy held here.
 */
#include "commandclient.h"

#include "loginphase.h"
#include "socketfacade.h"
#include "trace.h"

namespace ZEP_NWCommunicationEngine {

CCommandClient::CCommandClient()
    : m_dwSessionSlot(0), m_pAction(nullptr), m_dwSocket(ZEP_System::INVALID_SOCKET_HANDLE),
      m_cPacketProxy(ePacketProxyClient)
{
    if (Initialize() != 0)
        KST_FAILED();
}

CCommandClient::~CCommandClient()
{
    // The session was given a pointer to m_cPacketProxy, so it is stopped before Destroy takes the
    // proxy down.
    if (Session().GetStatus() == CCommandSession::STATUS_STARTED)
        Session().Stop();
    Destroy();
}

// Returns the proxy's result, but resets the slots and the action even when the proxy failed.
// Slots are freed whatever their sessions are doing, so this belongs before the first Start.
uint32_t CCommandClient::Initialize()
{
    uint32_t result = m_cPacketProxy.Initialize();
    for (uint32_t i = 0; i < kSessionCount; ++i)
        m_adwSessionState[i] = SLOT_FREE;
    m_pAction = nullptr;
    return result;
}

uint32_t CCommandClient::Destroy()
{
    for (uint32_t i = 0; i < kSessionCount; ++i)
        m_adwSessionState[i] = SLOT_FREE;
    m_cPacketProxy.Destroy();
    m_pAction = nullptr;
    return 0;
}

uint32_t CCommandClient::SetAction(ICommandSessionAction* pAction)
{
    m_pAction = pAction;
    return 0;
}

// Returns the connect error unchanged, 8 when no slot is free, and 1 when the session refuses its
// setup or the socket.
uint32_t CCommandClient::Start(const char* pszAddress, uint16_t wPort, uint32_t dwTimeout)
{
    ZEP_System::CSocketFacade facade;
    uint32_t dwSocket = ZEP_System::INVALID_SOCKET_HANDLE;
    const uint32_t connect = facade.Client(&dwSocket, pszAddress, wPort, ZEP_System::SOCKET_KIND_TCP, dwTimeout);
    // Marked before the result is tested, so a failed connect is recorded as well.
    ZEP_ApplicationLayer::MarkLoginPhase(ZEP_ApplicationLayer::eLoginPhaseConnect);
    if (connect != 0) {
        KST_FAILED();
        return connect;
    }
    uint32_t slot = kSessionCount;
    for (uint32_t i = 0; i < kSessionCount; ++i) {
        if (m_adwSessionState[i] == SLOT_FREE) {
            slot = i;
            break;
        }
    }
    if (slot == kSessionCount) {
        facade.Close(dwSocket);
        KST_FAILED();
        return 8;
    }
    m_adwSessionState[slot] = SLOT_USED;
    // The index is stored before Session() is asked for, so the setup below works on the slot just
    // reserved.
    m_dwSessionSlot = slot;
    CCommandSession& session = Session();
    if (session.SetPacketProxy(&m_cPacketProxy) != 0 || session.SetAction(this) != 0) {
        // Until session.Start succeeds the socket is still this method's to close, and the slot
        // has to be given back or later starts would run out of them.
        facade.Close(dwSocket);
        m_adwSessionState[slot] = SLOT_FREE;
        KST_FAILED();
        return 1;
    }
    if (session.Start(dwSocket) != 0) {
        facade.Close(dwSocket);
        m_adwSessionState[slot] = SLOT_FREE;
        KST_FAILED();
        return 1;
    }
    m_dwSocket = dwSocket;
    ZEP_ApplicationLayer::MarkLoginPhase(ZEP_ApplicationLayer::eLoginPhaseThread);
    return 0;
}

uint32_t CCommandClient::Stop()
{
    // A session that is not started only logs it.
    Session().Stop();
    m_adwSessionState[m_dwSessionSlot.load()] = SLOT_FREE;
    m_dwSocket = ZEP_System::INVALID_SOCKET_HANDLE;
    return 0;
}

uint32_t CCommandClient::GetSession(ICommandSession** ppSession)
{
    if (ppSession == nullptr) {
        KST_FAILED();
        return 1;
    }
    *ppSession = &Session();
    return 0;
}

uint32_t CCommandClient::SessionDisconnect(ICommandSession* pSession)
{
    // One copy is both tested and called, so a SetAction(nullptr) in between cannot turn the call
    // into one through null.
    ICommandSessionAction* pAction = m_pAction;
    if (pAction == nullptr || pSession == nullptr) {
        KST_FAILED();
        return 1;
    }
    return pAction->SessionDisconnect(pSession);
}

uint32_t CCommandClient::Call(IPacketBase* pRequest, IPacketBase* pReply, uint32_t dwTimeout)
{
    return Session().Call(pRequest, pReply, dwTimeout);
}

uint32_t CCommandClient::Call(IPacketBase* pRequest, IPacketBase* pReply)
{
    return Session().Call(pRequest, pReply);
}

uint32_t CCommandClient::Request(IPacketBase* pRequest, uint32_t dwTimeout)
{
    return Session().Request(pRequest, dwTimeout);
}

uint32_t CCommandClient::Request(IPacketBase* pRequest)
{
    return Session().Request(pRequest);
}

uint32_t CCommandClient::Reply(IPacketBase* pPacket)
{
    return Session().Reply(pPacket);
}

uint32_t CCommandClient::Event(IPacketBase* pPacket)
{
    return Session().Event(pPacket);
}

uint32_t CCommandClient::SetUserData(uint32_t dwUserData)
{
    return Session().SetUserData(dwUserData);
}

uint32_t CCommandClient::GetUserData(uint32_t* pdwUserData)
{
    return Session().GetUserData(pdwUserData);
}

uint32_t CCommandClient::GetSessionState(ZEP_System::tagStateLine* pControl, ZEP_System::tagStateLine* pDispose,
                                         ZEP_System::tagStateLine* pSend, ZEP_System::tagStateLine* pReceive)
{
    return Session().GetState(pControl, pDispose, pSend, pReceive);
}

uint32_t CCommandClient::GetSelectorState(uint32_t* pdwCount, ZEP_System::tagStateLine* pControl,
                                          ZEP_System::tagStateLine* pLoop)
{
    return Session().GetSelectorState(pdwCount, pControl, pLoop);
}

} // namespace ZEP_NWCommunicationEngine
