/* The start and stop declarations compile as plain C99. */
#include "kestrion.h"

uint32_t (*const service_header_start)(void) = Kestrion_Start;
uint32_t (*const service_header_stop)(void) = Kestrion_Stop;
