// The operation layer of the remote-desktop stream (see realstreamoperation.h for the
// handle kinds and the host callback entries both kinds share).
#pragma once
#include <cstdint>

#include "realstreamoperation.h"
#include "remotedesktoprealstream.h"

namespace ZEP_ApplicationLayer {

class CRemoteDesktopOperation {
public:
    uint32_t Connect(uint32_t* pdwHandle, uint32_t dwLoginHandle, const tagRemoteDesktopPara* pPara);
    // From inside a host callback the disconnect is handed to the destroyer thread.
    uint32_t Disconnect(uint32_t dwHandle);
    uint32_t DisconnectNow(uint32_t dwHandle);
    // 0 sent and accepted; 20 refused by the device; the request's code (9, 30, 1) when it
    // failed; 3 not a remote-desktop handle; 1 no record or client; 0 without a stream.
    uint32_t MouseOperate(uint32_t dwHandle, const tagRemoteDesktopMouse* pMouse);
    uint32_t CaptureRemoteDesktopStream(uint32_t dwHandle, RealFrameCallBack pfnCallback, uint32_t dwUserData);
};

} // namespace ZEP_ApplicationLayer
