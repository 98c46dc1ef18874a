// One file upload to a device: the create request (51 with the file's name, size and use,
// answered by 52 with the device's MediaFlag), a media connection of depict type 4 on that
// flag and the start {1, 0}; then every request {3} of the device draws the next block of
// at most 30720 bytes {2, n} or, once the file is sent, the end {4, 0}. The device's
// notices {4}, {5}, {7}, {8}, {9} reach the host as statuses 5, 1, 4, 2, 3 and its
// keep-alive {10} resets the tick count; the release (54, answered by 55) ends it.
//
// The size is that of the opened file; a file of 4 GiB or more is refused. A block whose
// send failed is read and sent again at the next request, so the device never gets a
// file with a gap.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "filetransfer.h"
#include "kestrion.h"

namespace ZEP_NWFileUpload {

class CFileUpload : public ZEP_NWCommunicationEngine::CFileTransfer {
public:
    static constexpr uint32_t kMediaDepictType = 4;
    static constexpr uint32_t kNameSize = 256;
    static constexpr uint32_t kBlockSize = 30720;
    static constexpr uint32_t kLossTicks = 20;
    enum eOperation : uint32_t {
        eOperationBlock = 2,
        eOperationRequest = 3,
        eOperationEnd = 4,
    };
    enum eStatus : uint32_t {
        eStatusSent = 0,
        eStatusNotSent = 6,
        eStatusReadFailed = 7,
    };

    CFileUpload();
    ~CFileUpload() override;

    // 0; 1 a null or too long name, a local file that cannot be opened or is no regular
    // file, a failed media connection or keep-alive; 4 a file of 4 GiB or more; 19 no
    // answer to the create; 20 the device refused it.
    uint32_t FileUploadConnect(ZEP_NWCommunicationEngine::IMediaClient* pMediaClient, const char* pszAddress,
                               uint32_t dwPort, const char* pszLocalPath, const char* pszRemoteName,
                               uint32_t dwFileUse);
    // 0; 1 no answer to the release, the device refused it or the media client failed.
    uint32_t Disconnect(ZEP_NWCommunicationEngine::IMediaClient* pMediaClient) override;
    uint32_t RunTask() override;
    uint32_t ReceiveMediaStream(ZEP_NWCommunicationEngine::IMediaPacketBase* pDepict,
                                ZEP_NWCommunicationEngine::tagMediaData* pData,
                                ZEP_NWCommunicationEngine::IMediaSession* pSession) override;

    void SetCallback(FileUploadCallback pCallback, void* pUser) { m_Callback.Set(pCallback, pUser); }
    uint32_t GetBytesSent() const { return m_dwBytesSent.load(); }
    uint32_t GetFileSize() const { return m_dwFileSize; }

private:
    void Report(uint32_t dwStatus);
    uint32_t SendRelease() override;
    uint32_t NextBlock(ZEP_NWCommunicationEngine::IMediaSession* pSession);

    ZEP_NWCommunicationEngine::TCallbackPair<FileUploadCallback> m_Callback;
    std::atomic<uint32_t> m_dwBytesSent;
    uint32_t m_dwFileSize;
    ZEP_NWCommunicationEngine::CTransferFile m_File;
};

typedef ZEP_NWCommunicationEngine::TFileTransferPool<CFileUpload, 8> CFileUploadPool;

} // namespace ZEP_NWFileUpload
