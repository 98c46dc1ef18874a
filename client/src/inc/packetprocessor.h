// Type id to factory and type id to process tables of the command, media and
// discovery packet families.
#pragma once
#include <cstdint>

#include "template/tfactory.h"
#include "template/tfactoryassemble.h"
#include "template/tchunkedslots.h"
#include "template/tvaluepair.h"

namespace ZEP_NWCommunicationEngine {

struct IPacketBase;
class IMediaPacketBase;
class IBinaryPacketBase;
class ICommandSession;

// The capacity of every table.
constexpr uint32_t kPacketTableSize = 512;

// ---- factory assembles -------------------------------------------------------------

class CPacketFactoryAssemble
    : public ZEP_CommonKit::TFactoryAssemble<IPacketBase, uint32_t, kPacketTableSize> {
public:
    ~CPacketFactoryAssemble() override {}
};

class CMediaPacketFactoryAssemble
    : public ZEP_CommonKit::TFactoryAssemble<IMediaPacketBase, uint32_t, kPacketTableSize> {
public:
    ~CMediaPacketFactoryAssemble() override {}
};

class CBinaryPacketFactoryAssemble
    : public ZEP_CommonKit::TFactoryAssemble<IBinaryPacketBase, uint32_t, kPacketTableSize> {
public:
    ~CBinaryPacketFactoryAssemble() override {}
};

// The factory of one class of a family.
template <class T>
using TPacketFactory = ZEP_CommonKit::TFactory<T, ZEP_CommonKit::TCreateOpNewPolicy<T, T>, IPacketBase>;
template <class T>
using TMediaPacketFactory = ZEP_CommonKit::TFactory<T, ZEP_CommonKit::TCreateOpNewPolicy<T, T>, IMediaPacketBase>;
template <class T>
using TBinaryPacketFactory = ZEP_CommonKit::TFactory<T, ZEP_CommonKit::TCreateOpNewPolicy<T, T>, IBinaryPacketBase>;

// ---- processes ---------------------------------------------------------------------

// The handler of one command packet type. It runs on the receive thread of the
// session that delivered the packet; the packet belongs to the session, which
// deletes it after the call. A process may answer through the session's Reply or
// Event, never Call or Request on it. Processes are members of their owner.
class IPacketProcess {
public:
    virtual uint32_t Process(ICommandSession* session, IPacketBase* packet) = 0;

protected:
    ~IPacketProcess() {}
};

// The same for discovery datagrams; both arguments come unchanged from the caller
// of CBinaryPacketProcessor::Process (the discovery receive thread passes a null
// session).
class IBinaryPacketProcess {
public:
    virtual uint32_t Process(void* session, IBinaryPacketBase* packet) = 0;

protected:
    ~IBinaryPacketProcess() {}
};

// ---- processors --------------------------------------------------------------------
//
// Filled by the owner's start while no receive thread runs, read afterwards
// without a lock. No duplicate check: lookups find the lowest slot.

// The table both processors keep: pairs of type id and process.
template <class TProcess>
class TPacketProcessTable {
public:
    // Marks every slot free; 0.
    uint32_t Initialize()
    {
        m_cSlots.Reset();
        return 0;
    }

    // The pair in a slot, for inspection: 0, or 1 when the slot is out of range or free.
    uint32_t GetEntry(uint32_t slot, uint32_t* typeId, TProcess** process) const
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

protected:
    using Pair = ZEP_CommonKit::TValuePair<uint32_t, TProcess*>;

    TPacketProcessTable() = default;
    ~TPacketProcessTable() = default;
    TPacketProcessTable(const TPacketProcessTable&) = delete;
    TPacketProcessTable& operator=(const TPacketProcessTable&) = delete;

    // Stores the pair in the lowest free slot: 0, or 1 when the table is full. A null
    // process would match every lookup; it is refused like a full table.
    uint32_t Store(uint32_t typeId, TProcess* process)
    {
        uint32_t index = 0;
        return process == nullptr || m_cSlots.Insert(&index, Pair(typeId, process)) != 0 ? 1 : 0;
    }

    // The process of the lowest slot that has the id, or null.
    TProcess* Lookup(uint32_t typeId) const
    {
        uint32_t index = 0;
        if (m_cSlots.Find(&index, Pair(typeId, nullptr)) != 0)
            return nullptr;
        return m_cSlots.At(index)->GetValue();
    }

    // Sized to the registrations, up to kPacketTableSize.
    ZEP_CommonKit::TChunkedSlots<Pair, kPacketTableSize> m_cSlots;
};

class CPacketProcessor : public TPacketProcessTable<IPacketProcess> {
public:
    CPacketProcessor() = default;
    ~CPacketProcessor() = default;

    // 0 stored; 1 table full (logged).
    virtual uint32_t Register(uint32_t typeId, IPacketProcess* process);
    // 0 freed; 1 when no slot has the id or the process (the id is logged).
    virtual uint32_t UnRegister(uint32_t typeId, IPacketProcess* process);
    // 0 when a process was found and called, whatever it returned; 1 when none is
    // registered for the id (logged).
    virtual uint32_t Process(uint32_t typeId, ICommandSession* session, IPacketBase* packet);
};

class CBinaryPacketProcessor : public TPacketProcessTable<IBinaryPacketProcess> {
public:
    CBinaryPacketProcessor() = default;
    ~CBinaryPacketProcessor() = default;

    virtual uint32_t Register(uint32_t typeId, IBinaryPacketProcess* process);
    // 0 freed; 1 when no slot has the id or the process (logged).
    virtual uint32_t UnRegister(uint32_t typeId, IBinaryPacketProcess* process);
    virtual uint32_t Process(uint32_t typeId, void* session, IBinaryPacketBase* packet);
};

} // namespace ZEP_NWCommunicationEngine
