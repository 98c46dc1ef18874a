/*
 * Fetches a file from the device and passes its data both to a local file and to the host's
 * callback. FileDownloadConnect asks for the file over the command channel, opens the local file
 * and then the media connection, after which Start may be called once. ReceiveMediaStream then
 * writes, acknowledges and reports the data until the end operation closes the file. RunTask sends
 * the keep-alive and notices a silent device, and Disconnect takes everything down. The media flag
 * from the create reply names the transfer again in the release request.
 */
#include "filedownload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kestrionservice.h"
#include "trace.h"
#include "transferpacketdefine.h"

namespace ZEP_NWFileDownload {

namespace {

// Two ways a command can fail: the call itself did not succeed, or the device answered with a code
// other than 0.
constexpr uint32_t kNoAnswer = 19;
constexpr uint32_t kRefused = 20;

// Writes all of the bytes; false on the first failure.
bool WriteAll(int fd, const uint8_t* data, uint32_t length)
{
    // A write may take only part of the bytes: of 1000 with 600 written, the next round starts 600
    // further on with 400 left. A length of 0 succeeds without a write.
    while (length > 0) {
        const ssize_t done = ::write(fd, data, length);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        length -= static_cast<uint32_t>(done);
    }
    return true;
}

} // namespace

CFileDownload::CFileDownload() : m_dwEnded(0) {}

CFileDownload::~CFileDownload() {}

// The host tells three cases apart by the arguments: data with its length, (null, 0) for the end
// and (null, kFailure) for a failure. The scope marks this thread during the call, so IsOwnThread
// can recognise a call made from inside the callback.
void CFileDownload::Report(const uint8_t* pData, uint32_t dwLength)
{
    FileDownloadCallback callback = nullptr;
    void* user = nullptr;
    if (!m_Callback.Get(&callback, &user))
        return;
    CCallbackScope scope(this);
    ZEP_ApplicationLayer::CallHost(callback, m_dwHandle.load(), pData, dwLength, user);
}

uint32_t CFileDownload::FileDownloadConnect(ZEP_NWCommunicationEngine::IMediaClient* pMediaClient,
                                            const char* pszAddress, uint32_t dwPort, const char* pszLocalPath,
                                            const char* pszRemoteName, uint32_t dwFileType)
{
    // The name has to be shorter than kNameSize, because the copy into the request below takes its
    // terminator along.
    if (pMediaClient == nullptr || pszAddress == nullptr || pszLocalPath == nullptr || pszRemoteName == nullptr ||
        ::strnlen(pszRemoteName, kNameSize) >= kNameSize || m_pCommand == nullptr) {
        KST_FAILED();
        return 1;
    }
    // Drops the callback of an earlier transfer, so the host has to set its own after the connect.
    m_Callback.Clear();
    m_dwEnded.store(0);
    CPacketFileDownloadCreate request;
    CPacketFileDownloadCreateReply reply;
    request.m_dwFileType = dwFileType;
    std::memcpy(request.m_szFileName, pszRemoteName, std::strlen(pszRemoteName) + 1);
    if (m_pCommand->Call(&request, &reply) != 0) {
        KST_FAILED();
        return kNoAnswer;
    }
    if (reply.m_dwCmdReply != 0) {
        KST_TRACE_U32(reply.m_dwCmdReply);
        return kRefused;
    }
    // The local file is open before the media connection is: the device may send its
    // first packets as soon as the connection is bound.
    if (::strnlen(pszLocalPath, kNameSize) < kNameSize) {
        // Never through a planted link; a new file is the user's alone.
        const int fd = ::open(pszLocalPath, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A local file that cannot be opened does not end the connect: the packets still reach the
        // callback.
        if (fd < 0)
            KST_SYSERR(errno);
        else
            m_File.Set(fd);
    } else {
        KST_FAILED();
    }
    // On failure OpenMedia has already sent the release, so only the local file is left to close.
    if (OpenMedia(pMediaClient, pszAddress, dwPort, reply.m_dwMediaFlag, kMediaDepictType) != 0) {
        m_File.Close();
        return 1;
    }
    Connected(pMediaClient);
    return 0;
}

uint32_t CFileDownload::SendRelease()
{
    CPacketFileDownloadRelease request;
    CPacketFileDownloadReleaseReply reply;
    // Read from the stored flag, so this has to run before Disconnected sets the flag to 0.
    request.m_dwMediaFlag = m_dwMediaFlag.load();
    if (m_pCommand == nullptr || m_pCommand->Call(&request, &reply) != 0) {
        KST_FAILED();
        return kNoAnswer;
    }
    if (reply.m_dwCmdReply != 0) {
        KST_TRACE_U32(reply.m_dwCmdReply);
        return kRefused;
    }
    return 0;
}

// The file is closed before the release is sent, so packets that still arrive are not written. The
// callback goes last, once the connection is stopped. A failed release does not cut the teardown
// short; it only shows in the result.
uint32_t CFileDownload::Disconnect(ZEP_NWCommunicationEngine::IMediaClient* pMediaClient)
{
    KeepAliveStop();
    m_dwStartAllowed.store(0);
    m_File.Close();
    const uint32_t result = SendRelease();
    Disconnected(pMediaClient);
    m_Callback.Clear();
    return result;
}

uint32_t CFileDownload::RunTask()
{
    // fetch_add gives the old count, so the first tick after a reset yields 1. A keep-alive from
    // the device sets the count back to 0.
    const uint32_t missed = m_dwMissed.fetch_add(1) + 1;
    const bool ended = m_dwEnded.load() != 0;
    // The send stands before the test of ended on purpose: after the end the keep-alive still goes
    // out, and only the failure report is held back.
    if (m_pMediaSession.load() != nullptr && SendOperation(eOperationKeepAlive, 0) != 0 && !ended) {
        KST_FAILED();
        Report(nullptr, kFailure);
    }
    // Stays true on later ticks while the device is silent, so the host may get the failure more
    // than once.
    if (missed >= kLossTicks && !ended) {
        KST_FAILED();
        Report(nullptr, kFailure);
    }
    return 0;
}

uint32_t CFileDownload::ReceiveMediaStream(ZEP_NWCommunicationEngine::IMediaPacketBase* pDepict,
                                           ZEP_NWCommunicationEngine::tagMediaData* pData,
                                           ZEP_NWCommunicationEngine::IMediaSession* pSession)
{
    auto* depict = dynamic_cast<ZEP_NWCommunicationEngine::CMediaPacketOperationDepict*>(pDepict);
    if (depict == nullptr) {
        KST_FAILED();
        return 0;
    }
    switch (depict->m_dwOperation) {
    case eOperationData: {
        const uint8_t* data = pData != nullptr ? pData->pData : nullptr;
        // A packet without a data pointer counts as empty, whatever length it states.
        const uint32_t length = pData != nullptr && data != nullptr ? pData->dwLength : 0;
        if (!m_File.With([&](int fd) { return fd >= 0 && WriteAll(fd, data, length); }))
            KST_FAILED();
        ZEP_NWCommunicationEngine::CMediaPacketOperationDepict ack;
        ack.m_dwOperation = eOperationAck;
        ack.m_dwValue = length;
        // The session that brought the packet comes first; the stored one only stands in when none
        // was passed.
        ZEP_NWCommunicationEngine::IMediaSession* session = pSession != nullptr ? pSession : m_pMediaSession.load();
        if (session == nullptr || session->Send(&ack, nullptr) != 0)
            KST_FAILED();
        // An empty packet is acknowledged but not passed on: (null, 0) stays the end.
        if (length != 0)
            Report(data, length);
        break;
    }
    case eOperationEnd:
        // Closed before the report, so the host finds the local file finished when it gets (null,
        // 0). Setting m_dwEnded first keeps RunTask from reporting a failure afterwards.
        m_File.Close();
        m_dwEnded.store(1);
        Report(nullptr, 0);
        break;
    case eOperationKeepAlive:
        m_dwMissed.store(0);
        break;
    case eOperationFailed:
        Report(nullptr, kFailure);
        break;
    default:
        break;
    }
    return 0;
}

} // namespace ZEP_NWFileDownload
