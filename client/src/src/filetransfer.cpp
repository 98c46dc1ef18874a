/*
 * Holds what file downloads and uploads have in common: the media connection, the keep-alive
 * timer, the single start and the local file descriptor. A derived class calls OpenMedia and then
 * Connected when it connects, and Disconnected when it ends, and supplies its own SendRelease and
 * Disconnect. The session, client and flag are atomics, while the timer and the file each have a
 * lock.
 */
#include "filetransfer.h"

#include <unistd.h>

#include "trace.h"

namespace ZEP_NWCommunicationEngine {

namespace {

// The transfer whose callback the calling thread runs, if any.
thread_local const CFileTransfer* t_pCallingTransfer = nullptr;

} // namespace

// The former value is kept and put back by the destructor, so a callback that leads to another
// transfer's callback on the same thread leaves the outer mark intact.
CFileTransfer::CCallbackScope::CCallbackScope(const CFileTransfer* transfer) : m_pSaved(t_pCallingTransfer)
{
    t_pCallingTransfer = transfer;
}

CFileTransfer::CCallbackScope::~CCallbackScope() { t_pCallingTransfer = m_pSaved; }

CFileTransfer::CFileTransfer()
    : m_dwMediaFlag(0), m_dwHandle(0xFFFFFFFFu), m_pCommand(nullptr), m_pMediaSession(nullptr),
      m_dwMediaClientIndex(0), m_dwPoolIndex(0), m_dwMissed(0), m_dwStartAllowed(0), m_pMediaClient(nullptr),
      m_dwKeepAliveRunning(0)
{
}

CFileTransfer::~CFileTransfer()
{
    if (m_dwKeepAliveRunning.load() != 0)
        m_KeepAlive.Stop();
}

bool CFileTransfer::IsOwnThread() const { return t_pCallingTransfer == this; }

uint32_t CFileTransfer::SendOperation(uint32_t dwOperation, uint32_t dwValue)
{
    // Loaded once, so the null test and the send use the same pointer even if Disconnected clears
    // the member in between.
    IMediaSession* session = m_pMediaSession.load();
    if (session == nullptr)
        return 1;
    CMediaPacketOperationDepict depict;
    depict.m_dwOperation = dwOperation;
    depict.m_dwValue = dwValue;
    return session->Send(&depict, nullptr);
}

uint32_t CFileTransfer::Start(IMediaClient* pMediaClient)
{
    uint32_t expected = 1;
    // The exchange turns 1 into 0 in one step, so of two calls at the same time only one gets
    // through. A null client is turned away first and does not use up the permission.
    if (pMediaClient == nullptr || !m_dwStartAllowed.compare_exchange_strong(expected, 0)) {
        KST_FAILED();
        return 1;
    }
    CMediaPacketOperationDepict depict;
    depict.m_dwOperation = eOperationStart;
    depict.m_dwValue = 0;
    if (pMediaClient->Send(&depict, nullptr) != 0)
        KST_FAILED();
    return 0;
}

uint32_t CFileTransfer::Release()
{
    IMediaClient* media = m_pMediaClient.load();
    if (media != nullptr)
        Disconnect(media);
    return 0;
}

uint32_t CFileTransfer::OpenMedia(IMediaClient* pMediaClient, const char* pszAddress, uint32_t dwPort,
                                  uint32_t dwFlag, uint32_t dwDepictType)
{
    // Stored before anything can fail, since SendRelease reads it on the failure path below.
    m_dwMediaFlag.store(dwFlag);
    uint32_t result = pMediaClient->Start(pszAddress, dwPort, dwFlag, dwDepictType, this, CMediaClient::TRANSPORT_TCP);
    if (result != 0) {
        KST_FAILED();
    } else if (KeepAliveStart() != 0) {
        KST_FAILED();
        // Without the keep-alive a lost device would go unnoticed, so the connection just made is
        // given up as well.
        pMediaClient->Stop();
        result = 1;
    }
    if (result == 0)
        return 0;
    // The device accepted the transfer: it is told that nothing comes of it.
    SendRelease();
    // Only now, as the release request above still needed the flag.
    m_dwMediaFlag.store(0);
    return 1;
}

void CFileTransfer::Connected(IMediaClient* pMediaClient)
{
    m_pMediaClient.store(pMediaClient);
    m_dwStartAllowed.store(1);
}

// Clears the media flag, so the release has to be sent before this. The connection is stopped
// before the pointers to it are dropped.
void CFileTransfer::Disconnected(IMediaClient* pMediaClient)
{
    if (pMediaClient != nullptr && pMediaClient->Stop() != 0)
        KST_FAILED();
    m_dwMediaFlag.store(0);
    m_pMediaClient.store(nullptr);
    m_pMediaSession.store(nullptr);
}

uint32_t CFileTransfer::KeepAliveStart()
{
    std::lock_guard<std::mutex> guard(m_KeepAliveLock);
    if (m_dwKeepAliveRunning.load() != 0) {
        KST_FAILED();
        return 1;
    }
    // Set back before the timer starts, so the first tick does not add to an old count.
    m_dwMissed.store(0);
    if (m_KeepAlive.Start(this, kKeepAlivePeriodMs) != 0) {
        KST_FAILED();
        return 1;
    }
    m_dwKeepAliveRunning.store(1);
    return 0;
}

uint32_t CFileTransfer::KeepAliveStop()
{
    std::lock_guard<std::mutex> guard(m_KeepAliveLock);
    m_dwMissed.store(0);
    if (m_dwKeepAliveRunning.load() == 0) {
        KST_FAILED();
        return 1;
    }
    // If the stop fails the running mark stays at 1: a later stop can try again, and a new start
    // is refused until then.
    if (m_KeepAlive.Stop() != 0) {
        KST_FAILED();
        return 1;
    }
    m_dwKeepAliveRunning.store(0);
    return 0;
}

uint32_t CFileTransfer::SessionDisconnect(IMediaSession* /*pSession*/)
{
    // A lost connection shows through the keep-alive.
    return 0;
}

// Takes over the descriptor and closes the one held before. It must not be given the descriptor it
// already holds, which would be closed and then kept.
void CTransferFile::Set(int fd)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_iFile >= 0)
        ::close(m_iFile);
    m_iFile = fd;
}

void CTransferFile::Close() { Set(-1); }

bool CTransferFile::IsOpen()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_iFile >= 0;
}

} // namespace ZEP_NWCommunicationEngine
