/*
 * Holds the body of a configuration command, a large pooled buffer with a used mark, and the
 * table-driven walk that turns configuration records into XML and back. Construction, assignment
 * and destruction rely on one rule: bytes past m_dwUsed are zero. CfgSerialize picks Decode or
 * Encode by the archive's mode; both follow the record's steps in order, moving attributes to or
 * from fields by offset and handing members to the archive. Flags in the body carry the outcome:
 * decoding sets them, and encoding skips a flagged record whose first flag is not 1.
 */
#include "cfginfopacket.h"

#include <cstdio>
#include <cstring>
#include <string.h>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "serializexml/serializesize.h"
#include "template/tserializexmlfacade.h"
#include "trace.h"

using ZEP_SerializeObject::build_xml_element;
using ZEP_SerializeObject::CSerializeXmlAttributeHolder;
using ZEP_SerializeObject::SerializeSize;

namespace ZEP_CmdPacket
{
namespace
{
// The buffers of configuration bodies kept for the next body: a get makes two bodies
// and a set one, each of 0x80000 bytes, and fresh memory of that size costs the
// system a page fault per page every time. A buffer is cleared when it comes back
// (the part its body marked used; the rest is zero already), so one taken from here
// is zero, and what a body held (the host's data, passwords among it) never outlives
// the body.
class CConfigBufferPool
{
public:
    // Upper limit of idle buffers: 16 of 0x80000 bytes are 8 MiB. Further ones are freed when they
    // come back.
    static constexpr size_t KEPT = 16;

    CConfigBufferPool() { m_Free.reserve(KEPT); }

    // Returns a zeroed buffer that the caller owns until it calls Give, or null when memory runs
    // out.
    char* Take()
    {
        {
            // The lock covers the list alone; allocating and zeroing a new buffer happen after it
            // is released, so other threads do not wait for them.
            std::lock_guard<std::mutex> guard(m_Lock);
            if (!m_Free.empty())
            {
                char* pBuffer = m_Free.back();
                m_Free.pop_back();
                return pBuffer;
            }
        }
        char* pBuffer = new (std::nothrow) char[CPacketCfgInfo::CONFIG_BUFFER_SIZE];
        if (pBuffer != nullptr)
            memset(pBuffer, 0, CPacketCfgInfo::CONFIG_BUFFER_SIZE);
        return pBuffer;
    }

    // Takes the buffer back. dwUsed must reach past the last byte written, because only that part
    // is cleared and the next Take hands the buffer out as zero.
    void Give(char* pBuffer, uint32_t dwUsed)
    {
        if (pBuffer == nullptr)
            return;
        // explicit_bzero is used because a compiler may drop a plain memset on memory that is
        // about to be freed. It runs before the list is touched, so both kept and freed buffers
        // are cleared.
        explicit_bzero(pBuffer, dwUsed);
        // Relaxed order is enough for a running total that guards no other data.
        CPacketCfgInfo::Traffic().qwCleared.fetch_add(dwUsed, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            if (m_Free.size() < KEPT)
            {
                m_Free.push_back(pBuffer); // within the reserved room: no allocation
                return;
            }
        }
        delete[] pBuffer;
    }

private:
    // Guards m_Free; a buffer in that list belongs to the pool and to no body.
    std::mutex m_Lock;
    std::vector<char*> m_Free;
};

// Never destroyed: a body of a static object may go after every other static.
CConfigBufferPool& BufferPool()
{
    static CConfigBufferPool* s_pPool = new CConfigBufferPool();
    return *s_pPool;
}
} // namespace

CPacketCfgInfo::CPacketCfgInfo()
    : IPacketBase(TYPE_ID), MainCommand(0), AssistCommand(0), m_acConfig(nullptr), ConfigLen(0), m_adwReserved{}
{
    // A failed allocation leaves the object alive with a null buffer, so code that uses m_acConfig
    // has to check it first.
    m_acConfig = BufferPool().Take(); // zero-filled
    if (m_acConfig == nullptr)
        ZEP_System::Trace("In CPacketCfgInfo::CPacketCfgInfo() new Failed\n");
}

CPacketCfgInfo::~CPacketCfgInfo()
{
    // Whoever writes into the buffer must have raised m_dwUsed to cover the bytes, or they stay in
    // the pooled buffer.
    BufferPool().Give(m_acConfig, m_dwUsed);
    m_acConfig = nullptr;
    m_dwUsed = 0;
}

CPacketCfgInfo::tagTraffic& CPacketCfgInfo::Traffic()
{
    static tagTraffic* s_pTraffic = new tagTraffic(); // never destroyed, as the pool
    return *s_pTraffic;
}

// Empties the body but keeps its buffer, restoring the zero state at the cost of the used bytes
// instead of the full size.
void CPacketCfgInfo::ClearUsed()
{
    if (m_acConfig != nullptr && m_dwUsed != 0) {
        memset(m_acConfig, 0, m_dwUsed);
        Traffic().qwCleared.fetch_add(m_dwUsed, std::memory_order_relaxed);
    }
    m_dwUsed = 0;
}

CPacketCfgInfo& CPacketCfgInfo::operator=(const CPacketCfgInfo& other)
{
    // Without this test memcpy would get the same range as source and target, which it does not
    // allow.
    if (this == &other)
        return *this;
    IPacketBase::operator=(other);
    if (m_acConfig != nullptr && other.m_acConfig != nullptr) {
        // Past both marks both buffers are zero: copy the other's part, clear what
        // this one held beyond it.
        memcpy(m_acConfig, other.m_acConfig, other.m_dwUsed);
        // With 1000 bytes used here and 300 in the other, 300 are copied, bytes 300 to 999 are
        // cleared and the mark becomes 300. Without the clearing, old bytes would lie past the
        // mark.
        if (m_dwUsed > other.m_dwUsed) {
            memset(m_acConfig + other.m_dwUsed, 0, m_dwUsed - other.m_dwUsed);
            Traffic().qwCleared.fetch_add(m_dwUsed - other.m_dwUsed, std::memory_order_relaxed);
        }
        Traffic().qwCopied.fetch_add(other.m_dwUsed, std::memory_order_relaxed);
        m_dwUsed = other.m_dwUsed;
    }
    MainCommand = other.MainCommand;
    AssistCommand = other.AssistCommand;
    ConfigLen = other.ConfigLen;
    memcpy(m_adwReserved, other.m_adwReserved, sizeof(m_adwReserved));
    m_pReplyRecord = other.m_pReplyRecord;
    return *this;
}

// Only the two command words are passed to the XML archive; the buffer, its length and the
// reserved words are not.
uint32_t CPacketCfgInfo::Serialize(ZEP_SerializeObject::CSerializeXML& archive)
{
    archive & CSerializeXmlAttributeHolder(build_xml_element<1>::build(MainCommand, "MainCommand"))
            & CSerializeXmlAttributeHolder(build_xml_element<1>::build(AssistCommand, "AssistCommand"));
    return 0;
}

uint32_t CPacketCfgInfo::GetCaption(const char** ppszCaption)
{
    if (ppszCaption == nullptr)
        return 1;
    *ppszCaption = "CfgInfo";
    return 0;
}

uint32_t CPacketCfgInfo::GetSize(uint32_t* pdwSize)
{
    if (pdwSize == nullptr)
        return 1;
    *pdwSize = SerializeSize(MainCommand) + SerializeSize(AssistCommand) + SerializeSize(m_acConfig) +
               SerializeSize(ConfigLen) + SerializeSize(m_adwReserved);
    return 0;
}

uint32_t CPacketCfgInfo::CopyTo(ZEP_NWCommunicationEngine::IPacketBase* pOther)
{
    // The cast gives null both for a null pointer and for a packet of another type, so either one
    // returns 1 and nothing is copied.
    CPacketCfgInfo* pTarget = dynamic_cast<CPacketCfgInfo*>(pOther);
    if (pTarget == nullptr)
    {
        KST_FAILED();
        return 1;
    }
    *pTarget = *this;
    return 0;
}
} // namespace ZEP_CmdPacket

// ---------------------------------------------------------------------------
// The walk of a configuration record's table.

namespace ZEP_CmdPacket
{
namespace
{
// Limit on step groups. Decode indexes arrays of this size by group, so a record's flagCount must
// not exceed it.
constexpr uint32_t MAX_FLAGS = 8;

uint8_t* StepField(const CfgStep& step, const CfgRecordView& view)
{
    uint8_t* pBase = static_cast<uint8_t*>(step.space == CFG_SPACE_SCRATCH ? view.scratch : view.body);
    return pBase + step.offset;
}

// Finds a group's valid word in the body. A record without an offset table has its single flag at
// offset 0. The group must be below FlagCount, as it is not checked here.
int32_t* FlagAt(const CfgRecordDesc& desc, const CfgRecordView& view, uint32_t dwGroup)
{
    const uint32_t dwOffset = desc.flagOffsets != nullptr ? desc.flagOffsets[dwGroup] : 0;
    return reinterpret_cast<int32_t*>(static_cast<uint8_t*>(view.body) + dwOffset);
}

uint32_t FlagCount(const CfgRecordDesc& desc)
{
    if (!desc.flagged)
        return 0;
    return desc.flagOffsets != nullptr ? desc.flagCount : 1;
}

// 0 when the current element has the attribute, which is then stored in the field.
uint32_t ReadAttribute(TiXmlElement* pElement, const CfgStep& step, uint8_t* pField)
{
    if (pElement == nullptr)
        return 1;
    const char* pszText = pElement->Attribute(step.name);
    // A missing attribute leaves the field as it was, so its value is then whatever the reset left
    // there.
    if (pszText == nullptr)
        return 1;
    switch (step.value)
    {
    case CFG_VALUE_NUMBER32:
    {
        // The field is reached by a byte offset, so memcpy moves the value without relying on
        // alignment or on the field's type.
        const int32_t nBits = ZEP_SerializeObject::XmlTextToInt32(pszText);
        memcpy(pField, &nBits, sizeof(nBits));
        break;
    }
    case CFG_VALUE_NUMBER16:
    {
        // Keeps the low 16 bits: "-1" is stored as 65535 and "70000" as 4464. The 8-bit case works
        // alike, "300" becoming 44.
        const uint16_t wValue = static_cast<uint16_t>(static_cast<uint32_t>(ZEP_SerializeObject::XmlTextToInt32(pszText)));
        memcpy(pField, &wValue, sizeof(wValue));
        break;
    }
    case CFG_VALUE_NUMBER8:
        *pField = static_cast<uint8_t>(static_cast<uint32_t>(ZEP_SerializeObject::XmlTextToInt32(pszText)));
        break;
    case CFG_VALUE_TEXT:
    {
        // Leaves room for the terminator, so step.size must be at least 1. In a field of 4 bytes
        // "abcdef" becomes "abc"; bytes behind the terminator keep their old content.
        const size_t nCopy = strnlen(pszText, step.size - 1);
        memcpy(pField, pszText, nCopy);
        pField[nCopy] = '\0';
        break;
    }
    case CFG_VALUE_FLOAT:
    {
        const float fValue = static_cast<float>(ZEP_SerializeObject::XmlTextToDouble(pszText));
        memcpy(pField, &fValue, sizeof(fValue));
        break;
    }
    }
    // An attribute that is present counts as read, because the result of the number conversion is
    // not checked.
    return 0;
}

// Decimal text of a number, as "%d" writes it.
void SetNumber(TiXmlElement* pElement, const char* pszName, int64_t nValue)
{
    // Filled from the end backwards, since the digits come out lowest first: -305 yields 5, 0, 3
    // and then the sign. The longest 64-bit value takes 20 characters and a terminator.
    char acText[24];
    char* pEnd = acText + sizeof(acText);
    char* p = pEnd;
    *--p = '\0';
    const bool bNegative = nValue < 0;
    uint64_t qwMagnitude = bNegative ? static_cast<uint64_t>(-nValue) : static_cast<uint64_t>(nValue);
    // The loop body runs once even for zero, which gives "0" and not an empty text.
    do
    {
        *--p = static_cast<char>('0' + qwMagnitude % 10);
        qwMagnitude /= 10;
    } while (qwMagnitude != 0);
    if (bNegative)
        *--p = '-';
    pElement->SetAttribute(pszName, p);
}

// The counterpart of ReadAttribute. 32-bit fields are written as signed and the narrower ones as
// unsigned: all bits set gives "-1" for 32 bits but "65535" for 16.
void WriteAttribute(TiXmlElement* pElement, const CfgStep& step, const uint8_t* pField)
{
    if (pElement == nullptr)
        return;
    switch (step.value)
    {
    case CFG_VALUE_NUMBER32:
    {
        int32_t nBits;
        memcpy(&nBits, pField, sizeof(nBits));
        SetNumber(pElement, step.name, nBits);
        break;
    }
    case CFG_VALUE_NUMBER16:
    {
        uint16_t wValue;
        memcpy(&wValue, pField, sizeof(wValue));
        SetNumber(pElement, step.name, wValue);
        break;
    }
    case CFG_VALUE_NUMBER8:
        SetNumber(pElement, step.name, *pField);
        break;
    case CFG_VALUE_TEXT:
    {
        const char* pszText = reinterpret_cast<const char*>(pField);
        // A text that fills its field without a terminator is written up to the field's end.
        if (memchr(pszText, '\0', step.size) != nullptr)
            pElement->SetAttribute(step.name, pszText);
        else
            pElement->SetAttribute(step.name, std::string(pszText, step.size).c_str());
        break;
    }
    case CFG_VALUE_FLOAT:
    {
        float fValue;
        memcpy(&fValue, pField, sizeof(fValue));
        char acText[64];
        ZEP_SerializeObject::XmlDoubleToText(static_cast<double>(fValue), acText, sizeof(acText));
        pElement->SetAttribute(step.name, acText);
        break;
    }
    }
}

// The body to its constructor values, the kept ranges (in offset order) excepted.
void ResetBody(const CfgRecordDesc& desc, const CfgRecordView& view)
{
    uint8_t* pBody = static_cast<uint8_t*>(view.body);
    const uint8_t* pDefaults = static_cast<const uint8_t*>(view.defaults);
    uint32_t dwFrom = 0;
    for (uint32_t i = 0; i < desc.keepCount; ++i)
    {
        const CfgKeep& keep = desc.keeps[i];
        if (keep.offset > dwFrom)
            memcpy(pBody + dwFrom, pDefaults + dwFrom, keep.offset - dwFrom);
        dwFrom = keep.offset + keep.size;
    }
    if (view.bodySize > dwFrom)
        memcpy(pBody + dwFrom, pDefaults + dwFrom, view.bodySize - dwFrom);
}

// Reads a record in fixed stages: reset, steps, copies of member bodies, flags, hook. The hook
// comes last so that it sees the finished body and flags.
void Decode(CSerializeXML& archive, const CfgRecordDesc& desc, IPacketBase& self, const CfgRecordView& view)
{
    const uint32_t dwFlags = FlagCount(desc);
    if (desc.reset == CFG_RESET_BODY)
        ResetBody(desc, view);
    else if (desc.reset == CFG_RESET_FLAGS)
    {
        for (uint32_t g = 0; g < dwFlags; ++g)
            *FlagAt(desc, view, g) = 0;
    }

    // abChain notes that a group has a chain step for this direction, abBroken that one of them
    // failed. Both are needed, since a group with no chain must not count as complete.
    bool abChain[MAX_FLAGS] = {};
    bool abBroken[MAX_FLAGS] = {};
    for (uint32_t i = 0; i < desc.stepCount; ++i)
    {
        const CfgStep& step = desc.steps[i];
        if ((step.direction & CFG_DECODE) == 0 || step.group >= MAX_FLAGS)
            continue;
        if (step.role == CFG_CHAIN)
        {
            abChain[step.group] = true;
            // After the first failure the group's remaining chain steps are skipped, while
            // optional and mark steps still run. Values stored before the failure stay in the
            // body.
            if (abBroken[step.group])
                continue;
        }
        uint32_t dwResult;
        if (step.member != nullptr)
            dwResult = archive.Serialize(*step.member(self));
        else
            dwResult = ReadAttribute(archive.GetCurrentElement(), step, StepField(step, view));
        if (dwResult == 0)
        {
            // A mark sets its group's flag at once, so one success is enough whatever the other
            // steps do.
            if (step.role == CFG_MARK && step.group < dwFlags)
                *FlagAt(desc, view, step.group) = 1;
        }
        else if (step.role == CFG_CHAIN)
            abBroken[step.group] = true;
    }

    const bool bComplete = abChain[0] && !abBroken[0];
    // Only a complete chain of group 0 brings the member bodies into this record's body; otherwise
    // those ranges keep what the reset left.
    if (bComplete)
    {
        uint8_t* pBody = static_cast<uint8_t*>(view.body);
        for (uint32_t i = 0; i < desc.copyCount; ++i)
            memcpy(pBody + desc.copies[i].offset, desc.copies[i].memberBody(self), desc.copies[i].size);
    }
    for (uint32_t g = 0; g < dwFlags; ++g)
    {
        // A broken chain clears nothing here. Its flag reads 0 because of the reset, unless a mark
        // in the same group set it.
        if (abChain[g] && !abBroken[g])
            *FlagAt(desc, view, g) = 1;
    }
    if (desc.hook != nullptr)
        desc.hook(self, CFG_STAGE_DECODED, true, bComplete);
}

void Encode(CSerializeXML& archive, const CfgRecordDesc& desc, IPacketBase& self, const CfgRecordView& view)
{
    const uint32_t dwFlags = FlagCount(desc);
    // A flagged record whose first flag is not exactly 1 writes nothing and calls no encoding
    // hook. A record without flags is always written.
    if (dwFlags > 0 && *FlagAt(desc, view, 0) != 1)
        return;
    const uint8_t* pBody = static_cast<const uint8_t*>(view.body);
    // The reverse of the copies in Decode. It must come before the steps, which serialize the
    // members and would otherwise write their old values.
    for (uint32_t i = 0; i < desc.copyCount; ++i)
        memcpy(desc.copies[i].memberBody(self), pBody + desc.copies[i].offset, desc.copies[i].size);
    if (desc.hook != nullptr)
        desc.hook(self, CFG_STAGE_ENCODING, false, true);
    for (uint32_t i = 0; i < desc.stepCount; ++i)
    {
        const CfgStep& step = desc.steps[i];
        if ((step.direction & CFG_ENCODE) == 0)
            continue;
        // Later groups depend on their own flags. Group 0 was tested on entry, and a group without
        // a flag is written unconditionally.
        if (step.group != 0 && step.group < dwFlags && *FlagAt(desc, view, step.group) != 1)
            continue;
        if (step.member != nullptr)
            archive.Serialize(*step.member(self));
        else
            WriteAttribute(archive.GetCurrentElement(), step, StepField(step, view));
    }
}
} // namespace

// Returns 0 on every path, even in a bad mode or after a broken chain, so callers learn the
// outcome from the record's flags. The begin hook runs before any reset.
uint32_t CfgSerialize(CSerializeXML& archive, const CfgRecordDesc& desc, IPacketBase& self, const CfgRecordView& view)
{
    const bool bDecode = archive.IsDecode();
    if (!bDecode && !archive.IsEncode())
    {
        if (desc.logBadMode)
            ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, desc.serializeName, __LINE__, "Failed");
        return 0;
    }
    if (desc.hook != nullptr)
        desc.hook(self, CFG_STAGE_BEGIN, bDecode, false);
    if (bDecode)
        Decode(archive, desc, self, view);
    else
        Encode(archive, desc, self, view);
    return 0;
}

void CfgWipe(void* pBytes, size_t nSize)
{
    explicit_bzero(pBytes, nSize);
}

void CfgInitMembers(const CfgRecordDesc& desc, IPacketBase& self)
{
    for (uint32_t i = 0; i < desc.stepCount; ++i)
    {
        const CfgStep& step = desc.steps[i];
        // A step without a name leaves the member's own caption in place.
        if (step.member != nullptr && step.name != nullptr)
            step.member(self)->SetCaption(step.name);
    }
}

// Copies members only, not the body. Taking decode steps alone means a member listed once for each
// direction is assigned once.
void CfgAssignMembers(const CfgRecordDesc& desc, IPacketBase& target, const IPacketBase& source)
{
    for (uint32_t i = 0; i < desc.stepCount; ++i)
    {
        const CfgStep& step = desc.steps[i];
        if (step.assign != nullptr && (step.direction & CFG_DECODE) != 0)
            step.assign(target, source);
    }
}
} // namespace ZEP_CmdPacket
