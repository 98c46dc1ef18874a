/* Renders two texts through Kestrion_StringToLattice and prints them as dot art. */
#define _POSIX_C_SOURCE 200809L /* dup, fdopen, O_CLOEXEC */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kestrion.h"
#include "demo_trace.h"

/* main sets this before the first show call; stdout itself may by then lead to the trace file. */
static FILE* g_out = NULL; /* the demo's own lines */

static KestrionLogFont make_font(int32_t height, const char* face, uint8_t charset)
{
    KestrionLogFont font;
    memset(&font, 0, sizeof font);
    font.lfHeight = height;
    font.lfWeight = 400;
    font.lfCharSet = charset;
    /* The last byte stays zero from memset, so a long face name is cut but still terminated. */
    strncpy(font.lfFaceName, face, sizeof font.lfFaceName - 1);
    return font;
}

static int show(const char* label, const char* text, const KestrionLogFont* font)
{
    /* Static keeps 64 KB off the stack. Old dots may remain between calls, but only the rows of
       the current result are printed. */
    static uint8_t lattice[1 << 16];
    /* Holds the buffer's capacity going in and is printed afterwards as the number of dots. */
    uint32_t size = sizeof lattice;
    uint32_t width = 0, height = 0;
    uint32_t result = Kestrion_StringToLattice(text, font, lattice, &size, &width, &height);
    fprintf(g_out, "%s: Kestrion_StringToLattice -> %u, %u dots, %u x %u (font height %d)\n", label, (unsigned)result,
                   (unsigned)size, (unsigned)width, (unsigned)height, (int)font->lfHeight);
    if (result != 0)
        return 1;
    /* Each row starts on a whole byte: a width of 20 gives (20 + 7) / 8 = 3 bytes, with the last 4
       bits unused. */
    uint32_t stride = (width + 7) / 8;
    for (uint32_t y = 0; y < height; ++y) {
        /* The lowest bit of a byte is its leftmost dot: x = 10 is bit 2 of the row's second byte. */
        for (uint32_t x = 0; x < width; ++x)
            fputc((lattice[y * stride + x / 8] >> (x % 8)) & 1 ? '#' : '.', g_out);
        fputc('\n', g_out);
    }
    return 0;
}

int main(void)
{
    int failures = 0;
    /* KESTRION_DEMO_TRACE=FILE sends the library's own trace lines there. */
    g_out = DemoOutput();
    KestrionLogFont latin = make_font(-16, "Arial", 0);
    /* The face name and the text in GB2312, as a host on a Chinese system passes them. */
    KestrionLogFont chinese = make_font(-16, "\xcb\xce\xcc\xe5", 134);

    fprintf(g_out, "== library name, 16 px, face Arial\n");
    failures += show("Arial", "Kestrion", &latin);
    fprintf(g_out, "== a Chinese word (GB2312 bytes d6 d0 ce c4), 16 px, charset 134\n");
    failures += show("SimSun (GB2312 name)", "\xd6\xd0\xce\xc4", &chinese);
    fprintf(g_out, "== two lines\n");
    failures += show("Arial", "Kestrion\r\nlattice", &latin);

    /* The documented failures. */
    {
        /* Four bytes hold at most 32 dots, too few for the word, so the call has to refuse. */
        uint8_t small[4];
        uint32_t size = sizeof small;
        uint32_t r = Kestrion_StringToLattice("Kestrion", &latin, small, &size, NULL, NULL);
        fprintf(g_out, "== a 4-byte buffer: result %u (5 = too small), size word still %u\n", (unsigned)r, (unsigned)size);
        /* The comparison gives 0 or 1, so an unexpected code, success included, counts as one
           failure. The size word is printed but not checked. */
        failures += r != 5;
        r = Kestrion_StringToLattice(NULL, &latin, small, &size, NULL, NULL);
        fprintf(g_out, "== no text: result %u (4 = missing argument)\n", (unsigned)r);
        failures += r != 4;
    }
    fprintf(g_out, "== %s\n", failures == 0 ? "all as expected" : "UNEXPECTED RESULTS");
    return failures == 0 ? 0 : 1;
}
