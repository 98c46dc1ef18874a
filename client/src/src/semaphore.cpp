/*
 * Keeps a count of permits behind a mutex and a condition variable held in one heap object, which
 * create builds and destroy gives up through the PlatformWait helpers. A signal adds a permit and
 * wakes a thread; a wait sleeps until the count is not zero and takes one.
 */
#include "semaphore.h"

#include <cerrno>
#include <new>

#include "platformwait.h"
#include "trace.h"

namespace ZEP_System {

struct tagSemaphoreObject : PlatformWait::tagWaitObject {
    int32_t count;
};

CSemaphore::CSemaphore() : m_hSemaphore(nullptr), m_bCreated(0)
{
}

CSemaphore::~CSemaphore()
{
}

uint32_t CSemaphore::create(int32_t initialCount)
{
    if (m_bCreated != 0)
        KST_WARNING();
    if (initialCount < 0 || initialCount > kMaximumCount) {
        errno = EINVAL;
        KST_SYSERR(EINVAL);
        return 1;
    }
    tagSemaphoreObject* object = new (std::nothrow) tagSemaphoreObject;
    if (object == nullptr) {
        errno = ENOMEM;
        KST_SYSERR(ENOMEM);
        return 1;
    }
    object->count = initialCount;
    int rc = PlatformWait::InitWaitObject(object);
    if (rc != 0) {
        delete object;
        errno = rc;
        KST_SYSERR(rc);
        return 1;
    }
    // Handed over only when its mutex and condition are ready, so a create that fails leaves the
    // handle as it was.
    PlatformWait::AdoptObject(m_hSemaphore, m_bCreated, object, PlatformWait::ReleaseWaitObject<tagSemaphoreObject>);
    return 0;
}

uint32_t CSemaphore::destroy()
{
    return PlatformWait::DropObject(m_hSemaphore, m_bCreated, PlatformWait::ReleaseWaitObject<tagSemaphoreObject>);
}

uint32_t CSemaphore::signal()
{
    if (m_bCreated == 0 || m_hSemaphore == nullptr) {
        KST_FAILED();
        return 1;
    }
    tagSemaphoreObject* object = m_hSemaphore;
    pthread_mutex_lock(&object->mutex);
    // Tested under the mutex before the increment, so a full semaphore stays at kMaximumCount and
    // the caller gets EOVERFLOW.
    if (object->count >= kMaximumCount) {
        pthread_mutex_unlock(&object->mutex);
        errno = EOVERFLOW;
        KST_SYSERR(EOVERFLOW);
        return 1;
    }
    ++object->count;
    // One new permit can serve one waiter, so waking a single thread is enough.
    int rc = pthread_cond_signal(&object->cond);
    pthread_mutex_unlock(&object->mutex);
    if (rc != 0) {
        errno = rc;
        KST_SYSERR(rc);
        return 1;
    }
    return 0;
}

uint32_t CSemaphore::wait(uint32_t milliseconds)
{
    if (m_bCreated == 0 || m_hSemaphore == nullptr) {
        KST_FAILED();
        return 1;
    }
    tagSemaphoreObject* object = m_hSemaphore;
    int error = 0;
    // The first lambda is the condition to wait for, the second takes the permit: a count of 2
    // becomes 1. Only result 1 is reported as a system error; other results go to the caller
    // untouched.
    uint32_t result = PlatformWait::WaitUntil(
        object, milliseconds, [object] { return object->count != 0; }, [object] { --object->count; }, &error);
    if (result == 1) {
        errno = error;
        KST_SYSERR(error);
    }
    return result;
}

uint32_t CSemaphore::trywait()
{
    if (m_bCreated == 0 || m_hSemaphore == nullptr) {
        KST_FAILED();
        return 1;
    }
    return wait(0);
}

} // namespace ZEP_System
