// Lock and scoped holder: the lock of every shared table, queue and map.
#pragma once
#include <cstdint>

namespace ZEP_System {

struct tagMutexObject;

// A recursive lock built in two phases: the constructor makes nothing, create makes
// the system object and destroy releases it (the destructor releases nothing).
class CMutex {
public:
    CMutex();
    virtual ~CMutex();
    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    uint32_t create();
    uint32_t destroy();
    uint32_t lock();    // 0 owned, 9 time-out, 1 not created or wait failure
    uint32_t trylock(); // 0 owned, 9 held by another thread, 1 not created or failure
    uint32_t unlock();  // 0, or 1 when not created or not owned by the caller

private:
    tagMutexObject* m_hMutex;
    uint8_t m_bCreated;
};

// Locks the mutex for the extent of one scope; the results are not looked at.
class CGuard {
public:
    explicit CGuard(CMutex* mutex);
    virtual ~CGuard();
    CGuard(const CGuard&) = delete;
    CGuard& operator=(const CGuard&) = delete;

private:
    CMutex* m_pMutex;
};

} // namespace ZEP_System
