// The library's C exports.
#include "kestrion.h"

#include "stringtolattice.h"
#include "trace.h"

// Works before Kestrion_Start and after Kestrion_Stop: it uses nothing but the log.
extern "C" KESTRION_API uint32_t Kestrion_StringToLattice(const char* text, const KestrionLogFont* font,
                                                          uint8_t* lattice, uint32_t* size, uint32_t* width,
                                                          uint32_t* height)
{
    if (text == nullptr || font == nullptr || lattice == nullptr || size == nullptr) {
        KST_FAILED();
        return 4;
    }
    ZEP_System::CStringToLattice converter;
    converter.SetBitLattice(1);
    uint32_t result = converter.ChangeLattice(text, font, lattice, size);
    if (result != 0) {
        KST_FAILED();
        return result;
    }
    if (width != nullptr && height != nullptr)
        converter.GetDimension(width, height);
    return 0;
}
