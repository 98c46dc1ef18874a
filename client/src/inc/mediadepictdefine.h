// The media depicts: the binary record in front of the data of every media packet,
// one class per media depict type (the media type a media connection is opened with).
//
//   2  ZEP_NWRealStream::CMediaPacketRealStreamDepict     48 bytes
//   3  ZEP_NWRealStream::CMediaPacketVoiceStreamDepict    44 bytes
//   4  ZEP_NWFileUpload::CMediaPacketFileUploadDepict      8 bytes
//   5  ZEP_NWFileDownload::CMediaPacketFileDownloadDepict  8 bytes
//   9  ZEP_NWRealStream::CMediaPacketHistoryStreamDepict  44 bytes
//  11  ZEP_NWLogoUpload::CMediaPacketLogoUploadDepict      8 bytes
//  12  ZEP_StreamPacket::CMediaPacketEventNoticeDepict    36 bytes
//
// Every depict carries type id 0 (it never travels), starts with every field 0, and
// copies all its fields in copy construction, assignment and CopyTo. Integers travel
// big-endian; a three-word array travels behind its count word (3), which is not
// checked when read. The fields are public: the streams and transfers read and fill
// them directly.
#pragma once
#include <cstdint>

#include "interface/imediapacketbase.h"
#include "mediapacketheader.h"

namespace ZEP_NWRealStream {

// Live and remote-desktop frames.
class CMediaPacketRealStreamDepict : public ZEP_NWCommunicationEngine::IMediaPacketBase {
public:
    enum : uint32_t { DEPICT_SIZE = 48 };

    CMediaPacketRealStreamDepict();
    CMediaPacketRealStreamDepict(const CMediaPacketRealStreamDepict& other);
    CMediaPacketRealStreamDepict& operator=(const CMediaPacketRealStreamDepict& other);
    ~CMediaPacketRealStreamDepict() override;

    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;
    uint32_t CopyTo(ZEP_NWCommunicationEngine::IMediaPacketBase* pTarget) override;

    uint32_t m_dwChannel;
    uint32_t m_dwSerial;
    int32_t m_iInfo;
    CMediaPacketStreamTime m_Time;
    uint32_t m_dwFrameType;
    uint32_t m_dwFlags[3];
};

// The layout of the playback and the talk-back depicts: Channel, Info, Time,
// FrameType, Flags.
class CMediaPacketFrameDepict : public ZEP_NWCommunicationEngine::IMediaPacketBase {
public:
    enum : uint32_t { DEPICT_SIZE = 44 };

    CMediaPacketFrameDepict();
    CMediaPacketFrameDepict(const CMediaPacketFrameDepict& other);
    CMediaPacketFrameDepict& operator=(const CMediaPacketFrameDepict& other);
    ~CMediaPacketFrameDepict() override;

    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;
    uint32_t CopyTo(ZEP_NWCommunicationEngine::IMediaPacketBase* pTarget) override;

    uint32_t m_dwChannel;
    int32_t m_iInfo;
    CMediaPacketStreamTime m_Time;
    uint32_t m_dwFrameType;
    uint32_t m_dwFlags[3]; // playback: Flags[0] is the position counter of the seek
};

// Playback frames.
class CMediaPacketHistoryStreamDepict : public CMediaPacketFrameDepict {
public:
    uint32_t CopyTo(ZEP_NWCommunicationEngine::IMediaPacketBase* pTarget) override;
};

// Talk-back audio, both directions.
class CMediaPacketVoiceStreamDepict : public CMediaPacketFrameDepict {
public:
    uint32_t CopyTo(ZEP_NWCommunicationEngine::IMediaPacketBase* pTarget) override;
};

} // namespace ZEP_NWRealStream

namespace ZEP_NWCommunicationEngine {

// Operation and value: the layout of the upload, download and logo-upload depicts.
class CMediaPacketOperationDepict : public IMediaPacketBase {
public:
    enum : uint32_t { DEPICT_SIZE = 8 };

    CMediaPacketOperationDepict();
    CMediaPacketOperationDepict(const CMediaPacketOperationDepict& other);
    CMediaPacketOperationDepict& operator=(const CMediaPacketOperationDepict& other);
    ~CMediaPacketOperationDepict() override;

    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;
    uint32_t CopyTo(IMediaPacketBase* pTarget) override;

    uint32_t m_dwOperation;
    uint32_t m_dwValue;
};

} // namespace ZEP_NWCommunicationEngine

namespace ZEP_NWFileUpload {
class CMediaPacketFileUploadDepict : public ZEP_NWCommunicationEngine::CMediaPacketOperationDepict {
public:
    uint32_t CopyTo(ZEP_NWCommunicationEngine::IMediaPacketBase* pTarget) override;
};
} // namespace ZEP_NWFileUpload

namespace ZEP_NWFileDownload {
class CMediaPacketFileDownloadDepict : public ZEP_NWCommunicationEngine::CMediaPacketOperationDepict {
public:
    uint32_t CopyTo(ZEP_NWCommunicationEngine::IMediaPacketBase* pTarget) override;
};
} // namespace ZEP_NWFileDownload

namespace ZEP_NWLogoUpload {
class CMediaPacketLogoUploadDepict : public ZEP_NWCommunicationEngine::CMediaPacketOperationDepict {
public:
    uint32_t CopyTo(ZEP_NWCommunicationEngine::IMediaPacketBase* pTarget) override;
};
} // namespace ZEP_NWLogoUpload

namespace ZEP_StreamPacket {

// Event notices: event type, additional parameter, Param1..3 and three reserved words.
class CMediaPacketEventNoticeDepict : public ZEP_NWCommunicationEngine::IMediaPacketBase {
public:
    enum : uint32_t { DEPICT_SIZE = 36 };

    CMediaPacketEventNoticeDepict();
    CMediaPacketEventNoticeDepict(const CMediaPacketEventNoticeDepict& other);
    CMediaPacketEventNoticeDepict& operator=(const CMediaPacketEventNoticeDepict& other);
    ~CMediaPacketEventNoticeDepict() override;

    uint32_t Serialize(ZEP_SerializeObject::CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;
    uint32_t CopyTo(ZEP_NWCommunicationEngine::IMediaPacketBase* pTarget) override;

    uint32_t m_dwEventType;
    uint32_t m_dwParameter;
    uint32_t m_dwParam1;
    uint32_t m_dwParam2;
    uint32_t m_dwParam3;
    uint32_t m_dwReserved[3];
};

} // namespace ZEP_StreamPacket
