/*
 * Sends a local file to the device at the device's own pace. FileUploadConnect opens the file,
 * announces its name and size over the command channel and opens the media connection. Each
 * request that then reaches ReceiveMediaStream makes NextBlock read and send one block, until the
 * end operation goes out in place of a block. m_dwBytesSent drives this: it is both the offset of
 * the next read and the progress the host sees, and it grows only after a successful send. Other
 * device notices become a status for the callback.
 */
#include "fileupload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "kestrionservice.h"
#include "trace.h"
#include "transferpacketdefine.h"

namespace ZEP_NWFileUpload {

namespace {

constexpr uint32_t kNoAnswer = 19;
constexpr uint32_t kRefused = 20;
constexpr uint64_t kLargestFile = 0xFFFFFFFFull;

// The status a device notice becomes.
struct tagNotice {
    uint32_t dwOperation;
    uint32_t dwStatus;
};
// Pairs of operation and status: operation 7, for example, reaches the host as status 4.
constexpr tagNotice kNotices[] = {{4, 5}, {5, 1}, {7, 4}, {8, 2}, {9, 3}};

} // namespace

CFileUpload::CFileUpload() : m_dwBytesSent(0), m_dwFileSize(0) {}

CFileUpload::~CFileUpload() {}

// The byte count is read at the moment of the report, so a caller has to update it first. The
// structure is cleared beforehand, so no field reaches the host unset.
void CFileUpload::Report(uint32_t dwStatus)
{
    FileUploadCallback callback = nullptr;
    void* user = nullptr;
    if (!m_Callback.Get(&callback, &user))
        return;
    tagFileUploadProgress progress;
    std::memset(&progress, 0, sizeof progress);
    progress.bytesSent = m_dwBytesSent.load();
    progress.status = dwStatus;
    CCallbackScope scope(this);
    ZEP_ApplicationLayer::CallHost(callback, m_dwHandle.load(), progress, user);
}

// Gives 0 on success, 1 for bad arguments or a local or media failure, 4 for a file that is too
// large, 19 when the command call fails and 20 when the device refuses.
uint32_t CFileUpload::FileUploadConnect(ZEP_NWCommunicationEngine::IMediaClient* pMediaClient, const char* pszAddress,
                                        uint32_t dwPort, const char* pszLocalPath, const char* pszRemoteName,
                                        uint32_t dwFileUse)
{
    if (pMediaClient == nullptr || pszAddress == nullptr || pszLocalPath == nullptr || pszRemoteName == nullptr ||
        ::strnlen(pszRemoteName, kNameSize) >= kNameSize || m_pCommand == nullptr) {
        KST_FAILED();
        return 1;
    }
    m_Callback.Clear();
    const int fd = ::open(pszLocalPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        KST_SYSERR(errno);
        return 1;
    }
    // The size of the file that is read, not of whatever the name points to later.
    struct stat st;
    // Only a regular file has a size and offsets that the block reads can rely on; a directory or
    // a pipe ends here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        KST_FAILED();
        ::close(fd);
        return 1;
    }
    // A file of 4294967295 bytes still passes; one byte more is refused.
    if (static_cast<uint64_t>(st.st_size) > kLargestFile) {
        // The device's size field would cut it.
        KST_FAILED();
        ::close(fd);
        return 4;
    }
    // From here m_File owns the descriptor, so later failures close it through m_File. File, count
    // and size are all set before the media connection opens, because the device may ask for a
    // block right away.
    m_File.Set(fd);
    m_dwBytesSent.store(0);
    m_dwFileSize = static_cast<uint32_t>(st.st_size);
    CPacketFileUploadCreate request;
    CPacketFileUploadCreateReply reply;
    std::memcpy(request.m_szFileName, pszRemoteName, std::strlen(pszRemoteName) + 1);
    request.m_dwFileSize = m_dwFileSize;
    request.m_dwFileUse = dwFileUse;
    uint32_t result = 0;
    if (m_pCommand->Call(&request, &reply) != 0) {
        KST_FAILED();
        result = kNoAnswer;
    } else if (reply.m_dwCmdReply != 0) {
        KST_TRACE_U32(reply.m_dwCmdReply);
        result = kRefused;
    } else if (OpenMedia(pMediaClient, pszAddress, dwPort, reply.m_dwMediaFlag, kMediaDepictType) != 0) {
        result = 1;
    }
    // One exit for the three failures above. If OpenMedia was the one that failed, it has already
    // told the device.
    if (result != 0) {
        m_File.Close();
        return result;
    }
    Connected(pMediaClient);
    return 0;
}

uint32_t CFileUpload::SendRelease()
{
    CPacketFileUploadRelease request;
    CPacketFileUploadReleaseReply reply;
    request.m_dwMediaFlag = m_dwMediaFlag.load();
    if (m_pCommand == nullptr || m_pCommand->Call(&request, &reply) != 0) {
        KST_FAILED();
        return 1;
    }
    if (reply.m_dwCmdReply != 0) {
        // A refused release is no success.
        KST_TRACE_U32(reply.m_dwCmdReply);
        return 1;
    }
    return 0;
}

// The file stays open until the connection is stopped, so a request that comes in meanwhile still
// finds it. The release goes out before Disconnected clears the flag it carries.
uint32_t CFileUpload::Disconnect(ZEP_NWCommunicationEngine::IMediaClient* pMediaClient)
{
    m_dwStartAllowed.store(0);
    KeepAliveStop();
    const uint32_t result = SendRelease();
    Disconnected(pMediaClient);
    m_File.Close();
    m_Callback.Clear();
    return result;
}

uint32_t CFileUpload::RunTask()
{
    // Counts this tick before the keep-alive is sent. Only a keep-alive from the device sets the
    // count back, so a silent device is reported on each tick from kLossTicks on.
    const uint32_t missed = m_dwMissed.fetch_add(1) + 1;
    if (m_pMediaSession.load() != nullptr && SendOperation(eOperationKeepAlive, 0) != 0)
        Report(eStatusNotSent);
    if (missed >= kLossTicks)
        Report(eStatusNotSent);
    return 0;
}

// For a file of kBlockSize + 5 bytes the first request gets kBlockSize bytes, the second 5 and the
// third the end operation.
uint32_t CFileUpload::NextBlock(ZEP_NWCommunicationEngine::IMediaSession* pSession)
{
    const uint32_t sent = m_dwBytesSent.load();
    uint32_t length = 0;
    bool atEnd = false; // the file ended before its size at the connect
    // The block lives for this request only, sized to what is read: an upload holds no
    // block between the device's requests, a client without uploads none at all.
    std::unique_ptr<uint8_t[]> block;
    const bool open = m_File.With([&](int fd) {
        // The result only says whether the file is open. With everything sent it is true with a
        // length of 0, and the test further down turns that into the end.
        if (fd < 0 || sent >= m_dwFileSize)
            return fd >= 0;
        // The difference cannot wrap, since sent is known to be below the size here.
        const uint32_t want = m_dwFileSize - sent < kBlockSize ? m_dwFileSize - sent : kBlockSize;
        block.reset(new (std::nothrow) uint8_t[want]);
        if (block == nullptr)
            return true; // nothing read: the next request tries again
        // Read at the count of bytes the device has: a block that did not go out is
        // read again.
        ssize_t done = -1;
        do {
            // The offset is passed in and the descriptor's own position stays unused, so a
            // repeated read gets the same bytes.
            done = ::pread(fd, block.get(), want, static_cast<off_t>(sent));
        } while (done < 0 && errno == EINTR);
        // A short read is fine: the block goes out with what was read and the next request
        // continues behind it.
        length = done > 0 ? static_cast<uint32_t>(done) : 0;
        atEnd = done == 0;
        return true;
    });
    // Three cases arrive here: a failed allocation, a read error, and a read of 0 bytes. Only the
    // last sets atEnd and goes on to the end operation.
    if (open && sent < m_dwFileSize && length == 0) {
        KST_FAILED();
        Report(eStatusReadFailed);
        if (!atEnd) {
            // Nothing is sent; the next request tries again.
            return 1;
        }
        // The file shrank since the connect: what it has is all the device gets.
    }
    // The file is closed after the end operation, so a further request finds it closed and gets
    // the end again.
    if (!open || sent >= m_dwFileSize || atEnd) {
        SendOperation(eOperationEnd, 0);
        m_File.Close();
        return 0;
    }
    ZEP_NWCommunicationEngine::CMediaPacketOperationDepict depict;
    depict.m_dwOperation = eOperationBlock;
    depict.m_dwValue = length;
    ZEP_NWCommunicationEngine::tagMediaData data{block.get(), length};
    if (pSession != nullptr && pSession->Send(&depict, &data) == 0) {
        // Added before the report, so the host's count already includes this block.
        m_dwBytesSent.fetch_add(length);
        Report(eStatusSent);
    } else {
        // The count stays as it was, so the next request reads and sends this block again.
        KST_FAILED();
        Report(eStatusNotSent);
    }
    return 0;
}

uint32_t CFileUpload::ReceiveMediaStream(ZEP_NWCommunicationEngine::IMediaPacketBase* pDepict,
                                         ZEP_NWCommunicationEngine::tagMediaData* /*pData*/,
                                         ZEP_NWCommunicationEngine::IMediaSession* pSession)
{
    auto* depict = dynamic_cast<ZEP_NWCommunicationEngine::CMediaPacketOperationDepict*>(pDepict);
    if (depict == nullptr) {
        KST_FAILED();
        return 1;
    }
    const uint32_t operation = depict->m_dwOperation;
    if (operation == eOperationRequest)
        return NextBlock(pSession != nullptr ? pSession : m_pMediaSession.load());
    if (operation == eOperationKeepAlive) {
        m_dwMissed.store(0);
        return 0;
    }
    // The operations in the table differ, so at most one status is reported; an operation that is
    // not listed is passed over.
    for (const tagNotice& notice : kNotices) {
        if (notice.dwOperation == operation)
            Report(notice.dwStatus);
    }
    return 0;
}

} // namespace ZEP_NWFileUpload
