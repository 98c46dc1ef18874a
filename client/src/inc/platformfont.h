// The off-screen text canvas under CCompatibleDC and CCompatibleBitmap: memory
// contexts, one-bit surfaces, fonts and brushes with the calls the canvas classes make.
// Glyphs come from FreeType (monochrome, no kerning) through fonts that a private
// fontconfig configuration matches; texts are converted from the font's character set.
//
// Every failing call sets errno (the "last system error" of the canvas).
// Objects are handed out as handles. A surface or font selected into a context stays
// alive while it is selected, even after its creator deleted it; a context releases
// what is selected into it when it is deleted.
#pragma once

#include <cstdint>

#include "kestrion.h"

namespace ZEP_System {

// The font description of the host, laid out as the Windows one.
typedef KestrionLogFont LOGFONTA;

// Colour 0x00BBGGRR.
typedef uint32_t COLORREF;
constexpr COLORREF kPlatformInvalidColor = 0xFFFFFFFF;

constexpr int32_t kPlatformTransparent = 1;
constexpr int32_t kPlatformOpaque = 2;

// A surface larger than this many dots (or wider or higher than kPlatformMaxSide)
// cannot be created.
constexpr uint64_t kPlatformMaxSurfaceDots = 1ull << 25;
constexpr int32_t kPlatformMaxSide = 1 << 16;
// Fonts above this pixel size cannot be created.
constexpr int32_t kPlatformMaxPixelSize = 4096;

struct PlatformSize {
    int32_t cx;
    int32_t cy;
};

struct PlatformRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

constexpr uint32_t kPlatformSolidBrush = 0;
struct PlatformLogBrush {
    uint32_t lbStyle;
    COLORREF lbColor;
    uint32_t lbHatch;
};

class CPlatformDC;
class CPlatformBitmap;
class CPlatformFont;
class CPlatformBrush;

typedef CPlatformDC* HPLATFORMDC;
typedef CPlatformBitmap* HPLATFORMBITMAP;
typedef CPlatformFont* HPLATFORMFONT;
typedef CPlatformBrush* HPLATFORMBRUSH;

// A memory context with a 1 x 1 monochrome surface and the default font selected;
// background mode opaque, background white, text black. The reference context must
// be null (there is no screen).
HPLATFORMDC PlatformCreateCompatibleDC(HPLATFORMDC reference);
int32_t PlatformDeleteDC(HPLATFORMDC dc);

// A monochrome surface; 0 x 0 gives a 1 x 1 surface. Its dots start black.
HPLATFORMBITMAP PlatformCreateCompatibleBitmap(HPLATFORMDC dc, int32_t width, int32_t height);
// Selects a surface or font; answers the one displaced (null on failure).
HPLATFORMBITMAP PlatformSelectBitmap(HPLATFORMDC dc, HPLATFORMBITMAP bitmap);
HPLATFORMFONT PlatformSelectFont(HPLATFORMDC dc, HPLATFORMFONT font);

HPLATFORMFONT PlatformCreateFontIndirect(const LOGFONTA* font);
HPLATFORMBRUSH PlatformCreateBrushIndirect(const PlatformLogBrush* brush);

// Releases the creator's hold on the object.
int32_t PlatformDeleteObject(HPLATFORMBITMAP bitmap);
int32_t PlatformDeleteObject(HPLATFORMFONT font);
int32_t PlatformDeleteObject(HPLATFORMBRUSH brush);

int32_t PlatformSetBkMode(HPLATFORMDC dc, int32_t mode);
COLORREF PlatformSetBkColor(HPLATFORMDC dc, COLORREF colour);
COLORREF PlatformSetTextColor(HPLATFORMDC dc, COLORREF colour);

// Draws length bytes of text with its top-left corner at (x, y), clipped to the
// surface. Answers non-zero on success.
int32_t PlatformTextOut(HPLATFORMDC dc, int32_t x, int32_t y, const char* text, int32_t length);
// The extent of length bytes of text in the selected font: the sum of the advances,
// and the font's line height (also for no text). Answers non-zero on success.
int32_t PlatformGetTextExtentPoint32(HPLATFORMDC dc, const char* text, int32_t length, PlatformSize* size);
// 0x000000 or 0xFFFFFF, or kPlatformInvalidColor outside the surface.
COLORREF PlatformGetPixel(HPLATFORMDC dc, int32_t x, int32_t y);
// Fills the rectangle (right and bottom excluded), clipped to the surface.
int32_t PlatformFillRect(HPLATFORMDC dc, const PlatformRect* rect, HPLATFORMBRUSH brush);

} // namespace ZEP_System
