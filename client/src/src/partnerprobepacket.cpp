/*
 * Converts probe packets between their memory form and the datagrams on the wire. Each Serialize
 * names its fields once in wire order, and the archive's mode decides whether that list writes or
 * reads. EncodeDatagram puts a header before a packet's body; on the way back DecodeHeader yields
 * the type and a byte bound, and DecodeBody then fills a packet of that type within the bound. A
 * short body is no error: what it does not carry reads as zero. Byte order is mixed, with
 * big-endian network records and mostly little-endian numbers in the device records.
 */
#include "partnerprobepacket.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "codecmd5.h"
#include "trace.h"

namespace ZEP_NWPartnerProbe {

namespace {

using ZEP_SerializeObject::CSerializeBinary;

// Decoding stops at the first field that does not fit whole before the body's bound: that
// field reads as zero, the body counts as ended, and every later field keeps zero too, so
// that no byte of a cut field moves into the next one. True when the field may be read.
bool Fits(CSerializeBinary& archive, void* pField, uint32_t dwSize)
{
    // Writing passes straight through. On reading, 3 bytes left for a 4-byte field zero the field
    // and skip the 3, so Remaining is 0 and the fields that follow fail the same test.
    if (!archive.IsDecode() || archive.Remaining() >= dwSize)
        return true;
    std::memset(pField, 0, dwSize);
    archive.Skip(archive.Remaining());
    return false;
}

// Bytes taken as they are (texts, byte arrays, and the little-endian fields of the device
// records, whose memory form on this host is their wire form). On reading, the bytes
// that lie before the archive's end are taken and the rest keep zero.
void Bytes(CSerializeBinary& archive, void* pField, uint32_t dwCount)
{
    uint8_t* field = static_cast<uint8_t*>(pField);
    if (archive.IsEncode()) {
        archive.Write(field, dwCount);
        return;
    }
    // Zero means the whole field was there. Otherwise a 64-byte text with 10 bytes left takes
    // those 10 and gets 54 zeros, unlike a scalar, which is dropped when cut.
    if (archive.Read(field, dwCount) == 0)
        return;
    const uint32_t have = archive.Remaining();
    if (have < dwCount) {
        archive.Read(field, have);
        std::memset(field + have, 0, dwCount - have);
    }
}

// One field in wire order: a scalar (big-endian), a fixed array of them (element by
// element, each whole or cut), or a nested packet.
template <class T>
void Field(CSerializeBinary& archive, T& field)
{
    if constexpr (std::is_array<T>::value) {
        if constexpr (sizeof field[0] == 1) {
            // One-byte elements have no byte order, so they go as a single block and may be filled
            // in part.
            Bytes(archive, field, sizeof field);
        } else {
            // Each wider element gets its own byte order and its own length check. Four 32-bit
            // words with 10 bytes left give two values and two zeros.
            for (auto& item : field)
                Field(archive, item);
        }
    } else if constexpr (ZEP_SerializeObject::IsBinaryObject<T>::value) {
        // No length check for the nested packet as a whole; its own Serialize checks field by
        // field.
        archive & field;
    } else if (Fits(archive, &field, sizeof field)) {
        archive & field;
    }
}

// A little-endian 16- or 32-bit field.
void LittleEndian(CSerializeBinary& archive, void* pField, uint32_t dwSize)
{
    // The bytes are copied without a swap, which is right only on a little-endian host.
    if (archive.IsEncode())
        archive.Write(pField, dwSize);
    else if (Fits(archive, pField, dwSize))
        archive.Read(pField, dwSize);
}

// A big-endian u32 at any address (the packed device record's leading word).
void BigEndian32(CSerializeBinary& archive, void* pField)
{
    // Works through an aligned local, since the word in a packed record may lie at an address that
    // a direct 32-bit access must not use. On reading, Field leaves either the new value or zero
    // in it, and that is copied back.
    uint32_t value = 0;
    std::memcpy(&value, pField, sizeof value);
    Field(archive, value);
    if (archive.IsDecode())
        std::memcpy(pField, &value, sizeof value);
}

// Reserved bytes: zeros on writing, passed over in one step on reading (a cut gap ends
// the body as a cut field does).
void Gap(CSerializeBinary& archive, uint32_t dwCount)
{
    if (archive.IsDecode()) {
        // Skip fails when fewer bytes are left than asked for; using up the remainder makes the
        // later fields read as zero.
        if (archive.Skip(dwCount) != 0)
            archive.Skip(archive.Remaining());
        return;
    }
    // Written in pieces of up to 16 bytes: a gap of 12 takes one write, a gap of 40 would take 16,
    // 16 and 8.
    const uint8_t zeros[16] = {};
    while (dwCount > 0) {
        const uint32_t n = dwCount < sizeof zeros ? dwCount : static_cast<uint32_t>(sizeof zeros);
        archive.Write(zeros, n);
        dwCount -= n;
    }
}

// Shared by the GetSize methods. The 1 for a null pointer is what EncodeDatagram treats as a
// failure.
uint32_t PutSize(uint32_t* pSize, uint32_t dwSize)
{
    if (pSize == nullptr)
        return 1;
    *pSize = dwSize;
    return 0;
}

// The 96 leading record bytes shared by the device record V2 and the online record
// (98 on the wire: a reserved gap follows the four numbers).
template <class TRecord>
void RecordV2Head(CSerializeBinary& archive, TRecord& record)
{
    BigEndian32(archive, &record.word0);
    Field(archive, record.byte1);
    Field(archive, record.byte2);
    Field(archive, record.byte3);
    Field(archive, record.byte4);
    Field(archive, record.mac);
    Field(archive, record.bytes5to6);
    // The texts go as one block, so a short body can end in the middle of one and leave the others
    // zero.
    Bytes(archive, record.texts, sizeof record.texts);
    for (auto& number : record.numbers)
        LittleEndian(archive, &number, sizeof number);
    Gap(archive, 2);
    // These words follow the gap on the wire but not in the record, so the two layouts cannot be
    // copied over each other in one piece.
    LittleEndian(archive, &record.word1, sizeof record.word1);
    LittleEndian(archive, &record.word2, sizeof record.word2);
}

// Kept apart from the head because the two record types carry different fields between them.
template <class TRecord>
void RecordV2Tail(CSerializeBinary& archive, TRecord& record)
{
    LittleEndian(archive, &record.word3, sizeof record.word3);
    LittleEndian(archive, &record.word4, sizeof record.word4);
}

// The 97-byte packed device record, 99 bytes on the wire.
void DeviceRecord(CSerializeBinary& archive, tagProbeDeviceConfig& record)
{
    // Fields are reached by byte offset because a packed record may hold them misaligned, where a
    // typed reference is not allowed. The wire length adds up as 4 + 3 + 6 + 64 + 8 = 85 bytes,
    // then the gap of 2 and 12 bytes of words, 99 in all.
    uint8_t* base = reinterpret_cast<uint8_t*>(&record);
    BigEndian32(archive, base + offsetof(tagProbeDeviceConfig, word0));
    Bytes(archive, base + offsetof(tagProbeDeviceConfig, byte1), 1);
    Bytes(archive, base + offsetof(tagProbeDeviceConfig, byte2), 1);
    Bytes(archive, base + offsetof(tagProbeDeviceConfig, byte3), 1);
    Bytes(archive, base + offsetof(tagProbeDeviceConfig, mac), 6);
    Bytes(archive, base + offsetof(tagProbeDeviceConfig, text1), 64);
    // Steps from number1 in units of 2, which needs the four numbers to stay adjacent in the
    // record. The words after the gap depend on the same from word1 in units of 4.
    for (uint32_t i = 0; i < 4; ++i)
        LittleEndian(archive, base + offsetof(tagProbeDeviceConfig, number1) + 2 * i, 2);
    Gap(archive, 2);
    for (uint32_t i = 0; i < 3; ++i)
        LittleEndian(archive, base + offsetof(tagProbeDeviceConfig, word1) + 4 * i, 4);
}

} // namespace

// ---- probe header ----------------------------------------------------------------------

CPacketPartnerProbeHeader::CPacketPartnerProbeHeader()
    : IBinaryPacketBase(0), m_dwMulticastFlag(0), m_wLength(0), m_byTypeHigh(0), m_byTypeLow(0)
{
}

// Lays down 8 bytes: a 4-byte flag and a 2-byte length, both little-endian, then the type with its
// high byte first. The result 1 is what every Serialize here returns, and the callers in this code
// do not look at it.
uint32_t CPacketPartnerProbeHeader::Serialize(CSerializeBinary& archive)
{
    LittleEndian(archive, &m_dwMulticastFlag, sizeof m_dwMulticastFlag);
    LittleEndian(archive, &m_wLength, sizeof m_wLength);
    Field(archive, m_byTypeHigh);
    Field(archive, m_byTypeLow);
    return 1;
}

uint32_t CPacketPartnerProbeHeader::GetSize(uint32_t* pSize) { return PutSize(pSize, kNominalHeader); }
uint32_t CPacketPartnerProbeHeader::SetMulticastFlag(uint32_t dwFlag)
{
    m_dwMulticastFlag = dwFlag;
    return 0;
}
// A null pointer is passed over and the result is still 0, and the other getters of the header
// behave alike. GetSize differs and reports null as an error.
uint32_t CPacketPartnerProbeHeader::GetMulticastFlag(uint32_t* pdwFlag) const
{
    if (pdwFlag != nullptr)
        *pdwFlag = m_dwMulticastFlag;
    return 0;
}
uint32_t CPacketPartnerProbeHeader::SetLength(uint16_t wLength)
{
    m_wLength = wLength;
    return 0;
}
uint32_t CPacketPartnerProbeHeader::GetLength(uint16_t* pwLength) const
{
    if (pwLength != nullptr)
        *pwLength = m_wLength;
    return 0;
}
uint32_t CPacketPartnerProbeHeader::SetTypeHigh(uint8_t byHigh)
{
    m_byTypeHigh = byHigh;
    return 0;
}
uint32_t CPacketPartnerProbeHeader::GetTypeHigh(uint8_t* pbyHigh) const
{
    if (pbyHigh != nullptr)
        *pbyHigh = m_byTypeHigh;
    return 0;
}
uint32_t CPacketPartnerProbeHeader::SetTypeLow(uint8_t byLow)
{
    m_byTypeLow = byLow;
    return 0;
}
uint32_t CPacketPartnerProbeHeader::GetTypeLow(uint8_t* pbyLow) const
{
    if (pbyLow != nullptr)
        *pbyLow = m_byTypeLow;
    return 0;
}
// Returns 0 for the two valid flags, 0 for broadcast and 1 for multicast. Anything else gives 1,
// and DecodeHeader then refuses the datagram.
uint32_t CPacketPartnerProbeHeader::CheckFlag() const { return m_dwMulticastFlag <= 1 ? 0 : 1; }

// ---- header extension and credentials ---------------------------------------------------

CPacketProbeHeaderExtend::CPacketProbeHeaderExtend()
    : IBinaryPacketBase(0), m_abyMac(), m_wExtendWord(0), m_dwExtendValue(0), m_dwSerial(0), m_dwResult(0)
{
}

// Numbers go big-endian, unlike the flag and length of the probe header. The MAC and the serial
// written here are the values that the sender also puts into the key it waits on.
uint32_t CPacketProbeHeaderExtend::Serialize(CSerializeBinary& archive)
{
    Field(archive, m_abyMac);
    Field(archive, m_wExtendWord);
    Field(archive, m_dwExtendValue);
    Field(archive, m_dwSerial);
    Field(archive, m_dwResult);
    Gap(archive, 12); // reserved words: zero in requests, not read from answers
    return 1;
}

uint32_t CPacketProbeHeaderExtend::GetSize(uint32_t* pSize) { return PutSize(pSize, kWireExtend); }

CPacketProbeUserAuth::CPacketProbeUserAuth() : IBinaryPacketBase(0), m_szUser(), m_szPassword(), m_adwWords() {}

// Covers packets that are dropped without an explicit Wipe.
CPacketProbeUserAuth::~CPacketProbeUserAuth()
{
    Wipe();
}

// May run more than once, as it does when Exchange wipes and the destructor follows.
// explicit_bzero is not optimised away, even just before the object dies.
void CPacketProbeUserAuth::Wipe()
{
    explicit_bzero(m_szUser, sizeof m_szUser);
    explicit_bzero(m_szPassword, sizeof m_szPassword);
    explicit_bzero(m_adwWords, sizeof m_adwWords);
}

// All fields have a fixed size on the wire, so a short user name is followed by zeros. The
// password field carries the digest that SetPassword stored, not the clear text.
uint32_t CPacketProbeUserAuth::Serialize(CSerializeBinary& archive)
{
    Field(archive, m_szUser);
    Field(archive, m_szPassword);
    Field(archive, m_adwWords);
    return 1;
}

uint32_t CPacketProbeUserAuth::GetSize(uint32_t* pSize) { return PutSize(pSize, kWireUserAuth); }

// Cuts the name to leave room for a terminator. A null pointer gives an empty name and is no
// error.
uint32_t CPacketProbeUserAuth::SetUser(const char* pszUser)
{
    std::memset(m_szUser, 0, sizeof m_szUser);
    if (pszUser != nullptr)
        std::strncpy(m_szUser, pszUser, sizeof m_szUser - 1);
    return 0;
}

// Stores the 32-character MD5 text of the password. A null or empty password is accepted and
// leaves the field all zero, and a failure leaves it zero as well.
uint32_t CPacketProbeUserAuth::SetPassword(const char* pszPassword)
{
    // Cleared first, so no earlier digest survives any of the exits below.
    explicit_bzero(m_szPassword, sizeof m_szPassword);
    if (pszPassword == nullptr || pszPassword[0] == '\0')
        return 0;
    // At most 31 characters of the host's field count.
    char clear[32];
    std::memset(clear, 0, sizeof clear);
    std::strncpy(clear, pszPassword, sizeof clear - 1);
    std::string digest;
    // Room for the whole digest is set aside up front, so the string need not grow and leave a
    // copy behind in freed memory.
    digest.reserve(64);
    ZEP_CommonKit::CCodecMD5 codec;
    const uint32_t result = codec.Encode(clear, digest);
    explicit_bzero(clear, sizeof clear);
    explicit_bzero(static_cast<void*>(&codec), sizeof codec);
    // An MD5 value is 16 bytes, which makes 32 characters as hex text; another length cannot be a
    // usable digest.
    if (result != 0 || digest.size() != 32) {
        // For an empty string this is the address of the terminator with a length of 0, so nothing
        // is written.
        explicit_bzero(&digest[0], digest.size());
        KST_FAILED();
        return 1;
    }
    // Exactly 32 characters are copied without a terminator, so the field is to be read by length
    // and not as a C string.
    std::memcpy(m_szPassword, digest.data(), 32);
    explicit_bzero(&digest[0], digest.size());
    return 0;
}

// ---- the three network records ---------------------------------------------------------

uint32_t CPacketProbeBaseNetConfig::Serialize(CSerializeBinary& archive)
{
    // Everything goes through Field, so numbers are big-endian. The order of these calls is the
    // wire layout, and moving one would shift the fields after it.
    tagProbeBaseNetRecord& r = m_Record;
    Field(archive, r.word0);
    Field(archive, r.byte1);
    Field(archive, r.byte2);
    Field(archive, r.byte3);
    // The number of interface entries is fixed by the record and not sent, so unused entries go
    // out too.
    for (auto& entry : r.interfaces) {
        Field(archive, entry.byte0);
        Field(archive, entry.byte1);
        Field(archive, entry.mac);
        Field(archive, entry.text1);
        Field(archive, entry.text2);
        Field(archive, entry.text3);
        Field(archive, entry.word0);
        Field(archive, entry.word1);
    }
    Field(archive, r.text);
    Field(archive, r.numbers);
    Field(archive, r.words);
    Field(archive, r.word5);
    Field(archive, r.byte4);
    Field(archive, r.byte5);
    Field(archive, r.number5);
    Field(archive, r.word6);
    return 1;
}

uint32_t CPacketProbeWlanConnectionConfig::Serialize(CSerializeBinary& archive)
{
    tagProbeWlanConnectionRecord& r = m_Record;
    Field(archive, r.word0);
    Field(archive, r.word1);
    Field(archive, r.word2);
    Field(archive, r.longText1);
    Field(archive, r.longText2);
    Field(archive, r.shortText);
    // The two bytes are present on the wire ahead of the words; leaving them out would shift each
    // word by half its width.
    Gap(archive, 2);
    Field(archive, r.words);
    return 1;
}

uint32_t CPacketProbeWlanAPListConfig::Serialize(CSerializeBinary& archive)
{
    tagProbeWlanAPListRecord& r = m_Record;
    // A local copy, because a count read from the wire may be far too large and must not reach the
    // record before it is limited.
    uint32_t count = r.count;
    // The limit is applied before the count is written, so that the number on the wire matches the
    // entries that follow: a record claiming 12 sends 10 and ten entries.
    if (archive.IsEncode() && count > kMaxAPEntries) {
        KST_TRACE_U32(count);
        count = kMaxAPEntries;
    }
    Field(archive, count);
    // The second condition matters on reading, where count is still the number the device sent; it
    // keeps the index inside the entries array.
    for (uint32_t i = 0; i < count && i < kMaxAPEntries; ++i) {
        tagProbeAPEntry& entry = r.entries[i];
        Field(archive, entry.text1);
        Field(archive, entry.text2);
        Gap(archive, 2);
        Field(archive, entry.words);
    }
    if (archive.IsDecode() && count > kMaxAPEntries) {
        // The record holds ten; the whole entries past them that the body carries are
        // skipped in one step, so that the trailing words are still read where the device
        // put them. However large the count, the bytes bound the skip.
        KST_TRACE_U32(count);
        // A count of 13 leaves 3 extra entries; if the rest of the body has room for just 2, then
        // 2 are skipped. Taking the smaller number also keeps the product within the remaining
        // bytes, so it cannot overflow.
        const uint32_t present = archive.Remaining() / kWireAPEntry;
        const uint32_t extra = count - kMaxAPEntries;
        archive.Skip((extra < present ? extra : present) * kWireAPEntry);
        count = kMaxAPEntries;
    }
    // After either direction the record's count is at most kMaxAPEntries, so later code can use it
    // as a loop bound.
    r.count = count;
    Field(archive, r.trailing);
    return 1;
}

// The size follows the current count under the same limit as Serialize: a count of 3 adds three
// entries to the fixed 16 bytes, a count of 12 adds ten.
uint32_t CPacketProbeWlanAPListConfig::GetSize(uint32_t* pSize) { return PutSize(pSize, 16 + kWireAPEntry * (m_Record.count < kMaxAPEntries ? m_Record.count : kMaxAPEntries)); }

// ---- device records ----------------------------------------------------------------------

uint32_t CPacketPartnerProbeReplyConfig::Serialize(CSerializeBinary& archive)
{
    DeviceRecord(archive, m_Record);
    return 1;
}

// The target comes before the record, so a device can tell whether it is meant before it reads the
// settings.
uint32_t CPacketPartnerProbeSetConfig::Serialize(CSerializeBinary& archive)
{
    Field(archive, m_abyTarget);
    DeviceRecord(archive, m_Record);
    return 1;
}

// The base assignment does not know the target address, so it is copied here when the source is of
// this type. A source of another type leaves the target unchanged.
IBinaryPacketBase& CPacketPartnerProbeSetConfig::operator=(const IBinaryPacketBase& other)
{
    TPacketProbeRecord::operator=(other);
    const auto* same = dynamic_cast<const CPacketPartnerProbeSetConfig*>(&other);
    if (same != nullptr && same != this)
        std::memcpy(m_abyTarget, same->m_abyTarget, sizeof m_abyTarget);
    return *this;
}

uint32_t CPacketPartnerProbeReplyConfigV2::Serialize(CSerializeBinary& archive)
{
    tagProbeDeviceConfigV2& r = m_Record;
    RecordV2Head(archive, r);
    // Taken as one block like the head's texts, so a cut body keeps the bytes that did arrive.
    Bytes(archive, r.longTexts, sizeof r.longTexts);
    Field(archive, r.bytes7to17);
    Field(archive, r.byte18);
    Field(archive, r.shortText);
    Field(archive, r.oneChar);
    Field(archive, r.text64);
    Field(archive, r.block);
    RecordV2Tail(archive, r);
    return 1;
}

// Shares head and tail with the V2 device record and has a shorter middle part, so a change to
// either shared helper changes both wire formats.
uint32_t CPacketNotifyOnlineConfig::Serialize(CSerializeBinary& archive)
{
    tagProbeOnlineConfig& r = m_Record;
    RecordV2Head(archive, r);
    Field(archive, r.longText1);
    Field(archive, r.longText2);
    Field(archive, r.block);
    RecordV2Tail(archive, r);
    return 1;
}

// ---- whole datagrams ---------------------------------------------------------------------

uint32_t EncodeDatagram(uint32_t dwMulticastFlag, IBinaryPacketBase* pPacket, uint8_t* pBuffer, uint32_t dwSize,
                        uint32_t* pdwLength)
{
    uint32_t dwType = 0;
    uint32_t dwNominal = 0;
    if (pPacket == nullptr || pBuffer == nullptr || pdwLength == nullptr || pPacket->GetTypeID(&dwType) != 0 ||
        pPacket->GetSize(&dwNominal) != 0) {
        KST_FAILED();
        return 1;
    }
    CPacketPartnerProbeHeader header;
    header.SetMulticastFlag(dwMulticastFlag);
    // The length field is the packet's nominal size from GetSize, settled before the body is
    // written. The number of bytes to send is a separate value, the archive position handed back
    // through pdwLength.
    header.SetLength(static_cast<uint16_t>(dwNominal));
    // Type 0x0123 goes out as 0x01 and 0x23; DecodeHeader joins them again as 1 * 256 + 35 = 291.
    header.SetTypeHigh(static_cast<uint8_t>(dwType >> 8));
    header.SetTypeLow(static_cast<uint8_t>(dwType));
    CSerializeBinary archive;
    if (archive.Initialize(CSerializeBinary::SERIALIZE_ENCODE, pBuffer, dwSize) != 0) {
        KST_FAILED();
        return 1;
    }
    archive.SetArrayCount(0);
    Field(archive, header);
    archive & *pPacket;
    uint32_t dwLength = 0;
    // Read before Clean, while the archive still describes what was written, header included.
    archive.GetPosition(&dwLength);
    archive.Clean();
    *pdwLength = dwLength;
    return 0;
}

// Returns 1 for a null pointer, a datagram shorter than the header or an invalid flag, and then
// leaves the three outputs untouched.
uint32_t DecodeHeader(const uint8_t* pData, uint32_t dwLength, uint32_t* pdwFlag, uint32_t* pdwType,
                      uint32_t* pdwBound)
{
    if (pData == nullptr || dwLength < kWireHeader || pdwFlag == nullptr || pdwType == nullptr ||
        pdwBound == nullptr)
        return 1;
    CPacketPartnerProbeHeader header;
    CSerializeBinary archive;
    // The archive ends with the header, so reading it cannot run into the body.
    if (archive.Initialize(CSerializeBinary::SERIALIZE_DECODE, static_cast<const void*>(pData), kWireHeader) != 0)
        return 1;
    archive.SetArrayCount(0);
    Field(archive, header);
    archive.Clean();
    if (header.CheckFlag() != 0)
        return 1;
    uint16_t wLength = 0;
    uint8_t byHigh = 0;
    uint8_t byLow = 0;
    header.GetMulticastFlag(pdwFlag);
    header.GetLength(&wLength);
    header.GetTypeHigh(&byHigh);
    header.GetTypeLow(&byLow);
    *pdwType = static_cast<uint32_t>(byHigh) * 256u + byLow;
    // Cannot wrap, because the length was checked against the header size above. The bound is the
    // smaller of declared and received: with 100 bytes after the header, a declared 99 gives 99
    // and a declared 200 gives 100.
    const uint32_t dwAfter = dwLength - kWireHeader;
    *pdwBound = wLength < dwAfter ? wLength : dwAfter;
    return 0;
}

// With a bound of 0 the packet keeps the values it was constructed with. The result of reading is
// not reported; a caller sees a short body only as zero fields.
void DecodeBody(IBinaryPacketBase* pPacket, const uint8_t* pBody, uint32_t dwBound)
{
    if (pPacket == nullptr || pBody == nullptr || dwBound == 0)
        return;
    CSerializeBinary archive;
    archive.Initialize(CSerializeBinary::SERIALIZE_DECODE, static_cast<const void*>(pBody), dwBound);
    archive.SetArrayCount(0);
    pPacket->DoSerialize(archive);
    archive.Clean();
}

} // namespace ZEP_NWPartnerProbe
