// The memory canvas: how a text splits into lines, and the size of what is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "compatiblebitmap.h"
#include "compatibledc.h"
#include "lattice/lattice_fixture.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    ZEP_System::CCompatibleDC dc;
    std::vector<std::string> lines;
    // One byte more than the text leaves room for the terminator when a single line takes the
    // whole text.
    std::vector<char> buffer(text.size() + 1);
    // The bound ends the loop even if -1 is never returned. A text with more than 16 lines would
    // come back cut, so the cases here stay below that.
    for (int32_t i = 0; i < 16; ++i) {
        int32_t n = dc.GetLineText(i, text.data(), static_cast<int32_t>(text.size()), buffer.data());
        if (n == -1)
            break;
        EXPECT_GT(n, 0);
        // An empty line is reported as length 1 with a NUL in the buffer, which keeps it apart
        // from the -1 that ends the text. The visible marker stands for it in the expected lists.
        lines.push_back(n == 1 && buffer[0] == '\0' ? std::string("<empty>") : std::string(buffer.data(), n));
        EXPECT_EQ(buffer[n], '\0');
    }
    return lines;
}

TEST(CanvasLines, SplitRules)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"AB\r\n\r\nCD", {"AB", "<empty>", "CD"}},
        {"AB\r\n", {"AB"}},
        {"AB\n", {"AB"}},
        {"A\nB\nC", {"A", "B", "C"}},
        {"A\rB", {"A\rB"}},
        {"A\nB\r\nC", {"A\nB", "C"}}, // CR LF is sought first, anywhere in the text
        {"\n\nA", {"<empty>", "<empty>", "A"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.text), c.lines) << c.text;
}

TEST(CanvasLines, FindLineBreakWidths)
{
    ZEP_System::CCompatibleDC dc;
    struct Case {
        const char* text;
        uint32_t result;
        int32_t length;
        // width is the size of the break itself, 2 for CR LF and 1 for LF. Without a break the
        // result is 1, width becomes 0 and length keeps the -7 it was preset to, which shows that
        // it was not written.
        int32_t width;
    } cases[] = {{"AB\r\nC", 0, 2, 2}, {"AB\nC", 0, 2, 1}, {"ABC", 1, -7, 0}, {"A\rB", 1, -7, 0}};
    for (const Case& c : cases) {
        int32_t length = -7, width = -7;
        EXPECT_EQ(dc.FindLineBreak(c.text, &length, &width), c.result) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
        EXPECT_EQ(width, c.width) << c.text;
    }
}

TEST(CanvasLines, TextOutSizes)
{
    ZEP_System::CCompatibleDC dc;
    ASSERT_EQ(dc.Initialize(), 0u);
    ASSERT_EQ(dc.SetTextFont(lattice_test::MakeFont(-16, "DejaVu Sans")), 0u);
    int32_t w = -1, h = -1;

    // TextOutA answers 1 for success, unlike Initialize and SetTextFont, which answer 0. An empty
    // text also succeeds and sets the dimension to 0 by 0.
    ASSERT_EQ(dc.TextOutA(0, 0, "", 0), 1u);
    dc.GetDimension(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    ASSERT_EQ(dc.TextOutA(0, 0, "WWWW", 4), 1u);
    int32_t wideW = 0, lineH = 0;
    dc.GetDimension(&wideW, &lineH);
    ASSERT_EQ(dc.TextOutA(0, 0, "i", 1), 1u);
    int32_t narrowW = 0;
    dc.GetDimension(&narrowW, &h);
    // The later width check depends on this: with "i" on the first line and "WWWW" on the second,
    // only the widest line gives wideW, not the first one.
    ASSERT_LT(narrowW, wideW);

    ASSERT_EQ(dc.TextOutA(0, 0, "i\r\nWWWW", 7), 1u);
    dc.GetDimension(&w, &h);
    EXPECT_EQ(w, wideW);
    EXPECT_EQ(h, 2 * lineH);

    // The length bounds the text: only "WW" of "WWWW" is drawn.
    ASSERT_EQ(dc.TextOutA(0, 0, "WWWW", 2), 1u);
    dc.GetDimension(&w, &h);
    EXPECT_EQ(w, wideW / 2);

    // The font can go back to the context's own.
    EXPECT_EQ(dc.ResetTextFont(), 0u);
    EXPECT_EQ(dc.Uninitialize(), 0u);
    // Uninitialize must also drop the dimension left by the last TextOutA, which was not zero.
    dc.GetDimension(&w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

// TextOutA stacks exactly the lines that GetLineText finds.
TEST(CanvasLines, TextOutStacksTheLinesGetLineTextFinds)
{
    ZEP_System::CCompatibleDC dc;
    ASSERT_EQ(dc.Initialize(), 0u);
    ASSERT_EQ(dc.SetTextFont(lattice_test::MakeFont(-16, "DejaVu Sans")), 0u);
    // One drawn character supplies the line height that every later height is compared with.
    ASSERT_EQ(dc.TextOutA(0, 0, "X", 1), 1u);
    int32_t lineW = 0, lineH = 0;
    dc.GetDimension(&lineW, &lineH);
    // The explicit length 5 keeps the bytes after the embedded NUL, where a plain C string would
    // end at "A". The last text makes 301 lines, 300 empty ones and "W", far more than the helper
    // Lines would collect.
    const std::string texts[] = {
        "AB\r\n\r\nCD", "i\nWWW\nii", "A\nB\r\nC\nD", "WW\r\nA\rB\r\n", std::string("A\0\nWW", 5),
        "\n\r\n\n", std::string(300, '\n') + "W",
    };
    for (const std::string& text : texts) {
        std::vector<std::string> lines;
        std::vector<char> buffer(text.size() + 1);
        // No upper bound here, because of the 301-line text; only -1 ends the loop.
        for (int32_t i = 0;; ++i) {
            int32_t n = dc.GetLineText(i, text.data(), static_cast<int32_t>(text.size()), buffer.data());
            if (n == -1)
                break;
            // Empty lines are kept as empty strings so that they still count towards the height. A
            // line holding one NUL alone would look the same, but the text with a NUL has "A"
            // before it.
            lines.push_back(n == 1 && buffer[0] == '\0' ? std::string() : std::string(buffer.data(), n));
        }
        int32_t widest = 0;
        for (const std::string& line : lines) {
            // A line may hold an LF (before a later CR LF): measure it as one line.
            ZEP_System::PlatformSize extent = {0, 0};
            ASSERT_NE(ZEP_System::PlatformGetTextExtentPoint32(dc.GetDCHandle(), line.data(),
                                                                static_cast<int32_t>(line.size()), &extent),
                      0);
            // This holds for empty lines too: a text of length zero still measures a full line
            // height, so the total can be the line count times lineH.
            EXPECT_EQ(extent.cy, lineH);
            widest = std::max(widest, extent.cx);
        }
        int32_t w = 0, h = 0;
        ASSERT_EQ(dc.TextOutA(0, 0, text.data(), static_cast<int32_t>(text.size())), 1u);
        dc.GetDimension(&w, &h);
        EXPECT_EQ(h, static_cast<int32_t>(lines.size()) * lineH) << text;
        EXPECT_EQ(w, widest) << text;
    }
    dc.Uninitialize();
}

TEST(CanvasLines, SurfaceIsMonochromeAndFilled)
{
    ZEP_System::CCompatibleDC dc;
    ZEP_System::CCompatibleBitmap bitmap;
    ASSERT_EQ(dc.Initialize(), 0u);
    // The text is drawn before the bitmap is made, so the context already has a dimension. That
    // same dimension gives the edges for the pixel checks below.
    ASSERT_EQ(dc.TextOutA(0, 0, "AB", 2), 1u);
    ASSERT_EQ(bitmap.Initialize(dc), 0u);
    ASSERT_NE(bitmap.GetBitmap(), nullptr);
    int32_t w = 0, h = 0;
    dc.GetDimension(&w, &h);
    // A fill in a light colour turns white, a dark one black.
    ASSERT_EQ(bitmap.RedrawBackground(dc, 0x00C0C0C0), 0u);
    EXPECT_EQ(dc.GetPixel(w - 1, h - 1), 0xFFFFFFu);
    ASSERT_EQ(bitmap.RedrawBackground(dc, 0x00400000), 0u);
    EXPECT_EQ(dc.GetPixel(0, 0), 0x000000u);
    // x = w is one past the last column. The answer 0xFFFFFFFF has its top byte set, so it can't
    // be confused with white, 0x00FFFFFF.
    EXPECT_EQ(dc.GetPixel(w, h - 1), 0xFFFFFFFFu);
    // A second Initialize replaces the bitmap (and only warns).
    ASSERT_EQ(bitmap.Initialize(dc), 0u);
    bitmap.Uninitialize();
    dc.Uninitialize();
    // With bitmap and context gone, even the first pixel answers like one outside the surface.
    EXPECT_EQ(dc.GetPixel(0, 0), 0xFFFFFFFFu);
}

} // namespace
