#include "deleteuserforceprocess.h"

#include "client.h"
#include "clientmanager.h"
#include "cmdpacketdefine.h"
#include "commandsession.h"
#include "globalobject.h"
#include "kestrionservice.h"
#include "packetprocessordefine.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

CDeleteUserForce::CDeleteUserForce() : m_pDeleteUserForce(nullptr), m_dwUserData(0)
{
    if (m_Lock.create() != 0)
        KST_FAILED();
}

CDeleteUserForce::~CDeleteUserForce()
{
    m_Lock.destroy();
}

uint32_t CDeleteUserForce::SetDeleteUserForce(DeleteUserForceCallback pDeleteUserForce, uint32_t dwUserData)
{
    if (pDeleteUserForce == nullptr) {
        ZEP_System::Trace("CDeleteUserForce::SetDeleteUserForce pDeleteUserForce is NULL\n");
        return 1;
    }
    ZEP_System::CGuard guard(&m_Lock);
    m_pDeleteUserForce = pDeleteUserForce;
    m_dwUserData = dwUserData;
    return 0;
}

uint32_t CDeleteUserForce::DeleteUserForce(uint32_t dwLoginHandle)
{
    DeleteUserForceCallback pDeleteUserForce = nullptr;
    uint32_t dwUserData = 0;
    {
        ZEP_System::CGuard guard(&m_Lock);
        pDeleteUserForce = m_pDeleteUserForce;
        dwUserData = m_dwUserData;
    }
    if (pDeleteUserForce == nullptr) {
        ZEP_System::Trace("CDeleteUserForce::DeleteUserForce m_pDeleteUserForce is NULL\n");
        return 1;
    }
    // The host runs on this receive thread: a logout or stop from inside fails fast.
    CallHost(pDeleteUserForce, dwLoginHandle, dwUserData);
    return 0;
}

CDeleteUserForce& GetDeleteUserForce()
{
    return GetGlobalObject().GetDeleteUserForce();
}

} // namespace ZEP_ApplicationLayer

uint32_t ZEP_CmdPacket::CPacketDeleteUserForceProcess::Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                                                               ZEP_NWCommunicationEngine::IPacketBase* packet)
{
    if (session == nullptr || packet == nullptr) {
        KST_FAILED();
        return 1;
    }
    // A session without a login, or not its client's own, gets no answer.
    uint32_t dwLoginHandle = 0;
    ZEP_ApplicationLayer::CClientLease client;
    if (ZEP_ApplicationLayer::SessionOwner(session, &dwLoginHandle, &client) != 0)
        return 1;
    client->GetUser()->SetDeleteUserForce();
    // Without a registered callback the call is only logged; the device is answered all
    // the same.
    ZEP_ApplicationLayer::GetDeleteUserForce().DeleteUserForce(dwLoginHandle);
    CDeleteUserForceReplyDefine reply;
    if (session->Reply(&reply) != 0)
        KST_FAILED();
    return 0;
}
