#ifndef KST_COMMONPACKET_H
#define KST_COMMONPACKET_H

#include <cstdint>

#include "interface/ipacketbase.h"

namespace ZEP_CommonPacket
{
// A calendar time to the second; its container names its element
// ("BeginTime", "EndTime", "PosTime") and the time keeps its own copy of the name.
class CTimeInfo : public ZEP_NWCommunicationEngine::IPacketBase
{
public:
    static constexpr uint32_t TYPE_ID = 9;
    static constexpr uint32_t CAPTION_SIZE = 32;

    CTimeInfo();
    CTimeInfo& operator=(const CTimeInfo& other);

    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t SetCaption(const char* pszCaption) override;
    uint32_t GetCaption(const char** ppszCaption) override;
    uint32_t GetSize(uint32_t* pdwSize) override;
    uint32_t CopyTo(ZEP_NWCommunicationEngine::IPacketBase* pOther) override;

    uint16_t Year;
    uint16_t Month;
    uint16_t Day;
    uint16_t Hour;
    uint16_t Minute;
    uint16_t Second;

private:
    char m_acCaption[CAPTION_SIZE];
};

// The description of one playback request (element "HistoryStreamPara").
class CHistoryStreamPara : public ZEP_NWCommunicationEngine::IPacketBase
{
public:
    static constexpr uint32_t TYPE_ID = 10;

    CHistoryStreamPara();
    CHistoryStreamPara& operator=(const CHistoryStreamPara& other);

    uint32_t Serialize(ZEP_SerializeObject::CSerializeXML& archive) override;
    uint32_t GetCaption(const char** ppszCaption) override;
    uint32_t GetSize(uint32_t* pdwSize) override;
    uint32_t CopyTo(ZEP_NWCommunicationEngine::IPacketBase* pOther) override;

    uint32_t DiskGroup;
    uint32_t Channel;
    uint32_t EnableEndTime;
    CTimeInfo BeginTime;
    CTimeInfo EndTime;
    uint32_t StreamType;
    uint32_t TransportType;
    char StreamMediaType;
    uint32_t TaskType;
};
} // namespace ZEP_CommonPacket

#endif
