/*
 * Runs one remote desktop stream on a device. Connect makes the device connection, opens a media
 * client over TCP and starts the stream, and it undoes the device and media steps if a later one
 * fails. The shared stream helpers carry out most of the sequence, while the Request methods each
 * build and send one packet. RequestConnect stores the session number in m_Info, and the other
 * requests read it from there, so they depend on an earlier successful connect.
 */
#include "remotedesktoprealstream.h"

#include "streampacketdefine.h"
#include "trace.h"

using ZEP_NWCommunicationEngine::IMediaClient;
using ZEP_NWRealStream::CMediaPacketRealStreamDepict;

#define KST_MARK(marker) (marker).Set(0, static_cast<uint16_t>(__LINE__))

namespace ZEP_ApplicationLayer {

namespace {

constexpr uint32_t kTransportTCP = 1;

} // namespace

CRemoteDesktopRealStream::CRemoteDesktopRealStream()
{
}

CRemoteDesktopRealStream::~CRemoteDesktopRealStream()
{
    ResetStream();
}

uint32_t CRemoteDesktopRealStream::Connect(IStreamClient* pClient, const tagRemoteDesktopPara* pPara)
{
    // The lock is recursive, so a nested step may take it again on the same thread.
    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    const tagStreamLogSite site = KST_STREAM_SITE;
    // A failure here returns directly, ahead of the cleanup at the end, which undoes only what
    // follows a successful device connect.
    uint32_t dwResult = ConnectOnDevice(site, pClient, pPara);
    if (dwResult != 0)
        return dwResult;

    // From here on every failure sends the disconnect request and gives the media client
    // back, so the device and the client's pool are left as before.
    IMediaClient* pMediaClient = nullptr;
    dwResult = OpenMedia(site, pClient, kTransportTCP, &pMediaClient);
    if (dwResult == 0) {
        MarkConnected();
        dwResult = Start(pClient);
        if (dwResult == 0)
            return 0;
        KST_FAILED();
        // Reached only when OpenMedia succeeded, so pMediaClient is set. When opening fails, the
        // whole block is skipped and there is nothing to stop.
        if (pMediaClient->Stop() != 0)
            KST_FAILED();
    }

    KST_MARK(m_ControlMarker);
    RequestDisconnect(pClient);
    DropMediaClient(site, pClient);
    // Still the code of the step that failed; the results of the cleanup calls do not replace it.
    return dwResult;
}

uint32_t CRemoteDesktopRealStream::Disconnect(IStreamClient* pClient, uint8_t bRequests)
{
    return DisconnectStream(KST_STREAM_SITE, pClient, bRequests);
}

void CRemoteDesktopRealStream::CloseOnDevice(IStreamClient* pClient)
{
    // A failed stop is only traced, so the disconnect request is sent in either case.
    if (Stop(pClient) != 0)
        KST_FAILED();
    if (RequestDisconnect(pClient) != 0)
        KST_FAILED();
}

uint32_t CRemoteDesktopRealStream::Start(IStreamClient* pClient)
{
    return StartStream(KST_STREAM_SITE, pClient);
}

uint32_t CRemoteDesktopRealStream::Stop(IStreamClient* pClient)
{
    return StopStream(KST_STREAM_SITE, pClient);
}

// Returns 3 without a client and 4 without mouse data. A failed request is traced but still gives
// 0, which is why CRemoteDesktopOperation::MouseOperate sends the packet itself when the host
// needs the code.
uint32_t CRemoteDesktopRealStream::MouseOperate(IStreamClient* pClient, const tagRemoteDesktopMouse* pMouse)
{
    KST_MARK(m_ControlMarker);
    if (pClient == nullptr) {
        KST_FAILED();
        return 3;
    }
    if (pMouse == nullptr) {
        KST_FAILED();
        return 4;
    }
    if (RequestMouseOperate(pClient, pMouse) != 0)
        KST_FAILED();
    return 0;
}

void CRemoteDesktopRealStream::CleanReconnectParam()
{
    // A reconnect ID of 0 means that no recovery is pending. Otherwise it is cancelled with the
    // present status passed along.
    if (m_State.GetReconnectID() != 0)
        m_State.CancelRecovery(m_pReconnect, m_State.GetStatus());
}

uint32_t CRemoteDesktopRealStream::CheckPacketSerial(const CMediaPacketRealStreamDepict& depict)
{
    return CheckSerial(KST_STREAM_SITE, depict);
}

uint32_t CRemoteDesktopRealStream::CheckDeath()
{
    return CheckStreamDeath(KST_STREAM_SITE);
}

uint32_t CRemoteDesktopRealStream::NotifyReconnect(const char* pszPrefix)
{
    // The reconnect kind tells the queue which type of stream the entry is for.
    return QueueReconnect(KST_STREAM_SITE, eReconnectRemoteDesktopStream, pszPrefix);
}

// ---- the requests ---------------------------------------------------------------------------

uint32_t CRemoteDesktopRealStream::RequestConnect(IStreamClient* pClient)
{
    if (pClient == nullptr)
        return 3;
    ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamConnect cRequest;
    // The channel comes from the stored parameters, so they must be in m_Info before this request
    // is built.
    cRequest.m_dwChannel = m_Info.stPara.dwChannel;
    // The session number goes straight into m_Info, where the later requests pick it up.
    return StreamCallForSession<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamConnectReply>(
        KST_STREAM_SITE, pClient, &cRequest, &m_Info.dwMediaSession);
}

// Also serves as cleanup in Connect after a failed open or start, when the device already has a
// session to end.
uint32_t CRemoteDesktopRealStream::RequestDisconnect(IStreamClient* pClient)
{
    ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamDisconnect cRequest;
    cRequest.m_dwMediaSession = m_Info.dwMediaSession;
    return StreamCallWithResult<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamDisconnectReply>(
        KST_STREAM_SITE, pClient, &cRequest);
}

uint32_t CRemoteDesktopRealStream::RequestStart(IStreamClient* pClient)
{
    ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStart cRequest;
    cRequest.m_dwMediaSession = m_Info.dwMediaSession;
    return StreamCallWithResult<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStartReply>(
        KST_STREAM_SITE, pClient, &cRequest);
}

uint32_t CRemoteDesktopRealStream::RequestStop(IStreamClient* pClient)
{
    ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStop cRequest;
    cRequest.m_dwMediaSession = m_Info.dwMediaSession;
    return StreamCallWithResult<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamStopReply>(
        KST_STREAM_SITE, pClient, &cRequest);
}

// Reads pMouse without a check; MouseOperate has ruled out null before it calls this.
uint32_t CRemoteDesktopRealStream::RequestMouseOperate(IStreamClient* pClient, const tagRemoteDesktopMouse* pMouse)
{
    ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamOperate cRequest;
    cRequest.m_dwMediaSession = m_Info.dwMediaSession;
    cRequest.m_dwOperateType = pMouse->dwOperateType;
    cRequest.m_dwAction = pMouse->dwAction;
    cRequest.m_dwPosX = pMouse->dwPosX;
    cRequest.m_dwPosY = pMouse->dwPosY;
    return StreamCallWithResult<ZEP_NWRemoteDesktopStream::CPacketRemoteDesktopStreamOperateReply>(
        KST_STREAM_SITE, pClient, &cRequest);
}

} // namespace ZEP_ApplicationLayer
