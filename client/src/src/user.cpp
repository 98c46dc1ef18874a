/*
 * Logs a user in to the device and keeps what later calls need: session, credentials, function
 * versions and a heart-beat count. Login stores name and password, then Exchange asks for a login
 * flag, answers with a proof made from it and the password, and accepts the reply only if its
 * check value fits. Success publishes the session, stores the device's versions and puts the user
 * under the heart-beat check. Recover repeats this with the kept credentials, so it has to come
 * before Logout, which wipes the password. The version table has its own lock.
 */
#include "user.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "client.h"
#include "cmdpacketdefine.h"
#include "globalobject.h"
#include "loginphase.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

namespace {

// The device's refusals and their log lines.
struct tagLoginRefusal {
    uint32_t dwCode;
    const char* pszLine;
};

// A code missing from this table is still returned by Exchange, logged as a plain number.
const tagLoginRefusal kRefusals[] = {
    {21, "CUser::Login User Name Error\n"},
    {22, "CUser::Login User Pass Error\n"},
    {23, "CUser::Login User IP Limited\n"},
    {24, "CUser::Login User MAC Limited\n"},
    {25, "CUser::Login User Overflow\n"},
    {26, "CUser::Login User HeartBeart Failed\n"},
    {27, "CUser::Login User Get Configuration Port Failed\n"},
    {28, "CUser::Login PrivateService Have Not Been Started\n"},
};

// Named apart because this code can already come with the flag reply, before a proof is built.
constexpr uint32_t kLoginServiceNotStarted = 28;

// Copies a text field of at most size bytes, always NUL-terminated, zero-filled.
void CopyField(char* target, size_t targetSize, const char* source, size_t sourceSize)
{
    std::memset(target, 0, targetSize);
    size_t n = 0;
    // Room for the final zero is held back, so a 4-byte target keeps "adm" of "admin". The source
    // needs no terminator if it fills sourceSize bytes.
    while (n + 1 < targetSize && n < sourceSize && source[n] != '\0') {
        target[n] = source[n];
        ++n;
    }
}

} // namespace

CUser::CUser() : m_pSession(nullptr), m_dwDeleteUserForce(0), m_pClient(nullptr)
{
    std::memset(m_szUserName, 0, sizeof m_szUserName);
    std::memset(m_szPassword, 0, sizeof m_szPassword);
    std::memset(m_atFunction, 0, sizeof m_atFunction);
    m_HeartBeat.Increase(); // 1 after construction
}

CUser::~CUser()
{
    WipeCredentials();
}

void CUser::WipeCredentials()
{
    explicit_bzero(m_szPassword, sizeof m_szPassword);
}

uint32_t CUser::Login(ZEP_NWCommunicationEngine::ICommandSession* session, const char* user, const char* password)
{
    if (session == nullptr || user == nullptr || password == nullptr) {
        KST_FAILED();
        return 4;
    }
    // Kept for the re-login (a re-login passes the kept fields themselves).
    if (user != m_szUserName) {
        char name[kNameSize];
        CopyField(name, sizeof name, user, kNameSize);
        std::memcpy(m_szUserName, name, sizeof m_szUserName);
    }
    // A pointer to the kept field means a re-login and needs no copy. Otherwise the local copy is
    // wiped after use, since it holds the password.
    if (password != m_szPassword) {
        char kept[sizeof m_szPassword];
        CopyField(kept, sizeof kept, password, kNameSize);
        std::memcpy(m_szPassword, kept, sizeof m_szPassword);
        explicit_bzero(kept, sizeof kept);
    }
    return Exchange(session);
}

uint32_t CUser::Exchange(ZEP_NWCommunicationEngine::ICommandSession* session)
{
    ZEP_CmdPacket::CPacketLoginGetFlag flagRequest;
    ZEP_CmdPacket::CPacketLoginGetFlagReply flagReply;
    uint32_t result = session->Call(&flagRequest, &flagReply);
    MarkLoginPhase(eLoginPhaseFlagReply);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    if (flagReply.m_dwRet == kLoginServiceNotStarted) {
        ZEP_System::Trace("Get Login Flag PrivateService Have Not Been Started\n");
        return kLoginServiceNotStarted;
    }

    // A new number for each login. The reply has to fit it, which ties the reply to this request.
    uint32_t clientNumber = 0;
    if (LoginProtocol::NewClientNumber(&clientNumber) != 0) {
        KST_FAILED();
        return 1;
    }
    ZEP_CmdPacket::CPacketLogin request;
    if (LoginProtocol::BuildProof(flagReply.m_dwLoginFlag, clientNumber, m_szPassword, sizeof m_szPassword,
                                  request.m_szLoginFlag) != 0)
        KST_FAILED(); // the login goes on; the device refuses the proof
    MarkLoginPhase(eLoginPhaseProof);
    std::memcpy(request.m_szUserName, m_szUserName, sizeof request.m_szUserName);
    request.m_szUserName[sizeof request.m_szUserName - 1] = '\0';
    // A failed address lookup is logged but does not end the login, which goes on with what the
    // zeroed buffer holds.
    char address[32] = {};
    if (session->GetLocalAddress(address) != 0)
        KST_FAILED();
    std::memcpy(request.m_szUserIP, address, sizeof request.m_szUserIP - 1);
    request.m_szUserIP[sizeof request.m_szUserIP - 1] = '\0';
    char mac[ZEP_System::CSocketFacade::MAC_TEXT_SIZE] = {};
    char adapter[ZEP_System::CSocketFacade::ADAPTER_NAME_SIZE] = {};
    GetGlobalObject().GetSocketFacade().IP_to_MAC(request.m_szUserIP, mac, adapter);
    mac[sizeof mac - 1] = '\0';
    std::memcpy(request.m_szUserMAC, mac, sizeof request.m_szUserMAC);
    MarkLoginPhase(eLoginPhaseAddress);

    ZEP_CmdPacket::CPacketLoginReply reply;
    result = session->Call(&request, &reply);
    // Wiped before the result is looked at, so a failed call leaves no proof in the packet either.
    explicit_bzero(request.m_szLoginFlag, sizeof request.m_szLoginFlag);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    if (reply.m_dwCmdReply != 0) {
        for (const tagLoginRefusal& refusal : kRefusals) {
            if (refusal.dwCode == reply.m_dwCmdReply) {
                ZEP_System::Trace("%s", refusal.pszLine);
                return refusal.dwCode;
            }
        }
        ZEP_System::Trace("CUser::Login Other Error : %d \n", static_cast<int32_t>(reply.m_dwCmdReply));
        return reply.m_dwCmdReply;
    }
    // Here 0 means no match, unlike the calls around it, where 0 is success.
    if (LoginProtocol::CheckValueMatches(reply.m_dwLoginFlagClient, clientNumber) == 0) {
        KST_FAILED();
        return 1;
    }
    MarkLoginPhase(eLoginPhaseLoginReply);
    // Only the awaited reply, once its check value passed, gives the device's ports.
    if (m_pClient != nullptr) {
        // The record is read first so that only the three ports change. Without a client they are
        // not stored and the login still succeeds.
        tagClientAddress record;
        m_pClient->GetAddress(&record);
        record.dwCmdPort = reply.m_dwCmdPort;
        record.dwTCPPort = reply.m_dwTCPPort;
        record.dwRTPPort = reply.m_dwRTPPort;
        m_pClient->SetAddress(&record);
    }
    // Set only now, so a refused or mismatched reply does not replace the session of an earlier
    // login.
    m_pSession.store(session);
    // Held while the table is filled, so VersionCheck and GetFunction cannot copy a half-written
    // record, and released before the heart-beat calls.
    std::unique_lock<std::mutex> functions(m_FunctionLock);
    for (uint32_t i = 0; i < kReplyFunctionCount; ++i) {
        m_atFunction[i].Major = reply.m_acFuncInfo[i].m_dwMajor;
        m_atFunction[i].Minor = reply.m_acFuncInfo[i].m_dwMinor;
        m_atFunction[i].Revision = reply.m_acFuncInfo[i].m_dwRevision;
        m_atFunction[i].Reserved = 0;
    }
    functions.unlock();
    uint32_t handle = ZEP_NWCommunicationEngine::CCommandSession::kNoOwner;
    session->GetUserData(&handle);
    // A failure here is only logged: the login stands.
    if (GetGlobalObject().GetHeartBeatCheck().AddUser(handle) != 0)
        KST_FAILED();
    // Counted once the handle is watched: the login has a whole pass before it can be
    // declared lost.
    IncreaseHeartBeat();
    // Takes back a SetDeleteUserForce made before this login succeeded.
    m_dwDeleteUserForce.store(0);
    MarkLoginPhase(eLoginPhaseHeartBeat);
    return 0;
}

uint32_t CUser::Recover(ZEP_NWCommunicationEngine::ICommandSession* session)
{
    ZEP_System::Trace("CUser::Recover session:%p user:%s\n", static_cast<void*>(session), m_szUserName);
    // A beat is counted before the exchange and a successful exchange adds another, so the wait
    // for the device does not begin without one.
    IncreaseHeartBeat();
    uint32_t result = Login(session, m_szUserName, m_szPassword);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    return 0;
}

uint32_t CUser::Logout()
{
    ZEP_NWCommunicationEngine::ICommandSession* session = m_pSession.load();
    if (session == nullptr) {
        KST_FAILED();
        return 1;
    }
    // Wiped before the device is asked, so a failed or refused logout leaves no password here
    // either.
    WipeCredentials();
    uint32_t handle = ZEP_NWCommunicationEngine::CCommandSession::kNoOwner;
    session->GetUserData(&handle);
    // The handle starts as kNoOwner and is range-checked before use. The user is taken off the
    // heart-beat check before the logout packet is sent.
    if (handle < CHeartBeatCheck::kUserCount)
        GetGlobalObject().GetHeartBeatCheck().DeleteUser(handle);
    ZEP_CmdPacket::CPacketLogout request;
    ZEP_CmdPacket::CPacketLogoutReply reply;
    uint32_t result = session->Call(&request, &reply);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    if (reply.m_dwCmdReply != 0) {
        KST_FAILED();
        return reply.m_dwCmdReply;
    }
    return 0;
}

uint32_t CUser::GetSession(ZEP_NWCommunicationEngine::ICommandSession** session)
{
    if (session == nullptr) {
        KST_FAILED();
        return 1;
    }
    *session = m_pSession.load();
    return 0;
}

// Compares the library's version with the device's: 0 when equal, 10 when the device is newer, 11
// when the library is newer or the index is out of range. The first part that differs decides:
// library 4.2.7 against device 4.3.0 gives 10, as 2 is below 3 and the revision is not reached.
uint32_t CUser::VersionCheck(uint32_t index)
{
    if (index >= kFunctionCount) {
        KST_FAILED();
        return 11;
    }
    tagFunctionRecord library = {};
    GetGlobalObject().GetFunctionManager().Get(static_cast<int32_t>(index), &library);
    tagFunctionRecord device = {};
    {
        // Copied under the lock so that the comparison and the trace can run without it.
        std::lock_guard<std::mutex> guard(m_FunctionLock);
        device = m_atFunction[index];
    }
    const uint32_t a[3] = {library.Major, library.Minor, library.Revision};
    const uint32_t b[3] = {device.Major, device.Minor, device.Revision};
    uint32_t result = 0;
    for (int i = 0; i < 3 && result == 0; ++i) {
        if (a[i] < b[i])
            result = 10;
        else if (a[i] > b[i])
            result = 11;
    }
    if (result != 0)
        ZEP_System::Trace("[Brannock] %s %s %d Version[%d] Client[%d.%d.%d.%d] Server[%d.%d.%d.%d].\n", __FILE__,
                          KST_FUNC, __LINE__, static_cast<int32_t>(index), static_cast<int32_t>(library.Major),
                          static_cast<int32_t>(library.Minor), static_cast<int32_t>(library.Revision),
                          static_cast<int32_t>(library.Reserved), static_cast<int32_t>(device.Major),
                          static_cast<int32_t>(device.Minor), static_cast<int32_t>(device.Revision),
                          static_cast<int32_t>(device.Reserved));
    return result;
}

uint32_t CUser::GetFunction(uint32_t index, tagFunctionRecord* record)
{
    if (index >= kFunctionCount || record == nullptr)
        return 1;
    std::lock_guard<std::mutex> guard(m_FunctionLock);
    *record = m_atFunction[index];
    return 0;
}

uint32_t CUser::IncreaseHeartBeat()
{
    m_HeartBeat.Increase();
    return 0;
}

uint32_t CUser::GetHeartBeat(uint32_t* count)
{
    if (count == nullptr) {
        KST_FAILED();
        return 1;
    }
    *count = m_HeartBeat.Get();
    return 0;
}

uint32_t CUser::ResetHeartBeat()
{
    m_HeartBeat.Reset();
    return 0;
}

uint32_t CUser::TakeHeartBeat()
{
    return m_HeartBeat.Take();
}

// Answers 1 once a login has passed its check value, since Exchange sets the pointer only then.
uint32_t CUser::HasHeartBeatSession()
{
    return m_pSession.load() != nullptr ? 1 : 0;
}

uint32_t CUser::HeartBeatLostEvent(uint32_t handle)
{
    if (m_pClient == nullptr)
        return 1;
    return m_pClient->EventCallBack(handle, 2, 0, 0, 0);
}

// Leaves the disconnecting to the client, which is given the session of the last successful login.
uint32_t CUser::HeartBeatDisconnect()
{
    ZEP_NWCommunicationEngine::ICommandSession* session = m_pSession.load();
    if (m_pClient == nullptr || session == nullptr) {
        KST_FAILED();
        return 1;
    }
    return m_pClient->SessionDisconnect(session);
}

// The flag stays set until a login succeeds.
uint32_t CUser::SetDeleteUserForce()
{
    m_dwDeleteUserForce.store(1);
    return 0;
}

uint32_t CUser::GetDeleteUserForce(uint32_t* flag)
{
    if (flag == nullptr) {
        KST_FAILED();
        return 1;
    }
    *flag = m_dwDeleteUserForce.load();
    return 0;
}

} // namespace ZEP_ApplicationLayer
