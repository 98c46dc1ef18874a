/* A host translation unit: the public header, compiled as C and as C++ in each standard. */
#include "kestrion.h"

#ifdef KST_WRONG_ASSERTION
/* Must not compile: the layout checks have to catch a wrong size in every standard. */
KESTRION_STATIC_ASSERT(sizeof(uint32_t) == 3, "uint32_t is not 3 bytes");
#endif

static uint32_t UseHeader(void)
{
    KestrionLoginInfo info;
    KestrionHistoryTime when;
    uint32_t value = 0;
    info.port = 0;
    when.year = 2026;
    if (Kestrion_GetAttribute(KESTRION_ATTRIBUTE_CONNECT_TIMEOUT, &value) != 0)
        return info.port;
    return value + when.year;
}

int main(void)
{
    return UseHeader() == 0u;
}
