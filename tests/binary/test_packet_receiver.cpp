// The framed packet receiver over an in-memory stand-in transfer: streams cut at
// arbitrary points, the one-read-per-phase rule, refused headers, oversize bodies and
// lengths whose sum wraps 32 bits, with both the command and the media header.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "binary_support.h"
#include "buffer.h"
#include "mediapacketheader.h"
#include "packetheader.h"
#include "serializebinary/serializebinary.h"
#include "template/tpacketreceiver.h"

using namespace binarytest;

namespace {

// Bytes as a socket would hand them out: a read never crosses an arrival boundary, and
// the end of the stream reads as 0 bytes (the peer closed).
class CStandInTransfer {
public:
    CStandInTransfer(const Bytes& stream, std::set<size_t> cuts) : m_Stream(stream), m_Cuts(std::move(cuts)) {}

    uint32_t Receive(void* pBuffer, uint32_t* pdwLength, int32_t iTimeout, uint8_t byFlag)
    {
        ++m_dwReads;
        m_Requests.push_back(*pdwLength);
        if (m_bFail)
            return 1;
        size_t end = m_Stream.size();
        auto next = m_Cuts.upper_bound(m_Position);
        if (next != m_Cuts.end())
            end = std::min(end, *next);
        const size_t n = std::min<size_t>(*pdwLength, end - m_Position);
        std::copy(m_Stream.begin() + m_Position, m_Stream.begin() + m_Position + n, static_cast<uint8_t*>(pBuffer));
        m_Position += n;
        *pdwLength = static_cast<uint32_t>(n);
        return 0;
    }

    Bytes m_Stream;
    std::set<size_t> m_Cuts;
    size_t m_Position = 0;
    uint32_t m_dwReads = 0;
    std::vector<uint32_t> m_Requests;
    bool m_bFail = false;
};

template <typename Header>
struct Fixture {
    typedef ZEP_CommonKit::TPacketReceiver<CStandInTransfer, ZEP_CommonKit::CBuffer, Header,
                                           ZEP_SerializeObject::CSerializeBinary>
        Receiver;
    ZEP_CommonKit::CBuffer buffer;
    Header header;
    ZEP_SerializeObject::CSerializeBinary archive;
    Receiver receiver;

    explicit Fixture(uint32_t capacity)
    {
        EXPECT_EQ(0u, buffer.Create(capacity));
        EXPECT_EQ(0u, receiver.SetBuffer(&buffer));
        EXPECT_EQ(0u, receiver.SetHeader(&header));
        EXPECT_EQ(0u, receiver.SetSerialize(&archive));
    }
    ~Fixture() { buffer.Destroy(); }

    // Drives the receiver to the end of the stream; every whole packet is copied out.
    // Returns the last result (15 at the end of the stream).
    uint32_t Drain(CStandInTransfer& transfer, std::vector<Bytes>& packets, size_t stepLimit = 100000)
    {
        for (size_t step = 0; step < stepLimit; ++step) {
            const uint32_t result = receiver.Receive(&transfer, 0xFFFFFFFFu);
            if (result == 15)
                return result;
            if (result == 0) {
                uint64_t body = 0;
                uint32_t headerLength = 0;
                header.GetSize(&headerLength);
                ZEP_CommonKit::PacketReceiverDetail::BodyLength(header, &body);
                packets.emplace_back(buffer.GetData(), buffer.GetData() + headerLength + body);
            } else {
                EXPECT_EQ(1u, result);
            }
        }
        ADD_FAILURE() << "step limit reached";
        return 1;
    }
};

Bytes Concat(const std::vector<Bytes>& packets)
{
    Bytes all;
    for (const Bytes& p : packets)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::vector<Bytes> MediaStream()
{
    return {MediaPacket(0, 0, 1), MediaPacket(12, 100, 2), MediaPacket(0, 1, 3), MediaPacket(300, 0, 4),
            MediaPacket(1, 4000, 5), MediaPacket(0, 0, 6)};
}

std::vector<Bytes> CommandStream()
{
    std::vector<Bytes> packets;
    for (uint32_t i = 0; i < 6; ++i) {
        Bytes body(i * 37 % 200, static_cast<uint8_t>('a' + i));
        packets.push_back(CommandPacket(i + 1, i == 2 ? 1 : 0, i == 2 ? Bytes() : body));
    }
    return packets;
}

template <typename Header>
void CheckRandomSplits(const std::vector<Bytes>& packets, unsigned seed)
{
    const Bytes stream = Concat(packets);
    std::mt19937 random(seed);
    for (int round = 0; round < 60; ++round) {
        std::set<size_t> cuts;
        const int count = round % 3 == 0 ? static_cast<int>(stream.size()) : static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i)
            cuts.insert(round % 3 == 0 ? static_cast<size_t>(i) : random() % stream.size());
        CStandInTransfer transfer(stream, cuts);
        Fixture<Header> f(65536);
        std::vector<Bytes> received;
        EXPECT_EQ(15u, f.Drain(transfer, received));
        ASSERT_EQ(packets.size(), received.size()) << "round " << round;
        for (size_t i = 0; i < packets.size(); ++i)
            EXPECT_EQ(packets[i], received[i]) << "round " << round << " packet " << i;
        EXPECT_EQ(stream.size(), transfer.m_Position);
    }
}

TEST(PacketReceiver, StreamsSplitAtArbitraryPointsYieldEveryPacketWholeAndInOrder)
{
    CheckRandomSplits<ZEP_NWCommunicationEngine::CMediaPacketHeader>(MediaStream(), 11);
    CheckRandomSplits<ZEP_NWCommunicationEngine::CPacketHeader>(CommandStream(), 12);
}

TEST(PacketReceiver, OneReadPerPhaseNeverTakesBytesOfTheNextPacket)
{
    // A header and its 100-byte body waiting together, then the next header.
    const Bytes first = CommandPacket(5, 0, Bytes(100, 'x'));
    Bytes stream = first;
    const Bytes second = CommandPacket(6, 0, Bytes());
    stream.insert(stream.end(), second.begin(), second.end());
    CStandInTransfer transfer(stream, {});
    Fixture<ZEP_NWCommunicationEngine::CPacketHeader> f(524288);
    EXPECT_EQ(0u, f.receiver.Receive(&transfer, 0xFFFFFFFFu));
    ASSERT_EQ(2u, transfer.m_Requests.size());
    EXPECT_EQ(36u, transfer.m_Requests[0]);
    EXPECT_EQ(100u, transfer.m_Requests[1]);
    EXPECT_EQ(first.size(), transfer.m_Position);
    uint32_t serial = 0;
    f.header.GetSerial(&serial);
    EXPECT_EQ(5u, serial);
    EXPECT_EQ(Hex(first), Hex(f.buffer.GetData(), first.size()));
    // The header-only packet is whole as soon as its 36 bytes are in: one read.
    EXPECT_EQ(0u, f.receiver.Receive(&transfer, 0xFFFFFFFFu));
    EXPECT_EQ(3u, transfer.m_dwReads);

    // A 36-byte header arriving as 10 + 26 bytes.
    CStandInTransfer trickle(second, {10});
    EXPECT_EQ(1u, f.receiver.Receive(&trickle, 0xFFFFFFFFu));
    EXPECT_EQ(0u, f.receiver.Receive(&trickle, 0xFFFFFFFFu));
    EXPECT_EQ((std::vector<uint32_t>{36, 26}), trickle.m_Requests);

    // A media header one byte per read: 31 steps of 1, then the header-only packet.
    Fixture<ZEP_NWCommunicationEngine::CMediaPacketHeader> m(1048576);
    std::set<size_t> every;
    for (size_t i = 1; i < 32; ++i)
        every.insert(i);
    CStandInTransfer bytewise(MediaHeader(0, 0), every);
    for (int i = 0; i < 31; ++i)
        ASSERT_EQ(1u, m.receiver.Receive(&bytewise, 0xFFFFFFFFu)) << i;
    EXPECT_EQ(0u, m.receiver.Receive(&bytewise, 0xFFFFFFFFu));
    EXPECT_EQ(32u, bytewise.m_dwReads);
}

TEST(PacketReceiver, BodyLimitsAndLengthsThatWrap32Bits)
{
    struct Case {
        uint32_t depict, data;
        uint32_t expected; // result of the first step
        bool overflowLine;
    } const cases[] = {
        {0, 1048544, 1, false},           // largest body that fits 1 MiB
        {1048544, 0, 1, false},
        {0, 1048545, 15, true},           // one byte too many
        {524288, 524257, 15, true},
        {0x80000000u, 0x80000010u, 15, true}, // sums to 0x10 in 32 bits
        {0xFFFFFFFFu, 0x00000021u, 15, true}, // sums to 0x20 in 32 bits
        {0xFFFFFFFFu, 0xFFFFFFFFu, 15, true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        Fixture<ZEP_NWCommunicationEngine::CMediaPacketHeader> f(1048576);
        Bytes stream = MediaHeader(c.depict, c.data);
        stream.resize(stream.size() + 64, 0x5A); // some body bytes, never a whole oversize body
        CStandInTransfer transfer(stream, {32, 40});
        // The header and, in the same step, the first body read (or the refusal).
        EXPECT_EQ(c.expected, f.receiver.Receive(&transfer, 0xFFFFFFFFu)) << c.depict << "+" << c.data;
        EXPECT_EQ(c.overflowLine ? 1u : 0u,
                  log.Count({"[Brannock] ReceivePacket:", " Used:32 Length:1048576 Disconnect.\n"}));
        if (c.overflowLine) {
            EXPECT_EQ(32u, transfer.m_Position); // nothing of the body was read
        }
    }

    // The command instance: 524,252 body bytes fit a 524,288-byte buffer, 524,253 do not.
    for (uint32_t length : {524252u, 524253u}) {
        LogCapture log;
        Fixture<ZEP_NWCommunicationEngine::CPacketHeader> f(524288);
        Bytes stream = CommandPacket(1, 0, Bytes());
        stream[16] = static_cast<uint8_t>(length >> 24);
        stream[17] = static_cast<uint8_t>(length >> 16);
        stream[18] = static_cast<uint8_t>(length >> 8);
        stream[19] = static_cast<uint8_t>(length);
        stream.resize(stream.size() + length, 'b');
        CStandInTransfer transfer(stream, {});
        std::vector<Bytes> packets;
        EXPECT_EQ(15u, f.Drain(transfer, packets));
        EXPECT_EQ(length == 524252u ? 1u : 0u, packets.size());
        EXPECT_EQ(length == 524252u ? 0u : 1u,
                  log.Count({"[Brannock] ReceivePacket:524253 Used:36 Length:524288 Disconnect.\n"}));
    }
}

TEST(PacketReceiver, BadHeadersAreRefusedAndTheNextStepStartsAFreshHeader)
{
    struct Case {
        uint32_t magic, version;
        const char* line;
    } const cases[] = {
        {0x05011154, 0x1001, "Magic = 83956048 Remote Magic = 83956052"},
        {0x05011150, 0x1003, "Version = 4097 Version2 = 4098 Remote Version = 4099"},
        {0, 0, "Magic = 83956048 Remote Magic = 0"}, // both wrong: only the magic line
    };
    for (const Case& c : cases) {
        LogCapture log;
        Fixture<ZEP_NWCommunicationEngine::CMediaPacketHeader> f(4096);
        const Bytes good = MediaPacket(3, 5, 9);
        Bytes stream = MediaHeader(3, 5, c.magic, c.version);
        stream.insert(stream.end(), good.begin(), good.end());
        CStandInTransfer transfer(stream, {32});
        EXPECT_EQ(15u, f.receiver.Receive(&transfer, 0xFFFFFFFFu));
        EXPECT_EQ(1u, log.Count({c.line}));
        EXPECT_EQ(1u, log.Lines().size());
        // The receiver goes on with a fresh header (its owner would have disconnected).
        EXPECT_EQ(0u, f.receiver.Receive(&transfer, 0xFFFFFFFFu));
        EXPECT_EQ(Hex(good), Hex(f.buffer.GetData(), good.size()));
    }
}

TEST(PacketReceiver, ClosedOrBrokenConnectionsEndWith15)
{
    const Bytes packet = MediaPacket(10, 90, 3);
    // Closed before anything, in the header, in the body.
    for (size_t keep : {size_t(0), size_t(20), size_t(32), size_t(77)}) {
        Fixture<ZEP_NWCommunicationEngine::CMediaPacketHeader> f(4096);
        CStandInTransfer transfer(Bytes(packet.begin(), packet.begin() + keep), {});
        std::vector<Bytes> packets;
        EXPECT_EQ(15u, f.Drain(transfer, packets)) << keep;
        EXPECT_TRUE(packets.empty());
    }
    // A read error.
    Fixture<ZEP_NWCommunicationEngine::CMediaPacketHeader> f(4096);
    CStandInTransfer transfer(packet, {32, 50});
    EXPECT_EQ(1u, f.receiver.Receive(&transfer, 0xFFFFFFFFu));
    transfer.m_bFail = true;
    EXPECT_EQ(15u, f.receiver.Receive(&transfer, 0xFFFFFFFFu));
}

TEST(PacketReceiver, SettersRefuseWhatCannotBeUsed)
{
    LogCapture log;
    typedef Fixture<ZEP_NWCommunicationEngine::CMediaPacketHeader>::Receiver Receiver;
    Receiver receiver;
    ZEP_CommonKit::CBuffer empty;
    EXPECT_EQ(1u, receiver.SetBuffer(nullptr));
    EXPECT_EQ(1u, receiver.SetBuffer(&empty));
    EXPECT_EQ(1u, receiver.SetHeader(nullptr));
    EXPECT_EQ(1u, receiver.SetSerialize(nullptr));
    EXPECT_EQ(4u, log.Count({"[Velmarkit] client/src/inc/template/tpacketreceiver.h ZEP_CommonKit::TPacketReceiver<",
                             " Failed.\n"}));
    // Not set up: a step refuses instead of touching null pointers.
    CStandInTransfer transfer(MediaHeader(0, 0), {});
    EXPECT_EQ(15u, receiver.Receive(&transfer, 0xFFFFFFFFu));
    EXPECT_EQ(0u, transfer.m_dwReads);

    // A buffer smaller than the header.
    Fixture<ZEP_NWCommunicationEngine::CMediaPacketHeader> f(16);
    LogCapture again;
    EXPECT_EQ(15u, f.receiver.Receive(&transfer, 0xFFFFFFFFu));
    EXPECT_EQ(1u, again.Count({"[Brannock] ReceiveHeader:32 Used:0 Length:16 Disconnect.\n"}));
}

} // namespace
