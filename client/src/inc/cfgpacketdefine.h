// The configuration packets: the configuration body (element "CfgInfo") and the
// get and set requests and replies that carry it. The set request and the get
// reply hand their body to the configuration translation (cfginfotranslation.h)
// when they are encoded or decoded; the translation writes or reads the record
// that the body's configuration id names.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "cfgloginrecords.h"
#include "interface/ipacketbase.h"
#include "template/tcaptionpacket.h"

namespace ZEP_CmdPacket {

// The configuration body: the configuration id, the part selector and the buffer
// holding the host's flat structure with its length. Only MainCommand and
// AssistCommand travel in its element; ConfigLen travels on the enclosing packet's
// element.
class CPacketCfgInfo : public ZEP_NWCommunicationEngine::IPacketBase {
public:
    static constexpr uint32_t TYPE_ID = 8;
    static constexpr uint32_t CONFIG_BUFFER_SIZE = 0x80000;

    CPacketCfgInfo();
    virtual ~CPacketCfgInfo();
    CPacketCfgInfo(const CPacketCfgInfo&) = delete;
    CPacketCfgInfo& operator=(const CPacketCfgInfo& other);

    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetCaption(const char** ppszCaption) override;
    uint32_t GetSize(uint32_t* pdwSize) override;
    uint32_t CopyTo(ZEP_NWCommunicationEngine::IPacketBase* pOther) override;

    // The buffer is zero past Used(): whoever writes into m_acConfig marks the end of
    // what it wrote, so that clearing and copying the buffer cost only that much.
    void MarkUsed(uint32_t dwEnd)
    {
        const uint32_t dwBounded = dwEnd < CONFIG_BUFFER_SIZE ? dwEnd : CONFIG_BUFFER_SIZE;
        if (dwBounded > m_dwUsed)
            m_dwUsed = dwBounded;
    }
    uint32_t Used() const { return m_dwUsed; }
    // Makes the whole buffer zero again (only the marked part is written).
    void ClearUsed();

    // Bytes of configuration buffers cleared and copied since the process began.
    struct tagTraffic {
        std::atomic<uint64_t> qwCleared{0};
        std::atomic<uint64_t> qwCopied{0};
    };
    static tagTraffic& Traffic();

    uint32_t MainCommand;
    uint32_t AssistCommand;
    char* m_acConfig;
    uint32_t ConfigLen;
    uint32_t m_adwReserved[3];
    // A get's decode: the record it decoded, which the login keeps once the reply is
    // accepted (null when the login keeps nothing of the area).
    std::shared_ptr<CCfgReplyRecord> m_pReplyRecord;

private:
    uint32_t m_dwUsed = 0;
};

// 12, request out: the body, its record and "ConfigLen", then "Version".
class CPacketSetCfg : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketSetCfg, 12> {
public:
    static constexpr const char* kCaption = "SetCfg";
    CPacketSetCfg();
    CPacketSetCfg(const CPacketSetCfg&) = delete;
    CPacketSetCfg& operator=(const CPacketSetCfg& other);
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    CPacketCfgInfo m_CfgInfo;
    uint32_t m_dwVersion;
};

// 13, reply in (to 12).
class CPacketSetCfgReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketSetCfgReply, 13> {
public:
    static constexpr const char* kCaption = "SetCfgReply";
    CPacketSetCfgReply();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwReplyMsg; // an absent "ReplyMsg" is no success
    uint32_t m_dwVersion;
};

// 14, request out: "Version", "MainCmd", "AssistCmd", each -1 unless set.
class CPacketGetCfg : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketGetCfg, 14> {
public:
    static constexpr const char* kCaption = "GetCfg";
    CPacketGetCfg();
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    uint32_t m_dwMainCmd;
    uint32_t m_dwAssistCmd;
    uint32_t m_dwVersion;
};

// 15, reply in (to 14): "Version", "CmdReply" (32 when absent), the body echoed in
// "CfgInfo" and the record that the echoed id names, which the translation reads
// into the body's buffer.
class CPacketGetCfgReply : public ZEP_NWCommunicationEngine::TCaptionPacket<CPacketGetCfgReply, 15> {
public:
    static constexpr const char* kCaption = "GetCfgReply";
    CPacketGetCfgReply();
    CPacketGetCfgReply(const CPacketGetCfgReply&) = delete;
    CPacketGetCfgReply& operator=(const CPacketGetCfgReply& other);
    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetSize(uint32_t* size) override;

    CPacketCfgInfo m_CfgInfo;
    uint32_t m_dwCmdReply;
    uint32_t m_dwVersion;
    uint8_t m_byCfgInfoRead; // 1 when the reply held its "CfgInfo" element
};

} // namespace ZEP_CmdPacket
