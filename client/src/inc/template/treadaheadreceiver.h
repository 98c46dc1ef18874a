// Cuts whole packets out of the byte stream of a media connection, reading ahead: one
// read brings what the socket holds (up to a window past the current packet), and one
// wake-up hands on every whole packet those bytes contain before its owner waits again.
//
// Each packet is handed on whole, in order and one at a time, at the start of the
// owner's buffer: a packet that lies further in is moved there first. The bytes behind
// it never overlap its new place, so nothing read ahead is lost, and a packet already at
// the start is not moved at all. Nothing is allocated; the checks and their log lines
// are those of the framed packet receiver: a header is decoded and checked (magic, then
// version) only once it is whole, and a packet larger than the buffer ends the
// connection.
//
// Parameters:
//   Transfer   ReceiveAvailable(void* place, uint32_t* length in/out): 0 with the count
//              (0 when the peer closed), 1 on a failed read, 2 when nothing is waiting
//   Buffer     GetData(), GetSize()
//   Header     GetSize(uint32_t*), CheckMagic(), CheckVersion(), GetLength(...)
//   Serializer Initialize(mode, buffer, size), Decode(header), Clean()
#pragma once
#include <cstdint>
#include <cstring>

#include "template/tpacketreceiver.h"
#include "trace.h"

namespace ZEP_CommonKit {

template <class Transfer, class Buffer, class Header, class Serializer>
class TReadAheadReceiver {
public:
    enum : uint32_t {
        RECEIVE_COMPLETE = 0,
        RECEIVE_MORE = 1,
        RECEIVE_DISCONNECT = 15,
    };
    // How far a read reaches past what the current packet still needs: enough for many
    // small packets per read, small enough to keep the part of the buffer in use warm.
    // Past a large packet a read takes only what that packet still needs, so the bytes
    // of large packets land in place and are never moved.
    enum : uint32_t { READ_AHEAD = 65536, LARGE_PACKET = 16384 };

    TReadAheadReceiver() { Initialize(); }
    TReadAheadReceiver(const TReadAheadReceiver&) = delete;
    TReadAheadReceiver& operator=(const TReadAheadReceiver&) = delete;

    uint32_t Initialize()
    {
        m_dwHeaderLength = 0;
        m_dwCapacity = 0;
        m_dwBegin = 0;
        m_dwEnd = 0;
        m_pBuffer = nullptr;
        m_pHeader = nullptr;
        m_pSerializer = nullptr;
        return 0;
    }

    uint32_t SetBuffer(Buffer* pBuffer)
    {
        if (pBuffer == nullptr || pBuffer->GetData() == nullptr || pBuffer->GetSize() == 0) {
            KST_FAILED();
            return 1;
        }
        m_pBuffer = pBuffer;
        m_dwCapacity = pBuffer->GetSize();
        m_dwBegin = 0;
        m_dwEnd = 0;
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

    // One wake-up. Every whole packet goes to deliver() (the packet at the buffer's start,
    // the header object holding its header) until the socket holds no more: 1, wait until
    // it is readable again. 15: the connection is closed or broken, a header is bad or a
    // packet does not fit; the packets before it have been handed on. A nonzero answer of
    // deliver() ends the wake-up at once (1); the bytes not handed on are kept.
    template <class Deliver>
    uint32_t Drain(Transfer* pTransfer, Deliver&& deliver)
    {
        if (pTransfer == nullptr || m_pBuffer == nullptr || m_pHeader == nullptr || m_pSerializer == nullptr) {
            KST_FAILED();
            return RECEIVE_DISCONNECT;
        }
        uint8_t* pData = m_pBuffer->GetData();
        bool bDrained = false;
        for (;;) {
            uint64_t qwTotal = 0;
            uint32_t result = RECEIVE_COMPLETE;
            while ((result = NextPacket(pData, &qwTotal)) == RECEIVE_COMPLETE) {
                const uint32_t dwTotal = static_cast<uint32_t>(qwTotal);
                if (m_dwBegin != 0)
                    std::memmove(pData, pData + m_dwBegin, dwTotal);
                m_dwBegin += dwTotal;
                if (m_dwBegin == m_dwEnd)
                    m_dwBegin = m_dwEnd = 0; // the next read starts at the beginning again
                if (deliver() != 0)
                    return RECEIVE_MORE;
            }
            if (result != RECEIVE_MORE) {
                Discard();
                return RECEIVE_DISCONNECT;
            }
            // The part of a packet held so far moves to the start, where it completes.
            const uint32_t dwHeld = m_dwEnd - m_dwBegin;
            if (m_dwBegin != 0) {
                std::memmove(pData, pData + m_dwBegin, dwHeld);
                m_dwBegin = 0;
                m_dwEnd = dwHeld;
            }
            if (bDrained)
                return RECEIVE_MORE; // the last read emptied the socket
            const uint64_t qwNeeded = qwTotal > dwHeld ? qwTotal - dwHeld : 0;
            const uint64_t qwAhead = qwNeeded + (qwTotal >= LARGE_PACKET ? 0u : static_cast<uint32_t>(READ_AHEAD));
            const uint64_t qwRoom = static_cast<uint64_t>(m_dwCapacity) - m_dwEnd;
            const uint64_t qwWanted = qwAhead < qwRoom ? qwAhead : qwRoom;
            if (qwWanted == 0 || m_dwHeaderLength > m_dwCapacity) {
                ::ZEP_System::Trace("[Brannock] ReceiveHeader:%d Used:%d Length:%d Disconnect.\n",
                                    PacketReceiverDetail::PrintedCount(m_dwHeaderLength), static_cast<int>(dwHeld),
                                    static_cast<int>(m_dwCapacity));
                Discard();
                return RECEIVE_DISCONNECT;
            }
            uint32_t dwCount = static_cast<uint32_t>(qwWanted);
            const uint32_t read = pTransfer->ReceiveAvailable(pData + m_dwEnd, &dwCount);
            if (read == 2)
                return RECEIVE_MORE;
            if (read != 0 || dwCount == 0 || dwCount > qwWanted) {
                Discard();
                return RECEIVE_DISCONNECT;
            }
            m_dwEnd += dwCount;
            bDrained = dwCount < qwWanted;
        }
    }

    // Forgets the bytes read ahead (a connection given up).
    void Discard()
    {
        m_dwBegin = 0;
        m_dwEnd = 0;
    }

    // Bytes read but not handed on yet.
    uint32_t GetHeld() const { return m_dwEnd - m_dwBegin; }
    uint32_t GetHeaderLength() const { return m_dwHeaderLength; }
    uint32_t GetCapacity() const { return m_dwCapacity; }

private:
    // 0: a whole packet of *pqwTotal bytes starts at the held bytes; 1: more bytes are
    // needed (*pqwTotal the packet's size once its header is whole, else 0); 15: a bad
    // header or a packet larger than the buffer.
    uint32_t NextPacket(uint8_t* pData, uint64_t* pqwTotal)
    {
        *pqwTotal = 0;
        const uint32_t dwHeld = m_dwEnd - m_dwBegin;
        if (dwHeld < m_dwHeaderLength)
            return RECEIVE_MORE;
        if (m_pSerializer->Initialize(1, pData + m_dwBegin, dwHeld) == 0) {
            m_pSerializer->Decode(*m_pHeader);
            m_pSerializer->Clean();
        }
        if (m_pHeader->CheckMagic() != 0)
            return RECEIVE_DISCONNECT;
        if (m_pHeader->CheckVersion() != 0)
            return RECEIVE_DISCONNECT;
        uint64_t qwBody = 0;
        if (PacketReceiverDetail::BodyLength(*m_pHeader, &qwBody) != 0) {
            KST_FAILED();
            return RECEIVE_DISCONNECT;
        }
        const uint64_t qwTotal = qwBody + m_dwHeaderLength;
        if (qwTotal > m_dwCapacity) {
            // The counts of the framed receiver at this point: the bytes missing after
            // the header, the header held, the buffer's size.
            ::ZEP_System::Trace("[Brannock] ReceivePacket:%d Used:%d Length:%d Disconnect.\n",
                                PacketReceiverDetail::PrintedCount(qwBody), static_cast<int>(m_dwHeaderLength),
                                static_cast<int>(m_dwCapacity));
            return RECEIVE_DISCONNECT;
        }
        *pqwTotal = qwTotal;
        return dwHeld >= qwTotal ? RECEIVE_COMPLETE : RECEIVE_MORE;
    }

    uint32_t m_dwHeaderLength;
    uint32_t m_dwCapacity;
    uint32_t m_dwBegin; // the held bytes: [begin, end) of the buffer
    uint32_t m_dwEnd;
    Buffer* m_pBuffer;
    Header* m_pHeader;
    Serializer* m_pSerializer;
};

} // namespace ZEP_CommonKit
