// The library's end of the command connection of one device: connects, runs one
// command session on the socket with this client's own packet registry, passes a lost
// connection on to its owner and forwards requests to the session.
#pragma once
#include <atomic>
#include <cstdint>

#include "commandsession.h"
#include "packetproxy.h"

namespace ZEP_NWCommunicationEngine {

class ICommandClient {
public:
    // 0 connected and started; the connect result of the socket facade (14 no
    // connection within the time-out, 7 no socket), 8 already running, or 1.
    virtual uint32_t Start(const char* pszAddress, uint16_t wPort, uint32_t dwTimeout) = 0;
    virtual uint32_t Stop() = 0;
    virtual uint32_t GetSession(ICommandSession** ppSession) = 0;
    virtual uint32_t Call(IPacketBase* pRequest, IPacketBase* pReply, uint32_t dwTimeout) = 0;
    virtual uint32_t Call(IPacketBase* pRequest, IPacketBase* pReply) = 0;
    virtual uint32_t Request(IPacketBase* pRequest, uint32_t dwTimeout) = 0;
    virtual uint32_t Request(IPacketBase* pRequest) = 0;
    virtual uint32_t Reply(IPacketBase* pPacket) = 0;
    virtual uint32_t Event(IPacketBase* pPacket) = 0;
    virtual uint32_t SetUserData(uint32_t dwUserData) = 0;
    virtual uint32_t GetUserData(uint32_t* pdwUserData) = 0;

protected:
    virtual ~ICommandClient() {}
};

class CCommandClient : public ICommandClient, public ICommandSessionAction {
public:
    static constexpr uint32_t kSessionCount = 1;

    CCommandClient();
    ~CCommandClient() override;
    CCommandClient(const CCommandClient&) = delete;
    CCommandClient& operator=(const CCommandClient&) = delete;

    uint32_t Start(const char* pszAddress, uint16_t wPort, uint32_t dwTimeout) override;
    uint32_t Stop() override;
    uint32_t GetSession(ICommandSession** ppSession) override;
    uint32_t Call(IPacketBase* pRequest, IPacketBase* pReply, uint32_t dwTimeout) override;
    uint32_t Call(IPacketBase* pRequest, IPacketBase* pReply) override;
    uint32_t Request(IPacketBase* pRequest, uint32_t dwTimeout) override;
    uint32_t Request(IPacketBase* pRequest) override;
    uint32_t Reply(IPacketBase* pPacket) override;
    uint32_t Event(IPacketBase* pPacket) override;
    uint32_t SetUserData(uint32_t dwUserData) override;
    uint32_t GetUserData(uint32_t* pdwUserData) override;

    // Runs on the session's receive thread.
    uint32_t SessionDisconnect(ICommandSession* pSession) override;

    uint32_t SetAction(ICommandSessionAction* pAction);
    // This client's own registry (read by its session's receive thread while running).
    CPacketProxy* GetPacketProxy() { return &m_cPacketProxy; }
    uint32_t GetSessionState(ZEP_System::tagStateLine* pControl, ZEP_System::tagStateLine* pDispose,
                             ZEP_System::tagStateLine* pSend, ZEP_System::tagStateLine* pReceive);
    uint32_t GetSelectorState(uint32_t* pdwCount, ZEP_System::tagStateLine* pControl,
                              ZEP_System::tagStateLine* pLoop);

private:
    enum : uint32_t { SLOT_FREE = 1, SLOT_USED = 2 };

    uint32_t Initialize();
    uint32_t Destroy();
    CCommandSession& Session() { return m_acSession[m_dwSessionSlot.load()]; }

    // A restart picks the slot while callers of the previous run may still look it up.
    std::atomic<uint32_t> m_dwSessionSlot;
    ICommandSessionAction* m_pAction;
    uint32_t m_dwSocket;
    CPacketProxy m_cPacketProxy;
    CCommandSession m_acSession[kSessionCount];
    uint32_t m_adwSessionState[kSessionCount];
};

} // namespace ZEP_NWCommunicationEngine
