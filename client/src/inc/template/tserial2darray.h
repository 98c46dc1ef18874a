// A zeroed x by y block of elements with a view of each row.
#pragma once

#include <cstdint>
#include <new>

#include "template/tserialarray.h"
#include "trace.h"

namespace ZEP_CommonKit {

// Keeps the elements in one contiguous block and points a table of row views into it, so the same
// memory is reached whole through GetData or row by row through GetRow. The views own nothing:
// Initialize and Uninitialize free both block and table, so a row or pointer taken earlier is dead
// afterwards.
template <typename T>
class TSerial2DArray {
public:
    // One row of the block: Length() elements from Data().
    class CRow {
    public:
        CRow() : m_dwLength(0), m_pData(nullptr) {}
        uint32_t Length() const { return m_dwLength; }
        T* Data() const { return m_pData; }
        T& operator[](uint32_t x) const { return m_pData[x]; }

    private:
        friend class TSerial2DArray;
        uint32_t m_dwLength;
        T* m_pData;
    };

    // The constructor cannot return a failure; it shows afterwards as a null GetData().
    TSerial2DArray(uint32_t x, uint32_t y) : m_dwX(0), m_dwY(0), m_pRows(nullptr) { Initialize(x, y); }
    virtual ~TSerial2DArray() { Uninitialize(); }
    TSerial2DArray(const TSerial2DArray&) = delete;
    TSerial2DArray& operator=(const TSerial2DArray&) = delete;

    uint32_t Initialize(uint32_t x, uint32_t y)
    {
        Uninitialize();
        // Multiplied in 64 bits so that 65536 by 65536 is refused; in 32 bits it would wrap to 0.
        uint64_t total = static_cast<uint64_t>(x) * y;
        if (total > UINT32_MAX || m_Block.Initialize(static_cast<uint32_t>(total)) != 0) {
            ::ZEP_System::Trace("[%s : %d] x:%d y:%d\n", KST_FUNC, __LINE__, static_cast<int>(x), static_cast<int>(y));
            return 1;
        }
        m_pRows = new (std::nothrow) CRow[y];
        if (m_pRows == nullptr) {
            KST_FAILED();
            ::ZEP_System::Trace("[%s : %d] x:%d y:%d\n", KST_FUNC, __LINE__, static_cast<int>(x), static_cast<int>(y));
            // Frees the block allocated above, so a failure leaves the object empty.
            Uninitialize();
            return 1;
        }
        for (uint32_t r = 0; r < y; ++r) {
            m_pRows[r].m_dwLength = x;
            // With x = 4, row 2 starts at element 8.
            m_pRows[r].m_pData = m_Block.GetData() + static_cast<uint64_t>(r) * x;
        }
        m_dwX = x;
        m_dwY = y;
        return 0;
    }

    uint32_t Uninitialize()
    {
        delete[] m_pRows;
        m_pRows = nullptr;
        m_Block.Uninitialize();
        m_dwX = 0;
        m_dwY = 0;
        return 0;
    }

    // y is not checked and must be below the row count given to Initialize.
    const CRow& GetRow(uint32_t y) const { return m_pRows[y]; }
    uint32_t GetSize() const { return m_Block.GetSize(); }
    T* GetData() { return m_Block.GetData(); }
    const T* GetData() const { return m_Block.GetData(); }

private:
    TSerialArray<T> m_Block;
    uint32_t m_dwX;
    uint32_t m_dwY;
    CRow* m_pRows;
};

} // namespace ZEP_CommonKit
