// The alarm area of the configuration translation: the alarm configuration and the
// per-trigger exception handling table (get 117, set 118), and the video menu (get
// 119, set 120), with their host forms (kestrioncfgalarm.h).
#include <cstddef>

#include "cfginfopacket.h"
#include "cfginfopacketalarm.h"
#include "cfginfopacketexception.h"
#include "cfginfotranslation.h"
#include "cfginfotranslationblocks.h"
#include "kestrion.h"

namespace ZEP_CmdPacket {
namespace {

// ---- the shared blocks ---------------------------------------------------------------------

static_assert(sizeof(tagTimeScheduleBody) == sizeof(KestrionCfgSchedule), "schedule block");
// The handling block is copied with a single length taken from the host's struct, so both sides
// must be the same size. A member added to one side only stops the build here. Equal size says
// nothing about order, so members also have to keep the same order on both sides.
static_assert(sizeof(tagHandleExceptionBody) == sizeof(KestrionCfgHandling), "handling block");
constexpr CfgHostField kScheduleFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgSchedule))};
KST_CFG_FORM(kFormSchedule, CPacketTimeSchedule, sizeof(KestrionCfgSchedule), kScheduleFields);
constexpr CfgHostField kHandlingFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgHandling))};
// Offset 0 of this form is the start of the handling block, not of the entry around it. Alarm
// inputs and system exceptions each nest it at their own Handling offset, so a change to its
// fields reaches both.
KST_CFG_FORM(kFormHandling, CPacketHandleException, sizeof(KestrionCfgHandling), kHandlingFields);

// A name block: every part but its two reserved bytes.
static_assert(offsetof(tagAliasName_1Body, CharSet) == offsetof(KestrionCfgNameBlock, CharSet) &&
                  offsetof(tagAliasName_1Body, Lattice) == offsetof(KestrionCfgNameBlock, Lattice),
              "a name's numbers and lattice lie as the host's");
constexpr CfgHostField kFontFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(tagFontInfoBody))};
KST_CFG_FORM(kFormFont, CPacketFontInfo, sizeof(tagFontInfoBody), kFontFields);
// The third block is one run from CharSet to the end of Lattice. Its length is the host distance
// between the two plus the size of Lattice, and it is right for the packet's body only because the
// assertion above pins both members to equal offsets. Name is given an offset for each side, so it
// does not depend on that assertion.
constexpr CfgHostField kNameFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_BLOCK(offsetof(KestrionCfgNameBlock, Name), offsetof(tagAliasName_1Body, Name),
                       sizeof(tagAliasName_1Body::Name)),
    KST_CFG_HOST_BLOCK(offsetof(KestrionCfgNameBlock, CharSet), offsetof(tagAliasName_1Body, CharSet),
                       offsetof(KestrionCfgNameBlock, Lattice) - offsetof(KestrionCfgNameBlock, CharSet) +
                           sizeof(tagAliasName_1Body::Lattice)),
    KST_CFG_HOST_RECORD(CPacketAliasName_1, FontInfo, offsetof(KestrionCfgNameBlock, FontValid), kFormFont),
};
KST_CFG_FORM(kFormName, CPacketAliasName_1, sizeof(KestrionCfgNameBlock), kNameFields);

// ---- the alarm configuration ----------------------------------------------------------------

constexpr CfgHostField kAlarmInFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, sizeof(tagAlarmInChannelBody)),
    KST_CFG_HOST_RECORD(CPacketAlarmInChannel, HandleException, offsetof(KestrionCfgAlarmIn, Handling), kFormHandling),
    KST_CFG_HOST_RECORD(CPacketAlarmInChannel, AlarmInChannelTime, offsetof(KestrionCfgAlarmIn, Schedule),
                        kFormSchedule),
};
// The size given here is that of a whole host entry, handling and schedule included. kFormAlarm
// uses the same sizeof as the step between entries, so the schedule of input 3 lies 3 *
// sizeof(KestrionCfgAlarmIn) + offsetof(Schedule) past the start of AlarmIn.
KST_CFG_FORM(kFormAlarmIn, CPacketAlarmInChannel, sizeof(KestrionCfgAlarmIn), kAlarmInFields);

// An output carries a schedule but no handling block, unlike an input.
constexpr CfgHostField kAlarmOutFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, sizeof(tagAlarmOutChannelBody)),
    KST_CFG_HOST_RECORD(CPacketAlarmOutChannel, AlarmOutChannelTime, offsetof(KestrionCfgAlarmOut, Schedule),
                        kFormSchedule),
};
KST_CFG_FORM(kFormAlarmOut, CPacketAlarmOutChannel, sizeof(KestrionCfgAlarmOut), kAlarmOutFields);

// A system exception is the reverse of an output: it nests a handling block and has no schedule.
constexpr CfgHostField kSystemExceptionFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, sizeof(tagSystemExceptionBody)),
    KST_CFG_HOST_RECORD(CPacketSystemException, HandleException, offsetof(KestrionCfgSystemException, Handling),
                        kFormHandling),
};
KST_CFG_FORM(kFormSystemException, CPacketSystemException, sizeof(KestrionCfgSystemException), kSystemExceptionFields);

// The host keeps the work mode as loose members of KestrionCfgAlarm, so its size is measured as
// the distance from its valid word to the next block's. A longer body would be copied over
// CapturePicValid, and a shorter one would leave the last members uncopied.
static_assert(sizeof(tagWorkModeBody) == offsetof(KestrionCfgAlarm, CapturePicValid) - offsetof(KestrionCfgAlarm, WorkModeValid),
              "work mode block");
// The picture block is measured in the same way and ends where the AlarmIn array begins. Members
// inserted between the two on the host side break this check.
static_assert(sizeof(tagAlarmCapturePicBody) == offsetof(KestrionCfgAlarm, AlarmIn) - offsetof(KestrionCfgAlarm, CapturePicValid),
              "alarm picture block");
constexpr CfgHostField kWorkModeFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(tagWorkModeBody))};
KST_CFG_FORM(kFormWorkMode, CPacketWorkMode, sizeof(tagWorkModeBody), kWorkModeFields);
constexpr CfgHostField kCapturePicFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(tagAlarmCapturePicBody))};
KST_CFG_FORM(kFormCapturePic, CPacketAlarmCapturePic, sizeof(tagAlarmCapturePicBody), kCapturePicFields);

// The arrays of plain alias names have no place in the host's form.
constexpr CfgHostField kAlarmFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, 4),
    KST_CFG_HOST_RECORD(CPacketAlarmCfg, WorkMode, offsetof(KestrionCfgAlarm, WorkModeValid), kFormWorkMode),
    KST_CFG_HOST_RECORD(CPacketAlarmCfg, AlarmCapturePic, offsetof(KestrionCfgAlarm, CapturePicValid), kFormCapturePic),
    KST_CFG_HOST_ARRAY(CPacketAlarmCfg, AlarmInArray, offsetof(KestrionCfgAlarm, AlarmIn), kFormAlarmIn, 16,
                       sizeof(KestrionCfgAlarmIn)),
    KST_CFG_HOST_ARRAY(CPacketAlarmCfg, AlarmOutArray, offsetof(KestrionCfgAlarm, AlarmOut), kFormAlarmOut, 8,
                       sizeof(KestrionCfgAlarmOut)),
    KST_CFG_HOST_ARRAY(CPacketAlarmCfg, SystemExceptionArray, offsetof(KestrionCfgAlarm, SystemException),
                       kFormSystemException, 8, sizeof(KestrionCfgSystemException)),
    KST_CFG_HOST_ARRAY(CPacketAlarmCfg, AlarmInAlias_1, offsetof(KestrionCfgAlarm, AlarmInName), kFormName, 16,
                       sizeof(KestrionCfgNameBlock)),
    KST_CFG_HOST_ARRAY(CPacketAlarmCfg, AlarmOutAlias_1, offsetof(KestrionCfgAlarm, AlarmOutName), kFormName, 8,
                       sizeof(KestrionCfgNameBlock)),
};
// Names are held in arrays beside the entries, not inside them, with the same counts: 16 for
// inputs and 8 for outputs. A change to one count needs the same change in its partner and in the
// host's struct.
KST_CFG_FORM(kFormAlarm, CPacketAlarmCfg, sizeof(KestrionCfgAlarm), kAlarmFields);

// ---- the exception handling table -----------------------------------------------------------

// A trigger's four lists of numbers lie in the record as 32 consecutive values each;
// each is reached as a form of its own over the same record.
#define KST_LIST_FORM(LIST)                                                                                        \
    void* List##LIST(IPacketBase& record) { return &static_cast<CPacketHandleExceptionMulti&>(record).LIST[0]; }     \
    constexpr CfgHostField kList##LIST##Fields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgTrigger::LIST))};   \
    constexpr CfgHostForm kFormList##LIST{#LIST, sizeof(KestrionCfgTrigger::LIST), &List##LIST, kList##LIST##Fields, 1}
// Each use defines a getter, a one-block field list and a form, here ListRM, kListRMFields and
// kFormListRM. The getter returns the address of the first value instead of the record's body, so
// the block's offset 0 is value 0. Its static_cast is unchecked, so the form may be used only on a
// CPacketHandleExceptionMulti.
KST_LIST_FORM(RM);
KST_LIST_FORM(SM);
KST_LIST_FORM(AM);
KST_LIST_FORM(MM);
#undef KST_LIST_FORM

// A nested field needs a function that yields the record its form works on. The lists belong to
// the trigger record itself, so this hands back the same object and ignores the index. That also
// meets the list getters' need for a trigger record.
IPacketBase* SameRecord(IPacketBase& record, uint32_t) { return &record; }

// The length is the host entry's size, so the packet record's body must be at least that long and
// laid out alike.
constexpr CfgHostField kPTZHandleFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgPTZHandle))};
KST_CFG_FORM(kFormPTZHandle, CPacketPTZHandleChannelExceptionMulti, sizeof(KestrionCfgPTZHandle), kPTZHandleFields);

// Only the item values travel, never the arrays' own marks.
constexpr CfgHostField kTriggerFields[] = {
    KST_CFG_HOST_BLOCK(0, 0, sizeof(tagHandleExceptionMultiBody)),
    CfgHostMember(offsetof(KestrionCfgTrigger, RM), &SameRecord, &kFormListRM),
    CfgHostMember(offsetof(KestrionCfgTrigger, SM), &SameRecord, &kFormListSM),
    CfgHostMember(offsetof(KestrionCfgTrigger, AM), &SameRecord, &kFormListAM),
    KST_CFG_HOST_ARRAY(CPacketHandleExceptionMulti, PTZHandle, offsetof(KestrionCfgTrigger, PTZHandle), kFormPTZHandle,
                       CPacketHandleExceptionMulti::ITEM_COUNT, sizeof(KestrionCfgPTZHandle)),
    CfgHostMember(offsetof(KestrionCfgTrigger, MM), &SameRecord, &kFormListMM),
};
// The fields need not follow the host's order, because each names its own offset. The size doubles
// as the step between triggers in kExceptionFields.
KST_CFG_FORM(kFormTrigger, CPacketHandleExceptionMulti, sizeof(KestrionCfgTrigger), kTriggerFields);

// A get writes 1 into the first word whatever the decode gave; a set takes it as
// the table's valid flag.
constexpr CfgHostField kExceptionFields[] = {
    KST_CFG_HOST_FIXED(0, 1),
    KST_CFG_HOST_BLOCK(0, 0, 4, CFG_WAY_SET),
    KST_CFG_HOST_ARRAY(CPacketAllExceptionHandler, Trg, offsetof(KestrionCfgExceptionHandler, Trigger), kFormTrigger,
                       CPacketAllExceptionHandler::TRIGGER_COUNT, sizeof(KestrionCfgTrigger)),
};
// Two fields share the first word: the fixed 1 and the block limited to the set direction.
// Dropping that limit would put the decoded flag and the fixed value in the same place on a get.
KST_CFG_FORM(kFormExceptionHandler, CPacketAllExceptionHandler, sizeof(KestrionCfgExceptionHandler), kExceptionFields);

// ---- the video menu --------------------------------------------------------------------------

static_assert(sizeof(tagVedioCfgBody) == sizeof(KestrionCfgVedio), "video menu block");
constexpr CfgHostField kVedioFields[] = {KST_CFG_HOST_BLOCK(0, 0, sizeof(KestrionCfgVedio))};
KST_CFG_FORM(kFormVedio, CPacketVedioCfg, sizeof(KestrionCfgVedio), kVedioFields);

// ---- rows ------------------------------------------------------------------------------------

constexpr CfgRow kRows[] = {
    KST_CFG_ROW_STATIC(117, 118, CFG_SELECTOR_ALL, CFG_STATIC_ALARM_CFG, nullptr, kFormAlarm),
    KST_CFG_ROW_LOCAL(117, 118, 0x20, CPacketAllExceptionHandler, nullptr, kFormExceptionHandler),
    KST_CFG_ROW_STATIC(119, 120, CFG_SELECTOR_ALL, CFG_STATIC_VEDIO_CFG, nullptr, kFormVedio),
};

// Each static id used in kRows needs its record class here. The exception table has no entry
// because its row is local and names the class directly.
constexpr CfgStaticDef kStatics[] = {
    KST_CFG_STATIC(CFG_STATIC_ALARM_CFG, CPacketAlarmCfg),
    KST_CFG_STATIC(CFG_STATIC_VEDIO_CFG, CPacketVedioCfg),
};

} // namespace

// These copies give forms from the unnamed namespace a name outside it. A constexpr at namespace
// scope has internal linkage unless an earlier declaration made it extern, so other files can use
// them only through such a declaration in an included header. The field arrays they refer to have
// static storage and outlive any use.
constexpr CfgHostForm g_CfgFormSchedule = kFormSchedule;
constexpr CfgHostForm g_CfgFormHandling = kFormHandling;
constexpr CfgHostForm g_CfgFormWorkMode = kFormWorkMode;
constexpr CfgHostForm g_CfgFormName = kFormName;
constexpr CfgHostForm g_CfgFormExceptionHandler = kFormExceptionHandler;

// This must stay outside the unnamed namespace, since CfgAreas() refers to g_CfgAreaAlarm through
// an extern declaration. The name has to match the X(Alarm) line in cfginfotranslationareas.cpp,
// or the program does not link.
KST_CFG_AREA_DEFINE(Alarm, kRows, kStatics);

} // namespace ZEP_CmdPacket
