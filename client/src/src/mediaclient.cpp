// The media client.
#include "mediaclient.h"

#include <new>

#include "attributeproxy.h"
#include "socketfacade.h"
#include "trace.h"
#include "transfersessiontcp.h"

namespace ZEP_NWCommunicationEngine {

CMediaClient::CMediaClient() : m_dwSessionIndex(0), m_pReceiveAction(nullptr), m_dwSessionState(SLOT_FREE) {}

CMediaClient::~CMediaClient()
{
    Stop();
    Reset();
}

// Clears the client's own fields only and does not stop m_Session, so a running session has to be
// stopped first.
void CMediaClient::Reset()
{
    m_dwSessionIndex = 0;
    m_pReceiveAction.store(nullptr);
    m_dwSessionState = SLOT_FREE;
}

// Claims the slot, connects the socket, wraps it in a transfer session, starts the media session
// on that and sends the session number last. Each failure after the claim ends in Reset, which
// frees the slot for another Start.
uint32_t CMediaClient::Start(const char* pszAddress, uint32_t dwPort, uint32_t dwSessionNumber, uint32_t dwMediaType,
                             IMediaSessionReceiveAction* pAction, uint32_t dwTransportKind)
{
    uint32_t dwConnectTimeout = 0;
    uint32_t dwMediaTimeout = 0;
    ZEP_Attribute::CAttributeProxy& cAttributes = ZEP_Attribute::GetAttributeProxy();
    if (cAttributes.Get(ZEP_Attribute::eAttributeConnectTimeout, &dwConnectTimeout) != 0 ||
        cAttributes.Get(ZEP_Attribute::eAttributeMediaTimeout, &dwMediaTimeout) != 0) {
        KST_FAILED();
        // A client in use keeps its action and state even when the timeouts cannot be read.
        if (m_dwSessionState == SLOT_FREE)
            Reset();
        return 1;
    }
    if (m_dwSessionState != SLOT_FREE) {
        KST_FAILED();
        // The slot belongs to a running connection: leave it as it is.
        return 1;
    }
    m_dwSessionState = SLOT_USED;
    m_dwSessionIndex = 0;

    // The port is checked before the cast to 16 bits, which would turn 65537 into port 1.
    if (dwTransportKind != TRANSPORT_TCP || pszAddress == nullptr || dwPort > 0xFFFF) {
        KST_FAILED();
        Reset();
        return 1;
    }
    ZEP_System::CSocketFacade cFacade;
    uint32_t dwSocket = ZEP_System::INVALID_SOCKET_HANDLE;
    if (cFacade.Client(&dwSocket, pszAddress, static_cast<uint16_t>(dwPort), ZEP_System::SOCKET_KIND_TCP,
                       dwConnectTimeout) != 0) {
        KST_FAILED();
        Reset();
        return 1;
    }
    ZEP_System::CTransferSessionTCP* pTransfer = new (std::nothrow) ZEP_System::CTransferSessionTCP();
    if (pTransfer == nullptr) {
        KST_FAILED();
        // Until the transfer session's Start is called, the socket is still this method's to
        // close.
        cFacade.Close(dwSocket);
        Reset();
        return 1;
    }
    if (pTransfer->Start(dwSocket, &m_Session, 1) != 0) {
        KST_FAILED();
        delete pTransfer; // it has closed the socket
        Reset();
        return 1;
    }
    // Stored before the session learns of this client as its receiver, so that a packet forwarded
    // at once finds its action.
    m_pReceiveAction.store(pAction);
    // After a failed start the transfer is still stopped and deleted here; once the session has
    // started, the later failure paths leave it to m_Session.Stop.
    if (m_Session.Start(pTransfer) != 0) {
        pTransfer->Stop();
        delete pTransfer;
        Reset();
        KST_FAILED();
        return 1;
    }
    // The session gets this client and not pAction, so that its calls pass through the forwarding
    // methods below.
    if (m_Session.SetReceiveAction(dwMediaType, this) != 0) {
        m_Session.Stop();
        Reset();
        KST_FAILED();
        return 1;
    }
    // The code 9 tells a failed send of the session number from the earlier failures, which give
    // 1.
    if (m_Session.Send(dwSessionNumber, dwMediaTimeout) != 0) {
        const uint32_t dwIndex = m_dwSessionIndex;
        m_Session.Stop();
        Reset();
        KST_TRACE_U32(dwIndex);
        return 9;
    }
    return 0;
}

uint32_t CMediaClient::Stop()
{
    // The action is cleared only after the session has stopped. If that fails, the slot stays used
    // and a new Start is refused.
    if (m_Session.Stop() != 0) {
        KST_FAILED();
        return 1;
    }
    m_dwSessionState = SLOT_FREE;
    m_pReceiveAction.store(nullptr);
    return 0;
}

uint32_t CMediaClient::Send(IMediaPacketBase* pDepict, tagMediaData* pData)
{
    return m_Session.Send(pDepict, pData);
}

uint32_t CMediaClient::GetSession(IMediaSession** ppSession)
{
    if (ppSession == nullptr)
        return 1;
    *ppSession = &m_Session;
    return 0;
}

CMediaClient* CMediaClient::GetMediaClient(uint32_t dwUnused)
{
    (void)dwUnused;
    return this;
}

uint32_t CMediaClient::ReceiveMediaStream(IMediaPacketBase* pDepict, tagMediaData* pData, IMediaSession* pSession)
{
    // Loaded once into a local, since Stop may store null between the test and the call.
    IMediaSessionReceiveAction* pAction = m_pReceiveAction.load();
    if (pAction == nullptr) {
        KST_FAILED();
        return 1;
    }
    return pAction->ReceiveMediaStream(pDepict, pData, pSession);
}

// Only passes the event on: the slot stays used until Stop.
uint32_t CMediaClient::SessionDisconnect(IMediaSession* pSession)
{
    IMediaSessionReceiveAction* pAction = m_pReceiveAction.load();
    if (pAction == nullptr) {
        KST_FAILED();
        return 1;
    }
    return pAction->SessionDisconnect(pSession);
}

} // namespace ZEP_NWCommunicationEngine
