/* A host that loads the library, starts a search and the online watch, stops the library
 * (discovery keeps running), and unloads it with both still running: the unload must end
 * their threads cleanly. Exit status 0 when every call answered as expected. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include "kestrion.h"

static void OnRecord(const tagProbeDeviceConfig* record) { (void)record; }
static void OnOnline(const tagProbeOnlineConfig* record) { (void)record; }

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 3;
    }
    uint32_t (*start)(void) = (uint32_t (*)(void))dlsym(lib, "Kestrion_Start");
    uint32_t (*stop)(void) = (uint32_t (*)(void))dlsym(lib, "Kestrion_Stop");
    uint32_t (*probe)(const tagProbePortRange*, DeviceProbeCallback) =
        (uint32_t (*)(const tagProbePortRange*, DeviceProbeCallback))dlsym(lib, "Kestrion_DeviceProbeStart");
    uint32_t (*online)(const tagProbePortRange*, DeviceNotifyOnlineCallback) =
        (uint32_t (*)(const tagProbePortRange*, DeviceNotifyOnlineCallback))dlsym(lib, "Kestrion_DeviceOnlineStart");
    if (start == NULL || stop == NULL || probe == NULL || online == NULL)
        return 4;
    const tagProbePortRange range = {5000, 5002};
    if (start() != 0 || probe(&range, OnRecord) != 0 || online(&range, OnOnline) != 0)
        return 5;
    usleep(200 * 1000);
    if (stop() != 0)
        return 6;
    if (dlclose(lib) != 0)
        return 7;
    return 0;
}
