/*
 * Defines the packets that create and release file uploads and downloads. Constructors set the
 * starting values, Serialize passes the fields to an XML archive under fixed names, and GetSize
 * counts those fields through StoreFieldSizes. Both create replies share one template for their
 * archive form but count their own fields. A field added to Serialize must also be added to
 * GetSize.
 */
#include "transferpacketdefine.h"

#include <cstring>

#include "packetsize.h"

using ZEP_NWCommunicationEngine::StoreFieldSizes;
using ZEP_NWCommunicationEngine::XmlAttribute;
using ZEP_SerializeObject::CSerializeXML;

namespace {

// The create replies: "MediaFlag", then "CmdReply".
template <class TReply>
uint32_t SerializeCreateReply(TReply& reply, CSerializeXML& archive)
{
    // Works for any reply with accessible members of these two names, so the upload and download
    // replies need no common base class for it. A change of order here affects both.
    archive & XmlAttribute(reply.m_dwMediaFlag, "MediaFlag") & XmlAttribute(reply.m_dwCmdReply, "CmdReply");
    return 0;
}

} // namespace

namespace ZEP_NWFileUpload {

CPacketFileUploadCreate::CPacketFileUploadCreate() : m_dwFileSize(0), m_dwFileUse(0)
{
    // Clears the whole array, which makes the name an empty string and leaves no stray bytes
    // behind it.
    std::memset(m_szFileName, 0, sizeof m_szFileName);
    std::memset(m_szVersion, 0, sizeof m_szVersion);
}

uint32_t CPacketFileUploadCreate::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_szFileName, "FileName") & XmlAttribute(m_dwFileSize, "FileSize") &
        XmlAttribute(m_dwFileUse, "FileUse") & XmlAttribute(m_szVersion, "Version");
    return 0;
}

uint32_t CPacketFileUploadCreate::GetSize(uint32_t* size)
{
    // The two character arrays are passed beside the 32-bit fields, in the order Serialize uses.
    return StoreFieldSizes(size, m_szFileName, m_dwFileSize, m_dwFileUse, m_szVersion);
}

// The result starts with all bits set, so a reply nobody filled in does not read as zero. The
// media flag starts at 0, unlike the flags in the stream packets.
CPacketFileUploadCreateReply::CPacketFileUploadCreateReply() : m_dwMediaFlag(0), m_dwCmdReply(0xFFFFFFFFu) {}
uint32_t CPacketFileUploadCreateReply::Serialize(CSerializeXML& archive)
{
    return SerializeCreateReply(*this, archive);
}
uint32_t CPacketFileUploadCreateReply::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwMediaFlag, m_dwCmdReply);
}

CPacketFileUploadRelease::CPacketFileUploadRelease() : m_dwMediaFlag(0) {}
uint32_t CPacketFileUploadRelease::Serialize(CSerializeXML& archive)
{
    // The release request carries only the media flag, the field that the create reply also holds.
    archive & XmlAttribute(m_dwMediaFlag, "MediaFlag");
    return 0;
}
uint32_t CPacketFileUploadRelease::GetSize(uint32_t* size) { return StoreFieldSizes(size, m_dwMediaFlag); }

KST_ONE_ATTRIBUTE_PACKET(CPacketFileUploadReleaseReply, CmdReply, "CmdReply")

} // namespace ZEP_NWFileUpload

namespace ZEP_NWFileDownload {

CPacketFileDownloadCreate::CPacketFileDownloadCreate() : m_dwFileType(0)
{
    std::memset(m_szFileName, 0, sizeof m_szFileName);
}

uint32_t CPacketFileDownloadCreate::Serialize(CSerializeXML& archive)
{
    // The type comes before the name, and no size or version is passed, unlike in the upload
    // request.
    archive & XmlAttribute(m_dwFileType, "FileType") & XmlAttribute(m_szFileName, "FileName");
    return 0;
}

uint32_t CPacketFileDownloadCreate::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwFileType, m_szFileName);
}

CPacketFileDownloadCreateReply::CPacketFileDownloadCreateReply() : m_dwMediaFlag(0), m_dwCmdReply(0xFFFFFFFFu) {}
uint32_t CPacketFileDownloadCreateReply::Serialize(CSerializeXML& archive)
{
    // Same archive form as the upload reply, through the shared template.
    return SerializeCreateReply(*this, archive);
}
uint32_t CPacketFileDownloadCreateReply::GetSize(uint32_t* size)
{
    return StoreFieldSizes(size, m_dwMediaFlag, m_dwCmdReply);
}

CPacketFileDownloadRelease::CPacketFileDownloadRelease() : m_dwMediaFlag(0) {}
uint32_t CPacketFileDownloadRelease::Serialize(CSerializeXML& archive)
{
    archive & XmlAttribute(m_dwMediaFlag, "MediaFlag");
    return 0;
}
uint32_t CPacketFileDownloadRelease::GetSize(uint32_t* size) { return StoreFieldSizes(size, m_dwMediaFlag); }

KST_ONE_ATTRIBUTE_PACKET(CPacketFileDownloadReleaseReply, CmdReply, "CmdReply")

} // namespace ZEP_NWFileDownload
