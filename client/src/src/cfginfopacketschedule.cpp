// Week schedule, work mode and time records, and the recording schedule.
#include <cstring>

#include "cfginfopacket.h"

namespace ZEP_CmdPacket
{
namespace
{
constexpr uint32_t SCHEDULE_DAYS = 7;
constexpr uint32_t SCHEDULE_SLOTS = 48;
// 7 * 48 = 336 characters, without the terminator. The scratch text therefore needs at least 337,
// because encoding writes a zero at index 336.
constexpr uint32_t SCHEDULE_TEXT = SCHEDULE_DAYS * SCHEDULE_SLOTS;

// "SetType" holds one character per slot: the slot's value plus '0'. A position
// past the end of a short or missing text gives 0.
void ScheduleHook(IPacketBase& self, ECfgStage eStage, bool, bool)
{
    // The cast relies on this hook being installed for CPacketTimeSchedule alone. The completeness
    // argument is ignored, so the slots are rewritten after a partial decode as well.
    CPacketTimeSchedule& record = static_cast<CPacketTimeSchedule&>(self);
    char* pszText = record.m_Scratch.SetType;
    if (eStage == CFG_STAGE_BEGIN)
    {
        // Without this, a decode that finds no "SetType" would convert the text of an earlier run;
        // with it, the slots become 0.
        memset(pszText, 0, sizeof(record.m_Scratch.SetType));
    }
    else if (eStage == CFG_STAGE_DECODED)
    {
        // The scan stops at 336 characters, so a longer text is cut and a missing terminator does
        // no harm.
        const size_t nLength = strnlen(pszText, SCHEDULE_TEXT);
        // Days follow one another in the text: character 50 belongs to day 1, slot 2. '3' is
        // stored as 3. Characters are not checked, and one below '0' wraps: a space, 32 - 48 =
        // -16, is stored as 240.
        for (uint32_t i = 0; i < SCHEDULE_TEXT; ++i)
            record.m_Body.Slot[i / SCHEDULE_SLOTS][i % SCHEDULE_SLOTS] =
                i < nLength ? static_cast<uint8_t>(pszText[i] - '0') : 0;
    }
    else
    {
        // Undoes the decode, wrapped values included: 240 is taken as -16, and -16 + 48 gives the
        // space back. Values 0 to 9 come out as digits, while 10 becomes ':'.
        for (uint32_t i = 0; i < SCHEDULE_TEXT; ++i)
            pszText[i] = static_cast<char>(static_cast<int8_t>(record.m_Body.Slot[i / SCHEDULE_SLOTS][i % SCHEDULE_SLOTS]) + '0');
        pszText[SCHEDULE_TEXT] = '\0';
    }
}
} // namespace

const CfgRecordDesc& CPacketTimeSchedule::Desc()
{
    using B = tagTimeScheduleBody;
    using S = tagTimeScheduleScratch;
    // SetType is moved to and from the scratch area, where ScheduleHook converts it; the Slot
    // table itself has no step. The template argument carries the full array size, terminator
    // included.
    static constexpr CfgStep kSteps[] = {
        CfgAttribute<char[sizeof(S::SetType)]>("SetType", offsetof(S, SetType), CFG_CHAIN, CFG_BOTH, 0,
                                               CFG_SPACE_SCRATCH),
        KST_CFG_ATTR(B, State, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketTimeSchedule), kSteps).Hook(ScheduleHook);
    return kDesc;
}

const CfgRecordDesc& CPacketWorkMode::Desc()
{
    using B = tagWorkModeBody;
    static constexpr CfgStep kSteps[] = {KST_CFG_ATTR(B, WorkMode, CFG_CHAIN)};
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketWorkMode), kSteps);
    return kDesc;
}

const CfgRecordDesc& CPacketTime::Desc()
{
    using B = tagTimeBody;
    // The six parts are carried as they come, with no check that they form a real date. This is
    // the one record here whose descriptor is marked Unflagged.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_ATTR(B, Year, CFG_CHAIN),   KST_CFG_ATTR(B, Month, CFG_CHAIN),  KST_CFG_ATTR(B, Day, CFG_CHAIN),
        KST_CFG_ATTR(B, Hour, CFG_CHAIN),   KST_CFG_ATTR(B, Minute, CFG_CHAIN), KST_CFG_ATTR(B, Second, CFG_CHAIN),
    };
    static constexpr CfgRecordDesc kDesc = MakeCfgDesc(KST_CFG_NAME(CPacketTime), kSteps).Unflagged();
    return kDesc;
}

// The name is the record's own: at most 31 characters, always terminated.
uint32_t CPacketTime::SetCaption(const char* pszCaption)
{
    // A null caption is refused with 1 and the current name stays; 0 means the name was replaced.
    if (pszCaption == nullptr)
        return 1;
    // Leaves one byte for the terminator, so a caption of 40 characters keeps its first 31. The
    // cut counts bytes and can fall inside a multi-byte character.
    const size_t nCopy = strnlen(pszCaption, NAME_SIZE - 1);
    memcpy(m_acName, pszCaption, nCopy);
    m_acName[nCopy] = '\0';
    return 0;
}

uint32_t CPacketTime::GetCaption(const char** ppszCaption)
{
    // The result is a pointer into the record, not a copy: it shows later changes by SetCaption
    // and must not be used after the record is gone.
    if (ppszCaption == nullptr)
        return 1;
    *ppszCaption = m_acName;
    return 0;
}

const CfgRecordDesc& CPacketRecordCtlState::Desc()
{
    using C = CPacketRecordCtlState;
    // Valid once the CtlState part was read.
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, CtlState, "CtlState", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketRecordCtlState), kSteps).Fixed("RecordCtlState").Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketRecordStream::Desc()
{
    using C = CPacketRecordStream;
    // Same form as the control state record, with Stream as the part that marks.
    static constexpr CfgStep kSteps[] = {KST_CFG_MEMBER(C, Stream, "Stream", CFG_MARK)};
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketRecordStream), kSteps).Fixed("RecordStream").Reset(CFG_RESET_FLAGS);
    return kDesc;
}

const CfgRecordDesc& CPacketRecordSchedule::Desc()
{
    using C = CPacketRecordSchedule;
    // Each of the three parts marks on its own, so a schedule with nothing but recording times is
    // valid. RecordTime is named by its step, the other two by their own descriptors.
    static constexpr CfgStep kSteps[] = {
        KST_CFG_MEMBER(C, RecordTime, "RecordTime", CFG_MARK),
        KST_CFG_MEMBER(C, RecordCtlState, nullptr, CFG_MARK),
        KST_CFG_MEMBER(C, RecordStream, nullptr, CFG_MARK),
    };
    static constexpr CfgRecordDesc kDesc =
        MakeCfgDesc(KST_CFG_NAME(CPacketRecordSchedule), kSteps).Fixed("RecordSchedule").Reset(CFG_RESET_FLAGS);
    return kDesc;
}
} // namespace ZEP_CmdPacket
