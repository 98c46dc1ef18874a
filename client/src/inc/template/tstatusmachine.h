// A fixed array of N state words of one enumeration, read and written by index.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ZEP_CommonKit {

template <typename T, size_t N>
class TStatusMachine {
public:
    TStatusMachine() { Reset(static_cast<T>(0)); }
    virtual ~TStatusMachine() {}

    // Element i for reading and writing; i must be below N.
    T& At(size_t i) { return m_eStatus[i]; }
    const T& At(size_t i) const { return m_eStatus[i]; }
    T& operator[](size_t i) { return m_eStatus[i]; }
    const T& operator[](size_t i) const { return m_eStatus[i]; }

    void Reset(T eValue)
    {
        for (size_t i = 0; i < N; ++i)
            m_eStatus[i] = eValue;
    }

    static constexpr size_t Count() { return N; }

private:
    T m_eStatus[N];
};

} // namespace ZEP_CommonKit
