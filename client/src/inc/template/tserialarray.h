// An owned, zero-initialised block of elements with its size.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "trace.h"

namespace ZEP_CommonKit {

template <typename T>
class TSerialArray {
public:
    TSerialArray() : m_dwSize(0), m_pData(nullptr) {}
    ~TSerialArray() { Uninitialize(); }
    TSerialArray(const TSerialArray&) = delete;
    TSerialArray& operator=(const TSerialArray&) = delete;

    // Releases what is held, then allocates n zeroed elements; 1 when that fails.
    uint32_t Initialize(uint32_t n)
    {
        Uninitialize();
        m_pData = new (std::nothrow) T[n]();
        if (m_pData == nullptr) {
            KST_FAILED();
            return 1;
        }
        m_dwSize = n;
        return 0;
    }

    uint32_t Uninitialize()
    {
        delete[] m_pData;
        m_pData = nullptr;
        m_dwSize = 0;
        return 0;
    }

    uint32_t GetSize() const { return m_dwSize; }
    T* GetData() { return m_pData; }
    const T* GetData() const { return m_pData; }

private:
    uint32_t m_dwSize;
    T* m_pData;
};

} // namespace ZEP_CommonKit
