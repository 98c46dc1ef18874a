// The fixed 36-byte header in front of every command packet.
#pragma once
#include <cstdint>

#include "interface/imediapacketbase.h"

namespace ZEP_NWCommunicationEngine {

// Wire form (big-endian): magic, version, serial, flag, body length, then the counted
// reserved array (count word 3 and three words). The body follows at offset 36.
class CPacketHeader : public IMediaPacketBase {
public:
    enum : uint32_t {
        PACKET_MAGIC = 0x05011154,
        PACKET_VERSION = 0x1001,
    };

    CPacketHeader();
    CPacketHeader(const CPacketHeader& other);
    CPacketHeader& operator=(const CPacketHeader& other);

    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;
    ~CPacketHeader() override;

    virtual uint32_t CheckMagic();
    virtual uint32_t CheckVersion();
    virtual uint32_t GetSerial(uint32_t* pSerial);
    virtual uint32_t SetSerial(uint32_t dwSerial);
    virtual uint32_t GetLength(uint32_t* pLength);
    virtual uint32_t SetLength(uint32_t dwLength);
    virtual uint32_t GetFlag(uint32_t* pFlag);
    virtual uint32_t SetFlag(uint32_t dwFlag);

    // The body length widened, for receivers that size reads in 64-bit arithmetic.
    uint32_t GetLength(uint64_t* pLength)
    {
        if (pLength == nullptr)
            return 1;
        *pLength = m_dwLength;
        return 0;
    }

protected:
    uint32_t m_dwMagic;
    uint32_t m_dwVersion;
    uint32_t m_dwSerial;
    uint32_t m_dwFlag;
    uint32_t m_dwLength;
    uint32_t m_dwReserved[3];
};

} // namespace ZEP_NWCommunicationEngine
