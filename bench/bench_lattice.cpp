// Text to dot lattice through the export, beside FreeType rendering the same glyphs
// directly (with the face open already, and opened for every run).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "kestrion.h"

namespace {

// The carriage return and line feed count as text for the library call only; the raw renderer
// skips both characters.
const char kText[] = "Kestrion lattice\r\n16 px, two lines";

KestrionLogFont Font16()
{
    KestrionLogFont font;
    // Zeroed first, so the fields not set below hold zero instead of stack contents.
    memset(&font, 0, sizeof font);
    font.lfHeight = -16;
    font.lfWeight = 400;
    strcpy(font.lfFaceName, "DejaVu Sans");
    return font;
}

// Asks fontconfig for the best match, which may be another font where DejaVu Sans is not
// installed. An empty path means no match, and the callers check for it.
std::string FontFile()
{
    std::string path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* file = nullptr;
        // The string belongs to the matched pattern, so it is copied into path before the pattern
        // is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
            path = reinterpret_cast<const char*>(file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

// Renders every glyph of the text in mono mode; answers the sum of the advances.
long RenderGlyphs(FT_Face face)
{
    long pen = 0;
    for (const char* p = kText; *p != '\0'; ++p) {
        if (*p == '\r' || *p == '\n')
            continue;
        // The advance is in 1/64 pixel, so the shift gives whole pixels: 640 becomes 10. A
        // character that fails to load adds nothing.
        if (FT_Load_Char(face, static_cast<unsigned char>(*p), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0)
            pen += face->glyph->advance.x >> 6;
    }
    return pen;
}

void BM_StringToLattice(benchmark::State& state)
{
    KestrionLogFont font = Font16();
    std::vector<uint8_t> lattice(8192);
    for (auto _ : state) {
        // The call takes the size by address, so the full capacity is set again for every run.
        uint32_t size = static_cast<uint32_t>(lattice.size());
        uint32_t width = 0, height = 0;
        uint32_t result = Kestrion_StringToLattice(kText, &font, lattice.data(), &size, &width, &height);
        if (result != 0) {
            state.SkipWithError("Kestrion_StringToLattice failed");
            break;
        }
        benchmark::DoNotOptimize(lattice.data());
    }
}
BENCHMARK(BM_StringToLattice);

void BM_RawFreeTypeFaceOpen(benchmark::State& state)
{
    std::string file = FontFile();
    FT_Library library;
    FT_Face face;
    if (file.empty() || FT_Init_FreeType(&library) != 0 || FT_New_Face(library, file.c_str(), 0, &face) != 0) {
        state.SkipWithError("no font");
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, 16);
    for (auto _ : state)
        benchmark::DoNotOptimize(RenderGlyphs(face));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_RawFreeTypeFaceOpen);

void BM_RawFreeTypeOpenEachRun(benchmark::State& state)
{
    // The font lookup stays outside the loop, so the runs time only FreeType's start, the face
    // opening and the rendering.
    std::string file = FontFile();
    if (file.empty()) {
        state.SkipWithError("no font");
        return;
    }
    for (auto _ : state) {
        FT_Library library;
        FT_Face face;
        if (FT_Init_FreeType(&library) != 0)
            break;
        if (FT_New_Face(library, file.c_str(), 0, &face) == 0) {
            FT_Set_Pixel_Sizes(face, 0, 16);
            benchmark::DoNotOptimize(RenderGlyphs(face));
        }
        // Releasing the library also releases the face opened from it, so the face has no call of
        // its own.
        FT_Done_FreeType(library);
    }
}
BENCHMARK(BM_RawFreeTypeOpenEachRun);

} // namespace

BENCHMARK_MAIN();
