#include "deleteuserforceprocess.h"

#include "cmdpacketdefine.h"
#include "commandsession.h"
#include "kestrionservice.h"
#include "packetprocessordefine.h"
#include "trace.h"

namespace ZEP_ApplicationLayer {

CDeleteUserForce::CDeleteUserForce() : m_pDeleteUserForce(nullptr), m_dwUserData(0)
{
}

CDeleteUserForce::~CDeleteUserForce()
{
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
    CHostCallbackScope scope;
    pDeleteUserForce(dwLoginHandle, dwUserData);
    return 0;
}

CDeleteUserForce& GetDeleteUserForce()
{
    static CDeleteUserForce holder;
    return holder;
}

uint32_t MarkUserDeletedForce(uint32_t dwLoginHandle)
{
    // No client stands behind any handle until the client manager exists.
    KST_TRACE_U32(dwLoginHandle);
    return 1;
}

} // namespace ZEP_ApplicationLayer

uint32_t ZEP_CmdPacket::CPacketDeleteUserForceProcess::Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                                                               ZEP_NWCommunicationEngine::IPacketBase* packet)
{
    if (session == nullptr || packet == nullptr) {
        KST_FAILED();
        return 1;
    }
    uint32_t dwLoginHandle = 0xFFFFFFFFu;
    if (session->GetUserData(&dwLoginHandle) != 0) {
        KST_FAILED();
        return 1;
    }
    // A session without a login (its tag is "no owner"), or a handle that names no
    // client, gets no answer.
    if (ZEP_ApplicationLayer::MarkUserDeletedForce(dwLoginHandle) != 0) {
        KST_FAILED();
        return 1;
    }
    // Without a registered callback the call is only logged; the device is answered all
    // the same.
    ZEP_ApplicationLayer::GetDeleteUserForce().DeleteUserForce(dwLoginHandle);
    CDeleteUserForceReplyDefine reply;
    if (session->Reply(&reply) != 0)
        KST_FAILED();
    return 0;
}
