// The listening end for devices that open the command connection themselves: every
// accepted connection runs a command session in one of a fixed number of slots, and
// the owner is told of each new session.
#pragma once
#include <atomic>
#include <cstdint>

#include "commandsession.h"
#include "packetproxy.h"
#include "template/tselector.h"

namespace ZEP_NWCommunicationEngine {

class ICommandServerAction {
public:
    // Once for every accepted and started session, on the server's accept thread.
    virtual uint32_t SessionConnect(uint32_t dwIndex, ICommandSession* pSession) = 0;

protected:
    virtual ~ICommandServerAction() {}
};

class ICommandServer {
public:
    virtual uint32_t Start(uint32_t dwPort) = 0;
    virtual uint32_t Stop() = 0;
    virtual uint32_t SetAction(ICommandServerAction* pAction) = 0;
    // Never on the session's own receive thread.
    virtual uint32_t DestroySession(uint32_t dwIndex) = 0;

protected:
    virtual ~ICommandServer() {}
};

class CCommandServer : public ICommandServer {
public:
    static constexpr uint32_t kSessionCount = 512;

    CCommandServer();
    ~CCommandServer() override;
    CCommandServer(const CCommandServer&) = delete;
    CCommandServer& operator=(const CCommandServer&) = delete;

    uint32_t Start(uint32_t dwPort) override;
    // The same on one local address (dotted text; null listens on every address).
    uint32_t Start(const char* pszAddress, uint32_t dwPort);
    uint32_t Stop() override;
    uint32_t SetAction(ICommandServerAction* pAction) override;
    uint32_t DestroySession(uint32_t dwIndex) override;

    // The registry every session of the server shares.
    CPacketProxy* GetPacketProxy() { return &m_cPacketProxy; }
    // The number of slots in use.
    uint32_t GetSessionNumber() const;
    // The session object of a slot (in use or not); null for an index out of range.
    ICommandSession* GetSession(uint32_t dwIndex);

    // Called by the selector whenever the listening socket is readable.
    uint32_t handle_recv(uint32_t dwSocket);

private:
    enum : uint32_t { SLOT_FREE = 1, SLOT_USED = 2 };

    uint32_t Initialize();
    uint32_t Destroy();

    std::atomic<uint32_t> m_dwListenSocket;
    std::atomic<ICommandServerAction*> m_pAction;
    // Only the registration packets: a registering device reaches nothing of a login.
    CPacketProxy m_cPacketProxy;
    CCommandSession* m_pSessions;
    std::atomic<uint32_t> m_adwSessionState[kSessionCount];
    ZEP_System::TSelector<CCommandServer, 1> m_cSelector;
};

} // namespace ZEP_NWCommunicationEngine
