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

// ReleaseFreeHeap after the tree of a large document is gone, at most once in
// kDocumentTrimMs: a trim reaches every arena, so one covers the documents of every
// login since the last, and a login that reads large documents back to back pays for
// a few of them, not for each.
void ReleaseFreeHeapAfterDocument();

// The size of a document from which on the tree it leaves behind is given back.
constexpr size_t kLargeDocumentBytes = 64 * 1024;
constexpr uint32_t kDocumentTrimMs = 250;

} // namespace ZEP_System
