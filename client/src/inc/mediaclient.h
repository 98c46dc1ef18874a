// One media connection lent to a stream, transfer or event receiver: connects to the
// device's media port, binds the connection to the stream's media session number with
// the flag handshake, and passes everything that arrives on it to the borrower.
#pragma once
#include <atomic>
#include <cstdint>

#include "mediasession.h"

namespace ZEP_NWCommunicationEngine {

class IMediaClient {
public:
    virtual uint32_t Start(const char* pszAddress, uint32_t dwPort, uint32_t dwSessionNumber, uint32_t dwMediaType,
                           IMediaSessionReceiveAction* pAction, uint32_t dwTransportKind) = 0;
    virtual uint32_t Stop() = 0;
    virtual uint32_t Send(IMediaPacketBase* pDepict, tagMediaData* pData) = 0;
    virtual uint32_t GetSession(IMediaSession** ppSession) = 0;

protected:
    ~IMediaClient() {}
};

class CMediaClient : public IMediaClient, public IMediaSessionReceiveAction {
public:
    enum : uint32_t {
        TRANSPORT_TCP = 1, // the only transport kind
    };

    CMediaClient();
    virtual ~CMediaClient();
    CMediaClient(const CMediaClient&) = delete;
    CMediaClient& operator=(const CMediaClient&) = delete;

    // 0 connected and bound; 9 the flag handshake failed (no reply within the media
    // time-out, a refusal, or the flag could not be sent); 1 any other failure. After a
    // failure the media client is idle, with no socket, thread or transfer session left.
    uint32_t Start(const char* pszAddress, uint32_t dwPort, uint32_t dwSessionNumber, uint32_t dwMediaType,
                   IMediaSessionReceiveAction* pAction, uint32_t dwTransportKind) override;
    // Stops the session (its receive thread ends), frees the slot, clears the action; 0.
    // Not from inside the borrower's own receive callbacks (the session refuses that).
    uint32_t Stop() override;
    uint32_t Send(IMediaPacketBase* pDepict, tagMediaData* pData) override;
    uint32_t GetSession(IMediaSession** ppSession) override;

    // Ignores its argument and answers the media client itself.
    virtual CMediaClient* GetMediaClient(uint32_t dwUnused);

    // Passed on to the borrower; "Failed" and 1 without one.
    uint32_t ReceiveMediaStream(IMediaPacketBase* pDepict, tagMediaData* pData, IMediaSession* pSession) override;
    uint32_t SessionDisconnect(IMediaSession* pSession) override;

private:
    enum : uint32_t { SLOT_FREE = 1, SLOT_USED = 2 };
    void Reset();

    uint32_t m_dwSessionIndex;
    std::atomic<IMediaSessionReceiveAction*> m_pReceiveAction;
    // The session pool of one slot.
    CMediaSession m_Session;
    uint32_t m_dwSessionState;
};

} // namespace ZEP_NWCommunicationEngine
