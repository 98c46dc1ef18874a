// The read-ahead receiver of the media connections over an in-memory stand-in socket:
// packets coalesced in one read and split across reads at every offset arrive whole, in
// order, at the start of the buffer; a bad header inside bytes read ahead ends the
// connection with the same packets handed on and the same log lines as the framed
// receiver; and over a real socket, thousands of small packets sent at once arrive whole.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "binary_support.h"
#include "buffer.h"
#include "mediapacketheader.h"
#include "serializebinary/serializebinary.h"
#include "template/tpacketreceiver.h"
#include "template/treadaheadreceiver.h"
#include "transfersessiontcp.h"

using namespace binarytest;

namespace {

// Bytes as a socket hands them out: they come in arrivals, a read never crosses the end
// of what has arrived, nothing waiting reads as 2, and after Close the end of the
// stream reads as 0 bytes. Serves the framed receiver (Receive) as well.
class CStandInSocket {
public:
    void Arrive(const uint8_t* p, size_t n) { m_Waiting.insert(m_Waiting.end(), p, p + n); }
    void Arrive(const Bytes& b) { Arrive(b.data(), b.size()); }
    void Close() { m_bClosed = true; }
    void Reset()
    {
        m_Waiting.clear();
        m_Position = 0;
        m_Requests.clear();
        m_bClosed = false;
    }

    uint32_t ReceiveAvailable(void* pBuffer, uint32_t* pdwLength)
    {
        m_Requests.push_back(*pdwLength);
        if (Empty())
            return m_bClosed ? (*pdwLength = 0, 0u) : 2u;
        const size_t n = std::min<size_t>(*pdwLength, m_Waiting.size() - m_Position);
        std::memcpy(pBuffer, m_Waiting.data() + m_Position, n);
        m_Position += n;
        *pdwLength = static_cast<uint32_t>(n);
        return 0;
    }
    // The framed receiver's blocking read (it is called only with bytes waiting or closed).
    uint32_t Receive(void* pBuffer, uint32_t* pdwLength, int32_t, uint8_t)
    {
        const uint32_t r = ReceiveAvailable(pBuffer, pdwLength);
        return r == 2 ? 1 : r;
    }
    bool Empty() const { return m_Position == m_Waiting.size(); }

    Bytes m_Waiting;
    size_t m_Position = 0;
    std::vector<uint32_t> m_Requests;
    bool m_bClosed = false;
};

typedef ZEP_NWCommunicationEngine::CMediaPacketHeader Header;
typedef ZEP_CommonKit::TReadAheadReceiver<CStandInSocket, ZEP_CommonKit::CBuffer, Header,
                                          ZEP_SerializeObject::CSerializeBinary>
    ReadAhead;
typedef ZEP_CommonKit::TPacketReceiver<CStandInSocket, ZEP_CommonKit::CBuffer, Header,
                                       ZEP_SerializeObject::CSerializeBinary>
    Framed;

template <typename Receiver>
struct Fixture {
    explicit Fixture(uint32_t capacity)
    {
        EXPECT_EQ(0u, buffer.Create(capacity));
        EXPECT_EQ(0u, receiver.SetBuffer(&buffer));
        EXPECT_EQ(0u, receiver.SetHeader(&header));
        EXPECT_EQ(0u, receiver.SetSerialize(&archive));
    }
    ~Fixture() { buffer.Destroy(); }
    // As new, over the same buffer.
    void Reset()
    {
        EXPECT_EQ(0u, receiver.SetBuffer(&buffer));
        socket.Reset();
        packets.clear();
    }
    // The packet at the buffer's start, its length from the decoded header.
    void Take()
    {
        uint64_t body = 0;
        ZEP_CommonKit::PacketReceiverDetail::BodyLength(header, &body);
        ASSERT_LE(32 + body, buffer.GetSize());
        packets.emplace_back(buffer.GetData(), buffer.GetData() + 32 + body);
    }
    ZEP_CommonKit::CBuffer buffer;
    Header header;
    ZEP_SerializeObject::CSerializeBinary archive;
    Receiver receiver;
    CStandInSocket socket;
    std::vector<Bytes> packets;
};

// One wake-up of the read-ahead receiver: every whole packet taken.
uint32_t Wake(Fixture<ReadAhead>& f)
{
    return f.receiver.Drain(&f.socket, [&f]() -> uint32_t {
        f.Take();
        return 0;
    });
}

// The framed receiver stepped until the socket is empty (or the connection ends).
uint32_t Wake(Fixture<Framed>& f)
{
    uint32_t result = 1;
    while (!f.socket.Empty() || f.socket.m_bClosed) {
        result = f.receiver.Receive(&f.socket, 0xFFFFFFFFu);
        if (result == 0)
            f.Take();
        else if (result == 15)
            return result;
    }
    return result;
}

Bytes Join(const std::vector<Bytes>& packets)
{
    Bytes out;
    for (const Bytes& p : packets)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Small packets of a recorder's stream (a header alone, audio blocks, P-frames) and one
// large enough to be read in place.
std::vector<Bytes> MixedPackets()
{
    return {MediaPacket(0, 0, 1),   MediaPacket(4, 0, 2),    MediaPacket(44, 320, 3), MediaPacket(48, 1024, 4),
            MediaPacket(0, 1, 5),   MediaPacket(48, 17000, 6), MediaPacket(44, 320, 7), MediaPacket(48, 2900, 8),
            MediaPacket(44, 320, 9)};
}

TEST(ReadAheadReceiver, PacketsCoalescedOrSplitAtEveryOffsetArriveWholeInOrder)
{
    const std::vector<Bytes> packets = MixedPackets();
    const Bytes stream = Join(packets);
    // A buffer the largest packet just fits, and the media connections' own.
    for (uint32_t capacity : {32u + 48u + 17000u, 1048576u}) {
        SCOPED_TRACE(capacity);
        Fixture<ReadAhead> f(capacity);
        for (size_t cut = 0; cut <= stream.size(); ++cut) {
            f.Reset();
            f.socket.Arrive(stream.data(), cut);
            ASSERT_EQ(1u, Wake(f)) << "cut " << cut;
            f.socket.Arrive(stream.data() + cut, stream.size() - cut);
            ASSERT_EQ(1u, Wake(f)) << "cut " << cut;
            EXPECT_EQ(0u, f.receiver.GetHeld());
            f.socket.Close();
            ASSERT_EQ(15u, Wake(f));
            ASSERT_EQ(packets.size(), f.packets.size()) << "cut " << cut;
            for (size_t i = 0; i < packets.size(); ++i)
                ASSERT_TRUE(packets[i] == f.packets[i]) << "cut " << cut << " packet " << i;
            for (uint32_t request : f.socket.m_Requests)
                ASSERT_LE(request, capacity);
        }
    }
}

TEST(ReadAheadReceiver, ByteByByteAndThreeWayCutsArriveWholeInOrder)
{
    const std::vector<Bytes> packets = MixedPackets();
    const Bytes stream = Join(packets);
    {
        Fixture<ReadAhead> f(1048576);
        for (uint8_t byte : stream) {
            f.socket.Arrive(&byte, 1);
            ASSERT_EQ(1u, Wake(f));
        }
        ASSERT_EQ(packets.size(), f.packets.size());
        for (size_t i = 0; i < packets.size(); ++i)
            EXPECT_TRUE(packets[i] == f.packets[i]) << i;
    }
    std::mt19937 random(11);
    Fixture<ReadAhead> f(32 + 48 + 17000);
    for (int round = 0; round < 300; ++round) {
        size_t a = random() % (stream.size() + 1), b = random() % (stream.size() + 1);
        if (a > b)
            std::swap(a, b);
        f.Reset();
        for (auto piece : {std::make_pair<size_t, size_t>(0, size_t(a)), std::make_pair(a, b),
                           std::make_pair(b, stream.size())}) {
            f.socket.Arrive(stream.data() + piece.first, piece.second - piece.first);
            ASSERT_EQ(1u, Wake(f));
        }
        ASSERT_EQ(packets.size(), f.packets.size()) << a << " " << b;
        for (size_t i = 0; i < packets.size(); ++i)
            ASSERT_TRUE(packets[i] == f.packets[i]) << a << " " << b << " packet " << i;
    }
}

TEST(ReadAheadReceiver, DeliveryRefusedKeepsTheRestForTheNextWakeUp)
{
    const std::vector<Bytes> packets = MixedPackets();
    Fixture<ReadAhead> f(1048576);
    f.socket.Arrive(Join(packets));
    // The owner stops the wake-up after each packet: the bytes read ahead stay.
    size_t wakes = 0;
    while (f.packets.size() < packets.size() && wakes++ < 2 * packets.size()) {
        EXPECT_EQ(1u, f.receiver.Drain(&f.socket, [&f]() -> uint32_t {
            f.Take();
            return 1;
        }));
    }
    ASSERT_EQ(packets.size(), f.packets.size());
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_TRUE(packets[i] == f.packets[i]) << i;
    EXPECT_EQ(1u, Wake(f));
}

// Three good packets, a bad header, then bytes that must never be handed on, all read
// in one go: the read-ahead receiver hands on what the framed receiver hands on, ends
// the connection and logs the same lines.
TEST(ReadAheadReceiver, BadHeaderInsideReadAheadBytesEndsTheConnectionAsBefore)
{
    struct Case {
        const char* name;
        Bytes header;
        const char* line;
    } const cases[] = {
        {"magic", MediaHeader(4, 4, 0x05011154), "Magic = 83956048 Remote Magic = 83956052"},
        {"version", MediaHeader(0, 0, 0x05011150, 0x1003), "Version = 4097 Version2 = 4098 Remote Version = 4099"},
        {"too large", MediaHeader(0, 1048545), "[Brannock] ReceivePacket:1048545 Used:32 Length:1048576 Disconnect.\n"},
        {"wrapping", MediaHeader(0x80000000u, 0x80000010u), "[Brannock] ReceivePacket:-1 Used:32 Length:1048576 Disconnect.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> good = {MediaPacket(44, 320, 1), MediaPacket(0, 0, 2), MediaPacket(48, 1024, 3)};
        Bytes stream = Join(good);
        stream.insert(stream.end(), c.header.begin(), c.header.end());
        const Bytes after = Join({MediaPacket(44, 320, 4), MediaPacket(48, 100, 5)});
        stream.insert(stream.end(), after.begin(), after.end());

        std::vector<std::string> lines[2];
        std::vector<Bytes> handed[2];
        {
            LogCapture log;
            Fixture<Framed> f(1048576);
            f.socket.Arrive(stream);
            EXPECT_EQ(15u, Wake(f));
            lines[0] = log.Lines();
            handed[0] = f.packets;
        }
        {
            LogCapture log;
            Fixture<ReadAhead> f(1048576);
            f.socket.Arrive(stream);
            EXPECT_EQ(15u, Wake(f));
            EXPECT_EQ(0u, f.receiver.GetHeld()); // the rest is dropped with the connection
            lines[1] = log.Lines();
            handed[1] = f.packets;
        }
        EXPECT_EQ(good, handed[0]);
        EXPECT_EQ(good, handed[1]);
        EXPECT_EQ(lines[0], lines[1]);
        ASSERT_EQ(1u, lines[1].size());
        EXPECT_NE(std::string::npos, lines[1][0].find(c.line)) << lines[1][0];
    }
}

// ---- over a real socket ------------------------------------------------------------------

bool ConnectedPair(int* library, int* peer)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    *library = fds[0];
    *peer = fds[1];
    return true;
}

class CCollector : public ZEP_System::ISessionAction {
public:
    uint32_t ReceiveConnect(ZEP_System::ITransferSession*) override { return 0; }
    uint32_t Receive(ZEP_System::ITransferSession*, uint8_t* pData, uint32_t dwSize) override
    {
        const uint64_t total = 32ull + ((uint32_t(pData[8]) << 24) | (uint32_t(pData[9]) << 16) |
                                        (uint32_t(pData[10]) << 8) | pData[11]) +
                               ((uint32_t(pData[12]) << 24) | (uint32_t(pData[13]) << 16) |
                                (uint32_t(pData[14]) << 8) | pData[15]);
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bWrongSize |= dwSize != 1048576u || total > dwSize;
        if (total <= dwSize)
            m_Packets.emplace_back(pData, pData + total);
        m_Changed.notify_all();
        return 0;
    }
    uint32_t ReceiveDisconnect(ZEP_System::ITransferSession*) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        ++m_iDisconnects;
        m_Changed.notify_all();
        return 0;
    }
    bool Wait(size_t packets, int disconnects)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] {
            return m_Packets.size() >= packets && m_iDisconnects >= disconnects;
        });
    }
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<Bytes> m_Packets;
    int m_iDisconnects = 0;
    bool m_bWrongSize = false;
};

TEST(ReadAheadTransferSession, ThousandsOfSmallPacketsSentAtOnceArriveWholeThenABadHeaderEndsIt)
{
    LogCapture log;
    int library = -1, peer = -1;
    ASSERT_TRUE(ConnectedPair(&library, &peer));
    std::vector<Bytes> packets;
    for (uint32_t i = 0; i < 3000; ++i)
        packets.push_back(i % 50 == 49 ? MediaPacket(48, 20000 + i, i) : MediaPacket(44, 320 + i % 7, i));
    Bytes stream = Join(packets);
    const Bytes bad = MediaHeader(4, 4, 0x05011154);
    stream.insert(stream.end(), bad.begin(), bad.end());
    stream.resize(stream.size() + 64, 0x5A);

    CCollector collector;
    ZEP_System::CTransferSessionTCP session;
    ASSERT_EQ(0u, session.Start(static_cast<uint32_t>(library), &collector, 1));
    std::thread sender([&] {
        std::mt19937 random(5);
        size_t at = 0;
        while (at < stream.size()) {
            const size_t piece = std::min(stream.size() - at, size_t(1 + random() % 200000));
            const ssize_t n = ::send(peer, stream.data() + at, piece, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            at += static_cast<size_t>(n);
        }
    });
    EXPECT_TRUE(collector.Wait(packets.size(), 1));
    sender.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> guard(collector.m_Lock);
        EXPECT_EQ(1, collector.m_iDisconnects);
        EXPECT_FALSE(collector.m_bWrongSize);
        ASSERT_EQ(packets.size(), collector.m_Packets.size());
        for (size_t i = 0; i < packets.size(); ++i)
            ASSERT_TRUE(packets[i] == collector.m_Packets[i]) << i;
    }
    EXPECT_EQ(1u, log.Count({"Magic = 83956048 Remote Magic = 83956052"}));
    EXPECT_EQ(0u, session.Stop());
    ::close(peer);
}

} // namespace
