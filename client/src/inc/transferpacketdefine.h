// Command packets of file upload (51 to 55) and file download (56 to 60), with their
// fields (transferpacketdefine.cpp). Every u32 starts at 0 except a reply's "CmdReply",
// which starts at 0xFFFFFFFF: a reply without it is no success.
#pragma once

#include "template/tcaptionpacket.h"

namespace ZEP_NWFileUpload {

// 51, request out: the name the file gets on the device, its size, its use and an
// empty version text.
class CPacketFileUploadCreate
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileUploadCreate, 51> {
public:
    static constexpr const char* kCaption = "FileUploadCreate";
    CPacketFileUploadCreate();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    char m_szFileName[256];
    uint32_t m_dwFileSize;
    uint32_t m_dwFileUse;
    char m_szVersion[64];
};

// 52, reply in (to 51).
class CPacketFileUploadCreateReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileUploadCreateReply, 52> {
public:
    static constexpr const char* kCaption = "FileUploadCreateReply";
    CPacketFileUploadCreateReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwMediaFlag;
    uint32_t m_dwCmdReply;
};

// 54, request out.
class CPacketFileUploadRelease
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileUploadRelease, 54> {
public:
    static constexpr const char* kCaption = "FileUploadRelease";
    CPacketFileUploadRelease();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwMediaFlag;
};

// 55, reply in (to 54).
class CPacketFileUploadReleaseReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileUploadReleaseReply, 55> {
public:
    static constexpr const char* kCaption = "FileUploadReleaseReply";
    CPacketFileUploadReleaseReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwCmdReply;
};

} // namespace ZEP_NWFileUpload

namespace ZEP_NWFileDownload {

// 56, request out: the kind of file and its name on the device.
class CPacketFileDownloadCreate
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileDownloadCreate, 56> {
public:
    static constexpr const char* kCaption = "FileDownloadCreate";
    CPacketFileDownloadCreate();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwFileType;
    char m_szFileName[256];
};

// 57, reply in (to 56).
class CPacketFileDownloadCreateReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileDownloadCreateReply, 57> {
public:
    static constexpr const char* kCaption = "FileDownloadCreateReply";
    CPacketFileDownloadCreateReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwMediaFlag;
    uint32_t m_dwCmdReply;
};

// 59, request out.
class CPacketFileDownloadRelease
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileDownloadRelease, 59> {
public:
    static constexpr const char* kCaption = "FileDownloadRelease";
    CPacketFileDownloadRelease();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwMediaFlag;
};

// 60, reply in (to 59).
class CPacketFileDownloadReleaseReply
    : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketFileDownloadReleaseReply, 60> {
public:
    static constexpr const char* kCaption = "FileDownloadReleaseReply";
    CPacketFileDownloadReleaseReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;
    uint32_t m_dwCmdReply;
};

} // namespace ZEP_NWFileDownload
