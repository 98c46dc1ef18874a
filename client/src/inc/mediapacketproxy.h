// The process-wide owner of the media depict factories: every media connection turns
// its media type into its depict object through this table.
#pragma once
#include <cstdint>

#include "mediadepictdefine.h"
#include "packetprocessor.h"

namespace ZEP_NWCommunicationEngine {

// Media depict type ids (the media type of a media connection).
enum eMediaDepictType : uint32_t {
    eMediaDepictRealStream = 2, // live and remote-desktop streams
    eMediaDepictVoiceStream = 3,
    eMediaDepictFileUpload = 4,
    eMediaDepictFileDownload = 5,
    eMediaDepictHistoryStream = 9,
    eMediaDepictLogoUpload = 11,
    eMediaDepictEventNotice = 12,
};

// Registered by the library start, unregistered by its stop; in between the table is
// only read (by media sessions given a receive action), so there is no lock.
class CMediaPacketProxy {
public:
    CMediaPacketProxy();
    virtual ~CMediaPacketProxy();
    CMediaPacketProxy(const CMediaPacketProxy&) = delete;
    CMediaPacketProxy& operator=(const CMediaPacketProxy&) = delete;

    // Registers (2, 4, 5, 9, 3, 11, 12) in this order; the results are not examined; 0.
    uint32_t Initialize();
    // Unregisters the same pairs in the same order; 0.
    uint32_t Uninitialize();
    uint32_t GetFactoryAssemble(CMediaPacketFactoryAssemble** ppAssemble);

    // Ignores its argument and answers the proxy itself.
    virtual CMediaPacketProxy* GetProxy(uint32_t dwUnused);

private:
    CMediaPacketFactoryAssemble m_cFactoryAssemble;
    TMediaPacketFactory<ZEP_NWRealStream::CMediaPacketRealStreamDepict> m_cRealStreamFactory;
    TMediaPacketFactory<ZEP_NWFileUpload::CMediaPacketFileUploadDepict> m_cFileUploadFactory;
    TMediaPacketFactory<ZEP_NWFileDownload::CMediaPacketFileDownloadDepict> m_cFileDownloadFactory;
    TMediaPacketFactory<ZEP_NWRealStream::CMediaPacketHistoryStreamDepict> m_cHistoryStreamFactory;
    TMediaPacketFactory<ZEP_NWRealStream::CMediaPacketVoiceStreamDepict> m_cVoiceStreamFactory;
    TMediaPacketFactory<ZEP_NWLogoUpload::CMediaPacketLogoUploadDepict> m_cLogoUploadFactory;
    TMediaPacketFactory<ZEP_StreamPacket::CMediaPacketEventNoticeDepict> m_cEventNoticeFactory;
};

// The global object's member.
CMediaPacketProxy& GetMediaPacketProxy();

} // namespace ZEP_NWCommunicationEngine
