// The media packet proxy.
#include "globalobject.h"
#include "mediapacketproxy.h"

namespace ZEP_NWCommunicationEngine {

// The factories and the assemble are plain members, built with the proxy. No media type is
// registered until Initialize runs.
CMediaPacketProxy::CMediaPacketProxy() {}

CMediaPacketProxy::~CMediaPacketProxy() {}

uint32_t CMediaPacketProxy::Initialize()
{
    // A failed registration (a full table) shows later, when a session asks for the type.
    m_cFactoryAssemble.Register(eMediaDepictRealStream, &m_cRealStreamFactory);
    // Each media type is tied to the address of a factory member, so the table's pointers are good
    // only while this proxy lives. CMediaSession::SetReceiveAction later asks the assemble for a
    // depict by the same type value.
    m_cFactoryAssemble.Register(eMediaDepictFileUpload, &m_cFileUploadFactory);
    m_cFactoryAssemble.Register(eMediaDepictFileDownload, &m_cFileDownloadFactory);
    m_cFactoryAssemble.Register(eMediaDepictHistoryStream, &m_cHistoryStreamFactory);
    m_cFactoryAssemble.Register(eMediaDepictVoiceStream, &m_cVoiceStreamFactory);
    m_cFactoryAssemble.Register(eMediaDepictLogoUpload, &m_cLogoUploadFactory);
    m_cFactoryAssemble.Register(eMediaDepictEventNotice, &m_cEventNoticeFactory);
    return 0;
}

uint32_t CMediaPacketProxy::Uninitialize()
{
    // Mirrors Initialize pair by pair; a type added there needs its line here, or its entry would
    // stay in the table.
    m_cFactoryAssemble.UnRegister(eMediaDepictRealStream, &m_cRealStreamFactory);
    m_cFactoryAssemble.UnRegister(eMediaDepictFileUpload, &m_cFileUploadFactory);
    m_cFactoryAssemble.UnRegister(eMediaDepictFileDownload, &m_cFileDownloadFactory);
    m_cFactoryAssemble.UnRegister(eMediaDepictHistoryStream, &m_cHistoryStreamFactory);
    m_cFactoryAssemble.UnRegister(eMediaDepictVoiceStream, &m_cVoiceStreamFactory);
    m_cFactoryAssemble.UnRegister(eMediaDepictLogoUpload, &m_cLogoUploadFactory);
    m_cFactoryAssemble.UnRegister(eMediaDepictEventNotice, &m_cEventNoticeFactory);
    return 0;
}

uint32_t CMediaPacketProxy::GetFactoryAssemble(CMediaPacketFactoryAssemble** ppAssemble)
{
    // The caller gets a pointer to a member and must not delete it.
    if (ppAssemble == nullptr)
        return 1;
    *ppAssemble = &m_cFactoryAssemble;
    return 0;
}

CMediaPacketProxy* CMediaPacketProxy::GetProxy(uint32_t dwUnused)
{
    (void)dwUnused;
    return this;
}

CMediaPacketProxy& GetMediaPacketProxy()
{
    // The proxy belongs to the global object, so callers of this function share one instance.
    return GetGlobalObject().GetMediaPacketProxy();
}

} // namespace ZEP_NWCommunicationEngine
