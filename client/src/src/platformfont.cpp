/*
 * Draws and measures text on one-bit bitmaps behind a small set of device context functions, using
 * fontconfig to choose fonts, FreeType to render them and iconv to decode text. A context holds a
 * selected bitmap and font, both reference counted, and PlatformTextOut passes them to
 * CPlatformFont::Draw. A font must be realized before use: Realize matches a file, opens it and
 * works out pixel sizes, and glyphs are then cached per font as they are needed. The fontconfig
 * objects, the match cache and the mapped font files are shared by the whole process under locks,
 * while fonts, bitmaps and contexts have no lock of their own.
 */
#include "platformfont.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ZEP_System {

// ---------------------------------------------------------------------------
// Objects

class CPlatformObject {
public:
    CPlatformObject() = default;
    CPlatformObject(const CPlatformObject&) = delete;
    CPlatformObject& operator=(const CPlatformObject&) = delete;

    // The count is a plain integer, so references to one object must not be changed from two
    // threads at once.
    void AddRef() { ++m_iRefs; }
    void Release()
    {
        if (--m_iRefs == 0)
            delete this;
    }

protected:
    // Protected, so outside code can't delete an object directly and has to go through Release.
    virtual ~CPlatformObject() = default;

private:
    // Starts at 1 for the creator, whose reference is the one that PlatformDeleteObject gives up.
    int32_t m_iRefs = 1;
};

// One bit per dot, rows of whole bytes; a set bit is a white dot.
class CPlatformBitmap : public CPlatformObject {
public:
    CPlatformBitmap(int32_t width, int32_t height, std::vector<uint8_t>&& bits, uint32_t stride)
        : m_iWidth(width), m_iHeight(height), m_dwStride(stride), m_Bits(std::move(bits))
    {
    }

    int32_t Width() const { return m_iWidth; }
    int32_t Height() const { return m_iHeight; }

    bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < m_iWidth && y < m_iHeight; }
    // Does no range check, so callers test Inside first. The lowest bit is the leftmost dot: x =
    // 10 is bit 2 of byte 1 in its row.
    bool IsWhite(int32_t x, int32_t y) const
    {
        return (m_Bits[static_cast<size_t>(y) * m_dwStride + static_cast<uint32_t>(x) / 8] >> (x & 7)) & 1;
    }
    void Put(int32_t x, int32_t y, bool white)
    {
        if (!Inside(x, y))
            return;
        uint8_t& byte = m_Bits[static_cast<size_t>(y) * m_dwStride + static_cast<uint32_t>(x) / 8];
        uint8_t mask = static_cast<uint8_t>(1u << (x & 7));
        byte = white ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
    }
    // Right and bottom are exclusive, and an empty or reversed rectangle draws nothing. The 64-bit
    // edges let callers add a width to a position near the int32_t limit without overflow, and
    // clipping first makes the casts below exact and keeps the loops within the surface.
    void Fill(int64_t left, int64_t top, int64_t right, int64_t bottom, bool white)
    {
        if (left < 0)
            left = 0;
        if (top < 0)
            top = 0;
        if (right > m_iWidth)
            right = m_iWidth;
        if (bottom > m_iHeight)
            bottom = m_iHeight;
        for (int64_t y = top; y < bottom; ++y)
            for (int64_t x = left; x < right; ++x)
                Put(static_cast<int32_t>(x), static_cast<int32_t>(y), white);
    }

private:
    int32_t m_iWidth;
    int32_t m_iHeight;
    uint32_t m_dwStride;
    std::vector<uint8_t> m_Bits;
};

class CPlatformBrush : public CPlatformObject {
public:
    explicit CPlatformBrush(COLORREF colour) : m_Colour(colour) {}
    COLORREF Colour() const { return m_Colour; }

private:
    COLORREF m_Colour;
};

namespace {

// A colour on the monochrome surface: the nearer of black and white.
bool IsWhiteColour(COLORREF colour)
{
    // Red is in the low byte. The test is on the plain sum against 384, so 0x808080 is white,
    // 0x7F7F7F (381) is black, pure red (255) is black and red plus green (510) is white.
    uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    return r + g + b >= 3 * 128;
}

// Rounds to nearest with halves away from zero, so 7/2 gives 4 and -7/2 gives -4. A zero or
// negative divisor gives 0, which spares callers a check on font values.
int64_t RoundDiv(int64_t num, int64_t den)
{
    if (den <= 0)
        return 0;
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

// ---------------------------------------------------------------------------
// Font matching: a private configuration, never the host's.

const char kFontConfigXml[] =
    "<?xml version=\"1.0\"?>\n"
    "<fontconfig>\n"
    "  <dir>/usr/share/fonts</dir>\n"
    "  <dir>/usr/local/share/fonts</dir>\n"
    "  <cachedir>/var/cache/fontconfig</cachedir>\n"
    "  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n"
    // Metric-compatible faces for the common Latin faces.
    "  <alias binding=\"same\"><family>Arial</family><accept><family>Liberation Sans</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>Helvetica</family><accept><family>Liberation Sans</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>Times New Roman</family><accept><family>Liberation Serif</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>Times</family><accept><family>Liberation Serif</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>Courier New</family><accept><family>Liberation Mono</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>Courier</family><accept><family>Liberation Mono</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>Tahoma</family><accept><family>DejaVu Sans</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>Verdana</family><accept><family>DejaVu Sans</family></accept></alias>\n"
    // Chinese faces: the Song and Fang Song styles prefer the face with bitmap strikes.
    "  <alias binding=\"same\"><family>\xe5\xae\x8b\xe4\xbd\x93</family><accept><family>WenQuanYi Zen Hei Sharp</family><family>WenQuanYi Zen Hei</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>\xe6\x96\xb0\xe5\xae\x8b\xe4\xbd\x93</family><accept><family>WenQuanYi Zen Hei Sharp</family><family>WenQuanYi Zen Hei</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>SimSun</family><accept><family>WenQuanYi Zen Hei Sharp</family><family>WenQuanYi Zen Hei</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>NSimSun</family><accept><family>WenQuanYi Zen Hei Sharp</family><family>WenQuanYi Zen Hei</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>\xe4\xbb\xbf\xe5\xae\x8b</family><accept><family>WenQuanYi Zen Hei Sharp</family><family>WenQuanYi Zen Hei</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>FangSong</family><accept><family>WenQuanYi Zen Hei Sharp</family><family>WenQuanYi Zen Hei</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>\xe9\xbb\x91\xe4\xbd\x93</family><accept><family>WenQuanYi Zen Hei</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>SimHei</family><accept><family>WenQuanYi Zen Hei</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>\xe5\xbe\xae\xe8\xbd\xaf\xe9\x9b\x85\xe9\xbb\x91</family><accept><family>WenQuanYi Zen Hei</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>Microsoft YaHei</family><accept><family>WenQuanYi Zen Hei</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>\xe6\xa5\xb7\xe4\xbd\x93</family><accept><family>WenQuanYi Zen Hei</family></accept></alias>\n"
    "  <alias binding=\"same\"><family>KaiTi</family><accept><family>WenQuanYi Zen Hei</family></accept></alias>\n"
    // Generic families.
    "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family><family>Liberation Sans</family><family>WenQuanYi Zen Hei</family></prefer></alias>\n"
    "  <alias><family>serif</family><prefer><family>DejaVu Serif</family><family>Liberation Serif</family><family>WenQuanYi Zen Hei</family></prefer></alias>\n"
    "  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family><family>Liberation Mono</family><family>WenQuanYi Zen Hei Mono</family></prefer></alias>\n"
    "</fontconfig>\n";

// Guards the private configuration, the match cache and every sorted font set. Being a
// function-local static, it exists before its first use.
std::mutex& FontConfigLock()
{
    static std::mutex lock;
    return lock;
}

// Built once, kept for the life of the process; used under FontConfigLock.
FcConfig* PrivateFontConfig()
{
    // A failure is kept as well: if the first build returns null, later calls return null without
    // trying again.
    static FcConfig* config = []() -> FcConfig* {
        FcConfig* c = FcConfigCreate();
        if (c == nullptr)
            return nullptr;
        if (!FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(kFontConfigXml), FcTrue) ||
            !FcConfigBuildFonts(c)) {
            // Parsing or scanning has failed, so the half-built configuration is freed here and
            // callers see null.
            FcConfigDestroy(c);
            return nullptr;
        }
        return c;
    }();
    return config;
}

// The text encoding of a character set.
const char* CharsetEncoding(uint8_t charset)
{
    // Used both for the face name and for the text to draw. Values not listed fall back to CP1252,
    // so this doesn't return null.
    switch (charset) {
    case 0: return "CP1252";
    case 1: return "CP936"; // the family's ANSI code page
    case 128: return "CP932";
    case 129: return "CP949";
    case 134: return "CP936";
    case 136: return "CP950";
    case 161: return "CP1253";
    case 162: return "CP1254";
    case 177: return "CP1255";
    case 178: return "CP1256";
    case 186: return "CP1257";
    case 204: return "CP1251";
    case 222: return "CP874";
    case 238: return "CP1250";
    case 255: return "CP437";
    default: return "CP1252";
    }
}

// Null means that the character set says nothing about language, and BuildPattern then adds no
// language to the request.
const char* CharsetLanguage(uint8_t charset)
{
    switch (charset) {
    case 1:
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    case 128: return "ja";
    case 129: return "ko";
    default: return nullptr;
    }
}

// Text in this character set is not decoded through iconv but mapped byte by byte in DecodeBytes.
constexpr uint8_t kSymbolCharset = 2;

// One open converter per pair of encodings for the life of the process keeps the
// conversion module loaded, instead of loading and unloading it on every call.
void KeepEncodingLoaded(const char* to, const char* from)
{
    static std::mutex lock;
    // Never destroyed: the converters stay open (and reachable) until the process ends.
    static auto* anchorList = new std::vector<std::pair<std::string, iconv_t>>();
    auto& anchors = *anchorList;
    std::lock_guard<std::mutex> guard(lock);
    std::string key = std::string(to) + "<" + from;
    for (const auto& anchor : anchors)
        if (anchor.first == key)
            return;
    // Past 64 pairs nothing more is kept open. Conversion still works then, only without the saved
    // loading.
    if (anchors.size() >= 64)
        return;
    iconv_t cd = iconv_open(to, from);
    if (cd != reinterpret_cast<iconv_t>(-1))
        anchors.emplace_back(key, cd);
}

// The defaults stand when fontconfig reports no index, weight or slant for the match.
struct MatchResult {
    std::string path;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
};

// What a font description matched, by its request; used under FontConfigLock.
std::unordered_map<std::string, MatchResult>& MatchCache()
{
    static std::unordered_map<std::string, MatchResult> cache;
    return cache;
}

// Font files are mapped once, read-only, and stay mapped: every face of every call
// reads the same pages.
FT_Error OpenFace(FT_Library library, const std::string& path, int index, FT_Face* face)
{
    struct Mapped {
        const FT_Byte* data;
        FT_Long size;
    };
    static std::mutex lock;
    static std::unordered_map<std::string, Mapped> files;
    Mapped mapped = {nullptr, 0};
    {
        // The lock covers only the lookup and the mapping. The entry is copied out so that
        // FreeType can open the face without holding it.
        std::lock_guard<std::mutex> guard(lock);
        auto it = files.find(path);
        if (it != files.end()) {
            mapped = it->second;
        } else if (files.size() < 64) {
            int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            // Only non-empty regular files up to 1 GiB are mapped, and at most 64 of them.
            // Anything else falls through to FT_New_Face, which reads the file by path.
            if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
                static_cast<uint64_t>(st.st_size) <= (1ull << 30)) {
                void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
                if (p != MAP_FAILED) {
                    mapped = {static_cast<const FT_Byte*>(p), static_cast<FT_Long>(st.st_size)};
                    files.emplace(path, mapped);
                }
            }
            // A mapping outlives its descriptor, so the file can be closed at once.
            if (fd >= 0)
                close(fd);
        }
    }
    // FreeType doesn't copy this memory and reads it for as long as the face is open, which is why
    // mappings are not undone.
    if (mapped.data != nullptr)
        return FT_New_Memory_Face(library, mapped.data, mapped.size, index, face);
    return FT_New_Face(library, path.c_str(), index, face);
}

// Converts bytes with an open converter to code points; an undecodable byte becomes
// U+FFFD and decoding goes on after it.
void DecodeBytes(iconv_t cd, bool symbol, const char* text, size_t length, std::vector<uint32_t>& out)
{
    out.clear();
    if (symbol || cd == reinterpret_cast<iconv_t>(-1)) {
        for (size_t i = 0; i < length; ++i) {
            uint8_t b = static_cast<uint8_t>(text[i]);
            // Symbol fonts commonly place their glyphs at U+F000 and up, so byte 0x41 becomes
            // U+F041. Without a converter the byte value itself is used.
            out.push_back(symbol ? 0xF000u + b : b);
        }
        return;
    }
    // The converter is reused for call after call, so any shift state left by earlier text is
    // reset first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::vector<uint32_t> buffer(length + 1);
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    while (inLeft > 0) {
        char* o = reinterpret_cast<char*>(buffer.data());
        size_t oLeft = buffer.size() * sizeof(uint32_t);
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        size_t produced = (buffer.size() * sizeof(uint32_t) - oLeft) / sizeof(uint32_t);
        for (size_t i = 0; i < produced; ++i) {
            const uint8_t* p = reinterpret_cast<const uint8_t*>(&buffer[i]);
            // UTF-32LE has a fixed byte order, so putting the value together byte by byte gives
            // the right number on any host.
            out.push_back(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                          static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        }
        if (r == static_cast<size_t>(-1)) {
            // The output buffer is full but input remains. What was produced has already been
            // appended, so the loop goes on with an empty buffer.
            if (errno == E2BIG)
                continue;
            // EILSEQ or an incomplete sequence at the end: replace one byte.
            out.push_back(0xFFFD);
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
}

// Used for face names, which fontconfig expects in UTF-8. Unlike DecodeBytes it drops bytes that
// don't convert, and it returns the input unchanged if no converter can be opened.
std::string ToUtf8(uint8_t charset, const char* text, size_t length)
{
    std::string result;
    const char* from = charset == kSymbolCharset ? "CP1252" : CharsetEncoding(charset);
    KeepEncodingLoaded("UTF-8", from);
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(text, length);
    std::vector<char> buffer(length * 4 + 4);
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    char* o = buffer.data();
    size_t oLeft = buffer.size();
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &o, &oLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                break;
            ++in; // skip what does not convert
            --inLeft;
        }
    }
    iconv_close(cd);
    result.assign(buffer.data(), static_cast<size_t>(o - buffer.data()));
    return result;
}

// Built in two steps: GetGlyph fills the face, index and advance, which is enough to measure, and
// Render adds the dots when the glyph is first drawn.
struct Glyph {
    FT_Face face = nullptr;
    FT_UInt index = 0;
    int32_t advance = 0;
    bool rendered = false;
    // Column offset from the pen to the first dot column, while top is the distance from the
    // baseline up to the first row.
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t rows = 0;
    std::vector<uint8_t> dots; // width x rows, 1 for ink
};

} // namespace

// ---------------------------------------------------------------------------
// Font

class CPlatformFont : public CPlatformObject {
public:
    explicit CPlatformFont(const LOGFONTA& description) : m_Description(description) {}

    // Matches and opens the faces; errno on failure.
    bool Realize();
    bool Measure(const char* text, int32_t length, PlatformSize* size);
    bool Draw(CPlatformBitmap& surface, int32_t x, int32_t y, const char* text, int32_t length, bool opaque,
              bool whiteBackground, bool whiteText);

protected:
    ~CPlatformFont() override;

private:
    bool SetFaceSize(FT_Face face);
    Glyph* GetGlyph(uint32_t codepoint);
    bool Render(Glyph& glyph);
    FT_Face FindFallback(uint32_t codepoint);
    FcPattern* BuildPattern(FcConfig* config) const;
    int64_t LineWidth(const std::vector<uint32_t>& codepoints, bool* ok);

    LOGFONTA m_Description;
    bool m_bRealized = false;
    // Each font has its own library, so its faces are not shared with other fonts.
    FT_Library m_Library = nullptr;
    FT_Face m_Primary = nullptr;
    std::vector<FT_Face> m_Fallbacks;
    // Files already taken as fallback candidates, including those that then failed to open or fit,
    // so that they are not tried again.
    std::vector<std::string> m_FallbackKeys;
    std::string m_MatchFace;
    const char* m_pszGeneric = "sans-serif";
    int32_t m_iWeight = 400;
    const char* m_pszLanguage = nullptr;
    double m_dRequestedSize = 16.0;
    FcFontSet* m_pSorted = nullptr;
    iconv_t m_Iconv = reinterpret_cast<iconv_t>(-1);
    bool m_bSymbol = false;
    int32_t m_iPixelX = 0;
    int32_t m_iPixelY = 0;
    int32_t m_iAscent = 0;
    int32_t m_iDescent = 0;
    bool m_bEmbolden = false;
    bool m_bOblique = false;
    int32_t m_iUnderlineOffset = 0; // below the baseline
    int32_t m_iUnderlineSize = 1;
    int32_t m_iStrikeOffset = 0; // above the baseline
    int32_t m_iStrikeSize = 1;
    std::unordered_map<uint32_t, Glyph> m_Glyphs;
    // Working storage reused between calls to avoid reallocating. Together with the glyph cache it
    // means that one font must not measure or draw on two threads at once.
    std::vector<uint32_t> m_Codepoints;
};

// Handles a font whose Realize stopped partway, since each resource is tested before it is
// released. The sorted set is freed under the fontconfig lock because it shares data with the
// common configuration.
CPlatformFont::~CPlatformFont()
{
    if (m_Iconv != reinterpret_cast<iconv_t>(-1))
        iconv_close(m_Iconv);
    if (m_pSorted != nullptr) {
        std::lock_guard<std::mutex> guard(FontConfigLock());
        FcFontSetDestroy(m_pSorted);
    }
    if (m_Library != nullptr)
        FT_Done_FreeType(m_Library); // closes every face
}

// Outline faces take the exact size. Bitmap-only faces get the strike with the nearest height, and
// a tie keeps the one listed first: with strikes of 12 and 16 and a wanted size of 14, 12 wins.
bool CPlatformFont::SetFaceSize(FT_Face face)
{
    if (FT_IS_SCALABLE(face))
        return FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(m_iPixelX), static_cast<FT_UInt>(m_iPixelY)) == 0;
    if (face->num_fixed_sizes <= 0)
        return false;
    int best = 0;
    int64_t bestDistance = INT64_MAX;
    for (int i = 0; i < face->num_fixed_sizes; ++i) {
        int64_t d = face->available_sizes[i].height - m_iPixelY;
        if (d < 0)
            d = -d;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return FT_Select_Size(face, best) == 0;
}

// Call it under FontConfigLock, after Realize has set the match fields. The caller owns the
// returned pattern and must destroy it. Null means that memory ran out.
FcPattern* CPlatformFont::BuildPattern(FcConfig* config) const
{
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return nullptr;
    // Order is preference: the requested face comes first and the generic family stands behind it.
    // An empty face name is left out so that the generic family decides alone.
    if (!m_MatchFace.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(m_MatchFace.c_str()));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(m_pszGeneric));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(m_iWeight));
    FcPatternAddInteger(pattern, FC_SLANT, m_Description.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddDouble(pattern, FC_PIXEL_SIZE, m_dRequestedSize);
    if (m_pszLanguage != nullptr)
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(m_pszLanguage));
    // Applies the alias rules of the private configuration. It has to come before matching, or a
    // request for Arial would not lead to Liberation Sans.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

// Does nothing once it has succeeded, so Measure and Draw call it every time. The order matters:
// the match fields feed BuildPattern, the opened face supplies the metrics, and the metrics give
// the pixel size that SetFaceSize needs. On failure it returns false and m_bRealized stays unset.
bool CPlatformFont::Realize()
{
    if (m_bRealized)
        return true;
    const LOGFONTA& lf = m_Description;
    // Widened before the sign is changed, because the smallest 32-bit height has no positive
    // counterpart.
    int64_t requested = lf.lfHeight < 0 ? -static_cast<int64_t>(lf.lfHeight) : lf.lfHeight;
    int64_t requestedWidth = lf.lfWidth < 0 ? -static_cast<int64_t>(lf.lfWidth) : lf.lfWidth;
    if (requested > kPlatformMaxPixelSize || requestedWidth > kPlatformMaxPixelSize) {
        errno = EINVAL;
        return false;
    }
    m_bSymbol = lf.lfCharSet == kSymbolCharset;
    if (!m_bSymbol) {
        KeepEncodingLoaded("UTF-32LE", CharsetEncoding(lf.lfCharSet));
        m_Iconv = iconv_open("UTF-32LE", CharsetEncoding(lf.lfCharSet));
        if (m_Iconv == reinterpret_cast<iconv_t>(-1))
            return false;
    }

    // The name may fill the whole array without a terminator, so the search stops at the array's
    // end.
    size_t nameLength = strnlen(lf.lfFaceName, sizeof lf.lfFaceName);
    std::string face = ToUtf8(lf.lfCharSet, lf.lfFaceName, nameLength);
    uint8_t family = lf.lfPitchAndFamily & 0xF0;
    const char* generic = "sans-serif";
    // The high four bits give the family and the low two the pitch. A fixed pitch of 1 asks for
    // monospace unless the family has already chosen serif.
    if (family == 0x10)
        generic = "serif";
    else if (family == 0x30 || (lf.lfPitchAndFamily & 0x03) == 1)
        generic = "monospace";
    // Zero or less means normal weight, and values above 1000 are capped, so the result lies
    // between 1 and 1000.
    int32_t weight = lf.lfWeight <= 0 ? 400 : (lf.lfWeight > 1000 ? 1000 : lf.lfWeight);

    m_MatchFace = face;
    m_pszGeneric = generic;
    m_iWeight = weight;
    m_pszLanguage = CharsetLanguage(lf.lfCharSet);
    m_dRequestedSize = requested == 0 ? 16.0 : static_cast<double>(requested);
    // Holds everything that BuildPattern uses, so equal keys give equal matches. The separator
    // keeps neighbouring parts from running together into the same key.
    std::string key = face + '\x1f' + generic + '\x1f' + std::to_string(weight) + '\x1f' +
                      (lf.lfItalic ? "i" : "r") + '\x1f' + (m_pszLanguage != nullptr ? m_pszLanguage : "") + '\x1f' +
                      std::to_string(requested);
    MatchResult matched;
    {
        std::lock_guard<std::mutex> guard(FontConfigLock());
        FcConfig* config = PrivateFontConfig();
        if (config == nullptr) {
            errno = ENOENT;
            return false;
        }
        auto& cache = MatchCache();
        auto hit = cache.find(key);
        if (hit != cache.end()) {
            matched = hit->second;
        } else {
            FcPattern* pattern = BuildPattern(config);
            if (pattern == nullptr) {
                errno = ENOMEM;
                return false;
            }
            FcResult result = FcResultNoMatch;
            FcPattern* match = FcFontMatch(config, pattern, &result);
            FcPatternDestroy(pattern);
            FcChar8* file = nullptr;
            // The file name points into the match pattern, so it is copied to matched.path before
            // the pattern is destroyed.
            if (match == nullptr || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
                if (match != nullptr)
                    FcPatternDestroy(match);
                errno = ENOENT;
                return false;
            }
            matched.path = reinterpret_cast<const char*>(file);
            FcPatternGetInteger(match, FC_INDEX, 0, &matched.index);
            FcPatternGetInteger(match, FC_WEIGHT, 0, &matched.weight);
            FcPatternGetInteger(match, FC_SLANT, 0, &matched.slant);
            FcPatternDestroy(match);
            // The cache is emptied at 256 entries instead of dropping single ones. That costs some
            // repeated matching but loses nothing, as matched is a copy.
            if (cache.size() >= 256)
                cache.clear();
            cache.emplace(key, matched);
        }
    }
    const std::string& path = matched.path;
    int index = matched.index;
    int matchedWeight = matched.weight;
    int matchedSlant = matched.slant;
    // Bold and italic are imitated only where the chosen file lacks them. A request for weight 700
    // that matched a regular face is thickened, while one that matched a bold face is left alone.
    m_bEmbolden = weight >= 600 && matchedWeight < FC_WEIGHT_DEMIBOLD;
    m_bOblique = lf.lfItalic != 0 && matchedSlant == FC_SLANT_ROMAN;

    if (FT_Init_FreeType(&m_Library) != 0) {
        m_Library = nullptr;
        errno = ENOMEM;
        return false;
    }
    // This interpreter version applies a font's TrueType hinting instructions in both directions,
    // which suits glyphs drawn in pure black and white.
    FT_UInt interpreter = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(m_Library, "truetype", "interpreter-version", &interpreter);
    if (OpenFace(m_Library, path, index, &m_Primary) != 0) {
        m_Primary = nullptr;
        errno = ENOENT;
        return false;
    }

    // Sizes after the rules of the host's font description.
    FT_Face f = m_Primary;
    int64_t upem = f->units_per_EM > 0 ? f->units_per_EM : 1;
    const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // FreeType gives the descender as a negative number below the baseline, so it is turned into a
    // positive depth here to match usWinDescent.
    int64_t winAscent = f->ascender, winDescent = -static_cast<int64_t>(f->descender);
    // FreeType marks a missing OS/2 table with version 0xFFFF, so a non-null pointer alone is not
    // enough.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
    }
    // Keeps the divisor below positive. With 1000 units per em the split becomes 800 above and 200
    // below the baseline.
    if (winAscent + winDescent <= 0) {
        winAscent = upem * 4 / 5;
        winDescent = upem - winAscent;
    }
    int64_t ppem = 16;
    // A negative height is the em size and is used as it is. A positive one is the full cell
    // height and is scaled down: 16 with 2048 units per em and a cell of 2384 units gives
    // 32768/2384, so 14. Zero keeps 16.
    if (lf.lfHeight < 0)
        ppem = requested;
    else if (lf.lfHeight > 0)
        ppem = RoundDiv(requested * upem, winAscent + winDescent);
    if (ppem < 1)
        ppem = 1;
    int64_t xppem = ppem;
    // A requested width is the average character width. With 2048 units per em and an average of
    // 1024, a width of 8 gives 16 horizontal pixels per em. Without a width, or without the table,
    // the glyphs keep their natural proportions.
    if (requestedWidth > 0 && os2 != nullptr && os2->version != 0xFFFF && os2->xAvgCharWidth > 0)
        xppem = RoundDiv(requestedWidth * upem, os2->xAvgCharWidth);
    if (xppem < 1)
        xppem = 1;
    // Checked again because the scaling above can push an accepted request over the limit when the
    // font's own metrics are small.
    if (ppem > kPlatformMaxPixelSize || xppem > kPlatformMaxPixelSize) {
        errno = EINVAL;
        return false;
    }
    m_iPixelX = static_cast<int32_t>(xppem);
    m_iPixelY = static_cast<int32_t>(ppem);
    if (!SetFaceSize(f)) {
        errno = EINVAL;
        return false;
    }
    if (FT_IS_SCALABLE(f)) {
        m_iAscent = static_cast<int32_t>(RoundDiv(winAscent * ppem, upem));
        m_iDescent = static_cast<int32_t>(RoundDiv(winDescent * ppem, upem));
        int64_t thickness = RoundDiv(static_cast<int64_t>(f->underline_thickness) * ppem, upem);
        m_iUnderlineSize = static_cast<int32_t>(thickness < 1 ? 1 : thickness);
        // The underline position is negative below the baseline, so it is negated to give a
        // distance downwards. At 16 pixels and 2048 units per em, -217 becomes 2. The minimum of 1
        // keeps the line off the baseline.
        int64_t below = RoundDiv(-static_cast<int64_t>(f->underline_position) * ppem, upem);
        m_iUnderlineOffset = static_cast<int32_t>(below < 1 ? 1 : below);
        if (os2 != nullptr && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
            int64_t size = RoundDiv(os2->yStrikeoutSize * ppem, upem);
            m_iStrikeSize = static_cast<int32_t>(size < 1 ? 1 : size);
            m_iStrikeOffset = static_cast<int32_t>(RoundDiv(os2->yStrikeoutPosition * ppem, upem));
        } else {
            // Without strikeout data the line goes at three tenths of the ascent, so an ascent of
            // 14 puts it 4 dots above the baseline.
            m_iStrikeOffset = m_iAscent * 3 / 10;
        }
    } else {
        // Bitmap strikes report metrics in 1/64 pixel. Adding 63 before the shift rounds up, so
        // 848 (13.25 pixels) becomes 14 and no row is cut off.
        m_iAscent = static_cast<int32_t>((f->size->metrics.ascender + 63) >> 6);
        m_iDescent = static_cast<int32_t>((-f->size->metrics.descender + 63) >> 6);
        m_iUnderlineOffset = 1;
        m_iStrikeOffset = m_iAscent * 3 / 10;
    }
    // Keeps the line height at 1 or more, whatever the font's metrics say.
    if (m_iAscent + m_iDescent < 1)
        m_iAscent = 1;
    m_bRealized = true;
    return true;
}

// Looks for a face that has a character the primary font lacks. Faces already open are asked
// first; otherwise one new candidate at most is opened per call. Null means that the primary
// font's missing-glyph shape is used.
FT_Face CPlatformFont::FindFallback(uint32_t codepoint)
{
    for (FT_Face face : m_Fallbacks)
        if (FT_Get_Char_Index(face, codepoint) != 0)
            return face;
    constexpr size_t kMaxFallbacks = 8;
    if (m_Fallbacks.size() >= kMaxFallbacks)
        return nullptr;
    std::string path;
    int index = 0;
    {
        std::lock_guard<std::mutex> guard(FontConfigLock());
        // Sorting all fonts is slow, so it is done only when a fallback is first needed and the
        // result is kept for the life of the font.
        if (m_pSorted == nullptr) {
            FcResult result = FcResultNoMatch;
            FcConfig* config = PrivateFontConfig();
            FcPattern* pattern = config != nullptr ? BuildPattern(config) : nullptr;
            if (pattern == nullptr)
                return nullptr;
            m_pSorted = FcFontSort(config, pattern, FcTrue, nullptr, &result);
            FcPatternDestroy(pattern);
            if (m_pSorted == nullptr)
                return nullptr;
        }
        for (int i = 0; i < m_pSorted->nfont; ++i) {
            FcPattern* font = m_pSorted->fonts[i];
            FcCharSet* charset = nullptr;
            FcChar8* file = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
                !FcCharSetHasChar(charset, codepoint) ||
                FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            int fontIndex = 0;
            FcPatternGetInteger(font, FC_INDEX, 0, &fontIndex);
            std::string key = std::string(reinterpret_cast<const char*>(file)) + "#" + std::to_string(fontIndex);
            bool known = false;
            for (const std::string& k : m_FallbackKeys)
                known = known || k == key;
            if (known)
                continue;
            path = reinterpret_cast<const char*>(file);
            index = fontIndex;
            // Recorded before the face is opened, so a file that can't be used is passed over in
            // later searches.
            m_FallbackKeys.push_back(key);
            break;
        }
    }
    if (path.empty())
        return nullptr;
    FT_Face face = nullptr;
    if (OpenFace(m_Library, path, index, &face) != 0)
        return nullptr;
    // The face must take the font's size and really contain the character, as the charset data
    // from fontconfig alone is not relied on. A face that fails is closed at once.
    if (!SetFaceSize(face) || FT_Get_Char_Index(face, codepoint) == 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    m_Fallbacks.push_back(face);
    return face;
}

// Doesn't return null. The pointer stays valid while more glyphs are added, because unordered_map
// doesn't move its elements when it grows.
Glyph* CPlatformFont::GetGlyph(uint32_t codepoint)
{
    auto it = m_Glyphs.find(codepoint);
    if (it != m_Glyphs.end())
        return &it->second;
    Glyph glyph;
    glyph.face = m_Primary;
    glyph.index = FT_Get_Char_Index(m_Primary, codepoint);
    if (glyph.index == 0) {
        if (FT_Face fallback = FindFallback(codepoint)) {
            glyph.face = fallback;
            glyph.index = FT_Get_Char_Index(fallback, codepoint);
        }
    }
    // The advance is in 1/64 pixel and is rounded to whole dots, so 500 becomes 8. If loading
    // fails the advance stays 0 and the character takes no room.
    if (FT_Load_Glyph(glyph.face, glyph.index, FT_LOAD_TARGET_MONO) == 0)
        glyph.advance = static_cast<int32_t>((glyph.face->glyph->advance.x + 32) >> 6);
    // Characters found in no font are stored too, with index 0, so the fallback search is not
    // repeated for them.
    return &m_Glyphs.emplace(codepoint, std::move(glyph)).first->second;
}

bool CPlatformFont::Render(Glyph& glyph)
{
    // Set before any work, so a glyph that can't be rendered is tried once, keeps no dots and
    // still moves the pen by its advance.
    glyph.rendered = true;
    // Loaded again because a face has a single glyph slot, which other characters have probably
    // overwritten since GetGlyph.
    if (FT_Load_Glyph(glyph.face, glyph.index, FT_LOAD_TARGET_MONO) != 0)
        return false;
    FT_GlyphSlot slot = glyph.face->glyph;
    if (m_bOblique && slot->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_GlyphSlot_Oblique(slot);
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
        return false;
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    const FT_Bitmap* bitmap = &slot->bitmap;
    int threshold = 128;
    // The three modes listed are read directly below. Others are first converted to one byte per
    // pixel, with the cut-off at half the number of grey levels: 16 levels give 8.
    if (bitmap->pixel_mode != FT_PIXEL_MODE_MONO && bitmap->pixel_mode != FT_PIXEL_MODE_GRAY &&
        bitmap->pixel_mode != FT_PIXEL_MODE_BGRA) {
        if (FT_Bitmap_Convert(m_Library, bitmap, &converted, 1) != 0)
            return false;
        threshold = converted.num_grays > 1 ? converted.num_grays / 2 : 1;
        bitmap = &converted;
    }
    int32_t width = static_cast<int32_t>(bitmap->width);
    int32_t rows = static_cast<int32_t>(bitmap->rows);
    // Imitated bold repeats each dot one column to the right, which needs one more column. An
    // empty glyph such as a space stays empty.
    int32_t extra = m_bEmbolden && width > 0 ? 1 : 0;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = width + extra;
    glyph.rows = rows;
    glyph.dots.assign(static_cast<size_t>(glyph.width) * static_cast<size_t>(rows), 0);
    int pitch = bitmap->pitch < 0 ? -bitmap->pitch : bitmap->pitch;
    for (int32_t r = 0; r < rows; ++r) {
        // With a negative pitch the rows are read as stored from the bottom up, so row 0 comes
        // from the last stored row.
        const uint8_t* row = bitmap->buffer + static_cast<size_t>(bitmap->pitch >= 0 ? r : rows - 1 - r) * pitch;
        for (int32_t c = 0; c < width; ++c) {
            bool ink;
            switch (bitmap->pixel_mode) {
            // FreeType puts the leftmost pixel in the highest bit, the reverse of CPlatformBitmap,
            // so the rows can't be copied as whole bytes.
            case FT_PIXEL_MODE_MONO: ink = (row[c >> 3] >> (7 - (c & 7))) & 1; break;
            // Colour glyphs are judged by their alpha byte alone, so any pixel at least half
            // opaque counts as ink.
            case FT_PIXEL_MODE_BGRA: ink = row[c * 4 + 3] >= 128; break;
            default: ink = row[c] >= threshold; break;
            }
            if (ink) {
                glyph.dots[static_cast<size_t>(r) * glyph.width + c] = 1;
                if (extra)
                    glyph.dots[static_cast<size_t>(r) * glyph.width + c + 1] = 1;
            }
        }
    }
    FT_Bitmap_Done(m_Library, &converted);
    return true;
}

// Also puts every character into the glyph cache, so the drawing loop that follows finds them
// there. A sum beyond INT32_MAX clears ok and returns 0.
int64_t CPlatformFont::LineWidth(const std::vector<uint32_t>& codepoints, bool* ok)
{
    int64_t width = 0;
    *ok = true;
    for (uint32_t cp : codepoints) {
        Glyph* glyph = GetGlyph(cp);
        width += glyph->advance;
        if (width > INT32_MAX) {
            *ok = false;
            return 0;
        }
    }
    // The last glyph's doubled column reaches one dot past its advance, so the line is one dot
    // wider.
    if (m_bEmbolden && !codepoints.empty())
        ++width;
    return width;
}

// Empty text gives a width of 0 with the full line height. The width comes from the same LineWidth
// that Draw uses, so measured and filled widths agree. The size is left untouched on failure.
bool CPlatformFont::Measure(const char* text, int32_t length, PlatformSize* size)
{
    if (!Realize())
        return false;
    DecodeBytes(m_Iconv, m_bSymbol, text, length > 0 ? static_cast<size_t>(length) : 0, m_Codepoints);
    bool ok = true;
    int64_t width = LineWidth(m_Codepoints, &ok);
    if (!ok) {
        errno = EOVERFLOW;
        return false;
    }
    size->cx = static_cast<int32_t>(width);
    size->cy = m_iAscent + m_iDescent;
    return true;
}

// Here x and y are the top left corner of the text cell. The background is filled first, then come
// the glyphs, underline and strikeout, so that ink is not painted over. Text wholly outside the
// surface still counts as success.
bool CPlatformFont::Draw(CPlatformBitmap& surface, int32_t x, int32_t y, const char* text, int32_t length,
                         bool opaque, bool whiteBackground, bool whiteText)
{
    if (!Realize())
        return false;
    DecodeBytes(m_Iconv, m_bSymbol, text, length > 0 ? static_cast<size_t>(length) : 0, m_Codepoints);
    bool ok = true;
    int64_t width = LineWidth(m_Codepoints, &ok);
    if (!ok) {
        errno = EOVERFLOW;
        return false;
    }
    int64_t height = m_iAscent + m_iDescent;
    // Comes before the early return below, because a wide or tall background can touch the surface
    // where glyphs don't.
    if (opaque)
        surface.Fill(x, y, static_cast<int64_t>(x) + width, static_cast<int64_t>(y) + height, whiteBackground);
    // Nothing of a line far outside the surface can reach it.
    int64_t margin = 2 * static_cast<int64_t>(m_iPixelX > m_iPixelY ? m_iPixelX : m_iPixelY) + 2;
    if (static_cast<int64_t>(y) - margin > surface.Height() || static_cast<int64_t>(y) + height + margin < 0)
        return true;
    int64_t baseline = static_cast<int64_t>(y) + m_iAscent;
    int64_t pen = x;
    for (uint32_t cp : m_Codepoints) {
        if (pen - margin > surface.Width())
            break;
        Glyph* glyph = GetGlyph(cp);
        if (pen + glyph->advance + margin >= 0) {
            if (!glyph->rendered)
                Render(*glyph);
            for (int32_t r = 0; r < glyph->rows; ++r) {
                // With y = 0, an ascent of 14 and a glyph top of 10, the first row lands on row 4.
                // Rows and columns outside the surface are skipped one by one, so partly visible
                // glyphs are clipped.
                int64_t py = baseline - glyph->top + r;
                if (py < 0 || py >= surface.Height())
                    continue;
                for (int32_t c = 0; c < glyph->width; ++c) {
                    if (glyph->dots[static_cast<size_t>(r) * glyph->width + c] == 0)
                        continue;
                    int64_t px = pen + glyph->left + c;
                    if (px >= 0 && px < surface.Width())
                        surface.Put(static_cast<int32_t>(px), static_cast<int32_t>(py), whiteText);
                }
            }
        }
        pen += glyph->advance;
    }
    if (m_Description.lfUnderline && width > 0) {
        int64_t top = baseline + m_iUnderlineOffset;
        // Moves an underline that would leave the cell up to its last rows. With a cell of 18, a
        // baseline at 14, an offset of 3 and a size of 2 it would end at 19, so it starts at 16.
        if (top + m_iUnderlineSize > y + height)
            top = y + height - m_iUnderlineSize;
        surface.Fill(x, top, x + width, top + m_iUnderlineSize, whiteText);
    }
    if (m_Description.lfStrikeOut && width > 0) {
        int64_t top = baseline - m_iStrikeOffset;
        surface.Fill(x, top, x + width, top + m_iStrikeSize, whiteText);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Context

class CPlatformDC {
public:
    // Takes over the creator's reference to both defaults and adds a second one for their being
    // selected. The destructor gives back all four, whatever is selected by then.
    CPlatformDC(CPlatformBitmap* defaultBitmap, CPlatformFont* defaultFont)
        : m_pDefaultBitmap(defaultBitmap), m_pDefaultFont(defaultFont), m_pBitmap(defaultBitmap),
          m_pFont(defaultFont)
    {
        m_pBitmap->AddRef();
        m_pFont->AddRef();
    }
    ~CPlatformDC()
    {
        m_pBitmap->Release();
        m_pFont->Release();
        m_pDefaultBitmap->Release();
        m_pDefaultFont->Release();
    }
    CPlatformDC(const CPlatformDC&) = delete;
    CPlatformDC& operator=(const CPlatformDC&) = delete;

    CPlatformBitmap* SelectBitmap(CPlatformBitmap* bitmap)
    {
        CPlatformBitmap* previous = m_pBitmap;
        // The new reference is taken before the old one is dropped, so selecting the bitmap that
        // is already selected can't free it. The returned pointer is not a new reference for the
        // caller.
        bitmap->AddRef();
        m_pBitmap = bitmap;
        // The displaced one lives on while its creator holds it.
        previous->Release();
        return previous;
    }
    CPlatformFont* SelectFont(CPlatformFont* font)
    {
        CPlatformFont* previous = m_pFont;
        font->AddRef();
        m_pFont = font;
        previous->Release();
        return previous;
    }

    CPlatformBitmap& Bitmap() { return *m_pBitmap; }
    CPlatformFont& Font() { return *m_pFont; }

    int32_t m_iBkMode = kPlatformOpaque;
    // Colours are kept in full, though only their nearer of black and white reaches the surface,
    // so the setters can return the exact earlier value.
    COLORREF m_BkColour = 0xFFFFFF;
    COLORREF m_TextColour = 0x000000;

private:
    // Held for the life of the context, so the defaults can be selected back after something else
    // has displaced them.
    CPlatformBitmap* m_pDefaultBitmap;
    CPlatformFont* m_pDefaultFont;
    CPlatformBitmap* m_pBitmap;
    CPlatformFont* m_pFont;
};

namespace {

CPlatformBitmap* NewBitmap(int32_t width, int32_t height)
{
    // The area is multiplied in 64 bits, and only after both sides are known not to be negative,
    // so it can't wrap round below the limit.
    if (width < 0 || height < 0 || width > kPlatformMaxSide || height > kPlatformMaxSide ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kPlatformMaxSurfaceDots) {
        errno = EINVAL;
        return nullptr;
    }
    // If either side is zero the result is a 1 by 1 bitmap, so a bitmap always has at least one
    // dot.
    if (width == 0 || height == 0)
        width = height = 1;
    // Rounds up to whole bytes: a width of 10 needs 2 bytes per row. All bits start at zero, so a
    // new bitmap is black.
    uint32_t stride = (static_cast<uint32_t>(width) + 7) / 8;
    try {
        std::vector<uint8_t> bits(static_cast<size_t>(stride) * static_cast<size_t>(height), 0);
        CPlatformBitmap* bitmap = new (std::nothrow) CPlatformBitmap(width, height, std::move(bits), stride);
        if (bitmap == nullptr)
            errno = ENOMEM;
        return bitmap;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return nullptr;
    }
}

LOGFONTA DefaultFontDescription()
{
    LOGFONTA lf;
    memset(&lf, 0, sizeof lf);
    // Negative, so 16 is the em size and not the height of the cell.
    lf.lfHeight = -16;
    lf.lfWeight = 400;
    lf.lfCharSet = 1;
    return lf;
}

} // namespace

// Only a null reference is accepted. The new context starts with a 1 by 1 bitmap, so a larger one
// has to be selected before drawing is of use.
HPLATFORMDC PlatformCreateCompatibleDC(HPLATFORMDC reference)
{
    if (reference != nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    CPlatformBitmap* bitmap = NewBitmap(1, 1);
    if (bitmap == nullptr)
        return nullptr;
    // The default font is matched when it is first used.
    CPlatformFont* font = new (std::nothrow) CPlatformFont(DefaultFontDescription());
    if (font == nullptr) {
        bitmap->Release();
        errno = ENOMEM;
        return nullptr;
    }
    CPlatformDC* dc = new (std::nothrow) CPlatformDC(bitmap, font);
    // The constructor didn't run, so both objects still have just their first reference and one
    // Release frees each.
    if (dc == nullptr) {
        bitmap->Release();
        font->Release();
        errno = ENOMEM;
    }
    return dc;
}

int32_t PlatformDeleteDC(HPLATFORMDC dc)
{
    if (dc == nullptr) {
        errno = EINVAL;
        return 0;
    }
    // Drops the context's references only. Objects that the caller created and selected live on
    // until the caller deletes them.
    delete dc;
    return 1;
}

HPLATFORMBITMAP PlatformCreateCompatibleBitmap(HPLATFORMDC dc, int32_t width, int32_t height)
{
    if (dc == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return NewBitmap(width, height);
}

// The result is the bitmap selected before, so a caller can put it back later. Null means a
// missing argument and leaves the selection as it was.
HPLATFORMBITMAP PlatformSelectBitmap(HPLATFORMDC dc, HPLATFORMBITMAP bitmap)
{
    if (dc == nullptr || bitmap == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return dc->SelectBitmap(bitmap);
}

HPLATFORMFONT PlatformSelectFont(HPLATFORMDC dc, HPLATFORMFONT font)
{
    if (dc == nullptr || font == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return dc->SelectFont(font);
}

HPLATFORMFONT PlatformCreateFontIndirect(const LOGFONTA* description)
{
    if (description == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    CPlatformFont* font = new (std::nothrow) CPlatformFont(*description);
    if (font == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    bool realized;
    try {
        // Done right away so that an unusable description fails here, with its errno, and not at
        // the first drawing call.
        realized = font->Realize();
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        realized = false;
    }
    if (!realized) {
        // Destroying the font closes libraries and converters, which can change errno, so the
        // reason for the failure is carried across.
        int err = errno;
        font->Release();
        errno = err;
        return nullptr;
    }
    return font;
}

HPLATFORMBRUSH PlatformCreateBrushIndirect(const PlatformLogBrush* brush)
{
    if (brush == nullptr || brush->lbStyle != kPlatformSolidBrush) {
        errno = EINVAL;
        return nullptr;
    }
    CPlatformBrush* object = new (std::nothrow) CPlatformBrush(brush->lbColor);
    if (object == nullptr)
        errno = ENOMEM;
    return object;
}

// Gives up the creator's reference, so call it once per created object. A bitmap still selected in
// a context stays alive until it is displaced or the context is deleted.
int32_t PlatformDeleteObject(HPLATFORMBITMAP bitmap)
{
    if (bitmap == nullptr)
        return 0;
    bitmap->Release();
    return 1;
}

int32_t PlatformDeleteObject(HPLATFORMFONT font)
{
    if (font == nullptr)
        return 0;
    font->Release();
    return 1;
}

int32_t PlatformDeleteObject(HPLATFORMBRUSH brush)
{
    if (brush == nullptr)
        return 0;
    brush->Release();
    return 1;
}

int32_t PlatformSetBkMode(HPLATFORMDC dc, int32_t mode)
{
    if (dc == nullptr || (mode != kPlatformTransparent && mode != kPlatformOpaque)) {
        errno = EINVAL;
        return 0;
    }
    int32_t previous = dc->m_iBkMode;
    dc->m_iBkMode = mode;
    return previous;
}

COLORREF PlatformSetBkColor(HPLATFORMDC dc, COLORREF colour)
{
    if (dc == nullptr) {
        errno = EINVAL;
        return kPlatformInvalidColor;
    }
    COLORREF previous = dc->m_BkColour;
    // Drops the top byte, so only the three colour bytes are stored and later returned.
    dc->m_BkColour = colour & 0xFFFFFF;
    return previous;
}

COLORREF PlatformSetTextColor(HPLATFORMDC dc, COLORREF colour)
{
    if (dc == nullptr) {
        errno = EINVAL;
        return kPlatformInvalidColor;
    }
    COLORREF previous = dc->m_TextColour;
    dc->m_TextColour = colour & 0xFFFFFF;
    return previous;
}

int32_t PlatformTextOut(HPLATFORMDC dc, int32_t x, int32_t y, const char* text, int32_t length)
{
    // A null text is accepted when the length is 0. The length counts bytes in the font's
    // character set, not characters, and no terminator is looked for.
    if (dc == nullptr || (text == nullptr && length > 0) || length < 0) {
        errno = EINVAL;
        return 0;
    }
    try {
        return dc->Font().Draw(dc->Bitmap(), x, y, text, length, dc->m_iBkMode == kPlatformOpaque,
                               IsWhiteColour(dc->m_BkColour), IsWhiteColour(dc->m_TextColour))
                   ? 1
                   : 0;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return 0;
    }
}

int32_t PlatformGetTextExtentPoint32(HPLATFORMDC dc, const char* text, int32_t length, PlatformSize* size)
{
    // Unlike drawing, measuring doesn't touch the bitmap, so it works on a context that still has
    // its default one.
    if (dc == nullptr || size == nullptr || (text == nullptr && length > 0) || length < 0) {
        errno = EINVAL;
        return 0;
    }
    try {
        return dc->Font().Measure(text, length, size) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return 0;
    }
}

COLORREF PlatformGetPixel(HPLATFORMDC dc, int32_t x, int32_t y)
{
    // The range check has to come first, because IsWhite reads the bits without one. Errno is not
    // set for a point outside the surface.
    if (dc == nullptr || !dc->Bitmap().Inside(x, y))
        return kPlatformInvalidColor;
    return dc->Bitmap().IsWhite(x, y) ? 0xFFFFFF : 0x000000;
}

int32_t PlatformFillRect(HPLATFORMDC dc, const PlatformRect* rect, HPLATFORMBRUSH brush)
{
    if (dc == nullptr || rect == nullptr || brush == nullptr) {
        errno = EINVAL;
        return 0;
    }
    // The right and bottom edges are not filled: a rectangle from 0, 0 to 8, 1 sets eight dots.
    // Parts outside the bitmap are clipped, and the call still returns 1.
    dc->Bitmap().Fill(rect->left, rect->top, rect->right, rect->bottom, IsWhiteColour(brush->Colour()));
    return 1;
}

} // namespace ZEP_System
