/*
 * Owns a bitmap sized to a CCompatibleDC and fills that context's background with a solid colour.
 * The size comes from the context's last successful TextOutA, so text has to be drawn once to
 * measure it before Initialize and RedrawBackground; until then it is 0 by 0.
 */
#include "compatiblebitmap.h"

#include <cerrno>

#include "trace.h"

namespace ZEP_System {

CCompatibleBitmap::CCompatibleBitmap() : m_hBitmap(nullptr), m_hBrush(nullptr)
{
}

CCompatibleBitmap::~CCompatibleBitmap()
{
    // Uninitialize nulls each handle it deletes, so an earlier explicit call does no harm here.
    Uninitialize();
}

uint32_t CCompatibleBitmap::Initialize(CCompatibleDC& dc)
{
    if (m_hBitmap != nullptr) {
        Trace("CCompatibleBitmap::Initialize The Bitmap Already Init\n");
        PlatformDeleteObject(m_hBitmap); // the new bitmap replaces the one held
        m_hBitmap = nullptr;
    }
    int32_t width = 0;
    int32_t height = 0;
    dc.GetDimension(&width, &height);
    m_hBitmap = PlatformCreateCompatibleBitmap(dc.GetDCHandle(), width, height);
    if (m_hBitmap == nullptr) {
        int err = errno;
        KST_SYSERR(err);
        return 1;
    }
    if (PlatformSelectBitmap(dc.GetDCHandle(), m_hBitmap) == nullptr) {
        // errno is saved before the cleanup, which could overwrite it.
        int err = errno;
        PlatformDeleteObject(m_hBitmap);
        m_hBitmap = nullptr;
        KST_SYSERR(err);
        return 1;
    }
    return 0;
}

uint32_t CCompatibleBitmap::RedrawBackground(CCompatibleDC& dc, COLORREF colour)
{
    PlatformLogBrush description = {kPlatformSolidBrush, colour, 0};
    m_hBrush = PlatformCreateBrushIndirect(&description);
    if (m_hBrush == nullptr) {
        KST_FAILED();
        return 1;
    }
    int32_t width = 0;
    int32_t height = 0;
    dc.GetDimension(&width, &height);
    PlatformRect rect = {0, 0, width, height};
    PlatformFillRect(dc.GetDCHandle(), &rect, m_hBrush);
    // The brush is needed just for this fill, so m_hBrush is null again between calls.
    PlatformDeleteObject(m_hBrush);
    m_hBrush = nullptr;
    return 0;
}

uint32_t CCompatibleBitmap::Uninitialize()
{
    // A bitmap still selected into its context lives until the context lets it go.
    if (m_hBitmap != nullptr) {
        PlatformDeleteObject(m_hBitmap);
        m_hBitmap = nullptr;
    }
    if (m_hBrush != nullptr) {
        PlatformDeleteObject(m_hBrush);
        m_hBrush = nullptr;
    }
    return 0;
}

} // namespace ZEP_System
