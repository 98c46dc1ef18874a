// The recording schedule area of the configuration translation (get 109, set 110):
// the weekly schedules of 32 channels with their recording control states and
// stream choices, each of those two alone, and the date range of the recordings
// that only a get reads, with their host forms (kestrioncfgschedule.h).
#include <cstddef>
#include <cstring>

#include "cfginfopacket.h"
#include "cfginfopacketdevice.h"
#include "cfginfotranslation.h"
#include "kestrion.h"

namespace ZEP_CmdPacket {
namespace {

// Both assertions protect block copies: the schedule and the time are moved without looking at
// their members, so the sizes must agree and the order of members must be the same on both sides.
static_assert(sizeof(tagTimeScheduleBody) == sizeof(KestrionCfgSchedule), "schedule block");
static_assert(sizeof(tagTimeBody) == sizeof(KestrionCfgTime), "time block");

constexpr CfgHostField kScheduleFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgSchedule))};
KST_CFG_FORM(kFormSchedule, CPacketTimeSchedule, sizeof(KestrionCfgSchedule), kScheduleFields);

constexpr CfgHostField kTimeFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgTime))};
KST_CFG_FORM(kFormTime, CPacketTime, sizeof(KestrionCfgTime), kTimeFields);

// The 32 item values of "CtlState" and "Stream" are array values: the rows' hook
// carries them; the forms carry the valid words.
constexpr CfgHostField kFlagFields[] = {KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, 0)};
// Both forms share one field table, which works because each host structure has its valid word at
// offset 0. The form still states the full host size, although the table describes only that first
// word.
KST_CFG_FORM(kFormCtlState, CPacketRecordCtlState, sizeof(KestrionCfgRecordCtlState), kFlagFields);
KST_CFG_FORM(kFormStream, CPacketRecordStream, sizeof(KestrionCfgRecordStream), kFlagFields);

using HSchedule = KestrionCfgRecordSchedule;
// The two nested records bring over only their valid words through their forms. Their 32 values
// each depend on ScheduleHook, so this form is complete only together with that hook.
constexpr CfgHostField kRecordScheduleFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HSchedule, Valid)),
    KST_CFG_HOST_ARRAY(CPacketRecordSchedule, RecordTime, offsetof(HSchedule, RecordTime), kFormSchedule, 32,
                       sizeof(KestrionCfgSchedule)),
    KST_CFG_HOST_RECORD(CPacketRecordSchedule, RecordCtlState, offsetof(HSchedule, RecordCtlState), kFormCtlState),
    KST_CFG_HOST_RECORD(CPacketRecordSchedule, RecordStream, offsetof(HSchedule, RecordStream), kFormStream),
};
KST_CFG_FORM(kFormRecordSchedule, CPacketRecordSchedule, sizeof(HSchedule), kRecordScheduleFields);

using HTimeInfo = KestrionCfgRecordTimeInfo;
// Both dates use the time form at different host offsets, so the start and the end are kept apart
// by these offsets alone.
constexpr CfgHostField kTimeInfoFields[] = {
    KST_CFG_HOST_NUMBER(tagCfgFlagBody, m_bValid, offsetof(HTimeInfo, Valid)),
    KST_CFG_HOST_RECORD(CPacketRecordTimeInfo, Sta_Date, offsetof(HTimeInfo, Sta_Date), kFormTime),
    KST_CFG_HOST_RECORD(CPacketRecordTimeInfo, End_Date, offsetof(HTimeInfo, End_Date), kFormTime),
};
KST_CFG_FORM(kFormTimeInfo, CPacketRecordTimeInfo, sizeof(HTimeInfo), kTimeInfoFields);

// The 32 values of one array, 4 bytes each from pHost.
void CopyValues(TCfgArray<uint32_t, 32>& values, uint8_t* pHost, bool bGet)
{
    // Value c lies c * 4 bytes after pHost: value 5 fills bytes 20 to 23, and the whole array
    // takes 128 bytes. Copying with memcpy asks for no alignment of the host's buffer.
    for (int32_t c = 0; c < 32; ++c) {
        if (bGet)
            std::memcpy(pHost + c * sizeof(uint32_t), &values[c], sizeof(uint32_t));
        else
            std::memcpy(&values[c], pHost + c * sizeof(uint32_t), sizeof(uint32_t));
    }
}

// Picks the one stage at which the values can move. On a get the record holds them only after it
// has been read, so they go to the host afterwards; on a set they must be in the record before it
// is written. Without a record there is nothing to copy.
bool ValuesStage(const CfgCall& call, ECfgRowStage eStage)
{
    return call.record != nullptr && (call.get ? eStage == CFG_ROW_AFTER : eStage == CFG_ROW_BEFORE);
}

uint8_t* HostOf(CfgCall& call)
{
    return reinterpret_cast<uint8_t*>(call.body.m_acConfig);
}

// Adds to the whole schedule what its form leaves out. The cast relies on the row that names this
// hook, whose static record is a CPacketRecordSchedule.
void ScheduleHook(CfgCall& call, ECfgRowStage eStage)
{
    if (!ValuesStage(call, eStage))
        return;
    CPacketRecordSchedule& record = static_cast<CPacketRecordSchedule&>(*call.record);
    uint8_t* pHost = HostOf(call);
    // Two offsets add up here: where the nested structure starts in the schedule, and where its
    // values start behind the valid word.
    CopyValues(record.RecordCtlState.CtlState,
               pHost + offsetof(HSchedule, RecordCtlState) + offsetof(KestrionCfgRecordCtlState, CtlState), call.get);
    CopyValues(record.RecordStream.Stream,
               pHost + offsetof(HSchedule, RecordStream) + offsetof(KestrionCfgRecordStream, Stream), call.get);
}

// With its own selector the control state is the whole host structure, so the offset of its values
// counts from the start of the buffer and not from a place in HSchedule.
void CtlStateHook(CfgCall& call, ECfgRowStage eStage)
{
    if (ValuesStage(call, eStage))
        CopyValues(static_cast<CPacketRecordCtlState&>(*call.record).CtlState,
                   HostOf(call) + offsetof(KestrionCfgRecordCtlState, CtlState), call.get);
}

void StreamHook(CfgCall& call, ECfgRowStage eStage)
{
    if (ValuesStage(call, eStage))
        CopyValues(static_cast<CPacketRecordStream&>(*call.record).Stream,
                   HostOf(call) + offsetof(KestrionCfgRecordStream, Stream), call.get);
}

// The first three rows are written out in full because they need a hook. Hook, form and record
// class in a row must belong together, since the hooks cast the record without a check.
constexpr CfgRow kRows[] = {
    CfgRow{109, 110, CFG_SELECTOR_ALL, CFG_STATIC_RECORD_SCHEDULE, nullptr, nullptr, &kFormRecordSchedule,
           &ScheduleHook},
    CfgRow{109, 110, 0x1, CFG_STATIC_NONE, &CfgMake<CPacketRecordCtlState>, nullptr, &kFormCtlState, &CtlStateHook},
    CfgRow{109, 110, 0x2, CFG_STATIC_NONE, &CfgMake<CPacketRecordStream>, nullptr, &kFormStream, &StreamHook},
    KST_CFG_ROW_LOCAL(109, 0, 0x4, CPacketRecordTimeInfo, nullptr, kFormTimeInfo),
};

constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_RECORD_SCHEDULE, CPacketRecordSchedule),
};

} // namespace

// The hooks are reached only through the rows handed over here.
KST_CFG_AREA_DEFINE(Schedule, kRows, kStatics);

} // namespace ZEP_CmdPacket
