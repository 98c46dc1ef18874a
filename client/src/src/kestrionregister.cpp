// The exports of the listener for devices that register themselves. None of them tests
// whether the library is started.
#include <cstdint>

#include "deviceregisterlistener.h"
#include "globalobject.h"
#include "kestrion.h"
#include "trace.h"

extern "C" KESTRION_API uint32_t Kestrion_DeviceRegisterListenStart(uint32_t reserved, uint32_t port)
{
    const uint32_t result = GetGlobalObject().GetDeviceRegisterListener().Start(reserved, port);
    if (result != 0)
        KST_FAILED();
    return result;
}

extern "C" KESTRION_API uint32_t Kestrion_DeviceRegisterListenStop(void)
{
    const uint32_t result = GetGlobalObject().GetDeviceRegisterListener().Stop();
    if (result != 0)
        KST_FAILED();
    return result;
}

extern "C" KESTRION_API uint32_t Kestrion_DeviceRegisterCB(KestrionDeviceRegisterCallback callback)
{
    if (callback == nullptr) {
        KST_FAILED();
        return 4;
    }
    GetGlobalObject().GetDeviceRegisterListener().SetCallback(callback);
    return 0;
}
