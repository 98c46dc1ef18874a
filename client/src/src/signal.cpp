/*
 * Builds an event from a pthread mutex, a condition variable and a flag, along with the set-up
 * helpers for such objects. create allocates the object and hands it to AdoptObject, signal raises
 * the flag under the mutex and wakes one waiter, and wait blocks until the flag is up and then
 * lowers it, so one signal lets one wait through. signal and wait return 1 while m_bCreated is 0
 * or m_hEvent is null, so create has to come first.
 */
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
    // Timed waits on this condition measure against the monotonic clock, so their deadlines must
    // come from DeadlineAfter; a wall-clock deadline would be meaningless here.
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
    // Added in 64 bits because the sum can pass one second: 1500 ms at tv_nsec 700000000 gives
    // 1200000000, which adds 1 + 1 seconds and leaves tv_nsec 200000000, inside the range a timed
    // wait accepts.
    int64_t nsec = static_cast<int64_t>(now.tv_nsec) + static_cast<int64_t>(milliseconds % 1000) * 1000000;
    now.tv_sec += static_cast<time_t>(milliseconds / 1000) + static_cast<time_t>(nsec / 1000000000);
    now.tv_nsec = static_cast<long>(nsec % 1000000000);
    return now;
}

int InitWaitObject(tagWaitObject* object)
{
    object->waiters = 0;
    object->orphanFree = nullptr;
    int rc = pthread_mutex_init(&object->mutex, nullptr);
    if (rc != 0)
        return rc;
    rc = InitMonotonicCond(&object->cond);
    // Undoing the mutex here lets the caller simply delete the object after any failure.
    if (rc != 0)
        pthread_mutex_destroy(&object->mutex);
    return rc;
}

} // namespace PlatformWait

struct tagSignalObject : PlatformWait::tagWaitObject {
    bool set;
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
    int rc = PlatformWait::InitWaitObject(object);
    if (rc != 0) {
        delete object;
        *error = rc;
        return nullptr;
    }
    return object;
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
    PlatformWait::AdoptObject(m_hEvent, m_bCreated, object, PlatformWait::ReleaseWaitObject<tagSignalObject>);
    return 0;
}

uint32_t CSignal::destroy()
{
    return PlatformWait::DropObject(m_hEvent, m_bCreated, PlatformWait::ReleaseWaitObject<tagSignalObject>);
}

uint32_t CSignal::signal()
{
    if (m_bCreated == 0 || m_hEvent == nullptr) {
        KST_FAILED();
        return 1;
    }
    pthread_mutex_lock(&m_hEvent->mutex);
    // The flag stays up when nobody is waiting, so a later wait returns without blocking; several
    // signals before that wait count as one.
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
    int error = 0;
    uint32_t result = PlatformWait::WaitUntil(
        object, milliseconds, [object] { return object->set; }, [object] { object->set = false; }, &error);
    if (result == 1) {
        errno = error;
        KST_SYSERR(error);
    }
    return result;
}

} // namespace ZEP_System
