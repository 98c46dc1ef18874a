#include "compatibledc.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "trace.h"

namespace ZEP_System {

CCompatibleDC::CCompatibleDC() : m_hDC(nullptr), m_hFont(nullptr), m_hPrevFont(nullptr), m_iWidth(0), m_iHeight(0)
{
}

CCompatibleDC::~CCompatibleDC()
{
    m_hDC = nullptr;
    m_hFont = nullptr;
    m_hPrevFont = nullptr;
    m_iWidth = 0;
    m_iHeight = 0;
}

uint32_t CCompatibleDC::Initialize()
{
    if (m_hDC != nullptr) {
        Trace("CCompatibleDC::Initialize The DC Already Init\n");
        // The new context replaces the one held.
        PlatformDeleteDC(m_hDC);
        m_hDC = nullptr;
        m_hFont = nullptr;
        m_hPrevFont = nullptr;
    }
    m_hDC = PlatformCreateCompatibleDC(nullptr);
    if (m_hDC == nullptr) {
        int err = errno;
        KST_SYSERR(err);
        return 1;
    }
    return 0;
}

uint32_t CCompatibleDC::Uninitialize()
{
    if (m_hDC != nullptr) {
        PlatformDeleteDC(m_hDC); // releases the fonts and the surface selected into it
        m_hDC = nullptr;
    }
    m_hFont = nullptr;
    m_hPrevFont = nullptr;
    m_iWidth = 0;
    m_iHeight = 0;
    return 0;
}

uint32_t CCompatibleDC::GetDimension(int32_t* width, int32_t* height) const
{
    if (width != nullptr)
        *width = m_iWidth;
    if (height != nullptr)
        *height = m_iHeight;
    return 0;
}

uint32_t CCompatibleDC::SetTextFont(const LOGFONTA& font)
{
    m_hFont = PlatformCreateFontIndirect(&font);
    if (m_hFont == nullptr) {
        int err = errno;
        KST_SYSERR(err);
        return 1;
    }
    HPLATFORMFONT previous = PlatformSelectFont(m_hDC, m_hFont);
    if (previous == nullptr) {
        int err = errno;
        PlatformDeleteObject(m_hFont);
        m_hFont = nullptr;
        KST_SYSERR(err);
        return 1;
    }
    // Only the context's own font is kept to go back to: a font displaced by a second
    // SetTextFont is gone once it is no longer selected.
    if (m_hPrevFont == nullptr)
        m_hPrevFont = previous;
    // The font stays selected, and held by the context, until the context is deleted.
    PlatformDeleteObject(m_hFont);
    m_hFont = nullptr;
    return 0;
}

uint32_t CCompatibleDC::ResetTextFont()
{
    if (m_hDC != nullptr && m_hPrevFont != nullptr) {
        PlatformSelectFont(m_hDC, m_hPrevFont);
        m_hPrevFont = nullptr;
    }
    return 0;
}

uint32_t CCompatibleDC::SetTextStyle(int32_t backgroundMode, COLORREF background, COLORREF text)
{
    PlatformSetBkMode(m_hDC, backgroundMode);
    PlatformSetBkColor(m_hDC, background);
    PlatformSetTextColor(m_hDC, text);
    return 0;
}

COLORREF CCompatibleDC::GetPixel(int32_t x, int32_t y) const
{
    return PlatformGetPixel(m_hDC, x, y);
}

uint32_t CCompatibleDC::FindLineBreak(const char* text, int32_t* lineLength, int32_t* breakWidth)
{
    *breakWidth = 0;
    const char* found = strstr(text, "\r\n");
    if (found != nullptr) {
        *breakWidth = 2;
    } else {
        found = strchr(text, '\n');
        if (found != nullptr)
            *breakWidth = 1;
    }
    if (found == nullptr)
        return 1;
    *lineLength = static_cast<int32_t>(found - text);
    return 0;
}

int32_t CCompatibleDC::GetLineText(int32_t index, const char* text, int32_t length, char* line)
{
    if (length < 0)
        length = 0;
    char* copy = new (std::nothrow) char[static_cast<size_t>(length) + 1]();
    if (copy == nullptr) {
        KST_FAILED();
        return 0;
    }
    if (length > 0)
        memcpy(copy, text, static_cast<size_t>(length));
    const char* end = copy + length;
    const char* position = copy;
    int32_t lineLength = 0;
    int32_t breakWidth = 0;
    for (int32_t i = 0; i < index; ++i) {
        if (FindLineBreak(position, &lineLength, &breakWidth) != 0) {
            delete[] copy;
            return -1;
        }
        position += lineLength + breakWidth;
    }
    if (position >= end) {
        delete[] copy;
        return -1;
    }
    if (FindLineBreak(position, &lineLength, &breakWidth) != 0)
        lineLength = static_cast<int32_t>(end - position);
    if (lineLength > 0) {
        memcpy(line, position, static_cast<size_t>(lineLength));
    } else {
        // An empty line between two breaks counts one character and is left empty.
        lineLength = 1;
        line[0] = '\0';
    }
    line[lineLength] = '\0';
    delete[] copy;
    return lineLength;
}

uint32_t CCompatibleDC::TextOutA(int32_t x, int32_t y, const char* text, int32_t length)
{
    if (length < 0 || (text == nullptr && length > 0)) {
        KST_FAILED();
        return 0;
    }
    // The lines are those GetLineText finds, walked once instead of from the start of
    // the text for every line: a CR LF anywhere after the position ends the line before
    // any LF; the text ends at its first NUL for the search, and a line without a break
    // runs to the given length and is the last.
    char* copy = new (std::nothrow) char[static_cast<size_t>(length) + 1]();
    if (copy == nullptr) {
        KST_FAILED();
        return 0;
    }
    if (length > 0)
        memcpy(copy, text, static_cast<size_t>(length));
    const size_t searchEnd = strlen(copy);
    const size_t end = static_cast<size_t>(length);
    size_t position = 0;
    size_t nextCrLf = 0; // the first CR LF at or after the position, or SIZE_MAX for none
    bool crLfKnown = false;
    int64_t widest = 0;
    int64_t total = 0;
    bool last = false;
    while (!last && position < end) {
        if (!crLfKnown || (nextCrLf != SIZE_MAX && nextCrLf < position)) {
            const void* found = position < searchEnd ? memmem(copy + position, searchEnd - position, "\r\n", 2) : nullptr;
            nextCrLf = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - copy) : SIZE_MAX;
            crLfKnown = true;
        }
        size_t lineLength;
        size_t breakWidth = 0;
        if (nextCrLf != SIZE_MAX) {
            lineLength = nextCrLf - position;
            breakWidth = 2;
        } else {
            const void* lf = position < searchEnd ? memchr(copy + position, '\n', searchEnd - position) : nullptr;
            if (lf != nullptr) {
                lineLength = static_cast<size_t>(static_cast<const char*>(lf) - copy) - position;
                breakWidth = 1;
            } else {
                lineLength = end - position;
                last = true;
            }
        }
        // An empty line draws nothing and takes one line's height.
        const char* line = copy + position;
        int32_t drawn = static_cast<int32_t>(lineLength);
        if (drawn > 0)
            PlatformTextOut(m_hDC, x, static_cast<int32_t>(y + total), line, drawn);
        PlatformSize extent = {0, 0};
        if (!PlatformGetTextExtentPoint32(m_hDC, line, drawn, &extent)) {
            int err = errno;
            delete[] copy;
            TraceLocal("The GetTextExtentPoint32 Failed, syserr:%d, x:%d y:%d\n", err, extent.cx, extent.cy);
            return 0;
        }
        if (extent.cx > widest)
            widest = extent.cx;
        total += extent.cy;
        if (total + y > INT32_MAX || total > INT32_MAX) {
            delete[] copy;
            KST_FAILED();
            return 0;
        }
        position += lineLength + breakWidth;
    }
    delete[] copy;
    m_iWidth = static_cast<int32_t>(widest);
    m_iHeight = static_cast<int32_t>(total);
    return 1;
}

} // namespace ZEP_System
