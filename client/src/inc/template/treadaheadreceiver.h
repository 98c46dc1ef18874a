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
// connection. An owner may let the buffer grow instead (SetGrowth): then a packet up to
// the limit makes the buffer as large as it needs, and the buffer goes back to its
// small size once what it holds fits there again.
//
// Parameters:
//   Transfer   ReceiveAvailable(void* place, uint32_t* length in/out): 0 with the count
//              (0 when the peer closed), 1 on a failed read, 2 when nothing is waiting
//   Buffer     GetData(), GetSize(); Resize(size, keep) when it may grow
//   Header     GetSize(uint32_t*), CheckMagic(), CheckVersion(), GetLength(...)
//   Serializer Initialize(mode, buffer, size), Decode(header), Clean()
#pragma once
#include <cstdint>
#include <cstring>

#include "template/tpacketreceiver.h"
#include "trace.h"

namespace ZEP_CommonKit {

// Built on the framed receiver, whose setters, header checks and log lines it shares;
// its one-step Receive is not offered.
template <class Transfer, class Buffer, class Header, class Serializer>
class TReadAheadReceiver : private TPacketReceiver<Transfer, Buffer, Header, Serializer> {
    typedef TPacketReceiver<Transfer, Buffer, Header, Serializer> Framing;

public:
    enum : uint32_t {
        RECEIVE_COMPLETE = Framing::RECEIVE_COMPLETE,
        RECEIVE_MORE = Framing::RECEIVE_MORE,
        RECEIVE_DISCONNECT = Framing::RECEIVE_DISCONNECT,
    };
    // How far a read reaches past what the current packet still needs: enough for many
    // small packets per read, small enough to keep the part of the buffer in use warm.
    // Past a large packet a read takes only what that packet still needs, so the bytes
    // of large packets land in place and are never moved; a read for a packet whose
    // header is not in yet asks for as much as the last packet took, so that a stream of
    // large frames of one size costs one read a frame.
    enum : uint32_t { READ_AHEAD = 65536, LARGE_PACKET = 16384 };

    TReadAheadReceiver() : m_dwBegin(0), m_dwEnd(0), m_dwLastTotal(0), m_dwLimit(0), m_dwSmall(0) {}
    TReadAheadReceiver(const TReadAheadReceiver&) = delete;
    TReadAheadReceiver& operator=(const TReadAheadReceiver&) = delete;

    uint32_t Initialize()
    {
        Discard();
        return Framing::Initialize();
    }
    // A buffer set anew holds nothing read ahead.
    uint32_t SetBuffer(Buffer* pBuffer)
    {
        Discard();
        return Framing::SetBuffer(pBuffer);
    }
    // A packet larger than the buffer but of at most dwLimit bytes (header included)
    // makes the buffer that large; after it the buffer returns to dwSmall bytes as soon
    // as the bytes it holds fit. A packet beyond dwLimit ends the connection, logged
    // with dwLimit as the buffer's size. dwLimit 0: the buffer keeps its size.
    uint32_t SetGrowth(uint32_t dwLimit, uint32_t dwSmall)
    {
        m_dwLimit = dwLimit;
        m_dwSmall = dwSmall;
        return 0;
    }
    using Framing::GetCapacity;
    using Framing::GetHeaderLength;
    using Framing::SetHeader;
    using Framing::SetSerialize;

    // One wake-up. Every whole packet goes to deliver() (the packet at the buffer's start,
    // the header object holding its header) until the socket holds no more: 1, wait until
    // it is readable again. 15: the connection is closed or broken, a header is bad or a
    // packet does not fit; the packets before it have been handed on. A nonzero answer of
    // deliver() ends the wake-up at once (1); the bytes not handed on are kept.
    template <class Deliver>
    uint32_t Drain(Transfer* pTransfer, Deliver&& deliver)
    {
        if (pTransfer == nullptr || !Framing::IsSetUp()) {
            KST_FAILED();
            return RECEIVE_DISCONNECT;
        }
        uint8_t* pData = Framing::GetBuffer()->GetData();
        uint32_t dwCapacity = Framing::GetCapacity();
        const uint32_t dwHeaderLength = Framing::GetHeaderLength();
        bool bDrained = false;
        for (;;) {
            uint64_t qwTotal = 0;
            uint32_t result = RECEIVE_COMPLETE;
            while ((result = NextPacket(pData, &qwTotal)) == RECEIVE_COMPLETE) {
                const uint32_t dwTotal = static_cast<uint32_t>(qwTotal);
                m_dwLastTotal = dwTotal;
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
            if (m_dwLimit != 0) {
                // Grown for the packet that is coming in, or back to the small size.
                uint32_t dwWant = dwCapacity;
                if (qwTotal > dwCapacity)
                    dwWant = static_cast<uint32_t>(qwTotal);
                else if (dwCapacity > m_dwSmall && dwHeld <= m_dwSmall && qwTotal <= m_dwSmall)
                    dwWant = m_dwSmall;
                if (dwWant != dwCapacity) {
                    if (Framing::GetBuffer()->Resize(dwWant, dwHeld) != 0 ||
                        Framing::SetBuffer(Framing::GetBuffer()) != 0) {
                        Discard();
                        return RECEIVE_DISCONNECT;
                    }
                    pData = Framing::GetBuffer()->GetData();
                    dwCapacity = Framing::GetCapacity();
                }
            }
            if (bDrained)
                return RECEIVE_MORE; // the last read emptied the socket
            const uint64_t qwNeeded = qwTotal > dwHeld ? qwTotal - dwHeld : 0;
            uint64_t qwAhead = qwNeeded + (qwTotal >= LARGE_PACKET ? 0u : static_cast<uint32_t>(READ_AHEAD));
            if (qwTotal == 0 && m_dwLastTotal > qwAhead)
                qwAhead = m_dwLastTotal;
            const uint64_t qwRoom = static_cast<uint64_t>(dwCapacity) - m_dwEnd;
            const uint64_t qwWanted = qwAhead < qwRoom ? qwAhead : qwRoom;
            if (qwWanted == 0 || dwHeaderLength > dwCapacity) {
                ::ZEP_System::Trace("[Brannock] ReceiveHeader:%d Used:%d Length:%d Disconnect.\n",
                                    PacketReceiverDetail::PrintedCount(dwHeaderLength), static_cast<int>(dwHeld),
                                    static_cast<int>(dwCapacity));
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
        m_dwLastTotal = 0;
    }

    // Bytes read but not handed on yet.
    uint32_t GetHeld() const { return m_dwEnd - m_dwBegin; }

private:
    // 0: a whole packet of *pqwTotal bytes starts at the held bytes; 1: more bytes are
    // needed (*pqwTotal the packet's size once its header is whole, else 0); 15: a bad
    // header or a packet larger than the buffer.
    uint32_t NextPacket(uint8_t* pData, uint64_t* pqwTotal)
    {
        *pqwTotal = 0;
        const uint32_t dwHeaderLength = Framing::GetHeaderLength();
        const uint32_t dwCapacity = m_dwLimit != 0 ? m_dwLimit : Framing::GetCapacity();
        const uint32_t dwHeld = m_dwEnd - m_dwBegin;
        if (dwHeld < dwHeaderLength)
            return RECEIVE_MORE;
        if (Framing::DecodeHeaderAt(pData + m_dwBegin, dwHeld) != 0)
            return RECEIVE_DISCONNECT;
        uint64_t qwBody = 0;
        if (PacketReceiverDetail::BodyLength(*Framing::GetHeader(), &qwBody) != 0) {
            KST_FAILED();
            return RECEIVE_DISCONNECT;
        }
        const uint64_t qwTotal = qwBody + dwHeaderLength;
        if (qwTotal > dwCapacity) {
            // The counts of the framed receiver at this point: the bytes missing after
            // the header, the header held, the buffer's size.
            ::ZEP_System::Trace("[Brannock] ReceivePacket:%d Used:%d Length:%d Disconnect.\n",
                                PacketReceiverDetail::PrintedCount(qwBody), static_cast<int>(dwHeaderLength),
                                static_cast<int>(dwCapacity));
            return RECEIVE_DISCONNECT;
        }
        *pqwTotal = qwTotal;
        return dwHeld >= qwTotal ? RECEIVE_COMPLETE : RECEIVE_MORE;
    }

    uint32_t m_dwBegin; // the held bytes: [begin, end) of the buffer
    uint32_t m_dwEnd;
    uint32_t m_dwLastTotal; // the size of the last packet handed on
    uint32_t m_dwLimit;     // the largest packet the buffer grows for (0: it does not grow)
    uint32_t m_dwSmall;     // the size it returns to
};

} // namespace ZEP_CommonKit
