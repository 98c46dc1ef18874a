// The library's one log facility: every failure is logged where it happens.
#pragma once
#include <cstdint>

namespace ZEP_System {

// Standard output, debugger output and the console peer.
uint32_t Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Standard output and debugger output only (lines that carry a system error code).
uint32_t TraceLocal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The console peer only.
uint32_t ConsoleTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Unformatted bytes to the console peer: the text with its terminating zero.
uint32_t ConsoleWriteString(const char* text);
uint32_t ConsoleWrite(const void* data, uint32_t length);

// Linux has no debugger output; a hook lets a test (or a debugging session) see that sink.
using DebugOutputHook = void (*)(const char* line);
void SetDebugOutputHook(DebugOutputHook hook);

// The qualified name of a function without return type and parameters, template
// arguments filled in from the compiler's "[with ...]" list.
class CFuncName {
public:
    explicit CFuncName(const char* pretty) noexcept;
    const char* c_str() const noexcept { return m_acName; }

private:
    char m_acName[512];
};

} // namespace ZEP_System

#define KST_FUNC (::ZEP_System::CFuncName(__PRETTY_FUNCTION__).c_str())

// The system's standard line formats.
#define KST_TRACE_WORD(word) \
    ::ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, KST_FUNC, __LINE__, (word))
#define KST_FAILED() KST_TRACE_WORD("Failed")
#define KST_WARNING() KST_TRACE_WORD("Warning")
#define KST_TRACE_U32(n) \
    ::ZEP_System::Trace("[Velmarkit] %s %s %d %u.\n", __FILE__, KST_FUNC, __LINE__, static_cast<unsigned>(n))
#define KST_SYSERR(err) \
    ::ZEP_System::TraceLocal("[Brannock] %s %s %d Failed syserr:%d\n", __FILE__, KST_FUNC, __LINE__, static_cast<int>(err))
#define KST_SOCKERR(sock, err)                                                                       \
    ::ZEP_System::TraceLocal("[Brannock] %s %s %d Failed:%d syserr:%d\n", __FILE__, KST_FUNC, __LINE__, \
                             static_cast<int>(sock), static_cast<int>(err))
