#ifndef KST_CFGINFOPACKET_H
#define KST_CFGINFOPACKET_H

#include <cstdint>

#include "interface/ipacketbase.h"

namespace ZEP_CmdPacket
{
// The configuration body (element "CfgInfo"): the configuration id, the part
// selector and the buffer holding the host's flat structure with its length.
// Only MainCommand and AssistCommand travel in its element; ConfigLen travels
// on the enclosing packet's element.
class CPacketCfgInfo : public ZEP_NWCommunicationEngine::IPacketBase
{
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

    uint32_t MainCommand;
    uint32_t AssistCommand;
    char* m_acConfig;
    uint32_t ConfigLen;
    uint32_t m_adwReserved[3];
};
} // namespace ZEP_CmdPacket

#endif
