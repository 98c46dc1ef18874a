// An owned block of bytes with a fixed capacity and a separate count of bytes in use.
#pragma once
#include <cstdint>

namespace ZEP_CommonKit {

class CBuffer;

// The operations that the receivers, sessions and probes call through a pointer.
class IBuffer {
public:
    virtual uint32_t Create(uint32_t size) = 0;
    virtual uint32_t Recreate(uint32_t size) = 0;
    virtual uint32_t Clone(CBuffer& destination) const = 0;
    virtual uint32_t Destroy() = 0;
    virtual bool IsEmpty() const = 0;
    virtual uint32_t CheckValid(const void* pointer) const = 0;
    virtual uint8_t* GetData() const = 0;
    virtual uint32_t GetSize() const = 0;
    virtual uint32_t Attach(uint8_t* data, uint32_t size) = 0;
    virtual uint32_t Copy(const void* source, uint32_t count) = 0;
    virtual uint32_t Paste(void* destination, uint32_t count) const = 0;
};

// The storage is released only by Destroy (and by Recreate, Attach and a copy into
// this buffer); the destructor releases nothing, so every owner destroys its buffers.
class CBuffer : public IBuffer {
public:
    CBuffer();
    // Takes ownership of an array allocation of size bytes.
    CBuffer(uint8_t* data, uint32_t size);
    CBuffer(const CBuffer& other);
    virtual ~CBuffer();

    uint32_t Create(uint32_t size) override;
    uint32_t Recreate(uint32_t size) override;
    uint32_t Clone(CBuffer& destination) const override;
    uint32_t Destroy() override;
    bool IsEmpty() const override;
    uint32_t CheckValid(const void* pointer) const override;
    uint8_t* GetData() const override;
    uint32_t GetSize() const override;
    uint32_t Attach(uint8_t* data, uint32_t size) override;
    uint32_t Copy(const void* source, uint32_t count) override;
    uint32_t Paste(void* destination, uint32_t count) const override;

    // A new block of size bytes that starts with the first keep bytes of the old one
    // (keep is cut to both sizes); the old block is freed. On failure the old block
    // stays as it was.
    uint32_t Resize(uint32_t size, uint32_t keep);

    uint8_t* GetBuffer() const { return m_pData; }
    uint32_t GetBufferSize() const { return m_dwSize; }
    uint32_t SetLength(uint32_t length)
    {
        m_dwLength = length;
        return 0;
    }
    uint32_t GetLength() const { return m_dwLength; }

    CBuffer& operator=(const CBuffer& other);
    bool Compare(const CBuffer& other) const;
    bool operator==(const CBuffer& other) const { return Compare(other); }
    // The position must lie below the size.
    uint8_t operator[](uint32_t position) const { return m_pData[position]; }

private:
    uint8_t* m_pData;
    uint32_t m_dwSize;
    uint32_t m_dwLength;
};

} // namespace ZEP_CommonKit
