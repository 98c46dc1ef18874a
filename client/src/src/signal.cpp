#include "signal.h"

#include <cerrno>
#include <new>

#include "platformwait.h"
#include "trace.h"

namespace ZEP_System {

namespace PlatformWait {

int InitMonotonicCond(pthread_cond_t* cond)
{
    pthread_condattr_t attr;
    int rc = pthread_condattr_init(&attr);
    if (rc != 0)
        return rc;
    rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (rc == 0)
        rc = pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
    return rc;
}

timespec DeadlineAfter(uint32_t milliseconds)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t nsec = static_cast<int64_t>(now.tv_nsec) + static_cast<int64_t>(milliseconds % 1000) * 1000000;
    now.tv_sec += static_cast<time_t>(milliseconds / 1000) + static_cast<time_t>(nsec / 1000000000);
    now.tv_nsec = static_cast<long>(nsec % 1000000000);
    return now;
}

} // namespace PlatformWait

struct tagSignalObject {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool set;
    uint32_t waiters;
};

namespace {

tagSignalObject* MakeSignalObject(int* error)
{
    tagSignalObject* object = new (std::nothrow) tagSignalObject;
    if (object == nullptr) {
        *error = ENOMEM;
        return nullptr;
    }
    object->set = false;
    object->waiters = 0;
    int rc = pthread_mutex_init(&object->mutex, nullptr);
    if (rc != 0) {
        delete object;
        *error = rc;
        return nullptr;
    }
    rc = PlatformWait::InitMonotonicCond(&object->cond);
    if (rc != 0) {
        pthread_mutex_destroy(&object->mutex);
        delete object;
        *error = rc;
        return nullptr;
    }
    return object;
}

// An event that a thread still waits on is left alone (leaked), as a closed
// handle would leave the waiter with its own reference.
void ReleaseSignalObject(tagSignalObject* object)
{
    if (object == nullptr)
        return;
    pthread_mutex_lock(&object->mutex);
    bool busy = object->waiters != 0;
    pthread_mutex_unlock(&object->mutex);
    if (busy)
        return;
    pthread_cond_destroy(&object->cond);
    pthread_mutex_destroy(&object->mutex);
    delete object;
}

} // namespace

CSignal::CSignal() : m_hEvent(nullptr), m_bCreated(0)
{
}

CSignal::~CSignal()
{
}

uint32_t CSignal::create()
{
    if (m_bCreated != 0)
        KST_WARNING();
    int error = 0;
    tagSignalObject* object = MakeSignalObject(&error);
    if (object == nullptr) {
        errno = error;
        KST_SYSERR(error);
        return 1;
    }
    if (m_bCreated != 0)
        ReleaseSignalObject(m_hEvent);
    m_hEvent = object;
    m_bCreated = 1;
    return 0;
}

uint32_t CSignal::destroy()
{
    if (m_bCreated != 0 && m_hEvent != nullptr)
        ReleaseSignalObject(m_hEvent);
    m_hEvent = nullptr;
    m_bCreated = 0;
    return 0;
}

uint32_t CSignal::signal()
{
    if (m_bCreated == 0 || m_hEvent == nullptr) {
        KST_FAILED();
        return 1;
    }
    pthread_mutex_lock(&m_hEvent->mutex);
    m_hEvent->set = true;
    int rc = pthread_cond_signal(&m_hEvent->cond);
    pthread_mutex_unlock(&m_hEvent->mutex);
    if (rc != 0) {
        errno = rc;
        KST_SYSERR(rc);
        return 1;
    }
    return 0;
}

uint32_t CSignal::wait(uint32_t milliseconds)
{
    if (m_bCreated == 0 || m_hEvent == nullptr) {
        KST_FAILED();
        return 1;
    }
    tagSignalObject* object = m_hEvent;
    timespec deadline{};
    if (milliseconds != PlatformWait::kInfinite && milliseconds != 0)
        deadline = PlatformWait::DeadlineAfter(milliseconds);
    uint32_t result = 0;
    int error = 0;
    pthread_mutex_lock(&object->mutex);
    ++object->waiters;
    while (!object->set) {
        if (milliseconds == 0) {
            result = 9;
            break;
        }
        int rc = milliseconds == PlatformWait::kInfinite
                     ? pthread_cond_wait(&object->cond, &object->mutex)
                     : pthread_cond_timedwait(&object->cond, &object->mutex, &deadline);
        if (rc == ETIMEDOUT) {
            if (!object->set)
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
        object->set = false;
    --object->waiters;
    pthread_mutex_unlock(&object->mutex);
    if (result == 1) {
        errno = error;
        KST_SYSERR(error);
    }
    return result;
}

} // namespace ZEP_System
