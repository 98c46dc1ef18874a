// The framed packet receiver fed arbitrary byte streams cut at arbitrary points, with
// the media and the command header, over an in-memory stand-in transfer. A whole packet
// is always the last bytes read, fits the buffer and matches its header's lengths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "buffer.h"
#include "mediapacketheader.h"
#include "packetheader.h"
#include "serializebinary/serializebinary.h"
#include "template/tpacketreceiver.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Hands out the stream in pieces whose lengths come from the fuzzer's cut bytes; a read
// never exceeds what was asked, and the end reads as 0 bytes (the peer closed).
class CMemoryTransfer {
public:
    CMemoryTransfer(const uint8_t* stream, size_t size, const uint8_t* cuts, size_t cutCount)
        : m_pStream(stream), m_Size(size), m_pCuts(cuts), m_CutCount(cutCount)
    {
    }
    uint32_t Receive(void* pBuffer, uint32_t* pdwLength, int32_t, uint8_t)
    {
        size_t n = *pdwLength;
        if (m_CutCount != 0) {
            const size_t piece = 1 + m_pCuts[m_Next++ % m_CutCount] * 37u;
            n = n < piece ? n : piece;
        }
        if (n > m_Size - m_Position)
            n = m_Size - m_Position;
        std::memcpy(pBuffer, m_pStream + m_Position, n);
        m_Position += n;
        *pdwLength = static_cast<uint32_t>(n);
        return 0;
    }
    const uint8_t* m_pStream;
    size_t m_Size;
    const uint8_t* m_pCuts;
    size_t m_CutCount;
    size_t m_Next = 0;
    size_t m_Position = 0;
};

template <typename Header>
void Run(const uint8_t* stream, size_t size, const uint8_t* cuts, size_t cutCount, uint32_t capacity)
{
    ZEP_CommonKit::CBuffer buffer;
    if (buffer.Create(capacity) != 0)
        return;
    Header header;
    ZEP_SerializeObject::CSerializeBinary archive;
    ZEP_CommonKit::TPacketReceiver<CMemoryTransfer, ZEP_CommonKit::CBuffer, Header,
                                   ZEP_SerializeObject::CSerializeBinary>
        receiver;
    Check(receiver.SetBuffer(&buffer) == 0 && receiver.SetHeader(&header) == 0 && receiver.SetSerialize(&archive) == 0);
    uint32_t headerLength = 0;
    header.GetSize(&headerLength);
    CMemoryTransfer transfer(stream, size, cuts, cutCount);
    // Every step reads at least one byte or ends, so the stream bounds the steps.
    for (size_t step = 0; step <= size + 2; ++step) {
        const size_t before = transfer.m_Position;
        const uint32_t result = receiver.Receive(&transfer, 0xFFFFFFFFu);
        if (result == 0) {
            uint64_t body = 0;
            ZEP_CommonKit::PacketReceiverDetail::BodyLength(header, &body);
            const uint64_t total = headerLength + body;
            Check(total <= capacity);
            Check(total <= transfer.m_Position);
            Check(std::memcmp(buffer.GetData(), stream + transfer.m_Position - total, total) == 0);
        } else if (result == 15) {
            if (transfer.m_Position == size && before == size)
                break; // the peer has closed
            // A refused header or body: an owner would disconnect; keep going to
            // exercise the receiver's recovery.
        } else {
            Check(result == 1);
            Check(transfer.m_Position > before);
        }
    }
    buffer.Destroy();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 1 << 17)
        return 0;
    // data[0]: number of cut bytes that follow (0 to 15); then the cuts; then the stream.
    size_t cutCount = data[0] & 0x0F;
    if (1 + cutCount > size)
        cutCount = size - 1;
    const uint8_t* cuts = data + 1;
    const uint8_t* stream = data + 1 + cutCount;
    const size_t streamSize = size - 1 - cutCount;
    // Small capacities reach the overflow paths; the bit chooses one of two sizes.
    const uint32_t capacity = (data[0] & 0x10) != 0 ? 4096 : 300;
    Run<ZEP_NWCommunicationEngine::CMediaPacketHeader>(stream, streamSize, cuts, cutCount, capacity);
    Run<ZEP_NWCommunicationEngine::CPacketHeader>(stream, streamSize, cuts, cutCount, capacity);
    return 0;
}
