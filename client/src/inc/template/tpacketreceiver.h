// Cuts whole packets out of a byte stream into one fixed buffer: first the header of
// fixed size, which is decoded and checked, then exactly as many body bytes as the
// header announces. One step per readable event; a step reads at most once for the
// header and once for the body, and never more than the current packet still needs,
// so bytes of the next packet stay in the socket.
//
// Parameters:
//   Transfer   Receive(void* place, uint32_t* length in/out, int32_t timeout, uint8_t flag)
//   Buffer     GetData(), GetSize()
//   Header     GetSize(uint32_t*), CheckMagic(), CheckVersion(), GetLength(...)
//   Serializer Initialize(mode, buffer, size), Decode(header), Clean()
//
// Every length that comes off the wire is added in 64-bit arithmetic: a header whose
// body does not fit the buffer ends the connection, whatever its words add up to in
// 32 bits.
#pragma once
#include <cstdint>
#include <type_traits>
#include <utility>

#include "template/tstatusmachine.h"
#include "trace.h"

namespace ZEP_CommonKit {

enum eReceivePacketState : uint32_t {
    RECEIVE_STATE_IDLE = 0,    // nothing of this phase received yet
    RECEIVE_STATE_PARTIAL = 1, // a read of this phase happened but it is not complete (or it failed)
    RECEIVE_STATE_DONE = 2,
};

namespace PacketReceiverDetail {

// Headers that can report their body length exactly (64 bits) are asked that way;
// others report a 32-bit word.
template <typename H, typename = void>
struct HasWideLength : std::false_type {
};
template <typename H>
struct HasWideLength<H, std::void_t<decltype(std::declval<H&>().GetLength(static_cast<uint64_t*>(nullptr)))>>
    : std::true_type {
};

template <typename H>
uint32_t BodyLength(H& header, uint64_t* pLength)
{
    if constexpr (HasWideLength<H>::value) {
        return header.GetLength(pLength);
    } else {
        uint32_t dwLength = 0;
        uint32_t result = header.GetLength(&dwLength);
        *pLength = dwLength;
        return result;
    }
}

// A count printed with %d in the overflow lines; values beyond 32 bits show as -1.
inline int PrintedCount(uint64_t qwValue)
{
    return static_cast<int>(static_cast<uint32_t>(qwValue > 0xFFFFFFFFull ? 0xFFFFFFFFull : qwValue));
}

} // namespace PacketReceiverDetail

template <class Transfer, class Buffer, class Header, class Serializer>
class TPacketReceiver {
public:
    enum : uint32_t {
        RECEIVE_COMPLETE = 0,
        RECEIVE_MORE = 1,
        RECEIVE_DISCONNECT = 15,
    };

    TPacketReceiver() { Initialize(); }
    virtual ~TPacketReceiver() {}
    TPacketReceiver(const TPacketReceiver&) = delete;
    TPacketReceiver& operator=(const TPacketReceiver&) = delete;

    uint32_t Initialize()
    {
        m_dwHeaderLength = 0;
        m_dwCapacity = 0;
        m_dwUsed = 0;
        m_State.Reset(RECEIVE_STATE_IDLE);
        m_pBuffer = nullptr;
        m_pHeader = nullptr;
        m_pSerializer = nullptr;
        return 0;
    }

    uint32_t Destroy() { return Initialize(); }

    uint32_t SetBuffer(Buffer* pBuffer)
    {
        if (pBuffer == nullptr || pBuffer->GetData() == nullptr || pBuffer->GetSize() == 0) {
            KST_FAILED();
            return 1;
        }
        m_pBuffer = pBuffer;
        m_dwCapacity = pBuffer->GetSize();
        m_dwUsed = 0;
        return 0;
    }

    uint32_t SetHeader(Header* pHeader)
    {
        uint32_t dwSize = 0;
        if (pHeader == nullptr || pHeader->GetSize(&dwSize) != 0 || dwSize == 0) {
            KST_FAILED();
            return 1;
        }
        m_pHeader = pHeader;
        m_dwHeaderLength = dwSize;
        return 0;
    }

    uint32_t SetSerialize(Serializer* pSerializer)
    {
        if (pSerializer == nullptr) {
            KST_FAILED();
            return 1;
        }
        m_pSerializer = pSerializer;
        return 0;
    }

    // One step: 0 a whole packet lies at the start of the buffer (header at offset 0,
    // body behind it) and the header object holds its header; 1 more bytes are needed;
    // 15 the connection is closed or broken, a header is bad or a packet does not fit.
    // The packet must be consumed before the next call, which writes over it.
    uint32_t Receive(Transfer* pTransfer, uint32_t dwTimeout)
    {
        if (pTransfer == nullptr || m_pBuffer == nullptr || m_pHeader == nullptr || m_pSerializer == nullptr) {
            KST_FAILED();
            return RECEIVE_DISCONNECT;
        }
        if (m_State[0] != RECEIVE_STATE_DONE) {
            uint32_t result = ReceiveHeader(pTransfer, dwTimeout);
            if (result != 0) {
                m_State[0] = RECEIVE_STATE_PARTIAL;
                return result;
            }
            m_State[0] = RECEIVE_STATE_DONE;
        }
        uint32_t result = DecodeHeader();
        if (result != 0) {
            m_State[0] = RECEIVE_STATE_IDLE;
            return result;
        }
        if (m_State[1] != RECEIVE_STATE_DONE) {
            result = ReceivePacket(pTransfer, dwTimeout);
            if (result != 0) {
                m_State[1] = RECEIVE_STATE_PARTIAL;
                return result;
            }
            m_State[1] = RECEIVE_STATE_DONE;
        }
        m_State.Reset(RECEIVE_STATE_IDLE);
        return RECEIVE_COMPLETE;
    }

    uint32_t Reset()
    {
        m_State.Reset(RECEIVE_STATE_IDLE);
        return 0;
    }

    uint32_t ReceiveHeader(Transfer* pTransfer, uint32_t dwTimeout)
    {
        if (m_dwUsed == m_dwHeaderLength)
            m_dwUsed = 0; // a header completed earlier but not consumed
        const uint64_t qwMissing = static_cast<uint64_t>(m_dwHeaderLength) - m_dwUsed;
        if (m_dwUsed > m_dwHeaderLength || m_dwUsed > m_dwCapacity || qwMissing > m_dwCapacity - m_dwUsed) {
            ::ZEP_System::Trace("[Brannock] ReceiveHeader:%d Used:%d Length:%d Disconnect.\n",
                                PacketReceiverDetail::PrintedCount(qwMissing), static_cast<int>(m_dwUsed),
                                static_cast<int>(m_dwCapacity));
            m_dwUsed = 0;
            return RECEIVE_DISCONNECT;
        }
        uint32_t dwCount = static_cast<uint32_t>(qwMissing);
        if (pTransfer->Receive(m_pBuffer->GetData() + m_dwUsed, &dwCount, static_cast<int32_t>(dwTimeout), 0) != 0 ||
            dwCount == 0 || dwCount > qwMissing)
            return RECEIVE_DISCONNECT;
        m_dwUsed += dwCount;
        return m_dwUsed < m_dwHeaderLength ? RECEIVE_MORE : RECEIVE_COMPLETE;
    }

    uint32_t DecodeHeader()
    {
        if (m_dwUsed == 0)
            return RECEIVE_DISCONNECT;
        return DecodeHeaderAt(m_pBuffer->GetData(), m_dwUsed);
    }

    uint32_t ReceivePacket(Transfer* pTransfer, uint32_t dwTimeout)
    {
        uint64_t qwBody = 0;
        if (PacketReceiverDetail::BodyLength(*m_pHeader, &qwBody) != 0)
            return RECEIVE_MORE;
        if (qwBody == 0) {
            m_dwUsed = 0; // a header alone is a whole packet
            return RECEIVE_COMPLETE;
        }
        const uint64_t qwTotal = qwBody + m_dwHeaderLength;
        if (qwTotal == m_dwUsed)
            m_dwUsed = 0;
        const uint64_t qwMissing = qwTotal >= m_dwUsed ? qwTotal - m_dwUsed : 0;
        if (qwTotal > m_dwCapacity || m_dwUsed > m_dwCapacity || qwMissing == 0 ||
            qwMissing > static_cast<uint64_t>(m_dwCapacity) - m_dwUsed) {
            ::ZEP_System::Trace("[Brannock] ReceivePacket:%d Used:%d Length:%d Disconnect.\n",
                                PacketReceiverDetail::PrintedCount(qwMissing), static_cast<int>(m_dwUsed),
                                static_cast<int>(m_dwCapacity));
            m_dwUsed = 0;
            return RECEIVE_DISCONNECT;
        }
        uint32_t dwCount = static_cast<uint32_t>(qwMissing);
        if (pTransfer->Receive(m_pBuffer->GetData() + m_dwUsed, &dwCount, static_cast<int32_t>(dwTimeout), 0) != 0 ||
            dwCount == 0 || dwCount > qwMissing)
            return RECEIVE_DISCONNECT;
        m_dwUsed += dwCount;
        if (m_dwUsed < qwTotal)
            return RECEIVE_MORE;
        m_dwUsed = 0;
        return RECEIVE_COMPLETE;
    }

    // For owners and the console: the bytes of the current packet held so far.
    uint32_t GetUsed() const { return m_dwUsed; }
    uint32_t GetHeaderLength() const { return m_dwHeaderLength; }
    uint32_t GetCapacity() const { return m_dwCapacity; }

protected:
    // Decodes the header object from count bytes at data and checks it (magic, then
    // version; each check logs its own line): 0, or 15 for a bad header.
    uint32_t DecodeHeaderAt(uint8_t* pData, uint32_t dwCount)
    {
        if (m_pSerializer->Initialize(1, pData, dwCount) == 0) {
            m_pSerializer->Decode(*m_pHeader);
            m_pSerializer->Clean();
        }
        if (m_pHeader->CheckMagic() != 0)
            return RECEIVE_DISCONNECT;
        if (m_pHeader->CheckVersion() != 0)
            return RECEIVE_DISCONNECT;
        return 0;
    }
    bool IsSetUp() const { return m_pBuffer != nullptr && m_pHeader != nullptr && m_pSerializer != nullptr; }
    Buffer* GetBuffer() const { return m_pBuffer; }
    Header* GetHeader() const { return m_pHeader; }

private:
    uint32_t m_dwHeaderLength;
    uint32_t m_dwCapacity;
    uint32_t m_dwUsed;
    TStatusMachine<eReceivePacketState, 2> m_State;
    Buffer* m_pBuffer;
    Header* m_pHeader;
    Serializer* m_pSerializer;
};

} // namespace ZEP_CommonKit
