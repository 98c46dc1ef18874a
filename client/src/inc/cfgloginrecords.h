// What one login keeps of its configuration records between calls, and the records
// a get decodes into until its reply is accepted.
//
// A login keeps a record only where a later set of its area takes fields from the
// last read: the fields that the set's host structure does not carry (and the values
// a get whose reply lacks the record's element hands back). Every other record is
// made for the one call. A get decodes into a copy of what the login keeps (a fresh
// record when nothing is kept); the copy travels with the reply's body and becomes
// what the login keeps only when the reply is accepted (its "CfgInfo" answers the
// request), so a rejected reply changes nothing the login holds. A client owns one
// store; the translation (cfginfotranslation.h) reaches it through the session's
// owner, and the get export hands the accepted reply back to it.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>

namespace ZEP_NWCommunicationEngine {
struct IPacketBase;
}

namespace ZEP_CmdPacket {

// How many static records there are (ECfgStatic of cfginfotranslation.h).
constexpr uint16_t kCfgStaticRecordCount = 50;

// The record a get decoded, waiting for its reply to be accepted.
struct CCfgReplyRecord {
    uint16_t index = 0;      // ECfgStatic
    uint64_t generation = 0; // of the store it was copied from
    std::unique_ptr<ZEP_NWCommunicationEngine::IPacketBase> record;
};

class CCfgLoginRecords {
public:
    CCfgLoginRecords() = default;
    ~CCfgLoginRecords();
    CCfgLoginRecords(const CCfgLoginRecords&) = delete;
    CCfgLoginRecords& operator=(const CCfgLoginRecords&) = delete;

    // Whether a login keeps the record of `index` between calls.
    static bool Kept(uint16_t index);
    // A record of `index` made for one call (null when it cannot be made).
    static std::unique_ptr<ZEP_NWCommunicationEngine::IPacketBase> Make(uint16_t index);

    // Held while the kept records are used.
    std::mutex& Lock() { return m_Lock; }
    // The kept record of `index` that a set works on, made on first use; null when
    // the record is not kept or cannot be made. Under Lock().
    ZEP_NWCommunicationEngine::IPacketBase* Get(uint16_t index);
    // A get's record: a copy of what is kept for `index` (a fresh record when nothing
    // is), stamped with the store's generation; null when it cannot be made. Under Lock().
    std::unique_ptr<CCfgReplyRecord> Copy(uint16_t index);
    // An accepted reply's record becomes what is kept for its index; a record copied
    // before the login last stopped is dropped. Takes Lock() itself.
    void Adopt(CCfgReplyRecord& reply);
    // Wipes and frees every kept record (the login stops); takes Lock() itself.
    void Release();
    // How many records are kept (for tests and the console).
    uint32_t Count();

private:
    std::mutex m_Lock;
    uint64_t m_qwGeneration = 0;
    ZEP_NWCommunicationEngine::IPacketBase* m_apRecord[kCfgStaticRecordCount] = {};
};

} // namespace ZEP_CmdPacket
