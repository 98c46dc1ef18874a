// The destroyer's handler for jobs of type 10: a registration connection that its
// device closed is stopped and its slot freed, on the destroyer's thread.
#pragma once
#include <cstdint>

#include "destroyer.h"

namespace ZEP_NWDeviceRegister {

class CDeviceRegisterDestroy : public ZEP_ApplicationLayer::IDestroy {
public:
    // Word 3 of the job is the slot, word 4 its generation. 0; 1 (logged) for a job of
    // another type or a slot that no longer holds that connection.
    uint32_t Destroy(const ZEP_ApplicationLayer::tagDestroyParameter* parameter) override;
};

} // namespace ZEP_NWDeviceRegister
