#include "semaphore.h"

#include <cerrno>
#include <new>

#include "platformwait.h"
#include "trace.h"

namespace ZEP_System {

struct tagSemaphoreObject {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    int32_t count;
    uint32_t waiters;
};

namespace {

void ReleaseSemaphoreObject(tagSemaphoreObject* object)
{
    if (object == nullptr)
        return;
    pthread_mutex_lock(&object->mutex);
    bool busy = object->waiters != 0;
    pthread_mutex_unlock(&object->mutex);
    if (busy)
        return; // a waiter keeps it, as it would keep a closed handle
    pthread_cond_destroy(&object->cond);
    pthread_mutex_destroy(&object->mutex);
    delete object;
}

} // namespace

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
    object->waiters = 0;
    int rc = pthread_mutex_init(&object->mutex, nullptr);
    if (rc == 0) {
        rc = PlatformWait::InitMonotonicCond(&object->cond);
        if (rc != 0)
            pthread_mutex_destroy(&object->mutex);
    }
    if (rc != 0) {
        delete object;
        errno = rc;
        KST_SYSERR(rc);
        return 1;
    }
    if (m_bCreated != 0)
        ReleaseSemaphoreObject(m_hSemaphore);
    m_hSemaphore = object;
    m_bCreated = 1;
    return 0;
}

uint32_t CSemaphore::destroy()
{
    if (m_bCreated != 0 && m_hSemaphore != nullptr)
        ReleaseSemaphoreObject(m_hSemaphore);
    m_hSemaphore = nullptr;
    m_bCreated = 0;
    return 0;
}

uint32_t CSemaphore::signal()
{
    if (m_bCreated == 0 || m_hSemaphore == nullptr) {
        KST_FAILED();
        return 1;
    }
    tagSemaphoreObject* object = m_hSemaphore;
    pthread_mutex_lock(&object->mutex);
    if (object->count >= kMaximumCount) {
        pthread_mutex_unlock(&object->mutex);
        errno = EOVERFLOW;
        KST_SYSERR(EOVERFLOW);
        return 1;
    }
    ++object->count;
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
    timespec deadline{};
    if (milliseconds != PlatformWait::kInfinite && milliseconds != 0)
        deadline = PlatformWait::DeadlineAfter(milliseconds);
    uint32_t result = 0;
    int error = 0;
    pthread_mutex_lock(&object->mutex);
    ++object->waiters;
    while (object->count == 0) {
        if (milliseconds == 0) {
            result = 9;
            break;
        }
        int rc = milliseconds == PlatformWait::kInfinite
                     ? pthread_cond_wait(&object->cond, &object->mutex)
                     : pthread_cond_timedwait(&object->cond, &object->mutex, &deadline);
        if (rc == ETIMEDOUT) {
            if (object->count == 0)
                result = 9;
            break;
        }
        if (rc != 0) {
            error = rc;
            result = 1;
            break;
        }
    }
    if (result == 0)
        --object->count;
    --object->waiters;
    pthread_mutex_unlock(&object->mutex);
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
