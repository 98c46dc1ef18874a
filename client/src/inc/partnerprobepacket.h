// The datagrams of the discovery protocol: an 8-byte probe header and a body, written and
// read by the binary archive with its array-count flag cleared (fixed arrays travel as
// their elements alone). In the probe header the mode flag and the body length travel
// least significant byte first; in the four device records (search answer, set datagram,
// search answer V2, online notice) every 16- and 32-bit field after the leading word does
// too. Every other integer travels most significant byte first.
//
// Decoding is bounded by the archive's size: a field that would start at or after the
// bound keeps zero, an array keeps the elements it could not reach.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "interface/ibinarypacketbase.h"
#include "kestrion.h"

namespace ZEP_NWPartnerProbe {

// Type codes (high byte, low byte).
enum : uint32_t {
    kTypeRequestConfig = 0x015B,        // 347 search request
    kTypeReplyConfig = 0x015C,          // 348 search answer
    kTypeSetConfig = 0x015D,            // 349 configuration set
    kTypeRequestConfigV2 = 0x025B,      // 603 search request V2
    kTypeReplyConfigV2 = 0x025C,        // 604 search answer V2
    kTypeNotifyOnline = 0x025D,         // 605 online notice
    kTypeGetBaseNet = 0x115B,           // 4443
    kTypeGetWlanConnection = 0x115C,    // 4444
    kTypeGetWlanAPList = 0x115D,        // 4445
    kTypeSetBaseNet = 0x125B,           // 4699
    kTypeSetWlanConnection = 0x125C,    // 4700
    kTypeSetWlanAPList = 0x125D,        // 4701
};

// The nominal body lengths that the header carries (what the packets' size operation
// gives). They are not the bodies' byte counts.
enum : uint32_t {
    kNominalHeader = 8,
    kNominalRequest = 0,
    kNominalReply = 117,
    kNominalSet = 103,
    kNominalReplyV2 = 1264,
    kNominalOnline = 1232,
    kNominalBaseNet = 392,
    kNominalWlanConnection = 452,
    kNominalWlanAPList = 1916,
};

// Wire sizes of the fixed parts.
enum : uint32_t {
    kWireHeader = 8,
    kWireDeviceRecord = 99,
    kWireDeviceRecordV2 = 1194,
    kWireExtend = 32,
    kWireUserAuth = 84,
    kWireBaseNet = 251,
    kWireWlanConnection = 312,
    kWireAPEntry = 164,
    kMaxAPEntries = 10,
};

// ---- host forms of the three network records ------------------------------------------

struct tagProbeBaseNetInterface {
    uint8_t byte0;
    uint8_t byte1;
    uint8_t mac[6];
    char text1[16];
    char text2[16];
    char text3[16];
    uint32_t word0;
    uint32_t word1;
};

struct tagProbeBaseNetRecord {
    uint32_t word0;
    uint8_t byte1;
    uint8_t byte2;
    uint8_t byte3;
    uint8_t padding; // not sent
    tagProbeBaseNetInterface interfaces[3];
    char text[16];
    uint16_t numbers[4];
    uint32_t words[4];
    uint32_t word5;
    uint8_t byte4;
    uint8_t byte5[1];
    uint16_t number5;
    uint32_t word6[1];
};

struct tagProbeWlanConnectionRecord {
    uint32_t word0;
    uint32_t word1;
    uint32_t word2;
    char longText1[128];
    char longText2[128];
    char shortText[18];
    uint16_t reserved; // a zero word on the wire, skipped on reading
    uint32_t words[6];
};

struct tagProbeAPEntry {
    char text1[128];
    char text2[18];
    uint16_t reserved; // a zero word on the wire, skipped on reading
    uint32_t words[4];
    uint8_t unsent[12];
};

struct tagProbeWlanAPListRecord {
    uint32_t count;
    tagProbeAPEntry entries[kMaxAPEntries];
    uint32_t trailing[3];
};

static_assert(sizeof(tagProbeBaseNetInterface) == 64, "interface entry layout");
static_assert(sizeof(tagProbeBaseNetRecord) == KESTRION_PROBE_BASE_NETWORK_SIZE, "base network record layout");
static_assert(offsetof(tagProbeBaseNetRecord, interfaces) == 8, "base network record layout");
static_assert(offsetof(tagProbeBaseNetRecord, text) == 200, "base network record layout");
static_assert(offsetof(tagProbeBaseNetRecord, word5) == 240, "base network record layout");
static_assert(offsetof(tagProbeBaseNetRecord, number5) == 246, "base network record layout");
static_assert(sizeof(tagProbeWlanConnectionRecord) == KESTRION_PROBE_WLAN_CONNECTION_SIZE, "WLAN record layout");
static_assert(offsetof(tagProbeWlanConnectionRecord, words) == 288, "WLAN record layout");
static_assert(sizeof(tagProbeAPEntry) == 176, "access-point entry layout");
static_assert(offsetof(tagProbeAPEntry, words) == 148, "access-point entry layout");
static_assert(sizeof(tagProbeWlanAPListRecord) == KESTRION_PROBE_WLAN_AP_LIST_SIZE, "access-point list layout");
static_assert(offsetof(tagProbeWlanAPListRecord, trailing) == 1764, "access-point list layout");

using ZEP_NWCommunicationEngine::IBinaryPacketBase;
using ZEP_SerializeObject::CSerializeBinary;

// ---- the probe header -----------------------------------------------------------------

class CPacketPartnerProbeHeader : public IBinaryPacketBase {
public:
    CPacketPartnerProbeHeader();
    uint32_t Serialize(CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;

    uint32_t SetMulticastFlag(uint32_t dwFlag);
    uint32_t GetMulticastFlag(uint32_t* pdwFlag) const;
    uint32_t SetLength(uint16_t wLength);
    uint32_t GetLength(uint16_t* pwLength) const;
    uint32_t SetTypeHigh(uint8_t byHigh);
    uint32_t GetTypeHigh(uint8_t* pbyHigh) const;
    uint32_t SetTypeLow(uint8_t byLow);
    uint32_t GetTypeLow(uint8_t* pbyLow) const;
    // 0 when the mode flag is 0 or 1, else 1.
    uint32_t CheckFlag() const;

private:
    uint32_t m_dwMulticastFlag;
    uint16_t m_wLength;
    uint8_t m_byTypeHigh;
    uint8_t m_byTypeLow;
};

// ---- the parts of the get and set bodies ----------------------------------------------

// The first 32 bytes of every get and set body.
class CPacketProbeHeaderExtend : public IBinaryPacketBase {
public:
    CPacketProbeHeaderExtend();
    uint32_t Serialize(CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;
    CPacketProbeHeaderExtend& operator=(const CPacketProbeHeaderExtend& other) = default;
    CPacketProbeHeaderExtend(const CPacketProbeHeaderExtend& other) = default;

    uint8_t m_abyMac[6];
    uint16_t m_wExtendWord;
    uint32_t m_dwExtendValue;
    uint32_t m_dwSerial;
    uint32_t m_dwResult;
};

// User name, password digest and three words. The object never holds the clear
// password: SetPassword turns it into the field that travels. The fields are wiped when
// the object ends.
class CPacketProbeUserAuth : public IBinaryPacketBase {
public:
    CPacketProbeUserAuth();
    ~CPacketProbeUserAuth() override;
    CPacketProbeUserAuth(const CPacketProbeUserAuth& other) = default;
    CPacketProbeUserAuth& operator=(const CPacketProbeUserAuth& other) = default;
    uint32_t Serialize(CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override;

    // The user name (at most 31 characters) as text.
    uint32_t SetUser(const char* pszUser);
    // A non-empty password becomes the 32 lower-case hexadecimal digits of its MD5 digest
    // and 8 zero bytes; an empty one 40 zero bytes. 0, or 1 when the digest failed.
    uint32_t SetPassword(const char* pszPassword);
    // Clears every field.
    void Wipe();

    char m_szUser[32];
    char m_szPassword[40];
    uint32_t m_adwWords[3];
};

// A packet whose body is one record: zero-filled when made, its size operation gives the
// fixed size, assignment (and so CopyTo) copies the record between packets of one class.
template <uint32_t TYPE, uint32_t SIZE, class TRecord>
class TPacketProbeRecord : public IBinaryPacketBase {
public:
    TPacketProbeRecord() : IBinaryPacketBase(TYPE), m_Record() {}
    uint32_t GetSize(uint32_t* pSize) override
    {
        if (pSize == nullptr)
            return 1;
        *pSize = SIZE;
        return 0;
    }
    IBinaryPacketBase& operator=(const IBinaryPacketBase& other) override
    {
        IBinaryPacketBase::operator=(other);
        const auto* same = dynamic_cast<const TPacketProbeRecord*>(&other);
        if (same != nullptr && same != this)
            std::memcpy(static_cast<void*>(&m_Record), &same->m_Record, sizeof m_Record);
        return *this;
    }
    TRecord m_Record;
};

class CPacketProbeBaseNetConfig : public TPacketProbeRecord<0, kWireBaseNet, tagProbeBaseNetRecord> {
public:
    uint32_t Serialize(CSerializeBinary& archive) override;
};

class CPacketProbeWlanConnectionConfig
    : public TPacketProbeRecord<0, kWireWlanConnection, tagProbeWlanConnectionRecord> {
public:
    uint32_t Serialize(CSerializeBinary& archive) override;
};

// Never holds more than 10 entries: an answer with a larger count has the entries past
// the tenth skipped and its count cut to 10 (logged); an encoder writes at most 10.
class CPacketProbeWlanAPListConfig : public TPacketProbeRecord<0, 16, tagProbeWlanAPListRecord> {
public:
    uint32_t Serialize(CSerializeBinary& archive) override;
    uint32_t GetSize(uint32_t* pSize) override; // the wire size of the entries it holds
};

// ---- the datagram classes -------------------------------------------------------------

// A datagram type whose body is empty (the two search requests).
template <uint32_t TYPE>
class TPacketProbeEmpty : public IBinaryPacketBase {
public:
    TPacketProbeEmpty() : IBinaryPacketBase(TYPE) {}
    uint32_t Serialize(CSerializeBinary&) override { return 1; }
    uint32_t GetSize(uint32_t* pSize) override
    {
        if (pSize == nullptr)
            return 1;
        *pSize = kNominalRequest;
        return 0;
    }
};

class CPacketPartnerProbeRequestConfig : public TPacketProbeEmpty<kTypeRequestConfig> {};
class CPacketPartnerProbeRequestConfigV2 : public TPacketProbeEmpty<kTypeRequestConfigV2> {};

class CPacketPartnerProbeReplyConfig
    : public TPacketProbeRecord<kTypeReplyConfig, kNominalReply, tagProbeDeviceConfig> {
public:
    uint32_t Serialize(CSerializeBinary& archive) override;
};

class CPacketPartnerProbeSetConfig : public TPacketProbeRecord<kTypeSetConfig, kNominalSet, tagProbeDeviceConfig> {
public:
    CPacketPartnerProbeSetConfig() : m_abyTarget() {}
    uint32_t Serialize(CSerializeBinary& archive) override;
    IBinaryPacketBase& operator=(const IBinaryPacketBase& other) override;
    uint8_t m_abyTarget[6];
};

class CPacketPartnerProbeReplyConfigV2
    : public TPacketProbeRecord<kTypeReplyConfigV2, kNominalReplyV2, tagProbeDeviceConfigV2> {
public:
    uint32_t Serialize(CSerializeBinary& archive) override;
};

class CPacketNotifyOnlineConfig : public TPacketProbeRecord<kTypeNotifyOnline, kNominalOnline, tagProbeOnlineConfig> {
public:
    uint32_t Serialize(CSerializeBinary& archive) override;
};

// A get or set datagram: header extension, credentials and one network record.
class IPacketProbeConfig : public IBinaryPacketBase {
public:
    explicit IPacketProbeConfig(uint32_t dwTypeID) : IBinaryPacketBase(dwTypeID) {}
    CPacketProbeHeaderExtend m_Extend;
    CPacketProbeUserAuth m_UserAuth;
    // The record in its host form and its size.
    virtual void* RecordData() = 0;
    virtual uint32_t RecordSize() const = 0;
};

template <uint32_t TYPE, uint32_t NOMINAL, class TRecord>
class TPacketProbeConfig : public IPacketProbeConfig {
public:
    TPacketProbeConfig() : IPacketProbeConfig(TYPE) {}
    uint32_t Serialize(CSerializeBinary& archive) override
    {
        archive & m_Extend;
        archive & m_UserAuth;
        archive & m_Record;
        return 1;
    }
    uint32_t GetSize(uint32_t* pSize) override
    {
        if (pSize == nullptr)
            return 1;
        *pSize = NOMINAL;
        return 0;
    }
    IBinaryPacketBase& operator=(const IBinaryPacketBase& other) override
    {
        IBinaryPacketBase::operator=(other);
        const auto* same = dynamic_cast<const TPacketProbeConfig*>(&other);
        if (same != nullptr && same != this) {
            m_Extend = same->m_Extend;
            m_UserAuth = same->m_UserAuth;
            m_Record.m_Record = same->m_Record.m_Record;
        }
        return *this;
    }
    void* RecordData() override { return &m_Record.m_Record; }
    uint32_t RecordSize() const override { return sizeof(m_Record.m_Record); }

    TRecord m_Record;
};

class CPacketProbeGetBaseNetConfig
    : public TPacketProbeConfig<kTypeGetBaseNet, kNominalBaseNet, CPacketProbeBaseNetConfig> {};
class CPacketProbeSetBaseNetConfig
    : public TPacketProbeConfig<kTypeSetBaseNet, kNominalBaseNet, CPacketProbeBaseNetConfig> {};
class CPacketProbeGetWlanConnectionConfig
    : public TPacketProbeConfig<kTypeGetWlanConnection, kNominalWlanConnection, CPacketProbeWlanConnectionConfig> {};
class CPacketProbeSetWlanConnectionConfig
    : public TPacketProbeConfig<kTypeSetWlanConnection, kNominalWlanConnection, CPacketProbeWlanConnectionConfig> {};
class CPacketProbeGetWlanAPListConfig
    : public TPacketProbeConfig<kTypeGetWlanAPList, kNominalWlanAPList, CPacketProbeWlanAPListConfig> {};
class CPacketProbeSetWlanAPListConfig
    : public TPacketProbeConfig<kTypeSetWlanAPList, kNominalWlanAPList, CPacketProbeWlanAPListConfig> {};

// ---- whole datagrams -------------------------------------------------------------------

// Writes header and body into the buffer: 0 with the datagram's length, 1 when the
// packet is null or does not fit.
uint32_t EncodeDatagram(uint32_t dwMulticastFlag, IBinaryPacketBase* pPacket, uint8_t* pBuffer, uint32_t dwSize,
                        uint32_t* pdwLength);

// The header of a received datagram and the bound of its body: the smaller of the
// header's body length and the bytes after the header. 1 for a datagram shorter than a
// header or a header with a mode flag other than 0 and 1.
uint32_t DecodeHeader(const uint8_t* pData, uint32_t dwLength, uint32_t* pdwFlag, uint32_t* pdwType,
                      uint32_t* pdwBound);

// Reads the body that follows a header, dwBound bytes, into the packet of its type. Fields
// are read in order up to the first one that does not fit whole: it and all after it keep
// zero. The cost is linear in dwBound whatever counts the body holds.
void DecodeBody(IBinaryPacketBase* pPacket, const uint8_t* pBody, uint32_t dwBound);

} // namespace ZEP_NWPartnerProbe
