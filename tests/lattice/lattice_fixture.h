// Helpers shared by the lattice tests: font descriptions and a call of the export
// that keeps the lattice with its geometry.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kestrion.h"

namespace lattice_test {

inline KestrionLogFont MakeFont(int32_t height, const char* face, uint8_t charset = 0, int32_t weight = 400)
{
    KestrionLogFont font;
    // Zeroing first leaves fields without a parameter, such as lfWidth and lfItalic, at 0. It also
    // ends the face name: strncpy copies at most one byte less than the array, so an overlong name
    // is cut and its last byte stays zero.
    memset(&font, 0, sizeof font);
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfCharSet = charset;
    if (face != nullptr)
        strncpy(font.lfFaceName, face, sizeof font.lfFaceName - 1);
    return font;
}

struct Lattice {
    uint32_t result = 0xFFFF;
    uint32_t dots = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;

    // Rounds up to whole bytes: a width of 13 gives (13 + 7) / 8 = 2.
    uint32_t Stride() const { return (width + 7) / 8; }
    // The lowest bit is the leftmost dot, so x = 12 is bit 4 of the row's second byte. Neither
    // coordinate is range-checked.
    bool Dot(uint32_t x, uint32_t y) const { return (bytes[y * Stride() + x / 8] >> (x % 8)) & 1; }
    bool RowBlank(uint32_t y, uint32_t fromX) const
    {
        for (uint32_t x = fromX; x < width; ++x)
            if (Dot(x, y))
                return false;
        return true;
    }
    uint32_t InkInRows(uint32_t y0, uint32_t y1) const
    {
        uint32_t n = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < width; ++x)
                n += Dot(x, y) ? 1 : 0;
        return n;
    }
};

inline Lattice Render(const std::string& text, const KestrionLogFont& font, uint32_t capacity = 1u << 20)
{
    Lattice l;
    l.bytes.assign(capacity, 0);
    // dots goes in as the capacity in bytes and, on success, comes back as the count of dots.
    l.dots = capacity;
    l.result = Kestrion_StringToLattice(text.c_str(), &font, l.bytes.data(), &l.dots, &l.width, &l.height);
    if (l.result == 0)
        l.bytes.resize(static_cast<size_t>(l.height) * l.Stride());
    return l;
}

} // namespace lattice_test
