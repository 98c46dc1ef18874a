/* Discovery demo: finds the devices on the LAN without a login, waits for an online
 * notice, reads a device's base network record with its password, changes it and reads
 * it back. Uses only the public header.
 *
 *   discovery_demo FIRST-LAST PORT USER PASSWORD
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kestrion.h"

/* Callbacks raise both counters while main polls them, so volatile makes the wait loop read memory
   again on each pass. g_devices counts answers, so one device can raise it more than once. */
static volatile int g_devices = 0;
static volatile int g_online = 0;
/* Address of the first device that answered; the later get and set calls all go to it. It stays
   all zeros when nothing answered. */
static uint8_t g_mac[6];

static void Sleep(unsigned ms)
{
    struct timespec t;
    /* tv_nsec has to stay below one second, so the time is split: 1500 ms becomes 1 s and
       500000000 ns. */
    t.tv_sec = ms / 1000;
    t.tv_nsec = (long)(ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
}

static void PrintMac(const uint8_t* mac)
{
    printf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

/* Runs on the library's thread; the record is valid only during the call. */
static void OnDevice(uint32_t version, const void* record, void* user)
{
    const char* tag = (const char*)user;
    /* The version decides the record's layout: 0 is read as the first structure, anything else as
       V2, which keeps its texts in an array. */
    if (version == 0) {
        const tagProbeDeviceConfig* r = (const tagProbeDeviceConfig*)record;
        printf("   %s: search answer from ", tag);
        PrintMac(r->mac);
        /* The precision stops printing after 16 bytes, even if a text fills its field without a
           terminator. */
        printf(" address %.16s name %.16s\n", r->text1, r->text4);
        /* Tested before the counter goes up below, so only the first answer sets the target. */
        if (g_devices == 0)
            memcpy(g_mac, r->mac, 6);
    } else {
        const tagProbeDeviceConfigV2* r = (const tagProbeDeviceConfigV2*)record;
        printf("   %s: search answer V2 from ", tag);
        PrintMac(r->mac);
        printf(" address %.16s name %.16s\n", r->texts[0], r->texts[3]);
        if (g_devices == 0)
            memcpy(g_mac, r->mac, 6);
    }
    fflush(stdout);
    g_devices++;
}

static void OnOnline(const tagProbeOnlineConfig* r)
{
    printf("   online notice from ");
    PrintMac(r->mac);
    printf(" address %.16s\n", r->texts[0]);
    fflush(stdout);
    g_online++;
}

static uint32_t GetBaseNetwork(uint16_t port, const tagProbeUserAuth* auth, tagProbeConfigBlock* block)
{
    /* Clearing first means a failed read cannot leave an earlier answer's text in the block. */
    memset(block, 0, sizeof *block);
    block->major = KESTRION_PROBE_GET;
    block->minor = KESTRION_PROBE_BASE_NETWORK;
    return ORVEX_API_DeviceProbeGetConfig(g_mac, port, auth, block);
}

int main(int argc, char** argv)
{
    unsigned first = 0, last = 0;
    if (argc != 5 || sscanf(argv[1], "%u-%u", &first, &last) != 2) {
        fprintf(stderr, "usage: discovery_demo FIRST-LAST PORT USER PASSWORD\n");
        return 2;
    }
    const uint16_t port = (uint16_t)atoi(argv[2]);
    tagProbePortRange range;
    range.first = (uint16_t)first;
    range.last = (uint16_t)last;
    tagProbeUserAuth auth;
    memset(&auth, 0, sizeof auth);
    /* Copying one byte less than the field keeps the zero from memset as terminator; longer
       arguments are cut. */
    strncpy(auth.user, argv[3], sizeof auth.user - 1);
    strncpy(auth.password, argv[4], sizeof auth.password - 1);
    int status = 0;

    if (Kestrion_Start() != 0)
        return 1;
    printf("   search over the group and ports %u-%u\n", first, last);
    uint32_t r = Kestrion_DeviceProbeStartV3(&range, OnDevice, "V3");
    printf("   Kestrion_DeviceProbeStartV3 = %u\n", r);
    Sleep(500);
    r = Kestrion_DeviceProbeRefresh(&range);
    printf("   Kestrion_DeviceProbeRefresh = %u (the first request kind)\n", r);
    Sleep(500);
    printf("   devices heard: %d answers (each device answers the group and the broadcast)\n", g_devices);
    if (g_devices == 0)
        status = 1;

    r = Kestrion_DeviceOnlineStart(&range, OnOnline);
    printf("   Kestrion_DeviceOnlineStart = %u; waiting for online notices\n", r);
    fflush(stdout);
    /* At most 50 pauses of 100 ms, about 5 s, ending early at the first notice. A missing notice
       does not change the exit status. */
    for (int i = 0; i < 50 && g_online == 0; ++i)
        Sleep(100);
    Sleep(200);
    printf("   online notices: %d\n", g_online);

    static tagProbeConfigBlock block;
    r = GetBaseNetwork(port, &auth, &block);
    printf("   get base network of ");
    PrintMac(g_mac);
    printf(" = %u, %u bytes; interface 0 address %.16s\n", r, block.length, (const char*)block.payload + 16);
    if (r != 0)
        status = 1;

    /* Only the password differs from the good login. The answer goes to a separate block, because
       the record in block is still needed for the set below. */
    tagProbeUserAuth wrong = auth;
    strcpy(wrong.password, "not-the-password");
    static tagProbeConfigBlock refused;
    r = GetBaseNetwork(port, &wrong, &refused);
    printf("   get with a wrong password = %u (the device's code)\n", r);

    static tagProbeConfigBlock set;
    /* The set starts from the record just read, so the other fields go back as they came and minor
       already names the base network. */
    memcpy(&set, &block, sizeof set);
    set.major = KESTRION_PROBE_SET;
    /* The address text sits 16 bytes into the payload; this one takes 12 bytes with its
       terminator. */
    strcpy((char*)set.payload + 16, "10.77.0.123");
    r = Kestrion_DeviceProbeSetConfig(g_mac, port, &auth, &set);
    printf("   set interface 0 address to 10.77.0.123 = %u\n", r);
    /* The status depends on this read back, not on the set's own result, which is only printed. */
    r = GetBaseNetwork(port, &auth, &block);
    printf("   get again = %u; interface 0 address %.16s\n", r, (const char*)block.payload + 16);
    if (r != 0 || strcmp((const char*)block.payload + 16, "10.77.0.123") != 0)
        status = 1;

    printf("   Kestrion_DeviceOnlineStop = %u, Kestrion_DeviceProbeStop = %u\n", Kestrion_DeviceOnlineStop(),
           Kestrion_DeviceProbeStop());
    Kestrion_Stop();
    return status;
}
