// Decoding hostile bytes with the binary archive: the command header, the media header,
// the segment header and a stand-in binary packet, with count words on or off. Every
// decode stays inside the bytes given, and the headers' checks and sums never wrap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interface/ibinarypacketbase.h"
#include "mediapacketheader.h"
#include "packetheader.h"
#include "serializebinary/serializebinary.h"

using ZEP_SerializeObject::CSerializeBinary;

namespace {

// A stand-in discovery packet with every field kind: scalars, byte and char arrays and
// a nested header.
struct CStandInPacket : ZEP_NWCommunicationEngine::IBinaryPacketBase {
    uint32_t m_dwMode = 0;
    uint16_t m_wLength = 0;
    uint8_t m_byType = 0;
    char m_cKind = 0;
    uint8_t m_abyMac[6] = {};
    char m_acName[32] = {};
    uint32_t m_adwWords[3] = {};
    int32_t m_iValue = 0;
    ZEP_NWCommunicationEngine::CMediaPacketSegmentHeader m_Segment;

    uint32_t Serialize(CSerializeBinary& archive) override
    {
        archive & m_dwMode & m_wLength & m_byType & m_cKind & m_abyMac & m_acName & m_adwWords & m_iValue &
            m_Segment;
        return 1;
    }
    uint32_t GetSize(uint32_t* pSize) override
    {
        *pSize = 4 + 2 + 1 + 1 + 10 + 36 + 16 + 4 + 28;
        return 0;
    }
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

template <typename T>
uint32_t DecodeOne(T& object, const uint8_t* data, size_t size, bool raw)
{
    CSerializeBinary archive;
    if (archive.Initialize(CSerializeBinary::SERIALIZE_DECODE, data, static_cast<uint32_t>(size)) != 0)
        return 0;
    if (raw)
        archive.SetArrayCount(0);
    archive & object;
    uint32_t position = 0;
    archive.GetPosition(&position);
    Check(position <= size);
    archive.Clean();
    return position;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    const bool raw = (data[0] & 1) != 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    // An exact copy, so that the sanitizer sees any read past the end.
    std::vector<uint8_t> copy(body, body + length);
    const uint8_t* bytes = copy.empty() ? nullptr : copy.data();

    ZEP_NWCommunicationEngine::CPacketHeader command;
    if (DecodeOne(command, bytes, length, raw) == (raw ? 32u : 36u)) {
        command.CheckMagic();
        command.CheckVersion();
    }

    ZEP_NWCommunicationEngine::CMediaPacketHeader media;
    const uint32_t used = DecodeOne(media, bytes, length, raw);
    if (used == (raw ? 28u : 32u)) {
        media.CheckMagic();
        media.CheckVersion();
    }
    uint32_t depict = 0, dataLength = 0, narrow = 0;
    uint64_t wide = 0;
    media.GetDepictLength(&depict);
    media.GetDataLength(&dataLength);
    media.GetLength(&wide);
    Check(wide == static_cast<uint64_t>(depict) + dataLength);
    const uint32_t result = media.GetLength(&narrow);
    Check(result == 0 ? narrow == wide : (narrow == 0xFFFFFFFFu && wide > 0xFFFFFFFFull));

    ZEP_NWCommunicationEngine::CMediaPacketSegmentHeader segment;
    DecodeOne(segment, bytes, length, raw);

    CStandInPacket packet;
    ZEP_NWCommunicationEngine::IBinaryPacketBase& base = packet;
    const uint32_t consumed = DecodeOne(base, bytes, length, raw);

    // What was decoded encodes again to the same number of bytes when the input held
    // the whole packet.
    uint32_t full = 0;
    packet.GetSize(&full);
    if (raw)
        full -= 4 * 4; // four arrays, including the segment header's
    if (consumed == full) {
        std::vector<uint8_t> out(full);
        CSerializeBinary archive;
        Check(archive.Initialize(CSerializeBinary::SERIALIZE_ENCODE, out.data(), full) == 0);
        if (raw)
            archive.SetArrayCount(0);
        archive.Encode(base);
        uint32_t written = 0;
        archive.GetPosition(&written);
        Check(written == full);
        if (raw)
            Check(std::memcmp(out.data(), bytes, full) == 0);
    }
    return 0;
}
