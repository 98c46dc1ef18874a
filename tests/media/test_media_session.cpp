// The media session on its own, over a transfer session that records what is sent and
// lets the test hand packets to Receive directly: framing of every send form, the flag
// handshake, and the parsing of good and hostile packets (every buffer is exactly as
// large as the size given, so a read past it is caught by the address sanitiser).
#include <gtest/gtest.h>

#include <memory>

#include "media/mediapeer.h"
#include "mediapacketproxy.h"
#include "mediasession.h"

using namespace mediatest;
using ZEP_NWCommunicationEngine::CMediaSession;
using ZEP_NWCommunicationEngine::GetMediaPacketProxy;
using ZEP_NWCommunicationEngine::tagMediaData;
using ZEP_NWRealStream::CMediaPacketRealStreamDepict;

namespace {

// What the fake transfer session saw; outlives it (the session deletes its transfer).
struct TransferLog {
    std::vector<Bytes> sent;
    int stops = 0;
    bool fail = false;
    // When set, every packet sent is answered at once with this packet (through the
    // session's Receive, on the sending thread).
    CMediaSession* answerTo = nullptr;
    Bytes answer;
};

class FakeTransfer : public ZEP_System::ITransferSession {
public:
    explicit FakeTransfer(TransferLog* log) : m_log(log) {}
    uint32_t Send(const void* pData, uint32_t dwLength) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(pData);
        m_log->sent.emplace_back(p, p + dwLength);
        if (m_log->answerTo != nullptr) {
            Bytes reply = m_log->answer;
            m_log->answerTo->Receive(this, reply.data(), static_cast<uint32_t>(reply.size()));
        }
        return m_log->fail ? 1 : 0;
    }
    uint32_t Receive(void*, uint32_t*) override { return 1; }
    uint32_t SendTo(const void*, uint32_t, uint32_t, uint32_t) override { return 1; }
    uint32_t ReceiveFrom(void*, uint32_t*, uint32_t, uint32_t) override { return 1; }
    uint32_t Disconnect() override { return 1; }
    uint32_t Stop() override
    {
        ++m_log->stops;
        return 0;
    }

private:
    TransferLog* m_log;
};

class MediaSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetMediaPacketProxy().Initialize();
        ASSERT_EQ(0u, session.Start(new FakeTransfer(&log)));
    }
    void TearDown() override
    {
        session.Stop();
        GetMediaPacketProxy().Uninitialize();
    }
    // Started, live depicts (type 2), handshake done with an accepting reply.
    void Bind()
    {
        ASSERT_EQ(0u, session.SetReceiveAction(2, &recorder));
        EXPECT_EQ(0u, Feed(FlagReply(0)));
    }
    uint32_t Feed(Bytes packet) { return session.Receive(nullptr, packet.data(), static_cast<uint32_t>(packet.size())); }
    // A packet given with a smaller size than its bytes: the session may look only at
    // the first size bytes, which are all that is allocated.
    uint32_t FeedCut(const Bytes& packet, size_t size)
    {
        std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
        std::copy(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(size), exact.get());
        return session.Receive(nullptr, exact.get(), static_cast<uint32_t>(size));
    }

    LogCapture logCapture;
    TransferLog log;
    Recorder recorder;
    CMediaSession session;
};

LiveDepict SampleLive(uint32_t seed)
{
    LiveDepict d;
    d.channel = 7 + seed;
    d.serial = 1000 + seed;
    d.info = -2;
    for (int i = 0; i < 8; ++i)
        d.time[i] = static_cast<uint16_t>(2026 + i * 3 + seed);
    d.frameType = 3;
    d.flags[0] = 0x11111111u + seed;
    d.flags[1] = 0x22222222u;
    d.flags[2] = 0x33333333u;
    return d;
}

void ExpectLive(const LiveDepict& want, const CMediaPacketRealStreamDepict& got)
{
    EXPECT_EQ(want.channel, got.m_dwChannel);
    EXPECT_EQ(want.serial, got.m_dwSerial);
    EXPECT_EQ(want.info, got.m_iInfo);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(want.time[i], got.m_Time.m_wTime[i]) << "time field " << i;
    EXPECT_EQ(want.frameType, got.m_dwFrameType);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(want.flags[i], got.m_dwFlags[i]) << "flag " << i;
}

} // namespace

// ---- sending ---------------------------------------------------------------------------

TEST_F(MediaSessionTest, FlagHandshakeSendsThirtySixBytesAndReadsTheReply)
{
    ASSERT_EQ(0u, session.SetReceiveAction(2, &recorder));
    struct Case {
        uint32_t reply;
        bool answer;
        uint32_t expected;
        const char* line;
    } cases[] = {
        {0, true, 0, nullptr},
        {1, true, 1, "Failed"},
        {0, false, 1, " 60."}, // the time-out in the numeric line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        log.sent.clear();
        LogCapture::Clear();
        // A fresh handshake each time: a new Start clears the handshake flag.
        session.Stop();
        ASSERT_EQ(0u, session.Start(new FakeTransfer(&log)));
        ASSERT_EQ(0u, session.SetReceiveAction(2, &recorder));
        log.answerTo = c.answer ? &session : nullptr;
        log.answer = FlagReply(c.reply);
        EXPECT_EQ(c.expected, session.Send(uint32_t(0xA1B2C3D4u), uint32_t(60)));
        ASSERT_EQ(1u, log.sent.size());
        Bytes want = MediaHeader(0x1001, 4, 0);
        PutU32(want, 0xA1B2C3D4u);
        EXPECT_EQ(want, log.sent[0]);
        if (c.line != nullptr)
            EXPECT_EQ(1u, LogCapture::Count({"client/src/src/mediasession.cpp", c.line}));
        else
            EXPECT_EQ(0u, LogCapture::Count({"Failed"}));
        log.answerTo = nullptr;
    }
}

TEST_F(MediaSessionTest, SingleSendFramesHeaderDepictAndData)
{
    CMediaPacketRealStreamDepict depict;
    depict.m_dwChannel = 5;
    depict.m_dwSerial = 6;
    depict.m_dwFlags[2] = 9;
    Bytes data = Pattern(100, 1);
    tagMediaData block = {data.data(), static_cast<uint32_t>(data.size())};

    ASSERT_EQ(0u, session.Send(&depict, &block));
    ASSERT_EQ(0u, session.Send(nullptr, &block));
    ASSERT_EQ(0u, session.Send(&depict, nullptr));
    ASSERT_EQ(3u, log.sent.size());

    LiveDepict live;
    live.channel = 5;
    live.serial = 6;
    live.flags[2] = 9;
    EXPECT_EQ(SinglePacket(EncodeLive(live), data), log.sent[0]);
    EXPECT_EQ(SinglePacket(Bytes(), data), log.sent[1]);
    EXPECT_EQ(SinglePacket(EncodeLive(live), Bytes()), log.sent[2]);
}

TEST_F(MediaSessionTest, SingleSendRefusals)
{
    CMediaPacketRealStreamDepict depict;
    Bytes big(32768 - 32 - 48 + 1);
    tagMediaData tooBig = {big.data(), static_cast<uint32_t>(big.size())};
    tagMediaData fits = {big.data(), static_cast<uint32_t>(big.size() - 1)};

    EXPECT_EQ(1u, session.Send(nullptr, static_cast<tagMediaData*>(nullptr)));
    EXPECT_EQ(1u, session.Send(&depict, &tooBig));
    EXPECT_EQ(2u, LogCapture::Count({"Failed"}));
    EXPECT_EQ(0u, session.Send(&depict, &fits)); // exactly 32768 bytes
    ASSERT_EQ(1u, log.sent.size());
    EXPECT_EQ(32768u, log.sent[0].size());

    log.fail = true;
    LogCapture::Clear();
    EXPECT_EQ(1u, session.Send(&depict, &fits)); // the transfer's failure, not logged here
    EXPECT_EQ(0u, LogCapture::Count({"Failed"}));

    // A session that is not started answers 1 without a line; a second Stop is harmless.
    EXPECT_EQ(0u, session.Stop());
    EXPECT_EQ(1, log.stops);
    EXPECT_EQ(0u, session.Stop());
    LogCapture::Clear();
    EXPECT_EQ(1u, session.Send(&depict, &fits));
    EXPECT_EQ(0u, LogCapture::Count({"Failed"}));
}

TEST_F(MediaSessionTest, SendEachJoinsSinglePacketsUpToTheBufferWithTheSameBytes)
{
    // A packet is 32 + 48 + data bytes; the send buffer holds 32768.
    constexpr uint32_t kFull = 32768 - 32 - 48;
    struct Case {
        const char* name;
        std::vector<uint32_t> sizes; // 0 stands for a packet larger than the buffer
        std::vector<size_t> writes;  // the lengths of the writes, in order
        uint32_t result;
    };
    const Case cases[] = {
        {"three small packets, one write", {100, 200, 1}, {180 + 280 + 81}, 0},
        {"one packet that fills the buffer alone", {kFull}, {32768}, 0},
        {"a full buffer is written before the next packet", {kFull, 10}, {32768, 90}, 0},
        {"two that do not fit together", {20000, 20000, 5}, {20080, 20080 + 85}, 0},
        {"one too large is refused, the others go", {100, 0, 7}, {180 + 87}, 1},
        {"only one too large", {0}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.sent.clear();
        LogCapture::Clear();
        std::vector<CMediaPacketRealStreamDepict> depicts(c.sizes.size());
        std::vector<ZEP_NWCommunicationEngine::IMediaPacketBase*> pointers;
        std::vector<Bytes> blocks;
        std::vector<tagMediaData> data;
        Bytes expected;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            depicts[i].m_dwChannel = static_cast<uint32_t>(i + 1);
            depicts[i].m_dwSerial = static_cast<uint32_t>(100 + i);
            blocks.push_back(Pattern(c.sizes[i] == 0 ? kFull + 1 : c.sizes[i], static_cast<uint32_t>(i)));
            if (c.sizes[i] != 0) {
                LiveDepict live;
                live.channel = static_cast<uint32_t>(i + 1);
                live.serial = static_cast<uint32_t>(100 + i);
                const Bytes packet = SinglePacket(EncodeLive(live), blocks[i]);
                expected.insert(expected.end(), packet.begin(), packet.end());
            }
        }
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            pointers.push_back(&depicts[i]);
            data.push_back(tagMediaData{blocks[i].data(), static_cast<uint32_t>(blocks[i].size())});
        }
        EXPECT_EQ(c.result, session.SendEach(pointers.data(), data.data(), static_cast<uint32_t>(data.size())));
        EXPECT_EQ(c.result, LogCapture::Count({"Failed"}));
        std::vector<size_t> writes;
        Bytes wire;
        for (const Bytes& sent : log.sent) {
            writes.push_back(sent.size());
            wire.insert(wire.end(), sent.begin(), sent.end());
        }
        EXPECT_EQ(c.writes, writes);
        EXPECT_EQ(expected, wire) << "the bytes of one single send per packet";
    }

    // Nothing to send writes nothing; a stopped session sends nothing.
    log.sent.clear();
    EXPECT_EQ(0u, session.SendEach(nullptr, nullptr, 0));
    ASSERT_EQ(0u, session.Stop());
    CMediaPacketRealStreamDepict depict;
    ZEP_NWCommunicationEngine::IMediaPacketBase* pointer = &depict;
    Bytes block = Pattern(10, 1);
    tagMediaData one{block.data(), 10};
    EXPECT_EQ(1u, session.SendEach(&pointer, &one, 1));
    EXPECT_TRUE(log.sent.empty());
}

TEST_F(MediaSessionTest, InsertAndFlushBuildASegmentedPacketThatParsesBack)
{
    CMediaPacketRealStreamDepict depict;
    std::vector<Bytes> blocks = {Pattern(10, 1), Pattern(200, 2), Pattern(1, 3)};
    for (size_t i = 0; i < blocks.size(); ++i) {
        depict.m_dwChannel = static_cast<uint32_t>(i);
        tagMediaData block = {blocks[i].data(), static_cast<uint32_t>(blocks[i].size())};
        ASSERT_EQ(0u, session.Insert(&depict, &block));
    }
    // A block that would pass 32768 bytes is refused and leaves the others in place.
    Bytes huge(32768);
    tagMediaData hugeBlock = {huge.data(), static_cast<uint32_t>(huge.size())};
    EXPECT_EQ(1u, session.Insert(&depict, &hugeBlock));
    tagMediaData empty = {huge.data(), 0};
    EXPECT_EQ(1u, session.Insert(&depict, &empty));
    EXPECT_TRUE(log.sent.empty());

    ASSERT_EQ(0u, session.Send());
    ASSERT_EQ(1u, log.sent.size());
    const Bytes& packet = log.sent[0];
    std::vector<Segment> want;
    for (size_t i = 0; i < blocks.size(); ++i) {
        LiveDepict live;
        live.channel = static_cast<uint32_t>(i);
        want.push_back({EncodeLive(live), blocks[i]});
    }
    EXPECT_EQ(SegmentedPacket(want), packet);

    // Nothing left after a flush that went out.
    LogCapture::Clear();
    EXPECT_EQ(1u, session.Send());
    EXPECT_EQ(1u, LogCapture::Count({"Failed"}));

    // Our own packet parses back into the three blocks, in order.
    Bind();
    ASSERT_EQ(0u, Feed(packet));
    auto got = recorder.Deliveries();
    ASSERT_EQ(3u, got.size());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(blocks[i], got[i].data);
        EXPECT_EQ(i, got[i].live.m_dwChannel);
    }
}

TEST_F(MediaSessionTest, InPlaceSendWritesHeaderAndDepictInFrontOfTheData)
{
    CMediaPacketRealStreamDepict depict;
    depict.m_dwSerial = 77;
    Bytes data = Pattern(50, 4);
    Bytes buffer(100 + data.size(), 0xEE);
    std::copy(data.begin(), data.end(), buffer.begin() + 100);
    tagMediaData block = {buffer.data(), static_cast<uint32_t>(data.size())};

    ASSERT_EQ(0u, session.Send(&depict, &block, 100));
    ASSERT_EQ(1u, log.sent.size());
    LiveDepict live;
    live.serial = 77;
    EXPECT_EQ(SinglePacket(EncodeLive(live), data), log.sent[0]);
    EXPECT_EQ(0xEE, buffer[0]); // the bytes in front of the packet are untouched

    EXPECT_EQ(1u, session.Send(&depict, &block, 79)); // 32 + 48 = 80 bytes do not fit
    EXPECT_EQ(1u, session.Send(&depict, static_cast<tagMediaData*>(nullptr), 100));
    EXPECT_EQ(1u, log.sent.size());
}

// ---- receiving -------------------------------------------------------------------------

TEST_F(MediaSessionTest, SingleAndSegmentedPacketsReachTheActionInOrder)
{
    Bind();
    LiveDepict a = SampleLive(1), b = SampleLive(2), c = SampleLive(3);
    Bytes d1 = Pattern(300, 1), d2 = Pattern(5, 2), d3 = Pattern(64, 3);

    ASSERT_EQ(0u, Feed(SinglePacket(EncodeLive(a), d1)));
    ASSERT_EQ(0u, Feed(SinglePacket(EncodeLive(b), Bytes()))); // data length 0
    ASSERT_EQ(0u, Feed(SegmentedPacket({{EncodeLive(a), d1}, {EncodeLive(b), d2}, {EncodeLive(c), d3}})));
    ASSERT_EQ(0u, Feed(SegmentedPacket({}))); // 0 segments: no call, 0
    // After the handshake a packet with a 4-byte depict is an ordinary packet (dropped
    // here: the live depict is 48 bytes).
    EXPECT_EQ(1u, Feed(FlagReply(0)));

    auto got = recorder.Deliveries();
    ASSERT_EQ(5u, got.size());
    const LiveDepict* depicts[] = {&a, &b, &a, &b, &c};
    const Bytes* datas[] = {&d1, nullptr, &d1, &d2, &d3};
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(got[i].hasDepict);
        ExpectLive(*depicts[i], got[i].live);
        EXPECT_EQ(datas[i] != nullptr ? *datas[i] : Bytes(), got[i].data);
        EXPECT_EQ(&session, got[i].session);
    }
}

TEST_F(MediaSessionTest, BeforeTheHandshakeAFourByteDepictIsTheReplyWhateverItsVersion)
{
    ASSERT_EQ(0u, session.SetReceiveAction(2, &recorder));
    // A media packet first is parsed normally and does not end the handshake.
    ASSERT_EQ(0u, Feed(SinglePacket(EncodeLive(SampleLive(0)), Pattern(3, 0))));
    Bytes reply = MediaHeader(0x1002, 4, 0);
    PutU32(reply, 0);
    ASSERT_EQ(0u, Feed(reply));
    EXPECT_EQ(1u, recorder.Deliveries().size());
    log.sent.clear();
    // The signal is already set: the flag send returns at once with the reply's 0.
    EXPECT_EQ(0u, session.Send(uint32_t(5), uint32_t(5000)));
}

TEST_F(MediaSessionTest, MalformedLengthsAreRefusedWithoutReadingPastThePacket)
{
    Bind();
    const Bytes live = EncodeLive(SampleLive(9));
    const Bytes data = Pattern(20, 9);
    Segment good{live, data};
    Segment forgedData{live, data, true, 48, 0xFFFFFFFFu};
    Segment forgedDepict{live, data, true, 0xFFFFFFF0u, 20};
    Segment wrongDepict{Bytes(live.begin(), live.begin() + 44), data};

    struct Case {
        const char* name;
        Bytes packet;
        size_t size; // the bytes the session is given (0: the whole packet)
        size_t delivered;
        const char* line;
    } cases[] = {
        {"shorter than a header", SinglePacket(live, data), 31, 0, "Failed"},
        {"body beyond the bytes given", SinglePacket(live, data), 32 + 48 + 19, 0, "Failed"},
        {"depict + data wraps 32 bits",
         [&] {
             Bytes p = MediaHeader(0x1001, 48, 0xFFFFFFF0u);
             p.insert(p.end(), live.begin(), live.end());
             return p;
         }(),
         0, 0, "Failed"},
        {"single depict of 44 on a 48-byte depict",
         SinglePacket(Bytes(live.begin(), live.begin() + 44), data), 0, 0,
         "dwRecvDepictLength = 44  dwDepictLength = 48"},
        {"single without depict", SinglePacket(Bytes(), data), 0, 0, "dwRecvDepictLength = 0  dwDepictLength = 48"},
        {"unknown version",
         [&] {
             Bytes p = MediaHeader(0x1003, 48, 20);
             p.insert(p.end(), live.begin(), live.end());
             p.insert(p.end(), data.begin(), data.end());
             return p;
         }(),
         0, 0, "Failed"},
        {"segment data wraps", SegmentedPacket({good, forgedData}), 0, 1, "Failed"},
        {"segment depict beyond the end", SegmentedPacket({forgedDepict}), 0, 0, "Failed"},
        {"segment depict of the wrong size", SegmentedPacket({good, wrongDepict, good}), 0, 1,
         "dwRecvDepictLength = 44  dwDepictLength = 48"},
        {"more segments counted than present", SegmentedPacket({good}, 5), 0, 1, "Failed"},
        {"count near 2^32 with no segments", SegmentedPacket({}, 0xFFFFFFFFll), 0, 0, "Failed"},
        {"header data length shorter than the segments", SegmentedPacket({good, good}, -1, 28 + 48 + 20 + 10), 0, 1,
         "Failed"},
        {"header data length beyond the bytes given", SegmentedPacket({good}, -1, 100000), 0, 0, "Failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture::Clear();
        const size_t before = recorder.Deliveries().size();
        const size_t size = c.size != 0 ? c.size : c.packet.size();
        EXPECT_EQ(1u, FeedCut(c.packet, size));
        EXPECT_EQ(c.delivered, recorder.Deliveries().size() - before);
        EXPECT_GE(LogCapture::Count({c.line}), 1u);
    }
    // The session still works.
    ASSERT_EQ(0u, Feed(SinglePacket(live, data)));
    EXPECT_EQ(data, recorder.Deliveries().back().data);
}

TEST_F(MediaSessionTest, ReceiveActionRules)
{
    // No action, an unknown media type, and a second action are refused.
    EXPECT_EQ(1u, session.SetReceiveAction(2, nullptr));
    for (uint32_t type : {1u, 6u, 7u, 8u, 10u, 13u})
        EXPECT_EQ(1u, session.SetReceiveAction(type, &recorder)) << type;
    // Nothing was stored by the refusals: a disconnect finds no action.
    LogCapture::Clear();
    EXPECT_EQ(1u, session.ReceiveDisconnect(nullptr));
    EXPECT_EQ(1u, LogCapture::Count({"ReceiveDisconnect", "Failed"}));
    EXPECT_EQ(0, recorder.Disconnects());

    ASSERT_EQ(0u, session.SetReceiveAction(9, &recorder));
    EXPECT_EQ(9u, session.GetMediaType());
    EXPECT_EQ(1u, session.SetReceiveAction(2, &recorder));
    EXPECT_EQ(0u, session.ReceiveDisconnect(nullptr));
    EXPECT_EQ(1, recorder.Disconnects());

    uint32_t value = 0;
    EXPECT_EQ(0u, session.SetUserData(42));
    EXPECT_EQ(0u, session.GetUserData(&value));
    EXPECT_EQ(42u, value);
}

TEST_F(MediaSessionTest, StopFromInsideTheReceiveActionIsRefused)
{
    Bind();
    recorder.inside = [this] { return session.Stop(); };
    ASSERT_EQ(0u, Feed(SinglePacket(EncodeLive(SampleLive(1)), Pattern(4, 1))));
    EXPECT_EQ(1u, recorder.insideResult.load());
    EXPECT_EQ(uint32_t(CMediaSession::MEDIA_SESSION_STARTED), session.GetStatus());
    EXPECT_EQ(0, log.stops);
    recorder.inside = nullptr;
    EXPECT_EQ(0u, session.Stop());
    EXPECT_EQ(1, log.stops);
}
