/*
 * Carries out the live stream's operations by sending request packets to the device and opening
 * the media connection, and holds the rules for reading its frames. The create reply puts the
 * session number into m_Info.dwMediaSession, and the start, stop and destroy requests all send
 * that number, so the create request has to come first. The public calls mostly add a log site and
 * pass on to shared stream helpers. Connect and Reset run under m_OperationLock.
 */
#include "realstream.h"

#include <cstring>

#include "streampacketdefine.h"
#include "trace.h"

using ZEP_NWRealStream::CMediaPacketRealStreamDepict;

namespace ZEP_ApplicationLayer {

namespace {

constexpr uint32_t kTransportTCP = 1;
constexpr uint32_t kTransportRTP = 2;
constexpr uint32_t kModeRTP = 2;

} // namespace

// ---- the frame rules ----------------------------------------------------------------------

void RealStreamFillFrame(const CMediaPacketRealStreamDepict& depict, tagRealFrameInfo* pInfo)
{
    // Both array copies take their length from the destination, so the packet's arrays must be at
    // least as long as those in tagRealFrameInfo.
    pInfo->dwChannel = depict.m_dwChannel;
    std::memcpy(pInfo->awTime, depict.m_Time.m_wTime, sizeof pInfo->awTime);
    pInfo->dwFrameType = depict.m_dwFrameType;
    std::memcpy(pInfo->adwFlags, depict.m_dwFlags, sizeof pInfo->adwFlags);
}

// Serial 0 is skipped on wrap: after 0xFFFFFFFF the next is 1, not 0. After Reset, where the last
// serial is 0, the first expected one is also 1.
uint32_t RealStreamExpectedSerial(uint32_t dwLastSerial)
{
    const uint32_t dwNext = dwLastSerial + 1;
    return dwNext == 0 ? 1 : dwNext;
}

// Finds the raw bytes inside a frame without copying: *ppRaw points into pData and is valid only
// as long as that buffer. When the answer is false, neither output has been written.
bool RealStreamRawPayload(uint32_t dwFrameType, const uint8_t* pData, uint32_t dwLength, const uint8_t** ppRaw,
                          uint32_t* pdwRawLength)
{
    static const uint32_t kRawFrameTypes[] = {1, 2, 4, 16, 17, 32, 64, 65, 144, 192};
    constexpr uint32_t kHeadLength = 28;
    constexpr uint32_t kHeadFlagOffset = 9;

    bool bRawType = false;
    for (uint32_t dwType : kRawFrameTypes)
        bRawType = bRawType || dwType == dwFrameType;
    if (!bRawType || pData == nullptr || dwLength == 0)
        return false;
    // A frame that starts with 00 00 01 B7 has a 28-byte head to strip. The length test comes
    // before the read of byte 9, which must be 0. A 28-byte frame is refused because nothing
    // follows the head; a 29-byte one yields a single raw byte.
    if (dwLength >= 4 && pData[0] == 0x00 && pData[1] == 0x00 && pData[2] == 0x01 && pData[3] == 0xB7) {
        if (dwLength <= kHeadLength || pData[kHeadFlagOffset] != 0)
            return false;
        *ppRaw = pData + kHeadLength;
        *pdwRawLength = dwLength - kHeadLength;
        return true;
    }
    *ppRaw = pData;
    *pdwRawLength = dwLength;
    // Without that start code, which includes frames shorter than 4 bytes, the whole buffer is the
    // payload.
    return true;
}

// ---- the live stream ----------------------------------------------------------------------

CRealStream::CRealStream()
{
}

CRealStream::~CRealStream()
{
}

void CRealStream::Reset()
{
    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    ResetStream();
    m_dwLastSerial.store(0);
}

// Two steps under one lock: first the session on the device, then the media connection. The stream
// is marked connected only after both succeed.
uint32_t CRealStream::Connect(IStreamClient* pClient, const tagRealStreamPara* pPara)
{
    std::lock_guard<std::recursive_mutex> guard(m_OperationLock);
    const tagStreamLogSite site = KST_STREAM_SITE;
    uint32_t dwResult = ConnectOnDevice(site, pClient, pPara);
    if (dwResult != 0)
        return dwResult;

    // Mode 2 opens transport 2; every other mode value opens transport 1.
    dwResult = OpenMedia(site, pClient, pPara->dwMode == kModeRTP ? kTransportRTP : kTransportTCP, nullptr);
    if (dwResult != 0) {
        // The device already holds a session here, so it is told to drop it before the media
        // client goes. A failure of that request is only logged, and the caller gets the media
        // error.
        if (RequestDisconnect(pClient) != 0)
            KST_FAILED();
        DropMediaClient(site, pClient);
        return dwResult;
    }
    MarkConnected();
    return 0;
}

uint32_t CRealStream::Disconnect(IStreamClient* pClient, uint8_t bFull)
{
    return DisconnectStream(KST_STREAM_SITE, pClient, bFull);
}

void CRealStream::CloseOnDevice(IStreamClient* pClient)
{
    if (RequestDisconnect(pClient) != 0)
        KST_FAILED();
}

uint32_t CRealStream::Start(IStreamClient* pClient)
{
    return StartStream(KST_STREAM_SITE, pClient);
}

uint32_t CRealStream::Stop(IStreamClient* pClient)
{
    return StopStream(KST_STREAM_SITE, pClient);
}

uint32_t CRealStream::CheckPacketSerial(const CMediaPacketRealStreamDepict& depict)
{
    return CheckSerial(KST_STREAM_SITE, depict);
}

uint32_t CRealStream::CheckDeath()
{
    return CheckStreamDeath(KST_STREAM_SITE);
}

// The resource type chosen here decides which registered recover object will handle the queued
// entry.
uint32_t CRealStream::NotifyReconnect(const char* pszPrefix)
{
    return QueueReconnect(KST_STREAM_SITE, eReconnectRealStream, pszPrefix);
}

// ---- the requests ---------------------------------------------------------------------------

uint32_t CRealStream::RequestConnect(IStreamClient* pClient)
{
    // Channel, mode and type come from m_Info.stPara, so the parameters must be stored there
    // before this call.
    ZEP_NWRealStream::CPacketRealStreamCreateRequest cRequest;
    cRequest.m_dwChannel = m_Info.stPara.dwChannel;
    cRequest.m_dwMode = m_Info.stPara.dwMode;
    cRequest.m_dwType = m_Info.stPara.dwType;
    return StreamCallForSession<ZEP_NWRealStream::CPacketRealStreamCreateReply>(KST_STREAM_SITE, pClient, &cRequest,
                                                                               &m_Info.dwMediaSession);
}

uint32_t CRealStream::RequestStart(IStreamClient* pClient)
{
    ZEP_NWRealStream::CPacketRealStreamStartRequest cRequest;
    cRequest.m_dwMediaSession = m_Info.dwMediaSession;
    return StreamCallWithResult<ZEP_NWRealStream::CPacketRealStreamStartReply>(KST_STREAM_SITE, pClient, &cRequest);
}

uint32_t CRealStream::RequestStop(IStreamClient* pClient)
{
    ZEP_NWRealStream::CPacketRealStreamStopRequest cRequest;
    cRequest.m_dwMediaSession = m_Info.dwMediaSession;
    return StreamCallWithResult<ZEP_NWRealStream::CPacketRealStreamStopReply>(KST_STREAM_SITE, pClient, &cRequest);
}

uint32_t CRealStream::RequestDisconnect(IStreamClient* pClient)
{
    ZEP_NWRealStream::CPacketRealStreamDestroyRequest cRequest;
    cRequest.m_dwMediaSession = m_Info.dwMediaSession;
    return StreamCallWithResult<ZEP_NWRealStream::CPacketRealStreamDestroyReply>(KST_STREAM_SITE, pClient,
                                                                                &cRequest);
}

} // namespace ZEP_ApplicationLayer
