// Shared pieces of the lock objects: the two-phase handle (create makes the system
// object, destroy releases it) and timed waits on a condition variable that runs on
// the monotonic clock.
#pragma once
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <pthread.h>

namespace ZEP_System {
namespace PlatformWait {

const uint32_t kInfinite = 0xFFFFFFFFu;

// A condition variable whose timed waits measure CLOCK_MONOTONIC.
int InitMonotonicCond(pthread_cond_t* cond);

// The absolute monotonic time that lies the given milliseconds ahead.
timespec DeadlineAfter(uint32_t milliseconds);

// create: the newly made object takes the place of the one held, which is released.
template <typename TObject>
void AdoptObject(TObject*& handle, uint8_t& created, TObject* object, void (*release)(TObject*))
{
    if (created != 0)
        release(handle);
    handle = object;
    created = 1;
}

// destroy: releases the object held, if any, and forgets it. Always 0.
template <typename TObject>
uint32_t DropObject(TObject*& handle, uint8_t& created, void (*release)(TObject*))
{
    if (created != 0 && handle != nullptr)
        release(handle);
    handle = nullptr;
    created = 0;
    return 0;
}

// The part of an event or semaphore that its waits run on.
struct tagWaitObject {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    uint32_t waiters;
    // Set, under the lock, when the object was released while threads still waited on
    // it: the last of them to leave frees it.
    void (*orphanFree)(tagWaitObject*);
};

// Makes the lock and the monotonic condition variable: 0, or the system error (and
// nothing left to release).
int InitWaitObject(tagWaitObject* object);

// Frees an object made by InitWaitObject that nobody waits on.
template <typename TObject>
void FreeWaitObject(tagWaitObject* object)
{
    pthread_cond_destroy(&object->cond);
    pthread_mutex_destroy(&object->mutex);
    delete static_cast<TObject*>(object);
}

// Releases an object made by InitWaitObject and deletes it. One that a thread still
// waits on stays until its last waiter leaves, as a closed handle would leave the
// waiter with its own reference; that waiter frees it then.
template <typename TObject>
void ReleaseWaitObject(TObject* object)
{
    if (object == nullptr)
        return;
    pthread_mutex_lock(&object->mutex);
    const bool busy = object->waiters != 0;
    if (busy)
        object->orphanFree = &FreeWaitObject<TObject>;
    pthread_mutex_unlock(&object->mutex);
    if (!busy)
        FreeWaitObject<TObject>(object);
}

// Waits until ready() holds, then calls take() while still holding the lock.
// Milliseconds, kInfinite for ever, 0 to look only: 0 taken, 9 time-out (or nothing
// ready), 1 failure with the system error in *error.
template <typename TReady, typename TTake>
uint32_t WaitUntil(tagWaitObject* object, uint32_t milliseconds, TReady ready, TTake take, int* error)
{
    timespec deadline{};
    if (milliseconds != kInfinite && milliseconds != 0)
        deadline = DeadlineAfter(milliseconds);
    uint32_t result = 0;
    pthread_mutex_lock(&object->mutex);
    ++object->waiters;
    while (!ready()) {
        if (milliseconds == 0) {
            result = 9;
            break;
        }
        int rc = milliseconds == kInfinite ? pthread_cond_wait(&object->cond, &object->mutex)
                                           : pthread_cond_timedwait(&object->cond, &object->mutex, &deadline);
        if (rc == ETIMEDOUT) {
            if (!ready())
                result = 9;
            break;
        }
        if (rc != 0) {
            *error = rc;
            result = 1;
            break;
        }
    }
    if (result == 0)
        take();
    --object->waiters;
    void (*orphanFree)(tagWaitObject*) = object->waiters == 0 ? object->orphanFree : nullptr;
    pthread_mutex_unlock(&object->mutex);
    if (orphanFree != nullptr)
        orphanFree(object);
    return result;
}

} // namespace PlatformWait
} // namespace ZEP_System
