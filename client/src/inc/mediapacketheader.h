// The headers and small records of the media channel.
//
// A media packet is the 32-byte media packet header, then the body whose length is
// depict length + data length: version 0x1001 carries one depict and its data,
// version 0x1002 carries segments, each a 28-byte segment header, its depict and its
// data. Every integer is big-endian; the reserved arrays travel with their count word.
#pragma once
#include <cstdint>

#include "interface/imediapacketbase.h"

namespace ZEP_NWCommunicationEngine {

class CMediaPacketHeader : public IMediaPacketBase {
public:
    enum : uint32_t {
        MEDIA_MAGIC = 0x05011150,
        MEDIA_VERSION = 0x1001,         // one depict and its data
        MEDIA_VERSION_SEGMENT = 0x1002, // segmented
    };

    CMediaPacketHeader();
    CMediaPacketHeader(const CMediaPacketHeader& other);
    CMediaPacketHeader& operator=(const CMediaPacketHeader& other);

    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;
    ~CMediaPacketHeader() override;

    virtual uint32_t Reset();
    virtual uint32_t CheckMagic();
    virtual uint32_t CheckVersion();
    virtual uint32_t SetVersion(uint32_t dwVersion);
    virtual uint32_t GetVersion(uint32_t* pVersion);
    virtual uint32_t GetDepictLength(uint32_t* pLength);
    virtual uint32_t SetDepictLength(uint32_t dwLength);
    virtual uint32_t GetDataLength(uint32_t* pLength);
    virtual uint32_t SetDataLength(uint32_t dwLength);
    // Depict length + data length. Both come off the wire: a sum that does not fit
    // 32 bits is reported as 0xFFFFFFFF with result 1, never wrapped.
    virtual uint32_t GetLength(uint32_t* pLength);
    virtual uint32_t SetSegmentCount(uint32_t dwCount);
    virtual uint32_t GetSegmentCount(uint32_t* pCount);

    // The exact sum, for receivers that size reads in 64-bit arithmetic.
    uint32_t GetLength(uint64_t* pLength);

protected:
    uint32_t m_dwMagic;
    uint32_t m_dwVersion;
    uint32_t m_dwDepictLength;
    uint32_t m_dwDataLength;
    uint32_t m_dwReserved[3]; // word 0: the segment count of a segmented packet
};

class CMediaPacketSegmentHeader : public IMediaPacketBase {
public:
    CMediaPacketSegmentHeader();
    CMediaPacketSegmentHeader(const CMediaPacketSegmentHeader& other);
    CMediaPacketSegmentHeader& operator=(const CMediaPacketSegmentHeader& other);

    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;
    ~CMediaPacketSegmentHeader() override;

    virtual uint32_t GetSegmentType(uint32_t* pType);
    virtual uint32_t SetSegmentType(uint32_t dwType);
    virtual uint32_t GetDepictLength(uint32_t* pLength);
    virtual uint32_t SetDepictLength(uint32_t dwLength);
    virtual uint32_t GetDataLength(uint32_t* pLength);
    virtual uint32_t SetDataLength(uint32_t dwLength);
    // As the packet header's: a sum beyond 32 bits gives 0xFFFFFFFF and 1.
    virtual uint32_t GetLength(uint32_t* pLength);

    uint32_t GetLength(uint64_t* pLength);

protected:
    uint32_t m_dwSegmentType;
    uint32_t m_dwDepictLength;
    uint32_t m_dwDataLength;
    uint32_t m_dwReserved[3];
};

// The library's half of the media handshake: the stream's media session number.
class CMediaPacketFlag : public IMediaPacketBase {
public:
    CMediaPacketFlag();
    CMediaPacketFlag(const CMediaPacketFlag& other);
    CMediaPacketFlag& operator=(const CMediaPacketFlag& other);

    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;
    ~CMediaPacketFlag() override;

    virtual uint32_t GetFlag(uint32_t* pFlag);
    virtual uint32_t SetFlag(uint32_t dwFlag);

protected:
    uint32_t m_dwFlag;
};

// The device's answer to the handshake: 0 accepts.
class CMediaPacketFlagReply : public IMediaPacketBase {
public:
    CMediaPacketFlagReply();
    CMediaPacketFlagReply(const CMediaPacketFlagReply& other);
    CMediaPacketFlagReply& operator=(const CMediaPacketFlagReply& other);

    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;
    ~CMediaPacketFlagReply() override;

    // Plain accessor of the reply value.
    uint32_t GetReply() const { return m_dwReply; }
    void SetReply(uint32_t dwReply) { m_dwReply = dwReply; }

protected:
    uint32_t m_dwReply;
};

// Two plain words.
class CPacketDepict : public IMediaPacketBase {
public:
    CPacketDepict();
    CPacketDepict(const CPacketDepict& other);
    CPacketDepict& operator=(const CPacketDepict& other);

    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;
    ~CPacketDepict() override;

    virtual uint32_t GetFirst(uint32_t* pValue);
    virtual uint32_t SetFirst(uint32_t dwValue);
    virtual uint32_t GetSecond(uint32_t* pValue);
    virtual uint32_t SetSecond(uint32_t dwValue);

protected:
    uint32_t m_dwFirst;
    uint32_t m_dwSecond;
};

} // namespace ZEP_NWCommunicationEngine

namespace ZEP_NWRealStream {

// The device's time stamp embedded in the live, playback and talk-back depicts:
// eight u16 fields, travelling in the order 0, 1, 3, 4, 5, 6, 7, 2.
class CMediaPacketStreamTime : public ZEP_NWCommunicationEngine::IMediaPacketBase {
public:
    CMediaPacketStreamTime();
    CMediaPacketStreamTime(const CMediaPacketStreamTime& other);
    CMediaPacketStreamTime& operator=(const CMediaPacketStreamTime& other);

    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;
    ~CMediaPacketStreamTime() override;
    uint32_t CopyTo(ZEP_NWCommunicationEngine::IMediaPacketBase* pTarget) override;

    // t0 .. t7 in object order.
    uint16_t m_wTime[8];
};

} // namespace ZEP_NWRealStream
