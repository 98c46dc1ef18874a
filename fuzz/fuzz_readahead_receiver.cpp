// The read-ahead receiver of the media connections fed many small media packets
// coalesced into one stream and split at random points, with the fuzzer's bytes choosing
// the packets' lengths, the cuts and, now and then, a damaged header. Every packet before
// the first damaged one is handed on whole and in order at the buffer's start; the
// damaged one ends the connection; nothing reads past the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "buffer.h"
#include "mediapacketheader.h"
#include "serializebinary/serializebinary.h"
#include "template/treadaheadreceiver.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

// The stream arrives in pieces; between pieces the socket is empty (2), after the last
// the peer has closed (0 bytes).
class CPieces {
public:
    uint32_t ReceiveAvailable(void* pBuffer, uint32_t* pdwLength)
    {
        if (m_Position == m_Arrived)
            return m_Arrived == m_pStream->size() ? (*pdwLength = 0, 0u) : 2u;
        size_t n = *pdwLength;
        if (n > m_Arrived - m_Position)
            n = m_Arrived - m_Position;
        std::memcpy(pBuffer, m_pStream->data() + m_Position, n);
        m_Position += n;
        *pdwLength = static_cast<uint32_t>(n);
        return 0;
    }
    const std::vector<uint8_t>* m_pStream = nullptr;
    size_t m_Arrived = 0;
    size_t m_Position = 0;
};

struct Packet {
    size_t offset, length;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 1 << 14)
        return 0;
    // Byte 0: the buffer (one of four sizes); then pairs of bytes, one packet each: its
    // data length (a small frame or audio block, sometimes a large one), whether the
    // header is damaged and where the stream is cut after it.
    static const uint32_t kCapacities[] = {300, 4096, 70000, 1048576};
    const uint32_t capacity = kCapacities[data[0] & 3];
    std::vector<uint8_t> stream;
    std::vector<Packet> packets;
    std::vector<size_t> cuts;
    bool damaged = false;
    for (size_t i = 1; i + 1 < size && !damaged; i += 2) {
        const uint8_t a = data[i], b = data[i + 1];
        uint32_t depict = (a & 1) ? 48 : 44, length = static_cast<uint32_t>(a >> 1) * 11u;
        if ((b & 0xF0) == 0xF0)
            length = static_cast<uint32_t>(a) * 331u; // up to 84 KiB
        const size_t offset = stream.size();
        uint32_t magic = 0x05011150, version = 0x1001;
        if ((b & 0x0F) == 0x0F) {
            damaged = true;
            if (a & 2)
                magic ^= 1u << (a & 31);
            else if (a & 4)
                version = 0x1003;
            else
                length = 0xFFFFFFF0u; // too large
        }
        Put32(stream, magic);
        Put32(stream, version);
        Put32(stream, depict);
        Put32(stream, length);
        for (int w = 0; w < 4; ++w)
            Put32(stream, w == 0 ? 3 : 0);
        const size_t body = damaged ? 8 : static_cast<size_t>(depict) + length;
        for (size_t k = 0; k < body; ++k)
            stream.push_back(static_cast<uint8_t>(k * 7 + i));
        if (!damaged)
            packets.push_back(Packet{offset, stream.size() - offset});
        if (b & 0x30)
            cuts.push_back(offset + ((b >> 4) * 37u + (a & 0x0F) * 3u) % (stream.size() - offset + 1));
    }
    cuts.push_back(stream.size());

    ZEP_CommonKit::CBuffer buffer;
    if (buffer.Create(capacity) != 0)
        return 0;
    ZEP_NWCommunicationEngine::CMediaPacketHeader header;
    ZEP_SerializeObject::CSerializeBinary archive;
    ZEP_CommonKit::TReadAheadReceiver<CPieces, ZEP_CommonKit::CBuffer, ZEP_NWCommunicationEngine::CMediaPacketHeader,
                                      ZEP_SerializeObject::CSerializeBinary>
        receiver;
    Check(receiver.SetBuffer(&buffer) == 0 && receiver.SetHeader(&header) == 0 && receiver.SetSerialize(&archive) == 0);
    CPieces socket;
    socket.m_pStream = &stream;
    size_t handed = 0;
    bool ended = false;
    const auto deliver = [&]() -> uint32_t {
        Check(handed < packets.size());
        const Packet& p = packets[handed++];
        Check(p.length <= capacity);
        Check(std::memcmp(buffer.GetData(), stream.data() + p.offset, p.length) == 0);
        return 0;
    };
    for (size_t cut : cuts) {
        if (cut < socket.m_Arrived)
            continue;
        socket.m_Arrived = cut;
        const uint32_t result = receiver.Drain(&socket, deliver);
        if (result == 15) {
            ended = true;
            break;
        }
        Check(result == 1);
    }
    if (!ended)
        Check(receiver.Drain(&socket, deliver) == 15); // the peer closed
    // A packet too large for the buffer ends the connection as a damaged header does:
    // every packet before the first one that cannot be taken has been handed on.
    size_t fitting = 0;
    while (fitting < packets.size() && packets[fitting].length <= capacity)
        ++fitting;
    Check(handed == fitting);
    buffer.Destroy();
    return 0;
}
