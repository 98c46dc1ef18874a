#include "packetprocessordefine.h"

#include "client.h"
#include "clientmanager.h"
#include "globalobject.h"
#include "heartbeatpacketdefine.h"
#include "streampacketdefine.h"
#include "trace.h"

// The handlers below accept every packet for now and answer nothing; the features
// that own them give them their work.

uint32_t ZEP_CmdPacket::CPacketLoginReplyProcess::Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                                 ZEP_NWCommunicationEngine::IPacketBase* packet)
{
    return 0;
}

// The process of 72 (event notice) is in eventnotice.cpp.

// The process of 80 (device registration) is in deviceregisterprocess.cpp.

// 78: answers with the media bytes received since the previous notice and counts the
// notice for the heartbeat watch. A session without a login handle, or whose client is
// gone, gets no answer.
uint32_t ZEP_NWHeartBeat::CPacketHeartBeatNoticeProcess::Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                                 ZEP_NWCommunicationEngine::IPacketBase* packet)
{
    uint32_t handle = 0;
    ZEP_ApplicationLayer::CClientLease client;
    const uint32_t owner = ZEP_ApplicationLayer::SessionOwner(session, &handle, &client);
    if (owner != 0)
        return owner;
    CPacketHeartBeatNoticeReply answer;
    answer.m_dwCmdReply = 0;
    answer.m_dwNetDataFlow = client->GetDataFlow();
    client->ResetDataFlow();
    answer.m_dwNetHistoryDataFlow = client->GetHistoryDataFlow();
    client->ResetHistoryDataFlow();
    client->GetUser()->IncreaseHeartBeat();
    return session->Reply(&answer);
}

// The process of 173 (forced user deletion) is in deleteuserforceprocess.cpp.

// 125 and 127: the reply's CmdReply decides; a packet of another class counts as a failure.
namespace {
template <class TReply>
uint32_t CmdReplyResult(ZEP_NWCommunicationEngine::IPacketBase* packet)
{
    TReply* reply = dynamic_cast<TReply*>(packet);
    if (reply == nullptr) {
        KST_FAILED();
        return 1;
    }
    return reply->m_dwCmdReply == 0 ? 0 : 1;
}
} // namespace

uint32_t ZEP_StreamPacket::CPacketHistoryStreamCreateReplyProcess::Process(
    ZEP_NWCommunicationEngine::ICommandSession* session, ZEP_NWCommunicationEngine::IPacketBase* packet)
{
    (void)session;
    return CmdReplyResult<CPacketHistoryStreamCreateReply>(packet);
}

uint32_t ZEP_StreamPacket::CPacketHistoryStreamDestroyReplyProcess::Process(
    ZEP_NWCommunicationEngine::ICommandSession* session, ZEP_NWCommunicationEngine::IPacketBase* packet)
{
    (void)session;
    return CmdReplyResult<CPacketHistoryStreamDestroyReply>(packet);
}
