/*
 * Sends formatted log lines to standard output, a debug hook and the remote console, and cuts
 * readable function names out of compiler signatures. Trace uses all three outputs, TraceLocal
 * leaves out the console, and ConsoleTrace uses the console alone. Console output passes through
 * ConsoleSend, where a flag kept for each thread stops a line logged during a send from starting
 * another. CFuncName works on its own, using ParseBindings to put real template arguments in place
 * of parameter names.
 */
#include "trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <atomic>

#include "globalobject.h"
#include "commandrpcserver.h"

namespace ZEP_System {
namespace {

// Includes the terminator, so a formatted line is cut at 1023 characters.
constexpr size_t kLineSize = 1024;

std::atomic<DebugOutputHook> g_debugHook{nullptr};

// A line logged by the console's own send path must not wait for the lock its
// thread already holds.
thread_local bool t_inConsoleSend = false;

void WriteStdout(const char* line)
{
    size_t len = strnlen(line, kLineSize);
    const char* p = line;
    // Saved and put back so that logging does not disturb an errno the caller has yet to read.
    int saved = errno;
    while (len > 0) {
        // A write may take only part of the line, so the loop moves on by what was accepted. It
        // retries after a signal and gives up on other errors, dropping the rest of the line.
        ssize_t n = ::write(STDOUT_FILENO, p, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    errno = saved;
}

void WriteDebugger(const char* line)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // changes the hook. Acquire pairs with the release in SetDebugOutputHook.
    DebugOutputHook hook = g_debugHook.load(std::memory_order_acquire);
    if (hook != nullptr)
        hook(line);
}

uint32_t ConsoleSend(const void* data, uint32_t length)
{
    // A nested line is refused with 1 and not queued. When it came from Trace, standard output and
    // the hook already have it.
    if (t_inConsoleSend)
        return 1;
    CZEP_GlobalObject* global = GetGlobalObjectIfBuilt();
    if (global == nullptr)
        return 1; // no console can have a peer before the global object exists
    // The console's own send lock orders the lines with every change of its peer.
    t_inConsoleSend = true;
    uint32_t result = global->GetCommandRPCServer().Send(data, length);
    t_inConsoleSend = false;
    return result;
}

} // namespace

void SetDebugOutputHook(DebugOutputHook hook)
{
    // Passing null turns the hook off. A call that loaded the old pointer just before may still
    // run it.
    g_debugHook.store(hook, std::memory_order_release);
}

uint32_t Trace(const char* format, ...)
{
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    // The line is formatted once into a local buffer and all three outputs share it, so threads do
    // not overwrite each other's text.
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    line[kLineSize - 1] = '\0';
    WriteStdout(line);
    WriteDebugger(line);
    // The console result is ignored: Trace returns 0 even when no console took the line.
    ConsoleWriteString(line);
    return 0;
}

uint32_t TraceLocal(const char* format, ...)
{
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    line[kLineSize - 1] = '\0';
    WriteStdout(line);
    WriteDebugger(line);
    // No ConsoleSend here, so this call touches neither the global object nor the console's lock.
    return 0;
}

uint32_t ConsoleTrace(const char* format, ...)
{
    char line[kLineSize];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    line[kLineSize - 1] = '\0';
    ConsoleWriteString(line);
    return 0;
}

uint32_t ConsoleWriteString(const char* text)
{
    if (text == nullptr)
        return 1;
    // The terminator is sent too: "ok" goes out as 3 bytes.
    uint32_t length = static_cast<uint32_t>(strlen(text)) + 1;
    return ConsoleSend(text, length);
}

uint32_t ConsoleWrite(const void* data, uint32_t length)
{
    if (data == nullptr)
        return 1;
    return ConsoleSend(data, length);
}

// ---------------------------------------------------------------------------
// Function names

namespace {

// Both pointers lead into the signature string and are not terminated, so use them with their
// lengths and only while that string lives.
struct Binding {
    const char* name;
    size_t nameLen;
    const char* value;
    size_t valueLen;
};

bool IsIdentChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Parses "[with T = X; int N = 1; ...]" into name/value pairs.
size_t ParseBindings(const char* with, Binding* out, size_t max)
{
    // For "T = int; int N = 3]" the pairs are T with int and N with 3: the name is the identifier
    // just before " = ", which drops the type in front of N.
    size_t count = 0;
    const char* p = with;
    while (*p != '\0' && *p != ']' && count < max) {
        while (*p == ' ' || *p == ';')
            ++p;
        const char* eq = strstr(p, " = ");
        if (eq == nullptr)
            break;
        const char* nameEnd = eq;
        const char* nameBegin = nameEnd;
        while (nameBegin > p && IsIdentChar(nameBegin[-1]))
            --nameBegin;
        const char* v = eq + 3;
        int depth = 0;
        const char* q = v;
        while (*q != '\0') {
            if (*q == '<' || *q == '(' || *q == '[')
                ++depth;
            else if (*q == '>' || *q == ')')
                --depth;
            else if (*q == ']') {
                // A closing bracket ends the list only at depth 0. In "char [4]" it merely closes
                // the bracket opened inside the value.
                if (depth == 0)
                    break;
                --depth;
            } else if (*q == ';' && depth == 0)
                break;
            ++q;
        }
        out[count++] = Binding{nameBegin, static_cast<size_t>(nameEnd - nameBegin), v, static_cast<size_t>(q - v)};
        p = q;
    }
    return count;
}

} // namespace

// Turns "uint32_t ns::A<T>::Run(int) [with T = int]" into "ns::A<int>::Run": find the parameter
// list, walk back to the return type, then copy with the bindings filled in. A null input gives an
// empty name.
CFuncName::CFuncName(const char* pretty) noexcept
{
    m_acName[0] = '\0';
    if (pretty == nullptr)
        return;
    const char* with = strstr(pretty, " [with ");
    size_t total = with != nullptr ? static_cast<size_t>(with - pretty) : strlen(pretty);

    // Find the parameter list: the last '(' at template depth 0 that is not part of
    // "operator()".
    const char* begin = pretty;
    const char* end = pretty + total;
    const char* paren = nullptr;
    int depth = 0;
    for (const char* p = begin; p < end; ++p) {
        if (*p == '<') {
            // The signs in operator names such as operator<, operator<< and operator-> are not
            // template brackets and must not change the depth.
            if (p >= begin + 8 && strncmp(p - 8, "operator", 8) == 0)
                continue;
            if (p >= begin + 9 && strncmp(p - 9, "operator<", 9) == 0)
                continue;
            ++depth;
        } else if (*p == '>') {
            if (p >= begin + 8 && strncmp(p - 8, "operator", 8) == 0)
                continue;
            if (p >= begin + 9 && (strncmp(p - 9, "operator>", 9) == 0 || strncmp(p - 9, "operator-", 9) == 0))
                continue;
            if (depth > 0)
                --depth;
        } else if (*p == '(' && depth == 0) {
            if (p >= begin + 8 && strncmp(p - 8, "operator", 8) == 0 && p + 1 < end && p[1] == ')') {
                // Steps over the empty pair in "operator()", so the next parenthesis is taken as
                // the parameter list.
                ++p;
                continue;
            }
            paren = p;
            break;
        }
    }
    // Without a parameter list the name runs to the end of the text before the bindings.
    if (paren == nullptr)
        paren = end;
    // Walk back to the blank that ends the return type (at template depth 0).
    const char* nameBegin = begin;
    // Going backwards, '>' opens a level and '<' closes it, so blanks inside template arguments do
    // not end the name.
    depth = 0;
    for (const char* p = paren; p > begin; --p) {
        char c = p[-1];
        if (c == '>')
            ++depth;
        else if (c == '<' && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0) {
            // "operator new", "operator ==" keep their blank
            if (p - begin >= 9 && strncmp(p - 9, "operator ", 9) == 0)
                continue;
            if (p - begin >= 8 && strncmp(p - 8, "operator", 8) == 0)
                continue;
            nameBegin = p;
            break;
        }
    }

    // Parameters beyond the sixteenth keep their names as written.
    Binding bindings[16];
    size_t nb = with != nullptr ? ParseBindings(with + 7, bindings, 16) : 0;

    size_t o = 0;
    const size_t cap = sizeof m_acName - 1;
    for (const char* p = nameBegin; p < paren && o < cap;) {
        // Only whole identifiers are looked up, so a binding for T leaves the T in Type alone.
        if (nb > 0 && IsIdentChar(*p) && (p == nameBegin || !IsIdentChar(p[-1]))) {
            const char* q = p;
            while (q < paren && IsIdentChar(*q))
                ++q;
            size_t len = static_cast<size_t>(q - p);
            const Binding* hit = nullptr;
            for (size_t i = 0; i < nb; ++i) {
                if (bindings[i].nameLen == len && strncmp(bindings[i].name, p, len) == 0) {
                    hit = &bindings[i];
                    break;
                }
            }
            const char* src = hit != nullptr ? hit->value : p;
            size_t srcLen = hit != nullptr ? hit->valueLen : len;
            // The value is copied as it stands and not searched again for parameter names. Output
            // stops at the capacity, so a long name is cut but still terminated.
            for (size_t i = 0; i < srcLen && o < cap; ++i)
                m_acName[o++] = src[i];
            p = q;
            continue;
        }
        m_acName[o++] = *p++;
    }
    m_acName[o] = '\0';
}

} // namespace ZEP_System
