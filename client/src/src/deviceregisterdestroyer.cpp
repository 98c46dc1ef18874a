/*
 * Passes a device-register destroy job to the listener with its slot and generation, so that a job
 * left from an earlier connection cannot close the slot's next one.
 */
#include "deviceregisterdestroyer.h"

#include "deviceregisterlistener.h"
#include "globalobject.h"
#include "trace.h"

namespace ZEP_NWDeviceRegister {

uint32_t CDeviceRegisterDestroy::Destroy(const ZEP_ApplicationLayer::tagDestroyParameter* parameter)
{
    if (parameter == nullptr || parameter->GetType() != ZEP_ApplicationLayer::eDestroyDeviceRegister) {
        KST_FAILED();
        return 1;
    }
    const uint32_t result = GetGlobalObject().GetDeviceRegisterListener().DestroySession(
        parameter->m_adwWord[DeviceRegisterListener::kSlotWord],
        parameter->m_adwWord[DeviceRegisterListener::kGenerationWord]);
    // The listener also returns 1 for a slot that is already gone.
    if (result != 0)
        KST_TRACE_U32(result);
    return result;
}

} // namespace ZEP_NWDeviceRegister
