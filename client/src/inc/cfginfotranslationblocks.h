// Host forms that the forms of several configuration areas hold: the week schedule,
// the alarm handling, the work mode, the name with its lattice and font, and the
// per-trigger exception handling table. They are defined with the alarm area
// (cfginfotranslationalarm.cpp).
#pragma once

#include "cfginfotranslation.h"

namespace ZEP_CmdPacket {

extern const CfgHostForm g_CfgFormSchedule;         // CPacketTimeSchedule, KestrionCfgSchedule
extern const CfgHostForm g_CfgFormHandling;         // CPacketHandleException, KestrionCfgHandling
extern const CfgHostForm g_CfgFormWorkMode;         // CPacketWorkMode, its valid word and "WorkMode"
extern const CfgHostForm g_CfgFormName;             // CPacketAliasName_1, KestrionCfgNameBlock
extern const CfgHostForm g_CfgFormExceptionHandler; // CPacketAllExceptionHandler, KestrionCfgExceptionHandler

} // namespace ZEP_CmdPacket
