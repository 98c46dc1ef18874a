#include "packetprocessordefine.h"

// The handlers below accept every packet for now and answer nothing; the features
// that own them give them their work.

uint32_t ZEP_CmdPacket::CPacketLoginReplyProcess::Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                                 ZEP_NWCommunicationEngine::IPacketBase* packet)
{
    return 0;
}

uint32_t ZEP_NWEventNotice::CPacketEventNoticeProcess::Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                                 ZEP_NWCommunicationEngine::IPacketBase* packet)
{
    return 0;
}

uint32_t ZEP_NWDeviceRegister::CPacketDeviceRegisterProcess::Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                                 ZEP_NWCommunicationEngine::IPacketBase* packet)
{
    return 0;
}

uint32_t ZEP_NWHeartBeat::CPacketHeartBeatNoticeProcess::Process(ZEP_NWCommunicationEngine::ICommandSession* session,
                                 ZEP_NWCommunicationEngine::IPacketBase* packet)
{
    return 0;
}

// The process of 173 (forced user deletion) is in deleteuserforceprocess.cpp.
