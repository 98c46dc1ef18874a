/*
 * Carries out the destroy job for a forcibly deleted user: it checks the job's type and login
 * handle, leases the client and stops it if CheckOnline returns 0.
 */
#include "deleteuserforcedestroy.h"

#include "client.h"
#include "clientmanager.h"
#include "globalobject.h"
#include "trace.h"

namespace ZEP_NWDeviceRegister {

namespace {
constexpr uint32_t kLoginHandleWord = 3;
constexpr uint32_t kClientCount = 512;
} // namespace

uint32_t CDeleteUserForceDestroy::Destroy(const ZEP_ApplicationLayer::tagDestroyParameter* parameter)
{
    if (parameter == nullptr) {
        KST_FAILED();
        return 1;
    }
    if (parameter->GetType() != ZEP_ApplicationLayer::eDestroyDeleteUserForce) {
        ZEP_System::Trace("CDeleteUserForceDestroy::Destroy Type error : %d\n",
                          static_cast<int>(parameter->GetType()));
        return 1;
    }
    const uint32_t dwUserID = parameter->m_adwWord[kLoginHandleWord];
    // Valid handles run from 0 to 511; 512 is already refused.
    if (dwUserID >= kClientCount) {
        ZEP_System::Trace("CDeleteUserForceDestroy::Destroy dwUserID error : %d", static_cast<int>(dwUserID));
        return 1;
    }
    // The lease lasts until the return, so it still covers the client while Stop runs.
    ZEP_ApplicationLayer::CClientLease client = ZEP_ApplicationLayer::FindClient(dwUserID);
    if (client == nullptr) {
        KST_FAILED();
        return 1;
    }
    if (client->CheckOnline() != 0) {
        KST_FAILED();
        return 1;
    }
    client->Stop();
    return 0;
}

} // namespace ZEP_NWDeviceRegister
