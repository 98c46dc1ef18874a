// The static configuration records of one login: made on first use by the
// configuration translation (cfginfotranslation.h), wiped and freed when the login
// stops. A client owns one; the translation reaches it through the session's owner.
#pragma once
#include <cstdint>
#include <mutex>

namespace ZEP_NWCommunicationEngine {
struct IPacketBase;
}

namespace ZEP_CmdPacket {

// How many static records there are (ECfgStatic of cfginfotranslation.h).
constexpr uint16_t kCfgStaticRecordCount = 50;

class CCfgLoginRecords {
public:
    CCfgLoginRecords() = default;
    ~CCfgLoginRecords();
    CCfgLoginRecords(const CCfgLoginRecords&) = delete;
    CCfgLoginRecords& operator=(const CCfgLoginRecords&) = delete;

    // Held by the translation while it uses the records.
    std::mutex& Lock() { return m_Lock; }
    // The record of `index`, made on first use (null when it cannot be made); under Lock().
    ZEP_NWCommunicationEngine::IPacketBase* Get(uint16_t index);
    // Wipes and frees every record made so far (the login stops); takes Lock() itself.
    void Release();
    // How many records are made (for tests and the console).
    uint32_t Count();

private:
    std::mutex m_Lock;
    ZEP_NWCommunicationEngine::IPacketBase* m_apRecord[kCfgStaticRecordCount] = {};
};

} // namespace ZEP_CmdPacket
