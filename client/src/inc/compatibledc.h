// A memory device context that draws a text of several lines and knows the size of
// what it drew. Two-phase: the owner pairs Initialize with Uninitialize.
#pragma once

#include <cstdint>

#include "platformfont.h"

namespace ZEP_System {

class CCompatibleDC {
public:
    CCompatibleDC();
    // Clears the fields only; the owner calls Uninitialize.
    virtual ~CCompatibleDC();
    CCompatibleDC(const CCompatibleDC&) = delete;
    CCompatibleDC& operator=(const CCompatibleDC&) = delete;

    uint32_t Initialize();
    uint32_t Uninitialize();
    HPLATFORMDC GetDCHandle() const { return m_hDC; }
    uint32_t GetDimension(int32_t* width, int32_t* height) const;
    uint32_t SetTextFont(const LOGFONTA& font);
    uint32_t ResetTextFont();
    uint32_t SetTextStyle(int32_t backgroundMode, COLORREF background, COLORREF text);
    COLORREF GetPixel(int32_t x, int32_t y) const;
    // 1 on success, 0 on failure.
    uint32_t TextOutA(int32_t x, int32_t y, const char* text, int32_t length);
    // The length of line index (1 for an empty line, whose buffer is left empty), or
    // -1 when the text has no such line, or 0 when no working copy could be made.
    int32_t GetLineText(int32_t index, const char* text, int32_t length, char* line);
    // 0 with the first line's length and the width of its break, 1 without a break.
    uint32_t FindLineBreak(const char* text, int32_t* lineLength, int32_t* breakWidth);

private:
    HPLATFORMDC m_hDC;
    HPLATFORMFONT m_hFont;
    HPLATFORMFONT m_hPrevFont;
    int32_t m_iWidth;
    int32_t m_iHeight;
};

} // namespace ZEP_System
