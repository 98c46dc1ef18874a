/*
 * Wraps a recursive pthread mutex behind explicit create() and destroy() calls, with CGuard
 * holding the lock for the length of a scope. The handle and the created flag are handed together
 * to PlatformWait on creation and release, and the lock calls fail with 1 unless both are set. The
 * destructor releases nothing, so the owner calls destroy() itself.
 */
#include "mutex.h"

#include <cerrno>
#include <new>
#include <pthread.h>

#include "platformwait.h"
#include "trace.h"

namespace ZEP_System {

struct tagMutexObject {
    pthread_mutex_t mutex;
};

namespace {

// Releases a system object; one still held by a thread is left alone (leaked)
// rather than torn down under its holder.
void ReleaseMutexObject(tagMutexObject* object)
{
    if (object == nullptr)
        return;
    if (pthread_mutex_destroy(&object->mutex) == 0)
        delete object;
}

} // namespace

CMutex::CMutex() : m_hMutex(nullptr), m_bCreated(0)
{
}

CMutex::~CMutex()
{
}

uint32_t CMutex::create()
{
    if (m_bCreated != 0)
        KST_WARNING();
    tagMutexObject* object = new (std::nothrow) tagMutexObject;
    if (object == nullptr) {
        errno = ENOMEM;
        KST_SYSERR(ENOMEM);
        return 1;
    }
    // The recursive type lets the owning thread lock again without deadlock; each successful lock
    // then needs its own unlock. rc keeps the first failure, so later steps are skipped.
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc == 0) {
        rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        if (rc == 0)
            rc = pthread_mutex_init(&object->mutex, &attr);
        pthread_mutexattr_destroy(&attr);
    }
    // The mutex was never initialised on this path, so the memory is freed directly instead of
    // through ReleaseMutexObject, which would call pthread_mutex_destroy on it.
    if (rc != 0) {
        delete object;
        errno = rc;
        KST_SYSERR(rc);
        return 1;
    }
    PlatformWait::AdoptObject(m_hMutex, m_bCreated, object, ReleaseMutexObject);
    return 0;
}

uint32_t CMutex::destroy()
{
    return PlatformWait::DropObject(m_hMutex, m_bCreated, ReleaseMutexObject);
}

uint32_t CMutex::lock()
{
    if (m_bCreated == 0 || m_hMutex == nullptr) {
        KST_FAILED();
        return 1;
    }
    int rc = pthread_mutex_lock(&m_hMutex->mutex);
    if (rc != 0) {
        // pthread calls return their error code rather than setting errno, so it is copied there
        // for callers.
        errno = rc;
        KST_SYSERR(rc);
        return 1;
    }
    return 0;
}

// Returns 0 when taken, 9 when another thread holds the mutex, and 1 on error. The busy case is an
// ordinary outcome, so it leaves errno alone and traces nothing. The owning thread gets 0 again,
// because the mutex is recursive.
uint32_t CMutex::trylock()
{
    if (m_bCreated == 0 || m_hMutex == nullptr) {
        KST_FAILED();
        return 1;
    }
    int rc = pthread_mutex_trylock(&m_hMutex->mutex);
    if (rc == EBUSY)
        return 9;
    if (rc != 0) {
        errno = rc;
        KST_SYSERR(rc);
        return 1;
    }
    return 0;
}

uint32_t CMutex::unlock()
{
    if (m_bCreated == 0 || m_hMutex == nullptr) {
        KST_FAILED();
        return 1;
    }
    int rc = pthread_mutex_unlock(&m_hMutex->mutex);
    if (rc != 0) {
        errno = rc;
        KST_SYSERR(rc);
        return 1;
    }
    return 0;
}

// The guard borrows the mutex, which must outlive it. A null pointer makes both ends of the guard
// do nothing.
CGuard::CGuard(CMutex* mutex) : m_pMutex(mutex)
{
    if (m_pMutex != nullptr)
        m_pMutex->lock();
}

CGuard::~CGuard()
{
    if (m_pMutex != nullptr)
        m_pMutex->unlock();
    m_pMutex = nullptr;
}

} // namespace ZEP_System
