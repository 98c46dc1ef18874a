/*
 * Maps packet type ids to handler objects and passes a packet to the handler found under its id.
 * Two parallel classes do this, one for IPacketBase with a command session and one for
 * IBinaryPacketBase with an untyped session pointer. Register fills a slot, Process looks the id
 * up, and UnRegister gives the slot back. The handlers belong to the caller and have to stay alive
 * while they are registered.
 */
#include "packetprocessor.h"

#include "trace.h"

namespace ZEP_NWCommunicationEngine {

// ---- CPacketProcessor --------------------------------------------------------------

uint32_t CPacketProcessor::Register(uint32_t typeId, IPacketProcess* process)
{
    if (Store(typeId, process) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// The search key is the id together with the process, so the caller passes the same pair it
// registered. Remove then works on the index that Find stored.
uint32_t CPacketProcessor::UnRegister(uint32_t typeId, IPacketProcess* process)
{
    uint32_t index = 0;
    if (m_cSlots.Find(&index, Pair(typeId, process)) != 0) {
        KST_TRACE_U32(typeId);
        return 1;
    }
    if (m_cSlots.Remove(index) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CPacketProcessor::Process(uint32_t typeId, ICommandSession* session, IPacketBase* packet)
{
    IPacketProcess* process = Lookup(typeId);
    if (process == nullptr) {
        KST_TRACE_U32(typeId);
        return 1;
    }
    process->Process(session, packet); // its result is not reported
    return 0;
}

// ---- CBinaryPacketProcessor --------------------------------------------------------

uint32_t CBinaryPacketProcessor::Register(uint32_t typeId, IBinaryPacketProcess* process)
{
    if (Store(typeId, process) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CBinaryPacketProcessor::UnRegister(uint32_t typeId, IBinaryPacketProcess* process)
{
    uint32_t index = 0;
    if (m_cSlots.Find(&index, Pair(typeId, process)) != 0 || m_cSlots.Remove(index) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

// A result of 0 says that a handler was found and called, not that it succeeded.
uint32_t CBinaryPacketProcessor::Process(uint32_t typeId, void* session, IBinaryPacketBase* packet)
{
    IBinaryPacketProcess* process = Lookup(typeId);
    if (process == nullptr) {
        KST_TRACE_U32(typeId);
        return 1;
    }
    process->Process(session, packet);
    return 0;
}

} // namespace ZEP_NWCommunicationEngine
