// Transparent data: bytes the library does not interpret, passed to the device in one
// command packet (259) and its answer (260) handed back, into the host's buffer or into
// one the library allocates; and the transparent-channel exports, which are not
// supported.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "client.h"
#include "cmdpacketdefine.h"
#include "kestrion.h"
#include "kestrionexport.h"
#include "trace.h"

using ZEP_NWCommunicationEngine::XmlAttribute;
using ZEP_SerializeObject::CSerializeXML;
using ZEP_SerializeObject::CSerializeXmlAttributeHolder;

namespace ZEP_CmdPacket {

namespace {
// A text pointer as one attribute; on reading at most capacity - 1 characters.
CSerializeXmlAttributeHolder XmlText(char*& text, const char* name, uint32_t capacity)
{
    return CSerializeXmlAttributeHolder(ZEP_SerializeObject::build_xml_element<1>::build(text, name, capacity));
}
} // namespace

CPacketTransparentData::CPacketTransparentData() : m_dwVersion(0xFFFFFFFFu), m_pRequest(nullptr), m_dwRequestLen(0)
{
}

uint32_t CPacketTransparentData::Serialize(CSerializeXML& archive)
{
    // The bytes up to the first zero byte, at most RequestLen of them; the length
    // travels whole all the same.
    std::string text;
    if (m_pRequest != nullptr)
        text.assign(m_pRequest, strnlen(m_pRequest, m_dwRequestLen));
    char* request = &text[0];
    archive & XmlAttribute(m_dwVersion, "Version") & XmlText(request, "Request", 0) &
        XmlAttribute(m_dwRequestLen, "RequestLen");
    return 0;
}

uint32_t CPacketTransparentData::GetSize(uint32_t* size)
{
    if (size == nullptr)
        return 1;
    const size_t text = m_pRequest != nullptr ? strnlen(m_pRequest, m_dwRequestLen) : 0;
    *size = static_cast<uint32_t>(sizeof m_dwVersion + text + sizeof m_dwRequestLen);
    return 0;
}

CPacketTransparentDataReply::CPacketTransparentDataReply()
    : m_dwVersion(0), m_dwCmdReply(0xFFFFFFFFu), m_pResponse(new (std::nothrow) char[kResponseSize]()),
      m_dwResponseLen(0)
{
    if (m_pResponse == nullptr)
        KST_FAILED();
}

CPacketTransparentDataReply::~CPacketTransparentDataReply()
{
    delete[] m_pResponse;
    m_pResponse = nullptr;
}

CPacketTransparentDataReply& CPacketTransparentDataReply::operator=(const CPacketTransparentDataReply& other)
{
    if (this == &other)
        return *this;
    m_dwVersion = other.m_dwVersion;
    m_dwCmdReply = other.m_dwCmdReply;
    if (m_pResponse != nullptr) {
        if (other.m_pResponse != nullptr)
            std::memcpy(m_pResponse, other.m_pResponse, kResponseSize);
        else
            std::memset(m_pResponse, 0, kResponseSize);
    }
    m_dwResponseLen = other.m_dwResponseLen;
    return *this;
}

uint32_t CPacketTransparentDataReply::Serialize(CSerializeXML& archive)
{
    if (m_pResponse == nullptr) {
        ZEP_System::Trace("CPacketGetCfgReply::Serialize m_acConfig is NULL\n");
        return 1;
    }
    // Each attribute is read on its own: a missing one leaves its field as it was.
    archive & XmlAttribute(m_dwVersion, "Version") & XmlAttribute(m_dwCmdReply, "CmdReply") &
        XmlText(m_pResponse, "Response", kResponseSize) & XmlAttribute(m_dwResponseLen, "ResponseLen");
    return 0;
}

uint32_t CPacketTransparentDataReply::GetSize(uint32_t* size)
{
    if (size == nullptr)
        return 1;
    *size = static_cast<uint32_t>(sizeof m_dwVersion + sizeof m_dwCmdReply + kResponseSize + sizeof m_dwResponseLen);
    return 0;
}

} // namespace ZEP_CmdPacket

namespace {

using ZEP_ApplicationLayer::CClient;
using ZEP_ApplicationLayer::CClientLease;
using ZEP_ApplicationLayer::ExportClient;
using ZEP_ApplicationLayer::tagStreamLogSite;
using ZEP_CmdPacket::CPacketTransparentData;
using ZEP_CmdPacket::CPacketTransparentDataReply;

constexpr int32_t kMaxRequestLength = 0x80000;

// The exchange of both exports, from the client check on: 0 with the reply filled;
// 18 no client, 15 not online, 1 no reply buffer, or the command session's result.
uint32_t Exchange(const tagStreamLogSite& site, uint32_t hUser, const char* request, uint32_t requestLength,
                  CPacketTransparentDataReply* reply)
{
    CClientLease client = ExportClient(site, hUser);
    if (client == nullptr)
        return 18;
    if (client->CheckOnline() != 0) {
        KST_EXPORT_FAILED(site);
        return 15;
    }
    if (reply->m_pResponse == nullptr) {
        ZEP_System::Trace("Kestrion_GetConfig m_acConfig is NULL, new Fialed\n");
        return 1;
    }
    CPacketTransparentData packet;
    packet.m_pRequest = request;
    packet.m_dwRequestLen = requestLength;
    const uint32_t result = client->GetCommandClient()->Call(&packet, reply);
    if (result != 0) {
        KST_EXPORT_FAILED(site);
        return result;
    }
    return 0;
}

// The length of the answer that may be copied: what the device states, but never more
// than the reply's buffer holds.
uint32_t ResponseLength(const CPacketTransparentDataReply& reply)
{
    if (reply.m_dwResponseLen <= CPacketTransparentDataReply::kResponseSize)
        return reply.m_dwResponseLen;
    KST_TRACE_U32(reply.m_dwResponseLen);
    KST_WARNING();
    return CPacketTransparentDataReply::kResponseSize;
}

} // namespace

extern "C" KESTRION_API uint32_t Kestrion_TransparentData(uint32_t hUser, char* buffer, int32_t* length)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    ZEP_System::Trace("**********Kestrion_TransparentData hUser = %d\n", static_cast<int32_t>(hUser));
    if (buffer == nullptr || length == nullptr || hUser == 0xFFFFFFFFu || *length == 0) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    if (*length > kMaxRequestLength) {
        ZEP_System::Trace("ConfigLen %d is bigger than MAX_CFG_LEN_V2=%d\n", *length, kMaxRequestLength);
        return 4;
    }
    uint32_t requestLength = static_cast<uint32_t>(*length);
    if (*length < 0) {
        // The request runs to its first zero byte, within the buffer's 0x80000 bytes.
        ZEP_System::Trace("ConfigLen's length is 0, you'd better give it a valid value, continue without return\n");
        requestLength = static_cast<uint32_t>(kMaxRequestLength);
    }
    CPacketTransparentDataReply reply;
    const uint32_t result = Exchange(site, hUser, buffer, requestLength, &reply);
    if (result != 0)
        return result;
    if (reply.m_dwCmdReply != 0) {
        ZEP_System::Trace("Kestrion_GetConfig error %d\n", static_cast<int32_t>(reply.m_dwCmdReply));
        return reply.m_dwCmdReply;
    }
    const uint32_t copied = ResponseLength(reply);
    *length = static_cast<int32_t>(copied);
    std::memcpy(buffer, reply.m_pResponse, copied);
    ZEP_System::Trace("Kestrion_GetConfig memcpy length is %d\n", static_cast<int32_t>(copied));
    return 0;
}

extern "C" KESTRION_API uint32_t Kestrion_TransparentDataV2(uint32_t hUser, const char* request, int32_t requestLength,
                                                            char** response, uint32_t* responseLength)
{
    const tagStreamLogSite site = KST_EXPORT_SITE;
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    ZEP_System::Trace("**********Kestrion_TransparentDataV2 hUser = %d\n", static_cast<int32_t>(hUser));
    if (request == nullptr || response == nullptr || responseLength == nullptr || hUser == 0xFFFFFFFFu ||
        requestLength == 0) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    if (requestLength > kMaxRequestLength) {
        ZEP_System::Trace("ConfigLen %d is bigger than MAX_CFG_LEN_V2 = %d\n", requestLength, kMaxRequestLength);
        return 4;
    }
    if (requestLength < 0) {
        ZEP_System::Trace("ConfigLen's length is 0, you'd better give it a valid value, continue without return\n");
        return 4;
    }
    CPacketTransparentDataReply reply;
    const uint32_t result = Exchange(site, hUser, request, static_cast<uint32_t>(requestLength), &reply);
    if (result != 0)
        return result;
    if (reply.m_dwCmdReply != 0) {
        ZEP_System::Trace("Kestrion_TransparentDataV2 error %d\n", static_cast<int32_t>(reply.m_dwCmdReply));
        return reply.m_dwCmdReply;
    }
    const uint32_t copied = ResponseLength(reply);
    // Never null, an empty answer included: the host releases what it gets.
    char* buffer = static_cast<char*>(std::malloc(copied != 0 ? copied : 1));
    if (buffer == nullptr) {
        KST_EXPORT_FAILED(site);
        return 1;
    }
    std::memcpy(buffer, reply.m_pResponse, copied);
    *responseLength = copied;
    *response = buffer;
    ZEP_System::Trace("Kestrion_TransparentDataV2 memcpy length is %d\n", static_cast<int32_t>(copied));
    return 0;
}

extern "C" KESTRION_API uint32_t Kestrion_ReleaseTransparentDataV2Buffer(char* buffer)
{
    std::free(buffer);
    return 0;
}

// The transparent channel is not supported: no check at all, not even the start.
extern "C" KESTRION_API uint32_t Kestrion_TransparentChannelConnect(uint32_t, uint32_t, uint32_t)
{
    return 31;
}

extern "C" KESTRION_API uint32_t Kestrion_TransparentChannelDisconnect(uint32_t)
{
    return 31;
}

extern "C" KESTRION_API uint32_t Kestrion_TransparentChannelWrite(uint32_t, uint32_t)
{
    return 31;
}

extern "C" KESTRION_API uint32_t Kestrion_TransparentChannelCB(uint32_t, uint32_t, uint32_t)
{
    return 31;
}
