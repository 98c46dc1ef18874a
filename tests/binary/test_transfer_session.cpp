// The TCP transfer session against a loopback sender thread that writes media packets
// with its own header writer and cuts them at random points: every packet reaches the
// owner whole and in order, and every way of losing the connection reaches it once.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "binary_support.h"
#include "transfersessiontcp.h"

using ZEP_System::CTransferSessionTCP;
using ZEP_System::ISessionAction;
using ZEP_System::ITransferSession;
using namespace binarytest;

namespace {

// Runs one session over a loopback TCP connection: the test writes a prepared byte stream into the
// peer socket, the session cuts it back into packets on its own thread, and a recorder copies what
// it is handed and counts disconnect notices. Tests block on the recorder's condition variable
// until a notice arrives, then compare the recorded packets with those sent. The recorder's mutex
// guards the state shared between the two threads. A session must be started with a connected
// socket before it can send, and it closes that socket when it stops or fails to start.
uint32_t Be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A connected loopback pair: the library's end and the sender's end.
bool ConnectedPair(int* library, int* peer)
{
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return false;
    // Zeroing the address leaves the port at 0, so bind picks a free one; getsockname then writes
    // the real port into the same structure for connect to use.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bool ok = ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(listener, 1) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    int client = ok ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    // Connect can finish before accept is called, because the kernel completes the handshake into
    // the listen backlog. That is why one thread can build both ends.
    ok = ok && client >= 0 && ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    int accepted = ok ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ::close(listener);
    // On failure neither output is written and no descriptor stays open, so callers keep their
    // initial -1.
    if (!ok || accepted < 0) {
        if (client >= 0)
            ::close(client);
        return false;
    }
    *library = accepted;
    *peer = client;
    return true;
}

// The owner: copies each packet out (bounded by the size it is given) and counts the
// disconnect notices.
class CRecorder : public ISessionAction {
public:
    uint32_t ReceiveConnect(ITransferSession*) override { return 0; }
    // Called on the session's thread. A packet's length comes from the two big-endian lengths at
    // offsets 8 and 12 plus the 32-byte header: lengths of 10 and 5000 give 5042. dwSize is
    // recorded before the bounds check, so even a rejected call leaves its size behind.
    uint32_t Receive(ITransferSession* pSession, uint8_t* pData, uint32_t dwSize) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Sizes.push_back(dwSize);
        m_bForeignSession |= pSession != m_pExpected;
        m_bOnTestThread |= std::this_thread::get_id() == m_TestThread;
        // The 64-bit constant widens the sum. In 32 bits, 0x80000000 + 0x80000010 would wrap to 16
        // and slip under the bound.
        const uint64_t total = 32ull + Be32(pData + 8) + Be32(pData + 12);
        if (total > dwSize) {
            m_bOverrun = true;
            return 1;
        }
        m_Packets.emplace_back(pData, pData + total);
        m_Changed.notify_all();
        return 0;
    }
    uint32_t ReceiveDisconnect(ITransferSession* pSession) override
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bForeignSession |= pSession != m_pExpected;
        ++m_iDisconnects;
        m_Changed.notify_all();
        return 0;
    }

    bool WaitDisconnect(int seconds)
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        // The predicate is tested before sleeping, so a notice that came before the wait is not
        // missed, and a spurious wakeup does not end it. Returns false when the time runs out.
        return m_Changed.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_iDisconnects > 0; });
    }
    int Disconnects()
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_iDisconnects;
    }
    std::vector<Bytes> Packets()
    {
        // Returns a copy made under the lock, so the test can walk it while the session thread is
        // still able to append.
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Packets;
    }

    ITransferSession* m_pExpected = nullptr;
    // Taken when the recorder is constructed, which makes the constructing thread the one that
    // callbacks must not run on.
    std::thread::id m_TestThread = std::this_thread::get_id();
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<Bytes> m_Packets;
    std::vector<uint32_t> m_Sizes;
    int m_iDisconnects = 0;
    bool m_bForeignSession = false;
    bool m_bOnTestThread = false;
    bool m_bOverrun = false;
};

// Writes the stream in pieces of random length, pausing now and then so that the
// receiver sees partial headers and bodies. Bounded by the stream's length.
void SendInPieces(int socket, const Bytes& stream, unsigned seed, bool closeAtEnd)
{
    // A fixed seed repeats the same sequence of random draws in every run.
    std::mt19937 random(seed);
    size_t position = 0;
    while (position < stream.size()) {
        // About one piece in four is 1 to 40 bytes long, short enough to split a 32-byte header;
        // the others reach up to 70000 and can span several small packets.
        size_t piece = random() % 4 == 0 ? 1 + random() % 40 : 1 + random() % 70000;
        piece = std::min(piece, stream.size() - position);
        // MSG_NOSIGNAL turns a write to a closed connection into an error return, which ends the
        // loop, where SIGPIPE would kill the test program. A short write is fine, since position
        // advances by what was really sent.
        ssize_t n = ::send(socket, stream.data() + position, piece, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        position += static_cast<size_t>(n);
        if (random() % 8 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (closeAtEnd)
        ::shutdown(socket, SHUT_WR);
}

// Members are destroyed in reverse order, so the session goes before the recorder it calls, and
// the stream outlives the thread object that reads it.
class TransferSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ConnectedPair(&m_iLibrary, &m_iPeer));
        m_Recorder.m_pExpected = &m_Session;
    }
    void TearDown() override
    {
        // Stop comes before join: a sender blocked on a full socket buffer only returns once the
        // session's end is closed. The library's descriptor is not closed here because the session
        // owns it after Start.
        m_Session.Stop();
        if (m_Sender.joinable())
            m_Sender.join();
        if (m_iPeer >= 0)
            ::close(m_iPeer);
    }
    void StartSender(const Bytes& stream, unsigned seed, bool closeAtEnd = false)
    {
        // The copy lives in the fixture because the thread reads it after the caller's vector may
        // have gone.
        m_Stream = stream;
        m_Sender = std::thread([this, seed, closeAtEnd] { SendInPieces(m_iPeer, m_Stream, seed, closeAtEnd); });
    }

    int m_iLibrary = -1;
    int m_iPeer = -1;
    CRecorder m_Recorder;
    CTransferSessionTCP m_Session;
    Bytes m_Stream;
    std::thread m_Sender;
};

TEST_F(TransferSessionTest, PacketsCutAtRandomPointsArriveWholeInOrderThenOneDisconnect)
{
    LogCapture log;
    std::vector<Bytes> packets;
    for (uint32_t i = 0; i < 12; ++i)
        packets.push_back(MediaPacket(i * 17 % 300, (i * 7919) % 65536, i));
    // 1048544 is the 1048576-byte buffer less the 32-byte header, so this packet fills the buffer
    // exactly.
    packets.push_back(MediaPacket(40, 1048544 - 40, 99)); // the largest body
    packets.push_back(MediaPacket(0, 0, 0));              // header only
    packets.push_back(MediaPacket(1048544, 0, 98));
    Bytes stream;
    for (const Bytes& p : packets)
        stream.insert(stream.end(), p.begin(), p.end());
    // The magic is 4 above the accepted 0x05011150, which the log shows as 83956052 against
    // 83956048. The 8 zero bytes added below supply the 4 + 4 body this header announces.
    const Bytes bad = MediaHeader(4, 4, 0x05011154);
    stream.insert(stream.end(), bad.begin(), bad.end());
    stream.resize(stream.size() + 8, 0);

    ASSERT_EQ(0u, m_Session.Start(static_cast<uint32_t>(m_iLibrary), &m_Recorder, 1));
    StartSender(stream, 7);
    ASSERT_TRUE(m_Recorder.WaitDisconnect(20));
    // Leaves time for a second notice to show up before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(1, m_Recorder.Disconnects());

    const std::vector<Bytes> received = m_Recorder.Packets();
    ASSERT_EQ(packets.size(), received.size());
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_TRUE(packets[i] == received[i]) << "packet " << i;
    for (uint32_t size : m_Recorder.m_Sizes)
        EXPECT_EQ(1048576u, size);
    EXPECT_FALSE(m_Recorder.m_bForeignSession);
    EXPECT_FALSE(m_Recorder.m_bOnTestThread);
    EXPECT_FALSE(m_Recorder.m_bOverrun);
    EXPECT_EQ(1u, log.Count({"[ZEP_NWCommunicationEngine::CMediaPacketHeader::CheckMagic]:",
                             " Magic = 83956048 Remote Magic = 83956052\n"}));
    EXPECT_EQ(1u, log.Count({"[Velmarkit] client/src/src/transfersessiontcp.cpp "
                             "ZEP_System::CTransferSessionTCP::handle_recv ",
                             " Failed.\n"}));

    // The first Stop succeeds even though the connection has already failed; the second finds
    // nothing to stop and returns 1, as does Send. Neither adds a notice.
    EXPECT_EQ(0u, m_Session.Stop());
    EXPECT_EQ(1u, m_Session.Stop());
    EXPECT_EQ(1u, m_Session.Send("x", 1));
    EXPECT_EQ(1, m_Recorder.Disconnects());
}

TEST_F(TransferSessionTest, RefusedLengthsEndTheConnectionWithoutAPacket)
{
    // The first length is one byte too many: 1048545 + 32 = 1048577. The next two sums pass 32
    // bits and would wrap to 16 and 32, so they must be refused as overflow, logged as -1. The
    // last has acceptable lengths but version 0x1003, which is 4099.
    struct Case {
        uint32_t depict, data;
        const char* line;
    } const cases[] = {
        {0, 1048545, "[Brannock] ReceivePacket:1048545 Used:32 Length:1048576 Disconnect.\n"},
        {0x80000000u, 0x80000010u, "[Brannock] ReceivePacket:-1 Used:32 Length:1048576 Disconnect.\n"},
        {0xFFFFFFF0u, 0x30u, "[Brannock] ReceivePacket:-1 Used:32 Length:1048576 Disconnect.\n"},
        {0, 0, "Version = 4097 Version2 = 4098 Remote Version = 4099"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        int library = -1, peer = -1;
        ASSERT_TRUE(ConnectedPair(&library, &peer));
        CRecorder recorder;
        CTransferSessionTCP session;
        recorder.m_pExpected = &session;
        ASSERT_EQ(0u, session.Start(static_cast<uint32_t>(library), &recorder, 1));
        Bytes stream = MediaPacket(2, 30, 1); // one good packet first
        Bytes header = MediaHeader(c.depict, c.data, 0x05011150, c.line[0] == 'V' ? 0x1003 : 0x1001);
        stream.insert(stream.end(), header.begin(), header.end());
        // Trailing filler gives the session bytes it could wrongly read as a body or another
        // header after the refusal.
        stream.resize(stream.size() + 100, 0x77);
        SendInPieces(peer, stream, 3, false);
        ASSERT_TRUE(recorder.WaitDisconnect(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(1, recorder.Disconnects());
        EXPECT_EQ(1u, recorder.Packets().size());
        EXPECT_EQ(1u, log.Count({c.line}));
        EXPECT_EQ(0u, session.Stop());
        ::close(peer);
    }
}

TEST_F(TransferSessionTest, PeerClosingMidBodyIsReportedOnce)
{
    Bytes stream = MediaPacket(10, 5000, 4);
    // Keeps 2032 of the packet's 5042 bytes, so the end of the stream falls inside the body and no
    // partial packet may reach the owner.
    stream.resize(32 + 2000); // the body is cut short
    ASSERT_EQ(0u, m_Session.Start(static_cast<uint32_t>(m_iLibrary), &m_Recorder, 1));
    StartSender(stream, 5, true);
    ASSERT_TRUE(m_Recorder.WaitDisconnect(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(1, m_Recorder.Disconnects());
    EXPECT_TRUE(m_Recorder.Packets().empty());
    // Disconnect asks the owner directly.
    EXPECT_EQ(0u, m_Session.Disconnect());
    // The direct call adds a second notice before it returns, so no wait is needed here.
    EXPECT_EQ(2, m_Recorder.Disconnects());
    EXPECT_EQ(0u, m_Session.Stop());
}

TEST_F(TransferSessionTest, SendReachesThePeerAndStopEndsAnIdleSession)
{
    ASSERT_EQ(0u, m_Session.Start(static_cast<uint32_t>(m_iLibrary), &m_Recorder, 1));
    const Bytes flag = MediaPacket(4, 0, 7);
    EXPECT_EQ(0u, m_Session.Send(flag.data(), static_cast<uint32_t>(flag.size())));
    EXPECT_EQ(0u, m_Session.SendTo(flag.data(), static_cast<uint32_t>(flag.size()), 0, 0));
    Bytes got(flag.size() * 2);
    size_t have = 0;
    // TCP may deliver the two sends in any split, so reading goes on until both copies are in; the
    // loop is bounded to keep a fault from spinning.
    for (int i = 0; i < 100 && have < got.size(); ++i) {
        ssize_t n = ::recv(m_iPeer, got.data() + have, got.size() - have, 0);
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    ASSERT_EQ(got.size(), have);
    EXPECT_TRUE(std::equal(flag.begin(), flag.end(), got.begin()));
    EXPECT_TRUE(std::equal(flag.begin(), flag.end(), got.begin() + flag.size()));

    EXPECT_EQ(0u, m_Session.Stop());
    // Stopping an idle session may or may not notify the owner, so zero and one are both accepted.
    EXPECT_LE(m_Recorder.Disconnects(), 1);
    // The socket is closed: the peer reads the end of the stream.
    uint8_t byte = 0;
    EXPECT_EQ(0, ::recv(m_iPeer, &byte, 1, 0));
    EXPECT_EQ(1u, m_Session.Send(flag.data(), 4));
}

TEST_F(TransferSessionTest, StartWithAClearReceiveFlagFailsAndClosesTheSocket)
{
    LogCapture log;
    EXPECT_EQ(1u, m_Session.Start(static_cast<uint32_t>(m_iLibrary), &m_Recorder, 0));
    EXPECT_EQ(1u, log.Count({"ZEP_System::CTransferSessionTCP::Start", " Failed.\n"}));
    uint8_t byte = 0;
    // A return of 0 means an orderly end of stream, which shows that the failed Start closed the
    // descriptor it was given.
    EXPECT_EQ(0, ::recv(m_iPeer, &byte, 1, 0));

    CTransferSessionTCP never;
    EXPECT_EQ(1u, never.Stop());
    EXPECT_EQ(1u, never.Send("x", 1));
    EXPECT_EQ(1u, never.Disconnect()); // no owner
}

} // namespace
