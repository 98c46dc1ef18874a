/*
 * Keeps byte blocks of varying length in arrival order inside one fixed piece of memory. Push
 * copies a block in behind the last one, Front and Part give its place without copying, and Pop
 * returns the oldest one's bytes to the free count. The part list holds only addresses and
 * lengths. A nonzero capacity means that memory and lock exist, which is what Destroy and a
 * repeated Initialize go by.
 */
#include "annulusbuffer.h"

#include <cstring>
#include <new>

#include "trace.h"

namespace ZEP_CommonKit {

CAnnulusBuffer::CAnnulusBuffer() : m_pBlock(nullptr), m_dwCapacity(0), m_dwFree(0)
{
    Initialize(nullptr, 0);
}

CAnnulusBuffer::CAnnulusBuffer(uint32_t size) : m_pBlock(nullptr), m_dwCapacity(0), m_dwFree(0)
{
    Initialize(size);
}

CAnnulusBuffer::CAnnulusBuffer(uint8_t* block, uint32_t size) : m_pBlock(nullptr), m_dwCapacity(0), m_dwFree(0)
{
    Initialize(block, size);
}

CAnnulusBuffer::~CAnnulusBuffer()
{
    Destroy();
}

uint32_t CAnnulusBuffer::InitializeGuard()
{
    if (m_lock.create() != 0) {
        KST_FAILED();
        return 1;
    }
    return 0;
}

uint32_t CAnnulusBuffer::Initialize(uint32_t size)
{
    if (size == 0)
        return 1;
    if (m_dwCapacity != 0) {
        KST_TRACE_U32(m_dwCapacity);
        Destroy();
    }
    if (InitializeGuard() != 0) {
        KST_FAILED();
        return 1;
    }
    {
        ZEP_System::CGuard guard(&m_lock);
        m_pBlock = new (std::nothrow) uint8_t[size];
        if (m_pBlock != nullptr) {
            m_dwCapacity = size;
            m_dwFree = size;
            return 0;
        }
        KST_FAILED();
    }
    // The guard's scope has ended, so the lock is released before it is destroyed. The capacity is
    // still 0, so a later Destroy does nothing.
    m_lock.destroy();
    return 1;
}

// Takes over the caller's block: Destroy frees it with delete[], so it must come from new
// uint8_t[]. When 1 is returned the block was not taken.
uint32_t CAnnulusBuffer::Initialize(uint8_t* block, uint32_t size)
{
    if (block == nullptr || size == 0)
        return 1;
    if (m_dwCapacity != 0) {
        KST_TRACE_U32(m_dwCapacity);
        Destroy();
    }
    if (InitializeGuard() != 0) {
        KST_FAILED();
        return 1;
    }
    ZEP_System::CGuard guard(&m_lock);
    m_pBlock = block;
    m_dwCapacity = size;
    m_dwFree = size;
    return 0;
}

uint32_t CAnnulusBuffer::Destroy()
{
    if (m_dwCapacity == 0)
        return 1;
    {
        ZEP_System::CGuard guard(&m_lock);
        delete[] m_pBlock;
        m_pBlock = nullptr;
        m_dwCapacity = 0;
        m_dwFree = 0;
        m_Parts.clear();
    }
    m_lock.destroy();
    return 0;
}

// Parts follow each other through the block and wrap to its start at most once
// between the front part and the last. The free count is bytes, not contiguous room:
// a part goes behind the last one, or to the block's start when it does not fit
// before the block's end, and only where it overwrites no part.
uint32_t CAnnulusBuffer::Push(const uint8_t* data, uint32_t length, uint32_t extra)
{
    ZEP_System::CGuard guard(&m_lock);
    const uint64_t need = static_cast<uint64_t>(extra) + length;
    if (data == nullptr || length == 0 || m_pBlock == nullptr || m_dwFree < need)
        return 1;

    uint64_t offset = 0; // where the new part goes, from the block's start
    if (!m_Parts.empty()) {
        const tagBufferPart& front = m_Parts.front();
        const tagBufferPart& last = m_Parts.back();
        const uint64_t frontAt = static_cast<uint64_t>(front.pAddress - m_pBlock);
        // With a capacity of 100 and parts at 0 to 39 and 40 to 79, popping the first leaves 60
        // free. A push of 30 would end at 110 and goes to offset 0 instead. A further push of 20
        // would end at 50, over the front at 40, and is refused although 30 bytes are free.
        const uint64_t position =
            static_cast<uint64_t>(last.pAddress - m_pBlock) + last.dwLength + last.dwExtra;
        const uint64_t end = position + need;
        if (end <= m_dwCapacity) {
            const bool wrapped = position <= frontAt;
            if (wrapped && frontAt < end)
                return 1;
            offset = position;
        } else {
            // With the front at offset 0 the parts lie without gaps, so the free count equals the
            // room behind the last one and has refused the push already; coming here means the
            // count is wrong.
            if (frontAt == 0) {
                KST_FAILED();
                return 1;
            }
            if (frontAt < need)
                return 1;
            offset = 0;
        }
    }

    uint8_t* address = m_pBlock + offset;
    tagBufferPart part = {address, length, extra};
    m_Parts.push_back(part);
    // The extra bytes before the data are reserved but not written.
    memcpy(address + extra, data, length);
    m_dwFree -= static_cast<uint32_t>(need);
    return 0;
}

uint32_t CAnnulusBuffer::Front(uint8_t** address, uint32_t* length, uint32_t* extra)
{
    return Part(0, address, length, extra);
}

// The address is where the extra bytes start, so the data begins at address plus extra. It points
// into the ring and holds only until the part is popped.
uint32_t CAnnulusBuffer::Part(uint32_t index, uint8_t** address, uint32_t* length, uint32_t* extra)
{
    ZEP_System::CGuard guard(&m_lock);
    if (index >= m_Parts.size() || address == nullptr || length == nullptr || extra == nullptr)
        return 1;
    const tagBufferPart& part = m_Parts[index];
    *address = part.pAddress;
    *length = part.dwLength;
    *extra = part.dwExtra;
    return 0;
}

uint32_t CAnnulusBuffer::Pop()
{
    ZEP_System::CGuard guard(&m_lock);
    if (m_Parts.empty())
        return 1;
    const tagBufferPart& front = m_Parts.front();
    m_dwFree += front.dwLength + front.dwExtra;
    m_Parts.pop_front();
    return 0;
}

uint32_t CAnnulusBuffer::Clear()
{
    ZEP_System::CGuard guard(&m_lock);
    m_Parts.clear();
    m_dwFree = m_dwCapacity;
    return 0;
}

uint32_t CAnnulusBuffer::GetPartCount(uint32_t* count) const
{
    if (count != nullptr)
        *count = static_cast<uint32_t>(m_Parts.size());
    return 0;
}

uint32_t CAnnulusBuffer::GetUsedSize(uint32_t* used) const
{
    if (used != nullptr)
        *used = m_dwCapacity - m_dwFree;
    return 0;
}

uint32_t CAnnulusBuffer::GetFreeSize(uint32_t* free) const
{
    if (free != nullptr)
        *free = m_dwFree;
    return 0;
}

uint32_t CAnnulusBuffer::GetCapacity(uint32_t* capacity) const
{
    if (capacity != nullptr)
        *capacity = m_dwCapacity;
    return 0;
}

} // namespace ZEP_CommonKit
