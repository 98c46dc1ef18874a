// The remote-desktop stream: the picture of a device's own screen, with the host's
// mouse actions carried back. It is the live stream's twin (the same media path, frame
// record, serial check, keep-alive and reconnection rules) with its own packets, a
// Connect that also starts the stream, a Disconnect that also stops it, and its own
// keep-alive instance. Its media connection always uses the device's TCP media port.
//
// Connect already sends the start request: whoever re-establishes a stream through
// Connect does not call Start after it.
#pragma once
#include <cstdint>

#include "realstream.h"
#include "streambase.h"

namespace ZEP_ApplicationLayer {

// The host's connect parameters (16 bytes): the channel, and three words kept with the
// stream and handed back to Connect on recovery, never sent.
struct tagRemoteDesktopPara {
    uint32_t dwChannel;
    uint32_t adwReserved[3];
};
static_assert(sizeof(tagRemoteDesktopPara) == 16, "the remote-desktop connect parameters are four words");

// One mouse action (20 bytes); the fifth word is read with the record and not sent.
struct tagRemoteDesktopMouse {
    uint32_t dwOperateType;
    uint32_t dwAction;
    uint32_t dwPosX;
    uint32_t dwPosY;
    uint32_t dwReserved;
};
static_assert(sizeof(tagRemoteDesktopMouse) == 20, "the mouse record is five words");

// The information block (47 words): the media session number, the media client index,
// and the connect parameters in the last four words.
struct tagRemoteDesktopInfo {
    uint32_t dwMediaSession;
    uint32_t dwMediaClient;
    uint32_t adwReserved[41];
    tagRemoteDesktopPara stPara;
};
static_assert(sizeof(tagRemoteDesktopInfo) == 47 * 4, "the information block is 47 words");

class IRemoteDesktopRealStream : public IStreamCommon<tagRemoteDesktopInfo> {
public:
    // Connect request, media connection and start; state 2.
    virtual uint32_t Connect(IStreamClient* pClient, const tagRemoteDesktopPara* pPara) = 0;
    // Leaves the keep-alive and releases the media connection; with bRequests also
    // cancels a queued reconnection and sends the stop and the disconnect requests.
    virtual uint32_t Disconnect(IStreamClient* pClient, uint8_t bRequests) = 0;
    // Sends one mouse action; 0 whatever the device answers (3 without a client).
    virtual uint32_t MouseOperate(IStreamClient* pClient, const tagRemoteDesktopMouse* pMouse) = 0;

protected:
    ~IRemoteDesktopRealStream() override = default;
};

typedef ZEP_CommonKit::TKeepAlive<IRemoteDesktopRealStream> CRemoteDesktopKeepAlive;

extern template class TStreamBase<IRemoteDesktopRealStream, tagRemoteDesktopInfo, tagRemoteDesktopPara>;

// Built once with its pool slot; reset by its constructor only. Locking as the live
// stream's.
class CRemoteDesktopRealStream
    : public TStreamBase<IRemoteDesktopRealStream, tagRemoteDesktopInfo, tagRemoteDesktopPara> {
public:
    CRemoteDesktopRealStream();
    ~CRemoteDesktopRealStream() override;

    uint32_t Connect(IStreamClient* pClient, const tagRemoteDesktopPara* pPara) override;
    uint32_t Disconnect(IStreamClient* pClient, uint8_t bRequests) override;
    uint32_t Start(IStreamClient* pClient) override;
    uint32_t Stop(IStreamClient* pClient) override;
    uint32_t MouseOperate(IStreamClient* pClient, const tagRemoteDesktopMouse* pMouse) override;
    uint32_t CheckDeath() override;

    // Cancels a queued reconnection and clears its id.
    void CleanReconnectParam();

private:
    uint32_t RequestConnect(IStreamClient* pClient) override;
    uint32_t RequestDisconnect(IStreamClient* pClient);
    uint32_t RequestStart(IStreamClient* pClient) override;
    uint32_t RequestStop(IStreamClient* pClient) override;
    uint32_t RequestMouseOperate(IStreamClient* pClient, const tagRemoteDesktopMouse* pMouse);
    void CloseOnDevice(IStreamClient* pClient) override;
    uint32_t CheckPacketSerial(const ZEP_NWRealStream::CMediaPacketRealStreamDepict& depict) override;
    uint32_t NotifyReconnect(const char* pszPrefix) override;
};

} // namespace ZEP_ApplicationLayer
