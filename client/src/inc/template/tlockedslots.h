// The bookkeeping of a fixed pool of N slots: a state word per slot (1 free, 2 used),
// the flag that says the pool is initialised and the lock that guards the words. The
// slots' values live with the owner, as do the log lines: every call here answers a
// code and the owner logs it in its own words.
//
// The lock is created by the first Open and kept for the object's life, so that a
// lookup racing with Close never takes a destroyed lock.
#pragma once
#include <atomic>
#include <cstdint>

#include "mutex.h"

namespace ZEP_CommonKit {

template <uint32_t N>
class TLockedSlots {
public:
    enum : uint32_t { eSlotFree = 1, eSlotUsed = 2 };

    TLockedSlots() : m_byInitialized(0), m_bLockCreated(false) { MarkAllFree(); }
    ~TLockedSlots()
    {
        if (m_bLockCreated)
            m_Lock.destroy();
    }
    TLockedSlots(const TLockedSlots&) = delete;
    TLockedSlots& operator=(const TLockedSlots&) = delete;

    bool IsInitialized() const { return m_byInitialized.load() != 0; }
    bool IsLockCreated() const { return m_bLockCreated; }
    ZEP_System::CMutex* GetLock() { return &m_Lock; }

    // Creates the lock when there is none yet, then frees every slot and marks the pool
    // initialised: 0, or 1 when the lock cannot be created (nothing changes then).
    uint32_t Open()
    {
        if (!m_bLockCreated) {
            if (m_Lock.create() != 0)
                return 1;
            m_bLockCreated = true;
        }
        {
            ZEP_System::CGuard guard(&m_Lock);
            MarkAllFree();
        }
        m_byInitialized.store(1);
        return 0;
    }

    // Marks the pool not initialised, then frees every slot under the lock. Only after
    // an Open.
    void Close()
    {
        m_byInitialized.store(0);
        ZEP_System::CGuard guard(&m_Lock);
        MarkAllFree();
    }

    // The rest runs with the lock held by the caller.

    // Takes the lowest free slot: 0 with its index, 1 (index untouched) when all are used.
    uint32_t Take(uint32_t* pdwIndex)
    {
        for (uint32_t i = 0; i < N; ++i) {
            if (m_adwState[i] != eSlotFree)
                continue;
            m_adwState[i] = eSlotUsed;
            *pdwIndex = i;
            return 0;
        }
        return 1;
    }

    // Frees a used slot: 1 for an index out of range or a slot not in use.
    uint32_t Release(uint32_t dwIndex)
    {
        if (dwIndex >= N || m_adwState[dwIndex] != eSlotUsed)
            return 1;
        m_adwState[dwIndex] = eSlotFree;
        return 0;
    }

    // False for an index out of range.
    bool IsUsed(uint32_t dwIndex) const { return dwIndex < N && m_adwState[dwIndex] == eSlotUsed; }

    uint32_t UsedCount() const
    {
        uint32_t dwCount = 0;
        for (uint32_t i = 0; i < N; ++i)
            dwCount += m_adwState[i] == eSlotUsed ? 1 : 0;
        return dwCount;
    }

private:
    void MarkAllFree()
    {
        for (uint32_t i = 0; i < N; ++i)
            m_adwState[i] = eSlotFree;
    }

    std::atomic<uint8_t> m_byInitialized;
    ZEP_System::CMutex m_Lock;
    bool m_bLockCreated;
    uint32_t m_adwState[N];
};

} // namespace ZEP_CommonKit
