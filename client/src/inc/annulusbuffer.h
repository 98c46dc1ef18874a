// A first-in, first-out store of byte parts in one fixed block used as a ring.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>

#include "mutex.h"

namespace ZEP_CommonKit {

class CAnnulusBuffer {
public:
    // A part occupies extra + length bytes from its address; its data begins extra
    // bytes after the address (Push leaves the extra bytes unwritten).
    struct tagBufferPart {
        uint8_t* pAddress;
        uint32_t dwLength;
        uint32_t dwExtra;
    };

    CAnnulusBuffer();
    explicit CAnnulusBuffer(uint32_t size);
    // Takes ownership of an array allocation of size bytes.
    CAnnulusBuffer(uint8_t* block, uint32_t size);
    ~CAnnulusBuffer();
    CAnnulusBuffer(const CAnnulusBuffer&) = delete;
    CAnnulusBuffer& operator=(const CAnnulusBuffer&) = delete;

    uint32_t Initialize(uint32_t size);
    uint32_t Initialize(uint8_t* block, uint32_t size);
    uint32_t Destroy();

    // 0 appended; 1 refused (nothing changed).
    uint32_t Push(const uint8_t* data, uint32_t length, uint32_t extra);
    // The front part's record; its bytes stay valid until it is popped or the ring
    // is cleared or destroyed.
    uint32_t Front(uint8_t** address, uint32_t* length, uint32_t* extra);
    // The record of the part `index` places behind the front one (0 the front part);
    // 1 when there are not that many parts. Its bytes stay valid like the front's.
    uint32_t Part(uint32_t index, uint8_t** address, uint32_t* length, uint32_t* extra);
    uint32_t Pop();
    uint32_t Clear();
    uint32_t InitializeGuard();

    // Read without the lock.
    uint32_t GetPartCount(uint32_t* count) const;
    uint32_t GetUsedSize(uint32_t* used) const;
    uint32_t GetFreeSize(uint32_t* free) const;
    uint32_t GetCapacity(uint32_t* capacity) const;

private:
    ZEP_System::CMutex m_lock;
    uint8_t* m_pBlock;
    uint32_t m_dwCapacity;
    std::atomic<uint32_t> m_dwFree; // changed under the lock, read by the accessors without it
    std::deque<tagBufferPart> m_Parts;
};

} // namespace ZEP_CommonKit
