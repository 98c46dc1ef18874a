// The configuration get and set exports: the host's block checked and copied into a
// configuration request, the call on the login's command session, the reply copied
// back. The two layouts of the host block differ only here; V3 folds the command
// extension into the id and then runs V2.
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "cfgpacketdefine.h"
#include "globalobject.h"
#include "kestrion.h"
#include "kestrionexport.h"
#include "trace.h"

using ZEP_ApplicationLayer::CClient;
using ZEP_ApplicationLayer::CClientLease;
using ZEP_ApplicationLayer::ExportClient;
using ZEP_ApplicationLayer::ExportLibraryStarted;
using ZEP_ApplicationLayer::tagStreamLogSite;
using ZEP_CmdPacket::CPacketCfgInfo;
using ZEP_CmdPacket::CPacketGetCfg;
using ZEP_CmdPacket::CPacketGetCfgReply;
using ZEP_CmdPacket::CPacketSetCfg;
using ZEP_CmdPacket::CPacketSetCfgReply;

// The length check against KESTRION_CONFIG_MAX_LEN has to hold for the packet's buffer too, so
// changing either constant alone stops the build here.
static_assert(KESTRION_CONFIG_MAX_LEN == CPacketCfgInfo::CONFIG_BUFFER_SIZE, "one configuration buffer size");

namespace {

// Refused with 4 by both get and set, before a client is looked up.
constexpr uint32_t kNoHandle = 0xFFFFFFFFu;
constexpr uint32_t kIdAppFeature = 200; // its reply echoes no selector

// Where a host block keeps its fields, whichever layout it has.
struct tagHostBlock {
    // These point into the host's own memory, not at copies: a write through them changes the
    // host's block, and they are good only as long as that block is.
    uint32_t* pMainCommand;
    uint32_t* pAssistCommand;
    uint32_t* pConfigLen;
    uint32_t* pReserved; // three words
    uint8_t* pData;
};

tagHostBlock BlockOf(KestrionCfgInfoBlock* block)
{
    return tagHostBlock{&block->mainCommand, &block->assistCommand, &block->configLen, block->reserved, block->data};
}

tagHostBlock BlockOf(KestrionCfgInfoBlockV2* block)
{
    // The data starts right behind the V2 structure, so the host has to allocate the structure and
    // its data bytes as one piece.
    return tagHostBlock{&block->mainCommand, &block->assistCommand, &block->configLen, block->reserved,
                        reinterpret_cast<uint8_t*>(block) + sizeof(KestrionCfgInfoBlockV2)};
}

// A lease on the client of the handle, online: empty after the failure line, with 18 or
// `offline` in *pResult.
CClientLease OnlineClient(const tagStreamLogSite& site, uint32_t dwHandle, uint32_t dwOffline, uint32_t* pResult)
{
    CClientLease pClient = ExportClient(site, dwHandle);
    if (pClient == nullptr) {
        *pResult = 18;
        return pClient;
    }
    // An offline client is given up at once, so the callers need a single null test for both
    // failures and tell them apart by *pResult. On success *pResult is left as it was.
    if (pClient->CheckOnline() != 0) {
        KST_EXPORT_FAILED(site);
        *pResult = dwOffline;
        pClient.Reset();
    }
    return pClient;
}

// Result 4 is a bad argument, 18 or 12 a missing or offline client, 1 a failed allocation. After
// these come the session's result and, last, the code in the device's reply.
uint32_t SetConfig(const tagStreamLogSite& site, uint32_t dwHandle, const tagHostBlock* pBlock, bool bV2)
{
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    ZEP_System::Trace(bV2 ? "**********Kestrion_SetConfigV2 hUser = %d\n" : "**********Kestrion_SetConfig hUser = %d\n",
                      static_cast<int32_t>(dwHandle));
    if (pBlock == nullptr || dwHandle == kNoHandle) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    // Read once into a local, so the length that was checked is also the one used for the copy,
    // whatever the host does to its block meanwhile.
    const uint32_t dwLength = *pBlock->pConfigLen;
    if (dwLength > KESTRION_CONFIG_MAX_LEN) {
        ZEP_System::Trace(bV2 ? "ConfigLen is bigger than MAX_CFG_LEN_V2\n" : "ConfigLen is bigger than MAX_CFG_LEN\n");
        return 4;
    }
    if (dwLength == 0) {
        ZEP_System::Trace("ConfigLen's length is 0, please check it out\n");
        return 4;
    }
    uint32_t result = 0;
    CClientLease pClient = OnlineClient(site, dwHandle, 12, &result);
    if (pClient == nullptr)
        return result;

    // With nothrow, a failed allocation of a packet object gives null, which the test below turns
    // into result 1.
    std::unique_ptr<CPacketSetCfgReply> pReply(new (std::nothrow) CPacketSetCfgReply());
    std::unique_ptr<CPacketSetCfg> pRequest(new (std::nothrow) CPacketSetCfg());
    // The order matters: pRequest is tested before its m_CfgInfo is touched. The buffer needs its
    // own test because a packet can exist without one.
    if (pReply == nullptr || pRequest == nullptr || pRequest->m_CfgInfo.m_acConfig == nullptr) {
        ZEP_System::Trace("Kestrion_SetConfig m_acConfig is NULL\n");
        return 1;
    }
    CPacketCfgInfo& body = pRequest->m_CfgInfo;
    // The reserved words are not sent. An extension given through V3 travels in the high half of
    // MainCommand instead.
    body.AssistCommand = *pBlock->pAssistCommand;
    body.MainCommand = *pBlock->pMainCommand;
    body.ConfigLen = dwLength;
    std::memcpy(body.m_acConfig, pBlock->pData, dwLength);
    // The memcpy writes straight into the buffer, so the packet has to be told the used length
    // separately, and with the same value.
    body.MarkUsed(dwLength);

    result = pClient->GetCommandClient()->Call(pRequest.get(), pReply.get());
    if (result != 0) {
        KST_EXPORT_FAILED(site);
        return result;
    }
    // Read only after Call returned 0: a failed exchange leaves no answer worth looking at.
    if (pReply->m_dwReplyMsg != 0) {
        ZEP_System::Trace("Kestrion_SetConfig return %d\n", static_cast<int32_t>(pReply->m_dwReplyMsg));
        return pReply->m_dwReplyMsg;
    }
    return 0;
}

// Whether the reply's "CfgInfo" answers the request: the same id (low 16 bits) and,
// except for the application feature block, the same selector.
bool EchoMatches(const CPacketGetCfgReply& reply, const CPacketGetCfg& request)
{
    if (reply.m_byCfgInfoRead == 0) {
        ZEP_System::Trace("Kestrion_GetConfig reply without CfgInfo\n");
        return false;
    }
    // Only the low half is compared, so a reply without the extension still matches: a request for
    // 0x000300C8 and a reply of 0x00C8 both give 200. For that id the selector is then not
    // compared.
    const uint32_t dwId = request.m_dwMainCmd & 0xFFFFu;
    const bool bSame = (reply.m_CfgInfo.MainCommand & 0xFFFFu) == dwId &&
                       (dwId == kIdAppFeature || reply.m_CfgInfo.AssistCommand == request.m_dwAssistCmd);
    if (!bSame)
        ZEP_System::Trace("Kestrion_GetConfig reply CfgInfo %d %d answers no request %d %d\n",
                          static_cast<int32_t>(reply.m_CfgInfo.MainCommand),
                          static_cast<int32_t>(reply.m_CfgInfo.AssistCommand),
                          static_cast<int32_t>(request.m_dwMainCmd), static_cast<int32_t>(request.m_dwAssistCmd));
    return bSame;
}

// The host's block is written only after the reply has passed every check, so a failure in here
// leaves it unchanged. Offline is 15 here, where set gives 12.
uint32_t GetConfig(const tagStreamLogSite& site, uint32_t dwHandle, const tagHostBlock* pBlock, bool bV2)
{
    KST_EXPORT_RETURN_UNLESS_STARTED(site);
    if (bV2)
        ZEP_System::Trace("**********Kestrion_GetConfigV2 hUser = %d\n", static_cast<int32_t>(dwHandle));
    if (pBlock == nullptr || dwHandle == kNoHandle) {
        KST_EXPORT_FAILED(site);
        return 4;
    }
    uint32_t dwLength = *pBlock->pConfigLen;
    if (dwLength > KESTRION_CONFIG_MAX_LEN) {
        if (bV2)
            ZEP_System::Trace("ConfigLen %d is bigger than MAX_CFG_LEN_V2=%d\n", static_cast<int32_t>(dwLength),
                              static_cast<int32_t>(KESTRION_CONFIG_MAX_LEN));
        return 4;
    }
    // Unlike set, a zero length is accepted and stands for the full buffer. The host must then
    // really have KESTRION_CONFIG_MAX_LEN data bytes, since all of them are written below.
    if (dwLength == 0) {
        if (bV2)
            ZEP_System::Trace(
                "ConfigLen's length is 0, you'd better give it a valid value, continue without return\n");
        dwLength = KESTRION_CONFIG_MAX_LEN;
    }
    uint32_t result = 0;
    CClientLease pClient = OnlineClient(site, dwHandle, 15, &result);
    if (pClient == nullptr)
        return result;

    std::unique_ptr<CPacketGetCfgReply> pReply(new (std::nothrow) CPacketGetCfgReply());
    std::unique_ptr<CPacketGetCfg> pRequest(new (std::nothrow) CPacketGetCfg());
    // Here the reply's buffer is the one tested, because get receives the configuration there and
    // its request carries only the two command words.
    if (pReply == nullptr || pRequest == nullptr || pReply->m_CfgInfo.m_acConfig == nullptr) {
        ZEP_System::Trace("Kestrion_GetConfig m_acConfig is NULL, new Fialed\n");
        return 1;
    }
    pRequest->m_dwAssistCmd = *pBlock->pAssistCommand;
    pRequest->m_dwMainCmd = *pBlock->pMainCommand;

    result = pClient->GetCommandClient()->Call(pRequest.get(), pReply.get());
    if (result != 0) {
        KST_EXPORT_FAILED(site);
        return result;
    }
    if (pReply->m_dwCmdReply != 0) {
        ZEP_System::Trace("Kestrion_GetConfig error %d\n", static_cast<int32_t>(pReply->m_dwCmdReply));
        return pReply->m_dwCmdReply;
    }
    // This has to come before the record is adopted and the block is filled, or an answer to
    // something else would reach both.
    if (!EchoMatches(*pReply, *pRequest)) {
        KST_EXPORT_FAILED(site);
        return 1;
    }
    // Only an accepted reply becomes what the login keeps of its area.
    if (pReply->m_CfgInfo.m_pReplyRecord != nullptr)
        pClient->GetConfigRecords()->Adopt(*pReply->m_CfgInfo.m_pReplyRecord);
    // The block's configLen is overwritten below with the reply's figure, so the copy is limited
    // by dwLength, taken from the host at the start.
    const CPacketCfgInfo& body = pReply->m_CfgInfo;
    *pBlock->pMainCommand = body.MainCommand;
    *pBlock->pAssistCommand = body.AssistCommand;
    *pBlock->pConfigLen = body.ConfigLen;
    std::memcpy(pBlock->pReserved, body.m_adwReserved, sizeof(body.m_adwReserved));
    // The body is zero past its used part: the host's bytes beyond it are cleared.
    const uint32_t dwFilled = body.Used() < dwLength ? body.Used() : dwLength;
    // With dwLength 1000 and 300 bytes used, 300 are copied and 700 cleared; with 1200 used, 1000
    // are copied and none cleared.
    std::memcpy(pBlock->pData, body.m_acConfig, dwFilled);
    std::memset(pBlock->pData + dwFilled, 0, dwLength - dwFilled);
    ZEP_System::Trace("Kestrion_GetConfig memcpy length is %d\n", static_cast<int32_t>(dwLength));
    return 0;
}

// The command extension (reserved word 0) folded into the id's high half, in place.
void FoldExtension(KestrionCfgInfoBlockV2* block)
{
    // Extension 3 with id 200 gives 0x000300C8. Bits are only added, so a host reusing a block
    // with another extension must set mainCommand anew. A null block passes through and is refused
    // later.
    if (block != nullptr)
        block->mainCommand |= static_cast<uint32_t>(block->reserved[0] << 16);
}

} // namespace

// The const_cast is needed only because both directions share tagHostBlock; SetConfig reads
// through the pointers and writes nothing.
extern "C" KESTRION_API uint32_t Kestrion_SetConfig(uint32_t loginHandle, const KestrionCfgInfoBlock* block)
{
    tagHostBlock host{};
    if (block != nullptr)
        host = BlockOf(const_cast<KestrionCfgInfoBlock*>(block));
    // A null block is passed on, not refused here, so the library's start is still checked first
    // and the failure gets the common code.
    return SetConfig(KST_EXPORT_SITE, loginHandle, block != nullptr ? &host : nullptr, false);
}

// The block is both input and output: its commands and length are read first, then replaced by the
// reply's.
extern "C" KESTRION_API uint32_t Kestrion_GetConfig(uint32_t loginHandle, KestrionCfgInfoBlock* block)
{
    tagHostBlock host{};
    if (block != nullptr)
        host = BlockOf(block);
    return GetConfig(KST_EXPORT_SITE, loginHandle, block != nullptr ? &host : nullptr, false);
}

extern "C" KESTRION_API uint32_t Kestrion_SetConfigV2(uint32_t loginHandle, const KestrionCfgInfoBlockV2* block)
{
    tagHostBlock host{};
    if (block != nullptr)
        host = BlockOf(const_cast<KestrionCfgInfoBlockV2*>(block));
    return SetConfig(KST_EXPORT_SITE, loginHandle, block != nullptr ? &host : nullptr, true);
}

extern "C" KESTRION_API uint32_t Kestrion_GetConfigV2(uint32_t loginHandle, KestrionCfgInfoBlockV2* block)
{
    tagHostBlock host{};
    if (block != nullptr)
        host = BlockOf(block);
    return GetConfig(KST_EXPORT_SITE, loginHandle, block != nullptr ? &host : nullptr, true);
}

// The block is not const, because the fold changes mainCommand in the host's memory. It happens
// before any check, so the change stays even when the call fails.
extern "C" KESTRION_API uint32_t Kestrion_SetConfigV3(uint32_t loginHandle, KestrionCfgInfoBlockV2* block)
{
    FoldExtension(block);
    return Kestrion_SetConfigV2(loginHandle, block);
}

// On success the reply also replaces mainCommand and the reserved words, so the host has to fill
// in the id and extension again before reusing the block.
extern "C" KESTRION_API uint32_t Kestrion_GetConfigV3(uint32_t loginHandle, KestrionCfgInfoBlockV2* block)
{
    FoldExtension(block);
    return Kestrion_GetConfigV2(loginHandle, block);
}
