// Renders a text in a host-described font into a dot lattice on the memory canvas.
#pragma once

#include <cstdint>

#include "compatiblebitmap.h"
#include "compatibledc.h"
#include "platformfont.h"
#include "template/tserial2darray.h"

namespace ZEP_System {

// The debug dumps are written into this directory only.
constexpr const char* kLatticeDebugDirectory = "/tmp/";

class CStringToLattice {
public:
    CStringToLattice();

    uint32_t SetBitLattice(uint8_t flag);
    // size: in, the buffer's capacity in bytes; out, the number of dots. 0, 1 or 5.
    uint32_t ChangeLattice(const char* text, const LOGFONTA* font, uint8_t* lattice, uint32_t* size);
    uint32_t RefreshCompatibleDimension(CCompatibleDC& dc, CCompatibleBitmap& bitmap, const char* text,
                                        const LOGFONTA& font);
    uint32_t GetDimension(uint32_t* width, uint32_t* height) const;

    static void CopyFont(const LOGFONTA& source, LOGFONTA& target);
    // Packs dots (one byte each, row-major) into rows of ceil(width / 8) bytes; bit 0
    // of a byte is the leftmost of its eight dots.
    static void LatticeToBitArray(uint8_t* target, const uint8_t* dots, uint32_t count, uint32_t width,
                                  uint32_t height);
    static void LatticeToArray(uint8_t* target, const uint8_t* dots, uint32_t count, uint32_t width,
                               uint32_t height);
    static uint32_t GetLatticeBit(const uint8_t* lattice, uint32_t index);

    // Debug dumps into kLatticeDebugDirectory, named after the text with every byte
    // outside [A-Za-z0-9_-] replaced by "_". 0, or 1 when the file cannot be created.
    uint32_t LatticeBitArrayToFile(const uint8_t* lattice, const char* text, uint32_t width, uint32_t height);
    uint32_t LatticeArrayToFile(const ZEP_CommonKit::TSerial2DArray<unsigned char>& dots, const char* text,
                                uint32_t width, uint32_t height);

private:
    uint8_t m_byBitLattice;
    uint32_t m_dwWidth;
    uint32_t m_dwHeight;
};

} // namespace ZEP_System
