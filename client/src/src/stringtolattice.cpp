/*
 * Draws a text in a given font on an off-screen surface and turns the pixels into a dot matrix,
 * one byte or one bit for each dot. ChangeLattice drives the work: RefreshCompatibleDimension
 * finds the text's size in the chosen font, the text is drawn on a surface of that size, and the
 * pixels are read into an array and copied or packed for the caller. SetBitLattice must be called
 * beforehand to choose the packed form, and GetDimension gives the size left by the last
 * successful conversion. Two further methods write a matrix to a debug text file.
 */
#include "stringtolattice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "trace.h"

namespace ZEP_System {

namespace {

// Background colour and the test for an empty dot at once: ChangeLattice reads exactly this value
// as 0 and other readable colours as 1.
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;

// Opens a debug file by a name built from the text, never outside the debug directory.
FILE* OpenDebugFile(const char* kind, const char* text, char* name, size_t nameSize)
{
    // The loop stops at 259 characters to leave room for the terminator.
    char safe[260];
    size_t o = 0;
    for (const char* p = text != nullptr ? text : ""; *p != '\0' && o + 1 < sizeof safe; ++p) {
        char c = *p;
        // Slashes and dots are not kept, so a text cannot name another directory: "../a" becomes
        // "___a". Different texts can map to one name, and the later file then replaces the
        // earlier.
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-';
        safe[o++] = keep ? c : '_';
    }
    safe[o] = '\0';
    // A name longer than the buffer is cut, and stays inside the directory.
    if (snprintf(name, nameSize, "%s%s_%s.txt", kLatticeDebugDirectory, kind, safe) < 0)
        return nullptr;
    // O_NOFOLLOW makes the open fail when the final name is a symbolic link, O_TRUNC drops what an
    // earlier run wrote, and mode 0600 gives a new file to its owner alone.
    int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose releases it. On failure it still
    // belongs to this function, which must close it.
    FILE* file = fdopen(fd, "w");
    if (file == nullptr)
        close(fd);
    return file;
}

} // namespace

// Starts in the form with one byte for each dot, with no size known yet.
CStringToLattice::CStringToLattice() : m_byBitLattice(0), m_dwWidth(0), m_dwHeight(0)
{
}

uint32_t CStringToLattice::SetBitLattice(uint8_t flag)
{
    // Zero selects one byte for each dot, other values the packed form. It takes effect at the
    // next ChangeLattice.
    m_byBitLattice = flag;
    return 0;
}

uint32_t CStringToLattice::GetDimension(uint32_t* width, uint32_t* height) const
{
    // Either pointer may be null when the caller wants one value only. Both values are zero until
    // a conversion succeeds.
    if (width != nullptr)
        *width = m_dwWidth;
    if (height != nullptr)
        *height = m_dwHeight;
    return 0;
}

void CStringToLattice::CopyFont(const LOGFONTA& source, LOGFONTA& target)
{
    target.lfHeight = source.lfHeight;
    target.lfWidth = source.lfWidth;
    target.lfEscapement = source.lfEscapement;
    target.lfOrientation = source.lfOrientation;
    target.lfWeight = source.lfWeight;
    target.lfItalic = source.lfItalic;
    target.lfUnderline = source.lfUnderline;
    target.lfStrikeOut = source.lfStrikeOut;
    target.lfCharSet = source.lfCharSet;
    target.lfOutPrecision = source.lfOutPrecision;
    target.lfClipPrecision = source.lfClipPrecision;
    target.lfQuality = source.lfQuality;
    target.lfPitchAndFamily = source.lfPitchAndFamily;
    // The name is cleared first and at most size minus one characters are copied, so the target
    // ends in a terminator even if the source array has none.
    memset(target.lfFaceName, 0, sizeof target.lfFaceName);
    size_t n = strnlen(source.lfFaceName, sizeof source.lfFaceName - 1);
    memcpy(target.lfFaceName, source.lfFaceName, n);
}

void CStringToLattice::LatticeToBitArray(uint8_t* target, const uint8_t* dots, uint32_t count, uint32_t width,
                                         uint32_t height)
{
    // Rows are padded to whole bytes. A width of 10 gives (10 + 7) / 8 = 2 bytes, with dot 8 of a
    // row in the lowest bit of the second byte.
    uint64_t stride = (static_cast<uint64_t>(width) + 7) / 8;
    // Returns without touching the target when the dots supplied do not cover the whole matrix.
    if (static_cast<uint64_t>(width) * height > count)
        return;
    for (uint64_t y = 0; y < height; ++y) {
        for (uint64_t x = 0; x < width; x += 8) {
            uint8_t byte = 0;
            // The last group of a row may hold fewer than eight dots; its remaining high bits stay
            // 0.
            uint64_t n = width - x < 8 ? width - x : 8;
            for (uint64_t k = 0; k < n; ++k)
                if (dots[y * width + x + k] != 0)
                    byte = static_cast<uint8_t>(byte | (1u << k));
            target[y * stride + x / 8] = byte;
        }
    }
}

void CStringToLattice::LatticeToArray(uint8_t* target, const uint8_t* dots, uint32_t count, uint32_t width,
                                      uint32_t height)
{
    // One byte for each dot needs no row padding, so the rows are copied in one block and width
    // and height play no part.
    memcpy(target, dots, count);
}

uint32_t CStringToLattice::GetLatticeBit(const uint8_t* lattice, uint32_t index)
{
    // The index counts bits from the start of the packed buffer, padding included. Index 10 reads
    // bit 2 of byte 1; for a dot at x, y pass y * stride * 8 + x.
    return (lattice[index / 8] >> (index % 8)) & 1;
}

// Leaves the context with the font selected and the text measured, and the bitmap released. On
// failure both are uninitialised here, so the caller only returns.
uint32_t CStringToLattice::RefreshCompatibleDimension(CCompatibleDC& dc, CCompatibleBitmap& bitmap, const char* text,
                                                      const LOGFONTA& font)
{
    // The cast cannot overflow because ChangeLattice refuses texts longer than INT32_MAX first.
    int32_t length = static_cast<int32_t>(strlen(text));
    // Measure in the context's default font, to size an interim surface.
    if (dc.TextOutA(0, 0, text, length) != 1) {
        // Taken before the clean-up calls, which may change errno.
        int err = errno;
        bitmap.Uninitialize();
        dc.Uninitialize();
        KST_SYSERR(err);
        return 1;
    }
    if (bitmap.Initialize(dc) != 0) {
        dc.Uninitialize();
        KST_FAILED();
        return 1;
    }
    // The font is set only once the interim surface exists, and the first measurement does not
    // count for the result.
    if (dc.SetTextFont(font) != 0) {
        int err = errno;
        bitmap.Uninitialize();
        dc.Uninitialize();
        KST_SYSERR(err);
        return 1;
    }
    // Measure again in the host's font: the size of the lattice.
    if (dc.TextOutA(0, 0, text, length) != 1) {
        int err = errno;
        bitmap.Uninitialize();
        dc.Uninitialize();
        KST_SYSERR(err);
        return 1;
    }
    // The interim surface was sized for the default font, so it must go before the caller creates
    // one from the new measurement.
    bitmap.Uninitialize();
    return 0;
}

// On entry *size is the room in bytes; on success it becomes the number of dots, in the packed
// form too. A text of 10 by 16 dots needs 16 * 2 = 32 packed bytes and sets *size to 160. Returns
// 1 on failure and 5 when the room is too small.
uint32_t CStringToLattice::ChangeLattice(const char* text, const LOGFONTA* font, uint8_t* lattice, uint32_t* size)
{
    if (text == nullptr || font == nullptr || lattice == nullptr || size == nullptr || *size == 0) {
        KST_FAILED();
        return 1;
    }
    size_t textLength = strlen(text);
    if (textLength > static_cast<size_t>(INT32_MAX)) {
        KST_FAILED();
        return 1;
    }
    LOGFONTA local;
    CopyFont(*font, local);

    CCompatibleDC dc;
    CCompatibleBitmap bitmap;
    if (dc.Initialize() != 0) {
        KST_FAILED();
        return 1;
    }
    if (RefreshCompatibleDimension(dc, bitmap, text, local) != 0) {
        KST_FAILED();
        return 1;
    }
    // The final surface, of exactly the text's size.
    if (bitmap.Initialize(dc) != 0) {
        dc.Uninitialize();
        KST_FAILED();
        return 1;
    }
    dc.SetTextStyle(kPlatformOpaque, kWhite, kBlack);
    // The background is painted first, since dots the text does not cover must read as kWhite.
    if (bitmap.RedrawBackground(dc, kWhite) != 0 || dc.TextOutA(0, 0, text, static_cast<int32_t>(textLength)) != 1) {
        bitmap.Uninitialize();
        dc.Uninitialize();
        KST_FAILED();
        return 1;
    }
    int32_t width = 0;
    int32_t height = 0;
    dc.GetDimension(&width, &height);
    uint32_t dots = 0;
    if (width >= 1 && height >= 1) {
        // Multiplied in 64 bits so the limit is checked on the true product, before memory is
        // requested.
        uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
        if (count > kPlatformMaxSurfaceDots) {
            bitmap.Uninitialize();
            dc.Uninitialize();
            KST_FAILED();
            return 1;
        }
        ZEP_CommonKit::TSerial2DArray<unsigned char> array(static_cast<uint32_t>(width),
                                                           static_cast<uint32_t>(height));
        if (array.GetData() == nullptr || array.GetSize() < count) {
            bitmap.Uninitialize();
            dc.Uninitialize();
            KST_FAILED();
            return 1;
        }
        for (int32_t y = 0; y < height; ++y) {
            const auto& row = array.GetRow(static_cast<uint32_t>(y));
            for (int32_t x = 0; x < width; ++x) {
                COLORREF colour = dc.GetPixel(x, y);
                // An unreadable dot is skipped and keeps the value the array was created with.
                if (colour == kPlatformInvalidColor)
                    continue;
                row[static_cast<uint32_t>(x)] = colour == kWhite ? 0 : 1;
            }
        }
        // The pixels are now in the array, so the drawing objects can go before the size check and
        // its early return.
        bitmap.Uninitialize();
        dc.Uninitialize();
        uint64_t needed = m_byBitLattice != 0 ? static_cast<uint64_t>(height) * ((static_cast<uint64_t>(width) + 7) / 8)
                                              : count;
        // On this path *size and the stored dimensions stay as they were; the needed size appears
        // only in the trace line.
        if (*size < needed) {
            Trace("[%s : %d] Parameter Dimension Small:%d size:%d x:%d y:%d.\n", KST_FUNC, __LINE__,
                  static_cast<int>(*size), static_cast<int>(needed), width, height);
            return 5;
        }
        if (m_byBitLattice != 0)
            LatticeToBitArray(lattice, array.GetData(), static_cast<uint32_t>(count), static_cast<uint32_t>(width),
                              static_cast<uint32_t>(height));
        else
            LatticeToArray(lattice, array.GetData(), static_cast<uint32_t>(count), static_cast<uint32_t>(width),
                           static_cast<uint32_t>(height));
        dots = static_cast<uint32_t>(count);
    } else {
        // A text without extent is a success with zero dots, and the lattice buffer is not
        // written.
        bitmap.Uninitialize();
        dc.Uninitialize();
    }
    *size = dots;
    m_dwWidth = width > 0 ? static_cast<uint32_t>(width) : 0;
    m_dwHeight = height > 0 ? static_cast<uint32_t>(height) : 0;
    return 0;
}

uint32_t CStringToLattice::LatticeBitArrayToFile(const uint8_t* lattice, const char* text, uint32_t width,
                                                 uint32_t height)
{
    char name[260];
    FILE* file = OpenDebugFile("LatticeBit", text, name, sizeof name);
    if (file == nullptr) {
        Trace("[%s : %d] Create Debug File:%s Failed.", KST_FUNC, __LINE__, name);
        return 1;
    }
    fprintf(file, "The String:%s x:%d y:%d.\n", text != nullptr ? text : "", static_cast<int>(width),
            static_cast<int>(height));
    // Prints whole bytes, padding included: a width of 10 gives lines of 16 characters, the last
    // six blank if the matrix came from LatticeToBitArray. A null lattice leaves just the heading
    // line.
    uint64_t rowBits = ((static_cast<uint64_t>(width) + 7) / 8) * 8;
    for (uint64_t y = 0; lattice != nullptr && y < height; ++y) {
        for (uint64_t x = 0; x < rowBits; ++x) {
            uint64_t bit = y * rowBits + x;
            fputc((lattice[bit / 8] >> (bit % 8)) & 1 ? '0' : ' ', file);
        }
        fputc('\n', file);
    }
    fclose(file);
    return 0;
}

uint32_t CStringToLattice::LatticeArrayToFile(const ZEP_CommonKit::TSerial2DArray<unsigned char>& dots,
                                              const char* text, uint32_t width, uint32_t height)
{
    char name[260];
    FILE* file = OpenDebugFile("LatticeByte", text, name, sizeof name);
    if (file == nullptr) {
        Trace("[%s : %d] Create Debug File:%s Failed.", KST_FUNC, __LINE__, name);
        return 1;
    }
    fprintf(file, "The String:%s x:%d y:%d.\n", text != nullptr ? text : "", static_cast<int>(width),
            static_cast<int>(height));
    const unsigned char* data = dots.GetData();
    for (uint64_t y = 0; data != nullptr && y < height; ++y) {
        for (uint64_t x = 0; x < width; ++x) {
            uint64_t i = y * width + x;
            // Dots beyond the end of the array are drawn as blanks, so a width or height larger
            // than the array does not read past it.
            fputc(i < dots.GetSize() && data[i] != 0 ? '0' : ' ', file);
        }
        fputc('\n', file);
    }
    fclose(file);
    return 0;
}

} // namespace ZEP_System
