// A fixed pool of N values, each with a state word (1 free, 2 used). All N values
// exist from construction on; the pool never grows.
#pragma once
#include <cstdint>

namespace ZEP_CommonKit {

template <typename T, uint32_t N>
class TFixedSlots {
public:
    enum : uint32_t { eSlotFree = 1, eSlotUsed = 2 };

    TFixedSlots() { Reset(); }

    // Every slot free; the values are left as they are.
    void Reset()
    {
        for (uint32_t i = 0; i < N; ++i)
            m_adwState[i] = eSlotFree;
    }
    void Clear() { Reset(); }

    // Takes the first free slot in index order: 0 with its index, 1 when every slot is used.
    uint32_t Insert(uint32_t* pdwIndex, const T& value)
    {
        for (uint32_t i = 0; i < N; ++i) {
            if (m_adwState[i] != eSlotFree)
                continue;
            m_adwState[i] = eSlotUsed;
            m_aValue[i] = value;
            if (pdwIndex != nullptr)
                *pdwIndex = i;
            return 0;
        }
        return 1;
    }

    // Frees a used slot (the value stays as it was): 1 for an index out of range or a free slot.
    uint32_t Remove(uint32_t dwIndex)
    {
        if (dwIndex >= N || m_adwState[dwIndex] == eSlotFree)
            return 1;
        m_adwState[dwIndex] = eSlotFree;
        return 0;
    }

    bool IsUsed(uint32_t dwIndex) const { return dwIndex < N && m_adwState[dwIndex] != eSlotFree; }

    // The address of the slot's value (null for an index out of range).
    T* At(uint32_t dwIndex) { return dwIndex < N ? &m_aValue[dwIndex] : nullptr; }
    const T* At(uint32_t dwIndex) const { return dwIndex < N ? &m_aValue[dwIndex] : nullptr; }

    uint32_t Count(uint32_t* pdwCount) const
    {
        uint32_t count = 0;
        for (uint32_t i = 0; i < N; ++i) {
            if (m_adwState[i] != eSlotFree)
                ++count;
        }
        if (pdwCount != nullptr)
            *pdwCount = count;
        return 0;
    }

    // For comparable values: 0 with the index of the first used slot whose value equals
    // the probe, 1 when there is none.
    uint32_t Find(uint32_t* pdwIndex, const T& probe) const
    {
        for (uint32_t i = 0; i < N; ++i) {
            if (m_adwState[i] != eSlotFree && m_aValue[i] == probe) {
                if (pdwIndex != nullptr)
                    *pdwIndex = i;
                return 0;
            }
        }
        return 1;
    }

    static constexpr uint32_t Capacity() { return N; }

private:
    T m_aValue[N];
    uint32_t m_adwState[N];
};

} // namespace ZEP_CommonKit
