// The crash dump: while it is switched on, a fatal signal that nothing else handles
// leaves a report file "CorvaneUnit_yyyymmdd_hhmmss.dmp" in the host program's folder.
#pragma once

#include <cstdint>

#include "platformcrash.h"

namespace ZEP_System {

// The filter: 1 once a dump file was created (the process then ends as handled),
// 0 when it could not be created (the system's own handling goes on).
int32_t CrashDumpFilter(const PlatformCrashInfo* info);
// 0, or 1 when the filter is already installed.
uint32_t SetCrashDumpFilter();
// 0, or 1 when it is not installed; puts back what was in force before.
uint32_t ResetCrashDumpFilter();

} // namespace ZEP_System
