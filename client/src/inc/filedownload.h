// One file download from a device: the create request (56, answered by 57 with the
// device's MediaFlag), a media connection of depict type 5 on that flag, the start
// {1, 0} and then, for every data packet {2} of the device, the local file written, an
// acknowledgement {3, length} and the host's callback; {4} ends the file, {6} is the
// device's failure and {10} its keep-alive. The release (59, answered by 60) ends it.
//
// The local file is opened without following a symbolic link and made 0600 when new;
// a path that cannot be opened leaves the download going, its data still reach the
// callback. Keep-alives go out on every tick; a loss is reported from the third tick
// without the device's keep-alive on, until the end of the file.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "filetransfer.h"

namespace ZEP_NWFileDownload {

// Handle, data, length, the host's user data: (data, n) one packet, (null, 0) the end
// of the file, (null, 0xFFFFFFFF) a failure.
typedef void (*FileDownloadCallback)(uint32_t dwHandle, const uint8_t* pData, uint32_t dwLength, void* pUser);

class CFileDownload : public ZEP_NWCommunicationEngine::CFileTransfer {
public:
    static constexpr uint32_t kMediaDepictType = 5;
    static constexpr uint32_t kNameSize = 256;
    static constexpr uint32_t kLossTicks = 3;
    static constexpr uint32_t kFailure = 0xFFFFFFFFu;
    enum eOperation : uint32_t {
        eOperationData = 2,
        eOperationAck = 3,
        eOperationEnd = 4,
        eOperationFailed = 6,
    };

    CFileDownload();
    ~CFileDownload() override;

    // 0; 1 a null or too long name, a failed media connection or keep-alive; 19 no
    // answer to the create; 20 the device refused it. A failure after the device
    // accepted the create sends the release.
    uint32_t FileDownloadConnect(ZEP_NWCommunicationEngine::IMediaClient* pMediaClient, const char* pszAddress,
                                 uint32_t dwPort, const char* pszLocalPath, const char* pszRemoteName,
                                 uint32_t dwFileType);
    // 0; 19 no answer to the release; 20 the device refused it.
    uint32_t Disconnect(ZEP_NWCommunicationEngine::IMediaClient* pMediaClient) override;
    uint32_t RunTask() override;
    uint32_t ReceiveMediaStream(ZEP_NWCommunicationEngine::IMediaPacketBase* pDepict,
                                ZEP_NWCommunicationEngine::tagMediaData* pData,
                                ZEP_NWCommunicationEngine::IMediaSession* pSession) override;

    // The user data first, then the callback; a null callback is ignored.
    void SetCallback(FileDownloadCallback pCallback, void* pUser) { m_Callback.Set(pCallback, pUser); }
    bool HasLocalFile() { return m_File.IsOpen(); }

private:
    void Report(const uint8_t* pData, uint32_t dwLength);
    uint32_t SendRelease() override;

    ZEP_NWCommunicationEngine::TCallbackPair<FileDownloadCallback> m_Callback;
    ZEP_NWCommunicationEngine::CTransferFile m_File;
    std::atomic<uint32_t> m_dwEnded; // the end of the file came: no loss reports after it
};

typedef ZEP_NWCommunicationEngine::TFileTransferPool<CFileDownload, 8> CFileDownloadPool;

} // namespace ZEP_NWFileDownload
