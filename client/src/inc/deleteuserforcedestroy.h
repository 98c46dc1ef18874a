// The destroyer's handler for jobs of type 11: stops the client of a forced-out login
// when it is still online.
#pragma once
#include <cstdint>

#include "destroyer.h"

namespace ZEP_NWDeviceRegister {

class CDeleteUserForceDestroy : public ZEP_ApplicationLayer::IDestroy {
public:
    // Word 3 of the job is the login handle. 0 the client was online and is stopped;
    // 1 for a job of another type, a handle of 512 or more, a handle that names no
    // client, or a client that is not online.
    uint32_t Destroy(const ZEP_ApplicationLayer::tagDestroyParameter* parameter) override;
};

} // namespace ZEP_NWDeviceRegister
