// Kestrion_StringToLattice: result codes, the size word, packing and geometry.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "compatiblebitmap.h"
#include "compatibledc.h"
#include "kestrion.h"
#include "lattice/lattice_fixture.h"
#include "stringtolattice.h"

using lattice_test::Lattice;
using lattice_test::MakeFont;
using lattice_test::Render;

namespace {

const KestrionLogFont kSans16 = MakeFont(-16, "DejaVu Sans");

TEST(LatticeExport, MissingArgumentsAnswerFourAndTouchNothing)
{
    KestrionLogFont font = kSans16;
    uint8_t buffer[64];
    uint32_t size = sizeof buffer;
    uint32_t width = 77, height = 88;
    struct Case {
        const char* text;
        const KestrionLogFont* font;
        uint8_t* lattice;
        uint32_t* size;
    } cases[] = {
        {nullptr, &font, buffer, &size},
        {"A", nullptr, buffer, &size},
        {"A", &font, nullptr, &size},
        {"A", &font, buffer, nullptr},
    };
    for (const Case& c : cases) {
        memset(buffer, 0xA5, sizeof buffer);
        EXPECT_EQ(Kestrion_StringToLattice(c.text, c.font, c.lattice, c.size, &width, &height), 4u);
        EXPECT_EQ(size, sizeof buffer);
        EXPECT_EQ(width, 77u);
        EXPECT_EQ(height, 88u);
        EXPECT_EQ(buffer[0], 0xA5);
    }
}

TEST(LatticeExport, ZeroCapacityAnswersOne)
{
    uint8_t buffer[4] = {0xA5, 0xA5, 0xA5, 0xA5};
    uint32_t size = 0;
    uint32_t width = 77, height = 88;
    EXPECT_EQ(Kestrion_StringToLattice("A", &kSans16, buffer, &size, &width, &height), 1u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(width, 77u);
    EXPECT_EQ(buffer[0], 0xA5);
}

TEST(LatticeExport, CapacityBoundaryAndSizeWord)
{
    Lattice full = Render("Kestrion", kSans16);
    ASSERT_EQ(full.result, 0u);
    ASSERT_GT(full.width, 8u);
    EXPECT_EQ(full.dots, full.width * full.height);
    uint32_t needed = full.height * full.Stride();

    // One byte short: 5, the size word and the buffer as they were.
    std::vector<uint8_t> buffer(needed, 0xA5);
    uint32_t size = needed - 1;
    uint32_t width = 77, height = 88;
    EXPECT_EQ(Kestrion_StringToLattice("Kestrion", &kSans16, buffer.data(), &size, &width, &height), 5u);
    EXPECT_EQ(size, needed - 1);
    EXPECT_EQ(width, 77u);
    EXPECT_EQ(height, 88u);
    for (uint8_t b : buffer)
        ASSERT_EQ(b, 0xA5);

    // Exactly the bit lattice's length: success, the count of dots, the same lattice.
    size = needed;
    EXPECT_EQ(Kestrion_StringToLattice("Kestrion", &kSans16, buffer.data(), &size, &width, &height), 0u);
    EXPECT_EQ(size, full.width * full.height);
    EXPECT_EQ(buffer, full.bytes);
}

TEST(LatticeExport, WidthAndHeightWrittenOnlyWhenBothAreGiven)
{
    std::vector<uint8_t> buffer(4096);
    struct Case {
        bool giveWidth;
        bool giveHeight;
    } cases[] = {{true, false}, {false, true}, {false, false}, {true, true}};
    for (const Case& c : cases) {
        uint32_t size = static_cast<uint32_t>(buffer.size());
        uint32_t width = 77, height = 88;
        ASSERT_EQ(Kestrion_StringToLattice("AB", &kSans16, buffer.data(), &size, c.giveWidth ? &width : nullptr,
                                           c.giveHeight ? &height : nullptr),
                  0u);
        if (c.giveWidth && c.giveHeight) {
            EXPECT_GT(width, 0u);
            EXPECT_GT(height, 0u);
            EXPECT_EQ(size, width * height);
        } else {
            EXPECT_EQ(width, 77u);
            EXPECT_EQ(height, 88u);
        }
    }
}

TEST(LatticeExport, EmptyTextSucceedsWithNothing)
{
    uint8_t buffer[8];
    memset(buffer, 0xA5, sizeof buffer);
    uint32_t size = sizeof buffer;
    uint32_t width = 77, height = 88;
    EXPECT_EQ(Kestrion_StringToLattice("", &kSans16, buffer, &size, &width, &height), 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, 0u);
    EXPECT_EQ(buffer[0], 0xA5);

    // A lone empty line has a height but no dots: nothing is written either.
    size = sizeof buffer;
    EXPECT_EQ(Kestrion_StringToLattice("\r\n", &kSans16, buffer, &size, &width, &height), 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(height, Render("A", kSans16).height);
    EXPECT_EQ(buffer[0], 0xA5);
}

// The packing against the canvas's own pixels: dot x of row y is bit x mod 8 of byte
// y * ceil(w / 8) + x / 8, and the bits past the last dot of a row are clear.
TEST(LatticeExport, BitsMatchTheCanvasPixels)
{
    const char* text = "Kestrion 13\r\nlattice";
    Lattice l = Render(text, kSans16);
    ASSERT_EQ(l.result, 0u);
    ASSERT_NE(l.width % 8, 0u) << "pick a text whose width leaves high bits in the last byte";

    ZEP_System::CCompatibleDC dc;
    ZEP_System::CCompatibleBitmap bitmap;
    ASSERT_EQ(dc.Initialize(), 0u);
    ASSERT_EQ(dc.SetTextFont(kSans16), 0u);
    ASSERT_EQ(dc.TextOutA(0, 0, text, static_cast<int32_t>(strlen(text))), 1u);
    ASSERT_EQ(bitmap.Initialize(dc), 0u);
    dc.SetTextStyle(2, 0xFFFFFF, 0x000000);
    ASSERT_EQ(bitmap.RedrawBackground(dc, 0xFFFFFF), 0u);
    ASSERT_EQ(dc.TextOutA(0, 0, text, static_cast<int32_t>(strlen(text))), 1u);
    int32_t w = 0, h = 0;
    dc.GetDimension(&w, &h);
    ASSERT_EQ(static_cast<uint32_t>(w), l.width);
    ASSERT_EQ(static_cast<uint32_t>(h), l.height);

    uint32_t ink = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t pixel = dc.GetPixel(x, y);
            ASSERT_TRUE(pixel == 0 || pixel == 0xFFFFFF);
            ASSERT_EQ(l.Dot(x, y), pixel == 0) << "x " << x << " y " << y;
            ink += pixel == 0;
        }
        uint8_t last = l.bytes[y * l.Stride() + l.Stride() - 1];
        EXPECT_EQ(last >> (l.width % 8), 0) << "row " << y;
    }
    EXPECT_GT(ink, 50u);
    EXPECT_EQ(dc.GetPixel(w, 0), 0xFFFFFFFFu);
    EXPECT_EQ(dc.GetPixel(0, -1), 0xFFFFFFFFu);
    bitmap.Uninitialize();
    dc.Uninitialize();
}

TEST(LatticeExport, PackingOfAHandMadeDotPicture)
{
    // 13 x 2 dots: row 0 has dots 0, 7, 8 and 12; row 1 has dot 1.
    std::vector<uint8_t> dots(26, 0);
    dots[0] = dots[7] = dots[8] = dots[12] = 1;
    dots[13 + 1] = 1;
    uint8_t target[4];
    memset(target, 0xFF, sizeof target);
    ZEP_System::CStringToLattice::LatticeToBitArray(target, dots.data(), 26, 13, 2);
    EXPECT_EQ(target[0], 0x81);
    EXPECT_EQ(target[1], 0x11);
    EXPECT_EQ(target[2], 0x02);
    EXPECT_EQ(target[3], 0x00);
    EXPECT_EQ(ZEP_System::CStringToLattice::GetLatticeBit(target, 7), 1u);
    EXPECT_EQ(ZEP_System::CStringToLattice::GetLatticeBit(target, 6), 0u);
    EXPECT_EQ(ZEP_System::CStringToLattice::GetLatticeBit(target, 8 + 4), 1u);
}

// Lines stack with no spacing; width is the widest line; a final break opens no line;
// an empty line draws nothing but takes a line's height; a lone CR is no break, and an
// LF before a later CR LF is not one either.
TEST(LatticeExport, LineGeometry)
{
    Lattice one = Render("Kestrion", kSans16);
    Lattice shortLine = Render("AB", kSans16);
    ASSERT_EQ(one.result, 0u);
    ASSERT_EQ(shortLine.result, 0u);
    const uint32_t lineHeight = one.height;
    EXPECT_EQ(shortLine.height, lineHeight);
    ASSERT_LT(shortLine.width, one.width);

    struct Case {
        const char* text;
        uint32_t lines;
    } cases[] = {
        {"Kestrion\r\nAB", 2}, {"AB\r\nKestrion", 2}, {"Kestrion\nAB", 2}, {"Kestrion\r\n", 1},
        {"Kestrion\r\n\r\nAB", 3}, {"Kestrion\n\n\nAB", 4}, {"AB\nAB\r\nKestrion", 2},
    };
    for (const Case& c : cases) {
        Lattice l = Render(c.text, kSans16);
        ASSERT_EQ(l.result, 0u) << c.text;
        EXPECT_EQ(l.height, c.lines * lineHeight) << c.text;
        EXPECT_EQ(l.dots, l.width * l.height) << c.text;
    }

    // Two lines: the short line's row tails are blank and its dots are those of "AB".
    Lattice two = Render("Kestrion\r\nAB", kSans16);
    EXPECT_EQ(two.width, one.width);
    for (uint32_t y = 0; y < lineHeight; ++y) {
        EXPECT_TRUE(two.RowBlank(lineHeight + y, shortLine.width)) << y;
        for (uint32_t x = 0; x < shortLine.width; ++x)
            ASSERT_EQ(two.Dot(x, lineHeight + y), shortLine.Dot(x, y));
    }

    // The empty middle line is blank from edge to edge.
    Lattice gap = Render("Kestrion\r\n\r\nAB", kSans16);
    EXPECT_EQ(gap.InkInRows(lineHeight, 2 * lineHeight), 0u);
    EXPECT_GT(gap.InkInRows(2 * lineHeight, 3 * lineHeight), 0u);

    // A lone CR stays in the line (it is drawn as a character).
    Lattice cr = Render("AB\rAB", kSans16);
    EXPECT_EQ(cr.height, lineHeight);
    EXPECT_GT(cr.width, 2 * shortLine.width - 1);

    // An LF standing before a later CR LF stays inside the first line.
    Lattice mixed = Render("AB\nAB\r\nKestrion", kSans16);
    Lattice joined = Render("AB\nAB", kSans16);
    EXPECT_EQ(joined.height, lineHeight * 2) << "with no CR LF an LF is a break";
    EXPECT_GE(mixed.width, 2 * shortLine.width);
}

TEST(LatticeExport, ChineseTextInTheChineseFont)
{
    // "\xd6\xd0\xce\xc4" is a two-character word in GB2312; the face name is given in
    // GB2312 too, as a host on a Chinese system sends it.
    struct Case {
        const char* face;
    } cases[] = {{"\xcb\xce\xcc\xe5"}, {"SimSun"}, {"\xba\xda\xcc\xe5"},
                 // A Latin face: the ideographs come from the Chinese face, glyph by glyph.
                 {"Arial"}, {""}};
    for (const Case& c : cases) {
        KestrionLogFont font = MakeFont(-16, c.face, 134);
        Lattice l = Render("\xd6\xd0\xce\xc4", font);
        ASSERT_EQ(l.result, 0u) << c.face;
        EXPECT_EQ(l.width, 32u) << "two full-width characters of 16 dots";
        EXPECT_GE(l.height, 16u);
        // Each character has ink in its own half.
        uint32_t left = 0, right = 0;
        for (uint32_t y = 0; y < l.height; ++y)
            for (uint32_t x = 0; x < l.width; ++x)
                (x < 16 ? left : right) += l.Dot(x, y) ? 1 : 0;
        EXPECT_GT(left, 20u) << c.face;
        EXPECT_GT(right, 20u) << c.face;
    }
    // The same bytes taken as Latin text are four narrow characters, not two ideographs.
    Lattice latin = Render("\xd6\xd0\xce\xc4", kSans16);
    ASSERT_EQ(latin.result, 0u);
    EXPECT_NE(latin.width, 32u);
}

TEST(LatticeExport, MetricCompatibleFacesForCommonNames)
{
    struct Case {
        const char* name;
        const char* stand;
    } cases[] = {{"Arial", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"},
                 {"Courier New", "Liberation Mono"}};
    for (const Case& c : cases) {
        Lattice asked = Render("Kestrion lattice", MakeFont(-16, c.name));
        Lattice stand = Render("Kestrion lattice", MakeFont(-16, c.stand));
        ASSERT_EQ(asked.result, 0u);
        EXPECT_EQ(asked.width, stand.width) << c.name;
        EXPECT_EQ(asked.bytes, stand.bytes) << c.name;
    }
    // A monospaced face: 16 characters of one advance.
    Lattice mono = Render("Kestrion lattice", MakeFont(-16, "Courier New"));
    Lattice mono1 = Render("K", MakeFont(-16, "Courier New"));
    EXPECT_EQ(mono.width, 16 * mono1.width);
}

TEST(LatticeExport, OversizeFontsAndCanvasesFail)
{
    std::vector<uint8_t> buffer(64, 0xA5);
    struct Case {
        int32_t height;
        const char* text;
    } cases[] = {
        {-100000, "A"},
        {INT32_MIN, "A"},
        {INT32_MAX, "A"},
        // Each line fits, the canvas does not.
        {-4000, "A\nA\nA\nA\nA\nA\nA\nA\nA\nA\nA\nA\nA\nA\nA\nA\nA\nA"},
    };
    for (const Case& c : cases) {
        KestrionLogFont font = MakeFont(c.height, "DejaVu Sans");
        uint32_t size = static_cast<uint32_t>(buffer.size());
        uint32_t width = 77, height = 88;
        EXPECT_EQ(Kestrion_StringToLattice(c.text, &font, buffer.data(), &size, &width, &height), 1u) << c.height;
        EXPECT_EQ(size, buffer.size());
        EXPECT_EQ(width, 77u);
        EXPECT_EQ(buffer[0], 0xA5);
    }
}

TEST(LatticeExport, HeightRulesOfTheFontDescription)
{
    // Negative: the character height; positive: the cell height, i.e. the line height.
    Lattice character = Render("Kestrion", MakeFont(-20, "DejaVu Sans"));
    Lattice cell = Render("Kestrion", MakeFont(20, "DejaVu Sans"));
    Lattice defaulted = Render("Kestrion", MakeFont(0, "DejaVu Sans"));
    ASSERT_EQ(character.result, 0u);
    ASSERT_EQ(cell.result, 0u);
    ASSERT_EQ(defaulted.result, 0u);
    EXPECT_GT(character.height, 20u);
    EXPECT_NEAR(static_cast<double>(cell.height), 20.0, 1.0);
    EXPECT_EQ(defaulted.height, Render("Kestrion", kSans16).height) << "0 asks for the default of 16 pixels";
    // Bold is wider than regular.
    Lattice bold = Render("Kestrion", MakeFont(-16, "DejaVu Sans", 0, 700));
    EXPECT_GT(bold.width, Render("Kestrion", kSans16).width);
}

// Calls from several threads share nothing but the log: each gets the lattice a lone
// call gets.
TEST(LatticeExport, ConcurrentCallsAgree)
{
    const KestrionLogFont chinese = MakeFont(-16, "\xcb\xce\xcc\xe5", 134);
    Lattice latinAlone = Render("Kestrion\r\nAB", kSans16);
    Lattice chineseAlone = Render("\xd6\xd0\xce\xc4", chinese);
    ASSERT_EQ(latinAlone.result, 0u);
    ASSERT_EQ(chineseAlone.result, 0u);
    std::vector<int> mismatches(6, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                bool latin = (t + i) % 2 == 0;
                Lattice l = latin ? Render("Kestrion\r\nAB", kSans16, 4096) : Render("\xd6\xd0\xce\xc4", chinese, 4096);
                const Lattice& alone = latin ? latinAlone : chineseAlone;
                if (l.result != 0 || l.bytes != alone.bytes || l.width != alone.width)
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

bool HasFullRow(const Lattice& l)
{
    for (uint32_t y = 0; y < l.height; ++y) {
        uint32_t n = 0;
        for (uint32_t x = 0; x < l.width; ++x)
            n += l.Dot(x, y) ? 1 : 0;
        if (n == l.width)
            return true;
    }
    return false;
}

TEST(LatticeExport, StyleFlagsOfTheFontDescription)
{
    Lattice plain = Render("Kestrion", kSans16);
    ASSERT_EQ(plain.result, 0u);
    EXPECT_FALSE(HasFullRow(plain));
    // Underline and strike-out draw a line across the whole block, in the same block.
    for (int flag = 0; flag < 2; ++flag) {
        KestrionLogFont font = kSans16;
        (flag == 0 ? font.lfUnderline : font.lfStrikeOut) = 1;
        Lattice l = Render("Kestrion", font);
        ASSERT_EQ(l.result, 0u);
        EXPECT_EQ(l.width, plain.width);
        EXPECT_EQ(l.height, plain.height);
        EXPECT_TRUE(HasFullRow(l)) << (flag == 0 ? "underline" : "strike-out");
    }
    // Italic changes the dots; an average character width narrows the text.
    KestrionLogFont italic = kSans16;
    italic.lfItalic = 1;
    Lattice slanted = Render("Kestrion", italic);
    ASSERT_EQ(slanted.result, 0u);
    EXPECT_NE(slanted.bytes, plain.bytes);
    KestrionLogFont narrow = kSans16;
    narrow.lfWidth = 4;
    Lattice condensed = Render("Kestrion", narrow);
    ASSERT_EQ(condensed.result, 0u);
    EXPECT_LT(condensed.width, plain.width);
    EXPECT_EQ(condensed.height, plain.height);
}

} // namespace
