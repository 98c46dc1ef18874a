/*
 * kestrion_attribute.h - the library's four settings (time-outs in milliseconds).
 *
 * They may be read and set at any time, before Kestrion_Start, while the library
 * runs and after Kestrion_Stop; starting and stopping never resets them. A new
 * value applies to the next connection or request, never to one under way.
 */
#ifndef KESTRION_ATTRIBUTE_H
#define KESTRION_ATTRIBUTE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifndef KESTRION_API
#if defined(__GNUC__)
#define KESTRION_API __attribute__((visibility("default")))
#else
#define KESTRION_API
#endif
#endif

/* Attribute indexes and their defaults. */
#define KESTRION_ATTRIBUTE_CONNECT_TIMEOUT   1u /* TCP connect, default 10000 */
#define KESTRION_ATTRIBUTE_COMMAND_TIMEOUT   2u /* command reply, default 3000 */
#define KESTRION_ATTRIBUTE_MEDIA_TIMEOUT     3u /* media connection, default 30000 */
#define KESTRION_ATTRIBUTE_DISCOVERY_TIMEOUT 4u /* discovery reply, default 3000 */

/*
 * Reads attribute index (1 to 4) into *value.
 * Returns 0, or 4 for an index outside 1..4 or a null value (*value untouched).
 */
KESTRION_API uint32_t Kestrion_GetAttribute(uint32_t index, uint32_t* value);

/*
 * Sets attribute index (1 to 4); every value is accepted, 0 included.
 * Returns 0, or 4 for an index outside 1..4.
 */
KESTRION_API uint32_t Kestrion_SetAttribute(uint32_t index, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif /* KESTRION_ATTRIBUTE_H */
