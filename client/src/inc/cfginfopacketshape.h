#ifndef KST_CFGINFOPACKETSHAPE_H
#define KST_CFGINFOPACKETSHAPE_H

// The one contract of every configuration record: a record is a flat body (a
// standard-layout struct whose first word is the valid flag), the member records
// and arrays that follow it, and a table of steps that says in which order its
// attributes and members are read and written. One piece of code walks every
// table, so that each record only declares its body and its steps.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string.h>
#include <type_traits>

#include "interface/ipacketbase.h"
#include "serializexml/serializexml.h"

namespace ZEP_CmdPacket
{
using ZEP_NWCommunicationEngine::IPacketBase;
using ZEP_SerializeObject::CSerializeXML;
using ZEP_SerializeObject::ISerializeXMLObject;

// How an attribute's text converts (u32 and enumerations travel as signed 32-bit numbers).
enum ECfgValue : uint8_t
{
    CFG_VALUE_NUMBER32,
    CFG_VALUE_NUMBER16,
    CFG_VALUE_NUMBER8,
    CFG_VALUE_TEXT,
};

// What a decode makes of a step's result.
enum ECfgRole : uint8_t
{
    CFG_CHAIN,    // read in order; the first one missing ends its group's chain
    CFG_OPTIONAL, // read on its own; a missing one changes nothing
    CFG_MARK,     // read on its own; found, it sets its group's flag
};

enum ECfgDirection : uint8_t
{
    CFG_DECODE = 1,
    CFG_ENCODE = 2,
    CFG_BOTH = 3,
};

// Where an attribute's field lives: in the body, or in the record's scratch area
// (texts that conversions make from body fields).
enum ECfgSpace : uint8_t
{
    CFG_SPACE_BODY,
    CFG_SPACE_SCRATCH,
};

// What a decode resets before it reads.
enum ECfgReset : uint8_t
{
    CFG_RESET_BODY,  // the body to its constructor values, kept ranges excepted
    CFG_RESET_FLAGS, // the valid flags only
    CFG_RESET_NONE,  // nothing, not even the flags
};

enum ECfgStage : uint8_t
{
    CFG_STAGE_BEGIN,    // every Serialize in a known mode, before anything else
    CFG_STAGE_DECODED,  // after a decode's steps; complete tells whether the first chain was whole
    CFG_STAGE_ENCODING, // an encode of a valid record, before its steps are written
};

using CfgMemberFn = ISerializeXMLObject* (*)(IPacketBase& self);
using CfgAssignFn = void (*)(IPacketBase& target, const IPacketBase& source);
using CfgHookFn = void (*)(IPacketBase& self, ECfgStage stage, bool decode, bool complete);
using CfgBlockFn = void* (*)(IPacketBase& self);

// One attribute or member of a record, in the order of its table.
struct CfgStep
{
    const char* name;   // attribute name, or the caption a member is given (nullptr: none)
    uint32_t offset;    // attribute: offset of its field in its space
    uint32_t size;      // attribute: width of its field (a text's capacity with its NUL)
    ECfgValue value;
    ECfgRole role;
    uint8_t direction;  // ECfgDirection bits
    uint8_t group;      // the valid flag the step belongs to (index into the record's flags)
    ECfgSpace space;
    CfgMemberFn member; // member step: the member object; nullptr for an attribute
    CfgAssignFn assign; // member step: copies the member in the record's assignment (nullptr: not copied)
};

// A byte range of the body that a decode's reset leaves as it was.
struct CfgKeep
{
    uint32_t offset;
    uint32_t size;
};

// A member record whose body the record keeps a flat copy of (the scratch shape):
// a whole chain copies the member's body into the record's body, an encode of a
// valid record copies it back before anything is written.
struct CfgCopy
{
    CfgBlockFn memberBody;
    uint32_t offset; // in the record's body
    uint32_t size;
};

struct CfgRecordDesc
{
    const char* serializeName; // the name the "Failed" line gives
    const char* fixedName;     // own element name, or nullptr when the container names it
    ECfgReset reset;
    bool flagged;              // false: no valid flag, an encode always writes
    bool logBadMode;           // false: a wrong archive mode returns without a line
    const CfgStep* steps;
    uint32_t stepCount;
    const uint32_t* flagOffsets; // body offsets of the valid flags (nullptr: one flag at 0)
    uint32_t flagCount;
    const CfgKeep* keeps;
    uint32_t keepCount;
    const CfgCopy* copies;
    uint32_t copyCount;
    CfgHookFn hook;

    constexpr CfgRecordDesc Fixed(const char* pszName) const
    {
        CfgRecordDesc d = *this;
        d.fixedName = pszName;
        return d;
    }
    constexpr CfgRecordDesc Reset(ECfgReset eReset) const
    {
        CfgRecordDesc d = *this;
        d.reset = eReset;
        return d;
    }
    constexpr CfgRecordDesc Unflagged() const
    {
        CfgRecordDesc d = *this;
        d.flagged = false;
        return d;
    }
    constexpr CfgRecordDesc Quiet() const
    {
        CfgRecordDesc d = *this;
        d.logBadMode = false;
        return d;
    }
    template <uint32_t N>
    constexpr CfgRecordDesc Flags(const uint32_t (&adwOffsets)[N]) const
    {
        CfgRecordDesc d = *this;
        d.flagOffsets = adwOffsets;
        d.flagCount = N;
        return d;
    }
    template <uint32_t N>
    constexpr CfgRecordDesc Keeps(const CfgKeep (&aKeeps)[N]) const
    {
        CfgRecordDesc d = *this;
        d.keeps = aKeeps;
        d.keepCount = N;
        return d;
    }
    template <uint32_t N>
    constexpr CfgRecordDesc Copies(const CfgCopy (&aCopies)[N]) const
    {
        CfgRecordDesc d = *this;
        d.copies = aCopies;
        d.copyCount = N;
        return d;
    }
    constexpr CfgRecordDesc Hook(CfgHookFn pfnHook) const
    {
        CfgRecordDesc d = *this;
        d.hook = pfnHook;
        return d;
    }
};

template <uint32_t N>
constexpr CfgRecordDesc MakeCfgDesc(const char* pszSerializeName, const CfgStep (&aSteps)[N])
{
    return CfgRecordDesc{pszSerializeName, nullptr, CFG_RESET_BODY, true, true, aSteps, N, nullptr, 0,
                         nullptr, 0, nullptr, 0, nullptr};
}

// A record without steps of its own (none in this family, but the contract allows it).
constexpr CfgRecordDesc MakeCfgDesc(const char* pszSerializeName)
{
    return CfgRecordDesc{pszSerializeName, nullptr, CFG_RESET_BODY, true, true, nullptr, 0, nullptr, 0,
                         nullptr, 0, nullptr, 0, nullptr};
}

// The value kind of a field type.
template <typename T, typename = void>
struct TCfgValueOf;
template <> struct TCfgValueOf<int32_t> { static constexpr ECfgValue value = CFG_VALUE_NUMBER32; };
template <> struct TCfgValueOf<uint32_t> { static constexpr ECfgValue value = CFG_VALUE_NUMBER32; };
template <> struct TCfgValueOf<uint16_t> { static constexpr ECfgValue value = CFG_VALUE_NUMBER16; };
template <> struct TCfgValueOf<uint8_t> { static constexpr ECfgValue value = CFG_VALUE_NUMBER8; };
template <> struct TCfgValueOf<char> { static constexpr ECfgValue value = CFG_VALUE_NUMBER8; };
template <size_t N> struct TCfgValueOf<char[N]> { static constexpr ECfgValue value = CFG_VALUE_TEXT; };
template <typename T>
struct TCfgValueOf<T, std::enable_if_t<std::is_enum_v<T>>>
{
    static_assert(sizeof(T) == 4, "enumerations travel as 32-bit numbers");
    static constexpr ECfgValue value = CFG_VALUE_NUMBER32;
};

template <typename T>
constexpr CfgStep CfgAttribute(const char* pszName, uint32_t dwOffset, ECfgRole eRole, uint8_t byDirection = CFG_BOTH,
                               uint8_t byGroup = 0, ECfgSpace eSpace = CFG_SPACE_BODY)
{
    return CfgStep{pszName, dwOffset, static_cast<uint32_t>(sizeof(T)), TCfgValueOf<T>::value, eRole, byDirection,
                   byGroup, eSpace, nullptr, nullptr};
}

constexpr CfgStep CfgMember(const char* pszCaption, ECfgRole eRole, CfgMemberFn pfnMember, CfgAssignFn pfnAssign,
                            uint8_t byDirection = CFG_BOTH, uint8_t byGroup = 0)
{
    return CfgStep{pszCaption, 0, 0, CFG_VALUE_NUMBER32, eRole, byDirection, byGroup, CFG_SPACE_BODY, pfnMember,
                   pfnAssign};
}

// The record's "Failed" name.
#define KST_CFG_NAME(C) "ZEP_CmdPacket::" #C "::Serialize"

// An attribute named as its body field.
#define KST_CFG_ATTR(B, F, ...) \
    ::ZEP_CmdPacket::CfgAttribute<decltype(B::F)>(#F, static_cast<uint32_t>(offsetof(B, F)), __VA_ARGS__)
// An attribute whose name differs from its field's.
#define KST_CFG_ATTR_AS(B, F, NAME, ...) \
    ::ZEP_CmdPacket::CfgAttribute<decltype(B::F)>(NAME, static_cast<uint32_t>(offsetof(B, F)), __VA_ARGS__)
// A member record or array of class C, given the caption CAPTION by the constructor.
#define KST_CFG_MEMBER(C, M, CAPTION, ...)                                                                         \
    ::ZEP_CmdPacket::CfgMember(                                                                                    \
        CAPTION, __VA_ARGS__,                                                                                      \
        [](::ZEP_NWCommunicationEngine::IPacketBase& self) -> ::ZEP_SerializeObject::ISerializeXMLObject* {        \
            return &static_cast<C&>(self).M;                                                                       \
        },                                                                                                         \
        [](::ZEP_NWCommunicationEngine::IPacketBase& target, const ::ZEP_NWCommunicationEngine::IPacketBase& source) { \
            static_cast<C&>(target).M = static_cast<const C&>(source).M;                                           \
        })
// A member that the record's assignment does not copy.
#define KST_CFG_MEMBER_UNCOPIED(C, M, CAPTION, ...)                                                                \
    ::ZEP_CmdPacket::CfgMember(                                                                                    \
        CAPTION, __VA_ARGS__,                                                                                      \
        [](::ZEP_NWCommunicationEngine::IPacketBase& self) -> ::ZEP_SerializeObject::ISerializeXMLObject* {        \
            return &static_cast<C&>(self).M;                                                                       \
        },                                                                                                         \
        nullptr)

// The walk of a record's table (cfginfopacket.cpp).
struct CfgRecordView
{
    void* body;
    const void* defaults;
    uint32_t bodySize;
    void* scratch;
};
uint32_t CfgSerialize(CSerializeXML& archive, const CfgRecordDesc& desc, IPacketBase& self, const CfgRecordView& view);
void CfgInitMembers(const CfgRecordDesc& desc, IPacketBase& self);
void CfgAssignMembers(const CfgRecordDesc& desc, IPacketBase& target, const IPacketBase& source);

// Records without a scratch area.
struct CfgNoScratch
{
};

// The body of a record that holds only its valid flag and members.
struct tagCfgFlagBody
{
    int32_t m_bValid = 0;
};
// The body of a record without a valid flag or fields.
struct tagCfgNoBody
{
};

// Base of every configuration record. TDerived gives its table through a static
// Desc() and calls InitRecord() in its constructor, when its members exist.
template <class TDerived, class TBody, class TScratch = CfgNoScratch>
class TCfgRecord : public IPacketBase
{
    static_assert(std::is_standard_layout_v<TBody>, "a record body is a flat layout");
    static_assert(std::is_trivially_copyable_v<TBody>, "a record body is copied byte for byte");

public:
    using Body = TBody;

    TCfgRecord() : IPacketBase(0), m_Body{}, m_Scratch{} {}
    TCfgRecord(const TCfgRecord&) = delete;
    // A record may hold passwords: its body is wiped before its memory goes.
    ~TCfgRecord() override { explicit_bzero(&m_Body, sizeof(TBody)); }

    uint32_t Serialize(CSerializeXML& archive) override
    {
        const CfgRecordView view{&m_Body, &Defaults(), static_cast<uint32_t>(sizeof(TBody)), &m_Scratch};
        return CfgSerialize(archive, TDerived::Desc(), *this, view);
    }

    uint32_t GetCaption(const char** ppszCaption) override
    {
        const char* pszFixed = TDerived::Desc().fixedName;
        if (pszFixed == nullptr)
            return IPacketBase::GetCaption(ppszCaption);
        if (ppszCaption == nullptr)
            return 1;
        *ppszCaption = pszFixed;
        return 0;
    }

    // Nothing counts a record's size.
    uint32_t GetSize(uint32_t*) override { return 0; }

    // Only a record of the same class receives the copy.
    uint32_t CopyTo(IPacketBase* pOther) override
    {
        TDerived* pTarget = dynamic_cast<TDerived*>(pOther);
        if (pTarget == nullptr)
        {
            KST_FAILED();
            return 1;
        }
        if (pTarget != this)
            *pTarget = static_cast<const TDerived&>(*this);
        return 0;
    }

    TBody m_Body;
    TScratch m_Scratch; // what the record's conversions work in; never copied

protected:
    void InitRecord() { CfgInitMembers(TDerived::Desc(), *this); }

    // The body and every copied member, never the caption, type id or scratch area.
    void AssignRecord(const TDerived& other)
    {
        if (&other == this)
            return;
        std::memcpy(&m_Body, &other.m_Body, sizeof(TBody));
        CfgAssignMembers(TDerived::Desc(), *this, other);
    }

    static const TBody& Defaults()
    {
        static const TBody kDefaults{};
        return kDefaults;
    }
};

// Declares what every record class has besides its body and members; it ends with
// the declaration of Desc(), which an area file defines (or a body follows at once).
#define KST_CFG_RECORD(C)                     \
public:                                       \
    C() { InitRecord(); }                     \
    C(const C&) = delete;                     \
    C& operator=(const C& other)              \
    {                                         \
        AssignRecord(other);                  \
        return *this;                         \
    }                                         \
    static const ::ZEP_CmdPacket::CfgRecordDesc& Desc()
} // namespace ZEP_CmdPacket

#endif
