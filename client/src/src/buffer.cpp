/*
 * Manages a heap block with its capacity and a separate length. Create, Resize and Clone allocate,
 * Attach takes over a block, and Destroy frees the one held with delete[], so a block given from
 * outside must come from new uint8_t[]. Copy and Paste move bytes at the block's start and are
 * bounded by the capacity, not the length.
 */
#include "buffer.h"

#include <cstring>
#include <new>

#include "trace.h"

namespace ZEP_CommonKit {

CBuffer::CBuffer() : m_pData(nullptr), m_dwSize(0), m_dwLength(0) {}

CBuffer::CBuffer(uint8_t* data, uint32_t size) : m_pData(nullptr), m_dwSize(0), m_dwLength(0)
{
    m_pData = data;
    m_dwSize = size;
}

// The pointer must be null before the assignment, because Clone first destroys whatever its
// destination holds.
CBuffer::CBuffer(const CBuffer& other) : IBuffer(), m_pData(nullptr), m_dwSize(0), m_dwLength(0)
{
    *this = other;
}

CBuffer::~CBuffer() {}

// Does not free a block already held; Recreate does that first.
uint32_t CBuffer::Create(uint32_t size)
{
    uint8_t* data = new (std::nothrow) uint8_t[size];
    if (data == nullptr) {
        m_dwSize = 0;
        KST_FAILED();
        return 1;
    }
    m_pData = data;
    m_dwSize = size;
    m_dwLength = 0;
    return 0;
}

uint32_t CBuffer::Recreate(uint32_t size)
{
    Destroy();
    return Create(size);
}

// Copies the whole capacity of this buffer into the destination, whatever the
// length; the destination's length is 0 afterwards.
uint32_t CBuffer::Resize(uint32_t size, uint32_t keep)
{
    // Allocating before anything is released leaves the old block intact on failure. Size 0 still
    // gets one byte, so the pointer is not null and IsEmpty stays false.
    uint8_t* data = new (std::nothrow) uint8_t[size == 0 ? 1 : size];
    if (data == nullptr) {
        KST_FAILED();
        return 1;
    }
    // Going from 10 bytes to 6 with keep 20 copies 6; going from 10 to 16 copies 10 and leaves the
    // last 6 unset.
    if (keep > size)
        keep = size;
    if (keep > m_dwSize)
        keep = m_dwSize;
    if (keep != 0 && m_pData != nullptr)
        memcpy(data, m_pData, keep);
    delete[] m_pData;
    m_pData = data;
    m_dwSize = size;
    if (m_dwLength > size)
        m_dwLength = size;
    return 0;
}

uint32_t CBuffer::Clone(CBuffer& destination) const
{
    if (&destination == this) {
        KST_FAILED();
        return 1;
    }
    // The destination is emptied before the source is checked, so a failed clone leaves it empty.
    // Assigning from an empty buffer therefore clears the target and traces a failure.
    destination.Destroy();
    if (m_pData == nullptr || m_dwSize == 0) {
        KST_FAILED();
        return 1;
    }
    if (destination.Create(m_dwSize) != 0) {
        KST_FAILED();
        return 1;
    }
    if (destination.m_pData == nullptr) {
        KST_FAILED();
        return 1;
    }
    memcpy(destination.m_pData, m_pData, m_dwSize);
    return 0;
}

uint32_t CBuffer::Destroy()
{
    delete[] m_pData;
    m_pData = nullptr;
    m_dwSize = 0;
    m_dwLength = 0;
    return 0;
}

bool CBuffer::IsEmpty() const
{
    return m_pData == nullptr;
}

uint32_t CBuffer::CheckValid(const void* pointer) const
{
    if (pointer != nullptr && m_pData != nullptr) {
        uintptr_t p = reinterpret_cast<uintptr_t>(pointer);
        uintptr_t first = reinterpret_cast<uintptr_t>(m_pData);
        // The address just behind the last byte passes as well: with size 100, offset 100 is
        // accepted and 101 is not.
        if (p >= first && p - first <= m_dwSize)
            return 0;
    }
    KST_FAILED();
    return 1;
}

uint8_t* CBuffer::GetData() const
{
    return m_pData;
}

uint32_t CBuffer::GetSize() const
{
    return m_dwSize;
}

uint32_t CBuffer::Attach(uint8_t* data, uint32_t size)
{
    Destroy();
    m_pData = data;
    m_dwSize = size;
    return 0;
}

uint32_t CBuffer::Copy(const void* source, uint32_t count)
{
    if (m_pData == nullptr || m_dwSize < count || (source == nullptr && count != 0)) {
        KST_FAILED();
        return 1;
    }
    // memmove allows a source inside this same block. The length is left as it was.
    if (count != 0)
        memmove(m_pData, source, count);
    return 0;
}

uint32_t CBuffer::Paste(void* destination, uint32_t count) const
{
    if (m_pData == nullptr || m_dwSize < count || (destination == nullptr && count != 0)) {
        KST_FAILED();
        return 1;
    }
    if (count != 0)
        memmove(destination, m_pData, count);
    return 0;
}

CBuffer& CBuffer::operator=(const CBuffer& other)
{
    if (&other == this)
        return *this;
    if (other.Clone(*this) != 0)
        ::ZEP_System::Trace("[Velmarkit] %s %s %d %s.\n", __FILE__, "ZEP_CommonKit::CBuffer::operator =", __LINE__,
                            "Failed");
    return *this;
}

// Equal sizes and equal bytes over the whole capacity; the lengths are not compared.
bool CBuffer::Compare(const CBuffer& other) const
{
    if (m_pData == nullptr || other.m_pData == nullptr) {
        KST_FAILED();
        return false;
    }
    // Two blocks of size 0 count as unequal.
    if (other.m_dwSize == 0 || m_dwSize != other.m_dwSize)
        return false;
    return memcmp(m_pData, other.m_pData, m_dwSize) == 0;
}

} // namespace ZEP_CommonKit
