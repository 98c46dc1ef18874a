// The heap's free pages handed back to the system. glibc keeps the memory that a
// thread's arena has freed (a document tree parsed on a receive thread, the records of a
// login) resident until the arena is trimmed; with a receive thread per login that is
// an arena per login. The library trims after work that freed much (a large document's
// tree, a logout) and at its stop.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ZEP_System {

// Trims every arena of the process (malloc_trim). One trim runs at a time: a call made
// while another runs returns at once, since that one gives back the same pages.
void ReleaseFreeHeap();

// ReleaseFreeHeap at most once in kTrimPeriodMs, for work that repeats (the tree of a
// large document gone, a logout): a trim reaches every arena, so one covers what every
// login freed since the last, and a login that reads large documents back to back, or a
// host that logs out of many devices at once, pays for a few trims, not for each.
void ReleaseFreeHeapAtMostPeriodically();

// The size of a document from which on the tree it leaves behind is given back.
constexpr size_t kLargeDocumentBytes = 64 * 1024;
constexpr uint32_t kTrimPeriodMs = 250;

} // namespace ZEP_System
