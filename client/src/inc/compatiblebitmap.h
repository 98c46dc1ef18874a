// The surface of a CCompatibleDC canvas: a monochrome bitmap of the context's stored
// size, selected into the context.
#pragma once

#include <cstdint>

#include "compatibledc.h"
#include "platformfont.h"

namespace ZEP_System {

class CCompatibleBitmap {
public:
    CCompatibleBitmap();
    virtual ~CCompatibleBitmap();
    CCompatibleBitmap(const CCompatibleBitmap&) = delete;
    CCompatibleBitmap& operator=(const CCompatibleBitmap&) = delete;

    uint32_t Initialize(CCompatibleDC& dc);
    uint32_t RedrawBackground(CCompatibleDC& dc, COLORREF colour);
    uint32_t Uninitialize();
    HPLATFORMBITMAP GetBitmap() const { return m_hBitmap; }

private:
    HPLATFORMBITMAP m_hBitmap;
    HPLATFORMBRUSH m_hBrush;
};

} // namespace ZEP_System
