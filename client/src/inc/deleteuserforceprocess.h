// The device's forced deletion of a logged-in user: the holder of the host's callback.
// The process of the device's packet (type 173), implemented beside it, is declared with
// the other processes in packetprocessordefine.h.
#pragma once
#include <cstdint>

#include "mutex.h"

namespace ZEP_ApplicationLayer {

// The host's function: called with the login handle and the host's word, on the receive
// thread of the session whose device forced the user out.
using DeleteUserForceCallback = void (*)(uint32_t dwLoginHandle, uint32_t dwUserData);

// Holds the host's callback and its word. The pair is replaced as a whole: a call made
// while it is being set sees either the old pair or the new one.
class CDeleteUserForce {
public:
    CDeleteUserForce();
    virtual ~CDeleteUserForce();
    CDeleteUserForce(const CDeleteUserForce&) = delete;
    CDeleteUserForce& operator=(const CDeleteUserForce&) = delete;

    // 0 stored; 1 for a null callback (the pair set before stays).
    uint32_t SetDeleteUserForce(DeleteUserForceCallback pDeleteUserForce, uint32_t dwUserData);
    // Calls the callback with the handle and the stored word; 1 when none is set.
    uint32_t DeleteUserForce(uint32_t dwLoginHandle);

private:
    ZEP_System::CMutex m_Lock;
    DeleteUserForceCallback m_pDeleteUserForce;
    uint32_t m_dwUserData;
};

// The global object's holder.
CDeleteUserForce& GetDeleteUserForce();

} // namespace ZEP_ApplicationLayer
