#include "packetprocessor.h"

#include "trace.h"

namespace ZEP_NWCommunicationEngine {

// ---- CPacketProcessor --------------------------------------------------------------

CPacketProcessor::CPacketProcessor()
{
    Initialize();
}

CPacketProcessor::~CPacketProcessor()
{
    Initialize();
}

uint32_t CPacketProcessor::Initialize()
{
    m_cSlots.Reset();
    return 0;
}

uint32_t CPacketProcessor::Register(uint32_t typeId, IPacketProcess* process)
{
    uint32_t index = 0;
    // A null process would match every lookup; it is refused like a full table.
    if (process == nullptr || m_cSlots.Insert(&index, Pair(typeId, process)) != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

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
    uint32_t index = 0;
    if (m_cSlots.Find(&index, Pair(typeId, nullptr)) != 0) {
        KST_TRACE_U32(typeId);
        return 1;
    }
    m_cSlots.At(index)->GetValue()->Process(session, packet); // its result is not reported
    return 0;
}

uint32_t CPacketProcessor::GetEntry(uint32_t slot, uint32_t* typeId, IPacketProcess** process) const
{
    if (!m_cSlots.IsUsed(slot))
        return 1;
    const Pair* pair = m_cSlots.At(slot);
    if (typeId != nullptr)
        *typeId = pair->GetKey();
    if (process != nullptr)
        *process = pair->GetValue();
    return 0;
}

// ---- CBinaryPacketProcessor --------------------------------------------------------

CBinaryPacketProcessor::CBinaryPacketProcessor()
{
    Initialize();
}

CBinaryPacketProcessor::~CBinaryPacketProcessor()
{
    Initialize();
}

uint32_t CBinaryPacketProcessor::Initialize()
{
    m_cSlots.Reset();
    return 0;
}

uint32_t CBinaryPacketProcessor::Register(uint32_t typeId, IBinaryPacketProcess* process)
{
    uint32_t index = 0;
    if (process == nullptr || m_cSlots.Insert(&index, Pair(typeId, process)) != 0) {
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

uint32_t CBinaryPacketProcessor::Process(uint32_t typeId, void* session, IBinaryPacketBase* packet)
{
    uint32_t index = 0;
    if (m_cSlots.Find(&index, Pair(typeId, nullptr)) != 0) {
        KST_TRACE_U32(typeId);
        return 1;
    }
    m_cSlots.At(index)->GetValue()->Process(session, packet);
    return 0;
}

uint32_t CBinaryPacketProcessor::GetEntry(uint32_t slot, uint32_t* typeId, IBinaryPacketProcess** process) const
{
    if (!m_cSlots.IsUsed(slot))
        return 1;
    const Pair* pair = m_cSlots.At(slot);
    if (typeId != nullptr)
        *typeId = pair->GetKey();
    if (process != nullptr)
        *process = pair->GetValue();
    return 0;
}

} // namespace ZEP_NWCommunicationEngine
