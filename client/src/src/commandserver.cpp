/*
 * Listens on one TCP socket and runs each accepted connection in a session from a fixed pool. The
 * selector calls handle_recv when a connection is waiting; that claims a free slot, starts its
 * session on the new socket and tells the action object set through SetAction. The slot states are
 * atomics, so sessions are counted and claimed without a lock. Stop ends listening before it stops
 * the sessions, and the destructor takes down the packet proxy they share only after that.
 */
#include "commandserver.h"

#include <new>

#include "socketfacade.h"
#include "trace.h"
#include "utility.h"

namespace ZEP_NWCommunicationEngine {

CCommandServer::CCommandServer()
    : m_dwListenSocket(ZEP_System::INVALID_SOCKET_HANDLE), m_pAction(nullptr),
      m_cPacketProxy(ePacketProxyDeviceRegister), m_pSessions(nullptr)
{
    // The pool is made once with the server and never grows.
    m_pSessions = new (std::nothrow) CCommandSession[kSessionCount];
    if (Initialize() != 0)
        KST_FAILED();
}

CCommandServer::~CCommandServer()
{
    Stop(); // nothing to do when the owner stopped it, as it should
    // The sessions hold a pointer to m_cPacketProxy, so it goes after Stop has ended them.
    Destroy();
    delete[] m_pSessions;
    m_pSessions = nullptr;
}

uint32_t CCommandServer::Initialize()
{
    m_pAction.store(nullptr);
    uint32_t result = m_cPacketProxy.Initialize();
    for (uint32_t i = 0; i < kSessionCount; ++i)
        m_adwSessionState[i].store(SLOT_FREE);
    return (result != 0 || m_pSessions == nullptr) ? 1 : 0;
}

uint32_t CCommandServer::Destroy()
{
    for (uint32_t i = 0; i < kSessionCount; ++i)
        m_adwSessionState[i].store(SLOT_FREE);
    m_cPacketProxy.Destroy();
    return 0;
}

uint32_t CCommandServer::SetAction(ICommandServerAction* pAction)
{
    m_pAction.store(pAction);
    return 0;
}

uint32_t CCommandServer::Start(uint32_t dwPort)
{
    return Start(nullptr, dwPort);
}

uint32_t CCommandServer::Start(const char* pszAddress, uint32_t dwPort)
{
    // The port is tested before it is cut to 16 bits: 65536 would otherwise become 0. A stored
    // listening socket means the server is running, so a second Start is refused.
    if (m_pSessions == nullptr || dwPort > 0xFFFFu || m_dwListenSocket.load() != ZEP_System::INVALID_SOCKET_HANDLE) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CSocketFacade facade;
    uint32_t dwSocket = ZEP_System::INVALID_SOCKET_HANDLE;
    if (facade.Server(&dwSocket, pszAddress, static_cast<uint16_t>(dwPort), ZEP_System::SOCKET_KIND_TCP) != 0) {
        KST_FAILED();
        return 1;
    }
    if (m_cSelector.Start() != 0) {
        facade.Close(dwSocket);
        KST_FAILED();
        return 1;
    }
    m_dwListenSocket.store(dwSocket);
    if (m_cSelector.Insert(dwSocket, this) != 0) {
        m_dwListenSocket.store(ZEP_System::INVALID_SOCKET_HANDLE);
        facade.Close(dwSocket);
        m_cSelector.Stop();
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CCommandServer::Stop()
{
    ZEP_System::CSocketFacade facade;
    const uint32_t dwSocket = m_dwListenSocket.load();
    // Listening ends first, so that handle_recv cannot claim a slot behind the loop below. The
    // socket is closed only after the selector has stopped, so its number cannot be reused while
    // the selector may still work with it.
    if (dwSocket != ZEP_System::INVALID_SOCKET_HANDLE) {
        if (m_cSelector.Remove(dwSocket, this) != 0)
            KST_FAILED();
        facade.Shutdown(dwSocket);
        m_cSelector.Stop();
        facade.Close(dwSocket);
        m_dwListenSocket.store(ZEP_System::INVALID_SOCKET_HANDLE);
    }
    for (uint32_t i = 0; i < kSessionCount; ++i) {
        if (m_adwSessionState[i].load() == SLOT_USED)
            DestroySession(i);
    }
    return 0;
}

uint32_t CCommandServer::DestroySession(uint32_t dwIndex)
{
    if (m_pSessions == nullptr || dwIndex >= kSessionCount || m_adwSessionState[dwIndex].load() != SLOT_USED) {
        KST_FAILED();
        return 1;
    }
    if (m_pSessions[dwIndex].Stop() != 0)
        KST_FAILED();
    // The slot is freed even when the session's Stop fails, as it does for a session that was
    // already stopped directly.
    m_adwSessionState[dwIndex].store(SLOT_FREE);
    return 0;
}

uint32_t CCommandServer::GetSessionNumber() const
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < kSessionCount; ++i) {
        if (m_adwSessionState[i].load() == SLOT_USED)
            ++count;
    }
    return count;
}

ICommandSession* CCommandServer::GetSession(uint32_t dwIndex)
{
    // A free slot gives a pointer too, so the caller cannot tell from it that the session is
    // running. The pool keeps ownership.
    if (m_pSessions == nullptr || dwIndex >= kSessionCount)
        return nullptr;
    return &m_pSessions[dwIndex];
}

// Every path returns 0 so that the server goes on listening: a connection that gets
// no slot, or whose session does not start, is closed; a failed accept backs off.
uint32_t CCommandServer::handle_recv(uint32_t dwSocket)
{
    ZEP_System::CSocketFacade facade;
    uint32_t dwAccepted = ZEP_System::INVALID_SOCKET_HANDLE;
    uint32_t dwAddress = 0;
    uint32_t dwPort = 0;
    if (facade.Accept(&dwAccepted, dwSocket, &dwAddress, &dwPort) != 0) {
        KST_FAILED();
        ZEP_System::CUtility::Sleep(10);
        return 0;
    }
    uint32_t slot = kSessionCount;
    for (uint32_t i = 0; i < kSessionCount; ++i) {
        if (m_adwSessionState[i].load() == SLOT_FREE) {
            slot = i;
            break;
        }
    }
    if (slot == kSessionCount) {
        facade.Close(dwAccepted);
        KST_FAILED();
        return 0;
    }
    // Claimed before the session starts and given back if it does not. After a good Start the
    // session owns the socket and closes it in its own Stop; after a failed one it is still ours
    // to close.
    m_adwSessionState[slot].store(SLOT_USED);
    CCommandSession& session = m_pSessions[slot];
    session.SetPacketProxy(&m_cPacketProxy);
    if (session.Start(dwAccepted) != 0) {
        facade.Close(dwAccepted);
        m_adwSessionState[slot].store(SLOT_FREE);
        KST_FAILED();
        return 0;
    }
    ICommandServerAction* pAction = m_pAction.load();
    if (pAction == nullptr) {
        KST_TRACE_WORD("Track");
        return 0;
    }
    // The session stays started and keeps its slot even if the action reports a failure;
    // DestroySession or Stop ends it.
    if (pAction->SessionConnect(slot, &session) != 0)
        KST_FAILED();
    return 0;
}

} // namespace ZEP_NWCommunicationEngine
