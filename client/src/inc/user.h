// The login state of one client: the login and logout exchanges with the device, the
// credentials kept for the re-login after a reconnect, the device's version of every
// device function, the heartbeat counter and the mark that the device forced the user
// out.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "commandsession.h"
#include "functionmanager.h"
#include "heartbeatcheck.h"
#include "loginprotocol.h"

namespace ZEP_ApplicationLayer {

class IClient;

class IUser {
public:
    // The login exchange on a started command session: 0, 4 for a missing argument, the
    // session's code (1, 9, 30), 28 when the device's login service is not running, 1
    // for a wrong check value, or the device's refusal (21 to 28, any other code).
    virtual uint32_t Login(ZEP_NWCommunicationEngine::ICommandSession* session, const char* user,
                           const char* password) = 0;
    // The logout exchange: 0, 1 without a session, the session's code, or the device's.
    virtual uint32_t Logout() = 0;
    virtual uint32_t GetSession(ZEP_NWCommunicationEngine::ICommandSession** session) = 0;
    // The re-login after a reconnect with the kept credentials.
    virtual uint32_t Recover(ZEP_NWCommunicationEngine::ICommandSession* session) = 0;
    // 0 when the library's and the device's versions of the function agree, 10 when the
    // library's is lower, 11 when it is higher (also when the device does not offer it).
    virtual uint32_t VersionCheck(uint32_t index) = 0;
    // A copy of the device's record of the function: 0, or 1 for an index of 32 or more
    // (*record untouched).
    virtual uint32_t GetFunction(uint32_t index, tagFunctionRecord* record) = 0;
    virtual uint32_t IncreaseHeartBeat() = 0;
    virtual uint32_t GetHeartBeat(uint32_t* count) = 0;
    virtual uint32_t ResetHeartBeat() = 0;
    virtual uint32_t SetDeleteUserForce() = 0;
    virtual uint32_t GetDeleteUserForce(uint32_t* flag) = 0;
    virtual ~IUser() = default;
};

class CUser : public IUser, public IHeartBeatUser {
public:
    static constexpr uint32_t kNameSize = 32;
    static constexpr uint32_t kFunctionCount = 32;
    // The device functions a login reply fills (the rest stay 0).
    static constexpr uint32_t kReplyFunctionCount = 28;

    CUser();
    ~CUser() override;
    CUser(const CUser&) = delete;
    CUser& operator=(const CUser&) = delete;

    // The client this user belongs to (set once, by the client's constructor).
    void SetClient(IClient* client) { m_pClient = client; }

    uint32_t Login(ZEP_NWCommunicationEngine::ICommandSession* session, const char* user,
                   const char* password) override;
    uint32_t Logout() override;
    uint32_t GetSession(ZEP_NWCommunicationEngine::ICommandSession** session) override;
    uint32_t Recover(ZEP_NWCommunicationEngine::ICommandSession* session) override;
    uint32_t VersionCheck(uint32_t index) override;
    uint32_t GetFunction(uint32_t index, tagFunctionRecord* record) override;
    uint32_t IncreaseHeartBeat() override;
    uint32_t GetHeartBeat(uint32_t* count) override;
    uint32_t ResetHeartBeat() override;
    uint32_t SetDeleteUserForce() override;
    uint32_t GetDeleteUserForce(uint32_t* flag) override;

    // The heartbeat watch's view of this login.
    uint32_t TakeHeartBeat() override;
    uint32_t HasHeartBeatSession() override;
    uint32_t HeartBeatLostEvent(uint32_t handle) override;
    uint32_t HeartBeatDisconnect() override;

    // Forgets the kept password (and the rest of the credentials): after a logout, a
    // stop, a failed login and a forced deletion.
    void WipeCredentials();
    // The kept user name (for the log lines of the recovery).
    const char* GetUserName() const { return m_szUserName; }

private:
    uint32_t Exchange(ZEP_NWCommunicationEngine::ICommandSession* session);

    std::atomic<ZEP_NWCommunicationEngine::ICommandSession*> m_pSession;
    char m_szUserName[kNameSize];
    // Only what the proof needs: the first 16 characters, NUL-terminated.
    char m_szPassword[LoginProtocol::kKeySize + 1];
    // The device's function versions: rewritten at every login and re-login while
    // other threads check them, so read and written under their own lock.
    mutable std::mutex m_FunctionLock;
    tagFunctionRecord m_atFunction[kFunctionCount];
    CHeartBeatCounter m_HeartBeat;
    std::atomic<uint32_t> m_dwDeleteUserForce;
    IClient* m_pClient;
};

} // namespace ZEP_ApplicationLayer
