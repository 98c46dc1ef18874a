// The live stream: asks the device for a live stream on its client's command session,
// receives the stream's media packets on a media connection of its own and hands every
// frame to the host's callbacks on that connection's receive thread. While started it
// is watched by the live keep-alive; a lost media connection or six silent ticks queue
// it for reconnection.
//
// What a stream needs of its client is the small interface IStreamClient (streambase.h),
// so that a stream can be driven by whatever owns it (the client's stream manager, or a
// test).
#pragma once
#include <cstdint>

#include "mediadepictdefine.h"
#include "streambase.h"

namespace ZEP_ApplicationLayer {

// ---- host records --------------------------------------------------------------------

// The host's connect parameters of a live stream (24 bytes).
struct tagRealStreamPara {
    uint32_t dwChannel;      // sent as "Channel"
    uint32_t dwMode;         // 1 media over TCP, 2 over RTP; sent as "Mode"
    uint32_t dwType;         // stream type 1 to 5; sent as "Type"
    uint32_t adwReserved[3]; // kept with the stream, never read
};
static_assert(sizeof(tagRealStreamPara) == 24, "the live connect parameters are six words");

// The information block of a live stream (47 words), copied out whole by GetState.
struct tagRealStreamInfo {
    uint32_t dwMediaSession; // from the create reply
    uint32_t dwMediaClient;  // a copy of the media client index
    uint32_t dwReserved;
    tagRealStreamPara stPara; // as passed to Connect
    uint32_t adwReserved[38];
};
static_assert(sizeof(tagRealStreamInfo) == 47 * 4, "the information block is 47 words");

// ---- the frame rules shared by the live and the remote-desktop stream -----------------

// Fills the record's depict fields from a live depict (data and length stay as they are).
void RealStreamFillFrame(const ZEP_NWRealStream::CMediaPacketRealStreamDepict& depict, tagRealFrameInfo* pInfo);
// The serial that must follow the last one: last + 1, and 1 when that wraps to 0.
uint32_t RealStreamExpectedSerial(uint32_t dwLastSerial);
// Whether a payload goes to the raw callback, and which part of it. Only frame types 1,
// 2, 4, 16, 17, 32, 64, 65, 144 and 192 go. A payload that begins 00 00 01 B7 carries a
// 28-byte header: it goes without that header, and only when it is longer than 28 bytes
// and its byte 9 is 0. Any other payload goes whole when it is not empty. Lengths are
// tested before any byte is read.
bool RealStreamRawPayload(uint32_t dwFrameType, const uint8_t* pData, uint32_t dwLength, const uint8_t** ppRaw,
                          uint32_t* pdwRawLength);

// ---- the live stream ---------------------------------------------------------------------

class IRealStream : public IStreamCommon<tagRealStreamInfo> {
public:
    // Create request and media connection; state 2.
    virtual uint32_t Connect(IStreamClient* pClient, const tagRealStreamPara* pPara) = 0;
    // Leaves the keep-alive, stops and releases the media connection; with bFull also
    // cancels a queued reconnection and sends the destroy request; state 3.
    virtual uint32_t Disconnect(IStreamClient* pClient, uint8_t bFull) = 0;

protected:
    ~IRealStream() override = default;
};

typedef ZEP_CommonKit::TKeepAlive<IRealStream> CRealStreamKeepAlive;

extern template class TStreamBase<IRealStream, tagRealStreamInfo, tagRealStreamPara>;

// The live kind of the shared stream: its own requests, reconnection type and log
// lines on top of TStreamBase.
class CRealStream : public TStreamBase<IRealStream, tagRealStreamInfo, tagRealStreamPara> {
public:
    CRealStream();
    ~CRealStream() override;

    uint32_t Connect(IStreamClient* pClient, const tagRealStreamPara* pPara) override;
    uint32_t Disconnect(IStreamClient* pClient, uint8_t bFull) override;
    uint32_t Start(IStreamClient* pClient) override;
    uint32_t Stop(IStreamClient* pClient) override;
    uint32_t CheckDeath() override;

    // Back to idle: state 1, every flag, pointer, index, counter and callback 0, the
    // information block 0; the markers keep their values. The owner calls it when it
    // hands the slot out, never while the stream is connected.
    void Reset();

    uint8_t GetPacketLostInfo() const { return m_bPacketLostInfo.load(); }

private:
    uint32_t RequestConnect(IStreamClient* pClient) override;
    uint32_t RequestStart(IStreamClient* pClient) override;
    uint32_t RequestStop(IStreamClient* pClient) override;
    uint32_t RequestDisconnect(IStreamClient* pClient);
    void CloseOnDevice(IStreamClient* pClient) override;
    uint32_t CheckPacketSerial(const ZEP_NWRealStream::CMediaPacketRealStreamDepict& depict) override;
    uint32_t NotifyReconnect(const char* pszPrefix) override;
};

} // namespace ZEP_ApplicationLayer
